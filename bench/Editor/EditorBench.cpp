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

#include <algorithm>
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

// nona writes one remapped TIFF per picture (its remap-only output), at the
// quick preview's size: the project's exported "p" line names another size.
void BM_NonaSameArea(benchmark::State &state)
{
    if (std::system("command -v nona > /dev/null 2>&1") != 0) {
        state.SkipWithError("nona is not installed");
        return;
    }
    std::unique_ptr<PanoDef> def(quickPreviewPano(int(state.range(0))));
    const QString project = VoxBench::scratchPath(QStringLiteral("quick.pto"));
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
    // nona ends with status 0 also when it wrote nothing: its first output is checked.
    const QString prefix = VoxBench::scratchPath(QStringLiteral("nona_out%1_").arg(state.range(0)));
    const QString command = QStringLiteral("OMP_NUM_THREADS=%1 nona -m TIFF_m -o %2 %3 > /dev/null 2>&1")
                                .arg(kQuickPreviewThreads)
                                .arg(prefix, project);
    if (VoxBench::timeCommand(state, command, "nona failed") && !QFile::exists(prefix + QStringLiteral("0000.tif")))
        state.SkipWithError("nona wrote no picture");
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
    KernelParameters local;
    KernelParameters *saved = kernelParameters;
    local.gpuEnabled = mode != 0 ? 1 : 0;
    local.gpuFastRender = mode == 2;
    kernelParameters = &local;
    if (mode != 0)
        ZGLTexMgr::SetInstance(new ZGLTexMgr(false, false));
    {
        WPano5 view(nullptr);
        view.SetPano(pano.get());
        view.show();
        view.resize(1600 + view.width() - view.ViewWidget()->width(), 1000 + view.height() - view.ViewWidget()->height());
        QApplication::processEvents();
        view.OnPanoUpdated();
        {
            // The pictures' boxes from the preview, as the editor hands them over.
            PanoLocker lock(pano.get());
            for (const LayerDef &layer : pano->layers) {
                QVector<QRectF> boxes;
                for (const LayerRect &r : layer.rects)
                    boxes.append(QRectF(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0));
                view.AddPreviewPiece(QPixmap(), QRectF(layer.x, layer.y, layer.width, layer.height), 0, 0, boxes);
            }
        }
        view.SetZoom(1, 1.0f);
        // Textures arrive in the background: paint until they settle.
        for (int i = 0; i < 50; ++i) {
            view.ViewWidget()->repaint();
            QApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        int frames = 0;
        for (auto _ : state) {
            view.ViewWidget()->repaint();
            ++frames;
        }
        state.counters["fps"] = frames / (double(clock.nsecsElapsed()) / 1e9);
        state.counters["width"] = view.ViewWidget()->width();
    }
    if (mode != 0)
        ZGLTexMgr::SetInstance(nullptr);
    kernelParameters = saved;
    pano->wait();
}
BENCHMARK(BM_ViewPaint)
    ->ArgsProduct({{0, 1, 2}, {20, 100}})
    ->ArgNames({"mode", "pictures"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
