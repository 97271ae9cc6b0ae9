/*
 * Edits the control point detection and geometry analysis settings, partly in a PanoDatas record
 * and partly in the optimOptions of the SettingsManager. SetOptions binds a record and fill loads
 * the widgets; from then on combo changes, slider releases and edits of the RMS box pass through
 * updatePDatas to writeBound, which writes between the lock and unlock callbacks. Two values are
 * shown both as a slider and as a spin box, kept together by follow. The m_updating flag is shared
 * by all these paths: while it is up, widget signals neither write nor adjust a partner.
 */
#include "Vistamer2/settings/UIOptimizationToolsSettings.h"

#include "Vistamer2/settings/OptimCombo.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <optional>

using namespace OptimCombo;

namespace {

QString formText(const char *text)
{
    return QCoreApplication::translate("UIOptimizationToolsSettingsClass", text);
}

QString itemText(const char *text)
{
    return QCoreApplication::translate("UIOptimizationToolsSettings", text);
}

// The "Rotation" filtering model is offered when the key held true at the
// first fill of the process.
std::optional<bool> rotationModel;

// A code for the combo only: write turns it into a flag and does not store it as ransacModel.
constexpr int ransacFromOptimisationCode = -2;

} // namespace

// The couplings of the two slider and spin box pairs: single precision,
// truncated towards zero.
int UIOptimizationToolsSettings::pointsSlider(int points) const
{
    // The limits come from the spin box, here 10 to 200, and the slider runs from 0 to 1000. For
    // 50 points the position is 1000 * 40 / 190 = 210.5, cut to 210.
    const float a = float(m_sbKPoint->minimum()), b = float(m_sbKPoint->maximum());
    return int(float(m_slKPoint->maximum()) * ((float(points) - a) / (b - a)));
}

// Not an exact inverse of pointsSlider: position 210 gives 10 + 0.21 * 190 = 49.9, cut to 49,
// although 210 came from 50. The spin box therefore holds the exact value, and write reads it
// instead of the slider.
int UIOptimizationToolsSettings::pointsValue(int position) const
{
    const float a = float(m_sbKPoint->minimum()), b = float(m_sbKPoint->maximum());
    return int(a + (float(position) / float(m_slKPoint->maximum())) * (b - a));
}

int UIOptimizationToolsSettings::rmsSlider(double rms) const
{
    const double a = m_sbFilterPts->minimum(), b = m_sbFilterPts->maximum();
    // With limits 1 to 200, an RMS of 1.5 gives 1000 * 0.5 / 199 = 2.5, cut to 2. A value below
    // the minimum gives a negative position, which the slider clamps to 0.
    return int(float(m_slFilterPts->maximum()) * float((rms - a) / (b - a)));
}

double UIOptimizationToolsSettings::rmsValue(int position) const
{
    const float a = float(m_sbFilterPts->minimum()), b = float(m_sbFilterPts->maximum());
    // The inner cast to int makes the slider yield whole values only: position 500 gives 100.5,
    // cut to 100. Fractions can be entered only in the spin box.
    return double(int(a + (float(position) / float(m_slFilterPts->maximum())) * (b - a)));
}


UIOptimizationToolsSettings::UIOptimizationToolsSettings(SettingsManager *settings, QWidget *parent)
    : ZuiWidgetSettings(parent), m_settings(settings)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIOptimizationToolsSettingsClass"));
    resize(436, 360);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettingsClass", "Tools")));
    auto *vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout_2"));
    auto label = [](QWidget *owner, const char *name, const char *text) {
        auto *l = new QLabel(formText(text), owner);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    auto *detection = new QGroupBox(formText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettingsClass",
                                                               "Detection (used by manual add and geometry analysis)")),
                                    this);
    detection->setObjectName(QStringLiteral("groupBox_6"));
    auto *grid = new QGridLayout(detection);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->addWidget(label(detection, "Qualityofdetection", "Quality of detection:"), 0, 0);
    m_cbDetectionQuality = new QComboBox(detection);
    m_cbDetectionQuality->setObjectName(QStringLiteral("m_cbDetectionQuality"));
    grid->addWidget(m_cbDetectionQuality, 0, 1, 1, 4);
    grid->addWidget(label(detection, "label_6", "Number of control points:"), 1, 0);
    grid->addWidget(label(detection, "label", "10"), 1, 1);
    m_slKPoint = new QSlider(Qt::Horizontal, detection);
    m_slKPoint->setObjectName(QStringLiteral("m_slKPoint"));
    m_slKPoint->setRange(0, 1000);
    m_slKPoint->setPageStep(100);
    m_slKPoint->setTickPosition(QSlider::TicksAbove);
    grid->addWidget(m_slKPoint, 1, 2);
    grid->addWidget(label(detection, "label_7", "200"), 1, 3);
    m_sbKPoint = new QSpinBox(detection);
    m_sbKPoint->setObjectName(QStringLiteral("m_sbKPoint"));
    // The conversions read these limits from the widget, but the labels 10 and 200 beside the
    // slider are fixed text and have to be changed along with them.
    m_sbKPoint->setRange(10, 200);
    m_sbKPoint->setValue(50);
    grid->addWidget(m_sbKPoint, 1, 4);
    grid->addWidget(label(detection, "label_8", "Filtering model:"), 3, 0);
    m_cbRansacModel = new QComboBox(detection);
    m_cbRansacModel->setObjectName(QStringLiteral("m_cbRansacModel"));
    grid->addWidget(m_cbRansacModel, 3, 1, 1, 4);
    vertical->addWidget(detection);

    auto *analysis =
        new QGroupBox(formText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettingsClass", "Geometry analysis")), this);
    analysis->setObjectName(QStringLiteral("groupBox_4"));
    auto *grid2 = new QGridLayout(analysis);
    grid2->setObjectName(QStringLiteral("gridLayout_2"));
    grid2->addWidget(label(analysis, "label_5", "Find control points: "), 0, 0);
    m_cbGaMode = new QComboBox(analysis);
    m_cbGaMode->setObjectName(QStringLiteral("m_cbGaMode"));
    grid2->addWidget(m_cbGaMode, 0, 1, 1, 6);
    grid2->addWidget(label(analysis, "label_4", "RMS max:"), 3, 0);
    grid2->addWidget(label(analysis, "label_3", "1"), 3, 1);
    m_slFilterPts = new QSlider(Qt::Horizontal, analysis);
    m_slFilterPts->setObjectName(QStringLiteral("m_slFilterPts"));
    m_slFilterPts->setRange(0, 1000);
    grid2->addWidget(m_slFilterPts, 3, 3);
    grid2->addWidget(label(analysis, "label_2", "200"), 3, 4);
    m_sbFilterPts = new QDoubleSpinBox(analysis);
    m_sbFilterPts->setObjectName(QStringLiteral("m_sbFilterPts"));
    m_sbFilterPts->setDecimals(2);
    m_sbFilterPts->setRange(1.0, 200.0);
    m_sbFilterPts->setSingleStep(0.1);
    m_sbFilterPts->setValue(1.0);
    grid2->addWidget(m_sbFilterPts, 3, 5);
    vertical->addWidget(analysis);
    vertical->addStretch();

    m_updating = true;
    // The starting values above were set before any connection existed, so they ran no slot.
    connect(m_sbKPoint, qOverload<int>(&QSpinBox::valueChanged), this,
            &UIOptimizationToolsSettings::OnSpinKPointChanged);
    connect(m_slKPoint, &QSlider::valueChanged, this, &UIOptimizationToolsSettings::OnSLKPointChanged);
    connect(m_slFilterPts, &QSlider::valueChanged, this, &UIOptimizationToolsSettings::OnSLFilterChanged);
    connect(m_sbFilterPts, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &UIOptimizationToolsSettings::OnSBFilterChanged);
    for (QComboBox *combo : {m_cbDetectionQuality, m_cbRansacModel})
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &UIOptimizationToolsSettings::updatePDatas);
    // The write waits for the release, so a drag does not lock and write the record at every step
    // it passes.
    connect(m_slKPoint, &QSlider::sliderReleased, this, &UIOptimizationToolsSettings::updatePDatas);
    connect(m_cbGaMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &UIOptimizationToolsSettings::updatePDatas);
    // Slots run in the order they were connected, so OnSBFilterChanged has finished and lowered
    // m_updating before updatePDatas tests it. When the slider drives this box instead, the flag
    // is still up and the write is left to sliderReleased.
    connect(m_sbFilterPts, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &UIOptimizationToolsSettings::updatePDatas);
    connect(m_slFilterPts, &QSlider::sliderReleased, this, &UIOptimizationToolsSettings::updatePDatas);
    m_updating = false;
}

UIOptimizationToolsSettings::~UIOptimizationToolsSettings()
{
    // Keeps the RMS limit even if the page closes without accept. The spin box can still be read
    // here because child widgets are deleted later, by the base class destructor.
    if (m_settings)
        m_settings->optimOptions.cbpThreshold = float(m_sbFilterPts->value());
}

void UIOptimizationToolsSettings::ForgetRotationSetting()
{
    // The cached answer is shared by all pages of the process; after this the next fill reads the
    // setting again, while a combo already filled keeps its entries.
    rotationModel.reset();
}

void UIOptimizationToolsSettings::SetOptions(PanoDatas *record, std::function<void()> lock,
                                             std::function<void()> unlock)
{
    // The pointer is kept and written through later, so the record must outlive this binding. A
    // null record ends the writes but leaves the widgets as they are.
    m_datas = record;
    m_lock = std::move(lock);
    m_unlock = std::move(unlock);
    if (m_datas)
        fill(*m_datas);
}

void UIOptimizationToolsSettings::SaveOptions(PanoDatas &record)
{
    // Writes to the caller's record without the lock callbacks, which belong to the bound record.
    write(record);
}

void UIOptimizationToolsSettings::fill(const PanoDatas &record)
{
    // Clearing and refilling the combos emits index changes. Without the flag, each would write
    // half-filled widgets back into the record being loaded. The flag also stops follow, which is
    // why both widgets of each pair are set explicitly below.
    m_updating = true;
    m_cbDetectionQuality->clear();
    m_cbDetectionQuality->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Standard")), 1);
    m_cbDetectionQuality->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "High")), 2);
    // Qualities 0 and 1 both show Standard and any other value shows High, so a record holding 0
    // gets 1 at the next write.
    m_cbDetectionQuality->setCurrentIndex(record.optim_sift_quality != 0 && record.optim_sift_quality != 1 ? 1 : 0);
    m_slKPoint->setValue(pointsSlider(record.optim_sift_cpnumber));
    // With no settings object the answer is false, and that is cached as well.
    if (!rotationModel)
        rotationModel = m_settings && m_settings->value(QStringLiteral("application/ransac_rotation_model"), false);
    m_cbRansacModel->clear();
    m_cbRansacModel->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Automatic")), -1);
    m_cbRansacModel->addItem(
        itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Similarity (fast approximation)")), 0);
    m_cbRansacModel->addItem(
        itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Homography (complete model in image plane)")), 1);
    m_cbRansacModel->addItem(
        itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Spherical (complete model on the sphere)")), 3);
    m_cbRansacModel->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Use optimization result")),
                             ransacFromOptimisationCode);
    if (*rotationModel)
        m_cbRansacModel->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Rotation")), 2);
    selectCode(m_cbRansacModel, record.ransacModel);
    m_sbKPoint->setValue(record.optim_sift_cpnumber);
    m_cbGaMode->clear();
    m_cbGaMode->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Where none exist")), 0);
    m_cbGaMode->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Everywhere and merge with old CP")),
                        1);
    m_cbGaMode->addItem(itemText(QT_TRANSLATE_NOOP("UIOptimizationToolsSettings", "Everywhere and remove old CP")), 2);
    // The threshold and the search mode come from the settings, not from the record. Without
    // settings the threshold is 1 and the mode combo stays on its first entry.
    const float threshold = m_settings ? m_settings->optimOptions.cbpThreshold : 1.0f;
    if (m_settings)
        selectCode(m_cbGaMode, m_settings->optimOptions.gaMode);
    m_slFilterPts->setValue(rmsSlider(threshold));
    m_sbFilterPts->setValue(threshold);
    // Runs after the stored model has been selected, so that Use optimization result takes
    // precedence when ransacModelAuto is set.
    if (record.ransacModelAuto)
        selectCode(m_cbRansacModel, ransacFromOptimisationCode);
    m_updating = false;
}

void UIOptimizationToolsSettings::write(PanoDatas &record)
{
    record.optim_sift_quality = currentCode(m_cbDetectionQuality);
    const int model = currentCode(m_cbRansacModel);
    // Keeps the earlier model when Use optimization result is chosen: a record with model 3 still
    // holds 3 afterwards, and only the flag at the end becomes true.
    if (model != ransacFromOptimisationCode)
        record.ransacModel = model;
    record.optim_sift_cpnumber = m_sbKPoint->value();
    if (m_settings) {
        m_settings->optimOptions.gaMode = currentCode(m_cbGaMode);
        m_settings->optimOptions.cbpMode = 0;
        m_settings->optimOptions.cbpThreshold = float(m_sbFilterPts->value());
    }
    record.ransacFromOptimisation() = model == ransacFromOptimisationCode;
}

void UIOptimizationToolsSettings::writeBound()
{
    // Without a bound record the settings are left alone too, since write stores both.
    if (!m_datas)
        return;
    // Either callback may be empty, and calling an empty std::function would throw.
    if (m_lock)
        m_lock();
    write(*m_datas);
    if (m_unlock)
        m_unlock();
}

bool UIOptimizationToolsSettings::accept()
{
    writeBound();
    return true;
}

bool UIOptimizationToolsSettings::reject()
{
    // Nothing is rolled back: values that updatePDatas has already written stay in the record.
    return true;
}

void UIOptimizationToolsSettings::restore()
{
    // Only the widgets change here, because fill keeps m_updating up; the bound record follows at
    // the next write. The RMS limit and search mode are reloaded from the settings, not from the
    // fresh record.
    fill(PanoDatas());
}

void UIOptimizationToolsSettings::updatePDatas()
{
    if (!m_updating)
        writeBound();
}

// Sets a partner widget unless the page is changing its own widgets, with
// the flag up so that the partner's reaction does not answer back.
void UIOptimizationToolsSettings::follow(const std::function<void()> &setPartner)
{
    if (m_updating)
        return;
    // Without the flag, typing 50 points would move the slider to 210, whose own slot would then
    // set the spin box to 49.
    m_updating = true;
    setPartner();
    m_updating = false;
}

void UIOptimizationToolsSettings::OnSpinKPointChanged(int value)
{
    follow([&] { m_slKPoint->setValue(pointsSlider(value)); });
}

void UIOptimizationToolsSettings::OnSLKPointChanged(int value)
{
    // Position 500 gives 10 + 0.5 * 190 = 105 points.
    follow([&] { m_sbKPoint->setValue(pointsValue(value)); });
}

void UIOptimizationToolsSettings::OnSLFilterChanged(int value)
{
    follow([&] { m_sbFilterPts->setValue(rmsValue(value)); });
}

void UIOptimizationToolsSettings::OnSBFilterChanged(double value)
{
    follow([&] { m_slFilterPts->setValue(rmsSlider(value)); });
}
