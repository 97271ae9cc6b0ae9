#include "VistamerKernel/verification/GridSubsample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <set>

namespace {

struct Points
{
    DenseMatrix p, s;
    explicit Points(int n) : p(2, n), s(n, 1) {}
    void set(int i, double x, double y, double score = 0.5)
    {
        *p.At(0, i) = y;
        *p.At(1, i) = x;
        *s.At(i, 0) = score;
    }
    MatchPoints view() const { return MatchPoints(p, p, s); }
};

std::vector<int> iota(int n)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

} // namespace

TEST(GridSubsampleMatches, DuplicatesWithinFourPixels)
{
    struct Case
    {
        double dx, dy;
        size_t kept;
    };
    for (const Case c : {Case{2.0, 1.9, 1}, Case{2.0, 2.0, 2}, Case{-3.9, 0.0, 1}, Case{0.0, -4.0, 2}}) {
        Points pts(2);
        pts.set(0, 100.0, 200.0);
        pts.set(1, 100.0 + c.dx, 200.0 + c.dy);
        std::vector<int> list{1, 0};
        GridSubsampleMatches(pts.view(), list, 10);
        ASSERT_EQ(list.size(), c.kept) << c.dx << "," << c.dy;
        EXPECT_EQ(list[0], 1); // the earlier entry of the list survives
    }
    std::vector<int> empty;
    Points none(1);
    GridSubsampleMatches(none.view(), empty, 10);
    EXPECT_TRUE(empty.empty());
}

TEST(GridSubsampleMatches, FewDistinctPointsKeepListOrder)
{
    Points pts(300);
    for (int i = 0; i < 300; ++i)
        pts.set(i, 10.0 * (i % 20), 10.0 * (i / 20));
    std::vector<int> list = iota(300);
    std::reverse(list.begin(), list.end());
    const std::vector<int> before = list;
    GridSubsampleMatches(pts.view(), list, 400);
    EXPECT_EQ(list, before);
}

TEST(GridSubsampleMatches, GridSizes)
{
    const SubsampleGrid g = SubsampleGridFor(1000.0f, 500.0f, 400);
    EXPECT_EQ(g.cols, 29);
    EXPECT_EQ(g.rows, 14);
    for (const int target : {1, 0, -5}) {
        const SubsampleGrid one = SubsampleGridFor(1000.0f, 500.0f, target);
        EXPECT_EQ(one.cols * one.rows, 1);
    }
}

TEST(GridSubsampleMatches, CrowdedCellCappedAtFifthOfItsDiagonal)
{
    // A 1000 x 500 box (corners at 0 and 999 x 499) over a 29 x 14 grid of
    // cells about 34.5 x 35.7 pixels (diagonal 49.6): one point at the
    // centre of every cell but the first, ten more in the first.
    const int cols = 29, rows = 14;
    const float cw = 1000.0f / cols, ch = 500.0f / rows;
    std::vector<std::array<double, 3>> pts;
    for (int k = 0; k < 10; ++k)
        pts.push_back({3.0 * k + 1.0, 30.0 - 3.0 * k, 0.9 - 0.05 * k}); // cell 0, scores descending
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (r || c)
                pts.push_back({c * cw + cw / 2, r * ch + ch / 2, 0.5});
    pts.push_back({0.0, 0.0, 0.95}); // box corners, in cell 0 as well
    pts.push_back({999.0, 499.0, 0.95});
    Points p(static_cast<int>(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i)
        p.set(static_cast<int>(i), pts[i][0], pts[i][1], pts[i][2]);
    std::vector<int> list = iota(static_cast<int>(pts.size()));
    GridSubsampleMatches(p.view(), list, 400);
    // m = 417 distinct points. Cell 0 holds 11 (the ten and the corner at
    // 0, 0): w = 406 x 11 / 417 = 10.7, k = 11, capped at trunc(49.6 / 5) =
    // 9: the nine lowest scores, lowest first.
    ASSERT_GE(list.size(), 9u);
    const std::vector<int> head(list.begin(), list.begin() + 9);
    EXPECT_EQ(head, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Every other cell but the last holds one point, w = 406 / 417 < 1, taken with
    // probability w; the same input gives the same list.
    std::vector<int> again = iota(static_cast<int>(pts.size()));
    GridSubsampleMatches(p.view(), again, 400);
    EXPECT_EQ(list, again);
    EXPECT_GT(list.size(), 300u);
    EXPECT_EQ(std::set<int>(list.begin(), list.end()).size(), list.size());
}

TEST(GridSubsampleMatches, SparseGridTakesWholeCrowdedCell)
{
    // 8 distinct points, target 7: cols grows until cols x rows >= 7 on a
    // square box (3 x 3 = 9 cells). The corner cell holds 2 points with
    // w = 9 x 2 / 8 = 2.25, k = 2: both taken, the lower score first.
    Points p(8);
    p.set(0, 0.0, 0.0, 0.7);
    p.set(1, 10.0, 10.0, 0.1);
    p.set(2, 299.0, 299.0);
    p.set(3, 150.0, 150.0);
    p.set(4, 250.0, 20.0);
    p.set(5, 20.0, 250.0);
    p.set(6, 150.0, 20.0);
    p.set(7, 20.0, 150.0);
    std::vector<int> list = iota(8);
    GridSubsampleMatches(p.view(), list, 7);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
}
