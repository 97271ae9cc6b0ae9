/*
 * Supplies the default region, the whole destination, for mappings without their own.
 */
#include "ZImage/remap/ZRemaper.h"

RemapRect ZRemaper::GetRegion() const { return RemapRect{0.0, 0.0, 1.0, 1.0}; }
