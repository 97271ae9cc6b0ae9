/*
 * Drops the depth of a direction to get a disk inside the unit square, and recovers that depth
 * from the radius on the way back.
 */
#include "ZMath/projections/Orthographic.h"

Orthographic::Orthographic() : ZProjection(0, M_PI_2, M_PI_2) {}

void Orthographic::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    // The longitude clamp puts the back hemisphere on the rim of the disk.
    theta = clampLongitude(theta);
    phi = clampLatitude(phi);
    *xn = 0.5 + 0.5 * std::cos(phi) * std::sin(theta);
    *yn = 0.5 - 0.5 * std::sin(phi);
}

void Orthographic::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    if (xn == 0.5 && (yn == 0.0 || yn == 1.0)) {
        *theta = 0.0;
        *phi = yn == 0.0 ? M_PI_2 : -M_PI_2;
        return;
    }
    const double a = 2.0 * (xn - 0.5);
    const double b = 2.0 * (0.5 - yn);
    const double rho = std::sqrt(a * a + b * b);
    // Inside the disk |b| is at most rho, so asin(b) is defined. cos(asin(rho)) is the dropped
    // depth: a = rho = 0.5 gives a longitude of 30 degrees.
    if (rho <= 1.0) {
        *theta = std::atan2(a, std::cos(std::asin(rho)));
        *phi = std::asin(b);
    } else {
        setOutZone(theta, phi);
    }
}

void Orthographic::PlaneSize(double *width, double *height) const
{
    *width = M_PI;
    *height = M_PI;
}
