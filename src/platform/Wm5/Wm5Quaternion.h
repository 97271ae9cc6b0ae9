#pragma once
// Wm5 layer: the quaternion value with its two named constants. Components are
// stored w, x, y, z (scalar part first), the order the maths module uses for
// its own quaternion arrays; the layer offers no quaternion arithmetic.

namespace Wm5 {

template <typename Real> class Quaternion
{
public:
    constexpr Quaternion() : m_tuple{Real(0), Real(0), Real(0), Real(0)} {}
    constexpr Quaternion(Real w, Real x, Real y, Real z) : m_tuple{w, x, y, z} {}

    constexpr Real W() const { return m_tuple[0]; }
    constexpr Real X() const { return m_tuple[1]; }
    constexpr Real Y() const { return m_tuple[2]; }
    constexpr Real Z() const { return m_tuple[3]; }

    // Component i in the order w, x, y, z; i must be 0..3.
    constexpr Real operator[](int i) const { return m_tuple[i]; }
    Real &operator[](int i) { return m_tuple[i]; }
    const Real *data() const { return m_tuple; }

    constexpr bool operator==(const Quaternion &o) const
    {
        return m_tuple[0] == o.m_tuple[0] && m_tuple[1] == o.m_tuple[1] && m_tuple[2] == o.m_tuple[2]
            && m_tuple[3] == o.m_tuple[3];
    }
    constexpr bool operator!=(const Quaternion &o) const { return !(*this == o); }

    static const Quaternion ZERO;
    static const Quaternion IDENTITY;

private:
    Real m_tuple[4];
};

template <typename Real> const Quaternion<Real> Quaternion<Real>::ZERO(Real(0), Real(0), Real(0), Real(0));
template <typename Real> const Quaternion<Real> Quaternion<Real>::IDENTITY(Real(1), Real(0), Real(0), Real(0));

} // namespace Wm5
