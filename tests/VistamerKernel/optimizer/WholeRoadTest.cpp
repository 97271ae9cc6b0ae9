// The whole road against the truth: views of a made-up world with known
// cameras go through detection, optimisation, settling and the final render;
// the recovered relative rotations are compared with the true ones (in
// degrees, signs included, so a mirrored placement fails), and the rendered
// panorama with the same panorama rendered from the true cameras.
#include "../detection/DetectionFixture.h"
#include "VistamerKernel/optimizer/DetectAndOptimize.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/ImageDefFactory.h"

#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

constexpr int kViewWidth = 480, kViewHeight = 360;
constexpr double kViewDegrees = 50.0;

// The angle of a rotation matrix, degrees.
double rotationDegrees(const DenseMatrix &m)
{
    const double c = (m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2) - 1.0) / 2.0;
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / M_PI;
}

QImage rendered(PanoDef &def)
{
    RenderFinalZic render(false);
    ZImageCached target;
    EXPECT_EQ(render.Render(&def, &target), 0) << render.lastErrorText().toStdString();
    ZImageCachedWholeLock lock(target, false);
    QImage image;
    if (lock.bitmap())
        lock.bitmap()->ToQImage(image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Mean absolute difference of the grey levels over the pixels opaque in
// both; the share of the pixels compared.
double meanDifference(const QImage &a, const QImage &b, double *share)
{
    double sum = 0.0;
    long long compared = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) != 255 || qAlpha(q) != 255)
                continue;
            ++compared;
            sum += std::abs(qGreen(p) - qGreen(q));
        }
    *share = double(compared) / (double(a.width()) * a.height());
    return compared ? sum / double(compared) : 1e9;
}

struct WholeRoad : DetectionFixture
{
};

} // namespace

TEST_F(WholeRoad, RingOfTwelveViewsComesBackAsTheWorldIs)
{
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(256, 8, 1);
    const VoxTest::RigWorld world(21);
    constexpr int n = 12;
    QStringList paths;
    for (int k = 0; k < n; ++k) {
        const QString path = dir.filePath(QStringLiteral("ring%1.png").arg(k, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(world.View(kViewWidth, kViewHeight, 30.0 * k, kViewDegrees).save(path, "PNG"));
        paths << path;
    }
    group->ransac_model = 1; // a turning camera: the homography is exact
    group->panoDatas.optimOptions.automaticSettings = false;
    std::vector<std::unique_ptr<PanoDef>> found = DetectAndOptimize(*group, paths);
    ASSERT_EQ(found.size(), 1u);
    PanoDef &def = *found.front();
    ASSERT_EQ(def.images.size(), n);

    // Picture index of each view, and the views' true cameras.
    std::vector<int> pictureOf(n, -1);
    for (int i = 0; i < n; ++i)
        pictureOf[size_t(QFileInfo(def.images[i]->GetPath()).fileName().mid(4, 2).toInt())] = i;
    std::vector<Camera> truth;
    for (int k = 0; k < n; ++k) {
        ASSERT_GE(pictureOf[size_t(k)], 0) << k;
        truth.push_back(
            VoxTest::makeCamera(kViewWidth, kViewHeight, kViewDegrees * M_PI / 180.0, 30.0 * k * M_PI / 180.0, 0, 0));
    }

    // Every relative rotation within 0.15 degrees of the truth (about 0.11
    // today, between views half a turn apart; a mirrored placement is tens of
    // degrees off), every focal within 0.5 %.
    double worst = 0.0;
    for (int a = 0; a < n; ++a) {
        const Camera &ca = def.cameras[pictureOf[size_t(a)]];
        EXPECT_NEAR(ca.f / truth[size_t(a)].f, 1.0, 0.005) << a;
        for (int b = a + 1; b < n; ++b) {
            const Camera &cb = def.cameras[pictureOf[size_t(b)]];
            const DenseMatrix recovered = ca.rotation * cb.rotation.Transposed();
            const DenseMatrix expected = truth[size_t(a)].rotation * truth[size_t(b)].rotation.Transposed();
            worst = std::max(worst, rotationDegrees(recovered * expected.Transposed()));
        }
    }
    EXPECT_LT(worst, 0.15);
    std::cout << "    worst relative rotation error " << worst << " degrees, RMS " << def.totalRMS << " px\n";

    // The render against the same panorama rendered from the true cameras,
    // set in the recovered panorama's frame (that of view 0).
    def.projection = -1;
    def.fitMode() = 1;
    SettleGeometryForRender(def, true);
    def.render_percent = 25.0f;
    def.render_blendAlgo = 1;
    def.render_cut_mode = 0;
    PanoDef exact(def.groupNumber);
    exact.CopyFrom(def);
    const DenseMatrix frame = truth[0].rotation.Transposed() * def.cameras[pictureOf[0]].rotation;
    auto placeTruly = [&](PanoDef &target, const DenseMatrix &turn) {
        for (int k = 0; k < n; ++k) {
            Camera &c = target.cameras[pictureOf[size_t(k)]];
            c.rotation = truth[size_t(k)].rotation * turn;
            c.f = truth[size_t(k)].f;
            c.Update(0);
        }
    };
    placeTruly(exact, frame);
    const QImage got = rendered(def), want = rendered(exact);
    ASSERT_FALSE(got.isNull());
    ASSERT_EQ(got.size(), want.size());
    double share = 0.0;
    const double difference = meanDifference(got, want, &share);
    EXPECT_GT(share, 0.5);
    // The true cameras turned by 0.2 degrees about the vertical show how
    // much a placement that far off differs (about 8.6 levels, against 2.7
    // for the recovered cameras).
    PanoDef turned(def.groupNumber);
    turned.CopyFrom(def);
    placeTruly(turned, frame * RotationFromYawPitchRoll(0.2 * M_PI / 180.0, 0, 0));
    double turnedShare = 0.0;
    const double turnedDifference = meanDifference(rendered(turned), want, &turnedShare);
    std::cout << "    render against the truth: " << difference << " levels (" << share * 100.0
              << " % compared); turned by 0.2 degrees: " << turnedDifference << " levels\n";
    EXPECT_LT(difference, 0.5 * turnedDifference);
}
