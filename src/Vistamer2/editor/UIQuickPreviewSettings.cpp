/*
 * Copies blending and exposure-weighting values between two group boxes and the bound panorama's
 * definition, which is reached under a PanoLocker. An edit in either box is written to the
 * definition at once and announced with BlendSettingsUpdate, while a change coming from the
 * panorama reloads both boxes. Whether the panel is dirty is decided by comparing the definition
 * with a snapshot, not by looking at the widgets. SetPano fills the boxes but takes no snapshot:
 * Apply takes one, and otherwise the caller has to call storeCurrentValues.
 */
#include "Vistamer2/editor/UIQuickPreviewSettings.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/editor/EditorHistory.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QAction>
#include <QIcon>

namespace {
// Only these seven fields count as a blending change; a difference in another member of
// RenderPresetDatas leaves the panel unmodified. A new setting edited by the panel has to be added
// here, or isDirty and therefore Cancel will ignore it.
bool sameBlending(const RenderPresetDatas &a, const RenderPresetDatas &b)
{
    return a.render_blendAlgo == b.render_blendAlgo && a.render_multiband_level == b.render_multiband_level &&
           a.render_alpha_diamond == b.render_alpha_diamond &&
           a.render_exposure_weights == b.render_exposure_weights && a.render_cut_mode == b.render_cut_mode &&
           a.render_bracketed_ghost == b.render_bracketed_ghost &&
           a.render_graphcut_ghost_focal == b.render_graphcut_ghost_focal;
}
} // namespace

UIQuickPreviewSettings::UIQuickPreviewSettings(QWidget *parent) : QWidget(parent)
{
    setupUi(this); // keeps the form's object name
    groupBoxBlendSettings->showAdvancedSettings();
    connect(groupBoxBlendSettings, &UIBlendSettings::valuesChanged, this,
            &UIQuickPreviewSettings::onBlendingValuesChanged);
    connect(groupBoxExposureWeights, &UIExposureWeights::valuesChanged, this,
            &UIQuickPreviewSettings::onExposureValuesChanged);
    toolButtonApply->setIcon(QIcon(QStringLiteral("UI:check_on.png")));
    toolButtonCancel->setIcon(QIcon(QStringLiteral("UI:check_off.png")));
    const QString icon = QStringLiteral("UI:settings_blend.png");
    m_toolAction = new QAction(QIcon(icon), tr("Blend"), this);
    m_toolAction->setCheckable(true);
    m_toolAction->setToolTip(tr("Blend"));
    m_toolAction->setStatusTip(tr("Blend"));
    buildWhatsThis(m_toolAction,
                   tr("Displays the final result of the displayed part of the panorama in real-time, without "
                      "requiring to render it. Lets change the render settings to check the different related "
                      "results."),
                   icon, QString(), QString());
}

UIQuickPreviewSettings::~UIQuickPreviewSettings() = default;

// A null panorama unbinds the panel and leaves the boxes showing their last values; the other
// methods that use m_pano test it first.
void UIQuickPreviewSettings::SetPano(Pano *pano)
{
    m_pano = pano;
    if (!m_pano)
        return;
    connect(m_pano, &Pano::Updated, this, &UIQuickPreviewSettings::OnPanoUpdated);
    OnPanoUpdated();
}

// The visibility of the exposure box is the only record of the mode. fusionMode reads isHidden
// rather than isVisible, so the answer holds while the panel itself is not on screen.
void UIQuickPreviewSettings::setFusionMode(bool fusion)
{
    groupBoxExposureWeights->setVisible(fusion);
    m_toolAction->setText(fusion ? tr("Fusion") : tr("Blend"));
}

void UIQuickPreviewSettings::storeCurrentValues()
{
    if (!m_pano)
        return;
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    m_storedWeighting = def->exposureWeighting;
    // Keeps just the RenderPresetDatas part of the definition; the weighting is stored separately
    // because sameBlending does not look at it.
    m_stored = *def;
}

void UIQuickPreviewSettings::OnPanoUpdated()
{
    if (!m_pano)
        return;
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    groupBoxBlendSettings->setValues(def);
    groupBoxExposureWeights->setValues(def);
}

void UIQuickPreviewSettings::onBlendingValuesChanged()
{
    if (!m_pano)
        return;
    {
        // The inner block releases the lock before BlendSettingsUpdate is called. The other box is
        // reloaded from the definition just written, so both show the same state.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        groupBoxBlendSettings->getValues(def);
        groupBoxExposureWeights->setValues(def);
    }
    m_pano->BlendSettingsUpdate();
}

void UIQuickPreviewSettings::onExposureValuesChanged()
{
    if (!m_pano)
        return;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        groupBoxExposureWeights->getValues(def);
        groupBoxBlendSettings->setValues(def);
    }
    m_pano->BlendSettingsUpdate();
}

bool UIQuickPreviewSettings::isDirty()
{
    if (!m_pano)
        return false;
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    // Live edits are already in the definition, so they count as changes here without reading the
    // boxes.
    return !(m_storedWeighting == def->exposureWeighting) || !sameBlending(m_stored, *def);
}

// 0 applies and 1 cancels; another value leaves the edits in place and the panel dirty.
void UIQuickPreviewSettings::dirtyValidation(int type)
{
    if (type == 0)
        on_toolButtonApply_clicked();
    else if (type == 1)
        on_toolButtonCancel_clicked();
}

void UIQuickPreviewSettings::on_toolButtonApply_clicked()
{
    if (!m_pano)
        return;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        groupBoxBlendSettings->getValues(def);
        groupBoxExposureWeights->getValues(def);
    }
    if (fusionMode())
        m_pano->ExposureWeightsValidation();
    else
        m_pano->BlendSettingsValidation();
    // Comes after the validation, so that the snapshot matches the recorded state and isDirty
    // turns false.
    storeCurrentValues();
}

void UIQuickPreviewSettings::on_toolButtonCancel_clicked()
{
    // isDirty is false without a panorama, so this test also keeps a null m_pano from reaching the
    // restore.
    if (isDirty())
        RestoreCurrentHistoryEntry(m_pano);
}
