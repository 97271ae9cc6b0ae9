// The automatic crop holds no uncovered pixel in any projection, and follows
// a change of projection; a crop drawn by hand is kept and said to reach
// outside the pictures when it does.
#include "../render/RenderScene.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZMath/projections/ZProjection.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double deg = M_PI / 180.0;

// A rig of 64 x 48 pictures, 50 degrees wide, in three columns `step`
// degrees apart in yaw, one row per pitch (degrees), all rolled by `roll`:
// an outline that bulges differently in every projection.
struct RigShape
{
    const char *name;
    std::vector<double> pitches;
    double step;
    double roll;
};
const RigShape kShapes[] = {
    {"one row", {0.0}, 40.0, 0.0},
    {"two rows", {-17.0, 17.0}, 40.0, 0.0},
    {"one row rolled", {0.0}, 30.0, 8.0},
};

struct Rig
{
    QTemporaryDir dir;
    PanoDef def{0};

    explicit Rig(const RigShape &shape)
    {
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(64, 8, 1);
        int i = 0;
        for (double pitch : shape.pitches)
            for (double yaw : {-shape.step, 0.0, shape.step}) {
                QImage img(64, 48, QImage::Format_RGB32);
                img.fill(qRgb(40 * (i + 1), 120, 200));
                VoxTest::appendPicture(def, img, dir.filePath(QStringLiteral("p%1.png").arg(i++)),
                                       VoxTest::makeCamera(64, 48, 50 * deg, yaw * deg, pitch * deg, shape.roll * deg));
            }
        def.fitMode() = 0;
        def.render_folderTpl = dir.filePath(QStringLiteral("out"));
        def.render_filenameTpl = QStringLiteral("pano");
        def.render_fileType = QStringLiteral("tif");
        def.render_cut_mode = 0;
        def.render_blendAlgo = 1;
        def.render_overwrite = true;
    }

    // The output rendered `width` pixels wide; its pixels of alpha 0 (-1
    // when the render failed).
    int transparentPixels(int width = 200) { return VoxTest::transparentPixels(def, width); }
};

// Every projection the projection panel offers.
TEST(AutoCropProjection, TheAutomaticCropHoldsNoTransparentPixelInAnyProjection)
{
    for (int projection : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        for (const RigShape &shape : kShapes) {
            SCOPED_TRACE(projection);
            SCOPED_TRACE(shape.name);
            Rig rig(shape);
            rig.def.SetProjection(projection);
            rig.def.AutoCropToPictures();
            EXPECT_TRUE(rig.def.cropFromAutoCrop);
            EXPECT_EQ(rig.def.fitMode(), 0);
            EXPECT_LT(rig.def.x_nMin, rig.def.x_nMax);
            EXPECT_LT(rig.def.y_nMin, rig.def.y_nMax);
            EXPECT_FALSE(rig.def.CropReachesOutside());
            EXPECT_EQ(rig.transparentPixels(), 0);
        }
}

// Auto crop in planar, then cylindrical (and on to each other projection):
// the crop is made again for the new outline, in one edit of the definition.
TEST(AutoCropProjection, AnAutomaticCropIsMadeAgainWhenTheProjectionChanges)
{
    for (int next : {1, 0, 3, 4, 5, 7, 8, 9})
        for (const RigShape &shape : kShapes) {
            SCOPED_TRACE(next);
            SCOPED_TRACE(shape.name);
            Rig rig(shape);
            rig.def.SetProjection(2);
            rig.def.AutoCropToPictures();
            ASSERT_EQ(rig.transparentPixels(), 0);
            rig.def.dirty = false;
            rig.def.SetProjection(next);
            EXPECT_TRUE(rig.def.dirty);
            EXPECT_EQ(rig.def.GetProjection(), next);
            EXPECT_TRUE(rig.def.cropFromAutoCrop);
            EXPECT_FALSE(rig.def.CropReachesOutside());
            EXPECT_EQ(rig.transparentPixels(), 0);
        }
}

// A crop set by hand is the user's: kept through the angles as before, and
// reported when it now reaches past the pictures.
TEST(AutoCropProjection, AHandCropIsKeptAndReportedWhenItReachesOutside)
{
    Rig rig(kShapes[0]);
    rig.def.SetProjection(2);
    rig.def.AutoCropToPictures();
    // Drawn by hand: the same rectangle, no longer the automatic one.
    rig.def.PanoramaCrop(rig.def.x_nMin, rig.def.x_nMax, rig.def.y_nMin, rig.def.y_nMax);
    EXPECT_FALSE(rig.def.cropFromAutoCrop);
    EXPECT_FALSE(rig.def.CropReachesOutside());
    double t0, t1, p0, p1;
    rig.def.XYnCropToThetaPhiCrop(rig.def.x_nMin, rig.def.x_nMax, rig.def.y_nMin, rig.def.y_nMax, t0, t1, p0, p1);
    rig.def.SetProjection(1);
    EXPECT_FALSE(rig.def.cropFromAutoCrop);
    double u0, u1, q0, q1;
    rig.def.XYnCropToThetaPhiCrop(rig.def.x_nMin, rig.def.x_nMax, rig.def.y_nMin, rig.def.y_nMax, u0, u1, q0, q1);
    EXPECT_NEAR(u0, t0, 1e-9);
    EXPECT_NEAR(u1, t1, 1e-9);
    EXPECT_NEAR(q0, p0, 1e-9);
    EXPECT_NEAR(q1, p1, 1e-9);
    const int transparent = rig.transparentPixels();
    EXPECT_EQ(rig.def.CropReachesOutside(), transparent > 0) << transparent;
    // The whole plane of the cylinder is mostly empty.
    rig.def.PanoramaCrop(0.0, 1.0, 0.0, 1.0);
    EXPECT_TRUE(rig.def.CropReachesOutside());
}

// Coverage pictures whose outline the shape search misjudges: a notch in the
// top edge and a hole in the middle. The proposed rectangle touches covered
// pixels only.
TEST(AutoCropProjection, TheProposedRectangleTouchesCoveredPixelsOnly)
{
    struct Case
    {
        const char *name;
        QRect uncovered; // inside a fully covered 200 x 120 picture
    };
    const Case cases[] = {
        {"notch in the top edge", QRect(120, 0, 30, 8)},
        {"hole in the middle", QRect(99, 59, 2, 2)},
        {"bite out of a corner", QRect(180, 100, 20, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZImage coverage(200, 120, ZImage::RGBA, 32, true);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                reinterpret_cast<float *>(coverage.PixelAddress(x, y))[3] = c.uncovered.contains(x, y) ? 0.0f : 1.0f;
        PanoDef def(0);
        def.SetProjection(2);
        def.panoWidth = 200;
        def.panoHeight = 120;
        def.maxWidth = 2000; // a margin of 2 pixels
        def.maxHeight = 1200;
        float l = 0, r = 0, t = 0, b = 0;
        def.GetAutoCrop(&coverage, false, l, r, t, b);
        ASSERT_LT(l, r);
        ASSERT_LT(t, b);
        for (int y = int(std::floor(t)); y <= int(std::ceil(b)); ++y)
            for (int x = int(std::floor(l)); x <= int(std::ceil(r)); ++x)
                ASSERT_FALSE(c.uncovered.contains(x, y)) << x << "," << y;
        // The larger side of the hole at least (a half, less the margins).
        EXPECT_GT((r - l) * (b - t), 0.4f * 200 * 120);
    }
}

} // namespace
