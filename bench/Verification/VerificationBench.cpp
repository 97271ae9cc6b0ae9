// The cleaning filters on synthetic pairs of 200, 1000 and 5000 matches with
// half of them outliers (noise 0.5 pixel; 0.3 for the two translated views of
// the fundamental and essential filters), with the share of true inliers
// kept ("recall") and of outliers kept as counters. With OpenCV installed its
// estimateAffinePartial2D, findHomography, findFundamentalMat and
// findEssentialMat run on the same pairs with the
// same iteration caps as the baseline, and the real graf1 / graf3 pair (SIFT
// matches from OpenCV) is checked against its ground-truth homography.
#include "FisheyeRig.h"
#include "SyntheticMatches.h"
#include "VistamerKernel/verification/EssentialMatrix.h"
#include "VistamerKernel/verification/FundamentalFilters.h"
#include "VistamerKernel/verification/HomographyFilter.h"
#include "VistamerKernel/verification/RotationFovFilter.h"
#include "VistamerKernel/verification/SimilarityFilter.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"
#include "ZMath/Camera.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

using namespace VerificationTest;

namespace {

// Times the match filters on generated pairs whose true inliers are known, and scores the indices
// they keep. Pairs are built on first use and cached by size, so a filter and its OpenCV
// counterpart see identical matches and generation stays outside the timed loops. This quality
// level goes to most filters and also sets the OpenCV caps through the iteration functions, which
// keeps the two sides comparable. The graf cases have no known inliers, so they are judged by how
// far a homography misplaces the picture corners.
constexpr int kQuality = 1; // "Standard": 2000 similarity, 4000 homography, 1500 spherical iterations
// Share of false matches in the plane and sphere pairs: 0.5 of 200 matches is 100. The two-view
// pairs do not take it.
constexpr double kOutliers = 0.5;

// The key includes the kind of map, so a similarity pair and a homography pair of the same size
// stay apart. References into a std::map survive later insertions, so a returned pair remains
// valid while others are added.
const SyntheticPair &planePair(bool homography, int n)
{
    static std::map<std::pair<bool, int>, SyntheticPair> cache;
    auto it = cache.find({homography, n});
    if (it == cache.end())
        it = cache
                 .emplace(std::make_pair(homography, n),
                          MakePair(n, kOutliers,
                                   homography ? PointMap(PlaneHomographyMap) : PointMap(PlaneSimilarityMap),
                                   InRectangle(1600, 1200), InRectangle(1600, 1200), 0.5))
                 .first;
    return it->second;
}

// One camera serves both to generate the sphere matches and to filter them, so the two sides agree
// on the projection.
const Camera &rigCamera()
{
    static const Camera camera = RigFisheye(170.0);
    return camera;
}

// Cached like planePair, but by size alone, since one fixed rotation makes all these pairs.
const SyntheticPair &spherePair(int n)
{
    static std::map<int, SyntheticPair> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache
                 .emplace(n,
                          MakePair(n, kOutliers, FisheyeMap(rigCamera(), AxisRotation(0.2, 1.0, 0.1, 0.8)),
                                   InCircle(1000, 1000, 980), InCircle(1000, 1000, 980), 0.5))
                 .first;
    return it->second;
}

// Called after the timed loop, so the comparison with the known inliers costs no measured time. It
// scores the result of the last pass.
void report(benchmark::State &state, const SyntheticPair &pair, const std::vector<int> &kept)
{
    const KeptShares shares = Shares(pair, kept);
    state.counters["recall"] = shares.inliers;
    state.counters["outliers_kept"] = shares.outliers;
}

void BM_SimilarityFilter(benchmark::State &state)
{
    const SyntheticPair &pair = planePair(false, static_cast<int>(state.range(0)));
    std::vector<int> kept;
    // The assignment keeps the result for report, and DoNotOptimize stops the compiler from
    // dropping the call as unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(kept = SimilarityFilter(pair.View(), pair.Count(), kQuality));
    report(state, pair, kept);
}

void BM_HomographyFilter(benchmark::State &state)
{
    const SyntheticPair &pair = planePair(true, static_cast<int>(state.range(0)));
    // The signature asks for two cameras; a default one fills both places.
    const Camera unused;
    std::vector<int> kept;
    for (auto _ : state)
        benchmark::DoNotOptimize(kept = HomographyFilter(pair.View(), pair.Count(), kQuality, 1600, 1200, 1600, 1200,
                                                         unused, unused, false));
    report(state, pair, kept);
}

void BM_SphericalRansacFilter(benchmark::State &state)
{
    const SyntheticPair &pair = spherePair(static_cast<int>(state.range(0)));
    SphericalRansacOptions options;
    options.maxSide = 2000;
    // Holds here because the same camera is passed for both views.
    options.sameFov = true;
    DenseMatrix rotation(3, 3);
    std::vector<int> kept;
    for (auto _ : state)
        benchmark::DoNotOptimize(kept = SphericalRansacFilter(pair.View(), pair.Count(), rotation, kQuality,
                                                              rigCamera(), rigCamera(), options));
    report(state, pair, kept);
}

// Two translated pinhole views (half outliers, noise 0.3 pixel), inliers
// ranked first so that eighteen-point samples can be clean.
const TwoViewPair &twoViews(int n)
{
    static std::map<int, TwoViewPair> cache;
    auto it = cache.find(n);
    // Ranking happens once, right after insertion and before the pair is handed out as const, so
    // later callers get the ranked pair without ranking it again.
    if (it == cache.end()) {
        it = cache.emplace(n, TwoViewPair(n)).first;
        it->second.RankInliers(true);
    }
    return it->second;
}

// The same focal length and centre are written out in the findEssentialMat case; change both
// together, or the two essential-matrix cases no longer solve the same problem.
Camera pinholeCamera()
{
    Camera c;
    c.cx = 800, c.cy = 600, c.f = 1200, c.radius = 1000;
    return c;
}

void BM_RotationFovFilter(benchmark::State &state)
{
    const SyntheticPair &pair = spherePair(static_cast<int>(state.range(0)));
    // A copy, so that changing f does not touch the shared camera, which also generates the sphere
    // pairs.
    Camera camera = rigCamera();
    camera.f = M_PI;
    DenseMatrix rotation(3, 3);
    std::vector<int> kept;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kept = FindRotationAndFieldOfView(pair.View(), pair.Count(), rotation, kQuality, 1, camera, camera));
    report(state, pair, kept);
}

void BM_ProgressiveFundamentalFilter(benchmark::State &state)
{
    const TwoViewPair &views = twoViews(static_cast<int>(state.range(0)));
    std::vector<int> kept;
    for (auto _ : state)
        benchmark::DoNotOptimize(kept = ProgressiveFundamentalFilter(views.pair.View(), views.pair.Count(), kQuality));
    report(state, views.pair, kept);
}

void BM_EssentialMatrixFilter(benchmark::State &state)
{
    const TwoViewPair &views = twoViews(static_cast<int>(state.range(0)));
    // The filter's signature needs both variables, but they are not read after the loop; the score
    // comes from kept alone.
    DenseMatrix model;
    int inliers = 0;
    std::vector<int> kept;
    for (auto _ : state)
        benchmark::DoNotOptimize(kept = EssentialMatrixFilter(views.pair.View(), views.pair.Count(), pinholeCamera(),
                                                              pinholeCamera(), model, inliers));
    report(state, views.pair, kept);
}

// The rotation and essential filters stop at 1000 matches; the other four also run at 5000.
BENCHMARK(BM_RotationFovFilter)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveFundamentalFilter)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EssentialMatrixFilter)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimilarityFilter)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomographyFilter)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphericalRansacFilter)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

#ifdef VOX_BENCH_OPENCV

// Appends, so both vectors must arrive empty. Entry i is then match i of the pair, which is what
// lets a mask position count as a match index in report.
void toCv(const SyntheticPair &pair, std::vector<cv::Point2f> &a, std::vector<cv::Point2f> &b)
{
    const MatchPoints view = pair.View();
    for (int i = 0; i < pair.Count(); ++i) {
        a.emplace_back(static_cast<float>(view.X1(i)), static_cast<float>(view.Y1(i)));
        b.emplace_back(static_cast<float>(view.X2(i)), static_cast<float>(view.Y2(i)));
    }
}

// OpenCV marks inliers with a nonzero byte per match, while report wants indices: {1, 0, 1}
// becomes {0, 2}. An empty mask gives an empty list.
std::vector<int> maskToList(const std::vector<unsigned char> &mask)
{
    std::vector<int> list;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            list.push_back(static_cast<int>(i));
    return list;
}

// Same cap as the similarity filter at this quality (2000), a 10 pixel bound.
void BM_OpenCvEstimateAffinePartial2D(benchmark::State &state)
{
    const SyntheticPair &pair = planePair(false, static_cast<int>(state.range(0)));
    std::vector<cv::Point2f> a, b;
    toCv(pair, a, b);
    std::vector<unsigned char> mask;
    // The 0.99 is the confidence at which RANSAC may stop early, so the iteration count is an
    // upper limit and not a fixed amount of work. The last 10 is the number of refinement rounds.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cv::estimateAffinePartial2D(a, b, mask, cv::RANSAC, 10.0, SimilarityIterations(kQuality), 0.99, 10));
    report(state, pair, maskToList(mask));
}

// Same cap as the homography filter (4000); a one-way bound of sqrt(50)
// pixels, the homography filter's two-way bound split evenly.
void BM_OpenCvFindHomography(benchmark::State &state)
{
    const SyntheticPair &pair = planePair(true, static_cast<int>(state.range(0)));
    std::vector<cv::Point2f> a, b;
    toCv(pair, a, b);
    std::vector<unsigned char> mask;
    // The square root of 50 is about 7.07: an error of that size in each direction gives squares
    // of 50 + 50 = 100, a bound of 10 pixels over both. OpenCV tests the forward direction only.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cv::findHomography(a, b, cv::RANSAC, std::sqrt(50.0), mask, HomographyIterations(kQuality), 0.995));
    report(state, pair, maskToList(mask));
}

// Same sample count as the fundamental filter (2000) and its 10 pixel bound.
void BM_OpenCvFindFundamentalMat(benchmark::State &state)
{
    const TwoViewPair &views = twoViews(static_cast<int>(state.range(0)));
    std::vector<cv::Point2f> a, b;
    toCv(views.pair, a, b);
    std::vector<unsigned char> mask;
    // The 10 pixels are measured from a point to its epipolar line, not to its partner point. Such
    // a bound says nothing about the position along the line, so some false matches can pass it.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cv::findFundamentalMat(a, b, cv::FM_RANSAC, 10.0, 0.999, FundamentalIterations(kQuality), mask));
    report(state, views.pair, maskToList(mask));
}

// The five-point RANSAC of OpenCV with the views' pinhole camera and a
// 1 pixel bound (its default), against the essential-matrix filter.
void BM_OpenCvFindEssentialMat(benchmark::State &state)
{
    const TwoViewPair &views = twoViews(static_cast<int>(state.range(0)));
    std::vector<cv::Point2f> a, b;
    toCv(views.pair, a, b);
    std::vector<unsigned char> mask;
    // Focal length 1200 and centre (800, 600) repeat pinholeCamera(). OpenCV takes the centre as
    // x, y. Unlike the other OpenCV cases, this call passes no iteration cap.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cv::findEssentialMat(a, b, 1200.0, cv::Point2d(800, 600), cv::RANSAC, 0.999, 1.0, mask));
    report(state, views.pair, maskToList(mask));
}

// The sizes mirror those of the matching filters above, so every row here has a partner to compare
// with.
BENCHMARK(BM_OpenCvFindFundamentalMat)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvFindEssentialMat)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvEstimateAffinePartial2D)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvFindHomography)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// graf1 -> graf3: SIFT matches (ratio below 0.9, score = the ratio), then the
// mean error at the four picture corners of the homography fitted to the
// kept matches against the ground truth H1to3p.
struct GrafPair
{
    // Stays false unless the files load and at least four matches remain. Check it before using
    // the other members, which may be empty.
    bool ok = false;
    // The same matches twice: here as 2 x n matrices with y in row 0, below as OpenCV points with
    // x first. Index i means the same match in both forms and in scores.
    DenseMatrix p1, p2, scores;
    std::vector<cv::Point2f> a, b;
    cv::Mat truth;
    int width = 0, height = 0;
};

const GrafPair &grafPair()
{
    // The lambda runs once, on the first call, so both graf cases share one round of reading and
    // SIFT matching. A failed load is remembered too, and both cases then skip.
    static GrafPair g = [] {
        GrafPair r;
        // The shared folder beside the checkout, or where VOX_SHARED_DIR points.
        const char *shared = std::getenv("VOX_SHARED_DIR");
        // An unset or empty variable falls back to the path compiled in through the macro. The
        // pointer is tested before it is dereferenced, since getenv returns null for an unset
        // name.
        const std::string dir = std::string(shared && *shared ? shared : VOX_SHARED_DIR) + "/data/graf-leuven/";
        const cv::Mat i1 = cv::imread(dir + "graf1.png", cv::IMREAD_GRAYSCALE);
        const cv::Mat i3 = cv::imread(dir + "graf3.png", cv::IMREAD_GRAYSCALE);
        cv::FileStorage fs(dir + "H1to3p.xml", cv::FileStorage::READ);
        // imread reports a missing file by an empty picture and not by an exception, so the result
        // has to be tested before SIFT runs.
        if (i1.empty() || i3.empty() || !fs.isOpened())
            return r;
        fs["H13"] >> r.truth;
        r.width = i1.cols;
        r.height = i1.rows;
        cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
        std::vector<cv::KeyPoint> k1, k3;
        cv::Mat d1, d3;
        sift->detectAndCompute(i1, cv::noArray(), k1, d1);
        sift->detectAndCompute(i3, cv::noArray(), k3, d3);
        std::vector<std::vector<cv::DMatch>> knn;
        // Two neighbours per descriptor, because the ratio test compares the best with the second
        // best.
        cv::BFMatcher(cv::NORM_L2).knnMatch(d1, d3, knn, 2);
        std::vector<double> ratios;
        for (const auto &m : knn) {
            // Distances 90 and 120 give 0.75 and stay; 95 and 100 give 0.95 and go. Two zero
            // distances are also dropped, because 0 >= 0 holds, so the division below cannot be by
            // zero.
            if (m.size() < 2 || m[0].distance >= 0.9f * m[1].distance)
                continue;
            // The graf1 descriptors were the query set, so queryIdx points into k1 and trainIdx
            // into k3.
            r.a.push_back(k1[m[0].queryIdx].pt);
            r.b.push_back(k3[m[0].trainIdx].pt);
            ratios.push_back(m[0].distance / m[1].distance);
        }
        const int n = static_cast<int>(r.a.size());
        r.p1.Resize(2, n);
        r.p2.Resize(2, n);
        r.scores.Resize(n, 1);
        for (int i = 0; i < n; ++i) {
            *r.p1.At(0, i) = r.a[i].y, *r.p1.At(1, i) = r.a[i].x;
            *r.p2.At(0, i) = r.b[i].y, *r.p2.At(1, i) = r.b[i].x;
            *r.scores.At(i, 0) = ratios[i];
        }
        // A homography has eight degrees of freedom and a match fixes two, so four matches are the
        // minimum.
        r.ok = n >= 4;
        return r;
    }();
    return g;
}

// Both matrices must be 3 x 3 and hold doubles, since at<double> reads the bytes without
// converting. A result that is off by (3, 4) pixels at each corner gives 5.
double cornerError(const GrafPair &g, const cv::Mat &H)
{
    double sum = 0.0;
    const double corners[4][2] = {
        {0, 0}, {double(g.width), 0}, {double(g.width), double(g.height)}, {0, double(g.height)}};
    for (const auto &c : corners) {
        const auto map = [&](const cv::Mat &M, double &x, double &y) {
            // Dividing by w makes the result independent of the matrix's overall scale, so H and
            // the truth need not be normalised alike.
            const double w = M.at<double>(2, 0) * c[0] + M.at<double>(2, 1) * c[1] + M.at<double>(2, 2);
            x = (M.at<double>(0, 0) * c[0] + M.at<double>(0, 1) * c[1] + M.at<double>(0, 2)) / w;
            y = (M.at<double>(1, 0) * c[0] + M.at<double>(1, 1) * c[1] + M.at<double>(1, 2)) / w;
        };
        double x, y, tx, ty;
        map(H, x, y);
        map(g.truth, tx, ty);
        sum += std::hypot(x - tx, y - ty);
    }
    return sum / 4.0;
}

void BM_GrafHomographyFilter(benchmark::State &state)
{
    const GrafPair &g = grafPair();
    // Returning here keeps the empty matrices away from the filter and from the fit after the
    // loop.
    if (!g.ok) {
        state.SkipWithError("graf1 / graf3 not found in the shared data");
        return;
    }
    const MatchPoints view(g.p1, g.p2, g.scores);
    const Camera unused;
    std::vector<int> kept;
    for (auto _ : state)
        benchmark::DoNotOptimize(kept = HomographyFilter(view, g.p1.Cols(), kQuality, g.width, g.height, g.width,
                                                         g.height, unused, unused, false));
    // The filter returns indices, not a model, so a homography is fitted to the kept matches here,
    // outside the timed loop.
    const Matrix3 H = HomographyLeastSquares(view, kept);
    // Copied into an OpenCV matrix so that cornerError can take both results. Dividing by the last
    // element sets it to 1, the form in which findHomography returns its matrix.
    cv::Mat M(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M.at<double>(r, c) = H.At(r, c) / H.At(2, 2);
    state.counters["matches"] = g.p1.Cols();
    state.counters["kept"] = static_cast<double>(kept.size());
    state.counters["corner_error_px"] = cornerError(g, M);
}

void BM_GrafOpenCvFindHomography(benchmark::State &state)
{
    const GrafPair &g = grafPair();
    if (!g.ok) {
        state.SkipWithError("graf1 / graf3 not found in the shared data");
        return;
    }
    std::vector<unsigned char> mask;
    cv::Mat H;
    // findHomography returns its matrix along with the mask, so no separate fit follows and the
    // corner error is taken from H directly.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            H = cv::findHomography(g.a, g.b, cv::RANSAC, std::sqrt(50.0), mask, HomographyIterations(kQuality), 0.995));
    state.counters["matches"] = g.p1.Cols();
    state.counters["kept"] = static_cast<double>(maskToList(mask).size());
    state.counters["corner_error_px"] = cornerError(g, H);
}

// No size argument: the number of matches comes from the pictures and is reported as a counter.
BENCHMARK(BM_GrafHomographyFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrafOpenCvFindHomography)->Unit(benchmark::kMillisecond);

#endif

} // namespace

VOX_BENCHMARK_MAIN()
