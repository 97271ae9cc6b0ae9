/*
 * Checks HomographyDlt and FundamentalMatrixEightPoint on synthetic point pairs whose true mapping
 * or camera pose is known. Points are the columns of 3xN matrices with 1 in the last row, and the
 * helpers here rely on that. Both estimates carry an arbitrary scale, so they are compared after
 * dividing by one element or through distances in the image. The random generators have fixed
 * seeds, and each draw advances them, so reordering the draws changes the test data.
 */
#include "ZMath/TwoViewEstimators.h"
#include "ZMath/Rotation.h"

#include "MatrixTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace MatrixTest;

namespace {

DenseMatrix points(const std::vector<std::pair<double, double>> &xy)
{
    DenseMatrix P(3, int(xy.size()));
    for (int k = 0; k < P.Cols(); ++k) {
        *P.At(0, k) = xy[std::size_t(k)].first;
        *P.At(1, k) = xy[std::size_t(k)].second;
        *P.At(2, k) = 1.0;
    }
    return P;
}

DenseMatrix mapped(const DenseMatrix &H, const DenseMatrix &P)
{
    DenseMatrix Q = H * P;
    for (int k = 0; k < Q.Cols(); ++k) {
        // w is copied before the loop because r == 2 overwrites the element it came from. With the
        // H of the first test, (10, 20) gives (44, 5.5, 0.997), which becomes about (44.13, 5.52,
        // 1).
        const double w = Q.Get(2, k);
        for (int r = 0; r < 3; ++r)
            *Q.At(r, k) /= w;
    }
    return Q;
}

void expectSameUpToScale(const Matrix3 &a, const DenseMatrix &b, double tol)
{
    // Needs a nonzero bottom right element in both matrices. Taking the signed ratio also cancels
    // an overall change of sign.
    const double s = a.At(2, 2) / b.Get(2, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.At(r, c) / s, b.Get(r, c), tol) << r << "," << c;
}

// Two pinhole views of a non-planar scene.
void twoViews(int n, double noise, DenseMatrix &P, DenseMatrix &Q, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1, 1);
    // A normal distribution needs a positive deviation, so noise 0 gets a placeholder of 1; g is
    // then not drawn from.
    std::normal_distribution<double> g(0, noise > 0 ? noise : 1);
    const DenseMatrix R = RotationFromYawPitchRoll(0.1, -0.2, 0.15);
    const double t[3] = {0.5, 0.1, -0.05};
    P.Resize(3, n);
    Q.Resize(3, n);
    for (int k = 0; k < n; ++k) {
        // Depth runs from 3 to 5, which keeps the division by X[2] away from zero and the points
        // off a common plane.
        const double X[3] = {u(rng), u(rng), 4 + u(rng)};
        double Y[3];
        for (int r = 0; r < 3; ++r)
            Y[r] = R.Get(r, 0) * X[0] + R.Get(r, 1) * X[1] + R.Get(r, 2) * X[2] + t[r];
        const double f = 800;
        *P.At(0, k) = f * X[0] / X[2] + 320 + (noise > 0 ? g(rng) : 0);
        *P.At(1, k) = f * X[1] / X[2] + 240 + (noise > 0 ? g(rng) : 0);
        *P.At(2, k) = 1;
        *Q.At(0, k) = f * Y[0] / Y[2] + 320 + (noise > 0 ? g(rng) : 0);
        *Q.At(1, k) = f * Y[1] / Y[2] + 240 + (noise > 0 ? g(rng) : 0);
        *Q.At(2, k) = 1;
    }
}

// Signed distance in pixels. Dividing by the length of the line's normal removes the scale of F,
// so a fixed tolerance works for any estimate.
double epipolarResidual(const Matrix3 &F, const DenseMatrix &P, const DenseMatrix &Q, int k)
{
    double Fp[3];
    for (int r = 0; r < 3; ++r)
        Fp[r] = F.At(r, 0) * P.Get(0, k) + F.At(r, 1) * P.Get(1, k) + F.At(r, 2) * P.Get(2, k);
    // Distance of q from the line F p.
    return (Q.Get(0, k) * Fp[0] + Q.Get(1, k) * Fp[1] + Fp[2]) / std::hypot(Fp[0], Fp[1]);
}

} // namespace

TEST(TwoViewEstimatorsTest, HomographyRecoveredExactlyAndWithNoise)
{
    const DenseMatrix H = rows3({1.2, 0.1, 30, -0.05, 0.9, -12, 1e-4, -2e-4, 1});
    // Four pairs are the minimum: each gives two equations, and H has eight unknowns once its
    // scale is set aside.
    const DenseMatrix P = points({{10, 20}, {400, 30}, {380, 300}, {20, 310}});
    expectSameUpToScale(HomographyDlt(P, mapped(H, P)), H, 1e-9);

    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, 640);
    std::normal_distribution<double> g(0, 0.2);
    DenseMatrix P2(3, 60);
    for (int k = 0; k < 60; ++k) {
        *P2.At(0, k) = u(rng);
        *P2.At(1, k) = u(rng);
        *P2.At(2, k) = 1;
    }
    DenseMatrix Q2 = mapped(H, P2);
    for (int k = 0; k < 60; ++k) {
        *Q2.At(0, k) += g(rng);
        *Q2.At(1, k) += g(rng);
    }
    const Matrix3 est = HomographyDlt(P2, Q2);
    // Compared with the exact images, not with the noisy Q2 that was fitted, so the bound measures
    // the error left in the estimate.
    const DenseMatrix back = mapped(DenseMatrix(est), P2);
    const DenseMatrix exact = mapped(H, P2);
    for (int k = 0; k < 60; ++k)
        EXPECT_NEAR(std::hypot(back.Get(0, k) - exact.Get(0, k), back.Get(1, k) - exact.Get(1, k)), 0, 0.5);
}

TEST(TwoViewEstimatorsTest, HomographyDegenerateCases)
{
    const DenseMatrix P = points({{10, 20}, {400, 30}, {380, 300}, {20, 310}});
    const Matrix3 I = HomographyDlt(P, P);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(I.At(r, c) / I.At(2, 2), r == c ? 1.0 : 0.0, 1e-12);

    // Coinciding points, no points and mismatched counts are all reported through a non-finite
    // matrix, not an exception.
    const DenseMatrix same = points({{5, 5}, {5, 5}, {5, 5}, {5, 5}});
    EXPECT_FALSE(DenseMatrix(HomographyDlt(same, same)).IsFinite());
    EXPECT_FALSE(DenseMatrix(HomographyDlt(DenseMatrix(3, 0), DenseMatrix(3, 0))).IsFinite());
    EXPECT_FALSE(DenseMatrix(HomographyDlt(P, DenseMatrix(3, 2))).IsFinite()) << "Q too short";
}

TEST(TwoViewEstimatorsTest, FundamentalMatrixFromTwoViews)
{
    std::mt19937 rng(9);
    for (int n : {8, 12, 18, 100}) {
        DenseMatrix P, Q;
        twoViews(n, 0.0, P, Q, rng);
        const Matrix3 F = FundamentalMatrixEightPoint(P, Q);
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(epipolarResidual(F, P, Q, k), 0.0, 1e-6) << "n " << n;
        // A fundamental matrix has rank 2, so its third singular value must vanish. The bound is
        // relative to the first one because the scale of F is arbitrary.
        DenseMatrix U, S, VT;
        DenseMatrix(F).Svd(U, S, VT);
        EXPECT_LT(S.Get(2, 2), 1e-12 * S.Get(0, 0));

        // Swapping the views transposes F (up to scale).
        const Matrix3 Ft = FundamentalMatrixEightPoint(Q, P);
        expectSameUpToScale(Ft, DenseMatrix(F.Transposed()), 1e-6);
    }
    DenseMatrix P, Q;
    twoViews(200, 0.3, P, Q, rng);
    const Matrix3 F = FundamentalMatrixEightPoint(P, Q);
    double sum = 0;
    for (int k = 0; k < 200; ++k)
        sum += std::fabs(epipolarResidual(F, P, Q, k));
    // With noise, single points may lie farther off, so only the mean distance is bounded.
    EXPECT_LT(sum / 200, 0.5);
}
