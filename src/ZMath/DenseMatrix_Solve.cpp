// Small dense solves: Gaussian elimination and the 3 x 3 inverse.
#include "ZMath/DenseMatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Forward elimination turns A into an upper triangle and applies the same steps to b, then x is
// filled from the last row upwards. For A = [0 2; 4 1] and b = (2, 6) the rows are swapped first,
// which gives x1 = 2 / 2 = 1 and x0 = (6 - 1) / 4 = 1.25.
DenseMatrix DenseMatrix::Solve(DenseMatrix &A, DenseMatrix &b)
{
    const int n = b.Rows();
    DenseMatrix x(n, 1);
    // A must hold n x n elements addressed with its own row count as stride;
    // a smaller A (or an empty b) has no solution that can be read safely.
    if (n == 0)
        return x;
    if (A.Rows() < n || A.Cols() < n || b.Cols() < 1) {
        for (int i = 0; i < n; ++i)
            *x.Data(i) = std::numeric_limits<double>::quiet_NaN();
        return x;
    }
    double *bv = b.Data();
    for (int i = 0; i < n; ++i) {
        int p = i;
        double best = std::fabs(A.Get(i, i));
        for (int r = i + 1; r < n; ++r) {
            const double v = std::fabs(A.Get(r, i));
            // The strict comparison keeps the upper row on a tie.
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (p != i) {
            // Columns left of i are already zero in both rows, so the swap can start at i.
            for (int c = i; c < n; ++c)
                std::swap(*A.At(i, c), *A.At(p, c));
            std::swap(bv[i], bv[p]);
        }
        const double pivot = A.Get(i, i);
        for (int r = i + 1; r < n; ++r) {
            // The factor must be read before the entry below the pivot is overwritten with zero.
            const double f = A.Get(r, i) / pivot;
            *A.At(r, i) = 0.0;
            for (int c = i + 1; c < n; ++c)
                *A.At(r, c) -= f * A.Get(i, c);
            bv[r] -= f * bv[i];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        double sum = bv[k];
        // Entries of x beyond k are already final because k runs downwards.
        for (int c = k + 1; c < n; ++c)
            sum -= A.Get(k, c) * x.Value(c);
        *x.Data(k) = sum / A.Get(k, k);
    }
    return x;
}

DenseMatrix DenseMatrix::Inverse3x3(const DenseMatrix &m)
{
    DenseMatrix inv(3, 3);
    // A larger matrix is accepted, but only its upper left 3 x 3 block is read.
    if (m.Rows() < 3 || m.Cols() < 3) {
        for (int i = 0; i < 9; ++i)
            *inv.Data(i) = std::numeric_limits<double>::quiet_NaN();
        return inv;
    }
    auto M = [&m](int r, int c) { return m.Get(r, c); };
    // These are the cofactors already transposed, with their signs folded into the order of the
    // differences, so adj[i][j] belongs at (i, j) of the inverse.
    double adj[3][3] = {
        {M(1, 1) * M(2, 2) - M(1, 2) * M(2, 1), M(0, 2) * M(2, 1) - M(0, 1) * M(2, 2),
         M(0, 1) * M(1, 2) - M(0, 2) * M(1, 1)},
        {M(1, 2) * M(2, 0) - M(1, 0) * M(2, 2), M(0, 0) * M(2, 2) - M(0, 2) * M(2, 0),
         M(0, 2) * M(1, 0) - M(0, 0) * M(1, 2)},
        {M(1, 0) * M(2, 1) - M(1, 1) * M(2, 0), M(0, 1) * M(2, 0) - M(0, 0) * M(2, 1),
         M(0, 0) * M(1, 1) - M(0, 1) * M(1, 0)},
    };
    // Expansion along the first row reuses the first column of adj. For diag(2, 4, 5), adj[0][0]
    // is 20 and det is 40, so the inverse starts with 0.5.
    const double det = M(0, 0) * adj[0][0] + M(0, 1) * adj[1][0] + M(0, 2) * adj[2][0];
    const double r = 1.0 / det;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            *inv.At(i, j) = adj[i][j] * r;
    return inv;
}
