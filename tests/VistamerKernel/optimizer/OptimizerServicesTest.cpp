// Services of the optimiser that its solvers lean on: progress, pair errors,
// robust weights, the parameter vector and the working copies.
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/solvers/TransferModel.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

Camera rectilinear(double f, double yaw = 0.0)
{
    Camera c;
    c.lens = LensModel_standard;
    c.cx = 600;
    c.cy = 400;
    c.f = f;
    c.doKX = false;
    c.rotation = RotationFromYawPitchRoll(yaw, 0, 0);
    c.Update(0);
    return c;
}

// Signals emitted by each call of ProgressPercent.
std::vector<int> signalsPerCall(OptimizePanorama &opt, int total, const std::vector<int> &steps)
{
    int count = 0;
    QObject::connect(&opt, &OptimizePanorama::ProgressStep, [&count] { ++count; });
    std::vector<int> out;
    for (int s : steps) {
        count = 0;
        opt.ProgressPercent(s, total);
        out.push_back(count);
    }
    return out;
}

// Copies of cameras a and b moved by +h and by -h along one parameter of
// the pair (blocks 0..3: rotation increments and focal of a, 4..7 of b).
struct Perturbed
{
    Camera ap, bp, am, bm;
    Perturbed(const Camera &a, const Camera &b, int block, double h) : ap(a), bp(b), am(a), bm(b)
    {
        Camera &cp = block < 4 ? ap : bp;
        Camera &cm = block < 4 ? am : bm;
        const int p = block % 4;
        if (p == 3) {
            cp.f += h;
            cm.f -= h;
        } else {
            double v[3] = {0, 0, 0};
            v[p] = h;
            cp.rotation = cp.rotation * RotationFromRotationVector(v[0], v[1], v[2]);
            cm.rotation = cm.rotation * RotationFromRotationVector(-v[0], -v[1], -v[2]);
        }
    }
};

} // namespace

TEST(ProgressPercent, OneSignalPerWholePercent)
{
    struct Case
    {
        int total;
        int startCounter; // -1: none, the first step resets
        std::vector<int> steps;
        std::vector<int> signalCounts;
    } cases[] = {
        {10, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 11, 11, 11, 11, 12, 11, 11, 11, 11, 0}},
        {3, -1, {0, 1, 2}, {0, 50, 50}},
        {1, -1, {0, 1, 2}, {0, 0, 0}},
        {10, 90, {10, 11}, {21, 0}}, // beyond total - 1: up to the target, then nothing
    };
    for (const Case &c : cases) {
        OptimizePanorama opt(nullptr);
        if (c.startCounter >= 0)
            opt.percentDone = c.startCounter;
        EXPECT_EQ(signalsPerCall(opt, c.total, c.steps), c.signalCounts) << "total " << c.total;
    }
}

TEST(RobustWeights, HuberTruncationAndZero)
{
    struct Case
    {
        double e0, e1;
        float t;
        int mode;
        double w0, w1, weight;
    } cases[] = {
        {3, 4, 5.0f, 2, 3, 4, 1}, // at the threshold: h = t
        {6, 8, 5.0f, 2, 6 * std::sqrt(75.0) / 10, 8 * std::sqrt(75.0) / 10, 5 / std::sqrt(75.0)},
        {6, 8, 5.0f, 1, 0, 0, 0}, // truncation drops the point
        {3, 4, 5.0f, 1, 0, 0, 0},
        {0, 0, 1.0f, 2, 0, 0, 1},
        {1, 1, 5.0f, 1, 1, 1, 1},
    };
    OptimizePanorama opt(nullptr);
    for (const Case &c : cases) {
        DenseMatrix r(2, 1), w, wt;
        *r.At(0, 0) = c.e0;
        *r.At(1, 0) = c.e1;
        opt.RobustWeights(r, w, wt, c.t, c.mode);
        ASSERT_EQ(w.Rows(), 2);
        EXPECT_NEAR(w.Get(0, 0), c.w0, 1e-5) << c.e0 << "," << c.e1 << " mode " << c.mode;
        EXPECT_NEAR(w.Get(1, 0), c.w1, 1e-5);
        EXPECT_NEAR(wt.Get(0, 0), c.weight, 1e-6);
        EXPECT_EQ(wt.Get(1, 0), wt.Get(0, 0));
    }
    // The residual is rounded to single precision on entry and kept so.
    DenseMatrix r(2, 1), w, wt;
    *r.At(0, 0) = 0.1;
    *r.At(1, 0) = 0;
    opt.RobustWeights(r, w, wt, 1.0f, 2);
    EXPECT_EQ(w.Get(0, 0), 0.10000000149011612);
    EXPECT_EQ(w.Get(1, 0), 0.0);
    EXPECT_EQ(wt.Get(0, 0), 1.0);
}

TEST(TransferModel, FocalNeverBelow100AndDerivativesMatchDifferences)
{
    Camera c = rectilinear(120);
    TransferModel::ApplyFocalStep(c, -50);
    EXPECT_EQ(c.f, 100.0);

    // Analytic blocks against central differences of the transfer.
    Camera a = rectilinear(1000, 0.1), b = rectilinear(1100, 0.35);
    CMatch2D m(2);
    *m.points1.At(0, 0) = 300;
    *m.points1.At(1, 0) = 900;
    *m.points1.At(0, 1) = 500;
    *m.points1.At(1, 1) = 1000;
    TransferModel::PairTerms terms, plus, minus;
    TransferModel::Transfer(a, b, m, true, terms);
    const double h = 1e-6;
    for (int block = 0; block < 8; ++block) {
        const Perturbed q(a, b, block, h);
        TransferModel::Transfer(q.ap, q.bp, m, false, plus);
        TransferModel::Transfer(q.am, q.bm, m, false, minus);
        for (int k = 0; k < 4; ++k) {
            // The residual is observed minus predicted: its difference is minus the block.
            const double numeric = -(plus.residual[size_t(k)] - minus.residual[size_t(k)]) / (2 * h);
            EXPECT_NEAR(terms.blocks[block][size_t(k)], numeric, 1e-3 * (1 + std::fabs(numeric)))
                << "block " << block << " entry " << k;
        }
    }
}

// One point of picture a carried into b, and its match put at `offset` from
// where b's camera predicts it.
struct OnePointPair
{
    Camera a = rectilinear(1000, 0.1), b = rectilinear(1100, 0.35);
    CMatch2D m{1};
    double predicted[2] = {0, 0};

    explicit OnePointPair(const double offset[2])
    {
        *m.points1.At(0, 0) = 300;
        *m.points1.At(1, 0) = 900;
        TransferModel::PairTerms terms;
        TransferModel::Transfer(a, b, m, false, terms); // residual = -prediction
        for (int i = 0; i < 2; ++i) {
            predicted[i] = -terms.residual[size_t(i)];
            *m.points2.At(i, 0) = predicted[i] + offset[i];
        }
    }

    // Terms of the normal equations under robust weighting at threshold t
    // (mode 2 Huber, 1 truncation).
    TransferModel::PairTerms modelTerms(float t, int mode = 2) const
    {
        TransferModel::PairTerms terms;
        TransferModel::Transfer(a, b, m, true, terms);
        TransferModel::WeightTerms(terms, t, mode);
        const bool none[8] = {};
        TransferModel::ModelTerms(terms, none);
        return terms;
    }

    double robustCost(const Camera &ca, const Camera &cb, float t, int mode) const
    {
        TransferModel::PairTerms terms;
        TransferModel::Transfer(ca, cb, m, false, terms);
        TransferModel::WeightTerms(terms, t, mode);
        return TransferModel::Cost(terms);
    }
};

// The right-hand side of the normal equations, sum of block x residual, is
// minus half the derivative of the Huber cost (d^2 inside the threshold,
// 2 t d - t^2 beyond it), so the solvers go to the cost's minimum. Checked
// against central differences for residuals inside and beyond the
// threshold, in every direction; a truncated point (mode 1) adds nothing.
TEST(TransferModel, RobustRightHandSideIsTheCostGradient)
{
    const struct
    {
        double offset[2];
        float t;
        int mode;
    } cases[] = {
        {{0.3, -0.4}, 1.0f, 2}, {{-0.5, 0.6}, 1.0f, 2}, {{0.8, 0.7}, 1.0f, 2}, {{3, -4}, 1.0f, 2},
        {{-6, 8}, 1.0f, 2},     {{-20, -5}, 1.0f, 2},   {{12, 30}, 2.5f, 2},   {{-1.5, -1.0}, 2.5f, 2},
        {{0.3, -0.4}, 1.0f, 1}, {{3, -4}, 1.0f, 1},
    };
    for (const auto &c : cases) {
        const OnePointPair pair(c.offset);
        const TransferModel::PairTerms terms = pair.modelTerms(c.t, c.mode);
        for (int block = 0; block < 8; ++block) {
            const double h = block % 4 == 3 ? 1e-2 : 1e-5;
            const Perturbed q(pair.a, pair.b, block, h);
            const double numeric =
                -0.5 * (pair.robustCost(q.ap, q.bp, c.t, c.mode) - pair.robustCost(q.am, q.bm, c.t, c.mode)) / (2 * h);
            const double model =
                terms.blocks[block][0] * terms.residual[0] + terms.blocks[block][1] * terms.residual[1];
            EXPECT_NEAR(model, numeric, 2e-3 * (1 + std::fabs(numeric)))
                << "offset " << c.offset[0] << "," << c.offset[1] << " t " << c.t << " mode " << c.mode << " block "
                << block;
            if (c.mode == 1 && std::hypot(c.offset[0], c.offset[1]) >= c.t) {
                EXPECT_EQ(terms.blocks[block][0], 0.0);
            }
        }
    }
}

// Picture b's focal length moves its prediction along a line through its
// centre. With the match 10 pixels further out along that line (ten times
// the threshold), one step of the normal equations of that single parameter
// lands the prediction on the match; a model whose curvature is too small
// beyond the threshold would carry it about as far past the match instead.
TEST(TransferModel, HuberStepOfAnOutlyingPointLandsOnItsMatch)
{
    const double zero[2] = {0, 0};
    const OnePointPair probe(zero);
    const double radial[2] = {probe.predicted[0] - probe.b.cy, probe.predicted[1] - probe.b.cx};
    const double length = std::hypot(radial[0], radial[1]);
    const double offset[2] = {10 * radial[0] / length, 10 * radial[1] / length};
    OnePointPair pair(offset);
    const TransferModel::PairTerms terms = pair.modelTerms(1.0f);
    const std::vector<double> &J = terms.blocks[7];
    const double step = (J[0] * terms.residual[0] + J[1] * terms.residual[1]) / (J[0] * J[0] + J[1] * J[1]);
    TransferModel::ApplyFocalStep(pair.b, step);
    TransferModel::PairTerms after;
    TransferModel::Transfer(pair.a, pair.b, pair.m, false, after);
    EXPECT_LT(std::hypot(after.residual[0], after.residual[1]), 1e-3) << "focal step " << step;
}

class PairErrorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        opt.cameras = {rectilinear(1000), rectilinear(1000)};
        CMatch2D m(1);
        *m.points1.At(0, 0) = 400;
        *m.points1.At(1, 0) = 600;
        *m.points2.At(0, 0) = 400;
        *m.points2.At(1, 0) = 603; // 3 px off
        opt.pairMatches.Insert(0, 1, m);
        opt.pairPointCounts.Set(0, 1, 1);
    }
    OptimizePanorama opt{nullptr};
};

TEST_F(PairErrorsTest, PlainAndHuberCosts)
{
    double e = 0;
    EXPECT_NEAR(opt.PairError({0, 1, 1}, false, 0, &e), 9.0, 1e-6);
    EXPECT_NEAR(e, 3.0, 1e-7);
    EXPECT_NEAR(opt.PairError({0, 1, 1}, true, 1.0, &e), 5.0, 1e-6);
    EXPECT_NEAR(e, std::sqrt(5.0), 1e-7);
}

TEST_F(PairErrorsTest, RmsOverLinksKeepsTheArrayLayout)
{
    // Second link: 2 points in (1, 0), each 1 px off in x (cost 1 + 1).
    CMatch2D m(2);
    for (int k = 0; k < 2; ++k) {
        *m.points1.At(0, k) = 300 + 50 * k;
        *m.points1.At(1, k) = 500;
        *m.points2.At(0, k) = 300 + 50 * k;
        *m.points2.At(1, k) = 501;
    }
    opt.pairMatches.Insert(1, 0, m);
    opt.pairPointCounts.Set(1, 0, 2);
    std::vector<double> perPoint(3);
    // Costs 9 + 1 + 1 over 3 points.
    EXPECT_NEAR(opt.PairErrors({{0, 1, 1}, {1, 0, 2}}, false, 0, perPoint.data()), std::sqrt(11.0 / 3.0), 1e-6);
    EXPECT_NEAR(perPoint[0], 3.0, 1e-6);
    EXPECT_NEAR(perPoint[1], 1.0, 1e-6);
    EXPECT_NEAR(perPoint[2], 1.0, 1e-6);
    EXPECT_EQ(opt.PairErrors({}, false, 0, nullptr), 0.0);
    // A link whose count says more than its set holds writes only its own slots.
    std::vector<double> guarded(4, -7.0);
    opt.PairErrors({{0, 1, 3}}, false, 0, guarded.data());
    EXPECT_EQ(guarded[3], -7.0);
    // Disabled (negative) links take no part in the linked pairs.
    opt.pairPointCounts.Set(1, 0, -2);
    EXPECT_NEAR(opt.LinkedPairErrors({0, 1}, false, 0, nullptr), 3.0, 1e-6);
    EXPECT_EQ(opt.LinkedPairErrors({}, false, 0, nullptr), 0.0);
}

TEST(ParameterVector, ConditioningAndClamps)
{
    using namespace SolverParameters;
    EXPECT_NEAR(3000 * FocalScale(LensModel_standard), 0.6, 1e-6);
    EXPECT_EQ(3.0 * FocalScale(LensModel_fisheye), 30.0);
    EXPECT_EQ(ClampFocal(50, LensModel_standard), 100.0);
    EXPECT_EQ(ClampFocal(0.5, LensModel_fisheye), M_PI / 3.0);
    EXPECT_EQ(ClampDistortion(0.5, LensModel_standard), 0.3499999940395355);
    EXPECT_EQ(ClampDistortion(0.5, LensModel_fisheye), 0.5);
    EXPECT_EQ(ClampDistortion(0.5, LensModel_equirectangular), 0.5);
    EXPECT_EQ(ClampHomographyDiagonal(5), 3.0);
    EXPECT_EQ(ClampHomographyOffDiagonal(-7), -2.0);
    EXPECT_EQ(OffsetScale(), 0.10000000149011612);
}

TEST(ParameterVector, GaugeFixingAndScopes)
{
    OptimizePanorama opt(nullptr);
    opt.cameras = {rectilinear(1000), rectilinear(3000, 0.3), rectilinear(1500, 0.6)};
    OptimizationGroups scopes;
    scopes.SetGroups({{0, 1, 2}});
    scopes.rotationScope = 0;
    scopes.focalScope = 2;
    scopes.distortionScope = -1;
    scopes.offsetScope = -1;
    ParameterVector v;
    opt.LogFixedMoved(scopes, opt.cameras, {1, 2}, {}, v, false, false);
    // Global focal (from the first moved picture), then yaw, pitch, roll of each.
    ASSERT_EQ(v.size(), 7);
    EXPECT_EQ(v[0].kind, 3);
    EXPECT_EQ(v[0].scope, 2);
    EXPECT_NEAR(v[0].value, 0.6, 1e-6);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(v[i].fixed, i >= 1 && i <= 3) << i; // the first rotation holds the gauge
    EXPECT_TRUE(SolverParameters::DumpParameters(v).contains("      p[  1] = image[1]/Y (0.3) FIXED\n"));

    // With a fixed picture: global entries held, no gauge fixing.
    opt.LogFixedMoved(scopes, opt.cameras, {1, 2}, {0}, v, false, false);
    EXPECT_TRUE(v[0].fixed);
    EXPECT_FALSE(v[1].fixed);

    // Writing back: the global focal reaches every moved picture, clamped.
    v[0].value = 0.01; // 50 px
    v[4].value = 0.2;  // yaw of picture 2 read with its roll
    opt.ApplyParameters(scopes, v, opt.cameras, {1, 2}, false, 2, -1);
    EXPECT_EQ(opt.cameras[1].f, 100.0);
    EXPECT_EQ(opt.cameras[2].f, 100.0);
    EXPECT_EQ(opt.cameras[0].f, 1000.0);
    double y, p, r;
    RotationToYawPitchRoll(opt.cameras[2].rotation, y, p, r);
    EXPECT_NEAR(y, 0.2, 1e-12);
}

TEST(WorkingCopy, KeepLinkedPicturesAndWriteBack)
{
    PanoDef def(0);
    for (int i = 0; i < 8; ++i)
        def.cameras.append(Camera());
    def.images.resize(8);
    def.nbPoints.Set(7, 4, 5);
    def.nbPoints.Set(1, 2, 3);
    def.matches.Insert(7, 4, CMatch2D(5));
    OptimizePanorama opt(&def);
    EXPECT_EQ(opt.KeepLinkedPictures({4, 1, 7}), (QList<int>{4, 7}));
    EXPECT_TRUE(opt.KeepLinkedPictures({}).isEmpty());

    opt.CopyFromDefinition();
    EXPECT_EQ(opt.pairPointCounts.Value(7, 4), 5);
    EXPECT_EQ(opt.pairMatches.Get(7, 4).Count(), 5);
    EXPECT_FALSE(opt.initialPairSets);
    // The run removes a link: the definition loses it at the write-back.
    opt.pairPointCounts.Set(1, 2, 0);
    opt.CopyToDefinition();
    EXPECT_EQ(def.nbPoints.Value(1, 2), 0);
    EXPECT_FALSE(def.nbPoints.Contains(1, 2));
    EXPECT_EQ(def.nbPoints.Value(7, 4), 5);
    EXPECT_TRUE(opt.pairPointCounts.IsEmpty());
    EXPECT_FALSE(def.matchMatrix);
}
