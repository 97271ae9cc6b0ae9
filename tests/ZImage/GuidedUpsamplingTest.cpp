// Guided (joint bilateral) upsampling of a reduced solution.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/pyramid/ZGuidedWeights.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "PyramidTestImages.h"
#include "ZImageCachedTestSupport.h"

#include <cmath>
#include <memory>

using namespace VoxTest;

TEST(GuidedWeights, RangeTableEntries)
{
    const double *T = ZGuidedWeights::rangeTable();
    const struct
    {
        int k;
        double value;
    } entries[] = {
        {0, 3.98942},     {1, 3.98922},       {100, 2.41971},     {200, 0.53991},
        {300, 0.0443185}, {500, 1.48672e-05}, {1000, 7.6946e-22}, {2000, 5.52095e-87},
    };
    for (const auto &e : entries) {
        EXPECT_EQ(T[e.k], e.value) << e.k;
        EXPECT_EQ(T[-e.k], e.value) << -e.k;
    }
    EXPECT_EQ(ZGuidedWeights::spatialWeight(0, 0), 127.0 / 571.0);
    EXPECT_DOUBLE_EQ(ZGuidedWeights::spatialWeight(0, 0), 0.2224168126094571);
    EXPECT_EQ(ZGuidedWeights::spatialWeight(-2, 2), 2.0 / 571.0);
    double sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            sum += ZGuidedWeights::spatialWeight(dy, dx);
    EXPECT_DOUBLE_EQ(sum, 1.0);
}

TEST(GuidedWeights, Indices)
{
    using namespace ZGuidedWeights;
    EXPECT_EQ(differenceIndex(51, 0, 255.f), 200);
    EXPECT_EQ(differenceIndex(0, 51, 255.f), -200);
    EXPECT_EQ(differenceIndex(255, 0, 255.f), 1000);
    EXPECT_EQ(differenceIndex(1, 0, 255.f), 3);
    EXPECT_EQ(differenceIndex(65535, 0, 65535.f), 1000);
    EXPECT_EQ(ratioIndex(0.5f, 0.5f), 0);
    EXPECT_EQ(ratioIndex(0.2f, 0.4f), 999);
    EXPECT_EQ(ratioIndex(1.0f, 2.0f), 999);
    EXPECT_EQ(ratioIndex(1.0f, 0.0f), 1999);
    EXPECT_EQ(std::abs(differenceIndex(0.2f, 0.4f, 1.f)), 200);
    EXPECT_EQ(std::abs(differenceIndex(1.0f, 2.0f, 1.f)), 1000);
    // Float guides can leave the table; the index is held to its ends.
    EXPECT_EQ(differenceIndex(5.f, 0.f, 1.f), 2000);
    EXPECT_EQ(differenceIndex(-5.f, 0.f, 1.f), -2000);
    EXPECT_EQ(differenceIndex(std::nanf(""), 0.f, 1.f), 2000);
    EXPECT_EQ(ratioIndex(-1.f, 2.f), 2000);
    EXPECT_EQ(ratioIndex(std::nanf(""), 2.f), 2000);
    EXPECT_EQ(ratioIndex(-0.00005f, 1.f) >= -2000, true);
}

namespace {

class GuidedUpsampling : public PooledTest
{
};

// A full-size guide: black left of column `edge`, white from it, opaque.
ZImageCached stepGuide(int w, int h, int edge)
{
    ZImageCached guide(w, h, 32, 8);
    fillPixels<uint8_t>(guide, [edge](int x, int, uint8_t *p) {
        p[0] = p[1] = p[2] = x < edge ? 0 : 255;
        p[3] = 255;
    });
    return guide;
}

} // namespace

TEST_F(GuidedUpsampling, EdgesFollowTheGuide)
{
    const int W = 16, H = 8;
    ZImageCached guide = stepGuide(W, H, 7);
    // The reduced guide and solution: the step falls between reduced columns 3 and 4.
    ZImage reduced(8, 4, ZImage::RGBA, 8, true);
    ZImage solution(8, 4, ZImage::Grey, 16, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t *p = reduced.PixelAddress(x, y);
            p[0] = p[1] = p[2] = x < 4 ? 0 : 255;
            p[3] = 255;
            *reinterpret_cast<uint16_t *>(solution.PixelAddress(x, y)) = x < 4 ? 1000 : 50000;
        }
    std::unique_ptr<ZImageCached> result(guide.upsampleSolution(solution, reduced, false));
    ASSERT_EQ(result->width(), W);
    ASSERT_EQ(result->height(), H);
    EXPECT_EQ(result->gflType(), 2);
    EXPECT_EQ(result->bitsPerComponent(), 16);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = pixel<uint16_t>(*result, x, y)[0];
            // Colour weights of 255 apart are e^-50 of equal ones.
            if (x < 7)
                EXPECT_NEAR(v, 1000, 1) << x << "," << y;
            else
                EXPECT_NEAR(v, 50000, 1) << x << "," << y;
        }
    // Column 7 is white in the guide but maps to the black reduced column 3.
    EXPECT_GE(pixel<uint16_t>(*result, 7, 3)[0], 49999);
}

TEST_F(GuidedUpsampling, TransparentPixelsAndWindows)
{
    ZImageCached guide(4, 4, 32, 8);
    fillPixels<uint8_t>(guide, [](int x, int, uint8_t *p) {
        p[0] = p[1] = p[2] = 100;
        p[3] = x == 1 ? 0 : 255;
    });
    // Equal size: every window is centred on the pixel itself.
    ZImage reduced(4, 4, ZImage::RGBA, 8, true);
    ZImage solution(4, 4, ZImage::Grey, 8, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t *p = reduced.PixelAddress(x, y);
            p[0] = p[1] = p[2] = 100;
            p[3] = x >= 2 ? 255 : 0; // columns 0 and 1 of the reduced guide are transparent
            *solution.PixelAddress(x, y) = uint8_t(10 * x + y);
        }
    std::unique_ptr<ZImageCached> result(guide.upsampleSolution(solution, reduced, false));
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(pixel<uint8_t>(*result, 1, y)[0], 0) << "transparent guide pixel";
        const double v = pixel<uint8_t>(*result, 3, y)[0];
        EXPECT_GE(v, 20);
        EXPECT_LE(v, 33);
    }
    // Column 0 reaches reduced columns 0 to 2; only column 2 has alpha.
    EXPECT_EQ(pixel<uint8_t>(*result, 0, 0)[0], 20);

    // A window of transparent samples only gives 0.
    ZImage clear(4, 4, ZImage::RGBA, 8, true);
    std::unique_ptr<ZImageCached> none(guide.upsampleSolution(solution, clear, false));
    EXPECT_EQ(bytesOf(*none), std::vector<uint8_t>(16, 0));
}

TEST_F(GuidedUpsampling, ResultsAreTruncatedAndTyped)
{
    // One uniform colour: the weights are the spatial ones alone. At the
    // corner the 3 x 3 window of offsets 0 to 2 holds 127 + 2 * (52 + 12) + 31
    // + 2 * 7 + 2 = 302 parts; with the sample 200 at the corner and 0
    // elsewhere the mean is 200 * 127 / 302.
    ZImageCached guide(3, 3, 32, 16);
    fillConstant<uint16_t>(guide, {500, 500, 500, 65535});
    ZImage reduced(3, 3, ZImage::RGBA, 16, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            uint16_t *p = reinterpret_cast<uint16_t *>(reduced.PixelAddress(x, y));
            p[0] = p[1] = p[2] = 500;
            p[3] = 65535;
        }
    for (int bits : {8, 32}) {
        ZImage solution(3, 3, ZImage::Grey, bits, true);
        if (bits == 8)
            *solution.PixelAddress(0, 0) = 200;
        else
            *reinterpret_cast<float *>(solution.PixelAddress(0, 0)) = 200.f;
        std::unique_ptr<ZImageCached> result(guide.upsampleSolution(solution, reduced, false));
        const double expected = 200.0 * 127 / 302; // 84.105...
        if (bits == 8)
            EXPECT_EQ(pixel<uint8_t>(*result, 0, 0)[0], 84);
        else
            EXPECT_NEAR(pixel<float>(*result, 0, 0)[0], expected, 1e-4);
    }
}

TEST_F(GuidedUpsampling, FloatGuidesWithRatio)
{
    // With the ratio measure 1.0 against 2.0 is as far apart as 0.2 against 0.4.
    ZImageCached guide(2, 1, 32, 32);
    fillPixels<float>(guide, [](int x, int, float *p) {
        p[0] = p[1] = p[2] = x == 0 ? 0.2f : 1.0f;
        p[3] = 1.f;
    });
    ZImage reduced(2, 1, ZImage::RGBA, 32, true);
    ZImage solution(2, 1, ZImage::Grey, 8, true);
    for (int x = 0; x < 2; ++x) {
        float *p = reinterpret_cast<float *>(reduced.PixelAddress(x, 0));
        p[0] = p[1] = p[2] = x == 0 ? 0.4f : 2.0f;
        p[3] = 1.f;
        *solution.PixelAddress(x, 0) = x == 0 ? 0 : 200;
    }
    std::unique_ptr<ZImageCached> ratio(guide.upsampleSolution(solution, reduced, true));
    std::unique_ptr<ZImageCached> difference(guide.upsampleSolution(solution, reduced, false));
    // Pixel 1 (1.0) is nearer to 2.0 than to 0.4 by ratio (index 999 against
    // 1199), but nearer to 0.4 by difference (600 against 1000).
    EXPECT_EQ(pixel<uint8_t>(*ratio, 0, 0)[0], 0);
    EXPECT_GE(pixel<uint8_t>(*ratio, 1, 0)[0], 199);
    EXPECT_EQ(pixel<uint8_t>(*difference, 0, 0)[0], 0);
    EXPECT_EQ(pixel<uint8_t>(*difference, 1, 0)[0], 0);
}

TEST_F(GuidedUpsampling, Checks)
{
    ZImage rgba(2, 2, ZImage::RGBA, 8, true), rgb(2, 2, ZImage::RGB, 8, true), grey(2, 2, ZImage::Grey, 8, true);
    ZImageCached guide(4, 4, 32, 8), greyGuide(4, 4, 2, 8);
    auto location = [&](const ZImageCached &g, const ZImage &s, const ZImage &r) {
        try {
            delete g.upsampleSolution(s, r, false);
        } catch (const ZException &e) {
            return e.message() + QLatin1Char(' ') + e.location();
        }
        return QString();
    };
    EXPECT_EQ(location(greyGuide, grey, rgba), QStringLiteral("Invalid Bitmap File: \"ZICExpand\" Line: 116"));
    EXPECT_EQ(location(guide, grey, rgb), QStringLiteral("Invalid Bitmap File: \"ZICExpand\" Line: 117"));
    EXPECT_EQ(location(guide, rgba, rgba), QStringLiteral("Invalid Bitmap File: \"ZICExpand\" Line: 118"));
    // A solution smaller than the reduced guide would be read out of bounds.
    ZImage small(1, 2, ZImage::Grey, 8, true);
    EXPECT_EQ(location(guide, small, rgba), QStringLiteral("Invalid Parameter File: \"ZICExpand\" Line: 119"));
    EXPECT_EQ(location(guide, grey, rgba), QString());
}

TEST(GuidedUpsamplingPool, PoolPressureGivesTheSameResult)
{
    ZImage reduced(256, 512, ZImage::RGBA, 8, true), solution(256, 512, ZImage::Grey, 8, true);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t *p = reduced.PixelAddress(x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = (x + y) % 9 ? 255 : 0;
            *solution.PixelAddress(x, y) = uint8_t(x * 3 + y);
        }
    expectSameUnderPressure(
        [&](ZImageCached &result) {
            ZImageCached guide(1024, 2048, 32, 8);
            fillPattern(guide, 8);
            std::unique_ptr<ZImageCached> up(guide.upsampleSolution(solution, reduced, false));
            result = *up;
        },
        64, 8);
}
