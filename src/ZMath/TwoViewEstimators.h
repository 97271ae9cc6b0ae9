#pragma once
// Linear two-view estimators in normalised form, the minimal-sample solvers
// of match verification. P and Q are 3 x N point sets (x, y, 1) per column,
// column k of P matching column k of Q; N comes from P and Q needs at least
// as many columns (fewer, or fewer than two rows, give a not-a-number
// result). Results carry the sign and scale the SVD gives them.
#include "ZMath/DenseMatrix.h"
#include "ZMath/Matrix3.h"

// H with Q ~ H * P, by the direct linear transform.
Matrix3 HomographyDlt(const DenseMatrix &P, const DenseMatrix &Q);
// F of rank 2 with q^T * F * p = 0, by the eight-point algorithm.
Matrix3 FundamentalMatrixEightPoint(const DenseMatrix &P, const DenseMatrix &Q);
