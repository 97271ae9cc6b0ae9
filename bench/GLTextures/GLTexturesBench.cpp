// OpenGL textures in one run:
// - uploads of a 4096 x 4096 8-bit RGBA picture through
//   ZGLTexture::UploadBitmap beside QOpenGLTexture::setData of the same
//   picture into the same kind of texture (2-D, RGBA8, nearest filters), in
//   bytes per second, each upload finished (glFinish) before the clock stops;
// - the texture manager: the GUI thread's time per RequestTexture while its
//   loader works, and level-4 textures per second made by the loader from
//   20-megapixel JPEGs (nothing cached beforehand) beside `djpeg -scale 1/4`
//   of the same files (libjpeg-turbo-progs; skipped without it).
// Under a software renderer (Mesa llvmpipe) the figures compare paths only.
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGLTexCache.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/bitmap/ZImage.h"
#include "common/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLTexture>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// One picture is 4096 x 4096 x 4 = 67,108,864 bytes, or 64 MiB.
constexpr int Side = 4096;

// Built on the first call and shared. Both upload benchmarks fetch it before their loops, so
// filling it is not timed.
const ZImage &picture()
{
    static ZImage image = [] {
        ZImage p(Side, Side, ZImage::RGBA, 8, false);
        for (int y = 0; y < Side; ++y) {
            uint8_t *row = p.PixelAddress(0, y);
            // The loop runs over bytes, four to a pixel, and the sum wraps at 256: x = 100 in row
            // 0 gives 700, stored as 188.
            for (int x = 0; x < 4 * Side; ++x)
                row[x] = uint8_t(x * 7 + y * 13);
        }
        return p;
    }();
    return image;
}

std::unique_ptr<ZGLContext> made;
// The locker refers to the context in made, so it must be released first. Declared second, it
// would also be destroyed first.
std::unique_ptr<ZGLContextLocker> current;

// The benchmark's context, current for the whole run; null (and skipped)
// without OpenGL.
ZGLContext *context(benchmark::State &state)
{
    QString why;
    // A failed creation leaves made null, so the next benchmark tries again. SkipWithError does
    // not leave the calling function, so callers must return when they get null.
    if (!made) {
        if (!ZGL::Create(&why)) {
            state.SkipWithError(qPrintable(QStringLiteral("no OpenGL: ") + why));
            return nullptr;
        }
        made.reset(ZGL::instance()->CreateSharedContext());
        current.reset(new ZGLContextLocker(made.get()));
    }
    return made.get();
}

void BM_UploadBitmap(benchmark::State &state)
{
    if (!context(state))
        return;
    const ZImage &p = picture();
    ZGLTexture texture(GL_TEXTURE_2D);
    for (auto _ : state)
        benchmark::DoNotOptimize(texture.UploadBitmap(p, false));
    // The product is widened to 64 bits first, since 32 iterations already reach 2^31 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Side) * Side * 4);
}

void BM_QOpenGLTextureSetData(benchmark::State &state)
{
    if (!context(state))
        return;
    const ZImage &p = picture();
    QOpenGLTexture texture(QOpenGLTexture::Target2D);
    // Format and size must be set before the storage is allocated. With the allocation outside the
    // loop, the figure holds the transfers alone.
    texture.setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture.setSize(Side, Side);
    texture.setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
    texture.allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    QOpenGLPixelTransferOptions options;
    // Alignment 1 makes OpenGL read the rows as packed end to end.
    options.setAlignment(1);
    for (auto _ : state) {
        texture.setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, static_cast<const void *>(p.Data()), &options);
        // setData may return before the driver has finished the transfer, so the wait belongs
        // inside the timed loop.
        QOpenGLContext::currentContext()->functions()->glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Side) * Side * 4);
}

// Four 20-megapixel (5472 x 3648) JPEGs of smooth colours and fine detail,
// written once.
const QStringList &photographs()
{
    static QStringList files;
    if (files.isEmpty()) {
        // The masks keep each channel within 0 to 255, and k shifts the red so that the files
        // differ: at x = 800 the red is 100 for k = 0 and 220 for k = 3. The x ^ y term supplies
        // the fine detail.
        for (int k = 0; k < 4; ++k) {
            QImage image(5472, 3648, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    row[x] = qRgb((x / 8 + 40 * k) & 255, (y / 6) & 255, ((x ^ y) * 3 + k) & 255);
            }
            const QString path = VoxBench::scratchPath(QStringLiteral("photo%1.jpg").arg(k));
            image.save(path, "JPEG", 90);
            files.append(path);
        }
    }
    return files;
}

// Nothing decoded or uploaded of the photographs is kept.
void forgetPhotographs()
{
    // Both benchmarks call this while no texture manager of theirs exists: before they create one,
    // or after they have reset it.
    ZGLTexCache::Destroy();
    for (const QString &path : photographs()) {
        ImageDef *def = nullptr;
        if (ImageDef::Get(path, def, false) && def)
            ImageCache::instance()->FreeUnused(def);
    }
}

void BM_RequestTextureWhileLoading(benchmark::State &state)
{
    if (!context(state))
        return;
    const QStringList &files = photographs();
    forgetPhotographs();
    std::unique_ptr<ZGLTexMgr> manager(new ZGLTexMgr(false, false));
    std::vector<std::unique_ptr<QObject>> views;
    // Bare QObjects stand in for views, as a request needs just an object to identify its user.
    for (int v = 0; v < 8; ++v)
        views.emplace_back(new QObject);
    const int levels[] = {1, 2, 4, 8, 16};
    int64_t n = 0;
    for (auto _ : state) {
        // The view changes with each request, the file after 8 and the level after 32, so the
        // pattern repeats after 8 x 4 x 5 = 160 requests. Request n = 100 uses view 4, file 0 and
        // level 8.
        const QObject *view = views[size_t(n % 8)].get();
        const QString &file = files[int((n / 8) % files.size())];
        const int level = levels[(n / 32) % 5];
        // The clock encloses the request alone; choosing its arguments and delivering events stay
        // out of the manual time.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(manager->RequestTexture(view, file, level));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (++n % 16 == 0)
            QCoreApplication::processEvents(); // deliveries, as the GUI's event loop would
    }
    // Read before the users are released, so it shows how many requests were still waiting when
    // the loop ended.
    state.counters["pending"] = manager->PendingRequests().size();
    // Every view is released before the manager goes, and the views themselves outlive it.
    for (auto &view : views)
        manager->ReleaseUser(view.get());
    manager.reset();
    forgetPhotographs();
}

void BM_Level4TexturesFromJpeg(benchmark::State &state)
{
    if (!context(state))
        return;
    const QStringList &files = photographs();
    QObject view;
    for (auto _ : state) {
        state.PauseTiming();
        forgetPhotographs();
        std::unique_ptr<ZGLTexMgr> manager(new ZGLTexMgr(false, false));
        int loaded = 0;
        // Connected before the first request so that no arrival is missed. The lambda holds a
        // reference to loaded, so the manager is reset below while that counter still exists.
        QObject::connect(manager.get(), &ZGLTexMgr::Loaded, [&loaded] { ++loaded; });
        state.ResumeTiming();
        for (const QString &file : files)
            manager->RequestTexture(&view, file, 4);
        // The wait is capped at 600,000 ms, ten minutes, so a texture that does not arrive ends in
        // an error instead of a hang.
        QElapsedTimer bound;
        bound.start();
        while (loaded < files.size() && bound.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        state.PauseTiming();
        if (loaded < files.size())
            state.SkipWithError("the level-4 textures did not arrive");
        manager->ReleaseUser(&view);
        manager.reset();
        // The timer must be running again when the iteration ends, because the next one starts by
        // pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * files.size());
}

void BM_DjpegQuarter(benchmark::State &state)
{
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (djpeg.isEmpty()) {
        state.SkipWithError("djpeg not installed (libjpeg-turbo-progs)");
        return;
    }
    const QStringList &files = photographs();
    for (auto _ : state)
        for (const QString &file : files) {
            // One process per file, one after another, so the time includes process start and
            // reading the JPEG. The quarter-size picture is 1368 x 912 and goes to /dev/null,
            // which keeps disk writes out.
            QProcess run;
            run.start(djpeg,
                      {QStringLiteral("-scale"), QStringLiteral("1/4"), QStringLiteral("-outfile"),
                       QStringLiteral("/dev/null"), file});
            // With -1 the wait has no limit, in place of QProcess's default of 30 seconds.
            run.waitForFinished(-1);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * files.size());
}

} // namespace

BENCHMARK(BM_UploadBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QOpenGLTextureSetData)->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time makes the benchmark use the values given to SetIterationTime. The fixed 2000
// iterations go through the 160 combinations twelve and a half times.
BENCHMARK(BM_RequestTextureWhileLoading)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_Level4TexturesFromJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Real time is needed because djpeg's work is done in a child process, outside this process's own
// CPU time.
BENCHMARK(BM_DjpegQuarter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QGuiApplication app(argc, argv);
    // The result is held back so that the OpenGL objects are torn down here, while the application
    // object still exists, and not during static destruction after main.
    const int result = VoxBench::run(argc, argv);
    ZGLTexCache::Destroy(); // its textures go while the run's context is current
    // The order is the reverse of creation: the context stops being current, then it is deleted,
    // then ZGL goes.
    current.reset();
    made.reset();
    ZGL::Destroy();
    return result;
}
