// Saving and loading an XML project of 1000 pictures with 5000 links and
// 250 000 control points (50 per link). Load is the document parse plus the
// body reader; the parse alone is timed beside it as the floor of any reader
// built on the document. Peak memory: the resident-set growth of the process
// during the first run of each benchmark (counter "peakMiB").
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>

namespace {

// Times the XML writer, the bare document parse and the full load on one large synthetic project.
// project() builds that project on first use and keeps it for the whole process; savedProject()
// writes it once to the scratch folder, and both load benchmarks read that file. The memory
// counters are differences of the process's peak, so whatever ran earlier in the process affects
// them.
constexpr int kPictures = 1000;
constexpr int kLinks = 5000;
constexpr int kPointsPerLink = 50;

// Linux gives ru_maxrss in KiB, hence the division. The value is a high-water mark that never
// falls, so the difference of two readings shows only growth beyond the earlier peak, not memory
// that was freed and used again.
double maxRssMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

PanoDef &project()
{
    static std::unique_ptr<PanoDef> pd;
    if (pd)
        return *pd;
    pd.reset(new PanoDef(-1));
    for (int i = 0; i < kPictures; ++i) {
        QSharedPointer<ImageDef> image(new ImageDef);
        image->path = QStringLiteral("/pictures/trip/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        image->exif.focal35mm = 28;
        pd->images.append(image);
        Camera c;
        c.f = 3000;
        c.rotation = RotationFromYawPitchRoll(0.01 * i, 0.001 * i, 0);
        pd->cameras.append(c);
        pd->colorTrfs.append(ColorTrf());
        pd->stacks.append(QVector<int>{i});
    }
    // Each picture linked to its next five neighbours.
    int links = 0;
    // 1000 pictures with 5 steps give exactly the 5000 links, so the link bound cuts nothing off
    // unless the constants change.
    for (int i = 0; i < kPictures && links < kLinks; ++i) {
        for (int step = 1; step <= 5 && links < kLinks; ++step) {
            const int j = (i + step) % kPictures;
            CMatch2D m(kPointsPerLink);
            for (int k = 0; k < kPointsPerLink; ++k) {
                *m.points1.At(0, k) = 10.25 * k;
                *m.points1.At(1, k) = 20.5 * k + i;
                *m.points2.At(0, k) = 30.125 * k;
                *m.points2.At(1, k) = 40.0625 * k + j;
            }
            m.initialNbPoints = kPointsPerLink;
            // The key has the smaller index first, also where the neighbour wraps round: picture
            // 999 with step 1 gives j = 0 and is stored under (0, 999).
            const int a = std::min(i, j), b = std::max(i, j);
            pd->matches.Insert(a, b, m);
            // The point count goes under the same pair as the match, so the two tables stay in
            // step.
            pd->nbPoints.Set(a, b, kPointsPerLink);
            ++links;
        }
    }
    return *pd;
}

QTemporaryDir &folder() { return VoxBench::scratch(); }

QString savedProject()
{
    static QString path;
    if (path.isEmpty()) {
        path = folder().filePath("big.pano");
        SaveProject(project(), path);
    }
    return path;
}

void BM_Save(benchmark::State &state)
{
    // Fetched before the first memory reading, so that building the project is not counted as
    // growth of the save.
    PanoDef &pd = project();
    const QString path = folder().filePath("save.pano");
    const double before = maxRssMiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveProject(pd, path));
    state.counters["peakMiB"] = maxRssMiB() - before;
    state.counters["MiB"] = QFile(path).size() / 1048576.0;
}

void BM_LoadParseOnly(benchmark::State &state)
{
    const QString path = savedProject();
    const double before = maxRssMiB();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QDomDocument doc;
        benchmark::DoNotOptimize(doc.setContent(&f));
    }
    state.counters["peakMiB"] = maxRssMiB() - before;
}

void BM_Load(benchmark::State &state)
{
    const QString path = savedProject();
    const double before = maxRssMiB();
    // Opening, parsing, filling and destroying the document and the definition all fall inside the
    // timed loop.
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QDomDocument doc;
        doc.setContent(&f);
        PanoDef back(-1);
        // The definition gets its pictures before the body is read, sharing the ImageDef objects
        // of project(), which savedProject() has already built if it wrote the file.
        for (const QSharedPointer<ImageDef> &p : project().images)
            back.images.append(p);
        readProjectXml(doc.documentElement(), folder().path(), back);
        benchmark::DoNotOptimize(back.nbPoints.Size());
    }
    state.counters["peakMiB"] = maxRssMiB() - before;
}

} // namespace

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QCoreApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
