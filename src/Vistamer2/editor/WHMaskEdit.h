#pragma once
// Stand-in of the mask marker layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"
#include "Vistamer2/editor/ToolItems.h"
class WHQuickPreview;

class WHMaskEdit : public EditorToolLayer, public EditorItemList<WHMaskEditItem>
{
    Q_OBJECT
public:
    WHMaskEdit(QWidget *view, WHQuickPreview *) : EditorToolLayer(view, tr("Mask"), QStringLiteral("UI:tool_mask.png"))
    {
    }

    void RememberCurrentItem() {}
    void RestoreCurrentItem() {}
};
