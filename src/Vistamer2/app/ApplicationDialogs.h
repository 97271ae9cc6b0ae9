#pragma once
// The main window's dialogs over pages of their own: the global settings
// (the application page first, then images, detection over the group and
// panorama defaults, optimisation, panorama defaults and render, one tab
// each), the folder import page and the import wizard.
#include <memory>

class QWidget;
class ZuiDialogSettings;

// The dialog with its six pages, not yet run (null before the kernel's
// default records exist).
std::unique_ptr<ZuiDialogSettings> makeApplicationSettingsDialog(QWidget *parent);
