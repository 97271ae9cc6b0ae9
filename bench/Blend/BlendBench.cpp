// Multiband and linear blends of N overlapping textured patches (a row, each
// overlapping the next by a quarter; for multiband also a full circle whose
// width needs aligning) at 8-bit, 16-bit and float, 1 to all
// threads, with a roomy pool, with pools of a quarter, a half, three quarters
// and 1.5 times the working set estimated below (swapping: the lines the
// blend keeps in use at its peak are about twice that estimate) and with a
// pool of a given size. Counters: output Mpixel/s, peak RSS (VmHWM,
// meaningful when one benchmark runs per process), the most pool memory held
// by images during the blend (inputs and output included; with blocks handed
// out on demand, as the application does, RSS follows it) and scratch
// traffic. With OpenCV installed, cv::detail::MultiBandBlender (same band
// count) and FeatherBlender run on the same patches. VOX_BENCH_WRITE_LAYERS=
// folder writes the 8-bit layers as full-size RGBA TIFFs for enblend (OpenCV
// builds only). VOX_BENCH_BLOCK_MB=n sets the pool's block size (default:
// automatic, which gives 1 MB blocks to the swapping rows; a render with a
// 1 GB cache gets 4 MB blocks, with 4 GB 8 MB blocks).
#include "common/HeldBlocks.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/blend/ZICRenderLinear.h"
#include "ZImage/blend/ZICRenderMultiband.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#endif

namespace {

const int kPatchWidth = 2560;
const int kPatchHeight = 2048; // 5.2 Mpixel per patch
const int kLevels = 7;

int allThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }
int outputWidth(int n) { return kPatchWidth + (n - 1) * (kPatchWidth * 3 / 4); }
// A full circle of n patches: the last one wraps round onto the first, and 20
// columns more than n steps make the width need aligning (no multiple of
// 2^(levels - 1)).
int circleWidth(int n) { return n * (kPatchWidth * 3 / 4) + 20; }
uint8_t texture(int x, int y, int k) { return uint8_t((x * 7 + y * 13 + k * 40 + ((x ^ y) & 31)) & 0xFF); }

double peakRssMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void configure(int poolMB, int threads)
{
    static QTemporaryDir dir;
    static std::atomic<int> n{0};
    ZImageCachedSwap::setPathProvider([](int64_t) { return dir.filePath(QStringLiteral("swap%1").arg(n++)); });
    // As the application configures it: blocks handed out on demand, so the
    // peak is what the blend holds, not the pool's size.
    const char *blockMB = std::getenv("VOX_BENCH_BLOCK_MB");
    ZPoolMemManager::instance()->configure(poolMB, threads, blockMB ? std::atoi(blockMB) : 0,
                                           ZPoolMemManager::Handout::OnDemand);
    ZTools::setThreadCounts(threads, threads);
}

using VoxBench::HeldBlocks;

template <class T> T scaled(uint8_t v)
{
    if constexpr (sizeof(T) == 1)
        return v;
    else if constexpr (sizeof(T) == 2)
        return T(v * 257);
    else
        return float(v) / 255.0f;
}
template <class T> int depthOf() { return sizeof(T) == 1 ? 8 : sizeof(T) == 2 ? 16 : 32; }

template <class T> QVector<RenderPatch *> makePatches(int n)
{
    QVector<RenderPatch *> list;
    for (int k = 0; k < n; ++k) {
        auto *p = new RenderPatch;
        p->number = uint16_t(k + 1);
        p->x = k * (kPatchWidth * 3 / 4);
        p->image = new ZImageCached(kPatchWidth, kPatchHeight, ZImage::RGBA, depthOf<T>());
        p->mask = new ZImageCached(kPatchWidth, kPatchHeight, ZImage::Grey, 8);
        for (int y = 0; y < kPatchHeight; ++y) {
            ZImageCachedLineLock l(*p->image, y, ZImageCachedLineLock::Write);
            ZImageCachedLineLock m(*p->mask, y, ZImageCachedLineLock::Write);
            T *px = l.as<T>();
            for (int x = 0; x < kPatchWidth; ++x) {
                const T v = scaled<T>(texture(x, y, k));
                px[4 * x] = px[4 * x + 1] = px[4 * x + 2] = v;
                px[4 * x + 3] = std::is_same<T, float>::value ? T(1) : T(sizeof(T) == 1 ? 255 : 65535);
                m.data()[x] = uint8_t(std::min(x, kPatchWidth - 1 - x) > 255 ? 255 : std::min(x, kPatchWidth - 1 - x));
            }
        }
        list << p;
    }
    return list;
}

void release(QVector<RenderPatch *> &list)
{
    for (RenderPatch *p : list) {
        p->Release();
        delete p;
    }
    list.clear();
}

int64_t workingSetMB(int n, int bytes) { return int64_t(n) * kPatchWidth * kPatchHeight * (4 * bytes + 1) / (1 << 20); }

// args: patches, threads, pool (0: roomy; p > 0: p percent of the working
// set, swapping; p < 0: -p MB); `full`: a 360-degree output of circleWidth.
template <class T> void runMultiband(benchmark::State &state, bool full)
{
    const int n = int(state.range(0));
    const int threads = state.range(1) ? int(state.range(1)) : allThreads();
    const int64_t working = workingSetMB(n, int(sizeof(T))) * 3; // patches, float copies, levels
    const int64_t pool = state.range(2) < 0 ? -state.range(2)
        : state.range(2)                    ? std::max<int64_t>(64, working * state.range(2) / 100)
                                            : working * 2 + 256;
    configure(int(pool), threads);
    const int width = full ? circleWidth(n) : outputWidth(n);
    double heldMB = 0.0;
    int levels = 0;
    std::atomic<bool> abort{false};
    for (auto _ : state) {
        state.PauseTiming();
        QVector<RenderPatch *> list = makePatches<T>(n);
        ZImageCached out(width, kPatchHeight, ZImage::RGBA, depthOf<T>());
        ZImageCached::BlocWrite = 0;
        ZImageCached::BlocRead = 0;
        HeldBlocks held;
        state.ResumeTiming();
        ZICRenderMultiband mb(&list, &out, kLevels, full, false, false, &abort, nullptr);
        mb.run();
        state.PauseTiming();
        levels = mb.levels;
        heldMB = std::max(heldMB, held.stopMB());
        state.counters["swapMB"] = double(ZImageCached::BlocWrite + ZImageCached::BlocRead) / double(1 << 20);
        release(list);
        state.ResumeTiming();
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(width) * kPatchHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
    state.counters["heldPeakMB"] = heldMB;
    state.counters["levels"] = levels; // one fewer after a full circle's width is aligned
}
template <class T> void BM_Multiband(benchmark::State &state) { runMultiband<T>(state, false); }
template <class T> void BM_Multiband360(benchmark::State &state) { runMultiband<T>(state, true); }

template <class T> void BM_Linear(benchmark::State &state)
{
    const int n = int(state.range(0));
    const int threads = state.range(1) ? int(state.range(1)) : allThreads();
    configure(int(workingSetMB(n, int(sizeof(T))) * 2 + 256), threads);
    std::atomic<bool> abort{false};
    QVector<RenderPatch *> list = makePatches<T>(n);
    for (auto _ : state) {
        ZImageCached out(outputWidth(n), kPatchHeight, ZImage::RGBA, depthOf<T>());
        ZICRenderLinear blend(&list, &out, &abort, nullptr);
        blend.run();
    }
    release(list);
    state.counters["Mpix/s"] =
        benchmark::Counter(double(outputWidth(n)) * kPatchHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}

#ifdef VOX_BENCH_OPENCV
void makeCvPatches(int n, std::vector<cv::Mat> &images, std::vector<cv::Mat> &masks)
{
    for (int k = 0; k < n; ++k) {
        cv::Mat image(kPatchHeight, kPatchWidth, CV_16SC3), mask(kPatchHeight, kPatchWidth, CV_8U);
        for (int y = 0; y < kPatchHeight; ++y)
            for (int x = 0; x < kPatchWidth; ++x) {
                const short v = short(texture(x, y, k));
                image.at<cv::Vec3s>(y, x) = cv::Vec3s(v, v, v);
                mask.at<uint8_t>(y, x) = 255;
            }
        images.push_back(image);
        masks.push_back(mask);
    }
}

void BM_OpenCV(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool multiband = state.range(1) != 0;
    const int threads = state.range(2) ? int(state.range(2)) : allThreads();
    cv::setNumThreads(threads);
    std::vector<cv::Mat> images, masks;
    makeCvPatches(n, images, masks);
    for (auto _ : state) {
        cv::Ptr<cv::detail::Blender> blender;
        if (multiband)
            blender = cv::makePtr<cv::detail::MultiBandBlender>(false, kLevels - 1);
        else
            blender = cv::makePtr<cv::detail::FeatherBlender>(0.02f);
        blender->prepare(cv::Rect(0, 0, outputWidth(n), kPatchHeight));
        for (int k = 0; k < n; ++k)
            blender->feed(images[size_t(k)], masks[size_t(k)], cv::Point(k * (kPatchWidth * 3 / 4), 0));
        cv::Mat result, resultMask;
        blender->blend(result, resultMask);
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(outputWidth(n)) * kPatchHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}
BENCHMARK(BM_OpenCV)
    ->ArgsProduct({{4, 8}, {1, 0}, {1, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Full-size RGBA layers for enblend, written once when asked.
struct LayerWriter
{
    LayerWriter()
    {
        const char *folder = std::getenv("VOX_BENCH_WRITE_LAYERS");
        if (!folder)
            return;
        for (int n : {4, 8})
            for (int k = 0; k < n; ++k) {
                cv::Mat layer(kPatchHeight, outputWidth(n), CV_8UC4, cv::Scalar(0, 0, 0, 0));
                const int x0 = k * (kPatchWidth * 3 / 4);
                for (int y = 0; y < kPatchHeight; ++y)
                    for (int x = 0; x < kPatchWidth; ++x) {
                        const uint8_t v = texture(x, y, k);
                        layer.at<cv::Vec4b>(y, x0 + x) = cv::Vec4b(v, v, v, 255);
                    }
                cv::imwrite(std::string(folder) + "/n" + std::to_string(n) + "_" + std::to_string(k) + ".tif", layer);
            }
    }
} layerWriter;
#endif

} // namespace

BENCHMARK_TEMPLATE(BM_Multiband, uint8_t)
    ->ArgsProduct({{4, 8}, {1, 4, 0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Multiband, uint8_t)
    ->ArgsProduct({{4}, {4}, {25, 50, 75, 150}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Multiband, uint8_t)
    ->ArgsProduct({{4}, {1, 4}, {-400}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Multiband, uint16_t)
    ->Args({4, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Multiband, float)
    ->ArgsProduct({{4}, {1, 4, 0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Multiband360, uint8_t)
    ->ArgsProduct({{4}, {1, 4}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Multiband360, float)
    ->ArgsProduct({{4}, {1, 4}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Linear, uint8_t)
    ->ArgsProduct({{4, 8}, {1, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_MAIN();
