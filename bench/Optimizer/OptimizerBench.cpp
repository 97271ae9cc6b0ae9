// Whole optimisations of the shared real series, detected once and then
// optimised with the options detection gives, beside Hugin's autooptimiser
// (-a -m -l -s) on the same control points in the same run: our result is
// exported as a Hugin project, autooptimiser starts from it, and checkpto
// measures the control-point errors of both projects the same way.
//
// Counters: rms (the optimiser's own RMS, Huber-weighted beyond 1 px; ours
// only), plainRms (without the weighting), plainRmsRounded (the same over
// the control points rounded to whole pixels, as the project holds them; the
// project also keeps one distortion term and no centre offsets), points, and
// Hugin's
// statistics of the written project: hMean, hSd and hRms = sqrt(mean^2 +
// sd^2). BM_AutooptimiserGeometry leaves out the photometric pass (-m), which
// we do not do. BM_AutooptimiserStart runs autooptimiser without any optimisation:
// its start and the reading and writing of the project, part of every
// autooptimiser figure. VOX_BENCH_KEEP keeps the projects.
#include "common/BenchSupport.h"
#include "common/KernelRecords.h"

#include "VistamerKernel/detection/FindPanorama.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/DenseMatrix.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <memory>

namespace {

// The kernel records, with a picture cache of the program's own.
struct KernelRecords : VoxBench::KernelRecords
{
    KernelRecords() { ImageCache::SetInstance(new ImageCache); }
};

struct Series
{
    const char *name;
    QStringList files;
    int minimumPoints; // per verified pair
};

const std::vector<Series> &allSeries()
{
    static const std::vector<Series> list = {
        {"arches", {"JDW_0302.jpg", "JDW_0303.jpg", "JDW_0304.jpg"}, 35},
        // Thumbnails of 239 x 320 pixels: fewer points per pair.
        {"cemetery", {"dscn4905.jpg", "dscn4906.jpg", "dscn4907.jpg", "dscn4908.jpg", "dscn4909.jpg"}, 12},
    };
    return list;
}

// The series' panorama as detected (cameras from the pictures), made once;
// null when a picture is missing or the pictures do not make one panorama.
const PanoDef *detected(const Series &s)
{
    static KernelRecords records;
    static std::map<QString, std::unique_ptr<PanoDef>> made;
    const QString name = QString::fromLatin1(s.name);
    auto found = made.find(name);
    if (found != made.end())
        return found->second.get();
    std::unique_ptr<PanoDef> &slot = made[name];
    records.parameters.validation_minpts = s.minimumPoints;
    static std::vector<std::unique_ptr<GroupDef>> groups; // they hold the pictures' stacks
    groups.push_back(std::make_unique<GroupDef>(int(groups.size()) + 1));
    GroupDef &group = *groups.back();
    for (const QString &f : s.files) {
        const QString path = VoxBench::sharedFile(name + QLatin1Char('/') + f);
        ImageDef *picture = nullptr;
        if (path.isEmpty() || !ImageDef::Get(path, picture, false) || !picture)
            return nullptr;
        group.stacks.append(new StackDef(picture));
    }
    FindPanorama detector(&group);
    QList<PanoDef *> panoramas = detector.Run();
    if (panoramas.size() == 1 && panoramas.front()->images.size() == s.files.size())
        slot.reset(panoramas.takeFirst());
    qDeleteAll(panoramas);
    return slot.get();
}

QString project(const Series &s, const char *which)
{
    return VoxBench::scratchPath(QStringLiteral("%1_%2.pto").arg(QLatin1String(s.name), QLatin1String(which)));
}

int controlPoints(const PanoDef &def)
{
    int points = 0;
    for (const auto &pair : def.nbPoints.Pairs())
        if (pair.first < pair.second)
            points += def.nbPoints.Value(pair.first, pair.second);
    return points;
}

// The plain RMS (no Huber weighting) of the optimised cameras over every
// control point of both orders of each linked pair, the points rounded to
// whole pixels first when asked (as the exported project holds them).
double plainRms(const PanoDef &optimised, bool rounded)
{
    const std::unique_ptr<PanoDef> def(optimised.Clone());
    if (rounded)
        for (const auto &pair : def->matches.Pairs()) {
            CMatch2D &m = def->matches.Get(pair.first, pair.second);
            for (DenseMatrix *points : {&m.points1, &m.points2})
                for (int r = 0; r < points->Rows(); ++r)
                    for (int c = 0; c < points->Cols(); ++c)
                        *points->At(r, c) = std::round(points->Get(r, c));
        }
    OptimizePanorama optimizer(def.get());
    optimizer.CopyFromDefinition();
    QList<int> all;
    for (int i = 0; i < def->images.size(); ++i)
        all.append(i);
    const std::vector<PairLink> links = optimizer.LinkedPairs(all);
    size_t total = 0;
    for (const PairLink &l : links)
        total += size_t(std::max(0, l.count));
    std::vector<double> perPoint(total);
    return optimizer.PairErrors(links, false, 0.0, perPoint.data());
}

#ifdef VOX_AUTOOPTIMISER
// Runs a peer tool and waits for it; false when it failed. Its standard
// output goes to `output` when given.
bool runTool(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

// checkpto's control-point statistics of a project into the counters.
bool huginStatistics(benchmark::State &state, const QString &file)
{
    QString text;
    runTool(QStringLiteral(VOX_CHECKPTO), {file}, &text);
    const QRegularExpressionMatch mean =
        QRegularExpression(QStringLiteral("Mean error\\s*:\\s*([0-9.eE+-]+)")).match(text);
    const QRegularExpressionMatch sd =
        QRegularExpression(QStringLiteral("Standard deviation\\s*:\\s*([0-9.eE+-]+)")).match(text);
    if (!mean.hasMatch() || !sd.hasMatch()) {
        state.SkipWithError("checkpto gave no control-point statistics");
        return false;
    }
    const double m = mean.captured(1).toDouble(), d = sd.captured(1).toDouble();
    state.counters["hMean"] = m;
    state.counters["hSd"] = d;
    state.counters["hRms"] = std::sqrt(m * m + d * d);
    return true;
}
#endif

void BM_Optimiser(benchmark::State &state)
{
    const Series &s = allSeries()[size_t(state.range(0))];
    state.SetLabel(s.name);
    const PanoDef *source = detected(s);
    if (!source) {
        state.SkipWithError("shared pictures missing or not one panorama");
        return;
    }
    double rms = 0.0;
    std::unique_ptr<PanoDef> def;
    for (auto _ : state) {
        state.PauseTiming();
        def.reset(source->Clone());
        OptimizePanorama optimizer(def.get());
        optimizer.SetOptions(def->optimOptions);
        state.ResumeTiming();
        rms = optimizer.Run();
    }
    state.counters["rms"] = rms;
    state.counters["plainRms"] = plainRms(*def, false);
    state.counters["plainRmsRounded"] = plainRms(*def, true);
    state.counters["points"] = controlPoints(*def);
    QString error;
    if (!def->ExportPanoTools(project(s, "ours"), &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
#ifdef VOX_AUTOOPTIMISER
    huginStatistics(state, project(s, "ours"));
#endif
}
BENCHMARK(BM_Optimiser)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef VOX_AUTOOPTIMISER
// autooptimiser with `options` from our exported project of the series.
void runAutooptimiser(benchmark::State &state, const QStringList &options, const char *which)
{
    const Series &s = allSeries()[size_t(state.range(0))];
    state.SetLabel(s.name);
    if (!QFileInfo::exists(project(s, "ours"))) {
        state.SkipWithError("no exported project (BM_Optimiser runs first)");
        return;
    }
    const QString out = project(s, which);
    for (auto _ : state) {
        if (!runTool(QStringLiteral(VOX_AUTOOPTIMISER), options + QStringList{"-q", "-o", out, project(s, "ours")})) {
            state.SkipWithError("autooptimiser failed");
            return;
        }
    }
    huginStatistics(state, out);
}

void BM_Autooptimiser(benchmark::State &state) { runAutooptimiser(state, {"-a", "-m", "-l", "-s"}, "hugin"); }
BENCHMARK(BM_Autooptimiser)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Without -m: the geometry alone (the photometric pass reads the pictures).
void BM_AutooptimiserGeometry(benchmark::State &state) { runAutooptimiser(state, {"-a", "-l", "-s"}, "geometry"); }
BENCHMARK(BM_AutooptimiserGeometry)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AutooptimiserStart(benchmark::State &state) { runAutooptimiser(state, {}, "unchanged"); }
BENCHMARK(BM_AutooptimiserStart)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // VOX_BENCH_KEEP keeps the projects for inspection.
    if (qEnvironmentVariableIsSet("VOX_BENCH_KEEP")) {
        VoxBench::scratch().setAutoRemove(false);
        std::printf("projects kept in %s\n", qPrintable(VoxBench::scratch().path()));
    } else {
        VoxBench::finish();
    }
    return 0;
}
