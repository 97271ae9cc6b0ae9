// The control-point layer on two partnered picture views: area selection,
// manual moves with fine mode, the new point, Escape, nudges and the loupe.
#include "../views/ViewsTestSupport.h"
#include "Vistamer2/tools/WLCtrlPoint.h"
#include "Vistamer2/views/WImage5.h"
#include "ZTools/Profiler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A 400 by 300 chequered picture in a larger view, with one enabled control-point layer on it. The
// tests build two of these and make the layers partners.
struct PictureView
{
    PictureView()
    {
        QImage img(400, 300, QImage::Format_RGB32);
        QPainter p(&img);
        for (int y = 0; y < 300; y += 20)
            for (int x = 0; x < 400; x += 20)
                p.fillRect(x, y, 20, 20, ((x + y) / 20) % 2 ? QColor(230, 230, 220) : QColor(40, 60, 90));
        // Painting has to end before the image is turned into the view's pixmap.
        p.end();
        view.resize(500, 400);
        view.SetPixmap(QPixmap::fromImage(img));
        layer = new WLCtrlPoint(&view);
        layer->SetEnabled(true);
    }
    WImage5 view;
    WLCtrlPoint *layer;
};

// Makes a point with a fixed error of 0.5. It is allocated with new, and SetUp hands it straight
// to a layer's AddItem.
WLCtrlPointItem *item(double x, double y, QColor colour = QColor(0, 255, 0), const QString &label = QStringLiteral("1"))
{
    auto *i = new WLCtrlPointItem;
    i->x = x;
    i->y = y;
    i->colour = colour;
    i->label = label;
    i->error = 0.5f;
    return i;
}

struct CtrlPointLayerTest : ::testing::Test
{
    // Declared ahead of the two views, so the settings are in place before they are built and
    // outlast them.
    ViewsTest::TempSettings settings;
    std::unique_ptr<PictureView> a, b;
    void SetUp() override
    {
        ViewsTest::useBuiltInPictures();
        a = std::make_unique<PictureView>();
        b = std::make_unique<PictureView>();
        // Each layer is told only about the other, so the link has to be made in both directions.
        a->layer->SetPartner(b->layer);
        b->layer->SetPartner(a->layer);
        for (auto *v : {a.get(), b.get()}) {
            // Both layers get the same two points in the same order, so an index means the same
            // pair on either side.
            v->layer->AddItem(item(100, 100));
            v->layer->AddItem(item(200, 150, QColor(255, 0, 0), QStringLiteral("2")));
            v->view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&v->view));
            // At 100% one picture pixel is one widget pixel, which the drag distances in the tests
            // rely on: 12 pixels of mouse travel are 12 pixels in the picture.
            v->view.OnZoom100();
        }
    }
    QWidget *inner() const { return a->view.ViewWidget(); }
    QPointF w(double x, double y) const { return a->view.ImageToWidget(QPointF(x, y)); }
    // Delivers the event at once to the first view's inner widget, so its effect can be checked on
    // the next line. The second view gets no events of its own; what changes there comes through
    // the partner link.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(type, at, inner()->mapToGlobal(at.toPoint()), button, buttons, mods);
        QApplication::sendEvent(inner(), &e);
    }
    void press(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
    }
    // As in real Qt events, a move names no button of its own but reports the left one as held,
    // while a release names the left button and reports none held.
    void drag(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, mods);
    }
    void release(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(inner(), &e);
    }
};

} // namespace

TEST_F(CtrlPointLayerTest, AreaClickSelectsByLabelBoxWithoutABandSignal)
{
    QSignalSpy selection(a->layer, &WLCtrlPoint::SelectionChanged);
    QSignalSpy band(a->layer, &WLCtrlPoint::RubberBandChanged);
    const QPointF label = w(200, 150) + QPointF(8, 8); // inside the label box of the second point
    press(label);
    release(label + QPointF(2, 0)); // short of the drag distance
    // Selections are indices counted from 0, so the point labelled "2" is number 1.
    EXPECT_EQ(a->layer->GetSelectedItems(), QList<int>({1}));
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(band.count(), 0);
    EXPECT_EQ(a->layer->GetState(), WLCtrlPoint::AreaIdle);
    // The point box alone does not select in area mode.
    press(w(100, 100));
    // This click hits no label box, so it also clears the selection left by the click before.
    release(w(100, 100));
    EXPECT_TRUE(a->layer->GetSelectedItems().isEmpty());

    // A band around both points selects them and reports on release.
    press(w(50, 50));
    drag(w(120, 120));
    drag(w(250, 200));
    release(w(250, 200));
    EXPECT_EQ(a->layer->GetSelectedItems(), QList<int>({0, 1}));
    EXPECT_EQ(band.count(), 1);
    // The band is kept in picture coordinates, not in those of the widget.
    EXPECT_EQ(a->layer->GetRubberBand(), QRectF(QPointF(50, 50), QPointF(250, 200)));

    // A layer with neither view nor points: selecting all changes nothing, so nothing may be
    // signalled.
    WLCtrlPoint empty(nullptr);
    QSignalSpy none(&empty, &WLCtrlPoint::SelectionChanged);
    empty.SelectAll();
    EXPECT_EQ(none.count(), 0);
    EXPECT_TRUE(empty.GetSelectedItems().isEmpty());
}

TEST_F(CtrlPointLayerTest, ShiftMovesATenthAndEscapeRestoresThePoint)
{
    a->layer->SetMode(1);
    b->layer->SetMode(1);
    QSignalSpy moved(a->layer, &WLCtrlPoint::CtrlPointMoved);
    WLCtrlPointItem *first = a->layer->GetItems()[0];
    press(w(100, 100));
    EXPECT_EQ(a->layer->GetCurrentItem(), first);
    EXPECT_EQ(b->layer->GetCurrentItem(), b->layer->GetItems()[0]); // the partner follows
    EXPECT_TRUE(b->layer->LoupeShown());
    drag(w(112, 100), Qt::ShiftModifier);
    // The factor is the float 0.1f, slightly more than a tenth. Twelve times it differs from 1.2
    // by about 2e-8, which the tolerance of 1e-9 would not let pass.
    EXPECT_NEAR(first->x, 100 + 12 * double(0.1f), 1e-9);
    EXPECT_DOUBLE_EQ(first->y, 100);
    release(w(112, 100), Qt::ShiftModifier);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].value<WLCtrlPointItem *>(), first);
    EXPECT_FALSE(b->layer->LoupeShown());

    // Without Shift the point sits under the cursor, never outside the picture.
    press(a->view.ImageToWidget(QPointF(first->x, first->y)));
    // Far outside on both axes, so each coordinate is clamped by itself: -80 becomes 0, and 500
    // becomes 300, the full height rather than the last pixel row.
    drag(w(-80, 500));
    EXPECT_DOUBLE_EQ(first->x, 0);
    EXPECT_DOUBLE_EQ(first->y, 300);
    // Escape brings back everything the press saw.
    first->colour = QColor(1, 2, 3);
    // Changed in the middle of the drag, so that Escape has more than the position to bring back.
    first->label = QStringLiteral("x");
    first->selected = false;
    key(Qt::Key_Escape);
    EXPECT_NEAR(first->x, 101.2, 1e-6);
    EXPECT_DOUBLE_EQ(first->y, 100);
    EXPECT_EQ(first->colour, QColor(0, 255, 0));
    EXPECT_EQ(first->label, "1");
    EXPECT_TRUE(first->selected);
    EXPECT_EQ(a->layer->GetState(), WLCtrlPoint::ManualIdle);
    // Still the one report from the first drag: a cancelled move is not announced.
    EXPECT_EQ(moved.count(), 1);

    // Arrow nudges move the current point and are reported.
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Up);
    // Shift works the other way round for the keys: it makes a nudge ten pixels instead of one.
    // From (101.2, 100), Shift+Right and then Up lead to (111.2, 99), with one report each.
    EXPECT_NEAR(first->x, 111.2, 1e-6);
    EXPECT_DOUBLE_EQ(first->y, 99);
    EXPECT_EQ(moved.count(), 3);
}

TEST_F(CtrlPointLayerTest, TheNewPointIsAddedOnReleaseAndItsDragIsNotReported)
{
    a->layer->SetMode(1);
    QSignalSpy moved(a->layer, &WLCtrlPoint::CtrlPointMoved);
    QSignalSpy added(a->layer, &WLCtrlPoint::CtrlPointAdded);
    press(w(300, 60));
    // The new point exists from the press on, but CtrlPointAdded waits for the release.
    ASSERT_TRUE(a->layer->GetPendingItem());
    EXPECT_EQ(a->layer->GetPendingItem()->label, "N");
    EXPECT_EQ(a->layer->GetPendingItem()->colour, QColor(0, 0, 255));
    release(w(300, 60));
    EXPECT_EQ(added.count(), 1);
    // Taking the "N" up and dragging it emits neither signal.
    press(w(300, 60));
    drag(w(330, 80));
    release(w(330, 80));
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(moved.count(), 0);
    // The point taken up stays the pending one after its drag, at the place of the release.
    EXPECT_DOUBLE_EQ(a->layer->GetPendingItem()->x, 330);
    // Escape while placing drops the new point.
    press(w(380, 200));
    key(Qt::Key_Escape);
    // The press had begun a new placement away from the "N" at (330, 80). After Escape no pending
    // point is left at all, neither the new one nor the earlier one.
    EXPECT_EQ(a->layer->GetPendingItem(), nullptr);
    EXPECT_EQ(a->layer->GetCurrentItem(), nullptr);
}

TEST_F(CtrlPointLayerTest, LoupePlacementAndPaint)
{
    struct Case
    {
        int m, t, vw, vh;
        QPoint previous, expected;
    };
    // The result is an offset, 16 to one side or -144 to the other, chosen separately for x and y.
    // Where a change of side is expected, the previous offset is the opposite one, so merely
    // keeping it would fail. In the 280 by 200 view, 139 lies before the middle at 140 and gives
    // 16, while 141 gives -144.
    const Case cases[] = {
        {900, 700, 1000, 800, {16, 16}, {-144, -144}}, // near the right and bottom edges
        {100, 100, 1000, 800, {-144, -144}, {16, 16}}, // near the left and top edges
        {500, 400, 1000, 800, {-144, 16}, {-144, 16}}, // between the limits: unchanged
        {139, 99, 280, 200, {-144, -144}, {16, 16}},   // small view: the middle decides
        {141, 101, 280, 200, {16, 16}, {-144, -144}},
        {140, 100, 280, 200, {-144, 16}, {16, -144}},  // at the middle: left, and bottom
    };
    for (const Case &c : cases)
        EXPECT_EQ(WLCtrlPoint::PlaceLoupe(c.m, c.t, c.vw, c.vh, c.previous), c.expected) << c.m << "," << c.t;

    a->layer->SetMode(1);
    // A move with no button held is enough to show the view's own loupe; during a press it is the
    // partner's that is checked.
    mouse(QEvent::MouseMove, w(120, 120), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(a->layer->LoupeShown());
    // Clears the count of the paints made while the view was shown, so that only later ones are
    // counted.
    Profiler::reset(QStringLiteral("WLCtrlPoint::PostPaintEvent"));
    // Unlike update(), repaint() paints before it returns, so the count can be read straight away.
    inner()->repaint();
    EXPECT_GE(Profiler::callCount(QStringLiteral("WLCtrlPoint::PostPaintEvent")), 1);
    ViewsTest::screenshot(&a->view, QStringLiteral("CtrlPointLayerLoupe"));
}
