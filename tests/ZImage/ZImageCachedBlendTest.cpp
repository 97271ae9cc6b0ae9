// Blending one cached image into another.
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "PyramidTestImages.h"
#include "ZImageCachedTestSupport.h"

using namespace VoxTest;

namespace {

class ZImageCachedBlend : public PooledTest
{
};

} // namespace

TEST_F(ZImageCachedBlend, WeightsByTheSourceAlpha)
{
    // Alpha 0 keeps the destination, full alpha takes the source exactly.
    ZImageCached src(3, 1, 32, 8), dst(3, 1, 32, 8);
    fillPixels<uint8_t>(src, [](int x, int, uint8_t *p) {
        p[0] = p[1] = p[2] = 101;
        // Columns 0 and 2 are transparent and column 1 is opaque. The colours differ from the
        // destination by just 1, so a rounding error at either end of the range would be visible.
        p[3] = x == 0 ? 0 : x == 1 ? 255 : 0;
    });
    fillConstant<uint8_t>(dst, {100, 100, 100, 77});
    src.BlendTo(&dst, 0, 0);
    // The destination's own alpha of 77 stays, both where the source is taken and where it is not.
    EXPECT_EQ(pixel<uint8_t>(dst, 0, 0), std::vector<double>({100, 100, 100, 77}));
    EXPECT_EQ(pixel<uint8_t>(dst, 1, 0), std::vector<double>({101, 101, 101, 77}));

    // 0.5 * 101 + 0.5 * 100 = 100.5 is truncated (an exact half needs a float source).
    ZImageCached half(1, 1, 32, 32);
    // The other two colours cover both directions: half of 255 over 0 and half of 255 under 0 each
    // give 127.5, cut to 127.
    fillConstant<float>(half, {101.f / 255.f, 1.f, 0.f, 0.5f});
    ZImageCached d8(1, 1, 32, 8);
    fillConstant<uint8_t>(d8, {100, 0, 255, 9});
    half.BlendTo(&d8, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(d8, 0, 0), std::vector<double>({100, 127, 127, 9}));

    ZImageCached d16(1, 1, 32, 16);
    fillConstant<uint16_t>(d16, {0, 0, 0, 5});
    ZImageCached white(1, 1, 32, 32);
    fillConstant<float>(white, {1.f, 1.f, 1.f, 0.5f});
    white.BlendTo(&d16, 0, 0);
    // The 16-bit blend truncates in the same way: 0.5 * 65535 = 32767.5 becomes 32767.
    EXPECT_EQ(pixel<uint16_t>(d16, 0, 0), std::vector<double>({32767, 32767, 32767, 5}));
}

TEST_F(ZImageCachedBlend, PlacementAndClipping)
{
    ZImageCached src(4, 3, 32, 8);
    fillPixels<uint8_t>(src, [](int x, int y, uint8_t *p) { p[0] = uint8_t(x + 10 * y), p[1] = p[2] = 0, p[3] = 255; });
    ZImageCached dst(5, 4, 32, 8);
    src.BlendTo(&dst, 4, 2); // one column, two lines
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixel<uint8_t>(dst, x, y)[0], x == 4 && y >= 2 ? 10 * (y - 2) : 0) << x << "," << y;

    // A source larger than the destination is cut at the right and bottom edges. The alpha in
    // small stays 0 although the source has 255.
    ZImageCached big(8, 8, 32, 8), small(3, 2, 32, 8);
    fillConstant<uint8_t>(big, {50, 60, 70, 255});
    big.BlendTo(&small, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel<uint8_t>(small, x, y), std::vector<double>({50, 60, 70, 0}));
}

TEST_F(ZImageCachedBlend, FormatsWithoutAlphaAreCopied)
{
    ZImageCached grey(2, 2, 2, 8), dst(2, 2, 32, 8);
    fillConstant<uint8_t>(grey, {90});
    fillConstant<uint8_t>(dst, {1, 2, 3, 4});
    grey.BlendTo(&dst, 0, 0);
    // Without source alpha there is nothing to weight by: the grey value goes to all three
    // colours, and the destination's alpha of 4 is replaced by 255. This differs from an RGBA
    // source, which leaves the destination's alpha alone.
    EXPECT_EQ(pixel<uint8_t>(dst, 1, 1), std::vector<double>({90, 90, 90, 255}));

    // RGBA into grey: converted to grey, then weighted by the alpha.
    ZImageCached rgba(1, 1, 32, 8), greyDst(1, 1, 2, 8);
    // Three equal components give the same grey whatever weights the conversion uses, and full
    // alpha then replaces the 10 entirely.
    fillConstant<uint8_t>(rgba, {200, 200, 200, 255});
    fillConstant<uint8_t>(greyDst, {10});
    rgba.BlendTo(&greyDst, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(greyDst, 0, 0)[0], 200);
}

TEST_F(ZImageCachedBlend, Checks)
{
    // Offsets have to lie inside the destination: 4 is refused for a width of 4, while (3, 3) is
    // accepted and covers a single pixel. With both images empty, the source is reported first.
    ZImageCached src(2, 2, 32, 8), dst(4, 4, 32, 8), empty;
    EXPECT_EQ(failureText([&] { empty.BlendTo(&empty, 0, 0); }), copyCheckText("Invalid Bitmap", 348));
    EXPECT_EQ(failureText([&] { src.BlendTo(&empty, 0, 0); }), copyCheckText("Invalid Parameter", 349));
    EXPECT_EQ(failureText([&] { src.BlendTo(&dst, -1, 0); }), copyCheckText("Invalid Parameter", 352));
    EXPECT_EQ(failureText([&] { src.BlendTo(&dst, 4, 0); }), copyCheckText("Invalid Parameter", 352));
    EXPECT_EQ(failureText([&] { src.BlendTo(&dst, 0, -1); }), copyCheckText("Invalid Parameter", 353));
    EXPECT_EQ(failureText([&] { src.BlendTo(&dst, 3, 3); }), QString());
}

TEST(ZImageCachedBlendPool, PoolPressureGivesTheSameResult)
{
    // Alpha extraction, conversion and the weighted blend, all through the pool.
    expectSameUnderPressure(
        [](ZImageCached &result) {
            ZImageCached src(1024, 2048, 32, 8);
            fillPattern(src, 6);
            // The destination differs from the source in type and depth, so the blend has to
            // convert as well. It is filled beforehand with another pattern because its old pixels
            // are part of the weighted result.
            result.Create(1024, 2048, 16, 16);
            fillPattern(result, 7);
            src.BlendTo(&result, 0, 0);
        },
        64, 16);
}
