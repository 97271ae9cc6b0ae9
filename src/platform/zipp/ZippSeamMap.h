#pragma once
// zipp operations on one-component 8-bit images used by the seam cost map:
// - opening and closing with a flat 5 x 5 square, pixels beyond the border
//   repeating the nearest edge pixel (erosion: minimum over the square,
//   dilation: maximum);
// - in-place city-block distance of every non-zero pixel to the nearest zero
//   pixel, capped at 255 (zero pixels stay 0; without any zero pixel every
//   non-zero pixel becomes 255);
// - in-place upper clamp.
#include <cstddef>
#include <cstdint>

namespace zipp {

// dst may be src. Both width x height with their own strides (bytes).
void open5x5(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height);
void close5x5(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height);

void distanceCityBlock(uint8_t *image, ptrdiff_t stride, int width, int height);

void clampMax(uint8_t *image, ptrdiff_t stride, int width, int height, uint8_t maxValue);

} // namespace zipp
