#pragma once
// Unit quaternions of rotations, four doubles in the order w, x, y, z (scalar
// part first), and the conversions between them and 3 x 3 rotations.
#include "Wm5/Wm5Math.h"
#include "Wm5/Wm5Quaternion.h"

#include <QList>

class DenseMatrix;

// The Wild Magic double quaternion (w, x, y, z).
using Quaternion = Wm5::Quaternion<double>;

// The unit quaternion of a 3 x 3 rotation (the zero quaternion when the
// conversion gives a zero length). Reads only the nine elements it has.
Quaternion QuaternionFromRotation(DenseMatrix rotation);
// The same conversion before the normalisation (the quaternion whose angle
// RotationAngle reports).
Quaternion QuaternionFromRotationUnnormalized(const DenseMatrix &rotation);
// The rotation of q after normalisation; the zero quaternion gives the identity.
DenseMatrix QuaternionToRotation(Quaternion q);
// q, or -q when its four-dimensional dot product with ref is negative.
Quaternion QuaternionAlignSign(Quaternion q, const Quaternion &ref);
// The rotation angle of q in [0, 2 pi].
double QuaternionAngle(const Quaternion &q);
// The angle of the relative rotation q1^-1 * q2.
double QuaternionAngleBetween(const Quaternion &q1, const Quaternion &q2);
// The rotation of the mean of the rotations' quaternions (signs not aligned);
// the identity for an empty list.
DenseMatrix MeanRotation(const QList<DenseMatrix> &rotations);
