/*
 * Builds a group box that sets how overlapping pictures are merged: a row of preset radio buttons
 * above a block of detailed controls that can be folded away. The controls themselves hold the
 * state; no chosen preset is stored, and checkPreset works out from their current values which
 * radio button to check. User edits arrive through slots bound by object name, and they lead to
 * checkPreset, which emits valuesChanged. setValues loads a PanoDatas with signals blocked, and
 * getValues copies the controls back into one. m_advancedVisible gates the detailed rows, and the
 * level and ghost rows also depend on the blending and cutting modes.
 */
#include "Vistamer2/render/UIBlendSettings.h"

#include "Vistamer2/render/RenderPanoLink.h"
#include "VistamerKernel/managers/SettingsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Translation context for the texts looked up here; a different string would miss the catalogue
// entries filed under this one.
const char *const kCtx = "UIBlendSettingsClass";

// Fills a preset in the terms of the controls: blend and cut are combo box indexes, level is the
// multiband value. The ghost/focal slider is 0 in presets built here, so moving it while cutting
// is on leaves the preset.
RenderPresetDatas makePreset(int blend, int level, bool diamond, bool fusion, int cut, bool hdrGhost)
{
    RenderPresetDatas p;
    p.render_blendAlgo = blend;
    p.render_multiband_level = level;
    p.render_alpha_diamond = diamond;
    p.render_exposure_weights = fusion;
    p.render_cut_mode = cut;
    p.render_graphcut_ghost_focal = 0;
    p.render_bracketed_ghost = hdrGhost;
    return p;
}
} // namespace

// Linear blending (index 1), level 0, diamond weighting on, no cutting. The three presets below
// share multiband (index 2), level -2 and smart cutting (index 1), and differ only in the fusion
// and HDR ghost flags.
RenderPresetDatas UIBlendSettings::presetSimple() { return makePreset(1, 0, true, false, 0, false); }
RenderPresetDatas UIBlendSettings::presetAntiGhost() { return makePreset(2, -2, false, false, 1, false); }
RenderPresetDatas UIBlendSettings::presetExposureFusion() { return makePreset(2, -2, false, true, 1, false); }
RenderPresetDatas UIBlendSettings::presetHdrOutput() { return makePreset(2, -2, false, true, 1, true); }

UIBlendSettings::UIBlendSettings(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIBlendSettingsClass"));
    resize(466, 316);
    setWindowTitle(QCoreApplication::translate(kCtx, "Form"));
    setTitle(QCoreApplication::translate(kCtx, "Blending presets"));
    // Hides QObject::tr inside the constructor, so texts are looked up under kCtx and not under
    // the class name.
    auto tr = [](const char *text) { return QCoreApplication::translate(kCtx, text); };
    auto label = [this, &tr](const char *name, const char *text) {
        auto *l = new QLabel(tr(text), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    // Presets: radio buttons over their descriptions.
    gridLayout_2 = new QGridLayout();
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    // Holds the addresses of the member pointers, so the loop below can create the widgets and
    // store them in the members.
    struct PresetRow
    {
        QRadioButton **button;
        QLabel **description;
        const char *buttonName, *buttonText, *labelName, *labelText;
    };
    const PresetRow rows[] = {
        {&radioButtonSimple, &labelSimple, "radioButtonSimple", "Simple", "labelSimple",
         "Pictures are simply linearly merged"},
        {&radioButtonSmartblend, &labelSmartblend, "radioButtonSmartblend", "Anti-ghost", "labelSmartblend",
         "Overlapping zones are analyzed to prevent ghosts"},
        {&radioButtonBracket, &labelBracket, "radioButtonBracket", "Exposure fusion", "labelBracket",
         "Best exposed pixels are promoted "},
        {&radioButtonBracketHDR, &labelBracketHDR, "radioButtonBracketHDR", "HDR output", "labelBracketHDR",
         "All input pixels contribute to final HDR panorama"},
        {&radioButtonCustom, &labelCustom, "radioButtonCustom", "Custom", "labelCustom",
         "User modified advanced settings"},
    };
    int column = 0;
    for (const PresetRow &row : rows) {
        *row.button = new QRadioButton(tr(row.buttonText), this);
        (*row.button)->setObjectName(QLatin1String(row.buttonName));
        *row.description = label(row.labelName, row.labelText);
        (*row.description)->setMinimumWidth(80);
        (*row.description)->setTextFormat(Qt::AutoText);
        (*row.description)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        (*row.description)->setWordWrap(true);
        gridLayout_2->addWidget(*row.button, 0, column);
        gridLayout_2->addWidget(*row.description, 1, column);
        ++column;
    }
    // Custom cannot be pressed by the user; checkPreset checks it from code, which works on a
    // disabled button.
    radioButtonCustom->setEnabled(false);
    labelCustom->setEnabled(false);
    verticalLayout->addLayout(gridLayout_2);

    horizontalLayout_1 = new QHBoxLayout();
    horizontalLayout_1->setObjectName(QStringLiteral("horizontalLayout_1"));
    m_pbAdvancedSetting = new QPushButton(tr("Advanced settings"), this);
    m_pbAdvancedSetting->setObjectName(QStringLiteral("m_pbAdvancedSetting"));
    line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    horizontalLayout_1->addWidget(m_pbAdvancedSetting);
    horizontalLayout_1->addWidget(line);
    verticalLayout->addLayout(horizontalLayout_1);

    gridLayout_3 = new QGridLayout();
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    labelBlending = label("labelBlending", "Blending:");
    comboBoxBlendMode = new QComboBox(this);
    comboBoxBlendMode->setObjectName(QStringLiteral("comboBoxBlendMode"));
    comboBoxBlendMode->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    comboBoxBlendMode->setMaxVisibleItems(5);
    // The item order is the stored value of render_blendAlgo: 0 None, 1 Linear, 2 Multiband.
    // Reordering the items would change the meaning of saved data, the presets and the tests for
    // index 2.
    comboBoxBlendMode->addItems({tr("None"), tr("Linear"), tr("Multiband")});
    gridLayout_3->addWidget(labelBlending, 0, 0);
    gridLayout_3->addWidget(comboBoxBlendMode, 0, 1);

    gridLayout_4 = new QGridLayout();
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(-1, -1, -1, 0);
    labelMultiBand1 = label("labelMultiBand1", "From max");
    labelMultiBand1->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    labelMultiBand2 = label("labelMultiBand2", "Max");
    labelMultiBand2->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    labelMultiBand3 = label("labelMultiBand3", "From min");
    labelMultiBand3->setTextFormat(Qt::AutoText);
    labelMultiBand3->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    horizontalLayout_2->addWidget(labelMultiBand1);
    horizontalLayout_2->addWidget(labelMultiBand2);
    horizontalLayout_2->addWidget(labelMultiBand3);
    gridLayout_4->addLayout(horizontalLayout_2, 0, 1);
    labelMultiBand = label("labelMultiBand", "Level:");
    horizontalSliderMultiBand = new QSlider(Qt::Horizontal, this);
    horizontalSliderMultiBand->setObjectName(QStringLiteral("horizontalSliderMultiBand"));
    // Same range as the spin box below; the two mirror each other, and a narrower range on one
    // side would clamp the other.
    horizontalSliderMultiBand->setRange(-10, 10);
    horizontalSliderMultiBand->setPageStep(1);
    horizontalSliderMultiBand->setValue(0);
    horizontalSliderMultiBand->setTickPosition(QSlider::NoTicks);
    horizontalSliderMultiBand->setTickInterval(10);
    spinBoxMultiBand = new QSpinBox(this);
    spinBoxMultiBand->setObjectName(QStringLiteral("spinBoxMultiBand"));
    spinBoxMultiBand->setRange(-10, 10);
    gridLayout_4->addWidget(labelMultiBand, 1, 0);
    gridLayout_4->addWidget(horizontalSliderMultiBand, 1, 1);
    gridLayout_4->addWidget(spinBoxMultiBand, 1, 2);
    gridLayout_3->addLayout(gridLayout_4, 1, 1);

    labelCutting = label("labelCutting", "Cutting:");
    comboBoxCutting = new QComboBox(this);
    comboBoxCutting->setObjectName(QStringLiteral("comboBoxCutting"));
    // The order is the stored value of render_cut_mode; index 1 (Smart) is the one that brings up
    // the ghost/focal slider.
    comboBoxCutting->addItems({tr("None"), tr("Smart"), tr("Iso")});
    gridLayout_3->addWidget(labelCutting, 2, 0);
    gridLayout_3->addWidget(comboBoxCutting, 2, 1);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    labelGraphcut1 = label("labelGraphcut1", "Ghost");
    labelGraphcut1->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    labelGraphcut2 = label("labelGraphcut2", "Long focal");
    labelGraphcut2->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    horizontalLayout->addWidget(labelGraphcut1);
    horizontalLayout->addWidget(labelGraphcut2);
    gridLayout->addLayout(horizontalLayout, 0, 1);
    labelGraphcut3 = label("labelGraphcut3", "Priority to");
    labelGraphcut3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalSliderGhostFocal = new QSlider(Qt::Horizontal, this);
    horizontalSliderGhostFocal->setObjectName(QStringLiteral("horizontalSliderGhostFocal"));
    horizontalSliderGhostFocal->setRange(0, 100);
    horizontalSliderGhostFocal->setValue(0);
    horizontalSliderGhostFocal->setTickPosition(QSlider::NoTicks);
    horizontalSliderGhostFocal->setTickInterval(100);
    gridLayout->addWidget(labelGraphcut3, 1, 0);
    gridLayout->addWidget(horizontalSliderGhostFocal, 1, 1);
    gridLayout_3->addLayout(gridLayout, 3, 1);

    labelWeighting = label("labelWeighting", "Weighting:");
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    checkBoxDiamondWeighting = new QCheckBox(tr("Diamond"), this);
    checkBoxDiamondWeighting->setObjectName(QStringLiteral("checkBoxDiamondWeighting"));
    checkBoxExposureWeighting = new QCheckBox(tr("Fusion"), this);
    checkBoxExposureWeighting->setObjectName(QStringLiteral("checkBoxExposureWeighting"));
    checkBoxHdrGhost = new QCheckBox(tr("HDR ghosts"), this);
    checkBoxHdrGhost->setObjectName(QStringLiteral("checkBoxHdrGhost"));
    horizontalLayout_3->addWidget(checkBoxDiamondWeighting);
    horizontalLayout_3->addWidget(checkBoxExposureWeighting);
    horizontalLayout_3->addWidget(checkBoxHdrGhost);
    gridLayout_3->addWidget(labelWeighting, 4, 0);
    gridLayout_3->addLayout(horizontalLayout_3, 4, 1);
    verticalLayout->addLayout(gridLayout_3);

    // Ties slider and spin box both ways. It doesn't loop, because setValue emits only on a
    // change: moving the slider to 4 sets the spin box to 4, which calls setValue(4) on a slider
    // already there. These connections must come before connectSlotsByName: slots run in
    // connection order, and checkPreset, called by the slider's slot, reads the level from the
    // spin box.
    connect(horizontalSliderMultiBand, &QSlider::valueChanged, spinBoxMultiBand, &QSpinBox::setValue);
    connect(spinBoxMultiBand, QOverload<int>::of(&QSpinBox::valueChanged), horizontalSliderMultiBand,
            &QSlider::setValue);
    // Binds the on_<objectName>_<signal> slots by matching the names of the child widgets, so the
    // object names set above are part of the wiring: renaming one silently disconnects its slot.
    // Running it after the controls are filled keeps the initial addItems calls from triggering
    // the slots.
    QMetaObject::connectSlotsByName(this);

    // The hidden Poisson mode is offered by a separate store of its own
    // (not offered when that store is refused).
    const std::unique_ptr<QSettings> hidden = ZSettingsManager::openCheckedStore(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvek"), QStringLiteral("VistamerOxel2.5"));
    // Appended last, so it takes index 3 and leaves the values 0 to 2 as they are.
    if (hidden && hidden->value(QStringLiteral("Poisson")).toString() == QLatin1String("marbled"))
        comboBoxBlendMode->addItem(QStringLiteral("Poisson"));

    // Connected after the named slot, so on a mode change the level row and the preset button are
    // already up to date when blendModeChanged is reached.
    connect(comboBoxBlendMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UIBlendSettings::blendModeChanged);
    // The setting gives only the initial state, folded when there is no settings object; pressing
    // the button later changes m_advancedVisible but not the setting.
    const SettingsManager *settings = RenderServices::instance().settings;
    setAdvancedVisible(settings ? settings->algorithm_showAdvanced : false);
}

UIBlendSettings::~UIBlendSettings() = default;

// The detailed controls whose visibility depends on the advanced state alone. The level and
// ghost/focal rows are listed separately because they also depend on a mode.
QList<QWidget *> UIBlendSettings::individualControls() const
{
    return {labelBlending,  comboBoxBlendMode,        labelCutting,              comboBoxCutting,
            labelWeighting, checkBoxDiamondWeighting, checkBoxExposureWeighting, checkBoxHdrGhost};
}

QList<QWidget *> UIBlendSettings::multibandControls() const
{
    return {labelMultiBand, horizontalSliderMultiBand, spinBoxMultiBand, labelMultiBand1, labelMultiBand2,
            labelMultiBand3};
}

QList<QWidget *> UIBlendSettings::graphcutControls() const
{
    return {labelGraphcut1, labelGraphcut2, labelGraphcut3, horizontalSliderGhostFocal};
}

// Shows or hides the ghost/focal row too, whatever the cutting mode. Callers that pass true must
// call setGraphcutOption afterwards to hide the row again when cutting isn't Smart.
void UIBlendSettings::setIndividualVisible(bool visible)
{
    for (QWidget *w : individualControls())
        w->setVisible(visible);
    setGraphcutOption(visible);
}

// Unfolds or folds the detailed block. On unfolding, the level and ghost/focal rows are decided
// anew from the combo boxes, since mode changes made while folded didn't show them.
void UIBlendSettings::setAdvancedVisible(bool shown)
{
    m_advancedVisible = shown;
    setIndividualVisible(shown);
    if (shown) {
        m_pbAdvancedSetting->setIcon(QIcon(QStringLiteral("UI:treeview_arrow_down.png")));
        setMulibandOption(comboBoxBlendMode->currentIndex() == 2);
        setGraphcutOption(comboBoxCutting->currentIndex() == 1);
    } else {
        m_pbAdvancedSetting->setIcon(QIcon(QStringLiteral("UI:treeview_arrow_right.png")));
        setMulibandOption(false);
        setGraphcutOption(false);
    }
}

// Permanently unfolded form without presets: with the button hidden, the user has no way to fold
// the block again. The hidden radio buttons are still kept up to date by checkPreset.
void UIBlendSettings::showAdvancedSettings()
{
    m_pbAdvancedSetting->hide();
    line->hide();
    m_advancedVisible = true;
    setIndividualVisible(true);
    m_pbAdvancedSetting->setIcon(QIcon(QStringLiteral("UI:treeview_arrow_down.png")));
    setMulibandOption(comboBoxBlendMode->currentIndex() == 2);
    setGraphcutOption(comboBoxCutting->currentIndex() == 1);
    for (QWidget *w : {radioButtonSimple, radioButtonSmartblend, radioButtonBracket, radioButtonBracketHDR,
                       radioButtonCustom})
        w->hide();
    for (QWidget *w : {labelSimple, labelSmartblend, labelBracket, labelBracketHDR, labelCustom})
        w->hide();
}

// Loads the controls from datas, which must not be null, without emitting valuesChanged, so that
// loading isn't taken for a user edit. Level and ghost/focal values outside the ranges of their
// controls are clamped, and getValues then returns the clamped value.
void UIBlendSettings::setValues(const PanoDatas *datas)
{
    QList<QObject *> blocked = {comboBoxBlendMode,         spinBoxMultiBand, horizontalSliderMultiBand,
                                checkBoxDiamondWeighting,  checkBoxExposureWeighting, comboBoxCutting,
                                checkBoxHdrGhost,          horizontalSliderGhostFocal};
    // The box blocks itself as well, because checkPreset below would otherwise emit valuesChanged.
    // The earlier state is kept so that a caller who had already blocked the signals finds them
    // still blocked afterwards.
    const bool selfBlocked = blockSignals(true);
    QList<bool> previous;
    for (QObject *o : blocked)
        previous << o->blockSignals(true);

    // Remembered for values the combo boxes can't show. With blend 3 and no Poisson item,
    // setCurrentIndex leaves the box at -1, and getValues then hands back 3 rather than -1.
    m_loadedBlend = datas->render_blendAlgo;
    m_loadedCut = datas->render_cut_mode;
    comboBoxBlendMode->setCurrentIndex(datas->render_blendAlgo);
    spinBoxMultiBand->setValue(datas->render_multiband_level);
    // Has to be set by hand here, since the blocked signals also stop the spin box from updating
    // the slider.
    horizontalSliderMultiBand->setValue(datas->render_multiband_level);
    // The combo box slots that normally switch these rows are blocked too. While folded nothing
    // needs doing: setAdvancedVisible decides the rows on unfolding.
    if (m_advancedVisible) {
        setMulibandOption(datas->render_blendAlgo == 2);
        setGraphcutOption(datas->render_cut_mode == 1);
    }
    checkBoxDiamondWeighting->setChecked(datas->render_alpha_diamond);
    checkBoxExposureWeighting->setChecked(datas->render_exposure_weights);
    comboBoxCutting->setCurrentIndex(datas->render_cut_mode);
    checkBoxHdrGhost->setChecked(datas->render_bracketed_ghost);
    horizontalSliderGhostFocal->setValue(datas->render_graphcut_ghost_focal);
    // Must run after the controls are set, as it compares their values. The radio buttons aren't
    // blocked, but setChecked doesn't emit pressed, so no preset is applied over the loaded
    // values.
    checkPreset();

    for (int i = 0; i < blocked.size(); ++i)
        blocked[i]->blockSignals(previous[i]);
    blockSignals(selfBlocked);
}

// Copies the controls into datas, which must not be null. A combo box without a current item (-1)
// yields the value last loaded, so an unsupported mode survives a load and save unless the user
// picks another.
void UIBlendSettings::getValues(PanoDatas *datas) const
{
    const int blend = comboBoxBlendMode->currentIndex();
    const int cut = comboBoxCutting->currentIndex();
    datas->render_blendAlgo = blend >= 0 ? blend : m_loadedBlend;
    datas->render_multiband_level = spinBoxMultiBand->value();
    datas->render_alpha_diamond = checkBoxDiamondWeighting->isChecked();
    datas->render_exposure_weights = checkBoxExposureWeighting->isChecked();
    datas->render_cut_mode = cut >= 0 ? cut : m_loadedCut;
    datas->render_graphcut_ghost_focal = horizontalSliderGhostFocal->value();
    datas->render_bracketed_ghost = checkBoxHdrGhost->isChecked();
}

// The level row belongs to Multiband (index 2) alone; with the block folded it stays hidden.
void UIBlendSettings::on_comboBoxBlendMode_currentIndexChanged(int index)
{
    if (m_advancedVisible)
        setMulibandOption(index == 2);
    checkPreset();
}

// Applies a preset with signals live, so listeners can see intermediate states. Going from Simple
// to Anti-ghost with the ghost slider at 0 changes blend, level, diamond and cutting, and
// valuesChanged fires five times: once for each and once at the end. The final call also
// guarantees one signal when nothing changed. The level slider follows the spin box through their
// connection.
void UIBlendSettings::setPreset(RenderPresetDatas preset)
{
    comboBoxBlendMode->setCurrentIndex(preset.render_blendAlgo);
    spinBoxMultiBand->setValue(preset.render_multiband_level);
    checkBoxDiamondWeighting->setChecked(preset.render_alpha_diamond);
    checkBoxExposureWeighting->setChecked(preset.render_exposure_weights);
    comboBoxCutting->setCurrentIndex(preset.render_cut_mode);
    checkBoxHdrGhost->setChecked(preset.render_bracketed_ghost);
    horizontalSliderGhostFocal->setValue(preset.render_graphcut_ghost_focal);
    checkPreset();
}

// Compares the controls with a preset. With the ghost slider at 30, Simple's other values still
// count as Simple, while Anti-ghost's no longer match and give Custom.
bool UIBlendSettings::isPreseted(RenderPresetDatas preset)
{
    return comboBoxBlendMode->currentIndex() == preset.render_blendAlgo &&
           spinBoxMultiBand->value() == preset.render_multiband_level &&
           checkBoxDiamondWeighting->isChecked() == preset.render_alpha_diamond &&
           checkBoxExposureWeighting->isChecked() == preset.render_exposure_weights &&
           comboBoxCutting->currentIndex() == preset.render_cut_mode &&
           (preset.render_cut_mode == 0 || horizontalSliderGhostFocal->value() == preset.render_graphcut_ghost_focal) &&
           checkBoxHdrGhost->isChecked() == preset.render_bracketed_ghost;
}

// Checks the radio button that fits the controls, or Custom, and then reports the change. The four
// presets differ in at least one compared value, so at most one matches and the order of the tests
// doesn't matter. valuesChanged is emitted even when the matching preset stays the same, because a
// single value may have changed.
void UIBlendSettings::checkPreset()
{
    // The presets whose cutting is off ("Simple") ignore the ghost slider.
    QRadioButton *match = radioButtonCustom;
    if (isPreseted(presetSimple()))
        match = radioButtonSimple;
    else if (isPreseted(presetAntiGhost()))
        match = radioButtonSmartblend;
    else if (isPreseted(presetExposureFusion()))
        match = radioButtonBracket;
    else if (isPreseted(presetHdrOutput()))
        match = radioButtonBracketHDR;
    // The radio buttons share one parent and are exclusive by default, so this unchecks the
    // previous one.
    match->setChecked(true);
    emit valuesChanged();
}

// These react to pressed, which comes from the user and not from setChecked; otherwise the check
// made by checkPreset would apply a preset again.
void UIBlendSettings::on_radioButtonSimple_pressed() { setPreset(presetSimple()); }
void UIBlendSettings::on_radioButtonBracket_pressed() { setPreset(presetExposureFusion()); }
void UIBlendSettings::on_radioButtonSmartblend_pressed() { setPreset(presetAntiGhost()); }
void UIBlendSettings::on_radioButtonBracketHDR_pressed() { setPreset(presetHdrOutput()); }
void UIBlendSettings::on_m_pbAdvancedSetting_pressed() { setAdvancedVisible(!m_advancedVisible); }

void UIBlendSettings::setMulibandOption(bool visible)
{
    for (QWidget *w : multibandControls())
        w->setVisible(visible);
}

// Doesn't look at m_advancedVisible or the cutting mode; callers must combine both, or the row
// would appear in a folded block.
void UIBlendSettings::setGraphcutOption(bool visible)
{
    for (QWidget *w : graphcutControls())
        w->setVisible(visible);
}

// Serves the spin box as well, whose edits arrive here by moving the slider.
void UIBlendSettings::on_horizontalSliderMultiBand_valueChanged(int) { checkPreset(); }
void UIBlendSettings::on_checkBoxDiamondWeighting_stateChanged(int) { checkPreset(); }
void UIBlendSettings::on_checkBoxExposureWeighting_stateChanged(int) { checkPreset(); }
void UIBlendSettings::on_horizontalSliderGhostFocal_valueChanged(int) { checkPreset(); }
void UIBlendSettings::on_checkBoxHdrGhost_stateChanged(int) { checkPreset(); }

// Only Smart cutting uses the ghost/focal row. The preset check doesn't depend on visibility, so
// it works the same while the block is folded.
void UIBlendSettings::on_comboBoxCutting_currentIndexChanged(int index)
{
    checkPreset();
    setGraphcutOption(index == 1 && m_advancedVisible);
}
