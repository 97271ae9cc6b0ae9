#pragma once
// The control points of one picture pair on one of the two picture views of
// the control-point editor: item i here and item i on the partner layer are
// the same point. Area mode selects by click and rubber band (the bands of
// both views bound the automatic point search); manual mode drags points,
// nudges the current one with the arrows and places a new point "N", with a
// loupe that follows the point and the partner view following along.
#include "Vistamer2/views/WLayer.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPen>
#include <QPointF>
#include <QString>

class WLCtrlPointItem
{
public:
    float error = -1.0f;
    int tag = 0;
    bool selected = false;
    double x = 0, y = 0; // picture coordinates of the host view
    QColor colour;
    QString label;
};
Q_DECLARE_METATYPE(WLCtrlPointItem *)

class WLCtrlPoint : public WLayer
{
    Q_OBJECT
public:
    enum State { ManualIdle = 1, ItemPressed = 2, MovingItem = 3, PlacingNew = 4, AreaIdle = 6, AreaPressed = 7,
                 AreaDragging = 8 };

    explicit WLCtrlPoint(WImage5 *view);
    ~WLCtrlPoint() override;

    void AddItem(WLCtrlPointItem *item);
    const QList<WLCtrlPointItem *> &GetItems() const { return m_items; }
    void ClearItems();
    void SetPartner(WLCtrlPoint *partner) { m_partner = partner; }
    WLCtrlPointItem *GetCurrentItem() const { return m_current; }
    WLCtrlPointItem *GetPendingItem() const { return m_pending; }
    void SetCurrentItem(int index);
    void SetMode(int mode);
    int Mode() const { return m_mode; }
    int GetState() const { return m_state; }
    void SelectAll();
    void SelectItems(const QList<int> &indexes, bool toggle);
    QList<int> GetSelectedItems() const;
    QRectF GetRubberBand() const;
    void ClearRubberBand();
    WLCtrlPointItem *ItemAt(const QPointF &widgetPoint) const;
    bool LoupeShown() const { return m_loupeShown; }
    QPointF LoupePoint() const { return m_loupePoint; }
    QPoint LoupeOffset() const { return m_loupeOffset; }

    // The loupe's offset from its point (m, t) in a view of vw x vh widget
    // pixels: left and above near the right and bottom edges, right and
    // below near the left and top, the previous offset in between.
    static QPoint PlaceLoupe(int m, int t, int vw, int vh, QPoint previous);

    void PostPaintEvent(WLPaintEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    void EnterEvent(QEvent *e) override;
    void LeaveEvent(QEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;
    void FocusInEvent(QFocusEvent *e) override;
    void FocusOutEvent(QFocusEvent *e) override;

signals:
    void SelectionChanged();
    void RubberBandChanged();
    void CtrlPointAdded();
    void CtrlPointMoved(WLCtrlPointItem *item);

public slots:
    void SetCursorPos(QPoint global);

private:
    QRectF labelBox(const WLCtrlPointItem *item) const;
    QRectF pointBox(const WLCtrlPointItem *item) const;
    QSize pictureSize() const;
    QPointF clampToPicture(QPointF p) const;
    bool insidePicture(const QPointF &p) const;
    void selectAtPoint(const QPointF &widgetPoint, bool ctrl);
    void selectInRect(bool ctrl);
    void makeCurrent(WLCtrlPointItem *item);
    void showLoupe(const QPointF &p);
    void hideLoupe();
    // The partner shows the paired point (same index) and makes it current.
    void followOnPartner(WLCtrlPointItem *item);
    void reanchor();
    void moveCurrentTo(const QPointF &picturePoint, bool fine);
    void drawItem(QPainter *p, const WLCtrlPointItem *item, bool testInside);
    void drawLoupe(QPainter *p);

    QList<WLCtrlPointItem *> m_items;
    WLCtrlPoint *m_partner = nullptr;
    int m_mode = 0;
    int m_state = AreaIdle;
    double m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
    WLCtrlPointItem *m_current = nullptr;
    WLCtrlPointItem *m_pending = nullptr;
    WLCtrlPointItem m_saved;
    QPointF m_pressPos, m_lastMouse, m_dragOrigin;
    bool m_loupeShown = false;
    QPointF m_loupePoint;
    QPoint m_loupeOffset{16, 16};
    QImage m_snapshot;
    QPen m_blackPen{Qt::black, 1}, m_yellowPen{Qt::yellow, 1}, m_whitePen{Qt::white, 1};
};
