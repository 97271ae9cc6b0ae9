#include "VistamerKernel/render/RenderFinalZic.h"

bool RenderFinalZic::CheckDiskSpace() { return true; }

uint64_t RenderFinalZic::DiskSpaceNeeded() const { return 0; }

void RenderFinalZic::CheckSpaceVerdict(const QString &, uint64_t, bool, uint64_t) {}
