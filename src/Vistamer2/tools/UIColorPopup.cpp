/*
 * Shows and edits an anchor type through check boxes in a popup menu. SetSelection stores the
 * panorama and the pictures and loads the boxes; the toggled slots pass box changes to a helper
 * built anew from the same boxes; Apply writes the resulting type back and closes the popup.
 * Nothing is stored before Apply, so closing the popup in another way drops the edits.
 */
#include "Vistamer2/tools/UIColorPopup.h"

#include "VistamerKernel/controller/Pano.h"

#include <QIcon>

#include <vector>

UIColorPopup::UIColorPopup(QWidget *parent) : QMenu(parent)
{
    // The menu is only the popup's frame: the form lives on it.
    setupUi(this);
    const struct
    {
        QLabel *label;
        const char *icon;
    } icons[] = {{labelNone, "UI:optimcolor_none.png"},           {labelGamma, "UI:optimcolor_gamma.png"},
                 {labelExposure, "UI:optimcolor_exposure.png"},   {labelColor, "UI:optimcolor_color.png"},
                 {labelVignetting, "UI:optimcolor_vignetting.png"}, {labelGradient, "UI:optimcolor_gradient.png"}};
    for (const auto &i : icons)
        i.label->setPixmap(QIcon(QLatin1String(i.icon)).pixmap(16, 16, QIcon::Normal, QIcon::Off));
    // The gamma box is hidden but still handed to the helper in boxes(), so the six positions
    // there stay filled.
    labelGamma->hide();
    checkBoxGamma->hide();
    setWindowFlags(Qt::Popup);
}

UIColorPopup::~UIColorPopup() = default;

AnchorBoxes UIColorPopup::boxes() const
{
    return {checkBoxNone, checkBoxGamma, checkBoxExposure, checkBoxColor, checkBoxVignetting, checkBoxGradient};
}

void UIColorPopup::SetSelection(Pano *pano, QList<int> pictures)
{
    m_pano = pano;
    m_pictures = pictures;
    // Without a panorama the boxes keep their last state, and Apply then only closes the popup.
    if (!m_pano)
        return;
    const std::vector<int> indexes(m_pictures.cbegin(), m_pictures.cend());
    boxes().Show(m_pano->ColorCorrectionGetAnchorType(indexes));
}

void UIColorPopup::on_pushButtonApply_clicked()
{
    if (m_pano) {
        const int type = boxes().Type();
        if (m_pictures.isEmpty())
            m_pano->ColorCorrectionSetAllAnchorsType(type);
        else
            m_pano->ColorCorrectionSetAnchorType(std::vector<int>(m_pictures.cbegin(), m_pictures.cend()), type);
    }
    close();
}

void UIColorPopup::on_checkBoxNone_toggled(bool checked) { boxes().NoneToggled(checked); }
void UIColorPopup::on_checkBoxGamma_toggled(bool) { boxes().BitToggled(); }
void UIColorPopup::on_checkBoxExposure_toggled(bool) { boxes().BitToggled(); }
void UIColorPopup::on_checkBoxColor_toggled(bool) { boxes().BitToggled(); }
