/*
 * Lets automatic levels be tried on the pano while the caller's settings stay untouched. A changed
 * control runs preview, which hands the control values to ColorLevelAuto; only OnOK writes them
 * through the constructor's pointers, which must outlive the page. OnCancel writes back the twelve
 * levels saved by the constructor. Clip values are percentages in the boxes and shares from 0 to 1
 * elsewhere.
 */
#include "Vistamer2/editor/UILevelSettings.h"

#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"

namespace {
// A mode other than 0 or 1 leaves both buttons as they are.
void checkMode(int mode, QRadioButton *mono, QRadioButton *perChannel)
{
    if (mode == 0)
        mono->setChecked(true);
    else if (mode == 1)
        perChannel->setChecked(true);
}

// Indices run black, white, gamma for overall, red, green and blue, so 7 is gusermax. OnCancel
// relies on this order, and i must be 0 to 11.
float *levelField(ColorHistogram &h, int i)
{
    float *fields[12] = {&h.husermin, &h.husermax, &h.hgamma, &h.rusermin, &h.rusermax, &h.rgamma,
                         &h.gusermin, &h.gusermax, &h.ggamma, &h.busermin, &h.busermax, &h.bgamma};
    return fields[i];
}
} // namespace

UILevelSettings::UILevelSettings(Pano *pano, int *contrastMode, float *whiteClip, float *blackClip, QWidget *parent)
    : QWidget(parent), m_contrastMode(contrastMode), m_whiteClip(whiteClip), m_blackClip(blackClip), m_pano(pano)
{
    setupUi(this);
    checkMode(*m_contrastMode, m_rbEMContrast, m_rbEPCContrast);
    // A share of 0.001 shows as 0.1. The boxes are filled before the connections are made, so
    // opening the page starts no automatic pass.
    m_sbWhite->setValue(double(*m_whiteClip * 100.0f));
    m_sbBlack->setValue(double(*m_blackClip * 100.0f));
    if (m_pano) {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        for (int i = 0; i < 12; ++i)
            m_openingLevels[i] = *levelField(def->colorHisto, i);
    }
    connect(m_sbBlack, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &UILevelSettings::OnBlackValueChanged);
    connect(m_sbWhite, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &UILevelSettings::OnWhiteValueChanged);
    connect(m_rbEMContrast, &QRadioButton::toggled, this, &UILevelSettings::OnEMContrastToggle);
    connect(m_rbEPCContrast, &QRadioButton::toggled, this, &UILevelSettings::OnEPCContrastToggle);
}

void UILevelSettings::preview()
{
    if (m_pano)
        m_pano->ColorLevelAuto(m_rbEPCContrast->isChecked() ? 1 : 0, float(m_sbWhite->value() / 100.0),
                               float(m_sbBlack->value() / 100.0));
}

void UILevelSettings::OnBlackValueChanged(double) { preview(); }
void UILevelSettings::OnWhiteValueChanged(double) { preview(); }
void UILevelSettings::OnEMContrastToggle(bool) { preview(); }
void UILevelSettings::OnEPCContrastToggle(bool) { preview(); }

bool UILevelSettings::OnOK()
{
    *m_contrastMode = m_rbEPCContrast->isChecked() ? 1 : 0;
    *m_whiteClip = float(m_sbWhite->value() / 100.0);
    *m_blackClip = float(m_sbBlack->value() / 100.0);
    return true;
}

bool UILevelSettings::OnCancel()
{
    // The levels of the moment the page opened, not automatic levels.
    if (!m_pano)
        return true;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        ColorHistogram &h = def->colorHisto;
        const auto &l = m_openingLevels;
        h.SetHLevels(l[0], l[1], l[2]);
        h.SetRLevels(l[3], l[4], l[5]);
        h.SetGLevels(l[6], l[7], l[8]);
        h.SetBLevels(l[9], l[10], l[11]);
    }
    m_pano->ColorLevelUpdate();
    return true;
}

bool UILevelSettings::OnRestoreDefault()
{
    // Used when defaultPanoDatas is null. The controls that change run preview through their
    // signals, while the caller's values wait for OnOK.
    const PanoDatas defaults;
    const PanoDatas &d = defaultPanoDatas ? *defaultPanoDatas : defaults;
    checkMode(d.ColorAutoMode, m_rbEMContrast, m_rbEPCContrast);
    m_sbWhite->setValue(double(float(d.ColorClipW) * 100.0f));
    m_sbBlack->setValue(double(float(d.ColorClipB) * 100.0f));
    return true;
}
