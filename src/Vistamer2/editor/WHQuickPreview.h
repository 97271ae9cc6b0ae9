#pragma once
// Stand-in of the quick blended preview layer: the enable action, panel and binding the editor
// window uses; its drawing and editing come with the tool itself.
#include "Vistamer2/editor/EditorToolLayer.h"

class WHQuickPreview : public EditorToolLayer
{
    Q_OBJECT
public:
    WHQuickPreview(QWidget *view) : EditorToolLayer(view, tr("Quick preview"), QStringLiteral("UI:quick_preview.png"))
    {
    }

    void SetMaskEditActive(bool active) { maskEditActive = active; }
    bool maskEditActive = false;

public slots:
    void clearPreview() { ++clearCount; }

signals:
    void startComputing();
    void endComputing();

public:
    int clearCount = 0;
};
