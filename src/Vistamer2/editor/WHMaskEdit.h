#pragma once
// Stand-in of the mask marker layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"
#include "Vistamer2/editor/ToolItems.h"
class WHQuickPreview;

class WHMaskEdit : public EditorToolLayer
{
    Q_OBJECT
public:
    WHMaskEdit(QWidget *view, WHQuickPreview *) : EditorToolLayer(view, tr("Mask"), QStringLiteral("UI:tool_mask.png")) {}

    void ClearItems()
    {
        qDeleteAll(m_items);
        m_items.clear();
    }
    // Takes ownership of the item.
    void AddItem(WHMaskEditItem *item) { m_items.append(item); }
    const QList<WHMaskEditItem *> &Items() const { return m_items; }
    ~WHMaskEdit() override { ClearItems(); }

    void RememberCurrentItem() {}
    void RestoreCurrentItem() {}

private:
    QList<WHMaskEditItem *> m_items;
};
