#pragma once
// A planar (rectilinear) destination looking in the direction (yaw, pitch,
// roll) with the given fields of view, in degrees, filled from an
// equirectangular source. The first form reads a source of the whole sphere
// (wrapping across its left and right edges); the second a source that covers
// equiWidth degrees of longitude around longitude 0 and equiHeight degrees of
// latitude around latitude equiCentre (positive upwards), wrapping only when
// equiWidth is 360.
#include "ZImage/remap/RemapSphere.h"
#include "ZImage/remap/ZRemaper.h"

class PlanFromEquiRemaper final : public ZRemaper
{
public:
    PlanFromEquiRemaper(double yaw, double pitch, double roll, double horizontalFov, double verticalFov);
    PlanFromEquiRemaper(double yaw, double pitch, double horizontalFov, double verticalFov, double equiWidth,
                        double equiHeight, double equiCentre);

    void Map(double &x, double &y) const override;

    double xMin;  // tan(-h)
    double xSpan; // tan h - tan(-h)
    double yMax;  // tan v
    double ySpan; // tan v - tan(-v)
    double equiOffsetX = 0.0;
    double equiOffsetY = 0.0;
    double equiScaleX = 1.0;
    double equiScaleY = 1.0;
    RemapSphere::Rotation rotation;

private:
    void setFields(double horizontalFov, double verticalFov);
};
