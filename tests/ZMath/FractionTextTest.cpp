/*
 * Checks the conversion of doubles to plain, mixed and power-of-two fraction texts, along with the
 * numeric form that returns whole part, numerator, denominator and error. The helpers turn each
 * call into a std::string so that whole texts can be compared. The cases concentrate on the
 * denominator limit, on rounding up to a whole number and on input that has no usable fraction.
 */
#include "ZMath/FractionText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The result becomes a std::string before the local buffer goes out of scope.
std::string fraction(double x, int maxDen = 16000)
{
    char buffer[64];
    return FractionText(x, buffer, maxDen);
}

std::string mixed(double x, int maxDen = 16000)
{
    char buffer[64];
    return MixedFractionText(x, buffer, maxDen);
}

std::string dyadic(double x, int maxDen = 16000)
{
    char buffer[64];
    return DyadicFractionText(x, buffer, maxDen);
}

} // namespace

// The texts never follow the user's locale (this suite also runs under de_DE).
TEST(FractionTextLocale, ExposureTimes)
{
    struct Case
    {
        double x;
        int maxDen;
        const char *text;
    };
    // The limit decides several rows: 0.00005 is nearer to 1/16000 = 0.0000625 than to 0, while
    // 0.00001 is nearer to 0. With a limit of 7, 3/10 is not available and 0.3 becomes 1/3.
    const Case cases[] = {
        {0.004, 16000, "1/250"},
        {0.3, 16000, "3/10"},
        {1.0 / 3, 16000, "1/3"},
        {0.5, 16000, "1/2"},
        {2.5, 16000, "5/2"},
        {4, 16000, "4"},
        {0, 16000, "0"},
        {2.999999999999999, 16000, "3"},
        {0.00001, 16000, "0"},
        {0.00005, 16000, "1/16000"},
        {0.3, 7, "1/3"},
        {0.9999999, 16000, "1"},
        {1.0 / 1600, 16000, "1/1600"},
        {30, 16000, "30"},
        {1.3, 16000, "13/10"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fraction(c.x, c.maxDen), c.text) << c.x << " / " << c.maxDen;
}

TEST(FractionTextLocale, MixedAndDyadicForms)
{
    EXPECT_EQ(mixed(2.5), "2 1/2");
    EXPECT_EQ(mixed(0.25), "1/4");
    EXPECT_EQ(mixed(7), "7");
    EXPECT_EQ(mixed(0), "0");

    EXPECT_EQ(dyadic(0.375), "3/8");
    // 0.3 * 256 = 76.8 rounds to 77. By the same step 0.001 * 256 = 0.256 rounds to 0, although
    // 1/1024 would lie within the limit of 16000.
    EXPECT_EQ(dyadic(0.3), "77/256");
    EXPECT_EQ(dyadic(2.75), "2 3/4");
    EXPECT_EQ(dyadic(0.001), "0");
    const double x = 0.3;
    char buffer[64];
    EXPECT_STREQ(DyadicFractionText(&x, buffer, 16000), "77/256");
    EXPECT_EQ(DyadicFractionText(&x, buffer, 16000), buffer);

    int64_t whole, num, den;
    // The return value is the distance between the input and the fraction found.
    EXPECT_NEAR(DyadicFraction(2.3, whole, num, den, 16000), std::fabs(77.0 / 256 - 0.3), 1e-12);
    EXPECT_EQ(whole, 2);
    EXPECT_EQ(num, 77);
    EXPECT_EQ(den, 256);
    EXPECT_NEAR(DyadicFraction(0.001, whole, num, den, 16000), 0.001, 1e-15);
    EXPECT_EQ(num, 0);
    // The remainder 0.9999999 rounds up to 1 and has to carry into the whole part, giving 2
    // instead of 1 and 256/256.
    EXPECT_NEAR(DyadicFraction(1.9999999, whole, num, den, 16000), 1e-7, 1e-12);
    EXPECT_EQ(whole, 2);
}

TEST(FractionTextLocale, ValuesOutsideTheRange)
{
    EXPECT_EQ(fraction(std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(fraction(std::numeric_limits<double>::infinity()), "0");
    EXPECT_EQ(fraction(1e300), "0");
    EXPECT_EQ(fraction(1e15), "1000000000000000");
    // A tiny remainder whose continued fraction would overflow 64 bits.
    EXPECT_EQ(fraction(1.0 + 3e-14, std::numeric_limits<int>::max()), "1");
    EXPECT_EQ(fraction(0.3, 0), "0");
    EXPECT_EQ(fraction(0.3, -5), "0");
    EXPECT_EQ(fraction(-2.5), "-3/2");
}
