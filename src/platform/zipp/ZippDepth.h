#pragma once
// zipp depth and luma rules: the exact per-value conversions between 8-bit,
// 16-bit and float components and the BT.601 luma at each depth, shared by the
// image core's conversions and the decoders of the image-file library.
//
//   8 -> 16     v * 257
//   8 -> float  v * (1/255 as float), single precision
//   16 -> 8     (v - (v >> 8) + 128) >> 8
//   16 -> float v * (1/65535 as float), single precision
//   float -> 8  0 for f <= 0 (and NaN), 255 for f >= 1, else round half to even of 255 f + 0.5
//   float -> 16 g = 65535 f; 0 for g <= 0 (and NaN), 65535 for g >= 65535, else round half to even
// The code needs -ffp-contract=off (set project-wide) so that the single
// precision steps are exactly these.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zipp {

inline uint16_t depth8to16(uint8_t v) { return uint16_t(v * 257u); }
inline float depth8toF(uint8_t v) { return float(v) * (1.0f / 255.0f); }
inline uint8_t depth16to8(uint16_t v) { return uint8_t((uint32_t(v) - (uint32_t(v) >> 8) + 128u) >> 8); }
inline float depth16toF(uint16_t v) { return float(v) * (1.0f / 65535.0f); }

inline uint8_t depthFto8(float f)
{
    // Branch-free so that line loops vectorise: clamping first gives 0 for
    // f <= 0 or NaN and 255 for f >= 1 through the same rounding.
    f = f > 0.0f ? f : 0.0f;
    f = f < 1.0f ? f : 1.0f;
    const float t = 255.0f * f + 0.5f;
    const int n = int(t);
    return uint8_t(n - (float(n) == t ? (n & 1) : 0));
}

inline uint16_t depthFto16(float f)
{
    float g = f * 65535.0f;
    g = g > 0.0f ? g : 0.0f;
    g = g < 65535.0f ? g : 65535.0f;
    const double t = double(g) + 0.5;
    const int n = int(t);
    return uint16_t(n - (double(n) == t ? (n & 1) : 0));
}

// The depth rule from component type S to D (uint8_t, uint16_t or float).
template <class S, class D> inline D depthConvert(S v)
{
    if constexpr (std::is_same_v<S, D>)
        return v;
    else if constexpr (std::is_same_v<S, uint8_t> && std::is_same_v<D, uint16_t>)
        return depth8to16(v);
    else if constexpr (std::is_same_v<S, uint8_t> && std::is_same_v<D, float>)
        return depth8toF(v);
    else if constexpr (std::is_same_v<S, uint16_t> && std::is_same_v<D, uint8_t>)
        return depth16to8(v);
    else if constexpr (std::is_same_v<S, uint16_t> && std::is_same_v<D, float>)
        return depth16toF(v);
    else if constexpr (std::is_same_v<S, float> && std::is_same_v<D, uint8_t>)
        return depthFto8(v);
    else
        return depthFto16(v);
}

inline uint8_t luma8(uint32_t r, uint32_t g, uint32_t b)
{
    return uint8_t((9798u * r + 19235u * g + 3736u * b + 16384u) >> 15);
}
inline uint16_t luma16(uint16_t r, uint16_t g, uint16_t b)
{
    const float y = (0.299f * float(r) + 0.5f) + 0.587f * float(g) + 0.114f * float(b);
    return uint16_t(int(y) > 65535 ? 65535 : int(y));
}
inline float lumaF(float r, float g, float b) { return (0.299f * r + 0.587f * g) + 0.114f * b; }

// Converts `width` pixels of one line. Depths are 8, 16 or 32 (float);
// channel counts 1 (grey), 3 (RGB) or 4 (RGBA), components R, G, B, A. The
// pixel rules: same type: every component (alpha too) by the depth rule;
// grey -> RGB(A): copies, an added alpha is full at the destination depth;
// RGB(A) -> grey: luma at the higher of the two depths; RGBA -> RGB drops
// alpha. Returns false (nothing written) for an unsupported depth or count.
// Source and destination must not overlap.
bool convertLine(const void *src, int srcBits, int srcChannels, void *dst, int dstBits, int dstChannels, int width);

// Whole rectangle: `height` lines of `width` pixels, strides in bytes. With
// `threads` > 1 a rectangle of at least ParallelPixels pixels has its lines
// split across an OpenMP team of that size (results do not depend on it).
constexpr int64_t ParallelPixels = 1 << 16;
bool convertRect(const void *src, ptrdiff_t srcStride, int srcBits, int srcChannels, void *dst, ptrdiff_t dstStride,
                 int dstBits, int dstChannels, int width, int height, int threads = 1);

} // namespace zipp
