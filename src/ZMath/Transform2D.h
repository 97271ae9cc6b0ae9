#pragma once
// Small 3 x 3 transforms of the plane acting on homogeneous column vectors
// (x, y, 1), and the isotropic normalisation of point sets.
#include "ZMath/DenseMatrix.h"
#include "ZMath/Matrix3.h"

// diag(s, s, 1).
DenseMatrix ScaleMatrix(double s);
// Rotation about the x axis; sine and cosine in single precision.
DenseMatrix RotationX(float angle);
// The similarity mapping P1 onto Q1 and P2 onto Q2 (single precision); the
// identity when either pair is closer than the tolerance.
DenseMatrix SimilarityFromPointPairs(float p1x, float p1y, float q1x, float q1y, float p2x, float p2y, float q2x,
                                     float q2y, float tolerance);
Matrix3 SimilarityFromPointPairs3(float p1x, float p1y, float q1x, float q1y, float p2x, float p2y, float q2x,
                                  float q2y, float tolerance);
// Moves the centroid of the 3 x N points to the origin and scales their mean
// distance to sqrt(2): normalized = T * points.
void NormalizePoints2D(const DenseMatrix &points, DenseMatrix &normalized, Matrix3 &T);
