// Levels, pickers and tone mapping of the float preview.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/PhotoreceptorToneMap.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/colour/ColorHistogram.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs the pickers, histogram, levels and tone mapping on tiny images whose results can be worked
// out by hand. Each test fills an image through setPixel or ramp, passes it to the function, which
// works on it in place, and reads single channels back through px. Since px views a pixel's bytes
// as floats, the images must be made as 32-bit RGBA. Settings and measured constants travel beside
// the image in a PanoDef, ColorHistogram or FilterDatas, and several tests check what was written
// there too.
float *px(const ZImage &image, int x, int y) { return reinterpret_cast<float *>(image.PixelAddress(x, y)); }

void setPixel(ZImage &image, int x, int y, float r, float g, float b, float a)
{
    float *p = px(image, x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// Pixel (x, y) of a 4 x 4 image holds (x + 4y) / 16 in every channel.
ZImage ramp()
{
    ZImage image(4, 4, ZImage::RGBA, 32, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float v = float(x + 4 * y) / 16.0f;
            // Blue gets half the value of red and green, which is why the picker test expects half
            // the mean in busermin. Alpha is 1, so every pixel counts as opaque.
            setPixel(image, x, y, v, v, v * 0.5f, 1.0f);
        }
    return image;
}

TEST(PreviewPickers, MeanOfTheNeighbourhoodOrNothingAtTheBorder)
{
    struct Case
    {
        float x, y;
        bool changes;
        float mean;
    };
    // The mean is taken over 3 x 3 pixels, so a pick at column or row 0 or 3 would reach outside
    // the 4 x 4 image and must leave the levels at 0 and 1. Around (2, 2) the mean of x + 4y is 2
    // + 8 = 10.
    const Case cases[] = {
        {1.0f, 1.0f, true, 5.0f / 16.0f},  // pixels (0..2, 0..2): mean of x + 4y = 1 + 4
        {2.7f, 2.2f, true, 10.0f / 16.0f}, // truncated to (2, 2)
        {0.0f, 1.0f, false, 0.0f},         {3.0f, 1.0f, false, 0.0f},
        {1.0f, 0.0f, false, 0.0f},         {1.0f, 3.0f, false, 0.0f},
    };
    for (const Case &c : cases) {
        PanoDef pano(0);
        pano.colorHisto.SetUnitRange();
        const ZImage image = ramp();
        CRenderPreview::PickDarkPoint(pano, image, c.x, c.y);
        // Both picks go to the same definition, so the checks on the minimum also show that
        // picking white leaves the dark point alone.
        CRenderPreview::PickWhitePoint(pano, image, c.x, c.y);
        // Picked levels are expected as fractions of this span, 257/256: the mean 5/16 is stored
        // as 80/257, about 0.3113.
        const float span = 1.00390625f;
        EXPECT_FLOAT_EQ(pano.colorHisto.rusermin, c.changes ? c.mean / span : 0.0f) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(pano.colorHisto.busermin, c.changes ? 0.5f * c.mean / span : 0.0f);
        EXPECT_FLOAT_EQ(pano.colorHisto.gusermax, c.changes ? c.mean / span : 1.0f);
    }
}

TEST(PreviewLevels, TransparentPixelsAreNeitherCountedNorChanged)
{
    ColorHistogram h;
    h.SetUnitRange();
    h.SetRLevels(0.25f, 0.75f, 1.0f);
    ZImage image(2, 1, ZImage::RGBA, 32, true);
    setPixel(image, 0, 0, 0.5f, 0.5f, 0.5f, 1.0f);
    setPixel(image, 1, 0, 0.5f, 0.5f, 0.5f, 0.0f);
    CRenderPreview::CountHistogram(image, h, nullptr);
    int counted = 0;
    // Two pixels of equal colour went in, so a total of 1 means the one with alpha 0 was skipped.
    for (int bin = 0; bin < ColorHistogram::kBins; ++bin)
        counted += h.Count(0, bin);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(px(image, 0, 0)[0], 0.5f); // counting does not change

    CRenderPreview::ApplyLevels(image, h, nullptr);
    EXPECT_NE(px(image, 0, 0)[0], 0.5f);
    EXPECT_EQ(px(image, 1, 0)[0], 0.5f);
    EXPECT_EQ(px(image, 1, 0)[3], 0.0f);

    // The histogram still holds the red count from above, so zeros in all red bins also show that
    // each counting pass starts afresh instead of adding up.
    ZImage empty(3, 3, ZImage::RGBA, 32, true);
    CRenderPreview::CountHistogram(empty, h, nullptr);
    for (int bin = 0; bin < ColorHistogram::kBins; ++bin)
        ASSERT_EQ(h.Count(0, bin), 0);
}

TEST(PreviewLevels, AbortStopsAfterTheFirstLine)
{
    ColorHistogram h;
    h.SetUnitRange();
    h.SetRLevels(0.25f, 0.75f, 1.0f);
    ZImage image = ramp();
    // The flag is raised before the call, yet row 0 is still processed: 2/16 changes there, while
    // (2 + 4) / 16 = 6/16 in row 1 stays.
    const std::atomic<bool> abort{true};
    CRenderPreview::ApplyLevels(image, h, &abort);
    EXPECT_NE(px(image, 2, 0)[0], 2.0f / 16.0f);
    EXPECT_EQ(px(image, 2, 1)[0], 6.0f / 16.0f);
}

TEST(ToneMap, Rh02WhitePointAndKey)
{
    FilterDatas rec;
    rec.RH02Key = 0.18f;
    // The scale factor is the reciprocal of the key, so their product is 1 and the pixel values
    // enter the curve unscaled. Each channel v then becomes v * (1 + v / white^2) / (1 + v), which
    // for v = 2 and white 2 is 2 * 1.5 / 3 = 1.
    rec.RH02ScaleFactor = 1.0f / 0.18f; // b = 1
    rec.RH02White = 2.0f;
    ZImage image(1, 1, ZImage::RGBA, 32, true);
    setPixel(image, 0, 0, 2.0f, 0.0f, 1.0f, 0.5f);
    ToneMapRH02Apply(image, rec);
    EXPECT_FLOAT_EQ(px(image, 0, 0)[0], 1.0f); // 2 * 1.5 / 3
    EXPECT_FLOAT_EQ(px(image, 0, 0)[1], 0.0f);
    EXPECT_FLOAT_EQ(px(image, 0, 0)[2], 1.25f / 2); // 1 * 1.25 / 2
    EXPECT_FLOAT_EQ(px(image, 0, 0)[3], 0.5f);

    // Default white: the brightest grey level maps to 1.
    FilterDatas d;
    ZImage grey(2, 1, ZImage::RGBA, 32, true);
    setPixel(grey, 0, 0, 0.5f, 0.5f, 0.5f, 1.0f);
    setPixel(grey, 1, 0, 4.0f, 4.0f, 4.0f, 1.0f);
    // Unlike the direct Apply call above, this entry point measures the image first and writes the
    // maximum it finds into the record.
    PhotoreceptorToneMap(1, &d, grey);
    EXPECT_FLOAT_EQ(d.RH02MaxValue, 4.0f);
    EXPECT_NEAR(px(grey, 1, 0)[0], 1.0f, 1e-5);
}

TEST(ToneMap, Rh04ConstantsAndRenormalisation)
{
    ZImage image(4, 1, ZImage::RGBA, 32, true);
    setPixel(image, 0, 0, 0.01f, 0.01f, 0.01f, 1.0f);
    setPixel(image, 1, 0, 1.0f, 1.0f, 1.0f, 1.0f);
    setPixel(image, 2, 0, 100.0f, 100.0f, 100.0f, 1.0f);
    // If this pixel were measured, the geometric mean of the luminances would rise from 1 to the
    // fourth root of 7, about 1.63.
    setPixel(image, 3, 0, 7.0f, 7.0f, 7.0f, 0.0f); // transparent: not measured
    FilterDatas rec;
    // Stats must come before Apply, which renormalises with the minimum and maximum response
    // stored here. The world luminance is a logarithmic mean: 0.01, 1 and 100 average to 1.
    ToneMapRH04Stats(image, rec);
    EXPECT_NEAR(rec.RH04MinLum, 0.01f, 1e-6);
    EXPECT_NEAR(rec.RH04MaxLum, 100.0f, 1e-3);
    EXPECT_NEAR(rec.RH04WorldLum, 1.0f, 1e-3);
    // k = 0.5: m = 0.3 + 0.7 * 0.5^1.4; the response of v = L = 1.
    const float m = 0.3f + 0.7f * std::pow(0.5f, 1.4f);
    // One to any power is 1, so the bound below is 1 / (1 + 1) = 0.5, the response of the middle
    // pixel; the brightest one must exceed it.
    const float sigma1 = std::pow(1.0f, m);
    EXPECT_GT(rec.RH04MaxCol, 1.0f / (1.0f + sigma1));
    ToneMapRH04Apply(image, rec);
    // Renormalising stretches the measured responses to 0..1, so the darkest opaque pixel lands on
    // 0 and the brightest on 1.
    EXPECT_NEAR(px(image, 0, 0)[0], 0.0f, 1e-6);
    EXPECT_NEAR(px(image, 2, 0)[0], 1.0f, 1e-6);
    const float r1 = 1.0f / (1.0f + std::pow(1.0f * 1.0f, m));
    EXPECT_NEAR(px(image, 1, 0)[0], (r1 - rec.RH04MinCol) / (rec.RH04MaxCol - rec.RH04MinCol), 1e-3);
    EXPECT_EQ(px(image, 3, 0)[3], 0.0f);
}

TEST(ToneMap, ModeThreeEmptyAndSingleColourLeaveTheImage)
{
    struct Case
    {
        int mode;
        float r, g, b, a;
    };
    const Case cases[] = {
        {3, 2.0f, 1.0f, 0.5f, 1.0f},                              // both bits: no tone mapping
        {0, 2.0f, 1.0f, 0.5f, 1.0f}, {1, 2.0f, 1.0f, 0.5f, 0.0f}, // nothing to measure
        {2, 2.0f, 1.0f, 0.5f, 0.0f}, {2, 0.5f, 0.5f, 0.5f, 1.0f}, // one colour: no span to renormalise by
    };
    for (const Case &c : cases) {
        FilterDatas rec;
        // A marker value: modes 3 and 0 must leave it as it is, which the end of the loop checks.
        // For modes 1 and 2 the record is not checked.
        rec.RH02ScaleFactor = 9.0f;
        ZImage image(1, 1, ZImage::RGBA, 32, true);
        setPixel(image, 0, 0, c.r, c.g, c.b, c.a);
        PhotoreceptorToneMap(c.mode, &rec, image);
        EXPECT_EQ(px(image, 0, 0)[0], c.r) << "mode " << c.mode;
        EXPECT_EQ(px(image, 0, 0)[2], c.b) << "mode " << c.mode;
        // Guards the degenerate cases: with one colour the largest and smallest response coincide,
        // and dividing by their difference would give a NaN or an infinity.
        EXPECT_TRUE(std::isfinite(px(image, 0, 0)[1]));
        if (c.mode == 3 || c.mode == 0) {
            EXPECT_EQ(rec.RH02ScaleFactor, 9.0f);
        }
    }
}

} // namespace

namespace {

// A grey ramp from 0.01 to 10 (64 steps, geometric) mapped with key 0.18 and
// the default white; the expected values are those of pfstmo's Reinhard 2002
// operator (pfstmo_reinhard02 -k 0.18) on the same ramp, which maps luminance
// and so agrees with the per-channel form on grey.
TEST(ToneMap, Rh02AgreesWithTheReferenceOperatorOnGrey)
{
    ZImage image(64, 1, ZImage::RGBA, 32, true);
    for (int x = 0; x < 64; ++x) {
        const float v = float(0.01 * std::exp(x / 63.0 * std::log(1000.0)));
        setPixel(image, x, 0, v, v, v, 1.0f);
    }
    FilterDatas rec;
    PhotoreceptorToneMap(1, &rec, image);
    struct Expect
    {
        int x;
        float v;
    };
    // Four samples along the curve: the inputs are 0.01, about 0.193, about 1.39 and 10. The last
    // is the brightest, hence the default white, and maps to 1.
    const Expect expect[] = {{0, 0.0056600310f}, {27, 0.0993381441f}, {45, 0.4523701072f}, {63, 1.0f}};
    for (const Expect &e : expect)
        EXPECT_NEAR(px(image, e.x, 0)[1], e.v, 2e-6f) << e.x;
}

} // namespace
