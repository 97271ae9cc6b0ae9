// The final render's picture road (initialisation, reading, warping) over
// grids of small synthetic pictures, and the writer thread's TIFF throughput
// beside libvips ("vips copy" of the same pixels to the same TIFF settings),
// measured in the same iterations when vips is on the path.
//
// The writer images are 8192 x 8192 RGBA (64 Mpixel) by default; set
// VOX_BENCH_GPIXEL=1 for 32768 x 32768 (1 Gpixel, 4 or 8 GiB per image: it
// needs that much scratch space several times over).
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "VistamerKernel/render/ZicWriter.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZPoolMemManager.h"

#include "common/BenchSupport.h"
#include "common/ImageDefFactory.h"
#include "VistamerKernel/render/RenderScene.h"

#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include <chrono>
#include <cmath>
#include <cstring>

namespace {


void configurePool()
{
    static const bool done = [] {
        ZPoolMemManager::instance()->configure(1536, 8, 8);
        return true;
    }();
    (void)done;
}

// A full sphere covered by a cols x rows grid of 64 x 48 pictures whose
// fields overlap their neighbours by a third.
struct GridScene
{
    PanoDef def{0};
    GridScene(int cols, int rows)
    {
        VoxTest::appendSphereGrid(
            def, cols, rows, 64, 48,
            [](int i) { return VoxBench::scratchPath(QStringLiteral("grid_%1.png").arg(i)); },
            [](int x, int y, int i) { return qRgb((x * 4 + i) & 255, (y * 5) & 255, (i * 7) & 255); });
        def.render_folderTpl = VoxBench::scratchPath(QStringLiteral("render"));
        def.render_filenameTpl = QStringLiteral("pano");
        def.render_fileType = QStringLiteral("tif");
        def.render_cut_mode = 0;
        def.render_blendAlgo = 1;
    }
};

// Pictures 50 = 10 x 5, 500 = 25 x 20.
void BM_RenderFinal(benchmark::State &state)
{
    configurePool();
    const int pictures = int(state.range(0));
    GridScene scene(pictures == 50 ? 10 : 25, pictures == 50 ? 5 : 20);
    RenderFinalZic render(false);
    if (render.Render(&scene.def, nullptr) != 0) {
        state.SkipWithError(qPrintable(render.lastErrorText()));
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(render.Render(&scene.def, nullptr));
    state.counters["pictures"] = pictures;
    state.counters["output_Mpx"] = double(scene.def.nCols) * scene.def.nRows / 1e6;
    state.counters["pictures/s"] = benchmark::Counter(pictures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderFinal)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

int writerSide() { return qEnvironmentVariableIntValue("VOX_BENCH_GPIXEL") == 1 ? 32768 : 8192; }

// The output image of the writer runs: smooth gradients with a little noise,
// like a photograph, 8 or 16 bits RGBA; kept for the whole program.
ZImageCached &writerImage(int bits)
{
    static std::unique_ptr<ZImageCached> images[2];
    std::unique_ptr<ZImageCached> &image = images[bits == 16 ? 1 : 0];
    if (!image) {
        configurePool();
        const int side = writerSide();
        image.reset(new ZImageCached(side, side, GFL_RGBA, bits));
        uint32_t seed = 12345;
        for (int y = 0; y < side; ++y) {
            uint8_t *line = image->LockLineDirty(y);
            for (int x = 0; x < side; ++x)
                for (int k = 0; k < 4; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    const double v =
                        k == 3 ? 1.0 : 0.5 + 0.4 * std::sin(x * 0.002 + y * 0.001 + k) + ((seed >> 24) & 7) / 255.0;
                    const size_t i = size_t(x) * 4 + k;
                    if (bits == 8)
                        line[i] = uint8_t(std::min(255.0, v * 255));
                    else
                        reinterpret_cast<uint16_t *>(line)[i] = uint16_t(std::min(65535.0, v * 65535));
                }
            image->UnlockLine(y);
        }
    }
    return *image;
}

// The same pixels as a vips image file, made once (uncompressed TIFF
// through our writer, then "vips copy" to the vips format).
QString vipsSource(int bits)
{
    const QString v = VoxBench::scratchPath(QStringLiteral("source%1.v").arg(bits));
    if (QFile::exists(v))
        return v;
    const QString tif = VoxBench::scratchPath(QStringLiteral("source%1.tif").arg(bits));
    writerImage(bits).Save(tif, QStringLiteral("tiff"), 1, false, 0, 0, 72, ZImageMetadata());
    const QString cmd = QStringLiteral("vips copy '%1' '%2'").arg(tif, v);
    if (std::system(cmd.toLocal8Bit().constData()) != 0)
        return QString();
    QFile::remove(tif);
    return v;
}

// Args: bits per component, compression (2 LZW, 3 deflate). Each iteration
// writes the image through the writer thread and then has "vips copy" write
// the same pixels with the same compression, one right after the other, so
// that both meet the same machine load; the manual time is the writer's,
// "vips_MB/s" and "time_vs_vips" (writer time / vips time) compare the two.
void BM_TiffWriterBesideVips(benchmark::State &state)
{
    const int bits = int(state.range(0));
    const int compression = int(state.range(1));
    ZImageCached &image = writerImage(bits);
    const bool vips = !QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty();
    const QString source = vips ? vipsSource(bits) : QString();
    const QString out = VoxBench::scratchPath(QStringLiteral("writer.tif"));
    const QString vipsOut = VoxBench::scratchPath(QStringLiteral("vips.tif"));
    const QByteArray command =
        QStringLiteral("vips copy '%1' '%2[compression=%3]'")
            .arg(source, vipsOut, compression == 2 ? QStringLiteral("lzw") : QStringLiteral("deflate"))
            .toLocal8Bit();
    ZicWriter writer;
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        writer.Push(image, out, QStringLiteral("tiff"), compression, false, 0, 0, 72, ZImageMetadata());
        writer.WaitForWriter();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        ours += t;
        if (!source.isEmpty()) {
            const auto t1 = std::chrono::steady_clock::now();
            if (std::system(command.constData()) != 0)
                state.SkipWithError("vips copy failed");
            theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        }
    }
    ZException failure;
    if (writer.TakeFailure(failure))
        state.SkipWithError(qPrintable(failure.message()));
    const double bytes = double(image.width()) * image.height() * 4 * bits / 8;
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    if (theirs > 0.0) {
        state.counters["vips_MB/s"] = bytes / 1e6 * double(state.iterations()) / theirs;
        state.counters["time_vs_vips"] = ours / theirs;
    }
    QFile::remove(out);
    QFile::remove(vipsOut);
}

void writerArgs(benchmark::internal::Benchmark *b)
{
    for (int bits : {8, 16})
        for (int compression : {2, 3})
            b->Args({bits, compression});
}
BENCHMARK(BM_TiffWriterBesideVips)->Apply(writerArgs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

VOX_BENCHMARK_MAIN();
