#pragma once
// Line kernels of the 5-tap image pyramid: the horizontal and vertical passes
// of the half-size reduction (CreateHalf55) and of the double-size expansion
// (CreateDouble55), and the flattening of a pole line. Each works on lines
// already in memory; the whole-image loops over ZImageCached lines call them.
//
// RGBA pixels are averaged with their alpha as weight. A tap counts only when
// its alpha is not 0 (integer components) or above 0.001 (float components).
// The horizontal passes keep per pixel the weighted sums
// (sum w*a*R, sum w*a*G, sum w*a*B, sum w*a); every product R*(a*w) is formed
// in that order and the taps are accumulated in tap order, in single precision.
#include <cstdint>

namespace ZPyramid {

// The binomial 5-tap kernel, radius 2; the weights sum to 1.
extern const float kKernel[5];

// `a > 0.001` compared in double precision, for a single-precision `a`: 0.001f
// is the first float above 0.001, so this is `a >= 0.001f` (false for NaN).
inline bool alphaCounts(float a) { return a >= 0.001f; }

// Floats the RGBA horizontal passes need as scratch for a source line of
// `width` pixels.
inline int rowScratchFloats(int width) { return 8 * width; }

// ---- Reduction -------------------------------------------------------------
// Horizontal pass: `tmp` receives (width + 1) / 2 pixels, one float (grey) or
// four floats (RGBA) each. Output column i is centred on input column 2i; taps
// beyond the edges are skipped, or read modulo width with `wrap`.
void reduceRowGrey(const uint8_t *src, int width, bool wrap, float *tmp);
void reduceRowGrey(const uint16_t *src, int width, bool wrap, float *tmp);
void reduceRowGrey(const float *src, int width, bool wrap, float *tmp);
void reduceRowRGBA(const uint8_t *src, int width, bool wrap, float *tmp, float *scratch);
void reduceRowRGBA(const uint16_t *src, int width, bool wrap, float *tmp, float *scratch);
void reduceRowRGBA(const float *src, int width, bool wrap, float *tmp, float *scratch);

// Vertical pass: stores one destination line from the weighted sums `sum` of
// its taps (`width` pixels). Grey integer values are rounded and never turn a
// non-zero response into 0; RGBA colours are the alpha-weighted means,
// truncated for integer components, and a pixel whose alpha sum is at or below
// 0.001 becomes (0, 0, 0, 0).
void reduceFinishGrey(const float *sum, int width, uint8_t *dst);
void reduceFinishGrey(const float *sum, int width, uint16_t *dst);
void reduceFinishGrey(const float *sum, int width, float *dst);
void reduceFinishRGBA(const float *sum, int width, uint8_t *dst);
void reduceFinishRGBA(const float *sum, int width, uint16_t *dst);
void reduceFinishRGBA(const float *sum, int width, float *dst);

// ---- Expansion -------------------------------------------------------------
// Horizontal pass of an RGBA line: `tmp` receives 2 * width pixels of four
// floats. Even position 2i reads inputs i - 1, i, i + 1 (0.0625, 0.375,
// 0.0625), odd position 2i + 1 reads i and i + 1 (0.25, 0.25).
void expandRowRGBA(const uint8_t *src, int width, bool wrap, float *tmp, float *scratch);
void expandRowRGBA(const uint16_t *src, int width, bool wrap, float *tmp, float *scratch);
void expandRowRGBA(const float *src, int width, bool wrap, float *tmp, float *scratch);

// The expanded value of `width` pixels from the vertical sums: the
// alpha-weighted mean colour and four times the alpha sum, or (0, 0, 0, 0)
// when the alpha sum is at or below 0.001. May work in place.
void expandFinish(const float *sum, int width, float *value);

// ---- Vertical passes -------------------------------------------------------
// At most this many tap rows reach one output line.
constexpr int kMaxTaps = 5;

// One destination line of the reduction, `width` pixels: the weighted sum of
// the `count` tap rows (temporary lines, one float per grey pixel or four per
// RGBA pixel), finished as reduceFinishGrey / reduceFinishRGBA do.
void reduceVertical(const float *const *rows, const float *weights, int count, int width, bool rgba, uint8_t *dst);
void reduceVertical(const float *const *rows, const float *weights, int count, int width, bool rgba, uint16_t *dst);
void reduceVertical(const float *const *rows, const float *weights, int count, int width, bool rgba, float *dst);

// One destination line of the expansion, `width` RGBA pixels: the weighted sum
// of the tap rows, made the expanded value by expandFinish and combined into
// dst by operator op (0 set, 1 add, 2 subtract) as ZImageCached::pixelOp does.
void expandVertical(const float *const *rows, const float *weights, int count, int width, int op, uint8_t *dst);
void expandVertical(const float *const *rows, const float *weights, int count, int width, int op, uint16_t *dst);
void expandVertical(const float *const *rows, const float *weights, int count, int width, int op, float *dst);

// The vertical passes use AVX2 where the processor has it ("wide" kernels),
// with results identical to the SSE2 forms; switching them off runs the SSE2
// forms, the reference the wide ones are checked against.
void setWideKernels(bool on);
bool wideKernels();

// ---- Shared ----------------------------------------------------------------
// out[e] = sum over k < count of weights[k] * rows[k][e], for e < n, added in
// the order of the rows. With count 0 the output is all zero.
void weightedSum(const float *const *rows, const float *weights, int count, int n, float *out);

// The line half a turn around: dst[c] = src[(c + width / 2) % width], with
// `channels` floats per pixel.
void rotateHalfTurn(const float *src, int width, int channels, float *dst);

// Makes one RGBA line one colour, the alpha-weighted mean of its pixels (sums
// in double precision), keeping every alpha. A line whose alpha sum is 0 is
// left as it is. Integer components are truncated.
void flattenLine(uint8_t *line, int width);
void flattenLine(uint16_t *line, int width);
void flattenLine(float *line, int width);

} // namespace ZPyramid
