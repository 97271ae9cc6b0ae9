/*
 * Estimates the relative rotation between two pictures from their matches and picks out the
 * matches that agree with it. EssentialMatrixFilter drives the rest: it fills two ray tables, then
 * chains linear estimate, projection and inlier count for each random sample. The winner is
 * refined and projected twice, because the solver moves the nine entries freely and may leave the
 * set of essential matrices. Sampling, refinement and final selection share one threshold and one
 * error formula, so a change to the formula must be made in both EpipolarError and CostFunctor.
 */
#include "VistamerKernel/verification/EssentialMatrix.h"
#include "VistamerKernel/verification/MatchSampling.h"
#include "ZMath/Camera.h"

#include <Eigen/Dense>
#include <ceres/ceres.h>

#include <cmath>
#include <cstdio>

namespace {

using Mat3 = Eigen::Matrix3d;

Mat3 toEigen(const Matrix3 &m)
{
    Mat3 e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            e(r, c) = m.At(r, c);
    return e;
}

Matrix3 fromEigen(const Mat3 &e)
{
    Matrix3 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.At(r, c) = e(r, c);
    return m;
}

// One correspondence of the refinement; the residual is the epipolar error
// at the current nine parameters (row order).
struct CostFunctor
{
    // The rays are copied, x into v[0..2] and y into v[3..5], because the caller's arrays go out
    // of scope before the solver runs.
    CostFunctor(const double x[3], const double y[3]) : v{x[0], x[1], x[2], y[0], y[1], y[2]} {}

    // Ceres calls this with its dual-number type to get derivatives, so the stored doubles are
    // lifted to T before they are used.
    template <typename T> bool operator()(const T *const p, T *residual) const
    {
        const T x[3] = {T(v[0]), T(v[1]), T(v[2])};
        const T y[3] = {T(v[3]), T(v[4]), T(v[5])};
        T u[3], w[3];
        for (int r = 0; r < 3; ++r) {
            u[r] = p[3 * r] * x[0] + p[3 * r + 1] * x[1] + p[3 * r + 2] * x[2];
            // This is E^T y, so p is read down its columns with stride 3, while u above reads
            // along its rows.
            w[r] = p[r] * y[0] + p[3 + r] * y[1] + p[6 + r] * y[2];
        }
        const T a = y[0] * u[0] + y[1] * u[1] + y[2] * u[2];
        const T den = u[0] * u[0] + u[1] * u[1] + u[2] * u[2] + w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
        // Ceres squares the residual once more in its cost, so a pair pulls with the square of its
        // epipolar error.
        residual[0] = a * a / den;
        return true;
    }

    double v[6];
};

} // namespace

// Scaling E changes numerator and denominator alike, so the scale and sign of E do not matter.
// Example: with E the cross-product matrix of (1, 0, 0), x = (0, 0, 1) and y = (0, 0.01, 1), a is
// -0.01 and the denominator 2.0001, which gives about 0.00005 and passes the gate of 0.0002.
double EpipolarError(const Matrix3 &E, double x0, double x1, double x2, double y0, double y1, double y2)
{
    double u[3], w[3];
    for (int r = 0; r < 3; ++r) {
        u[r] = E.At(r, 0) * x0 + E.At(r, 1) * x1 + E.At(r, 2) * x2;
        w[r] = E.At(0, r) * y0 + E.At(1, r) * y1 + E.At(2, r) * y2;
    }
    const double a = y0 * u[0] + y1 * u[1] + y2 * u[2];
    return a * a / (u[0] * u[0] + u[1] * u[1] + u[2] * u[2] + w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

double EpipolarError(const Matrix3 &E, const DenseMatrix &X, const DenseMatrix &Y, int i)
{
    return EpipolarError(E, X.Get(i, 0), X.Get(i, 1), X.Get(i, 2), Y.Get(i, 0), Y.Get(i, 1), Y.Get(i, 2));
}

Matrix3 EssentialMatrixFromRays(const DenseMatrix &X, const DenseMatrix &Y)
{
    const int m = X.Rows();
    if (m < 9) {
        std::fputs("Not enough points to compute essential matrix", stdout);
        return Matrix3();
    }
    Eigen::MatrixXd A(m, 9);
    for (int i = 0; i < m; ++i) {
        const double x1 = X.Get(i, 0), y1 = X.Get(i, 1), z1 = X.Get(i, 2);
        const double x2 = Y.Get(i, 0), y2 = Y.Get(i, 1), z2 = Y.Get(i, 2);
        // The factor of E(r, c) in y^T E x is y[r] * x[c]; these nine products follow the row
        // order in which the solution is unpacked below.
        A.row(i) << x1 * x2, y1 * x2, z1 * x2, x1 * y2, y1 * y2, z1 * y2, x1 * z2, y1 * z2, z1 * z2;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
    // Singular values come in decreasing order, so the last column of V is the unit vector that
    // makes |A e| smallest.
    const Eigen::VectorXd e = svd.matrixV().col(8);
    Matrix3 E;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            E.At(r, c) = e[3 * r + c];
    return E;
}

Matrix3 ProjectToEssential(const Matrix3 &E)
{
    const Eigen::JacobiSVD<Mat3> svd(toEigen(E), Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Vector3d s = svd.singularValues();
    // Singular values (3, 1, 0.2), for example, become (2, 2, 0).
    const double mean = (s[0] + s[1]) / 2.0;
    return fromEigen(svd.matrixU() * Eigen::Vector3d(mean, mean, 0.0).asDiagonal() * svd.matrixV().transpose());
}

int CountEssentialInliers(const DenseMatrix &X, const DenseMatrix &Y, const Matrix3 &E, double threshold)
{
    int count = 0;
    for (int i = 0; i < X.Rows(); ++i)
        if (EpipolarError(E, X, Y, i) <= threshold)
            ++count;
    return count;
}

EssentialDecomposition DecomposeEssential(const Matrix3 &E)
{
    const Eigen::JacobiSVD<Mat3> svd(toEigen(E), Eigen::ComputeFullU | Eigen::ComputeFullV);
    Mat3 U = svd.matrixU(), V = svd.matrixV();
    // The third singular value of an essential matrix is zero, so flipping the third column of U
    // or V leaves the product unchanged. It makes both determinants positive, without which R1 and
    // R2 could come out as reflections.
    if (U.determinant() < 0)
        U.col(2) = -U.col(2);
    if (V.determinant() < 0)
        V.col(2) = -V.col(2);
    Mat3 W;
    W << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    const Matrix3 R1 = fromEigen(U * W * V.transpose()), R2 = fromEigen(U * W.transpose() * V.transpose());
    EssentialDecomposition d;
    d.rotations[0] = d.rotations[1] = R1;
    d.rotations[2] = d.rotations[3] = R2;
    for (int k = 0; k < 3; ++k) {
        // Slots 0 and 2 get t, slots 1 and 3 get -t. The column has unit length: E fixes the
        // direction of the translation but not its size.
        d.translations[0][k] = d.translations[2][k] = U(k, 2);
        d.translations[1][k] = d.translations[3][k] = -U(k, 2);
    }
    return d;
}

// The pairs are chosen once, under the E passed in, and stay fixed while the solver moves p. The
// caller's second pass therefore selects afresh under the improved matrix.
Matrix3 RefineEssentialMatrix(Matrix3 &E, DenseMatrix raysA, DenseMatrix raysB, double threshold)
{
    double p[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p[3 * r + c] = E.At(r, c);
    ceres::Problem problem;
    int blocks = 0;
    for (int i = 0; i < raysA.Rows(); ++i) {
        // The negated form also skips an error that is not a number, which would otherwise spoil
        // the whole cost.
        if (!(threshold > EpipolarError(E, raysA, raysB, i)))
            continue;
        const double x[3] = {raysA.Get(i, 0), raysA.Get(i, 1), raysA.Get(i, 2)};
        const double y[3] = {raysB.Get(i, 0), raysB.Get(i, 1), raysB.Get(i, 2)};
        // The problem takes ownership of the cost function, and that of the functor, so nothing is
        // deleted here. All blocks share p, which must outlive the solve.
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<CostFunctor, 1, 9>(new CostFunctor(x, y)), nullptr, p);
        ++blocks;
    }
    if (blocks > 0) {
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_QR;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            E.At(r, c) = p[3 * r + c];
    return E;
}

void MatchesToRayTables(const MatchPoints &matches, int n, const Camera &cameraA, const Camera &cameraB, DenseMatrix &X,
                        DenseMatrix &Y)
{
    X.Resize(n, 3);
    Y.Resize(n, 3);
    const auto store = [](DenseMatrix &table, int i, double x, double y, double z) {
        // The epipolar error depends on the lengths of the rays, so they are brought to unit
        // length for one threshold to mean the same in each row.
        const double len = std::sqrt(x * x + y * y + z * z);
        *table.At(i, 0) = x / len;
        *table.At(i, 1) = y / len;
        *table.At(i, 2) = z / len;
    };
    for (int i = 0; i < n; ++i) {
        double x, y, z;
        cameraA.ImageToPoint(matches.X1(i), matches.Y1(i), x, y, z);
        store(X, i, x, y, z);
        cameraB.ImageToPoint(matches.X2(i), matches.Y2(i), x, y, z);
        store(Y, i, x, y, z);
    }
}

std::vector<int> EssentialMatrixFilter(const MatchPoints &matches, int n, const Camera &cameraA, const Camera &cameraB,
                                       DenseMatrix &model, int &inlierCount)
{
    n = matches.Usable(n);
    std::vector<int> kept;
    // This return leaves model and inlierCount as the caller set them.
    if (n < 1)
        return kept;
    Camera a(cameraA), b(cameraB);
    a.Update(0);
    b.Update(0);
    DenseMatrix X, Y;
    MatchesToRayTables(matches, n, a, b, X, Y);

    DenseMatrix X9(9, 3), Y9(9, 3);
    SampleDraws draws(0);
    Matrix3 best;
    // Starting at -1 lets the first sample win even with no inliers, so best is assigned in any
    // case.
    int bestCount = -1;
    for (int it = 0; it < 2000; ++it) {
        for (int k = 0; k < 9; ++k) {
            const int r = draws.Next() % n;
            for (int c = 0; c < 3; ++c) {
                *X9.At(k, c) = X.Get(r, c);
                *Y9.At(k, c) = Y.Get(r, c);
            }
        }
        const Matrix3 E = ProjectToEssential(EssentialMatrixFromRays(X9, Y9));
        const int c = CountEssentialInliers(X, Y, E, kEssentialThreshold);
        if (c > bestCount) {
            bestCount = c;
            best = E;
        }
    }
    // The count belongs to the best sample before refinement, so it can differ from the size of
    // the returned list.
    inlierCount = bestCount;
    for (int pass = 0; pass < 2; ++pass)
        best = ProjectToEssential(RefineEssentialMatrix(best, X, Y, kEssentialThreshold));

    const EssentialDecomposition d = DecomposeEssential(best);
    double scores[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const double e = EpipolarError(best, X, Y, i);
        if (!(e <= kEssentialThreshold))
            continue;
        kept.push_back(i);
        const double yv[3] = {Y.Get(i, 0), Y.Get(i, 1), Y.Get(i, 2)};
        const double yl = std::sqrt(yv[0] * yv[0] + yv[1] * yv[1] + yv[2] * yv[2]);
        // Each candidate is scored by how far R x lies from y, both at unit length, summed over
        // the kept matches. The translation is left out, which suits scenes where the turn of the
        // camera dominates.
        for (int k = 0; k < 4; ++k) {
            double rx[3];
            for (int r = 0; r < 3; ++r)
                rx[r] = d.rotations[k].At(r, 0) * X.Get(i, 0) + d.rotations[k].At(r, 1) * X.Get(i, 1)
                    + d.rotations[k].At(r, 2) * X.Get(i, 2);
            const double rl = std::sqrt(rx[0] * rx[0] + rx[1] * rx[1] + rx[2] * rx[2]);
            double s = 0.0;
            for (int r = 0; r < 3; ++r) {
                const double diff = yv[r] / yl - rx[r] / rl;
                s += diff * diff;
            }
            scores[k] += std::sqrt(s);
        }
    }
    int chosen = 0;
    // Slots 0 and 1 share a rotation, as do 2 and 3, so their scores tie; the strict comparison
    // then settles on slot 0 or 2. With nothing kept, slot 0 stays.
    for (int k = 1; k < 4; ++k)
        if (scores[k] < scores[chosen])
            chosen = k;
    model.Resize(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            *model.At(r, c) = d.rotations[chosen].At(r, c);
    return kept;
}
