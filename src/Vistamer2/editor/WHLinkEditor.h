#pragma once
// Stand-in of the link editor layer inside the editor window until the
// window's tools sit on the view's layer base: the enable action, panel and
// binding the editor window uses. The layer itself is tools/WHLinkEditor.
#include "Vistamer2/editor/EditorToolLayer.h"

class LinkEditorToolStandIn : public EditorToolLayer
{
    Q_OBJECT
public:
    LinkEditorToolStandIn(QWidget *view) : EditorToolLayer(view, tr("Links"), QStringLiteral("UI:tool_link.png")) {}

public slots:
    void OnLinkActivated(const QString &cmd) { commands.append(cmd); }
    void OnSetViewpointEstimationToManual() {}

public:
    QStringList commands;
};
