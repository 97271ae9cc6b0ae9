// The render dialog over a large panorama: opening it (construction, binding,
// the first load with its output list) and rebuilding the output list alone,
// for 500 pictures in 10 layers with every output listed. Runs on Qt's
// offscreen platform unless a display is given.
#include "common/BenchSupport.h"
#include "common/GuiBench.h"

#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIRender_2.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"

#include <QApplication>
#include <QObject>
#include <QTreeWidget>

namespace {

constexpr int kPictures = 500;
constexpr int kLayers = 10;

// Stands in for the editor's side of the link. It only borrows the definition, so the Panorama
// that owns it has to outlive the link.
class BenchPano : public RenderPanoLink
{
public:
    explicit BenchPano(PanoDef *definition) : def(definition) {}
    PanoDef *Lock() override
    {
        // The mutex stays held after the return; each Lock needs a matching Unlock before another
        // thread can get at the definition.
        def->mutex.lock();
        return def;
    }
    void Unlock() override { def->mutex.unlock(); }
    void GetMaxSize(int &width, int &height) override
    {
        width = 40000;
        height = 20000;
    }
    void SetDirty() override {}
    QObject *Notifier() override { return nullptr; }
    PanoDef *def;
};

// The constructor points the kernel's globals at this object's own members, so it must stay in
// place and alive while anything reads them. Being declared last, def is destroyed before the
// members those globals refer to.
struct Panorama
{
    KernelParameters parameters;
    PanoDatas defaults;
    GroupDatas group;
    std::unique_ptr<PanoDef> def;

    Panorama()
    {
        kernelParameters = &parameters;
        defaultPanoDatas = &defaults;
        defaultGroupDatas = &group;
        def = std::make_unique<PanoDef>(0);
        def->render_folderTpl = VoxBench::scratchPath(QStringLiteral("out"));
        def->render_outputLayers = 1;
        def->render_outputPictures = true;
        def->nCols = 20000;
        def->nRows = 10000;
        def->layers.resize(kLayers);
        for (int i = 0; i < kPictures; ++i) {
            QSharedPointer<ImageDef> image(new ImageDef);
            image->path = QStringLiteral("/pictures/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            image->width = 4000;
            image->height = 3000;
            def->images.append(image);
            // Pictures are dealt out in turn: layer 3 gets 3, 13, 23 up to 493, so each of the 10
            // layers holds 50.
            def->layers[i % kLayers].images.append(BlendedLayerImage(i, 1, 1, 1));
        }
        for (int l = 0; l < kLayers; ++l)
            def->layers[l].name = QStringLiteral("Layer %1").arg(l);
    }
};

void BM_OpenRenderDialog(benchmark::State &state)
{
    Panorama pano;
    BenchPano link(pano.def.get());
    for (auto _ : state) {
        // A new dialog per iteration keeps construction, first load and destruction all inside the
        // measured time.
        UIRender_2 dialog;
        dialog.SetPano(&link);
        dialog.show();
        // show() leaves work in the event queue; running it here counts that work as part of
        // opening.
        QApplication::processEvents();
        benchmark::DoNotOptimize(dialog.settingsWidget()->m_twLayer->topLevelItemCount());
    }
}
BENCHMARK(BM_OpenRenderDialog)->Unit(benchmark::kMillisecond);

void BM_FillOutputTree(benchmark::State &state)
{
    Panorama pano;
    BenchPano link(pano.def.get());
    UIFinalRenderSettings widget;
    // Binding happens before the loop, which keeps its cost out of the rebuild time.
    widget.SetPano(&link);
    PanoDef copy(0);
    copy.CopyFrom(*pano.def);
    for (auto _ : state) {
        widget.FillOutputTree(copy);
        benchmark::DoNotOptimize(widget.m_twLayer->topLevelItemCount());
    }
    state.counters["rows"] = widget.m_twLayer->topLevelItemCount();
}
BENCHMARK(BM_FillOutputTree)->Unit(benchmark::kMillisecond);

} // namespace

// Widgets need a live QApplication, hence a main of its own here.
int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
