// Half-size reduction and double-size expansion of cached images.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/pyramid/ZPyramidLines.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "PyramidTestImages.h"
#include "ZImageCachedTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

using namespace VoxTest;

namespace {

using RGBA8 = std::vector<double>;

ZImageCached rgba8(int w, int h, const std::vector<uint8_t> &value);

// Gives an image of one colour with four channels of 8 bits; value holds red, green, blue and
// alpha in that order.
ZImageCached rgba8(int w, int h, const std::vector<uint8_t> &value)
{
    ZImageCached image(w, h, 32, 8);
    fillConstant<uint8_t>(image, value);
    return image;
}

// A smooth opaque test picture, so differences stay inside the biased range.
void fillSmooth(ZImageCached &image)
{
    // Red stays within 60 to 180, green within 60 to 140 and blue within 90 to 139. Neighbouring
    // pixels differ little, so an 8-bit difference from the local mean fits around its middle
    // value of 127 without being clipped.
    fillPixels<uint8_t>(image, [](int x, int y, uint8_t *p) {
        p[0] = uint8_t(120 + 60 * std::sin(x * 0.4) * std::cos(y * 0.3));
        p[1] = uint8_t(100 + 40 * std::cos(x * 0.25 + y * 0.2));
        p[2] = uint8_t(90 + (x * 3 + y * 5) % 50);
        p[3] = 255;
    });
}

// A picture of varied colours and alphas, transparent pixels included.
void fillVaried(ZImageCached &image, int seed = 0)
{
    // The colour is a hash of position and seed, so the picture is repeatable and independent of
    // the order of filling. When the top byte is a multiple of 5 the alpha is 0, which makes about
    // a fifth of the pixels transparent; the largest alpha is 254.
    fillPixels<uint8_t>(image, [seed](int x, int y, uint8_t *p) {
        const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(seed) * 83492791u);
        p[0] = uint8_t(h);
        p[1] = uint8_t(h >> 8);
        p[2] = uint8_t(h >> 16);
        p[3] = (h >> 24) % 5 == 0 ? 0 : uint8_t(h >> 24);
    });
}

// Copy of an 8-bit RGBA image shifted right by `shift` columns, circularly.
ZImageCached shifted(const ZImageCached &image, int shift)
{
    ZImageCached out(image.width(), image.height(), 32, 8);
    const int w = image.width();
    fillPixels<uint8_t>(out, [&](int x, int y, uint8_t *p) {
        // The remainder of a negative number is negative in C++, so the width is added and the
        // remainder taken again. With width 16 and shift 2, column 0 reads -2, then 14.
        const auto src = pixel<uint8_t>(image, ((x - shift) % w + w) % w, y);
        std::copy(src.begin(), src.end(), p);
    });
    return out;
}

// Every test gets a pool roomy enough for its images.
class PyramidReduce : public PooledTest
{
};
// Adds nothing to the fixture but gives the expansion tests a suite name of their own.
class PyramidExpand : public PyramidReduce
{
};

} // namespace

// Each side is halved and rounded up, so 5 gives 3, 7 gives 4 and 1 stays 1. The destination
// starts empty and is sized by the reduction.
TEST_F(PyramidReduce, OutputSizes)
{
    const struct
    {
        int w, h, ew, eh;
    } cases[] = {{5, 5, 3, 3}, {4, 4, 2, 2}, {1, 1, 1, 1}, {7, 2, 4, 1}, {2, 9, 1, 5}};
    for (const auto &c : cases) {
        ZImageCached src = rgba8(c.w, c.h, {1, 2, 3, 255});
        ZImageCached dst;
        src.CreateHalf55(&dst, false, false, false);
        EXPECT_EQ(dst.width(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(dst.height(), c.eh) << c.w << "x" << c.h;
    }
}

TEST_F(PyramidReduce, OpaqueRGBAEdgesAndCorners)
{
    // Taps outside the picture are dropped. Along an edge the weights left are 0.375 + 0.25 +
    // 0.0625 = 0.6875, so alpha is 255 x 0.6875 = 175.3, cut to 175; in a corner 255 x 0.6875 x
    // 0.6875 = 120.5 gives 120. The colour is divided by the summed alpha and so keeps its value.
    ZImageCached src = rgba8(9, 9, {10, 100, 200, 255});
    ZImageCached dst;
    src.CreateHalf55(&dst, false, false, false);
    EXPECT_EQ(pixel<uint8_t>(dst, 2, 2), RGBA8({10, 100, 200, 255}));
    EXPECT_EQ(pixel<uint8_t>(dst, 0, 2), RGBA8({10, 100, 200, 175}));
    EXPECT_EQ(pixel<uint8_t>(dst, 4, 2), RGBA8({10, 100, 200, 175}));
    EXPECT_EQ(pixel<uint8_t>(dst, 2, 4), RGBA8({10, 100, 200, 175}));
    EXPECT_EQ(pixel<uint8_t>(dst, 0, 0), RGBA8({10, 100, 200, 120}));
    EXPECT_EQ(pixel<uint8_t>(dst, 4, 4), RGBA8({10, 100, 200, 120}));
}

TEST_F(PyramidReduce, GreyRoundingAndThinMasks)
{
    // Grey has no alpha to divide by, so missing taps darken the edge. Unlike the RGBA results,
    // which are cut, these are rounded by adding one half before the cut.
    ZImageCached grey(9, 9, 2, 8);
    fillConstant<uint8_t>(grey, {200});
    ZImageCached dst;
    grey.CreateHalf55(&dst, false, false, false);
    EXPECT_EQ(pixel<uint8_t>(dst, 0, 2)[0], 138); // 137.5 + 0.5
    EXPECT_EQ(pixel<uint8_t>(dst, 2, 2)[0], 200);
    EXPECT_EQ(pixel<uint8_t>(dst, 0, 0)[0], 95); // 94.53 + 0.5

    // A single value 1 reaches three destination pixels weakly; none becomes 0.
    for (int bits : {8, 16}) {
        ZImageCached mask(9, 9, 2, bits);
        {
            // The inner block ends the write lock before the reduction reads the image.
            ZImageCachedLineLock line(mask, 4, ZImageCachedLineLock::Write);
            if (bits == 8)
                line.as<uint8_t>()[4] = 1;
            else
                line.as<uint16_t>()[4] = 1;
        }
        ZImageCached half;
        mask.CreateHalf55(&half, false, false, false);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                // Destination pixel x reads source columns 2x - 2 to 2x + 2, so column 4 is seen
                // by x = 1, 2 and 3, and the same holds for lines. The weakest sum is 0.0625 x
                // 0.0625, about 0.004, and it must still come out as 1.
                const bool reached = x >= 1 && x <= 3 && y >= 1 && y <= 3;
                const int v = bits == 8 ? pixel<uint8_t>(half, x, y)[0] : pixel<uint16_t>(half, x, y)[0];
                EXPECT_EQ(v, reached ? 1 : 0) << bits << " " << x << "," << y;
            }
    }
}

TEST_F(PyramidReduce, SingleOpaquePixelKeepsItsColour)
{
    ZImageCached src = rgba8(9, 9, {0, 0, 0, 0});
    {
        ZImageCachedLineLock line(src, 4, ZImageCachedLineLock::Write);
        // Byte 16 is the start of pixel 4, at four bytes each, so the opaque pixel lies at (4, 4),
        // right under destination pixel (2, 2).
        uint8_t *p = line.data() + 16;
        p[0] = 50, p[1] = 60, p[2] = 70, p[3] = 255;
    }
    ZImageCached dst;
    src.CreateHalf55(&dst, false, false, false);
    EXPECT_EQ(pixel<uint8_t>(dst, 2, 2), RGBA8({50, 60, 70, 35})); // 255 * 0.375 * 0.375
    EXPECT_EQ(pixel<uint8_t>(dst, 1, 2), RGBA8({50, 60, 70, 5}));  // 255 * 0.0625 * 0.375
    // The alpha sum is 255 x 0.0625 x 0.0625 = 0.996. Being above 0.001 it yields a colour, though
    // the alpha written is cut to 0.
    EXPECT_EQ(pixel<uint8_t>(dst, 1, 1), RGBA8({50, 60, 70, 0}));  // weight sum 0.996 still counts
    EXPECT_EQ(pixel<uint8_t>(dst, 0, 0), RGBA8({0, 0, 0, 0}));
}

TEST_F(PyramidReduce, FloatAlphaThreshold)
{
    // As a float, 0.001 is slightly larger than the exact decimal, so it counts, while the next
    // float below does not. A NaN fails the comparison and is treated as transparent.
    EXPECT_TRUE(ZPyramid::alphaCounts(0.001f));
    EXPECT_FALSE(ZPyramid::alphaCounts(std::nextafter(0.001f, 0.f)));
    EXPECT_FALSE(ZPyramid::alphaCounts(-1.f));
    EXPECT_FALSE(ZPyramid::alphaCounts(std::nanf("")));

    // Source alphas at the threshold are transparent and take no part.
    ZImageCached src(5, 1, 32, 32);
    // The pixels to be ignored are given a colour of 100, so if any of them took part the centre
    // would move far from 0.5.
    fillPixels<float>(src, [](int x, int, float *p) {
        p[0] = x == 2 ? 0.5f : 100.f;
        p[1] = p[2] = 0.f;
        p[3] = x == 2 ? 1.f : 0.0009f;
    });
    ZImageCached dst;
    src.CreateHalf55(&dst, false, false, false);
    const auto centre = pixel<float>(dst, 1, 0);
    EXPECT_FLOAT_EQ(centre[0], 0.5f);
    // With a height of 1 the one vertical tap left is the middle one, hence the second factor of
    // 0.375.
    EXPECT_FLOAT_EQ(centre[3], 0.375f * 0.375f);
}

TEST_F(PyramidReduce, WrapMixesBothEdges)
{
    // The left half is black and the right half 200, so any red in destination column 0 must have
    // come round from the right edge: 200 x 0.3125 = 62.5, cut to 62. All taps are present when
    // wrapped, so alpha is the full 255 instead of 175.
    ZImageCached src(8, 9, 32, 8);
    fillPixels<uint8_t>(src, [](int x, int, uint8_t *p) {
        p[0] = x < 4 ? 0 : 200;
        p[1] = p[2] = 0;
        p[3] = 255;
    });
    ZImageCached plain, wrapped;
    src.CreateHalf55(&plain, false, false, false);
    src.CreateHalf55(&wrapped, true, false, false);
    EXPECT_EQ(pixel<uint8_t>(plain, 0, 2), RGBA8({0, 0, 0, 175}));
    // Columns 6 and 7 (weights 0.0625 + 0.25) come in from the right edge.
    EXPECT_EQ(pixel<uint8_t>(wrapped, 0, 2), RGBA8({62, 0, 0, 255}));
}

TEST_F(PyramidReduce, WrapHasNoSeam)
{
    // Reducing a picture shifted by two columns gives the reduction shifted by one.
    ZImageCached src(16, 10, 32, 8);
    fillVaried(src);
    ZImageCached a, b;
    src.CreateHalf55(&a, true, false, false);
    shifted(src, 2).CreateHalf55(&b, true, false, false);
    EXPECT_EQ(bytesOf(shifted(a, 1)), bytesOf(b));
}

TEST_F(PyramidReduce, AllFlagsKeepAConstantPicture)
{
    // With wrap and both poles on, each tap that would fall outside finds a pixel. The weights sum
    // to 1 even in the corners, so neither colour nor alpha may change there.
    ZImageCached src = rgba8(8, 8, {30, 60, 90, 255});
    ZImageCached dst;
    src.CreateHalf55(&dst, true, true, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel<uint8_t>(dst, x, y), RGBA8({30, 60, 90, 255})) << x << "," << y;

    ZImageCached grey(8, 8, 2, 16);
    fillConstant<uint16_t>(grey, {1000});
    grey.CreateHalf55(&dst, true, true, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel<uint16_t>(dst, x, y)[0], 1000);
}

TEST_F(PyramidReduce, PoleLinesAreFlattened)
{
    ZImageCached src(8, 8, 32, 8);
    fillVaried(src, 3);
    ZImageCached plain, poles;
    src.CreateHalf55(&plain, false, false, false);
    src.CreateHalf55(&poles, false, true, true);
    // Four destination lines are made; the zenith flag concerns the first and the nadir flag the
    // last.
    for (int line : {0, 3}) {
        const auto first = pixel<uint8_t>(poles, 0, line);
        for (int x = 1; x < 4; ++x) {
            const auto p = pixel<uint8_t>(poles, x, line);
            // Pixels with alpha 0 are left out of the comparison.
            if (p[3] != 0) {
                EXPECT_EQ(RGBA8(p.begin(), p.begin() + 3), RGBA8(first.begin(), first.begin() + 3)) << line;
            }
        }
    }
    // Inner lines do not see the poles.
    EXPECT_EQ(pixel<uint8_t>(poles, 1, 1), pixel<uint8_t>(plain, 1, 1));
    EXPECT_EQ(pixel<uint8_t>(poles, 2, 2), pixel<uint8_t>(plain, 2, 2));
}

TEST_F(PyramidReduce, FlattenPoleLine)
{
    ZImageCached image(3, 2, 32, 8);
    fillPixels<uint8_t>(image, [](int x, int y, uint8_t *p) {
        const uint8_t rows[2][3][4] = {{{100, 10, 0, 255}, {200, 20, 1, 85}, {50, 50, 50, 0}},
                                       {{9, 9, 9, 0}, {8, 8, 8, 0}, {7, 7, 7, 0}}};
        std::copy(rows[y][x], rows[y][x] + 4, p);
    });
    // Replaces the colours of a line by their mean weighted with alpha and leaves each alpha as it
    // is.
    image.FlattenPoleLine(0);
    image.FlattenPoleLine(1);
    // (100 * 255 + 200 * 85) / 340 = 125; (10 * 255 + 20 * 85) / 340 = 12.5; 0.25
    EXPECT_EQ(pixel<uint8_t>(image, 0, 0), RGBA8({125, 12, 0, 255}));
    EXPECT_EQ(pixel<uint8_t>(image, 1, 0), RGBA8({125, 12, 0, 85}));
    // The transparent third pixel adds nothing to the mean but receives its colour all the same.
    // The mean is cut, not rounded: 12.5 becomes 12.
    EXPECT_EQ(pixel<uint8_t>(image, 2, 0), RGBA8({125, 12, 0, 0}));
    // A line without alpha stays as it was.
    EXPECT_EQ(pixel<uint8_t>(image, 0, 1), RGBA8({9, 9, 9, 0}));
    EXPECT_EQ(pixel<uint8_t>(image, 2, 1), RGBA8({7, 7, 7, 0}));
}

TEST_F(PyramidReduce, FormatsAndDestination)
{
    // RGB sources give a zero destination of the reduced size.
    ZImageCached rgb(5, 5, 16, 8);
    fillConstant<uint8_t>(rgb, {100, 100, 100});
    // Size, type and depth all differ from what the reduction will produce, so the checks show
    // that the destination is set up anew.
    ZImageCached dst(10, 10, 2, 16);
    rgb.CreateHalf55(&dst, false, false, false);
    EXPECT_EQ(dst.width(), 3);
    EXPECT_EQ(dst.gflType(), 16);
    EXPECT_EQ(dst.bitsPerComponent(), 8);
    // 27 bytes are 3 x 3 pixels of three 8-bit channels.
    EXPECT_EQ(bytesOf(dst), std::vector<uint8_t>(27, 0));

    // A destination that held another picture takes the source's format.
    ZImageCached src = rgba8(5, 5, {1, 2, 3, 255});
    src.CreateHalf55(&dst, false, false, false);
    EXPECT_EQ(dst.width(), 3);
    EXPECT_EQ(dst.height(), 3);
    EXPECT_EQ(dst.gflType(), 32);
    EXPECT_EQ(dst.bitsPerComponent(), 8);

    try {
        // Source and destination may not be the same image: the destination is given a new size
        // while the source is still being read.
        src.CreateHalf55(&src, false, false, false);
        FAIL();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Parameter"));
    }
}

TEST_F(PyramidExpand, CombinedLines)
{
    // Three columns expand to six; five is the size of a level whose odd side was rounded up when
    // it was halved. Both must be accepted and covered completely.
    ZImageCached src = rgba8(3, 3, {10, 100, 200, 255});
    for (int size : {5, 6}) {
        ZImageCached dst(size, size, 32, 8);
        src.CreateDouble55(&dst, 0, false, false, false);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                EXPECT_GT(pixel<uint8_t>(dst, x, y)[3], 0) << size << ": " << x << "," << y;
        EXPECT_EQ(pixel<uint8_t>(dst, 2, 2), RGBA8({10, 100, 200, 255}));
        // Column 0 would take source columns -1, 0 and 1 with weights 0.0625, 0.375 and 0.0625.
        // The first is missing, so 0.4375 of the usual 0.5 remains and alpha falls to seven
        // eighths.
        EXPECT_LT(pixel<uint8_t>(dst, 0, 2)[3], 255);
        EXPECT_EQ(pixel<uint8_t>(dst, 0, 2)[0], 10.0);
    }
    ZImageCached tall = rgba8(6, 7, {1, 2, 3, 4});
    src.CreateDouble55(&tall, 0, false, false, false);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(pixel<uint8_t>(tall, x, 6), RGBA8({1, 2, 3, 4}));
        EXPECT_NE(pixel<uint8_t>(tall, x, 5), RGBA8({1, 2, 3, 4}));
    }
}

// Operator 2 subtracts the expanded picture from the destination and operator 1 adds it back. For
// a constant picture the difference is zero everywhere, stored as 127 in 8 bits, 32767 in 16 bits
// and 0 in float, with the destination's alpha kept.
TEST_F(PyramidExpand, SubtractThenAddGivesBackConstant)
{
    for (int bits : {8, 16, 32}) {
        ZImageCached image(9, 7, 32, bits);
        if (bits == 8)
            fillConstant<uint8_t>(image, {10, 100, 200, 255});
        else if (bits == 16)
            // alpha 256 keeps every weighted sum an exact float
            fillConstant<uint16_t>(image, {1000, 30000, 65535, 256});
        else
            fillConstant<float>(image, {0.25f, 2.5f, 7.f, 1.f});
        const std::vector<uint8_t> original = bytesOf(image);
        ZImageCached half;
        image.CreateHalf55(&half, false, false, false);
        // The subtraction works in place: image now holds the difference, and the addition below
        // has to restore it byte for byte.
        half.CreateDouble55(&image, 2, false, false, false);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                if (bits == 8)
                    EXPECT_EQ(pixel<uint8_t>(image, x, y), RGBA8({127, 127, 127, 255})) << x << "," << y;
                else if (bits == 16)
                    EXPECT_EQ(pixel<uint16_t>(image, x, y), RGBA8({32767, 32767, 32767, 256}));
                else
                    EXPECT_EQ(pixel<float>(image, x, y), RGBA8({0, 0, 0, 1}));
            }
        half.CreateDouble55(&image, 1, false, false, false);
        EXPECT_EQ(bytesOf(image), original) << bits;
    }
}

// When either side is transparent there is nothing to combine, and each operator writes a fixed
// value with alpha 0. For a difference it is the stored zero of the depth; for a sum or a set it
// is 0 in integers and e in float.
TEST_F(PyramidExpand, EmptyValues)
{
    struct Case
    {
        int bits, op;
        std::vector<double> expected;
    };
    const double e = double(-11.5129f);
    const Case cases[] = {{8, 2, {127, 127, 127, 0}}, {16, 2, {32767, 32767, 32767, 0}},
                          {32, 2, {0, 0, 0, 0}},      {8, 1, {0, 0, 0, 0}},
                          {16, 1, {0, 0, 0, 0}},      {32, 1, {e, e, e, 0}},
                          {8, 0, {0, 0, 0, 0}},       {32, 0, {e, e, e, 0}}};
    for (const Case &c : cases) {
        // An opaque source over a transparent destination, and a transparent
        // source over an opaque one, both give the empty value.
        for (bool transparentSource : {false, true}) {
            // Setting ignores what the destination held, so an opaque source would give a real
            // colour here and not the empty value.
            if (c.op == 0 && !transparentSource)
                continue;
            ZImageCached src(2, 2, 32, c.bits), dst(4, 4, 32, c.bits);
            const float full = c.bits == 8 ? 255.f : c.bits == 16 ? 65535.f : 1.f;
            auto fill = [&](ZImageCached &im, float alpha) {
                if (c.bits == 8)
                    fillConstant<uint8_t>(im, {9, 9, 9, uint8_t(alpha)});
                else if (c.bits == 16)
                    fillConstant<uint16_t>(im, {9, 9, 9, uint16_t(alpha)});
                else
                    fillConstant<float>(im, {9, 9, 9, alpha});
            };
            // Exactly one of the two images is opaque in each round, and the expected result is
            // the same either way round.
            fill(src, transparentSource ? 0.f : full);
            fill(dst, transparentSource ? full : 0.f);
            src.CreateDouble55(&dst, c.op, false, false, false);
            const std::vector<double> got = c.bits == 8 ? pixel<uint8_t>(dst, 1, 1)
                : c.bits == 16                          ? pixel<uint16_t>(dst, 1, 1)
                                                        : pixel<float>(dst, 1, 1);
            EXPECT_EQ(got, c.expected) << c.bits << " op " << c.op << " " << transparentSource;
        }
    }
}

TEST_F(PyramidExpand, LaplacianRoundTrip)
{
    // Both sides are odd: the half is 17 x 9, and its expansion to 34 x 18 is cut back to 33 x 17.
    ZImageCached image(33, 17, 32, 8);
    fillSmooth(image);
    // The copy must be made before the subtraction, which overwrites image.
    ZImageCached original(image);
    ZImageCached half;
    image.CreateHalf55(&half, false, false, false);
    half.CreateDouble55(&image, 2, false, false, false);
    half.CreateDouble55(&image, 1, false, false, false);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            const auto a = pixel<uint8_t>(image, x, y);
            const auto b = pixel<uint8_t>(original, x, y);
            // Storing the difference in 8 bits can lose a fraction, so one level either way is
            // accepted.
            for (int c = 0; c < 4; ++c)
                EXPECT_LE(std::abs(int(a[c]) - int(b[c])), 1) << x << "," << y << " c" << c;
        }
}

TEST_F(PyramidExpand, WrapHasNoSeam)
{
    ZImageCached src(8, 5, 32, 8);
    fillVaried(src, 7);
    ZImageCached a(16, 10, 32, 8), b(16, 10, 32, 8);
    src.CreateDouble55(&a, 0, true, false, false);
    // One source column becomes two in the expansion, so shifting the source by 1 must equal
    // shifting the result by 2.
    shifted(src, 1).CreateDouble55(&b, 0, true, false, false);
    EXPECT_EQ(bytesOf(shifted(a, 2)), bytesOf(b));

    // Without wrap the first column loses alpha but keeps the mean colour.
    ZImageCached opaque = rgba8(8, 5, {40, 50, 60, 255});
    ZImageCached c(16, 10, 32, 8);
    opaque.CreateDouble55(&c, 0, false, false, false);
    EXPECT_EQ(pixel<uint8_t>(c, 4, 4), RGBA8({40, 50, 60, 255}));
    const auto edge = pixel<uint8_t>(c, 0, 4);
    EXPECT_EQ(RGBA8(edge.begin(), edge.begin() + 3), RGBA8({40, 50, 60}));
    EXPECT_LT(edge[3], 255);
}

TEST_F(PyramidExpand, PoleLinesAreFlattened)
{
    ZImageCached src(4, 3, 32, 8);
    fillVaried(src, 11);
    ZImageCached dst(8, 6, 32, 8);
    fillSmooth(dst);
    src.CreateDouble55(&dst, 0, false, true, true);
    for (int line : {0, 5}) {
        // Gathers the colours of the pixels with alpha on a pole line. If the line has none the
        // list is empty and the comparison does not run.
        std::vector<RGBA8> colours;
        for (int x = 0; x < 8; ++x) {
            const auto p = pixel<uint8_t>(dst, x, line);
            if (p[3] != 0)
                colours.emplace_back(p.begin(), p.begin() + 3);
        }
        for (const auto &colour : colours)
            EXPECT_EQ(colour, colours.front()) << line;
    }
}

TEST_F(PyramidExpand, RefusedArguments)
{
    ZImageCached src = rgba8(3, 3, {1, 2, 3, 255});
    // For a 3 x 3 source the first three are refused for, in turn, another pixel type, another
    // depth and a width above twice the source's. The last one fits, so its refusal below is due
    // to the operator 3.
    ZImageCached grey(6, 6, 2, 8), deep(6, 6, 32, 16), wide(7, 6, 32, 8), ok(6, 6, 32, 8);
    for (auto *dst : {&grey, &deep, &wide}) {
        EXPECT_THROW(src.CreateDouble55(dst, 0, false, false, false), ZException);
    }
    EXPECT_THROW(src.CreateDouble55(&ok, 3, false, false, false), ZException);
    EXPECT_NO_THROW(src.CreateDouble55(&ok, 0, false, false, false));
}

// The same results whether the pool holds every image or must swap, and
// whatever the thread count.
TEST(PyramidPool, LargeAndSmallPoolsAgree)
{
    struct Result
    {
        std::vector<uint8_t> half, difference;
        // Whether blocks were written to the swap file; it proves that the small pool really had
        // to swap.
        bool swapped;
    };
    auto run = [](int bits, int poolMB, int threads) {
        CachePool pool(poolMB, 1);
        KernelThreads counts(threads);
        // Both sizes come to 4 MiB: 2048 x 512 pixels of 4 bytes, or 1024 x 256 pixels of 16
        // bytes. That is more than the 3 MB pool and far less than the 64 MB one.
        const int w = bits == 8 ? 2048 : 1024, h = bits == 8 ? 512 : 256;
        ZImageCached image(w, h, 32, bits);
        if (bits == 8) {
            fillVaried(image, 5);
        } else {
            fillPixels<float>(image, [](int x, int y, float *p) {
                p[0] = std::sin(x * 0.01f) * 3.f;
                p[1] = float(y % 17) * 0.125f;
                p[2] = float((x * y) % 101);
                p[3] = (x + y) % 7 == 0 ? 0.f : 1.f;
            });
        }
        // Counted from here because filling the picture may already have swapped; what matters is
        // swapping from the reduction onwards.
        const int64_t written = ZImageCached::BlocWrite.load();
        ZImageCached half;
        image.CreateHalf55(&half, true, true, true);
        half.CreateDouble55(&image, 2, true, true, true);
        return Result{bytesOf(half), bytesOf(image), ZImageCached::BlocWrite.load() > written};
    };
    for (int bits : {8, 32}) {
        const Result roomy = run(bits, 64, 4);
        // The thread count changes together with the pool size, so equal bytes show that neither
        // the order of work nor the swapping reaches the result.
        const Result tight = run(bits, 3, 1); // smaller than the image: it swaps
        EXPECT_FALSE(roomy.swapped) << bits;
        EXPECT_TRUE(tight.swapped) << bits;
        EXPECT_TRUE(roomy.half == tight.half) << bits;
        EXPECT_TRUE(roomy.difference == tight.difference) << bits;
    }
}

TEST(PyramidPool, FailureLeavesNoBlockLocked)
{
    CachePool pool(2, 1);
    KernelThreads counts(1);
    // The source fills both 1 MiB blocks (128 lines each), written: the first
    // destination line must evict a source block, whose swap file cannot be
    // had. The failure comes out of the reduction's threads.
    ZImageCached src(2048, 256, 32, 8);
    fillVaried(src, 1);
    pool.setFull(true);
    ZImageCached dst;
    // The exception has to reach the calling thread with its own text, although it is raised while
    // a worker is reducing lines.
    try {
        src.CreateHalf55(&dst, false, false, false);
        FAIL() << "the swap space is full";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No more space in temporary folder"));
    }
    // From here blocks can be swapped out again; otherwise the locks below would fail for lack of
    // space rather than for a block left locked.
    pool.setFull(false);
    // Both pool blocks can be locked again at the same time.
    ZImageCached a(2048, 1, 32, 8), b(2048, 1, 32, 8);
    // The first lock stays held while the second is requested. With two blocks in the pool, one
    // block still locked by the failed reduction would leave no room for the second image.
    ZImageCachedLineLock la(a, 0, ZImageCachedLineLock::Write);
    EXPECT_NO_THROW(ZImageCachedLineLock(b, 0, ZImageCachedLineLock::Write));
}

// The AVX2 kernels against the SSE2 reference: every depth, grey and RGBA,
// lines longer than one finishing chunk, all flags and operators.
TEST(PyramidKernels, WideFormsEqualTheReference)
{
    if (!ZPyramid::wideKernels())
        GTEST_SKIP() << "no AVX2 on this processor";
    CachePool pool(64, 1);
    auto results = [](int bits, int type) {
        const int w = 613, h = 37;
        ZImageCached image(w, h, type, bits);
        const int ch = image.channels();
        for (int y = 0; y < h; ++y) {
            ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < ch; ++c) {
                    const uint32_t v =
                        (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(c) * 83492791u);
                    // Roughly a fifth of the alphas are transparent. In float they are 0.0005
                    // instead of 0, below the limit of 0.001, so both kernel forms must apply the
                    // limit and not merely test for zero.
                    const bool clear = c == 3 && v % 5 == 0;
                    // Grey: a sparse mask, whose sums below one half give 1.
                    const int sparse = v % 4 == 0 ? int((v >> 9) % 3) : 0;
                    if (ch == 1 && bits == 8)
                        line.as<uint8_t>()[x] = uint8_t(sparse);
                    else if (ch == 1 && bits == 16)
                        line.as<uint16_t>()[x] = uint16_t(sparse);
                    else if (bits == 8)
                        line.as<uint8_t>()[x * ch + c] = clear ? 0 : uint8_t(v >> 7);
                    else if (bits == 16)
                        line.as<uint16_t>()[x * ch + c] = clear ? 0 : uint16_t(v >> 5);
                    else
                        line.as<float>()[x * ch + c] = clear ? 0.0005f : float(v % 10007) / 4096.f;
                }
            }
        }
        std::vector<std::vector<uint8_t>> out;
        // The three bits run through all eight combinations of wrap, nadir and zenith.
        for (int flags = 0; flags < 8; ++flags) {
            const bool wrap = flags & 1, nadir = flags & 2, zenith = flags & 4;
            ZImageCached half;
            image.CreateHalf55(&half, wrap, nadir, zenith);
            out.push_back(bytesOf(half));
            // The expansion is compared for four-channel images; a grey run therefore gives 8
            // results and an RGBA run 32.
            if (type != 32)
                continue;
            for (int op = 0; op < 3; ++op) {
                // CreateDouble55 combines into its destination, so every operator needs a fresh
                // copy of the picture.
                ZImageCached combined;
                combined.Copy(image, 0, 0, -1);
                half.CreateDouble55(&combined, op, wrap, nadir, zenith);
                out.push_back(bytesOf(combined));
            }
        }
        return out;
    };
    // The choice of kernels is a process-wide switch; it is kept here and restored at the end so
    // that later tests are not affected.
    const bool wide = ZPyramid::wideKernels();
    for (int bits : {8, 16, 32}) {
        for (int type : {2, 32}) {
            ZPyramid::setWideKernels(false);
            const auto reference = results(bits, type);
            ZPyramid::setWideKernels(true);
            const auto wideResults = results(bits, type);
            ASSERT_EQ(reference.size(), wideResults.size());
            // For RGBA the case number tells the setting: 4 x flags is the reduction and 4 x flags
            // + 1 + op the expansion. Case 6, for example, is flags 1 with operator 1.
            for (size_t i = 0; i < wideResults.size(); ++i)
                EXPECT_TRUE(reference[i] == wideResults[i]) << "bits " << bits << " type " << type << " case " << i;
        }
    }
    ZPyramid::setWideKernels(wide);
}

namespace {

// A literal per-pixel model of the reduction and the expansion, tap by tap in
// the documented order, against which the line kernels must agree bit for bit.
template <class T> struct Model
{
    int w = 0, h = 0;
    // Starts at zero, and modelHalf relies on that both for its sums and for pixels whose alpha
    // stays under the limit. A float holds every 8-bit and 16-bit value exactly, so nothing is
    // lost for integer images.
    std::vector<float> p; // four floats per pixel
    float *at(int x, int y) { return p.data() + 4 * (size_t(y) * w + x); }
    const float *at(int x, int y) const { return p.data() + 4 * (size_t(y) * w + x); }
    Model(int width, int height) : w(width), h(height), p(size_t(width) * height * 4, 0.f) {}
};

// The five weights sum to 1. For the expansion it matters that the even ones, 0.0625 + 0.375 +
// 0.0625, and the odd ones, 0.25 + 0.25, both make one half.
const float kW[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

template <class T> Model<T> modelOf(const ZImageCached &image)
{
    Model<T> m(image.width(), image.height());
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const auto v = pixel<T>(image, x, y);
            for (int c = 0; c < 4; ++c)
                m.at(x, y)[c] = float(v[c]);
        }
    return m;
}

// Horizontal taps: output position X reads columns cols(X), weights ws.
template <class T> void addTap(float *t, const float *s, float w)
{
    const float a = s[3];
    // The comparison is made in double and written as a negation, so that a NaN alpha is skipped
    // as well.
    if (!(double(a) > 0.001))
        return;
    // Alpha times weight is formed first and then multiplied by the colour. Another grouping could
    // round differently in float and break the exact agreement with the kernels.
    const float aw = a * w;
    for (int c = 0; c < 3; ++c)
        t[c] += s[c] * aw;
    t[3] += aw;
}

// Tap line r of a vertical pass and whether it is turned half a turn; false
// when the tap is skipped.
bool verticalTap(int &r, int height, bool zenith, bool nadir, bool &shifted)
{
    shifted = false;
    if (r < 0) {
        if (!zenith)
            return false;
        // Mirrors lines beyond the zenith: -1 becomes 0 and -2 becomes 1. On the far side of a
        // pole the picture continues half a turn away, which the caller applies to the column.
        r = -r - 1;
        shifted = true;
    } else if (r >= height) {
        if (!nadir)
            return false;
        r = 2 * height - r - 1;
        shifted = true;
    }
    // In a very low picture the mirrored line can still lie outside. With height 1, line -2
    // becomes 1, and the tap is dropped.
    return r >= 0 && r < height;
}

int wrapColumn(int x, int width, bool wrap)
{
    // Gives the column to read, or -1 when the tap is to be left out. With width 8 and wrap,
    // column -2 becomes 6; the remainder also copes with pictures narrower than the reach of the
    // taps.
    if (x >= 0 && x < width)
        return x;
    return wrap ? ((x % width) + width) % width : -1;
}

template <class T> T truncated(double v)
{
    if constexpr (std::is_floating_point_v<T>)
        return T(v);
    else
        return T(int(std::min(std::max(v, 0.0), double(std::numeric_limits<T>::max()))));
}

template <class T> void flattenModel(Model<T> &m, int y)
{
    // The sums are kept in double: a wide line adds up many products, and the mean must come out
    // as exactly as in the kernels.
    double s[4] = {0, 0, 0, 0};
    for (int x = 0; x < m.w; ++x) {
        const float *q = m.at(x, y);
        for (int c = 0; c < 3; ++c)
            s[c] += double(q[3]) * double(q[c]);
        s[3] += double(q[3]);
    }
    // A line without any alpha has no mean, and dividing would give NaN; it stays as it was.
    if (s[3] == 0.0)
        return;
    for (int x = 0; x < m.w; ++x)
        for (int c = 0; c < 3; ++c)
            m.at(x, y)[c] = float(truncated<T>(s[c] / s[3]));
}

template <class T> Model<T> modelHalf(const Model<T> &s, bool wrap, bool nadir, bool zenith)
{
    const int W2 = (s.w + 1) / 2, H2 = (s.h + 1) / 2;
    // Two passes: t holds the horizontally reduced lines at full height, not yet divided by alpha,
    // and d the final picture. Dividing after the vertical pass alone keeps the weighting by alpha
    // correct across both.
    Model<T> t(W2, s.h), d(W2, H2);
    for (int y = 0; y < s.h; ++y)
        for (int i = 0; i < W2; ++i)
            for (int k = 0; k < 5; ++k) {
                // Output column i is centred on source column 2i, so i = 0 reads columns -2 to 2.
                const int x = wrapColumn(2 * i + k - 2, s.w, wrap);
                if (x >= 0)
                    addTap<T>(t.at(i, y), s.at(x, y), kW[k]);
            }
    for (int y = 0; y < H2; ++y)
        for (int c = 0; c < W2; ++c) {
            float S[4] = {0, 0, 0, 0};
            for (int k = 0; k < 5; ++k) {
                int r = 2 * y + k - 2;
                bool shifted;
                // verticalTap takes zenith before nadir, the reverse of the order in this
                // function's own parameters; exchanging them would compile and mirror at the wrong
                // pole.
                if (!verticalTap(r, s.h, zenith, nadir, shifted))
                    continue;
                // A line mirrored at a pole is read half the reduced width further round.
                const float *q = t.at(shifted ? (c + W2 / 2) % W2 : c, r);
                for (int e = 0; e < 4; ++e)
                    S[e] += kW[k] * q[e];
            }
            float *o = d.at(c, y);
            // Sums at or below the limit leave the pixel at zero in all four channels. Above it
            // the colour is divided by the alpha sum, and both are cut to the type.
            if (double(S[3]) > 0.001) {
                for (int e = 0; e < 3; ++e)
                    o[e] = float(truncated<T>(S[e] / S[3]));
                o[3] = float(truncated<T>(S[3]));
            }
        }
    if (zenith)
        flattenModel(d, 0);
    if (nadir)
        flattenModel(d, H2 - 1);
    return d;
}

template <class T> void modelDouble(const Model<T> &s, Model<T> &d, int op, bool wrap, bool nadir, bool zenith)
{
    Model<T> t(2 * s.w, s.h);
    for (int y = 0; y < s.h; ++y)
        for (int X = 0; X < 2 * s.w; ++X)
            for (int k = X % 2; k < 5; k += 2) {
                const int x = wrapColumn((X + k) / 2 - 1, s.w, wrap);
                if (x >= 0)
                    addTap<T>(t.at(X, y), s.at(x, y), kW[k]);
            }
    // The operator itself comes from the image class, so the model checks the taps, limits and
    // order around it and not the operator's own arithmetic.
    const auto combine = ZImageCached::pixelOp<T>(op);
    // Lines from twice the source height on are not touched, in keeping with the expansion into a
    // higher destination.
    for (int L = 0; L < std::min(d.h, 2 * s.h); ++L)
        for (int c = 0; c < d.w; ++c) {
            float S[4] = {0, 0, 0, 0};
            for (int k = L % 2; k < 5; k += 2) {
                int r = (L + k) / 2 - 1;
                bool shifted;
                if (!verticalTap(r, s.h, zenith, nadir, shifted))
                    continue;
                // The half turn is counted in the destination's width, which may be one column
                // less than the width of t.
                const float *q = t.at(shifted ? (c + d.w / 2) % d.w : c, r);
                for (int e = 0; e < 4; ++e)
                    S[e] += kW[k] * q[e];
            }
            float value[4] = {0, 0, 0, 0};
            // The taps of each direction sum to one half, so S holds a quarter of the full alpha
            // and is multiplied by 4. The colours need no such factor, since it cancels in the
            // division.
            if (double(S[3]) > 0.001)
                value[0] = S[0] / S[3], value[1] = S[1] / S[3], value[2] = S[2] / S[3], value[3] = 4 * S[3];
            T px[4];
            // The operator works on the image's own type, so the model's floats are converted to
            // it and back.
            for (int e = 0; e < 4; ++e)
                px[e] = T(d.at(c, L)[e]);
            combine(px, value);
            for (int e = 0; e < 4; ++e)
                d.at(c, L)[e] = float(px[e]);
        }
    if (zenith)
        flattenModel(d, 0);
    if (nadir)
        flattenModel(d, d.h - 1);
}

template <class T> void fillModelTest(ZImageCached &image, int seed)
{
    fillPixels<T>(image, [seed](int x, int y, T *p) {
        const uint32_t v = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(seed) * 83492791u);
        if constexpr (std::is_floating_point_v<T>) {
            p[0] = float(v % 1000) / 37.f - 5.f, p[1] = float(v >> 20) / 64.f, p[2] = float((v >> 8) % 256);
            // Several alphas lie close to the limit on purpose: 0.0005 is below it, while 0.001 as
            // a float and 0.0011 are just above. The 3.5 checks that alphas over 1 are not
            // clamped.
            const float alphas[] = {0.f, 0.0005f, 0.001f, 0.0011f, 1.f, 0.25f, 3.5f};
            p[3] = alphas[(v >> 12) % 7];
        } else {
            const int max = std::numeric_limits<T>::max();
            // The modulus is max + 1, so the largest value of the type can occur too; it is
            // computed in int, where 65536 fits.
            p[0] = T(v % (max + 1)), p[1] = T((v >> 7) % (max + 1)), p[2] = T((v >> 3) % (max + 1));
            p[3] = (v >> 13) % 4 == 0 ? 0 : T((v >> 11) % (max + 1));
        }
    });
}

template <class T> void expectImageEqualsModel(const ZImageCached &image, const Model<T> &m, const char *what)
{
    ASSERT_EQ(image.width(), m.w);
    ASSERT_EQ(image.height(), m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const auto v = pixel<T>(image, x, y);
            // Values must be equal exactly, without tolerance. Two NaNs are accepted as equal,
            // which a plain comparison would deny.
            for (int c = 0; c < 4; ++c)
                if (!(float(v[c]) == m.at(x, y)[c] || (std::isnan(v[c]) && std::isnan(m.at(x, y)[c])))) {
                    ADD_FAILURE() << what << " pixel (" << x << ", " << y << ") component " << c << ": " << v[c]
                                  << ", model " << m.at(x, y)[c];
                    // One mismatch is enough; a wrong kernel would otherwise report nearly every
                    // pixel.
                    return;
                }
        }
}

template <class T> void checkAgainstModel()
{
    const int bits = sizeof(T) == 4 ? 32 : int(sizeof(T)) * 8;
    // An odd size, an even one, one smaller than the reach of the five taps, and one with long
    // lines.
    for (const auto &size : {std::pair<int, int>{11, 9}, {12, 10}, {3, 2}, {530, 5}}) {
        ZImageCached image(size.first, size.second, 32, bits);
        fillModelTest<T>(image, size.first);
        // The model is taken from the stored pixels, not from the fill function, so both sides
        // start from the same values.
        const Model<T> source = modelOf<T>(image);
        for (int flags = 0; flags < 8; ++flags) {
            const bool wrap = flags & 1, nadir = flags & 2, zenith = flags & 4;
            const std::string what = "size " + std::to_string(size.first) + " flags " + std::to_string(flags);
            ZImageCached half;
            image.CreateHalf55(&half, wrap, nadir, zenith);
            const Model<T> halfModel = modelHalf(source, wrap, nadir, zenith);
            expectImageEqualsModel(half, halfModel, (what + " reduce").c_str());
            for (int op = 0; op < 3; ++op) {
                // The level it came from, and one line and column less.
                for (int less = 0; less < 2; ++less) {
                    // A source of 11 columns halves to 6, which expands to 12. The targets are 11
                    // and 10 columns wide, so the expansion has to stop short of its full width.
                    ZImageCached target(size.first - less, size.second - less, 32, bits);
                    fillModelTest<T>(target, op + 7);
                    Model<T> targetModel = modelOf<T>(target);
                    half.CreateDouble55(&target, op, wrap, nadir, zenith);
                    modelDouble(halfModel, targetModel, op, wrap, nadir, zenith);
                    expectImageEqualsModel(target, targetModel, (what + " expand op " + std::to_string(op)).c_str());
                }
            }
            // The later combinations are skipped once something differs, which keeps the report
            // short enough to read.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

} // namespace

TEST(PyramidKernels, AgreeWithThePerPixelModel)
{
    CachePool pool(64, 1);
    const bool wide = ZPyramid::wideKernels();
    // Each setting of the switch is held against the same model, so an error shared by both kernel
    // forms would still be found.
    for (bool on : {false, true}) {
        ZPyramid::setWideKernels(on);
        checkAgainstModel<uint8_t>();
        checkAgainstModel<uint16_t>();
        checkAgainstModel<float>();
    }
    ZPyramid::setWideKernels(wide);
}

// Setting into a destination more than twice as high reaches only its first
// 2H lines: the lines below keep reading zeros, also where they share a pool
// block, recycled from another image, with the lines the expansion writes.
TEST(PyramidPool, LinesBelowTheExpansionStayZero)
{
    CachePool pool(2, 1);
    KernelThreads counts(1);
    {
        // Leaving this scope releases the image and with it both blocks, still full of 0x5A. The
        // image made below has to take one of them over, so bytes that were not cleared would be
        // noticed.
        ZImageCached previous(2048, 256, 32, 8); // both 1 MiB blocks, every byte 0x5A
        for (int y = 0; y < previous.height(); ++y)
            std::memset(ZImageCachedLineLock(previous, y, ZImageCachedLineLock::Write).data(), 0x5A,
                        size_t(previous.stride()));
    }
    ZImageCached level(32, 8, 32, 8);
    fillVaried(level, 3);
    ZImageCached image(64, 40, 32, 8); // one block; lines 16..39 are below the 2H written
    level.CreateDouble55(&image, 0, false, false, false);
    for (int y = 16; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y);
        for (int x = 0; x < image.stride(); ++x)
            ASSERT_EQ(line.data()[x], 0) << y << " " << x;
    }
}

// The float reduction of an 8/16-bit image gives the bytes of the reduction
// of its float copy: RGBA with transparent pixels and grey, with and without
// wrap and poles, at an odd size.
TEST_F(PyramidReduce, FloatReductionEqualsTheReductionOfAFloatCopy)
{
    ZImageCached varied(37, 23, 32, 8);
    fillVaried(varied, 3);
    struct Source
    {
        int type, bits;
    };
    for (const Source s : {Source{32, 8}, Source{32, 16}, Source{2, 8}}) {
        const int channels = s.type == 32 ? 4 : 1;
        ZImageCached source(37, 23, s.type, s.bits), copy(37, 23, s.type, 32);
        for (int y = 0; y < 23; ++y) {
            ZImageCachedLineLock v(varied, y);
            ZImageCachedLineLock d(source, y, ZImageCachedLineLock::Write);
            ZImageCachedLineLock f(copy, y, ZImageCachedLineLock::Write);
            for (int i = 0; i < 37 * channels; ++i) {
                // The 16-bit values use the high byte for the picture and the low byte for the
                // line number. The largest is 255 x 256 + 22 = 65302, which still fits, and the
                // low byte shows whether the full depth is used.
                const int value = s.bits == 8 ? v.data()[i] : v.data()[i] * 256 + y;
                if (s.bits == 8)
                    d.data()[i] = uint8_t(value);
                else
                    d.as<uint16_t>()[i] = uint16_t(value);
                f.as<float>()[i] = float(value);
            }
        }
        for (const bool flags : {false, true}) {
            ZImageCached reduced, expected;
            // The integer source is reduced directly to float, with nothing cut to integers on the
            // way; the copy holds the same numbers as floats from the start, so the bytes must
            // agree.
            source.CreateHalf55Float(&reduced, flags, flags, flags);
            copy.CreateHalf55(&expected, flags, flags, flags);
            EXPECT_EQ(reduced.bitsPerComponent(), 32);
            // 37 columns give 19 and 23 lines give 12, rounded up.
            EXPECT_EQ(reduced.width(), 19);
            EXPECT_EQ(reduced.height(), 12);
            EXPECT_EQ(bytesOf(reduced), bytesOf(expected)) << s.type << " " << s.bits << " flags " << flags;
        }
    }
}

// Reducing an image as placed in a larger transparent one gives the bytes of
// reducing such an enlarged copy: margins on every side, a placement that
// wraps past the right edge, RGBA at 8 and 16 bits (integer and float
// results) and grey, with and without wrap and poles; a placement that does
// not hold the image is refused.
TEST_F(PyramidReduce, PlacedReductionEqualsTheReductionOfAnEnlargedCopy)
{
    struct Case
    {
        int type, bits;
        bool toFloat;
        // Where the image lies within the larger transparent picture: its full size, the left and
        // top offset, and whether columns past the right edge continue at the left.
        ZImageCached::Placement at;
    };
    auto placed = [](int width, int height, int left, int top, bool wraps) {
        return ZImageCached::Placement{width, height, left, top, wraps};
    };
    const Case cases[] = {
        {32, 8, true, placed(42, 27, 3, 2, false)},  {32, 8, false, placed(41, 25, 0, 2, false)},
        {32, 16, true, placed(41, 23, 2, 0, false)}, {2, 8, false, placed(42, 26, 3, 3, false)},
        {32, 8, true, placed(40, 23, 30, 0, true)},  {2, 8, false, placed(37, 25, 36, 2, true)},
    };
    const int w = 37, h = 23;
    for (const Case &c : cases) {
        ZImageCached varied(w, h, 32, 8);
        fillVaried(varied, 5);
        const int channels = c.type == 32 ? 4 : 1;
        const size_t bpp = size_t(channels * c.bits / 8);
        // The enlarged image starts as zeros, so whatever the copying below leaves alone is the
        // transparent margin.
        ZImageCached source(w, h, c.type, c.bits), enlarged(c.at.width, c.at.height, c.type, c.bits);
        for (int y = 0; y < h; ++y) {
            ZImageCachedLineLock v(varied, y);
            ZImageCachedLineLock d(source, y, ZImageCachedLineLock::Write);
            for (int i = 0; i < w * channels; ++i) {
                if (c.bits == 8)
                    d.data()[i] = v.data()[i];
                else
                    d.as<uint16_t>()[i] = uint16_t(v.data()[i] * 256 + y);
            }
            // Each pixel goes to its column modulo the enlarged width. For width 40 and left 30,
            // columns 0 to 9 of the image land at 30 to 39 and the other 27 at 0 to 26, leaving 27
            // to 29 empty.
            ZImageCachedLineLock e(enlarged, y + c.at.top, ZImageCachedLineLock::Write);
            for (int x = 0; x < w; ++x)
                std::memcpy(e.data() + size_t((c.at.left + x) % c.at.width) * bpp, d.data() + size_t(x) * bpp, bpp);
        }
        for (const bool flags : {false, true}) {
            ZImageCached reduced, expected;
            if (c.toFloat) {
                source.CreateHalf55Float(&reduced, c.at, flags, flags, flags);
                enlarged.CreateHalf55Float(&expected, flags, flags, flags);
            } else {
                source.CreateHalf55(&reduced, c.at, flags, flags, flags);
                enlarged.CreateHalf55(&expected, flags, flags, flags);
            }
            // The result is sized by the placement and not by the source: a width of 42 gives 21
            // columns, although the source has 37.
            EXPECT_EQ(reduced.width(), (c.at.width + 1) / 2);
            EXPECT_EQ(reduced.height(), (c.at.height + 1) / 2);
            EXPECT_EQ(bytesOf(reduced), bytesOf(expected))
                << c.type << " " << c.bits << " left " << c.at.left << " top " << c.at.top << " flags " << flags;
        }
    }
    ZImageCached source(w, h, 32, 8), reduced;
    for (const ZImageCached::Placement &bad :
         {placed(w - 1, h, 0, 0, false), placed(w + 2, h, 3, 0, false), placed(w, h + 1, 0, 2, false),
          placed(w, h, w, 0, true), placed(w - 1, h, 0, 0, true), placed(w + 2, h, -1, 0, false)})
        EXPECT_EQ(failureText([&] { source.CreateHalf55Float(&reduced, bad, false, false, false); }),
                  checkText("Invalid Parameter", 807))
            << bad.width << " " << bad.left;
}
