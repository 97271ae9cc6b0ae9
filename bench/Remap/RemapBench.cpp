// Throughput of ZICRemap in destination megapixels per second: an 8-bit grey
// image enlarged four times (1024 x 1024 to 4096 x 4096) and an RGBA 16-bit
// 2048 x 2048 image through the identity, on 1, 4, 8 and all threads. With
// OpenCV installed, cv::remap (bilinear, maps computed beforehand) does the
// same resampling in the same run as the baseline. On a machine busy with
// other work, OpenMP's spinning at the end of each region costs the
// all-thread runs dearly; OMP_WAIT_POLICY=passive shows the kernel itself.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/remap/ZICRemap.h"
#include "ZImage/remap/ZRemaper.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

int allThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

struct Shape
{
    int srcW, srcH, dstW, dstH, gflType, bits, channels;
};
const Shape kGreyEnlarge{1024, 1024, 4096, 4096, 2, 8, 1};
const Shape kRgba16Identity{2048, 2048, 2048, 2048, 32, 16, 4};

template <class T> void fill(ZImageCached &image)
{
    const int n = image.width() * image.channels();
    for (int y = 0; y < image.height(); ++y) {
        T *p = ZImageCachedLineLock(image, y, ZImageCachedLineLock::Write).as<T>();
        for (int i = 0; i < n; ++i)
            p[i] = T((i * 37 + y * 101) & 0xFFFF);
    }
}

void configure(int threads)
{
    ZPoolMemManager::instance()->configure(512, threads, 0);
    ZTools::setThreadCounts(threads, threads);
}

void BM_ZICRemap(benchmark::State &state, Shape s)
{
    const int threads = state.range(0) == 0 ? allThreads() : int(state.range(0));
    configure(threads);
    ZImageCached src(s.srcW, s.srcH, s.gflType, s.bits), dst(s.dstW, s.dstH, s.gflType, s.bits);
    if (s.bits == 8)
        fill<uint8_t>(src);
    else
        fill<uint16_t>(src);
    ResizeExtRemaper mapping(0, 0, 1, 1);
    ZICRemap job(&dst, &src, &mapping);
    job.run(); // every destination block exists before timing
    for (auto _ : state) {
        job.run();
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(double(s.dstW) * s.dstH * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

#ifdef VOX_BENCH_OPENCV
void BM_OpenCVRemap(benchmark::State &state, Shape s)
{
    const int threads = state.range(0) == 0 ? allThreads() : int(state.range(0));
    cv::setNumThreads(threads);
    const int type = CV_MAKETYPE(s.bits == 8 ? CV_8U : CV_16U, s.channels);
    cv::Mat src(s.srcH, s.srcW, type), dst(s.dstH, s.dstW, type);
    cv::randu(src, 0, s.bits == 8 ? 255 : 65535);
    // The same corner-aligned positions as the normalised mapping.
    cv::Mat mapX(s.dstH, s.dstW, CV_32FC1), mapY(s.dstH, s.dstW, CV_32FC1);
    for (int y = 0; y < s.dstH; ++y) {
        float *mx = mapX.ptr<float>(y), *my = mapY.ptr<float>(y);
        for (int x = 0; x < s.dstW; ++x) {
            mx[x] = float(double(x) / (s.dstW - 1) * (s.srcW - 1));
            my[x] = float(double(y) / (s.dstH - 1) * (s.srcH - 1));
        }
    }
    cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR);
    for (auto _ : state) {
        cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(double(s.dstW) * s.dstH * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
#endif

// Range: the thread count; 0: all threads.
void threadCounts(benchmark::internal::Benchmark *b)
{
    b->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_ZICRemap, Grey8Enlarge4, kGreyEnlarge)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_ZICRemap, Rgba16Identity, kRgba16Identity)->Apply(threadCounts);
#ifdef VOX_BENCH_OPENCV
BENCHMARK_CAPTURE(BM_OpenCVRemap, Grey8Enlarge4, kGreyEnlarge)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_OpenCVRemap, Rgba16Identity, kRgba16Identity)->Apply(threadCounts);
#endif

} // namespace

VOX_BENCHMARK_MAIN()
