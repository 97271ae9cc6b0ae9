#pragma once
// Stand-in of the move-pictures layer (mode 1 "Move images mode", mode 0
// "Images mode"): the enable action, panel, binding and items the editor
// window uses.
#include "Vistamer2/editor/EditorToolLayer.h"
#include "Vistamer2/editor/ToolItems.h"

class SelectionManager;

class WHMovePicture : public EditorToolLayer, public EditorItemList<MovePictureItem>
{
    Q_OBJECT
public:
    WHMovePicture(QWidget *view, SelectionManager *, int mode)
        : EditorToolLayer(view, mode == 1 ? tr("Move images mode") : tr("Images mode"),
                          QStringLiteral("UI:tool_move.png")),
          m_mode(mode)
    {
    }
    void verifyCurrentIndex() {}
    void SetSelectedPictures(const QList<int> &pictures) { selectedPictures = pictures; }
    int Mode() const { return m_mode; }
    QList<int> selectedPictures;

signals:
    void clearQuickPreview();

private:
    int m_mode;
};
