#pragma once
// Small pixel helpers shared by the blenders and the weight operations:
// component types per depth and the walk of a patch line onto output columns
// (the part of a patch past the right edge continues at column 0).
#include "ZImage/blend/RenderPatch.h"

#include <cstdint>

namespace ZICBlendPixels {

// Full-scale component value of T.
template <class T> constexpr float fullScale();
template <> constexpr float fullScale<uint8_t>() { return 255.0f; }
template <> constexpr float fullScale<uint16_t>() { return 65535.0f; }
template <> constexpr float fullScale<float>() { return 1.0f; }

// Whether an RGBA pixel's alpha counts as covering (a NaN float does not).
inline bool opaque(const uint8_t *px) { return px[3] != 0; }
inline bool opaque(const uint16_t *px) { return px[3] != 0; }
inline bool opaque(const float *px) { return px[3] > 0.0f; }

// Lines a thread takes at a time in a pass over `height` output lines: about
// a quarter of an even share. Out of core, a thread then works through its
// own blocks of each image (threads on neighbouring lines would queue for
// the same swapped-out block, one loading it while the others wait), and the
// dynamic hand-out still evens the load.
inline int lineChunk(int height, int threads) { return height / (4 * (threads > 0 ? threads : 1)) + 1; }

// Calls f(i, c) for every patch column i = 0 .. patchWidth - 1 with its output
// column c: x + i while it lies inside the output, then 0, 1, ...
template <class F> inline void forEachColumn(int x, int patchWidth, int outputWidth, F &&f)
{
    int fit = outputWidth - x;
    if (fit > patchWidth)
        fit = patchWidth;
    if (fit < 0)
        fit = 0;
    for (int i = 0; i < fit; ++i)
        f(i, x + i);
    for (int i = fit; i < patchWidth; ++i)
        f(i, i - fit);
}

// Line r of a patch's image (read) and of its mask when it has one (read,
// or write with maskWrite).
struct PatchLine
{
    PatchLine(const RenderPatch &patch, int r, bool maskWrite = false) : image(*patch.image, r)
    {
        if (patch.mask)
            mask = ZImageCachedLineLock(*patch.mask, r,
                                        maskWrite ? ZImageCachedLineLock::Write : ZImageCachedLineLock::Read);
    }
    template <class T> const T *pixels() const { return image.as<const T>(); }
    uint8_t *weights() const { return mask.data(); }
    ZImageCachedLineLock image;
    ZImageCachedLineLock mask;
};

// Runs f<T>() with T = uint8_t, uint16_t or float for depth 8, 16 or 32;
// false for any other depth.
template <class F> inline bool byDepth(int depth, F &&f)
{
    switch (depth) {
    case 8: f(uint8_t()); return true;
    case 16: f(uint16_t()); return true;
    case 32: f(float()); return true;
    default: return false;
    }
}

} // namespace ZICBlendPixels
