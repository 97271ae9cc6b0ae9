#pragma once
// Stand-in of the yaw, pitch and roll layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class WHYawPitchRoll : public EditorToolLayer
{
    Q_OBJECT
public:
    WHYawPitchRoll(QWidget *view) : EditorToolLayer(view, tr("Yaw Pitch Roll"), QStringLiteral("UI:tool_ypr.png")) {}
};
