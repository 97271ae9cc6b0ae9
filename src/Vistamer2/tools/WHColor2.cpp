/*
 * Shows a numbered marker for each item added to the tool and turns mouse, wheel and key events
 * into picture selection and colour-anchor commands. Events update the hovered item and the shared
 * SelectionManager, and the resulting picture list is passed to the panorama view as its
 * highlight. The anchor actions combine a base type with the panel's extra flags and hand the
 * result to the Pano. Painting reads the display mode and the common anchor type afresh, then
 * draws unselected, selected and hovered markers in that order. The tool owns its items, and the
 * hovered pointer refers to one of them, so both have to be cleared together.
 */
#include "Vistamer2/tools/WHColor2.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/tools/UIColorPopup.h"
#include "Vistamer2/tools/UIColorSettings.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "Zui/Zui.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

std::vector<int> toVector(const QList<int> &pictures) { return std::vector<int>(pictures.begin(), pictures.end()); }

} // namespace

WHColor2::WHColor2(QWidget *view, SelectionManager *selection)
    : EditorToolLayer(view, tr("Anchors"), QStringLiteral("UI:ancre_edit_on.png")), m_selection(selection),
      m_panoView(qobject_cast<WPano5 *>(view))
{
    const QString icon = QStringLiteral("UI:ancre_edit_on.png");
    m_enableAction->setToolTip(tr("Edit color anchor"));
    m_enableAction->setStatusTip(tr("Edit color anchor"));
    buildWhatsThis(m_enableAction,
                   tr("Enable / disable colour anchor editing mode<br/>This allows you to change the anchor type of "
                      "each individual image : the wide range of options available supports fine tuning of the "
                      "color balance in panoramas."),
                   icon, QString(), m_enableAction->toolTip());

    m_popup = new UIColorPopup(view);
    m_markerSelected = ZuiLoadPixmap(QStringLiteral("UI:spot_sel.png"), 255);
    m_marker = ZuiLoadPixmap(QStringLiteral("UI:spot.png"), 255);
    m_markerFaded = ZuiLoadPixmap(QStringLiteral("UI:spot.png"), 100);
    // The keys are the bits of an anchor type, so a type's icons are found by testing its bits; 0,
    // with no bit set, is the reference picture.
    const struct
    {
        int key;
        const char *file;
    } icons[] = {{0, "UI:optimcolor_none.png"},     {1, "UI:optimcolor_gamma.png"},
                 {2, "UI:optimcolor_exposure.png"}, {4, "UI:optimcolor_color.png"},
                 {8, "UI:optimcolor_vignetting.png"}, {16, "UI:optimcolor_gradient.png"}};
    for (const auto &i : icons)
        m_icons.insert(i.key, ZuiLoadPixmap(QLatin1String(i.file), 255));

    // QT_TR_NOOP only marks the texts for translation; tr() looks them up in the loop below. The
    // slots are given by name and resolved at run time, so a renamed slot still compiles but its
    // connection fails. The array size is written out: removing a row without lowering it leaves a
    // row of nulls for the loop.
    const struct
    {
        const char *text;
        const char *icon;
        const char *tip; // null: the text
        const char *slot;
    } actions[13] = {
        {QT_TR_NOOP("Reference image"), "UI:optimcolor_none.png", QT_TR_NOOP("Set this image as the reference image"),
         SLOT(OnAnchorHardTriggered())},
        {QT_TR_NOOP("Adjust gamma"), "UI:optimcolor_gamma.png", nullptr, SLOT(OnAnchorGammaTriggered())},
        {QT_TR_NOOP("Adjust exposure"), "UI:optimcolor_exposure.png", nullptr, SLOT(OnAnchorExposureTriggered())},
        {QT_TR_NOOP("Adjust gamma and exposure"), "UI:optimcolor_gamma_exposure.png", nullptr,
         SLOT(OnAnchorGammaExposureTriggered())},
        {QT_TR_NOOP("Adjust gamma and color tone"), "UI:optimcolor_gamma_color.png", nullptr,
         SLOT(OnAnchorGammaColorTriggered())},
        {QT_TR_NOOP("Adjust exposure and color tone"), "UI:optimcolor_exposure_color.png", nullptr,
         SLOT(OnAnchorExposureColorTriggered())},
        {QT_TR_NOOP("Adjust gamma, exposure and color tone"), "UI:optimcolor_gamma_exposure_color.png", nullptr,
         SLOT(OnAnchorGammaExposureColorTriggered())},
        {QT_TR_NOOP("Adjust all: Gamma"), "UI:optimcolor_gamma.png", QT_TR_NOOP("Adjust gamma on every image"),
         SLOT(OnAllAnchorGammaTriggered())},
        {QT_TR_NOOP("Adjust all: Exposure"), "UI:optimcolor_exposure.png",
         QT_TR_NOOP("Adjust exposure on every image"), SLOT(OnAllAnchorExposureTriggered())},
        {QT_TR_NOOP("Adjust all: Gamma and Exposure"), "UI:optimcolor_gamma_exposure.png",
         QT_TR_NOOP("Adjust gamma and exposure on every image"), SLOT(OnAllAnchorGammaExposureTriggered())},
        {QT_TR_NOOP("Adjust all: Gamma and color tone"), "UI:optimcolor_gamma_color.png",
         QT_TR_NOOP("Adjust gamma and color tone on every image"), SLOT(OnAllAnchorGammaColorTriggered())},
        {QT_TR_NOOP("Adjust all: Exposure and color tone"), "UI:optimcolor_exposure_color.png",
         QT_TR_NOOP("Adjust exposure and color tone on every image"), SLOT(OnAllAnchorExposureColorTriggered())},
        {QT_TR_NOOP("Adjust all: Gamma, exposure and color tone"), "UI:optimcolor_gamma_exposure_color.png",
         QT_TR_NOOP("Adjust gamma, exposure and color tone on every image"),
         SLOT(OnAllAnchorGammaExposureColorTriggered())}};
    for (const auto &a : actions) {
        auto *action = new QAction(QIcon(QLatin1String(a.icon)), tr(a.text), this);
        const QString tip = a.tip ? tr(a.tip) : action->text();
        action->setToolTip(tip);
        action->setStatusTip(tip);
        connect(action, SIGNAL(triggered()), this, a.slot);
        m_anchorActions.append(action);
    }

    // Key presses are taken from the parent through eventFilter().
    if (QObject *p = parent())
        p->installEventFilter(this);

    // The panel replaces the base's placeholder before anyone has shown it.
    delete m_toolWidget.data();
    m_panel = new UIColorSettings(m_selection);
    // Both pointers refer to the same widget. m_panel becomes null if the panel is destroyed
    // elsewhere, which is why its users test it first.
    m_toolWidget = m_panel.data();
    // The display mode is read while painting, so a change shows only after the view has been
    // repainted.
    if (m_view)
        connect(m_panel, &UIColorSettings::displayModeChanged, m_view, QOverload<>::of(&QWidget::update));
    // These two keep m_popupOpen up to date, which stops LeaveEvent() from dropping the hovered
    // item while the menu is open.
    connect(m_popup, &QMenu::aboutToShow, this, &WHColor2::OnContextMenuAboutToShowTriggered);
    connect(m_popup, &QMenu::aboutToHide, this, &WHColor2::OnContextMenuAboutToHideTriggered);
}

WHColor2::~WHColor2()
{
    ClearItems();
    // The popup may already have been destroyed; its QPointer is then null and the delete does
    // nothing.
    delete m_popup.data();
}

QWidget *WHColor2::GetToolWidget() { return m_panel; }

// While the panel loads the panorama's values, m_binding makes setSelectedType() and setAllType()
// return early, so filling the controls cannot write anchor types back. The markers are not
// rebuilt here; that goes through ClearItems() and AddItem().
void WHColor2::SetPano(Pano *pano)
{
    m_pano = pano;
    m_binding = true;
    if (m_panel)
        m_panel->SetPano(pano);
    m_binding = false;
}

void WHColor2::ClearItems()
{
    // Dropped first because it points at one of the items about to be deleted.
    m_hovered = nullptr;
    qDeleteAll(m_items);
    m_items.clear();
    m_byPicture.clear();
}

// Takes ownership: ClearItems() deletes the item. A second item for the same picture replaces the
// first in the lookup by picture, but both stay in the list that is drawn and searched by
// rectangle.
void WHColor2::AddItem(WHColorItem2 *item)
{
    m_byPicture.insert(item->picture, item);
    m_items.append(item);
    Repaint();
}

// Without a panorama the icon is the one for mode 0.
void WHColor2::UpdateModeIcon()
{
    const int mode = m_pano ? m_pano->ColorCorrectionGetMode() : 0;
    m_enableAction->setIcon(QIcon(mode == 2   ? QStringLiteral("UI:color_hdr.png")
                                  : mode == 1 ? QStringLiteral("UI:color_auto.png")
                                              : QStringLiteral("UI:color_disabled.png")));
    if (m_panel)
        m_panel->Refresh();
}

// --- Anchor commands --------------------------------------------------------

void WHColor2::setSelectedType(int base)
{
    if (!m_pano || m_binding)
        return;
    const QList<int> pictures = m_selection ? m_selection->selectedImages() : QList<int>();
    m_pano->ColorCorrectionSetAnchorType(toVector(pictures), base + (m_panel ? m_panel->getAnchorExtraFlags() : 0));
}

void WHColor2::setAllType(int base)
{
    if (!m_pano || m_binding)
        return;
    m_pano->ColorCorrectionSetAllAnchorsType(base + (m_panel ? m_panel->getAnchorExtraFlags() : 0));
}

// The numbers are sums of 1 for gamma, 2 for exposure and 4 for colour tone, so 5 is gamma with
// colour tone and 7 is the three together. 0 marks a reference picture and is offered for the
// selection only.
void WHColor2::OnAnchorHardTriggered() { setSelectedType(0); }
void WHColor2::OnAnchorGammaTriggered() { setSelectedType(1); }
void WHColor2::OnAnchorExposureTriggered() { setSelectedType(2); }
void WHColor2::OnAnchorGammaExposureTriggered() { setSelectedType(3); }
void WHColor2::OnAnchorGammaColorTriggered() { setSelectedType(5); }
void WHColor2::OnAnchorExposureColorTriggered() { setSelectedType(6); }
void WHColor2::OnAnchorGammaExposureColorTriggered() { setSelectedType(7); }
void WHColor2::OnAllAnchorGammaTriggered() { setAllType(1); }
void WHColor2::OnAllAnchorExposureTriggered() { setAllType(2); }
void WHColor2::OnAllAnchorGammaExposureTriggered() { setAllType(3); }
void WHColor2::OnAllAnchorGammaColorTriggered() { setAllType(5); }
void WHColor2::OnAllAnchorExposureColorTriggered() { setAllType(6); }
void WHColor2::OnAllAnchorGammaExposureColorTriggered() { setAllType(7); }

// --- Finding and selecting items --------------------------------------------

QPoint WHColor2::widgetPoint(const WHColorItem2 *item) const
{
    const QPointF w = ImageToWidget(QPointF(item->position));
    return QPoint(int(w.x()), int(w.y()));
}

// Follows the order in which the panorama reports the pictures at that point, which decides the
// item PickItem() falls back on. Pictures without a marker are skipped.
QList<WHColorItem2 *> WHColor2::ItemsAtPoint(const QPointF &imagePoint) const
{
    QList<WHColorItem2 *> out;
    if (!m_pano)
        return out;
    for (int i : m_pano->GetPictureIndexesAtCoordinates(int(imagePoint.x()), int(imagePoint.y())))
        if (WHColorItem2 *item = m_byPicture.value(i, nullptr))
            out.append(item);
    return out;
}

QList<WHColorItem2 *> WHColor2::ItemsUnderMarker(const QPointF &imagePoint) const
{
    const float zoom = GetZoom();
    // Half the side in image pixels of a square that measures 24 pixels on screen: at zoom 0.25 it
    // is 48. A zoom of 0 or less counts as 1, which avoids a division by zero.
    const double half = 12.0 / (zoom > 0 ? double(zoom) : 1.0);
    QList<WHColorItem2 *> out;
    for (WHColorItem2 *item : ItemsAtPoint(imagePoint)) {
        const QRectF square(item->position.x() - half, item->position.y() - half, 2 * half, 2 * half);
        if (square.contains(imagePoint))
            out.append(item);
    }
    return out;
}

QList<WHColorItem2 *> WHColor2::ItemsInRect(const QRectF &widgetRect) const
{
    // A band dragged up or to the left has a negative width or height, and normalizing makes
    // contains() work for it. Only the marker's centre is tested, so a marker that merely touches
    // the rectangle is left out.
    const QRectF r = WidgetToImage(widgetRect).normalized();
    QList<WHColorItem2 *> out;
    for (WHColorItem2 *item : m_items)
        if (r.contains(QPointF(item->position)))
            out.append(item);
    return out;
}

// Candidates are the pictures lying at the point, wherever their markers are, so hovering works
// across a picture's area while PickItem() needs its marker. Mouse moves pass step 0, the wheel 1
// or -1.
WHColorItem2 *WHColor2::HoverItem(const QPointF &imagePoint, WHColorItem2 *previous, int step) const
{
    return stepThroughItems(ItemsAtPoint(imagePoint), previous, step);
}

// A click beside the markers clears the selection unless Ctrl is held, and the hovered item stays.
// Ctrl toggles the item. Without Ctrl, an item that is already selected keeps the whole selection,
// so a context menu opened on it still applies to the group; an unselected one replaces the
// selection.
WHColorItem2 *WHColor2::PickItem(const QPointF &imagePoint, Qt::KeyboardModifiers modifiers)
{
    const QList<WHColorItem2 *> items = ItemsUnderMarker(imagePoint);
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (items.isEmpty()) {
        if (!ctrl)
            ClearSelection();
        return m_hovered;
    }
    // Where markers overlap, the hovered one wins, so the wheel can choose which of them a click
    // takes.
    WHColorItem2 *result = items.contains(m_hovered) ? m_hovered : items.first();
    if (!m_selection)
        return result;
    if (ctrl) {
        m_selection->select(result->picture, !m_selection->isSelected(result->picture), shift);
    } else {
        if (!m_selection->isSelected(result->picture))
            ClearSelection();
        m_selection->select(result->picture, true, shift);
    }
    return result;
}

// Deselects picture by picture, and only those that have a marker here, because the selection is
// shared with the rest of the editor.
void WHColor2::ClearSelection()
{
    if (m_selection)
        for (WHColorItem2 *item : m_items)
            m_selection->select(item->picture, false, false);
    setHighlight(QList<int>());
}

void WHColor2::setHighlight(const QList<int> &pictures)
{
    if (m_panoView)
        m_panoView->SetSelectedPictures(pictures);
}

void WHColor2::refreshHighlight()
{
    QList<int> pictures;
    if (m_hovered) {
        if (m_selection)
            pictures = m_selection->selectedImages();
        // Moves the hovered picture to the end without listing it twice: selection 2, 5, 7 with 5
        // hovered gives 2, 7, 5. With nothing hovered the list stays empty, even if pictures are
        // selected.
        pictures.removeAll(m_hovered->picture);
        pictures.append(m_hovered->picture);
    }
    setHighlight(pictures);
}

// --- Events -----------------------------------------------------------------

bool WHColor2::eventFilter(QObject *watched, QEvent *e)
{
    // The filter stays installed while the tool is off, hence the IsEnabled() test. Returning
    // false lets the parent handle the key as well.
    if (e->type() == QEvent::KeyPress && watched == parent() && IsEnabled())
        KeyPressEvent(static_cast<QKeyEvent *>(e));
    return false;
}

void WHColor2::MousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_hovered = PickItem(WidgetToImage(QPointF(e->pos())), e->modifiers());
    refreshHighlight();
    // Kept in widget coordinates, unlike the point used for picking; ItemsInRect() converts the
    // finished band.
    m_bandStart = QPointF(e->pos());
}

void WHColor2::MouseMoveEvent(QMouseEvent *e)
{
    m_hovered = HoverItem(WidgetToImage(QPointF(e->pos())), m_hovered, 0);
    refreshHighlight();
    // A start of (-1,-1) means that no band is being drawn. The press sets a real start and the
    // release puts (-1,-1) back.
    if (std::fabs(m_bandStart.x() + 1) > 1e-12 || std::fabs(m_bandStart.y() + 1) > 1e-12)
        m_rubberBand = QRectF(m_bandStart.x(), m_bandStart.y(), e->pos().x() - m_bandStart.x(),
                              e->pos().y() - m_bandStart.y());
}

void WHColor2::MouseReleaseEvent(QMouseEvent *e)
{
    // A press and release without movement leaves the band empty, so the selection made by the
    // press stands. After a drag, Ctrl toggles the items inside the band; otherwise they replace
    // the selection.
    if (m_rubberBand.width() != 0 || m_rubberBand.height() != 0) {
        const QList<WHColorItem2 *> inside = ItemsInRect(m_rubberBand);
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        if (!ctrl)
            ClearSelection();
        if (m_selection)
            for (WHColorItem2 *item : inside)
                m_selection->select(item->picture, ctrl ? !m_selection->isSelected(item->picture) : true, shift);
    }
    m_rubberBand = QRectF();
    m_bandStart = QPointF(-1, -1);
    Repaint();
}

void WHColor2::WheelEvent(QWheelEvent *e)
{
    if (e->modifiers() != Qt::NoModifier)
        return;
    const QPointF position = e->position();
    const QPoint p(int(position.x()), int(position.y()));
    // Scrolling down steps back through the pictures stacked at this point, anything else steps
    // forward.
    m_hovered = HoverItem(WidgetToImage(QPointF(p)), m_hovered, e->angleDelta().y() < 0 ? -1 : 1);
    refreshHighlight();
    // Leaves the event unaccepted so that it can still be handled elsewhere.
    e->ignore();
}

void WHColor2::LeaveEvent(QEvent *)
{
    if (m_popupOpen)
        return;
    m_hovered = nullptr;
    setHighlight(QList<int>());
    Repaint();
}

void WHColor2::KeyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_panel)
        m_panel->clickOptimize();
}

void WHColor2::ContextMenuEvent(QContextMenuEvent *e)
{
    if (!m_pano || m_pano->ColorCorrectionGetMode() == 0)
        return;
    // With Ctrl, picking would toggle the marker under the pointer, so the menu opens on the
    // selection as it is.
    if (!(e->modifiers() & Qt::ControlModifier)) {
        m_hovered = PickItem(WidgetToImage(QPointF(e->pos())), e->modifiers());
        refreshHighlight();
    }
    if (!m_popup)
        return;
    // Has to come before popup(), which shows the menu and returns without waiting for a choice.
    m_popup->SetSelection(m_pano, m_selection ? m_selection->selectedImages() : QList<int>());
    m_popup->popup(e->globalPos());
}

void WHColor2::OnEnableTriggered(bool enabled)
{
    if (!enabled) {
        if (m_selection)
            for (WHColorItem2 *item : m_items)
                m_selection->select(item->picture, false, false);
        setHighlight(QList<int>());
    }
    Repaint();
}

// --- Drawing ----------------------------------------------------------------

QVector<int> WHColor2::AnchorIconKeys(int type, int mode, int commonBase, int commonExtras)
{
    const int base = type & 7;
    const int extras = type - base;
    QVector<int> keys;
    if (mode == 0 || (mode == 1 && base == 0) || (mode == 2 && base != commonBase)) {
        if (base == 0)
            keys.append(0);
        else
            for (int bit : {1, 2, 4})
                if (base & bit)
                    keys.append(bit);
    }
    if (mode == 0 || (mode == 2 && extras != 0 && extras != commonExtras))
        for (int bit : {8, 16})
            if (extras & bit)
                keys.append(bit);
    return keys;
}

QVector<QRect> WHColor2::AnchorIconRects(int count, int cx, int cy)
{
    QVector<QRect> rects;
    // Three icons are split 2 and 1, four 2 and 2, five 3 and 2. Five is the most that can be
    // queued: three base bits and two extras.
    const int first = count == 1 ? 1 : count == 5 ? 3 : 2;
    auto row = [&](int n, int top) {
        // Keeps a row centred on the same axis whatever its length: one icon starts at cx - 7,
        // three at cx - 23, cx - 7 and cx + 9. A count of 0 adds no rectangle.
        const int left = cx - 7 - 8 * (n - 1);
        for (int k = 0; k < n; ++k)
            rects.append(QRect(left + 16 * k, top, 16, 16));
    };
    row(qMin(first, count), cy + 9);
    if (count > first)
        row(count - first, cy + 25);
    return rects;
}

void WHColor2::drawNumber(QPainter &p, const WHColorItem2 *item, const QRect &square) const
{
    // Picture indexes start at 0, the numbers shown at 1.
    p.drawText(square, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(item->picture + 1));
}

// Relies on the display mode and common type that PostPaintEvent() stores before drawing. The
// reference icon has its own place above the marker; the others are queued first because their
// positions depend on how many there are.
void WHColor2::drawAnchorIcons(QPainter &p, const WHColorItem2 *item) const
{
    const QPoint centre = widgetPoint(item);
    const QVector<int> keys = AnchorIconKeys(item->colorType, m_displayMode, m_commonBase, m_commonExtras);
    QVector<int> queued;
    for (int key : keys) {
        if (key == 0)
            p.drawPixmap(ReferenceIconRect(centre.x(), centre.y()), m_icons.value(0));
        else
            queued.append(key);
    }
    const QVector<QRect> rects = AnchorIconRects(queued.size(), centre.x(), centre.y());
    for (int k = 0; k < queued.size(); ++k)
        p.drawPixmap(rects[k], m_icons.value(queued[k]));
}

void WHColor2::PostPaintEvent(WLPaintEvent *e)
{
    if (!m_pano || m_pano->ColorCorrectionGetMode() == 0)
        return;
    QPainter *painter = e->GetPainter();
    QWidget *w = GetViewWidget();
    if (!painter || !w)
        return;
    QPainter &p = *painter;
    p.save();
    // The numbers are drawn with the painter's pen: black, whatever the view left in it.
    p.setPen(Qt::black);
    const QList<WHColorItem2 *> visible = ItemsInRect(QRectF(0, 0, w->width(), w->height()));

    if (m_rubberBand.width() != 0 || m_rubberBand.height() != 0) {
        // A dark copy shifted by one pixel sets the blue band off from the picture. The pen then
        // goes back to black for the numbers.
        p.setPen(QColor(64, 64, 64));
        p.drawRect(m_rubberBand.translated(1, 1));
        p.setPen(QColor(30, 144, 255));
        p.drawRect(m_rubberBand);
        p.setPen(Qt::black);
    }

    const int common = m_pano->ColorCorrectionGetAnchorType(std::vector<int>());
    m_commonBase = common & 7;
    m_commonExtras = common - m_commonBase;
    m_displayMode = m_panel ? m_panel->displayMode() : 0;

    QFont font(QStringLiteral("Arial"), 8, 75, false);
    p.setFont(font);

    // Later groups cover earlier ones, so selected markers lie above unselected ones and the
    // hovered marker, left out of both lists, comes out on top.
    QList<WHColorItem2 *> unselected, selected;
    for (WHColorItem2 *item : visible) {
        if (item == m_hovered)
            continue;
        (m_selection && m_selection->isSelected(item->picture) ? selected : unselected).append(item);
    }
    for (WHColorItem2 *item : unselected) {
        const QPoint c = widgetPoint(item);
        const QRect square = MarkerRect(c.x(), c.y());
        // Display mode 3 hides the markers and numbers of unselected pictures only. In the other
        // modes they fade while some item is hovered.
        if (m_displayMode != 3) {
            p.drawPixmap(square.topLeft(), m_hovered ? m_markerFaded : m_marker);
            drawNumber(p, item, square);
        }
        drawAnchorIcons(p, item);
    }
    for (WHColorItem2 *item : selected) {
        const QPoint c = widgetPoint(item);
        const QRect square = MarkerRect(c.x(), c.y());
        p.drawPixmap(square, m_markerSelected);
        drawNumber(p, item, square);
        drawAnchorIcons(p, item);
    }
    // A picture can be hovered while its marker's centre lies outside the widget; the marker is
    // then not drawn.
    if (m_hovered && visible.contains(m_hovered)) {
        const QPoint c = widgetPoint(m_hovered);
        const QRect square = MarkerRect(c.x(), c.y());
        const bool isSel = m_selection && m_selection->isSelected(m_hovered->picture);
        p.drawPixmap(square, isSel ? m_markerSelected : m_marker);
        drawNumber(p, m_hovered, square);
        drawAnchorIcons(p, m_hovered);
    }
    p.restore();
}
