// The whole road without a window: a folder of photographs (or a saved
// ".pano" project) through description, detection, optimisation, settling,
// colour equalisation and the final render. Each stage reports its wall time
// and its own peak resident memory (the peak is reset between stages by
// writing 5 to /proc/self/clear_refs), the render its own sections.
//
//   bench_end_to_end [--threads N] [--output FOLDER] [--name NAME]
//                    [--type tif|jpg|...] [--seams MODE] [--blend ALGO]
//                    [--percent P] [--memory MB] [--project-form xml|tag]
//                    FOLDER|PROJECT.pano
//
// A folder's optimised panorama is also written as the project NAME.pano
// beside the output, so that its cameras can be compared with another
// stitcher's. Every failure is printed with its reason and the file it
// concerns; the exit status is 0 only when the output was written, 2 for a
// command line that is refused before any work, 1 for every failed run.
//
// The kernel is shut down on every way out: the scratch files of the run
// are removed at the end, and on SIGINT or SIGTERM before the process ends;
// at start the scratch folders and partial outputs of runs that no longer
// exist are purged.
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
#include "VistamerKernel/project/ProjectXml.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZGFL/ZGFL_PartialFiles.h"
#include "ZImage/ZImageModule.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/Profiler.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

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
    float percent = 0.0f; // the definition's own output size when 0
    int memoryMB = 3072;  // image memory, divided as the application divides it (2048 MiB pool)
    bool tagText = false; // the optimised project in the tag-text form
    bool help = false;
};

void usage(FILE *to)
{
    std::fprintf(to,
                 "usage: bench_end_to_end [--threads N] [--output FOLDER] [--name NAME] [--type tif|jpg|png|...]\n"
                 "                        [--seams 0-3] [--blend 0-4] [--percent P] [--memory MB]\n"
                 "                        [--project-form xml|tag] FOLDER|PROJECT.pano\n");
}

// An integer option's value within [low, high].
bool integerIn(const QString &text, int low, int high, int &value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Reads the command line; an empty text when it is accepted, else the reason.
QString parse(const QStringList &args, Options &o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
            return QString();
        }
        if (!a.startsWith(QLatin1String("--"))) {
            if (!o.input.isEmpty())
                return QStringLiteral("more than one input: %1 and %2").arg(o.input, a);
            o.input = a;
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(a);
        const QString v = args[++i];
        const QString bad = QStringLiteral("%1 does not take the value \"%2\"").arg(a, v);
        if (a == QLatin1String("--threads")) {
            if (!integerIn(v, 1, 1024, o.threads))
                return bad;
        } else if (a == QLatin1String("--output")) {
            if (v.isEmpty())
                return bad;
            o.output = v;
        } else if (a == QLatin1String("--name")) {
            // A plain name: the output and the project go into --output.
            if (v.isEmpty() || v.contains(QLatin1Char('/')) || v.contains(QLatin1Char('\\'))
                || PanoDef::CleanRenderNameTemplate(v) != v)
                return bad;
            o.name = v;
        } else if (a == QLatin1String("--type")) {
            if (!PanoDef::IsKnownRenderFileType(v))
                return bad;
            o.type = v.toLower();
        } else if (a == QLatin1String("--seams")) {
            if (!integerIn(v, 0, 3, o.seams))
                return bad;
        } else if (a == QLatin1String("--blend")) {
            if (!integerIn(v, 0, 4, o.blend))
                return bad;
        } else if (a == QLatin1String("--percent")) {
            bool ok = false;
            const double p = v.toDouble(&ok);
            if (!ok || !(p > 0.0 && p <= 1000.0))
                return bad;
            o.percent = float(p);
        } else if (a == QLatin1String("--memory")) {
            if (!integerIn(v, 16, 1 << 20, o.memoryMB))
                return bad;
        } else if (a == QLatin1String("--project-form")) {
            if (v != QLatin1String("xml") && v != QLatin1String("tag"))
                return bad;
            o.tagText = v == QLatin1String("tag");
        } else {
            return QStringLiteral("unknown option %1").arg(a);
        }
    }
    return o.input.isEmpty() ? QStringLiteral("no input folder or project") : QString();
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
                         [](const QString &text) {
                             // One line an error, as a log reader expects ("Error
                             // reading /x/c.jpg: truncated JPEG").
                             const QString line = text.trimmed().replace(QLatin1Char('\n'), QLatin1String(": "));
                             std::fprintf(stderr, "error: %s\n", qPrintable(line));
                         });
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

void fail(const QString &reason) { std::fprintf(stderr, "error: %s\n", qPrintable(reason)); }
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

bool stage(const char *name, const std::function<bool()> &body)
{
    VoxBench::takeStagePeak();
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        fail(userFailureText(QStringLiteral("The %1 stage failed").arg(QLatin1String(name)), std::current_exception()));
    }
    // Messages sent from worker threads arrive queued.
    QCoreApplication::processEvents();
    reports.push_back({name, double(timer.nsecsElapsed()) * 1e-9, VoxBench::takeStagePeak()});
    if (!ok)
        std::fprintf(stderr, "%s failed\n", name);
    return ok;
}

double ticksToSeconds(int64_t ticks) { return double(ticks) / double(Profiler::ticksPerSecond()); }

// ---- The way out ----------------------------------------------------------

// SIGINT and SIGTERM are taken by one thread (blocked in all others): it
// removes the run's scratch files and partial outputs, which no owner will
// delete once the process ends, and ends the process with the signal's
// status. Once the normal shutdown has begun, that shutdown ends the run.
std::atomic<bool> g_shuttingDown{false};
QString g_outputFolder;

void takeTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            return;
        // A run already shutting down finishes its own clean-up.
        if (g_shuttingDown.exchange(true))
            return;
        if (ZTools::initialised())
            TempFolders::instance()->removeSessionScratch();
        gflRemovePartialFiles(g_outputFolder, true);
        std::fprintf(stderr, "interrupted (signal %d): scratch files and partial outputs removed\n", signal);
        std::fflush(stderr);
        ::_exit(128 + signal);
    }).detach();
}

// The kernel for the whole run: started as the application starts it (its
// defaults, the picture cache, the name written into the outputs, the
// scratch prefix of the product and version), with the leftovers of dead
// runs purged; shut down when the run ends, whichever way.
class KernelSession
{
public:
    explicit KernelSession(const QString &outputFolder)
    {
        kernelInit(QStringLiteral("Vistamer Oxel " VOX_VERSION));
        const QStringList version = QStringLiteral(VOX_VERSION).split(QLatin1Char('.'));
        TempFolders::instance()->setPrefix(QStringLiteral("Vistamer Oxel ") + version.mid(0, 2).join(QLatin1Char('.')));
        TempFolders::instance()->purgeStale();
        gflRemovePartialFiles(outputFolder, false);
    }
    ~KernelSession()
    {
        // A signal came first: its thread is cleaning up and ends the process.
        while (g_shuttingDown.exchange(true))
            std::this_thread::sleep_for(std::chrono::seconds(1));
        kernelExit();
    }
    KernelSession(const KernelSession &) = delete;
    KernelSession &operator=(const KernelSession &) = delete;
};

// ---- The road -------------------------------------------------------------

// The panorama of a folder: its pictures, the largest panorama detected, optimised.
std::unique_ptr<PanoDef> fromFolder(const QString &folder, Messages &messages)
{
    GroupDef group(1);
    int read = 0;
    if (!stage("description", [&] {
            // Pictures the description refuses say why (grey ones, for one).
            ClearImageReadErrors();
            read = AddFolderPictures(group, folder);
            for (const QString &line : ImageReadErrors().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                fail(QStringLiteral("in the folder %1, %2").arg(native(folder), line));
            if (read == 0)
                fail(QStringLiteral("the folder %1 holds no pictures").arg(native(folder)));
            else if (read == 1)
                fail(QStringLiteral("the folder %1 holds only one picture; a panorama needs at least two")
                         .arg(native(folder)));
            return read >= 2;
        }))
        return nullptr;
    std::vector<std::unique_ptr<PanoDef>> found;
    if (!stage("detection", [&] {
            found = DetectPanoramas(group, &messages);
            if (found.empty())
                fail(QStringLiteral("no two pictures of the folder %1 were found to overlap: no panorama")
                         .arg(native(folder)));
            return !found.empty();
        }))
        return nullptr;
    // The panorama holding the most pictures is the one rendered.
    auto largest = std::max_element(found.begin(), found.end(),
                                    [](const auto &a, const auto &b) { return a->images.size() < b->images.size(); });
    std::unique_ptr<PanoDef> pano = std::move(*largest);
    std::printf("pictures: %d read, %d in the panorama (%d panoramas found)\n", read, int(pano->images.size()),
                int(found.size()));
    if (!stage("optimisation", [&] {
            std::printf("optimised RMS: %.3f px\n", OptimizeDetected(*pano, &messages));
            return true;
        }))
        return nullptr;
    // The automatic projection and the crop fitted to its pieces.
    pano->projection = -1;
    pano->fitMode() = 1;
    return pano;
}

// A saved project, with its pictures found as the project readers find them
// (where it stores them, else beside it).
std::unique_ptr<PanoDef> fromProject(const QString &path)
{
    std::unique_ptr<PanoDef> pano;
    stage("description", [&] {
        QStringList stored, located;
        QString unread;
        if (ReadProjectImages(path, stored, located, &unread) == 0) {
            if (!unread.isEmpty())
                fail(QStringLiteral("the project %1 cannot be read: %2").arg(native(path), unread));
            for (const QString &picture : located) {
                if (QFileInfo(picture).isFile())
                    continue;
                if (!QFileInfo::exists(picture))
                    fail(QStringLiteral("the picture %1 of the project %2 is found neither where the project "
                                        "stores it nor beside the project")
                             .arg(native(picture), native(path)));
                else // a folder, or a pipe or a device named like the picture
                    fail(QStringLiteral("%1: %2 (a picture of the project %3)")
                             .arg(native(picture), PictureRefusalReason(picture), native(path)));
                break;
            }
            return false;
        }
        PanoDefFactory factory;
        FactoryFromAppFile source(path, located, false, 0);
        PanoDef *def = nullptr;
        if (!factory.CreatePanoDef(&source, def) || !def) {
            fail(factory.lastErrorMessage().isEmpty() ? QStringLiteral("the project %1 cannot be read").arg(native(path))
                                                      : factory.lastErrorMessage());
            return false;
        }
        pano.reset(def);
        return true;
    });
    return pano;
}

int run(const Options &o)
{
    try {
        KernelResourceSettings resources;
        // The session's prefix (product and version), so its purge and the
        // run's own folders name the same product.
        resources.scratchPrefix = TempFolders::instance()->prefix();
        resources.defaultCacheBytes = qint64(o.memoryMB) * 1048576;
        configureKernelResources(resources);
    } catch (...) {
        fail(userFailureText(QStringLiteral("The memory pool could not be set up"), std::current_exception()));
        return 2;
    }
    Messages messages;
    const QFileInfo input(o.input);
    std::unique_ptr<PanoDef> pano =
        input.isDir() ? fromFolder(input.absoluteFilePath(), messages) : fromProject(input.absoluteFilePath());
    if (!pano)
        return 1;

    // The output size follows the percentage of the full size: the size the
    // definition holds gives way to the one derived from it.
    if (o.percent > 0) {
        pano->render_percent = o.percent;
        pano->render_width = pano->render_height = 0;
        pano->nCols = pano->nRows = 0;
    }
    // The output type's own depth, as the render settings set it: a float
    // type renders float, whatever depth the definition was saved with.
    pano->render_fileDepth = PanoDef::RenderFileDepth(o.type, pano->render_fileDepth);
    if (!stage("settling", [&] {
            SettleGeometryForRender(*pano, true);
            if (pano->nCols <= 0 || pano->nRows <= 0)
                fail(QStringLiteral("the panorama of %1 has no output size").arg(native(o.input)));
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

    // The optimised panorama of a folder as a project beside the output.
    if (input.isDir()) {
        const QString project = QDir(o.output).filePath(o.name + QStringLiteral(".pano"));
        QString error;
        if (!pano->SaveProject(project, o.tagText, &error)) {
            // A disk too full for the project has no room for the output either.
            fail(QStringLiteral("the project %1 was not written: %2").arg(native(project), error));
            return 1;
        }
        std::printf("project: %s\n", qPrintable(native(project)));
    }

    int result = 1;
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
    // The blocks ever handed out are the most the run held at once (within
    // the budget): the image memory it really took.
    const ZPoolMemManager *pool = ZPoolMemManager::instance();
    std::printf("image cache: %d of %d blocks of %d MB used\n", pool->usedBlockCount(), pool->blockCount(),
                pool->blockBytes() >> 20);
    const QString output = pano->GetRenderFilename(false);
    if (result == 0 && QFileInfo(output).isFile()) {
        std::printf("output: %s\n", qPrintable(native(output)));
        return 0;
    }
    fail(QStringLiteral("the output %1 was not written").arg(native(output)));
    // 2 is kept for a refused command line: a run that failed is 1, whatever
    // the render's own code.
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    takeTerminationSignals();
    QCoreApplication app(argc, argv);
    Options o;
    const QString refused = parse(app.arguments(), o);
    if (o.help) {
        usage(stdout);
        return 0;
    }
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "bench_end_to_end: %s\n", qPrintable(refused));
        usage(stderr);
        return 2;
    }
    const QFileInfo input(o.input);
    if (!input.exists()) {
        fail(QStringLiteral("%1 does not exist").arg(native(o.input)));
        return 1;
    }
    if (o.output.isEmpty())
        o.output = QDir::current().filePath(QStringLiteral("vox-output"));
    g_outputFolder = QFileInfo(o.output).absoluteFilePath();
    int result = 0;
    {
        KernelSession kernel(g_outputFolder);
        if (o.threads > 0)
            ZTools::setThreadCounts(o.threads, o.threads);
        result = run(o);
    }
    VoxBench::finish();
    return result;
}
