/*
 * Drag and drop for two tree widgets that show the insertion place with a rubber band. Shared
 * helpers find the row near the pointer and put the marker on the gap beside it. WTree reorders
 * its own top-level rows on a drop, while WTreeView shows the marker and sets the drop action but
 * moves no data. The marker is a child of the view and can lie under the pointer, where it
 * receives the drag events itself; event filters rebuild those in viewport coordinates and hand
 * them to the view.
 */
#include "Vistamer2/views/WTree.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QRubberBand>

// Searches upwards from `p` (viewport coordinates) pixel by pixel, so a point below the last row
// finds that row. The top edge of `gap` is the insertion place: for a row at top 40 with height
// 20, y = 45 gives 40 (before it) and y = 55 gives 60 (after it). Without a row the index is
// invalid and `gap` stays untouched.
QModelIndex WTreeDropTarget(const QAbstractItemView *view, const QPoint &p, QRect *gap)
{
    QModelIndex index;
    for (int y = p.y(); y >= 0 && !index.isValid(); --y)
        index = view->indexAt(QPoint(p.x(), y));
    if (!index.isValid())
        return index;
    QRect r = view->visualRect(index);
    const int h = r.bottom() - r.top() + 1;
    if (p.y() > r.top() + h / 2)
        r.translate(0, h);
    if (gap)
        *gap = r;
    return index;
}

void WTreePlaceMarker(const QAbstractItemView *view, QRubberBand *marker, const QRect &gap)
{
    const QWidget *viewport = view->viewport();
    marker->resize(viewport->width(), 8);
    // The marker is 8 pixels high, so 4 above the edge centres it there. It belongs to the view,
    // not the viewport, hence the mapping, which accounts for the header.
    marker->move(viewport->mapTo(view, QPoint(gap.left(), gap.top() - 4)));
}

namespace {

void placeFor(const QAbstractItemView *view, QRubberBand *marker, const QPoint &p)
{
    QRect gap;
    // With no row at or above the point, the marker stays where it was.
    if (WTreeDropTarget(view, p, &gap).isValid())
        WTreePlaceMarker(view, marker, gap);
}

// The event that landed on the marker, rebuilt in viewport coordinates.
QDropEvent *rebuilt(const QDropEvent *e, const QWidget *marker, const QWidget *viewport)
{
    // Marker and viewport are siblings, so the position goes through global coordinates. The
    // caller owns the returned event.
    const QPoint pos = viewport->mapFromGlobal(marker->mapToGlobal(e->pos()));
    switch (e->type()) {
    case QEvent::DragEnter:
        return new QDragEnterEvent(pos, e->possibleActions(), e->mimeData(), e->mouseButtons(), e->keyboardModifiers());
    case QEvent::DragMove:
        return new QDragMoveEvent(pos, e->possibleActions(), e->mimeData(), e->mouseButtons(), e->keyboardModifiers());
    default:
        return new QDropEvent(pos, e->possibleActions(), e->mimeData(), e->mouseButtons(), e->keyboardModifiers());
    }
}

void startDragOf(QAbstractItemView *view, const char *format, const QByteArray &payload, Qt::DropActions actions)
{
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(format), payload);
    auto *drag = new QDrag(view);
    drag->setMimeData(mime);
    // exec() returns when the drag has ended. Qt deletes the drag object, and with it the mime
    // data.
    drag->exec(actions);
}

} // namespace

WTree::WTree(QWidget *parent) : QTreeWidget(parent), m_dropMarker(new QRubberBand(QRubberBand::Rectangle, this))
{
    m_dropMarker->hide();
    // Without the filter, drag events landing on the marker would not reach the tree's handlers.
    m_dropMarker->installEventFilter(this);
}

WTree::~WTree() = default;

QByteArray WTree::SaveHeaderState() const { return header() ? header()->saveState() : QByteArray(); }

void WTree::RestoreHeaderState(const QByteArray &state)
{
    if (header())
        header()->restoreState(state);
}

Qt::DropActions WTree::supportedDropActions() const { return Qt::MoveAction; }

bool WTree::ownDrag(const QDropEvent *e) const
{
    // A drag of this format from another tree would reorder our selection.
    return e->mimeData() && e->mimeData()->hasFormat(QLatin1String(MimeType)) &&
           (e->source() == this || e->source() == viewport());
}

// A foreign drag is accepted too, so that its moves keep arriving, but with IgnoreAction. The base
// handler is not called.
void WTree::dragEnterEvent(QDragEnterEvent *e)
{
    m_dropMarker->show();
    placeFor(this, m_dropMarker, e->pos());
    e->setDropAction(ownDrag(e) ? Qt::MoveAction : Qt::IgnoreAction);
    e->accept();
}

void WTree::dragMoveEvent(QDragMoveEvent *e)
{
    placeFor(this, m_dropMarker, e->pos());
    e->setDropAction(ownDrag(e) ? Qt::MoveAction : Qt::IgnoreAction);
    e->accept();
}

void WTree::dragLeaveEvent(QDragLeaveEvent *e)
{
    m_dropMarker->hide();
    e->accept();
}

// The base class is left out, so QTreeWidget does not move items a second time. A foreign drop
// just hides the marker.
void WTree::dropEvent(QDropEvent *e)
{
    m_dropMarker->hide();
    e->accept();
    if (ownDrag(e))
        MoveSelectionTo(e->pos());
}

// Moves the selected top-level rows to the gap at `p`; selected children are left out and travel
// with their parents.
void WTree::MoveSelectionTo(const QPoint &p)
{
    QList<QTreeWidgetItem *> selected;
    for (QTreeWidgetItem *s : selectedItems())
        if (!s->parent())
            selected.append(s);
    const QModelIndex row = WTreeDropTarget(this, p, nullptr);
    if (!row.isValid() || selected.isEmpty())
        return;
    QTreeWidgetItem *target = itemFromIndex(row);
    // A drop on a child row counts as one on its top-level ancestor, since only top-level rows are
    // placed.
    while (target && target->parent())
        target = target->parent();
    int i = indexOfTopLevelItem(target);
    const QRect r = visualRect(row);
    // Same halfway test as in WTreeDropTarget, so a top-level row gets the place the marker
    // showed. It needs the row's rectangle and must run before the items are taken out.
    if (p.y() > r.top() + (r.bottom() - r.top() + 1) / 2)
        ++i;
    // The moved rows themselves go to their new places, children included;
    // null entries hold the old places until they are dropped.
    QList<QTreeWidgetItem *> items;
    // Taking an item out passes its ownership to this list, so nothing may return before
    // addTopLevelItems.
    while (topLevelItemCount() > 0)
        items.append(takeTopLevelItem(0));
    for (QTreeWidgetItem *s : selected) {
        const int at = items.indexOf(s);
        if (at < 0)
            continue;
        // The null keeps the indexes steady. Moving A below C in A B C D has i = 3: the list
        // becomes null B C A D, and then B C A D without the null.
        items[at] = nullptr;
        items.insert(std::min(i, int(items.size())), s);
        // The next moved row goes behind this one, which keeps the order of the selection.
        ++i;
    }
    items.removeAll(nullptr);
    addTopLevelItems(items);
    // Taking the items out of the tree cleared their selection.
    for (QTreeWidgetItem *s : selected)
        s->setSelected(true);
}

// The payload is the row count and one true per row, 7 bytes for three rows; ownDrag() checks just
// the format and the source. The result of the drag is not used to remove rows, because dropEvent
// has already moved them.
void WTree::startDrag(Qt::DropActions supportedActions)
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << qint32(selected.size());
        for (int k = 0; k < selected.size(); ++k)
            out << true;
    }
    startDragOf(this, MimeType, payload, supportedActions);
}

bool WTree::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_dropMarker) {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // The three event types share QDropEvent as base, and rebuilt() creates the matching
            // class, which makes the casts below valid.
            auto *d = static_cast<QDropEvent *>(e);
            QScopedPointer<QDropEvent> copy(rebuilt(d, m_dropMarker, viewport()));
            if (e->type() == QEvent::DragEnter)
                dragEnterEvent(static_cast<QDragEnterEvent *>(copy.data()));
            else if (e->type() == QEvent::DragMove)
                dragMoveEvent(static_cast<QDragMoveEvent *>(copy.data()));
            else
                dropEvent(copy.data());
            // Qt reads the outcome from the original event, so the handler's choice is copied
            // back.
            d->setDropAction(copy->dropAction());
            d->accept();
            return true;
        }
        case QEvent::DragLeave: {
            QDragLeaveEvent leave;
            dragLeaveEvent(&leave);
            e->accept();
            return true;
        }
        default:
            break;
        }
    }
    return QTreeWidget::eventFilter(watched, e);
}

WTreeView::WTreeView(QWidget *parent) : QTreeView(parent), m_dropMarker(new QRubberBand(QRubberBand::Rectangle, this))
{
    m_dropMarker->hide();
    m_dropMarker->installEventFilter(this);
}

WTreeView::~WTreeView() = default;

// Enter and leave events sent to the view itself run the handlers first and then still go to the
// base class.
bool WTreeView::event(QEvent *e)
{
    if (e->type() == QEvent::DragEnter)
        dragEnterEvent(static_cast<QDragEnterEvent *>(e));
    else if (e->type() == QEvent::DragLeave)
        dragLeaveEvent(static_cast<QDragLeaveEvent *>(e));
    return QTreeView::event(e);
}

void WTreeView::dragEnterEvent(QDragEnterEvent *e)
{
    m_dropMarker->show();
    placeFor(this, m_dropMarker, e->pos());
    // The format alone decides here; the source of the drag is not compared as in WTree.
    const bool own = e->mimeData() && e->mimeData()->hasFormat(QLatin1String(MimeType));
    e->setDropAction(own ? Qt::MoveAction : Qt::IgnoreAction);
}

void WTreeView::dragMoveEvent(QDragMoveEvent *e)
{
    placeFor(this, m_dropMarker, e->pos());
    const bool own = e->mimeData() && e->mimeData()->hasFormat(QLatin1String(MimeType));
    e->setDropAction(own ? Qt::MoveAction : Qt::IgnoreAction);
}

void WTreeView::dragLeaveEvent(QDragLeaveEvent *)
{
    // A leave also comes when the pointer moves onto the marker. Hiding it then would make it
    // flicker, so the real cursor position decides.
    if (!viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
        m_dropMarker->hide();
}

// The base class is not called, so a drop leaves the model as it is.
void WTreeView::dropEvent(QDropEvent *) { m_dropMarker->hide(); }

void WTreeView::startDrag(Qt::DropActions supportedActions)
{
    // The payload is empty; the format name alone identifies the drag.
    startDragOf(this, MimeType, QByteArray(), supportedActions);
}

bool WTreeView::eventFilter(QObject *watched, QEvent *e)
{
    // Just moves and drops are passed on from the marker; its other events take the base class
    // path.
    if (watched == m_dropMarker && (e->type() == QEvent::DragMove || e->type() == QEvent::Drop)) {
        auto *d = static_cast<QDropEvent *>(e);
        QScopedPointer<QDropEvent> copy(rebuilt(d, m_dropMarker, viewport()));
        copy->setAccepted(false);
        // Sent through event() rather than to a handler directly. The original is accepted
        // afterwards whatever the copy's state, and takes over its drop action.
        QCoreApplication::sendEvent(this, copy.data());
        d->setDropAction(copy->dropAction());
        d->accept();
        return true;
    }
    return QTreeView::eventFilter(watched, e);
}
