/*
 * Shows the general settings as a form and stores them again when the user applies. SetValues
 * fills the widgets from three sources, the settings, the kernel parameters and the panorama
 * defaults, and accept writes each choice back to where it belongs; restore calls SetValues with
 * default-built objects. Sliders and spin boxes are tied in pairs whose slots block each other's
 * signals, and changes to the cache widgets end in UpdateCacheInfo, which works out the limits
 * shown under them. The GPU check box has a slot that tests OpenGL and can take the tick back, so
 * code that sets it has to read it again.
 */
#include "Vistamer2/app/UIVistamerAppSettings.h"

#include "Vistamer2/app/AppEnvironment.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/settings/UIOGLSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZTranslations.h"
#include "Zui/Zui.h"
#include "Zui/ZuiGroupBoxSettingsCpu.h"
#include "Zui/ZuiGroupBoxSettingsLanguages.h"
#include "Zui/ZuiGroupBoxSettingsOnlineFeatures.h"
#include "Zui/ZuiGroupBoxSettingsTempFolders.h"
#include "Zui/ZuiGroupBoxSettingsThemes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The context given here has to be the one in the QT_TRANSLATE_NOOP calls below: that macro only
// marks a literal for extraction and yields it unchanged, and the lookup itself happens here.
QString formText(const char *text) { return QCoreApplication::translate("UIVistamerAppSettingsClass", text); }

// Keeps `target` at value / fromMax * toMax (single precision, truncated)
// without letting the change call back.
void follow(QAbstractSlider *slider, QSpinBox *spin, bool spinFollows, int value)
{
    // The blocked signals keep a typed number from being replaced. With a spin box maximum of
    // 8000, typing 2100 gives 2100 / 8000 * 100 = 26.25, so the slider goes to 26; if that change
    // called back, the spin box would be set to 2080.
    if (spinFollows) {
        const QSignalBlocker block(spin);
        spin->setValue(int(float(value) / float(slider->maximum()) * float(spin->maximum())));
    } else {
        const QSignalBlocker block(slider);
        slider->setValue(int(float(value) / float(spin->maximum()) * float(slider->maximum())));
    }
}

// A form widget with its object name.
template <class T> T *make(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void criticalBox(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

} // namespace

// Makes the widgets and puts them in their layouts without texts; retranslateUi, called last,
// fills those in, so it needs every widget and every combo box entry to exist by then.
void Ui::UIVistamerAppSettingsClass::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("UIVistamerAppSettingsClass"));
    page->resize(379, 624);
    verticalLayout = make<QVBoxLayout>(page, "verticalLayout");

    groupBoxTempFolders = make<ZuiGroupBoxSettingsTempFolders>(page, "groupBoxTempFolders");
    verticalLayout->addWidget(groupBoxTempFolders);

    groupBox_2 = make<QGroupBox>(page, "groupBox_2");
    gridLayout = make<QGridLayout>(groupBox_2, "gridLayout");
    auto makeSlider = [&](const char *name, int minimum) {
        auto *s = make<QSlider>(groupBox_2, name);
        s->setOrientation(Qt::Horizontal);
        // Both sliders end at 100, and OnSliderCacheSizeZic divides by that number directly. The
        // minimum of 10 for the picture cache matches the tenth of the measured memory that the
        // constructor gives the spin box as its minimum.
        s->setRange(minimum, 100);
        s->setTickPosition(QSlider::TicksAbove);
        s->setTickInterval(10);
        return s;
    };
    label = make<QLabel>(groupBox_2, "label");
    m_lbMinCache = make<QLabel>(groupBox_2, "m_lbMinCache");
    m_sliderCacheSize = makeSlider("m_sliderCacheSize", 10);
    m_lbMaxCache = make<QLabel>(groupBox_2, "m_lbMaxCache");
    m_spinCacheSize = make<QSpinBox>(groupBox_2, "m_spinCacheSize");
    label_3 = make<QLabel>(groupBox_2, "label_3");
    m_lbMinCacheZic = make<QLabel>(groupBox_2, "m_lbMinCacheZic");
    m_sliderCacheSizeZic = makeSlider("m_sliderCacheSizeZic", 0);
    m_lbMaxCacheZic = make<QLabel>(groupBox_2, "m_lbMaxCacheZic");
    m_spinCacheSizeZic = make<QSpinBox>(groupBox_2, "m_spinCacheSizeZic");
    label_2 = make<QLabel>(groupBox_2, "label_2");
    m_comboBoxCacheDivision = make<QComboBox>(groupBox_2, "m_comboBoxCacheDivision");
    m_labelCacheSizeZic = make<QLabel>(groupBox_2, "m_labelCacheSizeZic");
    m_lbDebugMem = make<QLabel>(groupBox_2, "m_lbDebugMem");
    gridLayout->addWidget(label, 0, 0);
    gridLayout->addWidget(m_lbMinCache, 0, 1);
    gridLayout->addWidget(m_sliderCacheSize, 0, 2);
    gridLayout->addWidget(m_lbMaxCache, 0, 3);
    gridLayout->addWidget(m_spinCacheSize, 0, 4);
    gridLayout->addWidget(label_3, 1, 0);
    gridLayout->addWidget(m_lbMinCacheZic, 1, 1);
    gridLayout->addWidget(m_sliderCacheSizeZic, 1, 2);
    gridLayout->addWidget(m_lbMaxCacheZic, 1, 3);
    gridLayout->addWidget(m_spinCacheSizeZic, 1, 4);
    gridLayout->addWidget(label_2, 2, 0, 1, 2);
    gridLayout->addWidget(m_comboBoxCacheDivision, 2, 2, 1, 3);
    gridLayout->addWidget(m_labelCacheSizeZic, 3, 0, 1, 5);
    gridLayout->addWidget(m_lbDebugMem, 4, 0, 1, 5);
    verticalLayout->addWidget(groupBox_2);

    groupBoxLanguages = make<ZuiGroupBoxSettingsLanguages>(page, "groupBoxLanguages");
    verticalLayout->addWidget(groupBoxLanguages);
    groupBoxCpu = make<ZuiGroupBoxSettingsCpu>(page, "groupBoxCpu");
    verticalLayout->addWidget(groupBoxCpu);
    groupBoxOnlineFeatures = make<ZuiGroupBoxSettingsOnlineFeatures>(page, "groupBoxOnlineFeatures");
    verticalLayout->addWidget(groupBoxOnlineFeatures);

    groupBox_5 = make<QGroupBox>(page, "groupBox_5");
    auto *gpuGrid = new QGridLayout(groupBox_5);
    gpuGrid->setObjectName(QStringLiteral("gridLayout_2"));
    m_cbOGLEnable = make<QCheckBox>(groupBox_5, "m_cbOGLEnable");
    m_cbOGLCompatibilty = make<QCheckBox>(groupBox_5, "m_cbOGLCompatibilty");
    m_pbOGLCheck = make<QPushButton>(groupBox_5, "m_pbOGLCheck");
    m_pbOGLCheck->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cbOGLFast = make<QCheckBox>(groupBox_5, "m_cbOGLFast");
    gpuGrid->addWidget(m_cbOGLEnable, 0, 0);
    gpuGrid->addWidget(m_cbOGLCompatibilty, 0, 1);
    gpuGrid->addWidget(m_pbOGLCheck, 0, 2);
    gpuGrid->addWidget(m_cbOGLFast, 1, 0);
    verticalLayout->addWidget(groupBox_5);

    groupBoxPreview = make<QGroupBox>(page, "groupBoxPreview");
    auto *previewGrid = new QGridLayout(groupBoxPreview);
    previewGrid->setObjectName(QStringLiteral("gridLayout_3"));
    m_labelSize = make<QLabel>(groupBoxPreview, "m_labelSize");
    m_comboBoxPreviewSize = make<QComboBox>(groupBoxPreview, "m_comboBoxPreviewSize");
    m_labelTextureQuality = make<QLabel>(groupBoxPreview, "m_labelTextureQuality");
    m_comboBoxTextureScale = make<QComboBox>(groupBoxPreview, "m_comboBoxTextureScale");
    m_TextureCompressionLabel = make<QLabel>(groupBoxPreview, "m_TextureCompressionLabel");
    m_TextureCompressioncomboBox = make<QComboBox>(groupBoxPreview, "m_TextureCompressioncomboBox");
    previewGrid->addWidget(m_labelSize, 0, 0);
    previewGrid->addWidget(m_comboBoxPreviewSize, 0, 1);
    previewGrid->addWidget(m_labelTextureQuality, 1, 0);
    previewGrid->addWidget(m_comboBoxTextureScale, 1, 1);
    previewGrid->addWidget(m_TextureCompressionLabel, 2, 0);
    previewGrid->addWidget(m_TextureCompressioncomboBox, 2, 1);
    verticalLayout->addWidget(groupBoxPreview);

    groupBoxThemes = make<ZuiGroupBoxSettingsThemes>(page, "groupBoxThemes");
    verticalLayout->addWidget(groupBoxThemes);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_lbRestart = make<QLabel>(page, "m_lbRestart");
    m_lbRestart->setFrameShape(QFrame::NoFrame);
    verticalLayout->addWidget(m_lbRestart);

    // The entries start empty because setItemText changes existing entries only. The counts 7, 3
    // and 2 have to stay equal to the number of texts retranslateUi sets, or a text is lost or an
    // entry stays blank.
    for (int i = 0; i < 7; ++i) {
        m_comboBoxCacheDivision->addItem(QString());
        m_comboBoxPreviewSize->addItem(QString());
    }
    for (int i = 0; i < 3; ++i)
        m_comboBoxTextureScale->addItem(QString());
    for (int i = 0; i < 2; ++i)
        m_TextureCompressioncomboBox->addItem(QString());

    QWidget::setTabOrder(m_sliderCacheSize, m_spinCacheSize);
    QWidget::setTabOrder(m_spinCacheSize, m_sliderCacheSizeZic);
    QWidget::setTabOrder(m_sliderCacheSizeZic, m_spinCacheSizeZic);
    retranslateUi(page);
}

void Ui::UIVistamerAppSettingsClass::retranslateUi(QWidget *page)
{
    page->setWindowTitle(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "General")));
    groupBox_2->setTitle(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Memory used * ")));
    label->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Pictures cache size:")));
    m_lbMinCache->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "0")));
    m_lbMaxCache->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "100")));
    m_spinCacheSize->setSuffix(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "MB")));
    label_3->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Render cache size:")));
    m_spinCacheSizeZic->setSuffix(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "MB")));
    label_2->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Cache division")));
    // The position in these lists is the stored meaning, so they can't be reordered alone. Entry 5
    // of the first is "16 MB", and cacheDivisionBlock(5) gives 1 << 4 = 16; entry 2 of the second
    // is 1600 wide, and accept stores 800 + 400 * 2 = 1600.
    const char *divisions[] = {"Auto", "1 MB", "2 MB", "4 MB", "8 MB", "16 MB", "32 MB"};
    const char *previews[] = {"800x400", "1200x600", "1600x800 ", "2000x1000", "2400x1200", "2800x1400", "3200x1600"};
    for (int i = 0; i < 7; ++i) {
        m_comboBoxCacheDivision->setItemText(i, formText(divisions[i]));
        m_comboBoxPreviewSize->setItemText(i, formText(previews[i]));
    }
    groupBox_5->setTitle(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "GPU processing *")));
    m_cbOGLEnable->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Enable")));
    m_cbOGLCompatibilty->setText(
        formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Compatibility (old graphic card)")));
    m_pbOGLCheck->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Check")));
    m_cbOGLFast->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Fast editor")));
    groupBoxPreview->setTitle(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Editor preview")));
    m_labelSize->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Size:")));
    m_labelTextureQuality->setText(formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Texture quality: ")));
    // Entry i stands for a scaling of 1 << i, as accept stores it: full is 1, half is 2, low is 4.
    const char *scales[] = {"full", "half", "low"};
    for (int i = 0; i < 3; ++i)
        m_comboBoxTextureScale->setItemText(i, formText(scales[i]));
    m_TextureCompressionLabel->setText(
        formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "Texture compression:")));
    m_TextureCompressioncomboBox->setItemText(0, formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "disabled")));
    m_TextureCompressioncomboBox->setItemText(1, formText(QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "enabled")));
    m_lbRestart->setText(formText(
        QT_TRANSLATE_NOOP("UIVistamerAppSettingsClass", "* You need to restart %1 for the changes to take effect.")));
}

// Fills the form in a fixed order: widgets first, then the ranges, then the connections, and the
// values last. It throws before any widget is made when there are no application settings, so the
// other methods can use m_settings without a test.
UIVistamerAppSettings::UIVistamerAppSettings(QWidget *parent) : ZuiWidgetSettings(parent), m_settings(appSettings())
{
    if (!m_settings)
        throw ZException(QStringLiteral("The application settings are not available."), ZLOC("UIVistamerAppSettings", 1));
    setupUi(this);
    // The star refers to the restart note at the foot of the page. The memory and GPU boxes carry
    // it in their own titles already, and these three get it here, once setupUi has run.
    for (QGroupBox *box : {static_cast<QGroupBox *>(groupBoxTempFolders), static_cast<QGroupBox *>(groupBoxLanguages),
                           static_cast<QGroupBox *>(groupBoxCpu)})
        box->setTitle(box->title() + QStringLiteral(" *"));
    // retranslateUi leaves %1 in this text, and the product title fills it here. The leading :: is
    // needed because inside the class the plain name finds QWidget::windowTitle(), which takes no
    // arguments.
    m_lbRestart->setText(m_lbRestart->text().arg(::windowTitle(true, true)));
    label->hide();
    // The whole row of the render cache is hidden, yet its widgets exist and stay connected below,
    // so its two slots must keep working.
    for (QWidget *w : {static_cast<QWidget *>(label_3), static_cast<QWidget *>(m_lbMinCacheZic),
                       static_cast<QWidget *>(m_sliderCacheSizeZic), static_cast<QWidget *>(m_lbMaxCacheZic),
                       static_cast<QWidget *>(m_spinCacheSizeZic)})
        w->hide();

    // The measured size is in bytes and the spin box counts in MB. With 8589934592 bytes measured,
    // the tenth is 858993459, so the range runs from 819 to 8192. The slider's minimum leads to
    // the same lower end: 10 / 100 * 8192 is 819.2, cut to 819.
    const qint64 measured = m_settings->cacheMaxFreeMeasured;
    const qint64 tenth = qint64(double(measured) * 0.1);
    m_spinCacheSize->setRange(int(tenth / (1 << 20)), int(measured / (1 << 20)));
    m_lbMaxCache->setText(ZSystemInfo::sizeText(uint64_t(measured)));
    m_lbMinCache->setText(ZSystemInfo::sizeText(uint64_t(tenth)));
    m_lbDebugMem->setText(ZSystemInfo::sizeText(ZSystemInfo::totalMemoryGB()) + QStringLiteral(" ") +
                          tr("memory detected") + QStringLiteral(", ") + ZSystemInfo::sizeText(uint64_t(measured)) +
                          QStringLiteral(" ") + tr("free"));

    groupBoxLanguages->SetLanguages(QStringLiteral(":Translation"), QStringLiteral("Vistamer_"));
    // The box is given the display names, the values of the theme table, while settings and style
    // sheets go by its keys. SetValues turns a key into a name and accept turns the name back into
    // a key.
    groupBoxThemes->SetThemes(AppEnvironment::themeTable().values());

    // Made after the ranges and entries are set, so that none of that runs a slot, and before
    // SetValues, which counts on some of these slots running.
    connect(m_sliderCacheSize, &QSlider::valueChanged, this, &UIVistamerAppSettings::OnSliderCacheSize);
    connect(m_spinCacheSize, QOverload<int>::of(&QSpinBox::valueChanged), this, &UIVistamerAppSettings::OnSpinCacheSize);
    connect(m_sliderCacheSizeZic, &QSlider::valueChanged, this, &UIVistamerAppSettings::OnSliderCacheSizeZic);
    connect(m_spinCacheSizeZic, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &UIVistamerAppSettings::OnSpinCacheSizeZic);
    connect(m_comboBoxCacheDivision, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UIVistamerAppSettings::OnCacheDivisionCurrentIndexChanged);
    connect(m_cbOGLEnable, &QCheckBox::stateChanged, this, &UIVistamerAppSettings::OnOGLEnablestateChanged);
    connect(m_pbOGLCheck, &QPushButton::clicked, this, &UIVistamerAppSettings::OnOGLCheck);

    const PanoDatas pano = defaultPanoDatas ? *defaultPanoDatas : PanoDatas();
    SetValues(*m_settings, KernelParametersSnapshot(), pano);
}

UIVistamerAppSettings::~UIVistamerAppSettings() = default;

QDialogButtonBox::StandardButtons UIVistamerAppSettings::standardButtons()
{
    return QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::RestoreDefaults;
}

// Turns a block size in MB into the combo box entry, counting how often it can be halved. 16 goes
// through 8, 4, 2 and 1, which raises the index from 1 to 5. A size that is no power of two falls
// to the one below: 5 gives 3, the entry for 4 MB. Zero or less means "Auto", and 64 or more stays
// at the last entry.
int UIVistamerAppSettings::cacheDivisionIndex(int blockMB)
{
    if (blockMB <= 0)
        return 0;
    int index = 1;
    while (blockMB >>= 1)
        ++index;
    return std::min(index, 6);
}

// The way back from cacheDivisionIndex for the sizes listed; "Auto" becomes 0, which is also the
// value stored for it.
int UIVistamerAppSettings::cacheDivisionBlock(int index) { return index > 0 ? 1 << (index - 1) : 0; }

// Scalings other than 2 and 4 are shown as "full".
int UIVistamerAppSettings::textureScaleIndex(int scaling) { return scaling == 2 ? 1 : scaling == 4 ? 2 : 0; }

// Widths between two entries take the lower one and those outside the list its nearest end: 1700
// gives 900 / 400 = 2, the entry for 1600, while 5000 gives 10, held to 6.
int UIVistamerAppSettings::previewSizeIndex(int width) { return std::clamp((width - 800) / 400, 0, 6); }

// `settings` can be the live settings, as in the constructor, or a default-built set, as in
// restore. The kernel/ keys are read from m_settings in both cases and win over `kernel`, whose
// fields serve only as their defaults. Language and theme come from the running application when
// there is one, so restore shows those in use.
void UIVistamerAppSettings::SetValues(const SettingsDatas &settings, const KernelParameters &kernel,
                                      const PanoDatas &pano)
{
    // The folders are one string joined by semicolons, as accept writes it; empty parts are
    // dropped, so "a;;b" gives two folders.
    groupBoxTempFolders->SetFolders(settings.tempFolderPath.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    {
        // The slot sets the spin box also when the slider keeps its value.
        const QSignalBlocker block(m_sliderCacheSize);
        // cacheMemSize is a share from 0 to 100, and the slider holds it to its own range, so a
        // stored 5 shows as 10.
        m_sliderCacheSize->setValue(settings.cacheMemSize);
    }
    OnSliderCacheSize(m_sliderCacheSize->value());
    m_comboBoxCacheDivision->setCurrentIndex(cacheDivisionIndex(settings.cacheBlocSize));
    groupBoxLanguages->SetLanguage(VistamerApp::locale().name());
    groupBoxCpu->SetCpuCount(kernel.nbThread);

    const bool gpuEnabled = m_settings->value(QStringLiteral("kernel/gpuEnabled"), kernel.gpuEnabled != 0);
    const bool fast = m_settings->value(QStringLiteral("kernel/gpuFastRender"), kernel.gpuFastRender);
    const bool support = m_settings->value(QStringLiteral("kernel/gpuSupport"), kernel.gpuSupport);
    const bool compatibility = m_settings->value(QStringLiteral("kernel/gpuCompatibility"), kernel.gpuCompatibility);
    m_cbOGLEnable->setEnabled(support);
    // A change of this box runs OnOGLEnablestateChanged before the call returns. Ticking it
    // therefore tests OpenGL at once and, on failure, shows the error box and removes the tick.
    m_cbOGLEnable->setChecked(support && gpuEnabled);
    // Read back from the box because the slot may just have refused the tick; `gpuEnabled` only
    // says what was asked for.
    const bool on = m_cbOGLEnable->isChecked();
    // Set after the enable box on purpose, since its slot clears this tick when the box goes off.
    m_cbOGLFast->setChecked(fast);
    // The slot does not run when the box keeps its state, so the dependent widgets are set here in
    // any case. Passing false leaves the enabled state of m_cbOGLFast alone.
    setGpuControlsEnabled(on, false);
    m_cbOGLCompatibilty->setChecked(on && compatibility);

    m_TextureCompressioncomboBox->setCurrentIndex(kernel.gpuUseCompression ? 1 : 0);
    m_comboBoxTextureScale->setCurrentIndex(textureScaleIndex(kernel.gpuMaxTextureScaling));
    m_comboBoxPreviewSize->setCurrentIndex(previewSizeIndex(pano.preview_panoSize));

    VistamerApp *app = VistamerApp::instance();
    const QString theme = app ? app->currentStyleSheet() : m_settings->styleSheet;
    groupBoxThemes->SetTheme(AppEnvironment::themeTable().value(theme));
    groupBoxThemes->SetUseSystemFileBrowser(!ZuiFileDialogOptions().testFlag(QFileDialog::DontUseNativeDialog));

    groupBoxOnlineFeatures->SetCheckBetaEnabled(settings.alwaysCheckBeta);
    groupBoxOnlineFeatures->SetUsageStatisticsDisabled(settings.disableUsageStatistics);
    UpdateCacheInfo();
}

// Splits the chosen cache and derives the three limits shown. With 6000 MB and 16 MB blocks,
// pictures take min(2000, 2000) MB and the pool keeps 4000 MB, which is 250 blocks. The text then
// gives 16 * 1048576 / 16 = 1048576 pixels, (250 - 4) / 2 = 123 pictures on a line and 250 / 3 =
// 83 overlapping.
void UIVistamerAppSettings::UpdateCacheInfo()
{
    int threads = 1;
    groupBoxCpu->GetCpuCount(threads);
    const int total = m_spinCacheSize->value();
    // A third goes to the pictures, but at most 2000 MB, so everything above a total of 6000 MB
    // goes to the pool.
    const int picture = std::min(total / 3, 2000);
    const int pool = total - picture;
    const int index = m_comboBoxCacheDivision->currentIndex();
    // For "Auto", index 0, the memory manager picks the size from the pool and the thread count;
    // cacheDivisionBlock would give 0 there, and the next line divides by this number.
    const int block = index > 0 ? cacheDivisionBlock(index) : ZPoolMemManager::blockSizeMB(pool, threads);
    const int blocks = pool / block;
    // Multiplied in 64 bits, as a block of 2048 MB or more would overflow an int before the
    // division.
    const int pixels = int(qint64(block) * (1 << 20) / 16);
    const int line = blocks - 4 + (blocks < 4 ? 1 : 0);
    // Integer division cuts toward zero, so a negative number needs its own branch to round down:
    // -1 gives -1 and not 0.
    const int perLine = line >= 0 ? line / 2 : -((1 - line) / 2); // halved, rounding down
    m_labelCacheSizeZic->setText(
        tr("Output size can not be larger than %1 pixels.\nIf the panorama has more than %2 pictures on one line, "
           "rendering will be very slow\nAntighost will not be possible if more than %3 pictures are overlapping.")
            .arg(pixels)
            .arg(perLine)
            .arg(blocks / 3));
}

void UIVistamerAppSettings::OnSliderCacheSize(int value)
{
    follow(m_sliderCacheSize, m_spinCacheSize, true, value);
    UpdateCacheInfo();
}

void UIVistamerAppSettings::OnSpinCacheSize(int value)
{
    follow(m_sliderCacheSize, m_spinCacheSize, false, value);
    UpdateCacheInfo();
}

// Maps the spin box range onto 0 to 100, counted from its minimum, and the slider stays at 0 when
// that range is empty. With 0 to 99, the value 49 gives 49.49, cut to 49.
void UIVistamerAppSettings::OnSpinCacheSizeZic(int value)
{
    const int range = m_spinCacheSizeZic->maximum() - m_spinCacheSizeZic->minimum();
    const QSignalBlocker block(m_sliderCacheSizeZic);
    m_sliderCacheSizeZic->setValue(
        range > 0 ? int(float(value - m_spinCacheSizeZic->minimum()) / float(range) * 100.0f) : 0);
}

void UIVistamerAppSettings::OnSliderCacheSizeZic(int value)
{
    const int range = m_spinCacheSizeZic->maximum() - m_spinCacheSizeZic->minimum();
    {
        // Blocked so that the spin box's slot does not move the slider the user is dragging.
        const QSignalBlocker block(m_spinCacheSizeZic);
        m_spinCacheSizeZic->setValue(m_spinCacheSizeZic->minimum() + int(float(value) / 100.0f * float(range)));
    }
    UpdateCacheInfo();
}

void UIVistamerAppSettings::OnCacheDivisionCurrentIndexChanged(int) { UpdateCacheInfo(); }

// Tells whether the GPU can be used and leaves the reason in `why` when it can't. `why` has to
// point to a string, as the branch without a service writes to it untested.
bool UIVistamerAppSettings::checkGpu(QString *why)
{
    ZGL *gl = VistamerApp::glService();
    if (!gl) {
        *why = tr("No OpenGL context is available: GPU processing can not be used.");
        return false;
    }
    return gl->CheckCapabilities(why);
}

void UIVistamerAppSettings::setGpuControlsEnabled(bool on, bool withFastEditor)
{
    if (withFastEditor)
        m_cbOGLFast->setEnabled(on);
    for (QWidget *w : {static_cast<QWidget *>(m_cbOGLCompatibilty), static_cast<QWidget *>(m_pbOGLCheck),
                       static_cast<QWidget *>(m_labelTextureQuality),
                       static_cast<QWidget *>(m_comboBoxTextureScale),
                       static_cast<QWidget *>(m_TextureCompressionLabel),
                       static_cast<QWidget *>(m_TextureCompressioncomboBox)})
        w->setEnabled(on);
    // The preview size works the other way round from the rest: it can be chosen only while the
    // GPU is off.
    m_comboBoxPreviewSize->setEnabled(!on);
    m_labelSize->setEnabled(!on);
}

void UIVistamerAppSettings::OnOGLEnablestateChanged(int state)
{
    if (state == Qt::Checked) {
        QString why;
        if (!checkGpu(&why)) {
            criticalBox(tr("GPU Error"), why);
            // Removing the tick runs this slot again with the unchecked state, and that inner call
            // clears the dependent ticks and disables their widgets. The outer call has to return
            // here, or it would enable them again for its own, older state.
            m_cbOGLEnable->setChecked(false);
            return;
        }
    } else {
        m_cbOGLCompatibilty->setChecked(false);
        m_cbOGLFast->setChecked(false);
    }
    setGpuControlsEnabled(state == Qt::Checked, true);
}

void UIVistamerAppSettings::OnOGLCheck()
{
    // The page gets the address of this number, so it is declared outside the block that holds the
    // dialog and read only after the dialog is gone. 1 stands for ticked.
    int compatibility = m_cbOGLCompatibilty->isChecked() ? 1 : 0;
    {
        UISettings2 dialog(this, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
        auto *ogl = new UIOGLSettings(&compatibility);
        ogl->SetSupportAddress(m_settings->value(QString::fromLatin1(UIOGLSettings::SupportAddressKey), QString()));
        dialog.AddPage(ogl);
        dialog.SetStandardButtons(QDialogButtonBox::Ok);
        dialog.exec();
    }
    m_cbOGLCompatibilty->setChecked(compatibility == 1);
}

// Stores the whole form. The two checks that can refuse it, folders and GPU, come before the first
// write, so a false return leaves the stored settings as they were. Keep any new check above that
// point.
bool UIVistamerAppSettings::accept()
{
    if (!groupBoxTempFolders->CheckFolders())
        return false;
    bool gpuEnabled = false;
    if (m_cbOGLEnable->isChecked()) {
        QString why;
        if (!checkGpu(&why)) {
            criticalBox(tr("GPU error"), why);
            return false;
        }
        gpuEnabled = true;
    }
    // These two choices go to the settings only and are not copied into the kernel parameters
    // published below.
    m_settings->setValue(QStringLiteral("kernel/gpuEnabled"), gpuEnabled);
    m_settings->setValue(QStringLiteral("kernel/gpuCompatibility"), m_cbOGLCompatibilty->checkState() == Qt::Checked);

    m_settings->tempFolderPath = groupBoxTempFolders->GetFolders().join(QLatin1Char(';'));
    // Brings the slider position to a share of 100, whatever its maximum; with the maximum of 100
    // set in setupUi, 40 is stored as 40.
    m_settings->cacheMemSize = m_sliderCacheSize->value() * 100 / m_sliderCacheSize->maximum();
    m_settings->cacheBlocSize = cacheDivisionBlock(m_comboBoxCacheDivision->currentIndex());
    const QLocale locale = localeFromName(groupBoxLanguages->GetLanguage());
    m_settings->language = int(locale.language());
    m_settings->country = int(locale.country());

    // Works on a copy of the current parameters and publishes it as a whole, so fields this page
    // does not show keep their values.
    KernelParameters kernel = KernelParametersSnapshot();
    groupBoxCpu->GetCpuCount(kernel.nbThread);
    kernel.gpuFastRender = m_cbOGLFast->isChecked();
    // A combo box without a selection has index -1, and shifting by that is undefined; the lower
    // bound turns it into "full".
    kernel.gpuMaxTextureScaling = 1 << std::max(0, m_comboBoxTextureScale->currentIndex());
    kernel.gpuUseCompression = m_TextureCompressioncomboBox->currentIndex() == 1;
    PublishKernelParameters(kernel);
    if (defaultPanoDatas)
        defaultPanoDatas->preview_panoSize = 800 + 400 * std::max(0, m_comboBoxPreviewSize->currentIndex());

    // Looks the key up by the name chosen. The map runs in key order, so if two themes shared a
    // name, the first key would win.
    QString themeKey;
    const QMap<QString, QString> themes = AppEnvironment::themeTable();
    for (auto it = themes.cbegin(); it != themes.cend(); ++it)
        if (it.value() == groupBoxThemes->GetTheme()) {
            themeKey = it.key();
            break;
        }
    // The application object applies the theme itself when there is one; without it, the key is
    // stored and the style sheet applied here.
    if (VistamerApp *app = VistamerApp::instance()) {
        app->applyStyleSheet(themeKey);
    } else {
        m_settings->styleSheet = themeKey;
        AppEnvironment::applyStyleSheet(themeKey);
    }

    m_settings->alwaysCheckBeta = groupBoxOnlineFeatures->IsCheckBetaEnabled();
    m_settings->disableUsageStatistics = groupBoxOnlineFeatures->IsUsageStatisticsDisabled();
    const bool systemBrowser = groupBoxThemes->IsUseSystemFileBrowser();
    // Set for the running program at once, and stored as well under its own key.
    ZuiSetUseSystemFileDialog(systemBrowser);
    m_settings->setValue(QStringLiteral("application/use_system_file_dialog"), systemBrowser);
    return true;
}

// Puts default values into the form; most of them reach the settings only when accept runs.
void UIVistamerAppSettings::restore()
{
    const SettingsDatas settings;
    KernelParameters kernel;
    kernel.gpuEnabled = 1;
    const PanoDatas pano;
    // SetValues prefers these two keys to the kernel values it is given, so they have to go first
    // for the defaults, with the GPU on, to show. They leave the settings right here, before the
    // user applies anything.
    m_settings->remove(QStringLiteral("kernel/gpuEnabled"));
    m_settings->remove(QStringLiteral("kernel/gpuCompatibility"));
    SetValues(settings, kernel, pano);
}

// Applying has the same checks as accept, so false means that nothing was stored.
bool UIVistamerAppSettings::apply() { return accept(); }
