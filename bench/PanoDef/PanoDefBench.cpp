// Whole-definition copies (CopyFrom into a working copy, Clone for a history
// entry) of panoramas with 100, 500 and 2000 pictures and 5 links per picture
// (each stored in both orientations, 20 points each). The pair walk of a copy
// is also timed alone, against the walk that probes every ordered index pair
// as the baseline.
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"

#include <QCoreApplication>
#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kLinksPerPicture = 5;
constexpr int kPointsPerLink = 20;

CMatch2D makeLink(int n)
{
    CMatch2D r(n);
    for (int k = 0; k < n; ++k) {
        *r.points1.At(0, k) = k;
        *r.points1.At(1, k) = 2 * k;
        *r.points2.At(0, k) = 3 * k;
        *r.points2.At(1, k) = 4 * k;
        *r.scores.Data(k) = 0.5;
    }
    r.initialNbPoints = n;
    return r;
}

// One definition per picture count, built once.
const PanoDef &definition(int pictures)
{
    static std::map<int, std::unique_ptr<PanoDef>> built;
    auto &slot = built[pictures];
    if (!slot) {
        slot.reset(new PanoDef(0));
        PanoDef &pd = *slot;
        for (int i = 0; i < pictures; ++i) {
            QSharedPointer<ImageDef> image(new ImageDef);
            image->path = QStringLiteral("/pictures/p%1.jpg").arg(i);
            image->width = 4000;
            image->height = 3000;
            pd.images.append(image);
            Camera c;
            c.f = 3000;
            c.cx = 2000;
            c.cy = 1500;
            c.rotation = RotationFromYawPitchRoll(0.1 * i, 0.0, 0.0);
            pd.cameras.append(c);
            pd.colorTrfs.append(ColorTrf());
        }
        const CMatch2D link = makeLink(kPointsPerLink);
        for (int i = 0; i < pictures; ++i)
            for (int d = 1; d <= kLinksPerPicture; ++d)
                pd.LinkSetControlPoints(i, (i + d * 7) % pictures, link);
    }
    return *slot;
}

void BM_CopyFrom(benchmark::State &state)
{
    const PanoDef &source = definition(int(state.range(0)));
    PanoDef working(0);
    for (auto _ : state) {
        working.CopyFrom(source);
        benchmark::DoNotOptimize(working.nbPoints.Size());
    }
    state.counters["pairs"] = source.nbPoints.Size();
}

void BM_Clone(benchmark::State &state)
{
    const PanoDef &source = definition(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<PanoDef> copy(source.Clone());
        benchmark::DoNotOptimize(copy->nbPoints.Size());
    }
}

void BM_MemorySize(benchmark::State &state)
{
    const PanoDef &source = definition(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(source.MemorySize());
}

// One linked pair carried into the tables of a copy.
void copyPair(const PanoDef &source, int i, int k, PairCountTable &counts, MatchTable<CMatch2D> &records)
{
    const int c = source.nbPoints.Value(i, k);
    if (c == 0)
        return;
    counts.Set(i, k, c);
    records.Insert(i, k, source.matches.GetCopy(i, k));
}

// The pair tables of a copy, filled by walking the stored pairs.
void BM_PairWalkStored(benchmark::State &state)
{
    const PanoDef &source = definition(int(state.range(0)));
    const int n = source.images.size();
    for (auto _ : state) {
        PairCountTable counts;
        MatchTable<CMatch2D> records;
        for (const auto &p : source.nbPoints.Pairs())
            if (p.first < n && p.second < n)
                copyPair(source, p.first, p.second, counts, records);
        benchmark::DoNotOptimize(counts.Size());
    }
}

// Baseline: the same tables filled by probing every ordered index pair.
void BM_PairWalkProbe(benchmark::State &state)
{
    const PanoDef &source = definition(int(state.range(0)));
    const int n = source.images.size();
    for (auto _ : state) {
        PairCountTable counts;
        MatchTable<CMatch2D> records;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                copyPair(source, i, k, counts, records);
        benchmark::DoNotOptimize(counts.Size());
    }
}

} // namespace

BENCHMARK(BM_CopyFrom)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clone)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemorySize)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairWalkStored)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairWalkProbe)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QCoreApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
