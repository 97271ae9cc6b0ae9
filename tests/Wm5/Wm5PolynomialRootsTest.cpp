/*
 * Pins a few Wm5 constants to exact values, then checks bounded root finding on polynomials with
 * known roots. Each polynomial is built from a coefficient list, searched with FindB over an
 * interval, and read back through GetCount and GetRoot. Rejected input must leave no roots behind.
 */
#include "Wm5/Wm5Math.h"
#include "Wm5/Wm5PolynomialRoots.h"
#include "Wm5/Wm5Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

using Wm5::Polynomial1;
using Wm5::PolynomialRoots;

namespace {

Polynomial1<double> poly(std::initializer_list<double> coeff)
{
    // Coefficients run from the constant term upwards and the degree is one less than their
    // number, so {-1, 1} becomes -1 + x.
    Polynomial1<double> p(int(coeff.size()) - 1);
    int i = 0;
    for (double c : coeff)
        p[i++] = c;
    return p;
}

} // namespace

TEST(Wm5Constants, ValuesTheMathsModuleReads)
{
    EXPECT_EQ(Wm5::Math<double>::ZERO_TOLERANCE, 1e-8);
    EXPECT_EQ(Wm5::Math<double>::PI, M_PI);
    EXPECT_EQ(Wm5::Math<double>::MAX_REAL, std::numeric_limits<double>::max());
    EXPECT_EQ(Wm5::Quaternion<double>::ZERO, Wm5::Quaternion<double>(0, 0, 0, 0));
    const Wm5::Quaternion<double> &id = Wm5::Quaternion<double>::IDENTITY;
    EXPECT_EQ(id[0], 1.0); // scalar part first
    EXPECT_EQ(id.X(), 0.0);
    EXPECT_EQ(id.Y(), 0.0);
    EXPECT_EQ(id.Z(), 0.0);
}

TEST(Wm5PolynomialRoots, RootsInsideTheInterval)
{
    struct Case
    {
        Polynomial1<double> p;
        double lo, hi;
        std::vector<double> roots;
    };
    const Case cases[] = {
        // (x - 0.25)(x - 0.5)(x - 2): two roots inside [0, 1]
        {poly({-0.25, 1.625, -2.75, 1.0}), 0.0, 1.0, {0.25, 0.5}},
        {poly({-0.25, 1.625, -2.75, 1.0}), 0.0, 3.0, {0.25, 0.5, 2.0}},
        // x^2 + 1: none
        {poly({1.0, 0.0, 1.0}), -5.0, 5.0, {}},
        // quartic (x^2 - 0.09)(x^2 - 0.64)
        {poly({0.0576, 0.0, -0.73, 0.0, 1.0}), -1.0, 1.0, {-0.8, -0.3, 0.3, 0.8}},
        // a zero leading coefficient falls back to the linear case
        {poly({-0.5, 1.0, 0.0, 0.0}), 0.0, 1.0, {0.5}},
        // root exactly at an end of the interval
        {poly({-1.0, 1.0}), 0.0, 1.0, {1.0}},
        {poly({0.0, 1.0, 1.0}), 0.0, 1.0, {0.0}},
    };
    for (const Case &c : cases) {
        PolynomialRoots<double> roots(1e-6);
        EXPECT_EQ(roots.FindB(c.p, c.lo, c.hi, 6), !c.roots.empty());
        // Stops the test on a mismatch, because the loop below uses this count to index the
        // expected roots.
        ASSERT_EQ(roots.GetCount(), int(c.roots.size()));
        // Roots are compared by position, so they must come back in ascending order.
        for (int i = 0; i < roots.GetCount(); ++i)
            EXPECT_NEAR(roots.GetRoot(i), c.roots[size_t(i)], 1e-6);
    }
}

TEST(Wm5PolynomialRoots, BadInputFindsNothing)
{
    PolynomialRoots<double> roots(1e-6);
    EXPECT_FALSE(roots.FindB(poly({-0.5, 1.0, NAN}), 0.0, 1.0, 5));
    EXPECT_EQ(roots.GetCount(), 0);
    // The root 0.5 lies between the bounds, but they are reversed.
    EXPECT_FALSE(roots.FindB(poly({-0.5, 1.0}), 1.0, 0.0, 5));
    // An index without a root gives 0.0, which looks like a real root at zero; only GetCount tells
    // them apart.
    EXPECT_EQ(roots.GetRoot(0), 0.0);
    EXPECT_EQ(roots.GetRoot(-1), 0.0);
}
