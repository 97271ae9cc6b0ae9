#include "ZImage/remap/EquiFromEquiRemaper.h"

using namespace RemapSphere;

EquiFromEquiRemaper::EquiFromEquiRemaper(double pitch, double roll)
    : rotation(Rotation::Roll(Radians(roll)) * Rotation::Pitch(Radians(pitch)))
{
}

void EquiFromEquiRemaper::Map(double &x, double &y) const
{
    const double phi = (0.5 - y) * Pi;
    const double lambda = (x - 0.5) * 2.0 * Pi;
    double d[3], e[3];
    Direction(lambda, phi, d);
    rotation.Apply(d, e);
    Normalise(e);
    double l, p;
    Angles(e, l, p);
    x = 0.5 + l / (2.0 * Pi);
    y = 0.5 - p / Pi;
    if (x < 0.0)
        x += 1.0;
    if (x >= 1.0)
        x -= 1.0;
}
