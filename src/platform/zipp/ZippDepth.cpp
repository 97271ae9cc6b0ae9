// Line conversions between the nine depth/type combinations. One template per
// (source depth, destination depth, channel counts); the inner loops are plain
// and branch-free enough for the compiler to vectorise.
// Line loops are worth the full vectoriser (the default level only takes the
// cheapest loops).
#pragma GCC optimize("O3")
#include "ZippDepth.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#include <type_traits>

namespace zipp {
namespace {

template <class T> struct Depth;
template <> struct Depth<uint8_t>
{
    static constexpr int rank = 0;
    static uint8_t full() { return 255; }
};
template <> struct Depth<uint16_t>
{
    static constexpr int rank = 1;
    static uint16_t full() { return 65535; }
};
template <> struct Depth<float>
{
    static constexpr int rank = 2;
    static float full() { return 1.0f; }
};

// float -> 8 and float -> 16 over a run of components, four at a time with
// SSE2 (the compiler does not vectorise the half-to-even correction by
// itself); the tails use the scalar rule. Same results as depthFto8/16.
void floatTo8Run(const float *__restrict s, uint8_t *__restrict d, int n)
{
    int i = 0;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128i oneI = _mm_set1_epi32(1);
    for (; i + 4 <= n; i += 4) {
        __m128 f = _mm_loadu_ps(s + i);
        f = _mm_and_ps(f, _mm_cmpgt_ps(f, zero)); // NaN and f <= 0 -> 0
        f = _mm_min_ps(f, one);
        const __m128 t = _mm_add_ps(_mm_mul_ps(k255, f), half);
        __m128i v = _mm_cvttps_epi32(t);
        const __m128i exact = _mm_castps_si128(_mm_cmpeq_ps(_mm_cvtepi32_ps(v), t));
        v = _mm_sub_epi32(v, _mm_and_si128(exact, _mm_and_si128(v, oneI)));
        const __m128i w = _mm_packs_epi32(v, v);
        const __m128i b = _mm_packus_epi16(w, w);
        const int packed = _mm_cvtsi128_si32(b);
        std::memcpy(d + i, &packed, 4);
    }
    for (; i < n; ++i)
        d[i] = depthFto8(s[i]);
}

void floatTo16Run(const float *__restrict s, uint16_t *__restrict d, int n)
{
    int i = 0;
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i oneI = _mm_set1_epi32(1);
    for (; i + 4 <= n; i += 4) {
        __m128 g = _mm_mul_ps(_mm_loadu_ps(s + i), top);
        g = _mm_and_ps(g, _mm_cmpgt_ps(g, zero));
        g = _mm_min_ps(g, top);
        const __m128d tLo = _mm_add_pd(_mm_cvtps_pd(g), half);
        const __m128d tHi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(g, g)), half);
        const __m128i nLo = _mm_cvttpd_epi32(tLo), nHi = _mm_cvttpd_epi32(tHi);
        const __m128i eLo = _mm_castpd_si128(_mm_cmpeq_pd(_mm_cvtepi32_pd(nLo), tLo));
        const __m128i eHi = _mm_castpd_si128(_mm_cmpeq_pd(_mm_cvtepi32_pd(nHi), tHi));
        // Gather the two 64-bit masks' low words next to the two results.
        const __m128i n4 = _mm_unpacklo_epi64(nLo, nHi);
        const __m128i e4 = _mm_unpacklo_epi64(_mm_shuffle_epi32(eLo, _MM_SHUFFLE(3, 3, 2, 0)),
                                              _mm_shuffle_epi32(eHi, _MM_SHUFFLE(3, 3, 2, 0)));
        __m128i v = _mm_sub_epi32(n4, _mm_and_si128(e4, _mm_and_si128(n4, oneI)));
        // 0..65535 to unsigned 16 bits: bias into the signed range to pack.
        v = _mm_sub_epi32(v, _mm_set1_epi32(32768));
        __m128i p = _mm_packs_epi32(v, v);
        p = _mm_add_epi16(p, _mm_set1_epi16(short(-32768)));
        uint16_t out[8];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), p);
        std::memcpy(d + i, out, 8);
    }
    for (; i < n; ++i)
        d[i] = depthFto16(s[i]);
}

// The same two rules eight components at a time (AVX2, chosen at run time),
// each as one explicit rounding to nearest, ties to even (whatever the
// rounding mode). float -> 16: with g the clamped float 65535 f, double(g) +
// 0.5 is exact, so the rule is exactly g rounded so. float -> 8: with p =
// 255 f, the rule's float sum p + 0.5 is exact but for p just above one
// half, 0.5 + 2^-24, where it rounds to 1 and the rule gives 0; everywhere
// else the rule is p rounded so (checked for every float of [0, 1]).
__attribute__((target("avx2"))) inline __m256i floatTo8x8(__m256 f)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), k255 = _mm256_set1_ps(255.0f),
                 justAboveHalf = _mm256_set1_ps(0x1.000002p-1f);
    f = _mm256_and_ps(f, _mm256_cmp_ps(f, zero, _CMP_GT_OQ));
    f = _mm256_min_ps(f, one);
    const __m256 p = _mm256_mul_ps(k255, f);
    const __m256i v = _mm256_cvttps_epi32(_mm256_round_ps(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    // The one exception: -1 where p is that value.
    return _mm256_add_epi32(v, _mm256_castps_si256(_mm256_cmp_ps(p, justAboveHalf, _CMP_EQ_OQ)));
}

__attribute__((target("avx2"))) inline __m256i floatTo16x8(__m256 f)
{
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f);
    __m256 g = _mm256_mul_ps(f, top);
    g = _mm256_and_ps(g, _mm256_cmp_ps(g, zero, _CMP_GT_OQ));
    g = _mm256_min_ps(g, top);
    return _mm256_cvttps_epi32(_mm256_round_ps(g, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Sixteen components a step; the tail by the SSE2 runs.
template <class D>
__attribute__((target("avx2"))) void floatToIntRunAvx2(const float *__restrict s, D *__restrict d, int n)
{
    constexpr bool bytes = std::is_same_v<D, uint8_t>;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 lo = _mm256_loadu_ps(s + i), hi = _mm256_loadu_ps(s + i + 8);
        const __m256i a = bytes ? floatTo8x8(lo) : floatTo16x8(lo);
        const __m256i b = bytes ? floatTo8x8(hi) : floatTo16x8(hi);
        // The packs work per 128-bit lane: a0-3 b0-3 | a4-7 b4-7; put the quads in order.
        const __m256i w = _mm256_permute4x64_epi64(bytes ? _mm256_packs_epi32(a, b) : _mm256_packus_epi32(a, b),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
        if constexpr (bytes)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i),
                             _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), w);
    }
    if constexpr (bytes)
        floatTo8Run(s + i, d + i, n - i);
    else
        floatTo16Run(s + i, d + i, n - i);
}

const bool k_avx2 = __builtin_cpu_supports("avx2");

// 8 or 16 bits to float, eight components a step (AVX2): the exact integer
// as a float times the same single-precision factor as depth8toF/depth16toF.
template <class S>
__attribute__((target("avx2"))) void intToFloatRunAvx2(const S *__restrict s, float *__restrict d, int n)
{
    const __m256 k = _mm256_set1_ps(std::is_same_v<S, uint8_t> ? 1.0f / 255.0f : 1.0f / 65535.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = std::is_same_v<S, uint8_t>
            ? _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + i)))
            : _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
        _mm256_storeu_ps(d + i, _mm256_mul_ps(_mm256_cvtepi32_ps(v), k));
    }
    for (; i < n; ++i)
        d[i] = depthConvert<S, float>(s[i]);
}

// float -> integer runs of every line conversion go through these.
inline void floatToIntRun(const float *s, uint8_t *d, int n)
{
    if (k_avx2)
        floatToIntRunAvx2(s, d, n);
    else
        floatTo8Run(s, d, n);
}
inline void floatToIntRun(const float *s, uint16_t *d, int n)
{
    if (k_avx2)
        floatToIntRunAvx2(s, d, n);
    else
        floatTo16Run(s, d, n);
}

// 8-bit RGB <-> RGBA with one byte shuffle per four pixels (SSSE3, chosen at
// run time); the plain loops below are the reference and the fallback.
__attribute__((target("ssse3"))) void rgbToRgba8Ssse3(const uint8_t *s, uint8_t *d, int width)
{
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Four pixels need 12 source bytes; a 16-byte load stays inside while 16 bytes remain.
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, shuffle), alpha));
    }
    for (; x < width; ++x) {
        d[4 * x] = s[3 * x];
        d[4 * x + 1] = s[3 * x + 1];
        d[4 * x + 2] = s[3 * x + 2];
        d[4 * x + 3] = 255;
    }
}

__attribute__((target("ssse3"))) void rgbaToRgb8Ssse3(const uint8_t *s, uint8_t *d, int width)
{
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    // Four pixels give 12 bytes; a 16-byte store stays inside while 16 bytes remain.
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 3 * x), _mm_shuffle_epi8(v, shuffle));
    }
    for (; x < width; ++x) {
        d[3 * x] = s[4 * x];
        d[3 * x + 1] = s[4 * x + 1];
        d[3 * x + 2] = s[4 * x + 2];
    }
}

const bool k_ssse3 = __builtin_cpu_supports("ssse3");

// The same two moves eight pixels a step (AVX2): the RGB bytes of pixels 4..7
// start at byte 12, so a dword permute puts each half's pixels in a lane of
// its own and one lane-wise byte shuffle does the rest.
__attribute__((target("avx2"))) void rgbToRgba8Avx2(const uint8_t *s, uint8_t *d, int width)
{
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                             -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Eight pixels need 24 source bytes; a 32-byte load stays inside while 11 pixels remain.
    for (; x + 11 <= width; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 3 * x));
        const __m256i p = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), shuffle);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 4 * x), _mm256_or_si256(p, alpha));
    }
    rgbToRgba8Ssse3(s + 3 * x, d + 4 * x, width - x);
}

__attribute__((target("avx2"))) void rgbaToRgb8Avx2(const uint8_t *s, uint8_t *d, int width)
{
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                             8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int x = 0;
    // Eight pixels give 24 bytes; a 32-byte store stays inside while 11 pixels remain.
    for (; x + 11 <= width; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * x));
        const __m256i p = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle), gather);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 3 * x), p);
    }
    rgbaToRgb8Ssse3(s + 4 * x, d + 3 * x, width - x);
}

// 8-bit RGB or RGBA to the 8-bit BT.601 luma, eight pixels a step (AVX2):
// the same integer sums as luma8, R and G weighed as 16-bit pairs, B alone.
template <int SC> __attribute__((target("avx2"))) void luma8RunAvx2(const uint8_t *s, uint8_t *d, int width)
{
    // Per 128-bit lane four pixels: (R, G) and (B, 0) as 16-bit words.
    const __m256i rg = SC == 4 ? _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1,
                                                  -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1)
                               : _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1, -1,
                                                  3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i bx = SC == 4 ? _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1,
                                                  -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1)
                               : _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1,
                                                  -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i wRG = _mm256_set1_epi32(9798 | (19235 << 16)), wB = _mm256_set1_epi32(3736);
    const __m256i half = _mm256_set1_epi32(16384);
    // RGB: pixels 4..7 start at byte 12; lane 1 takes dwords 3..6.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    int x = 0;
    // A 32-byte load must stay inside the line: 8 pixels of RGBA, or 11 of RGB.
    for (; x + (SC == 4 ? 8 : 11) <= width; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + size_t(x) * SC));
        if (SC == 3)
            v = _mm256_permutevar8x32_epi32(v, spread);
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, rg), wRG),
                                             _mm256_madd_epi16(_mm256_shuffle_epi8(v, bx), wB));
        const __m256i y = _mm256_srli_epi32(_mm256_add_epi32(sum, half), 15);
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + x), _mm_packus_epi16(w, _mm_setzero_si128()));
    }
    for (; x < width; ++x)
        d[x] = luma8(s[size_t(x) * SC], s[size_t(x) * SC + 1], s[size_t(x) * SC + 2]);
}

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

template <class S, class D, int SC, int DC> void lineT(const void *srcV, void *dstV, int width);

// float -> 8 or 16 bits of any channel pair: every value goes through the
// vectorised depth run. Luma is taken in float first (the source's depth is
// the higher); other channel changes convert each component first and then
// move them at the destination depth (alpha, when added, is full there).
// Both orders give exactly the per-value results of the plain loops.
template <class D, int SC, int DC> void floatToIntLine(const float *s, D *d, int width)
{
    constexpr int Chunk = 512;
    if constexpr (SC == DC) {
        floatToIntRun(s, d, width * SC);
    } else if constexpr (DC == 1) {
        float luma[Chunk];
        for (int x0 = 0; x0 < width; x0 += Chunk) {
            const int n = width - x0 < Chunk ? width - x0 : Chunk;
            const float *p = s + size_t(x0) * SC;
            for (int x = 0; x < n; ++x)
                luma[x] = lumaF(p[x * SC], p[x * SC + 1], p[x * SC + 2]);
            floatToIntRun(luma, d + x0, n);
        }
    } else {
        D converted[Chunk * SC];
        for (int x0 = 0; x0 < width; x0 += Chunk) {
            const int n = width - x0 < Chunk ? width - x0 : Chunk;
            floatToIntRun(s + size_t(x0) * SC, converted, n * SC);
            lineT<D, D, SC, DC>(converted, d + size_t(x0) * DC, n);
        }
    }
}

template <class S, class D, int SC, int DC> void lineT(const void *srcV, void *dstV, int width)
{
    const S *__restrict s = static_cast<const S *>(srcV);
    D *__restrict d = static_cast<D *>(dstV);
    if constexpr (std::is_same_v<S, float> && !std::is_same_v<D, float>) {
        floatToIntLine<D, SC, DC>(s, d, width);
    } else if constexpr (SC == DC) {
        if constexpr (std::is_same_v<S, D>) {
            std::memcpy(d, s, size_t(width) * SC * sizeof(S));
        } else {
            const int n = width * SC;
            if constexpr (std::is_same_v<D, float>) {
                if (k_avx2) {
                    intToFloatRunAvx2(s, d, n);
                    return;
                }
            }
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
        if constexpr (std::is_same_v<S, uint8_t> && std::is_same_v<D, uint8_t>) {
            if (k_avx2) {
                luma8RunAvx2<SC>(s, d, width);
                return;
            }
        }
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
        if constexpr (std::is_same_v<S, uint8_t> && std::is_same_v<D, uint8_t>) {
            if (k_avx2) {
                if constexpr (SC == 3)
                    rgbToRgba8Avx2(s, d, width);
                else
                    rgbaToRgb8Avx2(s, d, width);
                return;
            }
            if (k_ssse3) {
                if constexpr (SC == 3)
                    rgbToRgba8Ssse3(s, d, width);
                else
                    rgbaToRgb8Ssse3(s, d, width);
                return;
            }
        }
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
#define ZIPP_CH(a, b)                                                                                                  \
    if (sc == a && dc == b)                                                                                            \
        return &lineT<S, D, a, b>;
    ZIPP_CH(1, 1)
    ZIPP_CH(1, 3) ZIPP_CH(1, 4) ZIPP_CH(3, 1) ZIPP_CH(3, 3) ZIPP_CH(3, 4) ZIPP_CH(4, 1) ZIPP_CH(4, 3) ZIPP_CH(4, 4)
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
                 int dstBits, int dstChannels, int width, int height, int threads)
{
    const LineFn fn = pick(srcBits, srcChannels, dstBits, dstChannels);
    if (!fn)
        return false;
    if (width <= 0 || height <= 0)
        return true;
    // Lines are independent: split across the team, one region per call, in
    // runs handed out as threads come free (a thread held up by other work
    // on the machine does not hold up the rest); below a few pages of pixels
    // the team costs more than it gives.
    const bool team = threads > 1 && height > 1 && int64_t(width) * height >= ParallelPixels;
    const int run = int(std::max<int64_t>(1, std::min<int64_t>(64, ParallelPixels / 4 / width)));
#pragma omp parallel for schedule(dynamic, run) num_threads(team ? threads : 1) if (team)
    for (int y = 0; y < height; ++y)
        fn(static_cast<const uint8_t *>(src) + y * srcStride, static_cast<uint8_t *>(dst) + y * dstStride, width);
    return true;
}

} // namespace zipp
