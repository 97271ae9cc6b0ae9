// Colour samples of overlapping pictures: sample positions, luminance
// weights, preview reads and the records of picture pairs.
#include "VistamerKernel/preview/ColorConstraints.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "VistamerKernel/preview/ColorScene.h"
#include "ZImage/picture/PreviewStore.h"

#include <gtest/gtest.h>

namespace {

constexpr double Deg = M_PI / 180.0;

PanoDef &onePicture(PanoDef &pano, const Camera &camera, int w, int h)
{
    VoxTest::ImageDefValues v;
    v.width = w;
    v.height = h;
    pano.images.append(VoxTest::makeImageDef(v));
    pano.cameras.append(camera);
    pano.colorTrfs.append(ColorTrf());
    return pano;
}

TEST(ColorSamplePoints, CentreThenSeventyFiveAndNinetyEightPercentTowardsEachBorderPoint)
{
    PanoDef pano(0);
    onePicture(pano, VoxTest::makeCamera(4000, 3000, 60 * Deg, 0, 0, 0), 4000, 3000);
    const QVector<QPoint> expected = {{2000, 1500}, {500, 375},   {40, 30},     {500, 1500},  {40, 1500},   {500, 2624},
                                      {40, 2969},   {2000, 375},  {2000, 30},   {2000, 2624}, {2000, 2969}, {3499, 375},
                                      {3959, 30},   {3499, 1500}, {3959, 1500}, {3499, 2624}, {3959, 2969}};
    const QVector<QVector<QPoint>> points = ColorSamplePoints(pano);
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0], expected);
}

TEST(ColorSamplePoints, FisheyeBorderPointsLieOnTheCircleClampedIntoTheFrame)
{
    PanoDef pano(0);
    Camera fish;
    fish.lens = LensModel_fisheye;
    fish.cx = 500;
    fish.cy = 400;
    fish.fisheye_radius = 600;
    fish.f = M_PI;
    fish.Update(0);
    onePicture(pano, fish, 1000, 800);
    const QVector<QPoint> p = ColorSamplePoints(pano)[0];
    ASSERT_EQ(p.size(), 17);
    EXPECT_EQ(p[0], QPoint(500, 400));
    // (76, -24) clamped to (76, 0): offsets -318, -300 and -416, -392.
    EXPECT_EQ(p[1], QPoint(182, 100));
    EXPECT_EQ(p[2], QPoint(84, 8));
    // (-100, 400) clamped to (0, 400); (1100, 400) to (999, 400).
    EXPECT_EQ(p[4], QPoint(10, 400));
    EXPECT_EQ(p[14], QPoint(989, 400));
    for (const QPoint &q : p) {
        EXPECT_GE(q.x(), 0);
        EXPECT_LT(q.x(), 1000);
        EXPECT_GE(q.y(), 0);
        EXPECT_LT(q.y(), 800);
    }
}

TEST(ColorLuminanceWeight, FavoursMidTonesAndKeepsATinyWeightAtTheEnds)
{
    struct Case
    {
        float r, g, b, weight;
    };
    const Case cases[] = {
        {0.05f, 0.05f, 0.05f, 0.001f},
        {0.06f, 0.06f, 0.06f, 0.1f},
        {0.10f, 0.10f, 0.10f, 0.5f},
        {0.0f, 0.0f, 0.0f, 0.001f},
        {0.5f, 0.5f, 0.5f, 1.0f},
        {0.9f, 0.9f, 0.9f, 0.5f},
        {0.95f, 0.95f, 0.95f, 0.001f},
        {1.0f, 1.0f, 1.0f, 0.001f},
        {0.5f, 0.0f, 0.0f, 10.0f * (0.5f * 0.2125f - 0.05f)}, // red weighs 0.2125, not 0.2126
    };
    for (const Case &c : cases)
        EXPECT_NEAR(ColorLuminanceWeight(c.r, c.g, c.b), c.weight, 2e-5f) << c.r << " " << c.g << " " << c.b;
}

TEST(ReadPreviewColor, AcceptsPositionsAboveMinusOneAndTruncatesTowardZero)
{
    // A 4 x 3 preview of an 8 x 6 picture: pixel (x, y) holds 10 x + y.
    ZImage preview(4, 3, ZImage::RGB, 8, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t *p = preview.PixelAddress(x, y);
            p[0] = uint8_t(10 * x + y);
            p[1] = 100;
            p[2] = 255;
        }
    struct Case
    {
        double x, y;
        bool accepted;
        int value;
    };
    const Case cases[] = {
        {-0.5, 0.0, true, 0}, {-1.0, 0.0, false, 0}, {0.0, -0.99, true, 0}, {7.9, 5.9, true, 32},
        {8.0, 0.0, false, 0}, {3.0, 4.0, true, 12},  {0.0, 6.0, false, 0},
    };
    for (const Case &c : cases) {
        float rgb[3] = {-1, -1, -1};
        EXPECT_EQ(ReadPreviewColor(preview, 8, 6, c.x, c.y, rgb), c.accepted) << c.x << ", " << c.y;
        if (c.accepted) {
            EXPECT_FLOAT_EQ(rgb[0], float(c.value) / 255.0f) << c.x << ", " << c.y;
            EXPECT_FLOAT_EQ(rgb[1], 100.0f / 255.0f);
            EXPECT_FLOAT_EQ(rgb[2], 1.0f);
        } else {
            EXPECT_EQ(rgb[0], -1.0f);
        }
    }
    EXPECT_FALSE(ReadPreviewColor(ZImage(), 8, 6, 1, 1, nullptr));
    ZImage grey(4, 3, ZImage::Grey, 8, true);
    grey.PixelAddress(1, 2)[0] = 51;
    float rgb[3] = {-1, -1, -1};
    ASSERT_TRUE(ReadPreviewColor(grey, 8, 6, 2.5, 4.5, rgb));
    EXPECT_FLOAT_EQ(rgb[0], 0.2f);
    EXPECT_FLOAT_EQ(rgb[2], 0.2f);
}

TEST(ColorConstraints, OverlappingPicturesGiveRecordsBothWaysInARepeatableOrder)
{
    VoxTest::ColorScene scene(2);
    scene.Render(VoxTest::gradientRadiance);
    const QVector<ColorConstraint> first = ComputeColorConstraints(scene.pano, nullptr);
    EXPECT_FALSE(scene.pano.colorConstraintsDirty);
    int ab = 0, ba = 0;
    for (const ColorConstraint &c : first) {
        EXPECT_TRUE(c.enabled);
        EXPECT_NE(c.imageA, c.imageB);
        (c.imageA == 0 ? ab : ba) += 1;
        // The scene is the same in both pictures up to one pixel of position.
        EXPECT_NEAR(c.colorA[1], c.colorB[1], 0.03f);
        EXPECT_GT(c.weight, 0.0f);
        EXPECT_GE(c.radius2A, 0.0f);
        EXPECT_LE(c.radius2A, 1.0f);
        EXPECT_LE(std::abs(c.posB[0]), 0.5f);
    }
    EXPECT_GT(ab, 0);
    EXPECT_GT(ba, 0);
    EXPECT_LE(first.size(), 17 * 2);

    const QVector<ColorConstraint> second = ComputeColorConstraints(scene.pano, nullptr);
    ASSERT_EQ(second.size(), first.size());
    for (int i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].imageA, first[i].imageA);
        EXPECT_EQ(second[i].posA[0], first[i].posA[0]);
        EXPECT_EQ(second[i].posB[1], first[i].posB[1]);
        EXPECT_EQ(second[i].colorB[2], first[i].colorB[2]);
    }
    // The centre sample of picture 0 is the first record, seen by picture 1.
    EXPECT_EQ(first[0].imageA, 0);
    EXPECT_FLOAT_EQ(first[0].posA[0], 0.0f);
    EXPECT_FLOAT_EQ(first[0].radius2A, 0.0f);
}

TEST(ColorConstraints, SeparatePicturesAndSinglePicturesGiveNone)
{
    struct Case
    {
        const char *name;
        int pictures;
        double secondYawDeg;
    };
    const Case cases[] = {{"behind", 2, 180.0}, {"apart", 2, 90.0}, {"alone", 1, 0.0}};
    for (const Case &c : cases) {
        VoxTest::ColorScene scene(c.pictures);
        if (c.pictures > 1)
            scene.pano.cameras[1] = VoxTest::makeCamera(160, 120, 50 * Deg, c.secondYawDeg * Deg, 0, 0);
        scene.Render(VoxTest::gradientRadiance);
        EXPECT_TRUE(ComputeColorConstraints(scene.pano, nullptr).isEmpty()) << c.name;
    }
}

TEST(ColorConstraints, APictureWithoutPreviewIsSkippedAsEitherSide)
{
    VoxTest::ColorScene scene(3, 15.0);
    scene.Render(VoxTest::gradientRadiance);
    // The middle picture's file is missing and its preview was never made.
    ImageDef *middle = scene.pano.images[1].data();
    PreviewStore::instance().Forget(middle);
    middle->path = QStringLiteral("/nonexistent/colour-missing.png");
    const QVector<ColorConstraint> list = ComputeColorConstraints(scene.pano, nullptr);
    ASSERT_FALSE(list.isEmpty());
    for (const ColorConstraint &c : list) {
        EXPECT_NE(c.imageA, 1);
        EXPECT_NE(c.imageB, 1);
    }
}

TEST(ColorConstraints, TheRendererReplacesItsListAndClearsTheDirtyFlag)
{
    VoxTest::ColorScene scene(2);
    scene.Render(VoxTest::gradientRadiance);
    CRenderPreview renderer(&scene.pano);
    renderer.colorConstraints.resize(500);
    renderer.CalculateColorConstraints();
    EXPECT_EQ(renderer.colorConstraints.size(), ComputeColorConstraints(scene.pano, nullptr).size());
    EXPECT_LT(renderer.colorConstraints.size(), 500);
    EXPECT_FALSE(scene.pano.colorConstraintsDirty);
    EXPECT_EQ(renderer.ColorSamplePoints(), ColorSamplePoints(scene.pano));
}

} // namespace
