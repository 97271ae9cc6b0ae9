// The panorama view on the controller's preview image: binding, fit and
// scrolling, pickers, the wait animation and the picture highlight.
#include "ViewsTestSupport.h"
#include "Vistamer2/views/WLayer.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/bitmap/ZImage.h"
#include "Zui/ZuiLabelAnimation.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// A controller whose preview image is w x h of one colour, with a float
// preview bitmap whose pixel (x, y) holds (x, y, 0.5).
std::unique_ptr<Pano> makePano(int w, int h, QColor colour = QColor(40, 80, 160))
{
    ViewsTest::useBuiltInPictures(); // before the view loads its cursors
    auto *def = new PanoDef(0);
    def->panoWidth = w;
    def->panoHeight = h;
    // The maximum size is twice the preview, 800 x 400 for the default picture, so a fit that took
    // it instead of the preview would come out at half the expected zoom.
    def->maxWidth = 2 * w;
    def->maxHeight = 2 * h;
    auto pano = std::make_unique<Pano>(def, 0);
    pano->previewImage = QImage(w, h, QImage::Format_RGB32);
    pano->previewImage.fill(colour);
    pano->previewBitmap.Create(w, h, ZImage::RGBA, 32, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The cast relies on the bitmap having four 32-bit float channels. Since a pixel
            // stores its own position, a picked colour tells which pixel was read: (123, 56) gives
            // red 123 and green 56.
            auto *p = reinterpret_cast<float *>(pano->previewBitmap.PixelAddress(x, y));
            p[0] = float(x);
            p[1] = float(y);
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    return pano;
}

// Members are built in the order declared and destroyed in reverse, so the settings and the
// controller exist before the view and outlive it. makePano runs in the initializer list, which
// puts its picture setup ahead of the view's constructor. Keep the view last.
struct PanoView
{
    explicit PanoView(int w = 400, int h = 200) : pano(makePano(w, h))
    {
        view.resize(900, 600);
        view.SetPano(pano.get());
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // makePano fills the preview by plain assignment, which signals nothing. The view takes
        // the picture over on this signal, so without it the tests would start with no picture
        // shown.
        emit pano->Updated();
        QApplication::processEvents();
    }
    QWidget *inner() const { return view.ViewWidget(); }
    // Pixel of the inner widget's picture at a picture point.
    QColor at(const QPointF &picturePoint)
    {
        // The widget position indexes the grabbed image directly, which holds at a device pixel
        // ratio of 1. The picture point must lie in the visible part, since a position outside the
        // image gives an invalid colour.
        const QImage img = inner()->grab().toImage();
        const QPoint w = view.ImageToWidget(picturePoint).toPoint();
        return img.pixelColor(w);
    }
    ViewsTest::TempSettings settings;
    std::unique_ptr<Pano> pano;
    WPano5 view{nullptr};
};

} // namespace

TEST(PanoView, ConstructionNamesActionsAndHiddenAnimation)
{
    PanoView v;
    // The name must hold exactly sixteen lower-case hex digits, so an address printed without zero
    // padding fails.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(0x[0-9a-f]{16}\\)WPano5$"))
                    .match(v.view.objectName())
                    .hasMatch())
        << v.view.objectName().toStdString();
    EXPECT_EQ(v.view.BlackPointAction()->text(), "Set black point");
    EXPECT_EQ(v.view.WhitePointAction()->statusTip(), "white point");
    EXPECT_TRUE(v.view.BlackPointAction()->isCheckable());
    EXPECT_EQ(v.view.FitProjectionAction()->toolTip(), "Fit projection on screen (Ctrl+2)");
    EXPECT_FALSE(v.view.Animation()->isVisible());
    EXPECT_EQ(v.view.Animation()->pos(), QPoint(16, 16));
    EXPECT_EQ(v.inner()->focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(v.inner()->hasMouseTracking());
    // An assertion rather than an expectation, because first() on an empty list is not allowed.
    ASSERT_FALSE(v.view.Animation()->frames().isEmpty());
    // The wait frames lie on an opaque blue square.
    EXPECT_EQ(v.view.Animation()->frames().first().toImage().pixelColor(0, 0), QColor(30, 144, 255));
    EXPECT_TRUE(v.view.canDrawPreviewBoxes());
    // Only the zoom group of the tool bar stays.
    auto button = [&](const char *name) { return v.view.findChild<QToolButton *>(QLatin1String(name)); };
    // A null result would crash the visibility checks below, so the test ends here if a button is
    // missing. The hidden buttons still exist as children; they are just not shown.
    ASSERT_TRUE(button("QToolButton_ZoomIn") && button("QToolButton_Exif") && button("QToolButton_Next"));
    EXPECT_TRUE(button("QToolButton_ZoomIn")->isVisible());
    EXPECT_FALSE(button("QToolButton_Exif")->isVisible());
    EXPECT_FALSE(button("QToolButton_Next")->isVisible());
}

TEST(PanoView, UpdateShowsThePreviewImage)
{
    PanoView v;
    EXPECT_TRUE(v.view.IsReady());
    EXPECT_EQ(v.view.DisplayPixmap().size(), QSize(400, 200));
    EXPECT_EQ(v.at(QPointF(200, 100)), QColor(40, 80, 160));
    v.view.disablePreviewBoxesDrawing();
    EXPECT_FALSE(v.view.canDrawPreviewBoxes());
    // The signal alone switches box drawing on again, even with an empty list of indices.
    emit v.pano->DeleteReindexing(QVector<int>());
    EXPECT_TRUE(v.view.canDrawPreviewBoxes());
}

TEST(PanoView, TransparentPreviewShowsTheCheckerUnderItOnce)
{
    // Left half opaque, right half clear, a half-covered band between.
    QImage preview(400, 200, QImage::Format_ARGB32);
    // The fill has to come first, as a new QImage holds undefined pixels. After the loop, columns
    // 0 to 199 have alpha 255, columns 200 to 229 alpha 128, and columns 230 to 399 keep the
    // fill's alpha 0.
    preview.fill(Qt::transparent);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 230; ++x)
            preview.setPixel(x, y, x < 200 ? qRgba(200, 40, 20, 255) : qRgba(0, 0, 255, 128));
    PanoView v;
    v.pano->previewImage = preview;
    emit v.pano->Updated();
    QApplication::processEvents();
    // The preview is kept as the controller made it: nothing composed into it.
    EXPECT_EQ(v.view.SourcePixmap().toImage().convertToFormat(QImage::Format_ARGB32), preview);

    // The picture view, which composes the checker into its picture, shows
    // the same pixels at the same zoom.
    WImage5 reference;
    reference.resize(v.view.size());
    reference.show();
    reference.SetPixmap(QPixmap::fromImage(preview));
    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        v.view.SetZoom(0, zoom);
        reference.SetZoom(0, zoom);
        const QImage shown = v.inner()->grab().toImage();
        const QImage expected = reference.ViewWidget()->grab().toImage();
        // Each widget maps picture point (0, 0) for itself, so the comparison holds even if the
        // two place the picture differently.
        const QPointF origin = v.view.ImageToWidget(QPointF(0, 0));
        const QPointF origin2 = reference.ImageToWidget(QPointF(0, 0));
        int compared = 0, differing = 0;
        for (int y = 0; y < 200; y += 3)
            for (int x = 0; x < 400; x += 3) {
                // Adding 0.5 aims at the middle of a picture pixel, away from edges where rounding
                // could pick a neighbour. At zoom 2, picture column 3 is sampled (3 + 0.5) * 2 = 7
                // pixels right of the origin.
                const QPoint a = (origin + QPointF(x + 0.5, y + 0.5) * double(zoom)).toPoint();
                const QPoint b = (origin2 + QPointF(x + 0.5, y + 0.5) * double(zoom)).toPoint();
                if (!shown.rect().contains(a) || !expected.rect().contains(b))
                    continue;
                ++compared;
                differing += shown.pixel(a) != expected.pixel(b) ? 1 : 0;
            }
        // The grid has 134 * 67 = 8978 samples, and those outside either grab are skipped. This
        // bound keeps the next check from passing merely because hardly anything was compared.
        EXPECT_GT(compared, 1000);
        EXPECT_EQ(differing, 0);
    }
    // At zoom 1: under the clear part the checker's two shades, 50 picture
    // pixels a tile; the half-covered band blended once over the dark shade.
    v.view.SetZoom(0, 1.0f);
    const QImage shown = v.inner()->grab().toImage();
    const QPointF origin = v.view.ImageToWidget(QPointF(0, 0));
    // With 50-pixel tiles, a tile is dark where column plus row is even. (310, 10) is in column 6,
    // row 0, so dark; (360, 10) is in column 7, row 0, so light; (360, 60) is in column 7, row 1,
    // so dark again.
    const QColor dark = shown.pixelColor((origin + QPointF(310, 10)).toPoint());
    const QColor light = shown.pixelColor((origin + QPointF(360, 10)).toPoint());
    EXPECT_LT(qGray(dark.rgb()), qGray(light.rgb()));
    EXPECT_EQ(shown.pixelColor((origin + QPointF(360, 60)).toPoint()), dark);
    const QColor band = shown.pixelColor((origin + QPointF(210, 10)).toPoint());
    // The band's own red is 0, so its red comes from the checker alone: 1 - 128/255, about 0.498
    // of the dark shade. Blending the band twice would leave about a quarter and fail.
    const double a = 128.0 / 255.0;
    EXPECT_NEAR(band.red(), dark.red() * (1 - a), 1.0);
    EXPECT_NEAR(band.blue(), dark.blue() * (1 - a) + 255 * a, 1.0);
    ViewsTest::screenshot(&v.view, QStringLiteral("PanoView_transparent_preview"));
}

TEST(PanoView, FitProjectionCentresAndExtraMarginAdds200Pixels)
{
    PanoView v(400, 200);
    const QSize vs = v.inner()->size();
    // The smaller ratio lets the whole picture fit. A widget of 880 x 500, for example, gives
    // min(2.2, 2.5) = 2.2, limited by the width.
    const float fit = std::min(float(vs.width()) / 400.f, float(vs.height()) / 200.f);
    v.view.FitProjectionAction()->trigger();
    EXPECT_EQ(v.view.FitMode(), 4);
    EXPECT_FLOAT_EQ(v.view.GetZoom(), fit);
    // Centred: equal free space on both sides within one pixel.
    const QPointF tl = v.view.ImageToWidget(QPointF(0, 0));
    const QPointF br = v.view.ImageToWidget(QPointF(400, 200));
    EXPECT_NEAR(tl.x(), vs.width() - br.x(), 1.0);
    EXPECT_NEAR(tl.y(), vs.height() - br.y(), 1.0);

    v.view.ExtraMargin(true);
    v.view.OnZoomFitProj();
    // The 200 widget pixels are turned into picture pixels at the earlier fit zoom and cut to a
    // whole number. With 880 x 500 and a fit of 2.2, that is int(90.9) = 90, and the new zoom is
    // min(880/490, 500/290), about 1.72, now limited by the height.
    const float m = float(int(200.f / fit));
    EXPECT_FLOAT_EQ(v.view.GetZoom(), std::min(vs.width() / (400.f + m), vs.height() / (200.f + m)))
        << "the full size (the preview) plus 200 widget pixels";
    ViewsTest::screenshot(&v.view, QStringLiteral("PanoView_fitProjection"));
}

TEST(PanoView, WhitePickerUnchecksBlackWithoutItsSlot)
{
    PanoView v;
    QSignalSpy status(&v.view, qOverload<QString, int>(&WPano5::StatusMessage));
    v.view.BlackPointAction()->trigger();
    EXPECT_TRUE(v.view.BlackPointAction()->isChecked());
    // The two pickers exclude each other. Unchecking black must not run its own release, which
    // would send a status text while white is taking over; the spy therefore has to stay at 0.
    v.view.WhitePointAction()->trigger();
    EXPECT_FALSE(v.view.BlackPointAction()->isChecked());
    EXPECT_TRUE(v.view.WhitePointAction()->isChecked());
    EXPECT_EQ(status.count(), 0) << "the black point's slot did not run";
    EXPECT_EQ(v.inner()->cursor().hotSpot(), QPoint(19, 19));
    // Releasing unchecks the active picker, sends one empty text that replaces any colour reading,
    // and restores the arrow cursor.
    v.view.ReleasePickers();
    EXPECT_FALSE(v.view.WhitePointAction()->isChecked());
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toString(), "");
    EXPECT_EQ(v.inner()->cursor().shape(), Qt::ArrowCursor);
}

TEST(PanoView, PickerPressSetsPointOnlyOnPlainLeftPress)
{
    PanoView v;
    // A request for a new preview rendering is the visible sign that a press set the point, so the
    // test counts these.
    QSignalSpy requests(v.pano.get(), &Pano::NeedRenderingPreview);
    v.view.BlackPointAction()->trigger();
    const QPoint p = v.view.ImageToWidget(QPointF(100, 50)).toPoint();
    // Key_unknown marks a case with no key held and is never sent. The one press that counts comes
    // last, so it also shows that the earlier keys and the right button left the picker active and
    // no key stuck.
    struct Case { Qt::Key held; Qt::MouseButton button; int requests; } cases[] = {
        {Qt::Key_Space, Qt::LeftButton, 0}, {Qt::Key_Alt, Qt::LeftButton, 0},
        {Qt::Key_unknown, Qt::RightButton, 0}, {Qt::Key_unknown, Qt::LeftButton, 1}};
    for (const Case &c : cases) {
        requests.clear();
        if (c.held != Qt::Key_unknown)
            QTest::keyPress(v.inner(), c.held);
        // The mouse events carry NoModifier even while Alt is down, so the view has to know of the
        // held key from the key press sent before.
        QTest::mousePress(v.inner(), c.button, Qt::NoModifier, p);
        QTest::mouseRelease(v.inner(), c.button, Qt::NoModifier, p);
        if (c.held != Qt::Key_unknown)
            QTest::keyRelease(v.inner(), c.held);
        EXPECT_EQ(requests.count(), c.requests) << int(c.held) << " " << int(c.button);
    }
}

TEST(PanoView, PickerHoverReportsColourOrNA)
{
    PanoView v;
    QSignalSpy status(&v.view, qOverload<QString, int>(&WPano5::StatusMessage));
    v.view.BlackPointAction()->trigger();
    const QPointF inside = v.view.ImageToWidget(QPointF(123.4, 56.7));
    // Sending the event straight to the inner widget keeps the test independent of the real mouse
    // pointer. No button is down, so this is a pure hover.
    QMouseEvent move(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v.inner(), &move);
    ASSERT_EQ(status.count(), 1);
    // The expected pixel is worked out from the position rounded to whole widget pixels, then
    // mapped back to the picture and cut to integers. Using the unrounded point could name a
    // neighbouring pixel. Pixel (123, 56) would read R:1.230e+02, G:5.600e+01.
    const QPointF picked = v.view.WidgetToImage(QPointF(inside.toPoint()));
    EXPECT_EQ(status.at(0).at(0).toString(), QStringLiteral("Black point: R:%1, G:%2, B:5.000e-01")
                                                 .arg(double(int(picked.x())), 0, 'e', 3)
                                                 .arg(double(int(picked.y())), 0, 'e', 3));
    EXPECT_EQ(status.at(0).at(1).toInt(), 0);
    // A point left of and above the picture has no pixel to read. The text still goes out, with NA
    // in place of the colour, so an old reading does not linger.
    const QPointF outside = v.view.ImageToWidget(QPointF(-30, -30));
    QMouseEvent away(QEvent::MouseMove, outside, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v.inner(), &away);
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status.at(1).at(0).toString(), "Black point: NA");
}

TEST(PanoView, AnimationCountNeverGoesNegative)
{
    PanoView v;
    Pano other(new PanoDef(0), 1);
    ZuiLabelAnimation *anim = v.view.Animation();
    // An unmatched "Loaded" leaves the count at 0 and the animation hidden.
    v.view.OnTextureLoaded(v.pano.get(), QStringLiteral("a.jpg"));
    EXPECT_EQ(v.view.AnimationCount(), 0);
    EXPECT_FALSE(anim->isVisible());
    // Texture loading and AddAnimationDisplay raise one shared count, so the animation stays until
    // both kinds of work have ended.
    v.view.OnTextureLoading(v.pano.get(), QStringLiteral("a.jpg"));
    v.view.AddAnimationDisplay();
    EXPECT_EQ(v.view.AnimationCount(), 2);
    EXPECT_TRUE(anim->isVisible());
    // Another controller's textures change nothing.
    v.view.OnTextureLoaded(&other, QStringLiteral("a.jpg"));
    v.view.OnTextureLoading(&other, QStringLiteral("b.jpg"));
    EXPECT_EQ(v.view.AnimationCount(), 2);
    v.view.SubAnimationDisplay();
    EXPECT_TRUE(anim->isVisible());
    QTest::qWait(150); // the first frame shows at the first tick
    ViewsTest::screenshot(&v.view, QStringLiteral("PanoView_waiting"));
    v.view.OnTextureLoaded(v.pano.get(), QStringLiteral("a.jpg"));
    EXPECT_EQ(v.view.AnimationCount(), 0);
    EXPECT_FALSE(anim->isVisible());
    // One call too many has to stop at 0. At -1, the next load would only bring the count back to
    // 0 and its animation would not show.
    v.view.SubAnimationDisplay();
    EXPECT_EQ(v.view.AnimationCount(), 0);
}

TEST(PanoView, HighlightVeilAndOpacity)
{
    PanoView v;
    v.view.SetZoom(1, 1.0f);
    QPixmap piece(100, 50);
    piece.fill(QColor(200, 0, 0));
    // The piece covers picture columns 20 to 119 and rows 30 to 79. The probes below use (60, 50)
    // inside it and (300, 150) outside it.
    v.view.AddPreviewPiece(piece, QRectF(20, 30, 100, 50), 0, 0, {QRectF(20, 30, 100, 50)});
    EXPECT_EQ(v.view.GetPreviewPieces().size(), 1);
    const QColor base(40, 80, 160), red(200, 0, 0);
    // Blending and conversion may round each channel differently, hence a tolerance of 2.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    // An index beyond the pieces is skipped.
    v.view.SetSelectedPictures({0, 5});
    // The veil is white at half strength over the base colour, which makes (147, 167, 207).
    const QColor veiled((40 + 255) / 2, (80 + 255) / 2, (160 + 255) / 2);
    EXPECT_TRUE(near(v.at(QPointF(60, 50)), red)) << "opaque over the veil";
    EXPECT_TRUE(near(v.at(QPointF(300, 150)), veiled)) << v.at(QPointF(300, 150)).name().toStdString();
    ViewsTest::screenshot(&v.view, QStringLiteral("PanoView_highlightVeil"));

    // Below full opacity the piece is mixed with the picture under it and the rest stays unveiled.
    // At 0.7 the red channel is 140 + 12 = 152, with about 24 green and 48 blue.
    v.view.SetSelectionOpacity(0.7f);
    v.view.SetSelectedPictures({0});
    const QColor mixed(int(0.7 * 200 + 0.3 * 40), int(0.3 * 80), int(0.3 * 160));
    EXPECT_TRUE(near(v.at(QPointF(60, 50)), mixed)) << v.at(QPointF(60, 50)).name().toStdString();
    EXPECT_TRUE(near(v.at(QPointF(300, 150)), base)) << "no veil";
    ViewsTest::screenshot(&v.view, QStringLiteral("PanoView_highlight70"));

    // An empty selection removes the highlight while the piece itself stays stored until it is
    // cleared.
    v.view.SetSelectedPictures({});
    EXPECT_TRUE(near(v.at(QPointF(60, 50)), base));
    v.view.ClearPreviewPieces();
    EXPECT_TRUE(v.view.GetPreviewPieces().isEmpty());
}

TEST(PanoView, GoneControllerShowsNothingAndPicksNothing)
{
    PanoView v;
    // The view got a plain pointer and is not told through SetPano that the controller is gone, so
    // it has to notice the destruction itself.
    v.pano.reset();
    // Called by hand, because a destroyed controller can no longer emit the signal.
    v.view.OnPanoUpdated();
    EXPECT_TRUE(v.view.DisplayPixmap().isNull());
    QSignalSpy status(&v.view, qOverload<QString, int>(&WPano5::StatusMessage));
    v.view.BlackPointAction()->trigger();
    QTest::mouseMove(v.inner(), QPoint(50, 50));
    QTest::mouseClick(v.inner(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(status.count(), 0);
}

TEST(PanoView, EnteringTheViewGivesItFocus)
{
    PanoView v;
    v.view.activateWindow();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(v.inner(), &enter);
    // Keyboard focus needs an active window, and the window system may refuse or delay the
    // activation asked for above. In that case no widget has focus at all, which the second
    // condition accepts.
    EXPECT_TRUE(v.inner()->hasFocus() || !QApplication::focusWidget());
}
