// The whole road without a window: a folder of photographs (or a saved
// ".pano" project) through description, detection, optimisation, settling,
// colour equalisation and the final render. Each stage reports its wall time
// and its own peak resident memory (the peak is reset between stages by
// writing 5 to /proc/self/clear_refs), the render its own sections.
//
//   bench_end_to_end [--threads N] [--output FOLDER] [--name NAME]
//                    [--type tif|jpg] [--seams MODE] [--blend ALGO]
//                    [--percent P] [--memory MB] FOLDER|PROJECT.pano
//
// bench/EndToEnd/peers.sh runs it beside Hugin's pipeline and OpenCV's
// stitcher on the same photographs.
#include "common/BenchSupport.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/kernel/KernelResources.h"
#include "VistamerKernel/optimizer/DetectAndOptimize.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/ColorEqualization.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZException.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Options
{
    int threads = 0;
    QString input;
    QString output;
    QString name = QStringLiteral("panorama");
    QString type = QStringLiteral("tif");
    int seams = -1; // the definition's own when negative
    int blend = -1;
    float percent = 0.0f; // the settled size when 0
    int memoryMB = 3072;  // image memory, divided as the application divides it (2048 MiB pool)
};

void usage()
{
    std::fprintf(stderr,
                 "usage: bench_end_to_end [--threads N] [--output FOLDER] [--name NAME] [--type tif|jpg]\n"
                 "                        [--seams MODE] [--blend ALGO] [--percent P] [--memory MB]\n"
                 "                        FOLDER|PROJECT.pano\n");
}

bool parse(const QStringList &args, Options &o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--threads") && hasValue)
            o.threads = args[++i].toInt();
        else if (a == QLatin1String("--output") && hasValue)
            o.output = args[++i];
        else if (a == QLatin1String("--name") && hasValue)
            o.name = args[++i];
        else if (a == QLatin1String("--type") && hasValue)
            o.type = args[++i];
        else if (a == QLatin1String("--seams") && hasValue)
            o.seams = args[++i].toInt();
        else if (a == QLatin1String("--blend") && hasValue)
            o.blend = args[++i].toInt();
        else if (a == QLatin1String("--percent") && hasValue)
            o.percent = args[++i].toFloat();
        else if (a == QLatin1String("--memory") && hasValue)
            o.memoryMB = args[++i].toInt();
        else if (!a.startsWith(QLatin1String("--")) && o.input.isEmpty())
            o.input = a;
        else
            return false;
    }
    return !o.input.isEmpty();
}

// Messages of the stages: errors always, log lines with --verbose (the
// environment's VOX_VERBOSE), both on the standard error.
class Messages : public ZMessageProvider
{
public:
    Messages()
    {
        verbose = qEnvironmentVariableIsSet("VOX_VERBOSE");
        QObject::connect(&connector, &ZMessageConnector::logMessage, &connector,
                         [this](const QString &text, const QVariant &) {
                             if (verbose)
                                 std::fputs(qPrintable(text), stderr);
                         });
        QObject::connect(&connector, &ZMessageConnector::errorMessage, &connector,
                         [](const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    }
    bool verbose = false;
};

// One stage timed with its own peak memory.
struct StageReport
{
    const char *name;
    double seconds;
    double peakMB;
};
std::vector<StageReport> reports;

bool stage(const char *name, const std::function<bool()> &body)
{
    VoxBench::takeStagePeak();
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    try {
        ok = body();
    } catch (const ZException &e) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(e.logText()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    reports.push_back({name, double(timer.nsecsElapsed()) * 1e-9, VoxBench::takeStagePeak()});
    if (!ok)
        std::fprintf(stderr, "%s failed\n", name);
    return ok;
}

double ticksToSeconds(int64_t ticks) { return double(ticks) / double(Profiler::ticksPerSecond()); }

} // namespace

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), o)) {
        usage();
        return 2;
    }
    if (o.output.isEmpty())
        o.output = QDir::current().filePath(QStringLiteral("vox-output"));
    // The kernel starts as the application starts it (its defaults, the
    // picture cache, the name written into the outputs); the process ends
    // without shutting it down.
    kernelInit(QStringLiteral("Vistamer Oxel " VOX_VERSION));
    if (o.threads > 0)
        ZTools::setThreadCounts(o.threads, o.threads);
    try {
        KernelResourceSettings resources;
        resources.scratchPrefix = QStringLiteral("Vistamer Oxel");
        resources.defaultCacheBytes = qint64(o.memoryMB) * 1048576;
        configureKernelResources(resources);
    } catch (const ZException &e) {
        std::fprintf(stderr, "memory pool: %s\n", qPrintable(e.logText()));
        return 2;
    }
    Messages messages;

    std::unique_ptr<PanoDef> pano;
    GroupDef group(1);
    const QFileInfo input(o.input);
    if (input.isDir()) {
        int read = 0;
        if (!stage("description", [&] { return (read = AddFolderPictures(group, o.input)) >= 2; }))
            return 1;
        std::vector<std::unique_ptr<PanoDef>> found;
        if (!stage("detection", [&] { return !(found = DetectPanoramas(group, &messages)).empty(); }))
            return 1;
        // The panorama holding the most pictures is the one rendered.
        auto largest = std::max_element(found.begin(), found.end(), [](const auto &a, const auto &b) {
            return a->images.size() < b->images.size();
        });
        pano = std::move(*largest);
        std::printf("pictures: %d read, %d in the panorama (%d panoramas found)\n", read, int(pano->images.size()),
                    int(found.size()));
        if (!stage("optimisation", [&] {
                std::printf("optimised RMS: %.3f px\n", OptimizeDetected(*pano, &messages));
                return true;
            }))
            return 1;
    } else {
        if (!stage("description", [&] {
                PanoDefFactory factory;
                FactoryFromAppFile source(input.absoluteFilePath(), QStringList(), false, 0);
                PanoDef *def = nullptr;
                if (!factory.CreatePanoDef(&source, def) || !def)
                    return false;
                pano.reset(def);
                return true;
            }))
            return 1;
    }

    // A folder's panorama takes the automatic projection and the crop fitted
    // to its pieces; a saved project keeps its own.
    if (input.isDir()) {
        pano->projection = -1;
        pano->fitMode() = 1;
    }
    if (!stage("settling", [&] {
            SettleGeometryForRender(*pano, true);
            return pano->nCols > 0 && pano->nRows > 0;
        }))
        return 1;
    std::printf("projection %d, output %d x %d\n", pano->projectionObject->Type(), pano->nCols, pano->nRows);
    if (!stage("colour", [&] {
            std::printf("colour RMS: %.4f\n", double(EqualizePanoramaColors(*pano, &messages)));
            return true;
        }))
        return 1;

    pano->render_folderTpl = o.output;
    pano->render_filenameTpl = o.name;
    pano->render_fileType = o.type;
    pano->render_overwrite = true;
    if (o.seams >= 0)
        pano->render_cut_mode = o.seams;
    if (o.blend >= 0)
        pano->render_blendAlgo = o.blend;
    if (o.percent > 0)
        pano->render_percent = o.percent;
    int result = 2;
    stage("render", [&] {
        RenderFinalZic render(true);
        render.forwardError(&messages);
        render.forwardLog(&messages);
        result = render.Render(pano.get(), nullptr);
        return result == 0;
    });

    std::printf("%-14s %10s %10s\n", "stage", "seconds", "peak MB");
    double total = 0;
    for (const StageReport &r : reports) {
        std::printf("%-14s %10.3f %10.1f\n", r.name, r.seconds, r.peakMB);
        total += r.seconds;
    }
    std::printf("%-14s %10.3f\n", "total", total);
    std::printf("render sections: warping %.3f s, seams %.3f s, blending %.3f s, saving %.3f s\n",
                ticksToSeconds(pano->benchWarping), ticksToSeconds(pano->benchCutting),
                ticksToSeconds(pano->benchRenderBlending), ticksToSeconds(pano->benchSaving));
    std::printf("output: %s\n", qPrintable(QDir::toNativeSeparators(pano->GetRenderFilename(false))));
    VoxBench::finish();
    return result;
}
