#pragma once
// Matrix3: a fixed 3 x 3 matrix of doubles without heap storage. The nine
// values are stored column by column (element (r, c) at index r + 3c), the
// same order as a 3 x 3 DenseMatrix, so conversions copy them in order.
// Zero when constructed.

class DenseMatrix;

class Matrix3
{
public:
    Matrix3();
    // Takes the first nine values of m in storage order; values that m does
    // not hold are 0.
    Matrix3(const DenseMatrix &m);
    Matrix3(const Matrix3 &) = default;
    Matrix3 &operator=(const Matrix3 &) = default;

    void Assign(const DenseMatrix &m);

    double &At(int row, int col) { return m_v[row + 3 * col]; }
    double At(int row, int col) const { return m_v[row + 3 * col]; }
    double *Data() { return m_v; }
    const double *Data() const { return m_v; }

    void SetIdentity();

    friend Matrix3 operator*(const Matrix3 &a, const Matrix3 &b);
    Matrix3 Transposed() const;
    // The inverse, or the all-zero matrix when the matrix cannot be inverted
    // (zero or non-finite determinant, non-finite result).
    Matrix3 Inverse() const;

    // The nearest matrix of rank at most 2 (Frobenius norm) through LAPACK
    // dgesvd: rank2 = u * diag(s1, s2, 0) * vt. True when dgesvd succeeded;
    // the outputs are written in either case.
    bool ClosestRank2(Matrix3 &rank2, Matrix3 &vt, Matrix3 &u) const;

private:
    double m_v[9];
};
