#pragma once
// Equidistant fisheye projection (type 9); parameter 0 is the field of view
// across the unit square divided by 180 degrees.
#include "ZMath/projections/ZProjection.h"

class Fisheye : public ZProjection
{
public:
    Fisheye();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_FISHEYE; }
    void SetParameter(int index, double value) override;
    void PlaneSize(double *width, double *height) const override;

private:
    void updateLimits();
};
