#pragma once
// Small least-squares fits of point sets: a line in the plane, a plane in
// space, and the rotation between two sets of directions. Nothing is
// validated: every fit divides by n, so n must be at least 1.
#include "ZMath/DenseMatrix.h"

// The line a x + b y + c = 0 by ordinary regression of the coordinate with
// the smaller variance on the other (x on y when the variances are equal).
// residuals, when given, receives the n offsets along the dependent
// coordinate. Returns sqrt(sum of squared residuals) / n.
float FitLine(int n, const float *x, const float *y, float &a, float &b, float &c, float *residuals);

// The plane through n points: the centroid and the unit normal along which
// the points spread least (its sign as the decomposition gives it). Returns 1.
float FitPlane(int n, const float *x, const float *y, const float *z, float &nx, float &ny, float &nz, float &cx,
               float &cy, float &cz);

// The rotation R (resized to 3 x 3) with R a_i ~ b_i for the directions a_i =
// (xA, yA, zA)_i and b_i = (xB, yB, zB)_i, not centred. Returns the mean
// squared distance between R a_i and b_i.
float FitRotation(int n, const double *xA, const double *yA, const double *zA, const double *xB, const double *yB,
                  const double *zB, DenseMatrix &rotation);

// The same fit in single precision for image-plane points lifted to
// (x, y, focal length) of their picture; each pair weighs by the inverse of
// the product of the two lengths. Returns the mean squared residual between
// the lifted vectors.
float FitRotationPinhole(int n, const float *xA, const float *yA, const float *xB, const float *yB, float fA, float fB,
                         DenseMatrix &rotation);
