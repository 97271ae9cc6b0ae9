#pragma once
// The quick preview panel: the panorama's blending settings, and in fusion
// mode its exposure-weighting curve, edited live (each change reaches the
// panorama at once so the preview follows); Apply records one history step,
// Cancel returns the panorama to the history's current entry.
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZImage/colour/ExposureWeighting.h"
#include "ui_UIQuickPreviewSettings.h"

#include <QWidget>

class Pano;
class QAction;

class UIQuickPreviewSettings : public QWidget, public Ui::UIQuickPreviewSettingsClass
{
    Q_OBJECT
public:
    explicit UIQuickPreviewSettings(QWidget *parent = nullptr);
    ~UIQuickPreviewSettings() override;

    QAction *toolAction() const { return m_toolAction; }
    void SetPano(Pano *pano);
    void setFusionMode(bool fusion);
    bool fusionMode() const { return !groupBoxExposureWeights->isHidden(); }
    // The values isDirty compares against.
    void storeCurrentValues();

public slots:
    bool isDirty();
    void dirtyValidation(int type);

protected slots:
    void OnPanoUpdated();

private slots:
    void onBlendingValuesChanged();
    void onExposureValuesChanged();
    void on_toolButtonApply_clicked();
    void on_toolButtonCancel_clicked();

private:
    QAction *m_toolAction;
    Pano *m_pano = nullptr;
    ExposureWeighting m_storedWeighting;
    RenderPresetDatas m_stored;
};
