/*
 * Projects the sphere into the ellipse that fills the unit square and back, by way of a plane 4
 * sqrt 2 wide and 2 sqrt 2 high.
 */
#include "ZMath/projections/Hammer.h"

Hammer::Hammer() : ZProjection(0, M_PI_2, M_PI) {}

void Hammer::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    theta = clampLongitude(theta);
    phi = clampLatitude(phi);
    const double k = M_SQRT2 / std::sqrt(1.0 + std::cos(phi) * std::cos(theta / 2.0));
    const double X = 2.0 * std::cos(phi) * std::sin(theta / 2.0) * k;
    const double Y = -std::sin(phi) * k;
    *xn = 0.5 + 0.25 * X / M_SQRT2;
    *yn = 0.5 + 0.5 * Y / M_SQRT2;
}

void Hammer::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    // A pole has e = 1, which the strict test below would send out of zone, so it is answered
    // first, with longitude 0.
    if (xn == 0.5 && (yn == 0.0 || yn == 1.0)) {
        *theta = 0.0;
        *phi = yn == 0.0 ? M_PI_2 : -M_PI_2;
        return;
    }
    const double a = (xn - 0.5) * 4.0 * M_SQRT2;
    const double b = (yn - 0.5) * 2.0 * M_SQRT2;
    const double e = a * a / 8.0 + b * b / 2.0;
    if (e < 1.0) {
        // e < 1 keeps z above sqrt(1/2), so 4 z^2 - 2 stays positive and theta within -pi to pi.
        const double z = std::sqrt(1.0 - e / 2.0);
        const double bz = b * z;
        if (bz > -1.0 && bz < 1.0) {
            *theta = 2.0 * std::atan2(a * z, 4.0 * z * z - 2.0);
            *phi = -std::asin(bz);
            return;
        }
    }
    setOutZone(theta, phi); // outside the ellipse
}

void Hammer::PlaneSize(double *width, double *height) const
{
    *width = 4.0 * M_SQRT2;
    *height = 2.0 * M_SQRT2;
}
