#include "ZMath/DenseMatrix.h"
#include "ZMath/Matrix3.h"
#include "ZMath/SvdDecompose.h"
#include "common/AddressLimit.h"

#include "MatrixTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>

using namespace MatrixTest;

namespace {

void expectShape(const DenseMatrix &m, int rows, int cols)
{
    EXPECT_EQ(m.Rows(), rows);
    EXPECT_EQ(m.Cols(), cols);
}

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
    EXPECT_THROW(ZSvd::dvector(5, 1), std::bad_alloc);
    EXPECT_THROW(ZSvd::vector(0, 2147483647), std::bad_alloc);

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

namespace {
// A vector the heap has no room for throws; the process goes on.
[[noreturn]] void vectorBeyondTheAddressLimit()
{
    VoxTest::limitAddressSpace(128ull << 20);
    try {
        double *v = ZSvd::dvector(1, 64 << 20); // 512 MB
        ZSvd::release_dvector(v, 1, 64 << 20);
        std::_Exit(3);
    } catch (const std::bad_alloc &) {
        std::_Exit(0);
    }
}
} // namespace

TEST(SvdDecomposeDeathTest, AllocatorsThrowWhenTheHeapIsFull)
{
    VOX_ADDRESS_LIMIT_OR_SKIP();
    EXPECT_EXIT(vectorBeyondTheAddressLimit(), ::testing::ExitedWithCode(0), "");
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
