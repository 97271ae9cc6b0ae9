#pragma once
// Stand-in of the colour anchor layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"
#include "Vistamer2/editor/ToolItems.h"
class SelectionManager;

class WHColor2 : public EditorToolLayer, public EditorItemList<WHColorItem2>
{
    Q_OBJECT
public:
    WHColor2(QWidget *view, SelectionManager *)
        : EditorToolLayer(view, tr("Color anchors"), QStringLiteral("UI:tool_color.png"))
    {
    }

    void UpdateModeIcon() {}
};
