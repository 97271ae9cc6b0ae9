#pragma once
// The colour-anchor tool: one numbered marker per picture of the panorama
// view, with small icons showing what colour correction may change in the
// picture (nothing for a reference picture, or gamma, exposure and colour
// tone, plus vignetting and gradient). Markers are picked, Ctrl-toggled and
// rubber-band selected in the editor's shared picture selection; the context
// menu opens the anchor popup on the selection. Anchor types are written
// only through the panorama's controller.
#include "Vistamer2/tools/EditorToolLayer.h"
#include "Vistamer2/tools/UIColorPopup.h"
#include "Vistamer2/tools/UIColorSettings.h"
#include "Vistamer2/tools/ToolItems.h"

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QVector>

class SelectionManager;
class WPano5;

class WHColor2 : public EditorToolLayer
{
    Q_OBJECT
public:
    WHColor2(QWidget *view, SelectionManager *selection);
    ~WHColor2() override;

    void SetPano(Pano *pano) override;
    void ClearItems();
    void AddItem(WHColorItem2 *item);
    void UpdateModeIcon();

    QWidget *GetToolWidget() override;
    UIColorSettings *Panel() const { return m_panel; }
    UIColorPopup *Popup() const { return m_popup; }
    const QList<WHColorItem2 *> &Items() const { return m_items; }
    WHColorItem2 *HoveredItem() const { return m_hovered; }
    QRectF RubberBand() const { return m_rubberBand; }
    // The thirteen anchor actions, in the order of their slots below.
    const QVector<QAction *> &AnchorActions() const { return m_anchorActions; }

    QList<WHColorItem2 *> ItemsAtPoint(const QPointF &imagePoint) const;
    QList<WHColorItem2 *> ItemsUnderMarker(const QPointF &imagePoint) const;
    QList<WHColorItem2 *> ItemsInRect(const QRectF &widgetRect) const;
    WHColorItem2 *HoverItem(const QPointF &imagePoint, WHColorItem2 *previous, int step) const;
    WHColorItem2 *PickItem(const QPointF &imagePoint, Qt::KeyboardModifiers modifiers);
    void ClearSelection();

    // The icons (keys 0, 1, 2, 4, 8, 16) a marker of anchor type `type` shows
    // in display mode `mode`, given the type all pictures share
    // (`commonBase`, `commonExtras`), in drawing order.
    static QVector<int> AnchorIconKeys(int type, int mode, int commonBase, int commonExtras);
    // The 16 by 16 squares of `count` queued icons under the marker centred
    // on (cx, cy): a first row of one, two or three icons, the rest below.
    static QVector<QRect> AnchorIconRects(int count, int cx, int cy);
    // The 32 by 32 rectangle of the reference icon above the marker.
    static QRect ReferenceIconRect(int cx, int cy) { return QRect(cx - 7, cy - 39, 32, 32); }
    // The marker square around widget point (x, y).
    static QRect MarkerRect(int x, int y) { return QRect(QPoint(x - 15, y - 15), QPoint(x + 16, y + 16)); }

    void PostPaintEvent(WLPaintEvent *e) override;
    void ContextMenuEvent(QContextMenuEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    void LeaveEvent(QEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;
    void WheelEvent(QWheelEvent *e) override;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

public slots:
    void OnEnableTriggered(bool enabled) override;
    void OnAnchorHardTriggered();
    void OnAnchorGammaTriggered();
    void OnAnchorExposureTriggered();
    void OnAnchorGammaExposureTriggered();
    void OnAnchorGammaColorTriggered();
    void OnAnchorExposureColorTriggered();
    void OnAnchorGammaExposureColorTriggered();
    void OnAllAnchorGammaTriggered();
    void OnAllAnchorExposureTriggered();
    void OnAllAnchorGammaExposureTriggered();
    void OnAllAnchorGammaColorTriggered();
    void OnAllAnchorExposureColorTriggered();
    void OnAllAnchorGammaExposureColorTriggered();
    void OnContextMenuAboutToShowTriggered() { m_popupOpen = true; }
    void OnContextMenuAboutToHideTriggered() { m_popupOpen = false; }

private:
    void setSelectedType(int base);
    void setAllType(int base);
    void refreshHighlight();
    void setHighlight(const QList<int> &pictures);
    void drawNumber(QPainter &p, const WHColorItem2 *item, const QRect &square) const;
    void drawAnchorIcons(QPainter &p, const WHColorItem2 *item) const;
    QPoint widgetPoint(const WHColorItem2 *item) const;

    SelectionManager *m_selection;
    bool m_binding = false;
    bool m_popupOpen = false;
    WPano5 *m_panoView;
    QVector<QAction *> m_anchorActions;
    QMap<int, WHColorItem2 *> m_byPicture;
    QList<WHColorItem2 *> m_items;
    WHColorItem2 *m_hovered = nullptr;
    QPointF m_bandStart{-1, -1};
    QRectF m_rubberBand;
    QPixmap m_markerSelected, m_marker, m_markerFaded;
    QMap<int, QPixmap> m_icons;
    int m_commonBase = 0, m_commonExtras = 0, m_displayMode = 0;
    QPointer<UIColorSettings> m_panel; // the editor's dock takes it over
    QPointer<UIColorPopup> m_popup;
};
