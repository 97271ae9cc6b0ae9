/*
 * Fits rotations that carry the viewing rays of one picture onto those of another. Both
 * match-based functions get their rays from UndistortedRay and write the result through
 * storeRotation. RotationFromTwoMatches tries a closed form first and falls back on the general
 * decomposition in RotationFromRayPairs, which RotationFromMatches uses directly for a whole set.
 * The closed form depends on the rays having unit length.
 */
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
    // m = U V^T has determinant +1 or -1, and -1 would mean a reflection. Two ray pairs give an H
    // of rank 2 at most, which leaves the sign of the last singular vectors open, so the
    // determinant has to be passed on to ProperRotation.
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
    if (camera.lens == LensModel_fisheye && x - camera.cx - camera.offset_x == 0.0
        && y - camera.cy - camera.offset_y == 0.0) {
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

namespace {

// For two pairs of unit rays the correlation b1 a1^T + b2 a2^T splits into
// the outer products of the sums and of the differences, which are
// orthogonal on both sides: its decomposition is known without iterating.
// False when a sum or a difference vanishes (parallel rays), where the
// general fit decides.
bool twoPairRotation(const double a[6], const double b[6], Matrix3 &R)
{
    double v[2][3], u[2][3];
    double nv[2] = {0, 0}, nu[2] = {0, 0};
    for (int k = 0; k < 3; ++k) {
        v[0][k] = a[k] + a[3 + k], v[1][k] = a[k] - a[3 + k];
        u[0][k] = b[k] + b[3 + k], u[1][k] = b[k] - b[3 + k];
        for (int i = 0; i < 2; ++i)
            nv[i] += v[i][k] * v[i][k], nu[i] += u[i][k] * u[i][k];
    }
    for (int i = 0; i < 2; ++i) {
        // The limit is on squared lengths, so it stands for a length of 1e-6. Equal rays make the
        // difference vanish, opposite rays the sum. Written as a negated test, it also sends NaN
        // to the general fit.
        if (!(nv[i] > 1e-12 && nu[i] > 1e-12))
            return false;
        nv[i] = std::sqrt(nv[i]), nu[i] = std::sqrt(nu[i]);
        for (int k = 0; k < 3; ++k)
            v[i][k] /= nv[i], u[i][k] /= nu[i];
    }
    const double v3[3] = {v[0][1] * v[1][2] - v[0][2] * v[1][1], v[0][2] * v[1][0] - v[0][0] * v[1][2],
                          v[0][0] * v[1][1] - v[0][1] * v[1][0]};
    const double u3[3] = {u[0][1] * u[1][2] - u[0][2] * u[1][1], u[0][2] * u[1][0] - u[0][0] * u[1][2],
                          u[0][0] * u[1][1] - u[0][1] * u[1][0]};
    // The cross products make both bases right-handed, so R has determinant +1 without a sign
    // correction. Example: a = x, y and b = y, -x give v3 = u3 = (0, 0, -1), and the sum is the
    // quarter turn about z that takes x to y and y to -x.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            R.At(r, c) = u[0][r] * v[0][c] + u[1][r] * v[1][c] + u3[r] * v3[c];
    return true;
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
    Matrix3 R;
    if (!twoPairRotation(a, b, R))
        R = RotationFromRayPairs(a, b, 2, 0.5);
    storeRotation(R, rotation);
    // |R a - b|^2 is 2 - 2 cos t for unit rays, so errors of 1 degree at both matches return about
    // 0.0003. This is a squared measure, unlike the mean length RotationFromTwoRayPairs returns,
    // so limits for one do not suit the other. The total is narrowed to float after each match.
    float total = 0.0f;
    for (int i = 0; i < 2; ++i) {
        double sum = total;
        for (int r = 0; r < 3; ++r) {
            const float p = static_cast<float>(rotation.Get(r, 0) * a[3 * i] + rotation.Get(r, 1) * a[3 * i + 1]
                                               + rotation.Get(r, 2) * a[3 * i + 2]);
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
    // A count beyond the size of `kept` also leaves `rotation` as it was, and the caller gets no
    // sign of it.
    if (count < 1 || static_cast<size_t>(count) > kept.size())
        return;
    std::vector<double> a(3 * static_cast<size_t>(count)), b(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int k = kept[i];
        UndistortedRay(camera1, matches.X1(k), matches.Y1(k), &a[3 * i]);
        UndistortedRay(camera2, matches.X2(k), matches.Y2(k), &b[3 * i]);
    }
    // The weight makes H a mean of products of unit rays, so its entries stay within 1 in size
    // however many matches there are.
    storeRotation(RotationFromRayPairs(a.data(), b.data(), count, 1.0 / count), rotation);
}
