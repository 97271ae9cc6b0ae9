/*
 * Casts a ray through each point of a flat view and finds where it meets the equirectangular
 * source. Both constructors prepare the tangent extents and a view-to-sphere rotation, and Map
 * only reads them. Offsets and scales keep their identity defaults for a whole-sphere source.
 */
#include "ZImage/remap/PlanFromEquiRemaper.h"

#include <cmath>

using namespace RemapSphere;

void PlanFromEquiRemaper::setFields(double horizontalFov, double verticalFov)
{
    wrap = true;
    const double h = horizontalFov * 0.017453292519943295 * 0.5;
    const double v = verticalFov * 0.017453292519943295 * 0.5;
    xMin = std::tan(-h);
    xSpan = std::tan(h) - std::tan(-h);
    yMax = std::tan(v);
    ySpan = std::tan(v) - std::tan(-v);
}

PlanFromEquiRemaper::PlanFromEquiRemaper(double yaw, double pitch, double roll, double horizontalFov,
                                         double verticalFov)
{
    setFields(horizontalFov, verticalFov);
    // The transpose of a rotation is its inverse, so Map turns view directions back into sphere
    // directions.
    rotation =
        (Rotation::Roll(Radians(roll)) * Rotation::Pitch(Radians(pitch)) * Rotation::Yaw(Radians(yaw))).Transposed();
}

PlanFromEquiRemaper::PlanFromEquiRemaper(double yaw, double pitch, double horizontalFov, double verticalFov,
                                         double equiWidth, double equiHeight, double equiCentre)
{
    setFields(horizontalFov, verticalFov);
    rotation = (Rotation::Pitch(Radians(pitch)) * Rotation::Yaw(Radians(yaw))).Transposed();
    // Must follow setFields, which sets wrap to true.
    wrap = equiWidth == 360.0;
    // With equiWidth 180 the offset is 0.25 and the scale 2, so longitude -Pi/2 lands on x = 0.
    equiOffsetX = (360.0 - equiWidth) * 0.5 / 360.0;
    equiScaleX = 360.0 / equiWidth;
    equiOffsetY = (0.5 * (180.0 - equiHeight) - equiCentre) / 180.0;
    equiScaleY = 180.0 / equiHeight;
}

void PlanFromEquiRemaper::Map(double &x, double &y) const
{
    const double lambda = std::atan(x * xSpan + xMin);
    // Off-axis columns lie 1 / cos(lambda) farther away, which lowers their latitude.
    const double phi = std::atan((yMax - y * ySpan) * std::cos(lambda));
    double d[3], e[3], l, p;
    Direction(lambda, phi, d);
    Turn(rotation, d, e);
    Angles(e, l, p);
    x = (0.5 - equiOffsetX + l / (2.0 * Pi)) * equiScaleX;
    y = (0.5 - equiOffsetY - p / Pi) * equiScaleY;
    if (wrap)
        WrapUnit(x);
}
