/*
 * Supplies repeatable draws, a score-sorted index list and growing pool sizes, which a sampling
 * filter combines by taking a draw modulo the current pool as a position in the list.
 */
#include "VistamerKernel/verification/MatchSampling.h"

#include <algorithm>
#include <cstdlib>

int SampleDraws::Next()
{
    return ::rand_r(&m_state);
}

std::vector<ScoreOrderedIndex> AscendingScoreOrder(const MatchPoints &matches, int n)
{
    std::vector<ScoreOrderedIndex> order(static_cast<size_t>(std::max(0, n)));
    for (int i = 0; i < n; ++i)
        order[i] = {i, matches.Score(i)};
    std::stable_sort(order.begin(), order.end(),
                     [](const ScoreOrderedIndex &a, const ScoreOrderedIndex &b) { return a.score < b.score; });
    return order;
}

SamplingPools ProgressivePools(int n, float share)
{
    const float f = static_cast<float>(n);
    const float p = std::max(2.0f, share * f);
    // With share 0.05, n = 100 gives pools of 5, 25 and 100; n = 6 gives p = 2 above 1.5, hence 2,
    // 4 and 6.
    float q = 0.25f * f;
    if (p > q)
        q = 2.0f + p;
    SamplingPools pools;
    pools.first = std::min(n, static_cast<int>(p));
    pools.second = std::min(n, static_cast<int>(std::min(f, q)));
    pools.all = n;
    return pools;
}

void ClearModel(DenseMatrix &model)
{
    if (model.Rows() != 3 || model.Cols() != 3)
        model.Resize(3, 3);
    model.Zero();
}
