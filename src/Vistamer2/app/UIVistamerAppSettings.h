#pragma once
// The "General" page of the settings dialog: scratch folders, the memory of
// the picture cache and the block pool with the limits they give, language,
// processor threads, online features, GPU processing, the editor's preview
// and texture options, and the theme.
//
// The page edits the application's settings record, the live kernel
// parameters and the panorama defaults; the GPU keys and the file-browser
// choice are written to the store at once. Most changes take effect at the
// next start; the theme at once. GUI thread only.
#include "Zui/ZuiWidgetSettings.h"

class PanoDatas;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;
class QGridLayout;
class SettingsDatas;
class SettingsManager;
class ZuiGroupBoxSettingsCpu;
class ZuiGroupBoxSettingsLanguages;
class ZuiGroupBoxSettingsOnlineFeatures;
class ZuiGroupBoxSettingsTempFolders;
class ZuiGroupBoxSettingsThemes;
struct KernelParameters;

namespace Ui {

class UIVistamerAppSettingsClass
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    ZuiGroupBoxSettingsTempFolders *groupBoxTempFolders = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label = nullptr; // caption of the pictures cache row (hidden)
    QLabel *m_lbMinCache = nullptr;
    QSlider *m_sliderCacheSize = nullptr;
    QLabel *m_lbMaxCache = nullptr;
    QSpinBox *m_spinCacheSize = nullptr;
    QLabel *label_3 = nullptr; // caption of the render cache row (hidden)
    QLabel *m_lbMinCacheZic = nullptr;
    QSlider *m_sliderCacheSizeZic = nullptr;
    QLabel *m_lbMaxCacheZic = nullptr;
    QSpinBox *m_spinCacheSizeZic = nullptr;
    QLabel *label_2 = nullptr;
    QComboBox *m_comboBoxCacheDivision = nullptr;
    QLabel *m_labelCacheSizeZic = nullptr;
    QLabel *m_lbDebugMem = nullptr;
    ZuiGroupBoxSettingsLanguages *groupBoxLanguages = nullptr;
    ZuiGroupBoxSettingsCpu *groupBoxCpu = nullptr;
    ZuiGroupBoxSettingsOnlineFeatures *groupBoxOnlineFeatures = nullptr;
    QGroupBox *groupBox_5 = nullptr;
    QCheckBox *m_cbOGLEnable = nullptr;
    QCheckBox *m_cbOGLCompatibilty = nullptr;
    QPushButton *m_pbOGLCheck = nullptr;
    QCheckBox *m_cbOGLFast = nullptr;
    QGroupBox *groupBoxPreview = nullptr;
    QLabel *m_labelSize = nullptr;
    QComboBox *m_comboBoxPreviewSize = nullptr;
    QLabel *m_labelTextureQuality = nullptr;
    QComboBox *m_comboBoxTextureScale = nullptr;
    QLabel *m_TextureCompressionLabel = nullptr;
    QComboBox *m_TextureCompressioncomboBox = nullptr;
    ZuiGroupBoxSettingsThemes *groupBoxThemes = nullptr;
    QLabel *m_lbRestart = nullptr;

    void setupUi(QWidget *page);
    void retranslateUi(QWidget *page);
};

} // namespace Ui

class UIVistamerAppSettings : public ZuiWidgetSettings, public Ui::UIVistamerAppSettingsClass
{
    Q_OBJECT
public:
    // Uses the application's settings object (appSettings()), which must exist.
    explicit UIVistamerAppSettings(QWidget *parent = nullptr);
    ~UIVistamerAppSettings() override;

    QDialogButtonBox::StandardButtons standardButtons() override;

    void SetValues(const SettingsDatas &settings, const KernelParameters &kernel, const PanoDatas &pano);
    void UpdateCacheInfo();

    // Item index mappings of the combo boxes.
    static int cacheDivisionIndex(int blockMB);
    static int cacheDivisionBlock(int index); // 0: automatic
    static int textureScaleIndex(int scaling);
    static int previewSizeIndex(int width);

public slots:
    bool accept() override;
    void restore() override;
    bool apply() override;

    void OnSliderCacheSize(int value);
    void OnSpinCacheSize(int value);
    void OnSliderCacheSizeZic(int value);
    void OnSpinCacheSizeZic(int value);
    void OnCacheDivisionCurrentIndexChanged(int index);
    void OnOGLEnablestateChanged(int state);
    void OnOGLCheck();

private:
    // The capability check of the process-wide OpenGL service; no service
    // counts as a failure, with its reason in `why`.
    static bool checkGpu(QString *why);
    void setGpuControlsEnabled(bool on, bool withFastEditor);

    SettingsManager *m_settings = nullptr;
};
