// The batch render window: the longest stall of the GUI thread while the
// queue renders a 20-picture synthetic panorama, beside the same window left
// idle for as long (the baseline); and the rebuild of the queue view for 200
// queued items. Runs on Qt's offscreen platform unless a display is given.
#include "common/BenchSupport.h"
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
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr double Deg = M_PI / 180.0;

// A full sphere covered by 5 x 4 pictures of 320 x 240.
struct Panorama20
{
    PanoDef def{0};
    Panorama20()
    {
        const int cols = 5, rows = 4, w = 320, h = 240;
        const double yawStep = 360.0 / cols, pitchStep = 180.0 / rows;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const int i = r * cols + c;
                QImage img(w, h, QImage::Format_RGB32);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        img.setPixel(x, y, qRgb((x + i * 9) & 255, (y * 2) & 255, (i * 13) & 255));
                VoxTest::appendPicture(def, img, VoxBench::scratchPath(QStringLiteral("batch_%1.png").arg(i)),
                                       VoxTest::makeCamera(w, h, std::max(yawStep, pitchStep * 4 / 3) * 1.33 * Deg,
                                                           (-180.0 + (c + 0.5) * yawStep) * Deg,
                                                           (-90.0 + (r + 0.5) * pitchStep) * Deg, 0));
            }
        def.SetProjection(0);
        def.x_nMin = def.y_nMin = 0.0;
        def.x_nMax = def.y_nMax = 1.0;
        int mw = 0, mh = 0;
        def.GetMaxSize(mw, mh);
        def.nCols = def.panoWidth = mw;
        def.nRows = def.panoHeight = mh;
        def.render_folderTpl = VoxBench::scratchPath(QStringLiteral("batch_out"));
        def.render_filenameTpl = QStringLiteral("pano");
        def.render_fileType = QStringLiteral("tif");
        def.projectFile = VoxBench::scratchPath(QStringLiteral("batch.pano"));
        QDir().mkpath(def.render_folderTpl);
    }
};

// Longest gap between the ticks of a 1 ms timer while `running` holds.
template <class Pred> double longestStallMs(Pred running)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start(1);
    while (running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return worst / 1e6;
}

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
        const double stall = longestStallMs([&] { return !done || manager.isRunning(); });
        const double elapsed = clock.elapsed();
        QObject::disconnect(connection);
        state.PauseTiming();
        QElapsedTimer idle;
        idle.start();
        const double idleStall = longestStallMs([&] { return idle.elapsed() < elapsed; });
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

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VoxBench::start(argv);
    QApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
