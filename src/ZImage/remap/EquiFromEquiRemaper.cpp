/*
 * Maps a destination position through the sphere: to a direction, rotated by the matrix fixed at
 * construction, then back to source coordinates.
 */
#include "ZImage/remap/EquiFromEquiRemaper.h"

using namespace RemapSphere;

EquiFromEquiRemaper::EquiFromEquiRemaper(double pitch, double roll)
    : rotation(Rotation::Roll(Radians(roll)) * Rotation::Pitch(Radians(pitch)))
{
}

void EquiFromEquiRemaper::Map(double &x, double &y) const
{
    double d[3], e[3], l, p;
    EquiDirection(x, y, d);
    Turn(rotation, d, e);
    Angles(e, l, p);
    x = 0.5 + l / (2.0 * Pi);
    y = 0.5 - p / Pi;
    // Longitude Pi gives exactly 1.0, which becomes 0.
    WrapUnit(x);
}
