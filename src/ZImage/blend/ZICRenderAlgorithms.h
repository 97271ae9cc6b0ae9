#pragma once
// Weight and alpha operations shared by the blenders of the final render.
//
// Weights are the 8-bit masks of the patches; the weight operations rewrite
// them in place, line by line of the output (width x height), with the part
// of a patch past the right edge continuing at column 0. The alpha operations
// rewrite the alpha of an RGBA image from single-channel float factor images
// of at least its size.
#include "ZImage/blend/RenderPatch.h"

#include <cstdint>

namespace ZICRenderAlgorithms {

// One mask byte weighted by another: trunc((old x factor + 0.5) / 255), the
// product in single precision, so 255 x 255 stays 255 and 0 stays 0.
inline uint8_t MultiplyMaskByte(uint8_t old, uint8_t factor)
{
    return uint8_t((double(float(old) * float(factor)) + 0.5) / 255.0);
}

// Every byte of the 8-bit grey `mask` weighted by the byte of `factor` at
// the same place (MultiplyMaskByte), over the lines and columns both images
// have, one line per thread. A failing line is recorded (standard and other
// exceptions located at `where`), the other lines are still done, and the
// first failure is thrown afterwards as ZException.
void MultiplyMask(ZImageCached *mask, const ZImageCached &factor, const char *where);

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
