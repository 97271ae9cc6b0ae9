#pragma once
// The two sparse matrix types of the bundle-adjustment solvers and their
// direct solve. Both hand the maths kernel one-based compressed rows:
// values (row after row, ascending columns), ja (one-based columns) and ia
// (rows + 1 one-based row starts, ia[rows] = entries + 1), all three from
// the kernel's 128-byte aligned allocator.
#include <QCoreApplication>

class DenseMatrix;

// A matrix held only as compressed rows, with products through the sparse
// kernel, a damping update on the diagonal and a solve that throws on failure.
class ZSparse_Core
{
    Q_DECLARE_TR_FUNCTIONS(ZSparse_Core)
public:
    ZSparse_Core() = default;
    ZSparse_Core(const ZSparse_Core &) = delete;
    ZSparse_Core &operator=(const ZSparse_Core &) = delete;
    ~ZSparse_Core();

    // Solves A x = b (A real unsymmetric, or symmetric indefinite from its
    // upper triangle when the symmetric flag is set); b and x hold the
    // matrix order. Throws ZException naming the failed solver phase.
    void Solve(double *b, double *x) const;
    // The silent form of ZSparse_Rows::SolveOnce on this matrix's arrays:
    // returns the solver's error number (0 on success).
    [[nodiscard]] int SolveOnce(double *b, double *x, bool symmetric, bool solutionInB) const;
    // this = op(A) * B (op(A) = A^T when A is flagged transposed).
    void SetProduct(const ZSparse_Core &A, const ZSparse_Core &B);
    // y = alpha * op(this) * x + beta * y; y is resized (zero-filled) when it
    // has no storage or another row count.
    void MultiplyVector(const DenseMatrix &x, DenseMatrix &y, double alpha, double beta) const;
    // this = this + value * I; the matrix must be square. Diagonal entries
    // stay stored afterwards, also when they become 0.
    void AddScaledIdentity(double value);
    // Same operation under the other name some callers use.
    void SetScaledIdentity(double value) { AddScaledIdentity(value); }
    // Frees the arrays; rows and cols keep their values.
    void Clear();
    // Frees the arrays and takes fresh ones for a rows x cols matrix of
    // count entries (their values, columns and row starts left to fill),
    // neither transposed nor symmetric.
    void Reserve(int rows, int cols, long long count);

    bool transposed = false;
    int symmetric = 0;
    int rows = 0;
    int cols = 0;
    int nnz = 0;
    int iaLength = 0;
    double *values = nullptr;
    int *ja = nullptr;
    int *ia = nullptr;
};
