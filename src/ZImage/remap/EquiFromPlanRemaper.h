#pragma once
// An equirectangular destination (the whole sphere) filled from a planar
// (rectilinear) source that looks in the direction (yaw, pitch) with the given
// fields of view, in degrees. Directions outside the cone the source can show
// map to (-1, -1); GetRegion is the destination box that the source reaches.
#include "ZImage/remap/RemapSphere.h"
#include "ZImage/remap/ZRemaper.h"

class EquiFromPlanRemaper final : public ZRemaper
{
public:
    EquiFromPlanRemaper(double yaw, double pitch, double horizontalFov, double verticalFov);

    RemapRect GetRegion() const override { return region; }
    void Map(double &x, double &y) const override;

    double xMin;       // tan(-h), h half the horizontal field in radians
    double xScale;     // 1 / (tan h - tan(-h))
    double yMax;       // tan v, v half the vertical field
    double yScale;     // 1 / (tan v - tan(-v))
    double minForward; // cos^2 h: the forward component a direction needs
    RemapRect region;
    RemapSphere::Rotation rotation; // Pitch(pitch) * Yaw(yaw)
};
