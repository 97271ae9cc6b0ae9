#pragma once
// An equirectangular destination from an equirectangular source turned by a
// pitch and a roll (degrees). Longitudes always wrap into [0, 1).
#include "ZImage/remap/RemapSphere.h"
#include "ZImage/remap/ZRemaper.h"

class EquiFromEquiRemaper final : public ZRemaper
{
public:
    EquiFromEquiRemaper(double pitch, double roll);

    void Map(double &x, double &y) const override;

    RemapSphere::Rotation rotation; // Roll(roll) * Pitch(pitch)
};
