/*
 * Edits the optimisation stages of an OptimOptions through a checkable group box, where checked
 * means the user picks the stages and unchecked means automatic. Init binds a record and a mode
 * and shows the record through SetOptions; SaveOptions turns the boxes back into flags, or writes
 * a fixed set when automatic. Four boxes form the first stage, and OnChanged makes a click on one
 * clear the others. A mode other than 0 removes the automatic choice and switches the geometry
 * analysis off.
 */
#include "Vistamer2/settings/UIOptimizationPresetSettings.h"

#include "Vistamer2/settings/OptimCombo.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString formText(const char *text)
{
    return QCoreApplication::translate("UIOptimizationPresetSettingsClass", text);
}

} // namespace

UIOptimizationPresetSettings::UIOptimizationPresetSettings(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIOptimizationPresetSettingsClass"));
    resize(366, 335);
    // Must come before the boxes are read as a choice: the check mark of the group itself is the
    // manual/automatic switch.
    setCheckable(true);
    auto *vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    m_gbOptim = new QFrame(this);
    m_gbOptim->setObjectName(QStringLiteral("m_gbOptim"));
    vertical->addWidget(m_gbOptim);
    auto *grid = new QGridLayout(m_gbOptim);
    grid->setObjectName(QStringLiteral("gridLayout_7"));
    grid->setContentsMargins(0, 0, 0, 0);
    auto box = [this](const char *name, const char *text) {
        auto *b = new QCheckBox(formText(text), m_gbOptim);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    // Puts a greyed step number in column 0, beside the stage box of the same row.
    auto number = [this, grid](const char *name, const char *text, int row) {
        auto *l = new QLabel(formText(text), m_gbOptim);
        l->setObjectName(QLatin1String(name));
        l->setEnabled(false);
        grid->addWidget(l, row, 0);
    };
    number("label_6", "1 )", 0);
    m_cbLG = box("m_cbLG", "Local / global");
    m_cbLG->setChecked(true);
    grid->addWidget(m_cbLG, 0, 1);
    m_cbOptimGrid = box("m_cbOptimGrid", "Use grid position");
    grid->addWidget(m_cbOptimGrid, 0, 2);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    m_cbL = box("m_cbL", "Local approach");
    grid->addWidget(m_cbL, 1, 1);
    m_cbOptimGigapan = box("m_cbOptimGigapan", "Assume row/column");
    grid->addWidget(m_cbOptimGigapan, 1, 2);
    number("label_7", "2 )", 5);
    m_cbOptim1 = box("m_cbOptim1", "First optimization");
    grid->addWidget(m_cbOptim1, 5, 1);
    number("label_3", "3 )", 6);
    m_cbOptLensDistortion1 = box("m_cbOptLensDistortion1", "First lens distortion");
    grid->addWidget(m_cbOptLensDistortion1, 6, 1);
    number("label", "4 )", 7);
    checkBox_stepGeomAnalysis = box("checkBox_stepGeomAnalysis", "Geom analysis");
    grid->addWidget(checkBox_stepGeomAnalysis, 7, 1);
    number("label_10", "5 )", 8);
    m_cbOptLensDistortion2 = box("m_cbOptLensDistortion2", "Final lens distortion");
    grid->addWidget(m_cbOptLensDistortion2, 8, 1);
    auto *clean = new QHBoxLayout();
    clean->setObjectName(QStringLiteral("horizontalLayout"));
    auto *cleanLabel =
        new QLabel(formText(QT_TRANSLATE_NOOP("UIOptimizationPresetSettingsClass", "Clean: ")), m_gbOptim);
    cleanLabel->setObjectName(QStringLiteral("label_8"));
    clean->addWidget(cleanLabel);
    m_cbAuthorizeCleanPoints = box("m_cbAuthorizeCleanPoints", "bad points");
    clean->addWidget(m_cbAuthorizeCleanPoints);
    m_cbAuthorizeCleanLinks = box("m_cbAuthorizeCleanLinks", "bad links");
    clean->addWidget(m_cbAuthorizeCleanLinks);
    clean->addStretch();
    grid->addLayout(clean, 10, 0, 1, 4);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UIOptimizationPresetSettingsClass", "Optimization")));
    setTitle(formText(QT_TRANSLATE_NOOP("UIOptimizationPresetSettingsClass", "Optimization stages")));

    // The bare title is kept because each title with a mode suffix is built from it; building on
    // title() would pile suffixes up.
    m_title = title();
    m_updating = false;
    connect(this, &QGroupBox::toggled, this, &UIOptimizationPresetSettings::OnToggled);
    // Both loops lead to OnChanged, which tells first-stage boxes from the rest by the sender.
    for (QCheckBox *firstStage : {m_cbLG, m_cbL, m_cbOptimGrid, m_cbOptimGigapan})
        connect(firstStage, &QCheckBox::toggled, this, &UIOptimizationPresetSettings::OnChanged);
    for (QCheckBox *stage : {m_cbAuthorizeCleanPoints, m_cbAuthorizeCleanLinks, m_cbOptim1, m_cbOptLensDistortion1,
                             m_cbOptLensDistortion2, checkBox_stepGeomAnalysis})
        connect(stage, &QCheckBox::stateChanged, this, &UIOptimizationPresetSettings::OnChanged);
}

UIOptimizationPresetSettings::~UIOptimizationPresetSettings() = default;

void UIOptimizationPresetSettings::Init(PanoDatas *record, int mode)
{
    m_datas = record;
    // Has to be set before SetOptions, which decides by it whether the cleaning boxes are cleared.
    m_mode = mode;
    if (m_datas)
        SetOptions(m_datas->optimOptions, true);
    // In this mode the stages are always manual. The explicit OnToggled call is needed because
    // setChecked ran while the box was still checkable, or changed nothing and sent no signal; now
    // that it is not checkable, the call brings the bare title back.
    if (m_mode != 0) {
        setChecked(true);
        setCheckable(false);
        OnToggled(true);
        // Clears the boxes even when there was no record to show. The analysis box is disabled as
        // well, so SaveOptions will store false for it.
        m_cbAuthorizeCleanPoints->setChecked(false);
        m_cbAuthorizeCleanLinks->setChecked(false);
        checkBox_stepGeomAnalysis->setChecked(false);
        checkBox_stepGeomAnalysis->setEnabled(false);
    }
}

void UIOptimizationPresetSettings::SetOptions(const OptimOptions &options, bool clearCleaning)
{
    setChecked(!options.automaticSteps);
    // Must follow setChecked, whose toggled signal writes the untranslated suffix through
    // OnToggled; this replaces it with the translated word.
    OptimCombo::showModeTitle(this, m_title, options.automaticSteps, "UIOptimizationPresetSettings");
    m_cbOptimGrid->setEnabled(options.cam_positionProvided);
    // A row count of 1 disables the row/column choice; other values enable it.
    m_cbOptimGigapan->setEnabled(options.matLGRow != 1);
    // Keeps OnChanged from clearing boxes while the record is shown, so a record with both optLG
    // and gridLG set shows two ticks. The one-choice rule applies to clicks.
    m_updating = true;
    // Two flags map to two boxes: optLG with useGO ticks m_cbLG, optLG without useGO ticks m_cbL,
    // and without optLG neither is ticked whatever useGO says. SaveOptions then stores both flags
    // as false in that last case.
    m_cbLG->setChecked(options.optLG && options.useGO);
    m_cbL->setChecked(options.optLG && !options.useGO);
    m_cbOptimGrid->setChecked(options.gridLG);
    m_cbOptimGigapan->setChecked(options.matrixLG);
    m_updating = false;
    // clearCleaning has an effect only when the mode is not 0; otherwise the record's own cleaning
    // flags show.
    if (m_mode != 0 && clearCleaning) {
        m_cbAuthorizeCleanPoints->setChecked(false);
        m_cbAuthorizeCleanLinks->setChecked(false);
    } else {
        m_cbAuthorizeCleanPoints->setChecked(options.cleanPoints);
        m_cbAuthorizeCleanLinks->setChecked(options.cleanLinks);
    }
    m_cbOptim1->setChecked(options.optFinal1);
    m_cbOptLensDistortion1->setChecked(options.optLens1);
    m_cbOptLensDistortion2->setChecked(options.optLens2);
    checkBox_stepGeomAnalysis->setChecked(options.stepGeomAnalysis);
    OnChanged();
}

void UIOptimizationPresetSettings::SaveOptions(OptimOptions &options)
{
    // The isCheckable test makes a box that Init turned non-checkable save as manual.
    options.automaticSteps = isCheckable() && !isChecked();
    // Automatic ignores the stage boxes and stores its own set, with the grid and matrix variants
    // off.
    if (options.automaticSteps) {
        options.useGO = options.optLG = true;
        options.cleanPoints = options.cleanLinks = true;
        options.optFinal1 = options.optLens1 = options.optLens2 = true;
        options.gridLG = options.matrixLG = false;
    } else {
        options.useGO = m_cbLG->isChecked();
        // Either box switches optLG on, and useGO above tells them apart: m_cbL alone gives optLG
        // true and useGO false.
        options.optLG = m_cbL->isChecked() || m_cbLG->isChecked();
        options.gridLG = m_cbOptimGrid->isChecked();
        options.matrixLG = m_cbOptimGigapan->isChecked();
        options.cleanPoints = m_cbAuthorizeCleanPoints->isChecked();
        options.cleanLinks = m_cbAuthorizeCleanLinks->isChecked();
        options.optFinal1 = m_cbOptim1->isChecked();
        options.optLens1 = m_cbOptLensDistortion1->isChecked();
        options.optLens2 = m_cbOptLensDistortion2->isChecked();
    }
    // Taken from the box in automatic mode too, unlike the flags above; the settings after it are
    // forced off in both cases.
    options.stepGeomAnalysis = checkBox_stepGeomAnalysis->isChecked();
    options.optSO() = false;
    options.optSOH() = false;
    options.perPictureGroups = false;
    // Only ever switched on here; in mode 0 the caller's value stays.
    if (m_mode != 0)
        options.panoramaMode = true;
}

// Ticking m_cbOptimGrid while m_cbL is ticked clears m_cbL, so at most one first-stage box stays
// on after a click. Unticking the last one leaves none, which is allowed. Other stage boxes are
// not in the list and change nothing, nor does the direct call from SetOptions when there is no
// sender.
void UIOptimizationPresetSettings::OnChanged()
{
    if (m_updating)
        return;
    // Each setChecked below sends toggled back to this slot; without the flag the nested call
    // would see the cleared box as the origin and clear the one just clicked.
    m_updating = true;
    QCheckBox *const firstStage[] = {m_cbLG, m_cbL, m_cbOptimGrid, m_cbOptimGigapan};
    QObject *origin = sender();
    if (std::find(std::begin(firstStage), std::end(firstStage), origin) != std::end(firstStage))
        for (QCheckBox *other : firstStage)
            if (other != origin)
                other->setChecked(false);
    m_updating = false;
}

void UIOptimizationPresetSettings::CheckDistortionStep(bool)
{
}

// Changes the title only; the choice itself is read from the box in SaveOptions.
void UIOptimizationPresetSettings::OnToggled(bool checked)
{
    OptimCombo::showToggledTitle(this, m_title, checked);
}
