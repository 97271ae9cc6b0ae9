// The re-analysis of one picture pair inside two zones: the zone checks,
// the reading scale, the keypoint filter, and whole analyses of a synthetic
// and a real pair.
#include "VistamerKernel/detection/FindPanorama.h"
#include "VistamerKernel/detection/FindRelation.h"

#include "DetectionFixture.h"
#include "common/TestData.h"

#include "VistamerKernel/panodef/CMatch2D.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/ZException.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

struct PairAnalysis : DetectionFixture
{
    void SetUp() override
    {
        DetectionFixture::SetUp();
        QObject::connect(&relation.connector, &ZMessageConnector::logMessage,
                         [this](const QString &text, const QVariant &) { logText += text; });
        // What the caller passes in and expects back when nothing is found.
        preset.Resize(3);
        *preset.points1.At(0, 0) = 12.5;
    }
    ImageDef *render(const VoxTest::RigWorld &world, const QString &name, double yaw)
    {
        return picture(renderView(world, name, yaw));
    }
    struct Zone
    {
        int x, y, w, h;
    };
    void analyse(ImageDef *a, Zone za, ImageDef *b, Zone zb, int quality, int goal = 50, int mode = 1)
    {
        count = 77;
        found = preset;
        Camera ca, cb;
        relation.Analyse(a, za.x, za.y, za.w, za.h, b, zb.x, zb.y, zb.w, zb.h, goal, quality, mode, count, found, ca,
                         cb, false, 5.0f);
    }
    bool untouched() const { return count == 77 && found.Count() == 3 && *found.points1.At(0, 0) == 12.5; }

    FindRelation relation;
    QString logText;
    CMatch2D preset, found;
    int count = 0;
};

TEST(FindRelationScale, DivisorByQuality)
{
    const int table[][2] = {{0, 4}, {1, 2}, {2, 1}, {3, 4}, {-1, 4}};
    for (const auto &row : table)
        EXPECT_EQ(FindRelation::ScaleDivisor(row[0]), row[1]) << row[0];
}

TEST_F(PairAnalysis, InvalidZonesReturnRightAfterOpening)
{
    const VoxTest::RigWorld world(5);
    ImageDef *a = render(world, QStringLiteral("a.png"), 0.0);
    ImageDef *b = render(world, QStringLiteral("b.png"), 30.0);
    ASSERT_TRUE(a && b);
    const Zone whole{0, 0, 480, 360};
    const Zone bad[] = {{0, 0, 0, 360},   {0, 0, 480, 0},  {480, 0, 10, 10},
                        {0, 360, 10, 10}, {-1, 0, 10, 10}, {0, -1, 10, 10}};
    for (const Zone &z : bad) {
        for (int side = 0; side < 2; ++side) {
            logText.clear();
            QSignalSpy open(&relation, qOverload<QString, QString>(&FindRelation::ProgressOpen));
            QSignalSpy stages(&relation, qOverload<int, int, QString>(&FindRelation::ProgressNextStage));
            if (side == 0)
                analyse(a, z, b, whole, 2);
            else
                analyse(a, whole, b, z, 2);
            EXPECT_TRUE(untouched()) << z.x << "," << z.y << "," << z.w << "," << z.h;
            EXPECT_TRUE(logText.isEmpty());
            ASSERT_EQ(open.count(), 1);
            EXPECT_EQ(open[0][0].toString(), QStringLiteral("5x"));
            EXPECT_EQ(open[0][1].toString(), QStringLiteral("Pictures analysis"));
            EXPECT_EQ(stages.count(), 0);
        }
    }
}

TEST_F(PairAnalysis, SmallZoneImagesEndAfterTheCroppedLines)
{
    const VoxTest::RigWorld world(5);
    ImageDef *a = render(world, QStringLiteral("a.png"), 0.0);
    ImageDef *b = render(world, QStringLiteral("b.png"), 30.0);
    ASSERT_TRUE(a && b);
    // Quarter size: 60 pixels give 15.
    analyse(a, {100, 20, 60, 300}, b, {0, 0, 480, 360}, 0, 40);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(logText,
              QStringLiteral("  Pictures analysis : a.png, b.png, quality=0, goal=40\n"
                             "   Zone 0 : 100, 20, 60, 300\n"
                             "   Zone 1 : 0, 0, 480, 360\n"
                             "   Zone 0 cropped : 15, 75\n"
                             "   Zone 1 cropped : 120, 90\n"));
}

// A zone whose far corner lies past its picture's edge at the reading scale
// passes the zone check and is refused by the rectangle copy: the analysis
// ends with "Invalid Parameter" after its first three log lines, the outputs
// as the caller passed them and the pixels given back. A zone that ends on
// the last column is read whole.
TEST_F(PairAnalysis, ZonePastTheEdgeFailsInTheRectangleCopy)
{
    const VoxTest::RigWorld world(5);
    ImageDef *a = render(world, QStringLiteral("a.png"), 0.0);
    ImageDef *b = render(world, QStringLiteral("b.png"), 30.0);
    ASSERT_TRUE(a && b);
    const Zone whole{0, 0, 480, 360};
    struct Case
    {
        Zone za, zb;
        int quality;
    } const cases[] = {
        {{470, 0, 20, 360}, whole, 2}, // x = W - 10, width 20
        {whole, {0, 300, 480, 200}, 2},
        {{470, 0, 20, 360}, whole, 1}, // 235 + 10 columns of 240
        {{240, 0, 400, 360}, whole, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", zone A at " << c.za.x);
        logText.clear();
        try {
            analyse(a, c.za, b, c.zb, c.quality);
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid Parameter"));
            EXPECT_FALSE(e.location().isEmpty());
        }
        EXPECT_TRUE(untouched());
        EXPECT_EQ(logText.count(QLatin1Char('\n')), 3) << logText.toStdString();
        EXPECT_TRUE(logText.startsWith(QStringLiteral("  Pictures analysis : a.png, b.png, quality=")));
        EXPECT_FALSE(logText.contains(QStringLiteral("cropped")));
    }

    // The pixels were given back: the same pictures are read again, and a
    // zone reaching the last column exactly is read whole.
    logText.clear();
    analyse(a, {460, 0, 20, 360}, b, {0, 300, 480, 60}, 2);
    EXPECT_TRUE(logText.contains(QStringLiteral("   Zone 0 cropped : 20, 360\n   Zone 1 cropped : 480, 60\n")))
        << logText.toStdString();
}

// Two views of one world 30 degrees apart: every returned point pair agrees
// with the rotation (all but a rare near miss), in full-resolution pixels whatever the reading scale.
TEST_F(PairAnalysis, SyntheticPairPointsFollowTheRotation)
{
    const VoxTest::RigWorld world(6);
    ImageDef *a = render(world, QStringLiteral("a.png"), 0.0);
    ImageDef *b = render(world, QStringLiteral("b.png"), 30.0);
    ASSERT_TRUE(a && b);
    const double f = 240.0 / std::tan(25.0 * M_PI / 180.0);
    struct Case
    {
        int quality;
        Zone za, zb;
    };
    const Case cases[] = {
        {2, {0, 0, 480, 360}, {0, 0, 480, 360}},
        {1, {160, 40, 320, 300}, {0, 20, 330, 330}},
    };
    for (const Case &c : cases) {
        logText.clear();
        QSignalSpy stages(&relation, qOverload<int, int, QString>(&FindRelation::ProgressNextStage));
        QSignalSpy steps(&relation, &FindRelation::ProgressStep);
        analyse(a, c.za, b, c.zb, c.quality, 30);
        ASSERT_GT(count, 0) << logText.toStdString();
        EXPECT_EQ(found.Count(), count);
        EXPECT_LE(count, 45);
        EXPECT_GE(found.initialNbPoints, count);
        EXPECT_EQ(logText.count(QStringLiteral("   Zone 0 stats : valid( ")), 2);
        EXPECT_TRUE(logText.contains(QStringLiteral("  nMatches(0,1) = ")));
        QStringList texts;
        for (const QList<QVariant> &s : stages)
            texts << s[2].toString();
        EXPECT_EQ(texts,
                  (QStringList{QStringLiteral("Pictures analysis - reading"),
                               QStringLiteral("Pictures analysis - sift extraction"),
                               QStringLiteral("Pictures analysis - matching"),
                               QStringLiteral("Pictures analysis - cleaning")}));
        EXPECT_EQ(steps.count(), 7);
        int close = 0;
        for (int m = 0; m < count; ++m) {
            const double ya = *found.points1.At(0, m), xa = *found.points1.At(1, m);
            const double yb = *found.points2.At(0, m), xb = *found.points2.At(1, m);
            EXPECT_GE(xa, c.za.x - 1.0);
            EXPECT_LE(xb, c.zb.x + c.zb.w + 1.0);
            // The ray of A's point seen from B.
            const double X = xa - 240.0, Y = ya - 180.0;
            const double lon = std::atan2(X, f) - 30.0 * M_PI / 180.0;
            const double lat = std::atan2(Y, std::sqrt(X * X + f * f));
            const double xe = 240.0 + f * std::tan(lon);
            const double ye = 180.0 + std::tan(lat) * f / std::cos(lon);
            if (std::fabs(xb - xe) <= 2.5 && std::fabs(yb - ye) <= 2.5)
                ++close;
        }
        // The verification's own tolerance lets a rare near miss through.
        EXPECT_GE(close * 10, count * 9) << "quality " << c.quality << ": " << close << " of " << count;
    }
}

TEST_F(PairAnalysis, ZoneFilterCircleAndAlpha)
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    const QString path = dir.filePath(QStringLiteral("alpha.png"));
    ASSERT_TRUE(image.save(path, "PNG"));
    ImageDef *alphaPicture = picture(path);
    ASSERT_TRUE(alphaPicture);
    ASSERT_EQ(alphaPicture->GetComponents(), 4);

    std::vector<FeaturePoint> points(5);
    const auto chain = [&](std::initializer_list<std::pair<double, double>> rowColumn) {
        size_t i = 0;
        for (const auto &rc : rowColumn) {
            points[i] = FeaturePoint{};
            points[i].row = rc.first;
            points[i].column = rc.second;
            points[i].next = nullptr;
            if (i > 0)
                points[i - 1].next = &points[i];
            ++i;
        }
        return &points[0];
    };
    const auto rows = [](const FeaturePoint *p) {
        std::vector<double> out;
        for (; p; p = p->next)
            out.push_back(p->column);
        return out;
    };

    // The circle, radius 10 around the centre (32, 24) moved by (2, 0): the
    // zone starts at (20, 4) and is read at half size.
    ZImage opaque(30, 30, ZImage::RGBA, 8, false);
    std::memset(opaque.Data(), 255, size_t(opaque.BytesPerLine()) * 30);
    alphaPicture->lensModel = 1;
    alphaPicture->fisheyeRadius = 10.0;
    alphaPicture->fisheyeCoffX = 2.0;
    alphaPicture->fisheyeCoffY = 0.0;
    // Columns 12 and 11.5 (x = 44 and 43 in the picture) with row 10 (y = 24):
    // on the circle and inside; column 2 (x = 24) lies 10 away too.
    FeaturePoint *kept = relation.FilterZoneKeypoints(chain({{10, 7}, {10, 12}, {10, 11.5}, {10, 2}, {10, 2.5}}),
                                                      *alphaPicture, 20, 4, 2, opaque);
    EXPECT_EQ(rows(kept), (std::vector<double>{7, 11.5, 2.5}));
    EXPECT_TRUE(logText.endsWith(QStringLiteral("   Zone 0 stats : valid( 3 ) / total( 5 )\n")));

    // Alpha: pixel (3, 2) transparent; column 29.6 rounds one past the last
    // column and passes; the last two keypoints are dropped.
    alphaPicture->lensModel = 0;
    *(opaque.PixelAddress(3, 2) + 3) = 0;
    *(opaque.PixelAddress(5, 5) + 3) = 0;
    kept = relation.FilterZoneKeypoints(chain({{2.2, 3.4}, {1.0, 1.0}, {0.0, 29.6}, {5.4, 4.6}, {2.4, 2.6}}),
                                        *alphaPicture, 0, 0, 1, opaque);
    EXPECT_EQ(rows(kept), (std::vector<double>{1.0, 29.6}));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->next->next, nullptr);
    EXPECT_TRUE(logText.endsWith(QStringLiteral("   Zone 0 stats : valid( 2 ) / total( 5 )\n")));
}

// A real pair analysed again over both whole pictures finds at least the
// points the detection kept for it.
TEST_F(PairAnalysis, RealPairFindsAtLeastTheDetectedPoints)
{
    VOX_SHARED_OR_SKIP(pa, "arches/JDW_0302.jpg");
    VOX_SHARED_OR_SKIP(pb, "arches/JDW_0303.jpg");
    GroupDef groupDef(4);
    groupDef.ransac_model = -1;
    ImageDef *a = picture(pa);
    ImageDef *b = picture(pb);
    ASSERT_TRUE(a && b);
    groupDef.stacks.append(new StackDef(a));
    groupDef.stacks.append(new StackDef(b));
    int detected = 0;
    {
        FindPanorama finder(&groupDef);
        const QList<PanoDef *> defs = finder.Run();
        ASSERT_EQ(defs.size(), 1);
        std::unique_ptr<PanoDef> def(defs[0]);
        ASSERT_EQ(def->images.size(), 2);
        detected = def->nbPoints.Value(0, 1);
        ASSERT_TRUE(def->images[0] == a);
    }
    ASSERT_GT(detected, 0);
    analyse(a, {0, 0, a->GetWidth(), a->GetHeight()}, b, {0, 0, b->GetWidth(), b->GetHeight()},
            groupDef.detection_quality, groupDef.validation_keys, -1);
    std::cout << "    detection " << detected << " points, analysis " << count << " points\n";
    EXPECT_GE(count, detected) << logText.toStdString();
    EXPECT_EQ(found.Count(), count);
}

} // namespace
