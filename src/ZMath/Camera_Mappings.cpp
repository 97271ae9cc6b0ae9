// The mappings between one picture's pixels, world directions and
// longitude/latitude. All of them only read the camera.
#include "ZMath/Camera.h"

#include "ZMath/CameraSolvers.h"
#include "ZMath/Rotation.h"
#include "ZTools/ZCpu.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace {

// (c0, c1, c2) = m * (x, y, z) for a 3 x 3 matrix stored column by column.
inline void apply(const DenseMatrix &m, double x, double y, double z, double &c0, double &c1, double &c2)
{
    const double *a = m.Data();
    c0 = a[0] * x + a[3] * y + a[6] * z;
    c1 = a[1] * x + a[4] * y + a[7] * z;
    c2 = a[2] * x + a[5] * y + a[8] * z;
}

inline void unmappable(double &u, double &v)
{
    u = Camera::kUnmappable;
    v = Camera::kUnmappable;
}

// The arithmetic part of the rectilinear mapping, with the camera matrix a
// (column by column): the point's pixel offsets from the shifted centre and
// their radius relative to `radius` (used only with distortion). No branch,
// so that a line of points runs through vector units.
inline void rectilinearPlane(const double *a, double radius, double x, double y, double z, double &up, double &vp,
                             double &rho)
{
    const double c0 = a[0] * x + a[3] * y + a[6] * z;
    const double c1 = a[1] * x + a[4] * y + a[7] * z;
    const double c2 = a[2] * x + a[5] * y + a[8] * z;
    // The sign of c2 is not tested, so a direction behind the camera lands
    // mirrored through the centre.
    up = c1 / c2;
    vp = c0 / c2;
    rho = std::sqrt(up * up + vp * vp) / radius;
}

inline bool knownLens(int lens)
{
    return lens == LensModel_standard || lens == LensModel_fisheye || lens == LensModel_equirectangular;
}

// min(1, v) that keeps not-a-number, so that a degenerate ray stays visible
// as such instead of turning into a right angle.
inline double atMostOne(double v) { return v > 1.0 ? 1.0 : v; }

} // namespace

inline void Camera::pointToImage(double x, double y, double z, double &u, double &v, bool checkFront) const
{
    // A dot product that is not a number passes the test.
    if (checkFront && vx * x + vy * y + vz * z < maxcos) {
        unmappable(u, v);
        return;
    }
    switch (lens) {
    case LensModel_standard: rectilinearPointToImage(x, y, z, u, v); break;
    case LensModel_fisheye: FisheyePointToImage(x, y, z, u, v); break;
    case LensModel_equirectangular: EquirectPointToImage(x, y, z, u, v); break;
    default: break; // unknown lens: outputs unwritten
    }
}

void Camera::PointToImage(double x, double y, double z, double &u, double &v, bool checkFront) const
{
    pointToImage(x, y, z, u, v, checkFront);
}

void Camera::RectilinearPointToImage(double x, double y, double z, double &u, double &v) const
{
    rectilinearPointToImage(x, y, z, u, v);
}

inline void Camera::rectilinearPointToImage(double x, double y, double z, double &u, double &v) const
{
    double up, vp, rho;
    rectilinearPlane(cP.Data(), radius, x, y, z, up, vp, rho);
    rectilinearFinish(up, vp, rho, u, v);
}

inline void Camera::rectilinearFinish(double up, double vp, double rho, double &u, double &v) const
{
    if (doKX) {
        if (rho > 2.0) {
            unmappable(u, v);
            return;
        }
        if (rho != 0.0) {
            const double w = distortionFactor(rho);
            // A negative factor (or, for the polynomial model, a radius the
            // table could not invert) cannot be placed.
            if (w < 0.0) {
                unmappable(u, v);
                return;
            }
            up *= w;
            vp *= w;
        }
    }
    u = up + cx + offset_x;
    v = vp + cy + offset_y;
}

void Camera::EquirectPointToImage(double x, double y, double z, double &u, double &v) const
{
    double c0, c1, c2;
    apply(cP, x, y, z, c0, c1, c2);
    const double n = std::sqrt(c0 * c0 + c1 * c1 + c2 * c2);
    const double a0 = c0 / n, a1 = c1 / n, a2 = c2 / n;
    const double g = atMostOne(std::sqrt(a1 * a1 + a2 * a2));
    const double s1 = a1 < 0 ? -1.0 : 1.0;
    u = (s1 * std::acos(a2 / g) + M_PI) * cx / M_PI;
    const double s0 = a0 < 0 ? 1.0 : -1.0;
    v = (M_PI_2 - s0 * std::acos(g)) * cy * 2.0 / M_PI;
}

void Camera::FisheyePointToImage(double x, double y, double z, double &u, double &v) const
{
    double c0, c1, c2;
    apply(cP, x, y, z, c0, c1, c2);
    const double w = std::sqrt(c0 * c0 + c1 * c1);
    const double theta = std::acos(c2 / std::sqrt(c2 * c2 + w * w));
    const double A = 2.0 * theta / f; // the angle as a fraction of the half field of view
    double r = fisheye_radius * A;
    if (doKX) {
        const double A2 = A * A;
        // Normalised so that A = 1 stays on the circle whatever the coefficients.
        r = r * (1.0 + k1 * A2 + k2 * A2 * A2 + k3 * A2 * A2 * A2) / (1.0 + k1 + k2 + k3);
    }
    u = cx + offset_x + (w > 0 ? c1 / w * r : 0.0);
    v = cy + offset_y + (w > 0 ? c0 / w * r : 0.0);
}

void Camera::SphereToImage(double lambda, double phi, double &u, double &v, bool checkFront) const
{
    double x, y, z;
    DirectionPoint(lambda, phi, x, y, z);
    Camera::PointToImage(x, y, z, u, v, checkFront);
}

void Camera::SphereToImageAtLevel(double lambda, double phi, double &u, double &v) const
{
    SphereToImageAtLevel(std::sin(lambda), std::cos(lambda), phi, u, v);
}

void Camera::SphereToImageAtLevel(double sinLambda, double cosLambda, double phi, double &u, double &v) const
{
    SphereToImageAtLevel(sinLambda, cosLambda, std::sin(phi), std::cos(phi), u, v);
}

void Camera::SphereToImageAtLevel(double sinLambda, double cosLambda, double sinPhi, double cosPhi, double &u,
                                  double &v) const
{
    if (!knownLens(lens))
        return; // outputs unwritten, like the other mappings
    sphereToImageAtLevel(sinLambda, cosLambda, sinPhi, cosPhi, u, v);
}

namespace {

// The plain form, one element at a time from element `from` on.
void rectilinearLineFrom(int from, int n, const double *a, double vx, double vy, double vz, double radius,
                         const double *sinLambda, const double *cosLambda, const double *sinPhi, const double *cosPhi,
                         double *dot, double *up, double *vp, double *rho)
{
    for (int i = from; i < n; ++i) {
        const double x = -sinPhi[i], y = sinLambda[i] * cosPhi[i], z = cosLambda[i] * cosPhi[i];
        dot[i] = vx * x + vy * y + vz * z;
        rectilinearPlane(a, radius, x, y, z, up[i], vp[i], rho[i]);
    }
}

void rectilinearLinePlain(int n, const double *a, double vx, double vy, double vz, double radius,
                          const double *sinLambda, const double *cosLambda, const double *sinPhi, const double *cosPhi,
                          double *dot, double *up, double *vp, double *rho)
{
    rectilinearLineFrom(0, n, a, vx, vy, vz, radius, sinLambda, cosLambda, sinPhi, cosPhi, dot, up, vp, rho);
}

// p x + q y + s z, added left to right.
__attribute__((target("avx2"), always_inline)) inline __m256d dot3(__m256d p, __m256d x, __m256d q, __m256d y,
                                                                   __m256d s, __m256d z)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p, x), _mm256_mul_pd(q, y)), _mm256_mul_pd(s, z));
}

// The arithmetic of one step of four directions: their unit points, the
// front test's dot products and the camera matrix's products, as
// rectilinearPlane computes them.
struct WideDirections
{
    __attribute__((target("avx2"))) WideDirections(const double *a, double vx, double vy, double vz)
    {
        for (int k = 0; k < 9; ++k)
            m[k] = _mm256_set1_pd(a[k]);
        w[0] = _mm256_set1_pd(vx);
        w[1] = _mm256_set1_pd(vy);
        w[2] = _mm256_set1_pd(vz);
    }
    __attribute__((target("avx2"), always_inline)) inline void step(const double *sinLambda, const double *cosLambda,
                                                                    const double *sinPhi, const double *cosPhi, int i,
                                                                    __m256d &dot, __m256d &c0, __m256d &c1,
                                                                    __m256d &c2) const
    {
        const __m256d cp = _mm256_loadu_pd(cosPhi + i);
        const __m256d x = _mm256_xor_pd(_mm256_loadu_pd(sinPhi + i), _mm256_set1_pd(-0.0)); // negation, as -sinPhi
        const __m256d y = _mm256_mul_pd(_mm256_loadu_pd(sinLambda + i), cp);
        const __m256d z = _mm256_mul_pd(_mm256_loadu_pd(cosLambda + i), cp);
        dot = dot3(w[0], x, w[1], y, w[2], z);
        c0 = dot3(m[0], x, m[3], y, m[6], z);
        c1 = dot3(m[1], x, m[4], y, m[7], z);
        c2 = dot3(m[2], x, m[5], y, m[8], z);
    }
    __m256d m[9], w[3];
};

// Four elements per step with AVX (no fused multiply-add): every operation
// is the plain form's, in its order, so every value is the same.
__attribute__((target("avx2"))) void rectilinearLineWide(int n, const double *a, double vx, double vy, double vz,
                                                         double radius, const double *sinLambda,
                                                         const double *cosLambda, const double *sinPhi,
                                                         const double *cosPhi, double *dot, double *up, double *vp,
                                                         double *rho)
{
    const WideDirections directions(a, vx, vy, vz);
    const __m256d r = _mm256_set1_pd(radius);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d d, c0, c1, c2;
        directions.step(sinLambda, cosLambda, sinPhi, cosPhi, i, d, c0, c1, c2);
        _mm256_storeu_pd(dot + i, d);
        const __m256d pu = _mm256_div_pd(c1, c2), pv = _mm256_div_pd(c0, c2);
        _mm256_storeu_pd(up + i, pu);
        _mm256_storeu_pd(vp + i, pv);
        const __m256d rr = _mm256_add_pd(_mm256_mul_pd(pu, pu), _mm256_mul_pd(pv, pv));
        _mm256_storeu_pd(rho + i, _mm256_div_pd(_mm256_sqrt_pd(rr), r));
    }
    rectilinearLineFrom(i, n, a, vx, vy, vz, radius, sinLambda, cosLambda, sinPhi, cosPhi, dot, up, vp, rho);
}

// The whole rectilinear mapping of a line with the radial distortion
// polynomial (or none), four elements per step: the front test, the plane,
// the distortion's branches, the centre and the level, every operation the
// one-direction form's in its order (no fused multiply-add), so every value
// is the same. A division by the level's power of two is a multiplication by
// its exact reciprocal, which rounds the same quotient. Returns the number
// of elements done; the rest are left to the caller.
__attribute__((target("avx2"))) int rectilinearLineFinishedWide(const Camera &c, double divisor, int n,
                                                                const double *sinLambda, const double *cosLambda,
                                                                const double *sinPhi, const double *cosPhi, double *u,
                                                                double *v)
{
    const WideDirections directions(c.cP.Data(), c.vx, c.vy, c.vz);
    const __m256d limit = _mm256_set1_pd(c.maxcos), r = _mm256_set1_pd(c.radius);
    const __m256d k1 = _mm256_set1_pd(c.k1), k2 = _mm256_set1_pd(c.k2), k3 = _mm256_set1_pd(c.k3);
    const __m256d cx = _mm256_set1_pd(c.cx), cy = _mm256_set1_pd(c.cy);
    const __m256d ox = _mm256_set1_pd(c.offset_x), oy = _mm256_set1_pd(c.offset_y);
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0), zero = _mm256_setzero_pd();
    const __m256d marker = _mm256_set1_pd(Camera::kUnmappable), outside = _mm256_set1_pd(-1.0);
    const bool scaled = c.level == -1;
    const bool exact = scaled || (c.level >= 0 && c.level <= 1022);
    const __m256d factor = _mm256_set1_pd(scaled ? double(c.scale) : exact ? 1.0 / divisor : 1.0);
    const __m256d div = _mm256_set1_pd(divisor);
    const bool distort = c.doKX;
    // The squared radius, in pixels, of rho = 2, with a margin each side.
    const double edge = 4.0 * c.radius * c.radius;
    const bool unitFactor =
        c.k1 == 0.0 && c.k2 == 0.0 && c.k3 == 0.0 && c.radius > 0.0 && edge * 2.0 < HUGE_VAL && edge > 1e-300;
    const __m256d farSquare = _mm256_set1_pd(edge * (1.0 + 1e-9)), nearSquare = _mm256_set1_pd(edge * (1.0 - 1e-9));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d dot, c0, c1, c2;
        directions.step(sinLambda, cosLambda, sinPhi, cosPhi, i, dot, c0, c1, c2);
        __m256d lost = _mm256_cmp_pd(dot, limit, _CMP_LT_OQ);
        __m256d pu = _mm256_div_pd(c1, c2), pv = _mm256_div_pd(c0, c2);
        const __m256d rr = _mm256_add_pd(_mm256_mul_pd(pu, pu), _mm256_mul_pd(pv, pv));
        bool full = distort;
        if (distort && unitFactor) {
            // Without coefficients the factor is 1 wherever the radius is
            // finite, and only the test rho > 2 remains: decided on the
            // squared radius away from the limit (far beyond any rounding of
            // the root and quotient), by the quotient itself near it.
            const __m256d beyond = _mm256_cmp_pd(rr, farSquare, _CMP_GT_OQ);
            const __m256d within = _mm256_cmp_pd(rr, nearSquare, _CMP_LT_OQ);
            if (_mm256_movemask_pd(_mm256_or_pd(beyond, within)) == 0xF) {
                lost = _mm256_or_pd(lost, beyond);
                full = false;
            }
        }
        if (full) {
            const __m256d rho = _mm256_div_pd(_mm256_sqrt_pd(rr), r);
            const __m256d r2 = _mm256_mul_pd(rho, rho);
            const __m256d w = _mm256_add_pd(
                _mm256_add_pd(_mm256_add_pd(one, _mm256_mul_pd(k1, r2)), _mm256_mul_pd(_mm256_mul_pd(k2, r2), r2)),
                _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(k3, r2), r2), r2));
            const __m256d moved = _mm256_cmp_pd(rho, zero, _CMP_NEQ_UQ);
            lost = _mm256_or_pd(lost, _mm256_cmp_pd(rho, two, _CMP_GT_OQ));
            lost = _mm256_or_pd(lost, _mm256_and_pd(moved, _mm256_cmp_pd(w, zero, _CMP_LT_OQ)));
            pu = _mm256_blendv_pd(pu, _mm256_mul_pd(pu, w), moved);
            pv = _mm256_blendv_pd(pv, _mm256_mul_pd(pv, w), moved);
        }
        __m256d pixelU = _mm256_add_pd(_mm256_add_pd(pu, cx), ox);
        __m256d pixelV = _mm256_add_pd(_mm256_add_pd(pv, cy), oy);
        lost = _mm256_or_pd(lost, _mm256_cmp_pd(pixelU, marker, _CMP_EQ_OQ));
        if (exact) {
            pixelU = _mm256_mul_pd(pixelU, factor);
            pixelV = _mm256_mul_pd(pixelV, factor);
        } else {
            pixelU = _mm256_div_pd(pixelU, div);
            pixelV = _mm256_div_pd(pixelV, div);
        }
        _mm256_storeu_pd(u + i, _mm256_blendv_pd(pixelU, outside, lost));
        _mm256_storeu_pd(v + i, _mm256_blendv_pd(pixelV, outside, lost));
    }
    return i;
}

} // namespace

void Camera::SphereToImageAtLevel(int n, const double *sinLambda, const double *cosLambda, const double *sinPhi,
                                  const double *cosPhi, double *u, double *v) const
{
    if (!knownLens(lens)) {
        std::fill(u, u + std::max(n, 0), -1.0);
        std::fill(v, v + std::max(n, 0), -1.0);
        return;
    }
    if (lens != LensModel_standard) {
        for (int i = 0; i < n; ++i)
            sphereToImageAtLevel(sinLambda[i], cosLambda[i], sinPhi[i], cosPhi[i], u[i], v[i]);
        return;
    }
    const bool wide = ZTools::cpuHasAvx2();
    const auto form = wide ? rectilinearLineWide : rectilinearLinePlain;
    const double divisor = levelDivisor();
    if (wide && (!doKX || distortionModel == 0)) {
        const int done = rectilinearLineFinishedWide(*this, divisor, n, sinLambda, cosLambda, sinPhi, cosPhi, u, v);
        for (int i = done; i < n; ++i)
            sphereToImageAtLevel(sinLambda[i], cosLambda[i], sinPhi[i], cosPhi[i], u[i], v[i]);
        return;
    }
    // Chunks of the line through scratch on the stack: the dot products of
    // the front test and rectilinearPlane's results.
    constexpr int Chunk = 256;
    double dot[Chunk], up[Chunk], vp[Chunk], rho[Chunk];
    for (int start = 0; start < n; start += Chunk) {
        const int m = std::min(Chunk, n - start);
        form(m, cP.Data(), vx, vy, vz, radius, sinLambda + start, cosLambda + start, sinPhi + start, cosPhi + start,
             dot, up, vp, rho);
        for (int i = 0; i < m; ++i) {
            double &pu = u[start + i], &pv = v[start + i];
            // As pointToImage: a dot product that is not a number passes.
            if (dot[i] < maxcos)
                unmappable(pu, pv);
            else
                rectilinearFinish(up[i], vp[i], rho[i], pu, pv);
            toLevel(pu, pv, divisor);
        }
    }
}

inline void Camera::sphereToImageAtLevel(double sinLambda, double cosLambda, double sinPhi, double cosPhi, double &u,
                                         double &v) const
{
    pointToImage(-sinPhi, sinLambda * cosPhi, cosLambda * cosPhi, u, v, true);
    toLevel(u, v, levelDivisor());
}

inline double Camera::levelDivisor() const { return level == -1 ? 0.0 : std::ldexp(1.0, level); }

inline void Camera::toLevel(double &u, double &v, double divisor) const
{
    if (u == kUnmappable) {
        u = v = -1.0;
        return;
    }
    if (level == -1) {
        u *= scale;
        v *= scale;
    } else {
        u /= divisor;
        v /= divisor;
    }
}

void Camera::ImageToPoint(double u, double v, double &x, double &y, double &z) const
{
    switch (lens) {
    case LensModel_standard: {
        double a = u - cx - offset_x;
        double b = v - cy - offset_y;
        if (doKX) {
            const double rho = std::sqrt(a * a + b * b) / radius;
            if (rho != 0.0) {
                const double factor = undistortionFactor(rho);
                a *= factor;
                b *= factor;
            }
        }
        apply(cPInverse, b, a, 1.0, x, y, z);
        break;
    }
    case LensModel_fisheye: FisheyeImageToPoint(u, v, x, y, z); break;
    case LensModel_equirectangular: EquirectImageToPoint(u, v, x, y, z); break;
    default: break;
    }
}

void Camera::EquirectImageToPoint(double u, double v, double &x, double &y, double &z) const
{
    const double phi = M_PI_2 - v * M_PI_2 / cy;
    const double lambda = u * M_PI / cx - M_PI;
    const double cphi = std::cos(phi);
    apply(cPInverse, -std::sin(phi), std::sin(lambda) * cphi, std::cos(lambda) * cphi, x, y, z);
}

void Camera::FisheyeImageToPoint(double u, double v, double &x, double &y, double &z, double *thetaOut,
                                 double *eOut) const
{
    const double a = u - cx - offset_x;
    const double b = v - cy - offset_y;
    const double e = std::sqrt(a * a + b * b);
    double theta = 0.0, g = 1.0;
    if (e != 0.0) {
        if (doKX) {
            double A;
            if (k3 != 0.0)
                A = SolveRadial3((1.0 + k1 + k2 + k3) * e / fisheye_radius, k1, k2, k3);
            else
                A = SolveRadial2((1.0 + k1 + k2) * e / fisheye_radius, k1, k2);
            theta = A * f / 2.0;
            if (theta < 0.0)
                theta = f * e / (2.0 * fisheye_radius);
        } else {
            theta = f * e / (2.0 * fisheye_radius);
        }
        // Negative beyond a half angle of pi/2: such rays lie behind the camera.
        if (theta != 0.0)
            g = e / std::tan(theta);
    }
    apply(cPInverse, b, a, g, x, y, z);
    if (thetaOut)
        *thetaOut = theta;
    if (eOut)
        *eOut = e;
}

void Camera::ImageToSphere(double u, double v, double &lambda, double &phi) const
{
    if (!knownLens(lens))
        return; // outputs unwritten
    double x, y, z;
    Camera::ImageToPoint(u, v, x, y, z);
    const double n = std::sqrt(x * x + y * y + z * z);
    const double xn = x / n, yn = y / n, zn = z / n;
    const double g = atMostOne(std::sqrt(yn * yn + zn * zn));
    phi = (xn < 0 ? 1.0 : -1.0) * std::acos(g);
    lambda = (yn < 0 ? -1.0 : 1.0) * std::acos(zn / g);
}

void Camera::ImageToPointUndistorted(double u, double v, double &p, double &q, double &r) const
{
    switch (lens) {
    case LensModel_standard: {
        const double t = std::tan(f / 2.0);
        const double a = (u - cx - offset_x) / cx * t;
        const double b = (v - cy - offset_y) / cx * t; // both divided by cx
        const double n = std::sqrt(a * a + b * b + 1.0);
        p = a / n;
        q = b / n;
        r = 1.0 / n;
        break;
    }
    case LensModel_fisheye: {
        const double a = u - cx - offset_x;
        const double b = v - cy - offset_y;
        const double e = std::sqrt(a * a + b * b);
        const double theta = e / fisheye_radius * f / 2.0;
        p = a / e * std::sin(theta);
        q = b / e * std::sin(theta);
        r = std::cos(theta);
        break;
    }
    case LensModel_equirectangular: {
        const double lambda = (u - cx - offset_x) * M_PI / cx;
        const double phi = M_PI_2 - (v - cy - offset_y) * M_PI_2 / cy; // measured from the third axis
        p = std::cos(lambda) * std::sin(phi);
        q = std::sin(lambda) * std::sin(phi);
        r = std::cos(phi);
        break;
    }
    default: break;
    }
}

bool Camera::ContainsDirection(double lambda, double phi, int width, int height) const
{
    if (!knownLens(lens))
        return false;
    double x, y, z;
    DirectionPoint(lambda, phi, x, y, z);
    return ContainsPoint(x, y, z, width, height);
}

bool Camera::ContainsPoint(double x, double y, double z, int width, int height) const
{
    if (!knownLens(lens))
        return false;
    double u, v;
    Camera::PointToImage(x, y, z, u, v, true);
    if (lens == LensModel_fisheye) {
        const double du = u - cx, dv = v - cy;
        return u >= 0 && u < width && v >= 0 && v < height && du * du + dv * dv <= fisheye_radius * fisheye_radius;
    }
    return u >= 0 && u < 2.0 * cx && v >= 0 && v < 2.0 * cy;
}

void Camera::PolesInImage(bool &north, bool &south, int width, int height) const
{
    north = ContainsDirection(0.0, M_PI_2, width, height);
    south = ContainsDirection(0.0, -M_PI_2, width, height);
}

void Camera::ViewDirection(double &x, double &y, double &z) const
{
    double yaw, pitch, roll;
    RotationToYawPitchRoll(rotation, yaw, pitch, roll);
    x = -std::sin(pitch);
    y = std::sin(yaw) * std::cos(pitch);
    z = std::cos(yaw) * std::cos(pitch);
}

void Camera::CenterToSphere(double &lambda, double &phi, bool withShift) const
{
    if (withShift)
        Camera::ImageToSphere(cx + offset_x, cy + offset_y, lambda, phi);
    else
        Camera::ImageToSphere(cx, cy, lambda, phi);
}

double Camera::AngularResidual(double uA, double vA, const Camera &other, double uB, double vB, bool robust,
                               double T) const
{
    return other.FinishResidual(StartResidual(uA, vA, other), uB, vB, robust, T);
}

Camera::ResidualStart Camera::StartResidual(double uA, double vA, const Camera &other) const
{
    ResidualStart s;
    s.angular = lens != LensModel_standard && other.lens != LensModel_standard;
    if (s.angular) {
        FisheyeImageToPoint(uA, vA, s.x, s.y, s.z, &s.theta, &s.e);
        const double n = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        s.x /= n;
        s.y /= n;
        s.z /= n;
        return s;
    }
    // A lens the mappings do not know leaves these not-a-number.
    double lambda = NAN, phi = NAN;
    Camera::ImageToSphere(uA, vA, lambda, phi);
    DirectionPoint(lambda, phi, s.x, s.y, s.z);
    return s;
}

double Camera::FinishResidual(const ResidualStart &s, double uB, double vB, bool robust, double T) const
{
    if (s.angular) {
        double X2[3], th2, e2;
        FisheyeImageToPoint(uB, vB, X2[0], X2[1], X2[2], &th2, &e2);
        const double n2 = std::sqrt(X2[0] * X2[0] + X2[1] * X2[1] + X2[2] * X2[2]);
        for (int i = 0; i < 3; ++i)
            X2[i] /= n2;
        const double cr0 = s.y * X2[2] - s.z * X2[1];
        const double cr1 = s.z * X2[0] - s.x * X2[2];
        const double cr2 = s.x * X2[1] - s.y * X2[0];
        // asin of a cross product's length a hair above 1 would be not a number.
        double alpha = std::asin(atMostOne(std::sqrt(cr0 * cr0 + cr1 * cr1 + cr2 * cr2)));
        if (s.x * X2[0] + s.y * X2[1] + s.z * X2[2] < 0)
            alpha = M_PI - alpha;
        // The angle in pixels through the two points' mean radius-to-angle ratio.
        const double r = alpha * (s.e + e2) / (s.theta + th2);
        const double result = (!robust || T > r) ? r * r : 2.0 * T * std::fabs(r) - T * T;
        return std::isnan(result) ? 1e6 : result;
    }
    double u = NAN, v = NAN;
    Camera::PointToImage(s.x, s.y, s.z, u, v, true);
    const double m = (u - uB) * (u - uB) + (v - vB) * (v - vB);
    const double result = (robust && !(T > std::sqrt(m))) ? 2.0 * T * std::sqrt(m) - T * T : m;
    return std::isnan(result) ? 1e6 : result;
}

void Camera::ToCentered(DenseMatrix &points) const
{
    if (points.Rows() < 2)
        return; // not a point list
    for (int i = 0; i < points.Cols(); ++i) {
        *points.At(1, i) -= cx;
        *points.At(0, i) -= cy;
    }
}

void Camera::FromCentered(DenseMatrix &points) const
{
    if (points.Rows() < 2)
        return; // not a point list
    for (int i = 0; i < points.Cols(); ++i) {
        *points.At(1, i) += cx;
        *points.At(0, i) += cy;
    }
}
