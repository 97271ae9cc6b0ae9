#include "VistamerKernel/verification/SimilarityFilter.h"
#include "VistamerKernel/verification/MatchSampling.h"

#include <algorithm>

int SimilarityIterations(int quality) { return quality == 1 ? 2000 : (quality == 2 ? 4000 : 800); }

int SimilarityStopCount(int n) { return n >= 2000 ? n / 10 : 200; }

namespace {

// A candidate acting on (y, x): y' = e y + d x + ty, x' = -d y + e x + tx.
struct Similarity2D
{
    double e = 1.0, d = 0.0, ty = 0.0, tx = 0.0;
};

// The transfer of (ya, xa) by s lands within 10 pixels of (yb, xb).
inline bool transfersWithin10(const Similarity2D &s, double ya, double xa, double yb, double xb)
{
    const double ry = s.e * ya + s.d * xa + s.ty - yb;
    const double rx = -s.d * ya + s.e * xa + s.tx - xb;
    return ry * ry + rx * rx <= 100.0;
}

// The similarity of least squares over the flagged matches: with both sets
// centred, e = sum(y Y + x X) / S and d = sum(x Y - y X) / S, S = sum(y^2 + x^2).
Similarity2D SimilarityLeastSquares(const std::vector<double> &y1, const std::vector<double> &x1,
                                    const std::vector<double> &y2, const std::vector<double> &x2,
                                    const std::vector<unsigned char> &flags)
{
    double k = 0.0, my1 = 0.0, mx1 = 0.0, my2 = 0.0, mx2 = 0.0;
    for (size_t j = 0; j < flags.size(); ++j)
        if (flags[j]) {
            k += 1.0;
            my1 += y1[j], mx1 += x1[j], my2 += y2[j], mx2 += x2[j];
        }
    my1 /= k, mx1 /= k, my2 /= k, mx2 /= k;
    double se = 0.0, sd = 0.0, ss = 0.0;
    for (size_t j = 0; j < flags.size(); ++j)
        if (flags[j]) {
            const double y = y1[j] - my1, x = x1[j] - mx1, Y = y2[j] - my2, X = x2[j] - mx2;
            se += y * Y + x * X;
            sd += x * Y - y * X;
            ss += y * y + x * x;
        }
    Similarity2D S;
    S.e = se / ss;
    S.d = sd / ss;
    S.ty = my2 - S.e * my1 - S.d * mx1;
    S.tx = mx2 + S.d * my1 - S.e * mx1;
    return S;
}

} // namespace

std::vector<int> SimilarityFilter(const MatchPoints &matches, int n, int quality)
{
    n = matches.Usable(n);
    std::vector<int> kept;
    if (n < 2)
        return kept;
    const int stopCount = SimilarityStopCount(n);
    const int T = SimilarityIterations(quality);
    const SamplingPools pools = ProgressivePools(n, 0.05f);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(matches, n);

    std::vector<double> y1(n), x1(n), y2(n), x2(n);
    for (int j = 0; j < n; ++j) {
        y1[j] = matches.Y1(j);
        x1[j] = matches.X1(j);
        y2[j] = matches.Y2(j);
        x2[j] = matches.X2(j);
    }
    std::vector<unsigned char> flags(n), bestFlags(n, 0);
    int bestCount = 0;
    // The matches agreeing with S both ways, or -1 when its scale lies
    // outside (1/32, 32). Counting stops once the matches left cannot lift
    // the count above the best (the flags are then incomplete).
    const auto countAgreeing = [&](const Similarity2D &S, std::vector<unsigned char> &out) {
        const double scale = S.d * S.d + S.e * S.e;
        if (!(scale > 1.0 / 1024.0 && scale < 1024.0))
            return -1;
        Similarity2D Sinv;
        Sinv.e = S.e / scale;
        Sinv.d = -S.d / scale;
        Sinv.ty = (S.tx * S.d - S.ty * S.e) / scale;
        Sinv.tx = (-S.ty * S.d - S.tx * S.e) / scale;
        int c = 0;
        for (int j = 0; j < n; ++j) {
            const bool agrees =
                transfersWithin10(S, y1[j], x1[j], y2[j], x2[j]) && transfersWithin10(Sinv, y2[j], x2[j], y1[j], x1[j]);
            out[j] = agrees;
            c += agrees;
            if (c + (n - 1 - j) <= bestCount)
                break;
        }
        return c;
    };
    SampleDraws draws(0);
    for (int i = 1; i <= T; ++i) {
        const int pool = pools.ForIteration(i, T);
        const int ra = draws.Next();
        const int rb = draws.Next();
        const int a = order[ra % pool].index;
        const int b = order[rb % pool].index;
        const double dy1 = y1[a] - y1[b], dx1 = x1[a] - x1[b], dy2 = y2[a] - y2[b], dx2 = x2[a] - x2[b];
        const double N1 = dy1 * dy1 + dx1 * dx1, N2 = dy2 * dy2 + dx2 * dx2;
        Similarity2D S;
        if (!(N1 < 1.0 || N2 < 1.0)) {
            S.d = (dx1 * dy2 - dy1 * dx2) / N1;
            S.e = (dy1 * dy2 + dx1 * dx2) / N1;
            S.ty = y2[a] - S.d * x1[a] - S.e * y1[a];
            S.tx = x2[a] + S.d * y1[a] - S.e * x1[a];
        }
        const int c = countAgreeing(S, flags);
        if (c > bestCount) {
            bestCount = c;
            bestFlags.swap(flags);
            if (c > stopCount)
                break;
        }
    }
    // The early stop takes the first candidate that is good enough, fitted
    // to two noisy matches; the least-squares similarity of its agreeing
    // matches replaces it while that gains matches.
    for (int pass = 0; pass < 3 && bestCount >= 2; ++pass) {
        const int c = countAgreeing(SimilarityLeastSquares(y1, x1, y2, x2, bestFlags), flags);
        if (c <= bestCount)
            break;
        bestCount = c;
        bestFlags.swap(flags);
    }
    kept.reserve(bestCount);
    for (int j = 0; j < n; ++j)
        if (bestFlags[j])
            kept.push_back(j);
    return kept;
}
