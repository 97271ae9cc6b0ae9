#include "ZMath/Camera.h"

#include "ZMath/CameraSolvers.h"
#include "ZMath/Transform2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Equal coefficients, with not-a-number equal to itself, so that a camera
// with such a value does not rebuild its table on every update.
inline bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

DenseMatrix identity3()
{
    DenseMatrix m(3, 3);
    m.SetIdentity();
    return m;
}

} // namespace

Camera::Camera() : rotation(identity3()), homography(identity3()), cP(identity3()), cPInverse(identity3())
{
    distortionTableSum = 1.0;
    UpdateDistortionTable();
}

Camera::Camera(const Camera &other) { copyFrom(other); }

Camera &Camera::operator=(const Camera &other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

Camera::~Camera() = default;

void Camera::Reserved() {}

void Camera::copyFrom(const Camera &o)
{
    lens = o.lens;
    rotation = o.rotation;
    f = o.f;
    radius = o.radius;
    cx = o.cx;
    cy = o.cy;
    doKX = o.doKX;
    k1 = o.k1;
    k2 = o.k2;
    k3 = o.k3;
    offset_x = o.offset_x;
    offset_y = o.offset_y;
    distortionModel = o.distortionModel;
    fisheye_radius = o.fisheye_radius;
    hasHomography = o.hasHomography;
    homography = o.homography;
    optimizationGroup = o.optimizationGroup;
    optimizationGroupIndex = o.optimizationGroupIndex;
    rollingShutterCorrectionLevel = o.rollingShutterCorrectionLevel;
    rollingShutterCorrectionQuaternion = o.rollingShutterCorrectionQuaternion;
    rollingShutterLines = o.rollingShutterLines;
    scale = o.scale;
    focal35Scale = o.focal35Scale;
    // The table follows the copied model and coefficients whatever the lens:
    // the source's is taken over when it was built for exactly them.
    if (!TakeDistortionTable(o))
        buildDistortionTable();
    Update(0);
}

void Camera::UpdateDistortionTable()
{
    // The table is keyed on the model and every coefficient: coefficients
    // that change while keeping their sum still need a new inverse.
    if (m_tableBuilt && m_tableModel == distortionModel && sameValue(m_tableK1, k1) && sameValue(m_tableK2, k2)
        && sameValue(m_tableK3, k3))
        return;
    buildDistortionTable();
}

bool Camera::TakeDistortionTable(const Camera &other)
{
    if (!other.m_tableBuilt || other.m_tableModel != distortionModel || !sameValue(other.m_tableK1, k1)
        || !sameValue(other.m_tableK2, k2) || !sameValue(other.m_tableK3, k3))
        return false;
    if (&other != this) {
        std::copy(other.distortionTable, other.distortionTable + kTableSize, distortionTable);
        distortionTableSum = other.distortionTableSum;
        m_tableBuilt = true;
        m_tableModel = other.m_tableModel;
        m_tableK1 = other.m_tableK1;
        m_tableK2 = other.m_tableK2;
        m_tableK3 = other.m_tableK3;
    }
    return true;
}

void Camera::buildDistortionTable()
{
    double *t = distortionTable;
    t[0] = 0.0;
    if (distortionModel == 0) {
        if (k1 == 0.0 && k2 == 0.0 && k3 == 0.0) {
            for (int i = 1; i < kTableSize; ++i)
                t[i] = i / 1000.0;
        } else if (k1 != 0.0 && k2 == 0.0 && k3 == 0.0) {
            // The undistorted rho of r + k1 r^3 = y.
            for (int i = 1; i < kTableSize; ++i)
                t[i] = SolveDepressedCubic(1.0 / k1, -(i / 1000.0) / k1);
        } else {
            // Kept non-decreasing; a sample without a root keeps the previous value.
            for (int i = 1; i < kTableSize; ++i)
                t[i] = std::fmax(SolveRadial3(i / 1000.0, k1, k2, k3), t[i - 1]);
        }
    } else {
        // Polynomial model: ideal radius = rho (a rho^3 + b rho^2 + c rho + d)
        // with a = k1, b = k2, c = k3 and d = 1 - a - b - c.
        const double a = k1, b = k2, c = k3, d = 1.0 - a - b - c;
        if (a == 0.0 && b == 0.0 && c == 0.0) {
            for (int i = 1; i < kTableSize; ++i)
                t[i] = i / 1000.0;
        } else {
            for (int i = 1; i < kTableSize; ++i)
                t[i] = SolvePolynomialModel(-i / 1000.0, d, c, b, a);
        }
    }
    distortionTableSum = k1 + k2 + k3;
    m_tableBuilt = true;
    m_tableModel = distortionModel;
    m_tableK1 = k1;
    m_tableK2 = k2;
    m_tableK3 = k3;
}

double Camera::LookupDistortionTable(double rho) const
{
    if (rho > 1.0)
        return distortionTable[1000] * rho; // the last sample continued linearly
    if (!(rho >= 0.0))
        return std::isnan(rho) ? rho : distortionTable[0];
    const double s = 1000.0 * rho;
    const int i = int(s);
    if (i >= 1000)
        return distortionTable[1000];
    const double frac = s - i;
    return (1.0 - frac) * distortionTable[i] + frac * distortionTable[i + 1];
}

double Camera::polynomialInverseFactor(double rho) const
{
    const double a = k1, b = k2, c = k3, d = 1.0 - a - b - c;
    return ((a * rho + b) * rho + c) * rho + d;
}

void Camera::Update(int newLevel) { rebuild(newLevel); }

void Camera::inputs(double out[kInputCount]) const
{
    int n = 0;
    // Every field the matrices, the view axis, the cone or the distortion
    // table are built from; the level and scale are applied by the mappings.
    for (double v : {double(lens), f, radius, cx, cy, doKX ? 1.0 : 0.0, offset_x, offset_y, k1, k2, k3, fisheye_radius,
                     double(distortionModel), hasHomography ? 1.0 : 0.0})
        out[n++] = v;
    // A matrix of another shape than 3 x 3 gives not-a-number entries.
    for (const DenseMatrix *m : {&rotation, &homography})
        for (int k = 0; k < 9; ++k)
            out[n++] = m->Rows() == 3 && m->Cols() == 3 ? m->Value(k) : NAN;
}

bool Camera::IsUpdated() const
{
    if (!m_built)
        return false;
    double now[kInputCount];
    inputs(now);
    for (int k = 0; k < kInputCount; ++k)
        if (!sameValue(now[k], m_builtFrom[k]))
            return false;
    return true;
}

bool Camera::UpdateIfChanged()
{
    if (IsUpdated())
        return false;
    if (level < 0)
        UpdateMatrices();
    else
        Update(level);
    return true;
}

void Camera::UpdateMatrices()
{
    rebuild(0);
    level = -1;
}

void Camera::rebuild(int newLevel)
{
    const DenseMatrix Rt = rotation.Transposed();
    if (lens == LensModel_fisheye) {
        if (hasHomography) {
            cP = homography * rotation;
            cPInverse = Rt * DenseMatrix::Inverse3x3(homography);
        } else {
            cP = rotation;
            cPInverse = Rt;
        }
    } else if (lens == LensModel_equirectangular) {
        cP = rotation;
        cPInverse = Rt;
    } else {
        const DenseMatrix S = ScaleMatrix(f);
        const DenseMatrix Sinv = ScaleMatrix(1.0 / f);
        if (hasHomography) {
            cP = S * homography * rotation;
            cPInverse = Rt * DenseMatrix::Inverse3x3(homography) * Sinv;
        } else {
            cP = S * rotation;
            cPInverse = Rt * Sinv;
        }
    }
    level = newLevel;
    if (lens == LensModel_standard)
        UpdateDistortionTable();
    inputs(m_builtFrom);
    m_built = true;

    // A lens the mappings do not know leaves the rays not-a-number.
    double x = NAN, y = NAN, z = NAN;
    Camera::ImageToPoint(cx, cy, x, y, z);
    const double n = std::sqrt(x * x + y * y + z * z);
    vx = x / n;
    vy = y / n;
    vz = z / n;

    if (lens == LensModel_fisheye) {
        maxcos = std::cos(f / 2.0);
    } else if (lens == LensModel_equirectangular) {
        maxcos = double(-1.1f); // every direction passes
    } else {
        maxcos = 1.0;
        const double corners[4][2] = {{0.0, 0.0}, {2.0 * cx, 0.0}, {2.0 * cx, 2.0 * cy}, {0.0, 2.0 * cy}};
        for (const auto &c : corners) {
            x = y = z = NAN;
            Camera::ImageToPoint(c[0], c[1], x, y, z);
            const double len = std::sqrt(x * x + y * y + z * z);
            const double cosine = (vx * x + vy * y + vz * z) / len;
            if (cosine < maxcos)
                maxcos = cosine;
        }
    }
}

double Camera::undistortionFactor(double rho) const
{
    return distortionModel == 0 ? LookupDistortionTable(rho) / rho : polynomialInverseFactor(rho);
}

void Camera::movePointsRadially(DenseMatrix &points, bool distort)
{
    UpdateDistortionTable();
    if (points.Rows() < 2)
        return; // not a point list
    const double ox = cx + offset_x, oy = cy + offset_y;
    for (int i = 0; i < points.Cols(); ++i) {
        double &v = *points.At(0, i);
        double &u = *points.At(1, i);
        const double a = u - ox, b = v - oy;
        const double rho = std::sqrt(a * a + b * b) / radius;
        if (rho == 0.0)
            continue; // the shifted centre stays
        const double factor = distort ? distortionFactor(rho) : undistortionFactor(rho);
        u = ox + a * factor;
        v = oy + b * factor;
    }
}

void Camera::UndistortPoints(DenseMatrix &points) { movePointsRadially(points, false); }

void Camera::DistortPoints(DenseMatrix &points) { movePointsRadially(points, true); }

DenseMatrix LevelScaleMatrix(int level)
{
    const float s = std::ldexp(1.0f, level); // 2^level, 1 / 2^|level| below 0
    DenseMatrix m(3, 3);
    *m.At(0, 0) = s;
    *m.At(1, 1) = s;
    *m.At(0, 2) = s / 2.0 - 0.5;
    *m.At(1, 2) = s / 2.0 - 0.5;
    *m.At(2, 2) = 1.0;
    return m;
}
