// The batch render window: the longest stall of the GUI thread while the
// queue renders a 20-picture synthetic panorama, beside the same window left
// idle for as long (the baseline); the rebuild of the queue view for 200
// queued items; and the longest stall while a batch file of 2,000 projects
// is read into the queue, beside the idle window. Runs on Qt's offscreen
// platform unless a display is given.
#include "common/BenchSupport.h"
#include "common/GuiBench.h"
#include "common/ImageDefFactory.h"
#include "common/KernelRecords.h"
#include "VistamerKernel/render/RenderScene.h"

#include "Vistamer2/render/UIBatchRender.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZTools/ZPoolMemManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {


// A full sphere covered by 5 x 4 pictures of 320 x 240.
struct Panorama20
{
    PanoDef def{0};
    Panorama20()
    {
        VoxTest::appendSphereGrid(
            def, 5, 4, 320, 240,
            [](int i) { return VoxBench::scratchPath(QStringLiteral("batch_%1.png").arg(i)); },
            [](int x, int y, int i) { return qRgb((x + i * 9) & 255, (y * 2) & 255, (i * 13) & 255); });
        def.render_folderTpl = VoxBench::scratchPath(QStringLiteral("batch_out"));
        def.render_filenameTpl = QStringLiteral("pano");
        def.render_fileType = QStringLiteral("tif");
        def.projectFile = VoxBench::scratchPath(QStringLiteral("batch.pano"));
        QDir().mkpath(def.render_folderTpl);
    }
};

void BM_GuiStallWhileRendering(benchmark::State &state)
{
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(512, 8, 4);
    VoxBench::KernelRecords records;
    Panorama20 pano;
    RendersManager manager;
    UIBatchRender window(&manager);
    window.resize(700, 420);
    window.show();
    manager.wait();
    double worstRender = 0, worstIdle = 0, renderMs = 0;
    for (auto _ : state) {
        bool done = false;
        const auto connection = QObject::connect(&manager, QOverload<PanoDef *>::of(&RendersManager::FinalRenderDone),
                                                 [&done](PanoDef *) { done = true; });
        QElapsedTimer clock;
        clock.start();
        {
            QMutexLocker lock(&pano.def.mutex);
            manager.Render(&pano.def);
        }
        // Until the render is done and its thread has ended.
        const double stall = VoxBench::longestStallMs([&] { return !done || manager.isRunning(); });
        const double elapsed = clock.elapsed();
        QObject::disconnect(connection);
        state.PauseTiming();
        QElapsedTimer idle;
        idle.start();
        const double idleStall = VoxBench::longestStallMs([&] { return idle.elapsed() < elapsed; });
        manager.RemoveAll();
        state.ResumeTiming();
        worstRender = std::max(worstRender, stall);
        worstIdle = std::max(worstIdle, idleStall);
        renderMs = elapsed;
    }
    state.counters["stall_ms"] = worstRender;
    state.counters["idle_stall_ms"] = worstIdle;
    state.counters["render_ms"] = renderMs;
}
BENCHMARK(BM_GuiStallWhileRendering)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QueueViewRebuild(benchmark::State &state)
{
    VoxBench::KernelRecords records;
    RendersManager manager;
    UIBatchRender window(&manager);
    manager.wait();
    {
        PanoDef def(0);
        for (int i = 0; i < 200; ++i) {
            def.projectFile = VoxBench::scratchPath(QStringLiteral("queued_%1.pano").arg(i));
            manager.Insert(-1, &def);
        }
    }
    QCoreApplication::processEvents();
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("m_twRenders"));
    // Argument 1: every row selected, so the properties pane is rebuilt too.
    if (state.range(0))
        tree->selectAll();
    for (auto _ : state) {
        QMetaObject::invokeMethod(&window, "OnUpdated", Qt::DirectConnection);
        benchmark::DoNotOptimize(tree->topLevelItemCount());
    }
    state.counters["rows"] = tree->topLevelItemCount();
}
BENCHMARK(BM_QueueViewRebuild)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

// A batch file listing 2,000 copies of a small saved project (three
// pictures of 40 x 30), read into the queue from an event of the GUI
// thread as a drop or the Open command reads it.
void BM_GuiStallWhileLoadingABatchOf2000(benchmark::State &state)
{
    VoxBench::KernelRecords records;
    VoxTest::Scene scene(3, 40, 30);
    const QString project = scene.dir.filePath(QStringLiteral("one.pano"));
    QString error;
    if (!scene.def.SaveProject(project, false, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    constexpr int kItems = 2000;
    const QString batch = scene.dir.filePath(QStringLiteral("queue.vmb"));
    {
        QFile file(batch);
        file.open(QIODevice::WriteOnly);
        file.write("<Version> 1.0 </Version>\r\n\r\n");
        for (int i = 0; i < kItems; ++i) {
            const QString copy = scene.dir.filePath(QStringLiteral("p_%1.pano").arg(i));
            QFile::copy(project, copy);
            file.write("<Item>\r\n\t<FullFilename> " + copy.toUtf8() + " </FullFilename>\r\n</Item>\r\n\r\n");
        }
    }
    RendersManager manager;
    UIBatchRender window(&manager);
    window.resize(700, 420);
    window.show();
    double worstLoad = 0, worstIdle = 0, loadMs = 0;
    int queued = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, &window, [&] { window.LoadBatchFiles({batch}); });
        // Until every item is queued (bounded: a load that never ends shows as 10 minutes).
        const double stall = VoxBench::longestStallMs(
            [&] { return manager.Queue().size() < kItems && clock.elapsed() < 600000; });
        loadMs = clock.elapsed();
        queued = manager.Queue().size();
        state.PauseTiming();
        QElapsedTimer idle;
        idle.start();
        const double idleStall = VoxBench::longestStallMs([&] { return idle.elapsed() < std::min(loadMs, 5000.0); });
        manager.RemoveAll();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        worstLoad = std::max(worstLoad, stall);
        worstIdle = std::max(worstIdle, idleStall);
    }
    state.counters["stall_ms"] = worstLoad;
    state.counters["idle_stall_ms"] = worstIdle;
    state.counters["load_ms"] = loadMs;
    state.counters["queued"] = queued;
}
BENCHMARK(BM_GuiStallWhileLoadingABatchOf2000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
