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
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (length > 0.0)
        return Quaternion(q.w / length, q.x / length, q.y / length, q.z / length);
    return Quaternion::Zero();
}

} // namespace

Quaternion QuaternionFromRotation(DenseMatrix rotation)
{
    auto R = [&rotation](int r, int c) { return at(rotation, r, c); };
    auto root = [](double v) { return v > 0.0 ? std::sqrt(v) : 0.0; };
    double v[3];
    double w;
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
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
        if (R(1, 1) > R(0, 0))
            i = 1;
        if (R(2, 2) > R(i, i))
            i = 2;
        const int j = next[i], k = next[j];
        const double rt = root(R(i, i) - R(j, j) - R(k, k) + 1.0);
        v[i] = rt / 2;
        const double f = 0.5 / rt;
        w = (R(k, j) - R(j, k)) * f;
        v[j] = (R(j, i) + R(i, j)) * f;
        v[k] = (R(k, i) + R(i, k)) * f;
    }
    return normalized(Quaternion(w, v[0], v[1], v[2]));
}

DenseMatrix QuaternionToRotation(Quaternion q)
{
    q = normalized(q);
    const double w = q.w, x = q.x, y = q.y, z = q.z;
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
    const double dot = q.w * ref.w + q.x * ref.x + q.y * ref.y + q.z * ref.z;
    if (dot < 0.0)
        q = Quaternion(-q.w, -q.x, -q.y, -q.z);
    return q;
}

double QuaternionAngle(const Quaternion &q)
{
    const double vector = q.x * q.x + q.y * q.y + q.z * q.z;
    if (!(vector > ZMathConst::kZeroTolerance))
        return 0.0;
    double angle;
    if (!(q.w > -1.0))
        angle = 2.0 * ZMathConst::kPi;
    else if (q.w >= 1.0)
        angle = 0.0;
    else
        angle = 2.0 * std::acos(q.w);
    return std::fabs(angle);
}

double QuaternionAngleBetween(const Quaternion &q1, const Quaternion &q2)
{
    const double norm = q1.w * q1.w + q1.x * q1.x + q1.y * q1.y + q1.z * q1.z;
    Quaternion inv;
    if (norm > 0.0)
        inv = Quaternion(q1.w / norm, -q1.x / norm, -q1.y / norm, -q1.z / norm);
    const double w1 = inv.w, x1 = inv.x, y1 = inv.y, z1 = inv.z;
    const Quaternion p(w1 * q2.w - x1 * q2.x - y1 * q2.y - z1 * q2.z,
                       w1 * q2.x + x1 * q2.w + y1 * q2.z - z1 * q2.y,
                       w1 * q2.y - x1 * q2.z + y1 * q2.w + z1 * q2.x,
                       w1 * q2.z + x1 * q2.y - y1 * q2.x + z1 * q2.w);
    return QuaternionAngle(p);
}

DenseMatrix MeanRotation(const QList<DenseMatrix> &rotations)
{
    Quaternion mean = Quaternion::Zero();
    if (rotations.isEmpty()) {
        mean = Quaternion(ZMathConst::kMaxReal, ZMathConst::kMaxReal, ZMathConst::kMaxReal, ZMathConst::kMaxReal);
    } else {
        for (const DenseMatrix &r : rotations) {
            const Quaternion q = QuaternionFromRotation(r);
            mean.w += q.w;
            mean.x += q.x;
            mean.y += q.y;
            mean.z += q.z;
        }
        const double n = rotations.size();
        mean = Quaternion(mean.w / n, mean.x / n, mean.y / n, mean.z / n);
    }
    return QuaternionToRotation(mean);
}
