#pragma once
// Mirror-ball projection (type 6): the sphere as seen in a mirrored ball, the
// back direction on the rim.
#include "ZMath/projections/ZProjection.h"

class MirrorBall : public ZProjection
{
public:
    MirrorBall();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_MIRRORBALL; }
    void PlaneSize(double *width, double *height) const override;
    bool IsVerticallyComplete() const override { return true; }
};
