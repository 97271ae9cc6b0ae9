#pragma once
// Base of every editor tool drawn over a picture view. The view routes its
// inner widget's events to its layers in creation order and, after drawing
// the picture, hands each a WLPaintEvent carrying its painter. A layer is
// switched on and off by its own checkable action; a disabled layer gets no
// event and no paint call. Layers never consume events.
#include <QCursor>
#include <QObject>
#include <QPaintEvent>
#include <QPointF>
#include <QRectF>

class QAction;
class QContextMenuEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;
class WImage5;

class WLPaintEvent : public QPaintEvent
{
public:
    WLPaintEvent(const QRect &rect, QPainter *painter) : QPaintEvent(rect), m_painter(painter) {}
    QPainter *GetPainter() const { return m_painter; }

private:
    QPainter *m_painter;
};

class WLayer : public QObject
{
    Q_OBJECT
public:
    explicit WLayer(WImage5 *view);
    ~WLayer() override;

    virtual QWidget *GetViewWidget();
    virtual QAction *GetAction();
    virtual bool IsEnabled();
    virtual void SetEnabled(bool b);
    // The editor window's names for the same state.
    bool isEnabled() { return IsEnabled(); }
    void setEnabled(bool b) { SetEnabled(b); }
    virtual bool FilterEvent(QObject *watched, QEvent *e);
    virtual bool ProcessEvent(QObject *watched, QEvent *e);
    virtual void Repaint();
    virtual QWidget *GetToolWidget();
    virtual void PostPaintEvent(WLPaintEvent *e);
    virtual void ContextMenuEvent(QContextMenuEvent *e);
    virtual void KeyPressEvent(QKeyEvent *e);
    virtual void KeyReleaseEvent(QKeyEvent *e);
    virtual void EnterEvent(QEvent *e);
    virtual void LeaveEvent(QEvent *e);
    virtual void MouseDoubleClickEvent(QMouseEvent *e);
    virtual void MouseMoveEvent(QMouseEvent *e);
    virtual void MousePressEvent(QMouseEvent *e);
    virtual void MouseReleaseEvent(QMouseEvent *e);
    virtual void WheelEvent(QWheelEvent *e);
    virtual void FocusInEvent(QFocusEvent *e);
    virtual void FocusOutEvent(QFocusEvent *e);

    // Through the host view; without one: a default cursor, nothing, false,
    // the argument unchanged, 1.0.
    QCursor GetCursor() const;
    void SetCursor(const QCursor &cursor);
    bool IsGpuEnabled() const;
    QPointF WidgetToImage(const QPointF &p) const;
    QRectF WidgetToImage(const QRectF &r) const;
    QPointF ImageToWidget(const QPointF &p) const;
    QRectF ImageToWidget(const QRectF &r) const;
    float GetZoom() const;

    WImage5 *HostView() const { return m_view; }

public slots:
    virtual void OnEnableTriggered(bool b);

protected:
    QAction *m_enableAction;
    WImage5 *m_view;
};
