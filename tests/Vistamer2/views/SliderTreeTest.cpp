// The multi-handle slider and the trees reordered by dragging.
#include "ViewsTestSupport.h"
#include "Vistamer2/views/WSlider.h"
#include "Vistamer2/views/WTree.h"

#include <QApplication>
#include <QDataStream>
#include <QMouseEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QRubberBand>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <cmath>

// Three signals are expected in all: SetValue(100) clamped to 1, the lowered maximum taking the
// value to 0.5, and the raised minimum taking it to 0.8. Setting the same value, NaN, or a bound
// that leaves the value alone emits none.
TEST(ViewsSlider, HandleValuesClamp)
{
    ViewsTest::useBuiltInPictures();
    Slider s;
    QSignalSpy changed(&s, &Slider::ValueChanged);
    EXPECT_EQ(s.m_minimum, 0.f);
    EXPECT_EQ(s.m_maximum, 100.f);
    EXPECT_EQ(s.Value(), 0.0);
    EXPECT_FALSE(s.m_pixmap.isNull());
    s.SetMaximum(1.f);
    EXPECT_EQ(s.Value(), 0.0);
    EXPECT_EQ(changed.count(), 0);
    s.SetValue(100);
    EXPECT_EQ(s.Value(), 1.0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 1.0);
    s.SetValue(1.0); // unchanged: no signal
    // NaN compares false with both bounds, so a plain clamp would let it through; it has to be
    // refused on its own.
    s.SetValue(std::nan(""));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(s.Value(), 1.0);
    s.SetMaximum(0.5f); // re-clamped and signalled
    EXPECT_EQ(s.Value(), 0.5);
    s.SetMinimum(0.8f); // bounds cross: the minimum wins
    // The bounds are floats and the value is a double: 0.8f is not exactly 0.8, whereas the 0.5
    // above is exact and can be compared with ==.
    EXPECT_NEAR(s.Value(), 0.8, 1e-6);
    EXPECT_EQ(changed.count(), 3);
}

namespace {
// A move with the left button held, as a drag delivers it.
void dragTo(QWidget *w, const QPoint &p)
{
    // In a move event button() is NoButton and the held button appears in buttons(). Sending it
    // straight to the widget also works for points outside it, as with a grabbed mouse.
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}
} // namespace

// In a 100-pixel wide slider the track runs from 8 to 91. Drawing spreads the values over right -
// left = 83 pixels, while a press divides by the track's width of 84, so x = 10 gives 2 / 84 and x
// = 50 gives 42 / 84 = 0.5.
TEST(ViewsSlider, TrackPressDragAndPaint)
{
    ViewsTest::useBuiltInPictures();
    WSlider slider;
    slider.resize(100, 20);
    auto *black = new Slider;
    auto *white = new Slider;
    black->SetMaximum(1.f);
    white->SetMaximum(1.f);
    slider.AddSlider(black);
    slider.AddSlider(white);
    // Adding a handle twice keeps one entry. The slider becomes the handles' parent, which is why
    // the test never deletes them.
    slider.AddSlider(black); // already there
    ASSERT_EQ(slider.m_sliders.size(), 2);
    EXPECT_EQ(black->parent(), &slider);
    slider.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&slider));
    EXPECT_EQ(slider.m_track.left(), 8);
    EXPECT_EQ(slider.m_track.right(), 91);
    EXPECT_EQ(slider.sizeHint(), QSize(64, 20));
    const int half = black->m_pixmap.width() / 2;

    white->SetValue(0.5);
    // The returned point is the handle picture's left top corner, so half its width is taken off
    // to centre it on the value.
    EXPECT_EQ(slider.DrawPosition(white), QPoint(int(8 - half + 83 * 0.5), 0));

    // Two handles at one value: the first added wins the press.
    white->SetValue(0.0);
    // The spies are made after the set-up calls, so that they count what the mouse causes and
    // nothing else.
    QSignalSpy blackMoves(black, &Slider::ValueChanged);
    QSignalSpy whiteMoves(white, &Slider::ValueChanged);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(8 + 2, 10));
    EXPECT_EQ(slider.m_activeSlider, 0);
    EXPECT_NEAR(black->Value(), 2.0 / 84, 1e-9); // moved to the press point
    // Dragging beyond the ends pins the value.
    dragTo(&slider, QPoint(300, 50));
    EXPECT_EQ(black->Value(), 1.0);
    dragTo(&slider, QPoint(8 + 42, 3));
    EXPECT_NEAR(black->Value(), 0.5, 1e-9);
    dragTo(&slider, QPoint(-40, 3));
    EXPECT_EQ(black->Value(), 0.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(-40, 3));
    EXPECT_EQ(slider.m_activeSlider, -1);
    EXPECT_EQ(whiteMoves.count(), 0);
    // The move still carries a held left button, but the release has reset the active index to -1,
    // so it must not reach any handle.
    dragTo(&slider, QPoint(60, 3)); // no active handle
    EXPECT_EQ(black->Value(), 0.0);
    // A press away from every handle changes nothing.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(80, 10));
    EXPECT_EQ(slider.m_activeSlider, -1);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(80, 10));

    // The handles are centred near x = 24.6 and x = 74.4, far enough apart that neither is painted
    // over the other at the compared pixel.
    black->SetValue(0.2);
    white->SetValue(0.8);
    const QImage shown = slider.grab().toImage();
    ViewsTest::screenshot(&slider, QStringLiteral("WSlider_two_handles"));
    const QImage handle = black->m_pixmap.toImage();
    const QPoint at = slider.DrawPosition(white);
    const QPoint mid(handle.width() / 2, handle.height() - 3);
    // Holds because the handle's picture is opaque at this point; a translucent pixel would be
    // mixed with the background and differ.
    EXPECT_EQ(shown.pixelColor(at + mid), handle.pixelColor(mid));

    slider.setEnabled(false);
    const QImage disabled = slider.grab().toImage();
    EXPECT_NE(disabled.pixelColor(at + mid), handle.pixelColor(mid)); // nothing painted
}

namespace {

// Lists the top-level rows alone; children such as b1 have to be checked separately.
QStringList order(const QTreeWidget &tree)
{
    QStringList out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        out << tree.topLevelItem(i)->text(0);
    return out;
}

// Four rows a to d, of which b has a child. Items start collapsed, so the four rows lie directly
// below each other and row numbers match visible positions. The tree must be shown before row()
// gives usable rectangles.
struct Tree
{
    Tree()
    {
        tree.setColumnCount(1);
        for (const char *name : {"a", "b", "c", "d"})
            tree.addTopLevelItem(new QTreeWidgetItem(QStringList(QLatin1String(name))));
        new QTreeWidgetItem(tree.topLevelItem(1), QStringList(QStringLiteral("b1"))); // b has a child
        // Several rows can be selected at once in this mode; under single selection each
        // setSelected() would drop the one before.
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree.setDragDropMode(QAbstractItemView::DragDrop);
        tree.resize(200, 300);
        tree.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    QRect row(int i) const { return tree.visualItemRect(tree.topLevelItem(i)); }
    // Selects in the order of the names, which matters because the moved rows are expected in that
    // order. Each name must be a top-level row, as first() needs a match.
    void select(const QStringList &names)
    {
        tree.clearSelection();
        for (const QString &n : names)
            tree.findItems(n, Qt::MatchExactly).first()->setSelected(true);
    }
    WTree tree;
};

// One pixel inside the row's edge, so that the point is clearly in its half whatever the row
// height of the style.
QPoint upperHalf(const QRect &r) { return QPoint(r.center().x(), r.top() + 1); }
QPoint lowerHalf(const QRect &r) { return QPoint(r.center().x(), r.bottom() - 1); }

} // namespace

TEST(ViewsTree, DropMovesSelectedRows)
{
    struct Case
    {
        QStringList selection;
        int row;
        bool lower; // lower half of the row, else upper
        QStringList result;
    };
    // The target is a gap between the rows as they stand before the move. For {"d", "b"} on the
    // upper half of row 2 the gap is the one above c: a and c remain, d and b go between them,
    // giving a, d, b, c. The target row may itself be selected, as in the second and third cases.
    const Case cases[] = {
        {{"b"}, 3, true, {"a", "c", "d", "b"}},            // lower half of the last row appends
        {{"c", "a"}, 0, false, {"c", "a", "b", "d"}},      // upper half of the first, selection order
        {{"b"}, 1, false, {"a", "b", "c", "d"}},           // onto its own upper half: unchanged
        {{"a"}, 1, true, {"b", "a", "c", "d"}},
        {{"d", "b"}, 2, false, {"a", "d", "b", "c"}},
    };
    for (const Case &c : cases) {
        Tree t;
        t.select(c.selection);
        ASSERT_EQ(t.tree.selectedItems().size(), c.selection.size());
        const QRect r = t.row(c.row);
        t.tree.MoveSelectionTo(c.lower ? lowerHalf(r) : upperHalf(r));
        EXPECT_EQ(order(t.tree), c.result) << c.selection.join(QLatin1Char(',')).toStdString();
        // Rows moved with their children.
        QTreeWidgetItem *b = t.tree.findItems(QStringLiteral("b"), Qt::MatchExactly).value(0);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->childCount(), 1);
        EXPECT_EQ(b->child(0)->text(0), QStringLiteral("b1"));
    }
    // Anywhere below the last row appends too.
    Tree t;
    t.select({"a"});
    // No item lies under this point, so the position can't be derived from a row and means the
    // end.
    t.tree.MoveSelectionTo(QPoint(20, t.row(3).bottom() + 60));
    EXPECT_EQ(order(t.tree), QStringList({"b", "c", "d", "a"}));
}

TEST(ViewsTree, ForeignDragsMoveNothing)
{
    Tree t;
    t.select({"c"});
    // A drag of another kind, and a "Text/WTree" drag that did not start in
    // this tree (from another tree or program): marker shown, nothing moved.
    for (const char *format : {"text/plain", "Text/WTree"}) {
        QMimeData mime;
        mime.setData(QLatin1String(format), QByteArray("x"));
        // A target where a move would show: c dropped here would give c, a, b, d.
        const QPoint p = upperHalf(t.row(0));
        QDragEnterEvent enter(p, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.tree.viewport(), &enter);
        EXPECT_TRUE(t.tree.m_dropMarker->isVisible()) << format;
        EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction) << format;
        // Sent although the enter was refused, to show that the drop handler checks the drag by
        // itself and still hides the marker.
        QDropEvent drop(p, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.tree.viewport(), &drop);
        EXPECT_FALSE(t.tree.m_dropMarker->isVisible());
        EXPECT_EQ(order(t.tree), QStringList({"a", "b", "c", "d"})) << format;
    }
    EXPECT_EQ(t.tree.supportedDropActions(), Qt::MoveAction);
}

TEST(ViewsTree, MarkerSitsOnTheGap)
{
    Tree t;
    // A visible header shifts the viewport down inside the tree, so a marker placed without
    // mapping between the two would be off.
    t.tree.header()->show();
    QMimeData mime;
    mime.setData(QStringLiteral("Text/WTree"), QByteArray());
    struct Case
    {
        int row;
        bool lower;
        int gapRow; // the gap above this row (4: below the last)
    };
    for (const Case &c : {Case{0, false, 0}, Case{1, true, 2}, Case{3, true, 4}}) {
        const QRect r = t.row(c.row);
        const QPoint p = c.lower ? lowerHalf(r) : upperHalf(r);
        QDragEnterEvent enter(p, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.tree.viewport(), &enter);
        QDragMoveEvent move(p, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.tree.viewport(), &move);
        // There is no row 4 to take a top from, so the last gap starts one pixel below the last
        // row; QRect::bottom() is the last pixel inside. The marker is 8 pixels high, so its top
        // lies 4 above the gap.
        const int gapY = c.gapRow < 4 ? t.row(c.gapRow).top() : r.bottom() + 1;
        const QPoint expected = t.tree.viewport()->mapTo(&t.tree, QPoint(r.left(), gapY - 4));
        EXPECT_EQ(t.tree.m_dropMarker->pos(), expected) << c.row << c.lower;
        EXPECT_EQ(t.tree.m_dropMarker->size(), QSize(t.tree.viewport()->width(), 8));
    }
    ViewsTest::screenshot(&t.tree, QStringLiteral("WTree_marker"));

    // Header state round trip.
    t.tree.setColumnCount(2);
    t.tree.header()->resizeSection(0, 77);
    const QByteArray state = t.tree.SaveHeaderState();
    // A different width in between, so that the 77 can come from nothing but the restored state.
    t.tree.header()->resizeSection(0, 30);
    t.tree.RestoreHeaderState(state);
    EXPECT_EQ(t.tree.header()->sectionSize(0), 77);
}

namespace {
// Stands for the layers panel, which owns the drag: it accepts the drags
// over the view's viewport (and would move the rows on a drop).
struct Owner : QObject
{
    // Installed after the view's own viewport filter, so Qt calls it first. Returning false lets
    // the event go on to the view, which still has to show its marker and may overrule the
    // acceptance.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop)
            e->accept();
        return false;
    }
};
} // namespace

// Unlike WTree, this view shows the marker and judges the format but leaves the rows where they
// are on a drop. The marker appears for both formats, while the move action survives for
// "Text/WTreeView" alone.
TEST(ViewsTreeView, MarkerAndOwnFormat)
{
    QStandardItemModel model;
    for (const char *name : {"layer 1", "layer 2", "layer 3"})
        model.appendRow(new QStandardItem(QLatin1String(name)));
    WTreeView view;
    view.setModel(&model);
    view.setDragDropMode(QAbstractItemView::DragDrop);
    view.resize(200, 200);
    Owner owner;
    view.viewport()->installEventFilter(&owner);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const char *format : {"Text/WTreeView", "Text/WTree"}) {
        QMimeData mime;
        mime.setData(QLatin1String(format), QByteArray());
        const QRect r = view.visualRect(model.index(1, 0));
        // In the upper half of the second row, so the marker belongs on the gap above it, 4 pixels
        // over the row's top.
        QDragEnterEvent enter(QPoint(10, r.top() + 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &enter);
        EXPECT_TRUE(view.m_dropMarker->isVisible());
        EXPECT_EQ(enter.dropAction(), QLatin1String(format) == QLatin1String("Text/WTreeView") ? Qt::MoveAction
                                                                                               : Qt::IgnoreAction);
        EXPECT_EQ(view.m_dropMarker->pos(), view.viewport()->mapTo(&view, QPoint(r.left(), r.top() - 4)));
        QDropEvent drop(QPoint(10, r.top() + 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &drop);
        EXPECT_FALSE(view.m_dropMarker->isVisible());
        EXPECT_EQ(model.item(1)->text(), QStringLiteral("layer 2")); // the owner moves rows
    }
}
