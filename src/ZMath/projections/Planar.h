#pragma once
// Rectilinear projection (type 2) to 81 degrees each way, with a horizontal
// squeeze towards the centre line (parameter 0, 0 = none).
#include "ZMath/projections/ZProjection.h"

class Planar : public ZProjection
{
public:
    Planar();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_PLANAR; }
    void PlaneSize(double *width, double *height) const override;
    bool HasAngularExtent() const override { return true; }
    // The term is the cosine of the longitude (without a full squeeze).
    bool SplitsByColumn() const override { return param(0) != 1.0; }
    void ColumnTerms(double xn, double *theta, double *term) const override;
    double PhiFromColumn(double term, double yn) const override;
    // phi = atan(t): sin and cos from t by one square root.
    void SinCosPhiFromColumn(double term, double yn, double *sinPhi, double *cosPhi) const override;
    void SinCosPhiFromColumns(int n, const double *term, double yn, double *sinPhi, double *cosPhi) const override;

private:
    inline void sinCosPhi(double term, double yn, double *sinPhi, double *cosPhi) const;
};
