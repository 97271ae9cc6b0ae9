#pragma once
// The "Images" page of the application settings: the EXIF fallback and forced
// values, the RAW decoding options (live import settings) and how imports are
// gathered into stacks (live kernel parameters).
#include "Zui/ZuiWidgetSettings.h"

class ImageImportSettings;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QSpinBox;
struct KernelParameters;

namespace Ui {
class UIImageGlobalSettingsClass
{
public:
    QCheckBox *m_cbExifMode1 = nullptr, *m_cbExifMode2 = nullptr;
    QDoubleSpinBox *m_sbFocal35mm = nullptr, *m_sbFocal35mmForced = nullptr;
    QComboBox *m_cbLensModel = nullptr, *m_cbLensModelForced = nullptr;
    QComboBox *m_cbHighlight = nullptr;
    QCheckBox *m_cbUseAutomaticBalance = nullptr, *m_cbUseCameraBalance = nullptr, *m_cbAutoBright = nullptr;
    QDoubleSpinBox *m_sbGamma = nullptr, *m_sbBrightness = nullptr, *m_sbRedScaling = nullptr, *m_sbBlueScaling = nullptr;
    QRadioButton *m_rbStackCreation0 = nullptr, *m_rbStackCreation1 = nullptr, *m_rbStackCreation2 = nullptr;
    QSpinBox *m_sbStackDepth = nullptr;
    void setupUi(QWidget *page);
};
} // namespace Ui

class UIImageGlobalSettings : public ZuiWidgetSettings, public Ui::UIImageGlobalSettingsClass
{
    Q_OBJECT
public:
    explicit UIImageGlobalSettings(QWidget *parent = nullptr);
    ~UIImageGlobalSettings() override;

    // Shows the records' values; nothing without an import settings record.
    void SetValues(const ImageImportSettings *import, const KernelParameters &kernel);

protected slots:
    bool accept() override;
    void restore() override;

private slots:
    void OnExifMode1(int state);
    void OnExifMode2(int state);
};
