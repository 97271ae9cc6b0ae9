/*
 * Maps longitude linearly to xn and latitude through the logarithm of a tangent to yn; the inverse
 * undoes both and checks no range.
 */
#include "ZMath/projections/Mercator.h"

Mercator::Mercator() : ZProjection(0, LIMIT, M_PI) {}

void Mercator::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    theta = clampLongitude(theta); // clamped, not wrapped
    // Keeps the tangent off the poles, where its logarithm has no finite value.
    phi = clampLatitude(phi);
    *xn = (theta / M_PI + 1.0) * 0.5;
    *yn = (F_MAX - std::log(std::tan(M_PI_4 + phi / 2.0))) * DENOM;
}

void Mercator::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    *theta = 2.0 * M_PI * xn - M_PI;
    *phi = 2.0 * std::atan(std::exp(F_MAX - yn / DENOM)) - M_PI_2;
}

void Mercator::PlaneSize(double *width, double *height) const
{
    *width = 2.0 * M_PI;
    *height = 2.0 * F_MAX;
}
