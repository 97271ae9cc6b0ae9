// The picture view: geometry, zoom, scrolling, synchronised views,
// navigation and layers, picture loading, the EXIF band and the viewer.
#include "GpuTestSupport.h"
#include "ViewsTestSupport.h"
#include "Vistamer2/views/WLayer.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/UIViewer.h"
#include "Vistamer2/views/WImage5.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/LensIDProperties.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Fills the pixmap at once, because a new QPixmap has undefined contents.
QPixmap solid(int w, int h, QColor c = Qt::red)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// A view of 400 x 300 (inner widget) showing a pixmap.
struct View
{
    // The key is handed on to WImage5 as its synchronisation key. Views built with the same
    // pointer follow each other, as the SynchronisedViews test shows.
    explicit View(const QPixmap &pixmap = solid(200, 100), void *key = nullptr) : view(nullptr, key)
    {
        view.resize(1400, 800); // wider than the tool row needs
        view.SetPixmap(pixmap);
        view.show();
        // Waits for the window to appear so that tests read settled sizes. This is an EXPECT
        // because the ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    WImage5 view;
};

// Notes every handler call of a layer.
class Recorder : public WLayer
{
public:
    // The layer attaches itself to the view through the base constructor. A null view is allowed
    // and gives a layer without a host.
    explicit Recorder(WImage5 *v) : WLayer(v) {}
    QList<QEvent::Type> seen;
    int paints = 0;
    int triggered = 0;
    // Paints are counted apart from the input events, so a repaint at an unexpected moment does
    // not disturb the order kept in seen.
    void PostPaintEvent(WLPaintEvent *e) override
    {
        ++paints;
        EXPECT_NE(e->GetPainter(), nullptr);
    }
    // The input handlers note the type and do nothing else, so seen gives the exact order in which
    // events reached the layer.
    void KeyPressEvent(QKeyEvent *) override { seen << QEvent::KeyPress; }
    void KeyReleaseEvent(QKeyEvent *) override { seen << QEvent::KeyRelease; }
    void MousePressEvent(QMouseEvent *) override { seen << QEvent::MouseButtonPress; }
    void MouseReleaseEvent(QMouseEvent *) override { seen << QEvent::MouseButtonRelease; }
    void MouseMoveEvent(QMouseEvent *) override { seen << QEvent::MouseMove; }
    void WheelEvent(QWheelEvent *) override { seen << QEvent::Wheel; }
    // Counts the call and then passes it to WLayer, so the base class handling still runs.
    void OnEnableTriggered(bool b) override
    {
        ++triggered;
        WLayer::OnEnableTriggered(b);
    }
};

// sendEvent() delivers synchronously, so a test can check the effect on the next line. As in Qt,
// buttons is the state after the event: a press includes its own button and a release leaves it
// out.
void send(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void key(QWidget *w, QEvent::Type type, int k)
{
    QKeyEvent e(type, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The delta goes in as the angle delta, in eighths of a degree. 120 is therefore 15 degrees, one
// notch of a common mouse wheel. The pixel delta stays empty.
void wheel(QWidget *w, QPoint p, int delta)
{
    QWheelEvent e(p, w->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

// repaint() paints before it returns, whereas update() would merely schedule a paint and leave the
// counters unchanged.
void paintNow(WImage5 &v) { v.ViewWidget()->repaint(); }

// QImage::save() picks the file format from the suffix of the name.
QString writePicture(const QTemporaryDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

// A 4 x 4 Radiance picture (32-bit float components), written by hand.
QString writeHdr(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("float.hdr"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The last header line gives 4 rows of 4 columns, so exactly 16 pixels of four bytes have to
    // follow. Rows this short are stored as plain pixels, because run-length coded rows need a
    // width of at least 8.
    f.write("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n");
    for (int i = 0; i < 16; ++i) {
        // Three mantissas share the exponent in the fourth byte. With 129 a mantissa of 128 stands
        // for about 1.0, and green runs from 64 to 184 over the pixels, so some values lie above
        // 1.0. The char casts are needed because values over 127 do not fit a signed char without
        // a conversion.
        const char rgbe[4] = {char(128), char(64 + i * 8), char(32), char(129)};
        f.write(rgbe, 4);
    }
    // The file is closed, and its buffer written out, when f goes out of scope here, before the
    // caller opens the path.
    return path;
}

// A failed load is reported without ending the test and may return null, so a caller that goes on
// to use the pointer has to check it first.
ImageDef *load(const QString &path)
{
    ImageDef *def = nullptr;
    EXPECT_TRUE(ImageDef::Get(path, def, false) && def) << path.toStdString();
    return def;
}

// Answers the next message box with OK, noting its title and text.
struct BoxAnswer : QObject
{
    // Polls with a timer because the code under test blocks inside the message box. The box's own
    // event loop keeps the timer running. The object must therefore exist before the call that
    // opens the box.
    BoxAnswer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            // The cast gives null when no modal widget is active or when it is of another type,
            // and the timer then tries again on its next tick.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        timer.start(10);
    }
    QTimer timer;
    QString title, text;
};

// A QPointer becomes null when its object is deleted, so a vanished picture gives an empty path
// here and not a crash.
QString pathOf(const QPointer<ImageDef> &p)
{
    const ImageDef *d = p.data();
    return d ? d->path : QString();
}
// Gives 0 for a vanished picture, which differs from both depths that the tests compare against.
int bitsOf(const QPointer<ImageDef> &p)
{
    const ImageDef *d = p.data();
    return d ? d->bitsPerComponent : 0;
}

} // namespace

TEST(ViewsImageView, ZoomSteps)
{
    struct Case
    {
        float from;
        bool in;
        float to;
    };
    // A step multiplies or divides by 1.1 but stops at 1.0 when it would pass it. 0.95 * 1.1 =
    // 1.045 and 1.05 / 1.1 = 0.955 both end at 1.0. Starting from exactly 1.0, the step goes on to
    // 1.1 or 1 / 1.1.
    const Case cases[] = {{0.95f, true, 1.0f}, {1.05f, false, 1.0f}, {1.0f, true, 1.1f},
                          {1.0f, false, 1.0f / 1.1f}, {2.0f, true, 2.2f}, {0.5f, false, 0.5f / 1.1f}};
    for (const Case &c : cases)
        EXPECT_EQ(c.in ? WImage5::ZoomInStep(c.from) : WImage5::ZoomOutStep(c.from), c.to) << c.from << c.in;

    View v(solid(4000, 2000));
    v.view.SetZoom(0, 0.5f);
    const QPointF cursor(120, 80);
    // Remembers which image point lies under the cursor at zoom 0.5. Zooming about the cursor must
    // leave that point where it is.
    const QPointF under = v.view.WidgetToImage(cursor);
    // ZoomAbout() comes first, while the view is still at 0.5, and SetZoom() then moves to the
    // same target of 0.55. After both calls the remembered point has to map back to (120, 80).
    v.view.ZoomAbout(cursor, 0.55f);
    v.view.SetZoom(0, 0.55f);
    const QPointF after = v.view.ImageToWidget(under);
    EXPECT_NEAR(after.x(), cursor.x(), 1e-3);
    EXPECT_NEAR(after.y(), cursor.y(), 1e-3);
}

TEST(ViewsImageView, RotationMapping)
{
    View v(solid(200, 100));
    v.view.SetZoom(0, 1.0f);
    QSignalSpy turned(&v.view, &WImage5::ImageOrientationChanged);
    v.view.RotateCounterClockwise(); // rotation 1
    ASSERT_EQ(v.view.Rotation(), 1);
    EXPECT_EQ(v.view.DisplayPixmap().size(), QSize(100, 200));
    // A quarter turn counterclockwise brings the top right corner of the 200 x 100 picture to the
    // top left of the 100 x 200 display: (x, y) goes to (y, 200 - x).
    EXPECT_EQ(v.view.ImageToDisplay(QPointF(200, 0)), QPointF(0, 0));
    EXPECT_EQ(turned.count(), 1);
    v.view.RotateCounterClockwise(); // rotation 2
    // Half a turn maps x to 200 - x, so the edges at 10 and 60 land at 190 and 140 and the width
    // becomes -50. Rectangles come back unnormalised, and a caller that needs positive sizes has
    // to normalise them.
    const QRectF r = v.view.ImageToWidget(QRectF(10, 10, 50, 20));
    EXPECT_LT(r.width(), 0);
    EXPECT_LT(r.height(), 0);
    v.view.RotateClockwise();
    EXPECT_EQ(v.view.Rotation(), 1);
    for (int rot = 0; rot < 4; ++rot) {
        // Reaches each rotation by counterclockwise steps alone. The loop starts at rotation 1, so
        // getting to 0 also shows that the count wraps after 3.
        while (v.view.Rotation() != rot)
            v.view.RotateCounterClockwise();
        for (const QPointF p : {QPointF(0, 0), QPointF(37.5, 12.25), QPointF(200, 100)}) {
            // Mapping to the widget and back has to return the same point in each rotation, for
            // both corners and for a point between pixels. The tolerance allows for rounding.
            const QPointF back = v.view.WidgetToImage(v.view.ImageToWidget(p));
            EXPECT_NEAR(back.x(), p.x(), 1e-4) << rot;
            EXPECT_NEAR(back.y(), p.y(), 1e-4) << rot;
        }
    }
}

TEST(ViewsImageView, FitFollowsResizeUntilManualZoom)
{
    View v(solid(800, 400));
    v.view.OnZoomFit();
    const float fitted = v.view.GetZoom();
    EXPECT_EQ(v.view.FitMode(), 1);
    v.view.resize(1800, 1000);
    // Lets pending layout and resize work run, so the inner widget has its new size before the
    // zoom is read.
    QApplication::processEvents();
    EXPECT_GT(v.view.GetZoom(), fitted); // refitted
    // Zooming by hand ends the fit mode. The mode drops from 1 to 0, and the next resize must
    // therefore leave the zoom alone.
    v.view.OnZoomIn();
    const float manual = v.view.GetZoom();
    EXPECT_EQ(v.view.FitMode(), 0);
    v.view.resize(1400, 800);
    QApplication::processEvents();
    EXPECT_EQ(v.view.GetZoom(), manual);

    // A narrow picture is centred whatever the origin; a wide one stops at its edge.
    View narrow(solid(100, 1000));
    narrow.view.SetZoom(0, 1.0f);
    const int vw = narrow.view.ViewWidget()->width();
    narrow.view.SetOrigin(QPointF(-500, 0));
    narrow.view.UpdateView();
    // The origin is the widget position of the picture's left edge. A view 1380 wide would put a
    // picture 100 wide at (1380 - 100) / 2 = 640, whatever origin was asked for.
    EXPECT_EQ(narrow.view.Origin().x(), (vw - 100) / 2);
    View wide(solid(3000, 100));
    wide.view.SetZoom(0, 1.0f);
    wide.view.SetOrigin(QPointF(-5000, 0));
    wide.view.UpdateView();
    // The origin stops where the picture's right edge meets the widget's right edge. In a view
    // 1380 wide that is 1380 - 3000 = -1620, and not the -5000 that was requested.
    EXPECT_EQ(wide.view.Origin().x(), wide.view.ViewWidget()->width() - 3000);
}

TEST(ViewsImageView, SynchronisedViews)
{
    // Its address serves as the shared key, and its value plays no part. It is declared before the
    // views so that it outlives them.
    int key = 0;
    View a(solid(4000, 4000), &key), b(solid(4000, 4000), &key), other(solid(4000, 4000));
    a.view.SetSyncView(true);
    b.view.SetSyncView(true);
    other.view.SetSyncView(true);
    a.view.SetZoom(0, 1.0f);
    b.view.SetZoom(0, 1.0f);
    other.view.SetZoom(0, 1.0f);
    // Moves b away from a, so that an origin copied along with the zoom would show up below.
    b.view.SetOrigin(QPointF(-300, -300));
    b.view.UpdateView();
    const QPointF bOrigin = b.view.Origin();
    a.view.OnZoomIn();
    EXPECT_EQ(b.view.GetZoom(), a.view.GetZoom());
    EXPECT_EQ(b.view.FitMode(), 0);
    EXPECT_EQ(b.view.Origin(), bOrigin); // zoom copied, origin not
    EXPECT_EQ(other.view.GetZoom(), 1.0f); // another key
    a.view.OnZoomFit();
    EXPECT_EQ(b.view.FitMode(), 1);

    // The fit above changed both views, so both go back to zoom 1.0 before their origins are
    // recorded.
    a.view.SetZoom(0, 1.0f);
    b.view.SetZoom(0, 1.0f);
    const QPointF a0 = a.view.Origin(), b0 = b.view.Origin();
    // Scrolling by a positive amount moves the picture the other way, so the origin drops by (40,
    // 25). The key that is passed along takes b with it by the same displacement, not to the same
    // origin.
    a.view.ScrollBy(40, 25, a.view.SyncKey());
    EXPECT_EQ(a.view.Origin(), a0 - QPointF(40, 25));
    EXPECT_EQ(b.view.Origin(), b0 - QPointF(40, 25));
    // A bar moved by the user scrolls both; moved by the view, nothing.
    // The view's own horizontal bar sits in its tool row (a theme gives the
    // combo boxes' lists scroll bars of their own).
    QWidget *tools = a.view.findChild<QWidget *>(QStringLiteral("WImage5_Tool"));
    ASSERT_NE(tools, nullptr);
    auto *bar = tools->findChild<QScrollBar *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->orientation(), Qt::Horizontal);
    bar->setValue(bar->value() + 10);
    // The 50 is the 40 from ScrollBy() plus the 10 from the bar.
    EXPECT_EQ(a.view.Origin().x(), a0.x() - 50);
    EXPECT_EQ(b.view.Origin().x(), b0.x() - 50);

    // Tone mapper: Control held changes only the one view.
    QComboBox *box = a.view.findChild<QComboBox *>(QStringLiteral("QComboBox_ToneMapper"));
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(1);
    EXPECT_EQ(a.view.ToneMapper(), 1);
    EXPECT_EQ(b.view.ToneMapper(), 1);
    // Sends the key through QTest so that Qt's application-wide modifier state changes too. The
    // assertion after it makes sure of that before the combo box is touched.
    QTest::keyPress(box, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(QApplication::keyboardModifiers() & Qt::ControlModifier);
    box->setCurrentIndex(2);
    EXPECT_EQ(a.view.ToneMapper(), 2);
    EXPECT_EQ(b.view.ToneMapper(), 1);
    // Releases the key because the modifier state belongs to the whole application and would
    // otherwise carry over into later tests.
    QTest::keyRelease(box, Qt::Key_Control);
}

// Follows the navigation state through idle (0), a press that the layers handle (1), panning (2)
// and zooming (3). It shows for each state who receives the events.
TEST(ViewsImageView, NavigationAndLayers)
{
    ViewsTest::useBuiltInPictures();
    View v(solid(3000, 3000));
    v.view.SetZoom(0, 1.0f);
    QWidget *w = v.view.ViewWidget();
    auto *first = new Recorder(&v.view);
    auto *second = new Recorder(&v.view);
    first->SetEnabled(true);
    second->SetEnabled(true);

    // Space + left drag pans; the Space press reaches no layer, its release does.
    const QPointF start = v.view.Origin();
    key(w, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(v.view.NavigationState(), 2);
    EXPECT_EQ(w->cursor().shape(), Qt::SizeAllCursor);
    send(w, QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseMove, QPoint(170, 180), Qt::NoButton, Qt::LeftButton);
    // The pan equals the pointer's displacement: from (200, 200) to (170, 180) is (-30, -20).
    EXPECT_EQ(v.view.Origin(), start + QPointF(-30, -20));
    send(w, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(v.view.Origin(), start + QPointF(-30, -20)); // two buttons: no pan
    send(w, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton, Qt::NoButton);
    // Neither the Space press nor the mouse events of the pan may reach a layer, or a tool would
    // draw while the user moves the picture.
    EXPECT_TRUE(first->seen.isEmpty());
    key(w, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(v.view.NavigationState(), 0);
    EXPECT_EQ(first->seen, QList<QEvent::Type>({QEvent::KeyRelease}));
    EXPECT_EQ(second->seen, first->seen); // every layer, in order

    // A wheel without Alt does not zoom (layers get it); with Alt it does.
    first->seen.clear();
    wheel(w, QPoint(50, 60), 120);
    EXPECT_EQ(v.view.GetZoom(), 1.0f);
    EXPECT_EQ(first->seen, QList<QEvent::Type>({QEvent::Wheel}));
    key(w, QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_EQ(v.view.NavigationState(), 3);
    EXPECT_EQ(w->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(w->cursor().pixmap().isNull());
    // Taken before the wheel event, because the mapping changes along with the zoom.
    const QPointF under = v.view.WidgetToImage(QPointF(50, 60));
    wheel(w, QPoint(50, 60), 120);
    // One notch is one ZoomInStep(), from 1.0 to 1.1, with the point under the pointer kept in
    // place.
    EXPECT_EQ(v.view.GetZoom(), 1.1f);
    EXPECT_NEAR(v.view.ImageToWidget(under).x(), 50, 1e-3);
    // Losing focus returns to idle.
    QFocusEvent out(QEvent::FocusOut);
    // Once focus is gone the release of Alt may go to another window. Without this reset the view
    // would stay in its zoom state.
    QApplication::sendEvent(w, &out);
    EXPECT_EQ(v.view.NavigationState(), 0);

    // A press in the idle state reaches the layers; Space during it does not pan.
    first->seen.clear();
    send(w, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    key(w, QEvent::KeyPress, Qt::Key_Space);
    // The press already belongs to the layers, so Space must not switch the state to 2 halfway
    // through a tool's drag.
    EXPECT_EQ(v.view.NavigationState(), 1);
    send(w, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(first->seen.first(), QEvent::MouseButtonPress);

    // Paint: every enabled layer post-paints (CPU view); a disabled one gets nothing.
    second->SetEnabled(false);
    // Showing the view and the steps above have painted already, so the counts start afresh before
    // the one repaint that is checked.
    first->paints = second->paints = 0;
    second->seen.clear();
    paintNow(v.view);
    EXPECT_EQ(first->paints, 1);
    EXPECT_EQ(second->paints, 0);
    send(w, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(second->seen.isEmpty());
    send(w, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);

    // A layer deleted before its view is never called again.
    delete first;
    // A layer has to leave its view's list when it is destroyed. If it did not, this paint and the
    // clicks after it would call into freed memory.
    paintNow(v.view);
    send(w, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
}

TEST(ViewsLayer, EnableActionAndHostlessMappings)
{
    View v;
    // Declared after the view, so it is destroyed first and can still detach from a live view.
    Recorder layer(&v.view);
    QSignalSpy triggered(layer.GetAction(), &QAction::triggered);
    EXPECT_FALSE(layer.IsEnabled());
    // Enabling goes through the action, so its triggered signal and OnEnableTriggered() each run
    // exactly once for a change of state.
    layer.SetEnabled(true);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(layer.triggered, 1);
    layer.SetEnabled(true); // already on: nothing
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(layer.triggered, 1);
    layer.SetEnabled(false);
    ASSERT_EQ(triggered.count(), 2);
    // The signal's argument is the new checked state, which is false for the second emission.
    EXPECT_FALSE(triggered.at(1).at(0).toBool());
    // QAction::setChecked() emits toggled but not triggered. IsEnabled() follows the check mark
    // even so, while the handler's count stays at 2.
    layer.GetAction()->setChecked(true); // programmatic: enabled, no trigger
    EXPECT_TRUE(layer.IsEnabled());
    EXPECT_EQ(layer.triggered, 2);
    QResizeEvent resize(QSize(1, 1), QSize(2, 2));
    // A resize is not among the events a layer handles, so ProcessEvent() returns false and calls
    // no handler.
    EXPECT_FALSE(layer.ProcessEvent(nullptr, &resize));
    EXPECT_TRUE(layer.seen.isEmpty());
    EXPECT_EQ(layer.ImageToWidget(QPointF(10, 10)), v.view.ImageToWidget(QPointF(10, 10)));

    // Without a view the mappings return their input unchanged and the zoom is 1.0, so calling
    // code needs no special case for a layer that has no host.
    Recorder hostless(nullptr);
    const QPointF p(12.5, -3);
    const QRectF r(1, 2, 3, 4);
    EXPECT_EQ(hostless.WidgetToImage(p), p);
    EXPECT_EQ(hostless.ImageToWidget(p), p);
    EXPECT_EQ(hostless.WidgetToImage(r), r);
    EXPECT_EQ(hostless.ImageToWidget(r), r);
    EXPECT_EQ(hostless.GetZoom(), 1.0f);
    EXPECT_FALSE(hostless.IsGpuEnabled());
    hostless.SetCursor(QCursor(Qt::CrossCursor));
    // There is no widget to carry the cross cursor, so the setting is dropped and the default
    // arrow comes back.
    EXPECT_EQ(hostless.GetCursor().shape(), Qt::ArrowCursor);
    hostless.SetEnabled(true); // Repaint without a view: nothing
    EXPECT_TRUE(hostless.IsEnabled());
}

TEST(ViewsImageView, PictureListCheckerAndToneMapperBox)
{
    QTemporaryDir dir;
    QImage rgb(64, 48, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 200, 30));
    // Measures 300 x 200 so that the sample points below, which reach up to 160, span more than
    // one tile of the checker.
    QImage clear(300, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // Four channels of 16 bits are saved as a 16-bit PNG, which gives the depth of 16 that is
    // checked below.
    QImage deep(32, 32, QImage::Format_RGBA64);
    deep.fill(QColor(100, 120, 140));
    QList<QPointer<ImageDef>> list;
    for (const QString &path : {writePicture(dir, QStringLiteral("a.png"), rgb),
                                writePicture(dir, QStringLiteral("clear.png"), clear),
                                writePicture(dir, QStringLiteral("deep.png"), deep), writeHdr(dir)})
        list << load(path);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(bitsOf(list.at(2)), 16);
    EXPECT_EQ(bitsOf(list.at(3)), 32);

    WImage5 view;
    view.resize(420, 340);
    view.show();
    auto *toneBox = view.findChild<QComboBox *>(QStringLiteral("QComboBox_ToneMapper"));
    // The list just supplies the pictures for next and previous. A picture appears once
    // SetImageDef() chooses one.
    ASSERT_TRUE(view.SetImageList(list));
    EXPECT_TRUE(view.SourcePixmap().isNull()); // the list alone shows nothing
    ASSERT_TRUE(view.SetImageDef(list.at(1), 0));
    // Transparent: the checker, dark squares top-left and bottom-right of each tile.
    const QImage shown = view.SourcePixmap().toImage();
    // The samples fit tiles of 100 pixels made of 50-pixel squares: 10 is in a dark square, 60 in
    // the light one beside it, and 110 repeats 10. The point (160, 160) is in the dark bottom
    // right square of the next tile, with a light square above it.
    EXPECT_LT(qGray(shown.pixel(10, 10)), qGray(shown.pixel(60, 10)));
    EXPECT_LT(qGray(shown.pixel(160, 160)), qGray(shown.pixel(160, 110)));
    EXPECT_EQ(shown.pixel(10, 10), shown.pixel(110, 110));

    ASSERT_TRUE(view.SetImageDef(list.at(2), 0));
    EXPECT_TRUE(toneBox->isHidden()); // 16 bits
    // Shown with a rotation of 2, so the step to the next picture below can prove that the
    // rotation goes back to 0.
    ASSERT_TRUE(view.SetImageDef(list.at(3), 2));
    EXPECT_FALSE(toneBox->isHidden()); // 32 bits
    EXPECT_EQ(view.Rotation(), 2);
    EXPECT_TRUE(view.SetToneMapper(2));
    EXPECT_EQ(toneBox->currentIndex(), 2);

    // Next on the last shows the first, unturned; previous goes back round.
    QSignalSpy changed(&view, &WImage5::Changed);
    QTest::mouseClick(view.findChild<QToolButton *>(QStringLiteral("QToolButton_Next")), Qt::LeftButton);
    EXPECT_EQ(view.CurrentImage(), list.at(0).data());
    EXPECT_EQ(view.Rotation(), 0);
    EXPECT_TRUE(toneBox->isHidden());
    view.PrevImage();
    EXPECT_EQ(view.CurrentImage(), list.at(3).data());
    // A lower bound is enough, because one step may report more than one change.
    EXPECT_GE(changed.count(), 2);

    // No picture: the empty background.
    EXPECT_TRUE(view.SetImageDef(nullptr, 0));
    EXPECT_TRUE(view.DisplayPixmap().isNull());
    EXPECT_EQ(view.CurrentImage(), nullptr);
}

TEST(ViewsImageView, FailedLoadKeepsThePreviousPicture)
{
    QTemporaryDir dir;
    QImage a(40, 30, QImage::Format_RGB32);
    a.fill(Qt::blue);
    ImageDef *shown = load(writePicture(dir, QStringLiteral("shown.png"), a));
    const QString gonePath = writePicture(dir, QStringLiteral("gone.png"), a);
    // The definition is read while the file still exists. Removing the file afterwards leaves a
    // valid object whose pixels can no longer be loaded, which is the failure wanted here.
    ImageDef *gone = load(gonePath);
    ASSERT_TRUE(shown && gone);
    ASSERT_TRUE(QFile::remove(gonePath));

    WImage5 view;
    view.resize(300, 200);
    view.show();
    // Rotation 1 differs from the 3 in the failing call, so a rotation taken over too early would
    // be noticed.
    ASSERT_TRUE(view.SetImageDef(shown, 1));
    const QImage before = view.DisplayPixmap().toImage();
    // Has to be in place before the failing call, which blocks in its message box until somebody
    // accepts it.
    BoxAnswer answer;
    EXPECT_FALSE(view.SetImageDef(gone, 3));
    EXPECT_EQ(answer.title, QStringLiteral("Critical Error"));
    EXPECT_EQ(answer.text, gonePath);
    EXPECT_EQ(view.CurrentImage(), shown);
    EXPECT_EQ(view.ImagePath(), shown->GetPath());
    EXPECT_EQ(view.Rotation(), 1);
    EXPECT_EQ(view.DisplayPixmap().toImage(), before);
    // The application's override cursors form a stack, so one that is set for loading has to be
    // taken off on the failure path as well.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(view.SetImage(gone, 20, 15));
    EXPECT_EQ(view.CurrentImage(), shown);
}

namespace {
// A view whose picture is set from its fields alone, without loading pixels.
struct ExifView : WImage5
{
    // Writes the member directly, because SetImageDef() would try to load the pixels, and the
    // paths used below belong to no file made by the test.
    void setPicture(ImageDef *d) { m_imageDef = d; }
};
} // namespace

TEST(ViewsImageView, ExifBand)
{
    struct Case
    {
        const char *name;
        std::function<void(ImageDef &)> setUp;
        QString labels;
        QString values;
    };
    const QString nl = QStringLiteral("\r\n");
    // Labels and values are two columns whose lines must stay paired, so blank lines are kept on
    // both sides. With no EXIF, the size stands on the third line of each. A line added to one
    // column needs its partner in the other.
    const Case cases[] = {
        {"no EXIF", [](ImageDef &) {},
         QStringLiteral("Filename:\r\n\r\nSize WxH:\r\n\r\nNo EXIF\r\n"),
         QStringLiteral("/p/a.jpg\r\n\r\n640 x 480\r\n\r\n\r\n")},
        {"only an exposure value", [](ImageDef &d) { d.exif.exposureValue = 12.5; },
         QStringLiteral("Filename:\r\n\r\nSize WxH:\r\neV:\r\n"),
         QStringLiteral("/p/a.jpg\r\n\r\n640 x 480\r\n12.5\r\n")},
        {"camera", [](ImageDef &d) {
             d.exif.maker = QStringLiteral("Acme Optics"); // no lens in the table
             d.exif.focal35mm = 24;
             d.exif.aperture = 8;
             // Exposure times are shown as fractions: 1 / 0.004 = 250 gives "1/250 seconds".
             d.exif.speed = 0.004;
             d.exif.iso = 200;
             d.hasIccProfile = true;
             d.hasIptc = true;
             // The expected text formats this same instant with the system locale in local time,
             // so the row does not depend on where the test runs.
             d.exif.dateTime = 1262347200; // 2010-01-01 12:00 UTC
         },
         QStringLiteral("Filename:\r\n\r\nMaker:\r\nSize WxH:\r\nFocal:\r\nSpeed:\r\nAperture:\r\nISO:\r\nICC:\r\n"
                        "IPTC:\r\nDate time:"),
         QStringLiteral("/p/a.jpg\r\n\r\nAcme Optics\r\n640 x 480\r\n24 mm\r\n1/250 seconds\r\nF 8.0\r\n200\r\nPresent\r\n"
                        "Present\r\n") +
             QLocale::system().toString(QDateTime::fromSecsSinceEpoch(1262347200), QLocale::ShortFormat)},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh definition, so fields set by one cannot leak into the
        // next. It is declared before the view that points to it and so outlives that view.
        ImageDef def;
        def.path = QStringLiteral("/p/a.jpg");
        def.width = 640;
        def.height = 480;
        c.setUp(def);
        ExifView v;
        v.setPicture(&def);
        QString labels, values;
        v.ExifTexts(&labels, &values);
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(values, c.values) << c.name;
    }
    // Lens texts, on a maker the lens table lists exactly two lenses for.
    QString twoLensMaker;
    // Searches the table for a suitable maker instead of naming one, so the check survives changes
    // to the table. If no maker has exactly two lenses, the lens checks are left out.
    for (const LensIDProperties::LensIDProperty &row : LensIDProperties::instance().Rows())
        if (LensIDProperties::instance().GetLensNames(row.brand, QString()).size() == 2) {
            twoLensMaker = row.brand;
            break;
        }
    if (!twoLensMaker.isEmpty()) {
        ImageDef def;
        def.path = QStringLiteral("/p/b.jpg");
        def.exif.maker = twoLensMaker;
        ExifView lensView;
        lensView.setPicture(&def);
        QString labels, values;
        lensView.ExifTexts(&labels, &values);
        EXPECT_TRUE(values.contains(QStringLiteral("2 possible lenses ( No LensID )"))) << values.toStdString();
        // The view holds a pointer to def and reads the fields on each call, so the new ID shows
        // up without setting the picture again.
        def.exif.lensId = QStringLiteral("no-such-lens-id");
        lensView.ExifTexts(&labels, &values);
        EXPECT_TRUE(values.contains(QStringLiteral("Not found in lens database ( LensID=no-such-lens-id )")));
    }
    // Without a picture.
    View v;
    QString labels, values;
    v.view.ExifTexts(&labels, &values);
    EXPECT_EQ(labels, QStringLiteral("No EXIF\r\nSize WxH:"));
    // A view that was given just a pixmap has no file data and takes the size from the pixmap,
    // here the default 200 x 100.
    EXPECT_EQ(values, QStringLiteral("\r\n200 x 100"));
    v.view.SetImageDef(nullptr, 0);
    v.view.ExifTexts(&labels, &values);
    EXPECT_EQ(labels, QStringLiteral("No picture"));
    EXPECT_TRUE(values.isEmpty());
}

// Runs three viewers in turn on one settings store: the first sees no stored values, the second
// sees what the first left behind, and the third sees modes that are out of range.
TEST(ViewsViewer, RemembersItsState)
{
    ViewsTest::TempSettings settings;
    QTemporaryDir dir;
    QImage rgb(640, 400, QImage::Format_RGB32);
    rgb.fill(qRgb(90, 140, 200));
    QList<QPointer<ImageDef>> list;
    list << load(writePicture(dir, QStringLiteral("first.png"), rgb)) << load(writeHdr(dir));
    {
        UIViewer viewer;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // With nothing stored, the window is the primary screen less 200 pixels on each side.
        EXPECT_EQ(viewer.geometry(), screen.adjusted(200, 200, -200, -200));
        EXPECT_EQ(viewer.m_view->FitMode(), 1);
        EXPECT_FALSE(viewer.m_view->IsExifShown());
        EXPECT_EQ(viewer.m_view->ToneMapper(), 3);
        // An empty list is refused, so a caller learns from the result that there is nothing to
        // show.
        EXPECT_FALSE(viewer.SetImages({}, nullptr));
        ASSERT_TRUE(viewer.SetImages(list, list.at(1)));
        EXPECT_EQ(viewer.windowTitle(), pathOf(list.at(1)));
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.m_view->findChild<QToolButton *>(QStringLiteral("QToolButton_Exif"))->click();
        ViewsTest::screenshot(&viewer, QStringLiteral("UIViewer_32bit_exif"));
        // The current picture is the last of two, so next wraps round to the first and the title
        // has to follow.
        QTest::mouseClick(viewer.m_view->findChild<QToolButton *>(QStringLiteral("QToolButton_Next")), Qt::LeftButton);
        EXPECT_EQ(viewer.windowTitle(), pathOf(list.at(0)));
        ASSERT_NE(viewer.m_view->findChild<QWidget *>(QStringLiteral("WImage5_Tool")), nullptr);
        ASSERT_NE(viewer.m_view->findChild<QToolButton *>(QStringLiteral("QToolButton_ZoomIn")), nullptr);
        QString labels, values;
        viewer.m_view->ExifTexts(&labels, &values);
        EXPECT_TRUE(labels.startsWith(QStringLiteral("Filename:"))) << labels.toStdString();
        ViewsTest::screenshot(&viewer, QStringLiteral("UIViewer_24bit_exif"));
        // Zooming by hand turns the fit mode from 1 to 0, which gives the next viewer a stored
        // value that differs from the default.
        QTest::mouseClick(viewer.m_view->findChild<QToolButton *>(QStringLiteral("QToolButton_ZoomIn")), Qt::LeftButton);
        QTest::keyClick(&viewer, Qt::Key_Escape);
        EXPECT_FALSE(viewer.isVisible());
    }
    {
        // Created after the block above has ended, so the first viewer is closed and destroyed and
        // its state is in the store.
        UIViewer viewer;
        EXPECT_EQ(viewer.m_view->FitMode(), 0);
        EXPECT_TRUE(viewer.m_view->IsExifShown());
    }
    // Stored modes outside 0..3 give the defaults.
    settings.store->setValue(QStringLiteral("UIViewer/ScaleMode"), 7);
    settings.store->setValue(QStringLiteral("UIViewer/ToneMapper"), -1);
    UIViewer viewer;
    // Both bad values are replaced by their defaults, 1 for the fit mode and 3 for the tone
    // mapper. They are not clamped to the nearest valid mode, which for 7 would be 3.
    EXPECT_EQ(viewer.m_view->FitMode(), 1);
    EXPECT_EQ(viewer.m_view->ToneMapper(), 3);
}

TEST(ViewsImageView, GpuVariantSkipsTheFirstLayersPostPaint)
{
    // Stands before the global pointer is changed, because it may leave the test at this point.
    VOX_REQUIRE_GL_WINDOWS();
    KernelParameters local;
    KernelParameters *saved = kernelParameters;
    // The kernel settings are reached through a global pointer, so the test points it at a local
    // copy and puts the old one back at the end. The views live in an inner block and are gone
    // before that copy is dropped.
    kernelParameters = &local;
    local.gpuEnabled = 1;
    local.gpuFastRender = true;
    {
        WImage5 gpu(nullptr, nullptr, Qt::WindowFlags(), true);
        WImage5 cpu(nullptr, nullptr, Qt::WindowFlags(), false);
        ASSERT_NE(qobject_cast<QOpenGLWidget *>(gpu.ViewWidget()), nullptr);
        ASSERT_EQ(qobject_cast<QOpenGLWidget *>(cpu.ViewWidget()), nullptr);
        // Both kinds of inner widget are known as image views (the
        // application passes Space and Alt on to them).
        EXPECT_EQ(WImage5::ViewOf(gpu.ViewWidget()), &gpu);
        EXPECT_EQ(WImage5::ViewOf(cpu.ViewWidget()), &cpu);
        struct Pair
        {
            WImage5 *view;
            int firstPaints;
        };
        // The GPU view must not post-paint its first enabled layer, while the CPU view paints
        // both. The second layer is there to show that the GPU view does paint the others.
        for (const Pair &p : {Pair{&gpu, 0}, Pair{&cpu, 1}}) {
            auto *first = new Recorder(p.view);
            auto *second = new Recorder(p.view);
            first->SetEnabled(true);
            second->SetEnabled(true);
            p.view->resize(1400, 800);
            p.view->SetPixmap(solid(300, 200));
            p.view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(p.view));
            // Clears the paints that came with showing the window, so the counts belong to the
            // repaint below.
            first->paints = second->paints = 0;
            p.view->ViewWidget()->repaint();
            QApplication::processEvents();
            EXPECT_GE(second->paints, 1);
            // Reduces the count to painted or not, since the number of repaints can vary with the
            // window system.
            EXPECT_EQ(first->paints > 0 ? 1 : 0, p.firstPaints);
        }
    }
    kernelParameters = saved;
}

// The shell's way to the viewer: its own window, gone when closed; nothing
// opens for an empty list.
TEST(ViewsViewer, ShowImageViewerOpensAWindowThatGoesWhenClosed)
{
    ViewsTest::TempSettings settings;
    QTemporaryDir dir;
    QImage rgb(64, 40, QImage::Format_RGB32);
    rgb.fill(qRgb(20, 40, 60));
    QList<QPointer<ImageDef>> list;
    list << load(writePicture(dir, QStringLiteral("one.png"), rgb));
    QWidget parent;
    EXPECT_EQ(showImageViewer({}, nullptr, &parent), nullptr);
    EXPECT_TRUE(parent.findChildren<UIViewer *>().isEmpty());
    // With no current picture given, the viewer starts at the first of the list, as the title
    // check below confirms.
    UIViewer *opened = showImageViewer(list, nullptr, &parent);
    ASSERT_NE(opened, nullptr);
    // Turns null when the window is deleted, which lets the last line check for deletion without
    // touching a dangling pointer.
    const QPointer<UIViewer> viewer = opened;
    const QList<UIViewer *> windows = parent.findChildren<UIViewer *>();
    ASSERT_EQ(windows.size(), 1);
    for (UIViewer *w : windows) {
        EXPECT_TRUE(w->isWindow());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), pathOf(list.at(0)));
        w->close();
    }
    // Deferred deletions wait for control to return to the event loop, which does not happen
    // inside a test, so they are delivered explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
}
