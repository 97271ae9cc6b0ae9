#pragma once
// The quick preview layer lives with the other view layers.
#include "Vistamer2/tools/WHQuickPreview.h"
