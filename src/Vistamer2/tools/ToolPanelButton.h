#pragma once
// The tool buttons of the tools' panels: an action's button with a 24 x 24
// icon, raised only under the pointer and never taking the keyboard focus.
#include <QAction>
#include <QToolButton>

inline QToolButton *ToolPanelButton(QWidget *parent, QAction *action, const char *objectName)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(objectName));
    b->setDefaultAction(action);
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
