#pragma once
// Overlay of the "patch" layer: after the blend, the patch layer's patches are
// pasted over the panorama one after the other by alpha-over compositing.
// The final render calls RenderFinalPatches once on the blended panorama.
#include "ZImage/blend/RenderPatch.h"

#include <atomic>

namespace PatchLayerOverlay {

// Pastes every patch of `patches`, in list order, into the RGBA `output`
// (8, 16 or float; other depths change nothing). Rows are skipped while
// `abortFlag` (may be null) is set. Throws ZException for a failing patch;
// later patches are then not pasted.
void RenderFinalPatches(const QVector<RenderPatch *> &patches, ZImageCached *output, std::atomic<bool> *abortFlag);

// One patch, M the depth's full scale (255, 65535 or 1.0): where the patch
// alpha a is 0 nothing changes; over a transparent pixel the patch pixel is
// copied; otherwise colour = (s * a + d * (M - a)) / M (exact integers,
// truncated), alpha kept.
template <class T> void PastePatch(const RenderPatch &patch, ZImageCached *output, T M, std::atomic<bool> *abortFlag);

} // namespace PatchLayerOverlay
