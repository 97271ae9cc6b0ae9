#pragma once
// The "Render" dialog: one panorama's final render settings above Render,
// Cancel and Apply. Render checks, commits and queues the panorama; Apply
// checks and commits; Cancel keeps nothing.
#include <QDialog>

class QDialogButtonBox;
class QVBoxLayout;
class RenderPanoLink;
class UIFinalRenderSettings;

class UIRender_2 : public QDialog
{
    Q_OBJECT
public:
    explicit UIRender_2(QWidget *parent = nullptr);
    ~UIRender_2() override;

    void SetPano(RenderPanoLink *pano);
    UIFinalRenderSettings *settingsWidget() const { return m_settings; }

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
    RenderPanoLink *m_pano = nullptr;
    UIFinalRenderSettings *m_settings = nullptr;
};
