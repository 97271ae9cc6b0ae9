#pragma once
// Stand-in of the quick preview panel (blend mode, and fusion mode for the
// exposure weights): its tool action, binding, modes and pending-edits
// protocol.
#include "Vistamer2/editor/EditorToolPanel.h"

class UIQuickPreviewSettings : public EditorToolPanel
{
    Q_OBJECT
public:
    explicit UIQuickPreviewSettings(QWidget *parent)
        : EditorToolPanel(parent, tr("Blending"), QStringLiteral("UI:quick_preview.png"))
    {
        setObjectName(QStringLiteral("UIQuickPreviewSettings"));
    }
    void setFusionMode(bool fusion)
    {
        m_fusion = fusion;
        m_toolAction->setText(fusion ? tr("Fusion") : tr("Blending"));
    }
    bool fusionMode() const { return m_fusion; }
    void storeCurrentValues() {}

private:
    bool m_fusion = false;
};
