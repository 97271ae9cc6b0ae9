/*
 * Pulls one component out of interleaved pixels, converting its depth on the way, and adds two
 * separate byte helpers, an in-place swap and a fill. Extraction turns the run-time bit depths
 * into template types in two steps, source then destination, so the depth switches run once per
 * rectangle, not per pixel. No function here keeps state.
 */
#include "ZippChannels.h"
#include "ZippDepth.h"

#include <cstring>
#include <type_traits>

namespace zipp {

namespace {

template <class S, class D> inline D cvtC(S v) { return depthConvert<S, D>(v); }

template <class S, class D>
void extractT(const void *src, ptrdiff_t srcStride, int channels, int channel, void *dst, ptrdiff_t dstStride,
              int width, int height)
{
    for (int y = 0; y < height; ++y) {
        // Strides count bytes, so the line offset is added before the cast; `channel` counts
        // components, so it is added after. With 3 channels and channel 2, pixel 5 reads component
        // 2 + 15 = 17 of its line.
        const S *s = reinterpret_cast<const S *>(static_cast<const uint8_t *>(src) + y * srcStride) + channel;
        D *d = reinterpret_cast<D *>(static_cast<uint8_t *>(dst) + y * dstStride);
        for (int x = 0; x < width; ++x)
            d[x] = cvtC<S, D>(s[ptrdiff_t(x) * channels]);
    }
}

template <class S>
bool extractD(const void *src, ptrdiff_t srcStride, int channels, int channel, void *dst, ptrdiff_t dstStride,
              int dstBits, int width, int height)
{
    switch (dstBits) {
    case 8: extractT<S, uint8_t>(src, srcStride, channels, channel, dst, dstStride, width, height); return true;
    case 16: extractT<S, uint16_t>(src, srcStride, channels, channel, dst, dstStride, width, height); return true;
    case 32: extractT<S, float>(src, srcStride, channels, channel, dst, dstStride, width, height); return true;
    default: return false;
    }
}

} // namespace

bool extractChannelRect(const void *src, ptrdiff_t srcStride, int srcBits, int srcChannels, int channel, void *dst,
                        ptrdiff_t dstStride, int dstBits, int width, int height)
{
    // The loops add `channel` unchecked: 3 in 3-component pixels would read the next pixel's first
    // component, and beyond the line at its last pixel.
    if (channel < 0 || channel >= srcChannels)
        return false;
    switch (srcBits) {
    case 8: return extractD<uint8_t>(src, srcStride, srcChannels, channel, dst, dstStride, dstBits, width, height);
    case 16: return extractD<uint16_t>(src, srcStride, srcChannels, channel, dst, dstStride, dstBits, width, height);
    case 32: return extractD<float>(src, srcStride, srcChannels, channel, dst, dstStride, dstBits, width, height);
    default: return false;
    }
}

void swapRB8x4(uint8_t *line, int width)
{
    for (int x = 0; x < width; ++x) {
        uint8_t *p = line + 4 * x;
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

void fillRect(void *dst, ptrdiff_t stride, size_t bytes, int height, uint8_t value)
{
    // Bytes from `bytes` up to the stride keep their content.
    for (int y = 0; y < height; ++y)
        std::memset(static_cast<uint8_t *>(dst) + y * stride, value, bytes);
}

} // namespace zipp
