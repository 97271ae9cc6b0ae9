#pragma once
// A destination in any map projection from a source in any map projection,
// through a rotation given as a unit quaternion (w, x, y, z). A destination
// position is first scaled into the destination projection's plane
// (u = x * inScaleX + inOffsetX, ...), taken to a direction, rotated, taken
// into the source projection's plane and scaled back
// (x = (U - outOffsetX) / outScaleX, ...). Plane points of the destination
// projection that have no direction map to (-1, -1). Neither projection is
// owned; both must outlive the mapping.
#include "ZImage/remap/RemapSphere.h"
#include "ZImage/remap/ZRemaper.h"

class ZProjection;

struct RemapQuaternion
{
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class ProjFromProjRemaper final : public ZRemaper
{
public:
    ProjFromProjRemaper(const ZProjection *source, const ZProjection *destination, const RemapQuaternion &orientation,
                        double inOffsetX, double inOffsetY, double inScaleX, double inScaleY, double outOffsetX,
                        double outOffsetY, double outScaleX, double outScaleY);

    void Map(double &x, double &y) const override;

    double outOffsetX;
    double outOffsetY;
    double outScaleX;
    double outScaleY;
    const ZProjection *sourceProjection;
    RemapQuaternion orientation;
    const ZProjection *destinationProjection;
    double inOffsetX;
    double inOffsetY;
    double inScaleX;
    double inScaleY;

private:
    RemapSphere::Rotation m_rotation; // the rotation of `orientation`
};
