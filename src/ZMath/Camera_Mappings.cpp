// The mappings between one picture's pixels, world directions and
// longitude/latitude. All of them only read the camera.
#include "ZMath/Camera.h"

#include "ZMath/CameraSolvers.h"
#include "ZMath/Rotation.h"

#include <cmath>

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

inline bool knownLens(int lens)
{
    return lens == LensModel_standard || lens == LensModel_fisheye || lens == LensModel_equirectangular;
}

// min(1, v) that keeps not-a-number, so that a degenerate ray stays visible
// as such instead of turning into a right angle.
inline double atMostOne(double v) { return v > 1.0 ? 1.0 : v; }

} // namespace

void Camera::PointToImage(double x, double y, double z, double &u, double &v, bool checkFront) const
{
    // A dot product that is not a number passes the test.
    if (checkFront && vx * x + vy * y + vz * z < maxcos) {
        unmappable(u, v);
        return;
    }
    switch (lens) {
    case LensModel_standard: RectilinearPointToImage(x, y, z, u, v); break;
    case LensModel_fisheye: FisheyePointToImage(x, y, z, u, v); break;
    case LensModel_equirectangular: EquirectPointToImage(x, y, z, u, v); break;
    default: break; // unknown lens: outputs unwritten
    }
}

void Camera::RectilinearPointToImage(double x, double y, double z, double &u, double &v) const
{
    double c0, c1, c2;
    apply(cP, x, y, z, c0, c1, c2);
    // Pixels from the shifted centre; the sign of c2 is not tested, so a
    // direction behind the camera lands mirrored through the centre.
    double up = c1 / c2;
    double vp = c0 / c2;
    if (doKX) {
        const double rho = std::sqrt(up * up + vp * vp) / radius;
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
    const double cphi = std::cos(phi);
    Camera::PointToImage(-std::sin(phi), std::sin(lambda) * cphi, std::cos(lambda) * cphi, u, v, checkFront);
}

void Camera::SphereToImageAtLevel(double lambda, double phi, double &u, double &v) const
{
    SphereToImageAtLevel(std::sin(lambda), std::cos(lambda), phi, u, v);
}

void Camera::SphereToImageAtLevel(double sinLambda, double cosLambda, double phi, double &u, double &v) const
{
    if (!knownLens(lens))
        return; // outputs unwritten, like the other mappings
    const double cphi = std::cos(phi);
    Camera::PointToImage(-std::sin(phi), sinLambda * cphi, cosLambda * cphi, u, v, true);
    if (u == kUnmappable) {
        u = v = -1.0;
        return;
    }
    if (level == -1) {
        u *= scale;
        v *= scale;
    } else {
        const double p = std::ldexp(1.0, level);
        u /= p;
        v /= p;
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
    double u, v;
    Camera::SphereToImage(lambda, phi, u, v, true);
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

namespace {

// The unit rays of a fisheye point pair, and the sums of the two points'
// radii and angles from the centre (their ratio turns an angle into pixels).
struct RayPair
{
    double X1[3], X2[3];
    double radiusSum, angleSum; // of the two points

    double Pixels(double angle) const { return angle * radiusSum / angleSum; }
};

RayPair fisheyeRays(const Camera &a, double uA, double vA, const Camera &b, double uB, double vB)
{
    RayPair p;
    double th1, th2, e1, e2;
    a.FisheyeImageToPoint(uA, vA, p.X1[0], p.X1[1], p.X1[2], &th1, &e1);
    b.FisheyeImageToPoint(uB, vB, p.X2[0], p.X2[1], p.X2[2], &th2, &e2);
    const double n1 = std::sqrt(p.X1[0] * p.X1[0] + p.X1[1] * p.X1[1] + p.X1[2] * p.X1[2]);
    const double n2 = std::sqrt(p.X2[0] * p.X2[0] + p.X2[1] * p.X2[1] + p.X2[2] * p.X2[2]);
    for (int i = 0; i < 3; ++i) {
        p.X1[i] /= n1;
        p.X2[i] /= n2;
    }
    p.radiusSum = e1 + e2;
    p.angleSum = th1 + th2;
    return p;
}

void crossOf(const RayPair &p, double cr[3])
{
    cr[0] = p.X1[1] * p.X2[2] - p.X1[2] * p.X2[1];
    cr[1] = p.X1[2] * p.X2[0] - p.X1[0] * p.X2[2];
    cr[2] = p.X1[0] * p.X2[1] - p.X1[1] * p.X2[0];
}

// The angle between the rays; asin of a cross product's length a hair
// above 1 would be not a number.
double angleOf(const RayPair &p, double crossLength)
{
    const double alpha = std::asin(atMostOne(crossLength));
    return p.X1[0] * p.X2[0] + p.X1[1] * p.X2[1] + p.X1[2] * p.X2[2] < 0 ? M_PI - alpha : alpha;
}

} // namespace

double Camera::AngularResidual(double uA, double vA, const Camera &other, double uB, double vB, bool robust,
                               double T) const
{
    double result;
    if (lens != LensModel_standard && other.lens != LensModel_standard) {
        const RayPair p = fisheyeRays(*this, uA, vA, other, uB, vB);
        double cr[3];
        crossOf(p, cr);
        // The angle in pixels through the two points' mean radius-to-angle ratio.
        const double r = p.Pixels(angleOf(p, std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2])));
        result = (!robust || T > r) ? r * r : 2.0 * T * std::fabs(r) - T * T;
    } else {
        // A lens the mappings do not know leaves these not-a-number.
        double lambda = NAN, phi = NAN, u = NAN, v = NAN;
        Camera::ImageToSphere(uA, vA, lambda, phi);
        other.Camera::SphereToImage(lambda, phi, u, v, true);
        const double m = (u - uB) * (u - uB) + (v - vB) * (v - vB);
        result = (robust && !(T > std::sqrt(m))) ? 2.0 * T * std::sqrt(m) - T * T : m;
    }
    return std::isnan(result) ? 1e6 : result;
}

void Camera::ResidualVector(double uA, double vA, const Camera &other, double uB, double vB, double e[3]) const
{
    if (lens != LensModel_standard && other.lens != LensModel_standard) {
        const RayPair p = fisheyeRays(*this, uA, vA, other, uB, vB);
        crossOf(p, e);
        const double c = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        const double r = p.Pixels(angleOf(p, c));
        if (c > 0.0) {
            for (int i = 0; i < 3; ++i)
                e[i] *= r / c;
        } else {
            e[0] = r; // the same ray (0) or the opposite one, whose cross product has no direction
            e[1] = e[2] = 0.0;
        }
    } else {
        double lambda = NAN, phi = NAN, u = NAN, v = NAN;
        Camera::ImageToSphere(uA, vA, lambda, phi);
        other.Camera::SphereToImage(lambda, phi, u, v, true);
        e[0] = u - uB;
        e[1] = v - vB;
        e[2] = 0.0;
    }
    if (!(std::isfinite(e[0]) && std::isfinite(e[1]) && std::isfinite(e[2]))) {
        e[0] = 1000.0; // the squared length of AngularResidual's 1e6
        e[1] = e[2] = 0.0;
    }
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
