// The optimiser's run: the solver driver's choice, the groups, the RMS step
// and the timing report.
#include "RigDefinition.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "common/ImageDefFactory.h"
#include "ZMath/Rotation.h"
#include "ZTools/Profiler.h"
#include "VistamerKernel/solvers/LevenbergMarquardt.h"

#include <gtest/gtest.h>

#include <QSharedPointer>
#include <QSignalSpy>
#include <QStringList>
#include <thread>

using namespace RigTest;

namespace {

struct LogCapture
{
    explicit LogCapture(ZMessageProvider &p)
    {
        QObject::connect(&p.connector, &ZMessageConnector::logMessage,
                         [this](const QString &t, const QVariant &) { lines.append(t); });
    }
    bool has(const QString &start) const
    {
        for (const QString &l : lines)
            if (l.startsWith(start))
                return true;
        return false;
    }
    QStringList lines;
};

} // namespace

TEST(SolveCameras, ChoosesTheAdjusterByLensesDistortionAndCount)
{
    struct Case
    {
        int moved;
        int allRectilinear;
        double k1OfFirst;
        int distortionTerms;
        const char *expectedLog;
    } cases[] = {
        {5, 1, 0.0, 0, "      DenseBundleAdjustLM :"},     {6, 1, 0.0, 0, "      LM_Analytic_Sparse :"},
        {5, 1, 0.01, 0, "      LM_fisheye_diff_sparse :"}, {5, 0, 0.0, 0, "      LM_fisheye_diff_sparse :"},
        {5, 1, 0.0, 3, "      LM_fisheye_diff_sparse :"},
    };
    for (const Case &c : cases) {
        OptimizePanorama opt(nullptr);
        RigOptions o;
        o.pictures = c.moved + 1;
        o.pointsPerPair = 20;
        buildRig(opt, o);
        opt.cameras[1].k1 = c.k1OfFirst;
        opt.cameras[2].doKX = true;
        LogCapture log(opt);
        OptimizationGroups groups;
        groups.SetGroups({range(0, o.pictures)});
        opt.SolveCameras(c.allRectilinear, range(1, o.pictures), {0}, groups, 0.01, 10, false, 1, false, true,
                         c.distortionTerms, true, false, false, false);
        EXPECT_TRUE(log.has(c.expectedLog)) << c.moved << " " << c.k1OfFirst << " " << c.distortionTerms;
        EXPECT_EQ(groups.distortionTerms, c.distortionTerms);
        // Without lens terms, pictures without coefficients lose the distortion flag.
        EXPECT_EQ(opt.cameras[2].doKX, c.distortionTerms != 0);
    }
}

TEST(SolveCameras, GlobalPassEstimatesFocalsOnlyForFisheyeLists)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 3;
    buildRig(opt, o);
    OptimizationGroups groups;
    opt.OptimizeGlobal(0, {1, 2}, {0}, groups, 0.01, 10, false, 1);
    EXPECT_FALSE(groups.focalAllowed);
    opt.cameras[1].lens = LensModel_fisheye;
    opt.cameras[2].lens = LensModel_fisheye;
    opt.OptimizeGlobal(0, {1, 2}, {0}, groups, 0.01, 10, false, 1);
    EXPECT_TRUE(groups.focalAllowed);
    // With saving off the saved cameras stay as they were.
    EXPECT_TRUE(opt.savedCameras.isEmpty());
    opt.OptimizeLocal(1, 0, 1, groups, 0.01, 10, 1);
    EXPECT_EQ(opt.savedCameras.size(), 3);
}

TEST(OptimizationGroups, CriteriaAndKeyOrder)
{
    QVector<Camera> cams(12);
    QVector<QSharedPointer<ImageDef>> none;
    OptimizationGroups g;
    QList<int> all = range(0, 12);
    g.MakeGroups(all, cams, none, 7, {});
    ASSERT_EQ(g.groups.size(), 12);
    // Keys in text order: "0", "1", "10", "11", "2", ...
    EXPECT_EQ(g.groups[2], QList<int>{10});
    EXPECT_EQ(g.groups[4], QList<int>{2});
    g.MakeGroups(all, cams, none, -1, {});
    EXPECT_EQ(g.groups.size(), 1);
    g.MakeGroups(range(0, 8), cams, none, 5, {{0, 1, 2}, {3, 4, 5}});
    EXPECT_EQ(g.groups, (QList<QList<int>>{{0, 1, 2}, {3, 4, 5}, {6}, {7}}));
    g.SetGroups({{3, 5}, {4}});
    QVector<Camera> six(6);
    g.StoreInCameras({3, 4, 5}, six);
    EXPECT_EQ(six[3].optimizationGroupIndex, 0);
    EXPECT_EQ(six[5].optimizationGroupIndex, 1);
    EXPECT_EQ(six[4].optimizationGroup, 1);
    EXPECT_EQ(six[4].optimizationGroupIndex, 0);
    EXPECT_EQ(g.Describe(), QStringLiteral("Group #0: 3 5 \nGroup #1: 4 \n"));
}

OptimOptions placementOptions();

class RunTest : public ::testing::Test
{
protected:
    void build(int pictures, double outlierShare = 0.1, int lens = LensModel_standard)
    {
        RigOptions o;
        o.pictures = pictures;
        o.outlierShare = outlierShare;
        if (lens == LensModel_fisheye) {
            o.lens = lens;
            o.focal = M_PI; // field of view
            o.stepDegrees = 60.0;
            o.focalError = 0.0;
        }
        rig = buildDefinition(def, o);
    }
    // The first full pass alone, each picture with its own focal length.
    static void setFinalPass(OptimizePanorama &opt)
    {
        OptimOptions o;
        o.optFinal1 = true;
        o.focalScope = 0;
        opt.SetOptions(o);
    }
    PanoDef def{0};
    Rig rig;
};

TEST_F(RunTest, NoStepKeepsTheRmsAndReportsTiming)
{
    build(3);
    def.totalRMS = 2.5;
    OptimizePanorama opt(&def);
    LogCapture log(opt);
    EXPECT_EQ(opt.Run(), 2.5);
    EXPECT_TRUE(opt.timingReport.startsWith("TIMING OptimizePanorama\n  TOTAL               : "));
    EXPECT_TRUE(opt.timingReport.contains("  LM_Diff_Sparse      : 0 ns ( 0 calls )\n"));
    EXPECT_EQ(opt.timingReport.count('\n'), 17);
}

TEST_F(RunTest, NoLinkedPictureGivesMinusOne)
{
    def.images.resize(3);
    def.cameras.resize(3);
    OptimizePanorama opt(&def);
    OptimOptions o;
    o.optFinal1 = true;
    opt.SetOptions(o);
    EXPECT_EQ(opt.Run(), -1.0);
    EXPECT_EQ(def.totalRMS, -1.0);
}

// Given positions or cameras that are not numbers stop the run before any
// pass, saying which picture; the definition keeps its cameras and RMS.
TEST_F(RunTest, PositionsOrCamerasThatAreNoNumbersStopTheRunAndSaySo)
{
    const float nan = std::nanf("");
    const struct
    {
        int picture;         // the camera made unsound, or -1
        int position;        // the given angle made unsound, or -1
        float value;
        const char *message;
    } cases[] = {
        {-1, 3, nan, "The optimization did not start: the given position of picture 2 is not a number."},
        {-1, 8, HUGE_VALF, "The optimization did not start: the given position of picture 3 is not a number."},
        {2, -1, nan, "The optimization did not start: the camera of picture 3 is not a number."},
        {0, -1, -HUGE_VALF, "The optimization did not start: the camera of picture 1 is not a number."},
    };
    for (const auto &c : cases) {
        build(4);
        def.totalRMS = 2.5;
        OptimOptions o = placementOptions();
        if (c.position >= 0) {
            o.cam_positionProvided = true;
            o.cam_positions.fill(0.1f, 12);
            o.cam_positions[c.position] = c.value;
        }
        if (c.picture >= 0)
            def.cameras[c.picture].f = c.value;
        const QVector<Camera> before = def.cameras;
        OptimizePanorama opt(&def);
        opt.SetOptions(o);
        LogCapture log(opt);
        EXPECT_EQ(opt.Run(), -1.0) << c.message;
        EXPECT_EQ(opt.lastErrorText(), QString::fromLatin1(c.message));
        EXPECT_TRUE(log.has(QStringLiteral("  ") + c.message + "\n")) << c.message;
        EXPECT_FALSE(log.has("OPTIMIZATION ")) << c.message;
        EXPECT_EQ(def.totalRMS, 2.5);
        for (int p = 0; p < before.size(); ++p)
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(def.cameras[p].rotation.Value(k), before[p].rotation.Value(k)) << c.message << " " << p;
    }
}

TEST_F(RunTest, RmsOnlyWithoutCountedPairIsMinusOneNotNaN)
{
    build(3);
    // Counts only in the order (b, a): the RMS step visits none of them.
    def.nbPoints.Clear();
    def.nbPoints.Set(1, 0, 5);
    def.matches.Insert(1, 0, CMatch2D(5));
    OptimizePanorama opt(&def);
    OptimOptions o;
    o.rmsOnly() = true;
    opt.SetOptions(o);
    EXPECT_EQ(opt.Run(), -1.0);
}

TEST_F(RunTest, FinalPassPlacesTheRigAndWritesBack)
{
    build(6);
    OptimizePanorama opt(&def);
    setFinalPass(opt);
    LogCapture log(opt);
    const double rms = opt.Run();
    EXPECT_EQ(rms, def.totalRMS);
    EXPECT_GT(rms, 0.0);
    EXPECT_LT(rms, 4.0); // Huber-weighted: the outliers still count, bounded
    EXPECT_LT(worstRelativeRotation(def.cameras, rig), 0.05);
    EXPECT_TRUE(log.has("OPTIMIZATION 6 - optimizer used 1 \n"));
    EXPECT_TRUE(log.lines.contains("  ID_movable : 1 2 3 4 5 6 \n"));
    EXPECT_TRUE(log.lines.contains("  MaxError   : 16\n"));
    EXPECT_TRUE(log.has("  RMS Total : "));
    EXPECT_GT(def.matches.Get(0, 1).rms, 0.0);
    EXPECT_TRUE(opt.pairPointCounts.IsEmpty());
}

// Ten pictures in a row, 40 points a pair, from reset positions (Huber
// RMS 13.5): the robust pass settles at the cost's minimum, RMS 3.084 (its
// last iterations gain 1e-5). A solver whose model crawls beyond the Huber
// threshold was stopped by its step rule at 4.14 here.
TEST_F(RunTest, RobustFinalPassReachesTheMinimum)
{
    RigOptions ro;
    ro.pictures = 10;
    ro.pointsPerPair = 40;
    rig = buildDefinition(def, ro);
    OptimizePanorama opt(&def);
    setFinalPass(opt);
    LogCapture log(opt);
    const double rms = opt.Run();
    EXPECT_GT(rms, 3.0);
    EXPECT_LT(rms, 3.1) << qPrintable(log.lines.join(QString()));
}

// A local and global placement followed by the first full pass, each picture
// with its own focal length.
OptimOptions placementOptions()
{
    OptimOptions o;
    o.optLG = true;
    o.useGO = true;
    o.optFinal1 = true;
    o.focalScope = 0;
    return o;
}

TEST_F(RunTest, LocalGlobalPlacementFromUnplacedCameras)
{
    // Few gross errors: the plain local solves stay below the 16 px goal of
    // pictures without a known size, so no link is given up.
    build(8, 0.02);
    // Every picture starts looking ahead, as imported pictures do.
    for (int i = 0; i < 8; ++i) {
        def.cameras[i].rotation = RotationFromYawPitchRoll(0, 0, 0);
        def.cameras[i].f = 1000;
    }
    OptimizePanorama opt(&def);
    opt.SetOptions(placementOptions());
    LogCapture log(opt);
    opt.Run();
    EXPECT_LT(worstRelativeRotation(def.cameras, rig), 0.05);
    EXPECT_TRUE(log.has("  Image   1 - reference image\n"));
    EXPECT_TRUE(log.has("  Image   7 - linked to 6 (8/8) \n"));
    EXPECT_FALSE(log.has(" Internal divergence"));
    EXPECT_EQ(opt.movedPictures.size(), 8);
}

// A placement-only run stops after the placement: no later pass, no closing
// step, one closing progress signal, and the placed cameras measured and
// written back.
TEST_F(RunTest, PlacementOnlyRunEndsWithTheRmsOfThePlacedCameras)
{
    build(8, 0.02);
    for (int i = 0; i < 8; ++i) {
        def.cameras[i].rotation = RotationFromYawPitchRoll(0, 0, 0);
        def.cameras[i].f = 1000;
    }
    def.totalRMS = 123.0;
    OptimizePanorama opt(&def);
    OptimOptions o = placementOptions();
    o.cleanPoints = true;
    o.optFinal2 = true;
    o.lgOnly() = true;
    opt.SetOptions(o);
    LogCapture log(opt);
    QSignalSpy closed(&opt, &OptimizePanorama::ProgressClose);
    const double rms = opt.Run();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(log.has("  Image   7 - linked to 6 (8/8) \n"));
    for (const char *later : {"  OptimiseFinal - Robust\n", "  PostCleanPairsAndPoints\n", "  Orphans handling"})
        EXPECT_FALSE(log.has(QString::fromLatin1(later))) << later;
    EXPECT_TRUE(log.has("  RMS Total : "));
    EXPECT_TRUE(opt.timingReport.startsWith("TIMING OptimizePanorama\n"));
    EXPECT_EQ(rms, def.totalRMS);
    EXPECT_GT(rms, 0.0);
    EXPECT_LT(rms, 10.0);
    EXPECT_LT(worstRelativeRotation(def.cameras, rig), 1.0); // placed, not yet refined
    EXPECT_GT(def.nbPoints.Value(0, 1), 0);
}

TEST(LocalPairSearch, GivesUpAPairThatCannotReachTheGoal)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 2;
    buildRig(opt, o);
    OptimizePanorama::CopyCameras(opt.savedCameras, opt.cameras);
    OptimizationGroups groups;
    // A goal of 0 px: no attempt can reach it.
    EXPECT_EQ(opt.LocalPairSearch(1, 0, 1, groups, 0.01, 10, 0.0, true, 1.0), -1.0);
    // Cleaned (points 10 px off and more go), then disabled: both orders negative.
    EXPECT_LT(opt.pairPointCounts.Value(0, 1), 0);
    EXPECT_EQ(opt.pairPointCounts.Value(1, 0), opt.pairPointCounts.Value(0, 1));
    // Without cleaning the pair stays linked and the best attempt is kept.
    OptimizePanorama second(nullptr);
    buildRig(second, o);
    OptimizePanorama::CopyCameras(second.savedCameras, second.cameras);
    EXPECT_GE(second.LocalPairSearch(1, 0, 1, groups, 0.01, 10, 0.0, false, 1.0), 0.0);
    EXPECT_GT(second.pairPointCounts.Value(0, 1), 0);
}

TEST(GlobalRelaxation, FewerThanTwoLinkedPairsGiveMinusOne)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 2;
    buildRig(opt, o);
    // Only the pair (0, 1) in its two orders: the worst pair needs more.
    opt.pairPointCounts.Remove(1, 0);
    OptimizePanorama::CopyCameras(opt.savedCameras, opt.cameras);
    OptimizationGroups groups;
    EXPECT_EQ(opt.GlobalRelaxation(1, {0, 1}, {}, 1, groups, 0.01, 10, 1.0, 1.0), -1.0);
    EXPECT_GT(opt.pairPointCounts.Value(0, 1), 0);
}

TEST(RelaxationShake, CoincidentViewsAndOppositeViewsLeaveTheCameras)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 3;
    buildRig(opt, o);
    const double f = opt.cameras[2].f;
    const DenseMatrix r = opt.cameras[2].rotation;
    opt.RelaxationShake({0, 1, 2}, 1, 1, false); // D = 0: F = 1, every turn 0
    EXPECT_NEAR(opt.cameras[2].f, f, 1e-9);
    EXPECT_LT(angleBetween(opt.cameras[2].rotation, r), 1e-9);
    opt.cameras[1].rotation = RotationFromYawPitchRoll(M_PI, 0, 0) * opt.cameras[0].rotation;
    opt.RelaxationShake({0, 1, 2}, 0, 1, false); // no bisector
    EXPECT_TRUE(opt.cameras[2].rotation.IsFinite());
    EXPECT_TRUE(std::isfinite(opt.cameras[2].f));
}

TEST_F(RunTest, FisheyeRigIsPositionedAndSolvedWithTheFullLensModel)
{
    build(6, 0.02, LensModel_fisheye);
    for (int i = 0; i < 6; ++i)
        def.cameras[i].rotation = RotationFromYawPitchRoll(0, 0, 0);
    OptimizePanorama opt(&def);
    opt.SetOptions(placementOptions());
    LogCapture log(opt);
    opt.Run();
    EXPECT_TRUE(log.has("OPTIMIZATION 6 - optimizer used 0 \n"));
    EXPECT_TRUE(log.has("  Image   5 - linked to 4 (6/6) \n"));
    EXPECT_TRUE(log.has("      LM_fisheye_diff_sparse : "));
    EXPECT_LT(worstRelativeRotation(def.cameras, rig), 0.05);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(def.cameras[k].f / rig.truth[k].f, 1.0, 0.005) << k;
}

TEST_F(RunTest, PointCleaningRemovesTheOutliersAfterTheFirstPass)
{
    build(6);
    OptimizePanorama opt(&def);
    OptimOptions o;
    o.optFinal1 = true;
    o.cleanPoints = true;
    o.optFinal2 = true;
    o.focalScope = 0;
    opt.SetOptions(o);
    LogCapture log(opt);
    opt.Run();
    EXPECT_TRUE(log.lines.contains("  PostCleanPairsAndPoints\n"));
    EXPECT_TRUE(log.lines.contains("    Mode 0, Tolerance 5\n"));
    int total = 0, before = 0;
    for (const auto &pr : rig.pairs) {
        total += def.nbPoints.Value(pr.first, pr.second);
        before += 200;
    }
    // About a tenth of the points were gross errors; inliers all stay.
    EXPECT_LT(total, before * 0.93);
    EXPECT_GT(total, before * 0.85);
    EXPECT_LT(def.totalRMS, 0.6);
    EXPECT_LT(worstRelativeRotation(def.cameras, rig), 0.02);
}

TEST(OptimizationGroups, PropertiesFromHandlingOptions)
{
    struct Case
    {
        int pictures;
        double focal35;
        int lens;
        int focalHandling;
        int distortionTerms;
        int expectedMask;
        bool focalFixed;
    } cases[] = {
        {3, 50.0, LensModel_standard, -1, 3, 8 | 3, false}, // mean focal 50 mm: k1 and k2
        {3, 50.5, LensModel_standard, -1, 3, 8 | 1, false}, // beyond 50 mm: k1 only
        {1000, 35.0, LensModel_standard, -1, 3, 3, false},  // 1000 pictures: no offsets
        {999, 35.0, LensModel_standard, -2, 3, 8 | 3, true}, {2, 0.0, LensModel_fisheye, 0, 3, 8 | 3, true},
    };
    for (const Case &c : cases) {
        QVector<Camera> cams(c.pictures);
        QVector<QSharedPointer<ImageDef>> defs;
        for (int i = 0; i < c.pictures; ++i) {
            cams[i].lens = c.lens;
            cams[i].f = 1.0;
            cams[i].k2 = 0.1;
            VoxTest::ImageDefValues v;
            defs.append(VoxTest::makeImageDef(v));
            defs.last()->hasExif = c.focal35 > 0.0;
            defs.last()->exif.focal35mm = c.focal35;
        }
        OptimizationGroups g;
        g.distortionTerms = c.distortionTerms;
        OptimOptions o;
        o.focalHandling = c.focalHandling;
        const GroupProperties p = g.PropertiesOf(range(0, c.pictures), o, cams, defs);
        EXPECT_EQ(p.parameterMask, c.expectedMask) << c.pictures << " " << c.focal35;
        EXPECT_EQ(p.focalFixed, c.focalFixed);
        if (c.lens == LensModel_fisheye && c.focalHandling == 0) {
            EXPECT_EQ(cams[0].f, M_PI); // no EXIF: a half sphere
        }
    }
    // With one distortion term, k2 and k3 return to the given or stored values.
    QVector<Camera> cams(2);
    cams[0].k2 = 0.2;
    cams[0].offset_x = 5;
    OptimizationGroups g;
    g.distortionTerms = 1;
    OptimOptions o;
    o.distoHandling = 7;
    o.offsetsHandling = 8;
    o.cam_k3 = 0.05f;
    const GroupProperties p = g.PropertiesOf({0, 1}, o, cams, {});
    EXPECT_EQ(p.parameterMask, 15);
    EXPECT_EQ(cams[0].k2, 0.0);
    EXPECT_EQ(cams[0].k3, double(0.05f));
    EXPECT_EQ(cams[0].offset_x, 5.0);
    EXPECT_TRUE(cams[0].doKX);
}

// Only the order (1, 0) holds the points: each mean must still be taken with
// the camera of the picture it belongs to, so picture 1 turns towards its
// true place and not away from it.
TEST(PlaceFromMeanPoints, UsesEachPicturesOwnCameraForThePointsOfTheOtherOrder)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 2;
    o.noise = 0.0;
    o.outlierShare = 0.0;
    o.rotationError = 0.0;
    o.focalError = 0.0;
    const Rig rig = buildRig(opt, o);
    opt.pairPointCounts.Remove(0, 1);
    opt.cameras[1].rotation = opt.cameras[0].rotation;
    const double before = angleBetween(opt.cameras[1].rotation, rig.truth[1].rotation);
    opt.PlaceFromMeanPoints(0, 1);
    EXPECT_LT(angleBetween(opt.cameras[1].rotation, rig.truth[1].rotation), 0.25 * before);
}

namespace {
// The solver names and call counts of a timing report (durations left out).
QStringList solverLines(const QString &report)
{
    QStringList out;
    for (const QString &line : report.split('\n').filter("  LM_"))
        out.append(line.section(':', 0, 0) + line.mid(line.indexOf('(')));
    return out;
}
} // namespace

TEST_F(RunTest, TimingReportCountsOnlyTheCallingThreadsOwnRun)
{
    // Another thread's totals in the same sections are not this run's and
    // survive it.
    std::thread other([] {
        for (int k = 0; k < 3; ++k) {
            Profiler::begin(QStringLiteral("OptimizePanorama::LM_Analytic_Dense"));
            Profiler::end(QStringLiteral("OptimizePanorama::LM_Analytic_Dense"));
        }
    });
    other.join();
    const int64_t before = Profiler::callCount(QStringLiteral("OptimizePanorama::LM_Analytic_Dense"));
    build(3);
    OptimizePanorama idle(&def);
    idle.Run();
    EXPECT_TRUE(idle.timingReport.contains("  LM_Analytic_Dense   : 0 ns ( 0 calls )\n"));
    EXPECT_EQ(Profiler::callCount(QStringLiteral("OptimizePanorama::LM_Analytic_Dense")), before);

    // Two optimisations at once report what each reports alone, also when
    // another thread calls a solver in the middle of the run.
    auto optimise = [](PanoDef &d, bool interleave) {
        OptimizePanorama opt(&d);
        OptimOptions o;
        o.optFinal1 = true;
        opt.SetOptions(o);
        QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                         [interleave](const QString &t, const QVariant &) {
                             if (!interleave || !t.startsWith("  MaxError"))
                                 return;
                             std::thread([] {
                                 Profiler::begin(QStringLiteral("OptimizePanorama::LM_Analytic_Dense"));
                                 Profiler::end(QStringLiteral("OptimizePanorama::LM_Analytic_Dense"));
                             }).join();
                         });
        opt.Run();
        return solverLines(opt.timingReport);
    };
    PanoDef alone{0}, first{0}, second{0};
    RigOptions ro;
    for (PanoDef *d : {&alone, &first, &second})
        buildDefinition(*d, ro);
    const QStringList expected = optimise(alone, false);
    ASSERT_EQ(expected.size(), 3);
    EXPECT_NE(expected.join(QString()).count("( 0 calls )"), 3); // the run called a solver
    QStringList fromThread;
    std::thread parallel([&] { fromThread = optimise(second, false); });
    const QStringList fromMain = optimise(first, true);
    parallel.join();
    EXPECT_EQ(fromMain, expected);
    EXPECT_EQ(fromThread, expected);
}

// The stop rule ends a run whose judged cost is not a number at its first
// iteration, whatever the damping and the limits would allow.
TEST(DampingStopRule, ACostThatIsNoNumberStopsAtOnce)
{
    const double nan = std::nan("");
    const struct
    {
        double before, after;
        LmStop stop;
    } cases[] = {
        {nan, nan, LmStop::NotANumber},
        {HUGE_VAL, HUGE_VAL, LmStop::NotANumber},
        {nan, 2.0, LmStop::NotANumber},
        {5.0, 4.0, LmStop::Running},
    };
    for (const auto &c : cases) {
        LmStopRule rule; // no iteration limit, no damping ceiling
        rule.floor = 0.5;
        EXPECT_EQ(int(rule.Judge(c.after, c.before, c.after, false, 1, 1.0, false)), int(c.stop)) << c.before;
    }
}
