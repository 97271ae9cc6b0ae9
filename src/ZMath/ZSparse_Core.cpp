/*
 * Implements the sparse matrix that exists only as compressed rows and leaves the arithmetic to
 * the maths kernel. Products and the diagonal update build their result in new arrays, in one
 * kernel pass that counts entries and one that fills them, and replace the old arrays only at the
 * end. Solving hands the arrays to ZSparseSolve. Row starts are one-based, so the entry count is
 * the last row start minus 1.
 */
#include "ZMath/ZSparse_Core.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/ZSparseSolve.h"
#include "ZTools/ZException.h"
#include "zmkl/zmkl.h"
#include "zmkl/zmkl_sparse.h"

#include <limits>
#include <new>

namespace {

// Also serves as the error for a non-zero kernel status, not just for sizes that differ.
void sizeMismatch() { throw ZException(ZSparse_Core::tr("Sparse matrix sizes do not match"), ZLOC("ZMath", 20)); }

} // namespace

ZSparse_Core::~ZSparse_Core() { Clear(); }

void ZSparse_Core::Clear()
{
    ZSparseSolve::freeArrays(values, ja, ia);
    transposed = false;
    symmetric = 0;
    nnz = 0;
    iaLength = 0;
}

void ZSparse_Core::Reserve(int newRows, int newCols, long long count)
{
    Clear();
    rows = newRows;
    cols = newCols;
    // The sum is formed in long long so that the largest int row count cannot overflow;
    // alignedArray then rejects it. If a later allocation throws, the arrays already taken stay in
    // the members and are freed by the next Clear() or the destructor.
    ia = ZSparseSolve::alignedArray<int>(static_cast<long long>(newRows) + 1);
    ja = ZSparseSolve::alignedArray<int>(count);
    values = ZSparseSolve::alignedArray<double>(count);
    iaLength = newRows + 1;
    // The cast loses nothing, since alignedArray has already refused a count beyond the int range.
    nnz = int(count);
}

void ZSparse_Core::Solve(double *b, double *x) const
{
    const ZSparseSolve::Result r = ZSparseSolve::run(rows, symmetric != 0, values, ia, ja, b, x, false);
    if (r.error == 0)
        return;
    // The failed phase picks the message and the error location; the solver's own number goes into
    // the text.
    switch (r.phase) {
    case 11: throw ZException(tr("PARDISO error during symbolic factorization: %1").arg(r.error), ZLOC("ZMath", 10));
    case 22: throw ZException(tr("PARDISO error during numerical factorization: %1").arg(r.error), ZLOC("ZMath", 11));
    default: throw ZException(tr("PARDISO error during solution: %1").arg(r.error), ZLOC("ZMath", 12));
    }
}

int ZSparse_Core::SolveOnce(double *b, double *x, bool symmetricType, bool solutionInB) const
{
    return ZSparseSolve::runOnce(rows, symmetricType, values, ia, ja, b, x, solutionInB);
}

void ZSparse_Core::SetProduct(const ZSparse_Core &A, const ZSparse_Core &B)
{
    // The kernel reads B with A's inner dimension as its row count.
    const int inner = A.transposed ? A.rows : A.cols;
    if (B.rows != inner || !A.ia || !B.ia)
        sizeMismatch();
    const int outRows = A.transposed ? A.cols : A.rows;
    const int outCols = B.cols;
    const char *op = A.transposed ? "T" : "N";
    // Built aside, so that A or B may be this matrix.
    double *newValues = nullptr;
    int *newJa = nullptr;
    // Allocated before the try block, as nothing else is held yet that would need freeing.
    int *newIa = ZSparseSolve::alignedArray<int>(static_cast<long long>(outRows) + 1);
    int count = 0;
    try {
        // Request 1 fills only newIa. Its last element gives the size of the other two arrays,
        // which request 2 then fills.
        int status = zmkl::dcsrmultcsr(op, 1, 0, A.rows, A.cols, B.cols, A.values, A.ja, A.ia, B.values, B.ja, B.ia,
                                       nullptr, nullptr, newIa, 0);
        if (status == 0) {
            count = newIa[outRows] - 1;
            newValues = ZSparseSolve::alignedArray<double>(count);
            newJa = ZSparseSolve::alignedArray<int>(count);
            status = zmkl::dcsrmultcsr(op, 2, 0, A.rows, A.cols, B.cols, A.values, A.ja, A.ia, B.values, B.ja, B.ia,
                                       newValues, newJa, newIa, count);
        }
        if (status != 0)
            sizeMismatch();
    } catch (...) {
        ZSparseSolve::freeArrays(newValues, newJa, newIa);
        throw;
    }
    // Nothing can throw from here on, so a failure above leaves this matrix as it was. Clear()
    // also drops both flags: the product is stored untransposed and as a general matrix.
    Clear();
    rows = outRows;
    cols = outCols;
    values = newValues;
    ja = newJa;
    ia = newIa;
    iaLength = outRows + 1;
    nnz = count;
}

void ZSparse_Core::MultiplyVector(const DenseMatrix &x, DenseMatrix &y, double alpha, double beta) const
{
    const int length = transposed ? cols : rows;
    const int needX = transposed ? rows : cols;
    // A matrix without rows may have a null ia; x may be longer than needed, but not shorter.
    if (x.Count() < needX || (rows > 0 && !ia))
        sizeMismatch();
    // A y of the right shape keeps its contents, which enter the result through beta. After a
    // resize it is zero, so beta has no effect.
    if (!y.Data() || y.Rows() != length || y.Cols() < 1)
        y.Resize(length, 1);
    // The descriptor means a general matrix with one-based indices. The kernel takes row starts
    // and row ends separately; ia + 1 serves as the ends because each row ends where the next
    // begins.
    const int status = zmkl::dcsrmv(transposed ? "T" : "N", rows, cols, alpha, "G**F", values, ja, ia,
                                    ia ? ia + 1 : nullptr, x.Data(), beta, y.Data());
    if (status != 0)
        sizeMismatch();
}

// Both flags stay valid: the identity equals its transpose, and its diagonal lies within the upper
// triangle of a symmetric matrix.
void ZSparse_Core::AddScaledIdentity(double value)
{
    if (rows != cols || (rows > 0 && !ia))
        sizeMismatch();
    const int n = rows;
    // D = value * I in compressed rows, from its one diagonal.
    double *dvalues = ZSparseSolve::alignedArray<double>(n);
    int *dja = nullptr, *dia = nullptr;
    double *diag = nullptr;
    double *cvalues = nullptr;
    int *cja = nullptr, *cia = nullptr;
    auto freeAll = [&] {
        zmkl::mkl_free(dvalues);
        zmkl::mkl_free(dja);
        zmkl::mkl_free(dia);
        zmkl::mkl_free(diag);
    };
    try {
        dja = ZSparseSolve::alignedArray<int>(n);
        dia = ZSparseSolve::alignedArray<int>(static_cast<long long>(n) + 1);
        diag = ZSparseSolve::alignedArray<double>(n);
        for (int i = 0; i < n; ++i)
            diag[i] = value;
        // Converts from diagonal to compressed rows with one-based indices. The last flag keeps
        // zeros, so D has exactly n entries even for value 0.
        const int job[6] = {1, 1, 0, 0, 0, 1};
        const int distance[1] = {0};
        int status = zmkl::dcsrdia(job, n, dvalues, dja, dia, diag, n, distance, 1);
        cia = ZSparseSolve::alignedArray<int>(static_cast<long long>(n) + 1);
        if (status == 0)
            status = zmkl::dcsradd("N", 1, 0, n, n, values, ja, ia, 1.0, dvalues, dja, dia, nullptr, nullptr, cia, 0);
        // The handler below catches only allocation failures, so this path frees everything itself
        // before it throws a ZException.
        if (status != 0) {
            zmkl::mkl_free(cia);
            freeAll();
            sizeMismatch();
        }
        // The sum holds the union of both patterns. For n = 2 with entries (0,0) and (0,1), adding
        // D gives cia = 1, 3, 4 and so 3 entries.
        const int count = cia[n] - 1;
        cvalues = ZSparseSolve::alignedArray<double>(count);
        cja = ZSparseSolve::alignedArray<int>(count);
        zmkl::dcsradd("N", 2, 0, n, n, values, ja, ia, 1.0, dvalues, dja, dia, cvalues, cja, cia, count);
        freeAll();
        ZSparseSolve::freeArrays(values, ja, ia);
        values = cvalues;
        ja = cja;
        ia = cia;
        nnz = count;
        iaLength = n + 1;
    } catch (const std::bad_alloc &) {
        // Also reached for a count that alignedArray refuses, as bad_array_new_length derives from
        // bad_alloc. The matrix still has its old arrays here.
        ZSparseSolve::freeArrays(cvalues, cja, cia);
        freeAll();
        throw;
    }
}
