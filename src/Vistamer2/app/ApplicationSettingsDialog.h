#pragma once
// The global settings dialog of the main window: the application page first,
// then images, detection (over the group and panorama defaults),
// optimisation, panorama defaults and render, one tab each.
#include <memory>

class QWidget;
class ZuiDialogSettings;

// The dialog with its six pages, not yet run (null before the kernel's
// default records exist).
std::unique_ptr<ZuiDialogSettings> makeApplicationSettingsDialog(QWidget *parent);
