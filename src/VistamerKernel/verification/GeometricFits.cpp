/*
 * Fits lines, planes and rotations directly from sums over the points, without weeding out
 * outliers. The line comes from means and variances; the plane and the rotations come from the
 * singular value decomposition of a 3 x 3 matrix held in row order. Both rotation fits write their
 * result through storeRotation and measure their error through rotateRounded, but differ in
 * precision, in weighting and in the sign factor they pass on.
 */
#include "VistamerKernel/verification/GeometricFits.h"
#include "VistamerKernel/verification/SmallSvd.h"

#include <cmath>

float FitLine(int n, const float *x, const float *y, float &a, float &b, float &c, float *residuals)
{
    float sx = 0.0f, sy = 0.0f, sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        syy += y[i] * y[i];
        sxy += x[i] * y[i];
    }
    const float fn = static_cast<float>(n);
    const float mx = sx / fn, my = sy / fn, exx = sxx / fn, eyy = syy / fn, exy = sxy / fn;
    const float vx = exx - mx * mx, vy = eyy - my * my, cov = exy - mx * my;
    // Dividing by the larger variance keeps steep lines solvable: a vertical line has vx = 0 and
    // takes the other branch. If all points coincide, both variances vanish and no line is
    // defined.
    const bool yOnX = vx > vy;
    float k, m;
    if (yOnX) {
        k = cov / vx;
        // This equals my - k * mx. Points (0, 1), (2, 2), (4, 3) have vx = 8/3 and cov = 4/3, so k
        // = 0.5 and m = 1, stored as a = -0.5, b = 1, c = -1.
        m = (my * exx - mx * exy) / vx;
        a = -k;
        b = 1.0f;
    } else {
        k = cov / vy;
        m = (mx * eyy - my * exy) / vy;
        a = 1.0f;
        b = -k;
    }
    c = -m;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float r = yOnX ? std::fabs(y[i] - m - k * x[i]) : std::fabs(x[i] - m - k * y[i]);
        if (residuals)
            residuals[i] = r;
        sum += r * r;
    }
    // The root is taken before the division, so this is not the root mean square: residuals 3 and
    // 4 give 5 / 2 = 2.5.
    return std::sqrt(sum) / fn;
}

float FitPlane(int n, const float *x, const float *y, const float *z, float &nx, float &ny, float &nz, float &cx,
               float &cy, float &cz)
{
    cx = cy = cz = 0.0f;
    for (int i = 0; i < n; ++i) {
        cx += x[i];
        cy += y[i];
        cz += z[i];
    }
    const float w = 1.0f / static_cast<float>(n);
    cx *= w;
    cy *= w;
    cz *= w;
    float sxx = 0.0f, sxy = 0.0f, sxz = 0.0f, syy = 0.0f, syz = 0.0f, szz = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float dx = x[i] - cx, dy = y[i] - cy, dz = z[i] - cz;
        sxx += dx * dx;
        sxy += dx * dy;
        sxz += dx * dz;
        syy += dy * dy;
        syz += dy * dz;
        szz += dz * dz;
    }
    const float m[9] = {w * sxx, w * sxy, w * sxz, w * sxy, w * syy, w * syz, w * sxz, w * syz, w * szz};
    float l[9], d[3], rt[9];
    SmallSvd3(m, l, d, rt);
    // The smallest singular value is searched for, so no order of d is relied on. Its column in l,
    // read with stride 3, is the normal; on a tie the later column wins.
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (d[i] <= d[k])
            k = i;
    nx = l[k];
    ny = l[3 + k];
    nz = l[6 + k];
    return 1.0f;
}

namespace {

// rotation := L diag(1, 1, s) RT as a 3 x 3 matrix.
void storeRotation(const double l[9], const double rt[9], double s, DenseMatrix &rotation)
{
    double rot[9];
    ProperRotation(l, rt, s, rot);
    rotation.Resize(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            *rotation.At(r, c) = rot[3 * r + c];
}

// The rotated vector with each component rounded to single precision.
void rotateRounded(const DenseMatrix &R, double ax, double ay, double az, double p[3])
{
    for (int r = 0; r < 3; ++r)
        p[r] = static_cast<float>(R.Get(r, 0) * ax + R.Get(r, 1) * ay + R.Get(r, 2) * az);
}

} // namespace

float FitRotation(int n, const double *xA, const double *yA, const double *zA, const double *xB, const double *yB,
                  const double *zB, DenseMatrix &rotation)
{
    double m[9] = {};
    for (int i = 0; i < n; ++i) {
        const double a[3] = {xA[i], yA[i], zA[i]}, b[3] = {xB[i], yB[i], zB[i]};
        // Summing b a^T, in this order, makes L RT turn a towards b; with the roles swapped the
        // result would be the inverse rotation.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[3 * r + c] += b[r] * a[c];
    }
    for (double &v : m)
        v /= n;
    double l[9], d[3], rt[9], lr[9];
    SmallSvd3(m, l, d, rt);
    ProductLRt(l, rt, lr);
    // A negative determinant means that L RT is a reflection; s = -1 then flips one axis to get a
    // proper rotation.
    storeRotation(l, rt, Determinant3(lr) < 0.0 ? -1.0 : 1.0, rotation);
    double e = 0.0;
    for (int i = 0; i < n; ++i) {
        double p[3];
        rotateRounded(rotation, xA[i], yA[i], zA[i], p);
        e += (p[0] - xB[i]) * (p[0] - xB[i]) + (p[1] - yB[i]) * (p[1] - yB[i]) + (p[2] - zB[i]) * (p[2] - zB[i]);
    }
    return static_cast<float>(e / n);
}

float FitRotationPinhole(int n, const float *xA, const float *yA, const float *xB, const float *yB, float fA, float fB,
                         DenseMatrix &rotation)
{
    float m[9] = {};
    for (int i = 0; i < n; ++i) {
        const float a[3] = {xA[i], yA[i], fA}, b[3] = {xB[i], yB[i], fB};
        // Dividing by both lengths makes each pair count as two unit directions, so points far
        // from the centre do not dominate. For (x, y, f) to be a viewing direction, x and y must
        // be measured from the principal point.
        const float g =
            std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[3 * r + c] += b[r] * a[c] / g;
    }
    float l[9], d[3], rt[9], lr[9];
    SmallSvd3(m, l, d, rt);
    ProductLRt(l, rt, lr);
    // The determinant itself is passed on here, not just its sign; it is 1 or -1 up to rounding.
    const double s = Determinant3(lr);
    double ld[9], rtd[9];
    for (int i = 0; i < 9; ++i) {
        ld[i] = l[i];
        rtd[i] = rt[i];
    }
    storeRotation(ld, rtd, s, rotation);
    float e = 0.0f;
    // The error compares the unnormalised vectors, so unequal focal lengths add to it even under a
    // perfect rotation: two centre points with fA = 1000 and fB = 1100 give dz = -100 and a
    // squared error of 10000.
    for (int i = 0; i < n; ++i) {
        double p[3];
        rotateRounded(rotation, xA[i], yA[i], fA, p);
        const float dx = static_cast<float>(p[0]) - xB[i], dy = static_cast<float>(p[1]) - yB[i],
                    dz = static_cast<float>(p[2]) - fB;
        e += dx * dx + dy * dy + dz * dz;
    }
    return e / static_cast<float>(n);
}
