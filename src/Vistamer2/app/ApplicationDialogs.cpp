/*
 * Builds the tabbed dialog of global settings over the kernel's process-wide default records, and
 * runs it and the import wizard for the main window. Making the dialog is separate from running
 * it, so a caller can hold it without entering its event loop. Both slots block in exec() until
 * the user closes the window.
 */
#include "Vistamer2/app/ApplicationDialogs.h"

#include "Vistamer2/app/UIVistamerAppSettings.h"
#include "Vistamer2/app/UIWizardImport.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/groups/UIFolderBrowser.h"
#include "Vistamer2/groups/UIDetectionSettings.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/pictures/UIImageGlobalSettings.h"
#include "Vistamer2/render/UIRenderSettings.h"
#include "Vistamer2/settings/UIOptimizationSettings.h"
#include "Vistamer2/settings/UIPanoSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZTools/ZAnalyticsManager.h"
#include "Zui/ZuiDialogSettings.h"

std::unique_ptr<ZuiDialogSettings> makeApplicationSettingsDialog(QWidget *parent)
{
    // Four of the pages are handed these pointers, so both records must be set before any page is
    // made.
    if (!defaultGroupDatas || !defaultPanoDatas)
        return nullptr;
    auto dialog = std::make_unique<ZuiDialogSettings>(parent, QString());
    dialog->SetWidgets({new UIVistamerAppSettings(), new UIImageGlobalSettings(),
                        new UIDetectionSettings(defaultGroupDatas, defaultPanoDatas),
                        new UIOptimizationSettings(defaultPanoDatas, nullptr, 0), new UIPanoSettings(defaultPanoDatas),
                        new UIRenderSettings(defaultPanoDatas)});
    return dialog;
}

void VistamerQT::OnOpenSettings()
{
    // Without the records the request does nothing; otherwise the dialog is destroyed once exec()
    // has returned.
    if (std::unique_ptr<ZuiDialogSettings> dialog = makeApplicationSettingsDialog(this))
        dialog->exec();
}

void VistamerQT::OnImportFrom()
{
    UIWizardImport wizard(this);
    // A cancelled wizard sends no event.
    if (wizard.exec() == QDialog::Accepted)
        ZAnalyticsManager::instance()->sendEvent(ZAnalyticsEvent::EventAction, QStringLiteral("MEDIA | SOURCE"),
                                                 QStringLiteral("PLUGIN"), QStringLiteral("1"));
}
