// The DenseMatrix operations that run on the maths kernel layer.
#include "ZMath/DenseMatrix.h"
#include "zmkl/zmkl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <memory>
#include <vector>

DenseMatrix DenseMatrix::ProductGemm(const DenseMatrix &a, const DenseMatrix &b)
{
    // The result takes a's rows and b's columns before the dimensions are compared, so a refused
    // product still has the expected shape.
    DenseMatrix c(a.m_rows, b.m_cols);
    // The kernel would read outside B for differing inner dimensions: refuse,
    // leaving the result zero-filled.
    if (a.m_cols != b.m_rows || c.Count() == 0)
        return c;
    // Elements lie column by column, so each leading dimension passed is the row count of that
    // matrix. The final factor 0.0 means nothing already in c is added to the product.
    zmkl::dgemm("N", "N", c.m_rows, c.m_cols, a.m_cols, 1.0, a.m_data, a.m_rows, b.m_data, b.m_rows, 0.0, c.m_data,
                c.m_rows);
    return c;
}

DenseMatrix DenseMatrix::ElementProductMkl(const DenseMatrix &a, const DenseMatrix &b)
{
    DenseMatrix c(a.m_rows, a.m_cols);
    const int n = a.Count();
    // vdMul reads n values from both inputs, so a shorter b goes to ElementProduct instead. A
    // longer b is accepted and its surplus is ignored.
    if (b.Count() < n)
        return ElementProduct(a, b);
    zmkl::vdMul(n, a.m_data, b.m_data, c.m_data);
    return c;
}

double DenseMatrix::CountDifferences(const DenseMatrix &a, const DenseMatrix &b)
{
    if (a.m_rows != b.m_rows || a.m_cols != b.m_cols)
        return -1.0;
    if (a.m_rows == 0)
        return 0.0;
    const double threshold = static_cast<double>(0.001f);
    int count = 0;
    const int n = a.Count();
    // A not-a-number difference compares false and is not counted.
    for (int i = 0; i < n; ++i)
        if (std::fabs(a.m_data[i] - b.m_data[i]) > threshold)
            ++count;
    return count;
}

void DenseMatrix::Svd(DenseMatrix &U, DenseMatrix &S, DenseMatrix &VT) const
{
    const int m = m_rows;
    const int n = m_cols;
    const int k = std::min(m, n);
    // dgesvd overwrites its input, so it works on a copy. Taking the copy before the resizes also
    // lets one of the outputs be this matrix itself.
    std::vector<double> work(m > 0 && n > 0 ? std::size_t(Count()) : 0);
    if (!work.empty())
        std::memcpy(work.data(), m_data, sizeof(double) * work.size());
    std::vector<double> sv(std::size_t(k), 0.0);
    U.Resize(m, m);
    S.Resize(m, n);
    VT.Resize(n, n);
    if (k == 0)
        return;
    // Ten times LAPACK's minimum workspace.
    const long long lwork = 10LL * std::max(3LL * k + std::max(m, n), 5LL * k);
    // The workspace length is passed as an int, so a larger value must be stopped before the cast.
    // For a 3 x 3 matrix it is 10 * max(9 + 3, 15) = 150.
    if (lwork > std::numeric_limits<int>::max())
        throw std::bad_array_new_length();
    std::vector<double> ws(static_cast<std::size_t>(lwork));
    zmkl::dgesvd('A', 'A', m, n, work.data(), m, sv.data(), U.m_data, m, VT.m_data, n, ws.data(), int(lwork));
    for (int i = 0; i < k; ++i)
        *S.At(i, i) = sv[std::size_t(i)];
}
