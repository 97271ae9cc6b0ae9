// The quick preview layer on the panorama view over a real controller (three
// synthetic pictures on an 800 x 400 output): when a render starts and when
// it does not (nor without an output), a panorama change during a render,
// the cleared state, the mask tool's blending, and no render writing an image
// not yet taken over; with large pictures, the render percentage and their
// staying loaded between runs.
#include "ViewsTestSupport.h"
#include "Vistamer2/tools/WHQuickPreview.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/PictureCacheCounts.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

struct QuickPreview : VoxTest::PanoFixture
{
    void SetUp() override
    {
        PanoFixture::SetUp();
        ViewsTest::useBuiltInPictures();
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(256, 8, 1); // the renderer's image memory
        make(QString(), 3, false);
        view = std::make_unique<WPano5>(nullptr);
        layer = new WHQuickPreview(view.get());
        layer->SetPano(pano.get());
        view->SetPano(pano.get());
        view->resize(1000, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        emit pano->Updated();
        QApplication::processEvents();
        view->SetZoom(0, 1.0f);
        layer->SetEnabled(true);
    }
    void TearDown() override
    {
        view.reset();
        PanoFixture::TearDown();
    }
    int runs() const { return layer->Worker()->runs.load(); }
    // Paints, then lets a started render end and its result be taken over
    // (a generous bound: a loaded machine or a sanitizer slows the render).
    // A run's end reaches the layer as a queued call that the thread posts
    // after isRunning() has turned false, so it is awaited with wait(); the
    // paint its take-over asks for may start the next run, awaited in turn.
    void paintAndSettle()
    {
        view->ViewWidget()->repaint();
        const QDeadlineTimer deadline(120000);
        do {
            if (!layer->Worker()->wait(deadline)) {
                ADD_FAILURE() << "the render did not end";
                return;
            }
            QApplication::processEvents();
        } while (layer->Worker()->isRunning());
        QApplication::processEvents();
    }
    ViewsTest::TempSettings settings;
    std::unique_ptr<WPano5> view;
    WHQuickPreview *layer = nullptr;
};

} // namespace

TEST_F(QuickPreview, RendersOnlyWhenTheViewLeavesTheAreaOrZoomsIn)
{
    EXPECT_EQ(view->LayerAt(0), layer);
    EXPECT_EQ(layer->GetAction()->text(), QStringLiteral("Preview"));
    paintAndSettle();
    ASSERT_EQ(runs(), 1);
    EXPECT_FALSE(layer->Pixmap().isNull());
    EXPECT_EQ(layer->DisplayedRect(), layer->VisibleRect());
    // The whole 800 x 400 output fits in the view at zoom 1.
    EXPECT_EQ(layer->VisibleRect(), QRectF(0, 0, 800, 400));
    EXPECT_FLOAT_EQ(layer->CurrentScale(), 1.0f);
    ViewsTest::screenshot(view.get(), QStringLiteral("QuickPreview_rendered"));

    struct Step
    {
        const char *what;
        float zoom;
        double panX;
        int runsAfter;
    } steps[] = {
        {"unchanged", 1.0f, 0, 1},
        {"pan inside the rendered area", 1.0f, 15, 1},
        {"zoom out", 0.8f, 0, 1},
        {"zoom in by 1.3", 1.3f, 0, 2},
    };
    for (const Step &s : steps) {
        view->SetZoom(0, s.zoom);
        view->SetOrigin(view->Origin() + QPointF(s.panX, 0));
        paintAndSettle();
        EXPECT_EQ(runs(), s.runsAfter) << s.what;
    }
}

// An output of no width leaves nothing to render: no run starts, whatever
// the paints, and nothing of an earlier render stays shown; an output again
// renders at once. Counted over a fixed number of event-loop turns, each
// waiting for a started run to end.
TEST_F(QuickPreview, NoOutputStartsNoRun)
{
    paintAndSettle();
    ASSERT_EQ(runs(), 1);
    ASSERT_FALSE(layer->Pixmap().isNull());
    QSignalSpy started(layer, &WHQuickPreview::startComputing);
    {
        PanoLocker lock(pano.get());
        pano->definition->panoWidth = 0;
    }
    emit pano->Updated();
    for (int turn = 0; turn < 40; ++turn) {
        view->ViewWidget()->update();
        QApplication::processEvents();
        ASSERT_TRUE(layer->Worker()->wait(20000));
    }
    QApplication::processEvents();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(layer->Pixmap().isNull());
    EXPECT_FALSE(layer->Worker()->isRunning());

    {
        PanoLocker lock(pano.get());
        pano->definition->panoWidth = 800;
    }
    emit pano->Updated();
    paintAndSettle();
    EXPECT_EQ(runs(), 2);
    EXPECT_FALSE(layer->Pixmap().isNull());
}

TEST_F(QuickPreview, PanoramaChangeDuringARenderDiscardsItsResult)
{
    QList<bool> nullAtEnd;
    QObject::connect(layer, &WHQuickPreview::endComputing, [&] { nullAtEnd.append(layer->Pixmap().isNull()); });
    {
        // The worker waits for the panorama while the change arrives.
        PanoLocker lock(pano.get());
        view->ViewWidget()->repaint();
        ASSERT_TRUE(layer->Worker()->isRunning());
        layer->panoUpdated();
        view->ViewWidget()->repaint();
    }
    for (int i = 0; i < 12000 && (runs() < 2 || layer->Worker()->isRunning() || layer->Pixmap().isNull()); ++i)
        QTest::qWait(10);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(layer->Worker()->renders.load(), 1) << "the superseded run rendered nothing";
    ASSERT_FALSE(nullAtEnd.isEmpty());
    EXPECT_TRUE(nullAtEnd.first()) << "nothing of the first run was shown";
    EXPECT_FALSE(layer->Pixmap().isNull());
}

TEST_F(QuickPreview, ClearedShowsAndComputesNothingUntilAChange)
{
    paintAndSettle();
    ASSERT_EQ(runs(), 1);
    layer->clearPreview();
    EXPECT_TRUE(layer->Pixmap().isNull());
    view->SetZoom(0, 2.0f);
    paintAndSettle();
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(layer->DisplayedRect().isNull());
    emit pano->Updated();
    paintAndSettle();
    EXPECT_EQ(runs(), 2);
    EXPECT_FALSE(layer->Pixmap().isNull());
}

TEST_F(QuickPreview, MaskToolRendersWithBlendingFour)
{
    int ownBlend = 0;
    {
        PanoLocker lock(pano.get());
        ownBlend = pano->definition->render_blendAlgo;
    }
    ASSERT_NE(ownBlend, 4);
    struct Case
    {
        bool mask;
        int blend;
    };
    for (const Case &c : {Case{true, 4}, Case{false, ownBlend}}) {
        const int before = runs();
        layer->SetMaskEditActive(c.mask);
        paintAndSettle();
        // The forced render may start only once the previous result has been
        // taken over (a paint after the settle), and a slowed thread counts
        // its run late: wait for it to have run and ended.
        for (int i = 0; i < 12000 && (runs() == before || layer->Worker()->isRunning()); ++i) {
            view->ViewWidget()->repaint();
            QTest::qWait(10);
        }
        EXPECT_EQ(runs(), before + 1) << "switching the tool forces a render";
        EXPECT_EQ(layer->Worker()->lastBlendAlgo.load(), c.blend);
    }
}

TEST_F(QuickPreview, NoRenderStartsBeforeTheLastResultIsTakenOver)
{
    view->ViewWidget()->repaint();
    ASSERT_TRUE(layer->Worker()->wait(20000));
    layer->Worker()->handOver.takeOver(); // what the run wrote, read from here on
    ASSERT_EQ(runs(), 1);
    // Finished, its result not yet taken over (the GUI thread had no events):
    // a forced decision must not let the worker write the image.
    layer->panoUpdated();
    layer->computePreview();
    EXPECT_FALSE(layer->Worker()->isRunning());
    EXPECT_EQ(runs(), 1);
    paintAndSettle(); // the take-over, then the forced render
    for (int i = 0; i < 500 && runs() < 2; ++i)
        paintAndSettle();
    EXPECT_EQ(runs(), 2);
}

// The graph-cut mode takes the first pass over the uncropped panorama once
// per change (or while nothing is stored) and keeps its seams for the next
// runs; the weight modes never take it and leave the flag for a later change
// of mode.
TEST_F(QuickPreview, GraphCutSeamsComeFromOneFirstPassPerChange)
{
    struct Case
    {
        int cutMode;
        int firstPasses; // after a change and a zoom-in
        bool storeFilled;
    } cases[] = {{1, 1, true}, {2, 0, false}};
    ComputeWHQuickPreview *worker = layer->Worker();
    {
        PanoLocker lock(pano.get());
        pano->definition->render_cut_mode = 1;
    }
    // No change announced yet, but nothing stored: the first run takes it too.
    worker->seamsNeeded = false;
    paintAndSettle();
    EXPECT_EQ(worker->firstPasses.load(), 1);
    for (const Case &c : cases) {
        {
            PanoLocker lock(pano.get());
            pano->definition->render_cut_mode = c.cutMode;
        }
        const int before = worker->firstPasses.load();
        layer->panoUpdated();
        paintAndSettle();
        view->SetZoom(0, view->GetZoom() * 1.5f);
        paintAndSettle();
        ASSERT_TRUE(worker->wait(20000));
        worker->handOver.takeOver(); // what the run wrote, read from here on
        EXPECT_EQ(worker->firstPasses.load() - before, c.firstPasses) << "seam mode " << c.cutMode;
        const QVector<QVector<StoredSeamMask>> &store = worker->renderer->firstPassMasks;
        const bool filled = std::any_of(store.begin(), store.end(), [](const auto &l) { return !l.isEmpty(); });
        EXPECT_EQ(filled, c.storeFilled) << "seam mode " << c.cutMode;
        EXPECT_EQ(worker->seamsNeeded.load(), !c.storeFilled) << "seam mode " << c.cutMode;
        view->SetZoom(0, 1.0f);
    }
}

namespace {

// Three large pictures (1200 x 900, smooth gradients) seen in a view whose
// panorama pixels are those of an 800 x 400 preview, far fewer than the
// full size; seams off and linear blending, so that only the size at which
// the pictures are read differs between the two renders compared.
struct QuickPreviewLargePictures : VoxTest::PanoFixture
{
    static constexpr int kW = 1200, kH = 900;
    void SetUp() override
    {
        PanoFixture::SetUp();
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(256, 8, 1);
        auto *def = new PanoDef(0);
        def->layers.resize(1);
        for (int i = 0; i < 3; ++i) {
            QImage img(kW, kH, QImage::Format_RGB32);
            for (int y = 0; y < kH; ++y) {
                auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
                for (int x = 0; x < kW; ++x)
                    line[x] = qRgb(40 + x * 160 / kW, 40 + y * 160 / kH, 60 + 50 * i);
            }
            VoxTest::ImageDefValues v;
            v.path = dir.filePath(QStringLiteral("large%1.png").arg(i));
            ASSERT_TRUE(img.save(v.path));
            v.width = kW;
            v.height = kH;
            def->images.append(VoxTest::makeImageDef(v));
            def->cameras.append(VoxTest::makeCamera(kW, kH, 60 * VoxTest::Deg, (i - 1) * 45 * VoxTest::Deg, 0, 0));
            def->colorTrfs.append(ColorTrf());
            def->layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
        }
        def->panoWidth = 800;
        def->panoHeight = 400;
        def->projection = 0;
        def->fitMode() = 0;
        def->layer_groupMode = 0;
        def->render_cut_mode = 0;
        def->render_blendAlgo = 1;
        pano = std::make_unique<Pano>(def, 3);
    }
    static QImage image(ZImageCached &target)
    {
        QImage out;
        if (ZImage *bitmap = target.Lock(false))
            bitmap->ToQImage(out);
        target.Unlock();
        return out.convertToFormat(QImage::Format_ARGB32);
    }
    ViewsTest::TempSettings settings;
};

} // namespace

// The render percentage is 100 x scale, never above 100; the result matches
// the one rendered from the full-size pictures within a few levels.
TEST_F(QuickPreviewLargePictures, RenderPercentIsTheScreenScale)
{
    struct Case
    {
        float scale;
        QRectF rect;
        float percent;
    } cases[] = {{0.5f, QRectF(0, 0, 800, 400), 50.0f}, {2.0f, QRectF(200, 100, 400, 200), 100.0f}};
    for (const Case &c : cases) {
        ComputeWHQuickPreview worker;
        worker.pano = pano.get();
        worker.rect = c.rect;
        worker.scale = c.scale;
        worker.start();
        ASSERT_TRUE(worker.wait(60000));
        worker.handOver.takeOver(); // what the run wrote, read from here on
        EXPECT_EQ(worker.lastPercent.load(), c.percent) << "scale " << c.scale;
        const QSize size(int(c.scale * float(c.rect.width())), int(c.scale * float(c.rect.height())));
        const QImage quick = image(worker.target);
        ASSERT_EQ(quick.size(), size);

        // The same render from the full-size pictures.
        std::unique_ptr<PanoDef> copy;
        {
            PanoLocker lock(pano.get());
            copy.reset(pano->definition->Clone());
        }
        const QRectF &r = c.rect;
        copy->PanoramaCropCentered(r.x() + r.width() / 2, r.y() + r.height() / 2, r.width() / 2, r.height() / 2, 0.0);
        copy->nCols = size.width();
        copy->nRows = size.height();
        copy->render_interpolation = 0;
        copy->render_percent = 100.0f;
        RenderFinalZic full(false);
        ZImageCached fullTarget;
        ASSERT_EQ(full.Render(copy.get(), nullptr, &fullTarget), 0);
        const QImage reference = image(fullTarget);
        ASSERT_EQ(reference.size(), quick.size());

        int both = 0, within = 0;
        double sum = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = quick.pixel(x, y), b = reference.pixel(x, y);
                if (qAlpha(a) != 255 || qAlpha(b) != 255)
                    continue;
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                ++both;
                sum += d;
                within += d <= 6 ? 1 : 0;
            }
        ASSERT_GT(both, size.width() * size.height() / 20) << "scale " << c.scale;
        EXPECT_LE(sum / both, 2.0) << "scale " << c.scale;
        EXPECT_GE(double(within) / both, 0.98) << "scale " << c.scale;
    }
}

// The view renders the same pictures again on every pan, zoom or change: the
// quick preview's renders leave them in the picture cache, where the next run
// finds them without reading the files, while a final render still frees the
// bitmaps of the pictures it warped.
TEST_F(QuickPreviewLargePictures, PicturesStayLoadedBetweenRunsUnlikeAfterAFinalRender)
{
    std::vector<QString> paths;
    {
        PanoLocker lock(pano.get());
        for (const auto &picture : qAsConst(pano->definition->images))
            paths.push_back(picture->GetPath());
    }
    const auto loaded = [&] { return VoxTest::loadedBitmaps(paths); };
    ComputeWHQuickPreview worker;
    worker.pano = pano.get();
    worker.rect = QRectF(0, 0, 800, 400);
    worker.scale = 0.5f; // a render at 50 %
    worker.start();
    ASSERT_TRUE(worker.wait(60000));
    worker.handOver.takeOver(); // what the run wrote, read from here on
    const QImage first = image(worker.target);
    ASSERT_EQ(first.size(), QSize(400, 200));
    // Each picture decoded at its full size and the reduced copy read from it.
    EXPECT_EQ(loaded(), std::vector<int>(paths.size(), 2));

    // The second run's pictures come from the cache: the files, now
    // overwritten with black, are not read again.
    for (const QString &path : paths) {
        QImage black(kW, kH, QImage::Format_RGB32);
        black.fill(Qt::black);
        ASSERT_TRUE(black.save(path));
    }
    worker.start();
    ASSERT_TRUE(worker.wait(60000));
    worker.handOver.takeOver(); // what the run wrote, read from here on
    EXPECT_TRUE(image(worker.target) == first);
    EXPECT_EQ(loaded(), std::vector<int>(paths.size(), 2));

    // A final render of the same pictures frees them once warped.
    std::unique_ptr<PanoDef> copy;
    {
        PanoLocker lock(pano.get());
        copy.reset(pano->definition->Clone());
    }
    copy->nCols = 800;
    copy->nRows = 400;
    RenderFinalZic render(false);
    ZImageCached target;
    ASSERT_EQ(render.Render(copy.get(), nullptr, &target), 0) << qPrintable(render.lastErrorText());
    EXPECT_EQ(loaded(), std::vector<int>(paths.size(), 0));
}
