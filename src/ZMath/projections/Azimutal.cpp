/*
 * Projects directions on the unit sphere to the unit square from a viewpoint behind the centre,
 * and back. update() derives the viewpoint distance and the scale from parameter 0, and both
 * mappings depend on them, so it must run after every change of that parameter.
 */
#include "ZMath/projections/Azimutal.h"

#include <algorithm>

Azimutal::Azimutal() : ZProjection(1, M_PI_2, M_PI)
{
    m_parameters[0] = 0.5;
    update();
}

void Azimutal::update()
{
    const double a = param(0);
    // Maps 0.25..0.5 to 0..1 and clamps outside: 0.375 gives 0.5. With the default 0.5 the
    // distance is 1 and the scale 2.
    m_perspective = 4.0 * (std::min(0.5, std::max(0.25, a)) - 0.25);
    // The angle and its sine are taken in single precision.
    const float alpha = float(M_PI * a);
    const double sinAlpha = double(std::sin(alpha));
    m_scale = sinAlpha * (1.0 + m_perspective) / (m_perspective - std::cos(M_PI - double(alpha)));
}

void Azimutal::SetParameter(int index, double value)
{
    if (index != 0)
        return;
    // At 0 the scale, a divisor in ThetaPhiToXYn, would be 0; at 1 the division in update() would
    // be 0 / 0.
    m_parameters[0] = std::min(0.95, std::max(0.05, value));
    update();
}

void Azimutal::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    const double X = std::sin(theta) * std::cos(phi);
    const double Y = std::sin(phi);
    const double Z = std::cos(theta) * std::cos(phi);
    const double g = (Z + m_perspective) * m_scale;
    const double e = m_perspective + 1.0;
    *xn = 0.5 + 0.5 * X * e / g;
    *yn = 0.5 - 0.5 * Y * e / g;
}

void Azimutal::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    const double P = m_perspective;
    const double u = (2.0 * xn - 1.0) * m_scale;
    const double w = (2.0 * yn - 1.0) * m_scale;
    const double f = u * u + w * w;
    const double e = P + 1.0;
    const double g = e * e + f;
    const double D = -4.0 * (g * (P * P * f - e * e) - (P * f) * (P * f));
    if (D < 0.0) {
        setOutZone(theta, phi);
        return;
    }
    // The larger root is the sphere point facing away from the viewpoint; the plane's centre has f
    // = 0 and gives z = 1, straight ahead.
    const double z = (-2.0 * P * f + std::sqrt(D)) / (2.0 * g);
    const double k = (P + z) / e;
    const double u2 = u * k, w2 = w * k;
    // Dividing by the length removes rounding error, so the argument of asin stays within -1..1.
    const double l = std::sqrt(u2 * u2 + z * z + w2 * w2);
    *theta = (u2 == 0.0 && z == 0.0) ? 0.0 : std::atan2(u2 / l, z / l);
    *phi = -std::asin(w2 / l);
}

void Azimutal::PlaneSize(double *width, double *height) const
{
    *width = 2.0 * M_PI;
    *height = 2.0 * M_PI;
}
