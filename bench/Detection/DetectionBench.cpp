// Whole panorama detections of synthetic rigs (12 and 50 views) and of the
// shared real series, beside Hugin's cpfind on the same files in the same
// run. Counters: panoramas, control points, linked pairs, control points
// per linked pair, the points that survive cpclean, the stage times of the
// detection and the process's peak resident memory.
#include "VistamerKernel/detection/FindPanorama.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZTools.h"

#include "SyntheticRig.h"
#include "common/BenchSupport.h"
#include "common/KernelRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>

namespace {

// Runs a peer tool quietly and waits for it.
void runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // The -1 lifts QProcess's default limit of 30 seconds, so a long peer run is waited for to its
    // end and timed whole.
    process.waitForFinished(-1);
}

// One picture series. The place of a path in `paths` is the picture's image number in the projects
// written from it, so the order must stay fixed. Empty `paths` mark a series whose files are
// missing; the benchmarks test for that and skip.
struct Series
{
    QString name;
    QStringList paths;
    // Synthetic series keep this default, the same 50.0 that synthetic() passes to View(); a
    // shared series brings its own value.
    double hfov = 50.0; // for the cpfind project
};

// One directory for the whole process, made at the first call. Pictures, projects and tool output
// all go here, and the static's destructor removes them at exit.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    // VOX_BENCH_KEEP keeps the pictures and projects for inspection.
    dir.setAutoRemove(!qEnvironmentVariableIsSet("VOX_BENCH_KEEP"));
    return dir;
}

// Views stand evenly around the full circle: 12 views are 30 degrees apart, 50 views 7.2 degrees.
// View 3 of 12 is saved as ring12_03.png.
Series synthetic(int views)
{
    Series s;
    s.name = QStringLiteral("ring%1").arg(views);
    const VoxTest::RigWorld world(11);
    for (int v = 0; v < views; ++v) {
        const QString path =
            scratch().filePath(QStringLiteral("%1_%2.png").arg(s.name).arg(v, 2, 10, QLatin1Char('0')));
        if (!QFile::exists(path))
            world.View(640, 480, 360.0 * v / views, 50.0).save(path, "PNG");
        s.paths.append(path);
    }
    return s;
}

Series shared(const QString &name, const QStringList &files, double hfov)
{
    Series s;
    s.name = name;
    s.hfov = hfov;
    for (const QString &f : files) {
        // The environment variable replaces the built-in directory at run time; set but empty, it
        // counts as not set.
        const QByteArray root = qgetenv("VOX_SHARED_DIR");
        const QString path = (root.isEmpty() ? QStringLiteral(VOX_SHARED_DIR) : QString::fromLocal8Bit(root))
            + QStringLiteral("/data/") + name + QLatin1Char('/') + f;
        // One missing file drops the whole series, since figures from part of it could not be
        // compared with those of a full run.
        if (!QFile::exists(path))
            return Series();
        s.paths.append(path);
    }
    return s;
}

// The benchmarks' first argument indexes this list, so its order and length must match the {0, 1,
// 2, 3} in the registrations below. The list is built at the first call, which falls before the
// timed loop, and references into it stay valid until exit.
const std::vector<Series> &allSeries()
{
    static const std::vector<Series> list = {
        synthetic(12),
        synthetic(50),
        shared(QStringLiteral("arches"), {"JDW_0302.jpg", "JDW_0303.jpg", "JDW_0304.jpg"}, 37.0),
        shared(QStringLiteral("cemetery"),
               {"dscn4905.jpg", "dscn4906.jpg", "dscn4907.jpg", "dscn4908.jpg", "dscn4909.jpg"}, 46.0),
    };
    return list;
}

using VoxBench::takeStagePeak;

// Linux gives ru_maxrss in kilobytes, hence the division. For RUSAGE_CHILDREN it is the largest
// single child waited for so far, not a sum over children.
double peakMegabytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The Hugin project of a series: one image line per picture, and the
// control points of `points` when given.
QString writeProject(const Series &s, const QString &file, const PanoDef *points)
{
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream t(&out);
    t << "p f2 w3000 h1500 v360 n\"TIFF_m\"\nm i0\n";
    for (const QString &p : s.paths) {
        ImageDef *def = nullptr;
        ImageDef::Get(p, def, false);
        // Every picture starts at roll, pitch and yaw 0, so the project gives away nothing about
        // the real orientation.
        t << "i w" << (def ? def->width : 0) << " h" << (def ? def->height : 0) << " f0 v" << s.hfov << " r0 p0 y0 n\""
          << p << "\"\n";
    }
    if (points) {
        for (const auto &pair : points->matches.Pairs()) {
            // Only the order with the lower number first is written, so a link held under both
            // orders does not give its points twice.
            if (pair.first >= pair.second)
                continue;
            const CMatch2D &m = points->matches.Value(pair.first, pair.second);
            // Row 0 of a point matrix holds the picture row and row 1 the column, so x comes from
            // At(1, c) and y from At(0, c).
            for (int c = 0; c < m.Count(); ++c)
                t << "c n" << pair.first << " N" << pair.second << " x" << *m.points1.At(1, c) << " y"
                  << *m.points1.At(0, c) << " X" << *m.points2.At(1, c) << " Y" << *m.points2.At(0, c) << " t0\n";
        }
    }
    return file;
}

// Control points and linked pairs of a Hugin project.
void countProject(const QString &file, int &points, int &pairs)
{
    QFile in(file);
    points = 0;
    QSet<QPair<int, int>> linked;
    if (!in.open(QIODevice::ReadOnly))
        return;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine());
        if (!line.startsWith(QLatin1String("c ")))
            continue;
        ++points;
        int a = -1, b = -1;
        // The case of the letter tells the two pictures apart. "c n2 N0 x10 y20" gives a = 2 and b
        // = 0.
        for (const QString &w : line.split(QLatin1Char(' '))) {
            if (w.startsWith(QLatin1Char('n')))
                a = w.mid(1).toInt();
            else if (w.startsWith(QLatin1Char('N')))
                b = w.mid(1).toInt();
        }
        // Ordering the numbers makes n2 N0 and n0 N2 the same entry (0, 2), so the set's size is
        // the number of linked pairs.
        linked.insert(qMakePair(std::min(a, b), std::max(a, b)));
    }
    pairs = linked.size();
}

#ifdef VOX_CPCLEAN
// Writes the cleaned project beside the input, which stays as it was, and counts what is left in
// it.
int cleanedPoints(const QString &project)
{
    const QString cleaned = project + QStringLiteral(".clean.pto");
    runQuietly(QStringLiteral(VOX_CPCLEAN), {QStringLiteral("-o"), cleaned, project});
    int points = 0, pairs = 0;
    countProject(cleaned, points, pairs);
    return points;
}
#endif

using VoxBench::KernelRecords;

// Arguments are the series index and the thread count. Only the detector's run is meant to be
// timed: setup, counting and the cpclean pass happen while the timer is paused.
void BM_Detection(benchmark::State &state)
{
    static KernelRecords records;
    const Series &s = allSeries()[size_t(state.range(0))];
    if (s.paths.isEmpty()) {
        state.SkipWithError("shared data missing");
        return;
    }
    state.SetLabel(s.name.toStdString());
    ZTools::setThreadCounts(int(state.range(1)), int(state.range(1)));
    // `records` is static and outlives this run, so both branches must set the value; otherwise
    // the 12 would carry over to the next series.
    if (s.name == QLatin1String("cemetery"))
        records.parameters.validation_minpts = 12; // thumbnails
    else
        records.parameters.validation_minpts = 35;
    int points = 0, pairs = 0, panoramas = 0, survivors = 0;
    double stagePeaks[3] = {0, 0, 0}; // extraction, matching, validation
    double extraction = 0, matching = 0, validation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh cache for each iteration keeps pictures loaded by an earlier run from shortening
        // this one. The new one is installed before the old is deleted, so the instance never
        // points at freed memory.
        ImageCache *old = ImageCache::instance();
        ImageCache::SetInstance(new ImageCache);
        delete old;
        GroupDef group(1);
        for (const QString &p : s.paths) {
            ImageDef *def = nullptr;
            ImageDef::Get(p, def, false);
            group.stacks.append(new StackDef(def));
        }
        FindPanorama detector(&group);
        // Each stage heading closes the peak of the stage before it.
        static const QStringList headings = {QStringLiteral("KDTREE MATCHING\n"),
                                             QStringLiteral("PICTURE PAIRS VALIDATION\n"),
                                             QStringLiteral("FINDING INDEPENDANT PANORAMAS\n")};
        // The direct connection runs the lambda inside the emit, at the stage boundary itself; a
        // queued one would wait for an event loop that is not running here.
        QObject::connect(
            &detector.connector, &ZMessageConnector::logMessage, &detector.connector,
            [&](const QString &text, const QVariant &) {
                // The result is dropped: this call only closes what came before extraction.
                if (text == QLatin1String("SIFT EXTRACTION\n"))
                    takeStagePeak();
                // "KDTREE MATCHING" is at index 0 and so stores the extraction peak, the next
                // heading the matching peak, the last the validation peak. Other messages give -1
                // and are ignored.
                const int at = headings.indexOf(text);
                if (at >= 0)
                    stagePeaks[size_t(at)] = takeStagePeak();
            },
            Qt::DirectConnection);
        state.ResumeTiming();
        QList<PanoDef *> found = detector.Run();
        state.PauseTiming();
        panoramas = found.size();
        points = pairs = 0;
        // Milliseconds per profiler tick: at 1,000,000 ticks a second it is 0.001, and 2,500,000
        // ticks become 2500 ms.
        const double tick = 1000.0 / double(Profiler::ticksPerSecond());
        for (PanoDef *def : found) {
            // Assigned, not summed: with several panoramas the last one's times are reported,
            // while points and pairs add up over all of them.
            extraction = double(def->benchSiftExtraction) * tick;
            matching = double(def->benchKdtreeMatching) * tick;
            validation = double(def->benchValidation) * tick;
            for (const auto &pair : def->nbPoints.Pairs())
                if (pair.first < pair.second) {
                    points += def->nbPoints.Value(pair.first, pair.second);
                    ++pairs;
                }
        }
#ifdef VOX_CPCLEAN
        // The project numbers pictures by their place in the series, the matches by their place in
        // the panorama. The two can only agree when a single panorama holds every picture;
        // otherwise the count stays 0.
        if (!found.isEmpty() && found.size() == 1 && found[0]->images.size() == s.paths.size())
            survivors =
                cleanedPoints(writeProject(s, scratch().filePath(s.name + QStringLiteral("_ours.pto")), found[0]));
#endif
        qDeleteAll(found);
        state.ResumeTiming();
    }
    state.counters["panoramas"] = panoramas;
    state.counters["points"] = points;
    state.counters["pairs"] = pairs;
    state.counters["pointsPerPair"] = pairs ? double(points) / pairs : 0.0;
    state.counters["afterCpclean"] = survivors;
    state.counters["siftMs"] = extraction;
    state.counters["matchMs"] = matching;
    state.counters["validateMs"] = validation;
    state.counters["siftPeakMB"] = stagePeaks[0];
    state.counters["matchPeakMB"] = stagePeaks[1];
    state.counters["validatePeakMB"] = stagePeaks[2];
}

#ifdef VOX_CPFIND
// Times the whole cpfind process, start-up and picture reading included, on a project without
// control points. Reading its result is kept out of the time.
void BM_Cpfind(benchmark::State &state)
{
    const Series &s = allSeries()[size_t(state.range(0))];
    if (s.paths.isEmpty()) {
        state.SkipWithError("shared data missing");
        return;
    }
    state.SetLabel(s.name.toStdString());
    const QString in = writeProject(s, scratch().filePath(s.name + QStringLiteral("_in.pto")), nullptr);
    const QString out = scratch().filePath(s.name + QStringLiteral("_cpfind.pto"));
    int points = 0, pairs = 0;
    for (auto _ : state) {
        runQuietly(QStringLiteral(VOX_CPFIND),
                   {QStringLiteral("--ncores=%1").arg(state.range(1)), QStringLiteral("-o"), out, in});
        state.PauseTiming();
        countProject(out, points, pairs);
        state.ResumeTiming();
    }
    state.counters["points"] = points;
    state.counters["pairs"] = pairs;
    state.counters["pointsPerPair"] = pairs ? double(points) / pairs : 0.0;
    state.counters["afterCpclean"] = cleanedPoints(out);
    state.counters["childPeakMB"] = peakMegabytes(RUSAGE_CHILDREN);
}
// Wall time is needed here, as the work is done in a child process and this one's CPU time would
// show next to nothing.
BENCHMARK(BM_Cpfind)->ArgsProduct({{0, 1, 2, 3}, {1, 4}})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// Wall time again, since the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_Detection)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// The application object exists before any benchmark runs, and so before the series are first
// built.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
