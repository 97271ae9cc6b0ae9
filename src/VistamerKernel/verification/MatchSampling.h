#pragma once
// What the random-sampling filters share: their deterministic draws, the
// ascending-score order they draw from, and the progressive pools.
#include "VistamerKernel/verification/MatchPoints.h"

#include <vector>

// The draws of one filter call. From a given seed it repeats the sequence of
// the C library's reentrant rand_r (values 0 .. 2^31 - 1), so one call's
// samples depend on its input only, never on other threads.
class SampleDraws
{
public:
    explicit SampleDraws(unsigned seed = 0) : m_state(seed) {}
    int Next();

private:
    unsigned m_state;
};

// Entry i of the order is {i, score of match i} before sorting.
struct ScoreOrderedIndex
{
    int index;
    double score;
};

// The n matches sorted by ascending score (the best distance ratios first).
// Equal scores keep their match order, so the order never depends on the
// sorting implementation.
std::vector<ScoreOrderedIndex> AscendingScoreOrder(const MatchPoints &matches, int n);

// Progressive pools over the ascending-score order: the first quarter of the
// iterations draws from `first` entries, the second quarter from `second`,
// the rest from `all`. Every pool is clamped to n.
struct SamplingPools
{
    int first = 0;
    int second = 0;
    int all = 0;

    // The pool of iteration i (counted as the caller counts) of `total`
    // iterations: first while i < total / 4, second while i < total / 2.
    int ForIteration(int i, int total) const { return i < total / 4 ? first : (i < total / 2 ? second : all); }
};

// Pools from n in single precision: p = max(2, share n); q = n / 4, or 2 + p
// when p exceeds n / 4; first = trunc(p), second = trunc(min(n, q)), all = n;
// then each at most n.
SamplingPools ProgressivePools(int n, float share);

// The caller's model matrix made 3 x 3 and all zeros: what a filter leaves
// there when no candidate gathers a match.
void ClearModel(DenseMatrix &model);
