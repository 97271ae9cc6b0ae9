#include "ZMath/projections/Stereographic.h"

namespace {
// The stereographic radius 2 tan(gamma / 2) of gamma = pi (1 - sigma).
double stereoScale(double sigma) { return 2.0 * std::sin(M_PI * sigma) / (1.0 - std::cos(M_PI * sigma)); }
} // namespace

Stereographic::Stereographic() : ZProjection(2, M_PI_2, M_PI)
{
    m_parameters[0] = 1.0;
    m_parameters[1] = double(0.1f);
    m_scale = stereoScale(m_parameters[1]);
}

void Stereographic::SetParameter(int index, double value)
{
    ZProjection::SetParameter(index, value);
    if (index == 1)
        m_scale = stereoScale(param(1));
}

void Stereographic::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    theta = clampLongitude(theta);
    phi = clampLatitude(phi);
    if (param(0) > 0.5)
        PitchRotation90(theta, phi, &theta, &phi); // the nadir becomes the centre
    const double t = 1.0 + std::cos(theta) * std::cos(phi);
    if (!(std::fabs(t) > EPSLN)) {
        // The antipode of the centre has no image.
        *xn = 0.0;
        *yn = 0.0;
        return;
    }
    const double X = 2.0 * std::cos(phi) * std::sin(theta) / t;
    const double Y = 2.0 * std::sin(phi) / t;
    *xn = 0.5 * (1.0 + X / m_scale);
    *yn = 0.5 * (1.0 - Y / m_scale);
}

void Stereographic::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    const bool littlePlanet = param(0) > 0.5;
    const double a = (2.0 * xn - 1.0) * m_scale;
    const double c = (2.0 * yn - 1.0) * m_scale;
    const double rho = std::sqrt(a * a + c * c);
    if (!(std::fabs(rho) > EPSLN)) {
        *theta = 0.0;
        *phi = littlePlanet ? -M_PI_2 : 0.0;
        return;
    }
    const double gamma = 2.0 * std::atan(rho / 2.0);
    const double v = c * std::sin(gamma) / rho;
    // Where both atan2 arguments vanish (a = 0 and gamma = pi/2) v is -1 or 1:
    // the point is the pole of the turned frame, a real direction whose
    // longitude is free.
    if (v >= -1.0 && v <= 1.0) {
        double th = std::atan2(a * std::sin(gamma), rho * std::cos(gamma));
        double ph = -std::asin(v);
        if (littlePlanet)
            PitchRotation90Inverse(th, ph, &th, &ph);
        *theta = th;
        *phi = ph;
        return;
    }
    setOutZone(theta, phi);
}

void Stereographic::PlaneSize(double *width, double *height) const
{
    *width = 2.0 * M_PI;
    *height = 2.0 * M_PI;
}
