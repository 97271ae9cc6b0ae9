/*
 * Builds the panel as a vertical layout with one label repeating the action's text; the checkable
 * action is the panel's child and dies with it.
 */
#include "Vistamer2/editor/EditorToolPanel.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

EditorToolPanel::EditorToolPanel(QWidget *parent, const QString &actionText, const QString &icon)
    : QWidget(parent), m_toolAction(new QAction(QIcon(icon), actionText, this))
{
    m_toolAction->setCheckable(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(actionText, this));
}
