// The graphics-card paths beside their processor twins, in one run: the warp
// of a 2000 x 1500 8-bit picture (60 degrees across, turned 10 degrees right
// and 5 up) into a 1500 x 1000 rectilinear piece with bicubic interpolation,
// on the card and on the processor (1 and all threads); and the preview of
// three 1200 x 900 pictures (a 3200 x 1600 panorama, 800 pixels wide) drawn
// in real time on the card and assembled from pieces on the processor.
// Output megapixels per second. Under a software renderer (Mesa llvmpipe)
// the card's figures are a regression baseline only.
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "common/BenchSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

constexpr int SrcW = 2000, SrcH = 1500, OutW = 1500, OutH = 1000;
constexpr double Deg = M_PI / 180.0;

int allThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void configure(int threads)
{
    ZPoolMemManager::instance()->configure(512, threads, 0);
    ZTools::setThreadCounts(threads, threads);
}

// Threads of the run (range 0, 0 = all) set up; 0, with the benchmark
// skipped, when the card is asked for and no OpenGL can be had.
int prepare(benchmark::State &state, bool gpu)
{
    QString why;
    if (gpu && !ZGL::Create(&why)) {
        state.SkipWithError(qPrintable(QStringLiteral("no OpenGL: ") + why));
        return 0;
    }
    const int threads = state.range(0) == 0 ? allThreads() : int(state.range(0));
    configure(threads);
    return threads;
}

Camera camera(int w, int h, double fov, double yaw, double pitch)
{
    Camera c;
    c.lens = LensModel_standard;
    c.cx = w / 2.0;
    c.cy = h / 2.0;
    c.radius = std::sqrt(double(w) * w + double(h) * h) / 2.0;
    c.f = (w / 2.0) / std::tan(fov / 2 * Deg);
    c.rotation = RotationFromYawPitchRoll(yaw * Deg, pitch * Deg, 0);
    c.Update(0);
    return c;
}

std::unique_ptr<PanoDef> warpDef()
{
    auto def = std::make_unique<PanoDef>(0);
    def->SetProjection(2);
    def->panoWidth = OutW;
    def->panoHeight = OutH;
    def->x_nMin = 0.42;
    def->x_nMax = 0.58;
    def->y_nMin = 0.42;
    def->y_nMax = 0.58;
    def->render_fileDepth = 8;
    def->cameras.append(camera(SrcW, SrcH, 60, 10, 5));
    def->colorTrfs.append(ColorTrf());
    QSharedPointer<ImageDef> image(new ImageDef);
    image->width = SrcW;
    image->height = SrcH;
    def->images.append(image);
    return def;
}

ZImage warpSource()
{
    ZImage img(SrcW, SrcH, ZImage::RGB, 8, true);
    for (int y = 0; y < SrcH; ++y)
        for (int x = 0; x < SrcW; ++x)
            for (int c = 0; c < 3; ++c)
                img.PixelAddress(x, y)[c] = uint8_t((x * 7 + y * 13 + c * 50 + ((x * y) >> 5)) & 255);
    return img;
}

// Range 0: threads (0 = all; ignored on the card); the card when `gpu`.
void BM_Warp(benchmark::State &state, bool gpu)
{
    const int threads = prepare(state, gpu);
    if (threads == 0)
        return;
    auto def = warpDef();
    ZImage src = warpSource();
    RenderPiece piece;
    piece.xMax = OutW - 1;
    piece.yMax = OutH - 1;
    def->PanoXYToXYn(-0.5, -0.5, piece.xnMin, piece.ynMin);
    def->PanoXYToXYn(OutW - 0.5, OutH - 0.5, piece.xnMax, piece.ynMax);
    piece.id_image = 0;
    RenderPatch patch;
    patch.image = new ZImageCached(OutW, OutH, GFL_RGBA, 8);
    gpuWarpEnabled.store(gpu);
    auto once = [&] {
        piece.valid = true;
        return InterpolatorZicDispatch(def.get(), &src, &piece, &patch, QPoint(0, 0), nullptr, false, 2, true, false,
                                       false, false, 0);
    };
    if (!once()) {
        state.SkipWithError("nothing warped");
    } else {
        for (auto _ : state) {
            once();
            benchmark::ClobberMemory();
        }
    }
    gpuWarpEnabled.store(false);
    patch.Release();
    state.counters["threads"] = gpu ? 0 : threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(double(OutW) * OutH * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Three pictures in files of the scratch folder.
void previewDef(PanoDef &def)
{
    def.maxWidth = 3200;
    def.maxHeight = 1600;
    def.panoWidth = 3200;
    def.panoHeight = 1600;
    // The viewpoint step keeps the whole equirectangular plane.
    def.projection = 0;
    def.fitMode() = 0;
    def.layer_groupMode = 0;
    def.layers.resize(1);
    for (int i = 0; i < 3; ++i) {
        const QString path = VoxBench::scratchPath(QStringLiteral("preview%1.png").arg(i));
        if (!QFileInfo(path).isFile()) {
            QImage img(1200, 900, QImage::Format_RGB32);
            for (int y = 0; y < 900; ++y)
                for (int x = 0; x < 1200; ++x)
                    img.setPixel(x, y, qRgb((x / 5 + 40 * i) & 255, (y / 4) & 255, (x + y) / 9 & 255));
            img.save(path);
        }
        QSharedPointer<ImageDef> image(new ImageDef);
        image->path = path;
        image->width = 1200;
        image->height = 900;
        image->bitsPerComponent = 8;
        image->components = 3;
        def.images.append(image);
        def.cameras.append(camera(1200, 900, 60, (i - 1) * 40, 0));
        def.colorTrfs.append(ColorTrf());
        def.layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
    }
}

// Range 0: threads of the pieces path (0 = all); the card when `gpu`.
void BM_Preview(benchmark::State &state, bool gpu)
{
    const int threads = prepare(state, gpu);
    if (threads == 0)
        return;
    PanoDef def(0);
    previewDef(def);
    std::unique_ptr<ZGLContext> context;
    std::unique_ptr<ZGLContextLocker> current;
    std::unique_ptr<ZGLProgram20> layer, normalize;
    CRenderPreview renderer(&def);
    if (gpu) {
        context.reset(ZGL::instance()->CreateSharedContext());
        current.reset(new ZGLContextLocker(context.get()));
        layer.reset(ZGL::GetProgram(QStringLiteral("LayerBlend")));
        normalize.reset(ZGL::GetProgram(QStringLiteral("Normalize")));
        if (!current->ok() || !layer->isValid() || !normalize->isValid()) {
            state.SkipWithError("the preview programs do not build");
            return;
        }
        renderer.gpuPreview = 1;
        renderer.layerProgram = layer.get();
        renderer.normalizeProgram = normalize.get();
    }
    PreviewRenderFlags flags;
    flags.RenderPieces = true;
    auto once = [&] {
        renderer.SetFlags(flags);
        renderer.Render();
        return !renderer.floatPreview.IsEmpty();
    };
    if (!once()) {
        state.SkipWithError(qPrintable(QStringLiteral("no preview: ") + renderer.lastErrorText()));
        return;
    }
    const double pixels = double(renderer.floatPreview.Width()) * renderer.floatPreview.Height();
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = gpu ? 0 : threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(pixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void threadArgs(benchmark::internal::Benchmark *b)
{
    b->ArgName("threads");
    b->Arg(1);
    if (allThreads() > 1)
        b->Arg(0);
}

} // namespace

BENCHMARK_CAPTURE(BM_Warp, Gpu, true)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Warp, Processor, false)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Preview, Gpu, true)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Preview, Pieces, false)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QGuiApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
