/*
 * Estimates the 3 x 3 matrix that links two sets of matched points. Both estimators take the same
 * path: normalizeBoth checks and conditions the points, each match adds rows to a homogeneous
 * system A, nullVector gives its least-squares solution, and the two normalising transforms carry
 * that back to input coordinates. Input that fails the check ends in notANumber before a system is
 * built.
 */
#include "ZMath/TwoViewEstimators.h"
#include "ZMath/Transform2D.h"

#include <limits>

namespace {

bool usable(const DenseMatrix &P, const DenseMatrix &Q)
{
    return P.Rows() >= 3 && Q.Rows() >= 3 && Q.Cols() >= P.Cols();
}

// Both sets normalised, Q over its first N columns; not ok when the sets
// cannot be read as 3 x N points.
struct NormalizedSets
{
    bool ok = false;
    int n = 0;
    DenseMatrix P, Q;
    Matrix3 Tp, Tq;
};

NormalizedSets normalizeBoth(const DenseMatrix &P, const DenseMatrix &Q)
{
    NormalizedSets s;
    if (!usable(P, Q))
        return s;
    s.ok = true;
    s.n = P.Cols();
    NormalizePoints2D(P, s.P, s.Tp);
    // Surplus columns of Q are cut off first so that they have no influence on Tq.
    NormalizePoints2D(Q.Cols() == s.n ? Q : Q.SubMatrix(0, Q.Rows() - 1, 0, s.n - 1), s.Q, s.Tq);
    return s;
}

Matrix3 notANumber()
{
    Matrix3 m;
    for (int i = 0; i < 9; ++i)
        m.Data()[i] = std::numeric_limits<double>::quiet_NaN();
    return m;
}

// The right singular vector of the smallest singular value, as a 3 x 3
// matrix read row by row.
Matrix3 nullVector(const DenseMatrix &A)
{
    DenseMatrix U, S, VT;
    A.Svd(U, S, VT);
    Matrix3 m;
    // Row 8 of VT belongs to the smallest singular value because these come in descending order.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.At(r, c) = VT.Get(8, 3 * r + c);
    return m;
}

} // namespace

Matrix3 HomographyDlt(const DenseMatrix &P, const DenseMatrix &Q)
{
    const NormalizedSets sets = normalizeBoth(P, Q);
    if (!sets.ok)
        return notANumber();
    const int n = sets.n;
    const DenseMatrix &Pn = sets.P, &Qn = sets.Q;
    const Matrix3 &Tp = sets.Tp, &Tq = sets.Tq;
    DenseMatrix A(3 * n, 9);
    for (int k = 0; k < n; ++k) {
        const double p[3] = {Pn.Get(0, k), Pn.Get(1, k), Pn.Get(2, k)};
        const double u = Qn.Get(0, k), v = Qn.Get(1, k), t = Qn.Get(2, k);
        // The three rows state q x (H p) = 0, which removes the unknown scale of H p. Two of them
        // are independent, so four matches in general position fix H up to scale.
        for (int i = 0; i < 3; ++i) {
            *A.At(3 * k, 3 + i) = -t * p[i];
            *A.At(3 * k, 6 + i) = v * p[i];
            *A.At(3 * k + 1, i) = t * p[i];
            *A.At(3 * k + 1, 6 + i) = -u * p[i];
            *A.At(3 * k + 2, i) = -v * p[i];
            *A.At(3 * k + 2, 3 + i) = u * p[i];
        }
    }
    const Matrix3 Hn = nullVector(A);
    // Tq only scales by s and shifts, so its inverse is written out: with s = 2 and shift -6, x' =
    // 2x - 6 gives x = 0.5x' + 3.
    const double s = Tq.At(0, 0);
    Matrix3 TqInv;
    TqInv.At(0, 0) = 1.0 / s;
    TqInv.At(0, 2) = -Tq.At(0, 2) / s;
    TqInv.At(1, 1) = 1.0 / s;
    TqInv.At(1, 2) = -Tq.At(1, 2) / s;
    TqInv.At(2, 2) = 1.0;
    return (TqInv * Hn) * Tp;
}

Matrix3 FundamentalMatrixEightPoint(const DenseMatrix &P, const DenseMatrix &Q)
{
    const NormalizedSets sets = normalizeBoth(P, Q);
    if (!sets.ok)
        return notANumber();
    const int n = sets.n;
    const DenseMatrix &Pn = sets.P, &Qn = sets.Q;
    const Matrix3 &Tp = sets.Tp, &Tq = sets.Tq;
    DenseMatrix A(n, 9);
    for (int k = 0; k < n; ++k) {
        const double x = Pn.Get(0, k), y = Pn.Get(1, k);
        const double u = Qn.Get(0, k), v = Qn.Get(1, k);
        // The coefficients of q^T F p, in the row-by-row order in which nullVector reads F back.
        const double row[9] = {u * x, u * y, u, v * x, v * y, v, x, y, 1.0};
        for (int c = 0; c < 9; ++c)
            *A.At(k, c) = row[c];
    }
    DenseMatrix F(nullVector(A));
    // Rank 2: drop the smallest singular value.
    DenseMatrix U, S, VT;
    F.Svd(U, S, VT);
    *S.At(2, 2) = 0.0;
    F = DenseMatrix::ProductGemm(DenseMatrix::ProductGemm(U, S), VT);
    // (Tq q)^T Fn (Tp p) = 0 puts Tq in transposed, where the homography needs its inverse.
    return (Tq.Transposed() * Matrix3(F)) * Tp;
}
