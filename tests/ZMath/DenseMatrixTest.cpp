/*
 * Exercises the dense double matrix with small cases worked by hand, from storage and copying
 * through arithmetic, norms and homogeneous coordinates to the library-backed products and the
 * SVD. Expected matrices are written row by row through filled() and compared by expectNear, which
 * checks the shapes first and then each element. A tolerance of 0 demands exact values, while
 * 1e-15 and 1e-12 allow for rounding. Empty and mismatched operands are covered beside the
 * ordinary ones, because their results are part of what callers may rely on.
 */
#include "ZMath/DenseMatrix.h"

#include "MatrixTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>

using namespace MatrixTest;

TEST(DenseMatrixTest, StorageAndCopies)
{
    DenseMatrix empty;
    EXPECT_EQ(empty.Rows(), 0);
    EXPECT_EQ(empty.Cols(), 0);
    EXPECT_EQ(empty.Data(), nullptr);

    // A matrix without elements keeps the shape it was built with, but its copy collapses to 0 x
    // 0.
    DenseMatrix wide(0, 5);
    EXPECT_EQ(wide.Cols(), 5);
    DenseMatrix copy(wide);
    EXPECT_EQ(copy.Rows(), 0);
    EXPECT_EQ(copy.Cols(), 0);
    EXPECT_EQ(copy.Data(), nullptr);

    DenseMatrix m(2, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.Value(i), 0.0);
    // The last element has index 5 in row order and in column order alike, so this does not pin
    // the layout; the Flatten check below shows the element order.
    EXPECT_EQ(m.At(1, 2), m.Data(5));

    DenseMatrix big(3, 4);
    DenseMatrix small = filled(2, 2, {1, 2, 3, 4});
    // Assignment takes over the source's shape, here shrinking 3 x 4 to 2 x 2, and must own
    // separate storage.
    big = small;
    EXPECT_EQ(big.Rows(), 2);
    EXPECT_EQ(big.Get(1, 0), 3.0);
    EXPECT_NE(big.Data(), small.Data());
    // Self-assignment must leave the elements intact, which an assignment that released its
    // storage before copying would not.
    big = big;
    EXPECT_EQ(big.Get(1, 1), 4.0);
    big = DenseMatrix();
    EXPECT_EQ(big.Data(), nullptr);

    DenseMatrix f = filled(2, 3, {1, 2, 3, 4, 5, 6});
    f.Flatten();
    EXPECT_EQ(f.Rows(), 6);
    // Flatten stacks the columns: (1, 4), (2, 5), (3, 6) become one column of six.
    const double order[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.Value(i), order[i]);

    // 70000 * 70000 is 4.9e9, past the range of a 32-bit int; reduced to 32 bits it would be the
    // plausible count 605032704, so the size has to be rejected instead of wrapped.
    EXPECT_THROW(DenseMatrix(70000, 70000), std::bad_alloc);
    EXPECT_THROW(DenseMatrix(-1, 3), std::bad_alloc);
}

TEST(DenseMatrixTest, BlocksAndIdentity)
{
    const DenseMatrix m = filled(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The arguments are first row, last row, first column, last column, with both ends included:
    // rows 1 to 2 of column 0 hold 4 and 7.
    const DenseMatrix s = m.SubMatrix(1, 2, 0, 0);
    EXPECT_EQ(s.Rows(), 2);
    EXPECT_EQ(s.Cols(), 1);
    EXPECT_EQ(s.Value(0), 4.0);
    EXPECT_EQ(s.Value(1), 7.0);
    expectNear(m.Row(1), filled(1, 3, {4, 5, 6}), 0);
    expectNear(m.Column(2), filled(3, 1, {3, 6, 9}), 0);
    DenseMatrix t(3, 3);
    t.SetSubMatrix(filled(2, 1, {10, 11}), 1, 2);
    EXPECT_EQ(t.Get(1, 2), 10.0);
    EXPECT_EQ(t.Get(2, 2), 11.0);

    // The stray 5 off the diagonal shows that SetIdentity clears old elements, and the 2 x 3 shape
    // that it accepts a matrix that is not square.
    DenseMatrix id(2, 3);
    id.Zero();
    *id.At(0, 2) = 5;
    id.SetIdentity();
    expectNear(id, filled(2, 3, {1, 0, 0, 0, 1, 0}), 0);
}

TEST(DenseMatrixTest, Arithmetic)
{
    const DenseMatrix a = filled(2, 3, {1, 2, 3, 4, 5, 6});
    const DenseMatrix b = filled(3, 2, {1, 0, 0, 1, 2, -1});
    // First row: 1*1 + 2*0 + 3*2 = 7 and 1*0 + 2*1 + 3*(-1) = -1.
    expectNear(a * b, filled(2, 2, {7, -1, 16, -1}), 0);
    expectNear(a + a, a.Scaled(2), 0);
    expectNear(a - a, DenseMatrix(2, 3), 0);
    expectNear(a.Transposed(), filled(3, 2, {1, 4, 2, 5, 3, 6}), 0);
    DenseMatrix t = a;
    t.Transpose();
    expectNear(t, a.Transposed(), 0);
    DenseMatrix zt(0, 4);
    zt.Transpose();
    EXPECT_EQ(zt.Cols(), 0);

    // Negating 0.0 must give -0.0. The two compare equal, so only the sign bit can tell a true
    // negation from 0 - x.
    const DenseMatrix neg = DenseMatrix(1, 1).Negated();
    EXPECT_TRUE(std::signbit(neg.Value(0)));
    expectNear(DenseMatrix::ElementProduct(a, a), DenseMatrix::ElementPower(a, 2.0), 0);
    expectNear(DenseMatrix::ElementQuotient(a, a), filled(2, 3, {1, 1, 1, 1, 1, 1}), 0);

    // Mismatched operands never read outside the right operand.
    EXPECT_FALSE((a + DenseMatrix(1, 1)).IsFinite());
    // The product of operands that do not fit still has the left rows and the right columns,
    // filled with zeros, whereas the sum above signals the mismatch with non-finite elements.
    expectNear(a * a, DenseMatrix(2, 3), 0);
}

TEST(DenseMatrixTest, ReductionsAndNorms)
{
    const DenseMatrix a = filled(2, 3, {1, 2, 3, 4, 5, 6});
    expectNear(a.ColumnSums(), filled(1, 3, {5, 7, 9}), 0);
    expectNear(a.RowSums(), filled(2, 1, {6, 15}), 0);
    EXPECT_EQ(a.Sum(), 21.0);
    EXPECT_EQ(DenseMatrix::Dot(a, a), 91.0);
    EXPECT_EQ(DenseMatrix().Sum(), 0.0);
    EXPECT_EQ(DenseMatrix::Dot(DenseMatrix(), DenseMatrix()), 0.0);
    // Only the first column counts: sqrt(3*3 + 4*4) = 5, with the 100s left out.
    EXPECT_EQ(filled(2, 2, {3, 100, 4, 100}).Norm(), 5.0);
    expectNear(filled(2, 1, {3, 4}).Normalized(), filled(2, 1, {0.6, 0.8}), 1e-15);
    EXPECT_EQ(DenseMatrix().Normalized().Data(), nullptr);
    expectNear(a.Gram(), a.Transposed() * a, 0);
    expectNear(Cross(filled(3, 1, {1, 0, 0}), filled(3, 1, {0, 1, 0})), filled(3, 1, {0, 0, 1}), 0);
    EXPECT_FALSE(Cross(filled(2, 1, {1, 0}), filled(3, 1, {0, 1, 0})).IsFinite());
}

TEST(DenseMatrixTest, HomogeneousAndFiniteness)
{
    const DenseMatrix p = filled(2, 3, {1, 2, 3, 4, 5, 6});
    const DenseMatrix h = p.ToHomogeneous();
    EXPECT_EQ(h.Rows(), 3);
    expectNear(h.Row(2), filled(1, 3, {1, 1, 1}), 0);
    expectNear(h.FromHomogeneous(), p, 0);
    // The last row is the divisor, so a point with 0 there becomes 1/0, an infinity.
    EXPECT_FALSE(filled(2, 1, {1, 0}).FromHomogeneous().IsFinite());

    // Each column is divided by the length of its first two elements. (3, 4, 10) has length 5 and
    // gives (0.6, 0.8, 2); (0, 0, 1) has length 0 and gives 0/0 twice, then 1/0.
    const DenseMatrix n = filled(3, 2, {3, 0, 4, 0, 10, 1}).NormalizeColumns2D();
    EXPECT_NEAR(n.Get(0, 0), 0.6, 1e-15);
    EXPECT_NEAR(n.Get(1, 0), 0.8, 1e-15);
    EXPECT_NEAR(n.Get(2, 0), 2.0, 1e-15);
    EXPECT_TRUE(std::isnan(n.Get(0, 1)));
    EXPECT_TRUE(std::isnan(n.Get(1, 1)));
    EXPECT_TRUE(std::isinf(n.Get(2, 1)));
    // Rows beyond the third come out 0.
    EXPECT_EQ(filled(4, 1, {3, 4, 5, 9}).NormalizeColumns2D().Get(3, 0), 0.0);

    EXPECT_TRUE(DenseMatrix().IsFinite());
    DenseMatrix f(2, 2);
    EXPECT_TRUE(f.IsFinite());
    *f.At(1, 1) = std::nan("");
    EXPECT_FALSE(f.IsFinite());
}

TEST(DenseMatrixTest, KernelProducts)
{
    // The fixed seed repeats the same matrices in each run. The shapes are never square, so
    // exchanged dimensions would show up.
    std::mt19937 rng(7);
    for (int size : {1, 3, 9, 40}) {
        const DenseMatrix a = randomMatrix(size, size + 2, rng);
        const DenseMatrix b = randomMatrix(size + 2, size + 1, rng);
        expectNear(DenseMatrix::ProductGemm(a, b), a * b, 1e-12);
    }
    // With an inner dimension of 0 each element is an empty sum, so the result is a full 3 x 4 of
    // zeros.
    const DenseMatrix z = DenseMatrix::ProductGemm(DenseMatrix(3, 0), DenseMatrix(0, 4));
    EXPECT_EQ(z.Rows(), 3);
    EXPECT_EQ(z.Cols(), 4);
    expectNear(z, DenseMatrix(3, 4), 0);
    expectNear(DenseMatrix::ProductGemm(DenseMatrix(2, 3), DenseMatrix(2, 2)), DenseMatrix(2, 2), 0);

    const DenseMatrix a = filled(2, 2, {1, 2, 3, 4});
    expectNear(DenseMatrix::ElementProductMkl(a, a), DenseMatrix::ElementProduct(a, a), 0);

    // Differing shapes give -1, which no count can be, while two empty matrices of equal shape
    // give 0.
    EXPECT_EQ(DenseMatrix::CountDifferences(DenseMatrix(2, 2), DenseMatrix(2, 3)), -1.0);
    EXPECT_EQ(DenseMatrix::CountDifferences(DenseMatrix(0, 2), DenseMatrix(0, 2)), 0.0);
    // A gap of 0.001 is not counted as a difference; the second step widens it to 0.002, which is.
    DenseMatrix b = a;
    *b.At(0, 1) += 0.001;
    EXPECT_EQ(DenseMatrix::CountDifferences(a, b), 0.0);
    *b.At(0, 1) += 0.001;
    EXPECT_EQ(DenseMatrix::CountDifferences(a, b), 1.0);
}

TEST(DenseMatrixTest, LapackSvd)
{
    const DenseMatrix a = filled(3, 2, {1, 2, 3, 4, 5, 7});
    // LAPACK's SVD drivers overwrite their input, so this copy proves that Svd leaves its own
    // matrix unchanged.
    const DenseMatrix keep = a;
    DenseMatrix U, S, VT;
    a.Svd(U, S, VT);
    EXPECT_EQ(U.Rows(), 3);
    EXPECT_EQ(U.Cols(), 3);
    EXPECT_EQ(S.Rows(), 3);
    EXPECT_EQ(S.Cols(), 2);
    EXPECT_EQ(VT.Rows(), 2);
    // Singular values come in descending order on the diagonal of a 3 x 2 S, whose third row stays
    // zero.
    EXPECT_GE(S.Get(0, 0), S.Get(1, 1));
    EXPECT_EQ(S.Get(2, 0), 0.0);
    expectNear(U * S * VT, a, 1e-12);
    expectNear(a, keep, 0);
    expectNear(
        U.Transposed() * U,
        [] {
            DenseMatrix i(3, 3);
            i.SetIdentity();
            return i;
        }(),
        1e-12);

    // The outputs still hold the previous result and must be resized: U gets no rows, VT is sized
    // by the three columns.
    DenseMatrix(0, 3).Svd(U, S, VT);
    EXPECT_EQ(U.Rows(), 0);
    EXPECT_EQ(VT.Rows(), 3);
}
