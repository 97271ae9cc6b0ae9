// Alpha extraction from RGBA cached images and alpha replacement.
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "PyramidTestImages.h"
#include "ZImageCachedTestSupport.h"

using namespace VoxTest;

namespace {

class ZImageCachedAlpha : public PooledTest
{
};

// One-pixel RGBA image of the given depth.
template <class T> ZImageCached onePixel(int bits, std::vector<T> value)
{
    // Type 32 is RGBA, 16 is RGB and 2 is grey, which is the type alpha images have in these
    // tests.
    ZImageCached image(1, 1, 32, bits);
    fillConstant<T>(image, value);
    return image;
}

// Extracts into an empty image, which the call has to create as grey with the wanted depth. The
// single component is read with the type that fits the depth and returned as a double, which holds
// 8-bit, 16-bit and float values exactly.
double extracted(const ZImageCached &source, int bits)
{
    ZImageCached alpha;
    source.ExtractAlpha(&alpha, bits);
    EXPECT_EQ(alpha.gflType(), 2);
    EXPECT_EQ(alpha.bitsPerComponent(), bits);
    return bits == 8 ? pixel<uint8_t>(alpha, 0, 0)[0]
        : bits == 16 ? pixel<uint16_t>(alpha, 0, 0)[0]
                     : pixel<float>(alpha, 0, 0)[0];
}

} // namespace

TEST_F(ZImageCachedAlpha, ExtractionScalesToTheDepth)
{
    const ZImageCached a8 = onePixel<uint8_t>(8, {10, 20, 30, 128});
    EXPECT_EQ(extracted(a8, 8), 128);
    // Going from 8 to 16 bits multiplies by 257, so that 255 becomes 65535: 128 * 257 = 32896.
    EXPECT_EQ(extracted(a8, 16), 32896);
    EXPECT_FLOAT_EQ(float(extracted(a8, 32)), 128.f / 255.f);
    const ZImageCached a16 = onePixel<uint16_t>(16, {1, 2, 3, 65535});
    EXPECT_EQ(extracted(a16, 8), 255);
    EXPECT_EQ(extracted(a16, 32), 1.0);
    EXPECT_EQ(extracted(onePixel<uint16_t>(16, {1, 2, 3, 0}), 8), 0);
    // Float alpha may lie outside 0 to 1. The integer depths clamp it, 1.5 to the maximum and -0.5
    // to 0, while a float destination keeps the value as it is.
    const ZImageCached over = onePixel<float>(32, {0, 0, 0, 1.5f});
    const ZImageCached under = onePixel<float>(32, {0, 0, 0, -0.5f});
    EXPECT_EQ(extracted(over, 8), 255);
    EXPECT_EQ(extracted(over, 16), 65535);
    EXPECT_EQ(extracted(under, 8), 0);
    EXPECT_EQ(extracted(under, 16), 0);
    EXPECT_EQ(extracted(over, 32), 1.5);
    EXPECT_EQ(extracted(under, 32), -0.5);
}

TEST_F(ZImageCachedAlpha, ExtractionDestinations)
{
    ZImageCached source(5, 3, 32, 8);
    fillPixels<uint8_t>(source,
                        [](int x, int y, uint8_t *p) { p[0] = 1, p[1] = 2, p[2] = 3, p[3] = uint8_t(x + 10 * y); });
    // A destination of another size and type is re-created to match the source: 9 x 2 RGB becomes
    // 5 x 3 grey. Its last pixel holds 4 + 10 * 2 = 24.
    ZImageCached other(9, 2, 16, 8);
    source.ExtractAlpha(&other, 8);
    EXPECT_EQ(other.width(), 5);
    EXPECT_EQ(other.height(), 3);
    EXPECT_EQ(pixel<uint8_t>(other, 4, 2)[0], 24);
    // Into the source itself: the source becomes its own alpha.
    source.ExtractAlpha(&source, 8);
    EXPECT_EQ(source.gflType(), 2);
    // The result in place must equal the one made earlier in a separate image, so the source may
    // not be overwritten before its alpha has been read.
    EXPECT_EQ(bytesOf(source), bytesOf(other));

    ZImageCached rgb(2, 2, 16, 8), empty;
    // The two refusals share a message and differ in location: one is for an image without alpha,
    // the other for an image without pixels.
    EXPECT_EQ(failureText([&] { rgb.ExtractAlpha(&other, 8); }), copyCheckText("Invalid Bitmap", 133));
    EXPECT_EQ(failureText([&] { empty.ExtractAlpha(&other, 8); }), copyCheckText("Invalid Bitmap", 132));
}

TEST_F(ZImageCachedAlpha, Replacement)
{
    ZImageCached image = onePixel<uint8_t>(8, {10, 20, 30, 40});
    ZImageCached alpha(1, 1, 2, 8);
    fillConstant<uint8_t>(alpha, {200});
    // Only the fourth component changes, from 40 to 200; the colours stay.
    image.SetAlpha(&alpha);
    EXPECT_EQ(pixel<uint8_t>(image, 0, 0), std::vector<double>({10, 20, 30, 200}));

    // Other depths are converted; every pixel of a line gets its alpha.
    ZImageCached full(7, 2, 2, 8);
    fillConstant<uint8_t>(full, {255});
    // The 8-bit alpha is brought to the depth of the image, 255 * 257 = 65535, and the colours 1,
    // 2, 3 are not rescaled. The second line is checked over its whole odd width, so a pixel left
    // out at the end would show.
    ZImageCached deep(7, 2, 32, 16);
    fillConstant<uint16_t>(deep, {1, 2, 3, 4});
    deep.SetAlpha(&full);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(pixel<uint16_t>(deep, x, 1), std::vector<double>({1, 2, 3, 65535}));
    EXPECT_EQ(pixel<uint8_t>(full, 6, 1)[0], 255) << "the alpha image is not changed";

    ZImageCached half(3, 1, 2, 8);
    fillConstant<uint8_t>(half, {128});
    ZImageCached floats(3, 1, 32, 32);
    floats.SetAlpha(&half);
    EXPECT_FLOAT_EQ(float(pixel<float>(floats, 2, 0)[3]), 128.f / 255.f);

    // Alpha of the same float depth is stored without clamping, so -2.5 and 7.25 arrive unchanged.
    ZImageCached raw(3, 1, 2, 32);
    fillPixels<float>(raw, [](int x, int, float *p) { p[0] = x == 0 ? -2.5f : 7.25f; });
    floats.SetAlpha(&raw);
    EXPECT_EQ(pixel<float>(floats, 0, 0)[3], -2.5);
    EXPECT_EQ(pixel<float>(floats, 2, 0)[3], 7.25);
}

TEST_F(ZImageCachedAlpha, ReplacementChecks)
{
    ZImageCached image(4, 3, 32, 8), rgb(4, 3, 16, 8), empty;
    // narrow differs from the image only in width and short_ only in height, so each one reaches
    // its own check. The two colour images have the right size and fail on their type alone. ok
    // has another depth, which is allowed.
    ZImageCached narrow(3, 3, 2, 8), short_(4, 2, 2, 8), rgbAlpha(4, 3, 16, 8), rgbaAlpha(4, 3, 32, 8), ok(4, 3, 2, 16);
    EXPECT_EQ(failureText([&] { empty.SetAlpha(&ok); }), copyCheckText("Invalid Bitmap", 196));
    EXPECT_EQ(failureText([&] { rgb.SetAlpha(&ok); }), copyCheckText("Invalid Bitmap", 197));
    EXPECT_EQ(failureText([&] { image.SetAlpha(&rgbAlpha); }), copyCheckText("Invalid Bitmap", 198));
    EXPECT_EQ(failureText([&] { image.SetAlpha(&rgbaAlpha); }), copyCheckText("Invalid Bitmap", 198));
    EXPECT_EQ(failureText([&] { image.SetAlpha(&narrow); }), copyCheckText("Invalid Parameter", 199));
    EXPECT_EQ(failureText([&] { image.SetAlpha(&short_); }), copyCheckText("Invalid Parameter", 200));
    // An empty text means that the call did not throw.
    EXPECT_EQ(failureText([&] { image.SetAlpha(&ok); }), QString());
}
