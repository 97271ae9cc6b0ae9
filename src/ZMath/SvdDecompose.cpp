// The module's own singular value decomposition and its 1-based arrays.
//
// Golub and Reinsch's method in three phases:
//   1. Householder reflections from the left (one per column) and from the
//      right (one per row) reduce A to an upper bidiagonal B = Q^T A P, with
//      diagonal d (kept in w) and superdiagonal e (the work vector).
//   2. P is built in v, and Q (its first n columns) in place of A, by applying
//      the stored reflections to the identity from the last to the first.
//   3. Implicit-shift QR sweeps drive e to zero from the bottom up. Each sweep
//      chases a bulge down the active block with one Givens rotation from the
//      right (carried into v) and one from the left (carried into U) per
//      step. A zero on the diagonal is first removed from its row by
//      rotations from the left.
// Everything here works with 0-based indices on views over the caller's
// 1-based arrays.
#include "ZMath/SvdDecompose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ZSvd {

namespace {

// Ends the process after an allocation failure (the decomposition has no
// other error channel).
[[noreturn]] void alloc_error_exit(const char *message)
{
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", message);
    std::fprintf(stderr, "...now exiting to system...\n");
    std::exit(1);
}

// p moved by `elements` places, on the integer address: a 1-based pointer
// may lie before its block, where pointer arithmetic is not defined.
template <typename Element> Element *offsetBy(Element *p, int elements)
{
    const std::intptr_t bytes = std::intptr_t(elements) * std::intptr_t(sizeof(Element));
    return reinterpret_cast<Element *>(reinterpret_cast<std::uintptr_t>(p) + std::uintptr_t(bytes));
}

// A heap block of `count` elements addressed from index `first`, or the
// process ends with `message`. The count is read as an unsigned 32-bit number.
template <typename Element> Element *allocateBlock(int first, int count32, const char *message)
{
    const std::uint32_t count = std::uint32_t(count32);
    void *block = std::malloc(std::size_t(count) * sizeof(Element));
    if (!block)
        alloc_error_exit(message);
    return offsetBy(static_cast<Element *>(block), -first);
}

// last - first + 1 in 32-bit arithmetic (wrapping, never undefined).
int elementCount(int first, int last) { return int(std::uint32_t(last) - std::uint32_t(first) + 1u); }

// Element i of the caller's 1-based vector, seen from 0.
template <typename T> class VectorView
{
public:
    explicit VectorView(T *oneBased) : m_data(oneBased) {}
    T &operator[](int i) const { return m_data[i + 1]; }

private:
    T *m_data;
};

// Element (r, c) of the caller's 1-based row-pointer matrix, seen from 0.
template <typename T> class MatrixView
{
public:
    explicit MatrixView(T **oneBasedRows) : m_rows(oneBasedRows) {}
    T &operator()(int r, int c) const { return m_rows[r + 1][c + 1]; }

private:
    T **m_rows;
};

// The work vector of each precision, from the module's own allocators.
template <typename T> struct WorkVector;
template <> struct WorkVector<float>
{
    static float *take(int n) { return vector(1, n); }
    static void give(float *p, int n) { release_vector(p, 1, n); }
};
template <> struct WorkVector<double>
{
    static double *take(int n) { return dvector(1, n); }
    static void give(double *p, int n) { release_dvector(p, 1, n); }
};

// sqrt(a^2 + b^2) without squaring a or b themselves, so that it overflows
// only when the result does. In single precision 1 + ratio^2 and its root are
// taken in double and rounded once.
template <typename T> inline T hyp(T a, T b)
{
    const T absA = std::abs(a), absB = std::abs(b);
    if (absA > absB) {
        const T ratio = absB / absA;
        return T(absA * std::sqrt(1.0 + double(ratio) * ratio));
    }
    if (b != 0) {
        const T ratio = absA / absB;
        return T(absB * std::sqrt(1.0 + double(ratio) * ratio));
    }
    return 0;
}

// The non-negative root of a sum of squares, taken in double.
template <typename T> T rootOf(T sumOfSquares) { return T(std::sqrt(double(sumOfSquares))); }

// x counts as zero when adding it to the matrix's scale changes nothing in
// the routine's own precision.
template <typename T> bool negligible(T x, T scale)
{
    const T sum = scale + std::abs(x);
    return sum == scale;
}

// A plane rotation applied to a pair of columns: p <- c p + s q, q <- c q - s p.
template <typename T> struct Rotation
{
    T c;
    T s;
};

template <typename T> inline void rotateColumns(const MatrixView<T> &x, int rows, int p, int q, Rotation<T> r)
{
    for (int k = 0; k < rows; ++k) {
        const T xp = x(k, p), xq = x(k, q);
        x(k, p) = xp * r.c + xq * r.s;
        x(k, q) = xq * r.c - xp * r.s;
    }
}

// The decomposition of one m x n matrix (m >= n >= 1) in place.
template <typename T> class GolubReinsch
{
public:
    GolubReinsch(T **a, int m, int n, T *w, T **v, T *work) : m_a(a), m_v(v), m_d(w), m_e(work), m_m(m), m_n(n) {}

    void run()
    {
        bidiagonalise();
        accumulateRight();
        accumulateLeft();
        diagonalise();
    }

private:
    static constexpr int kMaxSweeps = 30;

    // ---- Householder bidiagonalisation ----------------------------------
    //
    // A reflection H = I + u u^T / h, with u = x - g e1, g = -sign(x1) |x| and
    // h = x1 g - |x|^2, maps x onto g e1. It is formed on x / scale (scale the
    // sum of |x_i|) so that squaring cannot overflow, and u is stored back
    // multiplied by scale, where the accumulations find it.

    struct Reflection
    {
        T scale; // 0: x is zero, nothing to reflect
        T g;     // the value x is mapped onto, over scale
        T h;
    };

    // Forms the reflection of x = (x(first), ..., x(end - 1)) in place: x
    // becomes u / scale.
    template <typename Element> static Reflection formReflection(int first, int end, Element x)
    {
        Reflection r{0, 0, 0};
        for (int k = first; k < end; ++k)
            r.scale += std::abs(x(k));
        if (r.scale == 0)
            return r;
        T sum = 0;
        for (int k = first; k < end; ++k) {
            x(k) /= r.scale;
            sum += x(k) * x(k);
        }
        const T head = x(first);
        r.g = head >= 0 ? -rootOf(sum) : rootOf(sum);
        r.h = head * r.g - sum;
        x(first) = head - r.g;
        return r;
    }

    // Reflection from the left that zeroes column `col` below the diagonal;
    // applied to the columns on its right. Returns the new diagonal value.
    T reflectColumn(int col)
    {
        const MatrixView<T> &a = m_a;
        const auto x = [&a, col](int k) -> T & { return a(k, col); };
        const Reflection r = formReflection(col, m_m, x);
        if (r.scale == 0)
            return 0;
        for (int j = col + 1; j < m_n; ++j) {
            T dot = 0;
            for (int k = col; k < m_m; ++k)
                dot += a(k, col) * a(k, j);
            const T factor = dot / r.h;
            for (int k = col; k < m_m; ++k)
                a(k, j) += factor * a(k, col);
        }
        for (int k = col; k < m_m; ++k)
            x(k) *= r.scale;
        return r.scale * r.g;
    }

    // Reflection from the right that zeroes row `row` beyond the
    // superdiagonal; applied to the rows below it. The work vector beyond
    // `row` holds u / h meanwhile. Returns the new superdiagonal value.
    T reflectRow(int row)
    {
        const MatrixView<T> &a = m_a;
        const int first = row + 1;
        const auto x = [&a, row](int k) -> T & { return a(row, k); };
        const Reflection r = formReflection(first, m_n, x);
        if (r.scale == 0)
            return 0;
        for (int k = first; k < m_n; ++k)
            m_e[k] = a(row, k) / r.h;
        for (int i = first; i < m_m; ++i) {
            T dot = 0;
            for (int k = first; k < m_n; ++k)
                dot += a(i, k) * a(row, k);
            for (int k = first; k < m_n; ++k)
                a(i, k) += dot * m_e[k];
        }
        for (int k = first; k < m_n; ++k)
            x(k) *= r.scale;
        return r.scale * r.g;
    }

    // d[i] from column i's reflection, e[i + 1] from row i's; e[0] is 0. The
    // scale of the convergence tests is the largest |d[i]| + |e[i]|.
    void bidiagonalise()
    {
        m_e[0] = 0;
        m_scale = 0;
        for (int i = 0; i < m_n; ++i) {
            m_d[i] = reflectColumn(i);
            if (i + 1 < m_n) {
                const T super = reflectRow(i);
                m_e[i + 1] = super;
            }
            m_scale = std::max(m_scale, T(std::abs(m_d[i]) + std::abs(m_e[i])));
        }
    }

    // ---- Accumulation of the two orthogonal factors ---------------------
    //
    // With the stored u (scaled) and the diagonal or superdiagonal value g it
    // produced, h = u1 g, so each reflection is I + u u^T / (u1 g).

    // v <- P = P_0 P_1 ... P_{n-2}, built from the trailing corner outwards:
    // step i puts P_i in front of the part made so far.
    void accumulateRight()
    {
        const MatrixView<T> &a = m_a;
        const MatrixView<T> &v = m_v;
        for (int i = m_n - 1; i >= 0; --i) {
            const int first = i + 1;
            if (first < m_n && m_e[first] != 0) {
                const T denominator = a(i, first) * m_e[first];
                for (int j = first; j < m_n; ++j) {
                    T dot = 0;
                    for (int k = first; k < m_n; ++k)
                        dot += a(i, k) * v(k, j);
                    const T factor = dot / denominator;
                    for (int k = first; k < m_n; ++k)
                        v(k, j) += factor * a(i, k);
                }
            }
            for (int j = first; j < m_n; ++j) {
                v(i, j) = 0;
                v(j, i) = 0;
            }
            v(i, i) = 1;
        }
    }

    // a <- the first n columns of Q = Q_0 Q_1 ... Q_{n-1}, in place: when
    // column i is reached, the columns on its right already hold the product
    // of the later reflections, and column i's own u is turned into Q_i e_i.
    void accumulateLeft()
    {
        const MatrixView<T> &a = m_a;
        for (int i = m_n - 1; i >= 0; --i) {
            for (int j = i + 1; j < m_n; ++j)
                a(i, j) = 0;
            const T g = m_d[i];
            if (g == 0) {
                for (int k = i; k < m_m; ++k)
                    a(k, i) = 0;
            } else {
                const T denominator = a(i, i) * g;
                for (int j = i + 1; j < m_n; ++j) {
                    T dot = 0;
                    for (int k = i + 1; k < m_m; ++k)
                        dot += a(k, i) * a(k, j);
                    const T factor = dot / denominator;
                    for (int k = i; k < m_m; ++k)
                        a(k, j) += factor * a(k, i);
                }
                const T inverse = T(1.0 / g);
                for (int k = i; k < m_m; ++k)
                    a(k, i) *= inverse;
            }
            a(i, i) += 1;
        }
    }

    // ---- Diagonalisation of the bidiagonal form -------------------------

    // The top l of the block [l, bottom] that decouples from the rows above:
    // e[l] is negligible, or d[l - 1] is and e[l] must be cancelled first.
    // e[0] is 0, so the search ends at 0 at the latest.
    int findBlockTop(int bottom, bool &cancel) const
    {
        for (int l = bottom; l > 0; --l) {
            if (negligible(m_e[l], m_scale)) {
                cancel = false;
                return l;
            }
            if (negligible(m_d[l - 1], m_scale)) {
                cancel = true;
                return l;
            }
        }
        cancel = false;
        return 0;
    }

    // d[l - 1] counts as zero: rotations from the left between row l - 1 and
    // rows l ... bottom push e[l] along row l - 1 until it drops out.
    void cancelSuperdiagonal(int l, int bottom)
    {
        Rotation<T> r{0, 1};
        for (int i = l; i <= bottom; ++i) {
            const T f = r.s * m_e[i];
            m_e[i] = r.c * m_e[i];
            if (negligible(f, m_scale))
                return;
            const T g = m_d[i];
            const T h = hyp(f, g);
            m_d[i] = h;
            const double inverse = 1.0 / h;
            r.c = T(g * inverse);
            r.s = T(-f * inverse);
            rotateColumns(m_a, m_m, l - 1, i, r);
        }
    }

    // The first rotation of a sweep over [l, bottom] is that of the shifted
    // first column of B^T B, (d[l]^2 - mu, d[l] e[l + 1]), divided by d[l];
    // this is its first entry. The shift mu is the eigenvalue of the trailing
    // 2 x 2 block of B^T B nearer to its last diagonal entry.
    T shiftedLead(int l, int bottom) const
    {
        const T x = m_d[l], y = m_d[bottom - 1], z = m_d[bottom];
        const T g = m_e[bottom - 1], h = m_e[bottom];
        const T f = T(((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y));
        const T root = hyp(f, T(1));
        const T signedRoot = f >= 0 ? root : -root;
        return ((x - z) * (x + z) + h * (y / (f + signedRoot) - h)) / x;
    }

    // One implicit-shift QR sweep over the block [l, bottom]: step j rotates
    // columns j, j + 1 from the right (into v) and rows j, j + 1 from the
    // left (into U), pushing the bulge one place down.
    void qrSweep(int l, int bottom)
    {
        T f = shiftedLead(l, bottom); // entry to rotate into place
        T x = m_d[l];                 // the diagonal entry of row j so far
        // The rotation from the left of the step before, whose effect on
        // e[j + 1] is still due: c scales it, s makes the next bulge. At the
        // first step f is paired with e[l + 1] itself.
        Rotation<T> r{1, 1};
        for (int j = l; j < bottom; ++j) {
            const int next = j + 1;
            const T bulge = r.s * m_e[next];
            T super = r.c * m_e[next];
            T y = m_d[next];

            // From the right, on columns j and j + 1: rotates (f, bulge)
            // onto (radius, 0).
            T radius = hyp(f, bulge);
            m_e[j] = radius;
            r.c = f / radius;
            r.s = bulge / radius;
            const T diag = x * r.c + super * r.s;
            super = super * r.c - x * r.s;
            const T below = y * r.s;
            y *= r.c;
            rotateColumns(m_v, m_n, j, next, r);

            // From the left, on rows j and j + 1: rotates (diag, below) onto
            // (radius, 0). When both are zero the rotation from the right is
            // used again.
            radius = hyp(diag, below);
            m_d[j] = radius;
            if (radius != 0) {
                const T inverse = T(1.0 / radius);
                r.c = diag * inverse;
                r.s = below * inverse;
            }
            f = r.c * super + r.s * y;
            x = r.c * y - r.s * super;
            rotateColumns(m_a, m_m, j, next, r);
        }
        m_e[l] = 0;
        m_e[bottom] = f;
        m_d[bottom] = x;
    }

    // Singular values from the last to the first, each with at most 30
    // sweeps. After the last one the value is left as it stands, whatever
    // its sign or its superdiagonal.
    void diagonalise()
    {
        for (int bottom = m_n - 1; bottom >= 0; --bottom) {
            for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
                bool cancel = false;
                const int top = findBlockTop(bottom, cancel);
                if (cancel)
                    cancelSuperdiagonal(top, bottom);
                if (top == bottom) {
                    makeNonNegative(bottom);
                    break;
                }
                qrSweep(top, bottom);
            }
        }
    }

    // A converged value is made non-negative by negating it and its column
    // of v.
    void makeNonNegative(int i)
    {
        if (!(m_d[i] < 0))
            return;
        m_d[i] = -m_d[i];
        for (int k = 0; k < m_n; ++k)
            m_v(k, i) = -m_v(k, i);
    }

    MatrixView<T> m_a;
    MatrixView<T> m_v;
    VectorView<T> m_d;
    VectorView<T> m_e;
    int m_m;
    int m_n;
    T m_scale = 0; // the largest |d[i]| + |e[i]|
};

template <typename T> void decompose(T **a, int m, int n, T *w, T **v)
{
    if (n < 0)
        return;
    if (m < n) {
        // Outside the domain: nothing of a is read; w and v say "no result".
        const VectorView<T> values(w);
        const MatrixView<T> right(v);
        for (int i = 0; i < n; ++i) {
            values[i] = std::numeric_limits<T>::quiet_NaN();
            for (int j = 0; j < n; ++j)
                right(i, j) = std::numeric_limits<T>::quiet_NaN();
        }
        return;
    }
    T *work = WorkVector<T>::take(n);
    if (n > 0)
        GolubReinsch<T>(a, m, n, w, v, work).run();
    WorkVector<T>::give(work, n);
}

} // namespace

void SvdDecompose(float **a, int m, int n, float *w, float **v) { decompose(a, m, n, w, v); }

void SvdDecompose(double **a, int m, int n, double *w, double **v) { decompose(a, m, n, w, v); }

float *vector(int nl, int nh)
{
    return allocateBlock<float>(nl, elementCount(nl, nh), "allocation failure in vector()");
}

double *dvector(int nl, int nh)
{
    return allocateBlock<double>(nl, elementCount(nl, nh), "allocation failure in dvector()");
}

void release_vector(float *v, int nl, int /*nh*/) { std::free(offsetBy(v, nl)); }

void release_dvector(double *v, int nl, int /*nh*/) { std::free(offsetBy(v, nl)); }

float **submatrix(float **a, int oldrl, int oldrh, int oldcl, int /*oldch*/, int newrl, int newcl)
{
    const int rows = elementCount(oldrl, oldrh);
    float **view = allocateBlock<float *>(newrl, rows, "allocation failure in submatrix()");
    for (int k = 0; k < rows; ++k)
        view[newrl + k] = offsetBy(a[oldrl + k], oldcl - newcl);
    return view;
}

float **convert_matrix(float *a, int nrl, int nrh, int ncl, int nch)
{
    const int rows = elementCount(nrl, nrh), cols = elementCount(ncl, nch);
    float **view = allocateBlock<float *>(nrl, rows, "allocation failure in convert_matrix()");
    for (int k = 0; k < rows; ++k)
        view[nrl + k] = offsetBy(a + std::ptrdiff_t(k) * cols, -ncl);
    return view;
}

void release_matrix_view(float **view, int nrl) { std::free(offsetBy(view, nrl)); }

} // namespace ZSvd
