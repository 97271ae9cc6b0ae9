#include "VistamerKernel/verification/RotationFit.h"
#include "VistamerKernel/verification/SmallSvd.h"
#include "ZMath/Camera.h"

#include <cmath>

Matrix3 RotationFromRayPairs(const double *a, const double *b, int n, double w)
{
    double h[9] = {};
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                h[3 * r + c] += (b[3 * i + r] * w) * a[3 * i + c];
    double l[9], d[3], rt[9], m[9], rot[9];
    SmallSvd3(h, l, d, rt);
    ProductLRt(l, rt, m);
    ProperRotation(l, rt, Determinant3(m), rot);
    Matrix3 R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            R.At(r, c) = rot[3 * r + c];
    return R;
}

void UndistortedRay(const Camera &camera, double x, double y, double ray[3])
{
    if (camera.lens == LensModel_fisheye && x - camera.cx - camera.offset_x == 0.0 &&
        y - camera.cy - camera.offset_y == 0.0) {
        ray[0] = 0.0;
        ray[1] = 0.0;
        ray[2] = 1.0;
        return;
    }
    camera.ImageToPointUndistorted(x, y, ray[0], ray[1], ray[2]);
}

namespace {

void storeRotation(const Matrix3 &R, DenseMatrix &rotation)
{
    if (rotation.Rows() != 3 || rotation.Cols() != 3)
        rotation.Resize(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            *rotation.At(r, c) = R.At(r, c);
}

} // namespace

float RotationFromTwoMatches(const double xA[2], const double yA[2], const double xB[2], const double yB[2],
                             const Camera &cameraA, const Camera &cameraB, DenseMatrix &rotation)
{
    double a[6], b[6];
    for (int i = 0; i < 2; ++i) {
        UndistortedRay(cameraA, xA[i], yA[i], a + 3 * i);
        UndistortedRay(cameraB, xB[i], yB[i], b + 3 * i);
    }
    storeRotation(RotationFromRayPairs(a, b, 2, 0.5), rotation);
    float total = 0.0f;
    for (int i = 0; i < 2; ++i) {
        double sum = total;
        for (int r = 0; r < 3; ++r) {
            const float p = static_cast<float>(rotation.Get(r, 0) * a[3 * i] + rotation.Get(r, 1) * a[3 * i + 1] +
                                               rotation.Get(r, 2) * a[3 * i + 2]);
            const double e = static_cast<double>(p) - b[3 * i + r];
            sum += e * e;
        }
        total = static_cast<float>(sum);
    }
    return 0.5f * total;
}

void RotationFromMatches(const MatchPoints &matches, const std::vector<int> &kept, const Camera &camera1,
                         const Camera &camera2, DenseMatrix &rotation, int count)
{
    if (count < 1 || static_cast<size_t>(count) > kept.size())
        return;
    std::vector<double> a(3 * static_cast<size_t>(count)), b(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int k = kept[i];
        UndistortedRay(camera1, matches.X1(k), matches.Y1(k), &a[3 * i]);
        UndistortedRay(camera2, matches.X2(k), matches.Y2(k), &b[3 * i]);
    }
    storeRotation(RotationFromRayPairs(a.data(), b.data(), count, 1.0 / count), rotation);
}
