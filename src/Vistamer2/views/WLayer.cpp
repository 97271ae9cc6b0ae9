/*
 * Gives a tool layer its on/off action, its event dispatch and its access to the host view.
 * ProcessEvent sorts the events that the view passes on into virtual handlers, which are empty
 * here, so a tool overrides just those it needs. The checked state of the action is the only
 * record of being enabled, and coordinate calls are forwarded to the view.
 */
#include "Vistamer2/views/WLayer.h"

#include "Vistamer2/views/WImage5.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

WLayer::WLayer(WImage5 *view) : QObject(view), m_view(view)
{
    // Registration happens before the action exists, so IsEnabled and SetEnabled cannot be used on
    // the layer until the constructor has finished.
    if (m_view)
        m_view->AddLayer(this);
    m_enableAction = new QAction(this);
    m_enableAction->setCheckable(true);
    connect(m_enableAction, SIGNAL(triggered(bool)), this, SLOT(OnEnableTriggered(bool)));
}

WLayer::~WLayer() = default;

QWidget *WLayer::GetViewWidget() { return m_view ? m_view->ViewWidget() : nullptr; }

QAction *WLayer::GetAction() { return m_enableAction; }

bool WLayer::IsEnabled() { return m_enableAction->isChecked(); }

void WLayer::SetEnabled(bool b)
{
    // Triggering flips a checkable action, hence the comparison first. setChecked would change the
    // state too, but without the triggered signal that leads to OnEnableTriggered and a repaint.
    if (b != m_enableAction->isChecked())
        m_enableAction->activate(QAction::Trigger);
}

bool WLayer::FilterEvent(QObject *watched, QEvent *e) { return ProcessEvent(watched, e); }

bool WLayer::ProcessEvent(QObject *, QEvent *e)
{
    if (!IsEnabled())
        return false;
    switch (e->type()) {
    // The cast relies on the view handing over a WLPaintEvent under the type Paint; a plain
    // QPaintEvent has no painter to give.
    case QEvent::Paint: PostPaintEvent(static_cast<WLPaintEvent *>(e)); break;
    case QEvent::ContextMenu: ContextMenuEvent(static_cast<QContextMenuEvent *>(e)); break;
    case QEvent::KeyPress: KeyPressEvent(static_cast<QKeyEvent *>(e)); break;
    case QEvent::KeyRelease: KeyReleaseEvent(static_cast<QKeyEvent *>(e)); break;
    case QEvent::Enter: EnterEvent(e); break;
    case QEvent::Leave: LeaveEvent(e); break;
    case QEvent::MouseButtonDblClick: MouseDoubleClickEvent(static_cast<QMouseEvent *>(e)); break;
    case QEvent::MouseMove: MouseMoveEvent(static_cast<QMouseEvent *>(e)); break;
    case QEvent::MouseButtonPress: MousePressEvent(static_cast<QMouseEvent *>(e)); break;
    case QEvent::MouseButtonRelease: MouseReleaseEvent(static_cast<QMouseEvent *>(e)); break;
    case QEvent::Wheel: WheelEvent(static_cast<QWheelEvent *>(e)); break;
    case QEvent::FocusIn: FocusInEvent(static_cast<QFocusEvent *>(e)); break;
    case QEvent::FocusOut: FocusOutEvent(static_cast<QFocusEvent *>(e)); break;
    default: break;
    }
    // False whatever the handler did, so the event goes on to the layers after this one.
    return false;
}

void WLayer::Repaint()
{
    if (m_view)
        m_view->UpdateView();
}

QWidget *WLayer::GetToolWidget() { return nullptr; }
void WLayer::PostPaintEvent(WLPaintEvent *) {}
void WLayer::ContextMenuEvent(QContextMenuEvent *) {}
void WLayer::KeyPressEvent(QKeyEvent *) {}
void WLayer::KeyReleaseEvent(QKeyEvent *) {}
void WLayer::EnterEvent(QEvent *) {}
void WLayer::LeaveEvent(QEvent *) {}
void WLayer::MouseDoubleClickEvent(QMouseEvent *) {}
void WLayer::MouseMoveEvent(QMouseEvent *) {}
void WLayer::MousePressEvent(QMouseEvent *) {}
void WLayer::MouseReleaseEvent(QMouseEvent *) {}
void WLayer::WheelEvent(QWheelEvent *) {}
void WLayer::FocusInEvent(QFocusEvent *) {}
void WLayer::FocusOutEvent(QFocusEvent *) {}

void WLayer::OnEnableTriggered(bool) { Repaint(); }

QCursor WLayer::GetCursor() const { return m_view ? m_view->ViewWidget()->cursor() : QCursor(); }

// The cursor belongs to the view's inner widget, so all layers of a view share one and the last
// call wins.
void WLayer::SetCursor(const QCursor &cursor)
{
    if (m_view)
        m_view->ViewWidget()->setCursor(cursor);
}

bool WLayer::IsGpuEnabled() const { return m_view && WImage5::IsGpuEnabled(); }

QPointF WLayer::WidgetToImage(const QPointF &p) const { return m_view ? m_view->WidgetToImage(p) : p; }
QRectF WLayer::WidgetToImage(const QRectF &r) const { return m_view ? m_view->WidgetToImage(r) : r; }
QPointF WLayer::ImageToWidget(const QPointF &p) const { return m_view ? m_view->ImageToWidget(p) : p; }
QRectF WLayer::ImageToWidget(const QRectF &r) const { return m_view ? m_view->ImageToWidget(r) : r; }
float WLayer::GetZoom() const { return m_view ? m_view->GetZoom() : 1.0f; }
