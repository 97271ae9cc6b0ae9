/*
 * Checks a colour histogram that counts float samples per channel and turns black, white and gamma
 * levels into lookup tables. The range (hmin to hmax) maps a value onto the bins, user levels are
 * fractions of that range, and UpdateTables turns both into the tables that Lookup reads. Counts
 * can set the levels through AutoLevels, and an image can set the range. The last test holds the
 * bulk CountPixels to the results of the single-value calls.
 */
#include "ZImage/colour/ColorHistogram.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(ColorHistogram, NewHistogram)
{
    ColorHistogram h;
    // 20536 is 24 bytes more than three tables of 1024 floats plus 8 * 257 four-byte counts (12288
    // + 8224 = 20512), so a changed table size or bin count shows here.
    EXPECT_EQ(h.MemorySize(), 20536);
    EXPECT_EQ(h.hmin, 1e-10f);
    EXPECT_EQ(h.hmax, 1.0f);
    for (int t = 0; t < 8; ++t)
        for (int b = 0; b < 257; ++b)
            ASSERT_EQ(h.Count(t, b), 0);
    EXPECT_EQ(h.Table(0)[1023], 1.0f);
    EXPECT_EQ(h.Table(2)[511], 511.0f / 1023.0f);
}

TEST(ColorHistogram, CountingRightAfterConstruction)
{
    ColorHistogram h;
    // Counting has to work without a call of UpdateTables. 0.5 falls into bin int(0.5 * 255) =
    // 127, both in the channel's own table and in table 3, which channel 1 also adds to below.
    EXPECT_FLOAT_EQ(h.CountValue0(0.5f), 0.5f);
    EXPECT_EQ(h.Count(0, 127), 1);
    EXPECT_EQ(h.Count(3, 127), 1);

    // Zero lies below hmin. It comes back as about 1e-10 and stays out of the channel's own table,
    // yet it adds to bin 0 of table 3.
    const float z = h.CountValue0(0.0f);
    EXPECT_NEAR(z, 1e-10f, 1e-15f);
    EXPECT_EQ(h.Count(0, 0), 0);
    EXPECT_EQ(h.Count(3, 0), 1);

    EXPECT_EQ(h.CountValue1(1.0f), 1.0f);
    EXPECT_EQ(h.Count(1, 255), 1);
    EXPECT_EQ(h.Count(3, 255), 1);

    // Beyond 256/255 of the range and NaN count nowhere; bin 256 never grows.
    h.CountValue2(1.0f + 1.0f / 255.0f + 1e-6f);
    h.CountValue2(NAN);
    h.CountValue2(1e30f);
    int blue = 0;
    for (int b = 0; b < 257; ++b)
        blue += h.Count(2, b);
    EXPECT_EQ(blue, 0);
    EXPECT_EQ(h.Count(3, 256), 0);

    h.ClearCounts();
    EXPECT_EQ(h.Count(3, 255), 0);
}

TEST(ColorHistogram, LevelSettersKeepMinusOne)
{
    ColorHistogram h;
    // A level of -1 keeps the current value, so only the maximum changes here.
    h.SetGLevels(-1.0f, 0.8f, -1.0f);
    EXPECT_EQ(h.gusermin, 0.0f);
    EXPECT_EQ(h.gusermax, 0.8f);
    EXPECT_EQ(h.ggamma, 1.0f);
    h.SetHLevels(0.1f, -1.0f, 2.0f);
    EXPECT_EQ(h.husermin, 0.1f);
    EXPECT_EQ(h.husermax, 1.0f);
    EXPECT_EQ(h.hgamma, 2.0f);

    // SetUserMinima and SetUserMaxima take values in units of the range and store fractions of it,
    // so the range must be set first. With a range of 1 to 3, the value 2 becomes (2 - 1) / 2 =
    // 0.5.
    h.SetRange(0.0f, 1.0f);
    h.SetUserMinima(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(h.rusermin, 0.25f);
    EXPECT_EQ(h.gusermin, 0.5f);
    EXPECT_EQ(h.busermin, 0.75f);
    h.SetRange(1.0f, 3.0f);
    h.SetUserMaxima(2.0f, 3.0f, 1.0f);
    EXPECT_EQ(h.rusermax, 0.5f);
    EXPECT_EQ(h.gusermax, 1.0f);
    EXPECT_EQ(h.busermax, 0.0f);

    h.ResetRange();
    EXPECT_EQ(h.hmin, 0.0f);
    EXPECT_EQ(h.hmax, 1.00390625f);
    EXPECT_EQ(h.rangeWidth, 1.00390625f);
}

TEST(ColorHistogram, UpdateTablesFromRedLevels)
{
    ColorHistogram h;
    h.SetRange(0.0f, 1.0f);
    h.SetRLevels(0.2f, 0.6f, 1.0f);
    h.UpdateTables();
    EXPECT_FLOAT_EQ(h.Minimum(0), 0.2f);
    EXPECT_FLOAT_EQ(h.Maximum(0), 0.6f);
    EXPECT_NEAR(h.Table(0)[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(h.Table(0)[1023], 1.0f);
    // Red maps 0.2 to 0 and 0.6 to 1, so 0.4 gives (0.4 - 0.2) / 0.4 = 0.5. Green kept its default
    // levels and passes 0.3 through.
    EXPECT_NEAR(h.Lookup(0, 0.4f), 0.5f, 1e-5f);
    EXPECT_NEAR(h.Lookup(0, 0.1f), 0.0f, 1e-6f);
    EXPECT_NEAR(h.Lookup(1, 0.3f), 0.3f, 1e-5f);

    // Equal user levels and an empty range never give NaN.
    h.SetGLevels(0.5f, 0.5f, 1.0f);
    h.SetRange(0.5f, 0.5f);
    h.UpdateTables();
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_FALSE(std::isnan(h.Table(c)[i])) << c << " " << i;
    EXPECT_FALSE(std::isnan(h.CountValue1(0.5f)));
}

TEST(ColorHistogram, AutoLevelsPerChannelAndLinked)
{
    ColorHistogram h;
    h.SetRange(0.0f, 1.0f);
    // Writes straight into counts so that the bins are known exactly: 191 bins of 3 samples make
    // 573 per table.
    auto fill = [&](int table) {
        for (int b = 10; b <= 200; ++b)
            h.counts[table][b] = 3;
    };
    fill(0);
    // Per channel, a level lies one bin inside the bin where the running count first exceeds the
    // allowed share. With a share of 0 that happens at bin 10 from below and bin 200 from above,
    // hence 11 and 199.
    h.AutoLevels(true, 0.0f, 0.0f);
    EXPECT_EQ(h.rusermin, 11.0f / 256.0f);
    EXPECT_EQ(h.rusermax, 199.0f / 256.0f);
    EXPECT_EQ(h.gusermin, 0.0f); // empty tables change nothing
    EXPECT_EQ(h.gusermax, 1.0f);

    fill(1);
    fill(2);
    // Linked, red and blue share a black level of bin 10 itself, not 11, while white stays one bin
    // inside at 199.
    h.AutoLevels(false, 0.0f, 0.0f);
    EXPECT_EQ(h.rusermin, 10.0f / 256.0f);
    EXPECT_EQ(h.busermin, 10.0f / 256.0f);
    EXPECT_EQ(h.gusermax, 199.0f / 256.0f);

    // One per cent of 573 samples is 5: the black level moves past bin 11.
    h.AutoLevels(true, 0.01f, 0.01f);
    // Bin 10 brings the running count to 3 and bin 11 to 6, which exceeds 5, so black is 12; bin
    // 199 does the same from above.
    EXPECT_EQ(h.rusermin, 12.0f / 256.0f);
    EXPECT_EQ(h.rusermax, 198.0f / 256.0f);

    // A fraction whose product does not fit an int32: black 0, white 1.
    h.AutoLevels(true, 1e30f, NAN);
    EXPECT_EQ(h.rusermin, 0.0f);
    EXPECT_EQ(h.rusermax, 1.0f);
}

TEST(ColorHistogram, RangeFromImage)
{
    ColorHistogram h;
    // Three pixels: visible (0.2, 0.5, 0), invisible bright one, visible black.
    std::vector<float> px = {0.2f, 0.5f, 0.0f, 1.0f, 9.0f, 9.0f, 9.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // The strides are in bytes: 48 a line, 16 a pixel. Colour values of 0 do not lower the
    // minimum, so hmin is 0.2 despite the visible black pixel, and the pixel with alpha 0 does not
    // raise the maximum to 9.
    h.SetRangeFromImage(px.data(), 3, 1, 48, 16);
    EXPECT_EQ(h.hmin, 0.2f);
    EXPECT_EQ(h.hmax, 0.5f + (0.5f - 0.2f) * 0.0078125f);
    EXPECT_EQ(h.rangeWidth, h.hmax - 0.2f);

    std::vector<float> none = {0.0f, 0.0f, 0.0f, 1.0f};
    // With no usable colour value the search limits remain, 1e10 and -1e10, and the usual widening
    // by 1/128 of the width gives -1e10 - 2e10 / 128 = -1.015625e10.
    h.SetRangeFromImage(none.data(), 1, 1, 16, 16);
    EXPECT_EQ(h.hmin, 1e10f);
    EXPECT_EQ(h.hmax, -1.015625e10f);
    EXPECT_EQ(h.rangeWidth, -2.015625e10f);
}

TEST(ColorHistogram, AssignmentCopiesEverything)
{
    ColorHistogram a, b;
    a.SetRange(0.1f, 2.0f);
    a.SetBLevels(0.1f, 0.9f, 1.5f);
    a.scaleMode = 1;
    a.flag2 = false;
    a.CountValue0(0.5f);
    a.counts[6][4] = 17;
    a.UpdateTables();
    b = a;
    EXPECT_EQ(b.hmax, 2.0f);
    EXPECT_EQ(b.bgamma, 1.5f);
    EXPECT_EQ(b.scaleMode, 1);
    EXPECT_FALSE(b.flag2);
    EXPECT_EQ(b.counts[6][4], 17);
    // UpdateTables is not called on b, so equal entries mean that the tables themselves were
    // copied.
    EXPECT_EQ(b.Table(2)[300], a.Table(2)[300]);
    EXPECT_EQ(b.Minimum(2), a.Minimum(2));
}

TEST(ColorHistogram, RangeFromZImageNeedsFloatRgba)
{
    ColorHistogram h;
    ZImage image(2, 2, ZImage::RGBA, 32, true);
    float *p = reinterpret_cast<float *>(image.PixelAddress(1, 1));
    p[0] = 0.25f;
    p[1] = 0.75f;
    p[3] = 1.0f;
    h.SetRangeFromImage(image);
    EXPECT_EQ(h.hmin, 0.25f);
    EXPECT_EQ(h.hmax, 0.75f + 0.5f * 0.0078125f);
    ZImage rgb(2, 2, ZImage::RGB, 32, true);
    EXPECT_THROW(h.SetRangeFromImage(rgb), ZException);
}

// A run of pixels counted (and levelled) at once gives the counts and values
// of CountValue0, 1 and 2 pixel by pixel, for levels with and without
// powers, a channel whose black and white coincide, and values below, inside
// and above the range, zero, infinite and not a number; transparent pixels
// are left alone.
TEST(ColorHistogram, CountPixelsIsCountValuePerPixel)
{
    struct Levels
    {
        float lo, hi, gamma;
    };
    struct Case
    {
        float rangeMin, rangeMax;
        Levels r, g, b, h;
    };
    const Case cases[] = {
        {0.0f, 1.00390625f, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}},
        {0.0f, 1.00390625f, {0.1f, 0.9f, 0.8f}, {0.05f, 0.7f, 1}, {0.2f, 1, 1.6f}, {0.02f, 0.95f, 1.2f}},
        {0.05f, 2.5f, {0.3f, 0.3f, 1}, {0, 0.5f, 3}, {0.6f, 0.61f, 0.2f}, {0.1f, 0.5f, 1}},
    };
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f, -0.0f, -1.0f, -inf, inf, nan, 1e-12f, 1e30f, 1.0f, 2.5f, 0.05f};
    for (int i = 0; i <= 600; ++i)
        values.push_back(-0.2f + 3.0f * float(i) / 600.0f);
    const int n = int(values.size());
    for (const Case &c : cases) {
        ColorHistogram one, run;
        for (ColorHistogram *h : {&one, &run}) {
            h->SetRange(c.rangeMin, c.rangeMax);
            h->SetRLevels(c.r.lo, c.r.hi, c.r.gamma);
            h->SetGLevels(c.g.lo, c.g.hi, c.g.gamma);
            h->SetBLevels(c.b.lo, c.b.hi, c.b.gamma);
            h->SetHLevels(c.h.lo, c.h.hi, c.h.gamma);
        }
        std::vector<float> pixels(size_t(4 * n));
        for (int x = 0; x < n; ++x) {
            pixels[size_t(4 * x)] = values[size_t(x)];
            pixels[size_t(4 * x + 1)] = values[size_t((x + 5) % n)];
            pixels[size_t(4 * x + 2)] = values[size_t((x + 11) % n)];
            pixels[size_t(4 * x + 3)] = x % 9 == 4 ? 0.0f : 1.0f;
        }
        std::vector<float> expected = pixels;
        for (int x = 0; x < n; ++x) {
            float *p = &expected[size_t(4 * x)];
            if (p[3] == 0.0f)
                continue;
            const float r = one.CountValue0(p[0]), g = one.CountValue1(p[1]), b = one.CountValue2(p[2]);
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
        // The counting-only call gets a copy and runs first, because the levelling call below
        // overwrites pixels, which serves as the untouched reference until then.
        std::vector<float> counted = pixels;
        run.CountPixels(counted.data(), n, false);
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_TRUE(std::isnan(pixels[i]) ? std::isnan(counted[i]) : counted[i] == pixels[i]) << "counting only";
        // Without this the counts of both passes would add up and come out doubled.
        run.ClearCounts();
        run.CountPixels(pixels.data(), n, true);
        for (int t = 0; t < ColorHistogram::kCountTables; ++t)
            for (int bin = 0; bin < ColorHistogram::kBins; ++bin)
                ASSERT_EQ(run.Count(t, bin), one.Count(t, bin)) << "table " << t << " bin " << bin;
        // The values must be equal, not just close; NaN never equals itself and needs its own
        // test.
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_TRUE(std::isnan(expected[i]) ? std::isnan(pixels[i]) : pixels[i] == expected[i])
                << "value " << i << ": " << pixels[i] << " instead of " << expected[i];
    }
}
