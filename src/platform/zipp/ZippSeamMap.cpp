/*
 * Does flat 5 x 5 morphology, a city-block distance transform and an upper clamp on strided 8-bit
 * images. Opening and closing share one separable filter, run twice with minimum and maximum in
 * opposite order; the second run works in place on the first one's output. The distance transform
 * overwrites its image in a downward and then an upward sweep.
 */
#include "zipp/ZippSeamMap.h"

#include <algorithm>
#include <vector>

namespace zipp {

namespace {

struct MinOp
{
    static uint8_t apply(uint8_t a, uint8_t b) { return a < b ? a : b; }
};
struct MaxOp
{
    static uint8_t apply(uint8_t a, uint8_t b) { return a > b ? a : b; }
};

// One 5 x 5 pass, separable: rows into a padded scratch line, then columns
// over five row results kept in `rows`.
template <class Op>
void square5(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t w = size_t(width);
    // All row results are gathered here before the first write to dst, so dst may be src.
    std::vector<uint8_t> rows(w * size_t(height));
    std::vector<uint8_t> padded(w + 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t *s = src + y * srcStride;
        // The window of output x is p[x] to p[x + 4], centred on p[x + 2], which is s[x]. With
        // width 1 all five values are s[0].
        padded[0] = padded[1] = s[0];
        std::copy(s, s + width, padded.begin() + 2);
        padded[w + 2] = padded[w + 3] = s[width - 1];
        uint8_t *r = rows.data() + size_t(y) * w;
        const uint8_t *p = padded.data();
#pragma omp simd
        for (size_t x = 0; x < w; ++x)
            r[x] = Op::apply(Op::apply(Op::apply(p[x], p[x + 1]), Op::apply(p[x + 2], p[x + 3])), p[x + 4]);
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t *r[5];
        // At y = 0 in a tall image the five rows are 0, 0, 0, 1, 2.
        for (int k = 0; k < 5; ++k)
            r[k] = rows.data() + size_t(std::clamp(y + k - 2, 0, height - 1)) * w;
        uint8_t *d = dst + y * dstStride;
#pragma omp simd
        for (size_t x = 0; x < w; ++x)
            d[x] = Op::apply(Op::apply(Op::apply(r[0][x], r[1][x]), Op::apply(r[2][x], r[3][x])), r[4][x]);
    }
}

} // namespace

void open5x5(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height)
{
    square5<MinOp>(src, srcStride, dst, dstStride, width, height);
    square5<MaxOp>(dst, dstStride, dst, dstStride, width, height);
}

void close5x5(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height)
{
    square5<MaxOp>(src, srcStride, dst, dstStride, width, height);
    square5<MinOp>(dst, dstStride, dst, dstStride, width, height);
}

// Two passes with unit steps to the axial neighbours; the diagonal steps of
// 2 never improve on two axial steps, so the result is the exact city-block
// distance. Each pass takes the line above (below) first, which vectorises,
// then runs along the line.
void distanceCityBlock(uint8_t *image, ptrdiff_t stride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Saturates: 254 and 255 both give 255. Without the cap 255 + 1 would wrap to 0 and pass for a
    // zero pixel.
    auto step = [](uint8_t from) { return uint8_t(std::min<int>(from, 254) + 1); };
    for (int y = 0; y < height; ++y) {
        uint8_t *d = image + y * stride;
#pragma omp simd
        for (int x = 0; x < width; ++x)
            d[x] = d[x] == 0 ? 0 : 255;
        if (y > 0) {
            const uint8_t *up = d - stride;
#pragma omp simd
            for (int x = 0; x < width; ++x)
                d[x] = std::min(d[x], step(up[x]));
        }
        // Each pixel needs its left neighbour's final value of this sweep, so this loop stays
        // serial.
        for (int x = 1; x < width; ++x)
            d[x] = std::min(d[x], step(d[x - 1]));
    }
    // Carries distances up and to the left. A row 255 255 0 255 alone leaves the first sweep as
    // 255 255 0 1 and this one as 2 1 0 1.
    for (int y = height - 1; y >= 0; --y) {
        uint8_t *d = image + y * stride;
        if (y + 1 < height) {
            const uint8_t *down = d + stride;
#pragma omp simd
            for (int x = 0; x < width; ++x)
                d[x] = std::min(d[x], step(down[x]));
        }
        for (int x = width - 2; x >= 0; --x)
            d[x] = std::min(d[x], step(d[x + 1]));
    }
}

void clampMax(uint8_t *image, ptrdiff_t stride, int width, int height, uint8_t maxValue)
{
    for (int y = 0; y < height; ++y) {
        uint8_t *d = image + y * stride;
#pragma omp simd
        for (int x = 0; x < width; ++x)
            d[x] = std::min(d[x], maxValue);
    }
}

} // namespace zipp
