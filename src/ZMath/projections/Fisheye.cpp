#include "ZMath/projections/Fisheye.h"

Fisheye::Fisheye() : ZProjection(1, M_PI_2, M_PI) { m_parameters[0] = 1.0; }

void Fisheye::updateLimits()
{
    const double h = param(0);
    if (h >= 1.0) {
        m_latMin = -M_PI_2;
        m_latMax = M_PI_2;
        m_lonMin = -M_PI;
        m_lonMax = M_PI;
    } else {
        m_latMax = m_lonMax = h * M_PI_2;
        m_latMin = m_lonMin = -h * M_PI_2;
    }
}

void Fisheye::SetParameter(int index, double value)
{
    ZProjection::SetParameter(index, value);
    if (index == 0)
        updateLimits();
}

void Fisheye::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    const double X = std::sin(theta) * std::cos(phi);
    const double Y = std::sin(phi);
    const double Z = std::cos(theta) * std::cos(phi);
    const double gamma = std::atan2(std::sqrt(X * X + Y * Y), Z); // angle from the front
    const double beta = std::atan2(-Y, X);                        // direction around the centre
    const double r = gamma / (M_PI * param(0));
    *xn = 0.5 + r * std::cos(beta);
    *yn = 0.5 + r * std::sin(beta);
}

void Fisheye::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    const double dx = xn - 0.5, dy = yn - 0.5;
    const double rho = std::sqrt(dx * dx + dy * dy);
    if (!(rho <= 0.5)) {
        setOutZone(theta, phi);
        return;
    }
    const double beta = std::atan2(dy, dx);
    const double gamma = M_PI * param(0) * rho;
    const double c = std::cos(beta) * std::sin(gamma);
    const double cg = std::cos(gamma);
    const double vertical = std::sin(beta) * std::sin(gamma);
    const double l = std::min(1.0, std::sqrt(cg * cg + c * c));
    // phi = acos l and theta = acos(cos gamma / l), evaluated through atan2 so
    // that they keep full precision near the centre row and column; at a pole
    // (l = 0) the longitude is free and comes out 0.
    const double ph = std::atan2(std::fabs(vertical), l);
    *phi = vertical < 0 ? ph : -ph;
    const double th = std::atan2(std::fabs(c), cg);
    *theta = c < 0 ? -th : th;
}

void Fisheye::PlaneSize(double *width, double *height) const
{
    *width = M_PI * param(0);
    *height = M_PI * param(0);
}
