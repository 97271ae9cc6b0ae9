/*
 * Runs a modal dialog with two pages and, when it is accepted, copies out what the pages report as
 * changed. Run builds the dialog and its pages; each Changed signal of the properties page then
 * leads to OnUIIDefSettingsChanged, which hands the fisheye pictures to the crop page and puts
 * that page in or takes it out. Both methods share the three QPointers.
 */
#include "Vistamer2/pictures/ImagePropertiesDialog.h"

#include "Vistamer2/pictures/UICircularCropSettings.h"
#include "Vistamer2/pictures/UIImageDefSettings.h"
#include "Vistamer2/pictures/WCircularCropSettings.h"
#include "Vistamer2/settings/UISettings2.h"

namespace {
const QString kGeometryKey = QStringLiteral("UIGroup/UISettings");
}

bool ImagePropertiesDialog::Run(QWidget *parent, const QList<QPointer<ImageDef>> &pictures)
{
    m_exifChanged = m_focalChanged = m_lensModelChanged = m_cropChanged = false;
    if (pictures.isEmpty())
        return false;
    auto *dialog = new UISettings2(parent, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    m_propertiesDialog = dialog;
    dialog->setWindowTitle(tr("Image properties"));
    m_imageDefSettings = new UIImageDefSettings(pictures, nullptr);
    m_circularCropSettings = new UICircularCropSettings(nullptr);
    // Connected after the page has filled itself, so nothing it emits while being built arrives
    // here. The direct call below does the first synchronisation and takes the crop page out again
    // when no picture is fisheye.
    connect(m_imageDefSettings.data(), &UIImageDefSettings::Changed, this,
            &ImagePropertiesDialog::OnUIIDefSettingsChanged);
    WDialog::RestoreGeometry(dialog, kGeometryKey);
    dialog->AddPage(m_imageDefSettings);
    dialog->AddPage(m_circularCropSettings);
    OnUIIDefSettingsChanged();
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // After Cancel the pointer is null and the flags stay false. The pages have to be read before
    // the delete below destroys them.
    if (const UIImageDefSettings *page = accepted ? m_imageDefSettings.data() : nullptr) {
        m_exifChanged = page->m_exifChanged;
        m_focalChanged = page->m_focaleChanged;
        m_lensModelChanged = page->m_lensmodelChanged;
    }
    if (const UICircularCropSettings *crop = accepted ? m_circularCropSettings.data() : nullptr)
        if (const WCircularCropSettings *editor = crop->Editor())
            m_cropChanged = editor->m_modified;
    WDialog::SaveGeometry(dialog, kGeometryKey);
    delete dialog; // the pages go with it
    return accepted;
}

void ImagePropertiesDialog::OnUIIDefSettingsChanged()
{
    UISettings2 *dialog = m_propertiesDialog.data();
    UIImageDefSettings *properties = m_imageDefSettings.data();
    UICircularCropSettings *crop = m_circularCropSettings.data();
    if (!properties || !crop)
        return;
    const QList<QPointer<ImageDef>> fisheyes = properties->GetFisheyeImageDefs();
    // The list is replaced even when it is empty, so the crop page does not keep pictures that
    // were set back to another lens type.
    crop->SetImageDefs(fisheyes);
    if (!dialog)
        return;
    if (fisheyes.isEmpty())
        dialog->RemovePage(crop);
    else
        dialog->AddPage(crop);
}
