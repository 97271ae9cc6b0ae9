#pragma once
// A pair of equidistant fisheye pictures (2000 x 2000, image circle of
// radius 1000 about the centre) whose cameras differ by a known rotation.
#include "SyntheticMatches.h"
#include "ZMath/Camera.h"
#include "ZMath/Matrix3.h"

#include <cmath>

namespace VerificationTest {

inline Camera RigFisheye(double fovDegrees)
{
    Camera c;
    c.lens = LensModel_fisheye;
    c.cx = c.cy = 1000.0;
    c.fisheye_radius = 1000.0;
    c.radius = 0.5 * std::sqrt(2.0) * 2000.0;
    c.f = fovDegrees / 180.0 * M_PI;
    return c;
}

inline Matrix3 AxisRotation(double ax, double ay, double az, double angle)
{
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    Matrix3 R;
    const double v[9] = {t * ax * ax + c,      t * ax * ay - s * az, t * ax * az + s * ay,
                         t * ax * ay + s * az, t * ay * ay + c,      t * ay * az - s * ax,
                         t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c};
    for (int i = 0; i < 9; ++i)
        R.At(i / 3, i % 3) = v[i];
    return R;
}

// Maps picture-1 pixels through rotation Q (acting on the cameras' own
// unit rays, column axis first) into picture 2; false outside its circle.
inline PointMap FisheyeMap(const Camera &camera, const Matrix3 &Q)
{
    return [camera, Q](double x, double y, double &x2, double &y2) {
        double a[3];
        camera.ImageToPointUndistorted(x, y, a[0], a[1], a[2]);
        double b[3];
        for (int r = 0; r < 3; ++r)
            b[r] = Q.At(r, 0) * a[0] + Q.At(r, 1) * a[1] + Q.At(r, 2) * a[2];
        const double t = std::acos(std::max(-1.0, std::min(1.0, b[2])));
        const double rho = t / (camera.f / 2.0) * camera.fisheye_radius;
        if (rho >= 0.98 * camera.fisheye_radius)
            return false;
        const double s = std::hypot(b[0], b[1]);
        x2 = camera.cx + (s > 0 ? rho * b[0] / s : 0.0);
        y2 = camera.cy + (s > 0 ? rho * b[1] / s : 0.0);
        return true;
    };
}

// The angle in degrees of the rotation A^T B.
inline double RotationAngleBetween(const Matrix3 &A, const Matrix3 &B)
{
    const Matrix3 D = A.Transposed() * B;
    const double c = (D.At(0, 0) + D.At(1, 1) + D.At(2, 2) - 1.0) / 2.0;
    return std::acos(std::max(-1.0, std::min(1.0, c))) / M_PI * 180.0;
}

// Q expressed in the cameras' frame (row axis first): axes 0 and 1 swapped.
inline Matrix3 InCameraFrame(const Matrix3 &Q)
{
    const int p[3] = {1, 0, 2};
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.At(p[r], p[c]) = Q.At(r, c);
    return out;
}

} // namespace VerificationTest
