#pragma once
// Stand-in of the colour levels panel: its tool action, binding, picker
// actions and pending-edits protocol.
#include "Vistamer2/editor/EditorToolPanel.h"

class UILevel : public EditorToolPanel
{
    Q_OBJECT
public:
    explicit UILevel(QWidget *parent) : EditorToolPanel(parent, tr("Levels"), QStringLiteral("UI:tool_levels.png"))
    {
        setObjectName(QStringLiteral("UILevel"));
    }
    void SetBlackPointAction(QAction *action) { blackPoint = action; }
    void SetWhitePointAction(QAction *action) { whitePoint = action; }
    QAction *blackPoint = nullptr;
    QAction *whitePoint = nullptr;
};
