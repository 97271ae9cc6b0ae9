#include "ZImage/blend/FloatWriteBack.h"

#include "ZImage/blend/BlendPixels.h"
#include "ZTools/ZCpu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <immintrin.h>

namespace ZICFloatWriteBack {

namespace {


std::atomic<bool> g_wide{ZTools::cpuHasAvx2()};

// The reference: one pixel at a time.
template <class T> void plainLine(const float *sp, T *dp, int pixels)
{
    const float full = ZICBlendPixels::fullScale<T>();
    for (int x = 0; x < pixels; ++x) {
        const float a = std::floor(std::min(full, std::max(0.0f, sp[4 * x + 3])) + 0.5f);
        if (!(a > 0.0f)) {
            std::fill(dp + 4 * x, dp + 4 * x + 4, T(0));
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const float v = sp[4 * x + k];
            dp[4 * x + k] = T(std::floor(std::min(full, std::max(0.0f, v)) + 0.5f));
        }
        dp[4 * x + 3] = T(a);
    }
}

#define VOX_AVX2 __attribute__((target("avx2")))

// Two pixels (one per 128-bit lane) rounded as the plain form rounds them:
// max(v, 0) gives 0 for a NaN as std::max(0, v) does, and every operation is
// the same IEEE single-precision one. A pixel whose rounded alpha is not
// above 0 comes out all zero.
VOX_AVX2 inline __m256i roundedPair(const float *p, __m256 full)
{
    const __m256 zero = _mm256_setzero_ps();
    __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(p), zero), full);
    v = _mm256_floor_ps(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
    const __m256 alpha = _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_cvttps_epi32(_mm256_and_ps(v, _mm256_cmp_ps(alpha, zero, _CMP_GT_OQ)));
}

// Eight pixels per step.
VOX_AVX2 void wideLine(const float *sp, uint8_t *dp, int pixels)
{
    const __m256 full = _mm256_set1_ps(255.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const float *p = sp + 4 * x;
        const __m256i ab = _mm256_packus_epi32(roundedPair(p, full), roundedPair(p + 8, full));
        const __m256i cd = _mm256_packus_epi32(roundedPair(p + 16, full), roundedPair(p + 24, full));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dp + 4 * x), bytes);
    }
    plainLine(sp + 4 * x, dp + 4 * x, pixels - x);
}

// Four pixels per step.
VOX_AVX2 void wideLine(const float *sp, uint16_t *dp, int pixels)
{
    const __m256 full = _mm256_set1_ps(65535.0f);
    int x = 0;
    for (; x + 4 <= pixels; x += 4) {
        const float *p = sp + 4 * x;
        const __m256i ab = _mm256_packus_epi32(roundedPair(p, full), roundedPair(p + 8, full));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dp + 4 * x),
                            _mm256_permute4x64_epi64(ab, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    plainLine(sp + 4 * x, dp + 4 * x, pixels - x);
}

template <class T> void line(const float *src, T *dst, int pixels)
{
    if (g_wide.load(std::memory_order_relaxed))
        wideLine(src, dst, pixels);
    else
        plainLine(src, dst, pixels);
}

} // namespace

void writeLine(const float *src, uint8_t *dst, int pixels) { line(src, dst, pixels); }
void writeLine(const float *src, uint16_t *dst, int pixels) { line(src, dst, pixels); }

void setWideForm(bool on) { g_wide = on && ZTools::cpuHasAvx2(); }
bool wideForm() { return g_wide; }

} // namespace ZICFloatWriteBack
