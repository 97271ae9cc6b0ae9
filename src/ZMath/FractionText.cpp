/*
 * Splits a number into a whole part and a fraction with a bounded denominator, then prints the
 * parts or returns them. The continued-fraction search feeds every entry point. The dyadic
 * variants pass its result through a second step that replaces a denominator that is not a power
 * of two by rounding to a fixed grid. Both steps hand on a Fraction, which the writers turn into
 * text in the caller's buffer. Nothing is kept between calls.
 */
#include "ZMath/FractionText.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kEps = 1e-14;
constexpr int kBufferSize = 64;
// Values at or beyond this magnitude do not fit the 64-bit parts.
constexpr double kLimit = 9.0e18;

// A zero num or den means there is no fraction to print. The remainder f is kept so that
// DyadicFraction can measure the error afterwards, and roundedUp records that the fraction reached
// 1 and was carried into whole.
struct Fraction
{
    int64_t whole = 0;
    int64_t num = 0;
    int64_t den = 0;
    double f = 0.0; // the fractional part searched
    bool roundedUp = false;
    bool valid = true;
};

// The continued-fraction search up to maxDen.
Fraction search(double x, int maxDen)
{
    Fraction out;
    if (!std::isfinite(x) || std::fabs(x) + kEps >= kLimit) {
        out.valid = false;
        return out;
    }
    // The tolerance is added before truncation so that a value just below an integer counts as
    // that integer: 2.999999999999995 gives whole 3 and a remainder too small to search.
    out.whole = static_cast<int64_t>(x + kEps);
    const double f = std::fabs(x - static_cast<double>(out.whole));
    out.f = f;
    // With a negligible remainder the loop is skipped, and den = 0 then marks the absence of a
    // fraction.
    int64_t num = 1, den = 0;
    if (f > kEps) {
        int64_t prev = 0, prev2 = 0;
        double r = f, g = kEps;
        // Each pass takes the next quotient and builds the numerator from the previous two; the
        // denominator is recovered by rounding num / f. For f = 0.3 and maxDen 100 the passes give
        // 1/3 and then 3 * 1 + 0 = 3 over 10, where the search stops.
        for (;;) {
            const double inv = 1.0 / r;
            // g lifts a quotient that rounding left just under an integer, so that floor does not
            // lose a whole step.
            const double qd = std::floor(g + inv);
            const double rNext = inv - qd;
            // A convergent whose numerator would leave the 64-bit range is
            // far too fine for any denominator: fall back as for one.
            const double numD =
                prev != 0 ? qd * static_cast<double>(num) + static_cast<double>(prev2) : static_cast<double>(num);
            const double denD = numD / f + 0.5;
            if (numD >= kLimit || denD >= kLimit || denD > maxDen) {
                // The last accepted numerator is used again: 0.3 with maxDen 5 falls back to 1/3.
                // If even the first step is too fine, the choice is between 1/maxDen and 0,
                // whichever is nearer. With maxDen 100, 0.006 becomes 1/100 and 0.004 becomes 0.
                if (prev != 0) {
                    num = prev;
                    den = static_cast<int64_t>(static_cast<double>(prev) / f + 0.5);
                } else if (std::fabs(1.0 / maxDen - f) <= f) {
                    num = 1;
                    den = maxDen;
                } else {
                    num = 0;
                    den = 1;
                }
                break;
            }
            num = static_cast<int64_t>(numD);
            den = static_cast<int64_t>(denD);
            const double err = std::fabs(static_cast<double>(num) / static_cast<double>(den) - f);
            if (err <= kEps)
                break;
            // Going on would invert a remainder that is zero or mere rounding noise.
            if (rNext < g)
                break;
            prev2 = prev;
            prev = num;
            // The tolerance grows as the error shrinks, so later quotients, which carry more
            // rounding error, are judged more loosely.
            g = kEps / err;
            r = rNext;
        }
    }
    // A remainder close to 1 can end as 1/1, which is carried: 2.99999 with maxDen 100 becomes 3.
    if (num == den) {
        out.whole += 1;
        out.num = out.den = 0;
        out.roundedUp = true;
    } else {
        out.num = den == 0 ? 0 : num;
        out.den = den;
    }
    return out;
}

bool hasFraction(const Fraction &fr) { return fr.num != 0 && fr.den != 0; }

char *writeMixed(const Fraction &fr, char *buffer)
{
    if (!fr.valid) {
        std::snprintf(buffer, kBufferSize, "0");
        return buffer;
    }
    if (!hasFraction(fr)) {
        std::snprintf(buffer, kBufferSize, "%" PRId64, fr.whole);
        return buffer;
    }
    if (fr.whole != 0)
        std::snprintf(buffer, kBufferSize, "%" PRId64 " %" PRId64 "/%" PRId64, fr.whole, fr.num, fr.den);
    else
        std::snprintf(buffer, kBufferSize, "%" PRId64 "/%" PRId64, fr.num, fr.den);
    return buffer;
}

Fraction dyadic(double x, int maxDen)
{
    if (maxDen > 256)
        maxDen = 256;
    Fraction fr = search(x, maxDen);
    if (!fr.valid || fr.roundedUp || fr.den == 0)
        return fr;
    const int64_t d = fr.den;
    // A power of two has a single bit set, so d & (d - 1) is zero.
    const bool powerOfTwo = d >= 2 && d <= 256 && (d & (d - 1)) == 0;
    if (!powerOfTwo) {
        // The remainder is rounded to the nearest multiple of 1/maxDen and then halved down. For
        // 0.7 with maxDen 8 the search gives 2/3, which is replaced by 6/8 and reduced to 3/4.
        int64_t num = static_cast<int64_t>(maxDen * std::fabs(x - static_cast<double>(fr.whole)) + 0.5);
        int64_t den = maxDen;
        while (num != 0 && num % 2 == 0 && den % 2 == 0) {
            num /= 2;
            den /= 2;
        }
        if (num == 0) {
            fr.num = fr.den = 0;
        } else if (num == den) {
            // The nearest multiple rounded up to a whole.
            fr.whole += 1;
            fr.num = fr.den = 0;
            fr.roundedUp = true;
        } else {
            fr.num = num;
            fr.den = den;
        }
    }
    return fr;
}

} // namespace

char *MixedFractionText(double x, char *buffer, int maxDen) { return writeMixed(search(x, maxDen), buffer); }

char *FractionText(double x, char *buffer, int maxDen)
{
    const Fraction fr = search(x, maxDen);
    // An improper fraction in place of the mixed form "w n/d".
    if (fr.valid && fr.whole != 0 && hasFraction(fr)) {
        // The whole part is brought over the denominator: 2.5 is 2 and 1/2, so (2 * 2 + 1)/2
        // prints as 5/2.
        std::snprintf(buffer, kBufferSize, "%" PRId64 "/%" PRId64, fr.whole * fr.den + fr.num, fr.den);
        return buffer;
    }
    return writeMixed(fr, buffer);
}

char *DyadicFractionText(double x, char *buffer, int maxDen) { return writeMixed(dyadic(x, maxDen), buffer); }

char *DyadicFractionText(const double *x, char *buffer, int maxDen)
{
    // A null pointer is treated as the value 0.
    return DyadicFractionText(x ? *x : 0.0, buffer, maxDen);
}

double DyadicFraction(double x, int64_t &whole, int64_t &numerator, int64_t &denominator, int maxDen)
{
    const Fraction fr = dyadic(x, maxDen);
    whole = fr.whole;
    numerator = hasFraction(fr) ? fr.num : 0;
    denominator = hasFraction(fr) ? fr.den : 0;
    // The parts are all 0 here, so the full magnitude of x is the error.
    if (!fr.valid)
        return std::fabs(x);
    // The fraction was carried as 1, so the error is the distance from f to 1: 0.999 carried to 1
    // reports about 0.001.
    if (fr.roundedUp)
        return std::fabs(1.0 - fr.f);
    if (!hasFraction(fr))
        return fr.f;
    return std::fabs(static_cast<double>(fr.num) / static_cast<double>(fr.den) - fr.f);
}
