#pragma once
// Stereographic projection (type 8). Parameter 0 above 0.5 turns the sphere so
// that the nadir is the centre (the little-planet view); parameter 1 is the
// squeeze sigma: the half-width of the plane reaches pi * (1 - sigma) from the
// centre.
#include "ZMath/projections/ZProjection.h"

class Stereographic : public ZProjection
{
public:
    Stereographic();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_STEREO; }
    void SetParameter(int index, double value) override;
    void PlaneSize(double *width, double *height) const override;
    double Scale() const { return m_scale; }

private:
    double m_scale; // the stereographic radius of the plane's half-width
};
