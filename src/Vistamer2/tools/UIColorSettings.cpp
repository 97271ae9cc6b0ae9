/*
 * Keeps a panel of controls in step with a panorama's colour-correction settings. Refresh reads
 * the settings into the widgets, and the slots send user changes to the panorama, which holds the
 * real state. The anchor boxes are the exception: they are a staging area, loaded from the
 * selection by onSelectionUpdated and written only by the apply button. A selection change
 * therefore replaces box edits that were not applied. Slots that use the panorama do nothing until
 * SetPano has supplied one.
 */
#include "Vistamer2/tools/UIColorSettings.h"

#include "Vistamer2/tools/SelectionManager.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/Zui.h"

#include <QIcon>
#include <QSignalBlocker>

#include <vector>

namespace {
// The order none, gamma, exposure, color, vignetting, gradient must match the label rows in the
// constructor, which pairs icons and labels by index.
const char *const kIcons[] = {"UI:optimcolor_none.png",     "UI:optimcolor_gamma.png",
                              "UI:optimcolor_exposure.png", "UI:optimcolor_color.png",
                              "UI:optimcolor_vignetting.png", "UI:optimcolor_gradient.png"};

std::vector<int> indexesOf(const QList<int> &list) { return std::vector<int>(list.cbegin(), list.cend()); }
} // namespace

UIColorSettings::UIColorSettings(SelectionManager *selection, QWidget *parent)
    : QWidget(parent), m_selection(selection)
{
    // Creates the widgets, so it comes before any use of them, and connects the on_object_signal
    // slots by name. Renaming such a slot or its widget breaks the connection without a compile
    // error.
    setupUi(this);
    if (m_selection)
        connect(m_selection, &SelectionManager::selectionUpdated, this, &UIColorSettings::onSelectionUpdated);
    const struct
    {
        QToolButton *button;
        const char *icon;
        const char *tip;
    } modes[] = {{toolButtonColorNone, "UI:color_disabled.png", "Color correction disabled"},
                 {toolButtonColorLdr, "UI:color_auto.png", "Color correction enabled"},
                 {toolButtonColorHdr, "UI:color_hdr.png", "HDR color correction"}};
    for (const auto &m : modes) {
        m.button->setIcon(QIcon(QLatin1String(m.icon)));
        // The tips are plain literals in a table, so they are translated here at run time under
        // the form's own context.
        m.button->setToolTip(QCoreApplication::translate("UIColorSettingsClass", m.tip));
        m.button->setStatusTip(m.button->toolTip());
    }
    toolButtonApply->setIcon(QIcon(QStringLiteral("UI:check_on.png")));
    toolButtonCancel->setIcon(QIcon(QStringLiteral("UI:check_off.png")));
    const QList<QLabel *> rows[] = {
        {labelFixedSel, labelGammaSel, labelExposureSel, labelColorSel, labelVignettingSel, labelGradientSel},
        {labelFixedPano, labelGammaPano, labelExposurePano, labelColorPano, labelVignettingPano, labelGradientPano},
        {labelNone, labelGamma, labelExposure, labelColor, labelVignetting, labelGradient}};
    for (const QList<QLabel *> &row : rows)
        for (int i = 0; i < row.size(); ++i)
            row[i]->setPixmap(ZuiLoadPixmap(QLatin1String(kIcons[i]), 255, QSize(16, 16)));
    for (QWidget *w : std::initializer_list<QWidget *>{labelGamma, checkBoxGamma, labelGammaSel, labelGammaPano,
                                                       groupBoxState})
        w->hide();
}

UIColorSettings::~UIColorSettings() = default;

AnchorBoxes UIColorSettings::boxes() const
{
    return {checkBoxNone, checkBoxGamma, checkBoxExposure, checkBoxColor, checkBoxVignetting, checkBoxGradient};
}

void UIColorSettings::SetPano(Pano *pano)
{
    m_pano = pano;
    // With a null panorama the widgets keep what they last showed; only the pointer is cleared.
    if (!m_pano)
        return;
    toolButtonColorHdr->setEnabled(m_pano->IsHDRIAvailable());
    Refresh();
}

void UIColorSettings::Refresh()
{
    if (!m_pano)
        return;
    onSelectionUpdated();
    // The empty list asks for the whole panorama's type, shown by the Pano labels, while the call
    // above sets the boxes and Sel labels from the selection.
    setPanoAnchorType(m_pano->ColorCorrectionGetAnchorType({}));
    int mode = 0, layerMode = 0;
    bool autoUpdate = false, autoLevel = false, showOver = false;
    double rms = 0;
    float scaler = 1.0f;
    QList<float> exposures;
    {
        // The block holds the lock only while the values are copied out. The widgets are filled
        // after it ends, since changing some of them runs slots that call back into the panorama.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        mode = def->eqMode();
        layerMode = def->eqPerLayer();
        autoUpdate = def->autoCCUpdate() != 0;
        autoLevel = def->autoCCAutoLevel() != 0;
        rms = def->colorRms();
        showOver = def->showOverExposed();
        scaler = def->colorDtScaler;
        for (const ColorTrf &t : def->colorTrfs)
            exposures << t.dT;
    }
    {
        // Loading the stored values must not look like a user change: without the blockers the
        // option boxes would run their stateChanged slots and write to the panorama during a
        // refresh. A mode other than 1 or 2 checks the None button.
        const QSignalBlocker b0(toolButtonColorNone), b1(toolButtonColorLdr), b2(toolButtonColorHdr),
            b3(checkBoxOptimizeOnChange), b4(checkBoxLevelAfterUpdate), b5(checkBoxOptimizeByLayers);
        (mode == 2 ? toolButtonColorHdr : mode == 1 ? toolButtonColorLdr : toolButtonColorNone)->setChecked(true);
        checkBoxOptimizeOnChange->setChecked(autoUpdate);
        checkBoxLevelAfterUpdate->setChecked(autoLevel);
        checkBoxOptimizeByLayers->setChecked(layerMode != 0);
    }
    // An rms of exactly 0 counts as no result. Otherwise six significant digits are shown, so
    // 1.23456789 reads 1.23457.
    labelRms->setText(mode != 0 && rms != 0 ? QString::number(rms, 'g', 6) : tr("not computed"));
    horizontalSliderExpoScaler->SetHistogram(exposures);
    if (mode == 1) {
        horizontalSliderExpoScaler->setValue(scaler);
        checkBoxShowOverExpo->setChecked(showOver);
        groupBoxPostCorrection->show();
        groupBoxPostCorrection->setEnabled(true);
        labelExpoHelp->hide();
    } else {
        // Outside Auto mode the over/under-exposure display goes off too.
        checkBoxShowOverExpo->setChecked(false);
        groupBoxPostCorrection->show();
        groupBoxPostCorrection->setEnabled(false);
        labelExpoHelp->setText(tr("This is only allowed in Auto correction mode."));
        labelExpoHelp->show();
    }
    groupBoxType->setEnabled(mode != 0);
    // Repeats what on_checkBoxOptimizeOnChange_stateChanged does, because the blocker above kept
    // that slot from running.
    pushButtonOptimize->setEnabled(!checkBoxOptimizeOnChange->isChecked());
}

int UIColorSettings::getAnchorExtraFlags() const
{
    // Unlike getAnchorType, this leaves out the gamma, exposure and color bits; with both boxes
    // ticked the result is 24.
    return (checkBoxVignetting->isChecked() ? 8 : 0) + (checkBoxGradient->isChecked() ? 16 : 0);
}

// Goes through the button, so the optimisation runs in its clicked slot about 100 ms later, and a
// disabled button ignores the request.
void UIColorSettings::clickOptimize() { pushButtonOptimize->animateClick(100); }

void UIColorSettings::on_pushButtonOptimize_clicked()
{
    if (m_pano)
        m_pano->ColorCorrectionUpdate();
}

void UIColorSettings::on_checkBoxOptimizeByLayers_stateChanged(int state)
{
    // The controller takes mode and layer option together, so the current mode is passed back
    // unchanged.
    if (m_pano)
        m_pano->ColorCorrectionSetMode(m_pano->ColorCorrectionGetMode(), state == Qt::Checked ? 1 : 0);
}

void UIColorSettings::on_checkBoxLevelAfterUpdate_stateChanged(int)
{
    // Both options are sent in one call, each read from its box. The state argument is not needed,
    // which lets the optimize-on-change slot reuse this one.
    if (m_pano)
        m_pano->ColorCorrectionFlags(checkBoxLevelAfterUpdate->isChecked(), checkBoxOptimizeOnChange->isChecked());
}

void UIColorSettings::on_checkBoxOptimizeOnChange_stateChanged(int state)
{
    on_checkBoxLevelAfterUpdate_stateChanged(state);
    pushButtonOptimize->setEnabled(state != Qt::Checked);
}

void UIColorSettings::setMode(int mode)
{
    // Clicking the button of the mode already in force sends nothing to the controller. The second
    // argument is the one the by-layers slot sets to 0 or 1; a mode click passes -1 instead.
    if (m_pano && m_pano->ColorCorrectionGetMode() != mode)
        m_pano->ColorCorrectionSetMode(mode, -1);
}

void UIColorSettings::on_toolButtonColorNone_clicked() { setMode(0); }
void UIColorSettings::on_toolButtonColorLdr_clicked() { setMode(1); }
void UIColorSettings::on_toolButtonColorHdr_clicked() { setMode(2); }

void UIColorSettings::on_toolButtonApply_clicked()
{
    if (!m_pano)
        return;
    const QList<int> selected = m_selection ? m_selection->selectedImages() : QList<int>();
    const int type = getAnchorType();
    // With no picture selected the type goes to all anchors, matching onSelectionUpdated, which
    // then shows the type for an empty list.
    if (selected.isEmpty())
        m_pano->ColorCorrectionSetAllAnchorsType(type);
    else
        m_pano->ColorCorrectionSetAnchorType(indexesOf(selected), type);
}

// Reloads the boxes from the panorama, which drops any edits not yet applied.
void UIColorSettings::on_toolButtonCancel_clicked() { onSelectionUpdated(); }

void UIColorSettings::onSelectionUpdated()
{
    if (!m_pano)
        return;
    const QList<int> selected = m_selection ? m_selection->selectedImages() : QList<int>();
    setAnchorType(m_pano->ColorCorrectionGetAnchorType(indexesOf(selected)));
}

void UIColorSettings::setAnchorType(int type)
{
    boxes().Show(type);
    labelGammaSel->setVisible(checkBoxGamma->isChecked());
    labelExposureSel->setVisible(checkBoxExposure->isChecked());
    labelColorSel->setVisible(checkBoxColor->isChecked());
    labelVignettingSel->setVisible(checkBoxVignetting->isChecked());
    labelGradientSel->setVisible(checkBoxGradient->isChecked());
    // Fixed depends on gamma, exposure and color alone, so a picture with just vignetting shows
    // both the fixed and the vignetting icon.
    labelFixedSel->setVisible(!checkBoxGamma->isChecked() && !checkBoxExposure->isChecked() &&
                              !checkBoxColor->isChecked());
}

void UIColorSettings::setPanoAnchorType(int type)
{
    labelGammaPano->setVisible(type & 1);
    labelExposurePano->setVisible(type & 2);
    labelColorPano->setVisible(type & 4);
    labelVignettingPano->setVisible(type & 8);
    labelGradientPano->setVisible(type & 16);
    // The mask 7 covers gamma 1, exposure 2 and color 4. Type 10 (2 + 8) shows exposure and
    // vignetting; type 24 (8 + 16) shows vignetting, gradient and fixed.
    labelFixedPano->setVisible(!(type & 7));
}

int UIColorSettings::getAnchorType() { return boxes().Type(); }

void UIColorSettings::on_comboBoxDisplayMode_currentIndexChanged(int) { emit displayModeChanged(); }
void UIColorSettings::on_checkBoxNone_toggled(bool checked) { boxes().NoneToggled(checked); }
void UIColorSettings::on_checkBoxGamma_toggled(bool) { boxes().BitToggled(); }
void UIColorSettings::on_checkBoxExposure_toggled(bool) { boxes().BitToggled(); }
void UIColorSettings::on_checkBoxColor_toggled(bool) { boxes().BitToggled(); }

void UIColorSettings::on_horizontalSliderExpoScaler_valueChanged(float value)
{
    if (m_pano)
        m_pano->ColorCorrectionSetExpoScaler(value);
}

// The qualified call sets the raw position through the base class instead of the slider's own
// setValue, to which Refresh gives a scaler.
void UIColorSettings::on_pushButtonExpoReset_released() { horizontalSliderExpoScaler->QSlider::setValue(0); }

void UIColorSettings::on_checkBoxShowOverExpo_stateChanged(int state)
{
    // Also reached from Refresh: outside mode 1 it unticks a ticked box, and this slot then stores
    // the off state in the panorama.
    if (m_pano)
        m_pano->ColorCorrectionSetShowOverExposed(state != 0);
}
