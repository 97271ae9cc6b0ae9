#include "ZMath/Transform2D.h"

#include <cmath>

DenseMatrix ScaleMatrix(double s)
{
    DenseMatrix m(3, 3);
    *m.At(0, 0) = s;
    *m.At(1, 1) = s;
    *m.At(2, 2) = 1.0;
    return m;
}

DenseMatrix RotationX(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    DenseMatrix m(3, 3);
    *m.At(0, 0) = 1.0;
    *m.At(1, 1) = c;
    *m.At(1, 2) = -s;
    *m.At(2, 1) = s;
    *m.At(2, 2) = c;
    return m;
}

Matrix3 SimilarityFromPointPairs3(float p1x, float p1y, float q1x, float q1y, float p2x, float p2y, float q2x,
                                  float q2y, float tolerance)
{
    Matrix3 m;
    const float dpx = p1x - p2x, dpy = p1y - p2y;
    const float dqx = q1x - q2x, dqy = q1y - q2y;
    const float dp2 = dpx * dpx + dpy * dpy;
    const float dq2 = dqx * dqx + dqy * dqy;
    const float tol2 = tolerance * tolerance;
    // Not written as !(tol2 <= dp2): a pair with not-a-number coordinates
    // gives a not-a-number similarity, which callers reject.
    if (tol2 > dp2 || tol2 > dq2) {
        m.SetIdentity();
        return m;
    }
    const float t = (dpx * dqx + dpy * dqy) / dp2;
    const float r = (dpy * dqx - dpx * dqy) / dp2;
    m.At(0, 0) = t;
    m.At(0, 1) = r;
    m.At(0, 2) = q1x - t * p1x - r * p1y;
    m.At(1, 0) = -r;
    m.At(1, 1) = t;
    m.At(1, 2) = q1y + r * p1x - t * p1y;
    m.At(2, 2) = 1.0;
    return m;
}

DenseMatrix SimilarityFromPointPairs(float p1x, float p1y, float q1x, float q1y, float p2x, float p2y, float q2x,
                                     float q2y, float tolerance)
{
    return DenseMatrix(SimilarityFromPointPairs3(p1x, p1y, q1x, q1y, p2x, p2y, q2x, q2y, tolerance));
}

void NormalizePoints2D(const DenseMatrix &points, DenseMatrix &normalized, Matrix3 &T)
{
    const int n = points.Cols();
    const bool hasRows = points.Rows() >= 2;
    double mx = 0.0, my = 0.0;
    if (hasRows)
        for (int k = 0; k < n; ++k) {
            mx += points.Get(0, k);
            my += points.Get(1, k);
        }
    mx /= n;
    my /= n;
    double d = 0.0;
    if (hasRows)
        for (int k = 0; k < n; ++k) {
            const double dx = points.Get(0, k) - mx, dy = points.Get(1, k) - my;
            d += std::sqrt(dx * dx + dy * dy);
        }
    d /= n;
    const double s = 1.4142135623730951 / d;
    T = Matrix3();
    T.At(0, 0) = s;
    T.At(0, 2) = -mx * s;
    T.At(1, 1) = s;
    T.At(1, 2) = -my * s;
    T.At(2, 2) = 1.0;
    normalized = DenseMatrix::ProductGemm(DenseMatrix(T), points);
}
