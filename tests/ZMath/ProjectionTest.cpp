/*
 * Tests the map projections that turn a direction, given as longitude theta and latitude phi in
 * radians, into a plane position from 0 to 1 and back. Objects come from the ZProjection factory
 * by type number, or are built directly where a test needs members of one class. Tables pin
 * shapes, limits and exact points, and a parameterized suite then runs each family forward and
 * back over a grid. Parameters are set one index at a time, and for some projections the order
 * changes the result. The last test compares the line-at-a-time latitude functions with their
 * single-value forms.
 */
#include "ZMath/projections/Azimutal.h"
#include "ZMath/projections/Cylindrical.h"
#include "ZMath/projections/Equirect.h"
#include "ZMath/projections/Fisheye.h"
#include "ZMath/projections/Hammer.h"
#include "ZMath/projections/Mercator.h"
#include "ZMath/projections/MirrorBall.h"
#include "ZMath/projections/Orthographic.h"
#include "ZMath/projections/Panini.h"
#include "ZMath/projections/Planar.h"
#include "ZMath/projections/Stereographic.h"
#include "ZMath/projections/Twist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const double kDeg = M_PI / 180.0;
// Stands in both angles when a plane position has no direction.
const double OUT = ZProjection::OUT_ZONE;

// A default projection of `type` with the given parameters set in order.
std::unique_ptr<ZProjection> make(int type, std::vector<double> params = {})
{
    ZProjection *p = nullptr;
    // SetType stores a new object through the pointer, and the unique_ptr returned below takes
    // over its ownership.
    ZProjection::SetType(&p, type);
    // Ascending order matters for the twist, where indices 1 and 2 choose the sub-projections.
    for (size_t i = 0; i < params.size(); ++i)
        p->SetParameter(int(i), params[i]);
    return std::unique_ptr<ZProjection>(p);
}

// Unit vector with X to the right, Y up and Z forward, so (0, 0) becomes (0, 0, 1). Comparing
// vectors avoids false differences between longitudes a full turn apart, and at the poles, where
// longitude has no meaning.
void direction(double theta, double phi, double v[3])
{
    v[0] = std::sin(theta) * std::cos(phi);
    v[1] = std::sin(phi);
    v[2] = std::cos(theta) * std::cos(phi);
}

} // namespace

TEST(ProjectionFactory, SetTypeKeepsOrReplaces)
{
    ZProjection *p = nullptr;
    ZProjection::SetType(&p, PROJECTION_PANINI);
    ASSERT_NE(p, nullptr);
    p->SetParameter(0, 0.5);
    // Asking for the type already held must keep the object, and with it the parameter changed
    // above.
    ZProjection *held = p;
    ZProjection::SetType(&p, PROJECTION_PANINI);
    EXPECT_EQ(p, held);
    EXPECT_EQ(p->Parameters()[0], 0.5);

    // Unknown numbers, including the first one after the contiguous range 0 to 10, fall back to
    // the equirectangular projection.
    for (int type : {11, -1, 12345}) {
        ZProjection::SetType(&p, type);
        EXPECT_EQ(p->Type(), PROJECTION_SPHERICAL) << type;
        EXPECT_NE(dynamic_cast<Equirect *>(p), nullptr);
    }
    for (int type = 0; type <= 10; ++type) {
        ZProjection::SetType(&p, type);
        EXPECT_EQ(p->Type(), type);
    }
    // The twist lies outside the contiguous range and needs a check of its own.
    ZProjection::SetType(&p, 65535);
    EXPECT_NE(dynamic_cast<Twist *>(p), nullptr);
    delete p;
}

TEST(ProjectionFactory, ParametersLimitsAndShape)
{
    struct Case
    {
        int type;
        int count;
        std::vector<double> params;
        bool hComplete, vComplete, angular;
        double width, height;
        double latMax, lonMax;
    };
    const double l81 = ZProjection::LIMIT;
    // Defaults per type. The cylindrical height is 2 tan 81° = 12.6275 and the Mercator height 2
    // ln tan 85.5° = 5.0842. For the Panini, d = 1 and h = 65° give M = 130° and w = 2 / (cos 130°
    // + 1) = 5.599, hence width 2 w sin M = 8.578, height 2 w tan h = 24.014 and latitude limit
    // atan(12.007) = 85.239°. The stereographic 0.10000000149011612 is 0.1 rounded to single
    // precision.
    const Case cases[] = {
        {0, 0, {}, true, true, true, 2 * M_PI, M_PI, M_PI_2, M_PI},
        {1, 0, {}, true, false, true, 2 * M_PI, 12.627503029350086, l81, M_PI},
        {2, 1, {0.0}, false, false, true, 12.627503029350086, 12.627503029350086, l81, l81},
        {3, 0, {}, true, false, true, 2 * M_PI, 5.084180872121113, l81, M_PI},
        {4,
         4,
         {1.0, 0.0, 0.0, 1.1344640137963142},
         false,
         false,
         true,
         8.578027682038234,
         24.01380219345374,
         85.23908367492912 * kDeg,
         130 * kDeg},
        {5, 0, {}, false, false, false, 4 * M_SQRT2, 2 * M_SQRT2, M_PI_2, M_PI},
        {6, 0, {}, false, true, false, M_PI, M_PI, M_PI_2, M_PI},
        {7, 0, {}, false, false, false, M_PI, M_PI, M_PI_2, M_PI_2},
        {8, 2, {1.0, 0.10000000149011612}, false, false, false, 2 * M_PI, 2 * M_PI, M_PI_2, M_PI},
        {9, 1, {1.0}, false, false, false, M_PI, M_PI, M_PI_2, M_PI},
        {10, 1, {0.5}, false, false, false, 2 * M_PI, 2 * M_PI, M_PI_2, M_PI},
        {65535, 11, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, true, false, false, 2 * M_PI, M_PI, M_PI_2, M_PI},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        auto p = make(c.type);
        EXPECT_EQ(p->ParameterCount(), c.count);
        EXPECT_EQ(p->Parameters(), QVector<double>(c.params.begin(), c.params.end()));
        EXPECT_EQ(p->IsHorizontallyComplete(), c.hComplete);
        EXPECT_EQ(p->IsVerticallyComplete(), c.vComplete);
        EXPECT_EQ(p->HasAngularExtent(), c.angular);
        double w, h;
        p->PlaneSize(&w, &h);
        EXPECT_NEAR(w, c.width, 1e-12);
        EXPECT_NEAR(h, c.height, 1e-12);
        double lonMin, lonMax, latMin, latMax;
        p->Limits(&lonMin, &lonMax, &latMin, &latMax);
        EXPECT_NEAR(latMax, c.latMax, 1e-12);
        EXPECT_NEAR(lonMax, c.lonMax, 1e-12);
        // The limits are symmetric about 0, so the table lists the upper ones only.
        EXPECT_EQ(latMin, -latMax);
        EXPECT_EQ(lonMin, -lonMax);
        // An index at the parameter count is ignored.
        p->SetParameter(c.count, 7.0);
        EXPECT_EQ(p->Parameters().size(), c.count);
        // A negative index has to be ignored as well; the call passes by returning.
        p->SetParameter(-1, 7.0);
    }
}

TEST(ProjectionFactory, ClampToLimits)
{
    Orthographic o;
    // The longitudes exceed the orthographic ±90° and are cut back, while the latitudes already
    // lie inside and must not be widened to the limits.
    double lonMin = -M_PI, lonMax = M_PI, latMin = -1, latMax = 1;
    o.ClampToLimits(lonMin, lonMax, latMin, latMax);
    EXPECT_EQ(lonMin, -M_PI_2);
    EXPECT_EQ(lonMax, M_PI_2);
    EXPECT_EQ(latMin, -1);
    EXPECT_EQ(latMax, 1);
}

TEST(ProjectionPitch, SpecialPointsAndRoundTrip)
{
    double t, p;
    // Straight ahead, (0, 0, 1), turns to (0, 1, 0), the upper pole. Any longitude would describe
    // that point; π/2 is the one expected. Straight down turns to straight ahead.
    PitchRotation90(0, 0, &t, &p);
    EXPECT_NEAR(t, M_PI_2, 1e-15);
    EXPECT_NEAR(p, M_PI_2, 1e-15);
    PitchRotation90(0, -M_PI_2, &t, &p);
    EXPECT_NEAR(t, 0, 1e-15);
    EXPECT_NEAR(p, 0, 1e-15);
    // The rotation in vector terms: (X, Y, Z) becomes (X, Z, -Y).
    for (double theta = -3.0; theta <= 3.0; theta += 0.37)
        for (double phi = -1.5; phi <= 1.5; phi += 0.29) {
            double v[3], w[3];
            direction(theta, phi, v);
            PitchRotation90(theta, phi, &t, &p);
            direction(t, p, w);
            EXPECT_NEAR(w[0], v[0], 1e-12);
            EXPECT_NEAR(w[1], v[2], 1e-12);
            EXPECT_NEAR(w[2], -v[1], 1e-12);
            // The angles themselves can be compared here because the grid stays short of the poles
            // and of ±π, where one direction has several pairs of angles.
            double t2, p2;
            PitchRotation90Inverse(t, p, &t2, &p2);
            EXPECT_NEAR(t2, theta, 1e-9);
            EXPECT_NEAR(p2, phi, 1e-9);
        }
}

// Exact values of the forward and inverse mappings.
TEST(ProjectionMapping, ForwardExamples)
{
    struct Case
    {
        int type;
        std::vector<double> params;
        // Allowed error. 0 demands the exact value; 1e-7 serves the edges at 162° and 36°, where
        // the scale in use differs from the ideal one from about the eighth digit on.
        double theta, phi, xn, yn, tol;
    };
    // yn grows downwards, so latitude π/2 lies at 0. The mirror ball follows sin(theta/2), which
    // puts 90° at 0.5 + 0.5 sin 45°. Type 8 looks straight down by default: the horizon ahead is
    // 90° from the centre and lands at 0.5 - 1/12.6275 = 0.4208, while the zenith, opposite the
    // centre, goes to the corner (0, 0). The fisheye parameter counts in units of 90° from centre
    // to edge and the azimuthal one in units of 180°, so 0.2 puts 36° at the edge.
    const Case cases[] = {
        {0, {}, M_PI, 0, 1.0, 0.5, 0},
        {0, {}, -M_PI, 0, 0.0, 0.5, 0},
        {0, {}, 1.5 * M_PI, 0, 0.25, 0.5, 1e-15}, // wrapped
        {1, {}, 0, 1.5, 0.5, 0.0, 1e-15},         // clamped to 81°
        {1, {}, 0, -81 * kDeg, 0.5, 1.0, 1e-15},
        {3, {}, 4.0, 0, 1.0, 0.5, 0}, // clamped, not wrapped
        {2, {0.0}, 0, 0, 0.5, 0.5, 0},
        {2, {0.0}, 81 * kDeg, 0, 1.0, 0.5, 1e-15},
        {2, {0.5}, 81 * kDeg, 0, 0.75, 0.5, 1e-15},
        {4, {}, 0, 0, 0.5, 0.5, 0},
        {4, {}, 130 * kDeg, 0, 1.0, 0.5, 1e-15},
        {5, {}, M_PI, 0, 1.0, 0.5, 1e-15},
        {5, {}, 0, M_PI_2, 0.5, 0.0, 1e-15},
        {6, {}, 0, 0, 0.5, 0.5, 1e-15},
        {6, {}, M_PI_2, 0, 0.5 + 0.5 * std::sin(M_PI_4), 0.5, 1e-15},
        {6, {}, M_PI, 0, 1.0, 0.5, 1e-15},
        {7, {}, 2.0, 0, 1.0, 0.5, 1e-15},
        {8, {}, 0, -M_PI_2, 0.5, 0.5, 1e-15},
        {8, {}, 0, 0, 0.5, 0.4208077786380388, 1e-15},
        {8, {}, 0, M_PI_2, 0.0, 0.0, 0},
        {8, {0.0}, 0, 0, 0.5, 0.5, 0},
        {8, {0.0}, M_PI, 0, 0.0, 0.0, 0},
        {8, {0.0}, 162 * kDeg, 0, 1.0, 0.5, 1e-7},
        {9, {1.0}, M_PI_2, 0, 1.0, 0.5, 1e-15},
        {9, {1.0}, 0, M_PI_2, 0.5, 0.0, 1e-15},
        {9, {0.5}, M_PI_4, 0, 1.0, 0.5, 1e-15},
        {10, {0.2}, 36 * kDeg, 0, 1.0, 0.5, 1e-7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " at " << c.theta << ", " << c.phi);
        auto p = make(c.type, c.params);
        double xn, yn;
        p->ThetaPhiToXYn(c.theta, c.phi, &xn, &yn);
        EXPECT_NEAR(xn, c.xn, c.tol);
        EXPECT_NEAR(yn, c.yn, c.tol);
    }
}

TEST(ProjectionMapping, InverseExamplesAndOutZone)
{
    struct Case
    {
        int type;
        std::vector<double> params;
        // Plane position first, then the expected direction, with OUT in both angles for a
        // position outside the image.
        double xn, yn, theta, phi;
    };
    // Positions are judged by their distance from the centre: (0.9, 0.9) is 0.8 of the half size
    // away on both axes, and sqrt(0.64 + 0.64) = 1.13 exceeds the fisheye's radius of 1. In the
    // Panini row, yn = 0.1 stands at 1 - 2 * 0.1 = 0.8 of the half height, and on the centre
    // column the tangent of the latitude is that height itself.
    const Case cases[] = {
        {2, {0.5}, 0.75, 0.5, 81 * kDeg, 0},
        {4, {}, 0.5, 0.1, 0, std::atan(0.8 * std::tan(65 * kDeg) * 2 / (std::cos(130 * kDeg) + 1))},
        {5, {}, 0, 0, OUT, OUT},
        {5, {}, 0.5, 0, 0, M_PI_2},
        {5, {}, 0.5, 1, 0, -M_PI_2},
        {6, {}, 0.5, 0.5, 0, 0},
        {6, {}, 0, 0, OUT, OUT},
        {7, {}, 1, 1, OUT, OUT},
        {7, {}, 0.5, 0, 0, M_PI_2},
        {8, {}, 0.5, 0.5, 0, -M_PI_2},
        // The front of the little planet, where the inverse meets a pole of
        // the turned frame, has its direction.
        {8, {}, 0.5, 0.5 - 1 / 12.627502838054433, 0, 0},
        // A full squeeze leaves only the centre column.
        {2, {1.0}, 0.5, 0.25, 0, std::atan(0.5 * ZProjection::TAN_L)},
        {2, {1.0}, 0.6, 0.25, OUT, OUT},
        {8, {0.0}, 0.5, 0.5, 0, 0},
        {9, {1.0}, 0.9, 0.9, OUT, OUT},
        {10, {}, 0.5, 0.5, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " at " << c.xn << ", " << c.yn);
        auto p = make(c.type, c.params);
        double theta, phi;
        p->XYnToThetaPhi(c.xn, c.yn, &theta, &phi);
        EXPECT_NEAR(theta, c.theta, 1e-12);
        EXPECT_NEAR(phi, c.phi, 1e-12);
    }
}

TEST(ProjectionPanini, DerivedValues)
{
    Panini p;
    double M, w;
    // M is the largest longitude and w the factor that scales the plane. With d = 1 and h = 65°
    // the view reaches 2h = 130°.
    p.MaxLongitude(&M, &w);
    EXPECT_NEAR(M, 130 * kDeg, 1e-14);
    for (double yn : {0.0, 0.2, 0.77, 1.0}) {
        double theta, phi;
        p.XYnToThetaPhi(0.5, yn, &theta, &phi);
        // Compared without a tolerance: the centre column has to give exactly 0 at any height.
        EXPECT_EQ(theta, 0.0);
    }
    // d = 0: rectilinear horizontally with M = min(h, 90°).
    p.SetParameter(0, 0.0);
    p.MaxLongitude(&M, &w);
    EXPECT_NEAR(M, 65 * kDeg, 1e-14);
    double xn, yn;
    // 2 xn - 1 runs from -1 to 1, and multiplying by the half width w sin M brings back the
    // unscaled plane coordinate, which is tan(theta) for d = 0.
    p.ThetaPhiToXYn(0.3, 0, &xn, &yn);
    EXPECT_NEAR((2 * xn - 1) * std::sin(M) * w, std::tan(0.3), 1e-14);
    // d = 2 with h = 65°: d sin h > 1, M = acos(-1/2).
    p.SetParameter(0, 2.0);
    p.MaxLongitude(&M, &w);
    EXPECT_NEAR(M, 120 * kDeg, 1e-14);
    double lonMin, lonMax, latMin, latMax;
    p.Limits(&lonMin, &lonMax, &latMin, &latMax);
    EXPECT_NEAR(lonMax, 120 * kDeg, 1e-14);
    // Parameter 3 after parameter 0 keeps the limits of the previous h.
    p.SetParameter(3, 50 * kDeg);
    double lon2, lat2, d1, d2;
    p.Limits(&d1, &lon2, &d2, &lat2);
    EXPECT_EQ(lon2, lonMax);
    EXPECT_EQ(lat2, latMax);
    // ... while the mappings and the plane follow the new h at once: d = 2,
    // h = 50° gives M = 120° and w = 3 / (cos 120° + 2) = 2.
    double width, height;
    p.PlaneSize(&width, &height);
    EXPECT_NEAR(width, 2 * std::sin(120 * kDeg) * 2, 1e-14);
    EXPECT_NEAR(height, 2 * std::tan(50 * kDeg) * 2, 1e-14);
    // On the centre column the height is tan(phi), divided here by the half height w tan 50° = 2
    // tan 50°.
    p.ThetaPhiToXYn(0, 0.5, &xn, &yn);
    EXPECT_NEAR(yn, 0.5 * (1 - std::tan(0.5) / (2 * std::tan(50 * kDeg))), 1e-14);
    // A negative squeeze is halved only by the inverse.
    Panini s;
    s.SetParameter(1, -0.5);
    double theta, phi;
    s.ThetaPhiToXYn(1.0, 0.5, &xn, &yn);
    s.XYnToThetaPhi(xn, yn, &theta, &phi);
    EXPECT_NEAR(theta, 1.0, 1e-12);
    // The longitude survives the round trip but the latitude has to differ, which is why the
    // round-trip cases further down use no negative squeeze.
    EXPECT_GT(std::fabs(phi - 0.5), 1e-3);
}

TEST(ProjectionAzimuthal, ScalesAndParameters)
{
    Stereographic st;
    // The scale is 2 tan((1 - p) * 90°) for parameter 1. At 0.5 that is 2 tan 45° = 2. At the
    // default it falls just short of 2 tan 81° = 12.627503029, because 0.1 in single precision is
    // slightly more than 0.1.
    EXPECT_DOUBLE_EQ(st.Scale(), 12.627502838054433);
    st.SetParameter(1, 0.5);
    EXPECT_NEAR(st.Scale(), 2.0, 1e-15);

    Azimutal az;
    EXPECT_DOUBLE_EQ(az.Scale(), 2.000000087422784);
    EXPECT_EQ(az.PerspectiveDistance(), 1.0);
    az.SetParameter(0, 0.2);
    // At 0.2 the perspective distance is 0, the rectilinear case, and the edge lies at 0.2 * 180°
    // = 36°, so the scale is tan 36°.
    EXPECT_EQ(az.PerspectiveDistance(), 0.0);
    EXPECT_NEAR(az.Scale(), std::tan(36 * kDeg), 1e-7);
    // Values above 0.95 are cut to 0.95, and the stored parameter shows the cut value.
    az.SetParameter(0, 0.99);
    EXPECT_EQ(az.Parameters()[0], 0.95);
    const double scale = az.Scale();
    // This projection has a single parameter, so index 1 must change neither the list nor the
    // scale.
    az.SetParameter(1, 0.3);
    EXPECT_EQ(az.Parameters(), QVector<double>{0.95});
    EXPECT_EQ(az.Scale(), scale);

    Fisheye fe;
    double lonMin, lonMax, latMin, latMax;
    // The half field is 0.5 * 90° = 45° on both axes. At 2.0 the longitude reaches 180°, while the
    // latitude stops at 90°.
    fe.SetParameter(0, 0.5);
    fe.Limits(&lonMin, &lonMax, &latMin, &latMax);
    EXPECT_EQ(lonMin, -M_PI_4);
    EXPECT_EQ(lonMax, M_PI_4);
    EXPECT_EQ(latMin, -M_PI_4);
    EXPECT_EQ(latMax, M_PI_4);
    fe.SetParameter(0, 2.0);
    fe.Limits(&lonMin, &lonMax, &latMin, &latMax);
    EXPECT_EQ(lonMax, M_PI);
    EXPECT_EQ(latMax, M_PI_2);
}

TEST(ProjectionTwist, BlendAndSubProjections)
{
    // Parameter 0 blends from projection A at 0 to projection B at 1. By default A is
    // equirectangular and B cylindrical, so separate objects of both serve as references.
    Twist tw;
    Equirect eq;
    Cylindrical cy;
    const double pts[][2] = {{0.3, 0.2}, {-2.0, -0.9}, {1.0, 0.5}};
    for (const auto &pt : pts) {
        double x0, y0, x1, y1, xe, ye, xc, yc;
        eq.ThetaPhiToXYn(pt[0], pt[1], &xe, &ye);
        cy.ThetaPhiToXYn(pt[0], pt[1], &xc, &yc);
        tw.SetParameter(0, 0.0);
        tw.ThetaPhiToXYn(pt[0], pt[1], &x0, &y0);
        tw.SetParameter(0, 1.0);
        tw.ThetaPhiToXYn(pt[0], pt[1], &x1, &y1);
        // At the two ends the blend has to reproduce A or B exactly, hence no tolerance.
        EXPECT_EQ(x0, xe);
        EXPECT_EQ(y0, ye);
        EXPECT_EQ(x1, xc);
        EXPECT_EQ(y1, yc);
        // The inverse too, at a plane point inside both.
        double t0, p0, t1, p1, te, pe, tc, pc;
        // x0 is reused as a plane position; both projections fill their whole plane, so each has a
        // direction there.
        eq.XYnToThetaPhi(x0, 0.4, &te, &pe);
        cy.XYnToThetaPhi(x0, 0.4, &tc, &pc);
        tw.SetParameter(0, 0.0);
        tw.XYnToThetaPhi(x0, 0.4, &t0, &p0);
        tw.SetParameter(0, 1.0);
        tw.XYnToThetaPhi(x0, 0.4, &t1, &p1);
        EXPECT_EQ(t0, te);
        EXPECT_EQ(p0, pe);
        EXPECT_EQ(t1, tc);
        EXPECT_EQ(p1, pc);
        tw.SetParameter(0, 0.5);
        double xm, ym;
        tw.ThetaPhiToXYn(pt[0], pt[1], &xm, &ym);
        EXPECT_DOUBLE_EQ(ym, 0.5 * (ye + yc));
    }
    double w, h;
    // The loop leaves the blend at 0.5, so the height is the mean of A's π and B's 12.6275.
    // Changing that last setting would change the values expected here.
    tw.PlaneSize(&w, &h);
    EXPECT_DOUBLE_EQ(w, 2 * M_PI);
    EXPECT_DOUBLE_EQ(h, (M_PI + 12.627503029350086) / 2);
    // B stops at 81°, so the twist is not vertically complete; the default row in the shape table
    // has the same result at a blend of 0.
    EXPECT_FALSE(tw.IsVerticallyComplete());
    EXPECT_TRUE(tw.IsHorizontallyComplete());

    // A point outside B but inside A gives A's direction for every t.
    tw.SetParameter(2, PROJECTION_HAMMER);
    for (double t : {0.0, 0.4, 1.0}) {
        tw.SetParameter(0, t);
        double theta, phi, te, pe;
        tw.XYnToThetaPhi(0.02, 0.03, &theta, &phi);
        eq.XYnToThetaPhi(0.02, 0.03, &te, &pe);
        EXPECT_DOUBLE_EQ(theta, te);
        EXPECT_DOUBLE_EQ(phi, pe);
    }
    // Both outside.
    tw.SetParameter(1, PROJECTION_ORTHO);
    double theta, phi;
    tw.XYnToThetaPhi(0.0, 0.0, &theta, &phi);
    EXPECT_EQ(theta, OUT);
    EXPECT_EQ(phi, OUT);

    // Type values are truncated; sub-projection defaults land in 3..6.
    tw.SetParameter(1, 4.7);
    EXPECT_EQ(tw.ProjectionA()->Type(), PROJECTION_PANINI);
    // The list holds the blend, the two types, four values for A at 3 to 6 and four for B at 7 to
    // 10, eleven in all.
    const QVector<double> params = tw.Parameters();
    EXPECT_EQ(params.mid(3, 4), (QVector<double>{1.0, 0.0, 0.0, 1.1344640137963142}));
    // A twist is not accepted as a sub-projection, and NaN has no integer value to convert to;
    // both give the equirectangular projection.
    tw.SetParameter(1, 65535);
    EXPECT_EQ(tw.ProjectionA()->Type(), PROJECTION_SPHERICAL);
    tw.SetParameter(1, NAN);
    EXPECT_EQ(tw.ProjectionA()->Type(), PROJECTION_SPHERICAL);

    // Parameters 7.. reach B.
    tw.SetParameter(2, PROJECTION_STEREO);
    // Index 8 is B's parameter 1, so the scale becomes 2 tan 45° = 2. The cast relies on the type
    // chosen just before.
    tw.SetParameter(8, 0.5);
    EXPECT_NEAR(static_cast<const Stereographic *>(tw.ProjectionB())->Scale(), 2.0, 1e-15);
}

TEST(ProjectionTwist, CopyMapsLikeItsSource)
{
    Twist tw;
    tw.SetParameter(0, 0.3);
    // The type is set before the parameter at index 3, since choosing a type loads its defaults
    // into these places.
    tw.SetParameter(1, PROJECTION_PANINI);
    tw.SetParameter(3, 0.5);
    tw.SetParameter(2, PROJECTION_STEREO);
    tw.SetParameter(8, 0.25);
    Twist copy(tw);
    EXPECT_EQ(copy.Parameters(), tw.Parameters());
    EXPECT_EQ(copy.ProjectionA()->Parameters()[0], 0.5);
    for (double theta : {-1.0, 0.2, 1.1}) {
        double x0, y0, x1, y1;
        tw.ThetaPhiToXYn(theta, 0.3, &x0, &y0);
        copy.ThetaPhiToXYn(theta, 0.3, &x1, &y1);
        // Exact equality: the copy has to take over the state behind the mapping, not just
        // something close to it.
        EXPECT_EQ(x0, x1);
        EXPECT_EQ(y0, y1);
    }
    // A Panini whose half field of view was set before its distance has
    // limits from that field of view; the copy keeps them.
    Twist order;
    order.SetParameter(1, PROJECTION_PANINI);
    // Index 6 is the Panini's half field of view and index 3 its distance. Setting the distance
    // derives the limits from the half field held at that moment, so this order uses 1.3.
    // Replaying the parameters by ascending index would set the distance while the default 65°
    // still applied, and keep the limits of that angle.
    order.SetParameter(6, 1.3);
    order.SetParameter(3, 1.0);
    Twist orderCopy(order);
    double a[4], b[4];
    order.ProjectionA()->Limits(&a[0], &a[1], &a[2], &a[3]);
    orderCopy.ProjectionA()->Limits(&b[0], &b[1], &b[2], &b[3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b[i], a[i]) << i;
    // Longitude 2.5 lies between the default limit of 130° = 2.27 and this object's 2 * 1.3 = 2.6,
    // so a copy holding the default limits would clamp it and give another position.
    double x0, y0, x1, y1;
    order.ThetaPhiToXYn(2.5, 1.45, &x0, &y0);
    orderCopy.ThetaPhiToXYn(2.5, 1.45, &x1, &y1);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);

    // Far-off longitudes do not hang the turn adjustment.
    Twist far;
    // At 0.5 both inverses contribute, and their longitudes have to be brought within a turn of
    // each other. Near 1e300 adding 2π changes nothing, so stepping by whole turns would never
    // end. Returning from both calls is the whole check.
    far.SetParameter(0, 0.5);
    double theta, phi;
    far.XYnToThetaPhi(1e300, 0.5, &theta, &phi);
    far.XYnToThetaPhi(INFINITY, 0.5, &theta, &phi);
    SUCCEED();
}

// Every projection forward then inverse returns the direction over its domain.
struct RoundTripCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores, as GoogleTest requires.
    const char *name;
    int type;
    std::vector<double> params;
    // Half extents of the sampled grid in radians. They have to stay inside the projection's
    // limits, since a clamped direction does not come back: 1.41 is just below 81° = 1.4137.
    double thetaMax, phiMax;
};

class ProjectionRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(ProjectionRoundTrip, ForwardThenInverse)
{
    const RoundTripCase &c = GetParam();
    auto p = make(c.type, c.params);
    // An odd count puts the middle sample on the centre line as well as the outer ones on both
    // ends; 23 * 23 gives 529 directions per case.
    const int n = 23;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double theta = -c.thetaMax + 2 * c.thetaMax * i / (n - 1);
            const double phi = -c.phiMax + 2 * c.phiMax * j / (n - 1);
            double xn, yn, t2, p2;
            p->ThetaPhiToXYn(theta, phi, &xn, &yn);
            p->XYnToThetaPhi(xn, yn, &t2, &p2);
            // Stops the case at the first position reported as outside, since the vector
            // comparison below would mean nothing for the marker value.
            ASSERT_NE(t2, OUT) << theta << ", " << phi;
            // Vectors instead of angles, so that equal directions written with different
            // longitudes still match.
            double v[3], w[3];
            direction(theta, phi, v);
            direction(t2, p2, w);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(w[k], v[k], 1e-9) << theta << ", " << phi;
        }
}

// The ranges follow each image's coverage. The little planet looks down and reaches 162° from its
// centre; latitude 1.2, or 68.8°, lies 158.8° from it and still fits. Both twist cases combine
// Panini as A with stereographic as B, and the blends 0 and 1 test one at a time, so each range is
// that of the projection in effect.
INSTANTIATE_TEST_SUITE_P(
    AllFamilies, ProjectionRoundTrip,
    ::testing::Values(
        RoundTripCase{"Equirect", 0, {}, 3.1, 1.57}, RoundTripCase{"Cylindrical", 1, {}, 3.1, 1.41},
        RoundTripCase{"Mercator", 3, {}, 3.1, 1.41}, RoundTripCase{"Planar", 2, {0.0}, 1.41, 1.41},
        RoundTripCase{"PlanarSqueezed", 2, {0.6}, 1.3, 1.3}, RoundTripCase{"Panini", 4, {}, 2.26, 1.48},
        RoundTripCase{"PaniniSqueezed", 4, {0.5, 0.3, 0.7, 1.0}, 1.4, 1.2},
        RoundTripCase{"PaniniFar", 4, {1.8, 0.2, 0.0, 1.0}, 1.9, 1.3}, RoundTripCase{"Hammer", 5, {}, 3.1, 1.55},
        RoundTripCase{"MirrorBall", 6, {}, 3.0, 1.55}, RoundTripCase{"Orthographic", 7, {}, 1.55, 1.55},
        RoundTripCase{"LittlePlanet", 8, {}, 3.1, 1.2}, RoundTripCase{"Stereographic", 8, {0.0, 0.3}, 2.5, 1.3},
        RoundTripCase{"Fisheye", 9, {1.0}, 1.5, 1.5}, RoundTripCase{"FisheyeWide", 9, {2.0}, 2.9, 1.5},
        RoundTripCase{"AzimutalStereo", 10, {0.5}, 1.5, 1.5}, RoundTripCase{"AzimutalRectilinear", 10, {0.2}, 1.2, 1.0},
        RoundTripCase{"AzimutalBetween", 10, {0.35}, 1.3, 1.2}, RoundTripCase{"TwistA", 65535, {0.0, 4, 8}, 2.2, 1.4},
        RoundTripCase{"TwistB", 65535, {1.0, 4, 8}, 3.1, 1.2}),
    [](const ::testing::TestParamInfo<RoundTripCase> &param) { return std::string(param.param.name); });

TEST(ProjectionColumns, LatitudeSinesAndCosinesOfALine)
{
    // The rectilinear projection gives the latitude's sine and cosine from
    // one square root, the equirectangular one once per line; both agree
    // with the sine and cosine of PhiFromColumn, the line form with the
    // one-column form exactly. Terms of 1e160 and beyond would overflow the
    // square: they take the angle (the pole), also inside a vector step.
    Planar planar;
    Equirect equirect;
    // Thirteen terms are not a multiple of 2, 4 or 8, so values are left over after whole vector
    // steps of those widths. The two huge terms stand among ordinary ones, whose results must not
    // be disturbed: 1e160 squared is 1e320, beyond the largest double of about 1.8e308.
    const std::vector<double> terms = {0.0, 0.3, -0.7, 1.0, 0.99, -0.25, 1e160, 0.5, -1e200, 0.1, 0.2, 0.4, 0.6};
    // The casts give both addresses the same pointer type, without which the braced list could not
    // be deduced.
    for (const ZProjection *p :
         {static_cast<const ZProjection *>(&planar), static_cast<const ZProjection *>(&equirect)})
        for (double yn : {0.5, 0.1, 0.93, -3.0}) {
            std::vector<double> s(terms.size()), c(terms.size());
            p->SinCosPhiFromColumns(int(terms.size()), terms.data(), yn, s.data(), c.data());
            for (size_t i = 0; i < terms.size(); ++i) {
                const double phi = p->PhiFromColumn(terms[i], yn);
                // 4e-16 is less than two steps of a double just above 1, each about 2.2e-16.
                EXPECT_NEAR(s[i], std::sin(phi), 4e-16) << p->Type() << " " << yn << " " << terms[i];
                EXPECT_NEAR(c[i], std::cos(phi), 4e-16) << p->Type() << " " << yn << " " << terms[i];
                double s1 = 0.0, c1 = 0.0;
                p->SinCosPhiFromColumn(terms[i], yn, &s1, &c1);
                // Exact, so a value must not depend on whether it was computed within a line or
                // alone.
                EXPECT_EQ(s[i], s1);
                EXPECT_EQ(c[i], c1);
            }
        }
}
