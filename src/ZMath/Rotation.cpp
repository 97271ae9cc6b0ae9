#include "ZMath/Rotation.h"
#include "ZMath/Quaternion.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The nine elements of a 3 x 3 matrix, read safely: a matrix with fewer rows
// or columns gives not-a-number for what it does not hold.
struct R3
{
    double v[3][3];
    explicit R3(const DenseMatrix &m)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                v[r][c] = (r < m.Rows() && c < m.Cols()) ? m.Get(r, c) : kNaN;
    }
    double operator()(int r, int c) const { return v[r][c]; }
};

DenseMatrix fromRows(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
                     double a22)
{
    DenseMatrix m(3, 3);
    *m.At(0, 0) = a00;
    *m.At(0, 1) = a01;
    *m.At(0, 2) = a02;
    *m.At(1, 0) = a10;
    *m.At(1, 1) = a11;
    *m.At(1, 2) = a12;
    *m.At(2, 0) = a20;
    *m.At(2, 1) = a21;
    *m.At(2, 2) = a22;
    return m;
}

double vectorValue(const DenseMatrix &v, int i) { return i < v.Count() ? v.Value(i) : kNaN; }

} // namespace

DenseMatrix RotationFromYawPitchRoll(double yaw, double pitch, double roll)
{
    const double cr = std::cos(roll), sr = std::sin(roll);
    const DenseMatrix rz = fromRows(cr, -sr, 0, sr, cr, 0, 0, 0, 1);
    // Ry(pitch) from the sine and cosine of -pitch: the same matrix.
    const double cp = std::cos(-pitch), sp = -std::sin(-pitch);
    const DenseMatrix ry = fromRows(cp, 0, sp, 0, 1, 0, -sp, 0, cp);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const DenseMatrix rx = fromRows(1, 0, 0, 0, cy, -sy, 0, sy, cy);
    return (rz * ry) * rx;
}

void RotationToYawPitchRoll(const DenseMatrix &rotation, double &yaw, double &pitch, double &roll)
{
    const R3 R(rotation);
    const double p = std::asin(R(2, 0));
    double y, r;
    if (std::fabs(std::cos(p)) > 1e-6) {
        y = std::atan2(-R(2, 1), R(2, 2));
        r = std::atan2(-R(1, 0), R(0, 0));
    } else {
        y = 0.0;
        r = std::atan2(R(0, 1), R(1, 1));
    }
    yaw = -y;
    pitch = -p;
    roll = -r;
}

DenseMatrix RotationFromRotationVector(double x, double y, double z)
{
    const double theta = std::sqrt(x * x + y * y + z * z);
    DenseMatrix I(3, 3);
    I.SetIdentity();
    if (theta == 0.0)
        return I;
    const double kx = x / theta, ky = y / theta, kz = z / theta;
    const DenseMatrix W = fromRows(0, -kz, ky, kz, 0, -kx, -ky, kx, 0);
    return (I + W.Scaled(std::sin(theta))) + (W * W).Scaled(1.0 - std::cos(theta));
}

DenseMatrix RotationFromRotationVector(const DenseMatrix &v)
{
    // The length is taken over the vector's rows; a vector with fewer than
    // three elements gives not-a-number.
    double sum = 0.0;
    for (int i = 0; i < v.Rows() && i < v.Count(); ++i)
        sum += v.Value(i) * v.Value(i);
    const double theta = std::sqrt(sum);
    if (theta == 0.0) {
        DenseMatrix I(3, 3);
        I.SetIdentity();
        return I;
    }
    return RotationFromRotationVector(vectorValue(v, 0), vectorValue(v, 1), vectorValue(v, 2));
}

DenseMatrix RotationBetweenVectors(const DenseMatrix &from, const DenseMatrix &to)
{
    const DenseMatrix c = Cross(from, to);
    const double s = std::sqrt(c.Value(0) * c.Value(0) + c.Value(1) * c.Value(1) + c.Value(2) * c.Value(2));
    const double d = DenseMatrix::Dot(from, to);
    const double angle = d > 0 ? std::asin(s) : Wm5::Math<double>::PI - std::asin(s);
    return RotationFromRotationVector(angle * c.Value(0) / s, angle * c.Value(1) / s, angle * c.Value(2) / s);
}

double RotationAngle(const DenseMatrix &rotation)
{
    return QuaternionAngle(QuaternionFromRotationUnnormalized(rotation));
}

void RotationToRotationVector(const DenseMatrix &rotation, double &x, double &y, double &z)
{
    const R3 R(rotation);
    const double a[3] = {R(2, 1) - R(1, 2), R(0, 2) - R(2, 0), R(1, 0) - R(0, 1)};
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (n == 0.0) {
        x = y = z = 0.0;
        return;
    }
    const double axis[3] = {a[0] / n, a[1] / n, a[2] / n};
    const double angle =
        std::atan2(axis[0] * a[0] + axis[1] * a[1] + axis[2] * a[2], R(0, 0) + R(1, 1) + R(2, 2) - 1.0);
    x = axis[0] * angle;
    y = axis[1] * angle;
    z = axis[2] * angle;
}

DenseMatrix RotationFromEulerXYZ(double a, double b, double c)
{
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    return fromRows(cb * cc, -cb * sc, -sb, sc * ca - cc * sb * sa, cc * ca + sc * sb * sa, -sa * cb,
                    sc * sa + cc * ca * sb, cc * sa - sc * ca * sb, ca * cb);
}

DenseMatrix SimilarityInverse(const DenseMatrix &m)
{
    const R3 M(m);
    const double c = M(0, 0), b = M(0, 1), d = M(0, 2), e = M(1, 2);
    const double q = c * c + b * b;
    return fromRows(c / q, -b / q, (b * e - c * d) / q, b / q, c / q, (-b * d - c * e) / q, 0.0 / q, 0.0 / q, q / q);
}
