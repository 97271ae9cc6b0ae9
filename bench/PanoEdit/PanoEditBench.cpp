// Changes of the picture set on panoramas of 100, 500 and 2000 pictures with
// 5 links per picture (both orientations, 20 points each): removing a tenth
// of the pictures, adding one picture, and merging a second panorama of the
// same size that shares one picture.
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Builds synthetic panoramas in memory and times three edits that change a PanoDef in place.
// build() fills the picture, camera, colour, stack and layer lists side by side, then links the
// pictures with one point set from makeLink(). Since an edit alters its definition, each iteration
// works on a fresh Clone() of a source built once, and the clone is made and destroyed while the
// clock is paused.
CMatch2D makeLink(int n)
{
    CMatch2D r(n);
    for (int k = 0; k < n; ++k) {
        *r.points1.At(0, k) = k;
        *r.points1.At(1, k) = 2 * k;
        *r.points2.At(0, k) = 3 * k;
        *r.points2.At(1, k) = 4 * k;
    }
    r.initialNbPoints = n;
    return r;
}

// A definition of `pictures` pictures named with `prefix`, picture 0 named
// "shared" in every definition.
std::unique_ptr<PanoDef> build(int pictures, const QString &prefix)
{
    std::unique_ptr<PanoDef> pd(new PanoDef(0));
    BlendedLayerDef layer;
    // Index i must mean the same picture in every list, so each pass appends one entry to each of
    // them; stacks, layer and links refer to pictures by this index.
    for (int i = 0; i < pictures; ++i) {
        QSharedPointer<ImageDef> image(new ImageDef);
        // With prefixes a and b, picture 3 becomes /p/a3.jpg and /p/b3.jpg, while picture 0 gets
        // one path in both, the overlap BM_Merge needs.
        image->path = i == 0 ? QStringLiteral("/p/shared.jpg") : QStringLiteral("/p/%1%2.jpg").arg(prefix).arg(i);
        image->width = 4000;
        image->height = 3000;
        pd->images.append(image);
        Camera c;
        c.f = 3000;
        c.cx = 2000;
        c.cy = 1500;
        c.rotation = RotationFromYawPitchRoll(0.1 * i, 0.0, 0.0);
        pd->cameras.append(c);
        pd->colorTrfs.append(ColorTrf());
        pd->stacks.append(QVector<int>{i});
        layer.images.append(BlendedLayerImage(i, 1, 1, 1));
    }
    pd->layers = {layer};
    const CMatch2D link = makeLink(20);
    // The offsets are 7, 14, 21, 28 and 35, wrapping at the end: of 100 pictures, number 95 links
    // to 2, 9, 16, 23 and 30. With more than 70 pictures no pair comes up twice, so 100 pictures
    // get 500 distinct pairs.
    for (int i = 0; i < pictures; ++i)
        for (int d = 1; d <= 5; ++d)
            pd->LinkSetControlPoints(i, (i + d * 7) % pictures, link);
    return pd;
}

void BM_RemoveTenth(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::unique_ptr<PanoDef> source = build(n, QStringLiteral("a"));
    QList<int> removed;
    // For 100 pictures this lists 0, 10 and so on up to 90, in ascending order.
    for (int i = 0; i < n; i += 10)
        removed.append(i);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PanoDef> pd(source->Clone());
        state.ResumeTiming();
        benchmark::DoNotOptimize(pd->RemovePictures(removed).size());
        state.PauseTiming();
        pd.reset();
        state.ResumeTiming();
    }
}

void BM_AddOne(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::unique_ptr<PanoDef> source = build(n, QStringLiteral("a"));
    QSharedPointer<ImageDef> added(new ImageDef);
    added->path = QStringLiteral("/p/added.jpg");
    added->width = 4000;
    added->height = 3000;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PanoDef> pd(source->Clone());
        state.ResumeTiming();
        pd->LinkAddPicture(added, 0);
        state.PauseTiming();
        pd.reset();
        state.ResumeTiming();
    }
}

void BM_Merge(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::unique_ptr<PanoDef> source = build(n, QStringLiteral("a"));
    const std::unique_ptr<PanoDef> other = build(n, QStringLiteral("b"));
    int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PanoDef> pd(source->Clone());
        state.ResumeTiming();
        pd->MergePanoramas(other.get());
        state.PauseTiming();
        // Read while pd still exists and the clock is stopped; the counter reports the last
        // iteration's value.
        records = pd->matches.Size();
        pd.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = double(records);
}

} // namespace

BENCHMARK(BM_RemoveTenth)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddOne)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

VOX_BENCHMARK_MAIN()
