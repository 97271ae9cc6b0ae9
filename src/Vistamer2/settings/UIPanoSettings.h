#pragma once
// The "Panorama" settings page: preferred projection, crop mode, colour
// correction by layer and its starting terms, and the layers editor's regroup
// mode of a PanoDatas record (the global or a group's defaults). Writes the
// record only in accept; a combo left on a stored value that no item stands
// for writes that value back unchanged.
#include "Zui/ZuiWidgetSettings.h"

class PanoDatas;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

class UIPanoSettings : public ZuiWidgetSettings
{
    Q_OBJECT
public:
    explicit UIPanoSettings(PanoDatas *record, QWidget *parent = nullptr);
    ~UIPanoSettings() override;

public slots:
    bool accept() override;
    bool reject() override;
    void restore() override;

public:
    QGroupBox *groupBox_2 = nullptr;
    QComboBox *m_cbPreferedProjection = nullptr;
    QComboBox *m_cbPreferedExtend = nullptr;
    QGroupBox *groupBox = nullptr;
    QCheckBox *m_cbColorByGroup = nullptr;
    QCheckBox *checkBoxGamma = nullptr, *checkBoxExposure = nullptr, *checkBoxColor = nullptr,
              *checkBoxVignetting = nullptr, *checkBoxGradient = nullptr;
    QLabel *labelGamma = nullptr, *labelExposure = nullptr, *labelColor = nullptr, *labelVignetting = nullptr,
           *labelGradient = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QComboBox *m_cbRegroupMode = nullptr;

private:
    void fill(const PanoDatas &values);
    // Gamma, Exposure, Color, Vignetting, Gradient: bits 0 to 4.
    QList<QCheckBox *> termBoxes() const;

    PanoDatas *m_datas = nullptr;
};
