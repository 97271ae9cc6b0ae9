/*
 * Picks the settings store anew on each call, so an override takes effect from the next one.
 */
#include "Vistamer2/views/ViewSettings.h"

#include "VistamerKernel/managers/SettingsManager.h"

namespace {
ZSettingsManager *g_viewSettings = nullptr;
}

ZSettingsManager *viewSettings()
{
    return g_viewSettings ? g_viewSettings : appSettings();
}

void setViewSettings(ZSettingsManager *settings)
{
    g_viewSettings = settings;
}
