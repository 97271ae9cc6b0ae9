#include "zipp/ZippChannels.h"
#include "zipp/ZippDepth.h"
#include "zipp/ZippFilter.h"
#include "zipp/ZippResize.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace zipp;

TEST(ZippDepth, ExactValueRules)
{
    EXPECT_EQ(depth8to16(255), 65535);
    EXPECT_EQ(depth8to16(1), 257);
    EXPECT_EQ(depth8toF(255), 1.0f);
    struct
    {
        uint16_t in;
        uint8_t out;
    } d16to8[] = {{0, 0}, {127, 0}, {128, 1}, {32767, 128}, {32768, 128}, {65407, 255}, {65535, 255}};
    for (auto c : d16to8)
        EXPECT_EQ(depth16to8(c.in), c.out) << c.in;
    EXPECT_EQ(depth16toF(65535), 1.0f);
    struct
    {
        float in;
        uint8_t out8;
        uint16_t out16;
    } df[] = {{0.5f, 128, 32768}, {1.0f, 255, 65535}, {2.0f, 255, 65535},     {0.0f, 0, 0},
              {-1.0f, 0, 0},      {NAN, 0, 0},        {1.5f / 255.0f, 2, 386}};
    for (auto c : df) {
        EXPECT_EQ(depthFto8(c.in), c.out8) << c.in;
        EXPECT_EQ(depthFto16(c.in), c.out16) << c.in;
    }
    // Round trip 8 -> float -> 8 is exact for every value.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(depthFto8(depth8toF(uint8_t(v))), v);
    for (int v = 0; v < 65536; v += 7)
        EXPECT_EQ(depthFto16(depth16toF(uint16_t(v))), v);
}

// The vectorised float runs give exactly the scalar rule, halves and specials included.
// 8 and 16 bits to float over lines longer than the vector steps: each value
// by its scalar rule.
TEST(ZippDepth, IntegerToFloatLinesMatchScalarRule)
{
    const int w = 8209; // RGBA: 4 x 8209 components, a tail of 4
    std::vector<uint8_t> s8(size_t(w) * 4);
    std::vector<uint16_t> s16(size_t(w) * 4);
    for (size_t i = 0; i < s8.size(); ++i) {
        s8[i] = uint8_t(i);
        s16[i] = uint16_t(i * 7);
    }
    std::vector<float> f8(s8.size()), f16(s16.size());
    ASSERT_TRUE(convertLine(s8.data(), 8, 4, f8.data(), 32, 4, w));
    ASSERT_TRUE(convertLine(s16.data(), 16, 4, f16.data(), 32, 4, w));
    for (size_t i = 0; i < s8.size(); ++i) {
        ASSERT_EQ(f8[i], depth8toF(s8[i])) << i;
        ASSERT_EQ(f16[i], depth16toF(s16[i])) << i;
    }
}

TEST(ZippDepth, FloatLinesMatchScalarRule)
{
    std::vector<float> v;
    for (int i = -20; i < 65536 + 20; ++i) {
        v.push_back(float(i) / 65535.0f);
        v.push_back((float(i) + 0.5f) / 65535.0f);
        v.push_back((float(i % 300) + 0.5f) / 255.0f);
    }
    for (float s : {NAN, INFINITY, -INFINITY, 1e30f, -0.0f, 0.99999994f, 1.0000001f})
        v.push_back(s);
    const int n = int(v.size()) / 3 * 3;
    std::vector<uint8_t> d8(n);
    std::vector<uint16_t> d16(n);
    ASSERT_TRUE(convertLine(v.data(), 32, 3, d8.data(), 8, 3, n / 3));
    ASSERT_TRUE(convertLine(v.data(), 32, 3, d16.data(), 16, 3, n / 3));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(d8[i], depthFto8(v[i])) << v[i];
        ASSERT_EQ(d16[i], depthFto16(v[i])) << v[i];
    }
}

// Every channel pair from float to 8 and 16 bits, against the per-value
// rules written out: the width runs over the vector bodies, their tails and
// the converter's internal chunks; values sit on and beside every rounding tie.
TEST(ZippDepth, FloatToIntegerEveryChannelPairMatchesPerValueRules)
{
    std::vector<float> pool;
    for (int k = -2; k < 258; ++k) {
        const float tie = (float(k) + 0.5f) / 255.0f;
        pool.push_back(tie);
        pool.push_back(std::nextafter(tie, 2.0f));
        pool.push_back(std::nextafter(tie, -2.0f));
    }
    for (int k = 0; k < 65536; k += 97)
        pool.push_back((float(k) + 0.5f) / 65535.0f);
    // 255 f just above one half: the float sum of the rule rounds up to 1.
    for (float s : {NAN, INFINITY, -INFINITY, 1e30f, -0.0f, 0.99999994f, 1.0000001f, 0x1.010104p-9f})
        pool.push_back(s);
    EXPECT_EQ(depthFto8(0x1.010104p-9f), 0);
    const int width = 1031; // two chunks of 512 and a tail of 7
    for (int sc : {1, 3, 4})
        for (int dc : {1, 3, 4}) {
            std::vector<float> src(size_t(width) * sc);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = pool[(i * 7919) % pool.size()];
            std::vector<uint8_t> d8(size_t(width) * dc + 1, 0xEE);
            std::vector<uint16_t> d16(size_t(width) * dc + 1, 0xEEEE);
            ASSERT_TRUE(convertLine(src.data(), 32, sc, d8.data(), 8, dc, width));
            ASSERT_TRUE(convertLine(src.data(), 32, sc, d16.data(), 16, dc, width));
            EXPECT_EQ(d8.back(), 0xEE) << sc << "->" << dc;
            EXPECT_EQ(d16.back(), 0xEEEE) << sc << "->" << dc;
            for (int x = 0; x < width; ++x) {
                const float *p = &src[size_t(x) * sc];
                for (int c = 0; c < dc; ++c) {
                    float v;
                    if (dc == 1 && sc > 1)
                        v = lumaF(p[0], p[1], p[2]);
                    else if (c == 3 && sc != 4)
                        v = 1.0f;
                    else
                        v = p[sc == 1 ? 0 : c];
                    ASSERT_EQ(d8[size_t(x) * dc + c], depthFto8(v)) << sc << "->" << dc << " x " << x << " v " << v;
                    ASSERT_EQ(d16[size_t(x) * dc + c], depthFto16(v)) << sc << "->" << dc << " x " << x << " v " << v;
                }
            }
        }
}

// A team splits the lines of a rectangle or of a resize: the bytes are those
// of one thread.
TEST(ZippDepth, TeamsGiveTheBytesOfOneThread)
{
    const int w = 301, h = 700;
    std::vector<float> src(size_t(w) * h * 4);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = float((i * 2654435761u) % 100003) / 100000.0f;
    std::vector<uint8_t> one(size_t(w) * h * 3), team(one.size());
    ASSERT_TRUE(convertRect(src.data(), w * 16, 32, 4, one.data(), w * 3, 8, 3, w, h, 1));
    ASSERT_TRUE(convertRect(src.data(), w * 16, 32, 4, team.data(), w * 3, 8, 3, w, h, 4));
    EXPECT_EQ(one, team);
    for (ResizeMethod m : {ResizeMethod::Linear, ResizeMethod::Super}) {
        const int dw = m == ResizeMethod::Linear ? 2 * w : w / 3, dh = m == ResizeMethod::Linear ? 2 * h : h / 3;
        std::vector<float> r1(size_t(dw) * dh * 4), r4(r1.size());
        ASSERT_TRUE(resize(m, src.data(), w * 16, w, h, r1.data(), dw * 16, dw, dh, 32, 4, 1));
        ASSERT_TRUE(resize(m, src.data(), w * 16, w, h, r4.data(), dw * 16, dw, dh, 32, 4, 4));
        EXPECT_EQ(0, std::memcmp(r1.data(), r4.data(), r1.size() * sizeof(float)));
    }
}

TEST(ZippDepth, RgbRgbaLinesOfEveryWidth)
{
    for (int w = 1; w < 40; ++w) {
        std::vector<uint8_t> rgb(size_t(w) * 3), rgba(size_t(w) * 4 + 16, 0xEE), back(size_t(w) * 3 + 16, 0xEE);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 13 + 1);
        ASSERT_TRUE(convertLine(rgb.data(), 8, 3, rgba.data(), 8, 4, w));
        ASSERT_TRUE(convertLine(rgba.data(), 8, 4, back.data(), 8, 3, w));
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgba[4 * x + c], rgb[3 * x + c]) << w;
            ASSERT_EQ(rgba[4 * x + 3], 255);
        }
        EXPECT_EQ(rgba[size_t(w) * 4], 0xEE) << "wrote past the line, width " << w;
        EXPECT_EQ(back[size_t(w) * 3], 0xEE) << "wrote past the line, width " << w;
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), back.begin()));
    }
}

// 8-bit RGB and RGBA lines to grey of every short width and a long one:
// each pixel the luma8 of its components, nothing written past the line.
TEST(ZippDepth, Luma8LinesOfEveryWidth)
{
    for (int sc : {3, 4})
        for (int w : [] {
                 std::vector<int> v;
                 for (int i = 1; i < 40; ++i)
                     v.push_back(i);
                 v.push_back(1031);
                 return v;
             }()) {
            std::vector<uint8_t> src(size_t(w) * sc), grey(size_t(w) + 8, 0xEE);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = uint8_t((i * 2654435761u) >> 13);
            for (int k = 0; k < sc && w > 2; ++k) // the extremes
                src[k] = 255, src[size_t(sc) + k] = 0;
            ASSERT_TRUE(convertLine(src.data(), 8, sc, grey.data(), 8, 1, w));
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(grey[x], luma8(src[size_t(x) * sc], src[size_t(x) * sc + 1], src[size_t(x) * sc + 2]))
                    << sc << " width " << w << " x " << x;
            EXPECT_EQ(grey[size_t(w)], 0xEE) << "wrote past the line, width " << w;
        }
}

TEST(ZippDepth, LumaAtEachDepth)
{
    EXPECT_EQ(luma8(255, 0, 0), 76);
    EXPECT_EQ(luma8(0, 255, 0), 150);
    EXPECT_EQ(luma8(0, 0, 255), 29);
    EXPECT_EQ(luma8(255, 255, 255), 255);
    EXPECT_EQ(luma16(65535, 65535, 65535), 65535);
    EXPECT_EQ(lumaF(1.0f, 1.0f, 1.0f), (0.299f + 0.587f) + 0.114f);
}

TEST(ZippDepth, ConvertLineRefusesUnsupportedLayouts)
{
    uint8_t s[8] = {}, d[8] = {};
    EXPECT_FALSE(convertLine(s, 12, 3, d, 8, 3, 1));
    EXPECT_FALSE(convertLine(s, 8, 2, d, 8, 3, 1));
    EXPECT_TRUE(convertLine(s, 8, 3, d, 8, 4, 0));
}

TEST(ZippChannels, ExtractConvertsDepth)
{
    const uint8_t rgba[8] = {1, 2, 3, 128, 4, 5, 6, 255};
    uint16_t out[2] = {};
    ASSERT_TRUE(extractChannelRect(rgba, 8, 8, 4, 3, out, 4, 16, 2, 1));
    EXPECT_EQ(out[0], 32896);
    EXPECT_EQ(out[1], 65535);
    EXPECT_FALSE(extractChannelRect(rgba, 8, 8, 4, 4, out, 4, 16, 2, 1));
}

TEST(ZippResize, LinearReplicatesEdgesAndSuperAverages)
{
    const uint8_t src[4] = {0, 100, 200, 40};
    uint8_t up[8] = {};
    ASSERT_TRUE(resize(ResizeMethod::Linear, src, 4, 4, 1, up, 8, 8, 1, 8, 1));
    EXPECT_EQ(up[0], 0);  // left edge replicated
    EXPECT_EQ(up[1], 25); // 0.75 * 0 + 0.25 * 100
    EXPECT_EQ(up[7], 40); // right edge replicated
    uint8_t down[2] = {};
    ASSERT_TRUE(resize(ResizeMethod::Super, src, 4, 4, 1, down, 2, 2, 1, 8, 1));
    EXPECT_EQ(down[0], 50);
    EXPECT_EQ(down[1], 120);
    // Non-integer ratio: 3 -> 2 weights 2/3, 1/3.
    const float f[3] = {0.0f, 3.0f, 6.0f};
    float g[2] = {};
    ASSERT_TRUE(resize(ResizeMethod::Super, f, 12, 3, 1, g, 8, 2, 1, 32, 1));
    EXPECT_FLOAT_EQ(g[0], 1.0f);
    EXPECT_FLOAT_EQ(g[1], 5.0f);
    EXPECT_FALSE(resize(ResizeMethod::Super, f, 12, 3, 1, g, 8, 0, 1, 32, 1));
}

// A part of the source that ends inside a pixel (a picture decoded at a
// reduced scale): the last pixel counts for its share; the whole source is
// the plain resize, and a part that ends on a pixel's edge is the resize of
// the pixels before it.
TEST(ZippResize, PartOfTheSource)
{
    const float f[3] = {0.0f, 3.0f, 60.0f};
    float g[2] = {};
    // 2.5 pixels onto 2: [0, 1.25) and [1.25, 2.5).
    ASSERT_TRUE(resizePart(ResizeMethod::Super, f, 12, 3, 1, 2.5, 1.0, g, 8, 2, 1, 32, 1));
    EXPECT_FLOAT_EQ(g[0], (0.0f * 1.0f + 3.0f * 0.25f) / 1.25f);
    EXPECT_FLOAT_EQ(g[1], (3.0f * 0.75f + 60.0f * 0.5f) / 1.25f);
    EXPECT_FALSE(resizePart(ResizeMethod::Super, f, 12, 3, 1, 3.5, 1.0, g, 8, 2, 1, 32, 1));
    EXPECT_FALSE(resizePart(ResizeMethod::Super, f, 12, 3, 1, 0.0, 1.0, g, 8, 2, 1, 32, 1));

    // Pixels of three depths and channel counts, reduced and enlarged.
    const int w = 37, h = 23;
    for (int channels : {1, 3, 4}) {
        std::vector<uint8_t> src(size_t(w) * h * channels);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t((i * 2654435761u) >> 24);
        for (auto size : {std::pair<int, int>{11, 7}, {36, 23}, {80, 50}}) {
            SCOPED_TRACE(testing::Message() << channels << " channels to " << size.first << " x " << size.second);
            const ResizeMethod m = size.first > w ? ResizeMethod::Linear : ResizeMethod::Super;
            std::vector<uint8_t> plain(size_t(size.first) * size.second * channels), part(plain.size());
            ASSERT_TRUE(resize(m, src.data(), w * channels, w, h, plain.data(), size.first * channels, size.first,
                               size.second, 8, channels));
            ASSERT_TRUE(resizePart(m, src.data(), w * channels, w, h, w, h, part.data(), size.first * channels,
                                   size.first, size.second, 8, channels));
            EXPECT_EQ(part, plain);
            if (m == ResizeMethod::Linear)
                continue;
            // Ending on the edge of column w - 1: the resize of the w - 1 first columns.
            std::vector<uint8_t> narrow(size_t(w - 1) * h * channels);
            for (int y = 0; y < h; ++y)
                std::memcpy(&narrow[size_t(y) * (w - 1) * channels], &src[size_t(y) * w * channels],
                            size_t(w - 1) * channels);
            ASSERT_TRUE(resize(m, narrow.data(), (w - 1) * channels, w - 1, h, plain.data(), size.first * channels,
                               size.first, size.second, 8, channels));
            ASSERT_TRUE(resizePart(m, src.data(), w * channels, w, h, w - 1, h, part.data(), size.first * channels,
                                   size.first, size.second, 8, channels));
            EXPECT_EQ(part, plain);
        }
    }
}

TEST(ZippFilter, CrossMedianSobelAndLU)
{
    // An isolated spike disappears under the cross median.
    std::vector<int16_t> img(25, 10), out(25);
    img[12] = 1000;
    medianCross9(img.data(), 10, out.data(), 10, 5, 5);
    EXPECT_EQ(out[12], 10);
    // Horizontal edge: rows 0-1 at 0, rows 2-4 at 30000 -> saturates.
    std::vector<int16_t> e(25, 0), s(25);
    for (int i = 10; i < 25; ++i)
        e[i] = 30000;
    sobelHorizontal(e.data(), 10, s.data(), 10, 5, 5);
    EXPECT_EQ(s[5 + 2], 32767);
    EXPECT_EQ(s[20 + 2], 0);

    const float a[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    const float b[3] = {3, 5, 5};
    float x[3] = {};
    ASSERT_TRUE(solveLU3(a, b, x));
    EXPECT_NEAR(x[0], 1.0f, 1e-6f);
    EXPECT_NEAR(x[1], 1.0f, 1e-6f);
    EXPECT_NEAR(x[2], 1.0f, 1e-6f);
    const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    float y[3] = {7, 7, 7};
    EXPECT_FALSE(solveLU3(singular, b, y));
    EXPECT_EQ(y[0], 7.0f);
}
