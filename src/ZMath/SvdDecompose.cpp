#include "ZMath/SvdDecompose.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace ZSvd {
namespace {

// p moved by `by` elements, through integer arithmetic: a 1-based pointer
// may point before its block.
template <typename T> T *shifted(T *p, long long by)
{
    return reinterpret_cast<T *>(reinterpret_cast<std::uintptr_t>(p)
                                 + static_cast<std::uintptr_t>(by * static_cast<long long>(sizeof(T))));
}

template <typename T> void releaseBlock(T *v, int nl) { std::free(shifted(v, nl)); }

// One heap block of count elements (an empty block for 0), as a 1-based
// pointer moved back by nl.
template <typename T> T *allocate(int nl, int nh)
{
    const long long count = static_cast<long long>(nh) - nl + 1;
    if (count < 0 || count > static_cast<long long>(std::numeric_limits<int>::max()))
        throw std::bad_array_new_length();
    void *block = std::malloc(sizeof(T) * static_cast<std::size_t>(count > 0 ? count : 1));
    if (!block)
        throw std::bad_alloc();
    return shifted(static_cast<T *>(block), -static_cast<long long>(nl));
}

// The length of (a, b). The smaller component is divided by the larger
// before it is squared, so no square overflows or underflows on the way.
template <typename T> T hyp(T a, T b)
{
    const T absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) {
        const double r = double(absb / absa);
        return T(absa * std::sqrt(1.0 + r * r));
    }
    if (absb != T(0)) {
        const double r = double(absa / absb);
        return T(absb * std::sqrt(1.0 + r * r));
    }
    return T(0);
}

// |a| with the sign of b.
template <typename T> T withSign(T a, T b) { return b >= T(0) ? std::fabs(a) : -std::fabs(a); }

template <typename T> struct Work
{
    T *rv1;
    int n;
    Work(int count, T *(*alloc)(int, int)) : rv1(alloc(1, count)), n(count) {}
    ~Work() { releaseBlock(rv1, 1); }
};

template <typename T> void decompose(T **a, int m, int n, T *w, T **v, T *(*alloc)(int, int))
{
    if (n < 0)
        return;
    if (m < n) {
        // Outside the domain: the accumulation would read rows of a that do
        // not exist. Report not-a-number instead.
        const T nan = std::numeric_limits<T>::quiet_NaN();
        for (int i = 1; i <= n; ++i) {
            w[i] = nan;
            for (int j = 1; j <= n; ++j)
                v[i][j] = nan;
        }
        return;
    }
    Work<T> work(n, alloc);
    T *rv1 = work.rv1;
    if (n == 0)
        return;
    T g = 0, scale = 0, anorm = 0;
    int l = 1;

    // First, reflections bring a to bidiagonal form: for each i, one clears
    // column i below the diagonal (what is left goes to w[i]) and one clears
    // row i right of the entry after the diagonal (kept for rv1[i + 1]). The
    // reflection vectors stay in a; anorm bounds the bidiagonal's entries
    // for the convergence test below.
    for (int i = 1; i <= n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = 0;
        T s = 0;
        scale = 0;
        if (i <= m) {
            for (int k = i; k <= m; ++k)
                scale += std::fabs(a[k][i]);
            if (scale != T(0)) {
                for (int k = i; k <= m; ++k) {
                    a[k][i] /= scale;
                    s += a[k][i] * a[k][i];
                }
                T f = a[i][i];
                g = -withSign(T(std::sqrt(double(s))), f);
                const T h = f * g - s;
                a[i][i] = f - g;
                for (int j = l; j <= n; ++j) {
                    T sum = 0;
                    for (int k = i; k <= m; ++k)
                        sum += a[k][i] * a[k][j];
                    f = sum / h;
                    for (int k = i; k <= m; ++k)
                        a[k][j] += f * a[k][i];
                }
                for (int k = i; k <= m; ++k)
                    a[k][i] *= scale;
            }
        }
        w[i] = scale * g;
        g = 0;
        s = 0;
        scale = 0;
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k)
                scale += std::fabs(a[i][k]);
            if (scale != T(0)) {
                for (int k = l; k <= n; ++k) {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                const T f = a[i][l];
                g = -withSign(T(std::sqrt(double(s))), f);
                const T h = f * g - s;
                a[i][l] = f - g;
                for (int k = l; k <= n; ++k)
                    rv1[k] = a[i][k] / h;
                for (int j = l; j <= m; ++j) {
                    T sum = 0;
                    for (int k = l; k <= n; ++k)
                        sum += a[j][k] * a[i][k];
                    for (int k = l; k <= n; ++k)
                        a[j][k] += sum * rv1[k];
                }
                for (int k = l; k <= n; ++k)
                    a[i][k] *= scale;
            }
        }
        const T bound = std::fabs(w[i]) + std::fabs(rv1[i]);
        if (bound > anorm)
            anorm = bound;
    }

    // v is built from the row reflections kept in a, the last one first.
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            if (g != T(0)) {
                // Divided twice, not by the product, which could underflow.
                for (int j = l; j <= n; ++j)
                    v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j <= n; ++j) {
                    T sum = 0;
                    for (int k = l; k <= n; ++k)
                        sum += a[i][k] * v[k][j];
                    for (int k = l; k <= n; ++k)
                        v[k][j] += sum * v[k][i];
                }
            }
            for (int j = l; j <= n; ++j)
                v[i][j] = v[j][i] = 0;
        }
        v[i][i] = 1;
        g = rv1[i];
        l = i;
    }

    // The column reflections kept in a are applied to the identity in place:
    // a ends as the left factor.
    for (int i = n; i >= 1; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j <= n; ++j)
            a[i][j] = 0;
        if (g != T(0)) {
            g = T(1.0 / g);
            for (int j = l; j <= n; ++j) {
                T sum = 0;
                for (int k = l; k <= m; ++k)
                    sum += a[k][i] * a[k][j];
                const T f = (sum / a[i][i]) * g;
                for (int k = i; k <= m; ++k)
                    a[k][j] += f * a[k][i];
            }
            for (int j = i; j <= m; ++j)
                a[j][i] *= g;
        } else {
            for (int j = i; j <= m; ++j)
                a[j][i] = 0;
        }
        a[i][i] += 1;
    }

    auto negligible = [&anorm](T x) { return T(std::fabs(x) + anorm) == anorm; };

    // Shifted QR sweeps drive the entries beside the diagonal to zero, one
    // singular value at a time from the last, at most 30 sweeps each; a value
    // that comes out negative is turned round together with its column of v.
    for (int k = n; k >= 1; --k) {
        for (int sweep = 1; sweep <= 30; ++sweep) {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                // rv1[1] is always 0; testing l == 1 first also keeps a
                // not-a-number anorm from reading w[0].
                if (l == 1 || negligible(rv1[l])) {
                    cancel = false;
                    break;
                }
                if (negligible(w[nm]))
                    break;
            }
            if (cancel) {
                T c = 0, s = 1;
                for (int i = l; i <= k; ++i) {
                    const T f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (negligible(f))
                        break;
                    g = w[i];
                    T h = hyp(f, g);
                    w[i] = h;
                    h = T(1.0 / h);
                    c = g * h;
                    s = -f * h;
                    for (int j = 1; j <= m; ++j) {
                        const T y = a[j][nm], z = a[j][i];
                        a[j][nm] = y * c + z * s;
                        a[j][i] = z * c - y * s;
                    }
                }
            }
            T z = w[k];
            if (l == k) {
                if (z < T(0)) {
                    w[k] = -z;
                    for (int j = 1; j <= n; ++j)
                        v[j][k] = -v[j][k];
                }
                break;
            }
            // The sweep's shift is taken from the last two rows and columns
            // still coupled.
            T x = w[l];
            nm = k - 1;
            T y = w[nm];
            g = rv1[nm];
            T h = rv1[k];
            T f = T(((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y));
            g = hyp(f, T(1));
            f = ((x - z) * (x + z) + h * ((y / (f + withSign(g, f))) - h)) / x;
            T c = 1, s = 1;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hyp(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= n; ++jj) {
                    const T vx = v[jj][j], vz = v[jj][i];
                    v[jj][j] = vx * c + vz * s;
                    v[jj][i] = vz * c - vx * s;
                }
                z = hyp(f, h);
                w[j] = z;
                if (z != T(0)) {
                    z = T(1.0 / z);
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 1; jj <= m; ++jj) {
                    const T ay = a[jj][j], az = a[jj][i];
                    a[jj][j] = ay * c + az * s;
                    a[jj][i] = az * c - ay * s;
                }
            }
            rv1[l] = 0;
            rv1[k] = f;
            w[k] = x;
        }
    }
}

} // namespace

float *vector(int nl, int nh) { return allocate<float>(nl, nh); }

double *dvector(int nl, int nh) { return allocate<double>(nl, nh); }

void release_vector(float *v, int nl, int /*nh*/) { releaseBlock(v, nl); }

void release_dvector(double *v, int nl, int /*nh*/) { releaseBlock(v, nl); }

float **submatrix(float **a, int oldrl, int oldrh, int oldcl, int /*oldch*/, int newrl, int newcl)
{
    const int count = oldrh - oldrl + 1;
    float **m = allocate<float *>(newrl, newrl + count - 1);
    for (int k = 0; k < count; ++k)
        m[newrl + k] = a[oldrl + k] + oldcl - newcl;
    return m;
}

float **convert_matrix(float *a, int nrl, int nrh, int ncl, int nch)
{
    const int rows = nrh - nrl + 1;
    const int ncol = nch - ncl + 1;
    float **m = allocate<float *>(nrl, nrh);
    for (int i = 0; i < rows; ++i)
        m[nrl + i] = a + static_cast<long long>(i) * ncol - ncl;
    return m;
}

void release_matrix_view(float **view, int nrl)
{
    if (view)
        releaseBlock(view, nrl);
}

void SvdDecompose(float **a, int m, int n, float *w, float **v) { decompose<float>(a, m, n, w, v, &vector); }

void SvdDecompose(double **a, int m, int n, double *w, double **v) { decompose<double>(a, m, n, w, v, &dvector); }

} // namespace ZSvd
