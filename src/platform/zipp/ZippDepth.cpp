// Line conversions between the nine depth/type combinations. One template per
// (source depth, destination depth, channel counts); the inner loops are plain
// and branch-free enough for the compiler to vectorise.
#include "ZippDepth.h"

#include <cstring>
#include <type_traits>

namespace zipp {
namespace {

template <class T> struct Depth;
template <> struct Depth<uint8_t> { static constexpr int rank = 0; static uint8_t full() { return 255; } };
template <> struct Depth<uint16_t> { static constexpr int rank = 1; static uint16_t full() { return 65535; } };
template <> struct Depth<float> { static constexpr int rank = 2; static float full() { return 1.0f; } };

template <class S, class D> inline D cvt(S v) { return depthConvert<S, D>(v); }

template <class T> inline T luma(T r, T g, T b)
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return luma8(r, g, b);
    else if constexpr (std::is_same_v<T, uint16_t>)
        return luma16(r, g, b);
    else
        return lumaF(r, g, b);
}

template <class S, class D, int SC, int DC>
void lineT(const void *srcV, void *dstV, int width)
{
    const S *s = static_cast<const S *>(srcV);
    D *d = static_cast<D *>(dstV);
    if constexpr (SC == DC) {
        if constexpr (std::is_same_v<S, D>) {
            std::memcpy(d, s, size_t(width) * SC * sizeof(S));
        } else {
            const int n = width * SC;
            for (int i = 0; i < n; ++i)
                d[i] = cvt<S, D>(s[i]);
        }
    } else if constexpr (SC == 1) {
        for (int x = 0; x < width; ++x) {
            const D v = cvt<S, D>(s[x]);
            d[x * DC] = v;
            d[x * DC + 1] = v;
            d[x * DC + 2] = v;
            if constexpr (DC == 4)
                d[x * DC + 3] = Depth<D>::full();
        }
    } else if constexpr (DC == 1) {
        // Luma at the higher of the two depths.
        for (int x = 0; x < width; ++x) {
            const S *p = s + x * SC;
            if constexpr (Depth<D>::rank > Depth<S>::rank)
                d[x] = luma<D>(cvt<S, D>(p[0]), cvt<S, D>(p[1]), cvt<S, D>(p[2]));
            else
                d[x] = cvt<S, D>(luma<S>(p[0], p[1], p[2]));
        }
    } else {
        // RGB <-> RGBA.
        for (int x = 0; x < width; ++x) {
            d[x * DC] = cvt<S, D>(s[x * SC]);
            d[x * DC + 1] = cvt<S, D>(s[x * SC + 1]);
            d[x * DC + 2] = cvt<S, D>(s[x * SC + 2]);
            if constexpr (DC == 4)
                d[x * DC + 3] = Depth<D>::full();
        }
    }
}

typedef void (*LineFn)(const void *, void *, int);

template <class S, class D> LineFn pickChannels(int sc, int dc)
{
#define ZIPP_CH(a, b) if (sc == a && dc == b) return &lineT<S, D, a, b>;
    ZIPP_CH(1, 1) ZIPP_CH(1, 3) ZIPP_CH(1, 4)
    ZIPP_CH(3, 1) ZIPP_CH(3, 3) ZIPP_CH(3, 4)
    ZIPP_CH(4, 1) ZIPP_CH(4, 3) ZIPP_CH(4, 4)
#undef ZIPP_CH
    return nullptr;
}

template <class S> LineFn pickDest(int db, int sc, int dc)
{
    switch (db) {
    case 8: return pickChannels<S, uint8_t>(sc, dc);
    case 16: return pickChannels<S, uint16_t>(sc, dc);
    case 32: return pickChannels<S, float>(sc, dc);
    default: return nullptr;
    }
}

LineFn pick(int sb, int sc, int db, int dc)
{
    switch (sb) {
    case 8: return pickDest<uint8_t>(db, sc, dc);
    case 16: return pickDest<uint16_t>(db, sc, dc);
    case 32: return pickDest<float>(db, sc, dc);
    default: return nullptr;
    }
}

} // namespace

bool convertLine(const void *src, int srcBits, int srcChannels, void *dst, int dstBits, int dstChannels, int width)
{
    const LineFn fn = pick(srcBits, srcChannels, dstBits, dstChannels);
    if (!fn)
        return false;
    if (width > 0)
        fn(src, dst, width);
    return true;
}

bool convertRect(const void *src, ptrdiff_t srcStride, int srcBits, int srcChannels, void *dst, ptrdiff_t dstStride,
                 int dstBits, int dstChannels, int width, int height)
{
    const LineFn fn = pick(srcBits, srcChannels, dstBits, dstChannels);
    if (!fn)
        return false;
    if (width <= 0)
        return true;
    for (int y = 0; y < height; ++y)
        fn(static_cast<const uint8_t *>(src) + y * srcStride, static_cast<uint8_t *>(dst) + y * dstStride, width);
    return true;
}

} // namespace zipp
