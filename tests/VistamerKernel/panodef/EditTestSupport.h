#pragma once
// Helpers of the edit-operation tests: rotation checks and matrix comparison,
// an equirectangular output of a given size, links between pictures.
#include "PanoDefTestSupport.h"

#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VoxTest {

constexpr double kDeg = M_PI / 180.0;

// The matrix is a rotation: orthonormal with determinant 1.
inline ::testing::AssertionResult IsRotation(const DenseMatrix &m, double tolerance = 1e-12)
{
    if (m.Rows() != 3 || m.Cols() != 3)
        return ::testing::AssertionFailure() << "not 3 x 3";
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double dot = 0.0;
            for (int r = 0; r < 3; ++r)
                dot += m.Get(r, a) * m.Get(r, b);
            if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > tolerance)
                return ::testing::AssertionFailure() << "columns " << a << ", " << b << " give " << dot;
        }
    const double det = m.Get(0, 0) * (m.Get(1, 1) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 1))
        - m.Get(0, 1) * (m.Get(1, 0) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 0))
        + m.Get(0, 2) * (m.Get(1, 0) * m.Get(2, 1) - m.Get(1, 1) * m.Get(2, 0));
    if (std::fabs(det - 1.0) > tolerance)
        return ::testing::AssertionFailure() << "determinant " << det;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameMatrix(const DenseMatrix &a, const DenseMatrix &b, double tolerance)
{
    if (a.Rows() != b.Rows() || a.Cols() != b.Cols())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int k = 0; k < a.Count(); ++k)
        if (!(std::fabs(a.Value(k) - b.Value(k)) <= tolerance))
            return ::testing::AssertionFailure() << "element " << k << ": " << a.Value(k) << " vs " << b.Value(k);
    return ::testing::AssertionSuccess();
}

// Equirectangular output of width x height over the whole plane.
inline void setOutput(PanoDef &pd, int width, int height)
{
    pd.panoWidth = width;
    pd.panoHeight = height;
    pd.x_nMin = pd.y_nMin = 0.0;
    pd.x_nMax = pd.y_nMax = 1.0;
}

// Links pictures a and b with `count` points in both orientations.
inline void link(PanoDef &pd, int a, int b, int count = 4)
{
    pd.nbPoints.Set(a, b, count);
    pd.nbPoints.Set(b, a, count);
    pd.matches.Insert(a, b, makePoints(count));
    pd.matches.Insert(b, a, makePoints(count));
}

} // namespace VoxTest
