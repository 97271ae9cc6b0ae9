// The DenseMatrix decompositions through the module's own SVD.
#include "ZMath/DenseMatrix.h"
#include "ZMath/SvdDecompose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// A rows x cols matrix held row after row for the 1-based decomposition.
struct RowMajor
{
    int rows;
    int cols;
    std::vector<double> data;  // element [i][j] at (i - 1) * cols + j
    std::vector<double *> row; // row[i] for i = 1 .. rows

    RowMajor(int r, int c)
        : rows(r), cols(c), data(static_cast<std::size_t>(r) * std::size_t(c) + 1, 0.0),
          row(std::size_t(r) + 1, nullptr)
    {
        for (int i = 1; i <= r; ++i)
            row[std::size_t(i)] = data.data() + static_cast<std::size_t>(i - 1) * std::size_t(c);
    }
    double &at(int i, int j) { return row[std::size_t(i) + 1][j + 1]; }

    DenseMatrix toDense() const
    {
        DenseMatrix m(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                *m.At(i, j) = data[static_cast<std::size_t>(i) * std::size_t(cols) + std::size_t(j) + 1];
        return m;
    }
};

struct Decomposition
{
    DenseMatrix U; // rows x cols
    DenseMatrix W; // cols x cols, diagonal
    DenseMatrix V; // cols x cols
};

// The own decomposition of the m x n matrix get(i, j), m >= n.
template <typename Get> Decomposition decompose(int m, int n, Get get)
{
    RowMajor a(m, n), v(n, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            a.at(i, j) = get(i, j);
    std::vector<double> w(std::size_t(n) + 1, 0.0);
    ZSvd::SvdDecompose(a.row.data(), m, n, w.data(), v.row.data());
    Decomposition d;
    d.U = a.toDense();
    d.V = v.toDense();
    d.W = DenseMatrix(n, n);
    for (int i = 0; i < n; ++i)
        *d.W.At(i, i) = w[std::size_t(i) + 1];
    return d;
}

// u, w, v with A = u * w * v^T and singular values unsorted: the thin form
// of A for rows >= cols, else that of A^T with the factors exchanged.
void thin(const DenseMatrix &A, DenseMatrix &u, DenseMatrix &w, DenseMatrix &v)
{
    const int m = A.Rows(), n = A.Cols();
    if (m == 0 || n == 0) {
        u = DenseMatrix();
        w = DenseMatrix();
        v = DenseMatrix();
        return;
    }
    if (m >= n) {
        Decomposition d = decompose(m, n, [&A](int i, int j) { return A.Get(i, j); });
        u = std::move(d.U);
        w = std::move(d.W);
        v = std::move(d.V);
    } else {
        Decomposition d = decompose(n, m, [&A](int i, int j) { return A.Get(j, i); });
        v = std::move(d.U);
        w = std::move(d.W);
        u = std::move(d.V);
    }
}

// The padded form of an m x n matrix with m >= n.
void padded(int m, int n, const DenseMatrix &A, bool transposed, DenseMatrix &u, DenseMatrix &w, DenseMatrix &v)
{
    Decomposition d = decompose(m, m, [&](int i, int j) {
        if (j >= n)
            return 0.0;
        return transposed ? A.Get(j, i) : A.Get(i, j);
    });
    u = std::move(d.U);
    w = n > 0 ? d.W.SubMatrix(0, m - 1, 0, n - 1) : DenseMatrix();
    v = n > 0 ? d.V.SubMatrix(0, n - 1, 0, n - 1) : DenseMatrix();
}

} // namespace

void DenseMatrix::SvdThin(DenseMatrix &u, DenseMatrix &w, DenseMatrix &v) const { thin(*this, u, w, v); }

void DenseMatrix::SvdThinSorted(DenseMatrix &u, DenseMatrix &w, DenseMatrix &v) const
{
    thin(*this, u, w, v);
    u.SortSvdDescending(w, v);
}

void DenseMatrix::SvdPadded(DenseMatrix &u, DenseMatrix &w, DenseMatrix &v) const
{
    const int m = m_rows, n = m_cols;
    if (m >= n) {
        if (m == 0) {
            u = w = v = DenseMatrix();
            return;
        }
        padded(m, n, *this, false, u, w, v);
        return;
    }
    // Fewer rows than columns: A^T = u' w' v'^T gives A = v' w'^T u'^T.
    DenseMatrix ut, wt, vt;
    padded(n, m, *this, true, ut, wt, vt);
    u = std::move(vt);
    w = wt.Transposed();
    v = std::move(ut);
    if (m == 0)
        w = DenseMatrix();
}

void DenseMatrix::SortSvdDescending(DenseMatrix &w, DenseMatrix &v)
{
    const int k = std::min(w.Rows(), w.Cols());
    // Permuting needs k columns in both factors.
    if (m_cols < k || v.Cols() < k)
        return;
    std::vector<std::pair<int, double>> list;
    list.reserve(std::size_t(k));
    for (int i = 0; i < k; ++i)
        list.emplace_back(i, w.Get(i, i));
    // Not-a-number values sort last, which keeps the ordering strict.
    auto key = [](double x) { return std::isnan(x) ? -std::numeric_limits<double>::infinity() : x; };
    std::sort(list.begin(), list.end(), [&key](const std::pair<int, double> &a, const std::pair<int, double> &b) {
        return key(a.second) > key(b.second);
    });
    const DenseMatrix uCopy = *this;
    const DenseMatrix vCopy = v;
    for (int i = 0; i < k; ++i) {
        const int p = list[std::size_t(i)].first;
        for (int r = 0; r < m_rows; ++r)
            *At(r, i) = uCopy.Get(r, p);
        for (int r = 0; r < v.Rows(); ++r)
            *v.At(r, i) = vCopy.Get(r, p);
        *w.At(i, i) = list[std::size_t(i)].second;
    }
}
