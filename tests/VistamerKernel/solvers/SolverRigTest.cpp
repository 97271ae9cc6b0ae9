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

// Picture 2 matched with itself by two points, whose rows land on the
// same picture's entries twice.
void addSelfMatchedPicture(OptimizePanorama &opt)
{
    CMatch2D self(2);
    for (int k = 0; k < 2; ++k) {
        *self.points1.At(0, k) = 200.0 + 100 * k;
        *self.points1.At(1, k) = 300.0;
        *self.points2.At(0, k) = 203.0 + 100 * k;
        *self.points2.At(1, k) = 298.0;
    }
    opt.pairMatches.Insert(2, 2, self);
    opt.pairPointCounts.Set(2, 2, 2);
}

// The focal length and rotation of every picture.
std::vector<double> cameraValues(const OptimizePanorama &opt)
{
    std::vector<double> values;
    for (const Camera &c : opt.cameras) {
        values.push_back(c.f);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                values.push_back(c.rotation.Get(r, k));
    }
    return values;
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

// Huber runs of the two analytic solvers settle within a few iterations
// (the normal equations reweight points beyond the threshold by the slope
// of the loss, t / d) at the result of the earlier weighting, which took 41
// iterations on each of these rigs: the same Huber cost, so the same
// minimum. Recorded from that weighting: the final RMS, then per picture
// the focal length and yaw, pitch and roll in degrees. Tolerances: the
// RMS within the step tolerance of the stop rule (1e-4), focal lengths
// within 2e-4 of their value, rotations within 0.01 degrees.
TEST(AnalyticSolvers, HuberRunsSettleQuicklyAtTheEarlierResult)
{
    struct Earlier
    {
        double f, yaw, pitch, roll;
    };
    const struct
    {
        Solver solver;
        int pictures, rows;
        double rms;
        std::vector<Earlier> cameras;
    } cases[] = {
        {Solver::Dense,
         5,
         1,
         3.19178963,
         {{1000, 0, 0, 0},
          {1009.97737, 25.0010451, -0.0023423298, 1.15857054},
          {1020.19577, 49.9959755, -0.00345025745, 2.29978197},
          {1000.25912, 74.9923998, -0.00335083017, 3.43055401},
          {1010.20613, 99.9848871, -0.00430037478, 4.58896794}}},
        {Solver::AnalyticSparse,
         12,
         2,
         3.18089199,
         {{999.901102, 0, -12.5, 0},
          {1009.96395, 25.0008913, -12.4998183, 1.14549714},
          {1019.92627, 49.9999089, -12.5006953, 2.29124332},
          {1000.08924, 75.0015688, -12.4988713, 3.43599004},
          {1010.23429, 99.9971151, -12.4992866, 4.58351307},
          {1020.34053, 124.990129, -12.4958388, 5.72893875},
          {999.943016, -0.00166674863, 12.5025896, 6.873961},
          {1009.94919, 24.9994227, 12.5019815, 8.02360024},
          {1020.00397, 50.0008666, 12.5014812, 9.16639273},
          {1000.10325, 75.0015972, 12.4973611, 10.3138975},
          {1010.20829, 99.9982358, 12.4947902, 11.4614731},
          {1020.20803, 124.988329, 12.4956938, 12.6065948}}},
    };
    for (const auto &c : cases) {
        OptimizePanorama opt(nullptr);
        RigOptions o;
        o.pictures = c.pictures;
        o.rows = c.rows;
        buildRig(opt, o);
        QStringList lines;
        collectLog(opt, lines);
        OptimizationGroups scopes;
        const float rms = runSolver(opt, c.solver, range(1, o.pictures), {0}, scopes);
        EXPECT_NEAR(rms, c.rms, 1e-4) << o.pictures << " pictures";
        ASSERT_FALSE(lines.isEmpty());
        const QString last = lines.last();
        const int at = last.indexOf(QStringLiteral(" - iterations "));
        ASSERT_GE(at, 0) << qPrintable(last);
        EXPECT_LE(last.mid(at + 14).section(QLatin1Char(' '), 0, 0).toInt(), 10) << qPrintable(last);
        for (int i = 0; i < o.pictures; ++i) {
            const Earlier &e = c.cameras[size_t(i)];
            const double deg = M_PI / 180.0;
            EXPECT_NEAR(opt.cameras[i].f / e.f, 1.0, 2e-4) << o.pictures << " pictures, picture " << i;
            EXPECT_LT(angleBetween(opt.cameras[i].rotation,
                                   RotationFromYawPitchRoll(e.yaw * deg, e.pitch * deg, e.roll * deg)),
                      0.01)
                << o.pictures << " pictures, picture " << i;
        }
    }
}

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
            addSelfMatchedPicture(opt);
            collectLog(opt, logs[run]);
            OptimizationGroups scopes;
            runSolver(opt, solver, range(1, o.pictures), {0}, scopes);
            cameras[run] = cameraValues(opt);
        }
        ASSERT_EQ(cameras[0].size(), cameras[1].size());
        for (size_t i = 0; i < cameras[0].size(); ++i)
            EXPECT_EQ(cameras[0][i], cameras[1][i]) << "picture " << i / 10 << " value " << i % 10;
        EXPECT_EQ(logs[0], logs[1]);
        ASSERT_FALSE(logs[0].isEmpty());
        EXPECT_TRUE(logs[0].last().contains(QStringLiteral(" - iterations "))) << qPrintable(logs[0].last());
    }
}

// The forward-difference columns are shared among the threads, each column
// on the thread's own cameras: the Jacobian, hence every try, the log and
// the cameras, come out the same bit for bit on one thread and on four, for
// focal lengths per picture, per group (a column moving several pictures)
// and for the whole rig (a column moving every pair), with Huber weighting
// and a picture matched with itself.
TEST(DiffSolver, GivesTheSameCamerasOnOneAndOnFourThreads)
{
    struct ThreadsRestored
    {
        const int threads = ZTools::threadCount(), cores = ZTools::coreCount();
        ~ThreadsRestored() { ZTools::setThreadCounts(threads, cores); }
    } saved;
    for (int focalScope : {0, 1, 2}) {
        std::vector<double> cameras[2]; // focal and rotation of every picture
        QStringList logs[2];
        for (int run = 0; run < 2; ++run) {
            ZTools::setThreadCounts(run == 0 ? 1 : 4, saved.cores);
            OptimizePanorama opt(nullptr);
            RigOptions o;
            o.pictures = 12;
            o.rows = 2;
            const Rig rig = buildRig(opt, o);
            int points = 0;
            for (const auto &pr : rig.pairs)
                points += opt.pairPointCounts.Value(pr.first, pr.second);
            // Each point enters the columns of the four entries of both its
            // pictures: work for four threads (one per 2048 evaluations).
            ASSERT_GE(8 * points, 4 * 2048);
            addSelfMatchedPicture(opt);
            collectLog(opt, logs[run]);
            OptimizationGroups scopes;
            rotationAndFocalScopes(scopes, o.pictures);
            scopes.SetGroups({range(0, 6), range(6, 12)});
            scopes.focalScope = focalScope;
            runSolver(opt, Solver::DiffSparse, range(1, o.pictures), {0}, scopes);
            cameras[run] = cameraValues(opt);
        }
        ASSERT_EQ(cameras[0].size(), cameras[1].size());
        for (size_t i = 0; i < cameras[0].size(); ++i)
            EXPECT_EQ(cameras[0][i], cameras[1][i])
                << "focal scope " << focalScope << " picture " << i / 10 << " value " << i % 10;
        EXPECT_EQ(logs[0], logs[1]) << "focal scope " << focalScope;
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

// The general solver without its strict limits ends however it is fed: a
// damping factor of 1, which never grows the damping past its ceiling, ends
// at the run's bound of 2,000 tries (stop 3; the count the log gives
// includes the last) instead of repeating a refused try
// for ever.
TEST(DiffSolver, ADampingThatNeverGrowsEndsAtTheBoundOfTries)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 4;
    buildRig(opt, o);
    QStringList log;
    collectLog(opt, log);
    OptimizationGroups scopes;
    rotationAndFocalScopes(scopes, o.pictures);
    opt.LM_fisheye_Diff_Sparse(range(1, o.pictures), {0}, scopes, 0, 0.0f, 0, false, false, false, 0.01, 1.0, 1.0,
                               false);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith("      LM_fisheye_diff_sparse : Init_RMS ")) << log.last().toStdString();
    EXPECT_TRUE(log.last().endsWith(" - iterations 2001 - stop 3\n")) << log.last().toStdString();
}
