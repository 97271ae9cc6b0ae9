#pragma once
// zipp morphology and labelling on one-component 8-bit images:
// - the closing with a 3 x 3 square of ones (dilation, then erosion), pixels
//   beyond the border repeating the edge row or column;
// - labelling of the 8-connected components of the non-zero pixels, in place:
//   components are numbered 1, 2, ... in the order in which a row-by-row scan
//   from the top-left pixel first meets them; every component after the
//   maxLabel-th also gets maxLabel.
#include <cstddef>
#include <cstdint>

namespace zipp {

// dst may not be src. Both width x height with their own strides (bytes).
void close3x3(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height);

// Returns the number of components found (all of them, also beyond
// maxLabel); maxLabel is at least 1 and at most 255.
int labelComponents8(uint8_t *image, ptrdiff_t stride, int width, int height, int maxLabel);

} // namespace zipp
