/*
 * Lets the user select control points with a click or a rubber band in mode 0, and drag, nudge or
 * place single points under a loupe in mode 1. A press chooses m_state, which then decides what
 * moves, the release and keys do. The layer owns the items and m_pending, while m_current only
 * points at one of them and must be cleared or moved before its target is deleted. A partner layer
 * follows by list index, so both lists need the same order. Item and band positions are in picture
 * coordinates, while hit boxes and drag distances are in widget pixels.
 */
#include "Vistamer2/tools/WLCtrlPoint.h"

#include "Vistamer2/views/WImage5.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/Profiler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {
const QString PaintSection = QStringLiteral("WLCtrlPoint::PostPaintEvent");
}

WLCtrlPoint::WLCtrlPoint(WImage5 *view) : WLayer(view)
{
    // Without tracking, Qt sends moves only while a button is held, and the idle states need them
    // for the cursor and the loupe.
    if (QWidget *w = GetViewWidget())
        w->setMouseTracking(true);
}

WLCtrlPoint::~WLCtrlPoint()
{
    qDeleteAll(m_items);
    delete m_pending;
}

// The layer takes ownership: the item must come from new, and ClearItems or the destructor deletes
// it.
void WLCtrlPoint::AddItem(WLCtrlPointItem *item) { m_items.append(item); }

// m_current may point at an item or at m_pending, so it is reset along with them. No repaint and
// no signal follow from here.
void WLCtrlPoint::ClearItems()
{
    qDeleteAll(m_items);
    m_items.clear();
    delete m_pending;
    m_pending = nullptr;
    m_current = nullptr;
}

// An index outside the list leaves no current item. Only the former current item loses its mark;
// other selected items keep theirs, and SelectionChanged is not emitted.
void WLCtrlPoint::SetCurrentItem(int index)
{
    if (m_current)
        m_current->selected = false;
    m_current = index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
    if (m_current)
        m_current->selected = true;
    Repaint();
}

// Starts the mode from a clean slate: no selection, band, current item or pending point.
// SelectionChanged is emitted only if an item was selected.
void WLCtrlPoint::SetMode(int mode)
{
    m_mode = mode;
    bool any = false;
    for (WLCtrlPointItem *i : m_items) {
        any = any || i->selected;
        i->selected = false;
    }
    if (any) {
        Repaint();
        emit SelectionChanged();
    }
    ClearRubberBand();
    // Cleared before the delete below, because the pending point may be the current one.
    m_current = nullptr;
    delete m_pending;
    m_pending = nullptr;
    if (mode == 0)
        m_state = AreaIdle;
    else if (mode == 1)
        m_state = ManualIdle;
    Repaint();
}

void WLCtrlPoint::SelectAll()
{
    bool changed = false;
    for (WLCtrlPointItem *i : m_items) {
        changed = changed || !i->selected;
        i->selected = true;
    }
    if (changed) {
        Repaint();
        emit SelectionChanged();
    }
}

// Indexes outside the list are ignored. With `toggle` the other items keep their marks, and an
// index given twice flips twice and so ends unchanged. Unlike SelectAll it emits no signal.
void WLCtrlPoint::SelectItems(const QList<int> &indexes, bool toggle)
{
    if (!toggle)
        for (WLCtrlPointItem *i : m_items)
            i->selected = false;
    for (int k : indexes)
        if (k >= 0 && k < m_items.size())
            m_items[k]->selected = toggle ? !m_items[k]->selected : true;
    Repaint();
}

QList<int> WLCtrlPoint::GetSelectedItems() const
{
    QList<int> out;
    for (int k = 0; k < m_items.size(); ++k)
        if (m_items[k]->selected)
            out.append(k);
    return out;
}

// Normalising allows a drag in any direction: from (50,40) to (10,60) gives x from 10 to 50 and y
// from 40 to 60.
QRectF WLCtrlPoint::GetRubberBand() const { return QRectF(QPointF(m_x1, m_y1), QPointF(m_x2, m_y2)).normalized(); }

void WLCtrlPoint::ClearRubberBand() { m_x1 = m_y1 = m_x2 = m_y2 = 0; }

// The same box that drawItem fills with the label, in widget pixels, so its size does not follow
// the zoom.
QRectF WLCtrlPoint::labelBox(const WLCtrlPointItem *item) const
{
    const QPointF w = ImageToWidget(QPointF(item->x, item->y));
    return QRectF(w.x() + 3, w.y() + 3, 20, 12);
}

// Covers the cross that drawItem paints, which reaches 4 pixels to each side of the point.
QRectF WLCtrlPoint::pointBox(const WLCtrlPointItem *item) const
{
    const QPointF w = ImageToWidget(QPointF(item->x, item->y));
    return QRectF(w.x() - 4, w.y() - 4, 9, 9);
}

// Takes a widget position and searches against the painting order: the pending point is drawn
// after the items, and later items over earlier ones, so the topmost hit wins.
WLCtrlPointItem *WLCtrlPoint::ItemAt(const QPointF &p) const
{
    auto hit = [&](const WLCtrlPointItem *i) { return labelBox(i).contains(p) || pointBox(i).contains(p); };
    if (m_pending && hit(m_pending))
        return m_pending;
    for (int k = m_items.size() - 1; k >= 0; --k)
        if (hit(m_items[k]))
            return m_items[k];
    return nullptr;
}

QSize WLCtrlPoint::pictureSize() const { return m_view ? m_view->SourcePixmap().size() : QSize(); }

// All four edges count as inside, including x equal to the width, which matches the limits of
// clampToPicture. Without a view the size is -1 by -1, so no point is inside.
bool WLCtrlPoint::insidePicture(const QPointF &p) const
{
    const QSize s = pictureSize();
    return p.x() >= 0 && p.x() <= s.width() && p.y() >= 0 && p.y() <= s.height();
}

QPointF WLCtrlPoint::clampToPicture(QPointF p) const
{
    const QSize s = pictureSize();
    return QPointF(qBound(0.0, p.x(), double(s.width())), qBound(0.0, p.y(), double(s.height())));
}

// Takes a widget position and tests the label boxes only, not the crosses. Where labels overlap,
// each one hit is marked. With Ctrl the hit items flip and the others keep their marks; without it
// the others are cleared.
void WLCtrlPoint::selectAtPoint(const QPointF &p, bool ctrl)
{
    bool changed = false;
    for (WLCtrlPointItem *i : m_items) {
        const bool mark = labelBox(i).contains(p) ? (ctrl ? !i->selected : true) : (ctrl ? i->selected : false);
        changed = changed || mark != i->selected;
        i->selected = mark;
    }
    if (changed) {
        Repaint();
        emit SelectionChanged();
    }
}

// An item counts as inside by its point, in picture coordinates, wherever its label lies.
void WLCtrlPoint::selectInRect(bool ctrl)
{
    const QRectF r = GetRubberBand();
    bool changed = false;
    for (WLCtrlPointItem *i : m_items) {
        const bool inside = r.contains(QPointF(i->x, i->y));
        // With Ctrl the band inverts the marks inside it at each update.
        const bool mark = inside ? (ctrl ? !i->selected : true) : (ctrl ? i->selected : false);
        changed = changed || mark != i->selected;
        i->selected = mark;
    }
    if (changed) {
        Repaint();
        emit SelectionChanged();
    }
}

// Moves the selected mark along with m_current; null just clears both. It must run while the old
// current item still exists, and the caller repaints.
void WLCtrlPoint::makeCurrent(WLCtrlPointItem *item)
{
    if (m_current)
        m_current->selected = false;
    m_current = item;
    if (m_current)
        m_current->selected = true;
}

void WLCtrlPoint::showLoupe(const QPointF &p)
{
    m_loupeShown = true;
    m_loupePoint = p;
}

void WLCtrlPoint::hideLoupe() { m_loupeShown = false; }

// Makes the partner's item of the same index current and shows it in the partner's loupe: item 3
// here goes with item 3 there. The pending point is not in the list, so its index is -1 and the
// partner ends with no current item.
void WLCtrlPoint::followOnPartner(WLCtrlPointItem *item)
{
    if (!m_partner)
        return;
    const int index = m_items.indexOf(item);
    WLCtrlPointItem *paired = index >= 0 && index < m_partner->m_items.size() ? m_partner->m_items[index] : nullptr;
    if (paired) {
        const QPointF pos(paired->x, paired->y);
        m_partner->showLoupe(pos);
        m_partner->Repaint();
        // Scrolls the partner only when the paired point lies outside its widget, so a visible
        // point stays where it is.
        QWidget *w = m_partner->GetViewWidget();
        if (w && !QRectF(w->rect()).contains(m_partner->ImageToWidget(pos)) && m_partner->HostView())
            m_partner->HostView()->CenterOn(pos);
        m_partner->Repaint();
    }
    m_partner->makeCurrent(paired);
    m_partner->Repaint();
}

void WLCtrlPoint::SetCursorPos(QPoint global) { QCursor::setPos(global); }

// Puts the pointer back on the current point and restarts the drag from there. Storing the target
// in m_lastMouse lets MouseMoveEvent take a move event to that same position as no travel, so it
// does not anchor again.
void WLCtrlPoint::reanchor()
{
    if (!m_current)
        return;
    m_dragOrigin = QPointF(m_current->x, m_current->y);
    m_lastMouse = ImageToWidget(m_dragOrigin);
    if (QWidget *w = GetViewWidget()) {
        w->setMouseTracking(false);
        SetCursorPos(w->mapToGlobal(m_lastMouse.toPoint()));
        w->setMouseTracking(true);
    }
}

// Moves the current item, listed or pending, by the pointer's travel since m_dragOrigin, kept
// within the picture. In fine mode a tenth counts: with the origin at (100,100) and the pointer at
// (120,100), the point goes to about (102,100).
void WLCtrlPoint::moveCurrentTo(const QPointF &picturePoint, bool fine)
{
    if (!m_current)
        return;
    QPointF d = picturePoint - m_dragOrigin;
    if (fine)
        d *= double(0.1f);
    const QPointF p = clampToPicture(m_dragOrigin + d);
    m_current->x = p.x();
    m_current->y = p.y();
    showLoupe(p);
    Repaint();
}

// Only the left button in an idle state starts something: a selection in mode 0, and in mode 1 a
// drag of the item hit or a new point on empty picture.
void WLCtrlPoint::MousePressEvent(QMouseEvent *e)
{
    m_pressPos = m_lastMouse = e->localPos();
    const QPointF picturePoint = WidgetToImage(e->localPos());
    if (e->button() == Qt::LeftButton) {
        if (m_state == AreaIdle) {
            // Both corners start at the press, so the band has no size and is not painted until it
            // is dragged.
            m_x1 = m_x2 = picturePoint.x();
            m_y1 = m_y2 = picturePoint.y();
            selectAtPoint(e->localPos(), e->modifiers() & Qt::ControlModifier);
            m_state = AreaPressed;
        } else if (m_state == ManualIdle) {
            if (WLCtrlPointItem *hit = ItemAt(e->localPos())) {
                makeCurrent(hit);
                Repaint();
                // A full copy for Escape, taken after makeCurrent so that restoring it keeps the
                // item selected.
                m_saved = *hit;
                m_dragOrigin = QPointF(hit->x, hit->y);
                showLoupe(m_dragOrigin);
                Repaint();
                // Travel is measured from the point itself, not from the spot on the label that
                // was pressed.
                m_pressPos = m_lastMouse = ImageToWidget(m_dragOrigin);
                followOnPartner(hit);
                // Choosing an existing item discards the pending point. makeCurrent has already
                // moved m_current off it, so the delete leaves no dangling pointer.
                if (hit != m_pending) {
                    delete m_pending;
                    m_pending = nullptr;
                }
                m_state = ItemPressed;
                SetCursor(QCursor(Qt::BlankCursor));
            } else if (insidePicture(picturePoint)) {
                // At most one pending point exists; another press on empty picture moves it
                // instead of adding a second.
                if (!m_pending) {
                    m_pending = new WLCtrlPointItem;
                    m_pending->colour = QColor(0, 0, 255, 255);
                    m_pending->label = QStringLiteral("N");
                }
                m_pending->x = picturePoint.x();
                m_pending->y = picturePoint.y();
                showLoupe(picturePoint);
                Repaint();
                makeCurrent(m_pending);
                Repaint();
                m_dragOrigin = picturePoint;
                if (m_partner) {
                    // The partner's own pending point, if there is one, is brought to the centre
                    // and into its loupe, so both halves of a new pair can be seen.
                    if (WLCtrlPointItem *other = m_partner->m_pending) {
                        const QPointF pos(other->x, other->y);
                        m_partner->showLoupe(pos);
                        m_partner->Repaint();
                        if (m_partner->HostView())
                            m_partner->HostView()->CenterOn(pos);
                        m_partner->Repaint();
                    }
                    m_partner->makeCurrent(nullptr);
                    m_partner->Repaint();
                }
                SetCursor(QCursor(Qt::BlankCursor));
                m_state = PlacingNew;
            }
        }
    }
    Repaint();
}

void WLCtrlPoint::MouseMoveEvent(QMouseEvent *e)
{
    const QPointF previous = m_lastMouse;
    m_lastMouse = e->localPos();
    const QPointF picturePoint = WidgetToImage(e->localPos());
    // An exact comparison: with a second button held as well, the band stops following.
    const bool leftOnly = e->buttons() == Qt::LeftButton;
    const QPointF travel = m_pressPos - m_lastMouse;
    // Adds the horizontal and vertical travel in widget pixels. With Qt's default distance of 10,
    // a move of (6,4) already counts as a drag.
    const bool dragged = std::abs(travel.x()) + std::abs(travel.y()) >= QApplication::startDragDistance();
    switch (m_state) {
    case AreaIdle:
        if (ItemAt(e->localPos()))
            SetCursor(QCursor(Qt::ArrowCursor));
        else if (QWidget *w = GetViewWidget())
            w->unsetCursor();
        break;
    case AreaPressed:
        if (leftOnly && dragged) {
            m_x2 = picturePoint.x();
            m_y2 = picturePoint.y();
            selectInRect(e->modifiers() & Qt::ControlModifier);
            m_state = AreaDragging;
        }
        break;
    case AreaDragging:
        if (leftOnly) {
            m_x2 = picturePoint.x();
            m_y2 = picturePoint.y();
            selectInRect(e->modifiers() & Qt::ControlModifier);
        }
        break;
    case ManualIdle:
        if (insidePicture(picturePoint)) {
            showLoupe(picturePoint);
            Repaint();
            SetCursor(QCursor(ItemAt(e->localPos()) ? Qt::ArrowCursor : Qt::CrossCursor));
        } else {
            hideLoupe();
            if (QWidget *w = GetViewWidget())
                w->unsetCursor();
        }
        break;
    case ItemPressed:
        // Until the pointer has travelled far enough the item stays put, so a plain click selects
        // it without shifting it.
        if (!dragged)
            break;
        m_state = MovingItem;
        [[fallthrough]];
    case MovingItem:
    case PlacingNew: {
        const bool fine = e->modifiers() & Qt::ShiftModifier;
        moveCurrentTo(picturePoint, fine);
        // Anchoring after each fine move makes the next one count from the new place, so the steps
        // add up and the hidden pointer stays on the point.
        if (fine && m_lastMouse != previous)
            reanchor();
        break;
    }
    default: break;
    }
}

void WLCtrlPoint::MouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        const QPointF picturePoint = WidgetToImage(e->localPos());
        switch (m_state) {
        case AreaPressed:
        case AreaDragging: {
            m_x2 = picturePoint.x();
            m_y2 = picturePoint.y();
            // The old state is read first and the idle state set before the signal, so a slot that
            // calls back into the layer finds the drag finished.
            const bool band = m_state == AreaDragging;
            m_state = AreaIdle;
            if (band)
                emit RubberBandChanged();
            break;
        }
        case ItemPressed:
        case MovingItem: {
            if (m_partner) {
                m_partner->hideLoupe();
                m_partner->Repaint();
            }
            if (QWidget *w = GetViewWidget())
                w->unsetCursor();
            // Only a real drag of a listed item is reported; a click or a move of the pending
            // point is not.
            const bool moved = m_state == MovingItem && m_current && m_current != m_pending;
            m_state = ManualIdle;
            if (moved)
                emit CtrlPointMoved(m_current);
            break;
        }
        case PlacingNew:
            if (m_partner) {
                m_partner->hideLoupe();
                m_partner->Repaint();
            }
            if (QWidget *w = GetViewWidget())
                w->unsetCursor();
            m_state = ManualIdle;
            // The new point stays in m_pending and is not added to m_items here; the signal
            // carries no item.
            emit CtrlPointAdded();
            break;
        default: break;
        }
    }
    Repaint();
}

// While a band or a drag is on, Escape cancels it and the arrow keys do nothing. Only in
// ManualIdle with a current item do arrows nudge it.
void WLCtrlPoint::KeyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    if (m_state == AreaPressed || m_state == AreaDragging) {
        if (key == Qt::Key_Escape) {
            // Ends the band but keeps the marks it has already set.
            m_state = AreaIdle;
            Repaint();
        }
        return;
    }
    if (m_state == ItemPressed || m_state == MovingItem || m_state == PlacingNew) {
        if (key == Qt::Key_Escape) {
            if (QWidget *w = GetViewWidget())
                w->unsetCursor();
            // A point being placed is deleted, and m_current with it; an existing one gets back
            // the values saved at the press.
            if (m_state == PlacingNew) {
                delete m_pending;
                m_pending = nullptr;
                m_current = nullptr;
            } else if (m_current) {
                *m_current = m_saved;
            }
            m_state = ManualIdle;
            if (m_partner) {
                m_partner->hideLoupe();
                m_partner->Repaint();
            }
            Repaint();
        }
        // Restarts the drag at the point when Shift comes in. Otherwise, after a drag from x = 100
        // to 200, the next fine move would count a tenth of the whole way and throw the point back
        // to about 110.
        if (e->modifiers() & Qt::ShiftModifier)
            reanchor();
        return;
    }
    if (m_state != ManualIdle || !m_current)
        return;
    // One picture pixel per key press, or ten with Shift, whatever the zoom.
    const double step = e->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPointF d;
    switch (key) {
    case Qt::Key_Left: d = QPointF(-step, 0); break;
    case Qt::Key_Right: d = QPointF(step, 0); break;
    case Qt::Key_Up: d = QPointF(0, -step); break;
    case Qt::Key_Down: d = QPointF(0, step); break;
    default: return;
    }
    const QPointF p = clampToPicture(QPointF(m_current->x, m_current->y) + d);
    m_current->x = p.x();
    m_current->y = p.y();
    showLoupe(p);
    Repaint();
    followOnPartner(m_current);
    // Reported like a drag, so the next refresh keeps the nudge.
    if (m_current != m_pending)
        emit CtrlPointMoved(m_current);
}

void WLCtrlPoint::EnterEvent(QEvent *)
{
    if (m_state == ItemPressed || m_state == MovingItem || m_state == PlacingNew)
        SetCursor(QCursor(Qt::BlankCursor));
    Repaint();
}

void WLCtrlPoint::LeaveEvent(QEvent *)
{
    // During a drag the loupe stays, because the point is still being moved while the pointer is
    // outside.
    if (m_state == ManualIdle)
        hideLoupe();
    Repaint();
}

void WLCtrlPoint::FocusInEvent(QFocusEvent *) { Repaint(); }
void WLCtrlPoint::FocusOutEvent(QFocusEvent *) { Repaint(); }

// ---- Painting ----

void WLCtrlPoint::drawItem(QPainter *p, const WLCtrlPointItem *item, bool testInside)
{
    const QPointF wf = ImageToWidget(QPointF(item->x, item->y));
    const QPoint w(qRound(wf.x()), qRound(wf.y()));
    // Items outside the snapshot are skipped if `testInside` is set. The check also guards
    // pixelColor below, which needs a position inside the image; a point outside gets the white
    // cross.
    const bool inside = m_snapshot.rect().contains(w);
    if (testInside && !inside)
        return;
    // Chooses the cross colour by the brightness beneath it: black from 128 up, white below.
    const bool light = inside && m_snapshot.pixelColor(w).value() >= 128;
    p->setPen(light ? m_blackPen : m_whitePen);
    p->drawLine(w.x() - 4, w.y(), w.x() + 4, w.y());
    p->drawLine(w.x(), w.y() - 4, w.x(), w.y() + 4);
    p->setPen(item->selected ? m_yellowPen : m_blackPen);
    p->setBrush(item->colour);
    const QRect box(w.x() + 3, w.y() + 3, 20, 12);
    p->drawRect(box);
    p->setPen(m_blackPen);
    p->drawText(box, Qt::AlignCenter, item->label);
}

// Places the loupe, 129 pixels wide, 16 to the right of and below the point or 144 to the left and
// above. In a width of 800 the limits are 144 and 655: at m = 700 it goes left, at m = 100 right,
// and in between it keeps its former side, so it does not flip about. Up to 288 pixels both limits
// are the middle, so a side is always chosen; exactly there the later test wins, giving right and
// above.
QPoint WLCtrlPoint::PlaceLoupe(int m, int t, int vw, int vh, QPoint previous)
{
    QPoint offset = previous;
    const int left = vw <= 288 ? vw / 2 : 144, right = vw <= 288 ? vw / 2 : vw - 145;
    if (m >= right)
        offset.setX(-144);
    if (m <= left)
        offset.setX(16);
    const int top = vh <= 288 ? vh / 2 : 144, bottom = vh <= 288 ? vh / 2 : vh - 145;
    if (t <= top)
        offset.setY(16);
    if (t >= bottom)
        offset.setY(-144);
    return offset;
}

void WLCtrlPoint::drawLoupe(QPainter *p)
{
    if (!m_view)
        return;
    const QPointF P = m_loupePoint;
    // Magnifies 64 by 64 picture pixels about twice. The odd size of 129 has a middle pixel, 64,
    // where the cross lines meet, and the fast scaling keeps pixel edges sharp.
    const QImage region = m_view->GetImageRegion(QRectF(P.x() - 32, P.y() - 32, 64, 64))
                              .scaled(129, 129, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    QImage equalised;
    {
        const ZImage source(region);
        ZImage destination;
        source.EqualizeHistogram(destination);
        destination.ToQImage(equalised);
    }
    // Falls back to the plain region if the equalised picture is empty.
    if (equalised.isNull())
        equalised = region;
    QImage loupe = equalised.convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < 128 && i < loupe.width() && i < loupe.height(); ++i) {
        auto cross = [&](int x, int y) {
            // Reads the colour from the picture without the cross, so the middle pixel, drawn once
            // for each line, gets the same result both times.
            loupe.setPixelColor(x, y, equalised.pixelColor(x, y).value() < 128 ? Qt::white : Qt::black);
        };
        cross(64, i);
        cross(i, 64);
    }
    {
        QPainter frame(&loupe);
        frame.setPen(QColor(64, 64, 64));
        frame.drawRect(0, 0, loupe.width() - 1, loupe.height() - 1);
    }
    QWidget *w = GetViewWidget();
    const QPointF wf = ImageToWidget(P);
    const int m = qRound(wf.x()), t = qRound(wf.y());
    // The offset is kept between paints, since PlaceLoupe falls back on the previous one in the
    // middle range.
    m_loupeOffset = PlaceLoupe(m, t, w ? w->width() : 0, w ? w->height() : 0, m_loupeOffset);
    p->drawImage(m + m_loupeOffset.x(), t + m_loupeOffset.y(), loupe);
}

void WLCtrlPoint::PostPaintEvent(WLPaintEvent *e)
{
    QPainter *p = e->GetPainter();
    if (!p)
        return;
    // The early return stands before this, so begin and end, like save and restore, stay paired.
    Profiler::begin(PaintSection);
    p->save();
    // Taken once per paint, before the items, because drawItem reads the background brightness
    // from it.
    m_snapshot = m_view ? m_view->GetViewImage(QRectF()) : QImage();
    for (const WLCtrlPointItem *item : m_items)
        drawItem(p, item, true);
    if (m_mode == 1) {
        if (m_pending)
            drawItem(p, m_pending, false);
        // Draws the current item again over the others, and even when it is out of view; the loupe
        // comes last and covers them all.
        if (m_current)
            drawItem(p, m_current, false);
        if (m_loupeShown)
            drawLoupe(p);
    } else if (std::abs(m_x1 - m_x2) > 1e-12 || std::abs(m_y1 - m_y2) > 1e-12) {
        p->setPen(QPen(QColor(255, 255, 0), 1));
        p->setBrush(Qt::NoBrush);
        // The first corner is repeated at the end, since a polyline does not close itself.
        const QPolygonF band({ImageToWidget(QPointF(m_x1, m_y1)), ImageToWidget(QPointF(m_x2, m_y1)),
                              ImageToWidget(QPointF(m_x2, m_y2)), ImageToWidget(QPointF(m_x1, m_y2)),
                              ImageToWidget(QPointF(m_x1, m_y1))});
        p->drawPolyline(band);
    }
    p->restore();
    Profiler::end(PaintSection);
}
