#pragma once
// Stand-in of the vertical and horizontal line layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class WHVerticalLine : public EditorToolLayer
{
    Q_OBJECT
public:
    WHVerticalLine(QWidget *view) : EditorToolLayer(view, tr("Vertical lines"), QStringLiteral("UI:tool_vertical.png"))
    {
        m_stateTag = 0x564c4e31;
    }

    void UpdateProjection(int projection) { m_projection = projection; }
    void SetProjection(int projection) { UpdateProjection(projection); }
    int Projection() const { return m_projection; }

private:
    int m_projection = -1;
};
