#pragma once
// Stand-in of the rectangular crop layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class WHRectangularCrop : public EditorToolLayer
{
    Q_OBJECT
public:
    WHRectangularCrop(QWidget *view) : EditorToolLayer(view, tr("Crop"), QStringLiteral("UI:tool_crop.png"))
    {
        m_stateTag = 0x43525031;
    }
};
