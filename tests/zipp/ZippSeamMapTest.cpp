// 5 x 5 opening and closing, city-block distance and clamp of 8-bit images,
// against direct evaluation of their definitions.
#include "zipp/ZippSeamMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Image = std::vector<uint8_t>;

// Minimum (erode) or maximum over the 5 x 5 square, coordinates clamped.
Image squareRef(const Image &src, int w, int h, bool erode)
{
    Image out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Start from the neutral value of the operation, 255 for a minimum and 0 for a
            // maximum, so the first sample always replaces or equals it.
            uint8_t v = erode ? 255 : 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    // Clamping repeats the border pixels: at x = 0 the offsets -2, -1 and 0 all
                    // read column 0. It also lets the square exceed the image, as in the 1 x 1
                    // case.
                    const uint8_t s = src[size_t(std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1))];
                    v = erode ? std::min(v, s) : std::max(v, s);
                }
            out[size_t(y * w + x)] = v;
        }
    return out;
}

// Tries every zero pixel for every nonzero one. Zero pixels keep the 0 that out was created with,
// and an image without zeros becomes 255 throughout because best starts there.
Image distanceRef(const Image &src, int w, int h)
{
    Image out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (src[size_t(y * w + x)] == 0)
                continue;
            int best = 255;
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u)
                    if (src[size_t(v * w + u)] == 0)
                        best = std::min(best, std::abs(u - x) + std::abs(v - y));
            out[size_t(y * w + x)] = uint8_t(best);
        }
    return out;
}

// Random masks of 0/255 blobs with some grey values, in sizes that reach the
// border cases (1, 2, below and above the square).
struct Case
{
    int w, h;
    // Probability that a pixel is 0.
    double zeros;
};

Image randomImage(std::mt19937 &gen, const Case &c)
{
    std::bernoulli_distribution zero(c.zeros);
    std::uniform_int_distribution<int> value(1, 255);
    Image m(size_t(c.w * c.h));
    // The second draw is independent of the first, so a nonzero pixel is 255 about half the time
    // and otherwise any value from 1 to 255.
    for (uint8_t &v : m)
        v = zero(gen) ? 0 : (value(gen) > 128 ? 255 : uint8_t(value(gen)));
    return m;
}

// The last case has no zeros at all, which makes every distance 255.
const Case cases[] = {{1, 1, 0.5},   {2, 7, 0.3},    {5, 5, 0.2},     {17, 3, 0.4},
                      {40, 31, 0.1}, {64, 64, 0.02}, {300, 5, 0.001}, {9, 200, 0.0}};

TEST(ZippSeamMap, OpeningAndClosingMatchTheSquareDefinition)
{
    std::mt19937 gen(7);
    for (const Case &c : cases) {
        for (int round = 0; round < 3; ++round) {
            const Image src = randomImage(gen, c);
            const ptrdiff_t stride = c.w + 3; // padded rows
            // The fillers differ from each other, so padding read as input (77) or overwritten in
            // the output (99) can show up in the comparisons.
            std::vector<uint8_t> in(size_t(stride * c.h), 77), out(in.size(), 99);
            for (int y = 0; y < c.h; ++y)
                std::copy_n(src.begin() + y * c.w, c.w, in.begin() + y * stride);
            // Opening erodes and then dilates; closing is the reverse order.
            const Image opened = squareRef(squareRef(src, c.w, c.h, true), c.w, c.h, false);
            const Image closed = squareRef(squareRef(src, c.w, c.h, false), c.w, c.h, true);

            zipp::open5x5(in.data(), stride, out.data(), stride, c.w, c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    ASSERT_EQ(out[size_t(y * stride + x)], opened[size_t(y * c.w + x)])
                        << c.w << "x" << c.h << " " << x << "," << y;
            EXPECT_EQ(out[size_t(c.w)], 99) << "padding untouched";

            // This must come after the opening, because it overwrites the input both operations
            // share.
            zipp::close5x5(in.data(), stride, in.data(), stride, c.w, c.h); // in place
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    ASSERT_EQ(in[size_t(y * stride + x)], closed[size_t(y * c.w + x)])
                        << c.w << "x" << c.h << " " << x << "," << y;
        }
    }
}

TEST(ZippSeamMap, DistanceIsCityBlockToNearestZeroCappedAt255)
{
    std::mt19937 gen(11);
    for (const Case &c : cases) {
        const Image src = randomImage(gen, c);
        Image d = src;
        zipp::distanceCityBlock(d.data(), c.w, c.w, c.h);
        EXPECT_EQ(d, distanceRef(src, c.w, c.h)) << c.w << "x" << c.h;
    }
    // One zero at the end of a long line: the far pixels stop at 255.
    Image line(400, 1);
    line[399] = 0;
    zipp::distanceCityBlock(line.data(), 400, 400, 1);
    EXPECT_EQ(line[398], 1);
    // Index 145 is 254 steps from the zero and index 144 is 255 steps, so the cap first matters at
    // index 143.
    EXPECT_EQ(line[399 - 254], 254);
    EXPECT_EQ(line[399 - 255], 255);
    EXPECT_EQ(line[0], 255);
}

TEST(ZippSeamMap, ClampLowersOnlyLargerValues)
{
    Image m = {0, 56, 57, 58, 255};
    // The limit itself is kept: 57 stays, while 58 and 255 drop to 57.
    zipp::clampMax(m.data(), 5, 5, 1, 57);
    EXPECT_EQ(m, (Image{0, 56, 57, 57, 57}));
}

} // namespace
