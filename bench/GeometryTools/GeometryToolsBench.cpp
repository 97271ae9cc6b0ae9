// The editor's geometry tools at work: the move tool's marker paint with
// 1000 pictures at 1920 x 1080, the grid overlay's paint at 1920 x 1080 (the
// output-pixel grid and the stereographic 15° grid with 4 subdivisions), and
// the fisheye circle editor showing a 24 Mpixel JPEG with automatic
// detection, and stepping between pictures whose circles are known. Each
// paint is drawn onto a 1920 x 1080 picture through the layer's own paint
// handler, as the view does after drawing the panorama; the grid keeps its
// traced lines, and a picture of them drawn once, between paints (the view
// and the panorama stay the same), so its figure is the labels and the blit
// of the kept picture. Runs on Qt's offscreen platform unless a display is
// given.
#include "Vistamer2/pictures/WCircularCropSettings.h"
#include "Vistamer2/tools/WHGrid.h"
#include "Vistamer2/tools/WHMovePicture.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "common/GuiBench.h"
#include "common/BenchSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

namespace {

constexpr int W = 1920, H = 1080;

// A panorama without pictures: only its projection and sizes matter here.
std::unique_ptr<Pano> emptyPano(int projection)
{
    auto *def = new PanoDef(0);
    def->panoWidth = 1600;
    def->panoHeight = 800;
    def->maxWidth = 16000;
    def->maxHeight = 8000;
    def->SetProjection(projection);
    return std::make_unique<Pano>(def, 0);
}

struct View
{
    explicit View(Pano *pano)
    {
        view.resize(W, H + 40);
        if (pano)
            view.SetPano(pano);
        view.show();
        QApplication::processEvents();
    }
    WPano5 view{nullptr};
};

void paintLoop(benchmark::State &state, WLayer *layer, const std::function<void()> &beforePaint = {})
{
    QImage target(W, H, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (beforePaint)
            beforePaint();
        target.fill(Qt::black);
        QPainter painter(&target);
        WLPaintEvent e(QRect(0, 0, W, H), &painter);
        layer->PostPaintEvent(&e);
        painter.end();
        benchmark::DoNotOptimize(target.bits());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MoveToolMarkersPaint(benchmark::State &state)
{
    View v(nullptr);
    WHMovePicture tool(&v.view, nullptr, 1);
    tool.ModeAction(2)->trigger(); // picture move: markers drawn
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i) {
        auto *item = new MovePictureItem;
        item->picture = i;
        item->position = QPoint((i * 37) % W, (i * 53) % H);
        tool.AddItem(item);
    }
    paintLoop(state, &tool);
}
BENCHMARK(BM_MoveToolMarkersPaint)->Arg(1000)->Unit(benchmark::kMillisecond);

// Arg 0: output pixels; 1: stereographic degrees; 2: the same with the zoom
// stepping between two close values, so every paint traces the lines again
// (the cost without the kept lines).
void BM_GridPaint(benchmark::State &state)
{
    const bool degrees = state.range(0) >= 1, retrace = state.range(0) == 2;
    auto pano = emptyPano(degrees ? 8 : 0);
    View v(pano.get());
    WHGrid grid(&v.view);
    grid.SetPano(pano.get());
    WHGridSettings s = grid;
    s.unit = degrees ? 1 : 0;
    s.degreeGrid = 15.0f;
    s.subGrid = 4;
    grid.SetGridSettings(s);
    const float zoom = v.view.GetZoom();
    int k = 0;
    paintLoop(state, &grid, [&] {
        if (retrace)
            v.view.SetZoom(0, zoom * (++k % 2 ? 1.0f : 0.999f));
    });
    state.SetLabel(retrace   ? "stereographic, traced at every paint"
                   : degrees ? "stereographic 15 deg, 4 subdivisions"
                             : "output pixels, 4 subdivisions");
}
BENCHMARK(BM_GridPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

QString fisheyeJpeg(const QString &name)
{
    const QString path = VoxBench::scratchPath(name);
    if (!QFile::exists(path)) {
        QImage img(6000, 4000, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 200, 190));
        p.drawEllipse(QPointF(3020, 1990), 1900, 1900);
        p.end();
        img.save(path, "JPG", 90);
    }
    return path;
}

// Arg 1: the circle is unknown and detected at every showing (a fresh
// editor each time); arg 0: two pictures with known circles, stepped.
void BM_FisheyeShow(benchmark::State &state)
{
    const bool detect = state.range(0) == 1;
    ImageDef *a = nullptr, *b = nullptr;
    if (!ImageDef::Get(fisheyeJpeg(QStringLiteral("fisheye_a.jpg")), a, false) ||
        !ImageDef::Get(fisheyeJpeg(QStringLiteral("fisheye_b.jpg")), b, false)) {
        state.SkipWithError("the synthetic fisheye pictures cannot be read");
        return;
    }
    const QList<QPointer<ImageDef>> list{QPointer<ImageDef>(a), QPointer<ImageDef>(b)};
    if (detect) {
        for (auto _ : state) {
            a->fisheyeRadius = 0;
            WCircularCropSettings editor;
            editor.resize(1200, 900);
            editor.SetImageDefs({QPointer<ImageDef>(a)});
            benchmark::DoNotOptimize(editor.Circles().value(a).radius);
        }
    } else {
        a->fisheyeRadius = b->fisheyeRadius = 1900;
        WCircularCropSettings editor;
        editor.resize(1200, 900);
        editor.SetImageDefs(list);
        int k = 0;
        for (auto _ : state)
            editor.ShowImageDef(list.at(++k % 2).data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FisheyeShow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
