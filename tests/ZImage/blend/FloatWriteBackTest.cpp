// The float → 8/16-bit write-back of the blends: exact values of the rounding
// rule at its edges, and the wide form equal to the plain one bit for bit on
// lines of every length around its step sizes.
#include "ZImage/blend/FloatWriteBack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// Restores the form in use when a test ends.
struct FormGuard
{
    bool saved = ZICFloatWriteBack::wideForm();
    ~FormGuard() { ZICFloatWriteBack::setWideForm(saved); }
};

template <class T> std::vector<T> written(const std::vector<float> &src, bool wide)
{
    ZICFloatWriteBack::setWideForm(wide);
    std::vector<T> out(src.size(), T(77));
    ZICFloatWriteBack::writeLine(src.data(), out.data(), int(src.size() / 4));
    return out;
}

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(FloatWriteBack, RoundsClampsAndClearsUncoveredPixelsInBothForms)
{
    FormGuard guard;
    struct Case
    {
        float r, g, b, a;
        uint8_t expected[4];
    };
    const Case cases[] = {
        {0.4999999f, 0.5f, 1.5f, 255.0f, {0, 1, 2, 255}},
        {254.5f, 254.49998f, 255.49f, 254.6f, {255, 254, 255, 255}},
        {-0.0f, -3.0f, 1e30f, 1.0f, {0, 0, 255, 1}},
        {kNan, kInf, -kInf, 200.0f, {0, 255, 0, 200}},
        {100.0f, 100.0f, 100.0f, 0.49f, {0, 0, 0, 0}},  // rounds to no alpha
        {100.0f, 100.0f, 100.0f, kNan, {0, 0, 0, 0}},   // NaN alpha covers nothing
        {100.0f, 100.0f, 100.0f, -kInf, {0, 0, 0, 0}},
        {12.25f, 99.75f, 3.5f, 0.5f, {12, 100, 4, 1}},
    };
    std::vector<float> src;
    for (int repeat = 0; repeat < 3; ++repeat) // long enough for the wide steps
        for (const Case &c : cases)
            src.insert(src.end(), {c.r, c.g, c.b, c.a});
    for (bool wide : {false, true}) {
        const std::vector<uint8_t> out = written<uint8_t>(src, wide);
        for (size_t i = 0; i < src.size(); ++i)
            EXPECT_EQ(out[i], cases[(i / 4) % (sizeof cases / sizeof cases[0])].expected[i % 4])
                << "wide " << wide << " component " << i;
    }
    // 16 bits: the same rule at 65535.
    const std::vector<float> deep = {65534.5f, 65535.9f, 70000.0f, 65535.0f, 1.0f, 2.0f, 3.0f, 0.3f};
    for (bool wide : {false, true})
        EXPECT_EQ(written<uint16_t>(deep, wide), (std::vector<uint16_t>{65535, 65535, 65535, 65535, 0, 0, 0, 0}))
            << "wide " << wide;
}

TEST(FloatWriteBack, WideFormEqualsPlainFormOnEveryLineLength)
{
    FormGuard guard;
    std::mt19937 random(46);
    std::uniform_real_distribution<float> value(-20.0f, 66000.0f);
    std::uniform_int_distribution<int> special(0, 15);
    for (int pixels = 0; pixels <= 37; ++pixels) {
        std::vector<float> src(size_t(4 * pixels));
        for (float &v : src) {
            switch (special(random)) {
            case 0: v = kNan; break;
            case 1: v = std::floor(value(random)) + 0.5f; break; // exact halves
            case 2: v = std::fmod(value(random), 300.0f); break; // around 8-bit range
            case 3: v = 0.0f; break;
            default: v = value(random) / 250.0f; break;
            }
        }
        EXPECT_EQ(written<uint8_t>(src, false), written<uint8_t>(src, true)) << pixels << " pixels, 8 bits";
        EXPECT_EQ(written<uint16_t>(src, false), written<uint16_t>(src, true)) << pixels << " pixels, 16 bits";
    }
}
