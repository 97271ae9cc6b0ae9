/*
 * Pins down the numbers that steer random sampling in the match filters: the draw sequence, the
 * pool sizes, the iteration at which one pool gives way to the next, the effort per quality and
 * the score order. The expected values are exact integers, so a change in rounding or in a
 * boundary shows up here. The tests share no state and can run in any order.
 */
#include "VistamerKernel/verification/HomographyFilter.h"
#include "VistamerKernel/verification/MatchSampling.h"
#include "VistamerKernel/verification/SimilarityFilter.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(MatchSampling, DrawsRepeatTheReentrantCLibrarySequence)
{
    for (const unsigned seed : {0u, 1u, 12345u}) {
        SampleDraws draws(seed);
        unsigned state = seed;
        // Both generators advance once per pass and must stay in step, so the first mismatch ends
        // the test.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(draws.Next(), rand_r(&state)) << "seed " << seed << " draw " << i;
    }
}

TEST(MatchSampling, PoolsFromTheMatchCount)
{
    struct Case
    {
        int n;
        float share;
        int first, second;
    };
    // The first pool is n times the share but at least 2: 20 x 0.05 = 1 becomes 2. The second is n
    // / 4 rounded down, unless that falls below the first: 5 / 4 = 1 gives 4 instead.
    const Case cases[] = {{10, 0.05f, 2, 2},
                          {100, 0.05f, 5, 25},
                          {1000, 0.05f, 50, 250},
                          {20, 0.05f, 2, 5},
                          {5, 0.05f, 2, 4},
                          {100, 0.1f, 10, 25},
                          {1000, 0.1f, 100, 250},
                          // Clamped to the list: no pool larger than n.
                          {1, 0.05f, 1, 1},
                          {3, 0.1f, 2, 3},
                          {2, 0.1f, 2, 2}};
    for (const Case &c : cases) {
        const SamplingPools pools = ProgressivePools(c.n, c.share);
        EXPECT_EQ(pools.first, c.first) << c.n;
        EXPECT_EQ(pools.second, c.second) << c.n;
        EXPECT_EQ(pools.all, c.n) << c.n;
    }
}

TEST(MatchSampling, PhaseBoundaries)
{
    const SamplingPools pools{5, 25, 100};
    struct Case
    {
        int i, total, pool;
    };
    // The pool changes at a quarter and at half of the total, and the boundary iteration already
    // uses the larger pool: of 1500, 375 is the first with 25 and 750 the first with 100.
    const Case cases[] = {{1, 800, 5},     {199, 800, 5},   {200, 800, 25},  {399, 800, 25},  {400, 800, 100},
                          {800, 800, 100}, {399, 1600, 5},  {400, 1600, 25}, {799, 1600, 25}, {800, 1600, 100},
                          {374, 1500, 5},  {375, 1500, 25}, {749, 1500, 25}, {750, 1500, 100}};
    for (const Case &c : cases)
        EXPECT_EQ(pools.ForIteration(c.i, c.total), c.pool) << c.i << " of " << c.total;
}

TEST(MatchSampling, EffortAndStopCountsByQuality)
{
    // Any quality here other than 1 and 2 falls back to the default effort.
    for (const int q : {0, 3, -1}) {
        EXPECT_EQ(SimilarityIterations(q), 800);
        EXPECT_EQ(HomographyIterations(q), 1600);
        EXPECT_EQ(SphericalIterations(q), 800);
    }
    EXPECT_EQ(SimilarityIterations(1), 2000);
    EXPECT_EQ(SimilarityIterations(2), 4000);
    EXPECT_EQ(HomographyIterations(1), 4000);
    EXPECT_EQ(HomographyIterations(2), 8000);
    EXPECT_EQ(SphericalIterations(1), 1500);
    EXPECT_EQ(SphericalIterations(2), 4000);

    // A tenth of the count, but never below 200.
    const int stops[][2] = {{1999, 200}, {2000, 200}, {2001, 200}, {5000, 500}, {150, 200}};
    for (const auto &s : stops) {
        EXPECT_EQ(SimilarityStopCount(s[0]), s[1]) << s[0];
        EXPECT_EQ(HomographyStopCount(s[0]), s[1]) << s[0];
    }
    // Not a plain quarter with a floor: 4000 gives 1000, but 1999 gives 400 and not 499.
    EXPECT_EQ(SphericalStopCount(1, 1999), 400);
    EXPECT_EQ(SphericalStopCount(1, 4000), 1000);
    EXPECT_EQ(SphericalStopCount(2, 399), 400);
    EXPECT_EQ(SphericalStopCount(2, 4000), 800);
    EXPECT_EQ(SphericalStopCount(0, 1999), 200);
    EXPECT_EQ(SphericalStopCount(0, 4000), 400);
}

TEST(MatchSampling, AscendingScoreOrderKeepsTiesInMatchOrder)
{
    // The points stay unset because only the scores decide the order.
    DenseMatrix p(2, 5), s(5, 1);
    const double scores[] = {0.5, 0.2, 0.5, 0.1, 0.2};
    for (int i = 0; i < 5; ++i)
        *s.At(i, 0) = scores[i];
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(MatchPoints(p, p, s), 5);
    const int expected[] = {3, 1, 4, 0, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(order[i].index, expected[i]);
}
