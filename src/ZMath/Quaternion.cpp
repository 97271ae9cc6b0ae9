/*
 * Converts rotations to quaternions and back, and measures and averages rotations in quaternion
 * form. Matrix elements are read through a bounds-checked helper, and one shared normalisation
 * turns a zero or not-a-number length into the zero quaternion, which converts back to the
 * identity. The relative angle is the angle of a quotient quaternion, and the mean converts each
 * matrix, averages the components and converts the result back.
 */
#include "ZMath/Quaternion.h"
#include "ZMath/DenseMatrix.h"

#include <cmath>
#include <limits>

namespace {

double at(const DenseMatrix &m, int r, int c)
{
    return (r < m.Rows() && c < m.Cols()) ? m.Get(r, c) : std::numeric_limits<double>::quiet_NaN();
}

Quaternion normalized(const Quaternion &q)
{
    const double length = std::sqrt(q.W() * q.W() + q.X() * q.X() + q.Y() * q.Y() + q.Z() * q.Z());
    // The comparison is also false for a not-a-number length, so a matrix with missing elements
    // ends as the zero quaternion.
    if (length > 0.0)
        return Quaternion(q.W() / length, q.X() / length, q.Y() / length, q.Z() / length);
    return Quaternion::ZERO;
}

} // namespace

Quaternion QuaternionFromRotationUnnormalized(const DenseMatrix &rotation)
{
    auto R = [&rotation](int r, int c) { return at(rotation, r, c); };
    // Rounding can push the argument slightly below zero; the clamp avoids a not-a-number root.
    auto root = [](double v) { return v > 0.0 ? std::sqrt(v) : 0.0; };
    double v[3];
    double w;
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
    // A positive trace means w is large enough to divide by. For the identity the trace is 3, so
    // rt = 2 and w = 1.
    if (trace > 0) {
        const double rt = root(trace + 1.0);
        w = rt / 2;
        const double f = 0.5 / rt;
        v[0] = (R(2, 1) - R(1, 2)) * f;
        v[1] = (R(0, 2) - R(2, 0)) * f;
        v[2] = (R(1, 0) - R(0, 1)) * f;
    } else {
        static const int next[3] = {1, 2, 0};
        int i = 0;
        // Otherwise the largest diagonal element picks the component to divide by, which keeps rt
        // away from zero. A half turn about z, diag(-1, -1, 1), selects i = 2 and gives rt = 2,
        // v[2] = 1 and w = 0.
        if (R(1, 1) > R(0, 0))
            i = 1;
        if (R(2, 2) > R(i, i))
            i = 2;
        // i, j, k must stay in cyclic order, or the sign of w would flip.
        const int j = next[i], k = next[j];
        const double rt = root(R(i, i) - R(j, j) - R(k, k) + 1.0);
        v[i] = rt / 2;
        const double f = 0.5 / rt;
        w = (R(k, j) - R(j, k)) * f;
        v[j] = (R(j, i) + R(i, j)) * f;
        v[k] = (R(k, i) + R(i, k)) * f;
    }
    return Quaternion(w, v[0], v[1], v[2]);
}

Quaternion QuaternionFromRotation(DenseMatrix rotation)
{
    return normalized(QuaternionFromRotationUnnormalized(rotation));
}

DenseMatrix QuaternionToRotation(Quaternion q)
{
    // The formulas below hold for unit length only.
    q = normalized(q);
    const double w = q.W(), x = q.X(), y = q.Y(), z = q.Z();
    DenseMatrix m(3, 3);
    *m.At(0, 0) = 1 - 2 * y * y - 2 * z * z;
    *m.At(0, 1) = 2 * x * y - 2 * w * z;
    *m.At(0, 2) = 2 * x * z + 2 * w * y;
    *m.At(1, 0) = 2 * x * y + 2 * w * z;
    *m.At(1, 1) = 1 - 2 * x * x - 2 * z * z;
    *m.At(1, 2) = 2 * y * z - 2 * w * x;
    *m.At(2, 0) = 2 * x * z - 2 * w * y;
    *m.At(2, 1) = 2 * y * z + 2 * w * x;
    *m.At(2, 2) = 1 - 2 * x * x - 2 * y * y;
    return m;
}

Quaternion QuaternionAlignSign(Quaternion q, const Quaternion &ref)
{
    const double dot = q.W() * ref.W() + q.X() * ref.X() + q.Y() * ref.Y() + q.Z() * ref.Z();
    // q and -q describe the same rotation, so flipping the sign changes only which of the two is
    // returned.
    if (dot < 0.0)
        q = Quaternion(-q.W(), -q.X(), -q.Y(), -q.Z());
    return q;
}

double QuaternionAngle(const Quaternion &q)
{
    const double vector = q.X() * q.X() + q.Y() * q.Y() + q.Z() * q.Z();
    // A negligible vector part gives 0 whatever w is, so w = -1 with no vector part does not
    // report a full turn.
    if (!(vector > Wm5::Math<double>::ZERO_TOLERANCE))
        return 0.0;
    double angle;
    // q need not have unit length, so w outside (-1, 1) is handled before acos. For w = 0 the
    // angle is 2 * acos(0) = pi.
    if (!(q.W() > -1.0))
        angle = 2.0 * Wm5::Math<double>::PI;
    else if (q.W() >= 1.0)
        angle = 0.0;
    else
        angle = 2.0 * std::acos(q.W());
    return std::fabs(angle);
}

double QuaternionAngleBetween(const Quaternion &q1, const Quaternion &q2)
{
    const double norm = q1.W() * q1.W() + q1.X() * q1.X() + q1.Y() * q1.Y() + q1.Z() * q1.Z();
    Quaternion inv;
    // Dividing the conjugate by the squared length gives the true inverse even when q1 is not of
    // unit length.
    if (norm > 0.0)
        inv = Quaternion(q1.W() / norm, -q1.X() / norm, -q1.Y() / norm, -q1.Z() / norm);
    const double w1 = inv.W(), x1 = inv.X(), y1 = inv.Y(), z1 = inv.Z();
    const Quaternion p(
        w1 * q2.W() - x1 * q2.X() - y1 * q2.Y() - z1 * q2.Z(), w1 * q2.X() + x1 * q2.W() + y1 * q2.Z() - z1 * q2.Y(),
        w1 * q2.Y() - x1 * q2.Z() + y1 * q2.W() + z1 * q2.X(), w1 * q2.Z() + x1 * q2.Y() - y1 * q2.X() + z1 * q2.W());
    return QuaternionAngle(p);
}

DenseMatrix MeanRotation(const QList<DenseMatrix> &rotations)
{
    Quaternion mean = Quaternion::ZERO;
    if (rotations.isEmpty()) {
        // The squares of these components overflow to an infinite length, so normalisation divides
        // each to 0 and the conversion yields the identity.
        mean = Quaternion(Wm5::Math<double>::MAX_REAL, Wm5::Math<double>::MAX_REAL, Wm5::Math<double>::MAX_REAL,
                          Wm5::Math<double>::MAX_REAL);
    } else {
        for (const DenseMatrix &r : rotations) {
            const Quaternion q = QuaternionFromRotation(r);
            for (int i = 0; i < 4; ++i)
                mean[i] += q[i];
        }
        // Dividing by n changes only the length of the sum, which QuaternionToRotation normalises
        // again.
        const double n = rotations.size();
        for (int i = 0; i < 4; ++i)
            mean[i] /= n;
    }
    return QuaternionToRotation(mean);
}
