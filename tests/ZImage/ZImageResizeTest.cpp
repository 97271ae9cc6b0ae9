/*
 * Runs small images through ZImage's resizing, grey extraction, float normalisation, tone
 * adjustment and file reading, and compares single pixels with values that can be worked out by
 * hand. Results are read through PixelAddress, cast to the sample type that fits the image's
 * depth. The last test reads fixture pictures instead and checks size, type and depth rather than
 * pixels.
 */
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"
#include "common/TestData.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {
// Valid for 32-bit images. The components of a pixel lie side by side, so fpx(img, x, y)[c] is
// component c.
float *fpx(ZImage &img, int x, int y) { return reinterpret_cast<float *>(img.PixelAddress(x, y)); }
} // namespace

TEST(ZImageResize, MethodChoiceAndFormats)
{
    // A vertical ramp 0..99 over 100 x 50: linear keeps the ramp's ends, super
    // averages pairs.
    ZImage src(100, 50, GFL_GREY, 8);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            *src.PixelAddress(x, y) = uint8_t(x);
    ZImage up;
    src.ResizeTo(up, 200, 50);
    EXPECT_EQ(*up.PixelAddress(0, 0), 0);
    // Pixel 199 maps to 199.5 / 2 - 0.5 = 99.25, past the last source pixel, so the edge value 99
    // must hold.
    EXPECT_EQ(*up.PixelAddress(199, 0), 99);
    EXPECT_EQ(*up.PixelAddress(2, 0), 1); // (2.5 / 2 - 0.5) = 0.75 -> 0.75 rounds to 1
    ZImage down;
    src.ResizeTo(down, 50, 50);
    EXPECT_EQ(*down.PixelAddress(0, 0), 1); // mean of 0 and 1 = 0.5 rounds up
    // Covers source pixels 20 and 21: the mean 20.5 rounds up.
    EXPECT_EQ(*down.PixelAddress(10, 0), 21);
    ZImage same;
    src.ResizeTo(same, 100, 50);
    EXPECT_EQ(*same.PixelAddress(42, 7), 42);

    ZImage rgba16(4, 4, GFL_RGBA, 16, true), half;
    // The alpha step lies between columns 1 and 2, on a pair boundary, so halving must not mix 0
    // and 65535.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint16_t *>(rgba16.PixelAddress(x, y))[3] = x < 2 ? 0 : 65535;
    rgba16.ResizeTo(half, 2, 2);
    EXPECT_EQ(half.Type(), GFL_RGBA);
    EXPECT_EQ(half.BitsPerComponent(), 16);
    EXPECT_EQ(reinterpret_cast<uint16_t *>(half.PixelAddress(0, 0))[3], 0);
    EXPECT_EQ(reinterpret_cast<uint16_t *>(half.PixelAddress(1, 1))[3], 65535);

    src.Resize(10, 5);
    EXPECT_EQ(src.Width(), 10);
    EXPECT_EQ(src.Height(), 5);
    ZImage empty;
    EXPECT_THROW(empty.Resize(2, 2), ZException);
    EXPECT_THROW(src.ID_ReadResized(QStringLiteral("x.jpg"), false, 2, 2), ZException);
}

TEST(ZImageResize, GreyRaster)
{
    ZImage g16(3, 2, GFL_GREY, 16, true);
    reinterpret_cast<uint16_t *>(g16.PixelAddress(1, 1))[0] = 65535;
    // 128 / 256 = 0.5 must round up to 1, while 65535 / 256 = 255.996 must end at 255, not 256.
    reinterpret_cast<uint16_t *>(g16.PixelAddress(2, 1))[0] = 128;
    // -1 marks samples that GetGrey did not write, so the 0 expected at rows[0][0] cannot pass by
    // accident.
    std::vector<float> block(6, -1.0f);
    float *rows[2] = {block.data(), block.data() + 3};
    RowImage raster;
    raster.width = 3;
    raster.height = 2;
    raster.rows = rows;
    g16.GetGrey(raster);
    EXPECT_EQ(rows[1][1], 255.0f);
    EXPECT_EQ(rows[1][2], 1.0f);
    EXPECT_EQ(rows[0][0], 0.0f);
    raster.width = 4;
    EXPECT_THROW(g16.GetGrey(raster), ZException);
}

TEST(ZImageResize, MinMaxAndNormalisation)
{
    ZImage rgba(2, 1, GFL_RGBA, 32, true);
    float *p = fpx(rgba, 0, 0);
    p[0] = 0.5f;
    p[1] = 1.0f;
    p[2] = 0.5f;
    p[3] = 0.0f;
    float lo = 0, hi = 0;
    // With true the incoming range is discarded and restarts at 1e9 and -1e9.
    rgba.GetMinMax(lo, hi, true);
    EXPECT_EQ(lo, 1e9f); // alpha 0 only: untouched
    EXPECT_EQ(hi, -1e9f);
    p[3] = 1.0f;
    rgba.GetMinMax(lo, hi, true);
    // The weighted brightness of 0.5, 1.0, 0.5 is 0.7, not the plain mean 0.667. The unwritten
    // second pixel has alpha 0 and is skipped, or lo would be 0.
    EXPECT_FLOAT_EQ(lo, 0.7f);
    float wlo = 0.1f, whi = 0.2f;
    // With false the caller's range is widened: 0.1 is already lower and stays, 0.2 rises to 0.7.
    rgba.GetMinMax(wlo, whi, false);
    EXPECT_EQ(wlo, 0.1f);
    EXPECT_FLOAT_EQ(whi, 0.7f);

    // Linear gives 3 / 2 = 1.5, so values above hi are not clipped. Logarithmic gives log(10) /
    // log(100) = 0.5.
    struct
    {
        int mode;
        float lo, hi, in, out;
    } cases[] = {{ToneMapperLinear, 0, 2, 1.0f, 0.5f},         {ToneMapperLinear, 0, 2, 3.0f, 1.5f},
                 {ToneMapperLogarithmic, 1, 100, 10.0f, 0.5f}, {ToneMapperGamma22, 0, 4, 0.0f, 0.0f},
                 {ToneMapperGamma22, 0, 4, 4.0f, 1.0f},        {ToneMapperGamma16, 0, 1, 0.5f, std::pow(0.5f, 1.6f)}};
    for (auto c : cases) {
        ZImage g(1, 1, GFL_GREY, 32);
        *fpx(g, 0, 0) = c.in;
        g.NormalizeFloatRange(c.lo, c.hi, c.mode);
        EXPECT_NEAR(*fpx(g, 0, 0), c.out, 1e-6f) << c.mode << " " << c.in;
    }
    ZImage a(1, 1, GFL_RGBA, 32);
    float *q = fpx(a, 0, 0);
    q[0] = q[1] = q[2] = 2.0f;
    q[3] = 1.0f;
    // Alpha is scaled like the colours: 1 / 4 = 0.25.
    a.NormalizeFloatRange(0, 4, ToneMapperLinear);
    EXPECT_EQ(q[3], 0.25f);

    // A constant picture: equal bounds map to 0, never to inf or NaN.
    ZImage flat(2, 2, GFL_RGB, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                fpx(flat, x, y)[c] = 0.25f;
    for (int mode = 0; mode < 4; ++mode) {
        // NormalizeFloat works in place, so each mode needs a fresh copy.
        ZImage f(flat);
        f.NormalizeFloat(mode);
        EXPECT_EQ(fpx(f, 1, 1)[2], 0.0f) << mode;
    }
    ZImage eight(1, 1, GFL_GREY, 8);
    EXPECT_THROW(eight.NormalizeFloat(2), ZException);
    EXPECT_THROW(eight.GetMinMax(lo, hi, true), ZException);
}

TEST(ZImageResize, BrightnessContrastGamma)
{
    ZImage g8(1, 1, GFL_GREY, 8), g16(1, 1, GFL_RGB, 16), f(1, 1, GFL_RGBA, 32);
    *g8.PixelAddress(0, 0) = 77;
    uint16_t *s = reinterpret_cast<uint16_t *>(g16.PixelAddress(0, 0));
    s[0] = 12345;
    s[1] = 0;
    s[2] = 65535;
    float *v = fpx(f, 0, 0);
    v[0] = 1.5f;
    v[1] = -0.5f;
    v[2] = 0.25f;
    v[3] = 7.0f;
    // A gamma this close to 1 must count as 1: applied, it would turn 12345 into 12346 and 0.25
    // into 0.250017. Floats are still clamped to 0..1.
    for (ZImage *img : {&g8, &g16, &f})
        img->BrightnessContrastGamma(0.0f, 0.0f, 1.00005f);
    EXPECT_EQ(*g8.PixelAddress(0, 0), 77);
    EXPECT_EQ(s[0], 12345);
    EXPECT_EQ(s[2], 65535);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.25f);
    EXPECT_EQ(v[3], 7.0f); // alpha untouched

    // 0.25 to the power 1 / 2 is 0.5: the exponent is the inverse of gamma.
    f.BrightnessContrastGamma(0.0f, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(v[2], 0.5f);
    // Contrast at one half is a step, not a division by zero.
    ZImage c(2, 1, GFL_GREY, 8);
    c.PixelAddress(0, 0)[0] = 100;
    c.PixelAddress(1, 0)[0] = 200;
    c.BrightnessContrastGamma(0.0f, 0.5f, 1.0f);
    EXPECT_EQ(c.PixelAddress(0, 0)[0], 0);
    EXPECT_EQ(c.PixelAddress(1, 0)[0], 255);
}

TEST(ZImageResize, ReadFilesAtTheirDepthAndResized)
{
    const QString jpeg = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    ZImage small;
    small.ID_ReadResized(jpeg, true, 100, 150);
    EXPECT_EQ(small.Width(), 100);
    EXPECT_EQ(small.Height(), 150);
    EXPECT_EQ(small.Type(), GFL_RGB);
    EXPECT_EQ(small.BitsPerComponent(), 8);

    const QString raw = VoxTest::canonCr2();
    ZImage deep, flat;
    deep.ID_Read(raw, true);
    EXPECT_EQ(deep.BitsPerComponent(), 16);
    flat.ID_Read(raw, false);
    EXPECT_EQ(flat.BitsPerComponent(), 8);
    EXPECT_EQ(flat.Width(), deep.Width());
}
