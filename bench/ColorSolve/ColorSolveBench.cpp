// The colour and exposure solve on synthetic panoramas of 10, 30 and 100
// pictures (160 x 120, exposures cycling 1, 2, 0.5, one red factor, shared
// vignetting), on one thread and on all, beside Hugin's vig_optimize on the
// same pictures written as PNG files with a project of the same geometry
// (exposure, white balance, vignetting and response free; measured only
// when vig_optimize is installed). Ours is timed for the solve alone and for
// constraints plus solve; vig_optimize's run includes reading the files and
// picking its points. Counters: records, the RMS reached (0..255).
#include "VistamerKernel/preview/ColorEqualization.h"
#include "VistamerKernel/preview/ColorScene.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZTools/ZTools.h"
#include "common/BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTextStream>

#include <map>
#include <memory>
#include <thread>

namespace {

int rowsFor(int pictures) { return pictures >= 100 ? 5 : pictures >= 30 ? 3 : 1; }

// One synthetic panorama per size, made once.
VoxTest::ColorScene &sceneOf(int pictures)
{
    static std::map<int, std::unique_ptr<VoxTest::ColorScene>> scenes;
    std::unique_ptr<VoxTest::ColorScene> &s = scenes[pictures];
    if (!s) {
        const int rows = rowsFor(pictures);
        const int perRow = (pictures + rows - 1) / rows;
        s = std::make_unique<VoxTest::ColorScene>(pictures, std::min(20.0, 360.0 / perRow), rows, 22.0);
        const float exposures[3] = {1.0f, 2.0f, 0.5f};
        for (int i = 0; i < pictures; ++i) {
            s->truth[i].dT = exposures[i % 3];
            s->truth[i].v2 = -0.3f;
        }
        s->truth[1].wbR = 1.25f;
        s->Render(VoxTest::gradientRadiance);
    }
    return *s;
}

int threadsOf(benchmark::State &state)
{
    return state.range(1) == 1 ? 1 : std::max(1, int(std::thread::hardware_concurrency()));
}

void BM_SolveColors(benchmark::State &state)
{
    VoxTest::ColorScene &scene = sceneOf(int(state.range(0)));
    PanoDef &pano = scene.pano;
    QVector<ColorConstraint> constraints = ComputeColorConstraints(pano, nullptr);
    ColorSolveInput input{pano.colorTrfs.size(), &pano, &constraints};
    float rms = 0.0f;
    for (auto _ : state) {
        for (ColorTrf &t : pano.colorTrfs)
            t.ResetCorrection();
        rms = SolveColorProblem(input, 100, threadsOf(state), {}, nullptr);
    }
    state.counters["records"] = double(constraints.size());
    state.counters["rms"] = double(rms);
    state.counters["threads"] = threadsOf(state);
}

void BM_ConstraintsAndSolve(benchmark::State &state)
{
    VoxTest::ColorScene &scene = sceneOf(int(state.range(0)));
    PanoDef &pano = scene.pano;
    for (auto _ : state) {
        QVector<ColorConstraint> constraints = ComputeColorConstraints(pano, nullptr);
        EqualizeColorTransforms(pano, constraints, nullptr, {}, threadsOf(state));
    }
    state.counters["rms"] = pano.colorRms();
    state.counters["threads"] = threadsOf(state);
}

// The pictures as PNG files and a Hugin project of the same cameras, with
// exposure, white balance, vignetting and response to optimise (picture 0
// the exposure anchor, vignetting and response shared by all).
QString writeHuginProject(int pictures)
{
    VoxTest::ColorScene &scene = sceneOf(pictures);
    const QString dir = VoxBench::scratchPath(QStringLiteral("hugin-%1").arg(pictures));
    QDir().mkpath(dir);
    const QString project = dir + QStringLiteral("/in.pto");
    if (QFile::exists(project))
        return project;
    QFile file(project);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream out(&file);
    out << "p f2 w3000 h1500 v360 E0 R0 n\"TIFF_m\"\nm i0\n";
    const double deg = 180.0 / M_PI;
    for (int i = 0; i < pictures; ++i) {
        PreviewHold hold(scene.pano.images[i].data());
        if (!hold.keptImage())
            return QString();
        const ZImage &preview = *hold.keptImage();
        QImage image(preview.Width(), preview.Height(), QImage::Format_RGB32);
        for (int y = 0; y < preview.Height(); ++y)
            for (int x = 0; x < preview.Width(); ++x) {
                const uint8_t *p = preview.PixelAddress(x, y);
                image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
            }
        const QString name = QStringLiteral("%1/colour-%2.png").arg(dir).arg(i);
        image.save(name, "PNG");
        double lambda = 0, phi = 0;
        scene.pano.cameras[i].CenterToSphere(lambda, phi, false);
        out << "i w" << preview.Width() << " h" << preview.Height() << " f0 v50 y" << lambda * deg << " p" << phi * deg
            << " r0 Eev0 Er1 Eb1";
        if (i == 0)
            out << " Ra0 Rb0 Rc0 Rd0 Re0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0";
        else
            out << " Ra=0 Rb=0 Rc=0 Rd=0 Re=0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0";
        out << " Vm5 a0 b0 c0 d0 e0 g0 t0 n\"" << name << "\"\n";
    }
    for (int i = 0; i < pictures; ++i) {
        if (i > 0)
            out << "v Eev" << i << "\n";
        out << "v Er" << i << "\nv Eb" << i << "\n";
    }
    out << "v Vb0\nv Vc0\nv Vd0\nv Ra0\nv Rb0\nv Rc0\nv Rd0\nv Re0\nv\n";
    return project;
}

void BM_HuginVigOptimize(benchmark::State &state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("vig_optimize"));
    if (tool.isEmpty()) {
        state.SkipWithError("vig_optimize is not installed");
        return;
    }
    const int pictures = int(state.range(0));
    const QString project = writeHuginProject(pictures);
    if (project.isEmpty()) {
        state.SkipWithError("cannot write the project");
        return;
    }
    const QString command = QStringLiteral("'%1' -o '%2' '%3' > /dev/null 2>&1")
                                .arg(tool, VoxBench::scratchPath(QStringLiteral("out-%1.pto").arg(pictures)), project);
    VoxBench::timeCommand(state, command, "vig_optimize failed");
}

} // namespace

BENCHMARK(BM_SolveColors)->ArgsProduct({{10, 30, 100}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConstraintsAndSolve)->ArgsProduct({{10, 30, 100}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HuginVigOptimize)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

VOX_BENCHMARK_MAIN();
