#pragma once
// Line form of the RGBA combine operators of ZImageCached (set, add,
// subtract): one call combines a run of expanded values into a run of pixels,
// with exactly the result of calling ZImageCached::pixelOp<T>(op) on each
// pixel, without a function call or a branch per pixel.
#include <cstdint>

namespace ZImageCombineLine {

// Combines values[4 * i .. 4 * i + 3] (R, G, B, A in the component scale) into
// the RGBA pixel pixels[4 * i ..] for i < count, by operator op: 0 set, 1 add,
// 2 subtract. Any other op leaves the pixels unchanged (pixelOp gives no
// operator for it).
void combine(int op, uint8_t *pixels, const float *values, int count);
void combine(int op, uint16_t *pixels, const float *values, int count);
void combine(int op, float *pixels, const float *values, int count);

// The AVX2 forms run where the processor has them, with the results of the
// SSE2 forms; switching them off runs the SSE2 forms alone.
void setWideForms(bool on);
bool wideForms();

} // namespace ZImageCombineLine
