/*
 * Keeps a tool window and its checkable action in step in both directions. Triggering the action
 * runs OnShowHide, while show, hide, title and icon events of the window are copied back to the
 * action. Escape and a closing parent both call close, whose event triggers the action in turn.
 */
#include "Zui/ZuiWidgetTool.h"

#include "Zui/Zui.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>

ZuiWidgetTool::ZuiWidgetTool(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    m_action = new QAction(windowIcon(), windowTitle(), this);
    m_action->setCheckable(true);
    connect(m_action, &QAction::triggered, this, &ZuiWidgetTool::OnShowHide);
    if (parent)
        parent->installEventFilter(this);
}

ZuiWidgetTool::~ZuiWidgetTool() = default;

void ZuiWidgetTool::OnShowHide(bool b) { ZuiShowHideWindow(this, b); }

bool ZuiWidgetTool::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // setChecked does not emit triggered, so this does not call OnShowHide again.
        m_action->setChecked(true);
        break;
    case QEvent::Hide:
        if (!isMinimized())
            m_action->setChecked(false);
        break;
    case QEvent::Close:
        // The trigger unchecks the action before it calls OnShowHide(false), so a close from
        // within finds it unchecked and does not repeat this.
        if (m_action->isChecked())
            m_action->activate(QAction::Trigger);
        break;
    case QEvent::WindowTitleChange:
        m_action->setText(windowTitle());
        break;
    case QEvent::WindowIconChange:
        m_action->setIcon(windowIcon());
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ZuiWidgetTool::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Close)
        close();
    return QWidget::eventFilter(watched, event);
}

void ZuiWidgetTool::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}
