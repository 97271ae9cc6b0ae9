/*
 * Checks the two sparse forms against dense results: ZSparse_Rows, filled entry by entry, and
 * ZSparse_Core, the compressed arrays used for products and solves. Entries travel from At or
 * SetFromDense through Compress or ToCore into ia, ja and values, where row starts and column
 * indices count from 1. Symmetric matrices store the upper triangle only. Failures show up as a
 * ZException, or as a nonzero return from SolveOnce.
 */
#include "ZMath/DenseMatrix.h"
#include "ZMath/ZSparse_Core.h"
#include "ZMath/ZSparse_Rows.h"
#include "ZTools/ZException.h"

#include "MatrixTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace MatrixTest;

namespace {

// Expands just what is stored: the lower triangle of a symmetric matrix is not mirrored, and
// repeated entries would add up.
DenseMatrix coreToDense(const ZSparse_Core &c)
{
    DenseMatrix d(c.rows, c.cols);
    for (int i = 0; i < c.rows; ++i)
        for (int p = c.ia[i] - 1; p < c.ia[i + 1] - 1; ++p)
            *d.At(i, c.ja[p] - 1) += c.values[p];
    return d;
}

// With symmetric set, the lower triangle of m is ignored, so m must really be symmetric. Exact
// zeros are left out of the pattern.
void toCore(const DenseMatrix &m, ZSparse_Core &core, bool symmetric = false)
{
    ZSparse_Rows r(m.Rows(), m.Cols());
    r.symmetric = symmetric;
    for (int i = 0; i < m.Rows(); ++i)
        for (int j = symmetric ? i : 0; j < m.Cols(); ++j)
            if (m.Get(i, j) != 0.0)
                r.At(i, j) = m.Get(i, j);
    r.ToCore(core);
}

} // namespace

TEST(ZSparseRowsTest, SetFromDenseAndCompress)
{
    ZSparse_Rows r;
    // The result is the final row start, one more than the number of entries. The single 5 sits in
    // row 0, column 1, so ia is 1, 2, 2 (the empty row 1 repeats its start) and ja[0] is 2.
    EXPECT_EQ(r.SetFromDense(filled(2, 2, {0, 5, 0, 0})), 2);
    EXPECT_EQ(r.ia[0], 1);
    EXPECT_EQ(r.ia[1], 2);
    EXPECT_EQ(r.ia[2], 2);
    EXPECT_EQ(r.ja[0], 2);
    EXPECT_EQ(r.values[0], 5.0);
    EXPECT_EQ(r.nnz, 1);

    // -0 is not stored, NaN is.
    EXPECT_EQ(r.SetFromDense(filled(1, 3, {-0.0, std::nan(""), 1})), 3);
    EXPECT_EQ(r.ja[0], 2);

    // No rows still leaves a valid ia with its first start of 1, and room for 8 rows.
    EXPECT_EQ(r.SetFromDense(DenseMatrix()), 1);
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(r.rowCapacity, 8);
    EXPECT_EQ(r.ia[0], 1);

    // Recompressing the same pattern reuses the arrays.
    ZSparse_Rows s(3, 3);
    s.At(0, 0) = 1;
    s.At(2, 1) = 2;
    EXPECT_EQ(s.Compress(), 3);
    int *ia = s.ia, *ja = s.ja;
    // Changes a value of an existing entry only (2 + 1 = 3), so the pattern stays and pointers
    // taken from the first Compress must remain valid.
    s.At(2, 1) += 1;
    EXPECT_EQ(s.Compress(), 3);
    EXPECT_EQ(s.ia, ia);
    EXPECT_EQ(s.ja, ja);
    EXPECT_EQ(s.values[1], 3.0);
}

TEST(ZSparseRowsTest, AccessorsAndSize)
{
    ZSparse_Rows g;
    g.At(20, 3) = 1.5; // growable: the row table doubles past 20
    EXPECT_EQ(g.rows, 21);
    // Row 20 needs 21 rows; 16 would be too few, so doubling ends at 32.
    EXPECT_EQ(g.rowCapacity, 32);
    EXPECT_EQ(g.cols, 0);
    EXPECT_EQ(g.At(20, 3), 1.5);

    ZSparse_Rows s(3, 3);
    s.symmetric = 1;
    s.At(2, 0) = 4; // stored at (0, 2)
    EXPECT_EQ(s.At(0, 2), 4.0);
    ZSparse_Core c;
    // One entry plus one: (2, 0) and (0, 2) share a single stored element.
    EXPECT_EQ(s.ToCore(c), 2);
    EXPECT_EQ(c.symmetric, 1);
    ZSparse_Rows t(3, 5);
    t.transposed = true;
    EXPECT_EQ(t.Size(), 5);

    try {
        t.At(3, 0);
        FAIL() << "row beyond the fixed size";
    } catch (const ZException &e) {
        EXPECT_EQ(e.location(), QStringLiteral("File: \"ZMath\" Line: 21"));
    }
    EXPECT_THROW(g.At(-1, 0), ZException);
    s.Clear();
    EXPECT_EQ(s.rows, 0);
    // Clearing does not make a fixed-size matrix growable: with zero rows left, even row 0 is
    // refused.
    EXPECT_THROW(s.At(0, 0), ZException);
}

TEST(ZSparseCoreTest, ProductsAndDamping)
{
    const DenseMatrix Jd = filled(3, 2, {1, 2, 0, 3, 4, 0});
    ZSparse_Core J;
    toCore(Jd, J);
    J.transposed = true;
    ZSparse_Core JtJ;
    // The flag applies to the first operand, while the second is taken as stored, so this is Jt *
    // J = {17, 2, 2, 13} with both triangles kept.
    JtJ.SetProduct(J, J);
    EXPECT_EQ(JtJ.rows, 2);
    EXPECT_EQ(JtJ.cols, 2);
    EXPECT_EQ(JtJ.nnz, JtJ.ia[2] - 1);
    EXPECT_FALSE(JtJ.transposed);
    EXPECT_EQ(JtJ.symmetric, 0);
    expectNear(coreToDense(JtJ), Jd.Transposed() * Jd, 0);
    // The result may be one of the operands.
    JtJ.SetProduct(JtJ, JtJ);
    expectNear(coreToDense(JtJ), (Jd.Transposed() * Jd) * (Jd.Transposed() * Jd), 1e-12);

    const DenseMatrix x = filled(3, 1, {1, -1, 2});
    DenseMatrix y;
    // Computes alpha * Jt * x + beta * y. Jt * x is (9, -1), so y becomes (-9, 1), sized by the
    // call as it starts empty. Below, beta 1 keeps the old content: (10 + 9, 20 - 1) = (19, 19).
    J.MultiplyVector(x, y, -1.0, 0.0);
    expectNear(y, (Jd.Transposed() * x).Negated(), 0);
    DenseMatrix y2 = filled(2, 1, {10, 20});
    J.MultiplyVector(x, y2, 1.0, 1.0);
    expectNear(y2, Jd.Transposed() * x + filled(2, 1, {10, 20}), 0);

    ZSparse_Core A;
    toCore(filled(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 0}), A);
    // None of the three diagonal entries exists yet, so they are inserted and nnz goes from 2 to
    // 5.
    A.AddScaledIdentity(2);
    EXPECT_EQ(A.nnz, 5);
    expectNear(coreToDense(A), filled(3, 3, {2, 1, 0, 1, 2, 0, 0, 0, 2}), 0);
    // The diagonal ends at 2 - 2 = 0, not at -2, and the zeros stay stored, so nnz remains 5.
    A.SetScaledIdentity(-2);
    EXPECT_EQ(A.nnz, 5);
    expectNear(coreToDense(A), filled(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 0}), 0);

    // Sizes that would make the kernel read outside the arrays are refused.
    ZSparse_Core wrong;
    // Without the flag this is a 3x2 matrix times a 3x2 matrix, whose inner sizes differ.
    J.transposed = false;
    EXPECT_THROW(wrong.SetProduct(J, J), ZException);
    ZSparse_Core rect;
    toCore(Jd, rect);
    EXPECT_THROW(rect.AddScaledIdentity(1), ZException);
    DenseMatrix shortX(1, 1);
    EXPECT_THROW(rect.MultiplyVector(shortX, y, 1, 0), ZException);
}

TEST(ZSparseSolveTest, KnownSystem)
{
    ZSparse_Core A;
    toCore(filled(2, 2, {4, 1, 2, 3}), A);
    double b[2] = {1, 2}, x[2] = {0, 0};
    // The determinant is 10, so x = ((3 - 2) / 10, (8 - 2) / 10) = (0.1, 0.6).
    A.Solve(b, x);
    EXPECT_NEAR(x[0], 0.1, 1e-15);
    EXPECT_NEAR(x[1], 0.6, 1e-15);

    ZSparse_Rows r;
    r.SetFromDense(filled(2, 2, {4, 1, 2, 3}));
    double b2[2] = {1, 2};
    // With the last argument true and no x, the solution replaces the right-hand side.
    EXPECT_EQ(r.SolveOnce(b2, nullptr, false, true), 0);
    EXPECT_NEAR(b2[0], 0.1, 1e-15);
    EXPECT_NEAR(b2[1], 0.6, 1e-15);
}

TEST(ZSparseSolveTest, SingularSystemsAreReported)
{
    ZSparse_Rows r;
    r.SetFromDense(filled(2, 2, {1, 2, 2, 4}));
    // The 7s are markers: a failed solve that left x untouched would be noticed.
    double b[2] = {1, 1}, x[2] = {7, 7};
    EXPECT_NE(r.SolveOnce(b, x, false, false), 0);
    EXPECT_TRUE(std::isnan(x[0]) && std::isnan(x[1])) << "no stale solution";
    EXPECT_EQ(b[0], 1.0);

    ZSparse_Core A;
    r.ToCore(A);
    try {
        A.Solve(b, x);
        FAIL() << "a singular matrix must throw";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("PARDISO error during numerical factorization: -4"));
        EXPECT_EQ(e.location(), QStringLiteral("File: \"ZMath\" Line: 11"));
    }
    ZSparse_Core empty;
    EXPECT_THROW(empty.Solve(b, x), ZException);
}

TEST(ZSparseSolveTest, AgreesWithDenseSolve)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0, 1), v(-1, 1);
    // An entry is kept with probability 5 / n: n = 5 fills the matrix, n = 150 leaves about five
    // per row.
    for (int n : {5, 30, 150}) {
        for (bool symmetric : {false, true}) {
            DenseMatrix M(n, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (u(rng) < 5.0 / n)
                        *M.At(i, j) = v(rng);
            if (symmetric)
                M = M + M.Transposed();
            // Diagonal magnitudes lie between 11 and 13. In the symmetric case every third one is
            // negative, which makes the matrix indefinite, so a solver relying on positive
            // definiteness would not do.
            for (int i = 0; i < n; ++i)
                *M.At(i, i) = (symmetric && i % 3 == 0 ? -1 : 1) * (12 + v(rng));
            DenseMatrix rhs(n, 1);
            for (int i = 0; i < n; ++i)
                *rhs.Data(i) = v(rng);
            DenseMatrix Acopy = M, bcopy = rhs;
            const DenseMatrix ref = DenseMatrix::Solve(Acopy, bcopy);

            ZSparse_Core core;
            toCore(M, core, symmetric);
            core.symmetric = symmetric;
            DenseMatrix b = rhs, x(n, 1);
            core.Solve(b.Data(), x.Data());
            expectNear(x, ref, 1e-12);
            // Tolerance 0: solving into a separate x must leave the right-hand side exactly as it
            // was.
            expectNear(b, rhs, 0);

            ZSparse_Rows rowsForm(n, n);
            rowsForm.symmetric = symmetric;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (M.Get(i, j) != 0 && (!symmetric || j >= i))
                        rowsForm.At(i, j) = M.Get(i, j);
            rowsForm.Compress();
            DenseMatrix x2(n, 1);
            b = rhs;
            ASSERT_EQ(rowsForm.SolveOnce(b.Data(), x2.Data(), symmetric, false), 0);
            expectNear(x2, ref, 1e-12);
        }
    }
}
