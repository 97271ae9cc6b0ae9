/*
 * Finds the matches that a single plane-to-plane map explains, first by random samples of four,
 * then by up to three least-squares refits. HomographyFilter copies points and weights into flat
 * arrays, and its countInliers applies the same two-way test to samples and refits alike. Only the
 * best count and its mask carry over from one sample to the next, and that count also lets
 * hopeless candidates be dropped early. A refit is taken only when it gains matches, so the
 * returned list is never smaller than that of the best sample.
 */
#include "VistamerKernel/verification/HomographyFilter.h"
#include "VistamerKernel/verification/MatchSampling.h"
#include "ZMath/Camera.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

int HomographyIterations(int quality) { return quality == 1 ? 4000 : (quality == 2 ? 8000 : 1600); }

// Both branches meet at 200 for n = 2000, and 5000 matches give 500. With 200 or fewer the count
// cannot exceed the limit, so the search runs through all its iterations.
int HomographyStopCount(int n) { return n > 1999 ? n / 10 : 200; }

// The weight grows from 1 at the centre to 2 at a corner. For 800 x 600, R is 500 and a corner
// lies 500 from the centre. As the weights divide the squared errors, matches near the border are
// granted more error.
double RadialWeight(double x, double y, int width, int height)
{
    const float R = static_cast<float>(0.5 * std::sqrt(double(width) * width + double(height) * height));
    const double dx = x - width / 2.0, dy = y - height / 2.0;
    return 1.0 + std::sqrt(dx * dx + dy * dy) / R;
}

bool IsMatchConsistentWithCameras(const Camera &camera1, const Camera &camera2, const MatchPoints &matches, int i)
{
    double d1[3], d2[3];
    camera1.ImageToPoint(matches.X1(i), matches.Y1(i), d1[0], d1[1], d1[2]);
    camera2.ImageToPoint(matches.X2(i), matches.Y2(i), d2[0], d2[1], d2[2]);
    const double e =
        (d2[0] - d1[0]) * (d2[0] - d1[0]) + (d2[1] - d1[1]) * (d2[1] - d1[1]) + (d2[2] - d1[2]) * (d2[2] - d1[2]);
    // The limit applies to the squared distance, so the two points may lie up to 100 apart. A
    // value that is not a number fails.
    return e <= 10000.0;
}

namespace {

// Squared transfer error of (xa, ya) by h onto (xb, yb); not a number when
// the transfer lands at infinity.
inline double transferError(const Matrix3 &h, double xa, double ya, double xb, double yb)
{
    const double w = h.At(2, 0) * xa + h.At(2, 1) * ya + h.At(2, 2);
    const double u = (h.At(0, 0) * xa + h.At(0, 1) * ya + h.At(0, 2)) / w - xb;
    const double v = (h.At(1, 0) * xa + h.At(1, 1) * ya + h.At(1, 2)) / w - yb;
    return u * u + v * v;
}

// The two-way test itself, inlined into the filter's loop.
inline bool inlierTest(const Matrix3 &H, const Matrix3 &Hinv, double x1, double y1, double x2, double y2,
                       double weight1, double weight2)
{
    const double ef = transferError(H, x1, y1, x2, y2);
    const double eb = transferError(Hinv, x2, y2, x1, y1);
    // Both directions share one limit: with weights of 1, squared errors of 60 and 50 sum to 110
    // and fail, while with weights of 2 they give 55 and pass. An error that is not a number fails
    // too.
    return ef / weight1 + eb / weight2 < 100.0;
}

// The projective map of the unit square's corners (0,0), (1,0), (1,1), (0,1)
// onto the quadrilateral (x[k], y[k]).
Matrix3 squareToQuad(const double x[4], const double y[4])
{
    Matrix3 m;
    // Both differences are zero exactly when the corners form a parallelogram; the map is then
    // affine and g and h stay 0. Corners (0, 0), (2, 0), (3, 1), (1, 1) are such a case.
    const double dx3 = x[0] - x[1] + x[2] - x[3], dy3 = y[0] - y[1] + y[2] - y[3];
    double g = 0.0, h = 0.0;
    if (dx3 != 0.0 || dy3 != 0.0) {
        const double dx1 = x[1] - x[2], dx2 = x[3] - x[2], dy1 = y[1] - y[2], dy2 = y[3] - y[2];
        // This is zero when corners 1, 2 and 3 lie on one line; the division then leaves values
        // that are not finite, which HomographyFromFourPoints looks for.
        const double det = dx1 * dy2 - dx2 * dy1;
        g = (dx3 * dy2 - dx2 * dy3) / det;
        h = (dx1 * dy3 - dx3 * dy1) / det;
    }
    m.At(0, 0) = x[1] - x[0] + g * x[1];
    m.At(0, 1) = x[3] - x[0] + h * x[3];
    m.At(0, 2) = x[0];
    m.At(1, 0) = y[1] - y[0] + g * y[1];
    m.At(1, 1) = y[3] - y[0] + h * y[3];
    m.At(1, 2) = y[0];
    m.At(2, 0) = g;
    m.At(2, 1) = h;
    m.At(2, 2) = 1.0;
    return m;
}

} // namespace

Matrix3 HomographyFromFourPoints(const double x1[4], const double y1[4], const double x2[4], const double y2[4])
{
    // Read from the right: the first quadrilateral goes back to the unit square, which then goes
    // onto the second. Point k of one set must therefore match point k of the other.
    const Matrix3 H = squareToQuad(x2, y2) * squareToQuad(x1, y1).Inverse();
    // A degenerate sample is replaced by the zero matrix, whose transfers divide zero by zero, so
    // it collects no inliers.
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(H.Data()[i]))
            return Matrix3();
    return H;
}

bool IsHomographyInlier(const Matrix3 &H, const Matrix3 &Hinv, double x1, double y1, double x2, double y2,
                        double weight1, double weight2)
{
    return inlierTest(H, Hinv, x1, y1, x2, y2, weight1, weight2);
}

Matrix3 HomographyLeastSquares(const MatchPoints &matches, const std::vector<int> &indices)
{
    // Each set centred and scaled to a mean distance of sqrt(2).
    struct Frame
    {
        double mx = 0.0, my = 0.0, s = 1.0;
    };
    const auto frameOf = [&](bool second) {
        Frame f;
        const double k = static_cast<double>(indices.size());
        for (const int i : indices) {
            f.mx += (second ? matches.X2(i) : matches.X1(i)) / k;
            f.my += (second ? matches.Y2(i) : matches.Y1(i)) / k;
        }
        double mean = 0.0;
        for (const int i : indices)
            mean += std::hypot((second ? matches.X2(i) : matches.X1(i)) - f.mx,
                               (second ? matches.Y2(i) : matches.Y1(i)) - f.my)
                / k;
        // If all points coincide the mean distance is 0, and a scale of 1 avoids dividing by it.
        f.s = mean > 0.0 ? std::sqrt(2.0) / mean : 1.0;
        return f;
    };
    const Frame a = frameOf(false), b = frameOf(true);
    Eigen::Matrix<double, 9, 9> N = Eigen::Matrix<double, 9, 9>::Zero();
    for (const int i : indices) {
        const double x = (matches.X1(i) - a.mx) * a.s, y = (matches.Y1(i) - a.my) * a.s;
        const double u = (matches.X2(i) - b.mx) * b.s, v = (matches.Y2(i) - b.my) * b.s;
        Eigen::Matrix<double, 9, 1> r1, r2;
        // Each match gives two equations, linear in the nine entries of h once the projective
        // division is multiplied out.
        r1 << 0, 0, 0, -x, -y, -1, v * x, v * y, v;
        r2 << x, y, 1, 0, 0, 0, -u * x, -u * y, -u;
        // Summing the products keeps the system at 9 x 9 however many matches there are. Only the
        // lower triangle is filled, which is why the solver is given the same view.
        N.selfadjointView<Eigen::Lower>().rankUpdate(r1);
        N.selfadjointView<Eigen::Lower>().rankUpdate(r2);
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 9, 9>> eigen(N.selfadjointView<Eigen::Lower>());
    // Eigenvalues come in increasing order, so column 0 is the unit vector with the least squared
    // error.
    const Eigen::Matrix<double, 9, 1> h = eigen.eigenvectors().col(0);
    Matrix3 Hn, Ta, TbInv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Hn.At(r, c) = h(3 * r + c);
    Ta.SetIdentity();
    Ta.At(0, 0) = Ta.At(1, 1) = a.s;
    Ta.At(0, 2) = -a.mx * a.s;
    Ta.At(1, 2) = -a.my * a.s;
    TbInv.SetIdentity();
    TbInv.At(0, 0) = TbInv.At(1, 1) = 1.0 / b.s;
    TbInv.At(0, 2) = b.mx;
    TbInv.At(1, 2) = b.my;
    // Hn relates the centred and scaled points, so Ta first brings raw points of the first picture
    // into that frame and TbInv takes the result back to pixels of the second.
    return TbInv * Hn * Ta;
}

std::vector<int> HomographyFilter(const MatchPoints &matches, int n, int quality, int width1, int height1, int width2,
                                  int height2, const Camera &camera1, const Camera &camera2, bool checkCameras)
{
    n = matches.Usable(n);
    std::vector<int> kept;
    if (n < 2)
        return kept;
    const int stopCount = HomographyStopCount(n);
    const int T = HomographyIterations(quality);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(matches, n);
    std::vector<double> x1(n), y1(n), x2(n), y2(n), w1(n), w2(n);
    for (int j = 0; j < n; ++j) {
        x1[j] = matches.X1(j);
        y1[j] = matches.Y1(j);
        x2[j] = matches.X2(j);
        y2[j] = matches.Y2(j);
        w1[j] = RadialWeight(x1[j], y1[j], width1, height1);
        w2[j] = RadialWeight(x2[j], y2[j], width2, height2);
    }
    std::vector<unsigned char> mask(n), bestMask(n, 0);
    int bestCount = 0;
    // The inliers of H, or any count up to `best` once the matches left can
    // no longer lift the count above it (the flags are then incomplete).
    const auto countInliers = [&](const Matrix3 &H, const Matrix3 &Hinv, std::vector<unsigned char> &flags, int best) {
        int k = 0;
        for (int j = 0; j < n; ++j) {
            const bool inlier = inlierTest(H, Hinv, x1[j], y1[j], x2[j], y2[j], w1[j], w2[j]);
            flags[j] = inlier;
            k += inlier;
            // With n = 100 and best = 60, a candidate with 30 inliers after 70 matches can reach
            // 60 at most and is given up there.
            if (k + (n - 1 - j) <= best)
                break;
        }
        return k;
    };
    const SamplingPools pools = ProgressivePools(n, 0.05f);
    SampleDraws draws(0);
    for (int i = 1; i <= T; ++i) {
        const int pool = pools.ForIteration(i, T);
        int sample[4];
        // Draws are ranks in the score order, turned into match positions. Repeats are possible;
        // such a sample has no proper map and has to lose by its count.
        for (int &s : sample)
            s = order[draws.Next() % pool].index;
        // A rejected sample still uses up its iteration, so the pools advance and the loop stays
        // bounded by T.
        if (checkCameras && !std::all_of(sample, sample + 4, [&](int s) {
                return IsMatchConsistentWithCameras(camera1, camera2, matches, s);
            }))
            continue;
        double sx1[4], sy1[4], sx2[4], sy2[4];
        for (int k = 0; k < 4; ++k) {
            sx1[k] = x1[sample[k]];
            sy1[k] = y1[sample[k]];
            sx2[k] = x2[sample[k]];
            sy2[k] = y2[sample[k]];
        }
        const Matrix3 H = HomographyFromFourPoints(sx1, sy1, sx2, sy2);
        const Matrix3 Hinv = H.Inverse();
        const int k = countInliers(H, Hinv, mask, bestCount);
        if (k > bestCount) {
            bestCount = k;
            // The mask is complete here, since a count above bestCount means that countInliers
            // went through all the matches.
            bestMask.swap(mask);
            if (k > stopCount)
                break;
        }
    }
    for (int j = 0; j < n; ++j)
        if (bestMask[j])
            kept.push_back(j);
    // Refit to the inliers; a refit that does not gain inliers changes nothing.
    for (int pass = 0; pass < 3 && kept.size() >= 4; ++pass) {
        // Four points fit their map exactly, noise included; fitting all the inliers evens this
        // out and can draw in further matches.
        const Matrix3 H = HomographyLeastSquares(matches, kept);
        const int k = countInliers(H, H.Inverse(), mask, bestCount);
        if (k <= bestCount)
            break;
        bestCount = k;
        kept.clear();
        for (int j = 0; j < n; ++j)
            if (mask[j])
                kept.push_back(j);
    }
    return kept;
}
