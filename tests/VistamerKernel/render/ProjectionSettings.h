#pragma once
// Every projection a project may hold, at parameter values from one end of
// their range to the other: the settings the projection sweeps walk.
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/projections/ZProjection.h"

#include <string>
#include <utility>
#include <vector>

namespace VoxTest {

// One projection with some of its parameters set (index, value).
struct ProjectionSetting
{
    int type;
    std::vector<std::pair<int, double>> parameters;

    std::string describe() const
    {
        std::string text = "type " + std::to_string(type);
        for (const auto &p : parameters)
            text += ", param" + std::to_string(p.first) + " = " + std::to_string(p.second);
        return text;
    }
    // `def`'s projection becomes this one.
    void apply(PanoDef &def) const
    {
        def.SetProjection(type);
        for (const auto &p : parameters)
            def.projectionObject->SetParameter(p.first, p.second);
    }
};

// Each parameter of each type from the low to the high end of the range a
// project may hold (the others at their defaults), the stereographic squeeze
// with and without the little planet, and the blend of a fisheye of 36
// degrees with a planar projection.
inline std::vector<ProjectionSetting> projectionSettings()
{
    constexpr double deg = M_PI / 180.0;
    struct Range
    {
        int type, index;
        double low, high;
    };
    const Range ranges[] = {
        {PROJECTION_PLANAR, 0, 0.0, 0.99},
        {PROJECTION_PANINI, 0, 0.0, 2.0},
        {PROJECTION_PANINI, 1, -1.0, 1.0},
        {PROJECTION_PANINI, 2, -1.0, 1.0},
        {PROJECTION_PANINI, 3, 5 * deg, 85 * deg},
        {PROJECTION_STEREO, 0, 0.0, 1.0},
        {PROJECTION_FISHEYE, 0, 0.02, 2.0},
        {PROJECTION_AZIMUTAL, 0, 0.0, 1.0},
        {65535, 0, 0.0, 1.0},
    };
    std::vector<ProjectionSetting> settings;
    for (int type : {PROJECTION_SPHERICAL, PROJECTION_CYLINDRICAL, PROJECTION_MERCATOR, PROJECTION_HAMMER,
                     PROJECTION_MIRRORBALL, PROJECTION_ORTHO})
        settings.push_back(ProjectionSetting{type, {}});
    constexpr int steps = 5;
    for (const Range &r : ranges)
        for (int k = 0; k < steps; ++k)
            settings.push_back(ProjectionSetting{r.type, {{r.index, r.low + (r.high - r.low) * k / (steps - 1)}}});
    // The squeeze of a stereographic projection about the front, from a
    // field of nearly the whole sphere to one of a few degrees, and the
    // little planet squeezed as much.
    for (int k = 0; k < steps; ++k)
        settings.push_back(ProjectionSetting{PROJECTION_STEREO, {{0, 0.0}, {1, 0.01 + 0.98 * k / (steps - 1)}}});
    settings.push_back(ProjectionSetting{PROJECTION_STEREO, {{0, 1.0}, {1, 0.99}}});
    for (double t : {0.0, 0.5, 1.0})
        settings.push_back(
            ProjectionSetting{65535, {{1, PROJECTION_FISHEYE}, {3, 0.2}, {2, PROJECTION_PLANAR}, {0, t}}});
    return settings;
}

} // namespace VoxTest
