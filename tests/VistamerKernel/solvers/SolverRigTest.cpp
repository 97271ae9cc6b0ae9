// The three camera solvers on synthetic rigs with noise and outliers.
#include "SyntheticRig.h"

#include "ZTools/ZTools.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

using namespace RigTest;

namespace {

void collectLog(ZMessageProvider &p, QStringList &lines)
{
    QObject::connect(&p.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &text, const QVariant &) { lines.append(text); });
}

enum class Solver { Dense, AnalyticSparse, DiffSparse };

struct RigCase
{
    const char *name;
    Solver solver;
    int pictures;
    int rows;
    // Largest relative-rotation error in degrees. The forward-difference
    // solver stops on its coarser window rule and lands a little wider.
    double rotationTolerance;
};

class SolverRig : public ::testing::TestWithParam<RigCase>
{
};

float runSolver(OptimizePanorama &opt, Solver s, const QList<int> &moved, const QList<int> &fixed,
                OptimizationGroups &scopes)
{
    switch (s) {
    case Solver::Dense: return opt.DenseBundleAdjustLM(moved, fixed, 0.01, 10.0, 2, 1.0f, 0, false, false, false);
    case Solver::AnalyticSparse:
        return opt.LM_Analytic_Sparse(moved, fixed, 0.01, 10.0, 2, 1.0f, 0, false, false, false);
    case Solver::DiffSparse:
        return opt.LM_fisheye_Diff_Sparse(moved, fixed, scopes, 2, 0.0f, 0, false, false, false, 0.01, 10.0, 1.0, true);
    }
    return -1.0f;
}

} // namespace

TEST_P(SolverRig, RecoversRotationsAndFocalsThroughNoiseAndOutliers)
{
    const RigCase &rc = GetParam();
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = rc.pictures;
    o.rows = rc.rows;
    const Rig rig = buildRig(opt, o);
    ASSERT_GT(inlierRms(opt, rig), 5.0); // the start is far off

    OptimizationGroups scopes;
    rotationAndFocalScopes(scopes, o.pictures);

    const float rms = runSolver(opt, rc.solver, range(1, o.pictures), {0}, scopes);
    EXPECT_GT(rms, 0.0f);
    EXPECT_LT(inlierRms(opt, rig), 0.3 * std::sqrt(2.0) * 1.2);
    EXPECT_LT(worstRelativeRotation(opt.cameras, rig), rc.rotationTolerance);
    for (int i = 1; i < o.pictures; ++i)
        EXPECT_NEAR(opt.cameras[i].f / rig.truth[i].f, 1.0, 0.002) << "picture " << i;
    // The fixed picture keeps its camera.
    EXPECT_EQ(angleBetween(opt.cameras[0].rotation, rig.truth[0].rotation), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Solvers, SolverRig,
                         ::testing::Values(RigCase{"Dense5", Solver::Dense, 5, 1, 0.02},
                                           RigCase{"Sparse8", Solver::AnalyticSparse, 8, 1, 0.02},
                                           RigCase{"SparseGrid12", Solver::AnalyticSparse, 12, 2, 0.02},
                                           RigCase{"Diff6", Solver::DiffSparse, 6, 1, 0.05},
                                           RigCase{"DiffGrid8", Solver::DiffSparse, 8, 2, 0.05}),
                         [](const ::testing::TestParamInfo<RigCase> &p) { return std::string(p.param.name); });

// The pairs of the analytic solvers are worked on by several threads, but
// their sums enter the normal equations in pair order: the cameras and the
// log come out the same, bit for bit, on one thread and on four (the dense
// solver shares the pair work with the sparse one tested here). The rig has
// a picture matched with itself too, whose two blocks land on the same rows.
TEST(AnalyticSolvers, GiveTheSameCamerasOnOneAndOnFourThreads)
{
    struct ThreadsRestored
    {
        const int threads = ZTools::threadCount(), cores = ZTools::coreCount();
        ~ThreadsRestored() { ZTools::setThreadCounts(threads, cores); }
    } saved;
    const int cores = saved.cores;
    for (Solver solver : {Solver::AnalyticSparse}) {
        std::vector<double> cameras[2]; // focal and rotation of every picture
        QStringList logs[2];
        for (int run = 0; run < 2; ++run) {
            ZTools::setThreadCounts(run == 0 ? 1 : 4, cores);
            OptimizePanorama opt(nullptr);
            RigOptions o;
            o.pictures = solver == Solver::Dense ? 10 : 16;
            o.rows = solver == Solver::Dense ? 1 : 2;
            // Enough points for two threads or more (one per 2048).
            o.pointsPerPair = solver == Solver::Dense ? 480 : 200;
            const Rig rig = buildRig(opt, o);
            int points = 0;
            for (const auto &pr : rig.pairs)
                points += opt.pairPointCounts.Value(pr.first, pr.second);
            ASSERT_GE(points, 2 * 2048);
            CMatch2D self(2);
            for (int k = 0; k < 2; ++k) {
                *self.points1.At(0, k) = 200.0 + 100 * k;
                *self.points1.At(1, k) = 300.0;
                *self.points2.At(0, k) = 203.0 + 100 * k;
                *self.points2.At(1, k) = 298.0;
            }
            opt.pairMatches.Insert(2, 2, self);
            opt.pairPointCounts.Set(2, 2, 2);
            collectLog(opt, logs[run]);
            OptimizationGroups scopes;
            runSolver(opt, solver, range(1, o.pictures), {0}, scopes);
            for (const Camera &c : opt.cameras) {
                cameras[run].push_back(c.f);
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k)
                        cameras[run].push_back(c.rotation.Get(r, k));
            }
        }
        ASSERT_EQ(cameras[0].size(), cameras[1].size());
        for (size_t i = 0; i < cameras[0].size(); ++i)
            EXPECT_EQ(cameras[0][i], cameras[1][i]) << "picture " << i / 10 << " value " << i % 10;
        EXPECT_EQ(logs[0], logs[1]);
        ASSERT_FALSE(logs[0].isEmpty());
        EXPECT_TRUE(logs[0].last().contains(QStringLiteral(" - iterations "))) << qPrintable(logs[0].last());
    }
}

// A pair whose one point is off by (3, 4) pixels under exact cameras: RMS 5.
class SinglePoint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RigOptions o;
        opt.cameras = {makeCamera(o, 0, 0, 0, 1000), makeCamera(o, 0, 0, 0, 1000)};
        CMatch2D m(1);
        *m.points1.At(0, 0) = 300;
        *m.points1.At(1, 0) = 500;
        *m.points2.At(0, 0) = 303;
        *m.points2.At(1, 0) = 504;
        opt.pairMatches.Insert(0, 1, m);
        opt.pairPointCounts.Set(0, 1, 1);
        collectLog(opt, lines);
    }
    OptimizePanorama opt{nullptr};
    QStringList lines;
};

TEST_F(SinglePoint, OnlyFixedPicturesStopAfterOneIterationWithTheTransferRms)
{
    EXPECT_FLOAT_EQ(opt.DenseBundleAdjustLM({}, {0, 1}, 0, 0, 0, 0.0f, 0, false, false, false), 5.0f);
    EXPECT_EQ(lines, QStringList{"      DenseBundleAdjustLM : Init_RMS 5 - Final_RMS 5 - iterations 1 - stop 2\n"});
}

TEST_F(SinglePoint, NoPointsAmongTheListedPicturesGiveMinusOneWithoutLog)
{
    EXPECT_EQ(opt.DenseBundleAdjustLM({1}, {}, 0, 0, 0, 0.0f, 0, false, false, false), -1.0f);
    EXPECT_EQ(opt.LM_Analytic_Sparse({}, {}, 0, 0, 0, 0.0f, 0, false, false, false), -1.0f);
    OptimizationGroups scopes;
    EXPECT_EQ(opt.LM_fisheye_Diff_Sparse({}, {0}, scopes, 0, 0, 0, false, false, false, 0.01, 10, 1, true), 0.0f);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(SinglePoint, SparseSolverLogsPairsAndPoints)
{
    opt.LM_Analytic_Sparse({}, {0, 1}, 0, 0, 2, 3.0f, 0, true, false, false);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), "      LM_Analytic_Sparse : vMatches 1 - totalNMatches 1 | Huber 1, dst 3 |\n");
    EXPECT_TRUE(lines.last().startsWith("      LM_Analytic_Sparse : Init_RMS "));
}

TEST_F(SinglePoint, DiffSolverWithEveryEntryHeldReportsNothingToOptimize)
{
    OptimizationGroups scopes;
    scopes.rotationScope = -1;
    scopes.focalScope = -1;
    scopes.distortionScope = -1;
    scopes.offsetScope = -1;
    scopes.homographyScope = -1;
    const float rms = opt.LM_fisheye_Diff_Sparse({0}, {1}, scopes, 0, 0, 0, false, false, false, 0.01, 10, 1, true);
    EXPECT_NEAR(rms, 5.0, 1e-4);
    EXPECT_TRUE(lines.contains("      Nothing to optimize\n"));
}

TEST_F(SinglePoint, DiffSolverWithFewerPointsThanEntriesGives10000)
{
    OptimizationGroups scopes; // rotation and focal of picture 0: 4 entries for 1 point
    scopes.rotationScope = 0;
    scopes.focalScope = 0;
    const float rms = opt.LM_fisheye_Diff_Sparse({0}, {1}, scopes, 0, 0, 0, false, false, false, 0.01, 10, 1, true);
    EXPECT_EQ(rms, 10000.0f);
    EXPECT_EQ(angleBetween(opt.cameras[0].rotation, opt.cameras[1].rotation), 0.0);
}

// A rig whose cameras are already exact: no step can improve it. The result
// is the RMS the solver started from, not a marker value.
TEST(DiffSolver, NoAcceptedStepLeavesTheStartingRms)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 3;
    o.noise = 0.0;
    o.outlierShare = 0.0;
    o.rotationError = 0.0;
    o.focalError = 0.0;
    buildRig(opt, o);
    OptimizationGroups scopes;
    rotationAndFocalScopes(scopes, 3);
    QStringList lines;
    collectLog(opt, lines);
    const float start = float(opt.LinkedPairErrors(range(0, 3), false, 0, nullptr));
    const float rms = opt.LM_fisheye_Diff_Sparse({1, 2}, {0}, scopes, 0, 0, 0, false, false, false, 0.01, 10, 1, true);
    EXPECT_LE(rms, start + 1e-6f);
    EXPECT_LT(rms, 1e-3f);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(" - stop 0\n")) << lines.last().toStdString();
    EXPECT_FALSE(lines.last().contains("1e+12"));
}

TEST(DiffSolver, AbortStopsWithCode4)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 4;
    buildRig(opt, o);
    OptimizationGroups scopes;
    rotationAndFocalScopes(scopes, 4);
    QStringList lines;
    collectLog(opt, lines);
    opt.Abort();
    opt.LM_fisheye_Diff_Sparse(range(1, 4), {0}, scopes, 0, 0, 0, false, false, false, 0.01, 10, 1, true);
    EXPECT_TRUE(lines.last().endsWith("iterations 1 - stop 4\n")) << lines.last().toStdString();
    opt.abortRequested = true;
    lines.clear();
    opt.DenseBundleAdjustLM(range(1, 4), {0}, 0, 0, 0, 0.0f, 0, false, false, false);
    EXPECT_TRUE(lines.last().endsWith("iterations 1 - stop 4\n")) << lines.last().toStdString();
}
