/*
 * Finds roots by recursion on the degree: FindB checks and trims the input, then FindInto asks the
 * derivative for the turning points and searches between them. A linear polynomial ends the
 * recursion with a direct division. FindInto fills either the result list or its caller's list of
 * interval ends, and relies on both being ascending. FindB resets the stored roots at each call,
 * so a failed one leaves none.
 */
#include "Wm5/Wm5PolynomialRoots.h"

#include <algorithm>
#include <cmath>

namespace Wm5 {

// A negative degree becomes 0, so at least one coefficient exists and back() is valid.
template <typename Real> Polynomial1<Real>::Polynomial1(int degree) : m_coeff(size_t(std::max(0, degree) + 1), Real(0))
{
}

template <typename Real> Real Polynomial1<Real>::operator()(Real x) const
{
    Real value = m_coeff.back();
    for (int i = GetDegree() - 1; i >= 0; --i)
        value = value * x + m_coeff[size_t(i)];
    return value;
}

template <typename Real> Polynomial1<Real> Polynomial1<Real>::GetDerivative() const
{
    const int degree = GetDegree();
    if (degree == 0)
        return Polynomial1(0);
    Polynomial1 d(degree - 1);
    for (int i = 1; i <= degree; ++i)
        d[i - 1] = Real(i) * m_coeff[size_t(i)];
    return d;
}

template <typename Real> PolynomialRoots<Real>::PolynomialRoots(Real epsilon) : m_epsilon(epsilon) {}

template <typename Real> Real PolynomialRoots<Real>::GetRoot(int i) const
{
    return i >= 0 && i < m_count ? m_roots[size_t(i)] : Real(0);
}

template <typename Real>
bool PolynomialRoots<Real>::FindB(const Polynomial1<Real> &poly, Real xMin, Real xMax, int digits)
{
    m_roots.clear();
    m_count = 0;
    // The negated comparison also refuses NaN limits.
    if (!(xMin <= xMax))
        return false;
    digits = std::min(15, std::max(1, digits));
    const Real precision = std::pow(Real(10), Real(-digits));

    // Drop leading coefficients that count as zero.
    int degree = poly.GetDegree();
    // A NaN fails this comparison and stops the loop, so the check for finite values below still
    // sees it.
    while (degree > 0 && std::fabs(poly[degree]) <= m_epsilon)
        --degree;
    Polynomial1<Real> trimmed(degree);
    for (int i = 0; i <= degree; ++i)
        trimmed[i] = poly[i];
    for (int i = 0; i <= degree; ++i)
        if (!std::isfinite(trimmed[i]))
            return false;

    FindInto(trimmed, xMin, xMax, precision, m_roots);
    m_count = int(m_roots.size());
    return m_count > 0;
}

template <typename Real>
void PolynomialRoots<Real>::FindInto(const Polynomial1<Real> &poly, Real xMin, Real xMax, Real precision,
                                     std::vector<Real> &roots) const
{
    const int degree = poly.GetDegree();
    if (degree == 0)
        return; // a non-zero constant has no root; a zero one has no isolated root
    if (degree == 1) {
        if (std::fabs(poly[1]) <= m_epsilon)
            return;
        const Real x = -poly[0] / poly[1];
        if (x >= xMin && x <= xMax)
            roots.push_back(x);
        return;
    }

    // Split [xMin, xMax] into monotone pieces at the derivative's roots.
    std::vector<Real> ends;
    // xMin goes in first, so the ends stay ascending: x^2 - 2 on [0, 2] gives {0, 0, 2}, where the
    // empty piece is passed over and [0, 2] is bisected.
    ends.push_back(xMin);
    FindInto(poly.GetDerivative(), xMin, xMax, precision, ends);
    ends.push_back(xMax);

    // Roots arrive in ascending order, so comparing with the last one is enough to merge
    // duplicates.
    auto add = [&](Real x) {
        if (roots.empty() || std::fabs(x - roots.back()) > precision)
            roots.push_back(x);
    };
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
        Real lo = ends[i], hi = ends[i + 1];
        Real flo = poly(lo), fhi = poly(hi);
        // A double root is caught here: (x - 1)^2 on [0, 3] has the ends {0, 1, 3} and reports 1
        // as the start of the second piece.
        if (std::fabs(flo) <= m_epsilon) {
            add(lo);
            continue;
        }
        if (std::fabs(fhi) <= m_epsilon)
            continue; // reported as the start of the next piece (or below)
        if ((flo < 0) == (fhi < 0))
            continue;
        // Bisection until the bracket is below the precision; the iteration
        // cap keeps a bracket that cannot shrink further from looping.
        for (int iter = 0; iter < 200 && hi - lo > precision; ++iter) {
            const Real mid = Real(0.5) * (lo + hi);
            const Real fmid = poly(mid);
            if (fmid == 0) {
                lo = hi = mid;
                break;
            }
            if ((fmid < 0) == (flo < 0)) {
                lo = mid;
                flo = fmid;
            } else {
                hi = mid;
            }
        }
        add(Real(0.5) * (lo + hi));
    }
    // The loop tests the start of each piece for zero, and xMax is the end of the last one, so it
    // needs its own test.
    const Real fEnd = poly(xMax);
    if (std::fabs(fEnd) <= m_epsilon)
        add(xMax);
}

// The template bodies are in this file, not in the header, so another Real type would need its own
// instantiation here.
template class Polynomial1<double>;
template class PolynomialRoots<double>;

} // namespace Wm5
