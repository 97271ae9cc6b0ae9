#pragma once
// Perspective azimuthal projection (type 10); parameter 0 is the field of view
// across the unit square divided by 360 degrees, kept in 0.05..0.95. The
// viewpoint moves from the sphere centre (rectilinear, up to 0.25) to its
// surface (stereographic, from 0.5).
#include "ZMath/projections/ZProjection.h"

class Azimutal : public ZProjection
{
public:
    Azimutal();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_AZIMUTAL; }
    void SetParameter(int index, double value) override;
    void PlaneSize(double *width, double *height) const override;
    double Scale() const { return m_scale; }
    double PerspectiveDistance() const { return m_perspective; }

private:
    void update();
    double m_scale;       // projected radius of the plane's half-width angle
    double m_perspective; // viewpoint distance behind the centre, 0..1
};
