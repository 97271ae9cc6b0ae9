// What the GUI thread waits for while a panorama's controller thread works:
// 100 and 500 synthetic pictures of 200 x 150 pixels (PNG) on rows around
// the horizon, an 800-pixel processor preview, and an optimiser stage that
// keeps a core busy for 150 ms per pass (copying the working copy's camera
// list over and over). During the timed loop every edit restarts the
// calculation, so the controller thread copies, "optimises" and renders all
// the time. Measured on the calling thread, one call per iteration:
//   Edit     an edit slot: lock, name, change one camera, standard request
//   Undo     HistoryUndo to the previous entry (copies a snapshot back)
//   Lock     taking and releasing the definition lock as a widget does: the
//            longest wait is the controller's longest copy-in or copy-back
// The counters give the mean and the largest call in milliseconds (target:
// never above 50 ms). Snapshot: Clone + MemorySize of the definition, as the
// history records one entry. Baseline in the same run: the same edits
// while the controller thread is idle (EditIdle: requests start nothing).
// Drag: 200 SetMouseTranslation calls of one picture, 10 ms apart, with the
// processor preview: ms per call on the calling thread (target under 5 ms)
// and the interactive previews completed per second (target at least 10),
// during the drag (each move cuts the running preview short) and uncut
// (one move, then its preview to the end, ten times).
// Remove: LinkRemovePictures of 50 pictures out of 500; Merge: MergePanoramas
// of two panoramas of 250 pictures each (the other with its own controller):
// ms on the calling thread (target under 50 ms each).
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZTools/QtContainerCopy.h"
#include "common/BenchSupport.h"
#include "common/SyntheticPano.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

// The stand-in optimiser copies camera lists whole.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

PanoDef *makeDef(int n, int first = 0) { return VoxBench::makeSyntheticPano(n, first); }

// The optimiser stage: 150 ms of work on the working copy, cut short by an abort.
void busyOptimiser(OptimizePanorama *optimizer)
{
    optimizer->abortRequested = false;
    QElapsedTimer clock;
    clock.start();
    QVector<Camera> scratch;
    while (clock.elapsed() < 150 && !optimizer->abortRequested) {
        scratch = optimizer->panoDef->cameras;
        scratch.detach();
    }
}

std::unique_ptr<Pano> makePano(int n)
{
    static PanoDatas datas;
    defaultPanoDatas = &datas;
    datas.preview_panoSize = 800;
    auto pano = std::make_unique<Pano>(makeDef(n), 0);
    pano->OptimizationSetValidator(&busyOptimiser);
    QObject::connect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation,
                     Qt::DirectConnection);
    return pano;
}

// Runs one calculation to its end (the first entry of the history).
void settle(Pano &pano)
{
    pano.StartCalculation();
    while (!pano.wait(20))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void edit(Pano &pano, int step)
{
    {
        PanoLocker lock(&pano);
        pano.BeginEdit(QStringLiteral("Move"));
        Camera &c = pano.definition->cameras[step % pano.definition->cameras.size()];
        c.rotation = RotationFromYawPitchRoll(0.001 * (step % 7), 0, 0) * c.rotation;
    }
    pano.StandardRequest();
}

enum class Call { Edit, Undo, Lock };

void timeCalls(benchmark::State &state, Call call, bool busy)
{
    const int n = int(state.range(0));
    auto pano = makePano(n);
    settle(*pano);
    // A few recorded changes to undo through.
    for (int i = 0; i < 3; ++i)
        pano->Validate(QStringLiteral("Step %1").arg(i));
    if (!busy) // the baseline: requests start nothing
        QObject::disconnect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation);
    double total = 0, longest = 0;
    int step = 0;
    for (auto _ : state) {
        if (busy && !pano->isRunning())
            pano->StartCalculation();
        const auto t0 = std::chrono::steady_clock::now();
        switch (call) {
        case Call::Edit:
            edit(*pano, step);
            break;
        case Call::Undo:
            pano->HistoryUndo(step % 2 ? 2 : 1);
            break;
        case Call::Lock: {
            PanoLocker lock(pano.get());
            benchmark::DoNotOptimize(pano->layers.size());
            break;
        }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        longest = std::max(longest, s);
        ++step;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 40 : 0));
    }
    state.counters["pictures"] = n;
    state.counters["mean_ms"] = total / std::max(1, step) * 1000.0;
    state.counters["max_ms"] = longest * 1000.0;
}

void BM_Edit(benchmark::State &state) { timeCalls(state, Call::Edit, true); }
void BM_Undo(benchmark::State &state) { timeCalls(state, Call::Undo, true); }
void BM_Lock(benchmark::State &state) { timeCalls(state, Call::Lock, true); }
void BM_EditIdle(benchmark::State &state) { timeCalls(state, Call::Edit, false); }

void BM_Drag(benchmark::State &state)
{
    const int n = int(state.range(0));
    auto pano = makePano(n);
    pano->OptimizationSetValidator([](OptimizePanorama *o) { o->abortRequested = false; });
    settle(*pano);
    std::atomic<int> completed{0};
    QObject::connect(
        pano.get(), &Pano::Updated, pano.get(), [&completed] { ++completed; }, Qt::DirectConnection);
    double longest = 0, total = 0;
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int k = 0; k < 200; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            pano->SetMouseTranslation({n / 2}, 380.0f + float(k % 40), 200.0f + float(k % 10));
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += s;
            longest = std::max(longest, s);
            ++calls;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        state.SetIterationTime(total / calls);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pano->wait();
    // The same interactive preview when each one may finish: its rate.
    const auto alone = std::chrono::steady_clock::now();
    for (int k = 0; k < 10; ++k) {
        pano->SetMouseTranslation({n / 2}, 400.0f + float(k), 200.0f);
        while (!pano->wait(5))
            QCoreApplication::processEvents();
    }
    const double aloneSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - alone).count();
    state.counters["pictures"] = n;
    state.counters["mean_ms"] = total / std::max(1, calls) * 1000.0;
    state.counters["max_ms"] = longest * 1000.0;
    state.counters["previews_per_s"] = completed.load() / seconds;
    state.counters["uncut_previews_per_s"] = 10.0 / aloneSeconds;
}

void BM_Remove(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto pano = makePano(500);
        QObject::disconnect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation);
        QList<int> indexes;
        for (int i = 0; i < 50; ++i)
            indexes.append(i * 10 + 3);
        const auto t0 = std::chrono::steady_clock::now();
        pano->LinkRemovePictures(indexes);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.ResumeTiming();
    }
}

void BM_Merge(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto pano = makePano(250);
        QObject::disconnect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation);
        Pano other(makeDef(250, 250), 1);
        const auto t0 = std::chrono::steady_clock::now();
        pano->MergePanoramas({other.definition});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (pano->definition->images.size() != 500)
            state.SkipWithError("the merge did not add the other pictures");
        state.ResumeTiming();
    }
}

void BM_Snapshot(benchmark::State &state)
{
    std::unique_ptr<PanoDef> def(makeDef(int(state.range(0))));
    int64_t bytes = 0;
    for (auto _ : state) {
        QMutexLocker lock(&def->mutex);
        std::unique_ptr<PanoDef> snapshot(def->Clone());
        bytes = snapshot->MemorySize();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pictures"] = double(state.range(0));
    state.counters["MB"] = double(bytes) / 1048576.0;
}

} // namespace

VOX_QT_CONTAINER_COPY_END

BENCHMARK(BM_Edit)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_Undo)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_Lock)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_EditIdle)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_Drag)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Remove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Snapshot)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QCoreApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
