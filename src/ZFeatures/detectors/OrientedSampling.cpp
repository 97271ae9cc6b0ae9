/*
 * Fills two lookup tables in the constructor and uses them to turn a smoothed image into gradient
 * magnitudes and angles. Gradients takes differences at odd rows and columns and passes them to
 * Direction, which reads atanTable instead of computing an arctangent.
 */
#pragma GCC optimize("O3")
#include "ZFeatures/detectors/OrientedSampling.h"

DetectorTables::DetectorTables(double piValue, double halfPiValue) : pi(piValue), halfPi(halfPiValue)
{
    for (int i = 0; i < 1000; ++i)
        expTable[i] = float(std::exp(-(i + 0.5) / 100.0));
    for (int i = 0; i <= 100; ++i)
        atanTable[i] = float(std::atan((i + 0.5) / 100.0));
}

float DetectorTables::Direction(float dx, float dy) const
{
    // One operation per direction, in double and rounded once to float: with
    // float constants this equals the single-precision operation.
    auto T = [this](float a, float b) { return double(atanTable[int(100.0 * double(a) / double(b))]); };
    double d;
    // The smaller absolute component is divided by the larger, so the index stays within 0..100;
    // dx = dy = 2 gives 100, the last entry of atanTable.
    if (dy > 0.0f) {
        if (dx > 0.0f)
            d = dx > dy ? T(dy, dx) : halfPi - T(dx, dy);
        else
            d = -dx > dy ? pi - T(dy, -dx) : halfPi + T(-dx, dy);
    } else if (dx > 0.0f) {
        d = dx > -dy ? -T(-dy, dx) : T(dx, -dy) - halfPi;
    } else if (dx == 0.0f && dy == 0.0f) {
        d = 0.0;
    } else {
        d = -dx > -dy ? T(dy, dx) - pi : -halfPi - T(dx, dy);
    }
    return float(d);
}

void DetectorTables::Gradients(const RowImage &S, RowImage &magnitude, RowImage &direction) const
{
    for (int y = 1; y < S.height - 1; y += 2) {
        const float *up = S.rows[y - 1], *mid = S.rows[y], *down = S.rows[y + 1];
        float *m = magnitude.rows[y], *o = direction.rows[y];
        for (int x = 1; x < S.width - 1; x += 2) {
            const float dx = mid[x + 1] - mid[x - 1];
            // Row numbers grow downwards, so up minus down gives a positive angle where the image
            // is brighter above.
            const float dy = up[x] - down[x];
            m[x] = std::sqrt(dx * dx + dy * dy);
            o[x] = Direction(dx, dy);
        }
    }
}
