/*
 * Searches for the fundamental matrix that the largest number of matches agrees with, in two
 * variants that differ in where their samples come from. Both lay the matches out as 3 x n point
 * matrices, fit a candidate to each sample, score it over all matches with CountEpipolarAgreeing
 * and remember the flags of the best. One variant draws from pools along the score order and runs
 * to the end; the other draws from a prefiltered quarter and can stop early. The result comes
 * straight from the best sample, without a refit.
 */
#include "VistamerKernel/verification/FundamentalFilters.h"
#include "VistamerKernel/verification/MatchSampling.h"
#include "ZMath/TwoViewEstimators.h"

#include <algorithm>
#include <cmath>

int FundamentalIterations(int quality) { return quality == 1 ? 2000 : (quality == 2 ? 4000 : 800); }

int CountEpipolarAgreeing(const Matrix3 &F, const DenseMatrix &X1, const DenseMatrix &X2, std::vector<int> &flags)
{
    const DenseMatrix Fm(F);
    const int n = X1.Cols();
    flags.assign(static_cast<size_t>(n), 0);
    // Column i of F X1 is the epipolar line of match i in the second picture. With its normal at
    // unit length, the column sum of line times point is the signed distance: line (3, 4, -10)
    // becomes (0.6, 0.8, -2), and point (10, 5, 1) lies 6 + 4 - 2 = 8 pixels away.
    const DenseMatrix L2 = DenseMatrix::ProductGemm(Fm, X1).NormalizeColumns2D();
    const DenseMatrix d2 = DenseMatrix::ElementProductMkl(X2, L2).ColumnSums();
    // The transposed matrix gives the lines in the first picture, for the other half of the test.
    const DenseMatrix L1 = DenseMatrix::ProductGemm(Fm.Transposed(), X2).NormalizeColumns2D();
    const DenseMatrix d1 = DenseMatrix::ElementProductMkl(X1, L1).ColumnSums();
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (std::fabs(d1.Value(i)) < 10.0 && std::fabs(d2.Value(i)) < 10.0) {
            flags[i] = 1;
            ++count;
        }
    return count;
}

void HomogeneousPoints(const MatchPoints &matches, int n, DenseMatrix &X1, DenseMatrix &X2)
{
    X1.Resize(3, n);
    X2.Resize(3, n);
    for (int i = 0; i < n; ++i) {
        *X1.At(0, i) = matches.X1(i);
        *X1.At(1, i) = matches.Y1(i);
        *X1.At(2, i) = 1.0;
        *X2.At(0, i) = matches.X2(i);
        *X2.At(1, i) = matches.Y2(i);
        *X2.At(2, i) = 1.0;
    }
}

namespace {

// The flags alone decide what is kept; count merely sizes the reservation.
std::vector<int> flaggedPositions(const std::vector<int> &flags, int count)
{
    std::vector<int> kept;
    kept.reserve(static_cast<size_t>(std::max(0, count)));
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            kept.push_back(static_cast<int>(i));
    return kept;
}

} // namespace

std::vector<int> ProgressiveFundamentalFilter(const MatchPoints &matches, int n, int quality)
{
    constexpr int kSample = 18;
    n = matches.Usable(n);
    if (n < kSample)
        return {};
    const int T = FundamentalIterations(quality);
    SamplingPools pools = ProgressivePools(n, 0.05f);
    // Eighteen distinct positions need a pool of at least eighteen.
    pools.first = std::max(pools.first, kSample);
    pools.second = std::max(pools.second, kSample);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(matches, n);
    DenseMatrix X1, X2;
    HomogeneousPoints(matches, n, X1, X2);

    SampleDraws draws(0);
    DenseMatrix S1(3, kSample), S2(3, kSample);
    std::vector<int> flags, bestFlags(static_cast<size_t>(n), 0), sample;
    int bestCount = 0;
    for (int j = 1; j <= T; ++j) {
        const int pool = pools.ForIteration(j, T);
        sample.clear();
        // Repeats are redrawn until 18 positions differ. With a smaller pool this loop would not
        // end, so it relies on the widening above and on the test for n < 18.
        while (static_cast<int>(sample.size()) < kSample) {
            const int r = draws.Next() % pool;
            if (std::find(sample.begin(), sample.end(), r) == sample.end())
                sample.push_back(r);
        }
        for (int l = 0; l < kSample; ++l) {
            // A draw is a rank in the score order, while the point matrices are indexed by match
            // position, hence the lookup.
            const int m = order[sample[l]].index;
            for (int k = 0; k < 3; ++k) {
                *S1.At(k, l) = X1.Get(k, m);
                *S2.At(k, l) = X2.Get(k, m);
            }
        }
        const int c = CountEpipolarAgreeing(FundamentalMatrixEightPoint(S1, S2), X1, X2, flags);
        // A tie keeps the earlier sample. Swapping is fine because the next count refills flags
        // from scratch.
        if (c > bestCount) {
            bestCount = c;
            bestFlags.swap(flags);
        }
    }
    return flaggedPositions(bestFlags, bestCount);
}

std::vector<int> FundamentalMatrixFilter(const MatchPoints &matches, int n, int quality)
{
    n = matches.Usable(n);
    if (n < 8)
        return {};
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(matches, n);
    // The fraction is cut off, so 11 matches give k = 2. As n is at least 8 here, k is at least 2
    // and each entry has another one to be compared with.
    const int k = static_cast<int>(0.25f * static_cast<float>(n));
    std::vector<int> top;
    for (int i = n - k; i < n; ++i)
        top.push_back(order[i].index);
    // Neighbourhood test within the top quarter, in single precision.
    const auto within15 = [](double ax, double ay, double bx, double by) {
        const float dx = static_cast<float>(ax) - static_cast<float>(bx);
        const float dy = static_cast<float>(ay) - static_cast<float>(by);
        return dx * dx + dy * dy < 225.0f;
    };
    std::vector<int> pool;
    for (int d = 0; d < k; ++d) {
        int c1 = 0, c2 = 0;
        const int md = top[d];
        for (int e = 0; e < k; ++e) {
            if (e == d)
                continue;
            const int me = top[e];
            c1 += within15(matches.X1(md), matches.Y1(md), matches.X1(me), matches.Y1(me));
            c2 += within15(matches.X2(md), matches.Y2(md), matches.X2(me), matches.Y2(me));
        }
        // Testing c2 first avoids a division by zero. The ratio is bounded from below only: 3
        // neighbours against 5 give 0.6 and pass, 1 against 2 give 0.5 and fail, 4 against 1 pass.
        if (c2 > 0 && static_cast<float>(c1) / static_cast<float>(c2) > 0.55f)
            pool.push_back(md);
    }
    if (pool.empty())
        return {};
    // For example, 5000 matches stop above 500. With 200 matches or fewer the limit cannot be
    // exceeded, so all samples run.
    const int stopCount = n >= 2000 ? n / 10 : 200;
    const int T = FundamentalIterations(quality);
    DenseMatrix X1, X2;
    HomogeneousPoints(matches, n, X1, X2);
    const int poolSize = static_cast<int>(pool.size());
    SampleDraws draws(0);
    DenseMatrix S1(3, 12), S2(3, 12);
    std::vector<int> flags, bestFlags(static_cast<size_t>(n), 0);
    int bestCount = 0;
    for (int it = 0; it < T; ++it) {
        for (int j = 0; j < 12; ++j) {
            // Drawing with replacement lets this work even when the pool holds fewer than 12
            // entries.
            const int m = pool[draws.Next() % poolSize];
            for (int r = 0; r < 3; ++r) {
                *S1.At(r, j) = X1.Get(r, m);
                *S2.At(r, j) = X2.Get(r, m);
            }
        }
        const int c = CountEpipolarAgreeing(FundamentalMatrixEightPoint(S1, S2), X1, X2, flags);
        if (c > bestCount) {
            bestCount = c;
            bestFlags.swap(flags);
            if (c > stopCount)
                break;
        }
    }
    return flaggedPositions(bestFlags, bestCount);
}
