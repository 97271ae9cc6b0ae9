// The geometry tools drawn over the panorama view on its graphics-card path
// (run under xvfb-run with Mesa; skipped without OpenGL): the crop marquee
// leaves the veil to the view, the move tool's markers and the grid show,
// and what any layer paints lands over the view's frame.
#include "Vistamer2/tools/WHGrid.h"
#include "Vistamer2/tools/WHMovePicture.h"
#include "Vistamer2/tools/WHRectangularCrop.h"
#include "Vistamer2/views/GpuTestSupport.h"
#include "Vistamer2/views/ViewsTestSupport.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QOpenGLContext>
#include <QTest>
#include <QPainter>

#include <functional>

namespace {

struct ToolsGpu : VoxTest::PanoFixture
{
    void SetUp() override
    {
        PanoFixture::SetUp();
        VOX_REQUIRE_GL();
        saved = kernelParameters;
        local.gpuEnabled = 1;
        kernelParameters = &local;
        ViewsTest::useBuiltInPictures();
        ZGLTexMgr::SetInstance(new ZGLTexMgr(false, false));
        make(QStringLiteral("/nowhere/saved.pano"), 3, false);
        calculate();
        view = std::make_unique<WPano5>(nullptr);
        view->resize(900, 560);
        view->SetPano(pano.get());
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->OnPanoUpdated();
        QApplication::processEvents();
        new WLayer(view.get()); // this path leaves the first layer (the editor's quick preview) undrawn
        active = true;
    }
    void TearDown() override
    {
        view.reset();
        if (active) {
            ZGLTexMgr::SetInstance(nullptr);
            kernelParameters = saved;
        }
        PanoFixture::TearDown();
    }
    // Repaints until `done` holds for the grabbed picture (the textures arrive
    // asynchronously), at most a minute.
    QImage grab(const std::function<bool(const QImage &)> &done)
    {
        QImage img;
        QElapsedTimer clock;
        clock.start();
        do {
            view->ViewWidget()->update();
            QTest::qWait(20);
            img = view->ViewWidget()->grab().toImage();
        } while (!done(img) && clock.elapsed() < 60000);
        return img;
    }
    ViewsTest::TempSettings settings;
    KernelParameters local;
    KernelParameters *saved = nullptr;
    bool active = false;
    std::unique_ptr<WPano5> view;
};

} // namespace

TEST_F(ToolsGpu, CropFrameWithoutItsOwnVeilAndMarkersOnTheGraphicsCardPath)
{
    ASSERT_NE(view->Mode(), WPano5::CpuDrawing);
    auto *crop = new WHRectangularCrop(view.get());
    crop->SetPano(pano.get());
    EXPECT_TRUE(crop->m_gbOpacity->isHidden()); // the view veils on this path
    crop->SetEnabled(true);
    crop->SetCropRect(100, 500, 80, 300, WHRectangularCrop::Diagonal);
    const QPoint corner = view->ImageToWidget(QPointF(100, 80)).toPoint();
    const QImage shot =
        grab([&](const QImage &img) { return img.pixelColor(corner + QPoint(30, 0)) == QColor(255, 255, 0); });
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_crop_marquee_gpu"));
    EXPECT_EQ(shot.pixelColor(corner + QPoint(30, 0)), QColor(255, 255, 0));
    crop->SetEnabled(false);

    auto *move = new WHMovePicture(view.get(), nullptr, 0);
    move->SetPano(pano.get());
    move->SetEnabled(true);
    for (int i = 0; i < pano->layers.size(); ++i) {
        auto *item = new MovePictureItem;
        item->picture = i;
        move->AddItem(item);
    }
    auto *grid = new WHGrid(view.get());
    grid->SetPano(pano.get());
    const QPoint marker = view->ImageToWidget(move->Items().at(1)->marker).toPoint();
    const QImage withMarkers = grab([&](const QImage &img) {
        return img.pixelColor(marker + QPoint(8, 0)) != img.pixelColor(marker + QPoint(40, 40));
    });
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_markers_grid_gpu"));
    EXPECT_NE(withMarkers.pixelColor(marker + QPoint(8, 0)), withMarkers.pixelColor(marker + QPoint(40, 40)));
    EXPECT_FALSE(grid->m_majorLines.isEmpty());
}

namespace {
// A layer that fills a red square in its post-paint.
struct RedLayer : WLayer
{
    using WLayer::WLayer;
    void PostPaintEvent(WLPaintEvent *e) override { e->GetPainter()->fillRect(QRect(10, 10, 50, 50), Qt::red); }
};
} // namespace

// What a layer paints lands over the view's own frame, not beneath it (a
// painter on the widget itself would follow the grab's redirection and be
// covered by the frame).
TEST_F(ToolsGpu, LayerPaintingShowsOverTheFrame)
{
    ASSERT_EQ(view->Mode(), WPano5::GpuFast);
    auto *red = new RedLayer(view.get());
    red->SetEnabled(true);
    const QImage shot = grab([&](const QImage &img) { return img.pixelColor(30, 30) == QColor(255, 0, 0); });
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_layer_over_gpu_frame"));
    EXPECT_EQ(shot.pixelColor(30, 30), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(59, 59), QColor(255, 0, 0));
    EXPECT_NE(shot.pixelColor(61, 61), QColor(255, 0, 0));
}
