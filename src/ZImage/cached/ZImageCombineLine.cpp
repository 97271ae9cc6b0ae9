// Line form of the RGBA combine operators, one pixel per SSE2 vector (two
// per AVX2 vector where the processor has it): the
// branches of the per-pixel operators become lane masks, and the integer
// store rule (below 0 gives 0, above the maximum gives the maximum, NaN gives
// 0, otherwise (double)s + 0.5 truncated) is computed exactly in single
// precision.
#include "ZImage/cached/ZImageCombineLine.h"
#include "ZTools/ZCpu.h"

#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

namespace ZImageCombineLine {

namespace {

constexpr float kEmptyLog = -11.5129f; // the empty colour of float pixels

// Lanes R, G, B set; lane A clear.
inline __m128 rgbMask() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }

inline __m128 alphaOf(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }

// mask ? a : b, per lane.
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// The store rule into 0..maxv. The clamp puts NaN at 0 (MAXPS returns its
// second operand when the first is NaN). For s in [0, maxv], (double)s + 0.5
// truncated is trunc(s) plus one when s - trunc(s) >= 0.5; that difference is
// exact in single precision, where s + 0.5f would round.
inline __m128i storeRule(__m128 s, __m128 maxv)
{
    s = _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()), maxv);
    const __m128i t = _mm_cvttps_epi32(s);
    const __m128 frac = _mm_sub_ps(s, _mm_cvtepi32_ps(t));
    return _mm_sub_epi32(t, _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f))));
}

inline __m128i loadInt(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    const __m128i z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), z), z);
}

inline __m128i loadInt(const uint16_t *p)
{
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

inline void storeInt(uint8_t *p, __m128i v)
{
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
    const uint32_t packed = uint32_t(_mm_cvtsi128_si32(b));
    std::memcpy(p, &packed, 4);
}

inline void storeInt(uint16_t *p, __m128i v)
{
    // Biased by 32768 so that the signed pack keeps the full 16-bit range.
    const __m128i h = _mm_packs_epi32(_mm_sub_epi32(v, _mm_set1_epi32(32768)), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_xor_si128(h, _mm_set1_epi16(-32768)));
}

template <class T> constexpr float maxOf() { return sizeof(T) == 1 ? 255.f : 65535.f; }
template <class T> constexpr int biasOf() { return sizeof(T) == 1 ? 127 : 32767; }

// Integer set: an empty value (alpha 0) empties the pixel, else all four
// components are stored.
template <class T> void setInt(T *d, const float *v, int count)
{
    const __m128 maxv = _mm_set1_ps(maxOf<T>());
    for (int i = 0; i < count; ++i) {
        const __m128 x = _mm_loadu_ps(v + 4 * i);
        const __m128i keep = _mm_castps_si128(_mm_cmpneq_ps(alphaOf(x), _mm_setzero_ps()));
        storeInt(d + 4 * i, _mm_and_si128(storeRule(x, maxv), keep));
    }
}

// Integer add and subtract: where value and pixel both have alpha, each
// colour becomes the stored sum, alpha unchanged; else the pixel becomes
// `empty`. Add is (d - 127) + v for 8-bit and (v - 32767) + d for 16-bit,
// subtract (bias - v) + d, each rounded in single precision in that order.
template <class T, int Op> void addSubInt(T *d, const float *v, int count)
{
    const __m128 maxv = _mm_set1_ps(maxOf<T>());
    const __m128 bias = _mm_set1_ps(float(biasOf<T>()));
    const __m128i rgb = _mm_castps_si128(rgbMask());
    const __m128i empty = Op == 1 ? _mm_setzero_si128() : _mm_and_si128(_mm_set1_epi32(biasOf<T>()), rgb);
    for (int i = 0; i < count; ++i) {
        const __m128 x = _mm_loadu_ps(v + 4 * i);
        const __m128i di = loadInt(d + 4 * i);
        const __m128 df = _mm_cvtepi32_ps(di);
        __m128 s;
        if (Op == 2)
            s = _mm_add_ps(_mm_sub_ps(bias, x), df);
        else if (sizeof(T) == 1)
            s = _mm_add_ps(_mm_cvtepi32_ps(_mm_sub_epi32(di, _mm_set1_epi32(127))), x);
        else
            s = _mm_add_ps(_mm_sub_ps(x, bias), df);
        const __m128i r = _mm_or_si128(_mm_and_si128(storeRule(s, maxv), rgb), _mm_andnot_si128(rgb, di));
        const __m128 zero = _mm_setzero_ps();
        const __m128i keep =
            _mm_castps_si128(_mm_and_ps(_mm_cmpneq_ps(alphaOf(x), zero), _mm_cmpneq_ps(alphaOf(df), zero)));
        storeInt(d + 4 * i, _mm_or_si128(_mm_and_si128(keep, r), _mm_andnot_si128(keep, empty)));
    }
}

// Float alphas count above 0.001 in double precision, that is from 0.001f on.
inline __m128 counts(__m128 a) { return _mm_cmpge_ps(a, _mm_set1_ps(0.001f)); }

void setFloat(float *d, const float *v, int count)
{
    const __m128 empty = _mm_and_ps(_mm_set1_ps(kEmptyLog), rgbMask());
    for (int i = 0; i < count; ++i) {
        const __m128 x = _mm_loadu_ps(v + 4 * i);
        _mm_storeu_ps(d + 4 * i, select(counts(alphaOf(x)), x, empty));
    }
}

template <int Op> void addSubFloat(float *d, const float *v, int count)
{
    const __m128 empty = Op == 1 ? _mm_and_ps(_mm_set1_ps(kEmptyLog), rgbMask()) : _mm_setzero_ps();
    const __m128 rgb = rgbMask();
    for (int i = 0; i < count; ++i) {
        const __m128 x = _mm_loadu_ps(v + 4 * i);
        const __m128 p = _mm_loadu_ps(d + 4 * i);
        const __m128 s = Op == 1 ? _mm_add_ps(p, x) : _mm_sub_ps(p, x);
        const __m128 r = select(rgb, s, p);
        const __m128 keep = _mm_and_ps(counts(alphaOf(x)), counts(alphaOf(p)));
        _mm_storeu_ps(d + 4 * i, select(keep, r, empty));
    }
}

// ---- AVX2 forms: two pixels per vector, the operations of the SSE2 forms
// lane for lane; an odd last pixel goes through the SSE2 form.


std::atomic<bool> g_wide{ZTools::cpuHasAvx2()};

#define VOX_AVX2 __attribute__((target("avx2")))

VOX_AVX2 inline __m256 rgbMask2() { return _mm256_castsi256_ps(_mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1)); }
VOX_AVX2 inline __m256 alphaOf2(__m256 v) { return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }
VOX_AVX2 inline __m256 select2(__m256 mask, __m256 a, __m256 b)
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

VOX_AVX2 inline __m256i storeRule2(__m256 s, __m256 maxv)
{
    s = _mm256_min_ps(_mm256_max_ps(s, _mm256_setzero_ps()), maxv);
    const __m256i t = _mm256_cvttps_epi32(s);
    const __m256 frac = _mm256_sub_ps(s, _mm256_cvtepi32_ps(t));
    return _mm256_sub_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
}

VOX_AVX2 inline __m256i loadInt2(const uint8_t *p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
VOX_AVX2 inline __m256i loadInt2(const uint16_t *p)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// The components are already in range, so the saturating packs keep them.
VOX_AVX2 inline void storeInt2(uint8_t *p, __m256i v)
{
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(w, _mm_setzero_si128()));
}
VOX_AVX2 inline void storeInt2(uint16_t *p, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

template <class T> VOX_AVX2 void setIntAvx2(T *d, const float *v, int count)
{
    const __m256 maxv = _mm256_set1_ps(maxOf<T>());
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 x = _mm256_loadu_ps(v + 4 * i);
        const __m256i keep = _mm256_castps_si256(_mm256_cmp_ps(alphaOf2(x), _mm256_setzero_ps(), _CMP_NEQ_UQ));
        storeInt2(d + 4 * i, _mm256_and_si256(storeRule2(x, maxv), keep));
    }
    setInt(d + 4 * i, v + 4 * i, count - i);
}

template <class T, int Op> VOX_AVX2 void addSubIntAvx2(T *d, const float *v, int count)
{
    const __m256 maxv = _mm256_set1_ps(maxOf<T>());
    const __m256 bias = _mm256_set1_ps(float(biasOf<T>()));
    const __m256i rgb = _mm256_castps_si256(rgbMask2());
    const __m256i empty = Op == 1 ? _mm256_setzero_si256() : _mm256_and_si256(_mm256_set1_epi32(biasOf<T>()), rgb);
    const __m256 zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 x = _mm256_loadu_ps(v + 4 * i);
        const __m256i di = loadInt2(d + 4 * i);
        const __m256 df = _mm256_cvtepi32_ps(di);
        __m256 s;
        if (Op == 2)
            s = _mm256_add_ps(_mm256_sub_ps(bias, x), df);
        else if (sizeof(T) == 1)
            s = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(di, _mm256_set1_epi32(127))), x);
        else
            s = _mm256_add_ps(_mm256_sub_ps(x, bias), df);
        const __m256i r = _mm256_or_si256(_mm256_and_si256(storeRule2(s, maxv), rgb), _mm256_andnot_si256(rgb, di));
        const __m256i keep = _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(alphaOf2(x), zero, _CMP_NEQ_UQ),
                                                               _mm256_cmp_ps(alphaOf2(df), zero, _CMP_NEQ_UQ)));
        storeInt2(d + 4 * i, _mm256_or_si256(_mm256_and_si256(keep, r), _mm256_andnot_si256(keep, empty)));
    }
    addSubInt<T, Op>(d + 4 * i, v + 4 * i, count - i);
}

VOX_AVX2 inline __m256 counts2(__m256 a) { return _mm256_cmp_ps(a, _mm256_set1_ps(0.001f), _CMP_GE_OQ); }

VOX_AVX2 void setFloatAvx2(float *d, const float *v, int count)
{
    const __m256 empty = _mm256_and_ps(_mm256_set1_ps(kEmptyLog), rgbMask2());
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 x = _mm256_loadu_ps(v + 4 * i);
        _mm256_storeu_ps(d + 4 * i, select2(counts2(alphaOf2(x)), x, empty));
    }
    setFloat(d + 4 * i, v + 4 * i, count - i);
}

template <int Op> VOX_AVX2 void addSubFloatAvx2(float *d, const float *v, int count)
{
    const __m256 empty = Op == 1 ? _mm256_and_ps(_mm256_set1_ps(kEmptyLog), rgbMask2()) : _mm256_setzero_ps();
    const __m256 rgb = rgbMask2();
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 x = _mm256_loadu_ps(v + 4 * i);
        const __m256 p = _mm256_loadu_ps(d + 4 * i);
        const __m256 s = Op == 1 ? _mm256_add_ps(p, x) : _mm256_sub_ps(p, x);
        const __m256 keep = _mm256_and_ps(counts2(alphaOf2(x)), counts2(alphaOf2(p)));
        _mm256_storeu_ps(d + 4 * i, select2(keep, select2(rgb, s, p), empty));
    }
    addSubFloat<Op>(d + 4 * i, v + 4 * i, count - i);
}

#undef VOX_AVX2

} // namespace

void setWideForms(bool on) { g_wide = on && ZTools::cpuHasAvx2(); }
bool wideForms() { return g_wide; }

namespace {

template <class T> void combineT(int op, T *pixels, const float *values, int count)
{
    const bool wide = g_wide.load(std::memory_order_relaxed);
    if constexpr (std::is_same_v<T, float>) {
        switch (op) {
        case 0: wide ? setFloatAvx2(pixels, values, count) : setFloat(pixels, values, count); break;
        case 1: wide ? addSubFloatAvx2<1>(pixels, values, count) : addSubFloat<1>(pixels, values, count); break;
        case 2: wide ? addSubFloatAvx2<2>(pixels, values, count) : addSubFloat<2>(pixels, values, count); break;
        default: break;
        }
    } else {
        switch (op) {
        case 0: wide ? setIntAvx2(pixels, values, count) : setInt(pixels, values, count); break;
        case 1: wide ? addSubIntAvx2<T, 1>(pixels, values, count) : addSubInt<T, 1>(pixels, values, count); break;
        case 2: wide ? addSubIntAvx2<T, 2>(pixels, values, count) : addSubInt<T, 2>(pixels, values, count); break;
        default: break;
        }
    }
}

} // namespace

void combine(int op, uint8_t *pixels, const float *values, int count) { combineT(op, pixels, values, count); }
void combine(int op, uint16_t *pixels, const float *values, int count) { combineT(op, pixels, values, count); }
void combine(int op, float *pixels, const float *values, int count) { combineT(op, pixels, values, count); }

} // namespace ZImageCombineLine
