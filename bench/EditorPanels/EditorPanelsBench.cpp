// The levels panel over a live panorama with a 1600-pixel preview: time from
// a move of the black handle to the new preview, and the longest stall of
// the GUI thread meanwhile (ticks of a 1 ms timer). 50 synthetic pictures.
// Runs on Qt's offscreen platform unless a display is given.
#include "common/BenchSupport.h"
#include "common/SyntheticPano.h"

#include "Vistamer2/editor/UILevel.h"
#include "Vistamer2/views/WSlider.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

void BM_LevelsHandleToPreview(benchmark::State &state)
{
    KernelParameters parameters;
    GroupDatas group;
    PanoDatas datas;
    kernelParameters = &parameters;
    defaultGroupDatas = &group;
    defaultPanoDatas = &datas;
    datas.preview_panoSize = 1600;
    Pano pano(VoxBench::makeSyntheticPano(50), 0);
    QObject::connect(&pano, &Pano::NeedRenderingPreview, &pano, &Pano::StartCalculation, Qt::DirectConnection);
    bool done = false;
    QObject::connect(&pano, &Pano::PreviewRenderDone, [&done] { done = true; });
    pano.StartCalculation();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pano.wait();

    UILevel panel;
    panel.SetPano(&pano);
    panel.toolAction()->trigger();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0, worstStall = 0, previewWidth = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start(1);
    int step = 0;
    double latencyMax = 0;
    for (auto _ : state) {
        done = false;
        QCoreApplication::processEvents();
        last = clock.nsecsElapsed();
        worst = 0;
        const qint64 t0 = clock.nsecsElapsed();
        panel.blackHandle()->SetValue(0.02 * (1 + step++ % 5));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double latency = (clock.nsecsElapsed() - t0) / 1e6;
        state.SetIterationTime(latency / 1e3);
        latencyMax = std::max(latencyMax, latency);
        worstStall = std::max(worstStall, worst);
        pano.wait();
    }
    {
        PanoLocker lock(&pano);
        previewWidth = pano.definition->panoWidth;
    }
    state.counters["latency_max_ms"] = latencyMax;
    state.counters["gui_stall_max_ms"] = worstStall / 1e6;
    state.counters["preview_width"] = double(previewWidth);
    defaultPanoDatas = nullptr;
}
BENCHMARK(BM_LevelsHandleToPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VoxBench::start(argv);
    QApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
