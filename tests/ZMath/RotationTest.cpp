/*
 * Checks the conversions between rotation matrices and yaw-pitch-roll angles, rotation vectors and
 * Euler angles, then the dense solver and the inverses. Most expected matrices are built from the
 * local elementary rotations, which fix the sign and axis conventions independently of the
 * functions under test. Round trips cover ordinary angles, while separate tests cover the
 * degenerate ones: gimbal lock, half turns, opposite vectors and singular systems. The solver
 * overwrites both of its arguments, so the tests that look at them afterwards see the eliminated
 * system.
 */
#include "ZMath/Quaternion.h"
#include "ZMath/Rotation.h"

#include "MatrixTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MatrixTest;

namespace {

const double kPi = 3.14159265358979323846;

// The three helpers act on column vectors and turn counter-clockwise for positive angles: Rz takes
// x towards y. In Ry the positive sine therefore sits in the top row.
DenseMatrix Rx(double t) { return rows3({1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t)}); }
DenseMatrix Ry(double t) { return rows3({std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t)}); }
DenseMatrix Rz(double t) { return rows3({std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1}); }

bool allNaN(const DenseMatrix &m)
{
    for (int i = 0; i < m.Count(); ++i)
        if (!std::isnan(m.Value(i)))
            return false;
    // An empty matrix counts as false, so a result of the wrong size cannot pass as not-a-number.
    return m.Count() > 0;
}

} // namespace

TEST(RotationYawPitchRoll, ElementaryRotationsAndConventionOrder)
{
    DenseMatrix I(3, 3);
    I.SetIdentity();
    expectNear(RotationFromYawPitchRoll(0, 0, 0), I);
    // In this convention yaw turns about x, pitch about y and roll about z.
    expectNear(RotationFromYawPitchRoll(0.4, 0, 0), Rx(0.4));
    expectNear(RotationFromYawPitchRoll(0, 0.4, 0), Ry(0.4));
    expectNear(RotationFromYawPitchRoll(0, 0, 0.4), Rz(0.4));
    // With column vectors the rightmost factor acts first: yaw, then pitch, then roll.
    expectNear(RotationFromYawPitchRoll(0.3, 0.5, 0.7), Rz(0.7) * Ry(0.5) * Rx(0.3));
    // The written-out form: row 2 is (-sp, sy cp, cy cp).
    const DenseMatrix R = RotationFromYawPitchRoll(0.3, 0.5, 0.7);
    EXPECT_NEAR(R.Get(2, 0), -std::sin(0.5), 1e-15);
    EXPECT_NEAR(R.Get(2, 1), std::sin(0.3) * std::cos(0.5), 1e-15);
}

TEST(RotationYawPitchRoll, RoundTripOverGrid)
{
    // Yaw and roll stay inside (-pi, pi) and pitch inside (-pi/2, pi/2), where the angles are
    // unique. At pitch 1.55 the cosine is still about 0.02, far from the gimbal threshold.
    for (double yaw = -3.1; yaw <= 3.14; yaw += 0.37)
        for (double pitch = -1.55; pitch <= 1.56; pitch += 0.31)
            for (double roll = -3.1; roll <= 3.14; roll += 0.41) {
                double y, p, r;
                RotationToYawPitchRoll(RotationFromYawPitchRoll(yaw, pitch, roll), y, p, r);
                EXPECT_NEAR(y, yaw, 1e-9);
                EXPECT_NEAR(p, pitch, 1e-9);
                EXPECT_NEAR(r, roll, 1e-9);
            }
}

TEST(RotationYawPitchRoll, GimbalCases)
{
    struct Case
    {
        double pitch, yaw, roll;
        double expectRoll;
    };
    // At pitch pi/2 the matrix depends only on roll - yaw, 0.7 - 0.3 = 0.4; at -pi/2 only on roll
    // + yaw, 1.0. With yaw reported as zero, roll carries the whole turn.
    const Case cases[] = {{kPi / 2, 0.3, 0.7, 0.4}, {-kPi / 2, 0.3, 0.7, 1.0}};
    for (const Case &c : cases) {
        double y, p, r;
        RotationToYawPitchRoll(RotationFromYawPitchRoll(c.yaw, c.pitch, c.roll), y, p, r);
        EXPECT_EQ(y, 0.0);
        // EXPECT_EQ treats -0 and 0 as equal, so the sign needs its own check.
        EXPECT_TRUE(std::signbit(y)) << "degenerate yaw is -0";
        EXPECT_NEAR(p, c.pitch, 1e-7);
        EXPECT_NEAR(r, c.expectRoll, 1e-7);
    }
}

TEST(RotationYawPitchRoll, GimbalThreshold)
{
    // |cos pitch| just below and just above 1e-6: only the first takes the
    // gimbal branch (yaw 0, roll from R_01 and R_11).
    struct Case
    {
        double cosp;
        bool gimbal;
    };
    for (const Case &c : {Case{0.9e-6, true}, Case{1.1e-6, false}}) {
        // This is deliberately no rotation: the cells are set so that each branch gives pi/2 from
        // its own entries. The two sines differ from 1 by about 4e-13 and 6e-13, which a double
        // still resolves.
        DenseMatrix R(3, 3);
        *R.At(2, 0) = std::sin(std::acos(c.cosp));
        *R.At(2, 1) = 1.0; // read by the normal branch only
        *R.At(0, 1) = -1.0;
        *R.At(1, 1) = 0.0; // read by the gimbal branch only
        double y, p, r;
        RotationToYawPitchRoll(R, y, p, r);
        if (c.gimbal) {
            EXPECT_EQ(y, 0.0);
            EXPECT_NEAR(r, kPi / 2, 1e-12);
        } else {
            // Yaw comes from R_21 = 1 over R_22 = 0, hence pi/2.
            EXPECT_NEAR(y, kPi / 2, 1e-12);
        }
    }
    DenseMatrix bad(3, 3);
    *bad.At(2, 0) = 1.5;
    double y, p, r;
    RotationToYawPitchRoll(bad, y, p, r);
    // 1.5 lies outside the range of a sine, and pitch shows this as not-a-number instead of being
    // clamped to a right angle.
    EXPECT_TRUE(std::isnan(p));
}

TEST(RotationVector, Conversions)
{
    DenseMatrix I(3, 3);
    I.SetIdentity();
    expectNear(RotationFromRotationVector(0, 0, 0), I);
    expectNear(RotationFromRotationVector(vec3(0, 0, 0)), I);
    // The vector's direction is the axis and its length the angle, so a quarter turn about z takes
    // x to y.
    expectNear(RotationFromRotationVector(0, 0, kPi / 2) * vec3(1, 0, 0), vec3(0, 1, 0));
    expectNear(RotationFromRotationVector(vec3(0.2, -0.3, 0.5)), RotationFromRotationVector(0.2, -0.3, 0.5));
    EXPECT_TRUE(allNaN(RotationFromRotationVector(std::nan(""), 0, 0)));

    double x, y, z;
    // The length is sqrt(0.38), about 0.62. Below pi the vector is unique and can come back
    // unchanged.
    RotationToRotationVector(RotationFromRotationVector(0.2, -0.3, 0.5), x, y, z);
    EXPECT_NEAR(x, 0.2, 1e-12);
    EXPECT_NEAR(y, -0.3, 1e-12);
    EXPECT_NEAR(z, 0.5, 1e-12);
    // The matrix of a half turn is symmetric, so its off-diagonal differences, which normally give
    // the axis, are all zero. The result is the same zero vector as for the identity, and a caller
    // must tell them apart by RotationAngle.
    RotationToRotationVector(rows3({1, 0, 0, 0, -1, 0, 0, 0, -1}), x, y, z);
    EXPECT_EQ(x, 0.0); // half turn: no axis
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0);
}

TEST(RotationVector, BetweenVectors)
{
    const DenseMatrix R = RotationBetweenVectors(vec3(0, 0, 1), vec3(1, 0, 0));
    expectNear(R * vec3(0, 0, 1), vec3(1, 0, 0));
    EXPECT_NEAR(RotationAngle(R), kPi / 2, 1e-12);
    // Opposite vectors have a zero cross product and so define no axis.
    EXPECT_TRUE(allNaN(RotationBetweenVectors(vec3(0, 0, 1), vec3(0, 0, -1))));
    // An obtuse pair takes the pi - asin branch.
    const double c = std::cos(2.5), s = std::sin(2.5);
    const DenseMatrix R2 = RotationBetweenVectors(vec3(1, 0, 0), vec3(c, s, 0));
    expectNear(R2 * vec3(1, 0, 0), vec3(c, s, 0));
}

TEST(RotationAngleTest, KnownAngles)
{
    DenseMatrix I(3, 3);
    I.SetIdentity();
    EXPECT_EQ(RotationAngle(I), 0.0);
    EXPECT_EQ(RotationToQuaternion(I), 0.0);
    // The vector (0.6, 0, 0.8) has length 1, so the angle is 1.
    EXPECT_NEAR(RotationAngle(RotationFromRotationVector(0.6, 0.0, 0.8 * 1.0).Scaled(1.0)), 1.0, 1e-12);
    const double n = std::sqrt(3.0);
    EXPECT_NEAR(RotationAngle(RotationFromRotationVector(3 / n, 3 / n, 3 / n)), 3.0, 1e-9);
    // The angle of a half turn is still found, although its rotation vector is zero.
    EXPECT_NEAR(RotationAngle(Rx(kPi)), kPi, 1e-12);
    EXPECT_NEAR(RotationAngle(Rz(2.0)), QuaternionAngle(QuaternionFromRotation(Rz(2.0))), 1e-12);
}

TEST(RotationEulerXYZ, MatchesProductOfElementaryRotations)
{
    // Unlike yaw-pitch-roll, the x rotation is the leftmost factor here and the middle angle
    // enters with its sign reversed.
    expectNear(RotationFromEulerXYZ(0.3, 0.5, 0.7), Rx(0.3) * Ry(-0.5) * Rz(0.7));
}

TEST(DenseSolve, PivotingAndDegenerateSystems)
{
    DenseMatrix A = rows3({0, 1, 0, 1, 0, 0, 0, 0, 1});
    DenseMatrix b = vec3(2, 3, 4);
    // The first pivot is 0, so rows 0 and 1 must be exchanged. The equations read x1 = 2, x0 = 3
    // and x2 = 4.
    DenseMatrix x = DenseMatrix::Solve(A, b);
    expectNear(x, vec3(3, 2, 4), 0);
    // A is left holding the eliminated upper triangle, b the transformed side.
    EXPECT_EQ(A.Get(0, 0), 1.0);
    EXPECT_EQ(b.Value(0), 3.0);

    // Equal pivot candidates keep the upper row: no exchange happens.
    DenseMatrix A2(2, 2);
    *A2.At(0, 0) = -2;
    *A2.At(0, 1) = 1;
    *A2.At(1, 0) = 2;
    *A2.At(1, 1) = 3;
    DenseMatrix b2(2, 1);
    *b2.Data(0) = 1;
    *b2.Data(1) = 7;
    // Adding row 0 to row 1 leaves 4 * x1 = 8, so x1 = 2 and x0 = (1 - 2) / -2 = 0.5. An exchange
    // would have left 2 in the corner.
    DenseMatrix x2 = DenseMatrix::Solve(A2, b2);
    EXPECT_EQ(A2.Get(0, 0), -2.0);
    EXPECT_NEAR(x2.Value(0), 0.5, 1e-15);
    EXPECT_NEAR(x2.Value(1), 2.0, 1e-15);

    DenseMatrix Z(2, 2), bz(2, 1);
    *bz.Data(0) = 1;
    // A zero matrix offers no pivot; the failure shows only in the non-finite solution, so callers
    // have to test for it.
    EXPECT_FALSE(DenseMatrix::Solve(Z, bz).IsFinite());

    // A matrix too small for b cannot be read: not-a-number, no crash.
    DenseMatrix small(1, 1), b3 = vec3(1, 2, 3);
    EXPECT_FALSE(DenseMatrix::Solve(small, b3).IsFinite());
}

TEST(DenseSolve, Inverses)
{
    DenseMatrix I(3, 3);
    I.SetIdentity();
    expectNear(DenseMatrix::Inverse3x3(I), I, 0);
    // The determinant is 24 + 1 = 25, so this matrix is well away from singular.
    const DenseMatrix M = rows3({2, 1, 0, 0, 3, 1, 1, 0, 4});
    expectNear(DenseMatrix::Inverse3x3(M) * M, I);
    EXPECT_FALSE(DenseMatrix::Inverse3x3(rows3({1, 2, 3, 2, 4, 6, 0, 0, 1})).IsFinite());
    // A matrix that is not 3x3 is reported in the same way as a singular one.
    EXPECT_FALSE(DenseMatrix::Inverse3x3(DenseMatrix(2, 2)).IsFinite());

    // Scale 2 inverts to 0.5 and the shift to -(4,6) / 2 = (-2,-3). All these values are exact in
    // binary, so the tolerance can be 0.
    expectNear(SimilarityInverse(rows3({2, 0, 4, 0, 2, 6, 0, 0, 1})), rows3({0.5, 0, -2, 0, 0.5, -3, 0, 0, 1}), 0);
    const DenseMatrix S = rows3({1.5, 0.5, 3, -0.5, 1.5, -2, 0, 0, 1});
    expectNear(SimilarityInverse(S) * S, I);
    // A zero matrix has scale 0, which cannot be inverted.
    EXPECT_FALSE(SimilarityInverse(DenseMatrix(3, 3)).IsFinite());
}
