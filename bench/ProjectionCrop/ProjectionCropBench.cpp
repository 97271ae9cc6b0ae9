// What a click on a projection costs the editor's GUI thread on rigs of 30
// and 100 pictures cropped by Auto crop: the crop made again for the new
// projection, and the check that it stays inside the pictures; each part
// alone beside the whole click. The last argument is the kernels' thread
// count (the application uses every core).
#include "VistamerKernel/optimizer/RigDefinition.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZTools.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A rig of `pictures` pictures (3 rows of 10, or 5 rows of 20) at the
// rotations the optimiser's tests solve for, going round the whole circle,
// cropped by Auto crop in spherical.
std::unique_ptr<PanoDef> build(benchmark::State &state)
{
    const int pictures = int(state.range(0));
    ZTools::setThreadCounts(int(state.range(1)), int(state.range(1)));
    RigTest::RigOptions o;
    o.pictures = pictures;
    o.rows = pictures >= 100 ? 5 : 3;
    o.stepDegrees = 360.0 / (pictures / o.rows);
    o.pointsPerPair = 10;
    OptimizePanorama filler(nullptr);
    const RigTest::Rig rig = RigTest::buildRig(filler, o);
    std::unique_ptr<PanoDef> pd(new PanoDef(0));
    BlendedLayerDef layer;
    for (int i = 0; i < pictures; ++i) {
        QSharedPointer<ImageDef> image(new ImageDef);
        image->path = QStringLiteral("/p/%1.jpg").arg(i);
        image->width = o.width;
        image->height = o.height;
        pd->images.append(image);
        pd->cameras.append(rig.truth[i]);
        pd->colorTrfs.append(ColorTrf());
        pd->stacks.append(QVector<int>{i});
        layer.images.append(BlendedLayerImage(i, 1, 1, 1));
    }
    pd->layers = {layer};
    pd->fitMode() = 0;
    pd->SetProjection(PROJECTION_SPHERICAL);
    pd->AutoCropToPictures();
    return pd;
}

// The next projection of a click: spherical and cylindrical in turn.
int nextProjection(const PanoDef &pd)
{
    return pd.GetProjection() == PROJECTION_SPHERICAL ? PROJECTION_CYLINDRICAL : PROJECTION_SPHERICAL;
}

void checkFixture(benchmark::State &state, const PanoDef &pd)
{
    if (!pd.cropFromAutoCrop || pd.CropReachesOutside())
        state.SkipWithError("the rig's automatic crop is not inside its pictures");
}

// Both parts, as UIProjectionSettings::projectionClicked runs them.
void BM_ProjectionClick(benchmark::State &state)
{
    const std::unique_ptr<PanoDef> pd = build(state);
    checkFixture(state, *pd);
    int outside = 0;
    for (auto _ : state) {
        pd->SetProjection(nextProjection(*pd));
        outside += pd->CropReachesOutside();
    }
    state.counters["outside"] = outside;
}

void BM_AutoCropAgain(benchmark::State &state)
{
    const std::unique_ptr<PanoDef> pd = build(state);
    checkFixture(state, *pd);
    for (auto _ : state)
        pd->SetProjection(nextProjection(*pd));
}

void BM_CropReachesOutside(benchmark::State &state)
{
    const std::unique_ptr<PanoDef> pd = build(state);
    checkFixture(state, *pd);
    for (auto _ : state)
        benchmark::DoNotOptimize(pd->CropReachesOutside());
}

} // namespace

#define VOX_RIGS ArgsProduct({{30, 100}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_ProjectionClick)->VOX_RIGS;
BENCHMARK(BM_AutoCropAgain)->VOX_RIGS;
BENCHMARK(BM_CropReachesOutside)->VOX_RIGS;

VOX_BENCHMARK_MAIN()
