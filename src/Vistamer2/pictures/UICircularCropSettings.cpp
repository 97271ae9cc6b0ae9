/*
 * Puts a circle editor into the picture list panel and forwards the panel's virtual calls to it.
 * The base class decides which picture is current and reports it through ShowImage.
 */
#include "Vistamer2/pictures/UICircularCropSettings.h"

#include "Vistamer2/pictures/WCircularCropSettings.h"

UICircularCropSettings::UICircularCropSettings(QWidget *parent)
    : UIImageDefListSettings(parent), m_editor(new WCircularCropSettings(this))
{
    SetContentWidget(m_editor);
}

UICircularCropSettings::~UICircularCropSettings() = default;

void UICircularCropSettings::SetImageDefs(const QList<QPointer<ImageDef>> &list)
{
    // The editor must know the list first: the base call below shows the first picture at once
    // through ShowImage.
    m_editor->SetImageDefs(list);
    UIImageDefListSettings::SetImageDefs(list);
}

void UICircularCropSettings::ShowImage(ImageDef *picture) { m_editor->OnImageHandle(picture); }
void UICircularCropSettings::ApplyAll() { m_editor->OnPBApplyAllClicked(); }
bool UICircularCropSettings::OnOK() { return m_editor->OnOK(); }
bool UICircularCropSettings::OnCancel() { return true; }
bool UICircularCropSettings::OnRestoreDefault() { return m_editor->OnRestoreDefault(); }
