#pragma once
// The plain data work of the render's seam and blending stages: finding the
// first-pass mask that covers a patch, turning the definition's mask points
// into the blocking points of one layer's graph cut, and listing the outputs
// a render blends.
#include "VistamerKernel/panodef/MaskData.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/seams/StitchingCut.h"

#include <QRectF>
#include <QVector>

class ZICRenderAlgorithm;

namespace RenderStages {

// Index in `stored` of the first mask whose rectangle meets `rect` (both in
// normalised output coordinates), or -1 when none does. A stored rectangle
// that runs past the right edge (x + width > 1) is also tried one unit to the
// left, so a mask that wrapped round a full turn meets patches at the left
// edge. `used` receives the rectangle that matched, moved or not.
int FindStoredMask(const QVector<StoredSeamMask> &stored, const QRectF &rect, QRectF *used);

// The blocking points of one layer's cut from the mask points in output
// pixels (GetMaskPointsInOutput): a point of a picture that has a patch in
// `layer` ties the point, scaled by 1 / previewFactor, to that picture's patch
// k (its last one in the list): k + 1 for a keep point, -(k + 1) for a remove
// point. Points of other pictures, and points outside the reduced output
// (0 .. width / previewFactor, 0 .. height / previewFactor, edges included),
// are left out.
QVector<SeamPoint> SeamConstraints(const QVector<MaskData> &points, const QVector<RenderPatch *> &layer,
                                   int previewFactor, int width, int height);

// ceil(value / factor) for positive factors.
inline int ReducedSize(int value, int factor) { return (value + factor - 1) / factor; }

// One output image of a render: the patches blended into it and the index
// of its blended layer in the definition, -1 for the panorama.
struct Output
{
    QVector<RenderPatch *> *patches = nullptr; // null: no patches
    int layer = -1;
};

// The outputs in the order they are made. With layer outputs on: every layer
// with its output flag set, in layer order, except the patch layer (the
// first layer named "patch" in any letter case, looked for only when
// `patchLayer` is not empty), then the patch layer with `patchLayer`
// whatever its flag. Then the panorama with `all` when its output is on or
// `toTarget` is set, so the panorama is always last. A layer without a list
// in `layerPatches` has no patches.
QVector<Output> OutputList(const PanoDef &def, QVector<QVector<RenderPatch *>> &layerPatches,
                           QVector<RenderPatch *> &patchLayer, QVector<RenderPatch *> &all, bool toTarget);

// The algorithm's progress goes straight on as the render's own, from
// whichever thread the algorithm reports it; the owners' connections to the
// render decide how it reaches them.
void ForwardProgress(ZICRenderAlgorithm *algorithm, RenderFinalZic *render);

} // namespace RenderStages
