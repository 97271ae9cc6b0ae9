// Real photographs from their folder to an optimised panorama: detected,
// optimised with the options detection gives, every picture linked and the
// control points fitted within a few pixels.
#include "../detection/DetectionFixture.h"
#include "VistamerKernel/optimizer/DetectAndOptimize.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/Rotation.h"
#include "ZTools/ZMessageProvider.h"
#include "common/TestData.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

struct RealPhotoRun : DetectionFixture
{
    // The panoramas of the folder of `first` (or of `paths` when given),
    // with the log and the errors.
    void run(const QString &first, const QStringList &paths = {})
    {
        ZMessageProvider messages;
        QObject::connect(&messages.connector, &ZMessageConnector::logMessage,
                         [this](const QString &t, const QVariant &) { logText += t; });
        QObject::connect(&messages.connector, &ZMessageConnector::errorMessage,
                         [this](const QString &t) { errors += t; });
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

TEST_F(RealPhotoRun, ArchesAreLinkedFittedWithinThreePixelsAndSweptLevel)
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

TEST_F(RealPhotoRun, CemeteryIsLinkedAndFittedWithinThreePixels)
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
