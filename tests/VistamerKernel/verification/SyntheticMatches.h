#pragma once
// Synthetic match sets for the cleaning tests: inliers follow a known map
// from picture 1 to picture 2 with Gaussian noise, outliers pair random
// points of both pictures. Scores are uniform for both kinds, so the filters
// get no help from the ranking.
#include "VistamerKernel/verification/MatchPoints.h"
#include "ZMath/Rotation.h"

#include <cmath>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace VerificationTest {

struct SyntheticPair
{
    DenseMatrix points1, points2, scores;
    std::vector<bool> inlier;

    MatchPoints View() const { return MatchPoints(points1, points2, scores); }
    int Count() const { return points1.Cols(); }
};

// Maps (x, y) of picture 1 to picture 2; false when the point has no image.
using PointMap = std::function<bool(double x, double y, double &x2, double &y2)>;
// Draws a point of a picture.
using PointDraw = std::function<void(std::mt19937 &random, double &x, double &y)>;

inline PointDraw InRectangle(double width, double height, double margin = 0.0)
{
    return [=](std::mt19937 &random, double &x, double &y) {
        std::uniform_real_distribution<double> ux(margin, width - margin), uy(margin, height - margin);
        x = ux(random);
        y = uy(random);
    };
}

inline PointDraw InCircle(double cx, double cy, double radius)
{
    return [=](std::mt19937 &random, double &x, double &y) {
        std::uniform_real_distribution<double> u(-radius, radius);
        do {
            x = u(random);
            y = u(random);
        } while (x * x + y * y >= radius * radius);
        x += cx;
        y += cy;
    };
}

inline SyntheticPair MakePair(int n, double outlierShare, const PointMap &map, const PointDraw &draw1,
                              const PointDraw &draw2, double sigma, unsigned seed = 7)
{
    SyntheticPair pair;
    pair.points1.Resize(2, n);
    pair.points2.Resize(2, n);
    pair.scores.Resize(n, 1);
    pair.inlier.assign(n, false);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int outliers = static_cast<int>(n * outlierShare + 0.5);
    for (int i = 0; i < n; ++i) {
        double x1, y1, x2, y2;
        // Inliers and outliers interleave so that no position range is pure.
        const bool isInlier = (i * outliers) / n == ((i + 1) * outliers) / n;
        if (isInlier) {
            do
                draw1(random, x1, y1);
            while (!map(x1, y1, x2, y2));
            x2 += noise(random);
            y2 += noise(random);
        } else {
            draw1(random, x1, y1);
            draw2(random, x2, y2);
        }
        *pair.points1.At(0, i) = y1;
        *pair.points1.At(1, i) = x1;
        *pair.points2.At(0, i) = y2;
        *pair.points2.At(1, i) = x2;
        *pair.scores.At(i, 0) = unit(random);
        pair.inlier[i] = isInlier;
    }
    return pair;
}

// Picture 2 of a 1600 x 1200 pair through a similarity: rotation by 12
// degrees, scale 0.9 and a shift.
inline bool PlaneSimilarityMap(double x, double y, double &x2, double &y2)
{
    const double a = 12.0 / 180.0 * M_PI, s = 0.9;
    x2 = s * (std::cos(a) * x - std::sin(a) * y) + 180.0;
    y2 = s * (std::sin(a) * x + std::cos(a) * y) - 40.0;
    return x2 >= 0 && x2 < 1600 && y2 >= 0 && y2 < 1200;
}

// The same pair through a homography, row by row.
constexpr double kPlaneHomography[9] = {0.92, 0.06, 95.0, -0.04, 1.03, 30.0, 4e-5, -2e-5, 1.0};

inline bool PlaneHomographyMap(double x, double y, double &x2, double &y2)
{
    const double *h = kPlaneHomography;
    const double w = h[6] * x + h[7] * y + h[8];
    x2 = (h[0] * x + h[1] * y + h[2]) / w;
    y2 = (h[3] * x + h[4] * y + h[5]) / w;
    return x2 >= 0 && x2 < 1600 && y2 >= 0 && y2 < 1200;
}

struct KeptShares
{
    double inliers = 0.0;  // share of the true inliers kept
    double outliers = 0.0; // share of the outliers kept
};

inline KeptShares Shares(const SyntheticPair &pair, const std::vector<int> &kept)
{
    int in = 0, out = 0, keptIn = 0, keptOut = 0;
    for (const bool b : pair.inlier)
        (b ? in : out) += 1;
    for (const int k : kept)
        (pair.inlier.at(k) ? keptIn : keptOut) += 1;
    return {in ? double(keptIn) / in : 1.0, out ? double(keptOut) / out : 0.0};
}

// Two 1600 x 1200 pinhole views (focal 1200, axes: row, column, depth) of a
// smooth surface 3 to 9 units ahead; the second view is turned by R and moved
// by t. Half the matches are outliers. With `clustered`, the points of
// picture 1 gather in 30 spots of radius 10 pixels.
struct TwoViewPair
{
    DenseMatrix R = RotationFromYawPitchRoll(0.02, 0.12, -0.03);
    double t[3] = {0.1, 1.0, 0.05};
    SyntheticPair pair;

    explicit TwoViewPair(int n, double sigma = 0.3, bool clustered = false, unsigned seed = 11)
    {
        std::mt19937 spots(seed + 1);
        std::vector<std::pair<double, double>> centres;
        for (int k = 0; k < 30; ++k)
            centres.emplace_back(std::uniform_real_distribution<double>(100, 1500)(spots),
                                 std::uniform_real_distribution<double>(100, 1100)(spots));
        const PointDraw inSpots = [centres](std::mt19937 &random, double &x, double &y) {
            const auto &c = centres[random() % centres.size()];
            InCircle(c.first, c.second, 10.0)(random, x, y);
        };
        const auto depth = [](double x, double y) { return 6.0 + 3.0 * std::sin(x / 300.0) * std::cos(y / 200.0); };
        const auto project = [](const double P[3], double &x, double &y) {
            x = 800.0 + 1200.0 * P[1] / P[2];
            y = 600.0 + 1200.0 * P[0] / P[2];
        };
        const DenseMatrix Rm = R;
        const double tt[3] = {t[0], t[1], t[2]};
        pair = MakePair(
            n, 0.5,
            [&](double x, double y, double &x2, double &y2) {
                const double z = depth(x, y);
                const double P[3] = {(y - 600.0) / 1200.0 * z, (x - 800.0) / 1200.0 * z, z};
                double Q[3];
                for (int r = 0; r < 3; ++r)
                    Q[r] = Rm.Get(r, 0) * P[0] + Rm.Get(r, 1) * P[1] + Rm.Get(r, 2) * P[2] + tt[r];
                project(Q, x2, y2);
                return Q[2] > 0 && x2 >= 0 && x2 < 1600 && y2 >= 0 && y2 < 1200;
            },
            clustered ? inSpots : InRectangle(1600, 1200), InRectangle(1600, 1200), sigma, seed);
    }

    // Scores that rank the inliers first (lowFirst) or last.
    void RankInliers(bool lowFirst)
    {
        for (int i = 0; i < pair.Count(); ++i) {
            const double s = pair.scores.Get(i, 0);
            *pair.scores.At(i, 0) = (pair.inlier[i] == lowFirst) ? 0.5 * s : 0.5 + 0.5 * s;
        }
    }
};

} // namespace VerificationTest
