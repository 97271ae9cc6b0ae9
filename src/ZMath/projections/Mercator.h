/*
 * Declares the Mercator mapping between angles and the unit square, which takes no parameters and
 * spans a full turn of longitude.
 */
#pragma once
// Mercator projection (type 3): conformal, latitudes to 81 degrees.
#include "ZMath/projections/ZProjection.h"

class Mercator : public ZProjection
{
public:
    Mercator();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_MERCATOR; }
    void PlaneSize(double *width, double *height) const override;
    // xn = 0 and xn = 1 are one meridian, -pi and pi.
    bool IsHorizontallyComplete() const override { return true; }
    bool HasAngularExtent() const override { return true; }
};
