#include "Vistamer2/views/ViewSettings.h"

namespace {
ZSettingsManager *g_viewSettings = nullptr;
}

ZSettingsManager *viewSettings() { return g_viewSettings; }
void setViewSettings(ZSettingsManager *settings) { g_viewSettings = settings; }
