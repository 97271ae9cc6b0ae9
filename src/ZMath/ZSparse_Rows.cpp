/*
 * Collects matrix elements in one ordered map per row and turns them into one-based compressed
 * rows. setUp chooses fixed or growable mode by pointing accessor at the matching function, and At
 * calls through it. Compress writes this object's own arrays, which SolveOnce then reads, while
 * ToCore writes a separate ZSparse_Core. Elements changed through At reach the solver only after
 * another Compress.
 */
#include "ZMath/ZSparse_Rows.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/ZSparseSolve.h"
#include "ZTools/ZException.h"
#include "zmkl/zmkl.h"

#include <limits>
#include <new>

ZSparse_Rows::ZSparse_Rows(int rowCount, int colCount) { setUp(rowCount, colCount); }

ZSparse_Rows::~ZSparse_Rows() { releaseAll(); }

// Overwrites rowMaps without freeing it, so an existing table must go through releaseAll first. In
// growable mode colCount is ignored and cols starts at 0.
void ZSparse_Rows::setUp(int rowCount, int colCount)
{
    if (rowCount < 0)
        throw std::bad_array_new_length();
    if (rowCount != 0) {
        rowMaps = new std::map<int, double>[std::size_t(rowCount)];
        rows = rowCount;
        cols = colCount;
        rowCapacity = 0;
        accessor = &ZSparse_Rows::fixedAt;
    } else {
        rowMaps = new std::map<int, double>[8];
        rows = 0;
        cols = 0;
        rowCapacity = 8;
        accessor = &ZSparse_Rows::growableAt;
    }
}

void ZSparse_Rows::releaseAll()
{
    delete[] rowMaps;
    rowMaps = nullptr;
    ZSparseSolve::freeArrays(values, ja, ia);
    transposed = false;
    symmetric = 0;
    nnz = 0;
    iaCapacity = 0;
}

void ZSparse_Rows::Clear()
{
    releaseAll();
    rows = 0;
    cols = 0;
    rowCapacity = 0;
    // Without an accessor At throws, until SetFromDense sets up a new table.
    accessor = nullptr;
}

double &ZSparse_Rows::At(int i, int j)
{
    if (!accessor)
        throw ZException(tr("Sparse matrix index out of range"), ZLOC("ZMath", 21));
    return (this->*accessor)(i, j);
}

double &ZSparse_Rows::fixedAt(int i, int j)
{
    // The swap keeps a symmetric matrix in its upper triangle: (5, 2) and (2, 5) are the same
    // element.
    if (symmetric && j < i)
        std::swap(i, j);
    if (i < 0 || j < 0 || i >= rows)
        throw ZException(tr("Sparse matrix index out of range"), ZLOC("ZMath", 21));
    // Even a plain read through At inserts the element, and a stored 0 counts as an entry in the
    // compressed rows. The reference survives later insertions, as map nodes do not move.
    return rowMaps[i][j];
}

double &ZSparse_Rows::growableAt(int i, int j)
{
    const int row = (symmetric && j < i) ? j : i;
    if (row < 0 || i < 0 || j < 0)
        throw ZException(tr("Sparse matrix index out of range"), ZLOC("ZMath", 21));
    // Tests the index as given, not the swapped one, so in a symmetric matrix the larger index of
    // a lower-triangle access also raises rows.
    if (i >= rows) {
        if (i >= rowCapacity) {
            // Index 20 at capacity 8 doubles to 16, then 32, and rows becomes 21. In long long the
            // doubling cannot overflow before it is capped to the int range.
            long long capacity = rowCapacity > 0 ? rowCapacity : 8;
            while (capacity <= i)
                capacity *= 2;
            if (capacity > std::numeric_limits<int>::max())
                capacity = std::numeric_limits<int>::max();
            auto *table = new std::map<int, double>[std::size_t(capacity)];
            // Swapping hands over the map nodes without copying, so references returned earlier by
            // At stay valid.
            for (int r = 0; r < rows; ++r)
                table[r].swap(rowMaps[r]);
            delete[] rowMaps;
            rowMaps = table;
            rowCapacity = int(capacity);
        }
        rows = i + 1;
    }
    return fixedAt(i, j);
}

int ZSparse_Rows::Size() const { return transposed ? cols : rows; }

int ZSparse_Rows::Compress()
{
    long long count = 0;
    for (int i = 0; i < rows; ++i)
        count += static_cast<long long>(rowMaps[i].size());
    // The largest int itself is refused too, because the closing row start is count + 1 and must
    // fit an int.
    if (count >= std::numeric_limits<int>::max())
        throw std::bad_array_new_length();
    if (rows + 1 != iaCapacity) {
        zmkl::mkl_free(ia);
        ia = nullptr;
        // The size is zeroed before the allocation, so that after an exception the next Compress
        // does not take the null array for a usable one. The same holds for nnz below.
        iaCapacity = 0;
        ia = ZSparseSolve::alignedArray<int>(static_cast<long long>(rows) + 1);
        iaCapacity = rows + 1;
    }
    if (count != nnz) {
        zmkl::mkl_free(ja);
        zmkl::mkl_free(values);
        ja = nullptr;
        values = nullptr;
        nnz = 0;
        ja = ZSparseSolve::alignedArray<int>(count);
        values = ZSparseSolve::alignedArray<double>(count);
        nnz = count;
    }
    // Rows with columns {0, 2} and {1} give ia = 1, 3, 4, ja = 1, 3, 2 and the return value 4. The
    // map order supplies the ascending columns.
    int c = 1;
    for (int i = 0; i < rows; ++i) {
        ia[i] = c;
        for (const auto &entry : rowMaps[i]) {
            values[c - 1] = entry.second;
            ja[c - 1] = entry.first + 1;
            ++c;
        }
    }
    ia[rows] = c;
    return c;
}

int ZSparse_Rows::ToCore(ZSparse_Core &out) const
{
    out.Clear();
    long long count = 0;
    for (int i = 0; i < rows; ++i)
        count += static_cast<long long>(rowMaps[i].size());
    if (count >= std::numeric_limits<int>::max())
        throw std::bad_array_new_length();
    out.Reserve(rows, cols, count);
    // Must follow Reserve, which resets the flag. The transposed flag is not carried over.
    out.symmetric = symmetric;
    int c = 1;
    for (int i = 0; i < rows; ++i) {
        out.ia[i] = c;
        for (const auto &entry : rowMaps[i]) {
            out.values[c - 1] = entry.second;
            out.ja[c - 1] = entry.first + 1;
            ++c;
        }
    }
    out.ia[rows] = c;
    return c;
}

int ZSparse_Rows::SetFromDense(const DenseMatrix &m)
{
    // Also clears the symmetric flag, so each element is stored where m has it. An m without rows
    // leaves the matrix in growable mode.
    releaseAll();
    setUp(m.Rows(), m.Cols());
    for (int i = 0; i < m.Rows(); ++i)
        for (int j = 0; j < m.Cols(); ++j) {
            const double v = m.Get(i, j);
            if (v != 0.0) // true for NaN, false for -0
                At(i, j) = v;
        }
    return Compress();
}

// The argument symmetricType selects the solver's matrix type; the symmetric member is not read.
int ZSparse_Rows::SolveOnce(double *b, double *x, bool symmetricType, bool solutionInB)
{
    return ZSparseSolve::runOnce(rows, symmetricType, values, ia, ja, b, x, solutionInB);
}
