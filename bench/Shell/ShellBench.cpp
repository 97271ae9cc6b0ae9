// The main window's responsiveness: the longest pause of the GUI thread
// (between ticks of a 10 ms timer) while the photographs of
// ../shared/data/arches are imported and detected with the window up, and
// while five panoramas preview and one renders (target: under 50 ms each),
// beside the same window idle; one panorama card refresh with a 2000 x 1000
// preview (target: under 5 ms), beside the bare scaling of that picture; the
// return of OpenProjects for a project of 500 pictures (target: under 50 ms,
// only the picture list is read on the GUI thread).
#include "common/GuiBench.h"
#include "common/BenchSupport.h"
#include "common/SyntheticPano.h"

#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/panos/UIPano.h"
#include "Vistamer2/panos/UIPanosView.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelResources.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "ZTools/ZSystemInfo.h"
#include "Zui/Zui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The application with its managers and main window, shown.
struct Shell
{
    Shell()
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        QFile::remove(VoxBench::scratchPath(QStringLiteral("shell.ini")));
        settings = std::make_unique<SettingsManager>(VoxBench::scratchPath(QStringLiteral("shell.ini")));
        setAppSettings(settings.get());
        app = std::make_unique<VistamerApp>(settings.get());
        app->createManagers();
        app->createMainWindow();
        // The image memory and scratch folders of this machine, as the start-up sets them.
        KernelResourceSettings resources;
        resources.scratchPrefix = VistamerApp::productName();
        resources.tempFolderPath = VoxBench::scratch().path();
        resources.defaultCacheBytes = qint64(ZSystemInfo::defaultCacheSize());
        configureKernelResources(resources);
        VistamerApp::mainWindow()->resize(1200, 800);
        VistamerApp::mainWindow()->show();
        QApplication::processEvents();
    }
    ~Shell()
    {
        app.reset();
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }
    UIPanosView *panos() const { return VistamerApp::mainWindow()->panosView(); }
    // Serves events until `done` or `limitMs`; false on the limit.
    static bool serveUntil(const std::function<bool()> &done, int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > limitMs)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    static bool idle(UIPanosView *view)
    {
        for (UIPano *card : view->Cards())
            if (card->IsBusy())
                return false;
        return true;
    }
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<VistamerApp> app;
};

// The longest interval between the ticks of a 10 ms timer, in ms.
struct GapMeter
{
    GapMeter()
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start(10);
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
};

// The baseline: the same window with nothing running for 5 s (on a loaded
// machine the GUI thread also waits for a core).
void BM_GuiGapIdle(benchmark::State &state)
{
    Shell shell;
    for (auto _ : state) {
        GapMeter gaps;
        QElapsedTimer clock;
        clock.start();
        Shell::serveUntil([&] { return clock.elapsed() > 5000; }, 6000);
        state.SetIterationTime(double(gaps.clock.elapsed()) / 1000.0);
        state.counters["longest_gap_ms"] = double(gaps.longest);
    }
}
BENCHMARK(BM_GuiGapIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_GuiGapWhileArchesImportAndDetect(benchmark::State &state)
{
    const QString source = VoxBench::sharedFile(QStringLiteral("arches/SOURCE.txt"));
    if (VoxBench::missingFixture(state, source, QStringLiteral("arches/SOURCE.txt")))
        return;
    const QString folder = QFileInfo(source).absolutePath();
    Shell shell;
    for (auto _ : state) {
        GapMeter gaps;
        GroupsManager *groups = VistamerApp::groupsManager();
        ThreadingManager *threading = VistamerApp::threadingManager();
        groups->OpenFolders({folder});
        // The import, then the detection of every group it made.
        Shell::serveUntil([&] { return !groups->isRunning() && !groups->Groups().empty(); }, 600000);
        for (Group *group : groups->Groups())
            threading->StartDetection(group);
        const bool done = Shell::serveUntil(
            [&] {
                return !VistamerApp::groupsManager()->isRunning() && !VistamerApp::threadingManager()->IsDetecting()
                    && VistamerApp::threadingManager()->PreviewQueue().isEmpty() && Shell::idle(shell.panos());
            },
            600000);
        state.SetIterationTime(double(gaps.clock.elapsed()) / 1000.0);
        state.counters["longest_gap_ms"] = double(gaps.longest);
        state.counters["panoramas"] = double(shell.panos()->Cards().size());
        if (!done)
            state.SkipWithError("the import and detection did not end within 10 minutes");
    }
}
BENCHMARK(BM_GuiGapWhileArchesImportAndDetect)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_GuiGapWhileFivePreviewAndOneRenders(benchmark::State &state)
{
    Shell shell;
    // A render failure is reported here rather than in the batch window's box.
    RendersManager *renders = VistamerApp::rendersManager();
    QObject::disconnect(&renders->connector, nullptr, nullptr, nullptr);
    QString failure;
    QObject::connect(&renders->connector, &ZMessageConnector::errorMessage, [&](const QString &e) { failure = e; });
    for (auto _ : state) {
        // The definitions (and their pictures) are made before the clock starts.
        QList<PanoDef *> defs;
        for (int i = 0; i < 5; ++i) {
            PanoDef *def = VoxBench::makeSyntheticPano(20, 20 * i);
            def->projectFile = VoxBench::scratchPath(QStringLiteral("five%1.pano").arg(i));
            defs << def;
        }
        // The first one is also rendered, at full size, into the scratch folder.
        PanoDef *rendered = defs[0];
        rendered->SetProjection(0);
        rendered->x_nMin = rendered->y_nMin = 0.0;
        rendered->x_nMax = rendered->y_nMax = 1.0;
        int w = 0, h = 0;
        rendered->GetMaxSize(w, h);
        rendered->nCols = rendered->panoWidth = w;
        rendered->nRows = rendered->panoHeight = h;
        rendered->render_folderTpl = VoxBench::scratchPath(QStringLiteral("render_out"));
        QDir().mkpath(rendered->render_folderTpl);
        rendered->render_filenameTpl = QStringLiteral("pano");
        rendered->render_fileType = QStringLiteral("tif");
        GapMeter gaps;
        renders->Render(rendered);
        for (PanoDef *def : defs)
            VistamerApp::panosManager()->CreatePano(def);
        const bool done = Shell::serveUntil(
            [&] {
                return VistamerApp::threadingManager()->PreviewQueue().isEmpty() && Shell::idle(shell.panos())
                    && !VistamerApp::rendersManager()->isRunning();
            },
            300000);
        state.SetIterationTime(double(gaps.clock.elapsed()) / 1000.0);
        state.counters["longest_gap_ms"] = double(gaps.longest);
        if (!failure.isEmpty())
            state.SkipWithError(failure.toUtf8().constData());
        else if (!done)
            state.SkipWithError("the previews and the render did not end within 5 minutes");
    }
}
BENCHMARK(BM_GuiGapWhileFivePreviewAndOneRenders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A card whose controller holds a 2000 x 1000 preview.
UIPano *cardWithLargePreview(Shell &shell)
{
    VistamerApp::panosManager()->CreatePano(VoxBench::makeSyntheticPano(6));
    UIPano *card = shell.panos()->Cards().value(0);
    if (!card || !Shell::serveUntil([&] { return !card->IsBusy(); }, 60000))
        return nullptr;
    QImage preview(2000, 1000, QImage::Format_RGB32);
    preview.fill(qRgb(90, 120, 200));
    {
        PanoLocker lock(card->pano());
        card->pano()->previewImage = preview;
    }
    return card;
}

void BM_CardRefresh(benchmark::State &state)
{
    Shell shell;
    UIPano *card = cardWithLargePreview(shell);
    if (!card) {
        state.SkipWithError("the card's first preview did not end");
        return;
    }
    for (auto _ : state)
        QMetaObject::invokeMethod(card, "OnPanoUpdated", Qt::DirectConnection);
}
BENCHMARK(BM_CardRefresh)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The baseline: the bare scaling of the same picture to the card's label.
void BM_ScalePreviewOnly(benchmark::State &state)
{
    Shell shell;
    UIPano *card = cardWithLargePreview(shell);
    if (!card) {
        state.SkipWithError("the card's first preview did not end");
        return;
    }
    const QSize label = card->findChild<QLabel *>(QStringLiteral("m_lbPreview"))->size();
    QImage preview(2000, 1000, QImage::Format_RGB32);
    preview.fill(qRgb(90, 120, 200));
    for (auto _ : state)
        benchmark::DoNotOptimize(preview.scaled(label, Qt::KeepAspectRatio, Qt::FastTransformation));
}
BENCHMARK(BM_ScalePreviewOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_OpenProjects500Pictures(benchmark::State &state)
{
    Shell shell;
    PanoDef *def = VoxBench::makeSyntheticPano(500);
    const QString project = VoxBench::scratchPath(QStringLiteral("p500.pano"));
    QString error;
    const bool saved = def->SaveProject(project, false, &error);
    delete def;
    if (!saved) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    // Only the return to the event loop is timed: the reading is the
    // panoramas thread's, and the definitions it reads are dropped here
    // rather than opened (a 500-picture preview is not this measure).
    PanosManager *panos = VistamerApp::panosManager();
    QObject::disconnect(panos, &PanosManager::panoramaLoaded, nullptr, nullptr);
    QObject::connect(panos, &PanosManager::panoramaLoaded, [](PanoDef *pd) { delete pd; });
    for (auto _ : state) {
        VistamerApp::mainWindow()->OpenProjects({project});
        state.PauseTiming();
        panos->OnAbort();
        panos->wait();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenProjects500Pictures)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
