#pragma once
// Stand-in of the grid overlay layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class WHGrid : public EditorToolLayer
{
    Q_OBJECT
public:
    WHGrid(QWidget *view) : EditorToolLayer(view, tr("Grid"), QStringLiteral("UI:tool_grid.png"))
    {
        m_stateTag = 0x47524431;
    }
};
