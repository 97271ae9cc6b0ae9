// The editor's point and link tools at 1600 x 1000 on the offscreen
// platform: the link editor layer's paint and hover with 500 pictures and
// 2000 links (beside the same view's repaint without the layer), the
// control-point panel's rebuild of a pair of 5000 points in both layers,
// the CP editor window's link-table fill for 2000 links, and the paint of a
// picture view with 500 control points and the loupe; the colour-anchor
// layer's paint with 100 pictures; the mask layer's paint with 100 pictures
// and 20 markers of each picture (the four marker types in turn).
#include "common/GuiBench.h"
#include "common/BenchSupport.h"
#include "common/SyntheticPano.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/editor/UICtrlPointEditor.h"
#include "Vistamer2/editor/UILinkEditor2.h"
#include "Vistamer2/tools/EItem.h"
#include "Vistamer2/tools/WHColor2.h"
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/tools/WHMaskEdit.h"
#include "Vistamer2/tools/WLCtrlPoint.h"
#include "Vistamer2/views/WImage5.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "ZImage/picture/ImageDef.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWindow>

#include <memory>
#include <random>

namespace {

void showExposed(QWidget &w)
{
    w.show();
    QElapsedTimer t;
    t.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
}

// A panorama of `pictures` empty pictures whose preview is an 8000 x 4000 image.
std::unique_ptr<Pano> makePano(int pictures, const QStringList &paths = {})
{
    auto *def = new PanoDef(0);
    def->panoWidth = 8000;
    def->panoHeight = 4000;
    for (const QString &path : paths) {
        ImageDef *image = nullptr;
        if (ImageDef::Get(path, image, false) && image)
            def->images.append(QSharedPointer<ImageDef>(image));
    }
    (void)pictures;
    auto pano = std::make_unique<Pano>(def, 0);
    pano->previewImage = QImage(8000, 4000, QImage::Format_RGB32);
    pano->previewImage.fill(QColor(90, 100, 120));
    return pano;
}

struct LinkScene
{
    LinkScene()
    {
        pano = makePano(500);
        view.resize(1600, 1000);
        view.SetPano(pano.get());
        for (int i = 0; i < 500; ++i)
            view.AddPreviewPiece(QPixmap(), QRectF(), 0, 0, {});
        layer = new WHLinkEditor(&view, &selection);
        layer->SetPano(pano.get());
        showExposed(view);
        emit pano->Updated();
        QApplication::processEvents();
        // A grid of 25 x 20 pictures, each linked to its right, lower and two
        // diagonal neighbours (2000 links), as a spherical shoot gives.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> rms(0, 14);
        auto at = [](int i) { return QPoint(160 + 320 * (i % 25), 100 + 200 * (i / 25)); };
        for (int i = 0; i < 500; ++i)
            pictures.append(new PEItem(at(i), i, QStringLiteral("p%1").arg(i), i % 7 == 0));
        const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 500 && links.size() < 2000; ++i)
            for (const auto &d : steps) {
                const int c = i % 25 + d[0], r = i / 25 + d[1];
                const int b = r * 25 + (c + 25) % 25; // the row wraps across the 360° seam
                if (r >= 20)
                    continue;
                std::vector<double> errors(40);
                for (double &e : errors)
                    e = rms(random);
                QPoint pa = at(i), pb = at(b);
                if (pb.x() < pa.x() - 4000)
                    pb.rx() += 8000;
                if (pb.x() - pa.x() > 4000)
                    pb.rx() -= 8000;
                links.append(new LEItem((pa + pb) / 2, pa, pb, std::min(i, b), std::max(i, b), 40, rms(random), 0.3,
                                        errors));
            }
        layer->AddPictureItems(pictures);
        layer->AddLinkItems(links);
        layer->SetEnabled(true);
        layer->pointFilterSpin->setValue(3.0);
    }
    ~LinkScene()
    {
        layer->ClearItems();
        qDeleteAll(pictures);
        qDeleteAll(links);
    }
    SelectionManager selection;
    std::unique_ptr<Pano> pano;
    WPano5 view{nullptr};
    WHLinkEditor *layer = nullptr;
    QList<PEItem *> pictures;
    QList<LEItem *> links;
};

// Arg 1: with the layer on; 0: the same view's repaint without it.
void BM_LinkEditorPaint(benchmark::State &state)
{
    LinkScene scene;
    scene.layer->SetEnabled(state.range(0) != 0);
    scene.view.SetZoom(0, 0.2f);
    for (auto _ : state)
        scene.view.ViewWidget()->repaint();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkEditorPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One mouse move over the markers: hit test, hover and highlighted pictures.
void BM_LinkEditorHover(benchmark::State &state)
{
    LinkScene scene;
    scene.view.SetZoom(0, 0.2f);
    QWidget *inner = scene.view.ViewWidget();
    int i = 0;
    for (auto _ : state) {
        const QPoint at(40 + (i * 37) % 1500, 40 + (i * 23) % 900);
        ++i;
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(inner->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(inner, &e);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkEditorHover)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The rebuild of both point layers for a pair of 5000 points.
void BM_CtrlPointRebuild(benchmark::State &state)
{
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        QImage img(800, 600, QImage::Format_RGB32);
        img.fill(QColor(40 + 80 * i, 90, 140));
        paths << VoxBench::scratchPath(QStringLiteral("pair%1.png").arg(i));
        img.save(paths.last());
    }
    auto pano = makePano(2, paths);
    CMatch2D points(5000);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> coordinate(0, 600), error(0, 12);
    for (int k = 0; k < 5000; ++k) {
        for (int r = 0; r < 2; ++r) {
            *points.points1.At(r, k) = coordinate(random);
            *points.points2.At(r, k) = coordinate(random);
        }
        *points.allRMS.Data(k) = error(random);
    }
    pano->LinkSetControlPoints(0, 1, points);
    UICtrlPointEditor editor;
    editor.SetPano(pano.get());
    editor.ShowPair(0, 1, false);
    if (editor.ShownB() != 1) {
        state.SkipWithError("pair not shown");
        return;
    }
    for (auto _ : state)
        QMetaObject::invokeMethod(&editor, "OnPanoUpdatedCtrlPoints", Qt::DirectConnection);
    if (editor.m_layerA->GetItems().size() != 5000 || editor.m_layerB->GetItems().size() != 5000)
        state.SkipWithError("points not rebuilt");
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_CtrlPointRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link table refilled for 2000 links over 500 pictures.
void BM_LinkTreeFill(benchmark::State &state)
{
    SelectionManager selection;
    UILinkEditor2 window(&selection, nullptr);
    for (int i = 0; i < 500; ++i)
        window.m_pictureItems.insert(i, new PEItem(QPoint(), i, QStringLiteral("/pictures/p%1.jpg").arg(i), 0));
    for (int i = 0; i < 2000; ++i)
        window.m_linkItems.append(
            new LEItem(QPoint(), QPoint(), QPoint(), i % 500, (i % 500 + 1 + i / 500) % 500, 30, 2.5, 0.2, {}));
    for (auto _ : state)
        window.UpdateTWLink();
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LinkTreeFill)->Unit(benchmark::kMillisecond)->UseRealTime();

// One paint of a picture view with 500 control points in manual mode with
// the loupe shown (each paint snapshots the view for the cross colours),
// beside the same view's repaint without points.
void BM_CtrlPointPaint(benchmark::State &state)
{
    WImage5 view;
    view.resize(1600, 1000);
    QImage picture(1600, 1000, QImage::Format_RGB32);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> grey(0, 255);
    for (int y = 0; y < 1000; y += 10)
        for (int x = 0; x < 1600; x += 10) {
            const int g = grey(random);
            for (int dy = 0; dy < 10; ++dy)
                for (int dx = 0; dx < 10; ++dx)
                    picture.setPixel(x + dx, y + dy, qRgb(g, g, g));
        }
    view.SetPixmap(QPixmap::fromImage(picture));
    auto *layer = new WLCtrlPoint(&view);
    layer->SetEnabled(state.range(0) != 0);
    std::uniform_real_distribution<double> x(0, 1600), y(0, 1000);
    for (int k = 0; k < 500; ++k) {
        auto *item = new WLCtrlPointItem;
        item->x = x(random);
        item->y = y(random);
        item->colour = QColor(0, 255, 0);
        item->label = QString::number(k + 1);
        layer->AddItem(item);
    }
    layer->SetMode(1);
    layer->SetCurrentItem(7);
    showExposed(view);
    view.SetZoom(0, 1.0f);
    QWidget *inner = view.ViewWidget();
    const QPoint at = inner->rect().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(inner->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(inner, &move); // shows the loupe
    for (auto _ : state)
        inner->repaint();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CtrlPointPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour-anchor layer's paint with 100 pictures (markers, numbers and
// their anchor icons in the "All" display mode); Arg 0:
// the same view's repaint without the layer.
void BM_ColorAnchorsPaint(benchmark::State &state)
{
    auto pano = makePano(100);
    pano->ColorCorrectionSetMode(1);
    SelectionManager selection;
    WPano5 view{nullptr};
    view.resize(1600, 1000);
    view.SetPano(pano.get());
    auto *layer = new WHColor2(&view, &selection);
    layer->SetPano(pano.get());
    for (int i = 0; i < 100; ++i) {
        auto *item = new WHColorItem2;
        item->picture = i;
        item->position = QPoint(400 + 800 * (i % 10), 200 + 400 * (i / 10));
        item->colorType = (i % 8) + (i % 3 == 0 ? 8 : 0) + (i % 5 == 0 ? 16 : 0);
        layer->AddItem(item);
    }
    layer->SetEnabled(state.range(0) != 0);
    showExposed(view);
    view.SetZoom(0, 0.2f);
    for (auto _ : state)
        view.ViewWidget()->repaint();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColorAnchorsPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mask layer's paint with 100 pictures of known cameras and 2000
// markers (keep, remove, keep stack, remove stack in turn) spread over the
// 8000 x 4000 plane, one picture current; Arg 0: the same view's repaint
// without the layer.
void BM_MaskMarkersPaint(benchmark::State &state)
{
    PanoDef *def = VoxBench::makeSyntheticPano(100);
    def->panoWidth = 8000;
    def->panoHeight = 4000;
    auto pano = std::make_unique<Pano>(def, 0);
    pano->previewImage = QImage(8000, 4000, QImage::Format_RGB32);
    pano->previewImage.fill(QColor(90, 100, 120));
    pano->layers.resize(100);
    const MaskData::Type types[4] = {MaskData::Keep, MaskData::Remove, MaskData::KeepStack, MaskData::RemoveStack};
    for (int i = 0; i < 100; ++i)
        for (int k = 0; k < 20; ++k)
            pano->AddMaskPoint(QPointF((i * 797 + k * 331) % 8000, (i * 211 + k * 173) % 4000), i, types[k % 4]);
    if (pano->GetMaskPoints().size() != 2000) {
        state.SkipWithError("the markers were not placed");
        return;
    }
    WPano5 view{nullptr};
    view.resize(1600, 1000);
    view.SetPano(pano.get());
    auto *layer = new WHMaskEdit(&view, nullptr);
    layer->SetPano(pano.get());
    for (int i = 0; i < 100; ++i) {
        auto *item = new WHMaskItem;
        item->picture = i;
        item->path = def->images[i]->path;
        layer->AddItem(item);
    }
    showExposed(view);
    emit pano->Updated();
    QApplication::processEvents();
    view.SetZoom(0, 0.2f);
    layer->SetEnabled(state.range(0) != 0);
    // The pointer over the view's middle makes the picture under it current.
    QWidget *inner = view.ViewWidget();
    const QPoint at = inner->rect().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(inner->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(inner, &move);
    for (auto _ : state)
        inner->repaint();
    state.counters["current"] = layer->CurrentItem() ? layer->CurrentItem()->picture : -1;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MaskMarkersPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
