// Line form of the RGBA combine operators, one pixel per SSE2 vector: the
// branches of the per-pixel operators become lane masks, and the integer
// store rule (below 0 gives 0, above the maximum gives the maximum, NaN gives
// 0, otherwise (double)s + 0.5 truncated) is computed exactly in single
// precision.
#include "ZImage/cached/ZImageCombineLine.h"

#include <cstring>
#include <immintrin.h>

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
        const __m128i keep = _mm_castps_si128(
            _mm_and_ps(_mm_cmpneq_ps(alphaOf(x), zero), _mm_cmpneq_ps(alphaOf(df), zero)));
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

} // namespace

void combine(int op, uint8_t *pixels, const float *values, int count)
{
    switch (op) {
    case 0: setInt(pixels, values, count); break;
    case 1: addSubInt<uint8_t, 1>(pixels, values, count); break;
    case 2: addSubInt<uint8_t, 2>(pixels, values, count); break;
    default: break;
    }
}

void combine(int op, uint16_t *pixels, const float *values, int count)
{
    switch (op) {
    case 0: setInt(pixels, values, count); break;
    case 1: addSubInt<uint16_t, 1>(pixels, values, count); break;
    case 2: addSubInt<uint16_t, 2>(pixels, values, count); break;
    default: break;
    }
}

void combine(int op, float *pixels, const float *values, int count)
{
    switch (op) {
    case 0: setFloat(pixels, values, count); break;
    case 1: addSubFloat<1>(pixels, values, count); break;
    case 2: addSubFloat<2>(pixels, values, count); break;
    default: break;
    }
}

} // namespace ZImageCombineLine
