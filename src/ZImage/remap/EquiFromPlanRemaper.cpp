#include "ZImage/remap/EquiFromPlanRemaper.h"

#include <algorithm>
#include <cmath>

using namespace RemapSphere;

EquiFromPlanRemaper::EquiFromPlanRemaper(double yaw, double pitch, double horizontalFov, double verticalFov)
{
    // Degrees to radians through the single-precision value of pi / 180.
    const double toRadians = 0.01745329238474369;
    const double h = horizontalFov * toRadians * 0.5;
    const double v = verticalFov * toRadians * 0.5;
    minForward = std::cos(h) * std::cos(h);
    xMin = std::tan(-h);
    xScale = 1.0 / (std::tan(h) - std::tan(-h));
    yMax = std::tan(v);
    yScale = 1.0 / (std::tan(v) - std::tan(-v));
    rotation = Rotation::Pitch(Radians(pitch)) * Rotation::Yaw(Radians(yaw));

    // The destination box the source reaches: the scanned positions of a
    // 101 x 101 grid whose mapping lands inside the source, widened by a
    // margin (single precision, as the scan steps are).
    region = RemapRect{0.0, 0.0, 1.0, 1.0};
    float minX = 1.0f, minY = 1.0f, maxX = 0.0f, maxY = 0.0f;
    for (float sy = 0.0f; sy <= 1.0f; sy += 0.01f) {
        for (float sx = 0.0f; sx <= 1.0f; sx += 0.01f) {
            double mx = sx, my = sy;
            Map(mx, my);
            if (mx >= 0.0 && mx <= 1.0 && my >= 0.0 && my <= 1.0) {
                minX = std::min(minX, sx);
                maxX = std::max(maxX, sx);
                minY = std::min(minY, sy);
                maxY = std::max(maxY, sy);
            }
        }
    }
    const float margin = 0.02f;
    const float left = std::max(0.0f, minX - margin);
    const float top = std::max(0.0f, minY - margin);
    region.x = left;
    region.y = top;
    region.width = std::min(1.0f, maxX + margin) - left;
    region.height = std::min(1.0f, maxY + margin) - top;
}

void EquiFromPlanRemaper::Map(double &x, double &y) const
{
    double d[3], e[3];
    EquiDirection(x, y, d);
    Turn(rotation, d, e);
    if (e[2] < minForward) {
        x = y = -1.0;
        return;
    }
    double l, p;
    Angles(e, l, p);
    x = (std::tan(l) - xMin) * xScale;
    y = (yMax - std::tan(p) / std::cos(l)) * yScale;
}
