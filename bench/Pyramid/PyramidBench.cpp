// Throughput of the 5-tap pyramid kernels on an 8192 x 4096 RGBA image, 8-bit
// and float, from one thread to all, with a block pool above and below the
// images' size (the second swaps to scratch files). With OpenCV installed the
// same reduction and expansion by cv::pyrDown / cv::pyrUp run as a baseline.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <thread>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const int kWidth = 8192;
const int kHeight = 4096;

int allThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// Scratch files of the swapping runs go to one temporary folder.
void useScratchFolder()
{
    static std::atomic<int> n{0};
    ZImageCachedSwap::setPathProvider([](int64_t) { return VoxBench::scratchPath(QStringLiteral("swap%1").arg(n++)); });
}

// A running program has touched its pool long before a pyramid step: every
// block of a roomy pool is written once, so that the timed calls do not pay
// the kernel's first-touch page faults.
void touchPool(int poolMB)
{
    const int lines = (poolMB - 8) * 128; // 8 KiB grey lines
    if (lines <= 0)
        return;
    ZImageCached all(8192, lines, 2, 8);
    for (int y = 0; y < lines; ++y)
        ZImageCachedLineLock(all, y, ZImageCachedLineLock::Write).as<uint8_t>()[0] = 1;
}

void configure(int poolMB, int threads, bool roomy)
{
    useScratchFolder();
    ZPoolMemManager::instance()->configure(poolMB, threads, 0);
    ZTools::setThreadCounts(threads, threads);
    if (roomy)
        touchPool(poolMB);
}

template <class T> void fill(ZImageCached &image)
{
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
        T *p = line.as<T>();
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const int v = (x * 7 + y * 3) & 255;
            const bool transparent = ((x >> 6) + (y >> 6)) % 7 == 0;
            if constexpr (std::is_same_v<T, float>) {
                p[0] = v / 255.f, p[1] = 1.f - v / 255.f, p[2] = 0.5f, p[3] = transparent ? 0.f : 1.f;
            } else {
                p[0] = T(v), p[1] = T(255 - v), p[2] = T(128), p[3] = transparent ? 0 : 255;
            }
        }
    }
}

// Pool sizes: "above" holds every image of the run, "below" holds a quarter.
int poolMB(int bits, bool above)
{
    const int imageMB = kWidth / 1024 * kHeight / 1024 * 4 * bits / 8; // the full-size image
    const int totalMB = imageMB * 2 + (bits == 8 ? imageMB * 2 : imageMB);
    return above ? totalMB + 256 : totalMB / 4;
}

template <class T> void BM_CreateHalf55(benchmark::State &state)
{
    const int bits = sizeof(T) * 8;
    const int threads = int(state.range(0)) == 0 ? allThreads() : int(state.range(0));
    configure(poolMB(bits, state.range(1) != 0), threads, state.range(1) != 0);
    {
        ZImageCached source(kWidth, kHeight, 32, bits);
        fill<T>(source);
        ZImageCached half;
        source.CreateHalf55(&half, true, false, false); // first touch of the pool's pages
        for (auto _ : state)
            source.CreateHalf55(&half, true, false, false);
        state.counters["Mpixel/s"] =
            benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
        state.counters["threads"] = threads;
    }
}

template <class T> void BM_CreateDouble55(benchmark::State &state)
{
    const int bits = sizeof(T) * 8;
    const int threads = int(state.range(0)) == 0 ? allThreads() : int(state.range(0));
    configure(poolMB(bits, state.range(1) != 0), threads, state.range(1) != 0);
    {
        ZImageCached level(kWidth / 2, kHeight / 2, 32, bits);
        ZImageCached image(kWidth, kHeight, 32, bits);
        fill<T>(level);
        fill<T>(image);
        level.CreateDouble55(&image, 2, true, false, false); // first touch of the pool's pages
        for (auto _ : state)
            level.CreateDouble55(&image, 2, true, false, false);
        state.counters["Mpixel/s"] =
            benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
        state.counters["threads"] = threads;
    }
}

// Thread counts (0 = all) by pool (1 above, 0 below the images' size).
void Args(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 4, 0})
        b->Args({threads, 1});
    b->Args({0, 0});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

BENCHMARK_TEMPLATE(BM_CreateHalf55, uint8_t)->Apply(Args);
BENCHMARK_TEMPLATE(BM_CreateHalf55, float)->Apply(Args);
BENCHMARK_TEMPLATE(BM_CreateDouble55, uint8_t)->Apply(Args);
BENCHMARK_TEMPLATE(BM_CreateDouble55, float)->Apply(Args);

#ifdef VOX_BENCH_OPENCV
template <int Type> cv::Mat openCvImage(int w, int h)
{
    cv::Mat m(h, w, Type);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(Type == CV_8UC4 ? 255 : 1));
    return m;
}

template <int Type> void BM_OpenCV_pyrDown(benchmark::State &state)
{
    const int threads = int(state.range(0)) == 0 ? allThreads() : int(state.range(0));
    cv::setNumThreads(threads);
    cv::Mat src = openCvImage<Type>(kWidth, kHeight), dst;
    cv::pyrDown(src, dst, cv::Size(kWidth / 2, kHeight / 2), cv::BORDER_REFLECT101);
    for (auto _ : state)
        cv::pyrDown(src, dst, cv::Size(kWidth / 2, kHeight / 2), cv::BORDER_REFLECT101);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}

template <int Type> void BM_OpenCV_pyrUp(benchmark::State &state)
{
    const int threads = int(state.range(0)) == 0 ? allThreads() : int(state.range(0));
    cv::setNumThreads(threads);
    cv::Mat src = openCvImage<Type>(kWidth / 2, kHeight / 2), dst;
    cv::pyrUp(src, dst, cv::Size(kWidth, kHeight), cv::BORDER_DEFAULT);
    for (auto _ : state)
        cv::pyrUp(src, dst, cv::Size(kWidth, kHeight), cv::BORDER_DEFAULT);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}

void OpenCvArgs(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 4, 0})
        b->Arg(threads);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

BENCHMARK_TEMPLATE(BM_OpenCV_pyrDown, CV_8UC4)->Apply(OpenCvArgs);
BENCHMARK_TEMPLATE(BM_OpenCV_pyrDown, CV_32FC4)->Apply(OpenCvArgs);
BENCHMARK_TEMPLATE(BM_OpenCV_pyrUp, CV_8UC4)->Apply(OpenCvArgs);
BENCHMARK_TEMPLATE(BM_OpenCV_pyrUp, CV_32FC4)->Apply(OpenCvArgs);
#endif

} // namespace

VOX_BENCHMARK_MAIN()
