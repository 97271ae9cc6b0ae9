// The image-plane filters: similarity and homography.
#include "SyntheticMatches.h"
#include "VistamerKernel/verification/HomographyFilter.h"
#include "VistamerKernel/verification/SimilarityFilter.h"
#include "ZMath/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

using namespace VerificationTest;

namespace {

const double *const kH = kPlaneHomography;

std::vector<int> allOf(int n)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

std::vector<int> homography(const SyntheticPair &pair, int quality = 1)
{
    const Camera unused;
    return HomographyFilter(pair.View(), pair.Count(), quality, 1600, 1200, 1600, 1200, unused, unused, false);
}

using Cleaner = std::function<std::vector<int>(const SyntheticPair &)>;

// 100 to 3000 matches with 30 to 60 % outliers, noise 0.5 pixel: at least
// 95 % of the inliers kept, at most 2 % of the outliers, in increasing order.
// Large sets with few outliers stop early on the first good-enough sample.
void expectCleans(const PointMap &map, const Cleaner &clean)
{
    for (const unsigned seed : {7u, 1u, 2u, 3u})
        for (const double outliers : {0.3, 0.45, 0.6}) {
            for (const int n : {100, 500, 2500}) {
                const SyntheticPair pair =
                    MakePair(n, outliers, map, InRectangle(1600, 1200), InRectangle(1600, 1200), 0.5, seed);
                const std::vector<int> kept = clean(pair);
                const KeptShares shares = Shares(pair, kept);
                EXPECT_GE(shares.inliers, 0.95) << n << " matches, " << outliers << " outliers, seed " << seed;
                EXPECT_LE(shares.outliers, 0.02) << n << " matches, " << outliers << " outliers, seed " << seed;
                EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
            }
        }
}

} // namespace

TEST(SimilarityFilter, KeepsInliersOfNoisyPairsWithManyOutliers)
{
    expectCleans(PlaneSimilarityMap,
                 [](const SyntheticPair &pair) { return SimilarityFilter(pair.View(), pair.Count(), 1); });
}

TEST(SimilarityFilter, DeterministicAndIdentityKeepsAll)
{
    const SyntheticPair pair =
        MakePair(300, 0.5, PlaneSimilarityMap, InRectangle(1600, 1200), InRectangle(1600, 1200), 0.5);
    EXPECT_EQ(SimilarityFilter(pair.View(), 300, 0), SimilarityFilter(pair.View(), 300, 0));

    const MatchPoints same(pair.points1, pair.points1, pair.scores);
    EXPECT_EQ(SimilarityFilter(same, 300, 2), allOf(300));
}

TEST(SimilarityFilter, TenPixelBoundaryAndScaleLimit)
{
    // Matches 0..49 are a pure translation by (70, 50) on a 10 x 5 grid.
    // Matches 50 and 51 share their first point with grid match 24 and land
    // exactly 10 pixels from the translation on opposite sides; 52 and 53
    // share match 25's and land 10.001 pixels away on opposite sides. Being
    // symmetric, they leave the least-squares refit nothing to gain.
    const int n = 54;
    DenseMatrix p1(2, n), p2(2, n), s(n, 1);
    for (int i = 0; i < n; ++i) {
        const int g = i < 50 ? i : (i < 52 ? 24 : 25);
        *p1.At(0, i) = 37.0 * (g % 10) + 3.0;
        *p1.At(1, i) = 41.0 * (g / 10) + 5.0;
        *p2.At(0, i) = p1.Get(0, i) + 70.0;
        *p2.At(1, i) = p1.Get(1, i) + 50.0;
    }
    *p2.At(0, 50) += 6.0, *p2.At(1, 50) += 8.0;
    *p2.At(0, 51) -= 6.0, *p2.At(1, 51) -= 8.0;
    *p2.At(0, 52) += 10.001;
    *p2.At(0, 53) -= 10.001;
    EXPECT_EQ(SimilarityFilter(MatchPoints(p1, p2, s), n, 1), allOf(52));

    // Every match consistent with a scale of 40: never scored, nothing kept.
    DenseMatrix big(2, n);
    for (int i = 0; i < n; ++i) {
        *big.At(0, i) = 40.0 * p1.Get(0, i);
        *big.At(1, i) = 40.0 * p1.Get(1, i);
    }
    EXPECT_TRUE(SimilarityFilter(MatchPoints(p1, big, s), n, 1).empty());
}

TEST(SimilarityFilter, TooFewMatchesGiveEmpty)
{
    DenseMatrix p(2, 1), s(1, 1);
    EXPECT_TRUE(SimilarityFilter(MatchPoints(p, p, s), 1, 1).empty());
}

TEST(HomographyFilter, KeepsInliersOfNoisyPairsWithManyOutliers)
{
    expectCleans(PlaneHomographyMap, [](const SyntheticPair &pair) { return homography(pair); });
}

TEST(HomographyFilter, AllConsistentAndDeterministic)
{
    const SyntheticPair pair =
        MakePair(150, 0.0, PlaneHomographyMap, InRectangle(1600, 1200), InRectangle(1600, 1200), 0.0);
    EXPECT_EQ(homography(pair, 0), allOf(150));
    const SyntheticPair noisy =
        MakePair(400, 0.5, PlaneHomographyMap, InRectangle(1600, 1200), InRectangle(1600, 1200), 0.5);
    EXPECT_EQ(homography(noisy), homography(noisy));
}

TEST(HomographyFilter, RadialWeights)
{
    EXPECT_DOUBLE_EQ(RadialWeight(800, 600, 1600, 1200), 1.0);
    EXPECT_DOUBLE_EQ(RadialWeight(0, 0, 1600, 1200), 2.0);
    EXPECT_DOUBLE_EQ(RadialWeight(1600, 600, 1600, 1200), 1.8);
}

TEST(HomographyFilter, WeightedStrictInlierTest)
{
    Matrix3 I;
    I.SetIdentity();
    struct Case
    {
        double dx, dy, w1, w2;
        bool inlier;
    };
    // Offsets (dx, dy) of the picture-2 point: each direction's error is
    // dx^2 + dy^2.
    const Case cases[] = {
        {6.0, 8.0, 2.0, 2.0, false},  // 50 + 50 = 100: not below 100
        {6.0, 7.99, 2.0, 2.0, true},  // 99.84
        {5.0, 5.0, 1.0, 1.0, false},  // 50 + 50
        {4.99, 5.0, 1.0, 1.0, true},  // 49.9 + 49.9
        {6.0, 8.0, 1.0, 2.0, false},  // 100 + 50
        {5.0, 5.01, 1.0, 1.0, false}, // 50.1 + 50.1
        {5.0, 5.01, 2.0, 1.0, true},  // 25.05 + 50.1
        {5.0, 5.0, 2.0, 1.5, true},   // 25 + 33.3
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsHomographyInlier(I, I, 500.0, 400.0, 500.0 + c.dx, 400.0 + c.dy, c.w1, c.w2), c.inlier)
            << c.dx << "," << c.dy;
    // A transfer at infinity (third coordinate 0) is an outlier.
    Matrix3 atInfinity = I;
    atInfinity.At(2, 0) = -1.0 / 500.0;
    EXPECT_FALSE(IsHomographyInlier(atInfinity, I, 500.0, 400.0, 500.0, 400.0, 1.0, 1.0));
}

TEST(HomographyFilter, LeastSquaresFitRecoversTheMap)
{
    const SyntheticPair pair =
        MakePair(60, 0.0, PlaneHomographyMap, InRectangle(1600, 1200), InRectangle(1600, 1200), 0.0);
    const Matrix3 H = HomographyLeastSquares(pair.View(), allOf(60));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(H.At(r, c) / H.At(2, 2), kH[3 * r + c], 1e-9 * (1 + std::fabs(kH[3 * r + c])));

    // Four of them give the same map exactly; a repeated point gives zero.
    const MatchPoints v = pair.View();
    double x1[4], y1[4], x2[4], y2[4];
    for (int k = 0; k < 4; ++k)
        x1[k] = v.X1(k * 7), y1[k] = v.Y1(k * 7), x2[k] = v.X2(k * 7), y2[k] = v.Y2(k * 7);
    const Matrix3 F = HomographyFromFourPoints(x1, y1, x2, y2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(F.At(r, c) / F.At(2, 2), kH[3 * r + c], 1e-9 * (1 + std::fabs(kH[3 * r + c])));
    x1[3] = x1[0], y1[3] = y1[0];
    const Matrix3 Z = HomographyFromFourPoints(x1, y1, x2, y2);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Z.Data()[i], 0.0);
}

TEST(HomographyFilter, SingleMatchGivesEmpty)
{
    DenseMatrix p(2, 1), s(1, 1);
    const Camera unused;
    EXPECT_TRUE(HomographyFilter(MatchPoints(p, p, s), 1, 1, 10, 10, 10, 10, unused, unused, false).empty());
}
