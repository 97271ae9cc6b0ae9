// Photographs from their folder (or a list) to an optimised panorama:
// detected, optimised with the options detection gives, every picture linked
// and the control points fitted within a few pixels; rendered views and the
// shared real series.
#include "../detection/DetectionFixture.h"
#include "VistamerKernel/optimizer/DetectAndOptimize.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"
#include "ZTools/ZMessageProvider.h"
#include "common/SignalWait.h"
#include "common/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

struct FolderRun : DetectionFixture
{
    // The panoramas of the folder of `first` (or of `paths` when given),
    // with the log and the errors.
    void run(const QString &first, const QStringList &paths = {})
    {
        ZMessageProvider messages;
        // Sent from the detection's worker threads too.
        QObject::connect(&messages.connector, &ZMessageConnector::logMessage,
                         [this](const QString &t, const QVariant &) { VoxTest::appendFromAnyThread(logText, t); });
        QObject::connect(&messages.connector, &ZMessageConnector::errorMessage,
                         [this](const QString &t) { VoxTest::appendFromAnyThread(errors, t); });
        found = paths.isEmpty() ? DetectAndOptimizeFolder(*group, QFileInfo(first).absolutePath(), &messages)
                                : DetectAndOptimize(*group, paths, &messages);
    }
    // The panorama holding every one of `names`, each picture linked to
    // another one and the RMS below 3 px.
    void expectOnePanorama(const QStringList &names)
    {
        ASSERT_FALSE(found.empty()) << logText.toStdString();
        const PanoDef &def = *found.front();
        QStringList held;
        for (const QSharedPointer<ImageDef> &p : def.images)
            held << QFileInfo(p->GetPath()).fileName();
        for (const QString &name : names)
            EXPECT_TRUE(held.contains(name)) << name.toStdString();
        const int n = def.images.size();
        for (int i = 0; i < n; ++i) {
            int links = 0;
            for (int j = 0; j < n; ++j)
                links += def.nbPoints.Value(i, j) > 0 ? 1 : 0;
            EXPECT_GT(links, 0) << held[i].toStdString();
        }
        EXPECT_GT(def.totalRMS, 0.0);
        EXPECT_LT(def.totalRMS, 3.0) << logText.toStdString();
        std::cout << "    " << n << " pictures, RMS " << def.totalRMS << " px\n";
    }

    std::vector<std::unique_ptr<PanoDef>> found;
    QString logText, errors;
};

// Views rendered here, 30 degrees apart and 50 degrees wide: the folder's
// note is skipped and the views come back placed as they were rendered.
TEST_F(FolderRun, RenderedFolderIsPlacedAsRendered)
{
    const VoxTest::RigWorld world(6);
    const double yaws[] = {0.0, 30.0, 60.0};
    for (int v = 0; v < 3; ++v)
        renderView(world, QStringLiteral("view%1.png").arg(v), yaws[v]);
    QFile note(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("not a picture\n");
    note.close();
    group->ransac_model = 1; // a turning camera: the homography is exact
    // One camera took them all: its lens values are shared, as a user
    // would set it for pictures that carry no EXIF data.
    group->panoDatas.optimOptions.automaticSettings = false;
    run(dir.filePath(QStringLiteral("view0.png")));
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    expectOnePanorama({"view0.png", "view1.png", "view2.png"});
    ASSERT_EQ(found.size(), 1u);
    const PanoDef &def = *found.front();
    EXPECT_LT(def.totalRMS, 1.0);
    DenseMatrix rotation[3];
    for (int i = 0; i < def.images.size(); ++i) {
        const QString name = QFileInfo(def.images[i]->GetPath()).fileName();
        const int at = name.mid(4, 1).toInt();
        ASSERT_TRUE(name.startsWith(QLatin1String("view")) && at >= 0 && at < 3) << name.toStdString();
        rotation[at] = def.cameras[i].rotation;
        const double focal = def.cameras[i].f / (240.0 / std::tan(25.0 * M_PI / 180.0));
        EXPECT_NEAR(focal, 1.0, 0.005) << i;
        if (i == 0)
            std::cout << "    focal length " << focal << " of the rendered one\n";
    }
    for (int k = 0; k < 2; ++k) {
        double yaw, pitch, roll;
        RotationToYawPitchRoll(rotation[k + 1] * rotation[k].Transposed(), yaw, pitch, roll);
        // Signed: a mirrored placement turns the other way.
        EXPECT_NEAR(yaw * 180.0 / M_PI, 30.0, 0.3) << k;
        EXPECT_NEAR(pitch * 180.0 / M_PI, 0.0, 0.3) << k;
        EXPECT_NEAR(roll * 180.0 / M_PI, 0.0, 0.3) << k;
    }
}

// A folder holding damaged pictures: each is left out (a picture that cannot
// be read is named with its reason), the others make their panorama.
TEST_F(FolderRun, DamagedPicturesAreLeftOutAndNamed)
{
    const VoxTest::RigWorld world(6);
    const double yaws[] = {0.0, 30.0, 60.0};
    for (int v = 0; v < 3; ++v)
        renderView(world, QStringLiteral("view%1.png").arg(v), yaws[v]);
    // A JPEG cut off after a fifth of its bytes.
    const QString whole = dir.filePath(QStringLiteral("whole.jpg"));
    ASSERT_TRUE(world.View(480, 360, 90.0, 50.0).save(whole, "JPEG", 95));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    source.close();
    source.remove();
    QFile cut(dir.filePath(QStringLiteral("cut.jpg")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 5));
    cut.close();
    // A PNG whose header claims 48000 x 48000 pixels (a decoding fixture).
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOX_SOURCE_DIR "/tests/ZGFL/corrupt/huge-header-tiny-data.png"),
                            dir.filePath(QStringLiteral("huge.png"))));
    group->ransac_model = 1;
    group->panoDatas.optimOptions.automaticSettings = false;
    run(dir.filePath(QStringLiteral("view0.png")));
    QCoreApplication::processEvents(); // errors of the worker threads arrive queued
    EXPECT_TRUE(errors.contains(dir.filePath(QStringLiteral("cut.jpg")))) << errors.toStdString();
    // The PNG is refused when its pixels cannot be had; where memory allows
    // them, they hold nothing to match. Either way it is left out.
    EXPECT_FALSE(errors.contains(QStringLiteral("view"))) << errors.toStdString();
    expectOnePanorama({"view0.png", "view1.png", "view2.png"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->images.size(), 3);
}

TEST_F(FolderRun, ArchesAreLinkedFittedWithinThreePixelsAndSweptLevel)
{
    VOX_SHARED_OR_SKIP(a, "arches/JDW_0302.jpg");
    run(a); // the folder's text files are not pictures: skipped quietly
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    expectOnePanorama({"JDW_0302.jpg", "JDW_0303.jpg", "JDW_0304.jpg"});
    ASSERT_EQ(found.size(), 1u);
    // A level sweep to the right: Hugin's autooptimiser puts the neighbours
    // 11.0 and 13.7 degrees apart in yaw, with no real pitch or roll between
    // them.
    const PanoDef &def = *found.front();
    double ypr[3][3] = {};
    for (int i = 0; i < def.images.size(); ++i) {
        const int at = QStringList{"JDW_0302.jpg", "JDW_0303.jpg", "JDW_0304.jpg"}.indexOf(
            QFileInfo(def.images[i]->GetPath()).fileName());
        ASSERT_GE(at, 0);
        RotationToYawPitchRoll(def.cameras[i].rotation, ypr[at][0], ypr[at][1], ypr[at][2]);
    }
    const double expectedYaw[2] = {11.0, 13.7};
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR((ypr[k + 1][0] - ypr[k][0]) * 180.0 / M_PI, expectedYaw[k], 1.0) << k;
        EXPECT_NEAR((ypr[k + 1][1] - ypr[k][1]) * 180.0 / M_PI, 0.0, 2.0) << k;
        EXPECT_NEAR((ypr[k + 1][2] - ypr[k][2]) * 180.0 / M_PI, 0.0, 5.0) << k;
    }
}

TEST_F(FolderRun, CemeteryIsLinkedAndFittedWithinThreePixels)
{
    VOX_SHARED_OR_SKIP(a, "cemetery/dscn4905.jpg");
    VOX_SHARED_OR_SKIP(source, "cemetery/SOURCE.txt");
    // Thumbnails of 239 x 320 pixels: a pair holds a few dozen matches, so
    // the minimum per pair is lowered as a user would for such pictures.
    parameters.validation_minpts = 12;
    QStringList paths;
    for (int k = 4905; k <= 4909; ++k)
        paths << QFileInfo(a).dir().filePath(QStringLiteral("dscn%1.jpg").arg(k));
    paths << source; // named in the list: the user is told and the rest goes on
    run(a, paths);
    EXPECT_EQ(errors, QStringLiteral("Cannot read the picture %1").arg(source));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->images.size(), 5);
    expectOnePanorama({"dscn4905.jpg", "dscn4906.jpg", "dscn4907.jpg", "dscn4908.jpg", "dscn4909.jpg"});
}

} // namespace
