/*
 * Assembles the settings pages into one dialog and opens it from the main window. Several pages
 * are given the kernel's global default records, so nothing is built until both exist, and the
 * opening slot relies on the null result to tell. The caller owns the dialog.
 */
#include "Vistamer2/app/ApplicationSettingsDialog.h"

#include "Vistamer2/app/UIVistamerAppSettings.h"
#include "Vistamer2/groups/UIDetectionSettings.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/pictures/UIImageGlobalSettings.h"
#include "Vistamer2/render/UIRenderSettings.h"
#include "Vistamer2/settings/UIOptimizationSettings.h"
#include "Vistamer2/settings/UIPanoSettings.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "Zui/ZuiDialogSettings.h"

std::unique_ptr<ZuiDialogSettings> makeApplicationSettingsDialog(QWidget *parent)
{
    if (!defaultGroupDatas || !defaultPanoDatas)
        return nullptr;
    // Owned from here on, so the dialog is freed if making a page throws.
    auto dialog = std::make_unique<ZuiDialogSettings>(parent, QString());
    dialog->SetWidgets({new UIVistamerAppSettings(), new UIImageGlobalSettings(),
                        new UIDetectionSettings(defaultGroupDatas, defaultPanoDatas),
                        new UIOptimizationSettings(defaultPanoDatas, nullptr, 0), new UIPanoSettings(defaultPanoDatas),
                        new UIRenderSettings(defaultPanoDatas)});
    return dialog;
}

void VistamerQT::OnOpenSettings()
{
    if (std::unique_ptr<ZuiDialogSettings> dialog = makeApplicationSettingsDialog(this))
        dialog->exec();
}
