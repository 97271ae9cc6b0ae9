#pragma once
// Stand-in of the colour anchor layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"
#include "Vistamer2/editor/ToolItems.h"
class SelectionManager;

class WHColor2 : public EditorToolLayer
{
    Q_OBJECT
public:
    WHColor2(QWidget *view, SelectionManager *) : EditorToolLayer(view, tr("Color anchors"), QStringLiteral("UI:tool_color.png")) {}

    void ClearItems()
    {
        qDeleteAll(m_items);
        m_items.clear();
    }
    // Takes ownership of the item.
    void AddItem(WHColorItem2 *item) { m_items.append(item); }
    const QList<WHColorItem2 *> &Items() const { return m_items; }
    ~WHColor2() override { ClearItems(); }

    void UpdateModeIcon() {}

private:
    QList<WHColorItem2 *> m_items;
};
