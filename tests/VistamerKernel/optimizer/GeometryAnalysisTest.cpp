// Matching again inside known overlaps, through a stand-in pair analysis and
// through the detection's own.
#include "../detection/DetectionFixture.h"
#include "../solvers/SyntheticRig.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "common/ImageDefFactory.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace RigTest;

namespace {

// Finds `points` new points in every pair, and remembers the zones it got.
class FixedAnalysis : public PairAnalysis
{
public:
    explicit FixedAnalysis(int points, std::vector<QRect> *zones) : m_points(points), m_zones(zones) {}
    void Analyse(ImageDef *, const QRect &zoneA, ImageDef *, const QRect &zoneB, int, int, int, CMatch2D &result,
                 const Camera &, const Camera &, bool, float) override
    {
        m_zones->push_back(zoneA);
        m_zones->push_back(zoneB);
        emit ProgressStep();
        result = CMatch2D(m_points);
        result.initialNbPoints = m_points;
    }

private:
    int m_points;
    std::vector<QRect> *m_zones;
};

class GeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                         [this](const QString &t, const QVariant &) { lines.append(t); });
        prepare();
    }
    // Two overlapping pictures whose pair holds 12 points.
    void prepare()
    {
        def.images.clear();
        opt.pairMatches.Clear();
        opt.pairPointCounts.Clear();
        RigOptions o;
        o.pictures = 2;
        OptimizePanorama filler(nullptr);
        buildRig(filler, o);
        for (int i = 0; i < 2; ++i) {
            VoxTest::ImageDefValues v;
            v.width = 1200;
            v.height = 800;
            def.images.append(VoxTest::makeImageDef(v));
        }
        OptimizePanorama::CopyCameras(opt.cameras, filler.cameras);
        opt.pairMatches.Insert(0, 1, CMatch2D(12));
        opt.pairMatches.Insert(1, 0, CMatch2D(12));
        opt.pairPointCounts.Set(0, 1, 12);
        opt.pairPointCounts.Set(1, 0, 12);
    }
    void analyser(int points)
    {
        opt.pairAnalysisFactory = [this, points] { return std::make_unique<FixedAnalysis>(points, &zones); };
    }
    PanoDef def{0};
    OptimizePanorama opt{&def};
    QStringList lines;
    std::vector<QRect> zones;
};

} // namespace

TEST_F(GeometryTest, ModesSkipAppendOrReplace)
{
    struct Case
    {
        int mode;
        int found;
        int expected; // -1: both entries removed
        const char *tail;
    } cases[] = {{0, 30, 12, " skipped\n"},
                 {-1, 30, 12, " skipped\n"},
                 {1, 30, 42, ", new NbP=42\n"},
                 {2, 30, 30, ", new NbP=30\n"},
                 {2, 0, -1, ", new NbP=0\n"}};
    for (const Case &c : cases) {
        prepare();
        analyser(c.found);
        lines.clear();
        opt.GeometryAnalysis(c.mode);
        ASSERT_GE(lines.size(), 2) << c.mode;
        EXPECT_EQ(lines[0], "  pair (  2,   1) : Overlapping, NbP=12 ");
        EXPECT_EQ(lines[1], c.tail);
        if (c.expected < 0) {
            EXPECT_FALSE(opt.pairPointCounts.Contains(1, 0));
            EXPECT_FALSE(opt.pairPointCounts.Contains(0, 1));
        } else {
            EXPECT_EQ(opt.pairPointCounts.Value(1, 0), c.expected) << c.mode;
            EXPECT_EQ(opt.pairPointCounts.Value(0, 1), c.expected);
            EXPECT_EQ(opt.pairMatches.Get(0, 1).Count(), c.expected);
        }
    }
}

TEST_F(GeometryTest, ZonesAreCutToThePictureAndIndicesChecked)
{
    analyser(5);
    int steps = 0;
    QObject::connect(&opt, &OptimizePanorama::ProgressStep, [&steps] { ++steps; });
    opt.DetectPairInZones(0, QRectF(-100, 700, 500, 500), 1, QRectF(10, 20, 30, 40));
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0], QRect(0, 700, 400, 100));
    EXPECT_EQ(zones[1], QRect(10, 20, 30, 40));
    EXPECT_EQ(steps, 1); // the analysis reports as the optimiser
    EXPECT_EQ(opt.pairPointCounts.Value(0, 1), 17);
    opt.DetectPairInZones(0, QRectF(), 7, QRectF());
    EXPECT_EQ(zones.size(), 2u);
}

// The pair analysis refuses a zone that reaches past its picture at the
// reading scale: the zones the optimiser builds itself (the overlaps of
// GeometryAnalysis, the given rectangles cut to the picture by
// DetectPairInZones) lie inside their pictures at every scale, odd sizes and
// fisheye lenses included.
TEST_F(GeometryTest, BuiltZonesLieInsideTheirPicturesAtEveryReadingScale)
{
    struct Case
    {
        int width, height, lens, pictures, rows;
        double step;
    } const cases[] = {{1200, 800, LensModel_standard, 6, 2, 25.0},
                       {1201, 801, LensModel_standard, 6, 2, 30.0},
                       {999, 667, LensModel_standard, 8, 2, 12.0},
                       {1001, 1001, LensModel_fisheye, 4, 1, 60.0}};
    int checked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", lens " << c.lens);
        RigOptions o;
        o.pictures = c.pictures;
        o.rows = c.rows;
        o.width = c.width;
        o.height = c.height;
        o.lens = c.lens;
        o.stepDegrees = c.step;
        o.rowDegrees = c.step;
        if (c.lens == LensModel_fisheye)
            o.focal = 400.0;
        OptimizePanorama filler(nullptr);
        buildRig(filler, o);
        def.images.clear();
        for (int i = 0; i < c.pictures; ++i) {
            VoxTest::ImageDefValues v;
            v.width = c.width;
            v.height = c.height;
            def.images.append(VoxTest::makeImageDef(v));
        }
        OptimizePanorama::CopyCameras(opt.cameras, filler.cameras);
        analyser(0);
        zones.clear();
        opt.GeometryAnalysis(1);
        const size_t overlaps = zones.size();
        EXPECT_GT(overlaps, 0u);
        opt.DetectPairInZones(0, QRectF(-30.5, -20.25, c.width + 100.75, c.height / 2.0 + 0.5), 1,
                              QRectF(c.width / 3.0, c.height / 3.0, c.width, c.height));
        opt.DetectPairInZones(1, QRectF(c.width - 0.5, 0, 50, 50), 0, QRectF(0.4, 0.6, c.width - 0.4, c.height));
        EXPECT_EQ(zones.size(), overlaps + 4);
        for (const QRect &z : zones) {
            EXPECT_GE(z.x(), 0);
            EXPECT_GE(z.y(), 0);
            for (int d : {1, 2, 4}) {
                EXPECT_LE(z.x() / d + z.width() / d, c.width / d) << z.x() << " + " << z.width() << ", d " << d;
                EXPECT_LE(z.y() / d + z.height() / d, c.height / d) << z.y() << " + " << z.height() << ", d " << d;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

// The run's pair detection goes through the detection's own analysis: two
// rendered views 30 degrees apart get points that follow the rotation (with
// a rectangle reaching past its picture), the analysis reports its stages as
// the optimiser's, and the run writes the pair back with its RMS.
struct DetectedPairRun : DetectionFixture
{
};

TEST_F(DetectedPairRun, DetectPairPointsFindsPointsThatFollowTheRotation)
{
    const VoxTest::RigWorld world(6);
    PanoDef def(0);
    for (double yaw : {0.0, 30.0}) {
        ImageDef *p = picture(renderView(world, QStringLiteral("v%1.png").arg(yaw), yaw));
        ASSERT_TRUE(p);
        def.images.append(QSharedPointer<ImageDef>(p, [](ImageDef *) {})); // the registry owns it
    }
    def.InitCameras();
    def.checkWithCameras = false;
    def.siftQuality() = 2;
    def.siftCpNumber() = 30;
    OptimizePanorama opt(&def);
    ASSERT_FALSE(opt.pairAnalysisFactory); // the default: the detection's analysis
    OptimOptions o;
    o.indexes = {0, 1};
    o.neighborhood() = 0;
    o.detectPairPoints() = true;
    // A's rectangle reaches past every edge: the run cuts it to the picture
    // (the analysis refuses a zone past the edge).
    o.rectA = QRectF(-40.5, -30, 561, 420.5);
    o.rectB = QRectF(0, 0, 480, 360);
    opt.SetOptions(o);
    QStringList stages;
    QObject::connect(&opt, QOverload<int, int, QString>::of(&OptimizePanorama::ProgressNextStage),
                     [&stages](int, int, const QString &t) { stages.append(t); });
    QString logText;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&logText](const QString &t, const QVariant &) { logText += t; });
    opt.Run();
    EXPECT_TRUE(stages.contains(QStringLiteral("Pictures analysis - matching")));
    EXPECT_TRUE(logText.contains(QStringLiteral("  nMatches(0,1) = ")));
    const int count = def.nbPoints.Value(0, 1);
    ASSERT_GT(count, 0) << logText.toStdString();
    EXPECT_LE(count, 60); // thinned towards the 30 asked for
    EXPECT_EQ(def.nbPoints.Value(1, 0), count);
    const CMatch2D found = def.matches.Value(0, 1);
    ASSERT_EQ(found.Count(), count);
    EXPECT_GT(found.rms, 0.0); // measured under the run's cameras
    const double f = 240.0 / std::tan(25.0 * M_PI / 180.0);
    int close = 0;
    for (int m = 0; m < count; ++m) {
        const double X = *found.points1.At(1, m) - 240.0, Y = *found.points1.At(0, m) - 180.0;
        const double lon = std::atan2(X, f) - 30.0 * M_PI / 180.0;
        const double lat = std::atan2(Y, std::sqrt(X * X + f * f));
        const double xe = 240.0 + f * std::tan(lon), ye = 180.0 + std::tan(lat) * f / std::cos(lon);
        if (std::fabs(*found.points2.At(1, m) - xe) <= 2.5 && std::fabs(*found.points2.At(0, m) - ye) <= 2.5)
            ++close;
    }
    EXPECT_GE(close * 10, count * 9) << close << " of " << count;
}

TEST_F(GeometryTest, InitialMatchesFilteredByTheCameras)
{
    // Four initial matches of (0, 1): three carried exactly through the rig's
    // cameras, one 100 px off (the tolerance is 0.1 x 400 = 40 px).
    CMatch2D initial(4);
    for (int k = 0; k < 4; ++k) {
        const double u = 700 + 40 * k, v = 300 + 30 * k;
        double x, y, z, ub, vb;
        opt.cameras[0].ImageToPoint(u, v, x, y, z);
        const double len = std::sqrt(x * x + y * y + z * z);
        opt.cameras[1].PointToImage(x / len, y / len, z / len, ub, vb, false);
        *initial.points1.At(0, k) = v;
        *initial.points1.At(1, k) = u;
        *initial.points2.At(0, k) = vb + (k == 2 ? 100 : 0);
        *initial.points2.At(1, k) = ub;
    }
    auto sets = [&] {
        opt.initialPairSets = std::make_unique<std::vector<std::vector<CMatch2D>>>(2, std::vector<CMatch2D>(2));
        (*opt.initialPairSets)[0][1] = initial;
    };
    sets();
    opt.runOptions.optFinal1 = true; // a camera step, and the cameras count as estimated
    OptimizationGroups groups;
    opt.FilterInitialMatches(1, {}, {}, groups);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1] + lines[2],
              "    Images (0, 1) matches=12 initialMatches=4 threshold=40px goal=100 => 3 matches\n");
    EXPECT_EQ(opt.pairPointCounts.Value(0, 1), 3);
    EXPECT_EQ(opt.pairPointCounts.Value(1, 0), 3);
    EXPECT_EQ(opt.pairMatches.Get(1, 0).Count(), 3);
    EXPECT_EQ((*opt.initialPairSets)[0][1].Count(), 0); // used once
    // Without automatic steps or the analysis step the sets are released unread.
    sets();
    lines.clear();
    opt.runOptions.automaticSteps = false;
    opt.runOptions.stepGeomAnalysis = false;
    opt.FilterInitialMatches(1, {}, {}, groups);
    EXPECT_FALSE(opt.initialPairSets);
    EXPECT_TRUE(lines.isEmpty());
}
