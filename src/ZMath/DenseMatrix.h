#pragma once
// DenseMatrix: the general matrix of doubles. Elements live in one heap array,
// column by column (element (r, c) at data[r + c * rows]). Value semantics:
// copies always copy the elements, nothing is shared.
//
// Operations do not check their arguments beyond what keeps memory safe:
// degenerate input gives infinite or not-a-number values by the floating-point
// rules (test with IsFinite). The only failure that leaves an operation is
// std::bad_alloc (also for dimensions whose element count does not fit in a
// 32-bit signed integer).
#include <cstdint>

class Matrix3;

class DenseMatrix
{
public:
    DenseMatrix() = default;
    DenseMatrix(int rows, int cols);
    DenseMatrix(const DenseMatrix &other);
    DenseMatrix(DenseMatrix &&other) noexcept;
    explicit DenseMatrix(const Matrix3 &m);
    ~DenseMatrix();

    DenseMatrix &operator=(const DenseMatrix &other);
    DenseMatrix &operator=(DenseMatrix &&other) noexcept;
    DenseMatrix &operator=(const Matrix3 &m);

    // Releases the storage and allocates rows x cols zeros.
    void Resize(int rows, int cols);
    // Sets the dimensions only; rows x cols must stay within the allocation.
    void Reshape(int rows, int cols);
    // Stacks the columns into one column vector.
    void Flatten();

    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    // Number of elements held (rows x cols).
    int Count() const { return m_rows * m_cols; }

    double *At(int row, int col) { return m_data + row + col * m_rows; }
    const double *At(int row, int col) const { return m_data + row + col * m_rows; }
    double Get(int row, int col) const { return m_data[row + col * m_rows]; }
    double *Data(int index = 0) { return m_data + index; }
    const double *Data(int index = 0) const { return m_data + index; }
    double Value(int index) const { return m_data[index]; }

    // Blocks (ranges inclusive).
    DenseMatrix SubMatrix(int r0, int r1, int c0, int c1) const;
    DenseMatrix Row(int r) const;
    DenseMatrix Column(int c) const;
    void SetSubMatrix(const DenseMatrix &block, int r, int c);
    void Zero();
    void SetIdentity();

    // Arithmetic. Element-wise operations run over A's elements; where B holds
    // fewer elements than A the missing ones count as not-a-number.
    friend DenseMatrix operator+(const DenseMatrix &a, const DenseMatrix &b);
    friend DenseMatrix operator-(const DenseMatrix &a, const DenseMatrix &b);
    // Plain product, accumulated in increasing k; a product whose inner
    // dimensions differ stays zero-filled.
    friend DenseMatrix operator*(const DenseMatrix &a, const DenseMatrix &b);
    DenseMatrix Transposed() const;
    void Transpose();
    DenseMatrix Negated() const;
    DenseMatrix Scaled(double s) const;
    static DenseMatrix ElementProduct(const DenseMatrix &a, const DenseMatrix &b);
    static DenseMatrix ElementQuotient(const DenseMatrix &a, const DenseMatrix &b);
    static DenseMatrix ElementPower(const DenseMatrix &a, double e);

    // Reductions and norms.
    DenseMatrix ColumnSums() const;
    DenseMatrix RowSums() const;
    double Sum() const;
    static double Dot(const DenseMatrix &a, const DenseMatrix &b);
    // Euclidean norm of the first column.
    double Norm() const;
    DenseMatrix Normalized() const;
    // Transpose times the matrix.
    DenseMatrix Gram() const;

    // Homogeneous coordinates.
    DenseMatrix ToHomogeneous() const;
    DenseMatrix FromHomogeneous() const;
    // Each column (a, b, c, ...) becomes (a/n, b/n, c/n, 0, ...), n = |(a, b)|
    // rounded to single precision. Rows beyond the third come out 0.
    DenseMatrix NormalizeColumns2D() const;

    bool IsFinite() const;

    // Full SVD through LAPACK dgesvd: this = U * S * VT, U m x m, S m x n with
    // the singular values on the diagonal, largest first, VT n x n.
    void Svd(DenseMatrix &U, DenseMatrix &S, DenseMatrix &VT) const;

    // SVDs through the module's own decomposition (this = u * w * v^T, v not
    // transposed). SvdThin and SvdPadded need rows >= cols; with fewer rows
    // they decompose the transpose as SvdThinSorted does, unsorted.
    void SvdThin(DenseMatrix &u, DenseMatrix &w, DenseMatrix &v) const;
    void SvdThinSorted(DenseMatrix &u, DenseMatrix &w, DenseMatrix &v) const;
    void SvdPadded(DenseMatrix &u, DenseMatrix &w, DenseMatrix &v) const;
    // Sorts the diagonal of w largest first and permutes the columns of this
    // (U) and of v alike.
    void SortSvdDescending(DenseMatrix &w, DenseMatrix &v);

    // Products through the maths kernel layer.
    static DenseMatrix ProductGemm(const DenseMatrix &a, const DenseMatrix &b);
    static DenseMatrix ElementProductMkl(const DenseMatrix &a, const DenseMatrix &b);
    // Number of elements differing by more than 0.001 (single precision,
    // widened); -1 when the shapes differ.
    static double CountDifferences(const DenseMatrix &a, const DenseMatrix &b);

    // Gaussian elimination with partial pivoting; A (n x n) and b (n x 1) are
    // overwritten with the eliminated system. No singularity test.
    static DenseMatrix Solve(DenseMatrix &A, DenseMatrix &b);
    // 3 x 3 inverse by cofactors (non-finite for a singular matrix).
    static DenseMatrix Inverse3x3(const DenseMatrix &m);

private:
    void allocate(int rows, int cols);
    void release();

    double *m_data = nullptr;
    int m_rows = 0;
    int m_cols = 0;
};

// Cross product of the first three elements of two vectors (3 x 1).
DenseMatrix Cross(const DenseMatrix &a, const DenseMatrix &b);
