// Describing pictures (EXIF + thumbnail + file information) on all threads,
// against Exiv2 reading the same metadata alone. 200 distinct files (copies of
// the repository's photographs), a fresh registry each iteration.
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/ZImageModule.h"

#include "ZGFL/ZGFL_MetadataExiv.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr int kPictures = 200;

// Picture i copies source i % 3, so pic000, pic003 and pic006 hold the same photograph under
// different paths. QFile::copy does not overwrite, so the names must be free. After a failed copy,
// paths holds fewer than kPictures entries, so callers must check missing before indexing it.
struct Corpus
{
    std::vector<QString> paths;
    QString missing; // the first fixture photograph that is absent
    Corpus()
    {
        // The repository's own photographs, so a clone alone measures the same corpus.
        const QStringList sources = {QStringLiteral("arches/JDW_0302.jpg"), QStringLiteral("arches/JDW_0303.jpg"),
                                     QStringLiteral("leuven/leuvenA.jpg")};
        for (int i = 0; i < kPictures; ++i) {
            const QString &source = sources[i % sources.size()];
            const QString p = VoxBench::scratchPath(QStringLiteral("pic%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            if (!QFile::copy(VoxBench::fixtureFile(source), p)) {
                missing = source;
                return;
            }
            paths.push_back(p);
        }
    }
};

Corpus &corpus()
{
    // Built at the first call and kept, so both benchmarks read the same files and the copying
    // stays out of the timed loops.
    static Corpus c;
    return c;
}

void BM_DescribePictures(benchmark::State &state)
{
    Corpus &c = corpus();
    // An empty path reports the fixture as absent; "ok" merely stands for a present one.
    if (VoxBench::missingFixture(state, c.missing.isEmpty() ? QStringLiteral("ok") : QString(), c.missing))
        return;
    const int threads = int(state.range(0));
    for (auto _ : state) {
        // A new registry makes each iteration describe the pictures again instead of finding them
        // from the last one. Its creation and deletion are timed too.
        auto *cache = new ImageCache;
        ImageCache *previous = ImageCache::instance();
        ImageCache::SetInstance(cache);
        std::atomic<int> described{0};
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int i = 0; i < kPictures; ++i) {
            ImageDef *def = nullptr;
            // Only a picture with EXIF counts, so a source photograph without it would fail the
            // check below.
            if (ImageDef::Get(c.paths[size_t(i)], def, true) && def->hasExif)
                ++described;
        }
        if (described.load() != kPictures)
            state.SkipWithError("a picture was not described");
        // Reached after an error too, as SkipWithError does not leave the loop body. The old
        // registry goes back before the delete, so the instance never points to a freed one.
        ImageCache::SetInstance(previous);
        delete cache;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}

void BM_Exiv2MetadataAlone(benchmark::State &state)
{
    Corpus &c = corpus();
    if (VoxBench::missingFixture(state, c.missing.isEmpty() ? QStringLiteral("ok") : QString(), c.missing))
        return;
    const int threads = int(state.range(0));
    // Converted before the loop, so that the timing covers Exiv2 alone.
    std::vector<std::string> paths;
    for (const QString &p : c.paths)
        paths.push_back(p.toStdString());
    for (auto _ : state) {
        std::atomic<long> tags{0};
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int i = 0; i < kPictures; ++i) {
            // An exception may not leave an OpenMP loop body, so it is caught within each picture.
            try {
                auto img = Exiv2::ImageFactory::open(paths[size_t(i)], false);
                img->readMetadata();
                long n = 0;
                for (const auto &d : img->exifData())
                    n += long(d.toString().size());
                n += long(img->xmpPacket().size()) + long(img->iptcData().size());
                tags += n;
            } catch (const Exiv2::AnyError &) {
            }
        }
        benchmark::DoNotOptimize(tags.load());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}

} // namespace

// Real time, because the main thread's CPU time would miss the work of the other threads.
BENCHMARK(BM_DescribePictures)->Arg(1)->Arg(omp_get_max_threads())->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exiv2MetadataAlone)->Arg(1)->Arg(omp_get_max_threads())->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    // Qt reads the platform when the application is constructed, so this must come first; no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ZImageInit(nullptr);
    // Exiv2's XMP parser must be initialized before several threads use it.
    Exiv2::XmpParser::initialize();
    const int rc = VoxBench::run(argc, argv);
    ZImageExit();
    return rc;
}
