// Keypoint detection and matching speed on the shared photographs (a textured
// synthetic picture when they are absent):
// - SIFT, GLOH and Harris detection, one detector per thread as panorama
//   detection runs it,
//   from one thread to all; counters: seconds per megapixel of the whole run
//   (s_per_MP), keypoints per megapixel;
// - kd-tree queries (k = 2) over the keypoints of two photographs, one search
//   slot per thread; counters: queries per second, share of queries whose
//   nearest is the true nearest.
// With OpenCV installed, cv::SIFT on the same grey pictures (concurrent
// detections with OpenCV's own threads off, and one detection on all of
// OpenCV's threads) and FLANN kd-trees with 100 checks on the same descriptors.
#include "ZFeatures/detectors/ZFeatureDetector.h"
#include "ZFeatures/kdtree/ZSiftMatcher_Impl.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <omp.h>
#include <thread>
#include <vector>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#endif

namespace {

int allThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

QString sharedFile(const char *relative)
{
    const char *dir = std::getenv("VOX_SHARED_DIR");
    const QString path =
        QString::fromLocal8Bit(dir && *dir ? dir : VOX_SHARED_DIR) + QStringLiteral("/data/") + QLatin1String(relative);
    return QFileInfo::exists(path) ? path : QString();
}

// One grey picture as contiguous float lines.
struct Grey
{
    int rows = 0, columns = 0;
    std::vector<float> pixels;
    std::vector<float *> lines;
    RowImage image;
    double megapixels() const { return rows * double(columns) / 1e6; }
};

std::unique_ptr<Grey> load(const char *relative)
{
    auto g = std::make_unique<Grey>();
    const QString path = sharedFile(relative);
    ZImage picture;
    if (!path.isEmpty()) {
        picture.ID_Read(path, false);
        g->rows = picture.Height();
        g->columns = picture.Width();
    } else {
        g->rows = 960;
        g->columns = 1280;
    }
    g->pixels.resize(size_t(g->rows) * size_t(g->columns));
    g->lines.resize(size_t(g->rows));
    for (int i = 0; i < g->rows; ++i)
        g->lines[size_t(i)] = g->pixels.data() + size_t(i) * size_t(g->columns);
    g->image.height = g->rows;
    g->image.width = g->columns;
    g->image.rows = g->lines.data();
    if (!path.isEmpty()) {
        picture.GetGrey(g->image);
    } else {
        for (int i = 0; i < g->rows; ++i)
            for (int j = 0; j < g->columns; ++j)
                g->lines[size_t(i)][j] = float(
                    128.0 + 60.0 * std::sin(i * 0.11 + std::cos(j * 0.07)) * std::cos(j * 0.13 + std::sin(i * 0.05)));
    }
    return g;
}

const char *const kPictures[] = {"arches/JDW_0302.jpg", "graf-leuven/graf1.png"};

// Loaded once per picture: the threads of a multi-threaded case all ask for it
// at their start, so the first call fills the slot under a once-flag and the
// others wait for it.
const Grey &picture(int index)
{
    static std::unique_ptr<Grey> cache[2];
    static std::once_flag loaded[2];
    std::call_once(loaded[index], [index] { cache[index] = load(kPictures[index]); });
    return *cache[index];
}

// Detection with the factory's detector of type range(1) (0 SIFT, 1 GLOH
// reduced to 32 bytes, 2 Harris).
void BM_Detect(benchmark::State &state)
{
    const Grey &g = picture(int(state.range(0)));
    const int type = int(state.range(1));
    auto detector = ZFeatureDetector::Create(type);
    int64_t keypoints = 0;
    for (auto _ : state) {
        // A fresh detector per picture, as panorama detection does.
        detector = ZFeatureDetector::Create(type);
        int n = 0;
        for (FeaturePoint *p = detector->DetectRows(g.image, 5000); p; p = p->next)
            ++n;
        keypoints = n;
        benchmark::DoNotOptimize(n);
    }
    state.counters["s_per_MP"] = benchmark::Counter(g.megapixels() * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["kp_per_MP"] =
        benchmark::Counter(double(keypoints) / g.megapixels(), benchmark::Counter::kAvgThreads);
    state.SetLabel(
        QStringLiteral("%1 %2").arg(detector->Name(), QLatin1String(kPictures[state.range(0)])).toStdString());
}

#ifdef VOX_BENCH_OPENCV
cv::Mat greyMat(const Grey &g)
{
    cv::Mat m(g.rows, g.columns, CV_8U);
    for (int i = 0; i < g.rows; ++i)
        for (int j = 0; j < g.columns; ++j)
            m.at<uint8_t>(i, j) = uint8_t(g.lines[size_t(i)][j]);
    return m;
}

// Concurrent detections (one per benchmark thread), OpenCV's own threads off.
void BM_CvSiftDetect(benchmark::State &state)
{
    const Grey &g = picture(int(state.range(0)));
    if (state.thread_index() == 0)
        cv::setNumThreads(1);
    const cv::Mat m = greyMat(g);
    auto sift = cv::SIFT::create();
    size_t keypoints = 0;
    for (auto _ : state) {
        std::vector<cv::KeyPoint> points;
        cv::Mat descriptors;
        sift->detectAndCompute(m, cv::noArray(), points, descriptors);
        keypoints = points.size();
    }
    state.counters["s_per_MP"] = benchmark::Counter(g.megapixels() * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["kp_per_MP"] =
        benchmark::Counter(double(keypoints) / g.megapixels(), benchmark::Counter::kAvgThreads);
    state.SetLabel(kPictures[state.range(0)]);
}

// One detection at a time on range(1) OpenCV threads.
void BM_CvSiftDetectParallel(benchmark::State &state)
{
    const Grey &g = picture(int(state.range(0)));
    cv::setNumThreads(int(state.range(1)));
    const cv::Mat m = greyMat(g);
    auto sift = cv::SIFT::create();
    for (auto _ : state) {
        std::vector<cv::KeyPoint> points;
        cv::Mat descriptors;
        sift->detectAndCompute(m, cv::noArray(), points, descriptors);
    }
    state.counters["s_per_MP"] = benchmark::Counter(g.megapixels() * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(kPictures[state.range(0)]);
    cv::setNumThreads(-1);
}
#endif

// Keypoints of two photographs, kept with their detector, and the brute-force
// nearest of every query.
struct MatchSet
{
    QSharedPointer<ZFeatureDetector> detector;
    std::vector<FeaturePoint *> base, queries;
    std::vector<int32_t> trueNearest;
    QSharedPointer<ZFeatureMatcher> matcher;
    std::vector<std::vector<FeaturePoint *>> neighbours;
    std::vector<std::vector<double>> distances;
};

MatchSet *makeMatchSet()
{
    MatchSet *set = new MatchSet;
    set->detector = ZFeatureDetector::Create(-1);
    const char *b = sharedFile("graf-leuven/graf3.png").isEmpty() ? kPictures[1] : "graf-leuven/graf3.png";
    std::unique_ptr<Grey> other = load(b);
    FeaturePoint *a = set->detector->DetectRows(picture(1).image, 5000);
    FeaturePoint *q = set->detector->DetectRows(other->image, 5000);
    for (FeaturePoint *p = a; p; p = p->next) {
        p->picture = 0;
        set->base.push_back(p);
    }
    for (FeaturePoint *p = q; p; p = p->next) {
        p->picture = 1;
        set->queries.push_back(p);
    }
    set->base.back()->next = q;
    set->matcher = ZSiftMatcher_Impl::Create(36, 512.0f);
    set->matcher->Build(a);
    for (FeaturePoint *p : set->queries) {
        int32_t best = INT32_MAX;
        for (FeaturePoint *o : set->base) {
            int32_t s = 0;
            for (int i = 0; i < 36; ++i)
                s += (int(p->descriptor[i]) - int(o->descriptor[i])) * (int(p->descriptor[i]) - int(o->descriptor[i]));
            best = std::min(best, s);
        }
        set->trueNearest.push_back(best);
    }
    set->neighbours.assign(set->queries.size(), std::vector<FeaturePoint *>(2));
    set->distances.assign(set->queries.size(), std::vector<double>(2));
    return set;
}

MatchSet &matchSet()
{
    // Built once, whichever thread asks first (a static's initialisation is
    // thread-safe).
    static MatchSet *const built = makeMatchSet();
    return *built;
}

void BM_KdTreeQuery(benchmark::State &state)
{
    MatchSet &set = matchSet();
    const int threads = int(state.range(0));
    set.matcher->SetSearchSlots(threads);
    const int n = int(set.queries.size());
    int exact = 0;
    for (auto _ : state) {
        exact = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : exact)
        for (int i = 0; i < n; ++i) {
            FeaturePoint *p = set.queries[size_t(i)];
            p->neighbourDistances = set.distances[size_t(i)].data();
            set.matcher->FindNeighbours(set.neighbours[size_t(i)].data(), 2, p, omp_get_thread_num());
            exact += p->neighbourDistances[0] == double(float(set.trueNearest[size_t(i)]) / 262144.0f);
        }
    }
    state.counters["queries_per_s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["recall_at_1"] = double(exact) / n;
    state.counters["points"] = double(set.base.size());
}

#ifdef VOX_BENCH_OPENCV
// FLANN randomized kd-trees (range(1) trees), 100 checks, k = 2, on the same
// descriptors as floats; one index shared by the threads' chunks.
void BM_FlannQuery(benchmark::State &state)
{
    MatchSet &set = matchSet();
    const int threads = int(state.range(0)), trees = int(state.range(1));
    cv::Mat data(int(set.base.size()), 36, CV_32F), queries(int(set.queries.size()), 36, CV_32F);
    for (size_t i = 0; i < set.base.size(); ++i)
        for (int j = 0; j < 36; ++j)
            data.at<float>(int(i), j) = set.base[i]->descriptor[j];
    for (size_t i = 0; i < set.queries.size(); ++i)
        for (int j = 0; j < 36; ++j)
            queries.at<float>(int(i), j) = set.queries[i]->descriptor[j];
    cv::setNumThreads(1);
    cv::flann::Index index(data, cv::flann::KDTreeIndexParams(trees));
    const int n = queries.rows;
    int exact = 0;
    for (auto _ : state) {
        exact = 0;
#pragma omp parallel num_threads(threads) reduction(+ : exact)
        {
            const int t = omp_get_thread_num(), chunk = (n + threads - 1) / threads;
            const int begin = std::min(n, t * chunk), end = std::min(n, begin + chunk);
            if (end > begin) {
                cv::Mat indices, dists;
                index.knnSearch(queries.rowRange(begin, end), indices, dists, 2, cv::flann::SearchParams(100));
                for (int i = begin; i < end; ++i)
                    exact += int(dists.at<float>(i - begin, 0)) == set.trueNearest[size_t(i)];
            }
        }
    }
    state.counters["queries_per_s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["recall_at_1"] = double(exact) / n;
    cv::setNumThreads(-1);
}
#endif

void threadCounts(benchmark::internal::Benchmark *b) { b->Arg(1)->Arg(allThreads()); }

} // namespace

BENCHMARK(BM_Detect)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Threads(1)
    ->Threads(allThreads())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#ifdef VOX_BENCH_OPENCV
BENCHMARK(BM_CvSiftDetect)
    ->DenseRange(0, 1)
    ->Threads(1)
    ->Threads(allThreads())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvSiftDetectParallel)->ArgsProduct({{0, 1}, {allThreads()}})->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KdTreeQuery)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef VOX_BENCH_OPENCV
BENCHMARK(BM_FlannQuery)->ArgsProduct({{1, allThreads()}, {1, 4}})->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

VOX_BENCHMARK_MAIN()
