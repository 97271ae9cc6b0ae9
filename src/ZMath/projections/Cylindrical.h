/*
 * Fits the tangent mapping into the ZProjection interface without fields of its own; it reports
 * full horizontal cover but leaves the vertical answer to the base class, as the poles are out of
 * reach.
 */
#pragma once
// Central cylindrical projection (type 1): latitudes to 81 degrees on tan(latitude).
#include "ZMath/projections/ZProjection.h"

class Cylindrical : public ZProjection
{
public:
    Cylindrical();

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return PROJECTION_CYLINDRICAL; }
    void PlaneSize(double *width, double *height) const override;
    bool IsHorizontallyComplete() const override { return true; }
    bool HasAngularExtent() const override { return true; }
};
