#pragma once
// Stand-in of the advisor layer inside the editor window (the layer itself is
// tools/WHAdvisor): the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class AdvisorToolStandIn : public EditorToolLayer
{
    Q_OBJECT
public:
    AdvisorToolStandIn(QWidget *view) : EditorToolLayer(view, tr("Advisor"), QStringLiteral("UI:tool_advisor.png")) {}

signals:
    void ControlPointCommand(QString cmd);
};
