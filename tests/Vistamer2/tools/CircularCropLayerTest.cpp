// The image-circle layer on a picture view: setters, the centre rule, the
// cursors, the gestures and the drawing.
#include "Vistamer2/tools/WHCircularCrop.h"
#include "Vistamer2/views/WImage5.h"
#include "Vistamer2/views/ViewsTestSupport.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// A 400 x 300 picture shown at a given zoom with the layer enabled on it and
// a circle of radius 50 about (200, 150).
struct CircleView
{
    // The picture and zoom are set before the layer exists, and the image size before the centre,
    // because SetCenter limits the centre to the picture and so has to know its size.
    explicit CircleView(float zoom = 1.0f)
    {
        QPixmap p(400, 300);
        p.fill(QColor(200, 200, 200));
        // Larger than the picture even at zoom 2 (800 x 600), which leaves a margin around it for
        // gestures that end outside the picture.
        view.resize(900, 700);
        view.SetPixmap(p);
        view.SetZoom(0, zoom);
        view.show();
        // An ASSERT cannot be used in a constructor, so a window that fails to appear is only
        // recorded as a failure and the set-up carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        layer = new WHCircularCrop(&view);
        layer->SetEnabled(true);
        layer->SetImageSize(400, 300);
        layer->SetRadius(50);
        layer->SetCenter(QPointF(200, 150));
    }
    QWidget *widget() const { return view.ViewWidget(); }
    // Sends a mouse event at an image point.
    void send(QEvent::Type type, const QPointF &imagePoint, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The position is rounded to whole widget pixels, so fractional image points reach the
        // layer slightly moved. sendEvent delivers synchronously, which lets tests read the state
        // or cursor right after the call.
        const QPoint p = layer->ImageToWidget(imagePoint).toPoint();
        QMouseEvent e(type, p, widget()->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(widget(), &e);
    }
    void press(const QPointF &p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
    }
    void drag(const QPointF &p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // As in real Qt move events, the button is NoButton and the held button appears only in
        // the buttons mask. The layer tells a drag from a hover by that mask.
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, mods);
    }
    // The released button is no longer part of the buttons mask.
    void release(const QPointF &p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void hover(const QPointF &p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }

    WImage5 view;
    WHCircularCrop *layer = nullptr;
};

// The tolerance absorbs float rounding; the radius is kept as a float while the points use
// doubles.
void expectCircle(const WHCircularCrop *layer, QPointF c, float r, double tolerance = 1e-3)
{
    EXPECT_NEAR(layer->Center().x(), c.x(), tolerance);
    EXPECT_NEAR(layer->Center().y(), c.y(), tolerance);
    EXPECT_NEAR(layer->Radius(), r, tolerance);
}

// The ends are compared in order, so a diameter with its two ends swapped fails even though it
// describes the same circle.
void expectDiameter(const WHCircularCrop *layer, const QLineF &d)
{
    const QLineF got = layer->GetDiameter();
    EXPECT_NEAR(got.x1(), d.x1(), 1e-3);
    EXPECT_NEAR(got.y1(), d.y1(), 1e-3);
    EXPECT_NEAR(got.x2(), d.x2(), 1e-3);
    EXPECT_NEAR(got.y2(), d.y2(), 1e-3);
}

} // namespace

TEST(ToolsCircularCrop, SettersKeepTheCentreInsideThePictureAndSignal)
{
    CircleView v;
    QSignalSpy changed(v.layer, &WHCircularCrop::ValueChanged);
    EXPECT_EQ(v.layer->ColorMask(), QColor(64, 64, 64, 128));
    // Qt delivers moves without a pressed button only to widgets with mouse tracking. The hover
    // tests send their events directly and would pass without it, so it is checked here.
    EXPECT_TRUE(v.view.ViewWidget()->testAttribute(Qt::WA_MouseTracking));

    v.layer->SetRadius(80);
    // Setting the radius lays the diameter out horizontally about the centre: 200 - 80 = 120 and
    // 200 + 80 = 280.
    EXPECT_EQ(v.layer->GetDiameter(), QLineF(120, 150, 280, 150));
    struct Case
    {
        QPointF asked, kept;
    };
    // The limits apply to x and y separately and include the border itself: (450, 310) becomes
    // (400, 300), not (399, 299), and a coordinate already inside is left alone.
    for (const Case &c : {Case{{-5, 20}, {0, 20}}, Case{{450, 310}, {400, 300}}, Case{{30, -1}, {30, 0}}}) {
        v.layer->SetCenter(c.asked);
        expectCircle(v.layer, c.kept, 80);
        EXPECT_EQ(v.layer->GetDiameter().dy(), 0.0); // horizontal again
    }
    // One signal from SetRadius and one from each of the three SetCenter calls, even though those
    // centres were altered on the way in.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FLOAT_EQ(WHCircularCrop::Distance(QPointF(0, 0), QPointF(3, 4)), 5.0f);
}

TEST(ToolsCircularCrop, CentreRuleFoldsTheFarEndOrIgnoresTheDiameter)
{
    CircleView v;
    QSignalSpy changed(v.layer, &WHCircularCrop::ValueChanged);
    // Midpoint inside: taken as it is.
    v.layer->SetDiameter(QPointF(10, 10), QPointF(500, 10));
    // The midpoint is (10 + 500) / 2 = 255, inside the 400 wide picture. Only the midpoint matters
    // here, so the end at 500 may stay outside.
    EXPECT_EQ(v.layer->GetDiameter(), QLineF(10, 10, 500, 10));
    // Midpoint right of the picture: the far end folds back onto the border.
    v.layer->SetDiameter(QPointF(300, 100), QPointF(700, 100));
    // The midpoint would be x = 500 and is pulled back to 400. The first end stays at 300, which
    // leaves a radius of 100 and puts the far end at 500 instead of 700.
    EXPECT_EQ(v.layer->GetDiameter().p1(), QPointF(300, 100));
    expectCircle(v.layer, QPointF(400, 100), 100);
    // Both ends and the midpoint outside: nothing, no signal.
    changed.clear();
    v.layer->SetDiameter(QPointF(500, 500), QPointF(600, 600));
    EXPECT_EQ(changed.count(), 0);
    // The circle from the previous step survives unchanged.
    expectCircle(v.layer, QPointF(400, 100), 100);
}

TEST(ToolsCircularCrop, DirectionCursorsAndHoverHints)
{
    // Used by both loops below: in the first, v is a direction from the centre, in the second an
    // image point to hover over.
    struct Case
    {
        QPointF v;
        Qt::CursorShape shape;
    };
    // Image y grows downwards: angles run clockwise from "right".
    for (const Case &c : {Case{{1, 0}, Qt::SizeHorCursor}, Case{{0, 1}, Qt::SizeVerCursor},
                          Case{{1, 1}, Qt::SizeFDiagCursor}, Case{{1, -1}, Qt::SizeBDiagCursor},
                          Case{{-1, 1}, Qt::SizeBDiagCursor}, Case{{-1, -1}, Qt::SizeFDiagCursor},
                          Case{{-1, 0}, Qt::SizeHorCursor}, Case{{0, -1}, Qt::SizeVerCursor},
                          Case{{0, 0}, Qt::SizeVerCursor}})
        EXPECT_EQ(WHCircularCrop::DirectionCursor(c.v), c.shape) << c.v.x() << "," << c.v.y();

    CircleView v;
    // Offset along each axis of a border point at 45 degrees, about 35.4 for the radius of 50.
    // Rounding to a widget pixel moves it by less than the border tolerance.
    const double s = 50 / std::sqrt(2.0);
    for (const Case &c : {Case{{250, 150}, Qt::SizeHorCursor}, Case{{200, 200}, Qt::SizeVerCursor},
                          Case{{200 + s, 150 + s}, Qt::SizeFDiagCursor},
                          Case{{200 + s, 150 - s}, Qt::SizeBDiagCursor}}) {
        v.hover(c.v);
        EXPECT_EQ(v.widget()->cursor().shape(), c.shape);
    }
    // The name of the Ctrl key depends on the platform, so it is taken from Qt. The trailing plus
    // sign is removed because the hint text supplies its own.
    const QString ctrl = QKeySequence(Qt::CTRL).toString(QKeySequence::NativeText).remove(QLatin1Char('+'));
    EXPECT_EQ(v.layer->HintText(), QStringLiteral("Adjust border or ray(+%1)").arg(ctrl));
    v.hover(QPointF(200, 150));
    EXPECT_EQ(v.widget()->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(v.layer->HintText(), QStringLiteral("Move circle"));
    // About 222 pixels from the centre, far beyond the border at 50: neither the border hint nor
    // the move hint applies, and the hint text is cleared.
    v.hover(QPointF(20, 20));
    EXPECT_EQ(v.widget()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(v.layer->HintText().isEmpty());
}

TEST(ToolsCircularCrop, BorderToleranceFollowsTheZoom)
{
    struct Case
    {
        float zoom;
        double inside, outside; // distances beyond the border, image pixels
    };
    // The pairs fit a tolerance fixed in screen pixels rather than image pixels. At zoom 2, 1.5
    // and 2.5 image pixels are 3 and 5 on screen; at zoom 0.5, 5 and 10 are 2.5 and 5; at zoom 1
    // they are 3 and 5 directly.
    for (const Case &c : {Case{2.0f, 1.5, 2.5}, Case{0.5f, 5.0, 10.0}, Case{1.0f, 3.0, 5.0}}) {
        CircleView v(c.zoom);
        v.hover(QPointF(250 + c.inside, 150));
        EXPECT_EQ(v.widget()->cursor().shape(), Qt::SizeHorCursor) << c.zoom;
        v.hover(QPointF(250 + c.outside, 150));
        EXPECT_EQ(v.widget()->cursor().shape(), Qt::ArrowCursor) << c.zoom;
    }
}

TEST(ToolsCircularCrop, MovingPastTheEdgeKeepsTheCentreOnIt)
{
    CircleView v;
    QSignalSpy changed(v.layer, &WHCircularCrop::ValueChanged);
    // The press is 10 pixels right of the centre, and that offset is kept while moving: the
    // pointer at 310 gives a centre of 300.
    v.press(QPointF(210, 150));
    EXPECT_EQ(v.layer->State(), WHCircularCrop::Move);
    EXPECT_EQ(v.widget()->cursor().shape(), Qt::ClosedHandCursor);
    v.drag(QPointF(310, 170));
    expectCircle(v.layer, QPointF(300, 170), 50);
    // 600 - 10 = 590 is limited to the right edge at 400. The radius stays 50, so half of the
    // circle then hangs outside the picture.
    v.drag(QPointF(600, 170));
    expectCircle(v.layer, QPointF(400, 170), 50);
    v.release(QPointF(600, 170));
    EXPECT_EQ(v.layer->State(), WHCircularCrop::Idle);
    // Only the two drags signal; the press and the release change no value.
    EXPECT_EQ(changed.count(), 2);
}

TEST(ToolsCircularCrop, NewCircleStartsOnlyPastTheDragDistance)
{
    CircleView v;
    // Read from the application because the distance is a platform setting; the points below are
    // built from it instead of a fixed number.
    const int dd = QApplication::startDragDistance();
    QSignalSpy changed(v.layer, &WHCircularCrop::ValueChanged);
    v.press(QPointF(20, 20));
    // A press on empty picture area only remembers the point. The existing circle must survive a
    // plain click, so nothing is replaced yet.
    EXPECT_EQ(v.layer->State(), WHCircularCrop::Armed);
    v.drag(QPointF(20 + dd - 1, 20));
    EXPECT_EQ(changed.count(), 0);
    expectCircle(v.layer, QPointF(200, 150), 50);
    // Exactly the drag distance is enough, one pixel less is not. From here on the gesture is an
    // ordinary border drag whose fixed end is the press point.
    v.drag(QPointF(20 + dd, 20));
    EXPECT_EQ(v.layer->State(), WHCircularCrop::BorderDrag);
    v.drag(QPointF(120, 20));
    EXPECT_EQ(v.layer->GetDiameter(), QLineF(20, 20, 120, 20));
    // A midpoint above the picture folds the far end back onto the top edge.
    v.drag(QPointF(20, -100));
    // The ends (20, 20) and (20, -100) have their midpoint at y = -40, which is limited to 0. The
    // distance from there to the press point gives the radius of 20.
    expectCircle(v.layer, QPointF(20, 0), 20);
    v.release(QPointF(20, -100));
    EXPECT_EQ(v.layer->State(), WHCircularCrop::Idle);

    // Outside the picture nothing is armed.
    v.press(QPointF(-20, 20));
    EXPECT_EQ(v.layer->State(), WHCircularCrop::Idle);
}

TEST(ToolsCircularCrop, BorderDragKeepsTheGrabOffsetAndControlChangesTheRadius)
{
    CircleView v;
    // Press 2 pixels outside the right border: the far side stays put.
    v.press(QPointF(252, 150));
    EXPECT_EQ(v.layer->State(), WHCircularCrop::BorderDrag);
    // The press alone must not resize the circle: the end stays at 250 although the pointer is at
    // 252.
    expectDiameter(v.layer, QLineF(150, 150, 250, 150));
    v.drag(QPointF(302, 150));
    // The 2 pixel grab offset is taken off the pointer, 302 - 2 = 300. With the left end fixed at
    // 150, the radius becomes 75 and the centre moves to x = 225.
    expectDiameter(v.layer, QLineF(150, 150, 300, 150));
    v.release(QPointF(302, 150));

    // Control on the border: the centre stays, the radius follows the pointer.
    CircleView w;
    w.press(QPointF(200, 200), Qt::ControlModifier);
    EXPECT_EQ(w.layer->State(), WHCircularCrop::RadiusDrag);
    w.drag(QPointF(200, 230), Qt::ControlModifier);
    // The radius is the pointer's distance from the centre, 230 - 150 = 80.
    expectCircle(w.layer, QPointF(200, 150), 80);
    // The stored diameter is horizontal although the pointer is straight below the centre; the
    // cursor checked next still follows the pointer's direction.
    EXPECT_EQ(w.layer->GetDiameter().dy(), 0.0);
    EXPECT_EQ(w.widget()->cursor().shape(), Qt::SizeVerCursor);
    // Never below 0, however far inside the pointer goes.
    w.drag(QPointF(200, 150), Qt::ControlModifier);
    // Going out again and then back to one pixel from the centre checks that a drag which passed
    // through the centre leaves usable values behind.
    w.drag(QPointF(200, 300), Qt::ControlModifier);
    w.drag(QPointF(200, 151), Qt::ControlModifier);
    EXPECT_GE(w.layer->Radius(), 0.0f);
    EXPECT_FALSE(std::isnan(w.layer->Center().x()));
    w.release(QPointF(200, 151));

    // Other modifiers on the border and other buttons start nothing.
    CircleView u;
    u.press(QPointF(250, 150), Qt::ShiftModifier);
    EXPECT_EQ(u.layer->State(), WHCircularCrop::Idle);
    // With the left button this same point starts a move, so only the button makes the difference
    // here.
    u.send(QEvent::MouseButtonPress, QPointF(210, 150), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(u.layer->State(), WHCircularCrop::Idle);
    // The pressed button is the left one, so checking that alone would start a move. The mask
    // shows the right button held as well, and that must block the gesture.
    u.send(QEvent::MouseButtonPress, QPointF(210, 150), Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(u.layer->State(), WHCircularCrop::Idle);
}

TEST(ToolsCircularCrop, DegenerateGesturesNeverStoreNaN)
{
    // A circle smaller than the tolerance: a press on its centre is "on the
    // border" with no direction to turn to.
    CircleView v;
    v.layer->SetRadius(1);
    QSignalSpy changed(v.layer, &WHCircularCrop::ValueChanged);
    v.press(QPointF(200, 150));
    // The centre lies within the border tolerance of a circle of radius 1, yet the direction from
    // centre to pointer is the zero vector. Normalising it would divide by zero, so a border drag
    // must not start.
    EXPECT_NE(v.layer->State(), WHCircularCrop::BorderDrag);
    v.drag(QPointF(230, 150));
    v.release(QPointF(230, 150));
    EXPECT_FALSE(std::isnan(v.layer->Center().x()));
    EXPECT_FALSE(std::isnan(v.layer->Radius()));

    // Border drag with the pointer on the fixed end: the circle stays.
    CircleView w;
    w.press(QPointF(250, 150));
    ASSERT_EQ(w.layer->State(), WHCircularCrop::BorderDrag);
    const QLineF before = w.layer->GetDiameter();
    // The pointer on the fixed end would make a diameter of length 0, with no direction left to
    // follow. The last good circle is kept instead of collapsing.
    w.drag(before.p1());
    EXPECT_EQ(w.layer->GetDiameter(), before);
}

TEST(ToolsCircularCrop, PaintTintsOnlyTheOutside)
{
    ViewsTest::TempSettings settings;
    CircleView v;
    v.layer->SetRadius(100);
    // Over the grey 200 picture this mask gives about 43 for red (200 * 55 / 255) and about 243
    // for blue, well clear of the limits of 100 and 150 used below.
    v.layer->SetColorMask(QColor(0, 0, 255, 200));
    const QImage shot = v.view.grab().toImage();
    ViewsTest::screenshot(&v.view, QStringLiteral("circular_crop_fisheye"));
    // The grab covers the whole view, while ImageToWidget counts from the inner widget, so its
    // origin has to be added to the sampled points.
    const QPoint origin = v.widget()->mapTo(&v.view, QPoint(0, 0));
    // Inside the radius of 100 but 30 pixels below the centre, so the mark drawn at the centre
    // does not colour it.
    const QPoint inside = v.layer->ImageToWidget(QPointF(200, 180)).toPoint() + origin;
    const QPoint outside = v.layer->ImageToWidget(QPointF(20, 20)).toPoint() + origin;
    // Three pixels beside the centre, on the mark that the layer draws there.
    const QPoint cross = v.layer->ImageToWidget(QPointF(203, 150)).toPoint() + origin;
    EXPECT_EQ(QColor(shot.pixel(inside)), QColor(200, 200, 200));
    EXPECT_GT(qBlue(shot.pixel(outside)), 150);
    EXPECT_LT(qRed(shot.pixel(outside)), 100);
    EXPECT_EQ(qRed(shot.pixel(cross)), 255);
    EXPECT_EQ(qGreen(shot.pixel(cross)), 255);
}
