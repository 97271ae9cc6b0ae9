// The panorama editor window and its central view on synthetic panoramas
// (pictures of 200 x 150 pixels on rows around the horizon):
//   PreviewStall     the longest gap of a 10 ms probe timer in the GUI thread
//                    while the controller computes five previews of 100
//                    pictures at 1600 pixels, the window open and showing
//                    every update (target under 50 ms); the previews' time
//                    is the iteration time
//   OptimiseStall    the same probe while the controller optimises a
//                    panorama of 100 pictures whose neighbours share
//                    control points (the real optimiser, then the preview),
//                    the window open with the colour anchors or the
//                    control-point links shown: "Optimize control points" twice, each
//                    run to its end (target under 50 ms); update_slots_ms:
//                    the longest answer of the window and its view to one
//                    of the controller's updates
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
//                    whole equirectangular output) from 20 pictures (200 x
//                    150, or 2000 x 1500 read reduced) with the
//                    default render settings (graph-cut seams, multiband), on
//                    its worker thread with 4 threads: the first render after
//                    a panorama change (seams cut) and one with the seams
//                    kept; beside it Hugin's nona remapping the same pictures
//                    to the same output size from the project exported in the
//                    Hugin form (a whole program run on 4 threads; nona
//                    remaps only, the quick preview also cuts and blends)
//   QuickPreviewStall  the longest gap of the GUI thread's 1 ms timer while
//                    the view (1600 x 800, quick preview on) computes the
//                    first render after a change and takes its result over
//                    (target under 50 ms)
//   PictureDrag      redraws a second while one picture of 50 is dragged
//                    through Pano::SetMouseTranslation at a 1600 x 800 view,
//                    the pointer moving at 60 Hz from a timer of the GUI
//                    thread: a redraw is a paint of the view that shows a
//                    newer state (on the processor: after the controller's
//                    preview of the move arrived; on the graphics card, in
//                    the OpenGL widget: after a move); target 20 a second.
//                    Hugin's fast preview cannot be driven without a
//                    desktop session, so beside it stands NonaDragFrame:
//                    Hugin's nona remapping the same 50 pictures to 1600 x
//                    800, the work one frame of a remapping preview does
//                    (a whole program run per frame). The processor's row
//                    also runs with the pointer at 4 Hz: a move during a
//                    pass lets it end and show, and the moves made meanwhile
//                    go into the next pass, so at 60 Hz the redraws follow
//                    the pass time (one_move_pass_ms). The first preview
//                    renderer of a process decides whether previews render
//                    on the graphics card (gpu_preview): run the graphics
//                    card's row alone (--benchmark_filter=PictureDrag/gpu:1)
// The GPU cases need an OpenGL context (a display, Mesa's llvmpipe here) and
// are skipped without one. Runs on Qt's offscreen platform unless a display
// is given.
#include "common/BenchSupport.h"
#include "common/GuiBench.h"
#include "common/SyntheticPano.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/tools/WHColor2.h"
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/tools/WHQuickPreview.h"
#include "Vistamer2/views/WPano5.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/preview/LayerDef.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace {

void noOptimiser(OptimizePanorama *optimizer) { optimizer->abortRequested = false; }

// Settings, application object and preview size for the editor.
struct EditorHost
{
    explicit EditorHost(int previewSize)
        : settings(VoxBench::scratchPath(QStringLiteral("editor.ini"))), app(&settings), previous(defaultPanoDatas)
    {
        setAppSettings(&settings);
        datas.preview_panoSize = previewSize;
        defaultPanoDatas = &datas;
    }
    ~EditorHost()
    {
        // Definitions made after this host copy the earlier defaults, not freed ones.
        defaultPanoDatas = previous;
        setAppSettings(nullptr);
    }
    SettingsManager settings;
    VistamerApp app;
    PanoDatas datas;
    PanoDatas *previous;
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

// Runs `work`, which turns the event loop itself, under a 10 ms probe timer
// of the GUI thread; the iteration's time is the work's. Returns the longest
// gap between the probe's ticks beyond its own period.
qint64 stallWhile(benchmark::State &state, const std::function<void()> &work)
{
    QElapsedTimer gap, total;
    gap.start();
    qint64 longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    probe.start(10);
    total.start();
    work();
    state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
    probe.stop();
    return longest - 10;
}

void BM_EditorPreviewStall(benchmark::State &state)
{
    EditorHost host(1600);
    auto pano = makePano(int(state.range(0)));
    auto *editor = new UIPanoEditor(pano.get());
    editor->show();
    QApplication::processEvents();
    qint64 worst = 0;
    for (auto _ : state)
        worst = std::max(worst, stallWhile(state, [&] {
                             for (int k = 0; k < 5; ++k)
                                 calculate(*pano);
                         }));
    state.counters["max_stall_ms"] = double(worst);
    delete editor;
    pano->wait();
}
BENCHMARK(BM_EditorPreviewStall)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Control points between every two pictures that overlap: a grid of points
// of one picture seen by the other through the cameras, moved by up to a
// pixel so the optimiser has something to do.
void linkOverlappingPictures(Pano &pano)
{
    std::vector<Camera> cameras;
    int W = 0, H = 0;
    {
        PanoLocker lock(&pano);
        cameras.assign(pano.definition->cameras.begin(), pano.definition->cameras.end());
        W = VoxBench::SyntheticW;
        H = VoxBench::SyntheticH;
    }
    for (size_t a = 0; a < cameras.size(); ++a)
        for (size_t b = a + 1; b < cameras.size(); ++b) {
            std::vector<std::array<double, 4>> found;
            for (int gy = 0; gy < 6; ++gy)
                for (int gx = 0; gx < 8; ++gx) {
                    const double u = (gx + 0.5) * W / 8.0, v = (gy + 0.5) * H / 6.0;
                    double lambda = 0, phi = 0, ub = 0, vb = 0;
                    cameras[a].ImageToSphere(u, v, lambda, phi);
                    cameras[b].SphereToImage(lambda, phi, ub, vb, true);
                    if (ub >= 0 && ub < W && vb >= 0 && vb < H)
                        found.push_back({u, v, ub + 0.5 * std::sin(u + v), vb + 0.5 * std::cos(u - v)});
                }
            if (found.size() < 8)
                continue;
            CMatch2D points(int(found.size()));
            for (size_t k = 0; k < found.size(); ++k) {
                // Row 0 holds the row of the point, row 1 its column.
                *points.points1.At(0, int(k)) = found[k][1];
                *points.points1.At(1, int(k)) = found[k][0];
                *points.points2.At(0, int(k)) = found[k][3];
                *points.points2.At(1, int(k)) = found[k][2];
            }
            pano.LinkSetControlPoints(int(a), int(b), points);
        }
}

void BM_EditorOptimiseStall(benchmark::State &state)
{
    EditorHost host(1600);
    auto pano = std::make_unique<Pano>(VoxBench::makeSyntheticPano(int(state.range(0))), 0);
    linkOverlappingPictures(*pano);
    calculate(*pano);
    state.counters["rms_start"] = pano->RMS();
    // Each request starts the controller, as the editor's threading manager does.
    QObject::connect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation);
    // The window's and the view's answers to an update, timed from a slot
    // connected before theirs to one connected after.
    QObject marks;
    QElapsedTimer slotClock;
    slotClock.start();
    qint64 slotsStart = 0, slotsLongest = 0;
    QObject::connect(pano.get(), &Pano::Updated, &marks, [&] { slotsStart = slotClock.nsecsElapsed(); });
    auto *editor = new UIPanoEditor(pano.get());
    QObject::connect(pano.get(), &Pano::Updated, &marks,
                     [&] { slotsLongest = std::max(slotsLongest, slotClock.nsecsElapsed() - slotsStart); });
    editor->show();
    QApplication::processEvents();
    // The tool shown over the view: 0 the colour anchors, 1 the control-point links.
    WLayer *tool = state.range(1) == 0 ? static_cast<WLayer *>(editor->findChild<WHColor2 *>())
                                       : static_cast<WLayer *>(editor->findChild<WHLinkEditor *>());
    if (!tool) {
        state.SkipWithError("the editor has no such tool");
        delete editor;
        return;
    }
    tool->GetAction()->trigger();
    QApplication::processEvents();
    state.counters["tool_on"] = tool->IsEnabled() ? 1 : 0;
    state.SetLabel(state.range(1) == 0 ? "anchors shown" : "control-point links shown");
    qint64 worst = 0;
    for (auto _ : state)
        worst = std::max(worst, stallWhile(state, [&] {
                             for (int k = 0; k < 2; ++k) {
                                 pano->CtrlPointOptimize();
                                 while (!pano->wait(5))
                                     QCoreApplication::processEvents();
                                 QCoreApplication::processEvents(); // the last update reaches the window
                             }
                         }));
    state.counters["max_stall_ms"] = double(worst);
    state.counters["rms"] = pano->RMS();
    state.counters["update_slots_ms"] = double(slotsLongest) / 1e6;
    delete editor;
    pano->wait();
}
BENCHMARK(BM_EditorOptimiseStall)->Args({100, 0})->Args({100, 1})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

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

// `width` x 3/4 `width` pictures: 200 (the panorama's full size is below the
// view's 1600 pixels) or 2000 (about ten times the view's size, read reduced).
PanoDef *quickPreviewPano(int width = VoxBench::SyntheticW)
{
    PanoDef *def = VoxBench::makeSyntheticPano(20, 0, width, width * 3 / 4);
    def->panoWidth = def->maxWidth = 1600;
    def->panoHeight = def->maxHeight = 800;
    return def;
}

// The quick preview's render and nona run on the same number of threads.
constexpr int kQuickPreviewThreads = 4;

void quickPreviewThreads()
{
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(512, kQuickPreviewThreads, 1);
    ZTools::setThreadCounts(kQuickPreviewThreads, kQuickPreviewThreads);
}

// Range 0: 0 the first render after a panorama change (the seams are cut in
// the uncropped first pass), 1 a render with the seams kept from the last one
// (a pan or a zoom); range 1: the pictures' width.
void BM_QuickPreview(benchmark::State &state)
{
    const bool again = state.range(0) != 0;
    quickPreviewThreads();
    EditorHost host(800);
    Pano pano(quickPreviewPano(int(state.range(1))), 0);
    ComputeWHQuickPreview worker;
    worker.pano = &pano;
    worker.rect = QRectF(0, 0, 1600, 800);
    worker.scale = 1.0f;
    if (again) {
        worker.start();
        worker.wait();
    }
    for (auto _ : state) {
        worker.seamsNeeded = !again;
        worker.start();
        worker.wait();
    }
    if (worker.target.width() != 1600)
        state.SkipWithError("the quick preview rendered nothing");
    state.counters["first_passes"] = worker.firstPasses.load();
}
BENCHMARK(BM_QuickPreview)
    ->ArgsProduct({{0, 1}, {VoxBench::SyntheticW, 2000}})
    ->ArgNames({"seams_kept", "picture_width"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The longest gap of the GUI thread's 1 ms timer while the view, shown with
// its quick preview on, has a render computed after a panorama change, up to
// the result drawn.
void BM_QuickPreviewStall(benchmark::State &state)
{
    quickPreviewThreads();
    EditorHost host(800);
    Pano pano(quickPreviewPano(), 0);
    WPano5 view(nullptr);
    auto *layer = new WHQuickPreview(&view);
    layer->SetPano(&pano);
    view.SetPano(&pano);
    view.resize(1600, 800);
    view.show();
    QApplication::processEvents();
    view.SetZoom(0, 1.0f);
    layer->SetEnabled(true);
    double worst = 0;
    for (auto _ : state) {
        layer->clearPreview();
        layer->panoUpdated();
        QElapsedTimer bound;
        bound.start();
        worst = std::max(worst, VoxBench::longestStallMs([&] {
            return (layer->Pixmap().isNull() || layer->Worker()->isRunning()) && bound.elapsed() < 120000;
        }));
    }
    if (layer->Pixmap().isNull())
        state.SkipWithError("the quick preview showed nothing");
    state.counters["max_stall_ms"] = worst;
}
BENCHMARK(BM_QuickPreviewStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Hugin's nona remapping `pictures` to the definition's output size, from
// the project exported in the Hugin form under the scratch name `name`: its
// remap-only output (one TIFF per picture) on the quick preview's threads.
// The exported "p" line names another size, and nona ends with status 0 also
// when it wrote nothing, so its first output is checked.
void timeNona(benchmark::State &state, PanoDef *pictures, const QString &name)
{
    std::unique_ptr<PanoDef> def(pictures);
    if (std::system("command -v nona > /dev/null 2>&1") != 0) {
        state.SkipWithError("nona is not installed");
        return;
    }
    const QString project = VoxBench::scratchPath(name + QStringLiteral(".pto"));
    QString error;
    if (!def->ExportPanoToolsScript(project, true, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    QFile file(project);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the exported project cannot be read");
        return;
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.replace(QRegularExpression(QStringLiteral("^p w\\d+ h\\d+"), QRegularExpression::MultilineOption),
                 QStringLiteral("p w%1 h%2").arg(def->panoWidth).arg(def->panoHeight));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        state.SkipWithError("the project cannot be written");
        return;
    }
    file.close();
    const QString prefix = VoxBench::scratchPath(QStringLiteral("nona_") + name + QLatin1Char('_'));
    const QString command = QStringLiteral("OMP_NUM_THREADS=%1 nona -m TIFF_m -o %2 %3 > /dev/null 2>&1")
                                .arg(kQuickPreviewThreads)
                                .arg(prefix, project);
    if (VoxBench::timeCommand(state, command, "nona failed") && !QFile::exists(prefix + QStringLiteral("0000.tif")))
        state.SkipWithError("nona wrote no picture");
}
void BM_NonaSameArea(benchmark::State &state)
{
    timeNona(state, quickPreviewPano(int(state.range(0))), QStringLiteral("quick%1").arg(state.range(0)));
}
BENCHMARK(BM_NonaSameArea)
    ->Arg(VoxBench::SyntheticW)
    ->Arg(2000)
    ->ArgName("picture_width")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

bool openGL()
{
    QOpenGLContext probe;
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || !probe.create())
        return false;
    static ZGL *gl = ZGL::Create();
    return gl != nullptr;
}

// The pictures' boxes from the preview, as the editor hands them over.
void addPreviewPieces(WPano5 &view, Pano &pano)
{
    PanoLocker lock(&pano);
    for (const LayerDef &layer : pano.layers) {
        QVector<QRectF> boxes;
        for (const LayerRect &r : layer.rects)
            boxes.append(QRectF(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0));
        view.AddPreviewPiece(QPixmap(), QRectF(layer.x, layer.y, layer.width, layer.height), 0, 0, boxes);
    }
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

// The view shown at 1600 x `height`, its window exposed (one not yet
// exposed paints nothing: the display maps it a little later).
void showView(CountingView &view, int height = 1000)
{
    view.show();
    view.resize(1600 + view.width() - view.ViewWidget()->width(), height + view.height() - view.ViewWidget()->height());
    waitExposed(view);
}

// The view on the panorama as the editor shows it, with the pictures' boxes
// from the preview.
void bindView(CountingView &view, Pano *pano)
{
    view.SetPano(pano);
    view.OnPanoUpdated();
    addPreviewPieces(view, *pano);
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

// Mode 0 the processor, 1 the graphics card inside the OpenGL widget; the
// pointer's period in ms (16: 60 Hz).
void BM_PictureDrag(benchmark::State &state)
{
    const int mode = int(state.range(0)), period = int(state.range(1));
    if (mode != 0 && !openGL()) {
        state.SkipWithError("no OpenGL context (run with a display)");
        return;
    }
    EditorHost host(1600);
    DrawingMode drawing(mode != 0 ? 2 : 0); // before the controller: its preview path follows the switch
    auto pano = makePano(50);
    calculate(*pano);
    // Each move asks the controller for a preview, as the editor's threading
    // manager does.
    QObject::connect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation);
    int W = 0, H = 0;
    {
        PanoLocker lock(pano.get());
        W = pano->definition->panoWidth;
        H = pano->definition->panoHeight;
    }
    {
        CountingView view;
        showView(view, 800);
        bindView(view, pano.get());
        for (int i = 0; i < 50; ++i) { // textures arrive in the background
            view.ViewWidget()->repaint();
            QApplication::processEvents();
        }
        bool fresh = false;
        int frames = 0, moves = 0, updates = 0;
        struct PaintCounter : QObject
        {
            std::function<void()> painted;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    painted();
                return false;
            }
        } counter;
        counter.painted = [&] {
            if (fresh)
                ++frames;
            fresh = false;
        };
        view.ViewWidget()->installEventFilter(&counter);
        int passes = 0;
        QObject::connect(pano.get(), &Pano::PreviewRenderDone, &counter, [&] { ++passes; });
        QObject::connect(pano.get(), &Pano::Updated, &counter, [&] {
            ++updates;
            if (mode == 0)
                fresh = true;
        });
        const QVector<int> dragged{25};
        QTimer mouse;
        mouse.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mouse, &QTimer::timeout, [&] {
            // Back and forth over a third of the plane's width, around its middle row.
            const double t = (moves++ % 120) / 120.0;
            const double x = W * (0.35 + 0.3 * (t < 0.5 ? 2 * t : 2 - 2 * t));
            pano->SetMouseTranslation(dragged, float(x), float(H * 0.5));
            view.UpdateView(); // the move tool's repaint
            if (mode != 0)
                fresh = true;
        });
        if (mode == 0) {
            // One move alone: the time of the controller's pass that answers it.
            QElapsedTimer one;
            one.start();
            pano->SetMouseTranslation(dragged, float(W * 0.4), float(H * 0.5));
            while (passes == 0 && one.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            state.counters["one_move_pass_ms"] = double(one.elapsed());
        }
        for (auto _ : state) {
            frames = moves = updates = 0;
            QElapsedTimer clock;
            clock.start();
            mouse.start(period);
            QEventLoop loop;
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            loop.exec();
            mouse.stop();
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            state.SetIterationTime(seconds);
            state.counters["redraws_per_s"] = frames / seconds;
            state.counters["moves_per_s"] = moves / seconds;
            state.counters["updates_per_s"] = updates / seconds;
            state.counters["gpu_preview"] = pano->gpuPreview;
        }
        view.ViewWidget()->removeEventFilter(&counter);
        QObject::disconnect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation);
        pano->wait();
        QApplication::processEvents();
    }
    pano->wait();
}
BENCHMARK(BM_PictureDrag)
    ->Args({0, 16})
    ->Args({0, 250})
    ->Args({1, 16})
    ->ArgNames({"gpu", "pointer_ms"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_NonaDragFrame(benchmark::State &state)
{
    PanoDef *def = VoxBench::makeSyntheticPano(50);
    def->panoWidth = def->maxWidth = 1600;
    def->panoHeight = def->maxHeight = 800;
    timeNona(state, def, QStringLiteral("drag"));
}
BENCHMARK(BM_NonaDragFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
