// Settling the geometry of synthetic panoramas for the final render: 10, 50
// and 100 pictures of 600 x 450 pixels on rows around the horizon, the whole
// rig turned by a known pitch and roll; levelled, centred, projection chosen,
// crop fitted, output size and render scales derived. Baseline in the same
// run: Hugin's pano_modify straightening and centring the same cameras with
// an automatic canvas and crop, timed as a whole program run.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "ZMath/Rotation.h"
#include "common/BenchSupport.h"
#include "common/ImageDefFactory.h"

#include <QFile>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr int PicW = 600, PicH = 450;
constexpr double Deg = M_PI / 180.0;

// Rows of pictures round the horizon: one row of ten 50-degree pictures,
// five rows of ten 40-degree or twenty 30-degree ones.
int rowsOf(int n) { return n <= 10 ? 1 : 5; }
double hfovOf(int n) { return n <= 10 ? 50 : n <= 50 ? 40 : 30; }

// Camera rotation of picture i, tilted by pitch 7 and roll -5 degrees.
DenseMatrix rotationOf(int i, int n)
{
    const int perRow = n / rowsOf(n);
    const int row = i / perRow, col = i % perRow;
    const double yaw = -180.0 + (col + 0.5) * 360.0 / perRow;
    const double pitch = (row - (rowsOf(n) - 1) / 2.0) * (hfovOf(n) * 0.6);
    return RotationFromYawPitchRoll(yaw * Deg, pitch * Deg, 0)
        * RotationFromYawPitchRoll(0, 7 * Deg, -5 * Deg).Transposed();
}

std::unique_ptr<PanoDef> makeDef(int n)
{
    auto def = std::make_unique<PanoDef>(0);
    def->layers.resize(1);
    for (int i = 0; i < n; ++i) {
        VoxTest::ImageDefValues v;
        v.path = VoxBench::scratchPath(QStringLiteral("p%1.png").arg(i));
        v.width = PicW;
        v.height = PicH;
        def->images.append(VoxTest::makeImageDef(v));
        Camera c = VoxTest::makeCamera(PicW, PicH, hfovOf(n) * Deg, 0, 0, 0);
        c.rotation = rotationOf(i, n);
        c.Update(0);
        def->cameras.append(c);
        def->colorTrfs.append(ColorTrf());
        def->layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
    }
    def->projection = -1;
    def->fitMode() = 1;
    return def;
}

void BM_Settle(benchmark::State &state)
{
    const int n = int(state.range(0));
    double worstRoll = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto def = makeDef(n);
        state.ResumeTiming();
        SettleGeometryForRender(*def, true);
        state.PauseTiming();
        for (const Camera &c : def->cameras) {
            double y, p, r;
            RotationToYawPitchRoll(c.rotation, y, p, r);
            // Pictures looking straight up or down report their yaw as roll.
            if (std::fabs(p) < 80 * Deg)
                worstRoll = std::max(worstRoll, std::fabs(r));
        }
        state.ResumeTiming();
    }
    state.counters["pictures"] = n;
    state.counters["worst_roll_deg"] = worstRoll / Deg;
}

void BM_PanoModify(benchmark::State &state)
{
    if (std::system("command -v pano_modify > /dev/null 2>&1") != 0) {
        state.SkipWithError("pano_modify is not installed");
        return;
    }
    const int n = int(state.range(0));
    const QString script = VoxBench::scratchPath(QStringLiteral("settle%1.pto").arg(n));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot write the project");
            return;
        }
        QTextStream out(&f);
        out << "p f2 w4000 h2000 v360 n\"TIFF_m\"\nm i0\n";
        for (int i = 0; i < n; ++i) {
            double y, p, r;
            RotationToYawPitchRoll(rotationOf(i, n), y, p, r);
            out << QStringLiteral("i w%1 h%2 f0 v%3 y%4 p%5 r%6 n\"p%7.png\"\n")
                       .arg(PicW)
                       .arg(PicH)
                       .arg(hfovOf(n))
                       .arg(y / Deg)
                       .arg(p / Deg)
                       .arg(r / Deg)
                       .arg(i);
        }
    }
    const QString command =
        QStringLiteral("pano_modify --straighten --center --canvas=AUTO --crop=AUTO -o %1 %2 > /dev/null 2>&1")
            .arg(VoxBench::scratchPath(QStringLiteral("settled%1.pto").arg(n)), script);
    VoxBench::timeCommand(state, command, "pano_modify failed");
    state.counters["pictures"] = n;
}

BENCHMARK(BM_Settle)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PanoModify)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    return VoxBench::run(argc, argv);
}
