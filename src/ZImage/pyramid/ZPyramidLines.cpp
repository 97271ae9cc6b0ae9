#include "ZImage/pyramid/ZPyramidLines.h"

#include "ZImage/cached/ZImageCombineLine.h"
#include "ZTools/ZCpu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <type_traits>

namespace ZPyramid {

const float kKernel[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

namespace {


std::atomic<bool> g_wide{ZTools::cpuHasAvx2()};

// One RGBA pixel as four floats, whatever its component type.
inline __m128 loadPixel(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    const __m128i z = _mm_setzero_si128();
    __m128i x = _mm_cvtsi32_si128(static_cast<int>(v));
    x = _mm_unpacklo_epi8(x, z);
    x = _mm_unpacklo_epi16(x, z);
    return _mm_cvtepi32_ps(x);
}

inline __m128 loadPixel(const uint16_t *p)
{
    __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    x = _mm_unpacklo_epi16(x, _mm_setzero_si128());
    return _mm_cvtepi32_ps(x);
}

inline __m128 loadPixel(const float *p) { return _mm_loadu_ps(p); }

// The alpha-weighted taps of one RGBA line, computed once per source pixel:
// P[x] = (R*a, G*a, B*a, a) and Q[x] = (R*(a*0.375), G*(a*0.375), B*(a*0.375),
// a*0.375), both zero where the alpha does not count. The other weights are
// powers of two, so P[x] * w equals R*(a*w) exactly. With `evenOnly` Q is
// filled for even columns only (the reduction centres its taps there).
template <class T> void alphaWeightedTaps(const T *src, int width, float *P, float *Q, bool evenOnly)
{
    const __m128 rgbMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 oneInAlpha = _mm_set_ps(1.f, 0.f, 0.f, 0.f);
    const __m128 threshold = _mm_set1_ps(0.001f);
    const __m128 centre = _mm_set1_ps(kKernel[2]);
    for (int x = 0; x < width; ++x) {
        const __m128 px = loadPixel(src + 4 * x);
        const __m128 a = _mm_shuffle_ps(px, px, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 counts = _mm_cmpge_ps(a, threshold);
        const __m128 c = _mm_or_ps(_mm_and_ps(px, rgbMask), oneInAlpha);
        _mm_storeu_ps(P + 4 * x, _mm_and_ps(_mm_mul_ps(c, a), counts));
        if (!evenOnly || (x & 1) == 0)
            _mm_storeu_ps(Q + 4 * x, _mm_and_ps(_mm_mul_ps(c, _mm_mul_ps(a, centre)), counts));
    }
}

// Two RGBA pixels as eight floats.
__attribute__((target("avx2"))) inline __m256 loadPixels2(const uint8_t *p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}
__attribute__((target("avx2"))) inline __m256 loadPixels2(const uint16_t *p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
}
__attribute__((target("avx2"))) inline __m256 loadPixels2(const float *p) { return _mm256_loadu_ps(p); }

// Contribution of tap k (0..4) reading source column x.
inline __m128 tap(const float *P, const float *Q, int x, int k)
{
    if (k == 2)
        return _mm_loadu_ps(Q + 4 * x);
    return _mm_mul_ps(_mm_loadu_ps(P + 4 * x), _mm_set1_ps(kKernel[k]));
}

// Column x of a line of `width` pixels, or -1 when the tap is skipped.
inline int edgeColumn(int x, int width, bool wrap)
{
    if (x >= 0 && x < width)
        return x;
    if (!wrap)
        return -1;
    x %= width;
    return x < 0 ? x + width : x;
}

// Output column i of a reduced line whose taps may leave the line.
inline void reduceEdgePixel(const float *P, const float *Q, int width, bool wrap, int i, float *tmp)
{
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < 5; ++k) {
        const int x = edgeColumn(2 * i + k - 2, width, wrap);
        if (x >= 0)
            acc = _mm_add_ps(acc, tap(P, Q, x, k));
    }
    _mm_storeu_ps(tmp + 4 * i, acc);
}

// Output columns lo..hi of a reduced line, all five taps inside the line.
void reduceInterior(const float *P, const float *Q, int lo, int hi, float *tmp)
{
    const __m128 w0 = _mm_set1_ps(kKernel[0]);
    const __m128 w1 = _mm_set1_ps(kKernel[1]);
    for (int i = lo; i <= hi; ++i) {
        const float *p = P + 8 * i;
        __m128 acc = _mm_mul_ps(_mm_loadu_ps(p - 8), w0);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p - 4), w1));
        acc = _mm_add_ps(acc, _mm_loadu_ps(Q + 8 * i));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + 4), w1));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + 8), w0));
        _mm_storeu_ps(tmp + 4 * i, acc);
    }
}

// The alpha-weighted taps of two pixels (see alphaWeightedTaps): P, or Q with
// the centre weight.
__attribute__((target("avx2"))) inline __m256 weighted2(__m256 px, bool centre)
{
    const __m256 rgbMask = _mm256_castsi256_ps(_mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1));
    const __m256 oneInAlpha = _mm256_set_ps(1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f);
    const __m256 a = _mm256_shuffle_ps(px, px, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 counts = _mm256_cmp_ps(a, _mm256_set1_ps(0.001f), _CMP_GE_OQ);
    const __m256 c = _mm256_or_ps(_mm256_and_ps(px, rgbMask), oneInAlpha);
    const __m256 w = centre ? _mm256_mul_ps(a, _mm256_set1_ps(kKernel[2])) : a;
    return _mm256_and_ps(_mm256_mul_ps(c, w), counts);
}

// The alpha-weighted taps of source columns [x0, x1) of the line; with
// evenOnly x0 is rounded down to even, so that the centre taps stay on even
// columns.
template <class T> void tapsOn(const T *src, int width, int x0, int x1, float *P, float *Q, bool evenOnly)
{
    x0 = std::max(0, x0);
    if (evenOnly)
        x0 &= ~1;
    x1 = std::min(width, x1);
    if (x1 > x0)
        alphaWeightedTaps(src + 4 * x0, x1 - x0, P + 4 * x0, Q + 4 * x0, evenOnly);
}

// The reduction's horizontal pass straight from the source: two output
// columns per step from four new source pixels, the taps weighed in registers
// with the operations of alphaWeightedTaps and summed in the order of
// reduceInterior. Edge columns and a short remainder go through the scratch
// taps.
template <class T>
__attribute__((target("avx2"))) void reduceRowRGBAWide(const T *src, int width, bool wrap, float *tmp, float *scratch)
{
    float *P = scratch;
    float *Q = scratch + 4 * width;
    const int out = (width + 1) / 2;
    const int lo = 1;
    const int hi = (width - 3) / 2;
    const __m256 w0 = _mm256_set1_ps(kKernel[0]);
    const __m256 w1 = _mm256_set1_ps(kKernel[1]);
    int i = lo;
    // Pixel 2i + 5 must lie inside the line.
    if (2 * i + 6 <= width && i + 1 <= hi) {
        __m256 pxB = loadPixels2(src + 4 * (2 * i));
        __m256 PA = weighted2(loadPixels2(src + 4 * (2 * i - 2)), false);
        __m256 PB = weighted2(pxB, false);
        for (; 2 * i + 6 <= width && i + 1 <= hi; i += 2) {
            const __m256 pxC = loadPixels2(src + 4 * (2 * i + 2));
            const __m256 pxD = loadPixels2(src + 4 * (2 * i + 4));
            const __m256 PC = weighted2(pxC, false);
            const __m256 PD = weighted2(pxD, false);
            __m256 acc = _mm256_mul_ps(_mm256_permute2f128_ps(PA, PB, 0x20), w0);
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_permute2f128_ps(PA, PB, 0x31), w1));
            acc = _mm256_add_ps(acc, weighted2(_mm256_permute2f128_ps(pxB, pxC, 0x20), true));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_permute2f128_ps(PB, PC, 0x31), w1));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_permute2f128_ps(PC, PD, 0x20), w0));
            _mm256_storeu_ps(tmp + 4 * i, acc);
            PA = PC;
            PB = PD;
            pxB = pxD;
        }
    }
    if (i <= hi) {
        tapsOn(src, width, 2 * i - 2, 2 * hi + 3, P, Q, true);
        reduceInterior(P, Q, i, hi, tmp);
    }
    // The edge columns read at most four source columns from either end.
    tapsOn(src, width, 0, 4, P, Q, true);
    tapsOn(src, width, width - 4, width, P, Q, true);
    for (int e = 0; e < std::min(lo, out); ++e)
        reduceEdgePixel(P, Q, width, wrap, e, tmp);
    for (int e = std::max(hi + 1, lo); e < out; ++e)
        reduceEdgePixel(P, Q, width, wrap, e, tmp);
}

template <class T> void reduceRowRGBAT(const T *src, int width, bool wrap, float *tmp, float *scratch)
{
    if (g_wide.load(std::memory_order_relaxed)) {
        reduceRowRGBAWide(src, width, wrap, tmp, scratch);
        return;
    }
    float *P = scratch;
    float *Q = scratch + 4 * width;
    alphaWeightedTaps(src, width, P, Q, true);
    const int out = (width + 1) / 2;
    const int lo = 1;
    const int hi = (width - 3) / 2; // last column whose five taps lie inside
    for (int i = 0; i < std::min(lo, out); ++i)
        reduceEdgePixel(P, Q, width, wrap, i, tmp);
    reduceInterior(P, Q, lo, hi, tmp);
    for (int i = std::max(hi + 1, lo); i < out; ++i)
        reduceEdgePixel(P, Q, width, wrap, i, tmp);
}

// Grey output columns lo..hi, all five taps inside the line; inlined into a
// plain and an AVX2 copy, which vectorise it to their width.
template <class T>
__attribute__((always_inline)) inline void reduceGreyInterior(const T *src, int lo, int hi, float *tmp)
{
    const float w0 = kKernel[0], w1 = kKernel[1], w2 = kKernel[2];
#pragma omp simd
    for (int i = lo; i <= hi; ++i) {
        const T *s = src + 2 * i;
        float acc = w0 * static_cast<float>(s[-2]);
        acc += w1 * static_cast<float>(s[-1]);
        acc += w2 * static_cast<float>(s[0]);
        acc += w1 * static_cast<float>(s[1]);
        acc += w0 * static_cast<float>(s[2]);
        tmp[i] = acc;
    }
}

template <class T> void reduceGreyInteriorPlain(const T *src, int lo, int hi, float *tmp)
{
    reduceGreyInterior(src, lo, hi, tmp);
}

template <class T> __attribute__((target("avx2"))) void reduceGreyInteriorAvx2(const T *src, int lo, int hi, float *tmp)
{
    reduceGreyInterior(src, lo, hi, tmp);
}

template <class T> void reduceRowGreyT(const T *src, int width, bool wrap, float *tmp)
{
    const int out = (width + 1) / 2;
    const int lo = 1;
    const int hi = (width - 3) / 2;
    auto generic = [&](int i) {
        float acc = 0.f;
        for (int k = 0; k < 5; ++k) {
            const int x = edgeColumn(2 * i + k - 2, width, wrap);
            if (x >= 0)
                acc += kKernel[k] * static_cast<float>(src[x]);
        }
        tmp[i] = acc;
    };
    for (int i = 0; i < std::min(lo, out); ++i)
        generic(i);
    if (g_wide.load(std::memory_order_relaxed))
        reduceGreyInteriorAvx2(src, lo, hi, tmp);
    else
        reduceGreyInteriorPlain(src, lo, hi, tmp);
    for (int i = std::max(hi + 1, lo); i < out; ++i)
        generic(i);
}

template <class T> void reduceFinishGreyT(const float *sum, int width, T *dst)
{
    const double maxv = std::numeric_limits<T>::max();
    for (int c = 0; c < width; ++c) {
        const float s = sum[c];
        double v = static_cast<double>(s) + 0.5;
        v = v > 0.0 ? v : 0.0;
        v = v < maxv ? v : maxv;
        int iv = static_cast<int>(v);
        // A non-zero filter response never becomes 0, so thin masks survive.
        if (iv == 0 && s != 0.f)
            iv = 1;
        dst[c] = static_cast<T>(iv);
    }
}

// One destination pixel from its sums: (R/A, G/A, B/A, A), or zero when the
// alpha sum does not count.
inline __m128 weightedMean(__m128 s)
{
    const __m128 a = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 counts = _mm_cmpge_ps(a, _mm_set1_ps(0.001f));
    const __m128 rgbMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 q = _mm_or_ps(_mm_and_ps(_mm_div_ps(s, a), rgbMask), _mm_andnot_ps(rgbMask, a));
    return _mm_and_ps(q, counts);
}

template <class T> void reduceFinishRGBAT(const float *sum, int width, T *dst)
{
    // Truncation into the component range; the clamp keeps the conversion
    // defined, the quotients already lie in range.
    const __m128 maxv = _mm_set1_ps(float(std::numeric_limits<T>::max()));
    const __m128 zero = _mm_setzero_ps();
    for (int c = 0; c < width; ++c) {
        const __m128 v = _mm_min_ps(_mm_max_ps(weightedMean(_mm_loadu_ps(sum + 4 * c)), zero), maxv);
        const __m128i i = _mm_cvttps_epi32(v);
        if constexpr (sizeof(T) == 1) {
            const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
            const uint32_t packed = uint32_t(_mm_cvtsi128_si32(b));
            std::memcpy(dst + 4 * c, &packed, 4);
        } else {
            // Biased by 32768 so the signed pack keeps the full 16-bit range.
            const __m128i bias = _mm_set1_epi32(32768);
            const __m128i h = _mm_packs_epi32(_mm_sub_epi32(i, bias), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 4 * c), _mm_xor_si128(h, _mm_set1_epi16(-32768)));
        }
    }
}

// Position 2i + j of an expanded line whose taps may leave the line: the taps
// t = j, j + 2, j + 4 below 5, tap t reading input i + (j + t) / 2 - 1.
inline void expandEdgePixel(const float *P, const float *Q, int width, bool wrap, int i, int j, float *tmp)
{
    __m128 acc = _mm_setzero_ps();
    for (int t = j; t < 5; t += 2) {
        const int x = edgeColumn(i + (j + t) / 2 - 1, width, wrap);
        if (x >= 0)
            acc = _mm_add_ps(acc, tap(P, Q, x, t));
    }
    _mm_storeu_ps(tmp + 4 * (2 * i + j), acc);
}

// Positions 2i and 2i + 1 for inputs i = lo..hi, all taps inside the line.
void expandInterior(const float *P, const float *Q, int lo, int hi, float *tmp)
{
    const __m128 w0 = _mm_set1_ps(kKernel[0]);
    const __m128 w1 = _mm_set1_ps(kKernel[1]);
    for (int i = lo; i <= hi; ++i) {
        const float *p = P + 4 * i;
        __m128 even = _mm_mul_ps(_mm_loadu_ps(p - 4), w0);
        even = _mm_add_ps(even, _mm_loadu_ps(Q + 4 * i));
        even = _mm_add_ps(even, _mm_mul_ps(_mm_loadu_ps(p + 4), w0));
        __m128 odd = _mm_mul_ps(_mm_loadu_ps(p), w1);
        odd = _mm_add_ps(odd, _mm_mul_ps(_mm_loadu_ps(p + 4), w1));
        _mm_storeu_ps(tmp + 8 * i, even);
        _mm_storeu_ps(tmp + 8 * i + 4, odd);
    }
}

// The expansion's horizontal pass straight from the source: two input
// columns per step from two new source pixels, weighed in registers with the
// operations of alphaWeightedTaps and summed in the order of expandInterior.
// Edge columns and the last step go through the scratch taps.
template <class T>
__attribute__((target("avx2"))) void expandRowRGBAWide(const T *src, int width, bool wrap, float *tmp, float *scratch)
{
    float *P = scratch;
    float *Q = scratch + 4 * width;
    const __m256 w0 = _mm256_set1_ps(kKernel[0]);
    const __m256 w1 = _mm256_set1_ps(kKernel[1]);
    const int hi = width - 2; // last input whose three taps lie inside
    int i = 1;
    if (i + 1 <= hi) {
        __m256 S0 = loadPixels2(src + 4 * (i - 1));
        __m256 P0 = weighted2(S0, false);
        for (; i + 1 <= hi; i += 2) {
            const __m256 S1 = loadPixels2(src + 4 * (i + 1)); // pixels i + 1, i + 2
            const __m256 P2 = weighted2(S1, false);
            const __m256 P1 = _mm256_permute2f128_ps(P0, P2, 0x21);
            const __m256 Q1 = weighted2(_mm256_permute2f128_ps(S0, S1, 0x21), true);
            __m256 even = _mm256_mul_ps(P0, w0);
            even = _mm256_add_ps(even, Q1);
            even = _mm256_add_ps(even, _mm256_mul_ps(P2, w0));
            __m256 odd = _mm256_mul_ps(P1, w1);
            odd = _mm256_add_ps(odd, _mm256_mul_ps(P2, w1));
            _mm256_storeu_ps(tmp + 8 * i, _mm256_permute2f128_ps(even, odd, 0x20));
            _mm256_storeu_ps(tmp + 8 * i + 8, _mm256_permute2f128_ps(even, odd, 0x31));
            S0 = S1;
            P0 = P2;
        }
    }
    // The columns the remaining positions read, both ends with wrap.
    if (i <= hi) {
        tapsOn(src, width, i - 1, hi + 2, P, Q, false);
        expandInterior(P, Q, i, hi, tmp);
    }
    tapsOn(src, width, 0, 2, P, Q, false);
    tapsOn(src, width, width - 2, width, P, Q, false);
    expandEdgePixel(P, Q, width, wrap, 0, 0, tmp);
    if (width > 1)
        expandEdgePixel(P, Q, width, wrap, 0, 1, tmp);
    if (width > 1)
        expandEdgePixel(P, Q, width, wrap, width - 1, 0, tmp);
    expandEdgePixel(P, Q, width, wrap, width - 1, 1, tmp);
}

template <class T> void expandRowRGBAT(const T *src, int width, bool wrap, float *tmp, float *scratch)
{
    if (width <= 0)
        return;
    if (g_wide.load(std::memory_order_relaxed)) {
        expandRowRGBAWide(src, width, wrap, tmp, scratch);
        return;
    }
    float *P = scratch;
    float *Q = scratch + 4 * width;
    alphaWeightedTaps(src, width, P, Q, false);
    expandEdgePixel(P, Q, width, wrap, 0, 0, tmp);
    if (width > 1)
        expandEdgePixel(P, Q, width, wrap, 0, 1, tmp);
    expandInterior(P, Q, 1, width - 2, tmp);
    if (width > 1)
        expandEdgePixel(P, Q, width, wrap, width - 1, 0, tmp);
    expandEdgePixel(P, Q, width, wrap, width - 1, 1, tmp);
}

template <class T> void flattenLineT(T *line, int width)
{
    double sr = 0, sg = 0, sb = 0, sa = 0;
    for (int c = 0; c < width; ++c) {
        const T *p = line + 4 * c;
        const double a = static_cast<double>(p[3]);
        sr += a * static_cast<double>(p[0]);
        sg += a * static_cast<double>(p[1]);
        sb += a * static_cast<double>(p[2]);
        sa += a;
    }
    if (sa == 0.0)
        return;
    T r, g, b;
    if constexpr (std::is_floating_point_v<T>) {
        r = static_cast<T>(sr / sa);
        g = static_cast<T>(sg / sa);
        b = static_cast<T>(sb / sa);
    } else {
        auto conv = [](double v) {
            const double maxv = std::numeric_limits<T>::max();
            v = v > 0.0 ? v : 0.0;
            v = v < maxv ? v : maxv;
            return static_cast<T>(static_cast<int>(v));
        };
        r = conv(sr / sa);
        g = conv(sg / sa);
        b = conv(sb / sa);
    }
    for (int c = 0; c < width; ++c) {
        T *p = line + 4 * c;
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
}

// The body of weightedSum, inlined into a plain and an AVX2 copy; the loops
// vectorise to the width of each, with the same operations in the same order.
__attribute__((always_inline)) inline void weightedSumBody(const float *const *rows, const float *weights, int count,
                                                           int n, float *out)
{
    switch (count) {
    case 0: std::fill(out, out + n, 0.f); return;
    case 1: {
        const float *r0 = rows[0];
        const float w0 = weights[0];
#pragma omp simd
        for (int e = 0; e < n; ++e)
            out[e] = w0 * r0[e];
        return;
    }
    case 2: {
        const float *r0 = rows[0], *r1 = rows[1];
        const float w0 = weights[0], w1 = weights[1];
#pragma omp simd
        for (int e = 0; e < n; ++e) {
            float s = w0 * r0[e];
            s += w1 * r1[e];
            out[e] = s;
        }
        return;
    }
    case 3: {
        const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2];
        const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
#pragma omp simd
        for (int e = 0; e < n; ++e) {
            float s = w0 * r0[e];
            s += w1 * r1[e];
            s += w2 * r2[e];
            out[e] = s;
        }
        return;
    }
    case 4: {
        const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
        const float w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
#pragma omp simd
        for (int e = 0; e < n; ++e) {
            float s = w0 * r0[e];
            s += w1 * r1[e];
            s += w2 * r2[e];
            s += w3 * r3[e];
            out[e] = s;
        }
        return;
    }
    default: {
        const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
        const float w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3], w4 = weights[4];
#pragma omp simd
        for (int e = 0; e < n; ++e) {
            float s = w0 * r0[e];
            s += w1 * r1[e];
            s += w2 * r2[e];
            s += w3 * r3[e];
            s += w4 * r4[e];
            out[e] = s;
        }
        for (int k = 5; k < count; ++k) {
            const float *r = rows[k];
            const float w = weights[k];
            for (int e = 0; e < n; ++e)
                out[e] += w * r[e];
        }
        return;
    }
    }
}

void weightedSumPlain(const float *const *rows, const float *weights, int count, int n, float *out)
{
    weightedSumBody(rows, weights, count, n, out);
}

__attribute__((target("avx2"))) void weightedSumAvx2(const float *const *rows, const float *weights, int count, int n,
                                                     float *out)
{
    weightedSumBody(rows, weights, count, n, out);
}

// ---- AVX2 forms of the finishing steps: two RGBA pixels per vector, the
// operations of the SSE2 forms lane for lane.

__attribute__((target("avx2"))) inline __m256 weightedMean2(__m256 s)
{
    const __m256 a = _mm256_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 counts = _mm256_cmp_ps(a, _mm256_set1_ps(0.001f), _CMP_GE_OQ);
    const __m256 rgbMask = _mm256_castsi256_ps(_mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1));
    const __m256 q = _mm256_or_ps(_mm256_and_ps(_mm256_div_ps(s, a), rgbMask), _mm256_andnot_ps(rgbMask, a));
    return _mm256_and_ps(q, counts);
}

template <class T> __attribute__((target("avx2"))) void reduceFinishRGBAAvx2(const float *sum, int width, T *dst)
{
    const __m256 maxv = _mm256_set1_ps(float(std::numeric_limits<T>::max()));
    const __m256 zero = _mm256_setzero_ps();
    int c = 0;
    for (; c + 2 <= width; c += 2) {
        const __m256 m = weightedMean2(_mm256_loadu_ps(sum + 4 * c));
        if constexpr (std::is_same_v<T, float>) {
            _mm256_storeu_ps(dst + 4 * c, m);
        } else {
            const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(m, zero), maxv));
            const __m128i lo = _mm256_castsi256_si128(i), hi = _mm256_extracti128_si256(i, 1);
            if constexpr (sizeof(T) == 1)
                _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 4 * c),
                                 _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()));
            else
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * c), _mm_packus_epi32(lo, hi));
        }
    }
    if (c < width)
        reduceFinishRGBA(sum + 4 * c, width - c, dst + 4 * c);
}

__attribute__((target("avx2"))) void expandFinishAvx2(const float *sum, int width, float *value)
{
    const __m256 scale = _mm256_set_ps(4.f, 1.f, 1.f, 1.f, 4.f, 1.f, 1.f, 1.f);
    int c = 0;
    for (; c + 2 <= width; c += 2)
        _mm256_storeu_ps(value + 4 * c, _mm256_mul_ps(weightedMean2(_mm256_loadu_ps(sum + 4 * c)), scale));
    if (c < width) {
        const __m128 s4 = _mm_set_ps(4.f, 1.f, 1.f, 1.f);
        _mm_storeu_ps(value + 4 * c, _mm_mul_ps(weightedMean(_mm_loadu_ps(sum + 4 * c)), s4));
    }
}

// reduceFinishGrey eight values at a time. For integer components,
// (double)s + 0.5 truncated into 0..max is trunc(s) plus one where
// s - trunc(s) >= 0.5, after clamping s (NaN clamps to 0); a non-zero sum that
// gives 0 becomes 1.
template <class T> __attribute__((target("avx2"))) void reduceFinishGreyAvx2(const float *sum, int width, T *dst)
{
    if constexpr (std::is_same_v<T, float>) {
        reduceFinishGrey(sum, width, dst);
    } else {
        const __m256 maxv = _mm256_set1_ps(float(std::numeric_limits<T>::max()));
        const __m256 zero = _mm256_setzero_ps();
        const __m256i one = _mm256_set1_epi32(1);
        int c = 0;
        for (; c + 8 <= width; c += 8) {
            const __m256 s = _mm256_loadu_ps(sum + c);
            const __m256 x = _mm256_min_ps(_mm256_max_ps(s, zero), maxv);
            const __m256i t = _mm256_cvttps_epi32(x);
            const __m256 frac = _mm256_sub_ps(x, _mm256_cvtepi32_ps(t));
            __m256i v = _mm256_sub_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
            const __m256i lift = _mm256_and_si256(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()),
                                                  _mm256_castps_si256(_mm256_cmp_ps(s, zero, _CMP_NEQ_UQ)));
            v = _mm256_or_si256(v, _mm256_and_si256(lift, one));
            const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
            if constexpr (sizeof(T) == 1)
                _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + c),
                                 _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()));
            else
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + c), _mm_packus_epi32(lo, hi));
        }
        reduceFinishGrey(sum + c, width - c, dst + c);
    }
}

// Destination pixels finished per chunk, so that the sums stay in the first
// level cache between the weighted sum and the finishing step.
constexpr int kChunk = 256;

// The tap rows advanced to column c0 of lines of `channels` floats per pixel.
struct ChunkRows
{
    const float *rows[kMaxTaps];
    ChunkRows(const float *const *from, int count, int c0, int channels)
    {
        for (int k = 0; k < count; ++k)
            rows[k] = from[k] + static_cast<size_t>(c0) * channels;
    }
};

template <class T>
void reduceVerticalT(const float *const *rows, const float *weights, int count, int width, bool rgba, T *dst)
{
    alignas(32) float sum[kChunk * 4];
    const int ch = rgba ? 4 : 1;
    const bool wide = g_wide.load(std::memory_order_relaxed);
    for (int c0 = 0; c0 < width; c0 += kChunk) {
        const int n = std::min(kChunk, width - c0);
        const ChunkRows r(rows, count, c0, ch);
        T *d = dst + static_cast<size_t>(c0) * ch;
        if (wide)
            weightedSumAvx2(r.rows, weights, count, n * ch, sum);
        else
            weightedSumPlain(r.rows, weights, count, n * ch, sum);
        if (!rgba && wide)
            reduceFinishGreyAvx2(sum, n, d);
        else if (!rgba)
            reduceFinishGrey(sum, n, d);
        else if (wide)
            reduceFinishRGBAAvx2(sum, n, d);
        else
            reduceFinishRGBA(sum, n, d);
    }
}

template <class T>
void expandVerticalT(const float *const *rows, const float *weights, int count, int width, int op, T *dst)
{
    alignas(32) float value[kChunk * 4];
    const bool wide = g_wide.load(std::memory_order_relaxed);
    for (int c0 = 0; c0 < width; c0 += kChunk) {
        const int n = std::min(kChunk, width - c0);
        const ChunkRows r(rows, count, c0, 4);
        if (wide) {
            weightedSumAvx2(r.rows, weights, count, n * 4, value);
            expandFinishAvx2(value, n, value);
        } else {
            weightedSumPlain(r.rows, weights, count, n * 4, value);
            expandFinish(value, n, value);
        }
        ZImageCombineLine::combine(op, dst + static_cast<size_t>(c0) * 4, value, n);
    }
}

} // namespace

void reduceRowGrey(const uint8_t *src, int width, bool wrap, float *tmp) { reduceRowGreyT(src, width, wrap, tmp); }
void reduceRowGrey(const uint16_t *src, int width, bool wrap, float *tmp) { reduceRowGreyT(src, width, wrap, tmp); }
void reduceRowGrey(const float *src, int width, bool wrap, float *tmp) { reduceRowGreyT(src, width, wrap, tmp); }

void reduceFinishGrey(const float *sum, int width, uint8_t *dst) { reduceFinishGreyT(sum, width, dst); }
void reduceFinishGrey(const float *sum, int width, uint16_t *dst) { reduceFinishGreyT(sum, width, dst); }
void reduceFinishGrey(const float *sum, int width, float *dst) { std::memcpy(dst, sum, sizeof(float) * width); }

void reduceFinishRGBA(const float *sum, int width, uint8_t *dst) { reduceFinishRGBAT(sum, width, dst); }
void reduceFinishRGBA(const float *sum, int width, uint16_t *dst) { reduceFinishRGBAT(sum, width, dst); }
void reduceFinishRGBA(const float *sum, int width, float *dst)
{
    for (int c = 0; c < width; ++c)
        _mm_storeu_ps(dst + 4 * c, weightedMean(_mm_loadu_ps(sum + 4 * c)));
}

#define VOX_PYRAMID_ROWS(T)                                                                                            \
    void reduceRowRGBA(const T *src, int width, bool wrap, float *tmp, float *scratch)                                 \
    {                                                                                                                  \
        reduceRowRGBAT(src, width, wrap, tmp, scratch);                                                                \
    }                                                                                                                  \
    void expandRowRGBA(const T *src, int width, bool wrap, float *tmp, float *scratch)                                 \
    {                                                                                                                  \
        expandRowRGBAT(src, width, wrap, tmp, scratch);                                                                \
    }
VOX_PYRAMID_ROWS(uint8_t)
VOX_PYRAMID_ROWS(uint16_t)
VOX_PYRAMID_ROWS(float)
#undef VOX_PYRAMID_ROWS

void expandFinish(const float *sum, int width, float *value)
{
    // The alpha is four times the sum, which makes up for the half weight of
    // each direction.
    const __m128 scale = _mm_set_ps(4.f, 1.f, 1.f, 1.f);
    for (int c = 0; c < width; ++c)
        _mm_storeu_ps(value + 4 * c, _mm_mul_ps(weightedMean(_mm_loadu_ps(sum + 4 * c)), scale));
}

void setWideKernels(bool on) { g_wide = on && ZTools::cpuHasAvx2(); }
bool wideKernels() { return g_wide; }

void weightedSum(const float *const *rows, const float *weights, int count, int n, float *out)
{
    if (g_wide.load(std::memory_order_relaxed))
        weightedSumAvx2(rows, weights, count, n, out);
    else
        weightedSumPlain(rows, weights, count, n, out);
}

#define VOX_PYRAMID_VERTICAL(T)                                                                                        \
    void reduceVertical(const float *const *rows, const float *weights, int count, int width, bool rgba, T *dst)       \
    {                                                                                                                  \
        reduceVerticalT(rows, weights, count, width, rgba, dst);                                                       \
    }                                                                                                                  \
    void expandVertical(const float *const *rows, const float *weights, int count, int width, int op, T *dst)          \
    {                                                                                                                  \
        expandVerticalT(rows, weights, count, width, op, dst);                                                         \
    }
VOX_PYRAMID_VERTICAL(uint8_t)
VOX_PYRAMID_VERTICAL(uint16_t)
VOX_PYRAMID_VERTICAL(float)
#undef VOX_PYRAMID_VERTICAL

void rotateHalfTurn(const float *src, int width, int channels, float *dst)
{
    const int shift = width / 2;
    const size_t head = static_cast<size_t>(width - shift) * channels;
    std::memcpy(dst, src + static_cast<size_t>(shift) * channels, head * sizeof(float));
    std::memcpy(dst + head, src, static_cast<size_t>(shift) * channels * sizeof(float));
}

void flattenLine(uint8_t *line, int width) { flattenLineT(line, width); }
void flattenLine(uint16_t *line, int width) { flattenLineT(line, width); }
void flattenLine(float *line, int width) { flattenLineT(line, width); }

} // namespace ZPyramid
