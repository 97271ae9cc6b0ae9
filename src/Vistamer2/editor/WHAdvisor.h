#pragma once
// Stand-in of the advisor layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class WHAdvisor : public EditorToolLayer
{
    Q_OBJECT
public:
    WHAdvisor(QWidget *view) : EditorToolLayer(view, tr("Advisor"), QStringLiteral("UI:tool_advisor.png")) {}

signals:
    void ControlPointCommand(QString cmd);
};
