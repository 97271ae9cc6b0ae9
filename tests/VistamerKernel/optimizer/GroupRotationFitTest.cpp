// The fit of the group rotations, the global rotation and the position scales.
#include "RigDefinition.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace RigTest;

TEST(GroupRotationFit, AnglesWrapIntoOneTurn)
{
    const struct
    {
        double in, out;
    } cases[] = {{3.5, 3.5 - 2 * M_PI}, {-4.0, -4.0 + 2 * M_PI}, {1.0, 1.0}, {-M_PI, -M_PI}, {10.0, 10.0 - 4 * M_PI}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(OptimizePanorama::WrapAngle(c.in), c.out) << c.in;
}

// Angles no turn can bring back (infinite, far past any turn) come back at
// once: not a number stays so, a huge value lands inside one turn.
TEST(GroupRotationFit, AnglesThatAreNoNumbersComeBackAtOnce)
{
    EXPECT_TRUE(std::isnan(OptimizePanorama::WrapAngle(std::nan(""))));
    EXPECT_EQ(OptimizePanorama::WrapAngle(HUGE_VAL), HUGE_VAL);
    EXPECT_EQ(OptimizePanorama::WrapAngle(-HUGE_VAL), -HUGE_VAL);
    for (double far : {1e30, -1e30, 1e308, 1000.0}) {
        const double a = OptimizePanorama::WrapAngle(far);
        EXPECT_LE(std::fabs(a), M_PI) << far;
        EXPECT_NEAR(std::remainder(far - a, 2 * M_PI), 0.0, 1e-9 * std::max(1.0, std::fabs(far))) << far;
    }
}

TEST(GroupRotationFit, ScalesApplyToKnownYawAndPitchOnly)
{
    DenseMatrix I(3, 3);
    I.SetIdentity();
    const double zero[3] = {0, 0, 0}, scales[2] = {2.0, 3.0};
    double residual[3];
    OptimizePanorama::GroupFitResidual(I, RotationFromYawPitchRoll(0.2, 0.1, 0.3), zero, scales, zero, residual);
    EXPECT_NEAR(residual[0], 0.4, 1e-12);
    EXPECT_NEAR(residual[1], 0.3, 1e-12);
    EXPECT_NEAR(residual[2], 0.3, 1e-12);
}

TEST(GroupRotationFit, NoGroupKeepsTheStartValues)
{
    DenseMatrix global;
    QList<DenseMatrix> perGroup{RotationFromYawPitchRoll(1, 0, 0)};
    double scales[2] = {7, 7};
    OptimizePanorama::FitGroupRotations({}, {}, {}, global, perGroup, scales);
    DenseMatrix I(3, 3);
    I.SetIdentity();
    EXPECT_EQ(angleBetween(global, I), 0.0);
    EXPECT_TRUE(perGroup.isEmpty());
    EXPECT_EQ(scales[0], 1.0);
    EXPECT_EQ(scales[1], 1.0);
    // An empty group yields the identity in its place.
    OptimizePanorama::FitGroupRotations({}, {}, {{}}, global, perGroup, scales);
    ASSERT_EQ(perGroup.size(), 1);
    EXPECT_EQ(angleBetween(perGroup[0], I), 0.0);
}

TEST(GroupRotationFit, RecoversGroupTurnsGlobalTurnAndScales)
{
    // Known grid positions; the optimised cameras are the scaled positions
    // carried by a global rotation, each group turned by its own rotation.
    const DenseMatrix G = RotationFromYawPitchRoll(0.1, 0.05, -0.2);
    const DenseMatrix H[2] = {RotationFromYawPitchRoll(0.3, 0.0, 0.0), RotationFromYawPitchRoll(-0.2, 0.1, 0.05)};
    const double sy = 1.1, sp = 0.9;
    QVector<float> positions;
    QVector<Camera> cams;
    QList<QList<int>> groups{{}, {}};
    for (int i = 0; i < 12; ++i) {
        const float y = float(0.5 * (i % 4) - 0.7), p = float(0.3 * (i / 4) - 0.3), r = float(0.02 * i);
        positions << y << p << r;
        Camera c;
        c.rotation = G * RotationFromYawPitchRoll(double(y) * sy, double(p) * sp, double(r)) * H[i % 2].Transposed();
        cams.append(c);
        groups[i % 2].append(i);
    }
    DenseMatrix global;
    QList<DenseMatrix> perGroup;
    double scales[2];
    OptimizePanorama::FitGroupRotations(cams, positions, groups, global, perGroup, scales);
    EXPECT_NEAR(scales[0], sy, 1e-5);
    EXPECT_NEAR(scales[1], sp, 1e-5);
    EXPECT_LT(angleBetween(global, G), 1e-5);
    ASSERT_EQ(perGroup.size(), 2);
    EXPECT_LT(angleBetween(perGroup[0], H[0]), 1e-5);
    EXPECT_LT(angleBetween(perGroup[1], H[1]), 1e-5);
}
