// The preview's pieces path: the flags record, the source reduction, the
// nearest-pixel piece renderer, the weighted blend and the renderer's runs
// over small synthetic pictures written to a scratch folder.
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/preview/PreviewBlend.h"
#include "VistamerKernel/preview/PreviewRenderFlags.h"
#include "VistamerKernel/preview/RenderBloc.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZTools/QtContainerCopy.h"
#include "ZTools/ZException.h"
#include "ZImage/colour/ColorHistogram.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZTools.h"
#include "common/ImageDefFactory.h"

#include <QImage>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Factor from degrees to radians: the angles handed to makeCamera and those read back from
// GetAngularExtent are in radians.
constexpr double Deg = M_PI / 180.0;

// Views a pixel as four floats, colour in 0 to 2 and weight or alpha in 3. The cast checks
// nothing, so the image has to be 32 bits per channel; on an 8-bit image the index would run into
// neighbouring pixels.
float *pixel(const ZImage &image, int x, int y) { return reinterpret_cast<float *>(image.PixelAddress(x, y)); }

// The text is compared exactly: a space stands before each name, and the order is that of the
// text, whatever order the flags were set in.
TEST(PreviewRenderFlags, TextListsTheSetFlagsInOrder)
{
    // Blend is the flag that starts out true, which is why the second record prints it without
    // setting it and the third has to clear it to get an empty text.
    PreviewRenderFlags defaults;
    EXPECT_TRUE(defaults.Blend);
    EXPECT_EQ(defaults.ToText(), " Blend");

    PreviewRenderFlags all;
    all.SkipAll = all.AutoLevel = all.AutoTheta = all.Verticales = all.RenderPieces = true;
    all.ColorEq = all.HistoDarkPoint = all.HistoWhitePoint = all.RTP = true;
    all.LevelsAuto = true; // never printed
    EXPECT_EQ(all.ToText(),
              " SkipAll AutoLevel AutoTheta Verticales RenderPieces ColorEq Blend HistoDarkPoint "
              "HistoWhitePoint RTP");

    PreviewRenderFlags none;
    none.Blend = false;
    none.LevelsAuto = true;
    EXPECT_EQ(none.ToText(), "");
}

// The level counts halvings, so factor = 1 / 2^level. The ratio is output width over full width,
// multiplied by the render scale, and d is twice that ratio.
TEST(PreviewReduction, LargestPowerOfOneHalfNotAboveTwiceTheRatio)
{
    struct Case
    {
        int outputWidth, maxWidth;
        float renderScale;
        int level;
        float factor;
    };
    // Worked rows: 1000 / 9600 is 0.104, doubled 0.208, and the largest power of one half that
    // fits is 0.125, level 3. 800 / 800 doubles to 2 but stops at factor 1, since a source is not
    // enlarged. A scale of 4 lifts 1200 / 9600 from 0.125 to 0.5, whose double is already full
    // size.
    const Case cases[] = {
        {1200, 9600, 1.0f, 2, 0.25f},                                // r 0.125, d 0.25
        {800, 1600, 1.0f, 0, 1.0f},                                  // d = 1: full size
        {800, 800, 1.0f, 0, 1.0f},    {1000, 9600, 1.0f, 3, 0.125f}, // d 0.208
        {1200, 9600, 4.0f, 0, 1.0f},                                 // t = 0.5 -> d = 1
    };
    for (const Case &c : cases) {
        const PreviewReduction r = ComputePreviewReduction(c.outputWidth, c.maxWidth, c.renderScale);
        EXPECT_EQ(r.level, c.level) << c.outputWidth << " / " << c.maxWidth;
        EXPECT_FLOAT_EQ(r.factor, c.factor) << c.outputWidth << " / " << c.maxWidth;
    }
    // A factor that is a power of one half is exact in a float, so the cast to int cuts nothing
    // off: 4000 * 0.25 is 1000 and 3000 * 0.25 is 750.
    const PreviewReduction r = ComputePreviewReduction(1200, 9600, 1.0f);
    EXPECT_EQ(int(4000 * r.factor), 1000);
    EXPECT_EQ(int(3000 * r.factor), 750);
}

// An equirectangular 360 x 180 output with one 40 x 30 picture looking at
// longitude 0, and a piece around the picture's centre.
struct BlocFixture
{
    PanoDef pano{0};
    RenderPiece piece;
    BlocFixture()
    {
        // One output pixel per degree keeps the numbers easy to follow: column 180 is longitude 0
        // and row 90 is the horizon.
        pano.panoWidth = 360;
        pano.panoHeight = 180;
        pano.cameras.append(VoxTest::makeCamera(40, 30, 40 * Deg, 0, 0, 0));
        // The bounds are inclusive, so 170 to 190 makes 21 columns, from -10 to +10 degrees. That
        // lies well inside the 40 degrees of the picture, so the piece is covered completely.
        piece.xMin = 170;
        piece.xMax = 190;
        piece.yMin = 80;
        piece.yMax = 100;
        piece.id_image = 0;
        piece.valid = true;
    }
};

// Builds a 40 x 30 source, the size the fixture's camera expects, with one raw value in the colour
// channels. The values are in units of the sample type, so full alpha is 255 at 8 bits, 65535 at
// 16 bits and 1.0 in float. The default alpha of 1.0 therefore suits float sources or three
// components, where the loop does not reach channel 3.
ZImage uniformSource(int components, int bits, double value, double alpha = 1.0)
{
    ZImage image(40, 30, components == 4 ? ZImage::RGBA : ZImage::RGB, bits, true);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The address is asked for pixel by pixel, so the fill does not depend on how long a
            // row is in memory.
            uint8_t *p = image.PixelAddress(x, y);
            for (int k = 0; k < components; ++k) {
                const double v = k == 3 ? alpha : value;
                if (bits == 8)
                    p[k] = uint8_t(v);
                else if (bits == 16)
                    reinterpret_cast<uint16_t *>(p)[k] = uint16_t(v);
                else
                    reinterpret_cast<float *>(p)[k] = float(v);
            }
        }
    return image;
}

// Colour is divided by the largest value of the significant bits, which may be fewer than the
// stored ones. Source alpha does not scale the weight: it is compared with 0.9 and gives 1 or 0.
TEST(RenderBloc, ScalesSourceValuesByTheirDepth)
{
    struct Case
    {
        int components, bits, significant;
        double value, alpha;
        float colour, weight;
    };
    // The two 16-bit rows hold the same sample, 4095. With 12 significant bits it is full scale
    // and gives 1; with 16 it is 4095 / 65535, about 0.0625. Float samples go through unscaled,
    // apart from the cut at zero.
    const Case cases[] = {
        {4, 8, 8, 255, 255, 1.0f, 1.0f},
        {4, 8, 8, 51, 230, 0.2f, 1.0f},       // alpha 0.902 >= 0.9
        {4, 8, 8, 51, 226, 0.2f, 0.0f},       // alpha 0.886 < 0.9
        {4, 16, 12, 4095, 65535, 1.0f, 1.0f}, // 12 bits: 1 / 4095
        {4, 16, 16, 4095, 65535, 4095.0f / 65535.0f, 1.0f},
        {4, 32, 32, 0.25, 0.9, 0.25f, 1.0f},
        {4, 32, 32, 0.25, 0.89, 0.25f, 0.0f},
        {4, 32, 32, -0.5, 1.0, 0.0f, 1.0f}, // never negative
    };
    for (const Case &c : cases) {
        // RenderBloc writes its result into the piece, so a new fixture per case keeps one case's
        // image from standing in for the next one's.
        BlocFixture f;
        const ZImage source = uniformSource(c.components, c.bits, c.value, c.alpha);
        ASSERT_TRUE(RenderBloc(f.pano, source, f.piece, c.significant));
        ASSERT_FALSE(f.piece.warpImage.IsEmpty());
        EXPECT_EQ(f.piece.warpImage.Width(), 21);
        EXPECT_EQ(f.piece.warpImage.Height(), 21);
        // Warp images are indexed from the piece's own corner: (10, 10) is output pixel (180, 90),
        // the centre of the picture, where rounding to the nearest source pixel cannot fall off an
        // edge.
        const float *p = pixel(f.piece.warpImage, 10, 10);
        EXPECT_FLOAT_EQ(p[0], c.colour) << c.bits << " bits, value " << c.value;
        EXPECT_FLOAT_EQ(p[2], c.colour);
        EXPECT_FLOAT_EQ(p[3], c.weight) << "alpha " << c.alpha;
    }
}

TEST(RenderBloc, RgbWeightFallsFromTheCentreAndUnreachedPixelsStayZero)
{
    BlocFixture f;
    f.piece.xMin = 150; // wider than the picture (40 degrees): some pixels are not reached
    f.piece.xMax = 210;
    const ZImage source = uniformSource(3, 8, 255);
    ASSERT_TRUE(RenderBloc(f.pano, source, f.piece, 8));
    // The piece starts at column 150, so index 30 is column 180, longitude 0. Index 12 is
    // longitude -18, just inside the half width of 20 degrees, and index 0 is longitude -30,
    // outside the picture.
    const float *centre = pixel(f.piece.warpImage, 30, 10);
    EXPECT_FLOAT_EQ(centre[0], 1.0f);
    EXPECT_GT(centre[3], 0.9f);
    EXPECT_LE(centre[3], 1.0f);
    const float *nearEdge = pixel(f.piece.warpImage, 12, 10);
    EXPECT_LT(nearEdge[3], centre[3]);
    const float *outside = pixel(f.piece.warpImage, 0, 10);
    // The weight has to be zero along with the colour: a black pixel with a weight would darken
    // the blend.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(outside[k], 0.0f);
}

// Columns 0 to 10 are longitudes -180 to -170, on the far side of the panorama. RenderBloc then
// reports failure in three ways that must agree: it returns false, clears valid and leaves no warp
// image.
TEST(RenderBloc, PieceOutsideThePictureIsDropped)
{
    BlocFixture f;
    f.piece.xMin = 0;
    f.piece.xMax = 10;
    EXPECT_FALSE(RenderBloc(f.pano, uniformSource(3, 8, 255), f.piece, 8));
    EXPECT_FALSE(f.piece.valid);
    EXPECT_TRUE(f.piece.warpImage.IsEmpty());
}

// Makes a piece one row high with a uniform colour and weight, columns x0 to x1 inclusive, hence
// the + 1 in the width. It fills colorImage, the image Blend_LinearBlend reads, and leaves
// warpImage empty.
RenderPiece cell(int x0, int x1, float colour, float weight)
{
    RenderPiece p;
    p.xMin = x0;
    p.xMax = x1;
    p.yMin = 0;
    p.yMax = 0;
    p.colorImage.Create(x1 - x0 + 1, 1, ZImage::RGBA, 32, true);
    for (int x = 0; x <= x1 - x0; ++x) {
        float *q = pixel(p.colorImage, x, 0);
        q[0] = q[1] = q[2] = colour;
        q[3] = weight;
    }
    return p;
}

// Checks sum(weight * colour) / sum(weight) in output coordinates. Columns 1 and 2 are shared by
// the first two pieces: (1 * 0.2 + 3 * 0.6) / (1 + 3) = 0.5. The alpha written is 1 wherever the
// sum of weights is positive, not the sum itself.
TEST(BlendLinearBlend, WeightedMeanWithFullAlpha)
{
    const RenderPiece a = cell(0, 2, 0.2f, 1.0f);
    const RenderPiece b = cell(1, 3, 0.6f, 3.0f);
    // Column 4 is covered, but its weights add up to zero. The result has to be zero like the
    // uncovered column 5, not the 0.7 of the piece and not a division by zero.
    const RenderPiece zero = cell(4, 4, 0.7f, 0.0f);
    ZImage out(6, 1, ZImage::RGBA, 32, true);
    Blend_LinearBlend({&a, &b, &zero}, out);
    struct Expect
    {
        int x;
        float colour, alpha;
    };
    const Expect expect[] = {{0, 0.2f, 1}, {1, 0.5f, 1}, {2, 0.5f, 1}, {3, 0.6f, 1}, {4, 0, 0}, {5, 0, 0}};
    for (const Expect &e : expect) {
        EXPECT_FLOAT_EQ(pixel(out, e.x, 0)[0], e.colour) << e.x;
        EXPECT_FLOAT_EQ(pixel(out, e.x, 0)[3], e.alpha) << e.x;
    }
}

// The layer is placed with its corner at (1, 1), so source column x lands in column x + 1 of row
// 1.
TEST(BlendConvertTo, WritesOnlyWeightedPixels)
{
    ZImage src(3, 1, ZImage::RGBA, 32, true);
    const float values[3][4] = {{0.5f, 0.5f, 0.5f, 1}, {1.2f, 1.2f, 1.2f, 0.3f}, {0.9f, 0.9f, 0.9f, 0}};
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 4; ++k)
            pixel(src, x, 0)[k] = values[x][k];
    ZImage dst(5, 2, ZImage::RGBA, 8, true);
    // A mark under the source pixel of weight 0, to tell a pixel that was left alone from one
    // written as black.
    dst.PixelAddress(3, 1)[0] = 9;
    BlendConvertTo(src, dst, 1, 1);
    // 0.5 * 255 is 127.5 and the fraction is cut, not rounded. Tests that compare converted bytes
    // rest on this.
    EXPECT_EQ(dst.PixelAddress(1, 1)[0], 127);
    EXPECT_EQ(dst.PixelAddress(1, 1)[3], 255);
    EXPECT_EQ(dst.PixelAddress(2, 1)[0], 255); // above 1: full, not wrapped
    EXPECT_EQ(dst.PixelAddress(3, 1)[0], 9);   // alpha 0 keeps the pixel
    EXPECT_EQ(dst.PixelAddress(3, 1)[3], 0);
    EXPECT_EQ(dst.PixelAddress(1, 0)[3], 0);
}

// The one-pass conversion through the levels table writes the bytes that a
// copy passed through the table and then converted gives, for values below,
// at and above the table's range, not-a-number and infinite values, and
// negative, not-a-number and zero weights; pixels outside the layer are
// skipped alike.
TEST(BlendConvertThroughLut, SameBytesAsTheTableThenTheConversion)
{
    // The four sets of levels differ, so a channel run through another channel's table would show.
    // The two blue levels are only 0.01 apart, which makes that table nearly a step, where a small
    // error in the table index changes the byte.
    ColorHistogram levels;
    levels.SetRange(0.05f, 1.3f);
    levels.SetRLevels(0.1f, 0.9f, 0.7f);
    levels.SetGLevels(0.0f, 0.6f, 1.0f);
    levels.SetBLevels(0.3f, 0.31f, 2.5f);
    levels.SetHLevels(0.05f, 0.9f, 1.3f);
    // The tables are brought up to date before Minimum and Maximum are read below, since those
    // limits go into the test values.
    levels.UpdateTables();
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {-inf, -1.0f, 0.0f, 0.05f, levels.Minimum(0), levels.Maximum(0), levels.Maximum(1),
                                 levels.Minimum(2), levels.Maximum(2), 1.3f, 2.0f, inf, nan, 1e38f, 1e-39f};
    // A dense sweep from -0.1 to 1.4, which passes both ends of the range 0.05 to 1.3.
    for (int i = 0; i <= 2000; ++i)
        values.push_back(-0.1f + 1.5f * float(i) / 2000.0f);
    const float weights[] = {1.0f, 0.4f, 0.0f, -1.0f, nan};
    const int n = int(values.size());
    ZImage src(n, 5, ZImage::RGBA, 32, true);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < n; ++x) {
            float *p = pixel(src, x, y);
            // The channels read the same list at offsets 0, 7 and 13, so one pixel mixes ordinary
            // and special values. Pixel 0, for example, has minus infinity in red, Minimum(2) in
            // green and 1e38 in blue.
            p[0] = values[size_t(x)];
            p[1] = values[size_t((x + 7) % n)];
            p[2] = values[size_t((x + 13) % n)];
            p[3] = weights[y];
        }
    // With the layer placed at (3, 2), source column n - 1 would land in column n + 2, one past
    // the last column, n + 1. The five rows land in rows 2 to 6 and fit.
    ZImage fused(n + 2, 7, ZImage::RGBA, 8, true);
    ZImage reference(n + 2, 7, ZImage::RGBA, 8, true);
    // Both targets start with the same non-zero bytes, so a pixel that one path writes and the
    // other skips differs even where the written value is black.
    for (ZImage *d : {&fused, &reference})
        for (int y = 0; y < 7; ++y)
            std::memset(d->PixelAddress(0, y), 7, size_t(d->Width() * 4));
    BlendConvertThroughLut(src, levels, fused, 3, 2); // the last columns fall outside
    // The table is applied in place, so the reference path works on a copy of the source.
    ZImage t(src);
    levels.TransformWithLut(t);
    BlendConvertTo(t, reference, 3, 2);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < n + 2; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(fused.PixelAddress(x, y)[k], reference.PixelAddress(x, y)[k])
                    << "pixel " << x << "," << y << " channel " << k;
    // Target rows 2, 4 and 6 are source rows 0, 2 and 4, with weights 1, 0 and not-a-number. These
    // checks pin the actual result, which the comparison above would miss if both paths were wrong
    // alike.
    EXPECT_EQ(fused.PixelAddress(3, 2)[3], 255);
    EXPECT_EQ(fused.PixelAddress(3, 4)[3], 7); // weight 0: kept
    EXPECT_EQ(fused.PixelAddress(3, 6)[3], 255); // a weight that is no number is written
}

// Three 400 x 300 pictures at longitudes -50, 0 and 50 in an
// equirectangular panorama; the files are written to a scratch folder.
struct RendererFixture
{
    // The folder and its files are removed when this member is destroyed. As the first member it
    // goes last, so the paths in pano stay valid for the life of the fixture.
    QTemporaryDir dir;
    PanoDef pano{0};
    RendererFixture()
    {
        for (int i = 0; i < 3; ++i) {
            QImage img(400, 300, QImage::Format_RGB32);
            // Red is 50, 100 and 150 for the three pictures, so a pixel of the preview tells which
            // picture it came from. PNG keeps the values exactly.
            img.fill(qRgb(50 * (i + 1), 100, 200));
            const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
            img.save(path);
            VoxTest::ImageDefValues v;
            v.path = path;
            v.width = 400;
            v.height = 300;
            pano.images.append(VoxTest::makeImageDef(v));
            // The pictures are 60 degrees wide and 50 degrees apart, so neighbours overlap by 10
            // degrees and there is something to blend.
            pano.cameras.append(VoxTest::makeCamera(400, 300, 60 * Deg, (i - 1) * 50 * Deg, 0, 0));
            // Repeating the resize in the loop is harmless: from the second round on the layer is
            // already there and keeps its images.
            pano.layers.resize(1);
            pano.layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
        }
        // The preview comes out 800 wide. Against 3200 that is a ratio of 0.25, doubled 0.5, so by
        // the reduction rule the sources are read at half size.
        pano.maxWidth = 3200;
        pano.maxHeight = 1600;
        // The viewpoint step keeps the whole equirectangular plane.
        pano.projection = 0;
        pano.fitMode() = 0;
        pano.layer_groupMode = 0;
    }
};

VOX_QT_CONTAINER_COPY_BEGIN
PreviewRenderFlags piecesFlags(const QVector<int> &indexes = {})
{
    // Blend keeps its default, true, so these flags ask for the pieces and the blend. An empty
    // index list stands for all pictures.
    PreviewRenderFlags f;
    f.RenderPieces = true;
    f.pictureIndexes = indexes;
    return f;
}
VOX_QT_CONTAINER_COPY_END

TEST(CRenderPreview, RendersEveryPictureThenOnlyTheNamedOnes)
{
    // The first run has no pieces to keep, so the request for picture 2 alone has to be widened to
    // all three; otherwise pictures 0 and 1 would be missing from the preview.
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    r.SetFlags(piecesFlags({2})); // the first run renders all the same
    r.RenderOnThread();
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(fx.pano.panoWidth, 800);
    EXPECT_EQ(fx.pano.panoHeight, 400);
    int perPicture[3] = {0, 0, 0};
    for (RenderPiece &p : r.renderedPieces) {
        ASSERT_GE(p.id_image, 0);
        ASSERT_LT(p.id_image, 3);
        ++perPicture[p.id_image];
        // 123 is no possible angle in radians, so a rendered piece cannot carry it by chance. The
        // loop takes the pieces by reference for this write.
        p.thetaMin = 123.0; // marks the pieces of this run
    }
    for (int n : perPicture)
        EXPECT_GE(n, 1);
    ASSERT_EQ(r.layers.size(), 3);
    for (const LayerDef &l : r.layers) {
        ASSERT_TRUE(l.bitmap);
        EXPECT_EQ(l.bitmap->Width(), l.width);
        // A picture of 60 degrees in a panorama of 360 degrees and 800 columns is about 133
        // columns wide.
        EXPECT_GT(l.width, 100);
        EXPECT_LT(l.width, 200);
    }
    ASSERT_FALSE(r.previewImage.isNull());
    EXPECT_EQ(r.previewImage.width(), 800);
    // The centre of picture 1 (longitude 0) shows its colour.
    const QRgb c = r.previewImage.pixel(400, 200);
    // Picture 1 was filled with red 50 * 2 = 100. The tolerance of 1 covers the way through float
    // and back, where the conversion to bytes cuts fractions.
    EXPECT_NEAR(qRed(c), 100, 1);
    EXPECT_NEAR(qBlue(c), 200, 1);
    EXPECT_TRUE(r.timingText.startsWith("TIMING RenderPreview\n  TOTAL             : "));
    EXPECT_TRUE(r.timingText.contains("\n    B2_Blend        : "));
    EXPECT_TRUE(r.timingText.contains("\nProjection Theta/Phi : -180.00 180.00 - -90.00 90.00\n"));

    // The second run must replace the pieces of picture 2 and leave the others in the list. The
    // mark tells them apart: kept pieces still have 123, fresh ones do not.
    r.SetFlags(piecesFlags({2}));
    r.RenderOnThread();
    int kept = 0, fresh = 0;
    for (const RenderPiece &p : r.renderedPieces) {
        if (p.id_image == 2) {
            EXPECT_NE(p.thetaMin, 123.0);
            ++fresh;
        } else {
            EXPECT_EQ(p.thetaMin, 123.0);
            ++kept;
        }
    }
    // The counts catch what the marks alone would not: pieces of picture 2 added beside the old
    // ones, or kept pieces lost.
    EXPECT_EQ(kept, perPicture[0] + perPicture[1]);
    EXPECT_EQ(fresh, perPicture[2]);
}

// The pieces path equalises colours only when the definition asks for it:
// with nothing dirty, a colour preview keeps the colour records.
TEST(CRenderPreview, ColourEqualisationFollowsTheDefinitionsDirtyFlag)
{
    RendererFixture fx;
    // One colour record per picture, in picture order; the test later edits the one of picture 1.
    for (int i = 0; i < 3; ++i)
        fx.pano.colorTrfs.append(ColorTrf());
    CRenderPreview r(&fx.pano);
    PreviewRenderFlags f = piecesFlags();
    f.ColorEq = true;
    // Runs one render and tells whether the colour stage was announced. The spy is made before the
    // run, because it records nothing emitted earlier; argument 2 of the signal is the stage's
    // name.
    auto equalised = [&] {
        QSignalSpy stages(&r, SIGNAL(ProgressNextStage(int, int, QString)));
        r.SetFlags(f);
        r.RenderOnThread();
        EXPECT_FALSE(r.aborted);
        for (const QList<QVariant> &stage : stages)
            if (stage.at(2).toString() == QLatin1String("Color equalization"))
                return true;
        return false;
    };
    // A new definition starts out dirty, so the first colour preview equalises, and doing so
    // clears the flag.
    ASSERT_TRUE(fx.pano.colorEqualizationDirty);
    EXPECT_TRUE(equalised());
    ASSERT_FALSE(fx.pano.colorEqualizationDirty);
    fx.pano.colorTrfs[1].dT = 1.7f; // the user's own record
    EXPECT_FALSE(equalised());
    EXPECT_EQ(fx.pano.colorTrfs[1].dT, 1.7f);
    // Raising the flag again gives the records up for recomputation: the value 1.7 that survived
    // the previous run is overwritten by this one.
    fx.pano.colorEqualizationDirty = true;
    EXPECT_TRUE(equalised());
    EXPECT_NE(fx.pano.colorTrfs[1].dT, 1.7f);
}

// A skipped run sends ProgressClose without a ProgressOpen before it, so whoever listens has to
// accept a close on its own. The timing report is still made, with zeros, and the piece lists
// still match the pictures.
TEST(CRenderPreview, SkipAllStillClosesAndReports)
{
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    QSignalSpy opened(&r, SIGNAL(ProgressOpen(QString, QString)));
    QSignalSpy closed(&r, SIGNAL(ProgressClose()));
    PreviewRenderFlags f;
    f.SkipAll = true;
    r.SetFlags(f);
    r.RenderOnThread();
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(r.timingText.contains("  RenderPieces      : 0 ns\n"));
    EXPECT_TRUE(r.timingText.contains("    B2_Layers       : 0 ns / 0\n"));
    EXPECT_EQ(r.pieceLists.size(), 3u);
}

// SetFlags replaces the waiting request as a whole and does not merge it: SkipAll from the first
// call is gone after the second.
TEST(CRenderPreview, ProgressWeightsAndLastFlagsWin)
{
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    QSignalSpy opened(&r, SIGNAL(ProgressOpen(QString, QString)));
    PreviewRenderFlags first = piecesFlags();
    first.SkipAll = true;
    r.SetFlags(first);
    r.SetFlags(piecesFlags());
    EXPECT_FALSE(r.PendingFlags().SkipAll);
    // No automatic step is pending, so the run has a single pass and announces one group of four
    // weights. A pending crop adds a second group.
    fx.pano.automationFlags() = 0;
    r.RenderOnThread();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), "10 100 100 100");
    EXPECT_FALSE(r.renderedPieces.empty());
}

// With the editor closed the run still makes the preview image, but ends without layers, float
// preview or pieces, so code reading those has to cope with empty ones.
TEST(CRenderPreview, ClosedEditorGetsEmptyLayersAndAValidImage)
{
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    r.editorOpen = false;
    r.SetFlags(piecesFlags());
    r.RenderOnThread();
    EXPECT_TRUE(r.layers.isEmpty());
    EXPECT_TRUE(r.floatPreview.IsEmpty());
    EXPECT_TRUE(r.renderedPieces.empty());
    EXPECT_FALSE(r.previewImage.isNull());
}

// The lists are rebuilt when their number no longer matches the pictures, and then lose
// per-picture settings such as enabled. With the same number they are left as they are.
TEST(CRenderPreview, PictureCountChangeRebuildsTheLists)
{
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    r.ResetPieceLists();
    ASSERT_EQ(r.pieceLists.size(), 3u);
    r.pieceLists[0].enabled = false;
    r.ResetPieceLists();
    EXPECT_FALSE(r.pieceLists[0].enabled); // same count: kept
    // Images and cameras are parallel lists, so a picture has to be taken out of both.
    fx.pano.images.removeLast();
    fx.pano.cameras.removeLast();
    r.ResetPieceLists();
    ASSERT_EQ(r.pieceLists.size(), 2u);
    EXPECT_TRUE(r.pieceLists[0].enabled);
}

TEST(CRenderPreview, EmptyOutputSizeThrows)
{
    RendererFixture fx;
    // Equal left and right limits give a crop of zero width, hence no output columns.
    fx.pano.x_nMin = fx.pano.x_nMax = 0.5;
    CRenderPreview r(&fx.pano);
    // The flags are set directly and RenderPieces is called on the test's own thread, so the
    // exception arrives here. Through RenderOnThread it would end as text in lastErrorText.
    r.flags = piecesFlags();
    try {
        r.RenderPieces();
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), "Bad nCols,nRows");
        EXPECT_TRUE(e.location().contains("RenderPreview2")) << e.location().toStdString();
    }
    // A render that throws must not leave the colour constraints marked as up to date.
    EXPECT_TRUE(fx.pano.colorConstraintsDirty);
}

// A renderer reads the graphics switch from a whole copy of the kernel
// parameters, so it waits while a record is being published (here: while
// this thread holds the record's lock) instead of reading a half-written one.
TEST(CRenderPreview, GraphicsSwitchIsReadFromAWholeRecord)
{
    PanoDef pano(0);
    CRenderPreview first(&pano); // the render thread exists before the worker runs
    std::atomic<bool> built{false};
    std::thread worker;
    {
        // Held until the end of this block. The worker's constructor needs the same lock for its
        // copy of the parameters, so it cannot finish before then.
        QMutexLocker publishing(&detectedPanoramasMutex);
        worker = std::thread([&] {
            CRenderPreview r(&pano);
            built = true;
        });
        // Gives the worker time to start and reach the lock. Without the wait in the constructor,
        // built would be true by the end of this pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(built.load());
    }
    // The join has to come after the block that holds the lock: joining inside it would wait for a
    // worker that waits for this thread.
    worker.join();
    EXPECT_TRUE(built.load());
}

// The name is the object's address as 16 hexadecimal digits with leading zeros, then the class
// name, so renderers can be told apart. The cast makes the argument match the format on platforms
// with shorter pointers.
TEST(CRenderPreview, NameCarriesTheAddress)
{
    PanoDef pano(0);
    CRenderPreview r(&pano);
    const QString expected = QString::asprintf("(0x%016llx)CRenderPreview", (unsigned long long)quintptr(&r));
    EXPECT_EQ(r.objectName(), expected);
}

// The search for the extent starts with the minimum at the top and the maximum at the bottom, so
// the first piece replaces both. Without pieces that start is returned, and a caller recognises it
// by t0 > t1.
TEST(CRenderPreview, AngularExtentOfNoPiecesIsTheInvertedRange)
{
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    double t0, t1, p0, p1;
    r.GetAngularExtent(t0, t1, p0, p1);
    EXPECT_EQ(t0, M_PI);
    EXPECT_EQ(t1, -M_PI);
    EXPECT_EQ(p0, M_PI / 2);
    EXPECT_EQ(p1, -M_PI / 2);
    r.ComputeAllRenderRange();
    r.GetAngularExtent(t0, t1, p0, p1);
    EXPECT_NEAR(t0, -80 * Deg, 3 * Deg); // -50 - 30 degrees
    EXPECT_NEAR(t1, 80 * Deg, 3 * Deg);
    EXPECT_LT(p0, 0);
    EXPECT_GT(p1, 0);
}

} // namespace

namespace {

// A renderer over a 6 x 2 output with hand-made pieces of two pictures;
// picture 2 has no piece.
struct BlendFixture
{
    PanoDef pano{0};
    // Declared after pano because it keeps a pointer to it: members are destroyed in reverse
    // order, so the definition outlives the renderer.
    CRenderPreview r{&pano};
    BlendFixture()
    {
        pano.panoWidth = 6;
        pano.panoHeight = 2;
        for (int i = 0; i < 3; ++i) {
            pano.cameras.append(VoxTest::makeCamera(40, 30, 40 * Deg, 0, 0, 0));
            pano.images.append(VoxTest::makeImageDef({}));
            pano.colorTrfs.append(ColorTrf());
        }
        pano.layers.resize(1);
        for (int i = 0; i < 3; ++i)
            pano.layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
        // Pieces are put straight into the renderer's list, so Blending can be tested without
        // reading files or projecting. They overlap in columns 1 and 2, with weights 1 and 3.
        r.renderedPieces.push_back(piece(0, 0, 2, 0.2f, 1.0f));
        r.renderedPieces.push_back(piece(1, 1, 3, 0.6f, 3.0f));
    }
    // Takes bounds from cell and extends them to two rows, then fills warpImage, the input of
    // Blending. colorImage is freed because Blending has to make it; a filled one would hide
    // whether it did.
    static RenderPiece piece(int id, int x0, int x1, float colour, float weight)
    {
        RenderPiece p = cell(x0, x1, colour, weight);
        p.id_image = id;
        p.yMax = 1;
        p.warpImage.Create(x1 - x0 + 1, 2, ZImage::RGBA, 32, true);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x <= x1 - x0; ++x) {
                float *q = pixel(p.warpImage, x, y);
                q[0] = q[1] = q[2] = colour;
                q[3] = weight;
            }
        p.colorImage.Free();
        return p;
    }
};

TEST(PreviewBlending, PlainCopiesAreBlendedByWeight)
{
    // In both of these modes the colour image is a plain copy of the warped one, so the same
    // expected values hold.
    for (int mode : {0, 3}) {
        BlendFixture f;
        f.pano.colorEqMode = mode;
        // Leaving out the blend makes sense when an earlier result can be reused. Here there is
        // none, so Blending has to switch the flag back on itself.
        f.r.flags.Blend = false; // no corrected image yet: the blend is forced
        f.r.Blending();
        EXPECT_TRUE(f.r.flags.Blend);
        ASSERT_FALSE(f.r.blendBitmap.IsEmpty());
        EXPECT_EQ(f.r.blendBitmap.Width(), 6);
        // Column 1 is covered by both pieces: (1 * 0.2 + 3 * 0.6) / 4 = 0.5. Column 5 lies beyond
        // the last piece, which ends at column 3, and stays transparent.
        EXPECT_FLOAT_EQ(pixel(f.r.blendBitmap, 1, 1)[0], 0.5f) << "mode " << mode;
        EXPECT_FLOAT_EQ(pixel(f.r.blendBitmap, 1, 1)[3], 1.0f);
        EXPECT_FLOAT_EQ(pixel(f.r.blendBitmap, 5, 0)[3], 0.0f);
        for (const RenderPiece &p : f.r.renderedPieces) {
            ASSERT_FALSE(p.colorImage.IsEmpty());
            EXPECT_EQ(pixel(p.colorImage, 0, 0)[0], pixel(p.warpImage, 0, 0)[0]);
        }
        EXPECT_FALSE(f.r.previewImage.isNull());
        EXPECT_FALSE(f.r.aborted);
    }
}

// There is one layer per picture, in picture order, even for a hidden picture or one without
// pieces, so a layer's index can be used as the picture's index.
TEST(PreviewBlending, LayersKeepHiddenPicturesInTheirBoxAndEmptyOnesWithoutBitmap)
{
    BlendFixture f;
    f.pano.layers[0].images[1].preview = 0; // picture 1 hidden
    f.r.Blending();
    ASSERT_EQ(f.r.layers.size(), 3);
    const LayerDef &shown = f.r.layers[0];
    EXPECT_EQ(shown.x, 0);
    EXPECT_EQ(shown.width, 3);
    EXPECT_EQ(shown.height, 2);
    ASSERT_TRUE(shown.bitmap);
    EXPECT_EQ(shown.bitmap->PixelAddress(0, 0)[0], 51); // 0.2 * 255
    EXPECT_EQ(shown.bitmap->PixelAddress(0, 0)[3], 255);
    // A hidden picture keeps its place and size from its piece, columns 1 to 3, and gets a bitmap
    // that is fully transparent. The costly part, the colour correction, is left out.
    const LayerDef &hidden = f.r.layers[1];
    EXPECT_EQ(hidden.x, 1);
    EXPECT_EQ(hidden.width, 3);
    ASSERT_EQ(hidden.rects.size(), 1);
    EXPECT_EQ(hidden.rects[0].x1, 3.0f);
    ASSERT_TRUE(hidden.bitmap);
    EXPECT_EQ(hidden.bitmap->PixelAddress(0, 0)[3], 0);      // not painted
    EXPECT_TRUE(f.r.renderedPieces[1].colorImage.IsEmpty()); // not corrected
    // Without pieces there is no box to give, so the layer is present with zero size and no
    // bitmap; readers have to test the bitmap before using it.
    const LayerDef &none = f.r.layers[2];
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_FALSE(none.bitmap);
    EXPECT_TRUE(none.picture.isNull());
    // Each bitmap also comes ready to draw: premultiplied, the same pixels.
    for (const LayerDef *l : {&shown, &hidden}) {
        // The ready picture is compared with a conversion made from the bitmap here, so the two
        // forms of a layer cannot drift apart.
        ASSERT_EQ(l->picture.format(), QImage::Format_ARGB32_Premultiplied);
        QImage expected;
        l->bitmap->ToQImage(expected);
        EXPECT_EQ(l->picture, expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    EXPECT_EQ(shown.picture.pixel(0, 0), qRgba(51, 51, 51, 255));
    EXPECT_EQ(qAlpha(hidden.picture.pixel(0, 0)), 0);
    // Only picture 0 is blended.
    EXPECT_FLOAT_EQ(pixel(f.r.blendBitmap, 1, 0)[0], 0.2f);
    // Column 3 is covered by the hidden picture 1 alone, so it has to stay empty in the blend as
    // well.
    EXPECT_FLOAT_EQ(pixel(f.r.blendBitmap, 3, 0)[3], 0.0f);
}

// With nothing to show the blend still yields an image, 800 x 400 instead of the fixture's 6 x 2,
// so later steps need no case for an empty one. Pixel (10, 10) exists only at the larger size.
TEST(PreviewBlending, NoVisibleCellGivesTransparentBlack)
{
    BlendFixture f;
    for (BlendedLayerImage &e : f.pano.layers[0].images)
        e.preview = 0;
    f.r.Blending();
    ASSERT_FALSE(f.r.blendBitmap.IsEmpty());
    EXPECT_EQ(f.r.blendBitmap.Width(), 800);
    EXPECT_EQ(f.r.blendBitmap.Height(), 400);
    EXPECT_EQ(pixel(f.r.blendBitmap, 10, 10)[3], 0.0f);
}

} // namespace

namespace {

TEST(CRenderPreview, AbortEndsTheRunThroughFinish)
{
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    fx.pano.automationFlags() = 1 | 2 | 16;
    // The direct connection runs Abort at the moment the stage is announced, in the thread that
    // emits it. A queued one would wait for the event loop and could come after the run. Giving r
    // as the context makes it the receiver, which the disconnect below relies on.
    QObject::connect(
        &r, QOverload<int, int, QString>::of(&CRenderPreview::ProgressNextStage), &r,
        [&r](int, int, QString) { r.Abort(); }, Qt::DirectConnection);
    QSignalSpy closed(&r, SIGNAL(ProgressClose()));
    r.SetFlags(piecesFlags());
    r.RenderOnThread();
    EXPECT_TRUE(r.aborted);
    // An aborted run takes the same way out as a completed one: progress is closed once and a
    // timing report is made, marked as aborted.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(r.timingText.contains("TIMING RenderPreview : aborted : "));
    EXPECT_TRUE(r.timingText.contains("==============================\n"));
    EXPECT_EQ(fx.pano.automationFlags(), uint32_t(1 | 2 | 16)); // left for the repeated run
    EXPECT_LE(r.renderedPieces.size(), 1u);                     // stopped after the first piece
    // The next run clears the flag and completes.
    QObject::disconnect(&r, nullptr, &r, nullptr);
    r.SetFlags(piecesFlags());
    fx.pano.automationFlags() = 0;
    r.RenderOnThread();
    EXPECT_FALSE(r.aborted);
    // Three pictures give at least one piece each, so fewer would mean that pieces of the aborted
    // run were taken for a complete set.
    EXPECT_GE(r.renderedPieces.size(), 3u);
}

} // namespace

namespace {

// With a crop pending, the first pass finds the extent and a second renders the cropped panorama.
// Progress is opened once for both, with two groups of four weights.
TEST(CRenderPreview, AutomaticCropRunsASecondPassUnlessInteractive)
{
    struct Case
    {
        bool rtp;
        const char *weights;
        int pixelStages;
    };
    const Case cases[] = {
        {false, "10 100 100 100 10 100 100 100", 2},
        {true, "10 100 100 100 10 100 100 100", 1}, // the weights follow the pending crop
    };
    for (const Case &c : cases) {
        RendererFixture fx;
        CRenderPreview r(&fx.pano);
        // The requests add up to 23. After the run the value is 4: three bits are cleared as done
        // and this one is left standing.
        fx.pano.automationFlags() = 1 | 2 | 4 | 16;
        QSignalSpy opened(&r, SIGNAL(ProgressOpen(QString, QString)));
        QSignalSpy stages(&r, SIGNAL(ProgressNextStage(int, int, QString)));
        PreviewRenderFlags f = piecesFlags();
        f.RTP = c.rtp;
        r.SetFlags(f);
        r.RenderOnThread();
        ASSERT_EQ(opened.count(), 1);
        EXPECT_EQ(opened[0][0].toString(), c.weights);
        int pixelStages = 0;
        for (const QList<QVariant> &s : stages)
            pixelStages += s[2].toString() == "Pixel projection";
        EXPECT_EQ(pixelStages, c.pixelStages) << "RTP " << c.rtp;
        EXPECT_EQ(fx.pano.automationFlags(), 4u); // crop, colour and levels requests done
        EXPECT_FALSE(r.aborted);
    }
}

} // namespace

namespace {

// Every kind of exception that ends a render is reported, never ending the
// process; only a ZException brings its own location.
TEST(CRenderPreview, EveryExceptionKindIsReportedWithItsLocation)
{
    // The location reported for failures that carry none of their own: the place where the render
    // thread catches them.
    const QString thread = QStringLiteral("File: \"RenderPreview\" Line: 91");
    const struct
    {
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {std::make_exception_ptr(ZException("Bad nCols,nRows", ZLOC("RenderPreview2", 59))),
         "Exception Bad nCols,nRows in File: \"RenderPreview2\" Line: 59"},
        {std::make_exception_ptr(std::runtime_error("bad size")), "Exception bad size in " + thread},
        {std::make_exception_ptr(42), "Unknown exception in " + thread},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RenderFailureText(c.failure), c.text);
}

// A render that ends in an exception makes no timing report; what it timed
// does not reach the report of the next render.
TEST(CRenderPreview, AFailedRenderLeavesNoTimeToTheNextReport)
{
    RendererFixture fx;
    PanoDef other(0);
    for (int i = 0; i < 3; ++i) {
        other.images.append(fx.pano.images[i]);
        other.cameras.append(fx.pano.cameras[i]);
    }
    other.projection = 0;
    other.fitMode() = 0;
    // The same zero-width crop as in EmptyOutputSizeThrows, this time reached through the render
    // thread.
    other.x_nMin = other.x_nMax = 0.5; // no output size: the pieces' render throws
    CRenderPreview failing(&other);
    failing.SetFlags(piecesFlags());
    failing.RenderOnThread();
    // Makes sure the first render really failed; if it had succeeded, the zeros below would prove
    // nothing.
    ASSERT_FALSE(failing.lastErrorText().isEmpty());

    CRenderPreview next(&fx.pano);
    PreviewRenderFlags f;
    // A skipped run does no work that could be timed, so any time other than zero in its report
    // must come from the failed render before it.
    f.SkipAll = true;
    next.SetFlags(f);
    next.RenderOnThread();
    EXPECT_TRUE(next.timingText.contains("  RenderPieces      : 0 ns\n")) << qPrintable(next.timingText);
    EXPECT_TRUE(next.timingText.contains("  ComputePosition   : 0 ns\n")) << qPrintable(next.timingText);
}

TEST(CRenderPreview, RenderErrorsReachTheRendererOfTheJob)
{
    RendererFixture fx;
    // Made first on purpose: the error has to go to the renderer whose job failed, not to the one
    // that was there when the thread began.
    CRenderPreview first(&fx.pano); // the thread may have been made by another renderer
    PanoDef other(0);
    for (int i = 0; i < 3; ++i) {
        other.images.append(fx.pano.images[i]);
        other.cameras.append(fx.pano.cameras[i]);
    }
    other.projection = 0;
    other.fitMode() = 0;
    other.x_nMin = other.x_nMax = 0.5; // no output size
    CRenderPreview failing(&other);
    failing.SetFlags(piecesFlags());
    failing.RenderOnThread();
    EXPECT_EQ(failing.lastErrorText(), "Exception Bad nCols,nRows in File: \"RenderPreview2\" Line: 59");
    EXPECT_TRUE(first.lastErrorText().isEmpty());

    PreviewRenderFlags v;
    v.Verticales = true;
    first.SetFlags(v);
    // Takes the request back before a run has picked it up; no render comes between SetFlags and
    // this call.
    first.ClearPendingVerticales();
    EXPECT_FALSE(first.PendingFlags().Verticales);
}

} // namespace

namespace {

// The kernel's thread count for one test, put back afterwards.
struct KernelThreads
{
    // Member initialisers run before the constructor's body, so both old counts are read before
    // the new ones are set.
    const int saved = ZTools::threadCount();
    const int savedCores = ZTools::coreCount();
    explicit KernelThreads(int n) { ZTools::setThreadCounts(n, n); }
    // Runs at the end of the scope, also when a failed ASSERT returns early, so the thread count
    // does not leak into other tests.
    ~KernelThreads() { ZTools::setThreadCounts(saved, savedCores); }
};

// Levels that move every channel, with gammas that are not 1.
void setTestLevels(ColorHistogram &h)
{
    h.SetRLevels(0.1f, 0.9f, 0.8f);
    h.SetGLevels(0.05f, 0.7f, 1.0f);
    h.SetBLevels(0.2f, 1.0f, 1.6f);
    h.SetHLevels(0.02f, 0.95f, 1.2f);
}

// Compares bytes row by row over the used width, so padding at the end of a row does not count.
// Float images must match bit for bit, without a tolerance. The sizes are checked first, as the
// loop would otherwise read past the smaller image.
bool samePixels(const ZImage &a, const ZImage &b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BytesPerPixel() != b.BytesPerPixel())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.PixelAddress(0, y), b.PixelAddress(0, y), size_t(a.Width() * a.BytesPerPixel())) != 0)
            return false;
    return true;
}

// A levels change handed over as a bare request (no blending) gives the
// pixels a whole render at those levels gives: preview, float preview and
// every layer, on one kernel thread and on several.
TEST(CRenderPreview, BareRequestAfterALevelsChangeMatchesAWholeRender)
{
    for (int threads : {1, 4}) {
        // Declared before the fixtures and renderers of the round, so it is destroyed after them
        // and the count stays fixed while they exist.
        KernelThreads kernel(threads);
        RendererFixture whole;
        // Here the levels are in place before the first render; the second fixture gets the same
        // ones after its first render, and the two must end up equal.
        setTestLevels(whole.pano.colorHisto);
        CRenderPreview reference(&whole.pano);
        reference.SetFlags(piecesFlags());
        reference.RenderOnThread();
        ASSERT_FALSE(reference.aborted);

        RendererFixture edited;
        CRenderPreview r(&edited.pano);
        r.SetFlags(piecesFlags());
        r.RenderOnThread();
        ASSERT_FALSE(r.aborted);
        const QImage before = r.previewImage;
        setTestLevels(edited.pano.colorHisto);
        PreviewRenderFlags bare;
        // Neither the pieces nor the blend is asked for, so the run has to start from the blended
        // image it kept and apply the new levels to that.
        bare.Blend = false;
        r.SetFlags(bare);
        r.RenderOnThread();
        ASSERT_FALSE(r.aborted);
        EXPECT_TRUE(r.timingText.contains("\n    B2_Blend        : 0 ns / 0\n")) << "nothing blended again";
        // Guards the comparison below: if the levels changed nothing, two equal previews would say
        // nothing about the bare request.
        EXPECT_NE(r.previewImage, before) << "the levels changed the preview";
        EXPECT_EQ(r.previewImage, reference.previewImage) << threads << " threads";
        EXPECT_TRUE(samePixels(r.floatPreview, reference.floatPreview));
        ASSERT_EQ(r.layers.size(), reference.layers.size());
        for (int i = 0; i < r.layers.size(); ++i) {
            ASSERT_TRUE(r.layers[i].bitmap && reference.layers[i].bitmap);
            EXPECT_TRUE(samePixels(*r.layers[i].bitmap, *reference.layers[i].bitmap)) << "layer " << i;
        }
        // The histogram belongs to the result too: a bare run has to leave the same counts in
        // every bin as a whole render.
        for (int t = 0; t < ColorHistogram::kCountTables; ++t)
            for (int bin = 0; bin < ColorHistogram::kBins; ++bin)
                ASSERT_EQ(edited.pano.colorHisto.Count(t, bin), whole.pano.colorHisto.Count(t, bin)) << t << " " << bin;
    }
}

// The controller and the editor's views keep the layer pictures of the last
// run while the next one renders: neither a bare run nor a blending run
// paints into them or frees them.
TEST(CRenderPreview, LayerPicturesHandedOutStayAsTheyWere)
{
    RendererFixture fx;
    CRenderPreview r(&fx.pano);
    r.SetFlags(piecesFlags());
    r.RenderOnThread();
    // Copying the layers copies their bitmap handles, not the pixels, so a render that painted
    // into its old bitmaps would change these as well.
    const QVector<LayerDef> held = r.layers; // what the controller copies
    std::vector<ZImage> pixels;
    // Copies of the pixels themselves, as the reference for what the held layers must still show.
    for (const LayerDef &l : held)
        pixels.push_back(*l.bitmap);
    setTestLevels(fx.pano.colorHisto);
    PreviewRenderFlags bare;
    bare.Blend = false;
    r.SetFlags(bare);
    r.RenderOnThread();
    // Default flags blend again from the pieces of the first run, since RenderPieces is not set.
    // Both ways of making new layers are thus tried on the held ones.
    PreviewRenderFlags blend;
    r.SetFlags(blend);
    r.RenderOnThread();
    for (int i = 0; i < held.size(); ++i) {
        ASSERT_FALSE(held[i].bitmap->IsEmpty()) << "layer " << i;
        EXPECT_TRUE(samePixels(*held[i].bitmap, pixels[size_t(i)])) << "layer " << i;
        // The renderer's current layers must differ, which shows that the later runs did repaint
        // with the new levels and did so in other bitmaps.
        EXPECT_FALSE(samePixels(*r.layers[i].bitmap, pixels[size_t(i)])) << "the renderer's own layer " << i;
    }
}

} // namespace
