#pragma once
// zipp filters on one-component signed 16-bit images (same size in and out,
// edge pixels replicated beyond the border):
// - the 9-point cross median: the median of the pixel and the two nearest
//   pixels in each of the four axis directions;
// - the horizontal Sobel (responds to horizontal edges):
//   [-1 -2 -1; 0 0 0; 1 2 1] applied as a correlation (row below minus row above),
//   saturated to the int16 range.
// And the small float 3 x 3 LU solve.
#include <cstddef>
#include <cstdint>

namespace zipp {

void medianCross9(const int16_t *src, ptrdiff_t srcStride, int16_t *dst, ptrdiff_t dstStride, int width, int height);
void sobelHorizontal(const int16_t *src, ptrdiff_t srcStride, int16_t *dst, ptrdiff_t dstStride, int width, int height);

// Solves A x = b for a 3 x 3 row-major A by LU decomposition with partial
// pivoting. Returns false (x untouched) when a pivot is exactly zero.
bool solveLU3(const float a[9], const float b[3], float x[3]);

} // namespace zipp
