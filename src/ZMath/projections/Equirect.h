#pragma once
// Equirectangular projection (type 0): longitude and latitude linear on the plane; the full sphere.
#include "ZMath/projections/ZProjection.h"

class Equirect : public ZProjection
{
public:
    Equirect();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_SPHERICAL; }
    void PlaneSize(double *width, double *height) const override;
    bool IsHorizontallyComplete() const override { return true; }
    bool IsVerticallyComplete() const override { return true; }
    bool HasAngularExtent() const override { return true; }
    // Longitude from the column, latitude from the row; the term is unused.
    bool SplitsByColumn() const override { return true; }
    void ColumnTerms(double xn, double *theta, double *term) const override;
    double PhiFromColumn(double term, double yn) const override;
    // The latitude is the line's: one sine and cosine for all n.
    void SinCosPhiFromColumns(int n, const double *term, double yn, double *sinPhi, double *cosPhi) const override;
};
