#pragma once
// Orthographic projection (type 7): the front hemisphere seen from far away.
#include "ZMath/projections/ZProjection.h"

class Orthographic : public ZProjection
{
public:
    Orthographic();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_ORTHO; }
    void PlaneSize(double *width, double *height) const override;
};
