/*
 * Implements fixed-size 3 x 3 algebra in which each operation builds its result in a fresh matrix
 * and returns or assigns it, leaving the operands untouched while they are read. Storage runs
 * column by column, which lets values pass to and from DenseMatrix and dgesvd without reordering.
 * The rank-2 approximation uses the product and transpose defined here to reassemble the factors.
 */
#include "ZMath/Matrix3.h"
#include "ZMath/DenseMatrix.h"
#include "zmkl/zmkl.h"

#include <cmath>
#include <cstring>

Matrix3::Matrix3() { std::memset(m_v, 0, sizeof(m_v)); }

Matrix3::Matrix3(const DenseMatrix &m) { Assign(m); }

void Matrix3::Assign(const DenseMatrix &m)
{
    // Only the element count matters, not the shape of m: from a 4 x 4 matrix, element (3, 0)
    // lands at (0, 1).
    const int n = m.Count() < 9 ? (m.Count() > 0 ? m.Count() : 0) : 9;
    for (int i = 0; i < 9; ++i)
        m_v[i] = i < n ? m.Value(i) : 0.0;
}

void Matrix3::SetIdentity()
{
    std::memset(m_v, 0, sizeof(m_v));
    m_v[0] = m_v[4] = m_v[8] = 1.0;
}

Matrix3 operator*(const Matrix3 &a, const Matrix3 &b)
{
    Matrix3 c;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            c.At(row, col) = a.At(row, 0) * b.At(0, col) + a.At(row, 1) * b.At(1, col) + a.At(row, 2) * b.At(2, col);
    return c;
}

Matrix3 Matrix3::Transposed() const
{
    Matrix3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.At(c, r) = At(r, c);
    return t;
}

Matrix3 Matrix3::Inverse() const
{
    Matrix3 inv;
    const double a = At(0, 0), b = At(0, 1), c = At(0, 2);
    const double d = At(1, 0), e = At(1, 1), f = At(1, 2);
    const double g = At(2, 0), h = At(2, 1), i = At(2, 2);
    // cRC is the entry for row R and column C of the adjugate, so the cofactors are already
    // transposed.
    const double c00 = e * i - f * h, c01 = c * h - b * i, c02 = b * f - c * e;
    const double c10 = f * g - d * i, c11 = a * i - c * g, c12 = c * d - a * f;
    const double c20 = d * h - e * g, c21 = b * g - a * h, c22 = a * e - b * d;
    const double det = a * c00 + b * c10 + c * c20;
    // This stops only an exact zero or a non-finite determinant. One as small as 1e-310 passes,
    // but its reciprocal overflows, and the finiteness loop at the end then returns the zero
    // matrix.
    if (det == 0.0 || !std::isfinite(det))
        return inv;
    const double r = 1.0 / det;
    Matrix3 out;
    out.At(0, 0) = c00 * r;
    out.At(0, 1) = c01 * r;
    out.At(0, 2) = c02 * r;
    out.At(1, 0) = c10 * r;
    out.At(1, 1) = c11 * r;
    out.At(1, 2) = c12 * r;
    out.At(2, 0) = c20 * r;
    out.At(2, 1) = c21 * r;
    out.At(2, 2) = c22 * r;
    for (double v : out.m_v)
        if (!std::isfinite(v))
            return inv;
    return out;
}

bool Matrix3::ClosestRank2(Matrix3 &rank2, Matrix3 &vt, Matrix3 &u) const
{
    // dgesvd of M^T: the nine values of M read row by row.
    double a[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[c + 3 * r] = At(r, c);
    double s[3] = {0, 0, 0};
    double ul[9] = {0}, vtl[9] = {0};
    // 150 is the length DenseMatrix::Svd computes for a 3 x 3 matrix, and it must match the last
    // argument of the call.
    double work[150];
    const int info = zmkl::dgesvd('a', 'a', 3, 3, a, 3, s, ul, 3, vtl, 3, work, 150);
    // M^T = Ul * S * VTl, so M = VTl^T * S * Ul^T.
    Matrix3 ulm, vtlm;
    std::memcpy(ulm.m_v, ul, sizeof(ul));
    std::memcpy(vtlm.m_v, vtl, sizeof(vtl));
    vt = ulm.Transposed();
    u = vtlm.Transposed();
    Matrix3 d;
    // dgesvd returns the singular values largest first, so leaving out s[2] drops the smallest.
    // With values 5, 2 and 0.1, the result differs from M by 0.1 in the Frobenius norm.
    d.At(0, 0) = s[0];
    d.At(1, 1) = s[1];
    rank2 = (u * d) * vt;
    return info == 0;
}
