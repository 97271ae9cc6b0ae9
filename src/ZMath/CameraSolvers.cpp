/*
 * Solves the equations that undo lens distortion, plus general cubics, with free functions that
 * share no state. Three routes are used: Cardano's closed forms, a numeric search on a caller's
 * polynomial, and the Wm5 root finder for the quartic. The radial and bisection solvers first
 * filter special inputs, then hand a lambda and a starting point to the common search.
 * SolveRadial2 needs that search just for a nonzero k2 and otherwise falls back to the closed form
 * or the identity.
 */
#include "ZMath/CameraSolvers.h"

#include "Wm5/Wm5PolynomialRoots.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWidenStep = 0.10000000149011612;   // 0.1 in single precision
constexpr double kTolerance = 1.0000000116860974e-7; // 1e-7 in single precision
// Caps of the two loops: the bracket may reach 1000 times |start| before the
// search gives up, and bisection of a finite bracket ends long before its cap.
constexpr int kMaxWiden = 10000;
constexpr int kMaxBisect = 400;

inline double signOf(double v) { return v < 0 ? -1.0 : 1.0; } // not-a-number counts +1

// Brackets a sign change of F symmetrically around `start` and bisects it.
template <typename F> double bracketAndBisect(double start, F &&fn)
{
    // Each pass measures from `start`, not from the previous bracket: start 0.5 gives about 0.45
    // to 0.55, then 0.4 to 0.6. Taking fabs keeps hi above lo for a negative start. A start of 0
    // would never widen, so callers must exclude it.
    double e = 0.0, hi = start, lo = start;
    int widen = 0;
    do {
        if (++widen > kMaxWiden)
            return kNaN;
        e += kWidenStep;
        hi = start + std::fabs(start) * e;
        lo = start - std::fabs(start) * e;
    } while (signOf(fn(hi)) == signOf(fn(lo)));

    // The sign at hi is kept between steps: one evaluation per halving.
    double signHi = signOf(fn(hi));
    for (int i = 0; i < kMaxBisect; ++i) {
        const double mid = (hi + lo) / 2.0;
        if (std::fabs(hi - lo) < kTolerance)
            return mid;
        const double signMid = signOf(fn(mid));
        // The sign change must stay between lo and hi, so mid replaces the end whose sign it
        // shares.
        if (signHi != signMid) {
            lo = mid;
        } else {
            hi = mid;
            signHi = signMid;
        }
    }
    // Reached when the ends cannot come within the absolute tolerance, as near 1e10, where
    // neighbouring doubles are about 2e-6 apart.
    return (hi + lo) / 2.0;
}

} // namespace

double SolveDepressedCubic(double p, double q)
{
    const double c = p / 3.0;
    const double d = -q / 2.0;
    // The sign of D picks the case. For p = 2, q = -3, D is about 2.546 and s about 1.457, so r1 =
    // 1.457 - 0.457 = 1.
    const double D = c * c * c + d * d;
    double r1, r2, r3;
    bool real2 = true, real3 = true;
    if (q != 0.0 && D > 0.0) {
        const double s = std::cbrt(d + std::sqrt(D));
        r1 = s - c / s;
        r2 = r3 = -r1 / 2.0;
        const double imag = (s + c / s) * std::sqrt(3.0) / 2.0;
        // The other two roots are a conjugate pair and become candidates only when their imaginary
        // part vanishes.
        real2 = real3 = imag == 0.0;
    } else if (q != 0.0) {
        // Three real roots.
        const double phi = std::atan2(std::sqrt(-D), d) / 3.0;
        // Here c is negative and m works out as sqrt(-c), so the divisions by m are defined.
        const double m = std::pow(d * d - D, 1.0 / 6.0);
        r1 = m * std::cos(phi) - c * std::cos(phi) / m;
        r2 = -(r1 + std::sqrt(3.0) * (m * std::sin(phi) - c * std::sin(phi) / m)) / 2.0;
        r3 = -r1 - r2;
    } else {
        r1 = 0.0;
        if (-p >= 0.0) {
            r2 = std::sqrt(-p);
            r3 = -std::sqrt(-p);
        } else {
            r2 = r3 = 0.0;
            real2 = real3 = false;
        }
    }
    // With p = 1 / k1 the target is -k1, which favours the small root. For p = -5, q = 3 the roots
    // are about 0.657, 1.834 and -2.491; the target 0.2 selects 0.657.
    const double target = -1.0 / p;
    double best = r1, dist = std::fabs(r1 - target);
    // A not-a-number r1 fails this and the later comparisons, so it is returned unchanged.
    if (dist >= 1e6) {
        best = 0.0;
        dist = 1e6;
    }
    if (real2 && std::fabs(r2 - target) < dist) {
        best = r2;
        dist = std::fabs(r2 - target);
    }
    if (real3 && std::fabs(r3 - target) < dist)
        best = r3;
    return best;
}

double SolveRadial3(double y, double k1, double k2, double k3)
{
    if (std::isnan(k1) || std::isnan(k2) || std::isnan(k3) || !std::isfinite(y))
        return kNaN;
    if (y == 0.0)
        return 0.0; // x = 0 solves it, and the bracket around 0 could never widen
    // Weak distortion leaves x close to y, so the search starts there: y = 0.5, k1 = 0.1 is
    // bracketed at the first step.
    return bracketAndBisect(y, [=](double x) {
        const double x2 = x * x;
        return x * (1.0 + k1 * x2 + k2 * x2 * x2 + k3 * x2 * x2 * x2) - y;
    });
}

double SolveRadial2(double y, double k1, double k2)
{
    if (k2 != 0.0) {
        if (std::isnan(k1) || std::isnan(k2) || !std::isfinite(y))
            return kNaN;
        if (y == 0.0)
            return 0.0;
        return bracketAndBisect(y, [=](double x) {
            const double x2 = x * x;
            return x * (1.0 + k1 * x2 + k2 * x2 * x2) - y;
        });
    }
    if (k1 == 0.0)
        return y;
    // Dividing x + k1 x^3 = y by k1 gives the depressed form, hence the zero test before it.
    return SolveDepressedCubic(1.0 / k1, -y / k1);
}

int SolveCubic(double a, double b, double c, std::complex<double> roots[3])
{
    using C = std::complex<double>;
    if (c == 0.0) {
        // t (t^2 + a t + b) = 0
        roots[0] = C(0.0, 0.0);
        const double disc = a * a - 4.0 * b;
        if (disc >= 0.0) {
            const double s = std::sqrt(disc);
            roots[1] = C((-a + s) / 2.0, 0.0);
            roots[2] = C((-a - s) / 2.0, 0.0);
            return 3;
        }
        const double s = std::sqrt(-disc);
        roots[1] = C(-a / 2.0, s / 2.0);
        roots[2] = C(-a / 2.0, -s / 2.0);
        return 1;
    }
    // t = s - a/3 turns it into s^3 + p s + q = 0.
    const double shift = a / 3.0;
    const double p = b - a * a / 3.0;
    // For a = -6, b = 11, c = -6: shift = -2, p = -1, q = 0, and the cosines below give 3, 2, 1.
    const double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    const double disc = (q / 2.0) * (q / 2.0) + (p / 3.0) * (p / 3.0) * (p / 3.0);
    if (disc <= 0.0) {
        if (p == 0.0) { // then q = 0 too: a triple root
            roots[0] = roots[1] = roots[2] = C(-shift, 0.0);
            return 3;
        }
        const double m = 2.0 * std::sqrt(-p / 3.0);
        double arg = 3.0 * q / (p * m);
        // Rounding near a double root can push the ratio just past 1 in size, where acos gives
        // not-a-number.
        arg = arg > 1.0 ? 1.0 : (arg < -1.0 ? -1.0 : arg);
        const double angle = std::acos(arg) / 3.0;
        for (int k = 0; k < 3; ++k)
            roots[k] = C(m * std::cos(angle - 2.0 * M_PI * k / 3.0) - shift, 0.0);
        return 3;
    }
    const double sq = std::sqrt(disc);
    const double u = std::cbrt(-q / 2.0 + sq);
    const double v = std::cbrt(-q / 2.0 - sq);
    roots[0] = C(u + v - shift, 0.0);
    roots[1] = C(-(u + v) / 2.0 - shift, (u - v) * std::sqrt(3.0) / 2.0);
    roots[2] = std::conj(roots[1]);
    return 1;
}

double SolveCubicBisection(double a, double b, double c, double d)
{
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d))
        return kNaN;
    if (d == 0.0)
        return 0.0;
    double start = c != 0.0 ? -d / c : 1.0;
    // The quotient can overflow, or underflow to 0, which could not widen.
    if (!std::isfinite(start) || start == 0.0)
        start = 1.0;
    return bracketAndBisect(start, [=](double x) { return ((a * x + b) * x + c) * x + d; });
}

double SolvePolynomialModel(double c0, double c1, double c2, double c3, double c4)
{
    Wm5::Polynomial1<double> poly(4);
    poly[0] = c0;
    poly[1] = c1;
    poly[2] = c2;
    poly[3] = c3;
    poly[4] = c4;
    Wm5::PolynomialRoots<double> roots(1e-6);
    if (roots.FindB(poly, 0.0, 1.0, 5))
        return roots.GetRoot(0);
    // Stored in the distortion table, a negative value makes the radial factor negative, which the
    // forward mapping treats as unmappable.
    return -1.0;
}
