/*
 * Builds a form of combo boxes and sliders for the optimiser's scopes and translates between these
 * widgets and an OptimOptions object. The constructor creates the widgets with empty combos, Init
 * adds the entries for the chosen mode and loads the record, and SetOptions and SaveOptions then
 * move values in either direction. Combos are read and set by item code, not by row, so the
 * entries can differ between modes. A change of the focal, distortion, offset or viewpoint combo
 * runs a slot that enables or locks the matching slider; the first three also emit signals for
 * other widgets.
 */
#include "Vistamer2/settings/UIOptimizationScopeSettings.h"

#include "Vistamer2/settings/OptimCombo.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSlider>

using namespace OptimCombo;

namespace {

// Labels and titles use the translation context ending in Class, while combo entries go through
// tr2 and the plain class name. translate returns the source text when it finds no match, so a
// text looked up through the wrong helper would appear untranslated.
QString formText(const char *text)
{
    return QCoreApplication::translate("UIOptimizationScopeSettingsClass", text);
}

QString tr2(const char *text)
{
    return QCoreApplication::translate("UIOptimizationScopeSettings", text);
}

QSlider *makeSlider(QWidget *parent, const char *name, int maximum, int value)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, maximum);
    s->setValue(value);
    s->setTickPosition(QSlider::NoTicks);
    return s;
}

QLabel *makeLabel(QWidget *parent, const char *name, const char *text)
{
    auto *l = new QLabel(formText(text), parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

void addItem(QComboBox *combo, const char *text, int code, const char *icon = nullptr)
{
    if (icon)
        combo->addItem(QIcon(QString::fromLatin1(icon)), tr2(text), code);
    else
        combo->addItem(tr2(text), code);
}

// The UI: prefix is a Qt file search path, so it must be registered before the icons are loaded.
const char *const checkOff = "UI:check_off.png";
const char *const checkOn = "UI:check_on.png";
const char *const lock = "UI:image_lock.png";

} // namespace

UIOptimizationScopeSettings::UIOptimizationScopeSettings(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIOptimizationScopeSettingsClass"));
    resize(278, 206);
    setCheckable(true);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    label_groupingCriteria = makeLabel(this, "label_groupingCriteria", "Grouping criteria:");
    m_cbGroupingCriteria = new QComboBox(this);
    m_cbGroupingCriteria->setObjectName(QStringLiteral("m_cbGroupingCriteria"));
    gridLayout->addWidget(label_groupingCriteria, 0, 0);
    gridLayout->addWidget(m_cbGroupingCriteria, 0, 1, 1, 2);

    auto *scope = makeLabel(this, "label_scope2", "Scope:");
    scope->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout->addWidget(scope, 1, 1);
    // The three captions stand over stops 0, 1 and 2 of the sliders in column 2: left, centre and
    // right.
    auto *stops = new QHBoxLayout();
    auto *image = makeLabel(this, "label_4", "image");
    image->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *group = makeLabel(this, "label_11", "group");
    group->setAlignment(Qt::AlignCenter);
    auto *pano = makeLabel(this, "label_17", "pano");
    pano->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stops->addWidget(image);
    stops->addWidget(group);
    stops->addWidget(pano);
    gridLayout->addLayout(stops, 1, 2);

    auto addLabel = [this](int row, const char *labelName, const char *labelText) {
        gridLayout->addWidget(makeLabel(this, labelName, labelText), row, 0);
    };
    auto addCombo = [this](int row, const char *comboName) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(QLatin1String(comboName));
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        gridLayout->addWidget(combo, row, 1);
        return combo;
    };
    // A two-stop slider (per picture or per group) left-aligned in its container.
    auto addTwoStop = [this](int row, const char *containerName, const char *sliderName) {
        // The stretch after the slider takes up the rest of the column, so fitTwoStopSliders can
        // fix the slider's width without moving it away from the left edge.
        auto *container = new QWidget(this);
        container->setObjectName(QLatin1String(containerName));
        auto *h = new QHBoxLayout(container);
        h->setSpacing(0);
        h->setContentsMargins(0, 0, 0, 0);
        QSlider *slider = makeSlider(container, sliderName, 1, 0);
        slider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        h->addWidget(slider);
        h->addStretch();
        gridLayout->addWidget(container, row, 2);
        return slider;
    };
    auto addThreeStop = [this](int row, const char *sliderName, bool enabled) {
        QSlider *slider = makeSlider(this, sliderName, 2, 1);
        // With only the stops 0 to 2, QSlider's default page step of 10 would jump from one end to
        // the other.
        slider->setPageStep(1);
        slider->setEnabled(enabled);
        auto *h = new QHBoxLayout();
        h->addWidget(slider);
        gridLayout->addLayout(h, row, 2);
        return slider;
    };
    addLabel(2, "label_YPR", "Yaw Pitch Roll:");
    m_scopeYPR = addTwoStop(2, "widget", "m_scopeYPR");
    addLabel(3, "m_lb1", "Focal:");
    m_cbModelFocal = addCombo(3, "m_cbModelFocal");
    m_scopeFocal = addThreeStop(3, "m_scopeFocal", false);
    addLabel(4, "m_lb2", "Distortion:");
    m_cbModelDisto = addCombo(4, "m_cbModelDisto");
    m_scopeDisto = addThreeStop(4, "m_scopeDisto", true);
    addLabel(5, "m_lb4", "Offset:");
    m_cbModelOffset = addCombo(5, "m_cbModelOffset");
    m_scopeOffset = addThreeStop(5, "m_scopeOffset", true);
    addLabel(6, "label_5", "Viewpoint:");
    m_cbMultipleViewpoint = addCombo(6, "m_cbMultipleViewpoint");
    m_scopeH = addTwoStop(6, "widget_2", "m_scopeH");
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UIOptimizationScopeSettingsClass", "Optimization")));
    setTitle(formText(QT_TRANSLATE_NOOP("UIOptimizationScopeSettingsClass", "Optimization scopes")));

    // Kept as the base text for the title helpers; it has to be read after setTitle, or it would
    // be empty.
    m_title = title();
    connect(this, &QGroupBox::toggled, this, &UIOptimizationScopeSettings::OnToggled);
    // Connected while the combos are still empty, so the first entry that Init adds to each of
    // them moves its index from -1 to 0 and runs its slot. The slots must therefore cope with
    // running before any options are loaded.
    connect(m_cbModelFocal, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &UIOptimizationScopeSettings::OnModelFChanged);
    connect(m_cbModelDisto, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &UIOptimizationScopeSettings::OnModelDistoChanged);
    connect(m_cbModelOffset, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &UIOptimizationScopeSettings::OnModelOffsetChanged);
    connect(m_cbMultipleViewpoint, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &UIOptimizationScopeSettings::OnModelHChanged);
}

UIOptimizationScopeSettings::~UIOptimizationScopeSettings() = default;

// Entries are appended without clearing the combos, so a second call would list them twice. With a
// null record the entries are still added, but no options are loaded.
void UIOptimizationScopeSettings::Init(PanoDatas *record, int mode)
{
    m_datas = record;
    m_mode = mode;
    const bool panorama = m_mode != 0;
    if (panorama)
        addItem(m_cbGroupingCriteria, "Manual", 6);
    addItem(m_cbGroupingCriteria, "Automatic", -1);
    addItem(m_cbGroupingCriteria, "No grouping", 0);
    addItem(m_cbGroupingCriteria, "Lens type", 3);
    addItem(m_cbGroupingCriteria, "Stacks", 5);
    addItem(m_cbGroupingCriteria, "EXIF: camera model", 1);
    addItem(m_cbGroupingCriteria, "EXIF: focal length", 2);
    addItem(m_cbGroupingCriteria, "Has EXIF", 8);
    // The combo is hidden but still holds code 6, which SetOptions selects and SaveOptions reads
    // back, so the Manual entry must exist even though it is not visible.
    if (panorama) {
        m_cbGroupingCriteria->hide();
        label_groupingCriteria->hide();
    }
    addItem(m_cbModelFocal, "Automatic", -1);
    addItem(m_cbModelFocal, "Do not optimize", 0, checkOff);
    addItem(m_cbModelFocal, "Optimize", 1, checkOn);
    addItem(m_cbModelFocal, "Keep current value", -2, lock);
    // Codes do not follow the rows: Optimize 3rd order is row 4 but carries 7, and Keep current
    // value is row 5 but carries -2. Rows can be moved without changing the meaning of saved
    // options; codes cannot be changed that way.
    addItem(m_cbModelDisto, "Automatic", -1);
    addItem(m_cbModelDisto, "Do not optimize", 0, checkOff);
    addItem(m_cbModelDisto, "Optimize 1st order", 1, checkOn);
    addItem(m_cbModelDisto, "Optimize 2nd order", 3, checkOn);
    addItem(m_cbModelDisto, "Optimize 3rd order", 7, checkOn);
    addItem(m_cbModelDisto, "Keep current value", -2, lock);
    addItem(m_cbModelOffset, "Automatic", -1);
    addItem(m_cbModelOffset, "Do not optimize", 0, checkOff);
    addItem(m_cbModelOffset, "Optimize", 8, checkOn);
    addItem(m_cbModelOffset, "Keep current value", -2, lock);
    if (panorama) {
        addItem(m_cbMultipleViewpoint, "Do not optimize all images", 0, checkOff);
        addItem(m_cbMultipleViewpoint, "Optimize some images", -1, checkOn);
        addItem(m_cbMultipleViewpoint, "Optimize all images", 1, checkOn);
    } else {
        addItem(m_cbMultipleViewpoint, "Do not optimize", 0, checkOff);
        addItem(m_cbMultipleViewpoint, "Optimize", 1, checkOn);
    }
    if (m_datas)
        SetOptions(m_datas->optimOptions);
    // setChecked comes before setCheckable(false) because a group box that is not checkable
    // ignores it. OnToggled is called by hand since toggled is emitted only when the state
    // changes, and the title has to match even if the box was already checked.
    if (panorama) {
        setChecked(true);
        setCheckable(false);
        OnToggled(true);
        // Replaces whatever viewpoint code the record gave: this mode starts from Optimize some
        // images, with the slider locked at the picture stop.
        selectCode(m_cbMultipleViewpoint, -1);
        m_scopeH->setEnabled(false);
        m_scopeH->setValue(0);
    }
}

void UIOptimizationScopeSettings::SetOptions(const OptimOptions &options)
{
    setChecked(!options.automaticSettings);
    showModeTitle(this, m_title, options.automaticSettings, "UIOptimizationScopeSettings");
    // Outside mode 0 the criterion held in options is ignored in favour of code 6, an entry that
    // Init adds only for those modes.
    selectCode(m_cbGroupingCriteria, m_mode == 0 ? options.groupingCriteria : 6);
    selectCode(m_cbModelFocal, options.focalHandling);
    selectCode(m_cbModelDisto, options.distoHandling);
    selectCode(m_cbModelOffset, options.offsetsHandling);
    selectCode(m_cbMultipleViewpoint, options.multipleVPHandling);
    m_scopeYPR->setValue(options.yprScope);
    m_scopeFocal->setValue(options.focalScope);
    m_scopeDisto->setValue(options.distoScope);
    m_scopeOffset->setValue(options.offsetScope);
    m_scopeH->setValue(options.hScope);
    // The slots are called directly because a combo that already shows the requested entry emits
    // no currentIndexChanged, which would leave the slider states and the listeners out of date.
    // The viewpoint slot has to run after the slider values are set: with code -1 and hScope 1,
    // the slider first goes to 1 and is then put back to 0.
    OnModelFChanged(m_cbModelFocal->currentIndex());
    OnModelDistoChanged(m_cbModelDisto->currentIndex());
    OnModelOffsetChanged(m_cbModelOffset->currentIndex());
    OnModelHChanged(m_cbMultipleViewpoint->currentIndex());
}

// Codes and slider positions are stored even when the box is unchecked, so the manual choices are
// kept while automaticSettings is true.
void UIOptimizationScopeSettings::SaveOptions(OptimOptions &options)
{
    // A box that is not checkable, as in panorama mode, saves false here whatever options held
    // before.
    options.automaticSettings = isCheckable() && !isChecked();
    options.groupingCriteria = currentCode(m_cbGroupingCriteria);
    options.focalHandling = currentCode(m_cbModelFocal);
    options.distoHandling = currentCode(m_cbModelDisto);
    options.offsetsHandling = currentCode(m_cbModelOffset);
    options.multipleVPHandling = currentCode(m_cbMultipleViewpoint);
    options.yprScope = m_scopeYPR->value();
    options.focalScope = m_scopeFocal->value();
    options.distoScope = m_scopeDisto->value();
    options.offsetScope = m_scopeOffset->value();
    options.hScope = m_scopeH->value();
    options.optSO() = false;
    options.optSOH() = false;
    options.perPictureGroups = false;
    // The flag is only raised here: in mode 0 the value already in options stays.
    if (m_mode != 0)
        options.panoramaMode = true;
}

// The viewpoint combo is left out of the test because it has no -2 entry in either mode.
bool UIOptimizationScopeSettings::CanFullOptimize()
{
    return currentCode(m_cbModelFocal) != -2 && currentCode(m_cbModelOffset) != -2 &&
           currentCode(m_cbModelDisto) != -2;
}

void UIOptimizationScopeSettings::ResetViewpointScope()
{
    selectCode(m_cbMultipleViewpoint, 0);
}

// A slider is enabled while its parameter is optimised at all.
static bool scopeApplies(const QComboBox *combo)
{
    // Automatic counts as optimised: -1, 1, 3, 7 and 8 enable the slider, while 0 and -2 disable
    // it.
    const int code = currentCode(combo);
    return code != 0 && code != -2;
}

void UIOptimizationScopeSettings::OnModelFChanged(int)
{
    m_scopeFocal->setEnabled(scopeApplies(m_cbModelFocal));
    emit enableFullOptim(CanFullOptimize());
}

void UIOptimizationScopeSettings::OnModelDistoChanged(int index)
{
    // Only Do not optimize (0) reports that no distortion stage is needed; Automatic and Keep
    // current value report true just as the three orders do.
    emit distortionStepNeeded(codeAt(m_cbModelDisto, index, 1) != 0);
    m_scopeDisto->setEnabled(scopeApplies(m_cbModelDisto));
    emit enableFullOptim(CanFullOptimize());
}

void UIOptimizationScopeSettings::OnModelOffsetChanged(int index)
{
    emit distortionStepNeeded(codeAt(m_cbModelOffset, index, 1) != 0);
    m_scopeOffset->setEnabled(scopeApplies(m_cbModelOffset));
    emit enableFullOptim(CanFullOptimize());
}

void UIOptimizationScopeSettings::OnModelHChanged(int)
{
    const int code = currentCode(m_cbMultipleViewpoint);
    // Optimize some images forces the slider to stop 0 and locks it. Code 0 locks it too but keeps
    // its position, so changing from 1 to 0 and back to 1 restores the earlier scope.
    if (code == -1) {
        m_scopeH->setEnabled(false);
        m_scopeH->setValue(0);
    } else {
        m_scopeH->setEnabled(code != 0);
    }
}

void UIOptimizationScopeSettings::OnToggled(bool checked)
{
    showToggledTitle(this, m_title, checked);
}

void UIOptimizationScopeSettings::fitTwoStopSliders()
{
    // About half the focal slider's width, so that stop 1 of a two-stop slider comes near the
    // middle stop of the three-stop ones: at 187 pixels the result is (187 + 13) / 2 = 100. From
    // 13 pixels up it does not exceed the focal slider's own width, so it does not push the column
    // wider.
    const int width = (m_scopeFocal->width() + 13) / 2;
    m_scopeYPR->setFixedWidth(width);
    m_scopeH->setFixedWidth(width);
}

void UIOptimizationScopeSettings::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    fitTwoStopSliders();
}

void UIOptimizationScopeSettings::showEvent(QShowEvent *event)
{
    // The fit depends on the width of m_scopeFocal, not directly on that of the box, so it is
    // taken again when the box appears.
    fitTwoStopSliders();
    QGroupBox::showEvent(event);
}
