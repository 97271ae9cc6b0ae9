#pragma once
// Wm5 layer: real roots of a polynomial of doubles inside an interval.
//
// Limits: only double is instantiated. FindB finds the real roots inside
// [xMin, xMax] by splitting the interval at the roots of the derivative (found
// the same way, recursively) and bisecting every monotone piece whose ends
// differ in sign; a root of even multiplicity is found only where the
// polynomial's value comes within epsilon of zero at a piece's end. Leading
// coefficients with magnitude up to epsilon are dropped; a polynomial with a
// coefficient that is not finite has no roots. Roots come in ascending order.
#include <cstddef>
#include <vector>

namespace Wm5 {

template <typename Real> class Polynomial1
{
public:
    // A polynomial of the given degree with all coefficients 0.
    explicit Polynomial1(int degree = 0);

    int GetDegree() const { return int(m_coeff.size()) - 1; }
    // Coefficient of x^i, i in 0..degree.
    Real &operator[](int i) { return m_coeff[std::size_t(i)]; }
    Real operator[](int i) const { return m_coeff[std::size_t(i)]; }

    // Value at x (Horner's scheme).
    Real operator()(Real x) const;
    Polynomial1 GetDerivative() const;

private:
    std::vector<Real> m_coeff;
};

template <typename Real> class PolynomialRoots
{
public:
    // epsilon: the magnitude at which a value or a leading coefficient counts as 0.
    explicit PolynomialRoots(Real epsilon);

    // Finds the real roots of poly in [xMin, xMax] to `digits` decimal digits
    // (1..15). Returns whether any root was found; the roots are GetRoot(0 ..
    // GetCount() - 1), ascending.
    bool FindB(const Polynomial1<Real> &poly, Real xMin, Real xMax, int digits);

    int GetCount() const { return m_count; }
    // Root i, 0 <= i < GetCount(); 0 for any other index.
    Real GetRoot(int i) const;

private:
    void FindInto(const Polynomial1<Real> &poly, Real xMin, Real xMax, Real precision, std::vector<Real> &roots) const;

    Real m_epsilon;
    int m_count = 0;
    std::vector<Real> m_roots;
};

extern template class Polynomial1<double>;
extern template class PolynomialRoots<double>;

} // namespace Wm5
