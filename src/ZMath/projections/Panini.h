#pragma once
// Panini projection (type 4): vertical lines stay straight. Parameters: 0 the
// distance d of the projection centre behind the sphere centre (0 rectilinear,
// 1 classic Panini), 1 and 2 the squeeze of the upper and lower halves, 3 half
// the horizontal field of view in radians.
#include "ZMath/projections/ZProjection.h"

class Panini : public ZProjection
{
public:
    Panini();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_PANINI; }
    void SetParameter(int index, double value) override;
    void PlaneSize(double *width, double *height) const override;
    bool HasAngularExtent() const override { return true; }
    // Largest longitude the plane reaches, and the plane scale w, from the
    // current parameters.
    void MaxLongitude(double *M, double *w) const;

private:
    void updateFrame();
    void updateLimits();

    // M and w of the current parameters, kept so that the mappings need not
    // recompute them per point.
    double m_maxLongitude = 0.0;
    double m_scale = 1.0;
    double m_halfWidth = 1.0;  // sin M * w: X at the right edge
    double m_halfHeight = 1.0; // tan h * w: Y at the top edge
};
