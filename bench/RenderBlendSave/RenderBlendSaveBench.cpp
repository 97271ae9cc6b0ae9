// The final render's blending and saving stage on four overlapping textured
// 8-bit patches (2560 x 2048, each overlapping the next by a quarter): blend
// modes 1 (linear) and 2 (multiband), the panorama alone into a target image
// (the records themselves blended) and a layer plus the panorama written as
// TIFF files (multiband then blends private copies), with a roomy pool and
// with a small one (scratch files). Baseline in the same run: enblend on the
// same four pictures as full-size RGBA TIFF layers, when it is installed.
// Both run on four threads. Counters: output Mpixel/s and peak RSS in MB
// (this process's during the stage, its patches included; enblend's from its
// own resource usage).
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QDir>
#include <QStandardPaths>

#include <sys/resource.h>

#include <atomic>

namespace {

const int kPatches = 4;
const int kPatchWidth = 2560;
const int kPatchHeight = 2048;
const int kStep = kPatchWidth * 3 / 4;
const int kWidth = kPatchWidth + (kPatches - 1) * kStep;
// Both sides run on the same number of threads (enblend through OMP_NUM_THREADS).
const int kThreads = 4;

uint8_t texture(int x, int y, int k) { return uint8_t((x * 7 + y * 13 + k * 40 + ((x ^ y) & 31)) & 0xFF); }

// A pool of poolMB (scratch files in the run's folder beyond it).
void configure(int poolMB)
{
    static std::atomic<int> n{0};
    ZImageCachedSwap::setPathProvider([](int64_t) { return VoxBench::scratchPath(QStringLiteral("swap%1").arg(n++)); });
    ZPoolMemManager::instance()->configure(poolMB, kThreads, 0);
    ZTools::setThreadCounts(kThreads, kThreads);
}

// One textured patch at column x of the output, full weight inside, falling
// to 0 towards its left and right edges.
RenderPatch *makePatch(int k)
{
    auto *p = new RenderPatch;
    p->number = uint16_t(k + 1);
    p->picture = k;
    p->x = k * kStep;
    p->image = new ZImageCached(kPatchWidth, kPatchHeight, ZImage::RGBA, 8);
    p->mask = new ZImageCached(kPatchWidth, kPatchHeight, ZImage::Grey, 8);
    for (int y = 0; y < kPatchHeight; ++y) {
        ZImageCachedLineLock l(*p->image, y, ZImageCachedLineLock::Write);
        ZImageCachedLineLock m(*p->mask, y, ZImageCachedLineLock::Write);
        uint8_t *px = l.data();
        for (int x = 0; x < kPatchWidth; ++x) {
            px[4 * x] = px[4 * x + 1] = px[4 * x + 2] = texture(x, y, k);
            px[4 * x + 3] = 255;
            m.data()[x] = uint8_t(std::min(255, std::min(x, kPatchWidth - 1 - x)));
        }
    }
    return p;
}

// args: blend mode, outputs (1: the panorama into a target image; 2: one
// layer and the panorama as TIFF files), pool MB.
void BM_RenderBlendSave(benchmark::State &state)
{
    configure(int(state.range(2)));
    const int mode = int(state.range(0));
    const bool files = state.range(1) == 2;
    for (auto _ : state) {
        state.PauseTiming();
        RenderFinalZic render(false);
        PanoDef &d = render.pano;
        d.nCols = d.panoWidth = kWidth;
        d.nRows = d.panoHeight = kPatchHeight;
        d.render_blendAlgo = mode;
        d.render_fileDepth = 8;
        d.render_fileType = QStringLiteral("tiff");
        d.render_fileCompression = -1;
        d.render_folderTpl = VoxBench::scratchPath(QStringLiteral("out"));
        QDir().mkpath(d.render_folderTpl);
        d.render_filenameTpl = QStringLiteral("pano");
        d.render_outputLayers = files ? 1 : 0;
        d.layers.resize(1);
        d.layers[0].name = QStringLiteral("all");
        render.layerPatches.resize(1);
        for (int k = 0; k < kPatches; ++k) {
            render.patches << makePatch(k);
            render.layerPatches[0] << render.patches.last();
        }
        ZImageCached target;
        if (!files)
            render.targetImage = &target;
        VoxBench::takeStagePeak(); // from here on: the stage's own peak
        state.ResumeTiming();
        if (render.RenderBlendSave() != 0)
            state.SkipWithError("the stage did not finish");
        state.PauseTiming();
        state.counters["peak_MB"] = VoxBench::takeStagePeak();
        for (RenderPatch *p : render.patches) {
            p->Release();
            delete p;
        }
        render.patches.clear();
        render.layerPatches.clear();
        state.ResumeTiming();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kPatchHeight * state.range(1) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// The same four pictures as full-size RGBA layers, blended by enblend.
void BM_Enblend(benchmark::State &state)
{
    const QString enblend = QStandardPaths::findExecutable(QStringLiteral("enblend"));
    if (enblend.isEmpty()) {
        state.SkipWithError("enblend is not installed");
        return;
    }
    configure(4096);
    QStringList layers;
    for (int k = 0; k < kPatches; ++k) {
        const QString path = VoxBench::scratchPath(QStringLiteral("layer%1.tif").arg(k));
        if (!QFileInfo::exists(path)) {
            ZImageCached layer(kWidth, kPatchHeight, ZImage::RGBA, 8);
            for (int y = 0; y < kPatchHeight; ++y) {
                ZImageCachedLineLock l(layer, y, ZImageCachedLineLock::Write);
                uint8_t *px = l.data() + 4 * (k * kStep);
                for (int x = 0; x < kPatchWidth; ++x) {
                    px[4 * x] = px[4 * x + 1] = px[4 * x + 2] = texture(x, y, k);
                    px[4 * x + 3] = 255;
                }
            }
            layer.Save(path, QStringLiteral("tiff"), -1, false, 0, 0, 72, ZImageMetadata());
        }
        layers << path;
    }
    for (auto _ : state) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_NUM_THREADS"), QString::number(kThreads));
        run.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        run.start(enblend,
                  QStringList{QStringLiteral("-o"), VoxBench::scratchPath(QStringLiteral("enblend.tif"))} + layers);
        if (!run.waitForFinished(-1) || run.exitCode() != 0)
            state.SkipWithError("enblend failed");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kWidth) * kPatchHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_RenderBlendSave)
    ->ArgsProduct({{1, 2}, {1, 2}, {4096, 192}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Enblend)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

VOX_BENCHMARK_MAIN();
