#pragma once
// Weight and alpha operations shared by the blenders of the final render.
//
// Weights are the 8-bit masks of the patches; the weight operations rewrite
// them in place, line by line of the output (width x height), with the part
// of a patch past the right edge continuing at column 0. The alpha operations
// rewrite the alpha of an RGBA image from single-channel float factor images
// of at least its size.
#include "ZImage/blend/RenderPatch.h"

namespace ZICRenderAlgorithms {

// Each non-transparent patch's mask becomes its share of 255 of the pixel's
// weight sum (weights plus 1e-10, halves up); transparent pixels get 0.
// Nothing happens for an empty list, a first patch without mask, or an image
// depth other than 8, 16 and 32.
void NormalizeWeights(QVector<RenderPatch *> &patches, int width, int height);

// Hard partition: the non-transparent patch of highest weight gets 255, every
// other 0. Ties: the last wins for a nonzero weight, the first for 0.
void BinarizeWeights(QVector<RenderPatch *> &patches, int width, int height);

// Alpha of every non-transparent pixel = value x the factors' product; alpha
// 0 stays 0. 8/16-bit results are truncated and clamped to the depth's range.
void ReplaceAlpha(ZImageCached *image, QVector<ZImageCached *> factors, int value);
// Alpha = alpha x the factors' product, truncated and clamped as above.
void CombineAlpha(ZImageCached *image, QVector<ZImageCached *> factors);

} // namespace ZICRenderAlgorithms
