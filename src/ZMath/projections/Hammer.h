#pragma once
// Hammer-Aitoff equal-area projection (type 5): the sphere in an ellipse.
#include "ZMath/projections/ZProjection.h"

class Hammer : public ZProjection
{
public:
    Hammer();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_HAMMER; }
    void PlaneSize(double *width, double *height) const override;
};
