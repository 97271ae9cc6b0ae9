// Out-of-core multiband blend of a large 360-degree panorama: 38 views of a
// sphere (three rings of 11, 16 and 11 views, each view overlapping its
// neighbours by about 40 %) blended into an 8-bit RGBA equirectangular
// output of 28672 x 10712 (307 Mpixel) through a pool of 683 MB, 1, 2 or 4 GB
// (blocks handed out on demand, as the application does; 683 MB is the
// pool the application gives a 1 GB cache), on 6 threads.
// The views are made by the benchmark: a textured scene seen through each
// view (so overlaps agree, up to a per-view exposure step) with noise in the
// low bits (so swap files compress about as badly as photographs do) and
// seam masks that give each output pixel to the nearest view centre.
//
// Counters: blend Mpixel/s (output pixels per second of the blend alone),
// blendS and makeS (seconds to make the views, which already swaps),
// peakRSS_MB (VmHWM over making and blending), heldPeakMB (the most pool
// memory held at once), swapOutMB / swapInMB (bytes written to and read
// from swap files during the blend).
//
// VOX_BENCH_OOC_SCALE=s (0 < s <= 1) scales both output sides by s (0.6
// gives about 110 Mpixel). Swap files and the scratch folder go under
// TMPDIR; each row removes its own.
#include "common/BenchSupport.h"
#include "common/HeldBlocks.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/blend/ZICRenderMultiband.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

double scale()
{
    const char *s = std::getenv("VOX_BENCH_OOC_SCALE");
    const double v = s ? std::atof(s) : 1.0;
    return v > 0.0 && v <= 1.0 ? v : 1.0;
}
// Widths stay multiples of 128, so that 8 levels halve evenly around 360
// degrees.
int outputWidth() { return std::max(1024, int(std::lround(28672.0 * scale() / 128.0)) * 128); }
int outputHeight() { return std::max(256, int(std::lround(10712.0 * scale()))); }

struct View
{
    int x = 0, y = 0, width = 0, height = 0; // x may run past the output's right edge (wraps)
    double cx = 0.0, cy = 0.0;               // centre in output pixels
};

// Three rings: 11 views on top, 16 across the middle, 11 below.
std::vector<View> sphereViews(int W, int H)
{
    std::vector<View> views;
    const int rings[3] = {11, 16, 11};
    const double top[3] = {0.0, 0.3, 0.6}; // fraction of the height
    for (int r = 0; r < 3; ++r) {
        const int n = rings[r];
        const double pitch = double(W) / n;
        for (int k = 0; k < n; ++k) {
            View v;
            v.width = int(pitch * 1.4);
            v.height = int(H * 0.4);
            v.cx = pitch * (k + 0.5 * (r % 2));
            v.cy = H * (top[r] + 0.2);
            v.x = int(std::lround(v.cx - v.width / 2.0));
            if (v.x < 0)
                v.x += W;
            v.y = int(top[r] * H);
            views.push_back(v);
        }
    }
    return views;
}

// Horizontal distance around the circle of width W.
double aroundDistance(double a, double b, int W)
{
    double d = std::fabs(a - b);
    return std::min(d, W - d);
}

// Squared distance in view sizes (the seams only compare them).
double normalised(double dx, double dy) { return dx * dx + dy * dy; }

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The scene at output pixel (X, Y), channel c.
uint8_t scene(int X, int Y, int c)
{
    const int v = ((X >> 3) * (3 + c) + (Y >> 3) * 5 + ((X ^ Y) & 63)) & 0xFF;
    return uint8_t(v);
}

// Makes the views' patches: pixels, full alpha, seam masks.
QVector<RenderPatch *> makePatches(const std::vector<View> &views, int W)
{
    QVector<RenderPatch *> list;
    for (size_t k = 0; k < views.size(); ++k) {
        const View &v = views[k];
        auto *p = new RenderPatch;
        p->number = uint16_t(k + 1);
        p->picture = int(k);
        p->x = v.x;
        p->y = v.y;
        p->image = new ZImageCached(v.width, v.height, ZImage::RGBA, 8);
        p->mask = new ZImageCached(v.width, v.height, ZImage::Grey, 8);
        // The views whose boxes meet this one's decide its seams.
        std::vector<const View *> near;
        for (const View &o : views)
            if (&o != &v && aroundDistance(o.cx, v.cx, W) < (o.width + v.width) / 2.0
                && std::fabs(o.cy - v.cy) < (o.height + v.height) / 2.0)
                near.push_back(&o);
        const int exposure = int(k % 5) - 2;
#pragma omp parallel for schedule(dynamic, 8) num_threads(ZTools::threadCount())
        for (int j = 0; j < v.height; ++j) {
            ZImageCachedLineLock l(*p->image, j, ZImageCachedLineLock::Write);
            ZImageCachedLineLock m(*p->mask, j, ZImageCachedLineLock::Write);
            uint8_t *px = l.data();
            const int Y = v.y + j;
            for (int i = 0; i < v.width; ++i) {
                const int X = (v.x + i) % W;
                const uint32_t noise = hash(uint32_t(Y) * 65599u + uint32_t(X));
                for (int c = 0; c < 3; ++c)
                    px[4 * i + c] =
                        uint8_t(std::clamp(int(scene(X, Y, c)) + exposure + int((noise >> (8 * c)) & 7), 0, 255));
                px[4 * i + 3] = 255;
                const double mine = normalised(aroundDistance(X, v.cx, W) / v.width, (Y - v.cy) / v.height);
                bool nearest = true;
                for (const View *o : near) {
                    if (aroundDistance(X, o->cx, W) * 2 >= o->width || std::fabs(Y - o->cy) * 2 >= o->height)
                        continue; // not covered by that view
                    if (normalised(aroundDistance(X, o->cx, W) / o->width, (Y - o->cy) / o->height) < mine) {
                        nearest = false;
                        break;
                    }
                }
                m.data()[i] = nearest ? 255 : 0;
            }
        }
        list << p;
    }
    return list;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// args: pool MB, threads
void BM_SphereMultiband(benchmark::State &state)
{
    const int poolMB = int(state.range(0));
    const int threads = int(state.range(1));
    const int W = outputWidth(), H = outputHeight();
    const QString folder = VoxBench::scratchPath(QStringLiteral("swap-%1").arg(poolMB));
    QDir().mkpath(folder);
    std::atomic<int> files{0};
    ZImageCachedSwap::setPathProvider([&](int64_t) { return folder + QStringLiteral("/b%1").arg(files++); });
    ZPoolMemManager::instance()->configure(poolMB, threads, 0, ZPoolMemManager::Handout::OnDemand);
    ZTools::setThreadCounts(threads, threads);
    VoxBench::takeStagePeak();

    const std::vector<View> views = sphereViews(W, H);
    double blendS = 0.0, makeS = 0.0, heldMB = 0.0;
    int levels = 0;
    std::atomic<bool> abort{false};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QVector<RenderPatch *> list = makePatches(views, W);
        makeS = seconds(t0);
        {
            ZImageCached out(W, H, ZImage::RGBA, 8);
            ZImageCached::BlocWrite = 0;
            ZImageCached::BlocRead = 0;
            VoxBench::HeldBlocks held;
            const auto t1 = std::chrono::steady_clock::now();
            ZICRenderMultiband mb(&list, &out, 0, true, false, false, &abort, nullptr);
            mb.run();
            blendS = seconds(t1);
            levels = mb.levels; // the run lowers it where a width needs aligning
            state.SetIterationTime(blendS);
            heldMB = held.stopMB();
            state.counters["swapOutMB"] = double(ZImageCached::BlocWrite) / double(1 << 20);
            state.counters["swapInMB"] = double(ZImageCached::BlocRead) / double(1 << 20);
        }
        for (RenderPatch *p : list)
            delete p;
    }
    state.counters["Mpix/s"] = double(W) * H / 1e6 / blendS;
    state.counters["blendS"] = blendS;
    state.counters["makeS"] = makeS;
    state.counters["Mpix"] = double(W) * H / 1e6;
    state.counters["levels"] = levels;
    state.counters["blockMB"] = double(ZPoolMemManager::instance()->blockBytes()) / double(1 << 20);
    state.counters["heldPeakMB"] = heldMB;
    state.counters["peakRSS_MB"] = VoxBench::takeStagePeak();
    ZImageCachedSwap::setPathProvider({});
    QDir(folder).removeRecursively();
}

} // namespace

BENCHMARK(BM_SphereMultiband)
    ->ArgsProduct({{683, 1024, 2048, 4096}, {6}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

VOX_BENCHMARK_MAIN();
