/*
 * Searches for a rotation together with the field of view shared by both pictures. A pure rotation
 * keeps the angle between two rays, so for each sample of two matches the scan looks for fields of
 * view at which that angle is equal in both pictures. FieldOfViewRotationFromTwoMatches fits a
 * rotation at each such root and leaves its two cameras set to the best one.
 * FindRotationAndFieldOfView then turns all matches into rays with those cameras and counts how
 * many agree, so the fit must come before the rays are made.
 */
#include "VistamerKernel/verification/RotationFovFilter.h"
#include "VistamerKernel/verification/CleanMatches.h"
#include "VistamerKernel/verification/GeometricFits.h"
#include "VistamerKernel/verification/MatchSampling.h"
#include "ZMath/Camera.h"

#include <cfloat>
#include <cmath>

double CommonFovProblem::Difference(double x) const
{
    const auto cosine = [x](const double *a, const double *b) {
        // The angles from the axis at field of view x. The return below is the cosine rule on the
        // sphere: two points with factor 1 on opposite sides of the centre at x = 90 degrees give
        // -0.5 + 0.5 = 0, rays 90 degrees apart.
        const double ta = a[0] * x / 2.0, tb = b[0] * x / 2.0;
        return std::sin(ta) * std::sin(tb) * (a[1] * b[1] + a[2] * b[2]) + std::cos(ta) * std::cos(tb);
    };
    return cosine(v, v + 3) - cosine(v + 6, v + 9);
}

double BisectCommonFov(const CommonFovProblem &problem, double lo, double gLo, double hi, double tol)
{
    // The bracket must hold a change of sign or a zero, with gLo the value at lo; gLo therefore
    // moves along with lo. A bracket of 5 degrees needs six halvings to come below 0.1 degree (5 /
    // 64 = 0.078).
    while (tol < hi - lo) {
        const double mid = lo + (hi - lo) * 0.5;
        const double g = problem.Difference(mid);
        if (g * gLo <= 0.0)
            hi = mid;
        else {
            lo = mid;
            gLo = g;
        }
    }
    return lo + (hi - lo) * 0.5;
}

void FindCommonFovRoots(const CommonFovProblem &problem, double start, double end, double step, double tol,
                        std::vector<double> &roots)
{
    double g0 = problem.Difference(start);
    if (!(end > start) || !(step > 0.0))
        return;
    double x = start;
    do {
        const double x2 = x + step;
        const double g2 = problem.Difference(x2);
        // A zero exactly on a step boundary ends one bracket and starts the next, so it is
        // reported twice. The caller merely fits that root again, as only a smaller error replaces
        // its best.
        if (g0 * g2 <= 0.0)
            roots.push_back(BisectCommonFov(problem, x, g0, x2, tol));
        g0 = g2;
        x = x2;
    } while (end > x);
}

int RotationFovIterations(int quality, int lensType)
{
    if (quality == 1)
        return 2000;
    if (quality == 2)
        return 4000;
    return lensType == LensModel_fisheye ? 1000 : 500;
}

namespace {

constexpr double kStep = 0.08726646259971647;        // 5 degrees
constexpr double kTolerance = 0.0017453292519943296; // 0.1 degree

double divisor(const Camera &camera, int lensType)
{
    return lensType == LensModel_fisheye ? camera.fisheye_radius : camera.radius;
}

// The scan reads a point at normalisation radius R as leaving the axis by
// F / 2, so a pinhole camera takes the focal that gives that angle at R:
// R / tan(F / 2).
void setFov(Camera &camera, int lensType, double fov)
{
    if (lensType == LensModel_fisheye)
        camera.f = fov;
    else {
        // A radius of 500 gives f = 500 at 90 degrees and about 866 at 60.
        camera.f = camera.radius / std::tan(fov / 2.0);
        camera.Update(0);
    }
}

void unitRay100(const Camera &camera, double x, double y, double out[3])
{
    camera.ImageToPoint(x, y, out[0], out[1], out[2]);
    // The divisor is a hundredth of the length, so the rays come out 100 long, the scale on which
    // S and the fit error are expressed.
    const double s = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]) / 100.0;
    for (int k = 0; k < 3; ++k)
        out[k] /= s;
}

} // namespace

float FieldOfViewRotationFromTwoMatches(const MatchPoints &matches, int j1, int j2, Camera &camera1, Camera &camera2,
                                        DenseMatrix &rotation, int lensType, double &S)
{
    CommonFovProblem problem;
    const auto fill = [&](double *slot, const Camera &camera, double x, double y) {
        const double u = x - camera.cx, v = y - camera.cy;
        const double r = std::sqrt(u * u + v * v);
        // Dividing by the same radius that setFov and S use keeps the scanned angle consistent
        // with the cameras set from the root.
        slot[0] = r / divisor(camera, lensType);
        slot[1] = u / r;
        slot[2] = v / r;
    };
    fill(problem.v, camera1, matches.X1(j1), matches.Y1(j1));
    fill(problem.v + 3, camera1, matches.X1(j2), matches.Y1(j2));
    fill(problem.v + 6, camera2, matches.X2(j1), matches.Y2(j1));
    fill(problem.v + 9, camera2, matches.X2(j2), matches.Y2(j2));
    const bool fisheye = lensType == LensModel_fisheye;
    const double start = fisheye ? 1.5707963267948966 : 0.17453292519943295;
    const double end = fisheye ? 4.014257279586958 : 1.3962634015954636;
    std::vector<double> roots;
    FindCommonFovRoots(problem, start, end, kStep, kTolerance, roots);
    S = 0.0;
    // S is 0 here, so the caller's test against 20 S^2 rejects the sample. The cameras and
    // `rotation` are still untouched.
    if (roots.empty())
        return FLT_MAX;

    float best = FLT_MAX;
    double bestRoot = -1.0;
    DenseMatrix fit;
    for (const double F : roots) {
        setFov(camera1, lensType, F);
        setFov(camera2, lensType, F);
        double a[2][3], b[2][3];
        unitRay100(camera1, matches.X1(j1), matches.Y1(j1), a[0]);
        unitRay100(camera1, matches.X1(j2), matches.Y1(j2), a[1]);
        unitRay100(camera2, matches.X2(j1), matches.Y2(j1), b[0]);
        unitRay100(camera2, matches.X2(j2), matches.Y2(j2), b[1]);
        // The rays are regrouped from one array per ray to one per axis, as FitRotation takes
        // them.
        const double xA[2] = {a[0][0], a[1][0]}, yA[2] = {a[0][1], a[1][1]}, zA[2] = {a[0][2], a[1][2]};
        const double xB[2] = {b[0][0], b[1][0]}, yB[2] = {b[0][1], b[1][1]}, zB[2] = {b[0][2], b[1][2]};
        const float e = FitRotation(2, xA, yA, zA, xB, yB, zB, fit);
        if (e < best) {
            best = e;
            bestRoot = F;
            rotation = fit;
        }
    }
    if (bestRoot < 0.0)
        return best;
    // One pixel spans F / (2 R) radians, or 50 F / R on a sphere of radius 100; 20 pixels make
    // 1000 F / R and 10 make 500 F / R. With R = 1000 and F = 1 radian, S is 1 for fisheye lenses
    // and 0.5 otherwise. The radius of picture 1 sets the distance for both pictures.
    S = (fisheye ? 1000.0 : 500.0) * bestRoot / divisor(camera1, lensType);
    // The loop left the cameras at the last root tried, which need not be the best one.
    setFov(camera1, lensType, bestRoot);
    setFov(camera2, lensType, bestRoot);
    return best;
}

int CountRotationInliers(const DenseMatrix &rays1, const DenseMatrix &rays2, int n, const DenseMatrix &rotation,
                         float t, std::vector<int> &flags)
{
    flags.assign(static_cast<size_t>(n), 0);
    const float t2 = t * t;
    // One product handles all matches: column i of D is the residual vector of match i.
    const DenseMatrix D = rays2 - rotation * rays1;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double d0 = D.Get(0, i), d1 = D.Get(1, i), d2 = D.Get(2, i);
        if (static_cast<double>(t2) > d0 * d0 + d1 * d1 + d2 * d2) {
            flags[i] = 1;
            ++count;
        }
    }
    return count;
}

std::vector<int> FindRotationAndFieldOfView(const MatchPoints &matches, int n, DenseMatrix &model, int quality,
                                            int lensType, const Camera &camera1, const Camera &camera2)
{
    n = matches.Usable(n);
    // Comes before the early return, so that too few matches do not leave the caller's old values
    // in `model`.
    ClearModel(model);
    std::vector<int> kept;
    if (n < 2)
        return kept;
    const int N = RotationFovIterations(quality, lensType);
    SampleDraws draws(0);
    // The bounds are inclusive: rows 0 to 1 and columns 0 to n - 1, one column per match.
    const DenseMatrix p1 = matches.points1.SubMatrix(0, 1, 0, n - 1), p2 = matches.points2.SubMatrix(0, 1, 0, n - 1);
    DenseMatrix rays1(3, n), rays2(3, n);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(matches, n);
    std::vector<int> flags(static_cast<size_t>(n), 0), bestFlags(static_cast<size_t>(n), 0);
    int bestCount = 0;
    const SamplingPools pools = ProgressivePools(n, 0.05f);
    for (int i = 1; i <= N; ++i) {
        const int P = pools.ForIteration(i, N);
        const int r1 = draws.Next(), r2 = draws.Next();
        // Dropping this call would shift the sequence and so change the samples that follow.
        draws.Next(); // a third draw per sample, unused
        const int j1 = order[r1 % P].index, j2 = order[r2 % P].index;
        // Fresh copies for each sample, because the fit overwrites their field of view.
        Camera c1(camera1), c2(camera2);
        DenseMatrix Rh;
        double S = 0.0;
        const float e = FieldOfViewRotationFromTwoMatches(matches, j1, j2, c1, c2, Rh, lensType, S);
        // e is a mean squared distance, so this allows about 4.5 S root mean square: S = 0.5 gives
        // a limit of 5. It runs before the rays of all matches are computed, which has to be
        // redone for each hypothesis since its cameras differ.
        if (static_cast<double>(e) > 20.0 * S * S)
            continue;
        PointsToRays(p1, rays1, c1);
        PointsToRays(p2, rays2, c2);
        const int c = CountRotationInliers(rays1, rays2, n, Rh, static_cast<float>(S), flags);
        // On a tie the earlier hypothesis stays.
        if (c > bestCount) {
            bestCount = c;
            bestFlags = flags;
            model = Rh;
            // A fixed count, independent of n: with 10000 matches or fewer all N samples are run.
            if (c > 10000)
                break;
        }
    }
    // Flags are held by match position and not by score order, which is what makes the result
    // increasing.
    for (int j = 0; j < n; ++j)
        if (bestFlags[j])
            kept.push_back(j);
    return kept;
}
