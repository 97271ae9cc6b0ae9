// Whole-image conversions of a 6000 x 4000 picture (24 MP): ZImage::ConvertTo
// and ZImage::Copy, and the tiled image's ConvertTo, at 1, 4 and all threads.
// With OpenCV installed the same pairs run through cv::Mat::convertTo,
// cv::cvtColor and cv::Mat::copyTo as the baseline (OpenCV rounds float to
// integer its own way; the figures compare speed only).
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const int kWidth = 6000;
const int kHeight = 4000;

int threadsOf(const benchmark::State &state)
{
    const int t = int(state.range(1));
    return t == 0 ? int(std::max(1u, std::thread::hardware_concurrency())) : t;
}

// The pairs measured: source and destination type and depth.
struct Pair
{
    const char *name;
    uint16_t srcType;
    int srcBits;
    uint16_t dstType;
    int dstBits;
};
const Pair kPairs[] = {
    {"RGB8>RGBA8", GFL_RGB, 8, GFL_RGBA, 8},     {"RGBA8>RGB8", GFL_RGBA, 8, GFL_RGB, 8},
    {"RGB8>Grey8", GFL_RGB, 8, GFL_GREY, 8},     {"RGBA8>RGBAF", GFL_RGBA, 8, GFL_RGBA, 32},
    {"RGBAF>RGBA8", GFL_RGBA, 32, GFL_RGBA, 8},  {"RGBAF>RGBA16", GFL_RGBA, 32, GFL_RGBA, 16},
    {"RGBA16>RGBA8", GFL_RGBA, 16, GFL_RGBA, 8}, {"RGBAF>RGB8", GFL_RGBA, 32, GFL_RGB, 8},
    {"RGBA8 copy", GFL_RGBA, 8, GFL_RGBA, 8},
};
const int kPairCount = int(sizeof(kPairs) / sizeof(kPairs[0]));

template <class T> void fill(ZImage &image)
{
    const int n = image.Width() * image.ComponentsPerPixel();
    for (int y = 0; y < image.Height(); ++y) {
        T *p = reinterpret_cast<T *>(image.PixelAddress(0, y));
        for (int i = 0; i < n; ++i) {
            const unsigned v = (unsigned(i) * 2654435761u + unsigned(y) * 40503u) >> 16;
            if constexpr (std::is_same_v<T, float>)
                p[i] = float(v % 1000) / 999.0f;
            else
                p[i] = T(v);
        }
    }
}

void fillAny(ZImage &image)
{
    if (image.BitsPerComponent() == 8)
        fill<uint8_t>(image);
    else if (image.BitsPerComponent() == 16)
        fill<uint16_t>(image);
    else
        fill<float>(image);
}

void BM_ZImageConvert(benchmark::State &state)
{
    const Pair &p = kPairs[state.range(0)];
    const int threads = threadsOf(state);
    ZTools::setThreadCounts(threads, threads);
    ZImage source(kWidth, kHeight, p.srcType, p.srcBits);
    fillAny(source);
    ZImage destination;
    const bool copy = std::strstr(p.name, "copy") != nullptr;
    // The first conversion creates the destination and faults its pages in;
    // later ones reuse it. A copy makes a new bitmap every time, as Copy does.
    if (!copy)
        source.ConvertTo(destination, p.dstType, p.dstBits);
    for (auto _ : state) {
        if (copy)
            destination.Copy(source);
        else
            source.ConvertTo(destination, p.dstType, p.dstBits);
    }
    state.SetLabel(p.name);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The tiled image's conversion (lines locked one by one, the same line kernels).
void BM_ZImageCachedConvert(benchmark::State &state)
{
    const Pair &p = kPairs[state.range(0)];
    const int threads = threadsOf(state);
    ZTools::setThreadCounts(threads, threads);
    static bool configured = false;
    if (!configured) {
        // A running program has touched its pool long before: fault every
        // block in once, so that the timed calls do not pay first touches.
        ZPoolMemManager *pool = ZPoolMemManager::instance();
        pool->configure(1400, threads, 0);
        for (int32_t i = 0; i < pool->blockCount(); ++i)
            std::memset(pool->block(i)->data(), 0, size_t(pool->blockBytes()));
        configured = true;
    }
    ZImageCached source(kWidth, kHeight, p.srcType, p.srcBits), destination;
    {
        ZImage line(kWidth, 1, p.srcType, p.srcBits);
        fillAny(line);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(ZImageCachedLineLock(source, y, ZImageCachedLineLock::Write).data(), line.Data(),
                        size_t(line.BytesPerLine()));
    }
    source.ConvertTo(&destination, p.dstType, p.dstBits); // first touch of the pool's pages
    for (auto _ : state)
        source.ConvertTo(&destination, p.dstType, p.dstBits);
    state.SetLabel(p.name);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void Args(benchmark::internal::Benchmark *b)
{
    for (int pair = 0; pair < kPairCount; ++pair)
        for (int threads : {1, 4, 0})
            b->Args({pair, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
}

void CachedArgs(benchmark::internal::Benchmark *b)
{
    for (int pair : {0, 4})
        for (int threads : {1, 4, 0})
            b->Args({pair, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
}

#ifdef VOX_BENCH_OPENCV
int cvTypeOf(uint16_t type, int bits)
{
    const int channels = gflComponentsOfType(type);
    const int depth = bits == 8 ? CV_8U : bits == 16 ? CV_16U : CV_32F;
    return CV_MAKETYPE(depth, channels);
}

void BM_OpenCV(benchmark::State &state)
{
    const Pair &p = kPairs[state.range(0)];
    const int threads = threadsOf(state);
    cv::setNumThreads(threads);
    cv::Mat src(kHeight, kWidth, cvTypeOf(p.srcType, p.srcBits)), dst;
    cv::randu(src, cv::Scalar::all(0), cv::Scalar::all(p.srcBits == 32 ? 1 : p.srcBits == 16 ? 65535 : 255));
    const int sc = gflComponentsOfType(p.srcType), dc = gflComponentsOfType(p.dstType);
    const double scale = p.srcBits == p.dstBits ? 1.0
        : p.srcBits == 32                       ? (p.dstBits == 8 ? 255.0 : 65535.0)
        : p.dstBits == 32                       ? 1.0 / (p.srcBits == 8 ? 255.0 : 65535.0)
                                                : 1.0 / 257.0;
    const bool copy = std::strstr(p.name, "copy") != nullptr;
    cv::Mat mid;
    auto run = [&] {
        if (copy) {
            src.copyTo(dst);
        } else if (sc == dc) {
            src.convertTo(dst, cvTypeOf(p.dstType, p.dstBits), scale);
        } else {
            // Channels at the source depth, then the depth (one pass when equal).
            const int code = sc == 3 && dc == 4 ? cv::COLOR_RGB2RGBA
                : sc == 4 && dc == 3            ? cv::COLOR_RGBA2RGB
                                                : cv::COLOR_RGB2GRAY;
            if (p.srcBits == p.dstBits) {
                cv::cvtColor(src, dst, code);
            } else {
                cv::cvtColor(src, mid, code);
                mid.convertTo(dst, cvTypeOf(p.dstType, p.dstBits), scale);
            }
        }
    };
    run();
    for (auto _ : state)
        run();
    state.SetLabel(p.name);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
#endif

// ZImage and OpenCV of one pair and thread count one after the other, so
// that a shared machine's load falls on both alike.
#ifdef VOX_BENCH_OPENCV
BENCHMARK(BM_ZImageConvert)->Apply(Args);
BENCHMARK(BM_OpenCV)->Apply(Args);
#else
BENCHMARK(BM_ZImageConvert)->Apply(Args);
#endif
BENCHMARK(BM_ZImageCachedConvert)->Apply(CachedArgs);

} // namespace

VOX_BENCHMARK_MAIN()
