#pragma once
// The automatic-levels settings page of the levels panel: the algorithm and
// the shares of the darkest and brightest values clipped, previewed live on
// the panorama; OK hands them to the panel, Cancel puts back the levels the
// panorama had when the page opened.
#include "ui_UILevelSettings.h"

#include <QWidget>
#include <array>

class Pano;

class UILevelSettings : public QWidget, public Ui::UILevelSettingsClass
{
    Q_OBJECT
public:
    UILevelSettings(Pano *pano, int *contrastMode, float *whiteClip, float *blackClip, QWidget *parent = nullptr);

public slots:
    bool OnOK();
    bool OnCancel();
    bool OnRestoreDefault();
    void OnBlackValueChanged(double val);
    void OnWhiteValueChanged(double val);
    void OnEMContrastToggle(bool checked);
    void OnEPCContrastToggle(bool checked);

private:
    void preview();

    int *m_contrastMode;
    float *m_whiteClip;
    float *m_blackClip;
    Pano *m_pano;
    std::array<float, 12> m_openingLevels{};
};
