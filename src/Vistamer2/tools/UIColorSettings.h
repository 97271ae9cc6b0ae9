#pragma once
// The colour correction panel of the colour-anchor tool: the panorama's
// colour-correction mode, the anchor type of the selected pictures (every
// picture when none is selected), the exposure compensation over a histogram
// of the pictures' exposures, the over/under-exposure display, three options
// and the colour optimisation. Every change goes through the controller.
#include "Vistamer2/tools/AnchorBoxes.h"
#include "ui_UIColorSettings.h"

#include <QWidget>

class Pano;
class SelectionManager;

class UIColorSettings : public QWidget, public Ui::UIColorSettingsClass
{
    Q_OBJECT
public:
    explicit UIColorSettings(SelectionManager *selection, QWidget *parent = nullptr);
    ~UIColorSettings() override;

    void SetPano(Pano *pano);
    void Refresh();
    // Vignetting (8) and gradient (16) as the panel's boxes stand.
    int getAnchorExtraFlags() const;
    void clickOptimize();
    int displayMode() const { return comboBoxDisplayMode->currentIndex(); }

signals:
    void displayModeChanged();

public slots:
    void on_pushButtonOptimize_clicked();
    void on_checkBoxOptimizeByLayers_stateChanged(int state);
    void on_checkBoxLevelAfterUpdate_stateChanged(int state);
    void on_checkBoxOptimizeOnChange_stateChanged(int state);
    void on_toolButtonColorNone_clicked();
    void on_toolButtonColorLdr_clicked();
    void on_toolButtonColorHdr_clicked();
    void on_toolButtonApply_clicked();
    void on_toolButtonCancel_clicked();
    void onSelectionUpdated();
    void setAnchorType(int type);
    void setPanoAnchorType(int type);
    int getAnchorType();
    void on_comboBoxDisplayMode_currentIndexChanged(int index);
    void on_checkBoxNone_toggled(bool checked);
    void on_checkBoxGamma_toggled(bool checked);
    void on_checkBoxExposure_toggled(bool checked);
    void on_checkBoxColor_toggled(bool checked);
    void on_horizontalSliderExpoScaler_valueChanged(float value);
    void on_pushButtonExpoReset_released();
    void on_checkBoxShowOverExpo_stateChanged(int state);

private:
    AnchorBoxes boxes() const;
    void setMode(int mode);

    Pano *m_pano = nullptr;
    SelectionManager *m_selection;
};
