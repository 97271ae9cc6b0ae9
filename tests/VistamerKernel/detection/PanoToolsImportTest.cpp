// Groups made from Panorama Tools scripts: one panorama with the script's
// lenses and orientations and its own, detected or both control points.
#include "common/SignalWait.h"
#include "VistamerKernel/detection/FindPanorama.h"
#include "VistamerKernel/detection/Group.h"

#include "DetectionFixture.h"
#include "common/TestData.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/project/PanoToolsReader.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZMath/Rotation.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Fixture for the imports. A test renders views into the group, writes a script beside them and
// calls import, which runs the finder synchronously and leaves its results in found, stages and
// errors. Each import clears these three first, so a test may import several times and check the
// last run by itself.
struct ScriptImport : DetectionFixture
{
    void SetUp() override
    {
        // The base part has to run first, since the next lines write into its group.
        DetectionFixture::SetUp();
        group->groupKind = GroupDatas::KindPanotoolsScript;
        group->ransac_model = 1;
    }
    void TearDown() override
    {
        // Members outlive TearDown, so without this the panoramas would be deleted after the base
        // fixture has been taken down.
        found.clear();
        DetectionFixture::TearDown();
    }
    void renderPair()
    {
        // Both views show the same world, so they share features that detection can match. Their
        // angles, 0 and 30, agree with y0 and y30 in pairScript.
        const VoxTest::RigWorld world(8);
        for (int v = 0; v < 2; ++v)
            add(renderView(world, QStringLiteral("v%1.png").arg(v), 30.0 * v));
    }
    void script(const QString &text)
    {
        // The name is fixed and WriteOnly truncates, so a second call in one test replaces the
        // earlier script. The file closes on return, which puts the text on disk before an import
        // reads it.
        const QString path = dir.filePath(QStringLiteral("project.pto"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        group->scriptFile = path;
    }
    // Runs the import on this thread; the panoramas, the stage texts entered
    // and the error messages.
    void import(int mode)
    {
        group->scriptMode = mode;
        found.clear();
        stages.clear();
        errors.clear();
        // The finder lives for this call alone, so its connections end with it and a later import
        // cannot report twice.
        FindPanorama finder(group.get());
        QObject::connect(&finder, qOverload<int, int, QString>(&FindPanorama::ProgressNextStage),
                         [this](int, int, const QString &s) { stages.append(s); });
        QObject::connect(&finder.connector, &ZMessageConnector::errorMessage,
                         [this](const QString &text) { errors.append(text); });
        QSignalSpy closed(&finder, &FindPanorama::ProgressClose);
        // The returned pointers are owned by the caller; found takes them over and deletes them at
        // the next import or in TearDown.
        for (PanoDef *def : finder.RunPanoToolsImport())
            found.emplace_back(def);
        // Checked here so that it covers refused scripts as well as successful imports: the
        // progress is closed exactly once either way.
        EXPECT_EQ(closed.count(), 1);
    }
    QString pairScript(const QString &points) const
    {
        // The i lines stand in the order in which renderPair adds the pictures, because the
        // control points refer to pictures by number. The second picture has a nonzero pitch and
        // roll, and the first a nonzero b, so that dropped values show up.
        return QStringLiteral("p f2 w900 h300 v180 n\"TIFF\"\n"
                              "i w480 h360 f0 v50 y0 p0 r0 a0 b0.01 c0 d0 e0 n\"v0.png\"\n"
                              "i w480 h360 f0 v50 y30 p2 r-1 a0 b0 c0 d0 e0 n\"v1.png\"\n")
            + points;
    }
    QString twelvePoints() const
    {
        // All four coordinates differ, so a swap of axes or pictures is noticed. The first line
        // reads x300 y100 X40 Y90, the last x311 y122 X51 Y101.
        QString text;
        for (int k = 0; k < 12; ++k)
            text +=
                QStringLiteral("c n0 N1 x%1 y%2 X%3 Y%4 t0\n").arg(300 + k).arg(100 + 2 * k).arg(40 + k).arg(90 + k);
        return text;
    }

    std::vector<std::unique_ptr<PanoDef>> found;
    QStringList stages, errors;
};

TEST(ScriptImportRules, ImportModeRemainderKeepsTheSign)
{
    // The remainder is by 4 and follows the sign of the mode, as the C++ operator does: 6 gives 2
    // and -5 gives -1. A mode of -1 therefore stays apart from 3.
    const int table[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 1}, {6, 2}, {-1, -1}, {-4, 0}, {-5, -1}};
    for (const auto &row : table)
        EXPECT_EQ(FindPanorama::importModeRemainder(row[0]), row[1]) << row[0];
}

TEST(ScriptImportRules, CameraFromAnImageLine)
{
    PanoToolsParams record;
    record.yaw = 30.0f;
    record.pitch = -10.0f;
    record.roll = 5.0f;
    record.b = 0.25f;
    record.v = 90.0f;
    Camera camera;
    // A marker value: it must be overwritten here, and further down it shows which lens types
    // leave the focal length alone.
    camera.f = 777.0;
    FindPanorama::applyProjectCamera(camera, record, 4000);
    // A 90 degree field across 4000 pixels gives 4000 / (2 * tan 45) = 2000.
    EXPECT_NEAR(camera.f, 2000.0, 1e-9);
    EXPECT_DOUBLE_EQ(camera.k1, 0.25);
    // The script's angles are in degrees and the rotation takes radians, hence the division by 180
    // / pi.
    const DenseMatrix expected =
        RotationFromYawPitchRoll(30.0 / 57.29577951308232, -10.0 / 57.29577951308232, 5.0 / 57.29577951308232);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(*camera.rotation.At(r, c), *expected.At(r, c));

    // For lens types 2 and 3 the result is the field of view in radians, about 1.5708 for 90
    // degrees, whatever the width. Types 1 and 4 keep the focal length the camera came with.
    const struct
    {
        int lens;
        double f;
    } lenses[] = {{2, 90.0 / 57.29577951308232}, {3, 90.0 / 57.29577951308232}, {1, 777.0}, {4, 777.0}};
    for (const auto &l : lenses) {
        record.lensType = l.lens;
        // Without this reset the row for lens 1 would start from the 1.5708 left by lens 3 and
        // miss 777.
        camera.f = 777.0;
        FindPanorama::applyProjectCamera(camera, record, 4000);
        EXPECT_DOUBLE_EQ(camera.f, l.f) << l.lens;
    }
}

TEST_F(ScriptImport, LensAndCropCircleOnThePicture)
{
    renderPair();
    ASSERT_EQ(group->stacks.size(), 2);
    ImageDef *p = group->stacks[0]->images[0].data();
    // Half the diagonal is the square root of 240 * 240 + 180 * 180, which is 300.
    const double halfDiagonal = 300.0; // 480 x 360
    // Script lens and crop radius, then the expected circle radius, centre offset, focal length
    // and lens model. A focal of -1 means that the picture's 50 must stay.
    struct Case
    {
        int lens;
        float radius;
        double r, ox, oy, focal;
        int model;
    };
    // With a crop radius, lens 2 takes the circle from the script, its offset measured from the
    // picture's middle: 230 - 240 = -10 and 200 - 180 = 20. With radius 0 the crop centre is
    // ignored too, and the half diagonal and a focal length of 15 are used. Lens 3 ignores the
    // crop circle altogether, and lens 0 changes nothing.
    const Case cases[] = {
        {2, 150.0f, 150.0, 230.0 - 240.0, 200.0 - 180.0, -1.0, 1},
        {2, 0.0f, halfDiagonal, 0.0, 0.0, 15.0, 1},
        {3, 150.0f, halfDiagonal, 0.0, 0.0, 8.0, 1},
        {0, 150.0f, 0.0, 0.0, 0.0, -1.0, 0},
    };
    for (const Case &c : cases) {
        // The rows share one picture, so each starts from cleared values; otherwise the model 1
        // set for lens 3 would still be there for lens 0.
        p->lensModel = 0;
        p->fisheyeRadius = p->fisheyeCoffX = p->fisheyeCoffY = p->fisheyeFactor = 0.0;
        p->exif.focal35mm = 50.0;
        PanoToolsParams record;
        record.lensType = c.lens;
        record.cropRadius = c.radius;
        record.cropCenterX = 230.0f;
        record.cropCenterY = 200.0f;
        FindPanorama::applyProjectLens(*p, record);
        EXPECT_EQ(p->lensModel, c.model) << c.lens;
        EXPECT_DOUBLE_EQ(p->fisheyeRadius, c.r) << c.lens;
        EXPECT_DOUBLE_EQ(p->fisheyeCoffX, c.ox) << c.lens;
        EXPECT_DOUBLE_EQ(p->fisheyeCoffY, c.oy) << c.lens;
        EXPECT_DOUBLE_EQ(p->fisheyeFactor, c.model == 1 ? 1.0 : 0.0) << c.lens;
        EXPECT_DOUBLE_EQ(p->exif.focal35mm, c.focal > 0 ? c.focal : 50.0) << c.lens;
        // A focal length set by the import must also make the picture count as having EXIF data.
        if (c.focal > 0) {
            EXPECT_TRUE(p->HasExif());
        }
    }
}

TEST_F(ScriptImport, ProjectPointsOnlyBothDirections)
{
    renderPair();
    script(pairScript(twelvePoints()));
    import(0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    // No stage was entered, so the points below can only come from the script.
    EXPECT_TRUE(stages.isEmpty());
    ASSERT_EQ(found.size(), 1u);
    const PanoDef &def = *found[0];
    EXPECT_EQ(def.groupNumber, -2);
    ASSERT_EQ(def.images.size(), 2);
    EXPECT_EQ(def.nbPoints.Value(0, 1), 12);
    EXPECT_EQ(def.nbPoints.Value(1, 0), 12);
    // A pair is stored under both orders of its indices, and the two entries must describe the
    // same points with the sides exchanged.
    const CMatch2D forward = def.matches.Value(0, 1), back = def.matches.Value(1, 0);
    ASSERT_EQ(forward.Count(), 12);
    ASSERT_EQ(back.Count(), 12);
    for (int k = 0; k < 12; ++k) {
        // Row 0 of the point matrices holds y and row 1 holds x, so the first point, x300 y100, is
        // stored as 100 above 300.
        EXPECT_DOUBLE_EQ(*forward.points1.At(0, k), 100 + 2 * k);
        EXPECT_DOUBLE_EQ(*forward.points1.At(1, k), 300 + k);
        EXPECT_DOUBLE_EQ(*forward.points2.At(0, k), 90 + k);
        EXPECT_DOUBLE_EQ(*forward.points2.At(1, k), 40 + k);
        EXPECT_DOUBLE_EQ(*back.points1.At(0, k), *forward.points2.At(0, k));
        EXPECT_DOUBLE_EQ(*back.points2.At(1, k), *forward.points1.At(1, k));
    }
    ASSERT_EQ(def.cameras.size(), 2);
    // The divisor is twice 180 / pi, which halves the angle and converts it in one step: 240 / tan
    // 25 is about 514.7 pixels.
    const double f = 480.0 / (2.0 * std::tan(50.0 / 114.59155902616465));
    EXPECT_NEAR(def.cameras[0].f, f, 1e-9);
    // The tolerance allows for b being read as a float, which cannot hold 0.01 exactly.
    EXPECT_NEAR(def.cameras[0].k1, 0.01, 1e-7);
    const DenseMatrix r1 =
        RotationFromYawPitchRoll(30.0 / 57.29577951308232, 2.0 / 57.29577951308232, -1.0 / 57.29577951308232);
    EXPECT_DOUBLE_EQ(*def.cameras[1].rotation.At(0, 2), *r1.At(0, 2));
    EXPECT_EQ(group->detection_templateMode, 0); // nothing detected, links untouched
}

// Mode 2 detects only, mode 1 adds the project's points after the detected
// ones; both keep the project's links as the group's.
TEST_F(ScriptImport, DetectedPointsAndProjectPointsAdded)
{
    renderPair();
    script(pairScript(twelvePoints()));
    import(6); // remainder 2
    ASSERT_EQ(found.size(), 1u);
    // Kept as the baseline: the second import must find this many points again before adding its
    // twelve.
    const int detected = found[0]->nbPoints.Value(0, 1);
    ASSERT_GT(detected, 0);
    EXPECT_EQ(found[0]->nbPoints.Value(1, 0), detected);
    ASSERT_GE(stages.size(), 2);
    EXPECT_EQ(stages.mid(0, 2),
              (QStringList{QStringLiteral("SIFT Key extraction"), QStringLiteral("Keypoint matching")}));
    EXPECT_EQ(group->detection_templateMode, 3);
    // Twelve point lines between the same two pictures give one link, not twelve.
    ASSERT_EQ(group->autorizedLinks.size(), 1);
    EXPECT_EQ(group->autorizedLinks[0].mode, 0);
    EXPECT_EQ(group->autorizedLinks[0].index, (QList<int32_t>{0, 1}));
    // Fetched before the next import, which deletes the panorama it comes from.
    const CMatch2D detectedSet = found[0]->matches.Value(0, 1);

    import(5); // remainder 1
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->nbPoints.Value(0, 1), detected + 12);
    EXPECT_EQ(found[0]->nbPoints.Value(1, 0), detected + 12);
    const CMatch2D forward = found[0]->matches.Value(0, 1), back = found[0]->matches.Value(1, 0);
    ASSERT_EQ(forward.Count(), detected + 12);
    ASSERT_EQ(back.Count(), detected + 12);
    // The detected points keep the front places, so index 0 is unchanged and the project's points
    // begin at index detected.
    EXPECT_DOUBLE_EQ(*forward.points1.At(1, 0), *detectedSet.points1.At(1, 0));
    EXPECT_DOUBLE_EQ(*forward.points1.At(1, detected), 300.0);
    // The last project point has k = 11, so X is 40 + 11 = 51, and its y in the reverse entry is
    // 100 + 22 = 122.
    EXPECT_DOUBLE_EQ(*forward.points2.At(1, detected + 11), 51.0);
    EXPECT_DOUBLE_EQ(*back.points1.At(1, detected), 40.0);
    EXPECT_DOUBLE_EQ(*back.points2.At(0, detected + 11), 122.0);
}

TEST_F(ScriptImport, NoControlPointLinesDetectsNoPair)
{
    renderPair();
    // A link set beforehand must not survive: the script has no control points, so the group's
    // links end up empty. The pair then gets no points although the views overlap, yet both
    // pictures stay in the panorama.
    group->autorizedLinks.append(AuthorizedLink{0, {0, 1}});
    script(pairScript(QString()));
    import(-1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(group->autorizedLinks.isEmpty());
    EXPECT_EQ(found[0]->nbPoints.Value(0, 1), 0);
    EXPECT_EQ(found[0]->images.size(), 2);
}

// A script describing fewer pictures than the group holds, or none at all,
// is refused instead of read past its end; links to pictures it lacks are
// left out.
TEST_F(ScriptImport, ScriptThatDoesNotDescribeTheGroup)
{
    renderPair();
    script(QStringLiteral("i w480 h360 f0 v50 y0 p0 r0 n\"v0.png\"\n"));
    import(0);
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("describes 1 pictures, the group holds 2")))
        << errors[0].toStdString();

    script(QStringLiteral("nothing here\n"));
    import(0);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(errors, QStringList{QStringLiteral("The format of this file is not supported.")});

    // The second point names picture 7, which does not exist. That line is dropped without
    // refusing the script, so one point remains.
    script(pairScript(QStringLiteral("c n0 N1 x1 y2 X3 Y4 t0\nc n0 N7 x1 y2 X3 Y4 t0\n")));
    import(0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->nbPoints.Value(0, 1), 1);
}

// The group thread takes the import path for a group made from a script.
TEST_F(ScriptImport, GroupThreadImportsInsteadOfDetecting)
{
    renderPair();
    script(pairScript(twelvePoints()));
    // Set directly because import, which normally does it, is not used here.
    group->scriptMode = 0;
    Group thread(group.get());
    // A lambda connected without a receiver runs on the emitting thread, so found is not read
    // until the thread has been joined.
    QObject::connect(&thread, &Group::PanoramaDetected, [this](PanoDef *def) { found.emplace_back(def); });
    // Created before the start, so a quick finish cannot be missed.
    const VoxTest::EmissionCounter done(&thread, &Group::DetectionDone);
    thread.StartCalculation();
    ASSERT_TRUE(done.wait());
    thread.Join();
    QCoreApplication::processEvents();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->nbPoints.Value(0, 1), 12);
    EXPECT_EQ(found[0]->groupNumber, -2);
}

TEST_F(ScriptImport, SharedCemeteryProject)
{
    VOX_SHARED_OR_SKIP(pto, "cemetery/hugin.pto");
    // The order of adding gives the pictures their numbers, which must agree with the script's
    // image lines.
    for (const char *name : {"dscn4905.jpg", "dscn4906.jpg", "dscn4907.jpg", "dscn4908.jpg", "dscn4909.jpg"})
        add(QFileInfo(pto).dir().filePath(QLatin1String(name)));
    group->scriptFile = pto;
    import(0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(found.size(), 1u);
    const PanoDef &def = *found[0];
    ASSERT_EQ(def.images.size(), 5);
    int total = 0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(def.nbPoints.Value(i, j), def.nbPoints.Value(j, i));
            // Each pair appears under both orders; counting one half of the table keeps a control
            // point from being counted twice.
            if (i < j)
                total += def.nbPoints.Value(i, j);
        }
    EXPECT_EQ(total, 41);
    // Picture 0 looks along yaw -35 with a 45.04 degree field of view.
    const double f = 239.0 / (2.0 * std::tan(45.0372f / 114.59155902616465));
    // The expected value starts from a float literal because the script's field of view is held as
    // a float.
    EXPECT_NEAR(def.cameras[0].f, f, 1e-6);
    const DenseMatrix r0 = RotationFromYawPitchRoll(-35.0 / 57.29577951308232, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(*def.cameras[0].rotation.At(0, 0), *r0.At(0, 0));
}

} // namespace
