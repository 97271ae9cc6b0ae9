/*
 * Checks the dense, sparse and direct-solver calls of zmkl against plain loops or small systems
 * worked by hand. Sparse tests build a row-major dense array, turn it into one-based compressed
 * rows with fromDense, call the library and expand matrix results with toDense. Solver tests go
 * through solveOnce, which also releases the solver's handle, and random systems are compared with
 * denseSolve. The dense calls use column-major storage, unlike the reference arrays. Tests that
 * change the OpenMP team size put it back, since that setting outlives the test.
 */
#include "zmkl/zmkl.h"
#include "zmkl/zmkl_sparse.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A one-based compressed-row matrix built from a dense row-major array.
struct Csr
{
    int rows = 0, cols = 0;
    std::vector<double> val;
    // ia has rows + 1 entries: zero-based row i occupies the one-based positions ia[i] to ia[i +
    // 1] - 1 of val and ja, and an empty row repeats the previous start.
    std::vector<int> ja, ia;
};

// Zeros are not stored. For example, {4, 1, 2, 3} as 2 x 2 gives val {4, 1, 2, 3}, ja {1, 2, 1, 2}
// and ia {1, 3, 5}. With upperOnly each row starts at its diagonal, which is the storage the
// symmetric solver type expects; entries below it are dropped without notice.
Csr fromDense(int rows, int cols, const std::vector<double> &d, bool upperOnly = false)
{
    Csr m;
    m.rows = rows;
    m.cols = cols;
    m.ia.push_back(1);
    for (int i = 0; i < rows; ++i) {
        for (int j = upperOnly ? i : 0; j < cols; ++j)
            if (d[std::size_t(i * cols + j)] != 0.0) {
                m.val.push_back(d[std::size_t(i * cols + j)]);
                m.ja.push_back(j + 1);
            }
        m.ia.push_back(int(m.val.size()) + 1);
    }
    return m;
}

// Adds instead of assigning, so repeated entries of one column are summed and the order within a
// row does not matter. The - 1 terms turn the one-based indices into array offsets.
std::vector<double> toDense(int rows, int cols, const double *val, const int *ja, const int *ia)
{
    std::vector<double> d(std::size_t(rows * cols), 0.0);
    for (int i = 0; i < rows; ++i)
        for (int p = ia[i] - 1; p < ia[i + 1] - 1; ++p)
            d[std::size_t(i * cols + ja[p] - 1)] += val[p];
    return d;
}

// One draw decides whether a place is filled and a second gives its value. A density of 1 or more
// fills the whole matrix.
std::vector<double> randomSparse(int rows, int cols, double density, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(0.0, 1.0), v(-1.0, 1.0);
    std::vector<double> d(std::size_t(rows * cols), 0.0);
    for (double &x : d)
        if (u(rng) < density)
            x = v(rng);
    return d;
}

// Gaussian elimination on a row-major copy, for reference solutions.
std::vector<double> denseSolve(int n, std::vector<double> A, std::vector<double> b)
{
    for (int i = 0; i < n; ++i) {
        // Partial pivoting: the row with the largest magnitude in column i, at or below the
        // diagonal, moves up. This avoids dividing by a zero or tiny pivot when a better one
        // exists. A singular matrix is not detected here.
        int p = i;
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(A[std::size_t(r * n + i)]) > std::fabs(A[std::size_t(p * n + i)]))
                p = r;
        for (int c = 0; c < n; ++c)
            std::swap(A[std::size_t(i * n + c)], A[std::size_t(p * n + c)]);
        std::swap(b[std::size_t(i)], b[std::size_t(p)]);
        for (int r = i + 1; r < n; ++r) {
            // The factor must be taken before the inner loop, which overwrites A[r, i] in its
            // first step.
            const double f = A[std::size_t(r * n + i)] / A[std::size_t(i * n + i)];
            for (int c = i; c < n; ++c)
                A[std::size_t(r * n + c)] -= f * A[std::size_t(i * n + c)];
            b[std::size_t(r)] -= f * b[std::size_t(i)];
        }
    }
    std::vector<double> x(static_cast<std::size_t>(n));
    // Back substitution runs from the last row up, because each unknown needs those to its right.
    for (int k = n - 1; k >= 0; --k) {
        double s = b[std::size_t(k)];
        for (int c = k + 1; c < n; ++c)
            s -= A[std::size_t(k * n + c)] * x[std::size_t(c)];
        x[std::size_t(k)] = s / A[std::size_t(k * n + k)];
    }
    return x;
}

// Runs phase 13, analysis through solution, and then phase -1 to release the handle. b is taken by
// value, so a solution written over it does not reach the caller's vector; x receives the solution
// in either mode.
int solveOnce(int mtype, const Csr &m, std::vector<double> b, std::vector<double> &x, bool intoB = false)
{
    // The handle must be all null before the first call, as the solver keeps its own state there
    // between phases.
    void *pt[64] = {};
    int iparm[64] = {};
    // By the PARDISO convention a zero here would replace the settings below by defaults.
    iparm[0] = 1;
    iparm[5] = intoB ? 1 : 0;
    iparm[7] = 2;
    int error = 0;
    x.assign(b.size(), 0.0);
    zmkl::pardiso(pt, 1, 1, mtype, 13, m.rows, m.val.data(), m.ia.data(), m.ja.data(), nullptr, 1, iparm, 0, b.data(),
                  x.data(), &error);
    // The release has its own error variable, so that it cannot overwrite the result of the solve
    // that is returned.
    int release = 0;
    zmkl::pardiso(pt, 1, 1, mtype, -1, m.rows, nullptr, nullptr, nullptr, nullptr, 1, iparm, 0, nullptr, nullptr,
                  &release);
    // Holds after a failed solve too, as the failure tests also come through here.
    EXPECT_EQ(pt[0], nullptr);
    // The solver has put the solution in b, so whatever the x array holds is replaced.
    if (intoB)
        x = b;
    return error;
}

} // namespace

TEST(ZmklDense, AlignedAllocator)
{
    void *p = zmkl::mkl_malloc(1000, 128);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 128, 0u);
    zmkl::mkl_free(p);
    EXPECT_EQ(zmkl::mkl_malloc(0, 128), nullptr);
    // A size close to the top of the range must give null; adding room for alignment must not wrap
    // it to a small request.
    EXPECT_EQ(zmkl::mkl_malloc(std::size_t(-1) / 2, 128), nullptr);
    zmkl::mkl_free(nullptr);
}

TEST(ZmklDense, GemmSmallAndLargeAgree)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int n : {1, 3, 8, 30}) {
        // The three dimensions differ, so an exchanged size or leading dimension changes the
        // result.
        const int m = n + 1, k = n + 2;
        std::vector<double> A(std::size_t(k * m)), B(std::size_t(k * n)), C(std::size_t(m * n), 5.0);
        for (double &v : A)
            v = d(rng);
        for (double &v : B)
            v = d(rng);
        // A is stored transposed (k x m) and read with "T".
        zmkl::dgemm("T", "N", m, n, k, 2.0, A.data(), k, B.data(), k, 0.5, C.data(), m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0;
                // Column-major access: element (p, i) of the stored A is at p + i * k, and row i
                // of its transpose is therefore contiguous.
                for (int p = 0; p < k; ++p)
                    s += A[std::size_t(p + i * k)] * B[std::size_t(p + j * k)];
                // C starts at 5 and beta is 0.5, which leaves 2.5 on top of twice the product.
                EXPECT_NEAR(C[std::size_t(i + j * m)], 2.0 * s + 2.5, 1e-12);
            }
    }
    // k = 0 scales C by beta, with beta 0 not reading C.
    double c[2] = {std::nan(""), 4.0};
    // Multiplying NaN by 0 would give NaN, so c[0] becomes 0 only if C is overwritten instead of
    // scaled.
    zmkl::dgemm("N", "N", 2, 1, 0, 1.0, nullptr, 2, nullptr, 0, 0.0, c, 2);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
}

TEST(ZmklDense, SmallSvdKeepsTheCallersTeamSize)
{
    // A small decomposition runs on the calling thread alone; the caller's
    // OpenMP team size is back afterwards and the result is the same.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(3);
    const int m = 40, n = 9;
    std::vector<double> A(std::size_t(m * n));
    // Index i is a multiple of m + 1 exactly on the diagonal of this column-major matrix, which
    // gets an extra 2.
    for (int i = 0; i < m * n; ++i)
        A[std::size_t(i)] = std::sin(0.37 * i) + (i % (m + 1) == 0 ? 2.0 : 0.0);
    std::vector<double> s(n), u(std::size_t(m * m)), vt(std::size_t(n * n)), work(2000);
    // The decomposition may destroy its input, so it works on a copy and A remains for the
    // comparison.
    std::vector<double> a = A;
    EXPECT_EQ(zmkl::dgesvd('A', 'A', m, n, a.data(), m, s.data(), u.data(), m, vt.data(), n, work.data(), 2000), 0);
    EXPECT_EQ(omp_get_max_threads(), 3);
    omp_set_num_threads(saved);
    // U S VT gives A back.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double r = 0;
            // U is a full 40 x 40 matrix, but there are 9 singular values, so just its first 9
            // columns take part.
            for (int k = 0; k < n; ++k)
                r += u[std::size_t(i + k * m)] * s[std::size_t(k)] * vt[std::size_t(k + j * n)];
            EXPECT_NEAR(r, A[std::size_t(i + j * m)], 1e-12);
        }
}

TEST(ZmklSparse, ProductsAndAdd)
{
    std::mt19937 rng(11);
    const int m = 7, n = 5, k = 6;
    const std::vector<double> Ad = randomSparse(m, n, 0.4, rng);
    const std::vector<double> Bd = randomSparse(n, k, 0.4, rng);
    const std::vector<double> Jd = randomSparse(m, k, 0.4, rng);
    const Csr A = fromDense(m, n, Ad), B = fromDense(n, k, Bd), J = fromDense(m, k, Jd);

    // C = A * B in two passes.
    std::vector<int> ic(std::size_t(m) + 1);
    // Request 1 fills the row starts ic alone, which is why the value and column arrays may be
    // null.
    ASSERT_EQ(zmkl::dcsrmultcsr("N", 1, 0, m, n, k, A.val.data(), A.ja.data(), A.ia.data(), B.val.data(), B.ja.data(),
                                B.ia.data(), nullptr, nullptr, ic.data(), 0),
              0);
    // The last row start minus 1 is the number of entries. The extra element keeps the arrays
    // non-empty even for a product without entries.
    std::vector<double> c(std::size_t(ic[std::size_t(m)] - 1) + 1);
    std::vector<int> jc(c.size());
    // Request 2 relies on the ic of the first pass and fills values and columns.
    ASSERT_EQ(zmkl::dcsrmultcsr("N", 2, 0, m, n, k, A.val.data(), A.ja.data(), A.ia.data(), B.val.data(), B.ja.data(),
                                B.ia.data(), c.data(), jc.data(), ic.data(), 0),
              0);
    const std::vector<double> C = toDense(m, k, c.data(), jc.data(), ic.data());
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < k; ++j) {
            double s = 0;
            for (int p = 0; p < n; ++p)
                s += Ad[std::size_t(i * n + p)] * Bd[std::size_t(p * k + j)];
            EXPECT_NEAR(C[std::size_t(i * k + j)], s, 1e-14);
        }
    // p is a one-based position, so jc[p - 1] and jc[p] are neighbours in one row. The bound stops
    // before the last entry, which has no successor in its row.
    for (int i = 0; i < m; ++i)
        for (int p = ic[std::size_t(i)]; p + 1 < ic[std::size_t(i) + 1]; ++p)
            EXPECT_LT(jc[std::size_t(p - 1)], jc[std::size_t(p)]) << "ascending columns";

    // G = A^T * J (n x k) with request 0 and a too small nzmax.
    std::vector<int> ig(std::size_t(n) + 1);
    // n * k is the size of a full result, so it is enough for any pattern.
    std::vector<double> g(std::size_t(n * k));
    std::vector<int> jg(g.size());
    // With room for a single entry the call must return a positive value; the same call with
    // enough room then returns 0.
    EXPECT_GT(zmkl::dcsrmultcsr("T", 0, 0, m, n, k, A.val.data(), A.ja.data(), A.ia.data(), J.val.data(), J.ja.data(),
                                J.ia.data(), g.data(), jg.data(), ig.data(), 1),
              0);
    ASSERT_EQ(zmkl::dcsrmultcsr("T", 0, 0, m, n, k, A.val.data(), A.ja.data(), A.ia.data(), J.val.data(), J.ja.data(),
                                J.ia.data(), g.data(), jg.data(), ig.data(), n * k),
              0);
    const std::vector<double> G = toDense(n, k, g.data(), jg.data(), ig.data());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j) {
            double s = 0;
            for (int p = 0; p < m; ++p)
                s += Ad[std::size_t(p * n + i)] * Jd[std::size_t(p * k + j)];
            EXPECT_NEAR(G[std::size_t(i * k + j)], s, 1e-14);
        }

    // S = A + 2 A: every entry of A stays stored.
    std::vector<int> is(std::size_t(m) + 1);
    std::vector<double> s(A.val.size() + 1);
    std::vector<int> js(s.size());
    // The factor is -1, so each sum is v - v = 0. Cancelled entries must keep their place, hence
    // the count equal to that of A.
    ASSERT_EQ(zmkl::dcsradd("N", 0, 0, m, n, A.val.data(), A.ja.data(), A.ia.data(), -1.0, A.val.data(), A.ja.data(),
                            A.ia.data(), s.data(), js.data(), is.data(), int(s.size())),
              0);
    EXPECT_EQ(is[std::size_t(m)] - 1, int(A.val.size()));
    for (int p = 0; p < is[std::size_t(m)] - 1; ++p)
        EXPECT_EQ(s[std::size_t(p)], 0.0);

    // A malformed structure is refused, not followed.
    Csr bad = A;
    // Column 10 in a matrix of 5 columns would index past the rows of B if it were followed.
    bad.ja[0] = n + 5;
    EXPECT_EQ(zmkl::dcsrmultcsr("N", 1, 0, m, n, k, bad.val.data(), bad.ja.data(), bad.ia.data(), B.val.data(),
                                B.ja.data(), B.ia.data(), nullptr, nullptr, ic.data(), 0),
              -1);
}

TEST(ZmklSparse, MultiplyVectorAndDiagonal)
{
    // The rows are (1, 2), (0, 3) and (4, 0). The calls below pass row starts and row ends as
    // separate pointers, and ia + 1 serves as the ends because the rows are stored without gaps.
    const Csr J = fromDense(3, 2, {1, 2, 0, 3, 4, 0});
    const double x3[3] = {1, 1, 2};
    double y[2] = {10, 20};
    // y = -J^T x + 1 * y
    ASSERT_EQ(
        zmkl::dcsrmv("T", 3, 2, -1.0, "G**F", J.val.data(), J.ja.data(), J.ia.data(), J.ia.data() + 1, x3, 1.0, y), 0);
    // J^T x is (1 + 0 + 8, 2 + 3 + 0) = (9, 5), which leaves 1 here and 15 in y[1].
    EXPECT_EQ(y[0], 10 - (1 + 0 + 8));
    EXPECT_EQ(y[1], 20 - (2 + 3 + 0));
    const double x2[2] = {1, -1};
    // NaN shows whether the old contents are read, since with beta 0 they must not enter the
    // result.
    double z[3] = {std::nan(""), std::nan(""), std::nan("")};
    ASSERT_EQ(zmkl::dcsrmv("N", 3, 2, 1.0, "G**F", J.val.data(), J.ja.data(), J.ia.data(), J.ia.data() + 1, x2, 0.0, z),
              0);
    EXPECT_EQ(z[0], -1.0);
    EXPECT_EQ(z[1], -3.0);
    EXPECT_EQ(z[2], 4.0);

    const int job[6] = {1, 1, 0, 0, 0, 1};
    const double dia[3] = {2, 2, 2};
    // Distance 0 is the main diagonal, so the 3 x 3 result has one entry per row and row starts 1,
    // 2, 3, 4.
    const int distance[1] = {0};
    double v[3];
    int ja[3], ia[4];
    ASSERT_EQ(zmkl::dcsrdia(job, 3, v, ja, ia, dia, 3, distance, 1), 0);
    EXPECT_EQ(ia[0], 1);
    EXPECT_EQ(ia[3], 4);
    EXPECT_EQ(ja[2], 3);
    EXPECT_EQ(v[1], 2.0);
}

TEST(ZmklPardiso, KnownSystemAndSolutionOverB)
{
    const Csr A = fromDense(2, 2, {4, 1, 2, 3});
    std::vector<double> x;
    // A small system is solved on the calling thread alone; the caller's
    // OpenMP team size is back afterwards.
    const int saved = omp_get_max_threads();
    // A value set explicitly here lets the later check tell a restored team size from one left at
    // a single thread.
    omp_set_num_threads(3);
    ASSERT_EQ(solveOnce(11, A, {1, 2}, x), 0);
    EXPECT_EQ(omp_get_max_threads(), 3);
    omp_set_num_threads(saved);
    // 4 * 0.1 + 0.6 = 1 and 2 * 0.1 + 3 * 0.6 = 2.
    EXPECT_NEAR(x[0], 0.1, 1e-15);
    EXPECT_NEAR(x[1], 0.6, 1e-15);
    ASSERT_EQ(solveOnce(11, A, {1, 2}, x, true), 0);
    EXPECT_NEAR(x[0], 0.1, 1e-15);
    EXPECT_NEAR(x[1], 0.6, 1e-15);
    // The same matrix with the columns of row 1 out of order and its 3 split
    // into two entries of one column: the entries are summed.
    Csr unordered;
    unordered.rows = unordered.cols = 2;
    // The second row holds 2.5 in column 2, 2 in column 1 and 0.5 in column 2 again, which adds up
    // to the row (2, 3).
    unordered.val = {4, 1, 2.5, 2, 0.5};
    unordered.ja = {1, 2, 2, 1, 2};
    unordered.ia = {1, 3, 6};
    ASSERT_EQ(solveOnce(11, unordered, {1, 2}, x), 0);
    EXPECT_NEAR(x[0], 0.1, 1e-15);
    EXPECT_NEAR(x[1], 0.6, 1e-15);
}

TEST(ZmklPardiso, AgreesWithDenseSolveOnRandomSystems)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    for (int n : {3, 20, 120}) {
        for (int mtype : {11, -2}) {
            // About six entries per row whatever the size; for n = 3 the density is 2, so the
            // matrix is full.
            std::vector<double> d = randomSparse(n, n, 6.0 / n, rng);
            // The upper half is mirrored down because denseSolve reads the whole matrix, while the
            // solver is given the upper triangle.
            if (mtype == -2)
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < i; ++j)
                        d[std::size_t(i * n + j)] = d[std::size_t(j * n + i)];
            // Diagonal dominance keeps the systems well conditioned; the
            // symmetric ones get a mix of signs (indefinite).
            for (int i = 0; i < n; ++i)
                d[std::size_t(i * n + i)] = (mtype == -2 && i % 2 ? -1.0 : 1.0) * (8.0 + v(rng));
            std::vector<double> b(static_cast<std::size_t>(n));
            for (double &x : b)
                x = v(rng);
            // Must follow the changes to the diagonal and the lower half, so that both solvers see
            // the same system.
            const Csr A = fromDense(n, n, d, mtype == -2);
            std::vector<double> x;
            ASSERT_EQ(solveOnce(mtype, A, b, x), 0) << "n " << n << " type " << mtype;
            const std::vector<double> ref = denseSolve(n, d, b);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(x[std::size_t(i)], ref[std::size_t(i)], 1e-12);
        }
    }
}

TEST(ZmklPardiso, FailuresAreReported)
{
    std::vector<double> x;
    // Singular: two equal rows.
    EXPECT_EQ(solveOnce(11, fromDense(2, 2, {1, 2, 1, 2}), {1, 1}, x), zmkl::PardisoZeroPivot);
    // fromDense stores none of the zeros, so the solver gets two empty rows and has to report the
    // missing pivots.
    EXPECT_EQ(solveOnce(-2, fromDense(2, 2, {0, 0, 0, 0}), {1, 1}, x), zmkl::PardisoZeroPivot);
    // A lower entry in upper-triangle storage, a column out of range.
    EXPECT_EQ(solveOnce(-2, fromDense(2, 2, {1, 0, 1, 1}), {1, 1}, x), zmkl::PardisoInputInconsistent);
    Csr bad = fromDense(2, 2, {1, 0, 0, 1});
    // The second entry moves to column 3 of a matrix that has 2 columns.
    bad.ja[1] = 3;
    EXPECT_EQ(solveOnce(11, bad, {1, 1}, x), zmkl::PardisoInputInconsistent);
    // No entries at all, without value and column arrays.
    {
        void *pt[64] = {};
        int iparm[64] = {};
        int error = 0;
        // Equal row starts describe two empty rows, so there is nothing to read from the null
        // arrays.
        const int ia[3] = {1, 1, 1};
        double b[2] = {1, 1}, xx[2];
        zmkl::pardiso(pt, 1, 1, 11, 13, 2, nullptr, ia, nullptr, nullptr, 1, iparm, 0, b, xx, &error);
        EXPECT_EQ(error, zmkl::PardisoZeroPivot);
        // The handle is released after the failed call as well, since analysis may have left state
        // in it.
        zmkl::pardiso(pt, 1, 1, 11, -1, 2, nullptr, nullptr, nullptr, nullptr, 1, iparm, 0, nullptr, nullptr, &error);
    }
    // Factorisation without analysis, unknown type.
    void *pt[64] = {};
    int iparm[64] = {};
    int error = 0;
    double b[2] = {1, 1}, xx[2];
    const Csr A = fromDense(2, 2, {1, 0, 0, 1});
    // Phase 22 is the factorisation alone. The handle is still all null, so there is no analysis
    // to build on.
    zmkl::pardiso(pt, 1, 1, 11, 22, 2, A.val.data(), A.ia.data(), A.ja.data(), nullptr, 1, iparm, 0, b, xx, &error);
    EXPECT_EQ(error, zmkl::PardisoInputInconsistent);
    zmkl::pardiso(pt, 1, 1, 13, 11, 2, A.val.data(), A.ia.data(), A.ja.data(), nullptr, 1, iparm, 0, b, xx, &error);
    EXPECT_EQ(error, zmkl::PardisoInputInconsistent);
    // Releasing a handle after nothing but refused calls must succeed and set error back to 0.
    zmkl::pardiso(pt, 1, 1, 11, -1, 2, nullptr, nullptr, nullptr, nullptr, 1, iparm, 0, nullptr, nullptr, &error);
    EXPECT_EQ(error, 0);
}
