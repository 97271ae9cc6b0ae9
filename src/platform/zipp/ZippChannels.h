#pragma once
// zipp channel primitives: one component out of 3- or 4-component pixels
// (with the depth rules of ZippDepth.h), the R <-> B byte swap of 8-bit
// 4-component pixels (R, G, B, A <-> B, G, R, A) and constant fill.
#include <cstddef>
#include <cstdint>

namespace zipp {

// Component `channel` of every pixel of a rectangle (srcChannels components of
// srcBits each) into a one-component rectangle of dstBits. False for
// unsupported depths or a channel outside the pixel.
bool extractChannelRect(const void *src, ptrdiff_t srcStride, int srcBits, int srcChannels, int channel, void *dst,
                        ptrdiff_t dstStride, int dstBits, int width, int height);

// Swaps bytes 0 and 2 of every 4-byte pixel of a line, in place.
void swapRB8x4(uint8_t *line, int width);

// Sets every byte of `height` lines of `bytes` bytes to `value`.
void fillRect(void *dst, ptrdiff_t stride, size_t bytes, int height, uint8_t value);

} // namespace zipp
