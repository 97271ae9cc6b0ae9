#pragma once
// Unit quaternions of rotations, four doubles in the order w, x, y, z (scalar
// part first), and the conversions between them and 3 x 3 rotations.
#include <QList>

class DenseMatrix;

struct Quaternion
{
    double w = 0.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Quaternion() = default;
    Quaternion(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}

    static Quaternion Zero() { return Quaternion(); }
    static Quaternion Identity() { return Quaternion(1.0, 0.0, 0.0, 0.0); }
};

namespace ZMathConst {
// Tolerance below which a quaternion's vector part counts as zero.
constexpr double kZeroTolerance = 1e-08;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxReal = 1.7976931348623157e308;
}

// The unit quaternion of a 3 x 3 rotation (the zero quaternion when the
// conversion gives a zero length). Reads only the nine elements it has.
Quaternion QuaternionFromRotation(DenseMatrix rotation);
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
