/*
 * Maps between angles and a plane seen from a centre d behind the sphere's, then scales the plane
 * to the unit square. The parameters feed a cached frame (largest longitude, scale, half sizes)
 * that both mappings read, and the angular limits are derived from that frame. So a parameter is
 * stored first, the frame follows, and the limits come last.
 */
#include "ZMath/projections/Panini.h"

namespace {
constexpr double kSqueezeBend = 0.92; // fixed bend of the squeezed horizontals
}

Panini::Panini() : ZProjection(4, M_PI_2, M_PI)
{
    m_parameters[0] = 1.0;
    m_parameters[1] = 0.0;
    m_parameters[2] = 0.0;
    m_parameters[3] = 1.1344640137963142; // 65 degrees
    updateFrame();
    updateLimits();
}

void Panini::MaxLongitude(double *M, double *w) const
{
    *M = m_maxLongitude;
    *w = m_scale;
}

void Panini::updateFrame()
{
    double *M = &m_maxLongitude, *w = &m_scale;
    const double d = param(0);
    const double h = param(3);
    // For d up to 1 the scale becomes infinite where cos theta = -d; for d above 1 X peaks at cos
    // theta = -1/d and then folds back. With d = 2 that bound is 120 degrees.
    const double B = d > 1.0 ? std::acos(-1.0 / d) : std::acos(-d);
    // Longitude seen at the angle h from the projection centre; not a number
    // when d sin h exceeds 1, which then selects B.
    const double A = h + std::asin(d * std::sin(h));
    *M = A < B ? A : B;
    *w = (1.0 + d) / (std::cos(*M) + d);
    // This is X at longitude M, so that longitude lands on the edge. The defaults give M = 130
    // degrees, w = 5.6 and a half-width of 4.29.
    m_halfWidth = std::sin(*M) * *w;
    m_halfHeight = std::tan(h) * *w;
}

void Panini::updateLimits()
{
    double M, w;
    MaxLongitude(&M, &w);
    m_lonMin = -M;
    m_lonMax = M;
    // At longitude 0 the plane scale is 1 and Y = tan(phi), so this is the latitude of the top
    // edge there.
    m_latMax = std::atan(std::tan(param(3)) * w);
    m_latMin = -m_latMax;
}

void Panini::SetParameter(int index, double value)
{
    ZProjection::SetParameter(index, value);
    if (index == 0 || index == 3)
        updateFrame();
    // A change of parameter 3 alone leaves the limits as last computed, so they depend on the
    // order of calls.
    if (index == 0)
        updateLimits();
}

void Panini::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    const double d = param(0);
    theta = clampLongitude(theta);
    phi = clampLatitude(phi);
    const double o = (d + 1.0) / (std::cos(theta) + d);
    const double X = std::sin(theta) * o;
    const double Y0 = std::tan(phi) * o;
    const double q = phi < 0 ? param(2) : param(1);
    const double Y = Y0 * (1.0 - (2.0 * d / (d + 1.0)) * q * (std::cos(kSqueezeBend * theta) - 1.0));
    *xn = 0.5 * (1.0 + X / m_halfWidth);
    *yn = 0.5 * (1.0 - Y / m_halfHeight);
}

void Panini::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    const double d = param(0);
    const double X = (2.0 * xn - 1.0) * m_halfWidth;
    const double Y = (1.0 - 2.0 * yn) * m_halfHeight;
    double th = 0.0, k = 1.0;
    if (X != 0.0) {
        const double D = std::fabs(X) / (1.0 + d);
        const double E = D * D;
        const double H = 1.0 + E * (1.0 - d * d);
        // Only possible for d above 1: X lies beyond the peak and no longitude reaches it.
        if (H <= 0.0) {
            setOutZone(theta, phi);
            return;
        }
        // The larger root of the quadratic from X = (1 + d) sin theta / (cos theta + d). With d =
        // 1 and X = 2, E = H = 1 and c = 0, so theta is 90 degrees.
        const double c = (std::sqrt(H) - E * d) / (1.0 + E); // cos theta
        k = (d + c) / (1.0 + d);
        th = std::atan2(X * k, c);
    }
    double q = Y < 0 ? param(2) : param(1);
    if (q < 0)
        q *= 0.5;
    *theta = th;
    *phi = std::atan(k * Y / (1.0 - q * (std::cos(kSqueezeBend * th) - 1.0) * 2.0 * d / (1.0 + d)));
}

void Panini::PlaneSize(double *width, double *height) const
{
    *width = 2.0 * m_halfWidth;
    *height = 2.0 * m_halfHeight;
}
