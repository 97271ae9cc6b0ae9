// The panorama editor window and its central view on synthetic panoramas
// (pictures of 200 x 150 pixels on rows around the horizon):
//   PreviewStall     the longest gap of a 10 ms probe timer in the GUI thread
//                    while the controller computes five previews of 100
//                    pictures at 1600 pixels, the window open and showing
//                    every update (target under 50 ms); the previews' time
//                    is the iteration time
//   OnPanoUpdated    the window's refresh after a panorama change: items of
//                    every tool and the view's picture entries, for 100 and
//                    500 pictures (target under 50 ms at 500)
//   ViewPaint        paints of the central view at 1600 x 1000, for 20 and
//                    100 pictures, drawn by the processor (the preview image,
//                    target 60 frames a second), on the graphics card inside
//                    the OpenGL widget (target 20 at 20 pictures) and
//                    offscreen with read-back, each picture drawn over the
//                    boxes its preview gave it; "fps" is the counter
//   ViewTextureStall the longest gap of a 1 ms probe timer in the GUI thread
//                    from the central view's first paint (graphics card,
//                    inside the OpenGL widget) until its 20 or 100 picture
//                    textures are loaded (target under 50 ms)
//   LayersUpdateTree the Layers panel's refresh for 500 and 2000 pictures, in
//                    place (names and count of the layers unchanged) and as a
//                    full rebuild (a layer renamed each time); target under
//                    30 ms in place at 500
//   QuickPreview     the quick preview's render of a 1600 x 800 area (the
//                    whole equirectangular output) from 20 pictures, on its
//                    worker thread; beside it Hugin's nona remapping the same
//                    pictures to the same output size from the project
//                    exported in the Hugin form (a whole program run; nona
//                    remaps only, the quick preview also blends)
// The GPU cases need an OpenGL context (a display, Mesa's llvmpipe here) and
// are skipped without one. Runs on Qt's offscreen platform unless a display
// is given.
#include "common/BenchSupport.h"
#include "common/GuiBench.h"
#include "common/SyntheticPano.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/editor/SelectionManager.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/tools/WHQuickPreview.h"
#include "Vistamer2/views/WPano5.h"
#include "ZTools/ZPoolMemManager.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/preview/LayerDef.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

void noOptimiser(OptimizePanorama *optimizer) { optimizer->abortRequested = false; }

// Settings, application object and preview size for the editor.
struct EditorHost
{
    explicit EditorHost(int previewSize)
        : settings(VoxBench::scratchPath(QStringLiteral("editor.ini"))), app(&settings)
    {
        setAppSettings(&settings);
        datas.preview_panoSize = previewSize;
        defaultPanoDatas = &datas;
    }
    ~EditorHost() { setAppSettings(nullptr); }
    SettingsManager settings;
    VistamerApp app;
    PanoDatas datas;
};

std::unique_ptr<Pano> makePano(int n)
{
    auto pano = std::make_unique<Pano>(VoxBench::makeSyntheticPano(n), 0);
    pano->OptimizationSetValidator(&noOptimiser);
    return pano;
}

// One calculation to its end, the GUI thread's events flowing.
void calculate(Pano &pano)
{
    pano.StartCalculation();
    while (!pano.wait(5))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void BM_EditorPreviewStall(benchmark::State &state)
{
    EditorHost host(1600);
    auto pano = makePano(int(state.range(0)));
    auto *editor = new UIPanoEditor(pano.get());
    editor->show();
    QApplication::processEvents();
    qint64 worst = 0;
    for (auto _ : state) {
        QElapsedTimer gap, total;
        gap.start();
        qint64 longest = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.restart());
        });
        probe.start(10);
        total.start();
        for (int k = 0; k < 5; ++k)
            calculate(*pano);
        state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
        probe.stop();
        // The probe's own period is not a stall.
        worst = std::max(worst, longest - 10);
    }
    state.counters["max_stall_ms"] = double(worst);
    delete editor;
    pano->wait();
}
BENCHMARK(BM_EditorPreviewStall)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_EditorOnPanoUpdated(benchmark::State &state)
{
    EditorHost host(800);
    auto pano = makePano(int(state.range(0)));
    calculate(*pano); // the preview records the refresh reads
    UIPanoEditor editor(pano.get());
    for (auto _ : state)
        editor.OnPanoUpdated();
    pano->wait();
}
BENCHMARK(BM_EditorOnPanoUpdated)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_LayersUpdateTree(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool full = state.range(1) != 0;
    EditorHost host(800);
    auto pano = std::make_unique<Pano>(VoxBench::makeSyntheticPano(n), 0);
    SelectionManager selection;
    UILayer panel(&selection, nullptr);
    panel.SetPano(pano.get());
    panel.UpdateTree();
    int k = 0;
    for (auto _ : state) {
        if (full) {
            state.PauseTiming();
            PanoLocker lock(pano.get());
            pano->definition->layers[0].name = QStringLiteral("Layer %1").arg(++k);
            state.ResumeTiming();
        }
        panel.UpdateTree();
    }
}
BENCHMARK(BM_LayersUpdateTree)
    ->ArgsProduct({{500, 2000}, {0, 1}})
    ->ArgNames({"pictures", "rebuild"})
    ->Unit(benchmark::kMillisecond);

PanoDef *quickPreviewPano()
{
    PanoDef *def = VoxBench::makeSyntheticPano(20);
    def->panoWidth = def->maxWidth = 1600;
    def->panoHeight = def->maxHeight = 800;
    return def;
}

void BM_QuickPreview(benchmark::State &state)
{
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(512, 8, 1);
    EditorHost host(800);
    Pano pano(quickPreviewPano(), 0);
    ComputeWHQuickPreview worker;
    worker.pano = &pano;
    worker.rect = QRectF(0, 0, 1600, 800);
    worker.scale = 1.0f;
    for (auto _ : state) {
        worker.start();
        worker.wait();
    }
    if (worker.target.width() != 1600)
        state.SkipWithError("the quick preview rendered nothing");
}
BENCHMARK(BM_QuickPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NonaSameArea(benchmark::State &state)
{
    if (std::system("command -v nona > /dev/null 2>&1") != 0) {
        state.SkipWithError("nona is not installed");
        return;
    }
    std::unique_ptr<PanoDef> def(quickPreviewPano());
    const QString project = VoxBench::scratchPath(QStringLiteral("quick.pto"));
    QString error;
    if (!def->ExportPanoToolsScript(project, true, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QString command = QStringLiteral("nona -o %1 %2 > /dev/null 2>&1")
                                .arg(VoxBench::scratchPath(QStringLiteral("nona_out")), project);
    VoxBench::timeCommand(state, command, "nona failed");
}
BENCHMARK(BM_NonaSameArea)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

bool openGL()
{
    QOpenGLContext probe;
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || !probe.create())
        return false;
    static ZGL *gl = ZGL::Create();
    return gl != nullptr;
}

// The view counting the frames it really draws.
struct CountingView : WPano5
{
    CountingView() : WPano5(nullptr) {}
    void PaintImage(WLPaintEvent *e) override
    {
        WPano5::PaintImage(e);
        painted += Mode() != GpuFast ? 1 : 0;
    }
    void PaintGL(WLPaintEvent *e) override
    {
        WPano5::PaintGL(e);
        painted += Mode() == GpuFast ? 1 : 0;
    }
    int painted = 0;
};

void waitExposed(QWidget &widget)
{
    QElapsedTimer clock;
    clock.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The view shown at 1600 x 1000, its window exposed (one not yet exposed
// paints nothing: the display maps it a little later).
void showView(CountingView &view)
{
    view.show();
    view.resize(1600 + view.width() - view.ViewWidget()->width(), 1000 + view.height() - view.ViewWidget()->height());
    waitExposed(view);
}

// The view on the panorama as the editor shows it, with the pictures' boxes
// from the preview.
void bindView(CountingView &view, Pano *pano)
{
    view.SetPano(pano);
    view.OnPanoUpdated();
    {
        // The pictures' boxes from the preview, as the editor hands them over.
        PanoLocker lock(pano);
        for (const LayerDef &layer : pano->layers) {
            QVector<QRectF> boxes;
            for (const LayerRect &r : layer.rects)
                boxes.append(QRectF(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0));
            view.AddPreviewPiece(QPixmap(), QRectF(layer.x, layer.y, layer.width, layer.height), 0, 0, boxes);
        }
    }
    view.SetZoom(1, 1.0f);
}

// The kernel's drawing mode for one benchmark: 0 the processor, 1 the
// graphics card offscreen, 2 inside the OpenGL widget (with a texture manager
// of its own).
struct DrawingMode
{
    explicit DrawingMode(int mode) : saved(kernelParameters), gpu(mode != 0)
    {
        local.gpuEnabled = gpu ? 1 : 0;
        local.gpuFastRender = mode == 2;
        kernelParameters = &local;
        if (gpu)
            ZGLTexMgr::SetInstance(new ZGLTexMgr(false, false));
    }
    ~DrawingMode()
    {
        if (gpu)
            ZGLTexMgr::SetInstance(nullptr);
        kernelParameters = saved;
    }
    KernelParameters local;
    KernelParameters *saved;
    bool gpu;
};

// Mode 0 the processor, 1 the graphics card offscreen, 2 inside the OpenGL widget.
void BM_ViewPaint(benchmark::State &state)
{
    const int mode = int(state.range(0)), n = int(state.range(1));
    if (mode != 0 && !openGL()) {
        state.SkipWithError("no OpenGL context (run with a display)");
        return;
    }
    EditorHost host(1600);
    auto pano = makePano(n);
    calculate(*pano); // on the processor: the preview image and its records
    {
        DrawingMode drawing(mode);
        CountingView view;
        showView(view);
        bindView(view, pano.get());
        // Textures arrive in the background: paint until they settle.
        for (int i = 0; i < 50; ++i) {
            view.ViewWidget()->repaint();
            QApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        view.painted = 0;
        for (auto _ : state) {
            // The events let an update the widget deferred reach the screen.
            view.ViewWidget()->repaint();
            QApplication::processEvents();
        }
        // Frames really drawn (a repaint the window system defers draws nothing).
        state.counters["fps"] = view.painted / (double(clock.nsecsElapsed()) / 1e9);
        state.counters["width"] = view.ViewWidget()->width();
    }
    pano->wait();
}
BENCHMARK(BM_ViewPaint)
    ->ArgsProduct({{0, 1, 2}, {20, 100}})
    ->ArgNames({"mode", "pictures"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The longest stall of the GUI thread from the view's first paint until the
// texture manager has loaded every picture texture it asked for (its thread
// ends) and the view has repainted for the last delivery, in the fast mode.
// The iteration time is that span plus the 300 ms of quiet that end it.
void BM_ViewTextureStall(benchmark::State &state)
{
    const int n = int(state.range(0));
    if (!openGL()) {
        state.SkipWithError("no OpenGL context (run with a display)");
        return;
    }
    EditorHost host(1600);
    auto pano = makePano(n);
    calculate(*pano);
    double worst = 0;
    int painted = 0;
    for (auto _ : state) {
        DrawingMode drawing(2);
        CountingView view;
        showView(view);
        bindView(view, pano.get());
        view.painted = 0;
        ZGLTexMgr *manager = ZGLTexMgr::instance();
        QElapsedTimer clock;
        clock.start();
        view.ViewWidget()->update();
        // Until the loader ended and no paint came for 300 ms (the repaints
        // after the last deliveries are part of it).
        QElapsedTimer quiet;
        quiet.start();
        int seen = 0;
        worst = std::max(worst, VoxBench::longestStallMs([&] {
            if (view.painted != seen) {
                seen = view.painted;
                quiet.restart();
            }
            const bool loading = seen == 0 || manager->isRunning() || quiet.elapsed() < 300;
            return loading && clock.elapsed() < 60000;
        }));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        painted += view.painted;
    }
    state.counters["max_stall_ms"] = worst;
    state.counters["frames"] = double(painted) / double(state.iterations());
    pano->wait();
}
BENCHMARK(BM_ViewTextureStall)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VoxBench::start(argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int result = VoxBench::run(argc, argv);
    return result;
}
