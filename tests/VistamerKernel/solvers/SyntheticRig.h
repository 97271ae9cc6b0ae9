#pragma once
// A synthetic panorama rig for the camera solvers: pictures on a ring (or a
// grid of rows) with known rotations and focal lengths, control points of
// neighbouring pairs projected through the true cameras, Gaussian noise on
// the second picture's points and a share of gross outliers.
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"

#include <QVector>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace RigTest {

struct RigOptions
{
    int pictures = 6;
    int rows = 1; // rows of the grid (pictures per row = pictures / rows)
    int lens = LensModel_standard;
    int width = 1200, height = 800;
    double focal = 1000.0;     // rectilinear: pixels; fisheye: field of view in radians
    double stepDegrees = 25.0; // yaw between neighbours of a row
    double rowDegrees = 25.0;  // pitch between rows
    int pointsPerPair = 200;
    double noise = 0.3; // pixels, per coordinate, on the second picture's points
    double outlierShare = 0.1;
    double rotationError = 3.0; // degrees, per axis, of the starting rotations
    double focalError = 0.10;   // relative, of the starting focal values
    // Points keep this distance (pixels) from the second picture's border, so
    // that they stay visible through the starting cameras.
    double margin = 100.0;
    unsigned seed = 7;
    // A head's ideal grid: no roll, one focal length for every picture.
    bool idealGrid = false;
};

inline Camera makeCamera(const RigOptions &o, double yaw, double pitch, double roll, double f)
{
    Camera c;
    c.lens = o.lens;
    c.cx = o.width / 2.0;
    c.cy = o.height / 2.0;
    c.f = f;
    c.doKX = false;
    c.radius = std::sqrt(c.cx * c.cx + c.cy * c.cy);
    c.fisheye_radius = std::min(c.cx, c.cy);
    c.rotation = RotationFromYawPitchRoll(yaw, pitch, roll);
    c.Update(0);
    return c;
}

struct Rig
{
    QVector<Camera> truth;
    std::set<std::pair<int, int>> outliers; // (pair key, point) of the gross errors
    std::vector<std::pair<int, int>> pairs;
};

inline QList<int> range(int from, int to)
{
    QList<int> l;
    for (int i = from; i < to; ++i)
        l.append(i);
    return l;
}

// One group of all pictures, each with its own rotation and focal length and
// nothing else solved.
inline void rotationAndFocalScopes(OptimizationGroups &scopes, int pictures)
{
    scopes.SetGroups({range(0, pictures)});
    scopes.rotationScope = 0;
    scopes.focalScope = 0;
    scopes.distortionScope = -1;
    scopes.offsetScope = -1;
    scopes.homographyScope = -1;
    scopes.distortionTerms = 0;
}

// Fills the optimiser's cameras (perturbed) and tables; returns the truth.
inline Rig buildRig(OptimizePanorama &opt, const RigOptions &o)
{
    Rig rig;
    std::mt19937 gen(o.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    const int perRow = o.pictures / o.rows;
    const double deg = M_PI / 180.0;
    for (int i = 0; i < o.pictures; ++i) {
        const int r = i / perRow, c = i % perRow;
        // The camera looks along +z; turning about x (yaw) pans the view along rows.
        rig.truth.append(makeCamera(o, c * o.stepDegrees * deg, (r - (o.rows - 1) / 2.0) * o.rowDegrees * deg,
                                    o.idealGrid ? 0.0 : 0.02 * i,
                                    o.idealGrid ? o.focal : o.focal * (1.0 + 0.01 * (i % 3))));
    }
    for (int i = 0; i < o.pictures; ++i)
        for (int j = i + 1; j < o.pictures; ++j) {
            const int ri = i / perRow, ci = i % perRow, rj = j / perRow, cj = j % perRow;
            if (std::abs(ri - rj) + std::abs(ci - cj) != 1)
                continue;
            rig.pairs.emplace_back(i, j);
        }
    for (const auto &pr : rig.pairs) {
        const Camera &a = rig.truth[pr.first];
        const Camera &b = rig.truth[pr.second];
        CMatch2D m(o.pointsPerPair);
        int k = 0;
        for (int attempt = 0; attempt < 100000 && k < o.pointsPerPair; ++attempt) {
            const double u = o.margin + uni(gen) * (o.width - 2 * o.margin);
            const double v = o.margin + uni(gen) * (o.height - 2 * o.margin);
            double x, y, z;
            a.ImageToPoint(u, v, x, y, z);
            const double n = std::sqrt(x * x + y * y + z * z);
            double ub, vb;
            b.PointToImage(x / n, y / n, z / n, ub, vb, true);
            if (!(ub > o.margin && ub < o.width - o.margin && vb > o.margin && vb < o.height - o.margin))
                continue;
            // Fisheye points stay inside both image circles.
            if (o.lens == LensModel_fisheye
                && (std::hypot(u - a.cx, v - a.cy) > 0.9 * a.fisheye_radius
                    || std::hypot(ub - b.cx, vb - b.cy) > 0.9 * b.fisheye_radius))
                continue;
            ub += o.noise * gauss(gen);
            vb += o.noise * gauss(gen);
            if (uni(gen) < o.outlierShare) {
                ub += (uni(gen) < 0.5 ? -1 : 1) * (20 + 30 * uni(gen));
                vb += (uni(gen) < 0.5 ? -1 : 1) * (20 + 30 * uni(gen));
                rig.outliers.insert({pr.first * 10000 + pr.second, k});
            }
            *m.points1.At(0, k) = v;
            *m.points1.At(1, k) = u;
            *m.points2.At(0, k) = vb;
            *m.points2.At(1, k) = ub;
            ++k;
        }
        m.initialNbPoints = k;
        opt.pairMatches.Insert(pr.first, pr.second, m);
        opt.pairPointCounts.Set(pr.first, pr.second, k);
        // The pair seen from its second picture, as detection stores it.
        CMatch2D reverse(k);
        reverse.points1 = m.points2;
        reverse.points2 = m.points1;
        reverse.initialNbPoints = k;
        opt.pairMatches.Insert(pr.second, pr.first, reverse);
        opt.pairPointCounts.Set(pr.second, pr.first, k);
        for (int q = 0; q < k; ++q)
            if (rig.outliers.count({pr.first * 10000 + pr.second, q}))
                rig.outliers.insert({pr.second * 10000 + pr.first, q});
    }
    const size_t forward = rig.pairs.size();
    for (size_t q = 0; q < forward; ++q)
        rig.pairs.emplace_back(rig.pairs[q].second, rig.pairs[q].first);
    // Starting cameras: picture 0 exact, the others off in rotation and focal.
    OptimizePanorama::CopyCameras(opt.cameras, rig.truth);
    for (int i = 1; i < o.pictures; ++i) {
        Camera &c = opt.cameras[i];
        const double e = o.rotationError * deg;
        c.rotation = c.rotation
            * RotationFromRotationVector(e * (uni(gen) < 0.5 ? -1 : 1), e * (uni(gen) < 0.5 ? -1 : 1),
                                         e * (uni(gen) < 0.5 ? -1 : 1));
        c.f *= 1.0 + (uni(gen) < 0.5 ? -1 : 1) * o.focalError;
        c.Update(0);
    }
    return rig;
}

// Largest error in degrees of the relative rotation of a linked pair.
inline double worstRelativeRotation(const QVector<Camera> &cams, const Rig &rig);

// Angle in degrees between two rotations.
inline double angleBetween(const DenseMatrix &r1, const DenseMatrix &r2)
{
    const double a = RotationAngle(r1 * r2.Transposed());
    return std::min(a, 2.0 * M_PI - a) * 180.0 / M_PI;
}

inline double worstRelativeRotation(const QVector<Camera> &cams, const Rig &rig)
{
    double worst = 0.0;
    for (const auto &pr : rig.pairs) {
        const DenseMatrix est = cams[pr.second].rotation * cams[pr.first].rotation.Transposed();
        const DenseMatrix tru = rig.truth[pr.second].rotation * rig.truth[pr.first].rotation.Transposed();
        worst = std::max(worst, angleBetween(est, tru));
    }
    return worst;
}

// RMS of the inlier points under the optimiser's cameras (pixels).
inline double inlierRms(OptimizePanorama &opt, const Rig &rig)
{
    // The analytic solvers leave the derived state to the caller.
    for (int i = 0; i < opt.cameras.size(); ++i)
        opt.cameras[i].Update(0);
    double sum = 0.0;
    int n = 0;
    for (const auto &pr : rig.pairs) {
        const int count = opt.pairPointCounts.Value(pr.first, pr.second);
        std::vector<double> e(static_cast<size_t>(count));
        opt.PairError(PairLink{pr.first, pr.second, count}, false, 0.0, e.data());
        for (int k = 0; k < count; ++k)
            if (!rig.outliers.count({pr.first * 10000 + pr.second, k})) {
                sum += e[size_t(k)] * e[size_t(k)];
                ++n;
            }
    }
    return n ? std::sqrt(sum / n) : -1.0;
}

} // namespace RigTest
