#pragma once
// The editor's central view is the panorama view itself.
#include "Vistamer2/views/WPano5.h"

using EditorPanoView = WPano5;
