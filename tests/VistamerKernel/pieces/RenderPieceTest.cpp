// Piece records: clipping, level of detail, outline polygons and pixel ranges.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/OutlinePolygon.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "../kernel/KernelDefaults.h"
#include "common/ImageDefFactory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

RenderPiece pieceAt(int xMin, int xMax, int yMin, int yMax)
{
    RenderPiece p;
    p.xMin = xMin;
    p.xMax = xMax;
    p.yMin = yMin;
    p.yMax = yMax;
    return p;
}

TEST(RenderPieceList, ClipToActivatesPiecesThatKeepAnArea)
{
    struct Case
    {
        RenderPiece piece;
        int x0, x1, y0, y1;
        bool active;
        int xMin, xMax, yMin, yMax;
    };
    const Case cases[] = {
        {pieceAt(10, 20, 0, 50), 20, 99, 0, 99, false, 10, 20, 0, 50}, // a single shared column
        {pieceAt(10, 20, 0, 50), 19, 99, 0, 99, true, 0, 1, 0, 50},
        {pieceAt(-7, 30, 5, 60), 0, 49, 0, 39, true, 0, 30, 5, 39},      // beyond the output's left edge
        {pieceAt(10, 20, 40, 50), 0, 99, 50, 99, false, 10, 20, 40, 50}, // touches the top row only
        {pieceAt(10, 20, 40, 50), 30, 99, 0, 99, false, 10, 20, 40, 50}, // misses
        {pieceAt(10, 20, 40, 50), 5, 99, 30, 99, true, 5, 15, 10, 20},   // relative to the origin
    };
    for (const Case &c : cases) {
        RenderPieceList list;
        list.pieces.push_back(c.piece);
        list.pieces[0].valid = !c.active; // the source flag does not matter
        const RenderPieceList clipped = list.ClipTo(c.x0, c.x1, c.y0, c.y1);
        ASSERT_EQ(clipped.pieces.size(), 1u);
        const RenderPiece &p = clipped.pieces[0];
        EXPECT_EQ(p.valid, c.active);
        EXPECT_EQ(clipped.anyActive, c.active);
        EXPECT_EQ(p.xMin, c.xMin);
        EXPECT_EQ(p.xMax, c.xMax);
        EXPECT_EQ(p.yMin, c.yMin);
        EXPECT_EQ(p.yMax, c.yMax);
        EXPECT_EQ(list.pieces[0].xMin, c.piece.xMin); // the source is unchanged
    }

    RenderPieceList empty;
    EXPECT_TRUE(empty.ClipTo(0, 99, 0, 99).pieces.empty());
    EXPECT_FALSE(empty.ClipTo(0, 99, 0, 99).anyActive);

    RenderPieceList two;
    two.pieces = {pieceAt(200, 300, 0, 10), pieceAt(10, 20, 0, 10)};
    const RenderPieceList clipped = two.ClipTo(0, 99, 0, 99);
    EXPECT_FALSE(clipped.pieces[0].valid);
    EXPECT_TRUE(clipped.pieces[1].valid);
    EXPECT_TRUE(clipped.anyActive);

    // A disabled list activates nothing.
    two.enabled = false;
    const RenderPieceList off = two.ClipTo(0, 99, 0, 99);
    EXPECT_FALSE(off.anyActive);
    EXPECT_FALSE(off.pieces[1].valid);
    EXPECT_EQ(off.pieces[1].xMin, 10);
}

// The texture quality setting is read from the live kernel parameters.
using RenderPieceLevelOfDetail = KernelDefaults;

TEST_F(RenderPieceLevelOfDetail, StepFromTheViewAndTheTextureQualitySetting)
{
    LayerDef layer;
    layer.x = 100;
    layer.y = 50;
    layer.width = 200;
    layer.height = 100;
    layer.renderScale = 1.0f;
    struct Case
    {
        float s;
        int viewWidth, x0, x1, setting, step;
    };
    const Case cases[] = {
        {1, 800, 300, 300, 1, 32},  // no columns shown
        {1, 0, 0, 800, 1, 32},      // no screen
        {1, 400, 0, 800, 1, 1},     // half a screen pixel per output pixel
        {1, 200, 0, 1000, 1, 4},    // r = 0.2: m = 0.4
        {3, 200, 0, 1000, 1, 1},    // r = 0.2, s = 3: m = 1.2
        {1, 1, 0, 100000, 1, 32},   // very small
        {1, 400, 0, 800, 4, 4},     // the setting is a floor
        {1, 400, 0, 800, 64, 64},   // even above 32
        {1, 100, 0, 300, 1, 2},     // r = 1/3: m = 2/3, one halving
        {1, 400, 350, 1150, 1, 32}, // the layer lies left of the viewport
        {1, -400, 0, 800, 1, 32},   // a negative width ends at the largest step
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewWidth << " " << c.x0 << ".." << c.x1 << " s " << c.s);
        layer.renderScale = c.s;
        parameters.gpuMaxTextureScaling = c.setting;
        EXPECT_EQ(RenderPieceList::LevelOfDetail(layer, c.viewWidth, c.x0, c.x1, 0, 1000), c.step);
    }
    parameters.gpuMaxTextureScaling = 1;
    // Above, below and right of the viewport.
    EXPECT_EQ(RenderPieceList::LevelOfDetail(layer, 400, 0, 800, 151, 900), 32);
    EXPECT_EQ(RenderPieceList::LevelOfDetail(layer, 400, 0, 800, 0, 49), 32);
    EXPECT_EQ(RenderPieceList::LevelOfDetail(layer, 400, 0, 99, 0, 900), 32);
    EXPECT_EQ(RenderPieceList::LevelOfDetail(layer, 400, 0, 100, 0, 900), 1);
}

TEST(OutlinePolygon, RectangleAndCircle)
{
    OutlinePolygon outline;
    outline.SetRectangle(0, 0, 99, 49, 10);
    ASSERT_EQ(outline.Count(), 40);
    const double first[5][2] = {{0, 0}, {9.9, 0}, {19.8, 0}, {29.7, 0}, {39.6, 0}};
    for (int i = 0; i < 5; ++i) {
        double x = -1, y = -1;
        ASSERT_TRUE(outline.Point(i, x, y));
        EXPECT_NEAR(x, first[i][0], 1e-12);
        EXPECT_EQ(y, first[i][1]);
    }
    double x = 0, y = 0;
    ASSERT_TRUE(outline.Point(10, x, y));
    EXPECT_EQ(x, 99.0);
    EXPECT_EQ(y, 0.0);
    ASSERT_TRUE(outline.Point(30, x, y));
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 49.0);
    ASSERT_TRUE(outline.Point(39, x, y));
    EXPECT_EQ(x, 0.0);
    EXPECT_NEAR(y, 4.9, 1e-12);
    x = y = 7;
    EXPECT_FALSE(outline.Point(40, x, y));
    EXPECT_FALSE(outline.Point(-1, x, y));
    EXPECT_EQ(x, 7.0);

    outline.SetRectangle(0, 0, 10, 5, 1);
    EXPECT_EQ(outline.Count(), 4);
    outline.SetRectangle(3, 3, 3, 3, 5); // every point the same
    EXPECT_EQ(outline.Count(), 1);

    outline.SetCircle(50, 40, 10, 3);
    ASSERT_EQ(outline.Count(), 4);
    ASSERT_TRUE(outline.Point(1, x, y));
    EXPECT_NEAR(x, 50.0, 1e-12);
    EXPECT_NEAR(y, 50.0, 1e-12);
    outline.SetCircle(50, 40, 100, 100);
    EXPECT_EQ(outline.Count(), 100);
    outline.ClampPoints(0, 0, 99, 79);
    for (int i = 0; i < outline.Count(); ++i) {
        outline.Point(i, x, y);
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, 99.0);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 79.0);
    }
}

TEST(RenderPieceList, ComputeRangesTruncatesTowardZero)
{
    // An equirectangular picture is one piece over the whole plane; a crop
    // that starts right of 0 places the plane's left edge 0.7 and 1.5 output
    // pixels left of the output.
    const auto image = VoxTest::makeImageDef({QStringLiteral("/p.jpg"), 2000, 1000, 8, 3, 2});
    Camera camera;
    camera.lens = LensModel_equirectangular;
    camera.cx = 1000;
    camera.cy = 500;
    camera.Update(0);
    struct Case
    {
        double left;
        int xMin;
    };
    for (const Case &c : {Case{0.7, 0}, Case{1.5, -1}}) {
        PanoDef pano(0);
        pano.panoWidth = 11;
        pano.panoHeight = 6;
        pano.x_nMin = c.left / (10.0 + c.left); // -cropMin * 10 / (1 - cropMin) = -left
        RenderPieceList list;
        list.ComputeRanges(camera, image.data(), pano);
        ASSERT_EQ(list.pieces.size(), 1u);
        const RenderPiece &p = list.pieces[0];
        EXPECT_EQ(p.xMin, c.xMin);
        EXPECT_EQ(p.xMax, 10);
        EXPECT_EQ(p.yMin, 0);
        EXPECT_EQ(p.yMax, 5);
        EXPECT_EQ(p.thetaMin, -M_PI);
        EXPECT_EQ(p.thetaMax, M_PI);
        EXPECT_EQ(p.phiMin, -M_PI / 2);
        EXPECT_EQ(p.phiMax, M_PI / 2);
        EXPECT_EQ(p.xnMin, 0.0);
        EXPECT_EQ(p.ynMax, 1.0);
        EXPECT_FALSE(p.valid);
        EXPECT_EQ(p.id_image, -1);
        EXPECT_TRUE(p.warpImage.IsEmpty());
    }
}

TEST(RenderPiece, CopiesAreDeep)
{
    RenderPiece a;
    a.warpImage.Create(4, 3, ZImage::RGBA, 32, true);
    a.colorImage.Create(2, 2, ZImage::Grey, 8, true);
    RenderPiece b(a);
    ASSERT_FALSE(b.warpImage.IsEmpty());
    EXPECT_NE(b.warpImage.bitmap, a.warpImage.bitmap);
    EXPECT_EQ(b.warpImage.Width(), 4);
    EXPECT_EQ(b.colorImage.Width(), 2);
    RenderPieceList list;
    list.pieces.push_back(a);
    RenderPieceList copy = list;
    EXPECT_NE(copy.pieces[0].colorImage.bitmap, list.pieces[0].colorImage.bitmap);
}

} // namespace
