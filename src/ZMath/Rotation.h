#pragma once
// Picture orientations and rotation conversions. A rotation is a 3 x 3
// DenseMatrix; R(yaw, pitch, roll) = Rz(roll) * Ry(pitch) * Rx(yaw) with the
// right-handed elementary rotations (yaw about x, pitch about y, roll about z).
// Nothing here reports an error: degenerate input gives non-finite values.
// Matrices with fewer elements than the operation reads give not-a-number.
#include "ZMath/DenseMatrix.h"

DenseMatrix RotationFromYawPitchRoll(double yaw, double pitch, double roll);
// Yaw and roll in [-pi, pi], pitch in [-pi/2, pi/2]; when |cos pitch| is not
// above 1e-6 the whole turn about the common axis is reported as roll.
void RotationToYawPitchRoll(const DenseMatrix &rotation, double &yaw, double &pitch, double &roll);
// Rotation about the vector's direction by its length; identity for zero.
DenseMatrix RotationFromRotationVector(double x, double y, double z);
DenseMatrix RotationFromRotationVector(const DenseMatrix &v);
// Rotation turning the unit vector from onto the unit vector to about their
// cross product (not-a-number for parallel or opposite vectors).
DenseMatrix RotationBetweenVectors(const DenseMatrix &from, const DenseMatrix &to);
// The rotation angle in [0, 2 pi].
double RotationAngle(const DenseMatrix &rotation);
// Same operation under the other name some callers use.
inline double RotationToQuaternion(const DenseMatrix &rotation) { return RotationAngle(rotation); }
// Axis times angle with the angle in [0, pi]; zeros when no axis is found
// (identity and half turns).
void RotationToRotationVector(const DenseMatrix &rotation, double &x, double &y, double &z);
// Rx(a) * Ry(-b) * Rz(c).
DenseMatrix RotationFromEulerXYZ(double a, double b, double c);
// Inverse of a plane similarity [[c, b, d], [-b, c, e], [0, 0, 1]].
DenseMatrix SimilarityInverse(const DenseMatrix &m);
