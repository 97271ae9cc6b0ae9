/*
 * Finds the rotation between two pictures' viewing spheres by random sampling and returns the
 * matches that agree with it. SphericalRansacContext turns the matches into polar form in score
 * order and tabulates the first picture's rays, one block per candidate field of view. The filter
 * then draws pairs, derives the second field of view and a rotation from each, and counts agreeing
 * matches against those tables. The winning field of view is refined by a bracket search that
 * reuses block 0, so sampling has to be over by then. An optional refit follows, and last the axes
 * are reordered into the cameras' frame.
 */
#include "VistamerKernel/verification/SphericalRansacFilter.h"
#include "VistamerKernel/verification/HomographyFilter.h"
#include "VistamerKernel/verification/RotationFit.h"
#include "ZMath/Camera.h"
#include "ZTools/Profiler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

inline double radians(double degrees) { return degrees / 180.0 * kPi; }

// Sine and cosine of the off-axis angle of radial value rho at field of view
// f (tanHalf = tan(f / 2)): linear in rho for fisheye and equirectangular
// pictures, through the tangent for rectilinear ones.
inline void offAxis(int lens, double rho, double f, double tanHalf, double &s, double &c)
{
    if (lens == LensModel_fisheye || lens == LensModel_equirectangular) {
        // At the rim of a fisheye picture rho is 0.5, so rho * f is half the field of view.
        s = std::sin(rho * f);
        c = std::cos(rho * f);
    } else {
        // w is the tangent of the off-axis angle. Dividing by sqrt(1 + w^2) gives sine and cosine
        // without an arctangent, and w = 0 gives the axis itself (0, 1).
        const double w = 2.0 * rho * tanHalf;
        const double q = std::sqrt(1.0 + w * w);
        s = w / q;
        c = 1.0 / q;
    }
}

inline void fillProducts(int lens, const PolarMatch &m, double f, double tanHalf, RayProducts &out)
{
    // Other lens types keep a zero ray. Its dot product is 0, so it passes the cone test only
    // where cos(alpha) is negative.
    double s = 0.0, c = 0.0;
    if (lens == LensModel_standard || lens == LensModel_fisheye || lens == LensModel_equirectangular)
        offAxis(lens, m.rho1, f, tanHalf, s, c);
    const double r[3] = {s * std::cos(m.phi1), s * std::sin(m.phi1), c};
    const double c2 = std::cos(m.phi2), s2 = std::sin(m.phi2);
    for (int k = 0; k < 3; ++k) {
        // The second ray is (s2 cos phi2, s2 sin phi2, c2'), with only the sine and cosine of its
        // off-axis angle depending on the second field of view. Multiplying the phi2 factors in
        // here lets one table serve every second field of view and rotation.
        out.e[k] = c2 * r[k];
        out.e[3 + k] = s2 * r[k];
        out.e[6 + k] = r[k];
    }
}

// Half-angle factor of the cone: thr f2 / R2, to be multiplied by
// (1 + max(rho1, rho2) / 2).
inline double coneBase(const Camera &camera2, double thr)
{
    const double R2 = camera2.lens == LensModel_fisheye ? camera2.fisheye_radius : camera2.radius;
    // Turns a pixel tolerance into an angle: 8 pixels at f = 1 radian and R2 = 1000 give 0.008,
    // which the factor for rho = 0.5 widens to 0.01.
    return thr * camera2.f / R2;
}

// s . (R r1) from the tabulated products; r holds R row by row.
inline double coneDot(const double r[9], double sinT2, double cosT2, const RayProducts &e)
{
    return sinT2 * (r[0] * e.e[0] + r[1] * e.e[1] + r[2] * e.e[2] + r[3] * e.e[3] + r[4] * e.e[4] + r[5] * e.e[5])
        + cosT2 * (r[6] * e.e[6] + r[7] * e.e[7] + r[8] * e.e[8]);
}

inline bool passes(const double r[9], const Camera &camera2, double base, double tanHalf2, const PolarMatch &m,
                   const RayProducts &e)
{
    const double alpha = base * (1.0 + 0.5 * std::max(m.rho1, m.rho2));
    double s2, c2;
    offAxis(camera2.lens, m.rho2, camera2.f, tanHalf2, s2, c2);
    // A larger cosine means a smaller angle, so no arccosine is needed. A value that is not a
    // number compares false and the match is left out.
    return coneDot(r, s2, c2, e) > std::cos(alpha);
}

void rowMajor(const DenseMatrix &R, double r[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = R.Get(i, j);
}

} // namespace

void PolarPoint(const Camera &camera, double x, double y, double &phi, double &rho)
{
    const double u = x - camera.offset_x - camera.cx;
    const double v = y - camera.offset_y - camera.cy;
    if (camera.lens == LensModel_equirectangular) {
        // Columns span -pi to pi. Rows run from rho = 0.5 at v = -cy to 0 at v = cy, so with a
        // field of view of 2 pi the off-axis angle goes from pi to 0 and the axis points at the v
        // = cy edge.
        phi = u / camera.cx * kPi;
        rho = (1.0 - v / camera.cy) / 4.0;
        return;
    }
    const double rho0 = std::sqrt(u * u + v * v);
    // The exact centre has no direction of its own: its ray is the axis.
    phi = rho0 > 0.0 ? std::acos(std::clamp(u / rho0, -1.0, 1.0)) : 0.0;
    // The arccosine covers only 0 to pi, so the sign comes from v: u = 0, v = -5 gives -pi / 2. On
    // the centre row, points left of the centre get -pi.
    if (v <= 0.0)
        phi = -phi;
    rho = 0.5 * rho0 / (camera.lens == LensModel_fisheye ? camera.fisheye_radius : camera.cx);
}

std::vector<double> CandidateFovs(int lensType, double fixedFov, double &stepDegrees)
{
    double start, end;
    if (fixedFov >= 0.0) {
        start = end = fixedFov / kPi * 180.0;
        stepDegrees = 1.0;
    } else if (lensType == LensModel_fisheye) {
        // Gives 140, 170 and 200 degrees; the rectilinear branch below gives 30, 50, 70 and 90.
        start = 140.0, end = 200.0, stepDegrees = 30.0;
    } else if (lensType == LensModel_equirectangular) {
        start = end = 360.0, stepDegrees = 1.0;
    } else {
        start = 30.0, end = 90.0, stepDegrees = 20.0;
    }
    std::vector<double> fovs;
    // A fixed value is stored as passed in, not converted to degrees and back, so it stays bit for
    // bit the caller's.
    for (double value = start; value <= end + 1e-5; value += stepDegrees)
        fovs.push_back(fixedFov >= 0.0 ? fixedFov : radians(value));
    return fovs;
}

bool IsPlausibleFovPair(double fov1, int lensType1, double fov2, int lensType2)
{
    // The limits below compare lenses of one kind; across kinds the ratio is not tested at all.
    if (lensType1 != lensType2)
        return true;
    double low, high;
    if (lensType1 == LensModel_standard)
        low = radians(10.0), high = radians(120.0);
    else if (lensType1 == LensModel_fisheye)
        low = radians(100.0), high = radians(230.0);
    else
        return true;
    // Inclusive bounds; the ratio allows for the rounding of angles that
    // were converted from degrees, so that 150 / 200 and 130 / 100 pass.
    const double ratio = fov2 / fov1;
    // Written as conditions to be met, so a field of view that is not a number, as a failed Newton
    // search can leave, makes the result false.
    return fov2 >= low && fov2 <= high && ratio >= 0.75 * (1.0 - 1e-12) && ratio <= 1.3 * (1.0 + 1e-12);
}

bool InsertFovSample(std::vector<FovSample> &bracket, double fov, int inliers)
{
    const std::vector<FovSample> before = bracket;
    if (bracket.size() < 3) {
        bracket.push_back({fov, inliers});
    } else {
        // The bracket is sorted by field of view, so among equally weak samples the first found is
        // the one with the smallest field of view. A newcomer that only ties with it is dropped.
        auto weakest = std::min_element(bracket.begin(), bracket.end(),
                                        [](const FovSample &a, const FovSample &b) { return a.inliers < b.inliers; });
        if (weakest->inliers < inliers)
            *weakest = {fov, inliers};
    }
    std::stable_sort(bracket.begin(), bracket.end(),
                     [](const FovSample &a, const FovSample &b) { return a.fov < b.fov; });
    if (bracket.size() != before.size())
        return true;
    // A full bracket keeps its size, so its contents are compared. With counts 100, 120, 90, a new
    // sample of 90 changes nothing and the result is false, which tells the refinement to change
    // its step.
    for (size_t i = 0; i < bracket.size(); ++i)
        if (bracket[i].fov != before[i].fov || bracket[i].inliers != before[i].inliers)
            return true;
    return false;
}

// Single-match form of the test in CountInliers, with the setup redone on each call. The products
// must belong to the same match and carry the first picture's field of view.
bool PassesConeTest(const DenseMatrix &R, const Camera &camera2, double thr, const PolarMatch &match,
                    const RayProducts &products)
{
    double r[9];
    rowMajor(R, r);
    return passes(r, camera2, coneBase(camera2, thr), std::tan(camera2.f / 2.0), match, products);
}

// Position p means rank in `order`, not match index: polarMatches and the ray blocks follow that
// ranking, so `order` needs at least n entries and the same one must be passed to CountInliers.
// Block b of rayTable starts at b * n.
SphericalRansacContext::SphericalRansacContext(const MatchPoints &matches, int n, const Camera &camera1,
                                               const Camera &camera2, const std::vector<ScoreOrderedIndex> &order,
                                               const std::vector<double> &fovs)
    : polarMatches(static_cast<size_t>(n)), matchCount(n), lensType1(camera1.lens), lensType2(camera2.lens),
      fovValues(fovs), fovCount(static_cast<int>(fovs.size())), rayTable(static_cast<size_t>(n) * fovs.size())
{
    for (int p = 0; p < n; ++p) {
        const int i = order[p].index;
        PolarMatch &m = polarMatches[p];
        PolarPoint(camera1, matches.X1(i), matches.Y1(i), m.phi1, m.rho1);
        PolarPoint(camera2, matches.X2(i), matches.Y2(i), m.phi2, m.rho2);
    }
    RefreshRayTables(n, camera1, fovValues);
}

// Takes positions, not match indices. The reference points to a member that the next call
// overwrites, so copy the terms to keep them.
const PairAngleTerms &SphericalRansacContext::PairTerms(int a, int b)
{
    const PolarMatch &A = polarMatches[a], &B = polarMatches[b];
    double *t = pairTerms.t;
    const double c1 = std::cos(A.phi1 - B.phi1), c2 = std::cos(A.phi2 - B.phi2);
    const double first[7] = {2.0 * A.rho1,    2.0 * B.rho1,   c1, (1.0 + c1) / 2.0, (1.0 - c1) / 2.0,
                             A.rho1 + B.rho1, A.rho1 - B.rho1};
    const double second[7] = {2.0 * A.rho2,    2.0 * B.rho2,   c2, (1.0 + c2) / 2.0, (1.0 - c2) / 2.0,
                              A.rho2 + B.rho2, A.rho2 - B.rho2};
    std::copy(first, first + 7, t);
    std::copy(second, second + 7, t + 7);
    return pairTerms;
}

double SphericalRansacContext::PairCosine(const PairAngleTerms &terms, bool second, double fov) const
{
    const double *t = terms.t + (second ? 7 : 0);
    const int lens = second ? lensType2 : lensType1;
    if (lens == LensModel_fisheye || lens == LensModel_equirectangular)
        return std::cos(fov * t[6]) * t[3] + std::cos(fov * t[5]) * t[4];
    if (lens == LensModel_standard) {
        // cos of the angle between (ka cos, ka sin, 1) and (kb cos, kb sin, 1)
        // with ka, kb the tangents of the two off-axis angles; this form also
        // holds for a point at the centre (tangent 0).
        const double h = std::tan(fov / 2.0);
        const double ka = t[0] * h, kb = t[1] * h;
        return (ka * kb * t[2] + 1.0) / std::sqrt((1.0 + ka * ka) * (1.0 + kb * kb));
    }
    return 0.0;
}

// fov2 is both the starting guess and the result.
void SphericalRansacContext::SolveSecondFov(const PairAngleTerms &terms, double fov1, double &fov2) const
{
    const double e = PairCosine(terms, false, fov1);
    const auto g = [&](double x) { return e - PairCosine(terms, true, x); };
    // Half the difference interval, 0.036 degrees. The search ends once a step is below 0.09
    // degrees, or after 20 steps.
    const double d = 0.0002 * kPi;
    for (int k = 0; k < 20; ++k) {
        const double gm = g(fov2 - d), gp = g(fov2 + d);
        // The mean of gm and gp stands for g(fov2) and (gp - gm) / (2 d) for its slope, so two
        // evaluations give the whole Newton step. Where g is flat the divisor is 0 and fov2 ends
        // up infinite or not a number; for two rectilinear or two fisheye lenses
        // IsPlausibleFovPair then turns it down.
        const double step = -d * (gm + gp) / (gp - gm);
        fov2 += step;
        if (std::fabs(step) < 0.0005 * kPi)
            break;
    }
}

// Overwrites one block in place and leaves fovValues as it was, so the caller must know which
// field of view the block now holds. camera1 supplies only the lens type; its own f is not read.
void SphericalRansacContext::RefreshRayTable(int n, const Camera &camera1, double fov, int block)
{
    const double tanHalf = std::tan(fov / 2.0);
    RayProducts *out = rayTable.data() + static_cast<size_t>(block) * matchCount;
    for (int p = 0; p < n; ++p)
        fillProducts(camera1.lens, polarMatches[p], fov, tanHalf, out[p]);
}

void SphericalRansacContext::RefreshRayTables(int n, const Camera &camera1, const std::vector<double> &fovs)
{
    for (size_t b = 0; b < fovs.size(); ++b)
        RefreshRayTable(n, camera1, fovs[b], static_cast<int>(b));
}

namespace {

inline double secondRadius(const Camera &camera2)
{
    return camera2.lens == LensModel_fisheye ? camera2.fisheye_radius : camera2.radius;
}

} // namespace

void SphericalRansacContext::CacheSecondPicture(int slot, const Camera &camera2, double thr)
{
    // Slots not yet filled keep lens -1 and f2 = 0, so a lookup for a real camera passes over
    // them.
    if (m_second.size() < static_cast<size_t>(fovCount))
        m_second.resize(fovCount);
    SecondPictureTerms &t = m_second[slot];
    t.f2 = camera2.f;
    t.thr = thr;
    t.R2 = secondRadius(camera2);
    t.lens = camera2.lens;
    t.terms.resize(3 * static_cast<size_t>(matchCount));
    const double base = coneBase(camera2, thr);
    const double tanHalf2 = std::tan(camera2.f / 2.0);
    for (int p = 0; p < matchCount; ++p) {
        const PolarMatch &m = polarMatches[p];
        offAxis(camera2.lens, m.rho2, camera2.f, tanHalf2, t.terms[3 * p], t.terms[3 * p + 1]);
        // The cosine of the cone's half angle is stored, so the count compares dot products with
        // it directly.
        t.terms[3 * p + 2] = std::cos(base * (1.0 + 0.5 * std::max(m.rho1, m.rho2)));
    }
}

const SphericalRansacContext::SecondPictureTerms *SphericalRansacContext::cachedTerms(const Camera &camera2,
                                                                                      double thr) const
{
    // Exact comparison is intended: the sampling loop obtains f2 by the same assignments that
    // filled the slots, so the bits agree. A tolerance could return the terms of a neighbouring
    // field of view. Equirectangular slots all share one f2, and the first of them serves every
    // candidate.
    for (const SecondPictureTerms &t : m_second)
        if (t.lens == camera2.lens && t.f2 == camera2.f && t.thr == thr && t.R2 == secondRadius(camera2))
            return &t;
    return nullptr;
}

// Walks the positions in score order. When it returns early, both the count and `kept` are
// partial, but the count is then not above `best`, so a caller that takes the list only for count
// > best gets a complete one.
int SphericalRansacContext::CountInliers(const DenseMatrix &R, const Camera &camera2, double thr,
                                         std::vector<int> *kept, int earlyAbandon,
                                         const std::vector<ScoreOrderedIndex> &order, int block, int best,
                                         bool stopBelowBest) const
{
    if (kept)
        kept->clear();
    double r[9];
    rowMajor(R, r);
    const double base = coneBase(camera2, thr);
    const double tanHalf2 = std::tan(camera2.f / 2.0);
    const RayProducts *e = rayTable.data() + static_cast<size_t>(block) * matchCount;
    const SecondPictureTerms *cached = cachedTerms(camera2, thr);
    const double *terms = cached ? cached->terms.data() : nullptr;
    const int n = matchCount;
    const int checkpoint = n / 10;
    int count = 0;
    for (int p = 0; p < n; ++p) {
        // Both branches make the same decision; the tabulated one skips the sines and cosines, the
        // other handles fields of view that were not cached.
        const bool inside = terms ? coneDot(r, terms[3 * p], terms[3 * p + 1], e[p]) > terms[3 * p + 2]
                                  : passes(r, camera2, base, tanHalf2, polarMatches[p], e[p]);
        if (inside) {
            ++count;
            if (kept)
                kept->push_back(order[p].index);
        }
        // With n = 1000 and best = 300, fewer than 30 hits up to position 100 end the count.
        if (earlyAbandon > 0 && p == checkpoint && count < best / 10)
            return count;
        // n - 1 - p positions are still untested. With n = 1000, best = 300 and no hit so far, the
        // count ends at p = 699.
        if (stopBelowBest && count + (n - 1 - p) <= best)
            return count;
    }
    return count;
}

int SphericalIterations(int quality) { return quality == 1 ? 1500 : (quality == 2 ? 4000 : 800); }

int SphericalStopCount(int quality, int n)
{
    // 1999 matches ask for 400 and 2000 for 500. For the other qualities both formulas meet at
    // 2000 (400 and 200).
    if (quality == 1)
        return n < 2000 ? 400 : n / 4;
    if (quality == 2)
        return n < 2000 ? 400 : n / 5;
    return n < 2000 ? 200 : n / 10;
}

namespace {

// The next field of view to try from a bracket sorted by fov.
double nextFov(const std::vector<FovSample> &bracket, double step)
{
    // Climbs towards the larger count: it steps outward while an end of the bracket is best and
    // halves an interval once the middle is. The step may be negative, in which case "outward"
    // leads back inside.
    const double a0 = bracket[0].fov;
    if (bracket.size() == 1)
        return a0 + step;
    const double a1 = bracket[1].fov;
    const int X = bracket[0].inliers, Y = bracket[1].inliers;
    // Equal counts suggest a peak between the two; otherwise the step leaves from the better one.
    if (bracket.size() == 2)
        return X == Y ? (a0 + a1) / 2.0 : (X > Y ? a0 - step : a1 + step);
    const double a2 = bracket[2].fov;
    const int Z = bracket[2].inliers;
    if (X <= Y && Y <= Z)
        return a2 + step;
    // The middle is highest, so the half on the side of the better neighbour is tried: 50, 55 and
    // 60 degrees with 100, 120 and 90 inliers give 52.5.
    if (X < Y && Y > Z)
        return X >= Z ? (a0 + a1) / 2.0 : (a1 + a2) / 2.0;
    if (X == Y && Y > Z)
        return a0 - step;
    return Z > X ? a2 + step : a0 - step; // X > Y
}

struct TwoMatchCoordinates
{
    double xA[2], yA[2], xB[2], yB[2];
};

// Takes match indices, unlike PairTerms. Element 0 belongs to match i and element 1 to match j; A
// is the first picture and B the second.
TwoMatchCoordinates coordinatesOf(const MatchPoints &matches, int i, int j)
{
    return {{matches.X1(i), matches.X1(j)},
            {matches.Y1(i), matches.Y1(j)},
            {matches.X2(i), matches.X2(j)},
            {matches.Y2(i), matches.Y2(j)}};
}

} // namespace

std::vector<int> SphericalRansacFilter(const MatchPoints &matches, int n, DenseMatrix &rotation, int quality,
                                       const Camera &camera1, const Camera &camera2,
                                       const SphericalRansacOptions &options)
{
    n = matches.Usable(n);
    rotation.Resize(3, 3);
    // Set before the early return, so that too few matches report 0.
    if (options.countOut)
        *options.countOut = 0;
    if (n < 2)
        return {};
    // Pixel tolerance of the cone: a largest side of 4000 gives 8 pixels, an unknown one 10.
    const double thr = options.maxSide < 1 ? 10.0 : options.maxSide * 0.002;
    SampleDraws draws(0);
    Profiler::begin(QStringLiteral("RANSAC.Step1"));
    // The final fit needs the index list even when the caller did not ask to keep it. With neither
    // option set nothing is recorded and the returned list is empty.
    const bool recording = options.keep || options.finalFit;
    std::vector<int> work, best;
    if (recording) {
        work.reserve(n);
        best.reserve(n);
    }
    Camera cam1(camera1), cam2(camera2);
    const int maxIterations = SphericalIterations(quality);
    const int stopCount = SphericalStopCount(quality, n);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(matches, n);
    double stepDegrees = 1.0;
    const std::vector<double> fovs = CandidateFovs(cam1.lens, options.fixedFov, stepDegrees);
    SphericalRansacContext context(matches, n, cam1, cam2, order, fovs);

    int L = 0;
    int bestU = 0, bestV = 1;
    int bestI = 0, bestJ = 1;
    double M = 0.0, N = 0.0;
    DenseMatrix F(3, 3);
    const SamplingPools pools = ProgressivePools(n, 0.1f);
    const double equirectFov = 2.0 * kPi;
    // Picture 2's field of view for picture 1's f1: the same one, the whole
    // circle of an equirectangular picture, or the Newton search from start.
    const auto secondFov = [&](const PairAngleTerms &T, double f1, double start, double &f2) {
        if (options.sameFov) {
            f2 = f1;
        } else if (cam2.lens == LensModel_equirectangular) {
            f2 = equirectFov;
        } else {
            f2 = start;
            context.SolveSecondFov(T, f1, f2);
        }
    };

    // When picture 2's field of view follows from the candidate alone, its
    // cone-test terms are tabulated once per candidate.
    if (options.sameFov || cam2.lens == LensModel_equirectangular) {
        for (int b = 0; b < context.fovCount; ++b) {
            Camera second(cam2);
            // Empty terms will do, since in both of these cases secondFov never reads them.
            secondFov(PairAngleTerms{}, context.fovValues[b], 0.0, second.f);
            context.CacheSecondPicture(b, second, thr);
        }
    }

    bool stop = false;
    for (int i = 0; i < maxIterations && !stop; ++i) {
        const int S = pools.ForIteration(i, maxIterations);
        const int u = draws.Next() % S;
        const int v = draws.Next() % S;
        // A pair needs two different matches. The iteration is used up rather than drawn again,
        // which bounds the loop.
        if (u == v)
            continue;
        const int iu = order[u].index, iv = order[v].index;
        if (options.checkSamples
            && (!IsMatchConsistentWithCameras(cam1, cam2, matches, iu)
                || !IsMatchConsistentWithCameras(cam1, cam2, matches, iv)))
            continue;
        // Held by value because PairTerms refills its buffer on each call.
        const PairAngleTerms T = context.PairTerms(u, v);
        const TwoMatchCoordinates xy = coordinatesOf(matches, iu, iv);
        for (int b = 0; b < context.fovCount; ++b) {
            const double f1 = context.fovValues[b];
            double f2;
            secondFov(T, f1, radians(100.0), f2);
            // Only the Newton search can land on an unlikely value; a shared or full-circle field
            // of view is set, not solved for.
            if (!options.sameFov && cam2.lens != LensModel_equirectangular
                && !IsPlausibleFovPair(f1, cam1.lens, f2, cam2.lens))
                continue;
            cam1.f = f1;
            cam2.f = f2;
            const float score = RotationFromTwoMatches(xy.xA, xy.yA, xy.xB, xy.yB, cam1, cam2, F);
            // Negated so that a score that is not a number is rejected too.
            if (!(score <= 0.005f))
                continue;
            const int c = context.CountInliers(F, cam2, thr, recording ? &work : nullptr, options.earlyAbandon, order,
                                               b, L, true);
            // Strictly greater, so the earlier sample wins a tie, and `work` holds a full count
            // whenever it is taken over.
            if (c > L) {
                rotation = F;
                L = c;
                M = f1;
                N = f2;
                bestU = u, bestV = v;
                bestI = iu, bestJ = iv;
                // The swap avoids copying the list; the old one left in `work` is cleared by the
                // next count.
                work.swap(best);
                if (c > stopCount) {
                    stop = true;
                    break;
                }
            }
        }
    }
    Profiler::endIn(QStringLiteral("RANSAC.Step1"), 3);

    // A positive fixed field of view leaves nothing to refine.
    if (options.fixedFov <= 0.0 && (options.minCount <= 0 || L >= options.minCount)) {
        const PairAngleTerms T = context.PairTerms(bestU, bestV);
        const TwoMatchCoordinates xy = coordinatesOf(matches, bestI, bestJ);
        std::vector<FovSample> bracket{{M, L}};
        // A quarter of the candidate spacing: 5 degrees for the rectilinear list, 7.5 for fisheye.
        double step = radians(stepDegrees * 0.25);
        for (int k = 0; k < 10; ++k) {
            const double f = nextFov(bracket, step);
            // Block 0 now holds the trial's rays instead of those of fovValues[0], which is why
            // this must come after the sampling loop.
            context.RefreshRayTable(n, cam1, f, 0);
            double f2;
            // N, the second field of view of the winning sample, is a closer start than the 100
            // degrees used while sampling.
            secondFov(T, f, N, f2);
            cam1.f = f;
            cam2.f = f2;
            RotationFromTwoMatches(xy.xA, xy.yA, xy.xB, xy.yB, cam1, cam2, F);
            // Counts in full, without either early exit, because the bracket compares samples
            // below the best as well.
            const int c = context.CountInliers(F, cam2, thr, recording ? &work : nullptr, 0, order, 0, L);
            const bool changed = InsertFovSample(bracket, f, c);
            // Only the count and the list follow an improvement here; rotation, M and N stay those
            // of the winning sample.
            if (c > L) {
                L = c;
                work.swap(best);
            }
            // An unhelpful sample turns the search round with a finer step: 5, -2.5, 1.25 degrees.
            if (!changed)
                step *= -0.5;
        }
    }

    if (options.finalFit && L > 0) {
        cam1.f = M;
        cam2.f = N;
        RotationFromMatches(matches, best, cam1, cam2, rotation, L);
    }

    // Rays of the filter have the column axis first; the cameras' frame has
    // the row axis first (equirectangular pictures: the polar axis last).
    int perm[3] = {0, 1, 2};
    // The same exchange is applied to rows and columns, which renames the axes on both sides of
    // the rotation. Swapping 0 and 1 moves entry (0, 2) to (1, 2); swapping 0 and 2 moves (0, 1)
    // to (2, 1).
    if (cam1.lens == LensModel_standard || cam1.lens == LensModel_fisheye)
        perm[0] = 1, perm[1] = 0;
    else if (cam1.lens == LensModel_equirectangular)
        perm[0] = 2, perm[2] = 0;
    // The copy is needed because writing in place would overwrite entries still to be read.
    const DenseMatrix found = rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            *rotation.At(perm[r], perm[c]) = found.Get(r, c);
    if (options.countOut)
        *options.countOut = L;
    return best;
}
