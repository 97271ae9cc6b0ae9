// The levels panel over a live panorama with a 1600-pixel preview: time from
// a move of the black handle to the new preview, and the longest stall of
// the GUI thread meanwhile (ticks of a 1 ms timer). 50 synthetic pictures;
// the argument is the kernel's thread count (the program uses every core).
// Runs on Qt's offscreen platform unless a display is given.
#include "common/BenchSupport.h"
#include "common/GuiBench.h"
#include "common/SyntheticPano.h"

#include "Vistamer2/editor/UILevel.h"
#include "Vistamer2/views/WSlider.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "ZTools/ZTools.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

void BM_LevelsHandleToPreview(benchmark::State &state)
{
    const int threads = int(state.range(0));
    ZTools::setThreadCounts(threads, threads);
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
    int step = 0;
    double latencyMax = 0, stallMax = 0;
    for (auto _ : state) {
        done = false;
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        // The handle's own handling blocks the GUI thread too.
        panel.blackHandle()->SetValue(0.02 * (1 + step++ % 5));
        const double handling = clock.nsecsElapsed() / 1e6;
        const double stall = std::max(handling, VoxBench::longestStallMs([&done] { return !done; }));
        const double latency = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(latency / 1e3);
        latencyMax = std::max(latencyMax, latency);
        stallMax = std::max(stallMax, stall);
        pano.wait();
    }
    qint64 previewWidth = 0;
    {
        PanoLocker lock(&pano);
        previewWidth = pano.definition->panoWidth;
    }
    state.counters["latency_max_ms"] = latencyMax;
    state.counters["gui_stall_max_ms"] = stallMax;
    state.counters["preview_width"] = double(previewWidth);
    state.counters["threads"] = threads;
    defaultPanoDatas = nullptr;
}
BENCHMARK(BM_LevelsHandleToPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Arg(1)->Arg(4);

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
