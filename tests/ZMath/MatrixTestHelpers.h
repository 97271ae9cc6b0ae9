#pragma once
// Small builders and comparisons shared by the matrix tests.
#include "ZMath/DenseMatrix.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>

namespace MatrixTest {

// A rows x cols matrix from its elements listed row by row.
inline DenseMatrix filled(int rows, int cols, std::initializer_list<double> rowMajor)
{
    DenseMatrix m(rows, cols);
    int i = 0;
    for (double v : rowMajor) {
        *m.At(i / cols, i % cols) = v;
        ++i;
    }
    return m;
}

inline DenseMatrix rows3(std::initializer_list<double> rowMajor) { return filled(3, 3, rowMajor); }

inline DenseMatrix vec3(double x, double y, double z) { return filled(3, 1, {x, y, z}); }

inline DenseMatrix identity(int n)
{
    DenseMatrix m(n, n);
    m.SetIdentity();
    return m;
}

// Elements uniform in [-1, 1].
inline DenseMatrix randomMatrix(int rows, int cols, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    DenseMatrix m(rows, cols);
    for (int i = 0; i < m.Count(); ++i)
        *m.Data(i) = d(rng);
    return m;
}

inline void expectNear(const DenseMatrix &a, const DenseMatrix &b, double tol = 1e-12)
{
    ASSERT_EQ(a.Rows(), b.Rows());
    ASSERT_EQ(a.Cols(), b.Cols());
    for (int i = 0; i < a.Count(); ++i)
        EXPECT_NEAR(a.Value(i), b.Value(i), tol) << "element " << i;
}

} // namespace MatrixTest
