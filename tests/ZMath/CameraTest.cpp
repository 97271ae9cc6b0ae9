#include "ZMath/Camera.h"
#include "ZMath/CameraSolvers.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const double kMark = Camera::kUnmappable;

Camera rectilinear(double f = 1000, double cx = 1000, double cy = 750)
{
    Camera c;
    c.lens = LensModel_standard;
    c.f = f;
    c.cx = cx;
    c.cy = cy;
    c.doKX = false;
    c.Update(0);
    return c;
}

Camera fisheye()
{
    Camera c;
    c.lens = LensModel_fisheye;
    c.f = M_PI;
    c.fisheye_radius = 1000;
    c.cx = 1500;
    c.cy = 1000;
    c.Update(0);
    return c;
}

Camera equirect()
{
    Camera c;
    c.lens = LensModel_equirectangular;
    c.f = 1;
    c.cx = 2000;
    c.cy = 1000;
    c.Update(0);
    return c;
}

void expectSameMatrix(const DenseMatrix &a, const DenseMatrix &b, double tol = 0)
{
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 0; i < a.Count(); ++i)
        EXPECT_NEAR(a.Value(i), b.Value(i), tol) << i;
}

bool isIdentity(const DenseMatrix &m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m.Get(r, c) != (r == c ? 1.0 : 0.0))
                return false;
    return true;
}

} // namespace

TEST(CameraModel, DefaultCamera)
{
    Camera c;
    for (int i = 0; i < Camera::kTableSize; ++i)
        ASSERT_EQ(c.distortionTable[i], i / 1000.0) << i;
    EXPECT_EQ(c.distortionTableSum, 0.0);
    EXPECT_TRUE(isIdentity(c.cP));
    EXPECT_TRUE(isIdentity(c.cPInverse));
    EXPECT_TRUE(isIdentity(c.rotation));
    EXPECT_TRUE(isIdentity(c.homography));
    EXPECT_EQ(c.rollingShutterCorrectionQuaternion, Quaternion(1, 0, 0, 0));
    EXPECT_EQ(c.fisheye_radius, 1000.0);
    EXPECT_EQ(c.radius, 1.0);
    EXPECT_TRUE(c.doKX);
    EXPECT_EQ(Camera::MemoryUsage(), 8564);
    EXPECT_EQ(c.LookupDistortionTable(1.5), 1.5);
    EXPECT_EQ(c.LookupDistortionTable(0.0005), 0.5 * (c.distortionTable[0] + c.distortionTable[1]));
}

TEST(CameraModel, DistortionTableInvertsThePolynomial)
{
    Camera c;
    c.f = 1000;
    c.k1 = 0.1;
    c.Update(0);
    for (int i = 1; i < Camera::kTableSize; ++i) {
        const double r = c.distortionTable[i];
        ASSERT_NEAR(r + 0.1 * r * r * r, i / 1000.0, 4e-15) << i;
    }
    EXPECT_DOUBLE_EQ(c.distortionTableSum, 0.1);

    c.k2 = 0.01;
    c.Update(0);
    for (int i = 1; i < Camera::kTableSize; ++i) {
        const double r = c.distortionTable[i];
        ASSERT_NEAR(r * (1 + 0.1 * r * r + 0.01 * r * r * r * r), i / 1000.0, 2e-7) << i;
        ASSERT_GE(r, c.distortionTable[i - 1]);
    }
}

TEST(CameraModel, DistortionTableFollowsEveryCoefficient)
{
    Camera c;
    c.f = 1000;
    c.k1 = 0.1;
    c.k2 = 0.2;
    c.Update(0);
    // Same sum, other coefficients: the table must follow.
    c.k1 = 0.2;
    c.k2 = 0.1;
    c.Update(0);
    for (int i = 1; i < Camera::kTableSize; i += 37) {
        const double r = c.distortionTable[i];
        EXPECT_NEAR(r * (1 + 0.2 * r * r + 0.1 * r * r * r * r), i / 1000.0, 2e-7) << i;
    }
    // Changing only k1 rebuilds as well.
    c.k1 = 0.3;
    c.Update(0);
    const double r = c.distortionTable[1000];
    EXPECT_NEAR(r * (1 + 0.3 * r * r + 0.1 * r * r * r * r), 1.0, 2e-7);
    // So does changing only the model: the polynomial model's table solves
    // x (d + c x + b x^2 + a x^3) = y with a = k1, b = k2, c = k3, d = 1 - a - b - c.
    c.distortionModel = 1;
    c.Update(0);
    for (int i = 1; i < Camera::kTableSize; i += 37) {
        const double x = c.distortionTable[i];
        EXPECT_NEAR(x * (0.6 + 0.1 * x * x + 0.3 * x * x * x), i / 1000.0, 1e-5) << i;
    }
}

TEST(CameraModel, FisheyeUpdateLeavesTheTable)
{
    Camera c = fisheye();
    c.k1 = 0.3;
    c.Update(0);
    EXPECT_EQ(c.distortionTable[1000], 1.0);
    EXPECT_EQ(c.distortionTableSum, 0.0);
    EXPECT_NEAR(c.maxcos, 0.0, 1e-15); // cos(pi / 2)
    // A copy builds its table whatever the lens.
    Camera copy(c);
    const double r = copy.distortionTable[1000];
    EXPECT_NEAR(r + 0.3 * r * r * r, 1.0, 1e-15);
}

// A copy's table is the one its coefficients give, whether the source's
// table was built for them (taken over) or not (built again).
TEST(CameraModel, CopiesAndSharersHaveTheTableOfTheirCoefficients)
{
    Camera source;
    source.k1 = -0.03;
    source.k2 = 0.012;
    source.UpdateDistortionTable();
    for (bool stale : {false, true}) {
        if (stale)
            source.k2 = 0.02; // the source's table no longer follows it
        Camera fresh;
        fresh.k1 = source.k1;
        fresh.k2 = source.k2;
        fresh.UpdateDistortionTable();
        const Camera copy(source);
        for (int i = 0; i < Camera::kTableSize; ++i)
            ASSERT_EQ(copy.distortionTable[i], fresh.distortionTable[i]) << stale << " " << i;
        EXPECT_EQ(copy.distortionTableSum, fresh.distortionTableSum);
    }
    // Taken over only when built for exactly the taker's coefficients.
    Camera other;
    other.k1 = -0.03;
    other.UpdateDistortionTable();
    const double before = other.distortionTable[1000];
    EXPECT_FALSE(other.TakeDistortionTable(source)); // k2 differs
    EXPECT_EQ(other.distortionTable[1000], before);
    other.k2 = 0.02;
    EXPECT_FALSE(other.TakeDistortionTable(source)); // the source's table is stale
    source.UpdateDistortionTable();
    EXPECT_TRUE(other.TakeDistortionTable(source));
    EXPECT_EQ(other.distortionTable[1000], source.distortionTable[1000]);
    EXPECT_TRUE(other.TakeDistortionTable(other)); // its own table now fits
}

TEST(CameraModel, CopyIsAtLevelZero)
{
    Camera c = rectilinear(1200, 800, 600);
    c.rotation = RotationFromYawPitchRoll(0.3, -0.2, 0.1);
    c.hasHomography = true;
    *c.homography.At(0, 1) = 0.01;
    c.offset_x = 40;
    c.offset_y = -25;
    c.doKX = true;
    c.radius = 900;
    c.k1 = 0.05;
    c.Update(3);
    Camera ref(c);
    EXPECT_EQ(ref.level, 0);
    c.scale = 0.5f;
    c.UpdateMatrices();
    EXPECT_EQ(c.level, -1);
    Camera copy;
    copy = c;
    EXPECT_EQ(copy.level, 0);
    EXPECT_EQ(copy.scale, 0.5f);
    // Against the source itself brought to level 0, so that a field the copy
    // leaves out shows.
    Camera &source = c;
    source.Update(0);
    for (const Camera *k : {&copy, &ref}) {
        expectSameMatrix(k->cP, source.cP);
        expectSameMatrix(k->cPInverse, source.cPInverse);
        EXPECT_EQ(k->maxcos, source.maxcos);
        EXPECT_EQ(k->vx, source.vx);
        EXPECT_EQ(k->vz, source.vz);
    }
    copy = copy; // self-assignment keeps everything
    EXPECT_EQ(copy.maxcos, source.maxcos);
}

// A camera knows when its fields moved past its derived state, for each
// field the mappings read, and rebuilds at the level it is at.
TEST(CameraModel, ChangedFieldsAreSeenAndRebuiltAtTheirLevel)
{
    const struct
    {
        const char *field;
        void (*change)(Camera &);
    } cases[] = {
        {"lens", [](Camera &c) { c.lens = LensModel_fisheye; }},
        {"f", [](Camera &c) { c.f *= 2; }},
        {"cx", [](Camera &c) { c.cx += 1; }},
        {"cy", [](Camera &c) { c.cy += 1; }},
        {"offset_x", [](Camera &c) { c.offset_x = 3; }},
        {"offset_y", [](Camera &c) { c.offset_y = 3; }},
        {"k1", [](Camera &c) { c.k1 = 0.01; }},
        {"k2", [](Camera &c) { c.k2 = 0.01; }},
        {"k3", [](Camera &c) { c.k3 = 0.01; }},
        {"fisheye_radius", [](Camera &c) { c.fisheye_radius = 500; }},
        {"distortionModel", [](Camera &c) { c.distortionModel = 1; }},
        {"hasHomography", [](Camera &c) { c.hasHomography = true; }},
        {"rotation", [](Camera &c) { c.rotation = RotationFromYawPitchRoll(0.5, 0, 0); }},
        {"homography", [](Camera &c) { *c.homography.At(1, 2) = 0.25; }},
        {"radius", [](Camera &c) { c.radius = 600; }},
        {"doKX", [](Camera &c) { c.doKX = false; }},
    };
    EXPECT_FALSE(Camera().IsUpdated()); // never built
    // A grid of directions every 2 degrees, 180 x 90 of them.
    const auto sameView = [](const Camera &a, const Camera &b) {
        int differ = 0;
        for (int i = 0; i < 180; ++i)
            for (int j = 0; j < 90; ++j) {
                const double lambda = (2 * i - 179) * M_PI / 180, phi = (2 * j - 89) * M_PI / 180;
                double ua = 0, va = 0, ub = 0, vb = 0;
                a.SphereToImage(lambda, phi, ua, va, true);
                b.SphereToImage(lambda, phi, ub, vb, true);
                differ += ua != ub || va != vb;
            }
        return differ;
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.field);
        // Distorted, with a centre shift, so that every lens field moves the
        // view axis or the cone.
        Camera c = rectilinear();
        c.doKX = true;
        c.k1 = -0.08;
        c.radius = 900;
        c.offset_x = 30;
        c.offset_y = -20;
        c.Update(2);
        EXPECT_TRUE(c.IsUpdated());
        EXPECT_FALSE(c.UpdateIfChanged());
        k.change(c);
        EXPECT_FALSE(c.IsUpdated());
        Camera fresh(c); // a copy is rebuilt from the fields
        EXPECT_TRUE(c.UpdateIfChanged());
        EXPECT_TRUE(c.IsUpdated());
        EXPECT_EQ(c.level, 2);
        expectSameMatrix(c.cP, fresh.cP);
        expectSameMatrix(c.cPInverse, fresh.cPInverse);
        EXPECT_EQ(c.maxcos, fresh.maxcos);
        EXPECT_EQ(c.vx, fresh.vx);
        EXPECT_EQ(c.vy, fresh.vy);
        EXPECT_EQ(c.vz, fresh.vz);
        fresh.Update(2);
        EXPECT_EQ(sameView(c, fresh), 0);
    }
    // Fields the derived state does not read leave it current; level -1
    // keeps its scale.
    Camera c = rectilinear();
    c.scale = 0.25f;
    c.UpdateMatrices();
    c.optimizationGroup = 4;
    c.focal35Scale = 9;
    c.optimizationGroupIndex = 2;
    c.rollingShutterCorrectionLevel = 1;
    c.rollingShutterLines = 100;
    EXPECT_TRUE(c.IsUpdated());
    c.rotation = RotationFromYawPitchRoll(0, 0.5, 0);
    EXPECT_TRUE(c.UpdateIfChanged());
    EXPECT_EQ(c.level, -1);
    EXPECT_EQ(c.scale, 0.25f);
    // A value that is not a number equals itself: no rebuild at every call.
    c.k1 = NAN;
    EXPECT_TRUE(c.UpdateIfChanged());
    EXPECT_FALSE(c.UpdateIfChanged());
}

TEST(CameraModel, EquirectangularMatrices)
{
    Camera c = equirect();
    EXPECT_EQ(c.maxcos, -1.100000023841858);
    const DenseMatrix plain = c.cP;
    c.hasHomography = true;
    *c.homography.At(0, 0) = 2.0;
    c.Update(0);
    expectSameMatrix(c.cP, plain);
}

TEST(CameraSolvers, RootsAndEdgeInputs)
{
    EXPECT_EQ(SolveDepressedCubic(-3, 0), 0.0);
    // r + 0.5 r^3 = 0.7 has one real root.
    const double r = SolveDepressedCubic(1 / 0.5, -0.7 / 0.5);
    EXPECT_NEAR(r + 0.5 * r * r * r, 0.7, 1e-15);

    const double x = SolveRadial3(0.8, 0.1, -0.02, 0.003);
    EXPECT_NEAR(x * (1 + 0.1 * x * x - 0.02 * std::pow(x, 4) + 0.003 * std::pow(x, 6)), 0.8, 1e-7);
    const double x2 = SolveRadial2(0.8, 0.1, -0.02);
    EXPECT_NEAR(x2 * (1 + 0.1 * x2 * x2 - 0.02 * std::pow(x2, 4)), 0.8, 1e-7);
    EXPECT_EQ(SolveRadial2(0.8, 0, 0), 0.8);

    // y = 0 and not-a-number input end at once.
    EXPECT_EQ(SolveRadial3(0.0, 0.1, 0.2, 0.3), 0.0);
    EXPECT_EQ(SolveRadial2(0.0, 0.1, 0.2), 0.0);
    EXPECT_TRUE(std::isnan(SolveRadial3(0.5, NAN, 0.2, 0.3)));
    EXPECT_TRUE(std::isnan(SolveRadial3(NAN, 0.1, 0.2, 0.3)));
    EXPECT_TRUE(std::isnan(SolveRadial2(0.5, 0.1, NAN)));
    EXPECT_TRUE(std::isnan(SolveRadial3(INFINITY, 0.1, 0.2, 0.3)));
    EXPECT_TRUE(std::isnan(SolveRadial2(0.5, NAN, 0.2)));
    EXPECT_TRUE(std::isnan(SolveRadial2(0.5, NAN, 0.0)));
    // Infinite coefficients of both signs make every value not-a-number, so
    // the bracket never changes sign: the capped search gives up.
    EXPECT_TRUE(std::isnan(SolveRadial3(0.5, INFINITY, 0.0, -INFINITY)));
    EXPECT_TRUE(std::isnan(SolveRadial2(0.5, INFINITY, -INFINITY)));

    std::complex<double> roots[3];
    // (t - 1)(t - 2)(t - 3)
    ASSERT_EQ(SolveCubic(-6, 11, -6, roots), 3);
    double found[3] = {roots[0].real(), roots[1].real(), roots[2].real()};
    std::sort(found, found + 3);
    EXPECT_NEAR(found[0], 1, 1e-12);
    EXPECT_NEAR(found[1], 2, 1e-12);
    EXPECT_NEAR(found[2], 3, 1e-12);
    // (t - 2)(t^2 + 1)
    ASSERT_EQ(SolveCubic(-2, 1, -2, roots), 1);
    EXPECT_NEAR(roots[0].real(), 2, 1e-12);
    EXPECT_NEAR(std::abs(roots[1].imag()), 1, 1e-12);
    // c = 0: t (t^2 - 3t + 2)
    ASSERT_EQ(SolveCubic(-3, 2, 0, roots), 3);
    EXPECT_EQ(roots[0], 0.0);

    const double t = SolveCubicBisection(1, 0, 1, -2); // t^3 + t - 2, root 1
    EXPECT_NEAR(t, 1, 1e-6);

    const DenseMatrix m = LevelScaleMatrix(2);
    EXPECT_EQ(m.Get(0, 0), 4.0);
    EXPECT_EQ(m.Get(1, 1), 4.0);
    EXPECT_EQ(m.Get(0, 2), 1.5);
    EXPECT_EQ(m.Get(2, 2), 1.0);
    EXPECT_EQ(LevelScaleMatrix(-1).Get(0, 2), -0.25);
}

TEST(CameraModel, PolynomialModelRoundTrip)
{
    Camera c = rectilinear(1500, 1500, 1000);
    c.radius = std::hypot(1500.0, 1000.0);
    c.doKX = true;
    c.distortionModel = 1;
    c.k1 = 0.01;
    c.k2 = -0.03;
    c.k3 = 0.05;
    c.Update(0);
    for (double u : {100.0, 700.0, 1500.0, 2900.0})
        for (double v : {50.0, 1000.0, 1900.0}) {
            double lambda, phi, u2, v2;
            c.ImageToSphere(u, v, lambda, phi);
            c.SphereToImage(lambda, phi, u2, v2, true);
            EXPECT_NEAR(u2, u, 0.05);
            EXPECT_NEAR(v2, v, 0.05);
        }
}

TEST(CameraModel, PolynomialModelSampleWithoutRootIsUnmappable)
{
    Camera c = rectilinear(1500, 1500, 1000);
    c.radius = 1000;
    c.doKX = true;
    c.distortionModel = 1;
    c.k1 = 0.01;
    c.Update(0);
    // The table marks a sample whose root search found nothing with -1; a
    // forward mapping through it must not mirror the point through the centre.
    for (double &entry : c.distortionTable)
        entry = -1.0;
    c.distortionTable[0] = 0.0;
    double u, v;
    c.SphereToImage(std::atan(0.5 * 1000 / 1500), 0, u, v, true);
    EXPECT_EQ(u, kMark);
    EXPECT_EQ(v, kMark);
}

TEST(CameraMapping, RectilinearExamples)
{
    Camera c = rectilinear();
    double u, v;
    c.SphereToImage(0.1, 0, u, v, false);
    EXPECT_NEAR(u, 1000 + 1000 * std::tan(0.1), 1e-9);
    EXPECT_NEAR(u, 1100.3347, 1e-4);
    EXPECT_NEAR(v, 750, 1e-9);
    double lambda, phi;
    c.ImageToSphere(1000, 750, lambda, phi);
    EXPECT_EQ(lambda, 0.0);
    EXPECT_EQ(phi, 0.0);
    double x, y, z;
    c.ImageToPoint(1000, 750, x, y, z);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 1.0);

    c.PointToImage(0, 0, -1, u, v, false);
    EXPECT_NEAR(u, 1000, 1e-12);
    EXPECT_NEAR(v, 750, 1e-12);
    c.PointToImage(0, 0, -1, u, v, true);
    EXPECT_EQ(u, kMark);
    EXPECT_EQ(v, kMark);

    // With distortion on and the default radius of 1, anything beyond 2
    // pixels from the centre is unmappable.
    c.doKX = true;
    c.Update(0);
    c.SphereToImage(0.0015, 0, u, v, false);
    EXPECT_NEAR(u, 1000 + 1000 * std::tan(0.0015), 1e-9);
    c.SphereToImage(0.0025, 0, u, v, false);
    EXPECT_EQ(u, kMark);

    // k1 = -1: undistorted rho 1.5 gives a negative factor, 2.5 the rho bound.
    c.radius = 100;
    c.k1 = -1;
    c.Update(0);
    for (double rho : {1.5, 2.5}) {
        c.SphereToImage(std::atan(rho * 100 / 1000), 0, u, v, false);
        EXPECT_EQ(u, kMark) << rho;
        EXPECT_EQ(v, kMark) << rho;
    }
    c.SphereToImage(std::atan(0.5 * 100 / 1000), 0, u, v, false);
    EXPECT_NEAR(u, 1000 + 50 * (1 - 0.25), 1e-9);
}

TEST(CameraMapping, FisheyeExamples)
{
    for (double k1 : {0.0, 0.2}) {
        Camera c = fisheye();
        c.k1 = k1;
        c.k2 = k1 / 2;
        c.Update(0);
        double u, v;
        c.PointToImage(0, 0, 1, u, v, true);
        EXPECT_EQ(u, 1500.0);
        EXPECT_EQ(v, 1000.0);
        c.PointToImage(0, 1, 0, u, v, false);
        EXPECT_NEAR(std::hypot(u - 1500, v - 1000), 1000, 1e-9) << k1;
    }
    Camera c = fisheye();
    double x, y, z, theta, e;
    c.FisheyeImageToPoint(2500, 1000, x, y, z, &theta, &e);
    EXPECT_NEAR(theta, M_PI_2, 1e-15);
    EXPECT_EQ(e, 1000.0);
    EXPECT_NEAR(z, 0.0, 1e-9);

    // 1 + k1 + k2 = 0 hands the root finder y = 0; a coefficient that is not
    // a number gives no direction. Both return.
    c.k1 = -0.5;
    c.k2 = -0.5;
    c.Update(0);
    c.FisheyeImageToPoint(2000, 1000, x, y, z, &theta, &e);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
    c.k3 = NAN;
    c.Update(0);
    c.FisheyeImageToPoint(2000, 1000, x, y, z, &theta, &e);
    EXPECT_TRUE(std::isnan(z));
}

TEST(CameraMapping, EquirectangularExamples)
{
    Camera c = equirect();
    double x, y, z;
    c.ImageToPoint(2000, 1000, x, y, z);
    EXPECT_NEAR(x, 0, 1e-15);
    EXPECT_NEAR(y, 0, 1e-15);
    EXPECT_NEAR(z, 1, 1e-15);
    double lambda, phi;
    c.ImageToSphere(1000, 1000, lambda, phi);
    EXPECT_NEAR(lambda, -M_PI_2, 1e-15);
    EXPECT_NEAR(phi, 0, 1e-15);
    double u, v;
    c.EquirectPointToImage(0, 1, 0, u, v);
    EXPECT_NEAR(u, 3000, 1e-12);
    EXPECT_NEAR(v, 1000, 1e-12);
}

TEST(CameraMapping, LevelsResidualsAndCentring)
{
    Camera c = rectilinear();
    double u0, v0, u, v;
    c.SphereToImage(0.2, 0.1, u0, v0, true);
    c.Update(2);
    c.SphereToImageAtLevel(0.2, 0.1, u, v);
    EXPECT_DOUBLE_EQ(u, u0 / 4);
    EXPECT_DOUBLE_EQ(v, v0 / 4);
    c.scale = 0.5f;
    c.UpdateMatrices();
    c.SphereToImageAtLevel(0.2, 0.1, u, v);
    EXPECT_DOUBLE_EQ(u, u0 / 2);
    EXPECT_DOUBLE_EQ(v, v0 / 2);
    c.SphereToImageAtLevel(M_PI, 0, u, v);
    EXPECT_EQ(u, -1.0);
    EXPECT_EQ(v, -1.0);

    Camera a = rectilinear(), b = rectilinear();
    struct Case
    {
        double offset;
        bool robust;
        double expected;
    } cases[] = {{1, true, 1}, {3, true, 8}, {3, false, 9}, {2, true, 4}};
    for (const Case &k : cases)
        EXPECT_NEAR(a.AngularResidual(1100, 700, b, 1100 + k.offset, 700, k.robust, 2.0), k.expected, 1e-9);
    // Both fisheye points on their circle centres: 0 / 0 becomes 1e6.
    Camera f1 = fisheye(), f2 = fisheye();
    EXPECT_EQ(f1.AngularResidual(1500, 1000, f2, 1500, 1000, false, 2.0), 1e6);
    // Fisheye pair: 0.1 rad apart at 1000 px per pi/2.
    const double r = f1.AngularResidual(1500, 1000, f2, 1500 + 1000 * 0.1 / M_PI_2, 1000, false, 2.0);
    EXPECT_NEAR(std::sqrt(r), 1000 * 0.1 / M_PI_2, 1e-9);

    // A 60 degree rectilinear view on the horizon sees neither pole.
    Camera h = rectilinear(1000 / std::tan(M_PI / 6), 1000, 750);
    bool north = true, south = true;
    h.PolesInImage(north, south, 2000, 1500);
    EXPECT_FALSE(north);
    EXPECT_FALSE(south);
    Camera up = rectilinear();
    up.rotation = RotationFromYawPitchRoll(0, M_PI_2, 0);
    up.Update(0);
    up.PolesInImage(north, south, 2000, 1500);
    EXPECT_NE(north, south);

    DenseMatrix pts(2, 3);
    const double vals[] = {1.25, 3.5, -7.125, 1e6, 0.1, 999.9};
    for (int i = 0; i < 6; ++i)
        *pts.Data(i) = vals[i];
    const DenseMatrix orig = pts;
    c.cx = 1234.567;
    c.cy = 89.01;
    c.ToCentered(pts);
    EXPECT_EQ(pts.Get(1, 0), vals[1] - 1234.567);
    c.FromCentered(pts);
    expectSameMatrix(pts, orig, 1e-9);
}

TEST(CameraMapping, DistortAndUndistortPoints)
{
    Camera c = rectilinear(1500, 1500, 1000);
    c.radius = std::hypot(1500.0, 1000.0);
    c.k1 = -0.08;
    c.k2 = 0.02;
    DenseMatrix pts(2, 3);
    *pts.At(0, 0) = 1000; // the centre stays
    *pts.At(1, 0) = 1500;
    *pts.At(0, 1) = 200;
    *pts.At(1, 1) = 2800;
    *pts.At(0, 2) = 1900;
    *pts.At(1, 2) = 300;
    const DenseMatrix orig = pts;
    c.UndistortPoints(pts);
    EXPECT_EQ(pts.Get(0, 0), 1000.0);
    EXPECT_EQ(pts.Get(1, 0), 1500.0);
    EXPECT_GT(std::fabs(pts.Get(1, 1) - orig.Get(1, 1)), 1.0);
    c.DistortPoints(pts);
    expectSameMatrix(pts, orig, 1e-3);

    // A matrix with one row is no point list: left as it is.
    DenseMatrix row(1, 3);
    *row.At(0, 1) = 5.0;
    const DenseMatrix rowOrig = row;
    c.UndistortPoints(row);
    c.DistortPoints(row);
    c.ToCentered(row);
    c.FromCentered(row);
    expectSameMatrix(row, rowOrig);
}

TEST(CameraMapping, ViewDirectionAndUndistortedRays)
{
    Camera c = rectilinear();
    c.rotation = RotationFromYawPitchRoll(0.4, 0.3, 0.2);
    c.Update(0);
    double x, y, z;
    c.ViewDirection(x, y, z);
    EXPECT_NEAR(x, c.rotation.Get(2, 0), 1e-12);
    EXPECT_NEAR(y, c.rotation.Get(2, 1), 1e-12);
    EXPECT_NEAR(z, c.rotation.Get(2, 2), 1e-12);
    double lambda, phi;
    c.CenterToSphere(lambda, phi, false);
    EXPECT_NEAR(lambda, std::atan2(y, z), 1e-12);
    EXPECT_NEAR(phi, -std::asin(x), 1e-12);

    Camera r = rectilinear(M_PI_2, 1000, 750); // f read as a 90 degree field of view
    double p, q, s;
    r.ImageToPointUndistorted(2000, 750, p, q, s);
    EXPECT_NEAR(p, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(q, 0, 1e-15);
    EXPECT_NEAR(s, std::sqrt(0.5), 1e-15);
    Camera e = equirect();
    e.ImageToPointUndistorted(2000, 1000, p, q, s);
    EXPECT_NEAR(p, 1, 1e-15);
    Camera bad;
    bad.lens = 7;
    bad.Update(0);
    EXPECT_FALSE(bad.ContainsDirection(0, 0, 100, 100));
}

TEST(CameraMapping, UnknownLensLeavesOutputsUnwritten)
{
    Camera c = rectilinear();
    c.lens = 7;
    c.Update(0);
    EXPECT_TRUE(std::isnan(c.vx) && std::isnan(c.vy) && std::isnan(c.vz));
    double lambda = 0.25, phi = -0.5, u = 12, v = 34;
    c.ImageToSphere(1100, 700, lambda, phi);
    EXPECT_EQ(lambda, 0.25);
    EXPECT_EQ(phi, -0.5);
    c.SphereToImageAtLevel(0.1, 0.1, u, v);
    EXPECT_EQ(u, 12.0);
    EXPECT_EQ(v, 34.0);
    c.CenterToSphere(lambda, phi, true);
    EXPECT_EQ(lambda, 0.25);
    // No direction, so no residual: the not-a-number marker value.
    const Camera other = rectilinear();
    EXPECT_EQ(c.AngularResidual(1100, 700, other, 1100, 700, false, 2.0), 1e6);
}

TEST(CameraMapping, DegenerateRaysGiveNoAngles)
{
    // A singular homography leaves no ray: neither angle may come out as a
    // number (the latitude of a not-a-number ray must not read as 0).
    Camera c = rectilinear();
    c.hasHomography = true;
    c.homography.Zero();
    c.Update(0);
    double lambda, phi;
    c.ImageToSphere(1100, 700, lambda, phi);
    EXPECT_TRUE(std::isnan(lambda));
    EXPECT_TRUE(std::isnan(phi));
    double u, v;
    Camera e = equirect();
    e.EquirectPointToImage(NAN, 0, 1, u, v);
    EXPECT_TRUE(std::isnan(u));
    EXPECT_TRUE(std::isnan(v));
}

TEST(CameraMapping, DegenerateFisheyeRayGivesTheResidualMarker)
{
    // A singular homography makes every ray not-a-number; the residual must
    // say so instead of reading the ray as a right angle.
    Camera s = fisheye();
    s.hasHomography = true;
    s.homography.Zero();
    s.Update(0);
    const Camera f = fisheye();
    EXPECT_EQ(s.AngularResidual(1600, 1000, f, 1650, 1000, false, 2.0), 1e6);
    EXPECT_EQ(f.AngularResidual(1600, 1000, s, 1650, 1000, true, 2.0), 1e6);
}

// The residual's two halves give AngularResidual bit for bit (a solver keeps
// the first half while only the second picture moves), for rectilinear,
// mixed and fisheye pairs, robust or not, near and far off, and with the
// marker of two fisheye points on their circle centres; both equal the
// values the residual gave as one function.
TEST(CameraMapping, ResidualHalvesGiveTheAngularResidual)
{
    Camera r1 = rectilinear(), r2 = rectilinear(), f1 = fisheye(), f2 = fisheye();
    r2.rotation = RotationFromYawPitchRoll(0.1, -0.05, 0.02);
    r2.k1 = 0.01;
    r2.doKX = true;
    r2.Update(0);
    f2.rotation = RotationFromYawPitchRoll(-0.2, 0.1, 0.05);
    f2.Update(0);
    const struct
    {
        const Camera *a, *b;
        double uA, vA, uB, vB;
        bool robust;
        double pinned; // the residual as one function computed it before the halves
    } cases[] = {
        {&r1, &r2, 1100, 700, 1003, 702, false, 0x1.c15e7bap+27},
        {&r1, &r2, 1100, 700, 1003, 702, true, 0x1.dfa1d3cc56d7ap+15},
        {&r2, &r1, 400, 900, 520, 880, true, 0x1.7d35a6ad67e13p+7},
        {&r1, &f1, 1100, 700, 1500, 1000, false, 0x1.3a03e14881161p+12},
        {&f1, &r1, 1600, 1000, 1100, 700, true, 0x1.2f7932b39a9f8p+8},
        {&r1, &r2, 1100, 700, 1e9, 1e9, false, 0x1.bc191c8947e42p+60},
        {&f1, &f2, 1600, 1000, 1420, 950, false, 0x1.9ef268d93db6fp+16},
        {&f1, &f2, 1600, 1000, 1420, 950, true, 0x1.44ec86d1ae203p+10},
        {&f2, &f1, 1200, 800, 1900, 1300, false, 0x1.e9008a2df4391p+19},
        {&f1, &f1, 1500, 1000, 1500, 1000, false, 1e6},
    };
    for (const auto &k : cases) {
        const Camera::ResidualStart start = k.a->StartResidual(k.uA, k.vA, *k.b);
        EXPECT_EQ(k.b->FinishResidual(start, k.uB, k.vB, k.robust, 2.0),
                  k.a->AngularResidual(k.uA, k.vA, *k.b, k.uB, k.vB, k.robust, 2.0))
            << k.uA << " " << k.uB;
        EXPECT_EQ(k.a->AngularResidual(k.uA, k.vA, *k.b, k.uB, k.vB, k.robust, 2.0), k.pinned) << k.uA << " " << k.uB;
    }
    EXPECT_EQ(f1.FinishResidual(f1.StartResidual(1500, 1000, f1), 1500, 1000, false, 2.0), 1e6);
}

// Every lens type, with rotations: pixel -> direction -> pixel.
struct LensCase
{
    const char *name;
    int lens;
    double k1, k2, k3;
    bool doKX;
    double tol;
    bool homography = false;
};

class CameraRoundTrip : public ::testing::TestWithParam<LensCase>
{
};

TEST_P(CameraRoundTrip, PixelToDirectionToPixel)
{
    const LensCase &k = GetParam();
    Camera c;
    c.lens = k.lens;
    c.cx = 1500;
    c.cy = 1000;
    c.k1 = k.k1;
    c.k2 = k.k2;
    c.k3 = k.k3;
    c.doKX = k.doKX;
    c.offset_x = 12.5;
    c.offset_y = -7.25;
    if (k.lens == LensModel_standard) {
        c.f = 1800;
        c.radius = std::hypot(1500.0, 1000.0);
    } else if (k.lens == LensModel_fisheye) {
        c.f = 3.0;
        c.fisheye_radius = 1000;
    } else {
        c.f = 1;
        c.offset_x = c.offset_y = 0;
    }
    if (k.homography) {
        c.hasHomography = true;
        *c.homography.At(0, 1) = 0.02;
        *c.homography.At(1, 0) = -0.015;
        *c.homography.At(2, 0) = 1e-5;
        *c.homography.At(1, 1) = 1.03;
    }
    const double rotations[][3] = {{0, 0, 0}, {0.7, -0.4, 0.25}, {-2.5, 1.2, -3.0}};
    for (const auto &ypr : rotations) {
        c.rotation = RotationFromYawPitchRoll(ypr[0], ypr[1], ypr[2]);
        c.Update(0);
        for (int i = 1; i < 20; ++i)
            for (int j = 1; j < 20; ++j) {
                double u = 3000.0 * i / 20, v = 2000.0 * j / 20;
                if (k.lens == LensModel_fisheye && std::hypot(u - 1512.5, v - 992.75) > 970)
                    continue;
                double lambda, phi, u2, v2;
                c.ImageToSphere(u, v, lambda, phi);
                c.SphereToImage(lambda, phi, u2, v2, true);
                ASSERT_NE(u2, kMark) << u << ", " << v;
                EXPECT_NEAR(u2, u, k.tol) << u << ", " << v;
                EXPECT_NEAR(v2, v, k.tol) << u << ", " << v;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLenses, CameraRoundTrip,
                         ::testing::Values(LensCase{"Rectilinear", 0, 0, 0, 0, false, 1e-9},
                                           LensCase{"RectilinearNoCoefficients", 0, 0, 0, 0, true, 1e-9},
                                           LensCase{"RectilinearK1", 0, 0.08, 0, 0, true, 2e-3},
                                           LensCase{"RectilinearK123", 0, -0.05, 0.01, 0.002, true, 2e-3},
                                           LensCase{"Fisheye", 1, 0, 0, 0, false, 1e-9},
                                           LensCase{"FisheyeK12", 1, 0.05, -0.01, 0, true, 1e-3},
                                           LensCase{"FisheyeK123", 1, 0.05, -0.01, 0.004, true, 1e-3},
                                           LensCase{"RectilinearHomography", 0, 0, 0, 0, false, 1e-9, true},
                                           LensCase{"FisheyeHomography", 1, 0.05, -0.01, 0, true, 1e-3, true},
                                           LensCase{"Equirectangular", 2, 0, 0, 0, true, 1e-9},
                                           LensCase{"EquirectangularIgnoresHomography", 2, 0, 0, 0, true, 1e-9, true}),
                         [](const ::testing::TestParamInfo<LensCase> &param) { return std::string(param.param.name); });

TEST(CameraLines, LineFormGivesTheOneDirectionFormsDoubles)
{
    // The line form (vectorised where the processor allows) against the
    // one-direction form, bit for bit: directions over the whole sphere and
    // directions on the distortion's limit rho = 2, where the tests on either
    // side of it decide, for distortion on and off, with and without
    // coefficients, the table model, at levels 0 and 3 and at a scale.
    struct Case
    {
        const char *name;
        bool distort;
        double k1, k3;
        int model, level;
    };
    const Case cases[] = {{"no coefficients", true, 0.0, 0.0, 0, 0}, {"barrel", true, -0.12, 0.01, 0, 0},
                          {"distortion off", false, 0.3, 0.0, 0, 3}, {"scaled", true, 0.0, 0.0, 0, -1},
                          {"table model", true, -0.05, 0.0, 1, 0},   {"level 3", true, 0.0, 0.0, 0, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam = rectilinear(900, 1000, 750);
        cam.rotation = RotationFromYawPitchRoll(0.3, -0.2, 0.1);
        cam.doKX = c.distort;
        cam.k1 = c.k1;
        cam.k3 = c.k3;
        cam.distortionModel = uint8_t(c.model);
        cam.offset_x = 12.5;
        cam.offset_y = -7.25;
        cam.Update(0);
        // A normalising radius whose limit circle lies inside the picture.
        cam.radius = 200.0;
        cam.level = c.level;
        cam.scale = 0.3f;
        std::vector<double> sl, cl, sp, cp;
        auto add = [&](double x, double y, double z) {
            const double n = std::sqrt(x * x + y * y + z * z);
            const double phi = std::asin(-x / n), lambda = std::atan2(y, z);
            sl.push_back(std::sin(lambda));
            cl.push_back(std::cos(lambda));
            sp.push_back(std::sin(phi));
            cp.push_back(std::cos(phi));
        };
        for (int i = 0; i < 997; ++i) { // a spiral over the sphere
            const double z = 1.0 - 2.0 * (i + 0.5) / 997, r = std::sqrt(1.0 - z * z), a = i * 2.399963;
            add(r * std::cos(a), r * std::sin(a), z);
        }
        // Points at 2 x radius from the shifted centre, in relative steps of
        // 1e-15 to 1e-9 each side (before distortion: the limit applies to
        // the undistorted radius).
        int edge = 0;
        for (int k = 0; k < 64; ++k) {
            const double step = (k % 2 ? 1.0 : -1.0) * std::pow(10.0, -15.0 + (k / 2) % 7);
            const double a = 0.1 * k, rr = 2.0 * cam.radius * (1.0 + (k < 4 ? 0.0 : step));
            const double du = rr * std::cos(a), dv = rr * std::sin(a);
            const double *m = cam.cPInverse.Data(); // column by column
            add(m[0] * dv + m[3] * du + m[6], m[1] * dv + m[4] * du + m[7], m[2] * dv + m[5] * du + m[8]);
            ++edge;
        }
        const int n = int(sl.size());
        std::vector<double> u(sl.size()), v(sl.size());
        cam.SphereToImageAtLevel(n, sl.data(), cl.data(), sp.data(), cp.data(), u.data(), v.data());
        int lostAtEdge = 0;
        for (int i = 0; i < n; ++i) {
            double pu = 0.0, pv = 0.0;
            cam.SphereToImageAtLevel(sl[size_t(i)], cl[size_t(i)], sp[size_t(i)], cp[size_t(i)], pu, pv);
            ASSERT_EQ(std::memcmp(&pu, &u[size_t(i)], sizeof pu), 0) << i << ": " << pu << " vs " << u[size_t(i)];
            ASSERT_EQ(std::memcmp(&pv, &v[size_t(i)], sizeof pv), 0) << i << ": " << pv << " vs " << v[size_t(i)];
            lostAtEdge += i >= n - edge && pu == -1.0;
        }
        if (c.distort && c.model == 0) { // both sides of the limit were reached
            EXPECT_GT(lostAtEdge, 0);
            EXPECT_LT(lostAtEdge, edge);
        }
    }
}

// A lens the camera does not map leaves a warp line no position: every one
// is -1, whatever the line held before.
TEST(CameraLines, UnknownLensGivesNoPositions)
{
    Camera cam = rectilinear();
    cam.lens = 99;
    const std::vector<double> s(5, 0.0), c(5, 1.0);
    std::vector<double> u(5, 7.0), v(5, 7.0);
    cam.SphereToImageAtLevel(5, s.data(), c.data(), s.data(), c.data(), u.data(), v.data());
    EXPECT_EQ(u, std::vector<double>(5, -1.0));
    EXPECT_EQ(v, std::vector<double>(5, -1.0));
}
