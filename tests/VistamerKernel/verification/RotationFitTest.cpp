#include "FisheyeRig.h"
#include "VistamerKernel/verification/GeometricFits.h"
#include "VistamerKernel/verification/RotationFit.h"
#include "ZMath/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

Matrix3 testRotation() { return VerificationTest::AxisRotation(1.0, 2.0, 3.0, 0.7); }

void apply(const Matrix3 &R, const double a[3], double b[3])
{
    for (int r = 0; r < 3; ++r)
        b[r] = R.At(r, 0) * a[0] + R.At(r, 1) * a[1] + R.At(r, 2) * a[2];
}

double det(const Matrix3 &R)
{
    return R.At(0, 0) * (R.At(1, 1) * R.At(2, 2) - R.At(1, 2) * R.At(2, 1))
        - R.At(0, 1) * (R.At(1, 0) * R.At(2, 2) - R.At(1, 2) * R.At(2, 0))
        + R.At(0, 2) * (R.At(1, 0) * R.At(2, 1) - R.At(1, 1) * R.At(2, 0));
}

void expectNear(const Matrix3 &a, const Matrix3 &b, double tol)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.At(r, c), b.At(r, c), tol) << r << "," << c;
}

// A fisheye camera of a 2000 x 2000 picture whose circle of radius 1000
// spans 180 degrees.
Camera fisheye() { return VerificationTest::RigFisheye(180.0); }

// The pixel of a unit ray in that camera.
void fisheyePixel(const double ray[3], double &x, double &y)
{
    const double t = std::acos(ray[2]);
    const double s = std::hypot(ray[0], ray[1]);
    const double rho = t * 2.0 * 1000.0 / M_PI;
    x = 1000.0 + (s > 0 ? rho * ray[0] / s : 0.0);
    y = 1000.0 + (s > 0 ? rho * ray[1] / s : 0.0);
}

} // namespace

TEST(RotationFromRayPairs, RecoversIdentityAndRotation)
{
    const double a[6] = {0.0, 0.0, 1.0, 0.6, 0.0, 0.8};
    Matrix3 I;
    I.SetIdentity();
    expectNear(RotationFromRayPairs(a, a, 2, 0.5), I, 1e-12);

    const Matrix3 Q = testRotation();
    double b[6];
    apply(Q, a, b);
    apply(Q, a + 3, b + 3);
    for (const double w : {0.5, 1.0, 1e-3, 7.0})
        expectNear(RotationFromRayPairs(a, b, 2, w), Q, 1e-12);
}

TEST(RotationFromRayPairs, ReflectionBecomesProperRotation)
{
    // b is a mirrored through the plane z = 0: the best orthogonal map is a
    // reflection.
    const double a[9] = {1, 0, 0.2, 0, 1, 0.3, 0.5, 0.5, 0.7};
    double b[9];
    for (int i = 0; i < 9; ++i)
        b[i] = i % 3 == 2 ? -a[i] : a[i];
    const Matrix3 R = RotationFromRayPairs(a, b, 3, 1.0 / 3);
    EXPECT_NEAR(det(R), 1.0, 1e-12);
    const Matrix3 RtR = R.Transposed() * R;
    Matrix3 I;
    I.SetIdentity();
    expectNear(RtR, I, 1e-12);
}

TEST(RotationFromTwoMatches, ScoreOfExactAndQuarterTurnMatches)
{
    const Camera cam = fisheye();
    // Two rays within 60 degrees of the axis and their images under Q,
    // which stay in front of the second camera.
    const double a1[3] = {0.3, 0.1, std::sqrt(1 - 0.1)}, a2[3] = {-0.2, 0.4, std::sqrt(1 - 0.2)};
    double xA[2], yA[2], xB[2], yB[2], b[3];
    fisheyePixel(a1, xA[0], yA[0]);
    fisheyePixel(a2, xA[1], yA[1]);
    const Matrix3 Qs = VerificationTest::AxisRotation(0, 0, 1, 0.4); // keeps z, so both stay visible
    apply(Qs, a1, b);
    fisheyePixel(b, xB[0], yB[0]);
    apply(Qs, a2, b);
    fisheyePixel(b, xB[1], yB[1]);
    DenseMatrix R(3, 3);
    EXPECT_NEAR(RotationFromTwoMatches(xA, yA, xB, yB, cam, cam, R), 0.0f, 1e-6f);
    expectNear(Matrix3(R), Qs, 1e-6);

    // Identical points: identity, score 0.
    EXPECT_NEAR(RotationFromTwoMatches(xA, yA, xA, yA, cam, cam, R), 0.0f, 1e-6f);

    // Match 1 at the centre of both pictures (its ray is the axis); match 2
    // on the circle of picture 1 (90 degrees off) but at the centre of
    // picture 2. The best rotation splits the difference: both matches end
    // 45 degrees from their partners, a score of 2 (1 - cos 45).
    const double xC[2] = {1000.0, 2000.0}, yC[2] = {1000.0, 1000.0};
    const double xD[2] = {1000.0, 1000.0}, yD[2] = {1000.0, 1000.0};
    const float split = RotationFromTwoMatches(xC, yC, xD, yD, cam, cam, R);
    EXPECT_NEAR(split, 2.0 * (1.0 - std::cos(M_PI / 4)), 1e-5);

    const double nanX[2] = {std::numeric_limits<double>::quiet_NaN(), 10.0};
    EXPECT_TRUE(std::isnan(RotationFromTwoMatches(nanX, yA, xB, yB, cam, cam, R)));
}

TEST(RotationFromTwoMatches, SameRotationAsTheGeneralFit)
{
    // Noisy pairs (no exact rotation exists): the two-match kernel and the
    // general fit of the same rays agree.
    const Camera cam = fisheye();
    const double xA[2] = {400.0, 1500.0}, yA[2] = {700.0, 1200.0}, xB[2] = {650.0, 1690.0}, yB[2] = {520.0, 1130.0};
    DenseMatrix R(3, 3);
    RotationFromTwoMatches(xA, yA, xB, yB, cam, cam, R);
    double a[6], b[6];
    for (int i = 0; i < 2; ++i) {
        UndistortedRay(cam, xA[i], yA[i], a + 3 * i);
        UndistortedRay(cam, xB[i], yB[i], b + 3 * i);
    }
    expectNear(Matrix3(R), RotationFromRayPairs(a, b, 2, 0.5), 1e-12);
}

TEST(RotationFromTwoMatches, CentreRayOfFisheyeIsTheAxis)
{
    const Camera cam = fisheye();
    double ray[3];
    UndistortedRay(cam, 1000.0, 1000.0, ray);
    EXPECT_EQ(ray[0], 0.0);
    EXPECT_EQ(ray[1], 0.0);
    EXPECT_EQ(ray[2], 1.0);
    UndistortedRay(cam, 2000.0, 1000.0, ray); // on the circle: 90 degrees
    EXPECT_NEAR(ray[0], 1.0, 1e-12);
    EXPECT_NEAR(ray[2], 0.0, 1e-12);
}

TEST(FitRotation, RecoversRotationAndScoresResidual)
{
    const Matrix3 Q = testRotation();
    const double a1[3] = {100, 0, 0}, a2[3] = {0, 60, 80};
    double b1[3], b2[3];
    apply(Q, a1, b1);
    apply(Q, a2, b2);
    const double xA[2] = {a1[0], a2[0]}, yA[2] = {a1[1], a2[1]}, zA[2] = {a1[2], a2[2]};
    const double xB[2] = {b1[0], b2[0]}, yB[2] = {b1[1], b2[1]}, zB[2] = {b1[2], b2[2]};
    DenseMatrix R;
    EXPECT_NEAR(FitRotation(2, xA, yA, zA, xB, yB, zB, R), 0.0f, 1e-6f);
    ASSERT_EQ(R.Rows(), 3);
    expectNear(Matrix3(R), Q, 1e-9);

    // Targets 1 unit longer than their rays: no rotation can shorten the
    // gap, so each rotated ray stays 1 unit from its partner.
    const double px[2] = {100, 0}, py[2] = {0, 60}, pz[2] = {0, 80};
    const double qx[2] = {101, 0}, qy[2] = {0, 60.6}, qz[2] = {0, 80.8};
    EXPECT_NEAR(FitRotation(2, px, py, pz, qx, qy, qz, R), 1.0f, 1e-4f);

    // Mirror images give a proper rotation.
    const double mz[2] = {-a1[2], -a2[2]};
    FitRotation(2, xA, yA, zA, xA, yA, mz, R);
    EXPECT_NEAR(det(Matrix3(R)), 1.0, 1e-12);
}

TEST(FitRotationPinhole, IdenticalSetsGiveIdentity)
{
    const float x[3] = {-100, 50, 300}, y[3] = {20, -80, 150};
    DenseMatrix R;
    EXPECT_NEAR(FitRotationPinhole(3, x, y, x, y, 1000.0f, 1000.0f, R), 0.0f, 1e-3f);
    Matrix3 I;
    I.SetIdentity();
    expectNear(Matrix3(R), I, 1e-6);
}

TEST(FitPlane, NormalAndCentroid)
{
    {
        const float x[4] = {0, 1, 0, 1}, y[4] = {0, 0, 1, 1}, z[4] = {0, 0, 0, 0};
        float nx, ny, nz, cx, cy, cz;
        EXPECT_EQ(FitPlane(4, x, y, z, nx, ny, nz, cx, cy, cz), 1.0f);
        EXPECT_FLOAT_EQ(cx, 0.5f);
        EXPECT_FLOAT_EQ(cy, 0.5f);
        EXPECT_FLOAT_EQ(cz, 0.0f);
        EXPECT_NEAR(std::fabs(nz), 1.0f, 1e-6f);
        EXPECT_NEAR(nx, 0.0f, 1e-6f);
        EXPECT_NEAR(ny, 0.0f, 1e-6f);
    }
    {
        // Along the x axis: the normal is perpendicular to it.
        const float x[3] = {-1, 0, 2}, y[3] = {0, 0, 0}, z[3] = {0, 0, 0};
        float nx, ny, nz, cx, cy, cz;
        FitPlane(3, x, y, z, nx, ny, nz, cx, cy, cz);
        EXPECT_NEAR(nx, 0.0f, 1e-6f);
        EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1.0f, 1e-5f);
    }
    {
        // Two directions and the origin: the normal is perpendicular to both.
        const float x[3] = {1, 0.2f, 0}, y[3] = {0.5f, 1, 0}, z[3] = {0.3f, -0.4f, 0};
        float nx, ny, nz, cx, cy, cz;
        FitPlane(3, x, y, z, nx, ny, nz, cx, cy, cz);
        EXPECT_NEAR(nx * x[0] + ny * y[0] + nz * z[0], 0.0f, 1e-5f);
        EXPECT_NEAR(nx * x[1] + ny * y[1] + nz * z[1], 0.0f, 1e-5f);
    }
}

TEST(FitLine, RegressionTable)
{
    struct Case
    {
        float x[4], y[4];
        float a, b, c, result, residual;
    };
    const Case cases[] = {
        {{0, 2, 4, 6}, {3, 4, 5, 6}, -0.5f, 1.0f, -3.0f, 0.0f, 0.0f},
        {{0, 1, 2, 3}, {1, 3, 5, 7}, 1.0f, -0.5f, 0.5f, 0.0f, 0.0f},
        {{0, 0, 2, 2}, {1, -1, 1, -1}, 1.0f, 0.0f, -1.0f, 0.5f, 1.0f},
    };
    for (const Case &t : cases) {
        float a, b, c, residuals[4] = {-1, -1, -1, -1};
        EXPECT_NEAR(FitLine(4, t.x, t.y, a, b, c, residuals), t.result, 1e-6f);
        EXPECT_NEAR(a, t.a, 1e-6f);
        EXPECT_NEAR(b, t.b, 1e-6f);
        EXPECT_NEAR(c, t.c, 1e-6f);
        for (const float r : residuals)
            EXPECT_NEAR(r, t.residual, 1e-6f);
        float a2, b2, c2;
        EXPECT_EQ(FitLine(4, t.x, t.y, a2, b2, c2, nullptr), FitLine(4, t.x, t.y, a, b, c, residuals));
        EXPECT_EQ(a2, a);
        EXPECT_EQ(c2, c);
    }
}
