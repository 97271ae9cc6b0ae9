/*
 * Maps longitude linearly to x and the tangent of latitude to y, and back. The two directions undo
 * each other only while H_TAN equals 0.5 / TAN_L.
 */
#include "ZMath/projections/Cylindrical.h"

Cylindrical::Cylindrical() : ZProjection(0, LIMIT, M_PI) {}

void Cylindrical::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    theta = wrapLongitude(theta);
    phi = clampLatitude(phi);
    *xn = (theta / M_PI + 1.0) * 0.5;
    *yn = 0.5 - std::tan(phi) * H_TAN;
}

void Cylindrical::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    *theta = 2.0 * M_PI * xn - M_PI;
    *phi = std::atan((1.0 - 2.0 * yn) * TAN_L);
}

void Cylindrical::PlaneSize(double *width, double *height) const
{
    *width = 2.0 * M_PI;
    *height = 2.0 * TAN_L;
}
