/*
 * Pins down conversions between rotation matrices and quaternions, the fixed-size Matrix3 against
 * DenseMatrix, and the 3x3 transforms used on 2D points. Expected values are either small
 * hand-checked matrices or the result of a second route, such as the DenseMatrix product for the
 * Matrix3 product. A tolerance of 0 or EXPECT_EQ marks results that must be exact, including the
 * fallbacks for degenerate input. The tests share no state, so they can run in any order.
 */
#include "ZMath/DenseMatrix.h"
#include "ZMath/Matrix3.h"
#include "ZMath/Quaternion.h"
#include "ZMath/Rotation.h"
#include "ZMath/Transform2D.h"

#include "MatrixTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MatrixTest;

namespace {

const double kPi = 3.14159265358979323846;

// Compares component by component, so q and -q do not match although they describe the same
// rotation. Callers must fix the sign first.
void expectQuat(const Quaternion &q, double w, double x, double y, double z, double tol = 1e-15)
{
    EXPECT_NEAR(q.W(), w, tol);
    EXPECT_NEAR(q.X(), x, tol);
    EXPECT_NEAR(q.Y(), y, tol);
    EXPECT_NEAR(q.Z(), z, tol);
}

} // namespace

TEST(QuaternionTest, KnownConversions)
{
    DenseMatrix I(3, 3);
    I.SetIdentity();
    expectQuat(QuaternionFromRotation(I), 1, 0, 0, 0);
    // Half turn about z: largest-diagonal branch with i = 2.
    expectQuat(QuaternionFromRotation(rows3({-1, 0, 0, 0, -1, 0, 0, 0, 1})), 0, 0, 0, 1);
    // A quaternion of length zero converts to the identity, and one of length 2 gives the same
    // matrix as its unit form.
    expectNear(QuaternionToRotation(Quaternion(0, 0, 0, 0)), I, 0);
    expectNear(QuaternionToRotation(Quaternion(2, 0, 0, 0)), I, 0);
    // -1 and 1 in W are the same rotation, so the angle is 0 and not a full turn.
    EXPECT_EQ(QuaternionAngle(Quaternion(-1, 0, 0, 0)), 0.0);
    EXPECT_NEAR(QuaternionAngle(Quaternion(0, 1, 0, 0)), kPi, 1e-15);
    // A not-a-number W does not spread into the angle: the result is exactly a full turn.
    EXPECT_EQ(QuaternionAngle(Quaternion(std::nan(""), 1, 0, 0)), 2 * kPi);
}

TEST(QuaternionTest, RoundTripsOverGrid)
{
    const Quaternion ref(1, 0, 0, 0);
    // The upper bounds lie slightly past the last wanted value because a step such as 0.6 is
    // inexact in binary. Roll still reaches about 3.0.
    for (double yaw = -3.0; yaw <= 3.1; yaw += 0.5)
        for (double pitch = -1.5; pitch <= 1.5; pitch += 0.5)
            for (double roll = -3.0; roll <= 3.1; roll += 0.6) {
                const DenseMatrix R = RotationFromYawPitchRoll(yaw, pitch, roll);
                const Quaternion q = QuaternionFromRotation(R);
                EXPECT_NEAR(q.W() * q.W() + q.X() * q.X() + q.Y() * q.Y() + q.Z() * q.Z(), 1.0, 1e-12);
                expectNear(QuaternionToRotation(q), R, 1e-12);
                // The negated copy has a dot product of about -1 with q, so aligning must flip all
                // four signs back.
                const Quaternion aligned = QuaternionAlignSign(Quaternion(-q.W(), -q.X(), -q.Y(), -q.Z()), q);
                expectQuat(aligned, q.W(), q.X(), q.Y(), q.Z());
                // The tolerance is loose because an angle near 0 is ill-conditioned when taken
                // from its cosine: an error of 1e-16 there becomes about 1e-8 in the angle.
                EXPECT_NEAR(QuaternionAngleBetween(q, q), 0.0, 1e-6);
                EXPECT_NEAR(QuaternionAngle(q), RotationAngle(R), 1e-9);
                (void)ref;
            }
}

TEST(QuaternionTest, AngleBetweenAndMean)
{
    const Quaternion a = QuaternionFromRotation(RotationFromRotationVector(0, 0, 0.3));
    const Quaternion b = QuaternionFromRotation(RotationFromRotationVector(0, 0, 1.0));
    // Both turns share the z axis, so the angle between them is 1.0 - 0.3 = 0.7.
    EXPECT_NEAR(QuaternionAngleBetween(a, b), 0.7, 1e-12);
    // A dot product of 0 keeps q.
    expectQuat(QuaternionAlignSign(Quaternion(0, 1, 0, 0), Quaternion(1, 0, 0, 0)), 0, 1, 0, 0);

    DenseMatrix I(3, 3);
    I.SetIdentity();
    // An empty list yields the identity. Two turns about one axis average to the middle angle,
    // (0.2 + 0.6) / 2 = 0.4.
    expectNear(MeanRotation({}), I, 0);
    expectNear(MeanRotation({RotationFromRotationVector(0, 0, 0.2), RotationFromRotationVector(0, 0, 0.6)}),
               RotationFromRotationVector(0, 0, 0.4));
}

TEST(Matrix3Test, ElementOrderMatchesDenseMatrix)
{
    DenseMatrix d(3, 3);
    for (int i = 0; i < 9; ++i)
        *d.Data(i) = i + 1;
    // The nine values 1 to 9 are distinct, so a transposed or shifted copy would show up.
    Matrix3 m(d);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m.At(r, c), d.Get(r, c));
    EXPECT_EQ(m.Data()[5], d.Value(5));
    DenseMatrix back(m);
    expectNear(back, d, 0);
    DenseMatrix assigned;
    assigned = m;
    expectNear(assigned, d, 0);

    // A short DenseMatrix is read only as far as it goes.
    DenseMatrix shortOne(2, 1);
    *shortOne.Data(0) = 7;
    Matrix3 s(shortOne);
    EXPECT_EQ(s.At(0, 0), 7.0);
    EXPECT_EQ(s.At(2, 2), 0.0);
    EXPECT_EQ(Matrix3().At(1, 1), 0.0);
}

TEST(Matrix3Test, ProductTransposeInverse)
{
    // The determinant of A is -24 + 40 - 15 = 1, so its inverse has whole-number entries.
    const DenseMatrix A = rows3({1, 2, 3, 0, 1, 4, 5, 6, 0});
    const DenseMatrix B = rows3({-1, 0.5, 2, 3, 1, 0, 0.25, -2, 1});
    expectNear(DenseMatrix(Matrix3(A) * Matrix3(B)), DenseMatrix::ProductGemm(A, B), 1e-14);
    expectNear(DenseMatrix(Matrix3(A).Transposed()), A.Transposed(), 0);
    expectNear(DenseMatrix(Matrix3(A).Inverse()), DenseMatrix::Inverse3x3(A), 1e-14);

    Matrix3 I;
    I.SetIdentity();
    expectNear(DenseMatrix(I.Inverse()), DenseMatrix(I), 0);
    // Row 1 is twice row 0, so the determinant is 0. Matrix3 then returns all zeros, whereas
    // DenseMatrix::Inverse3x3 gives non-finite entries for a singular matrix.
    const Matrix3 singular(rows3({1, 2, 3, 2, 4, 6, 1, 1, 1}));
    const Matrix3 inv = singular.Inverse();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(inv.Data()[i], 0.0);
    Matrix3 nan;
    nan.At(0, 0) = std::nan("");
    EXPECT_EQ(nan.Inverse().At(0, 0), 0.0);
}

TEST(Transform2DTest, ConstructorsAndSimilarity)
{
    expectNear(ScaleMatrix(2.5), rows3({2.5, 0, 0, 0, 2.5, 0, 0, 0, 1}), 0);
    const DenseMatrix rx = RotationX(0.5f);
    // The expected value is the float cosine widened to double; the double cosine of 0.5 would
    // differ in the low digits.
    EXPECT_EQ(rx.Get(1, 1), double(std::cos(0.5f)));
    EXPECT_EQ(rx.Get(1, 2), -double(std::sin(0.5f)));

    // Arguments run source point, target point, then the second pair, then the tolerance. Here
    // (1,0) goes to (0,1), a quarter turn.
    expectNear(SimilarityFromPointPairs(0, 0, 0, 0, 1, 0, 0, 1, 1.0f), rows3({0, -1, 0, 1, 0, 0, 0, 0, 1}), 0);
    DenseMatrix I(3, 3);
    I.SetIdentity();
    // Coinciding source points, and in the next check coinciding targets, leave no usable scale or
    // direction, so the identity comes back.
    expectNear(SimilarityFromPointPairs(1, 1, 0, 0, 1, 1, 3, 3, 1.0f), I, 0);
    expectNear(SimilarityFromPointPairs(0, 0, 1, 2, 5, 5, 1, 2, 1.0f), I, 0);
    // |dp| exactly the tolerance is not degenerate.
    const DenseMatrix exact = SimilarityFromPointPairs(0, 0, 10, 10, 1, 0, 12, 10, 1.0f);
    // The step (1,0) becomes (2,0), so the scale is 2, and the origin lands on (10,10).
    EXPECT_EQ(exact.Get(0, 0), 2.0);
    EXPECT_EQ(exact.Get(0, 2), 10.0);

    // A general pair maps both points.
    const Matrix3 S = SimilarityFromPointPairs3(1, 2, 5, -1, 4, 6, 2, 3, 1.0f);
    auto map = [&S](double x, double y, double &u, double &v) {
        u = S.At(0, 0) * x + S.At(0, 1) * y + S.At(0, 2);
        v = S.At(1, 0) * x + S.At(1, 1) * y + S.At(1, 2);
    };
    double u, v;
    map(1, 2, u, v);
    EXPECT_NEAR(u, 5, 1e-5);
    EXPECT_NEAR(v, -1, 1e-5);
    map(4, 6, u, v);
    EXPECT_NEAR(u, 2, 1e-5);
    EXPECT_NEAR(v, 3, 1e-5);
}

TEST(Transform2DTest, NormalizePoints)
{
    DenseMatrix P(3, 4);
    // The centroid is (2,3) and each corner lies sqrt(5) from it, so a mean distance of sqrt(2)
    // needs the scale sqrt(2/5), about 0.632.
    const double xy[4][2] = {{1, 1}, {3, 1}, {3, 5}, {1, 5}};
    for (int k = 0; k < 4; ++k) {
        *P.At(0, k) = xy[k][0];
        *P.At(1, k) = xy[k][1];
        *P.At(2, k) = 1;
    }
    DenseMatrix N;
    Matrix3 T;
    NormalizePoints2D(P, N, T);
    double mx = 0, my = 0, d = 0;
    for (int k = 0; k < 4; ++k) {
        mx += N.Get(0, k);
        my += N.Get(1, k);
        d += std::hypot(N.Get(0, k), N.Get(1, k));
        EXPECT_EQ(N.Get(2, k), 1.0);
    }
    EXPECT_NEAR(mx, 0, 1e-12);
    EXPECT_NEAR(my, 0, 1e-12);
    EXPECT_NEAR(d / 4, std::sqrt(2.0), 1e-12);
    // The shift is applied after scaling, so it equals minus the centroid's x, 2, times the scale.
    EXPECT_NEAR(T.At(0, 2), -2 * T.At(0, 0), 1e-12);

    // With no points there is no mean to take, and the transform reports this as not-a-number.
    DenseMatrix empty(3, 0);
    NormalizePoints2D(empty, N, T);
    EXPECT_TRUE(std::isnan(T.At(0, 0)));
}
