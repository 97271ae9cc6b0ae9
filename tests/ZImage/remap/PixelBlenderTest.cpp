// Write policies of the remap: exact components for each policy and depth.
#include "ZImage/remap/PixelBlender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Checks the write policies that turn one float sample of four components into a destination pixel
// of 8-bit, 16-bit or float components. A test picks a policy and a component count, writeOnce
// sets the policy up through configure, writes a single pixel and returns all four destination
// slots. Expected values are exact, so they pin down rounding, clamping, the number of components
// written and how alpha is used.
template <class T> void configure(PixelBlender &p, int components)
{
    p.componentCount = components;
    p.valueScale = std::is_same_v<T, uint8_t> ? 255.0f : std::is_same_v<T, uint16_t> ? 65535.0f : 1.0f;
    // Conversion to an integer truncates, so adding 0.5 first rounds to nearest: 0.5 * 255 + 0.5 =
    // 128. A float destination truncates nothing, and an offset would just shift its value.
    p.roundingOffset = std::is_same_v<T, float> ? 0.0f : 0.5f;
}

// P is named by the caller and T is deduced from dest, so the vector's element type has to match
// the policy's. The sample needs four floats, since a policy may read alpha even when it writes
// one component.
template <class P, class T>
std::vector<double> writeOnce(int components, std::vector<float> sample, std::vector<T> dest)
{
    P policy;
    configure<T>(policy, components);
    // Slots the caller did not give become 7, a marker: a 7 in the result means the policy left
    // that slot alone.
    dest.resize(4, T(7));
    policy.write(dest.data(), sample.data());
    // Doubles hold 8-bit, 16-bit and float values exactly, so one comparison type serves all
    // depths.
    return std::vector<double>(dest.begin(), dest.end());
}

TEST(PixelBlender, SetRoundsToNearestAtEachDepth)
{
    struct Case
    {
        float s;
        double d8, d16;
    };
    // 128 / 255 at 16 bits is 128 * 257 = 32896, the same shade as 128 at 8 bits.
    const Case cases[] = {{0.0f, 0, 0}, {0.5f, 128, 32768}, {1.0f, 255, 65535}, {128.0f / 255.0f, 128, 32896}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(writeOnce<PixelSet<uint8_t>>(1, {c.s, 0, 0, 1}, std::vector<uint8_t>{0})[0], c.d8);
        EXPECT_EQ(writeOnce<PixelSet<uint16_t>>(1, {c.s, 0, 0, 1}, std::vector<uint16_t>{0})[0], c.d16);
        EXPECT_EQ(writeOnce<PixelSet<float>>(1, {c.s, 0, 0, 1}, std::vector<float>{0})[0], double(c.s));
    }
}

TEST(PixelBlender, SetWritesComponentCountOnly)
{
    EXPECT_EQ(writeOnce<PixelSet<uint8_t>>(3, {1, 0.5f, 0, 0.2f}, std::vector<uint8_t>{}),
              (std::vector<double>{255, 128, 0, 7}));
    // With four components alpha is written like the others: 0.2 * 255 + 0.5 = 51.5, truncated to
    // 51.
    EXPECT_EQ(writeOnce<PixelSet<uint8_t>>(4, {1, 0.5f, 0, 0.2f}, std::vector<uint8_t>{}),
              (std::vector<double>{255, 128, 0, 51}));
    // A count of zero or below writes nothing, so the component loop must not assume at least one
    // pass.
    EXPECT_EQ(writeOnce<PixelSet<uint8_t>>(0, {1, 1, 1, 1}, std::vector<uint8_t>{}), (std::vector<double>{7, 7, 7, 7}));
    EXPECT_EQ(writeOnce<PixelBlend<uint8_t>>(-1, {1, 1, 1, 1}, std::vector<uint8_t>{}),
              (std::vector<double>{7, 7, 7, 7}));
}

TEST(PixelBlender, GreyIsLuma)
{
    struct Case
    {
        std::vector<float> s;
        double grey;
    };
    // The expected greys fit the usual luma weights 0.299, 0.587 and 0.114. Green gives 149.7,
    // plus 0.5 truncated to 150; the three parts add up to 255, the grey of white.
    const Case cases[] = {{{1, 1, 1, 1}, 255}, {{1, 0, 0, 1}, 76}, {{0, 1, 0, 1}, 150}, {{0, 0, 1, 1}, 29}};
    for (const Case &c : cases)
        EXPECT_EQ(writeOnce<PixelSetToGrey<uint8_t>>(1, c.s, std::vector<uint8_t>{})[0], c.grey);
    EXPECT_EQ(writeOnce<PixelSetToGrey<uint8_t>>(1, {1, 0, 0, 1}, std::vector<uint8_t>{})[1], 7); // one component
}

TEST(PixelBlender, GreyToRgbaGivesFullAlpha)
{
    EXPECT_EQ(writeOnce<PixelSetToRGBA<uint8_t>>(4, {0.5f, 0, 0, 1}, std::vector<uint8_t>{}),
              (std::vector<double>{128, 128, 128, 255}));
    EXPECT_EQ(writeOnce<PixelSetToRGBA<uint16_t>>(4, {0.5f, 0, 0, 1}, std::vector<uint16_t>{}),
              (std::vector<double>{32768, 32768, 32768, 65535}));
    // The sample's alpha of 0.1 is ignored: the written alpha is full scale, which is 1.0 for
    // float.
    EXPECT_EQ(writeOnce<PixelSetToRGBA<float>>(4, {0.5f, 0, 0, 0.1f}, std::vector<float>{}),
              (std::vector<double>{0.5, 0.5, 0.5, 1.0}));
    EXPECT_EQ(writeOnce<PixelSetToRGBA<uint8_t>>(3, {0.5f, 0, 0, 1}, std::vector<uint8_t>{}),
              (std::vector<double>{128, 128, 128, 7}));
}

TEST(PixelBlender, BlendByAlpha)
{
    // Alpha 1 writes what PixelSet writes; alpha 0 keeps the destination.
    EXPECT_EQ(writeOnce<PixelBlend<uint8_t>>(4, {0.5f, 1, 0, 1}, std::vector<uint8_t>{10, 20, 30, 40}),
              (std::vector<double>{128, 255, 0, 255}));
    EXPECT_EQ(writeOnce<PixelBlend<uint8_t>>(4, {0.5f, 1, 0, 0}, std::vector<uint8_t>{10, 20, 30, 40}),
              (std::vector<double>{10, 20, 30, 40}));
    // At alpha 0 the rounding offset must not disturb the old value, even at the top of the range:
    // 65535 + 0.5 truncates back to 65535.
    EXPECT_EQ(writeOnce<PixelBlend<uint16_t>>(3, {0.5f, 1, 0, 0}, std::vector<uint16_t>{1000, 65535, 3}),
              (std::vector<double>{1000, 65535, 3, 7}));
    EXPECT_EQ(writeOnce<PixelBlend<float>>(1, {0.9f, 0, 0, 0}, std::vector<float>{0.25f}),
              (std::vector<double>{0.25, 7, 7, 7}));
    // trunc(100 * 0.5 + 0.5 + 0.5 * 255)
    EXPECT_EQ(writeOnce<PixelBlendToGrey<uint8_t>>(1, {1, 1, 1, 0.5f}, std::vector<uint8_t>{100}),
              (std::vector<double>{178, 7, 7, 7}));
}

TEST(PixelBlender, OutOfRangeFloatSamplesClampIntoIntegerComponents)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float s;
        double d8, d16;
    };
    // 1.01 * 255 is 257.55, beyond a byte, and C++ leaves such a conversion undefined, so the
    // clamp has to come before the cast. NaN compares false with everything, yet must still end up
    // as 0.
    const Case cases[] = {{1.01f, 255, 65535}, {70.0f, 255, 65535}, {-0.3f, 0, 0}, {nan, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        // The slot starts at 9, so a result of 0 proves that the pixel was written and not
        // skipped.
        EXPECT_EQ(writeOnce<PixelSet<uint8_t>>(1, {c.s, 0, 0, 1}, std::vector<uint8_t>{9})[0], c.d8);
        EXPECT_EQ(writeOnce<PixelSet<uint16_t>>(1, {c.s, 0, 0, 1}, std::vector<uint16_t>{9})[0], c.d16);
        EXPECT_EQ(writeOnce<PixelSetToRGBA<uint8_t>>(3, {c.s, 0, 0, 1}, std::vector<uint8_t>{9})[0], c.d8);
        EXPECT_EQ(writeOnce<PixelBlend<uint8_t>>(1, {c.s, 0, 0, 1}, std::vector<uint8_t>{9})[0], c.d8);
    }
    // The luma of three 2s is about 2, or 510 at 8 bits, so the weighted result needs the clamp
    // too.
    EXPECT_EQ(writeOnce<PixelSetToGrey<uint8_t>>(1, {2, 2, 2, 1}, std::vector<uint8_t>{9})[0], 255);
    // Float destinations keep the value as it is.
    EXPECT_EQ(writeOnce<PixelSet<float>>(1, {1.5f, 0, 0, 1}, std::vector<float>{0})[0], 1.5);
}

} // namespace
