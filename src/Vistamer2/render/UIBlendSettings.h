#pragma once
// The blending box: four presets over the seven blending fields of a
// render preset record, an "Advanced settings" expander with the individual
// controls, and a disabled "Custom" button checked when no preset matches.
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

class UIBlendSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit UIBlendSettings(QWidget *parent = nullptr);
    ~UIBlendSettings() override;

    // Shows the seven blending fields; emits nothing.
    void setValues(const PanoDatas *datas);
    // Writes the seven fields from the controls (hidden ones too). A stored
    // blend or cutting code the list does not hold is written back as it was
    // loaded.
    void getValues(PanoDatas *datas) const;
    // Compact form: the individual controls only, no presets, no expander.
    void showAdvancedSettings();

    // The four presets, in the order checkPreset tests them.
    static RenderPresetDatas presetSimple();
    static RenderPresetDatas presetAntiGhost();
    static RenderPresetDatas presetExposureFusion();
    static RenderPresetDatas presetHdrOutput();

    bool m_advancedVisible = false;

    QVBoxLayout *verticalLayout = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QRadioButton *radioButtonSimple = nullptr;
    QRadioButton *radioButtonSmartblend = nullptr;
    QRadioButton *radioButtonBracket = nullptr;
    QRadioButton *radioButtonBracketHDR = nullptr;
    QRadioButton *radioButtonCustom = nullptr;
    QLabel *labelSimple = nullptr;
    QLabel *labelSmartblend = nullptr;
    QLabel *labelBracket = nullptr;
    QLabel *labelBracketHDR = nullptr;
    QLabel *labelCustom = nullptr;
    QHBoxLayout *horizontalLayout_1 = nullptr;
    QPushButton *m_pbAdvancedSetting = nullptr;
    QFrame *line = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QLabel *labelBlending = nullptr;
    QComboBox *comboBoxBlendMode = nullptr;
    QGridLayout *gridLayout_4 = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *labelMultiBand1 = nullptr;
    QLabel *labelMultiBand2 = nullptr;
    QLabel *labelMultiBand3 = nullptr;
    QLabel *labelMultiBand = nullptr;
    QSlider *horizontalSliderMultiBand = nullptr;
    QSpinBox *spinBoxMultiBand = nullptr;
    QLabel *labelCutting = nullptr;
    QComboBox *comboBoxCutting = nullptr;
    QGridLayout *gridLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *labelGraphcut1 = nullptr;
    QLabel *labelGraphcut2 = nullptr;
    QLabel *labelGraphcut3 = nullptr;
    QSlider *horizontalSliderGhostFocal = nullptr;
    QLabel *labelWeighting = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QCheckBox *checkBoxDiamondWeighting = nullptr;
    QCheckBox *checkBoxExposureWeighting = nullptr;
    QCheckBox *checkBoxHdrGhost = nullptr;

signals:
    void blendModeChanged();
    void valuesChanged();

protected slots:
    void on_comboBoxBlendMode_currentIndexChanged(int index);
    void setPreset(RenderPresetDatas preset);
    bool isPreseted(RenderPresetDatas preset);
    void checkPreset();
    void on_radioButtonSimple_pressed();
    void on_radioButtonBracket_pressed();
    void on_radioButtonSmartblend_pressed();
    void on_radioButtonBracketHDR_pressed();
    void on_m_pbAdvancedSetting_pressed();
    void setMulibandOption(bool visible);
    void setGraphcutOption(bool visible);
    void on_horizontalSliderMultiBand_valueChanged(int value);
    void on_checkBoxDiamondWeighting_stateChanged(int state);
    void on_checkBoxExposureWeighting_stateChanged(int state);
    void on_comboBoxCutting_currentIndexChanged(int index);
    void on_horizontalSliderGhostFocal_valueChanged(int value);
    void on_checkBoxHdrGhost_stateChanged(int state);

private:
    void setAdvancedVisible(bool shown);
    void setIndividualVisible(bool visible);
    QList<QWidget *> individualControls() const;
    QList<QWidget *> multibandControls() const;
    QList<QWidget *> graphcutControls() const;

    int m_loadedBlend = 2;
    int m_loadedCut = 1;
};
