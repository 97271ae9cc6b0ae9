#pragma once
// Wm5 layer: the numeric constants the maths module uses, under the names the
// callers read (Wm5::Math<double>::PI, ...). Only float and double exist.
#include <cfloat>

namespace Wm5 {

template <typename Real> struct Math;

template <> struct Math<double>
{
    static constexpr double EPSILON = DBL_EPSILON;
    static constexpr double ZERO_TOLERANCE = 1e-08;
    static constexpr double MAX_REAL = DBL_MAX;
    static constexpr double PI = 3.14159265358979323846;
    static constexpr double TWO_PI = 2.0 * PI;
    static constexpr double HALF_PI = 0.5 * PI;
    static constexpr double INV_PI = 1.0 / PI;
    static constexpr double DEG_TO_RAD = PI / 180.0;
    static constexpr double RAD_TO_DEG = 180.0 / PI;
};

template <> struct Math<float>
{
    static constexpr float EPSILON = FLT_EPSILON;
    static constexpr float ZERO_TOLERANCE = 1e-06f;
    static constexpr float MAX_REAL = FLT_MAX;
    static constexpr float PI = 3.14159265358979323846f;
    static constexpr float TWO_PI = 2.0f * PI;
    static constexpr float HALF_PI = 0.5f * PI;
    static constexpr float INV_PI = 1.0f / PI;
    static constexpr float DEG_TO_RAD = PI / 180.0f;
    static constexpr float RAD_TO_DEG = 180.0f / PI;
};

} // namespace Wm5
