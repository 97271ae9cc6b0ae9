#pragma once
// Stand-in of the centre point layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"
#include <QPointF>

class WHPointOfView : public EditorToolLayer
{
    Q_OBJECT
public:
    WHPointOfView(QWidget *view) : EditorToolLayer(view, tr("Center point"), QStringLiteral("UI:tool_center.png"))
    {
        m_vanishingPoint = new QAction(tr("Vanishing point"), this);
        m_vanishingPoint->setCheckable(true);
    }

    QAction *GetVanishingPointAction() const { return m_vanishingPoint; }
    void SetCenter(const QPointF &centre) { m_centre = centre; }
    QPointF Center() const { return m_centre; }

private:
    QAction *m_vanishingPoint = nullptr;
    QPointF m_centre;
};
