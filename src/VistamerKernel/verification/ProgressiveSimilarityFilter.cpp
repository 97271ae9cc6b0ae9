/*
 * Finds the similarity between two pictures that most matches agree with, by fitting one to two
 * drawn matches at a time and counting support. Draws favour low scores at first and widen to all
 * matches later. The best candidate's flags and matrix are stored together, so the returned
 * indices belong to the model left with the caller.
 */
#include "VistamerKernel/verification/ProgressiveSimilarityFilter.h"
#include "VistamerKernel/verification/MatchSampling.h"
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"
#include "ZMath/Transform2D.h"

int CountSimilarityInliers(const MatchPoints &matches, int n, DenseMatrix S, float t, std::vector<int> &flags)
{
    flags.assign(static_cast<size_t>(n), 1);
    const double t2 = static_cast<double>(t * t);
    // Reads only c, s and the two shifts, relying on the matrix having the form (c, s; -s, c) with
    // y before x.
    const auto far = [t2](const DenseMatrix &M, double a1, double b1, double a2, double b2) {
        const double c = M.Get(0, 0), s = M.Get(0, 1), tx = M.Get(0, 2), ty = M.Get(1, 2);
        const double ex = c * a1 + s * b1 + tx - a2, ey = c * b1 - s * a1 + ty - b2;
        return ex * ex + ey * ey > t2;
    };
    int cleared = 0;
    for (int i = 0; i < n; ++i)
        if (far(S, matches.Y1(i), matches.X1(i), matches.Y2(i), matches.X2(i))) {
            flags[i] = 0;
            ++cleared;
        }
    // The backward pass tests only survivors of the forward one, so no match is cleared twice and
    // n - cleared stays exact.
    const DenseMatrix T = SimilarityInverse(S);
    for (int i = 0; i < n; ++i)
        if (flags[i] && far(T, matches.Y2(i), matches.X2(i), matches.Y1(i), matches.X1(i))) {
            flags[i] = 0;
            ++cleared;
        }
    return n - cleared;
}

std::vector<int> ProgressiveSimilarityFilter(const MatchPoints &matches, int n, DenseMatrix &model, int quality,
                                             int lensType)
{
    n = matches.Usable(n);
    ClearModel(model);
    std::vector<int> kept;
    if (n < 2)
        return kept;
    const int stopCount = quality == 2 ? 500 : 200;
    const int N = quality == 1 ? 2000 : (quality == 2 ? 4000 : 800);
    const float t = lensType == LensModel_fisheye ? 15.0f : 10.0f;
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(matches, n);
    std::vector<int> flags, bestFlags(static_cast<size_t>(n), 0);
    int bestCount = 0;
    const SamplingPools pools = ProgressivePools(n, 0.05f);
    SampleDraws draws(0);
    for (int i = 1; i <= N; ++i) {
        // i starts at 1: with N = 800, iterations 1 to 199 use the first pool and 200 to 399 the
        // second.
        const int P = pools.ForIteration(i, N);
        const int p = order[draws.Next() % P].index;
        const int q = order[draws.Next() % P].index;
        const auto f = [](double v) { return static_cast<float>(v); };
        const DenseMatrix S =
            SimilarityFromPointPairs(f(matches.Y1(p)), f(matches.X1(p)), f(matches.Y2(p)), f(matches.X2(p)),
                                     f(matches.Y1(q)), f(matches.X1(q)), f(matches.Y2(q)), f(matches.X2(q)), 1.0f);
        // The determinant is the squared scale, so scales between 1/32 and 32 pass. The negated
        // test also rejects NaN.
        const float d = static_cast<float>(S.Get(0, 0) * S.Get(1, 1) - S.Get(0, 1) * S.Get(1, 0));
        if (!(d > 0.0009765625f && d < 1024.0f))
            continue;
        const int c = CountSimilarityInliers(matches, n, S, t, flags);
        // Strictly more is required, so the earliest of equal candidates stays.
        if (c > bestCount) {
            bestCount = c;
            bestFlags = flags;
            model = S;
            if (c > stopCount)
                break;
        }
    }
    for (int j = 0; j < n; ++j)
        if (bestFlags[j])
            kept.push_back(j);
    return kept;
}
