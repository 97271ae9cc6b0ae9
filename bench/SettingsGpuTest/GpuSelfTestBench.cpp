// The OpenGL page's GPU self-test: one whole run (programs built, logo and
// look-up table uploaded, blend and normalise passes, read back and halved)
// from its start request to its end, with plain and with compatibility
// uploads, beside the CPU's reference picture of the same logo. Needs an
// OpenGL context (xvfb-run with Mesa); skipped with the reason otherwise.
// Under a software renderer the figures compare the two modes only.
#include "Vistamer2/settings/OGLTest.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "common/BenchSupport.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

ZGL *gl(QString *why)
{
    static QString reason;
    static ZGL *made = ZGL::Create(&reason);
    *why = reason;
    return made;
}

void BM_GpuSelfTest(benchmark::State &state)
{
    QString why;
    if (!gl(&why)) {
        state.SkipWithError(qPrintable(QStringLiteral("no OpenGL: ") + why));
        return;
    }
    OGLTest test;
    for (auto _ : state) {
        test.StartTest(int(state.range(0)));
        test.wait();
    }
    if (test.Result().isNull())
        state.SkipWithError("the test made no picture");
    state.SetLabel(state.range(0) ? "compatibility uploads" : "plain uploads");
}
BENCHMARK(BM_GpuSelfTest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuReferencePicture(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(OGLTest::ReferencePicture());
}
BENCHMARK(BM_CpuReferencePicture)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QGuiApplication app(argc, argv);
    const int result = VoxBench::run(argc, argv);
    ZGL::Destroy();
    return result;
}
