// Coordinate mappings: values of the mappings and their regions.
#include "ZImage/remap/EquiFromEquiRemaper.h"
#include "ZImage/remap/EquiFromPlanRemaper.h"
#include "ZImage/remap/PlanFromEquiRemaper.h"
#include "ZImage/remap/ProjFromProjRemaper.h"
#include "ZImage/remap/ZRemaper.h"
#include "ZMath/projections/Equirect.h"
#include "ZMath/projections/MirrorBall.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Point
{
    double x, y;
};

Point mapped(const ZRemaper &r, double x, double y)
{
    r.Map(x, y);
    return {x, y};
}

TEST(Remaper, ResizeAndRectToRect)
{
    const ResizeExtRemaper identity(0, 0, 1, 1);
    const ResizeExtRemaper shifted(0.25, -0.5, 2, 0.5);
    ResizeExtRemaper clamped(0.25, -0.5, 2, 0.5);
    clamped.clampToSource = true;
    const RectToRectRemaper same(RemapRect{0.1, 0.2, 0.5, 0.4}, RemapRect{0.1, 0.2, 0.5, 0.4});
    // The destination lies right of the source in the shared frame.
    const RectToRectRemaper right(RemapRect{0.6, 0.0, 0.4, 1.0}, RemapRect{0.0, 0.0, 0.5, 1.0});
    struct Case
    {
        const ZRemaper *r;
        Point in, out;
    };
    const Case cases[] = {
        {&identity, {0.3, 0.7}, {0.3, 0.7}}, {&shifted, {0.5, 0.5}, {1.25, -0.25}}, {&clamped, {0.5, 0.5}, {1.0, 0.0}},
        {&clamped, {0.2, 1.8}, {0.65, 0.4}}, {&same, {0.3, 0.7}, {0.3, 0.7}},       {&right, {0.0, 0.5}, {1.2, 0.5}},
        {&right, {1.0, 0.0}, {2.0, 0.0}},
    };
    for (const Case &c : cases) {
        const Point p = mapped(*c.r, c.in.x, c.in.y);
        EXPECT_NEAR(p.x, c.out.x, 1e-15);
        EXPECT_NEAR(p.y, c.out.y, 1e-15);
        const RemapRect region = c.r->GetRegion();
        EXPECT_EQ(region.x, 0.0);
        EXPECT_EQ(region.y, 0.0);
        EXPECT_EQ(region.width, 1.0);
        EXPECT_EQ(region.height, 1.0);
        EXPECT_FALSE(c.r->wrap);
    }
}

TEST(Remaper, EquiFromPlanCentreBehindAndRegion)
{
    const EquiFromPlanRemaper r(0, 0, 90, 60);
    const Point centre = mapped(r, 0.5, 0.5);
    EXPECT_NEAR(centre.x, 0.5, 1e-12);
    EXPECT_NEAR(centre.y, 0.5, 1e-12);
    const Point behind = mapped(r, 0.0, 0.5);
    EXPECT_EQ(behind.x, -1.0);
    EXPECT_EQ(behind.y, -1.0);
    // Longitude 45 degrees, latitude 0: the right edge of the picture.
    const Point edge = mapped(r, 0.625, 0.5);
    EXPECT_NEAR(edge.x, 1.0, 1e-7);
    EXPECT_NEAR(edge.y, 0.5, 1e-12);
    const RemapRect region = r.GetRegion();
    EXPECT_NEAR(region.x, 0.36, 1e-6);
    EXPECT_NEAR(region.y, 0.32, 1e-6);
    EXPECT_NEAR(region.width, 0.28, 1e-6);
    EXPECT_NEAR(region.height, 0.36, 1e-6);
    EXPECT_FALSE(r.wrap);
}

TEST(Remaper, EquiFromPlanBetweenScanSamplesHasEmptyRegion)
{
    // A half-degree view between the scan's 3.6 x 1.8 degree grid points.
    const EquiFromPlanRemaper r(1.8, 0.9, 0.5, 0.5);
    const RemapRect region = r.GetRegion();
    EXPECT_EQ(region.x, double(0.98f));
    EXPECT_EQ(region.y, double(0.98f));
    EXPECT_EQ(region.width, double(0.02f - 0.98f));
    EXPECT_EQ(region.height, double(0.02f - 0.98f));
}

TEST(Remaper, PlanFromEquiWrapsAndInvertsEquiFromPlan)
{
    const double yaw = 30, pitch = -20, hfov = 70, vfov = 50;
    const PlanFromEquiRemaper plan(yaw, pitch, 0, hfov, vfov);
    const EquiFromPlanRemaper equi(yaw, pitch, hfov, vfov);
    EXPECT_TRUE(plan.wrap);
    for (double x : {0.0, 0.13, 0.5, 0.91, 1.0})
        for (double y : {0.0, 0.27, 0.5, 1.0}) {
            const Point e = mapped(plan, x, y);
            EXPECT_GE(e.x, 0.0);
            EXPECT_LT(e.x, 1.0);
            const Point back = mapped(equi, e.x, e.y);
            EXPECT_NEAR(back.x, x, 1e-7) << x << " " << y;
            EXPECT_NEAR(back.y, y, 1e-7) << x << " " << y;
        }
    // A full turn of source longitude across the back: a yaw of 180 degrees
    // looks at x = 0 (and 1), which wraps into [0, 1).
    const PlanFromEquiRemaper back(180, 0, 0, 90, 60);
    EXPECT_NEAR(mapped(back, 0.5, 0.5).x, 0.0, 1e-12);
    EXPECT_LT(mapped(back, 0.4, 0.5).x, 1.0);
    EXPECT_GT(mapped(back, 0.4, 0.5).x, 0.9);
}

TEST(Remaper, PlanFromEquiPartialSource)
{
    const PlanFromEquiRemaper r(0, 0, 120, 90, 180, 90, 10);
    EXPECT_FALSE(r.wrap);
    // The planar position that looks at longitude 45 and latitude 10 degrees.
    const double t60 = std::tan(M_PI / 3), t45 = std::tan(M_PI / 4);
    const double x = (1.0 + t60) / (2 * t60);
    const double y = (t45 - std::tan(10 * M_PI / 180) / std::cos(M_PI / 4)) / (2 * t45);
    EXPECT_NEAR(x, 0.7887, 1e-4);
    EXPECT_NEAR(y, 0.3753, 1e-4);
    const Point p = mapped(r, x, y);
    EXPECT_NEAR(p.x, 0.75, 1e-12);
    EXPECT_NEAR(p.y, 0.5, 1e-12);
    // Beyond the 90 degrees either side that the source holds: outside [0, 1].
    const PlanFromEquiRemaper aside(120, 0, 90, 60, 180, 90, 10);
    EXPECT_GT(mapped(aside, 0.9, 0.5).x, 1.0);
}

TEST(Remaper, EquiFromEquiWithoutTurnIsIdentityButWrapsOne)
{
    const EquiFromEquiRemaper r(0, 0);
    EXPECT_FALSE(r.wrap);
    for (double x : {0.0, 0.2, 0.5, 0.77})
        for (double y : {0.1, 0.5, 0.9}) {
            const Point p = mapped(r, x, y);
            EXPECT_NEAR(p.x, x, 1e-12);
            EXPECT_NEAR(p.y, y, 1e-12);
        }
    EXPECT_NEAR(mapped(r, 1.0, 0.5).x, 0.0, 1e-12);
    // A pitch of 90 degrees brings the horizon's front point to a pole.
    const EquiFromEquiRemaper up(90, 0);
    EXPECT_NEAR(std::fabs(mapped(up, 0.5, 0.5).y - 0.5), 0.5, 1e-9);
}

TEST(Remaper, ProjFromProjThroughQuaternion)
{
    const Equirect equirect;
    // Identity rotation between two equirectangular planes.
    const ProjFromProjRemaper same(&equirect, &equirect, RemapQuaternion{}, 0, 0, 1, 1, 0, 0, 1, 1);
    const Point p = mapped(same, 0.3, 0.6);
    EXPECT_NEAR(p.x, 0.3, 1e-12);
    EXPECT_NEAR(p.y, 0.6, 1e-12);
    // A quarter turn about the down axis moves longitude by 90 degrees.
    const double h = std::sqrt(0.5);
    const ProjFromProjRemaper turned(&equirect, &equirect, RemapQuaternion{h, h, 0, 0}, 0, 0, 1, 1, 0, 0, 1, 1);
    const Point q = mapped(turned, 0.5, 0.5);
    EXPECT_NEAR(std::fabs(q.x - 0.5), 0.25, 1e-12);
    EXPECT_NEAR(q.y, 0.5, 1e-12);
    // A plane point without direction in the destination projection is skipped.
    const MirrorBall ball;
    const ProjFromProjRemaper fromBall(&equirect, &ball, RemapQuaternion{}, 0, 0, 1, 1, 0, 0, 1, 1);
    const Point corner = mapped(fromBall, 0.0, 0.0);
    EXPECT_EQ(corner.x, -1.0);
    EXPECT_EQ(corner.y, -1.0);
}

} // namespace
