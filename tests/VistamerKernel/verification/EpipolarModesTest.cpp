// Fundamental and essential matrices: the epipolar error, the two
// fundamental-matrix filters, the essential-matrix filter and its refinement,
// and the progressive similarity filter.
#include "SyntheticMatches.h"
#include "VistamerKernel/verification/CleanMatches.h"
#include "VistamerKernel/verification/EssentialMatrix.h"
#include "VistamerKernel/verification/FundamentalFilters.h"
#include "VistamerKernel/verification/ProgressiveSimilarityFilter.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <random>

using namespace VerificationTest;

namespace {

std::vector<int> iota(int n)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

Camera pinhole()
{
    Camera c;
    c.cx = 800, c.cy = 600, c.f = 1200, c.radius = 1000;
    return c;
}

double angleDegrees(const DenseMatrix &A, const DenseMatrix &B)
{
    return RotationAngle(A.Transposed() * B) / M_PI * 180.0;
}

} // namespace

TEST(EpipolarError, ScaleAndDegenerateCases)
{
    Matrix3 E;
    const double v[9] = {0.1, -0.4, 0.3, 0.5, 0.05, -0.2, -0.3, 0.25, 0.02};
    for (int i = 0; i < 9; ++i)
        E.At(i / 3, i % 3) = v[i];
    const double x[3] = {0.1, 0.2, 0.97}, y[3] = {-0.3, 0.1, 0.95};
    const double e = EpipolarError(E, x[0], x[1], x[2], y[0], y[1], y[2]);
    EXPECT_GT(e, 0.0);
    for (const double k : {-1.0, 1000.0}) {
        Matrix3 S;
        for (int i = 0; i < 9; ++i)
            S.Data()[i] = k * E.Data()[i];
        EXPECT_NEAR(EpipolarError(S, x[0], x[1], x[2], y[0], y[1], y[2]), e, 1e-12 * e);
    }
    EXPECT_NEAR(EpipolarError(E, 2 * x[0], 2 * x[1], 2 * x[2], 2 * y[0], 2 * y[1], 2 * y[2]), 4.0 * e, 1e-12);
    EXPECT_TRUE(std::isnan(EpipolarError(Matrix3(), x[0], x[1], x[2], y[0], y[1], y[2])));
    // [t]x with t = (0, 0, 1): rays in one plane through the axis give 0.
    Matrix3 T;
    T.At(0, 1) = -1.0, T.At(1, 0) = 1.0;
    EXPECT_EQ(EpipolarError(T, 0.0, 0.6, 0.8, 0.0, 0.3, 0.95), 0.0);
}

TEST(EssentialRefinement, GateAndUnchangedCases)
{
    Matrix3 E;
    E.At(0, 1) = -1.0, E.At(1, 0) = 1.0; // [t]x for t along the axis
    DenseMatrix X(1, 3), Y(1, 3);
    *X.At(0, 0) = 0.1, *X.At(0, 2) = 0.99;
    *Y.At(0, 1) = 0.1, *Y.At(0, 2) = 0.99;
    const double e = EpipolarError(E, X, Y, 0);
    ASSERT_GT(e, 0.0);
    // An error equal to the threshold takes no part: no solve.
    Matrix3 copy = E;
    const Matrix3 same = RefineEssentialMatrix(copy, X, Y, e);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(same.Data()[i], E.Data()[i]);
        EXPECT_EQ(copy.Data()[i], E.Data()[i]);
    }
    // Empty sets and pairs whose error is not a number change nothing.
    EXPECT_EQ(RefineEssentialMatrix(copy, DenseMatrix(0, 3), DenseMatrix(0, 3), 1.0).At(0, 1), -1.0);
    DenseMatrix Z(1, 3);
    EXPECT_EQ(RefineEssentialMatrix(copy, Z, Z, 1.0).At(1, 0), 1.0);
    // A passing pair is solved: its error drops.
    const Matrix3 refined = RefineEssentialMatrix(copy, X, Y, 1.0);
    EXPECT_LT(EpipolarError(refined, X, Y, 0), 1e-3 * e);
    EXPECT_EQ(copy.At(2, 2), refined.At(2, 2));
}

TEST(EssentialMatrixFilter, RecoversTheRotationOfTwoViewPair)
{
    TwoViewPair views(300);
    int inliers = -1;
    DenseMatrix model;
    const std::vector<int> kept = EssentialMatrixFilter(views.pair.View(), 300, pinhole(), pinhole(), model, inliers);
    EXPECT_GE(Shares(views.pair, kept).inliers, 0.9);
    EXPECT_LE(Shares(views.pair, kept).outliers, 0.1);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_GE(inliers, 120);
    ASSERT_EQ(model.Rows(), 3);
    EXPECT_LT(angleDegrees(model, views.R), 1.5);
    // Linear estimate and projection: the true E is recovered from exact rays.
    const TwoViewPair exact(40, 0.0);
    DenseMatrix X, Y;
    MatchesToRayTables(
        exact.pair.View(), 40,
        []() {
            Camera c = pinhole();
            c.Update(0);
            return c;
        }(),
        []() {
            Camera c = pinhole();
            c.Update(0);
            return c;
        }(),
        X, Y);
    std::vector<int> in;
    for (int i = 0; i < 40; ++i)
        if (exact.pair.inlier[i])
            in.push_back(i);
    DenseMatrix Xi(static_cast<int>(in.size()), 3), Yi(static_cast<int>(in.size()), 3);
    for (size_t k = 0; k < in.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            *Xi.At(int(k), c) = X.Get(in[k], c);
            *Yi.At(int(k), c) = Y.Get(in[k], c);
        }
    const Matrix3 E = ProjectToEssential(EssentialMatrixFromRays(Xi, Yi));
    EXPECT_EQ(CountEssentialInliers(Xi, Yi, E, 1e-12), static_cast<int>(in.size()));
    const EssentialDecomposition d = DecomposeEssential(E);
    const double best = std::min(angleDegrees(DenseMatrix(d.rotations[0]), views.R),
                                 angleDegrees(DenseMatrix(d.rotations[2]), views.R));
    EXPECT_LT(best, 1e-6);
}

TEST(EssentialMatrixFilter, ErrorsThatAreNotNumbersAreNotKept)
{
    TwoViewPair views(120);
    *views.pair.points1.At(0, 3) = NAN;
    *views.pair.points1.At(1, 3) = NAN;
    views.pair.inlier[3] = false;
    int inliers = 0;
    DenseMatrix model;
    const std::vector<int> kept = EssentialMatrixFilter(views.pair.View(), 120, pinhole(), pinhole(), model, inliers);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 3), 0);
    EXPECT_GE(Shares(views.pair, kept).inliers, 0.9);
    EXPECT_TRUE(std::isfinite(model.Get(0, 0)));
}

TEST(EssentialMatrixFilter, ThroughTheEntryUsesTheFocalLength)
{
    // The cleaning cameras carry the 35 mm focal; with the pixel focal 1200
    // of the views (24 mm on this diagonal) the pair is kept.
    TwoViewPair views(300);
    auto pic = std::make_unique<ImageDef>();
    pic->width = 1600, pic->height = 1200, pic->hasExif = true;
    pic->exif.focal35mm = 1200.0 / (2000.0 / 43.266615305567875);
    FindAlgorithms algorithms;
    DenseMatrix model(3, 3);
    const std::vector<int> kept = algorithms.CleanMatches(5, iota(300), 22, views.pair.View(), 300, model, 1, 0, *pic,
                                                          *pic, false, nullptr, nullptr, 2.0f);
    EXPECT_GE(Shares(views.pair, kept).inliers, 0.9);
    EXPECT_LE(Shares(views.pair, kept).outliers, 0.1);
    EXPECT_LT(angleDegrees(model, views.R), 1.5);
    EXPECT_TRUE(algorithms
                    .CleanMatches(5, iota(300), 299, views.pair.View(), 300, model, 1, 0, *pic, *pic, false, nullptr,
                                  nullptr, 2.0f)
                    .empty());
}

TEST(FundamentalFilters, EpipolarDistanceIsStrict)
{
    // x2^T F x1 = y1 - y2: the lines are the rows of the other picture.
    Matrix3 F;
    F.At(1, 2) = -1.0, F.At(2, 1) = 1.0;
    DenseMatrix X1(3, 3), X2(3, 3);
    const double dy[] = {0.0, 9.99, 10.0};
    for (int i = 0; i < 3; ++i) {
        *X1.At(0, i) = *X2.At(0, i) = 50.0 * i;
        *X1.At(1, i) = 300.0;
        *X2.At(1, i) = 300.0 + dy[i];
        *X1.At(2, i) = *X2.At(2, i) = 1.0;
    }
    std::vector<int> flags;
    EXPECT_EQ(CountEpipolarAgreeing(F, X1, X2, flags), 2);
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(CountEpipolarAgreeing(Matrix3(), X1, X2, flags), 0); // lines that are not numbers
    EXPECT_EQ(FundamentalIterations(0), 800);
    EXPECT_EQ(FundamentalIterations(-1), 800);
    EXPECT_EQ(FundamentalIterations(2), 4000);
}

TEST(FundamentalFilters, TwoViewPairUnderNoiseAndOutliers)
{
    // Eighteen-point samples need a clean head of the ranking (the lowest
    // scores); the other filter samples the highest-scored quarter where its
    // neighbourhoods look alike in both pictures.
    TwoViewPair views(400, 0.3, true);
    for (const bool progressive : {true, false}) {
        views.RankInliers(progressive);
        const std::vector<int> kept = progressive ? ProgressiveFundamentalFilter(views.pair.View(), 400, 1)
                                                  : FundamentalMatrixFilter(views.pair.View(), 400, 1);
        EXPECT_GE(Shares(views.pair, kept).inliers, 0.9) << progressive;
        EXPECT_LE(Shares(views.pair, kept).outliers, 0.1) << progressive;
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    }
    views.RankInliers(true);
    EXPECT_EQ(ProgressiveFundamentalFilter(views.pair.View(), 400, 1),
              ProgressiveFundamentalFilter(views.pair.View(), 400, 1));
    // Through the entry: mode 4.
    auto pic = std::make_unique<ImageDef>();
    pic->width = 1600, pic->height = 1200;
    FindAlgorithms algorithms;
    DenseMatrix model(3, 3);
    EXPECT_EQ(algorithms.CleanMatches(4, iota(400), 0, views.pair.View(), 400, model, 1, 0, *pic, *pic, false, nullptr,
                                      nullptr, 2.0f),
              ProgressiveFundamentalFilter(views.pair.View(), 400, 1));
}

TEST(FundamentalFilters, SmallSetsAndEmptyPools)
{
    // Eighteen distinct draws need eighteen matches; smaller sets (which
    // would never finish a sample) give nothing, larger ones finish.
    TwoViewPair views(60);
    EXPECT_TRUE(ProgressiveFundamentalFilter(views.pair.View(), 17, 1).empty());
    EXPECT_TRUE(ProgressiveFundamentalFilter(views.pair.View(), 7, 1).empty());
    EXPECT_FALSE(ProgressiveFundamentalFilter(views.pair.View(), 30, 0).empty());
    EXPECT_TRUE(FundamentalMatrixFilter(views.pair.View(), 7, 1).empty());
    // Matches far apart: no top-quarter match has a neighbour, the pool is
    // empty and so is the result.
    DenseMatrix p(2, 40), s(40, 1);
    for (int i = 0; i < 40; ++i) {
        *p.At(0, i) = 20.0 * i, *p.At(1, i) = 30.0 * i;
        *s.At(i, 0) = i;
    }
    EXPECT_TRUE(FundamentalMatrixFilter(MatchPoints(p, p, s), 40, 1).empty());
}

TEST(UnionTrialList, DecreasingEachPositionOnce)
{
    EXPECT_EQ(UnionTrialList({{1, 5, 3}, {5, 9}, {2, 2, 7}}, 0), (std::vector<int>{9, 7, 5, 3, 2, 1}));
    EXPECT_EQ(UnionTrialList({{1, 5, 3}, {5, 9}, {2, 4, 7}}, 3), (std::vector<int>{7, 5, 4, 3, 2, 1}));
}

TEST(ProgressiveSimilarityFilter, RecoversTheSimilarity)
{
    const SyntheticPair pair =
        MakePair(300, 0.4, PlaneSimilarityMap, InRectangle(1600, 1200), InRectangle(1600, 1200), 0.5);
    DenseMatrix model(3, 3);
    const std::vector<int> kept = ProgressiveSimilarityFilter(pair.View(), 300, model, 1, 0);
    EXPECT_GE(Shares(pair, kept).inliers, 0.95);
    EXPECT_LE(Shares(pair, kept).outliers, 0.02);
    // (row, column) coordinates: a2 = c a1 + s b1 + ty with c = 0.9 cos 12
    // degrees and s = 0.9 sin 12 degrees.
    EXPECT_NEAR(model.Get(0, 0), 0.9 * std::cos(12.0 / 180.0 * M_PI), 0.01);
    EXPECT_NEAR(model.Get(0, 1), 0.9 * std::sin(12.0 / 180.0 * M_PI), 0.01);
    EXPECT_EQ(model.Get(1, 0), -model.Get(0, 1));

    // Scale 40: the squared scale 1600 is never counted.
    DenseMatrix p1(2, 20), p2(2, 20), s(20, 1);
    for (int i = 0; i < 20; ++i) {
        *p1.At(0, i) = 3.0 * (i % 5), *p1.At(1, i) = 4.0 * (i / 5);
        *p2.At(0, i) = 500.0 + 40.0 * p1.Get(0, i), *p2.At(1, i) = 500.0 + 40.0 * p1.Get(1, i);
    }
    EXPECT_TRUE(ProgressiveSimilarityFilter(MatchPoints(p1, p2, s), 20, model, 0, 0).empty());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(model.Value(i), 0.0);
}

TEST(ProgressiveSimilarityFilter, BothDirectionsMustAgree)
{
    // S halves distances: a match 12 pixels off in picture 2 is 24 off back
    // in picture 1. Tolerance 15 (fisheye): forward passes, backward fails.
    DenseMatrix S(3, 3);
    *S.At(0, 0) = *S.At(1, 1) = 0.5;
    *S.At(2, 2) = 1.0;
    DenseMatrix p1(2, 2), p2(2, 2), s(2, 1);
    *p1.At(0, 0) = 100, *p1.At(1, 0) = 100, *p2.At(0, 0) = 50, *p2.At(1, 0) = 50;
    *p1.At(0, 1) = 100, *p1.At(1, 1) = 100, *p2.At(0, 1) = 62, *p2.At(1, 1) = 50;
    std::vector<int> flags;
    EXPECT_EQ(CountSimilarityInliers(MatchPoints(p1, p2, s), 2, S, 15.0f, flags), 1);
    EXPECT_EQ(flags, (std::vector<int>{1, 0}));
}
