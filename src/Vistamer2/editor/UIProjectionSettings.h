#pragma once
// Stand-in of the projection panel: its tool action, binding and
// pending-edits protocol.
#include "Vistamer2/editor/EditorToolPanel.h"

class UIProjectionSettings : public EditorToolPanel
{
    Q_OBJECT
public:
    UIProjectionSettings(QWidget *view, QWidget *parent)
        : EditorToolPanel(parent, tr("Projection"), QStringLiteral("UI:tool_projection.png")), m_view(view)
    {
        setObjectName(QStringLiteral("UIProjectionSettings"));
    }

signals:
    void clearQuickPreview();

private:
    QWidget *m_view;
};
