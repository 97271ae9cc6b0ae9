/*
 * Lets the user place, drag and remove keep and remove markers on the pictures of a panorama.
 * Mouse, wheel and arrow keys choose the current item through takeAsCurrent, which a locked panel
 * blocks, and presses then act on that item's picture. Marker edits go straight to the Pano, and
 * painting reads the markers back from it on each pass. The only copy held here is m_saved, the
 * baseline that isDirty compares against. Between a press and its release, m_grabbedPoint and
 * m_grabbedPicture carry the drag.
 */
#include "Vistamer2/tools/WHMaskEdit.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/tools/UIMaskEdit.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "VistamerKernel/optimizer/ProfilerSection.h"
#include "Zui/Zui.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <set>

WHMaskEdit::WHMaskEdit(WPano5 *view, WLayer *quickPreview) : WLayer(view), m_panoView(view), m_quickPreview(quickPreview)
{
    // The order matters: PostPaintEvent indexes this table through its full and faded arrays.
    // Within each group of four come keep and remove at full opacity, then the same two at 100;
    // the stack variants start at index 4. A removing stack marker, type 3, is therefore drawn
    // with pixmap 5, or 7 when faded.
    const struct
    {
        const char *file;
        int opacity;
    } pixmaps[8] = {{"UI:mask_add.png", 255},       {"UI:mask_remove.png", 255},      {"UI:mask_add.png", 100},
                    {"UI:mask_remove.png", 100},    {"UI:mask_add_stack.png", 255},   {"UI:mask_remove_stack.png", 255},
                    {"UI:mask_add_stack.png", 100}, {"UI:mask_remove_stack.png", 100}};
    for (int i = 0; i < 8; ++i)
        m_pixmaps[i] = ZuiLoadPixmap(QLatin1String(pixmaps[i].file), pixmaps[i].opacity);

    // Created without a parent, so the destructor deletes it. The actions are children of the
    // layer instead.
    m_menu = new QMenu;
    const struct
    {
        const char *icon;
        const char *text;
        const char *slot;
        int group; // 1 point, 2 picture, 0 always
    } entries[7] = {
        {"UI:mask_delete_current.png", QT_TR_NOOP("Remove current marker"), SLOT(OnRemoveCurrentPoint()), 1},
        {"UI:mask_delete_current.png", QT_TR_NOOP("Remove current markers"), SLOT(OnRemoveCurrentPoints()), 2},
        {"UI:mask_delete_current_green.png", QT_TR_NOOP("Remove current keeping markers"),
         SLOT(OnRemoveCurrentGreenPoints()), 2},
        {"UI:mask_delete_current_red.png", QT_TR_NOOP("Remove current removing markers"),
         SLOT(OnRemoveCurrentRedPoints()), 2},
        {"UI:mask_delete_all.png", QT_TR_NOOP("Remove all markers"), SLOT(OnRemoveAllPoints()), 0},
        {"UI:mask_delete_all_green.png", QT_TR_NOOP("Remove all keeping markers"), SLOT(OnRemoveAllGreenPoints()), 0},
        {"UI:mask_delete_all_red.png", QT_TR_NOOP("Remove all removing markers"), SLOT(OnRemoveAllRedPoints()), 0}};
    for (const auto &entry : entries) {
        auto *a = new QAction(QIcon(QLatin1String(entry.icon)), tr(entry.text), this);
        if (QWidget *w = GetViewWidget())
            w->addAction(a);
        m_menu->addAction(a);
        // The slot sits in the table as a string, so this connection is resolved by name at run
        // time. Renaming a slot without changing its table entry still compiles but leaves the
        // action dead.
        connect(a, SIGNAL(triggered()), this, entry.slot);
        // Actions of group 0 go into neither list, so the right-click code never hides them.
        if (entry.group == 1)
            m_pointActions.append(a);
        else if (entry.group == 2)
            m_pictureActions.append(a);
    }

    const QString icon = QStringLiteral("UI:mask_edit.png");
    m_enableAction->setText(tr("Mask"));
    m_enableAction->setIcon(QIcon(icon));
    m_enableAction->setToolTip(tr("Mask edition"));
    m_enableAction->setStatusTip(tr("Mask edition"));
    buildWhatsThis(m_enableAction,
                   tr("Place markers on the pictures to keep or to remove what lies around them when the pictures "
                      "are blended."),
                   icon, QString(), QString());

    m_panel = new UIMaskEdit;
    connect(m_panel, &UIMaskEdit::apply, this, &WHMaskEdit::OnApply);
    connect(m_panel, &UIMaskEdit::cancel, this, &WHMaskEdit::OnCancel);
    connect(m_panel, &UIMaskEdit::removeAllMarkers, this, &WHMaskEdit::OnRemoveAllPoints);
    connect(m_panel, &UIMaskEdit::removeAllKeepingMarkers, this, &WHMaskEdit::OnRemoveAllGreenPoints);
    connect(m_panel, &UIMaskEdit::removeAllRemovingMarkers, this, &WHMaskEdit::OnRemoveAllRedPoints);
}

WHMaskEdit::~WHMaskEdit()
{
    ClearItems();
    delete m_menu;
}

QWidget *WHMaskEdit::GetToolWidget() { return m_panel; }

// Without a panel the layer counts as unlocked.
bool WHMaskEdit::locked() const { return m_panel && m_panel->isLocked(); }

// Keeps the path and not the pointer, because ClearItems deletes the items. Call it before
// ClearItems, which resets m_current, then add the new items and call RestoreCurrentItem.
void WHMaskEdit::SaveCurrentItem() { m_savedName = m_current ? m_current->path : QString(); }

// The layer owns its items through m_items; m_byPicture only refers to the same objects, so both
// must be emptied together.
void WHMaskEdit::ClearItems()
{
    m_current = nullptr;
    qDeleteAll(m_items);
    m_items.clear();
    m_byPicture.clear();
}

// Takes ownership of the item. The picture number is the lookup key, so a second item for the same
// picture replaces the first in m_byPicture, while both stay in m_items.
void WHMaskEdit::AddItem(WHMaskItem *item)
{
    m_byPicture.insert(item->picture, item);
    m_items.append(item);
    Repaint();
}

// The first item with the saved path wins. The view's selection is set even when nothing matches,
// so it follows m_current and does not keep a picture from before the refresh.
void WHMaskEdit::RestoreCurrentItem()
{
    if (!m_savedName.isEmpty())
        for (WHMaskItem *item : m_items)
            if (item->path == m_savedName) {
                m_current = item;
                break;
            }
    if (m_panoView)
        m_panoView->SetSelectedPictures(m_current ? QList<int>{m_current->picture} : QList<int>());
}

QPointF WHMaskEdit::imagePoint(const QPoint &widgetPoint) const { return WidgetToImage(QPointF(widgetPoint)); }

// Coordinates are truncated to whole image pixels. A picture with no registered item gives a null
// entry.
QList<WHMaskItem *> WHMaskEdit::GetItemsAt(const QPointF &p) const
{
    QList<WHMaskItem *> out;
    if (m_pano)
        for (int i : m_pano->GetPictureIndexesAtCoordinates(int(p.x()), int(p.y())))
            out.append(m_byPicture.value(i, nullptr));
    return out;
}

WHMaskItem *WHMaskEdit::PickItemAt(const QPointF &p, WHMaskItem *current, int step) const
{
    return stepThroughItems(GetItemsAt(p), current, step);
}

// A null item clears the selection. Hover, wheel and arrow keys all come through here, so this one
// test is enough to hold the current picture while locked.
void WHMaskEdit::takeAsCurrent(WHMaskItem *item)
{
    if (locked())
        return;
    m_current = item;
    if (m_panoView)
        m_panoView->SetSelectedPictures(item ? QList<int>{item->picture} : QList<int>());
    Repaint();
}

// Looks for the marker of the current picture closest to the pointer, then accepts it only within
// 12 widget units on both axes. Measuring in the widget keeps the grab area the same size at any
// zoom: with the pointer at (100, 100), a marker shown at (112, 90) is grabbed and one at (113,
// 100) is not. The output arguments may be written even when the result is false, so callers must
// go by the result.
bool WHMaskEdit::grabTest(const QPointF &widgetPoint, int &pointIndex, int &picture) const
{
    if (!m_current || !m_pano)
        return false;
    picture = m_current->picture;
    QPointF position = WidgetToImage(widgetPoint);
    int layer = picture;
    int index = -1;
    if (!m_pano->FoundClosestMaskPoint(position, index, layer))
        return false;
    pointIndex = index;
    const QPointF w = ImageToWidget(position);
    return std::abs(w.x() - widgetPoint.x()) <= 12 && std::abs(w.y() - widgetPoint.y()) <= 12;
}

void WHMaskEdit::MouseMoveEvent(QMouseEvent *e)
{
    const QPoint at = e->pos();
    takeAsCurrent(PickItemAt(imagePoint(at), m_current, 0));
    // While a marker is held the closed hand set by the press must stay, so the hover test is
    // skipped.
    if (m_grabbedPoint == -1) {
        int index = -1, picture = -1;
        SetCursor(QCursor(m_current && grabTest(QPointF(at), index, picture) ? Qt::OpenHandCursor : Qt::ArrowCursor));
    }
    // Needed even when takeAsCurrent returns early under a lock, since a dragged marker is painted
    // at the pointer.
    Repaint();
}

void WHMaskEdit::MousePressEvent(QMouseEvent *e)
{
    // A right press goes on without a current picture, so the menu can still offer the commands
    // for all markers.
    if (e->button() == Qt::LeftButton && !m_current)
        return;
    if (m_menuJustShown) {
        m_menuJustShown = false;
        if (e->button() == Qt::LeftButton)
            return; // the click that closed the menu places nothing
    }
    const QPoint at = e->pos();
    // Runs for either button: a left press starts a drag with the marker found, a right press
    // makes it the target of the menu.
    if (m_current) {
        int index = -1, picture = -1;
        if (grabTest(QPointF(at), index, picture)) {
            m_grabbedPoint = index;
            m_grabbedPicture = picture;
            SetCursor(QCursor(Qt::ClosedHandCursor));
        } else {
            m_grabbedPoint = -1;
        }
    }
    if (e->button() == Qt::LeftButton) {
        // A press on an existing marker adds nothing; the move is completed in MouseReleaseEvent.
        if (m_grabbedPoint != -1 || !m_pano)
            return;
        const QPointF p = imagePoint(at);
        // Under a lock the current picture no longer follows the pointer, so a click outside it
        // must not add a marker to it.
        if (locked() && !GetItemsAt(p).contains(m_current))
            return;
        const bool keeping = !m_panel || m_panel->isKeeping(), stack = m_panel && m_panel->isStackMode();
        // Removing adds 1 and stack mode adds 2, so a removing marker in stack mode is 1 + 2 = 3.
        // Without a panel the result is 0, a plain keeping marker.
        const int type = (keeping ? 0 : 1) + (stack ? 2 : 0);
        m_pano->AddMaskPoint(p, m_current->picture, MaskData::Type(type));
    } else if (e->button() == Qt::RightButton) {
        // popup() returns at once and the slots run later, so the targets are copied before the
        // grab is reset below.
        m_menuPoint = m_grabbedPoint;
        m_menuPicture = m_current ? m_current->picture : -1;
        for (QAction *a : m_pointActions)
            a->setVisible(m_menuPoint != -1);
        for (QAction *a : m_pictureActions)
            a->setVisible(m_menuPicture != -1);
        m_grabbedPoint = m_grabbedPicture = -1;
        SetCursor(QCursor(Qt::ArrowCursor));
        m_menu->popup(e->globalPos());
        m_menuJustShown = true;
    }
}

void WHMaskEdit::MouseReleaseEvent(QMouseEvent *e)
{
    // Without a lock, hovering changes the current picture during the drag. Releasing over another
    // picture therefore fails this test and the marker stays where it was.
    if (m_grabbedPoint != -1 && m_current && m_current->picture == m_grabbedPicture && m_pano)
        m_pano->MoveMaskPoint(m_grabbedPoint, imagePoint(e->pos()));
    m_grabbedPoint = m_grabbedPicture = -1;
    SetCursor(QCursor(Qt::ArrowCursor));
    Repaint();
}

void WHMaskEdit::WheelEvent(QWheelEvent *e)
{
    if (e->modifiers() != Qt::NoModifier)
        return;
    const QPointF p = WidgetToImage(QPointF(e->position().toPoint()));
    takeAsCurrent(PickItemAt(p, m_current, e->angleDelta().y() < 0 ? -1 : 1));
    e->ignore();
}

void WHMaskEdit::KeyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    if (m_current && !m_items.isEmpty() &&
        (key == Qt::Key_Left || key == Qt::Key_Down || key == Qt::Key_Right || key == Qt::Key_Up)) {
        // Adding n keeps the left operand of % from going negative. With 5 items, Left from index
        // 0 gives (0 - 1 + 5) % 5 = 4, and Right from index 4 gives 10 % 5 = 0.
        const int n = m_items.size();
        const int i = m_items.indexOf(m_current);
        const int step = key == Qt::Key_Left || key == Qt::Key_Down ? -1 : 1;
        takeAsCurrent(m_items[(i + step + n) % n]);
        e->accept();
    } else if (m_current && key == Qt::Key_Shift) {
        if (m_panel)
            m_panel->setLocked(!m_panel->isLocked());
        // Tested after the toggle, so this is the unlocking case: the current picture is dropped
        // until a later move picks one again. It is reset directly, together with the view's
        // selection.
        if (!locked()) {
            m_current = nullptr;
            if (m_panoView)
                m_panoView->SetSelectedPictures({});
            Repaint();
        }
        e->ignore();
    } else if ((key == Qt::Key_Plus || key == Qt::Key_P) && m_panel) {
        m_panel->switchToKeeping();
        e->accept();
    } else if ((key == Qt::Key_Minus || key == Qt::Key_M) && m_panel) {
        m_panel->switchToRemoving();
        e->accept();
    }
}

void WHMaskEdit::LeaveEvent(QEvent *)
{
    // The pointer may leave the view because the menu has opened; keeping the current picture then
    // leaves its markers drawn at full strength.
    if (m_menuJustShown || locked())
        return;
    m_current = nullptr;
    if (m_panoView)
        m_panoView->SetSelectedPictures({});
    Repaint();
}

// Only ends a pending grab; the menu itself is opened from MousePressEvent.
void WHMaskEdit::ContextMenuEvent(QContextMenuEvent *)
{
    m_grabbedPoint = m_grabbedPicture = -1;
    SetCursor(QCursor(Qt::ArrowCursor));
}

void WHMaskEdit::PostPaintEvent(WLPaintEvent *e)
{
    const ProfilerSection timing("WHMaskEdit::PostPaintEvent");
    QPainter *p = e->GetPainter();
    if (!p || !m_pano)
        return;
    p->save();
    std::set<int> visible;
    {
        // Only picture numbers are kept from the locked section, so the lock is released before
        // any drawing. Items numbered beyond the layer count are left out, and their markers with
        // them.
        QVector<LayerDef> *layers = nullptr;
        m_pano->Lock(nullptr, &layers);
        const int count = layers ? layers->size() : 0;
        for (WHMaskItem *item : m_items)
            if (item->picture < count)
                visible.insert(item->picture);
        m_pano->Unlock();
    }
    const int current = m_current ? m_current->picture : -1;
    const QVector<MaskData> markers = m_pano->GetMaskPoints();
    // The size of the first pixmap centres all eight. At a width of 21 the left edge is shifted by
    // (21 - 1) / 2 = 10, which puts the middle pixel on the marker.
    const QRectF r = ZuiPixmapRect(m_pixmaps[0]);
    const int w = int(r.width()), h = int(r.height());
    auto place = [&](const QPointF &imagePos) {
        const QPointF c = ImageToWidget(imagePos);
        return QPoint(int(c.x()) - (w - 1) / 2, int(c.y()) - (h - 1) / 2);
    };
    // A type outside 1 to 3 is treated as 0, which keeps the array lookups below in range.
    auto typeOf = [](const MaskData &m) { return m.type >= 1 && m.type <= 3 ? int(m.type) : 0; };
    const int full[4] = {0, 1, 4, 5}, faded[4] = {2, 3, 6, 7};
    // Markers of the current picture are collected and drawn after the loop, so they lie above the
    // faded ones of other pictures.
    QVector<QPoint> ownByType[4];
    for (int i = 0; i < markers.size(); ++i) {
        const MaskData &m = markers[i];
        if (i == m_grabbedPoint || !visible.count(m.image))
            continue;
        const QPoint at = place(QPointF(m.x, m.y));
        if (m.image == current)
            ownByType[typeOf(m)].append(at);
        else
            p->drawPixmap(at, m_pixmaps[faded[typeOf(m)]]);
    }
    for (int t = 0; t < 4; ++t)
        for (const QPoint &at : ownByType[t])
            p->drawPixmap(at, m_pixmaps[full[t]]);
    // The held marker was skipped above and is drawn last, at the pointer; its stored position
    // changes only on release. The index is checked against the list because that list is fetched
    // anew for each paint.
    if (m_grabbedPoint >= 0 && m_grabbedPoint < markers.size()) {
        QWidget *inner = GetViewWidget();
        const QPointF pointer = inner ? QPointF(inner->mapFromGlobal(QCursor::pos())) : QPointF();
        p->drawPixmap(place(WidgetToImage(pointer)), m_pixmaps[full[typeOf(markers[m_grabbedPoint])]]);
    }
    if (m_panoView)
        m_panoView->SetSelectionOpacity(m_quickPreview && m_quickPreview->IsEnabled() ? 0.7f : 1.0f);
    p->restore();
}

// Compares position by position, so the same markers in another order count as different. The
// tolerance of 1e-12 absorbs no more than tiny rounding differences.
bool WHMaskEdit::SameMarkers(const QVector<MaskData> &a, const QVector<MaskData> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].image != b[i].image || a[i].type != b[i].type || std::abs(a[i].x - b[i].x) > 1e-12 ||
            std::abs(a[i].y - b[i].y) > 1e-12)
            return false;
    return true;
}

void WHMaskEdit::OnEnableTriggered(bool b)
{
    if (b) {
        if (QWidget *w = GetViewWidget())
            w->setFocus(Qt::OtherFocusReason);
        // Baseline for isDirty, taken anew each time the tool is enabled.
        if (m_pano)
            m_saved = m_pano->GetMaskPoints();
    } else {
        // Must come before the panel is unlocked below, since locked() reads the panel's state.
        if (locked() && m_panoView)
            m_panoView->SetSelectedPictures({});
        if (m_panel)
            m_panel->setLocked(false);
        if (m_panoView)
            m_panoView->SetSelectionOpacity(1.0f);
    }
    Repaint();
}

// The meaning of index depends on the function passed: a marker index for RemoveMaskPoint, a
// picture number for the others, with -1 from the commands that cover all pictures. Resetting
// m_menuJustShown lets the next left press place a marker, as the menu has already been closed by
// the choice.
void WHMaskEdit::removeMarkers(void (Pano::*remove)(int), int index)
{
    m_menuJustShown = false;
    if (m_pano)
        (m_pano->*remove)(index);
}

void WHMaskEdit::OnRemoveCurrentPoint() { removeMarkers(&Pano::RemoveMaskPoint, m_menuPoint); }
// qOverload selects the version taking an int; the bare name of an overloaded function would not
// say which one to pass.
void WHMaskEdit::OnRemoveAllPoints() { removeMarkers(qOverload<int>(&Pano::RemoveAllMaskPoints), -1); }
void WHMaskEdit::OnRemoveAllGreenPoints() { removeMarkers(qOverload<int>(&Pano::RemoveAllKeepMaskPoints), -1); }
void WHMaskEdit::OnRemoveAllRedPoints() { removeMarkers(qOverload<int>(&Pano::RemoveAllRemoveMaskPoints), -1); }
void WHMaskEdit::OnRemoveCurrentPoints()
{
    removeMarkers(qOverload<int>(&Pano::RemoveAllMaskPoints), m_menuPicture);
}
void WHMaskEdit::OnRemoveCurrentGreenPoints()
{
    removeMarkers(qOverload<int>(&Pano::RemoveAllKeepMaskPoints), m_menuPicture);
}
void WHMaskEdit::OnRemoveCurrentRedPoints()
{
    removeMarkers(qOverload<int>(&Pano::RemoveAllRemoveMaskPoints), m_menuPicture);
}

void WHMaskEdit::OnApply()
{
    if (!m_pano)
        return;
    m_pano->MaskValidation();
    // Read back after the validation, so isDirty compares against the markers as they stand once
    // applied.
    m_saved = m_pano->GetMaskPoints();
}

void WHMaskEdit::OnCancel()
{
    // Goes back through the Pano's history and does not write m_saved back. With 4 entries in the
    // list, the argument is 3.
    if (m_pano)
        m_pano->HistoryUndo(m_pano->GetHistoryList().size() - 1);
}

// Computed on demand from the Pano's present markers, so moving a marker away and exactly back
// leaves nothing to validate.
bool WHMaskEdit::isDirty() { return m_pano && !SameMarkers(m_pano->GetMaskPoints(), m_saved); }

void WHMaskEdit::dirtyValidation(int type)
{
    if (type == 0)
        OnApply();
    else
        OnCancel();
}
