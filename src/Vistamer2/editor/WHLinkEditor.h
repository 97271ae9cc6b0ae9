#pragma once
// Stand-in of the link editor layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class WHLinkEditor : public EditorToolLayer
{
    Q_OBJECT
public:
    WHLinkEditor(QWidget *view) : EditorToolLayer(view, tr("Links"), QStringLiteral("UI:tool_link.png")) {}

public slots:
    void OnLinkActivated(const QString &cmd) { commands.append(cmd); }
    void OnSetViewpointEstimationToManual() {}

public:
    QStringList commands;
};
