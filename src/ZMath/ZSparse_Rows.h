#pragma once
#include "ZMath/ZSparse_Core.h"

#include <QCoreApplication>
#include <cstdint>
#include <map>

// A matrix assembled element by element in one ordered map per row, with
// compressed rows of its own and a one-call solve.
class ZSparse_Rows
{
    Q_DECLARE_TR_FUNCTIONS(ZSparse_Rows)
public:
    // rows > 0: fixed mode with rows x cols; rows 0: growable mode whose row
    // table doubles until a new row index fits.
    ZSparse_Rows(int rows = 0, int cols = 0);
    ZSparse_Rows(const ZSparse_Rows &) = delete;
    ZSparse_Rows &operator=(const ZSparse_Rows &) = delete;
    ~ZSparse_Rows();

    // Reference to element (i, j), inserted as 0 when absent; with the
    // symmetric flag (j, i) is used for j < i. Throws ZException for an index
    // outside the matrix (a negative index, or i >= rows in fixed mode).
    double &At(int i, int j);
    // cols when flagged transposed, else rows.
    int Size() const;
    // Refreshes the own compressed rows from the maps (arrays reused while
    // the row count and the number of entries stay); returns entries + 1.
    int Compress();
    // Fills out with fresh compressed rows of the maps; returns entries + 1.
    int ToCore(ZSparse_Core &out) const;
    void Clear();
    // Holds the non-zero elements of m (NaN counts as non-zero, -0 as zero);
    // returns entries + 1.
    int SetFromDense(const DenseMatrix &m);
    // Solves A x = b from the current compressed rows (Compress first), as
    // real symmetric indefinite (upper triangle) when symmetric is true, else
    // unsymmetric. With solutionInB the solution is written over b. Returns
    // the solver's error number, 0 on success; on failure the solution array
    // is filled with not-a-number so no stale value passes as a result.
    [[nodiscard]] int SolveOnce(double *b, double *x, bool symmetric, bool solutionInB);

    bool transposed = false;
    int symmetric = 0;
    int64_t nnz = 0;
    int iaCapacity = 0;
    int *ia = nullptr;
    int *ja = nullptr;
    double *values = nullptr;
    int rows = 0;
    int cols = 0;
    int rowCapacity = 0;
    std::map<int, double> *rowMaps = nullptr;

private:
    double &fixedAt(int i, int j);
    double &growableAt(int i, int j);
    void setUp(int rows, int cols);
    void releaseAll();

    double &(ZSparse_Rows::*accessor)(int, int) = nullptr;
};
