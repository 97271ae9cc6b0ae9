#include "ZMath/DenseMatrix.h"
#include "ZMath/Matrix3.h"
#include "ZMath/SvdDecompose.h"
#include "common/AddressLimit.h"

#include "MatrixTestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace MatrixTest;

namespace {

void expectShape(const DenseMatrix &m, int rows, int cols)
{
    EXPECT_EQ(m.Rows(), rows);
    EXPECT_EQ(m.Cols(), cols);
}

// The decomposition called directly on 1-based arrays of T, each followed by
// a guard element that must come back unchanged.
constexpr double kGuard = 12345;

template <typename T> struct Direct
{
    int m, n;
    std::vector<T> a, w, v; // a and v row after row from index 1, w from 1
    std::vector<T *> arow, vrow;

    Direct(int rows, int cols, const std::vector<double> &rowMajor)
        : m(rows), n(cols), a(std::size_t(m * n) + 2, T(kGuard)), w(std::size_t(n) + 2, T(kGuard)),
          v(std::size_t(n * n) + 2, T(kGuard)), arow(std::size_t(m) + 1), vrow(std::size_t(n) + 1)
    {
        for (int i = 0; i < m; ++i)
            arow[std::size_t(i) + 1] = a.data() + i * n;
        for (int i = 0; i < n; ++i)
            vrow[std::size_t(i) + 1] = v.data() + i * n;
        for (int k = 0; k < m * n; ++k)
            a[std::size_t(k) + 1] = T(rowMajor[std::size_t(k)]);
    }
    void run() { ZSvd::SvdDecompose(arow.data(), m, n, w.data(), vrow.data()); }

    double uAt(int i, int j) const { return a[std::size_t(i * n + j) + 1]; }
    double vAt(int i, int j) const { return v[std::size_t(i * n + j) + 1]; }
    double wAt(int i) const { return w[std::size_t(i) + 1]; }
    void expectGuardsKept() const
    {
        EXPECT_EQ(a.front(), T(kGuard));
        EXPECT_EQ(a.back(), T(kGuard));
        EXPECT_EQ(w.front(), T(kGuard));
        EXPECT_EQ(w.back(), T(kGuard));
        EXPECT_EQ(v.front(), T(kGuard));
        EXPECT_EQ(v.back(), T(kGuard));
    }
};

template <typename T> class SvdDecomposePrecision : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SvdDecomposePrecision, Precisions); // <0> float, <1> double

} // namespace

TEST(SvdDecomposeTest, OneByOneSigns)
{
    struct Case
    {
        double a, w, v, u;
    };
    for (const Case &c : {Case{3, 3, -1, -1}, Case{-3, 3, 1, -1}}) {
        // 1-based storage: element 0 of each row is not used.
        double a[2] = {0, c.a}, v[2] = {0, 0}, w[2] = {0, 0};
        double *arow[2] = {nullptr, a};
        double *vrow[2] = {nullptr, v};
        ZSvd::SvdDecompose(arow, 1, 1, w, vrow);
        EXPECT_EQ(w[1], c.w);
        EXPECT_EQ(v[1], c.v);
        EXPECT_EQ(a[1], c.u);
    }
}

TEST(SvdDecomposeTest, ZeroAndDiagonalMatrices)
{
    DenseMatrix u, w, v;
    DenseMatrix(4, 3).SvdThin(u, w, v);
    expectNear(w, DenseMatrix(3, 3), 0);
    expectNear(v, identity(3), 0);
    expectNear(u, identity(4).SubMatrix(0, 3, 0, 2), 0);

    const DenseMatrix d = filled(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
    d.SvdThin(u, w, v);
    expectNear(w, d, 0);
    expectNear(u, identity(3).Negated(), 0);
    expectNear(v, identity(3).Negated(), 0);

    d.SvdThinSorted(u, w, v);
    expectNear(w, filled(3, 3, {3, 0, 0, 0, 2, 0, 0, 0, 1}), 0);
    const DenseMatrix cols = filled(3, 3, {0, 0, -1, -1, 0, 0, 0, -1, 0});
    expectNear(u, cols, 0);
    expectNear(v, cols, 0);
}

TEST(SvdDecomposeTest, ShapesAndEmptySources)
{
    DenseMatrix u(2, 2), w(2, 2), v(2, 2);
    DenseMatrix().SvdThin(u, w, v);
    expectShape(u, 0, 0);
    DenseMatrix().SvdPadded(u, w, v);
    expectShape(v, 0, 0);
    DenseMatrix(3, 0).SvdThinSorted(u, w, v);
    expectShape(u, 0, 0);
    expectShape(w, 0, 0);
    DenseMatrix(3, 0).SvdPadded(u, w, v);
    expectNear(u, identity(3), 0);
    expectShape(w, 0, 0);
    expectShape(v, 0, 0);
    DenseMatrix(0, 3).SvdThinSorted(u, w, v);
    expectShape(v, 0, 0);

    std::mt19937 rng(4);
    const DenseMatrix wide = randomMatrix(2, 3, rng);
    wide.SvdThinSorted(u, w, v);
    expectShape(u, 2, 2);
    expectShape(w, 2, 2);
    expectShape(v, 3, 2);
    expectNear(u * w * v.Transposed(), wide, 1e-13);
    // The thin and padded forms decompose a wide matrix through its transpose.
    wide.SvdThin(u, w, v);
    expectNear(u * w * v.Transposed(), wide, 1e-13);
    wide.SvdPadded(u, w, v);
    expectShape(w, 2, 3);
    expectNear(u * w * v.Transposed(), wide, 1e-13);

    const DenseMatrix tall = randomMatrix(4, 2, rng);
    tall.SvdPadded(u, w, v);
    expectShape(u, 4, 4);
    expectShape(w, 4, 2);
    expectShape(v, 2, 2);
    expectNear(u.Transposed() * u, identity(4), 1e-13);
    EXPECT_EQ(w.Get(2, 0), 0.0);
    expectNear(u * w * v.Transposed(), tall, 1e-13);
}

TEST(SvdDecomposeTest, AgreesWithLapack)
{
    std::mt19937 rng(21);
    for (auto shape : {std::make_pair(5, 3), std::make_pair(6, 6), std::make_pair(12, 4), std::make_pair(30, 17)}) {
        const DenseMatrix A = randomMatrix(shape.first, shape.second, rng);
        const int n = shape.second;
        DenseMatrix U, S, VT;
        A.Svd(U, S, VT);

        // Unsorted thin form: the same values as a set, each non-negative,
        // and A reproduced.
        DenseMatrix u, w, v;
        A.SvdThin(u, w, v);
        expectNear(u * w * v.Transposed(), A, 1e-12);
        expectNear(u.Transposed() * u, identity(n), 1e-12);
        expectNear(v.Transposed() * v, identity(n), 1e-12);
        std::vector<double> own, lapack;
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(w.Get(i, i), 0.0);
            own.push_back(w.Get(i, i));
            lapack.push_back(S.Get(i, i));
        }
        std::sort(own.rbegin(), own.rend());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(own[std::size_t(i)], lapack[std::size_t(i)], 1e-12);

        // Sorted form: values in LAPACK's order; each singular pair equals
        // LAPACK's up to one common sign (v is V, LAPACK gives V^T).
        A.SvdThinSorted(u, w, v);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(w.Get(i, i), S.Get(i, i), 1e-12);
            double dot = 0;
            for (int r = 0; r < A.Rows(); ++r)
                dot += u.Get(r, i) * U.Get(r, i);
            const double sign = dot < 0 ? -1.0 : 1.0;
            EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9);
            for (int r = 0; r < A.Rows(); ++r)
                EXPECT_NEAR(u.Get(r, i), sign * U.Get(r, i), 1e-9);
            for (int r = 0; r < n; ++r)
                EXPECT_NEAR(v.Get(r, i), sign * VT.Get(i, r), 1e-9);
        }
    }
}

// Results the method fixes exactly, in both precisions: the sign
// normalisation (bidiagonal values of [3] and of the diagonal are negative),
// the unsorted order, the zero matrix's identity factors, the negligibility
// test in the element type's own precision, and nothing done for n = 0.
// Every array's guard elements stay as they were.
TYPED_TEST(SvdDecomposePrecision, ExactEdgeCases)
{
    struct Case
    {
        const char *name;
        int m, n;
        std::vector<double> a, w, u, v; // row after row
    };
    const double tiny = std::numeric_limits<TypeParam>::epsilon() / 64;
    const std::vector<Case> cases = {
        {"no columns", 3, 0, {}, {}, {}, {}},
        {"zero 3 x 2", 3, 2, {0, 0, 0, 0, 0, 0}, {0, 0}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1}},
        {"[3]", 1, 1, {3}, {3}, {-1}, {-1}},
        {"[-3]", 1, 1, {-3}, {3}, {-1}, {1}},
        {"diag(1, 3, 2)",
         3,
         3,
         {1, 0, 0, 0, 3, 0, 0, 0, 2},
         {1, 3, 2},
         {-1, 0, 0, 0, -1, 0, 0, 0, -1},
         {-1, 0, 0, 0, -1, 0, 0, 0, -1}},
        // A superdiagonal below the rounding of the element type is dropped
        // as it stands, without a sweep.
        {"[[1, eps / 64], [0, 1]]", 2, 2, {1, tiny, 0, 1}, {1, 1}, {-1, 0, 0, -1}, {-1, 0, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Direct<TypeParam> d(c.m, c.n, c.a);
        d.run();
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(d.wAt(i), c.w[std::size_t(i)]) << "w " << i;
            for (int j = 0; j < c.n; ++j)
                EXPECT_EQ(d.vAt(i, j), c.v[std::size_t(i * c.n + j)]) << "v " << i << " " << j;
        }
        for (int i = 0; i < c.m; ++i)
            for (int j = 0; j < c.n; ++j)
                EXPECT_EQ(d.uAt(i, j), c.u[std::size_t(i * c.n + j)]) << "u " << i << " " << j;
        d.expectGuardsKept(); // for n = 0: nothing at all is written
    }
}

// Random matrices of every kind against LAPACK's dgesvd on the same values:
// the singular values as a set, each non-negative, U and V orthonormal and
// U diag(w) V^T = A, all to the precision of the element type relative to
// the largest singular value.
TYPED_TEST(SvdDecomposePrecision, AgreesWithLapackOnRandomMatrices)
{
    using T = TypeParam;
    const double eps = std::numeric_limits<T>::epsilon();
    std::mt19937 rng(118);
    std::uniform_real_distribution<double> uniform(-1, 1);
    const auto random = [&](int m, int n) {
        std::vector<double> x(std::size_t(m * n));
        for (double &e : x)
            e = uniform(rng);
        return x;
    };
    // Rank r: the product of m x r and r x n random factors.
    const auto ofRank = [&](int m, int n, int r) {
        const std::vector<double> left = random(m, r), right = random(r, n);
        std::vector<double> x(std::size_t(m * n), 0.0);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < r; ++k)
                    x[std::size_t(i * n + j)] += left[std::size_t(i * r + k)] * right[std::size_t(k * n + j)];
        return x;
    };
    // Columns scaled from 1e-4 to 1e4.
    const auto badlyScaled = [&](int m, int n) {
        std::vector<double> x = random(m, n);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                x[std::size_t(i * n + j)] *= std::pow(10.0, -4.0 + 8.0 * j / (n - 1));
        return x;
    };
    struct Case
    {
        const char *name;
        int m, n;
        std::vector<double> a;
    };
    const std::vector<Case> cases = {
        {"5 x 3", 5, 3, random(5, 3)},
        {"tall 40 x 7", 40, 7, random(40, 7)},
        {"square 9 x 9", 9, 9, random(9, 9)},
        {"rank 3 of 12 x 6", 12, 6, ofRank(12, 6, 3)},
        {"rank 1 of 4 x 4", 4, 4, ofRank(4, 4, 1)},
        {"badly scaled 8 x 5", 8, 5, badlyScaled(8, 5)},
        {"tall 60 x 20", 60, 20, random(60, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Direct<T> d(c.m, c.n, c.a);
        // LAPACK sees exactly the values of the element type.
        DenseMatrix A(c.m, c.n);
        for (int i = 0; i < c.m; ++i)
            for (int j = 0; j < c.n; ++j)
                *A.At(i, j) = d.uAt(i, j);
        DenseMatrix U, S, VT;
        A.Svd(U, S, VT);
        d.run();
        d.expectGuardsKept();

        const double top = S.Get(0, 0);
        const double tol = 16 * eps * std::max(c.m, c.n);
        std::vector<double> own;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_GE(d.wAt(i), 0.0) << "w " << i;
            own.push_back(d.wAt(i));
        }
        std::sort(own.rbegin(), own.rend());
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(own[std::size_t(i)], S.Get(i, i), tol * top) << "sorted value " << i;

        for (int p = 0; p < c.n; ++p)
            for (int q = 0; q < c.n; ++q) {
                double uu = 0, vv = 0;
                for (int k = 0; k < c.m; ++k)
                    uu += d.uAt(k, p) * d.uAt(k, q);
                for (int k = 0; k < c.n; ++k)
                    vv += d.vAt(k, p) * d.vAt(k, q);
                EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, tol) << "U^T U " << p << " " << q;
                EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, tol) << "V^T V " << p << " " << q;
            }
        for (int i = 0; i < c.m; ++i)
            for (int j = 0; j < c.n; ++j) {
                double x = 0;
                for (int k = 0; k < c.n; ++k)
                    x += d.uAt(i, k) * d.wAt(k) * d.vAt(j, k);
                EXPECT_NEAR(x, A.Get(i, j), tol * top) << "A " << i << " " << j;
            }
    }
}

// Entries whose squares overflow make every sweep not-a-number, so no value
// ever converges: each gets its 30 sweeps and the call returns quietly with
// what the last sweep left.
TYPED_TEST(SvdDecomposePrecision, SweepLimitReturnsSilently)
{
    using T = TypeParam;
    const double big = std::numeric_limits<T>::max() / 4;
    Direct<T> d(3, 3, {big, -0.5 * big, 0.25 * big, 0.75 * big, big, -big, 0.5 * big, 0.125 * big, big});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    d.run();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isnan(d.wAt(i))) << "w " << i;
    d.expectGuardsKept();
}

TEST(SvdDecomposeTest, OutsideTheDomainStaysInBounds)
{
    // m < n: nothing outside the 1 x 2 array is touched.
    double a[3] = {0, 1, 2}, w[3] = {0, 0, 0}, v[2][3] = {};
    double *arow[2] = {nullptr, a};
    double *vrow[3] = {nullptr, v[0], v[1]};
    ZSvd::SvdDecompose(arow, 1, 2, w, vrow);
    EXPECT_TRUE(std::isnan(w[1]) && std::isnan(w[2]));
    EXPECT_EQ(a[1], 1.0);

    // Not-a-number entries give not-a-number results, no stray reads.
    DenseMatrix bad = filled(3, 2, {1, std::nan(""), 2, 3, 4, 5});
    DenseMatrix u, ww, vv;
    bad.SvdThinSorted(u, ww, vv);
    EXPECT_FALSE(ww.IsFinite());

    // Zero columns: the work vector of length 0 is allocated and released.
    double *none[1] = {nullptr};
    ZSvd::SvdDecompose(none, 3, 0, w, none);
}

TEST(SvdDecomposeTest, AllocatorsAndViews)
{
    float *e = ZSvd::vector(1, 0);
    ZSvd::release_vector(e, 1, 0);
    double *d = ZSvd::dvector(1, 5);
    d[1] = 1;
    d[5] = 5;
    ZSvd::release_dvector(d, 1, 5);

    float block[6] = {0, 1, 2, 3, 4, 5};
    float **view = ZSvd::convert_matrix(block, 0, 1, 0, 2);
    EXPECT_EQ(view[1], block + 3);
    EXPECT_EQ(view[1][2], 5.0f);
    float **sub = ZSvd::submatrix(view, 1, 1, 1, 2, 1, 1);
    EXPECT_EQ(sub[1][1], 4.0f);
    ZSvd::release_matrix_view(sub, 1);
    ZSvd::release_matrix_view(view, 0);

    // Single precision reproduces a 5 x 3 matrix to float accuracy.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> r(-1, 1);
    float A[5][3], U[5][4], V[3][4], W[4];
    float *urow[6], *vrow[4];
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 3; ++j)
            A[i][j] = U[i][j + 1] = r(rng);
        urow[i + 1] = U[i];
    }
    for (int i = 0; i < 3; ++i)
        vrow[i + 1] = V[i];
    ZSvd::SvdDecompose(urow, 5, 3, W, vrow);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 1; k <= 3; ++k)
                s += double(U[i][k]) * W[k] * V[j][k];
            EXPECT_NEAR(s, A[i][j], 1e-5);
        }
}

// Every allocator that the heap cannot serve ends the process with status 1
// and three lines on the standard error stream, its own message between.
TEST(SvdDecomposeDeathTest, AllocatorsEndTheProcessWhenTheHeapIsFull)
{
    VOX_ADDRESS_LIMIT_OR_SKIP();
    static float *rows[2];
    struct Case
    {
        const char *message;
        std::function<void()> allocate;
    };
    const Case cases[] = {
        {"allocation failure in vector()", [] { ZSvd::vector(1, 64 << 20); }},     // 256 MB
        {"allocation failure in dvector()", [] { ZSvd::dvector(0, 2147483647); }}, // 16 GB
        // nh < nl - 1: the count wraps and is read as unsigned, 32 GB.
        {"allocation failure in dvector()", [] { ZSvd::dvector(5, 1); }},
        {"allocation failure in submatrix()", [] { ZSvd::submatrix(rows, 1, 64 << 20, 1, 1, 1, 1); }},
        {"allocation failure in convert_matrix()", [] { ZSvd::convert_matrix(nullptr, 1, 64 << 20, 1, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const std::string lines =
            std::string("Numerical Recipes run-time error...\n") + c.message + "\n...now exiting to system...\n";
        EXPECT_EXIT(
            {
                VoxTest::limitAddressSpace(128ull << 20);
                c.allocate();
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(1), ::testing::HasSubstr(lines));
    }
}

TEST(SvdDecomposeTest, ClosestRank2)
{
    const Matrix3 rank2(filled(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1}));
    Matrix3 r, vt, u;
    EXPECT_TRUE(rank2.ClosestRank2(r, vt, u));
    expectNear(DenseMatrix(r), DenseMatrix(rank2), 1e-12);

    const Matrix3 full(filled(3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 1}));
    EXPECT_TRUE(full.ClosestRank2(r, vt, u));
    expectNear(DenseMatrix(r), filled(3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 0}), 1e-12);
    expectNear(DenseMatrix(u).Transposed() * DenseMatrix(u), identity(3), 1e-12);
    expectNear(DenseMatrix(vt) * DenseMatrix(vt).Transposed(), identity(3), 1e-12);
}
