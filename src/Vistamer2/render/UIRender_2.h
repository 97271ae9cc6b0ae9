#pragma once
// The "Render" dialog: one panorama's final render settings above Render,
// Cancel and Apply. Render checks, commits and queues the panorama; Apply
// checks and commits; Cancel keeps nothing.
#include "Vistamer2/views/WDialog.h"

#include <Qt>
#include <memory>

namespace Ui {
class UIRenderClass_2;
}
class Pano;
class PanoRenderLink;
class QDialogButtonBox;
class QVBoxLayout;
class RenderPanoLink;
class UIFinalRenderSettings;

class UIRender_2 : public WDialog
{
    Q_OBJECT
public:
    explicit UIRender_2(QWidget *parent = nullptr);
    ~UIRender_2() override;

    // Binds the dialog before it is shown; a live panorama controller, or any
    // other holder of a definition.
    void SetPano(Pano *pano);
    void SetPano(RenderPanoLink *pano);
    UIFinalRenderSettings *settingsWidget() const { return m_settings; }

    // The panorama card's render button: with Control held the panorama is
    // queued at once with its stored settings; otherwise a temporary dialog
    // over `mainWindow` is bound to it, run and deleted. Returns the dialog's
    // result (Accepted when queued directly).
    static int RenderFromCard(QWidget *mainWindow, Pano *pano, Qt::KeyboardModifiers modifiers);
    static int RenderFromCard(QWidget *mainWindow, RenderPanoLink *pano, Qt::KeyboardModifiers modifiers);
    // Queues the bound definition under its lock.
    static void QueueRender(RenderPanoLink *pano);

    QVBoxLayout *vboxLayout = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;

protected slots:
    void OnCancel();
    void OnApply();
    void OnRender();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::unique_ptr<Ui::UIRenderClass_2> m_ui;
    std::unique_ptr<PanoRenderLink> m_ownLink;
    RenderPanoLink *m_pano = nullptr;
    UIFinalRenderSettings *m_settings = nullptr;
};
