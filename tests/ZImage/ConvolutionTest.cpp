// Symmetric separable convolution of 8-bit cached images.
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "PyramidTestImages.h"
#include "ZImageCachedTestSupport.h"

using namespace VoxTest;

namespace {

class Convolution : public PooledTest
{
};

// Only p[0] is written, as a pixel is a single byte; f gets the column first, then the line.
ZImageCached grey8(int w, int h, const std::function<uint8_t(int, int)> &f)
{
    ZImageCached image(w, h, 2, 8);
    fillPixels<uint8_t>(image, [&](int x, int y, uint8_t *p) { p[0] = f(x, y); });
    return image;
}

} // namespace

TEST_F(Convolution, BoxKernelAtTheEdges)
{
    ZImageCached image = grey8(5, 4, [](int, int) { return 90; });
    const float k[3] = {1.f / 3, 1.f / 3, 1.f / 3};
    image.SymetricConvolution(k, 3, 1, 1.f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Taps outside the image add nothing and the others are not scaled up to make good, so
            // each border touched costs a third: 90 * 2 / 3 = 60, and in a corner 60 * 2 / 3 = 40.
            const int edges = (x == 0 || x == 4) + (y == 0 || y == 3);
            EXPECT_EQ(pixel<uint8_t>(image, x, y)[0], edges == 0 ? 90 : edges == 1 ? 60 : 40) << x << "," << y;
        }
}

TEST_F(Convolution, OneTapKernels)
{
    // Each pixel gets its own nonzero value, at most 5 * 16 + 4 * 3 + 1 = 93, so neither a wrong
    // neighbour nor a cleared border can pass for the right pixel.
    auto pattern = [](int x, int y) { return uint8_t(x * 16 + y * 3 + 1); };
    const float one[1] = {1.f};
    ZImageCached same = grey8(6, 5, pattern);
    same.SymetricConvolution(one, 1, 0, 1.f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel<uint8_t>(same, x, y)[0], pattern(x, y));

    // Centre 1 moves every pixel one column right and one line down.
    ZImageCached moved = grey8(6, 5, pattern);
    moved.SymetricConvolution(one, 1, 1, 1.f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel<uint8_t>(moved, x, y)[0], x == 0 || y == 0 ? 0 : pattern(x - 1, y - 1));

    // Halves are rounded up.
    ZImageCached halved = grey8(3, 1, [](int x, int) { return uint8_t(x == 0 ? 3 : x == 1 ? 1 : 0); });
    // The factor 0.5 counts once for both passes together: 3 gives 1.5 and then 2, and 1 gives 0.5
    // and then 1.
    halved.SymetricConvolution(one, 1, 0, 0.5f);
    EXPECT_EQ(bytesOf(halved), std::vector<uint8_t>({2, 1, 0}));

    // No weights at all clear the image.
    ZImageCached cleared = grey8(3, 2, pattern);
    cleared.SymetricConvolution(one, 0, 0, 1.f);
    EXPECT_EQ(bytesOf(cleared), std::vector<uint8_t>(6, 0));
}

TEST_F(Convolution, ResultsSaturate)
{
    // 200 * 2 * 2 would keep its low 8 bits (144) without saturation.
    const float two[1] = {2.f};
    ZImageCached bright = grey8(2, 2, [](int, int) { return 200; });
    bright.SymetricConvolution(two, 1, 0, 1.f);
    EXPECT_EQ(bytesOf(bright), std::vector<uint8_t>(4, 255));
    const float minus[1] = {-1.f};
    ZImageCached dark = grey8(2, 2, [](int, int) { return 200; });
    // The weight acts once per direction, so -1 * -1 cancels; only the factor -1 makes the result
    // -200, which ends at 0.
    dark.SymetricConvolution(minus, 1, 0, -1.f);
    EXPECT_EQ(bytesOf(dark), std::vector<uint8_t>(4, 0));
}

TEST_F(Convolution, AlphaIsFilteredLikeColour)
{
    ZImageCached image(3, 3, 32, 8);
    fillPixels<uint8_t>(image,
                        [](int x, int y, uint8_t *p) { p[0] = p[1] = p[2] = p[3] = x == 1 && y == 1 ? 160 : 0; });
    const float k[3] = {0.25f, 0.5f, 0.25f};
    image.SymetricConvolution(k, 3, 1, 1.f);
    // The centre keeps 160 * 0.5 * 0.5 = 40, a corner gets 160 * 0.25 * 0.25 = 10 and the pixel
    // between two corners 160 * 0.5 * 0.25 = 20.
    EXPECT_EQ(pixel<uint8_t>(image, 1, 1), std::vector<double>({40, 40, 40, 40}));
    EXPECT_EQ(pixel<uint8_t>(image, 0, 0), std::vector<double>({10, 10, 10, 10}));
    EXPECT_EQ(pixel<uint8_t>(image, 1, 0), std::vector<double>({20, 20, 20, 20}));
}

TEST_F(Convolution, EmptyImagesAndOtherDepths)
{
    const float k[1] = {1.f};
    ZImageCached empty(0, 5, 2, 8);
    EXPECT_NO_THROW(empty.SymetricConvolution(k, 1, 0, 1.f));
    ZImageCached deep(4, 4, 2, 16);
    try {
        deep.SymetricConvolution(k, 1, 0, 1.f);
        // Reached only if nothing was thrown. The message and location below are compared as exact
        // text.
        FAIL();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Bitmap"));
        EXPECT_EQ(e.location(), QStringLiteral("File: \"ZImage\" Line: 870"));
    }
}

TEST_F(Convolution, PoolPressureGivesTheSameResult)
{
    // The weights add up to 1, and centre 2 is the middle tap, so the picture is not shifted.
    const float k[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    expectSameUnderPressure(
        [&](ZImageCached &result) {
            // Size, pattern and filter all start afresh in here, so a run does not depend on an
            // earlier one.
            result.Create(2048, 1024, 16, 8);
            fillPattern(result, 3);
            result.SymetricConvolution(k, 5, 2, 1.f);
        },
        64, 16);
}
