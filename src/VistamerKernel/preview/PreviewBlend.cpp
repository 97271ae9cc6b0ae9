/*
 * Blends float pieces into a float RGBA image and converts such images into integer layers. In the
 * blend, alpha is first a weight and then, after the division, a coverage mark of 0 or 1, which
 * the converters test to decide which pixels to write. Both converters go through forEachCovered
 * for offset, clipping and the alpha test, and differ in the pixel writer they hand it. LutRgb
 * supplies the colour table step for one of them.
 */
#include "VistamerKernel/preview/PreviewBlend.h"

#include "VistamerKernel/pieces/RenderPiece.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/colour/ZLut.h"

#include <algorithm>
#include <cstdint>

#include <emmintrin.h>

// The sums are added to what `destination` already holds, so it must start as all zeros, and it
// must be float RGBA because its memory is addressed as four floats per pixel.
void Blend_LinearBlend(const std::vector<const RenderPiece *> &pieces, ZImage &destination)
{
    if (destination.IsEmpty())
        return;
    const int dw = destination.Width();
    const int dh = destination.Height();
    for (const RenderPiece *piece : pieces) {
        const ZImage &src = piece->colorImage;
        if (src.IsEmpty() || piece->yMax < piece->yMin)
            continue;
        const int x0 = piece->xMin;
        const int y0 = piece->yMin;
        const int xa = std::max(0, x0);
        // The piece bounds are inclusive, hence the - 1 on both widths. A piece at x0 = -10, 50
        // columns wide with xMax = 39, covers columns 0 to 39 of a destination 100 wide and is
        // read from its own column 10.
        const int xb = std::min({dw - 1, piece->xMax, x0 + src.Width() - 1});
        const int ya = std::max(0, y0);
        const int yb = std::min({dh - 1, piece->yMax, y0 + src.Height() - 1});
#pragma omp parallel for schedule(static)
        // Only the rows of one piece are shared among threads; the pieces follow one another. Each
        // destination row thus has a single writer at a time, and overlapping pieces can add to it
        // without locks.
        for (int y = ya; y <= yb; ++y) {
            const float *s = reinterpret_cast<const float *>(src.PixelAddress(0, y - y0));
            float *d = reinterpret_cast<float *>(destination.PixelAddress(0, y));
            for (int x = xa; x <= xb; ++x) {
                const float *sp = s + 4 * (x - x0);
                float *dp = d + 4 * x;
                const float a = sp[3];
                // Colour is weighted here and divided once at the end: 0.2 at weight 1 and 0.8 at
                // weight 3 sum to 2.6 over 4, a mean of 0.65.
                dp[0] += a * sp[0];
                dp[1] += a * sp[1];
                dp[2] += a * sp[2];
                dp[3] += a;
            }
        }
    }
#pragma omp parallel for schedule(static)
    // Has to follow the last piece, as the total weight is not known before. Pixels of weight 0
    // are skipped, which also avoids dividing by zero.
    for (int y = 0; y < dh; ++y) {
        float *d = reinterpret_cast<float *>(destination.PixelAddress(0, y));
        for (int x = 0; x < dw; ++x) {
            float *dp = d + 4 * x;
            if (dp[3] != 0.0f) {
                const float a = dp[3];
                dp[0] /= a;
                dp[1] /= a;
                dp[2] /= a;
                dp[3] = 1.0f;
            }
        }
    }
}

namespace {

// A float colour as a byte: x 255, held in 0..255, truncated.
inline uint8_t toByte(float v) { return uint8_t(std::min(255.0f, std::max(0.0f, v * 255.0f))); }

// Every pixel of the float RGBA `source` whose alpha is not 0 and whose
// place (x + dx, y + dy) lies in the RGBA `destination`: write(source pixel,
// destination pixel).
template <typename Write>
void forEachCovered(const ZImage &source, ZImage &destination, int dx, int dy, bool parallel, Write write)
{
    const int w = source.Width();
    const int h = source.Height();
    const int dw = destination.Width();
    const int dh = destination.Height();
#pragma omp parallel for schedule(static) if (parallel)
    // Different source rows go to different destination rows, so a writer that touches only its
    // own pixel can run in parallel. One that changes shared state needs `parallel` false.
    for (int y = 0; y < h; ++y) {
        const int ty = y + dy;
        if (ty < 0 || ty >= dh)
            continue;
        const float *s = reinterpret_cast<const float *>(source.PixelAddress(0, y));
        for (int x = 0; x < w; ++x) {
            const int tx = x + dx;
            const float *sp = s + 4 * x;
            if (sp[3] == 0.0f || tx < 0 || tx >= dw)
                continue;
            write(sp, destination.PixelAddress(tx, ty));
        }
    }
}

bool floatRgba(const ZImage &image) { return image.BitsPerComponent() == 32 && image.ComponentsPerPixel() == 4; }

} // namespace

void BlendConvertTo(const ZImage &source, ZImage &destination, int dx, int dy)
{
    // Unsuitable images are ignored without any report, and the destination stays as it was.
    if (source.IsEmpty() || destination.IsEmpty() || !floatRgba(source) || destination.ComponentsPerPixel() != 4)
        return;
    const int bits = destination.BitsPerComponent();
    if (bits != 8 && bits != 16)
        return;
    if (bits == 8) {
        forEachCovered(source, destination, dx, dy, true, [](const float *sp, uint8_t *dp) {
            for (int k = 0; k < 3; ++k)
                dp[k] = toByte(sp[k]);
            dp[3] = 255;
        });
        return;
    }
    forEachCovered(source, destination, dx, dy, false, [](const float *sp, uint8_t *dp) {
        uint16_t *d16 = reinterpret_cast<uint16_t *>(dp);
        // Limited before the cast, because converting a float beyond the uint16_t range is
        // undefined. With the constant as first argument, std::max turns NaN into 0.
        for (int k = 0; k < 3; ++k)
            d16[k] = uint16_t(std::min(65535.0f, std::max(0.0f, sp[k] * 65535.0f)));
        d16[3] = 65535;
    });
}

namespace {

// ZLut::Lookup of red, green and blue at once, lane by lane the same
// operations in the same order (the table reads stay scalar).
class LutRgb
{
public:
    explicit LutRgb(const ZLut &lut) : size(lut.Size())
    {
        // Lane 3 has no table; its range of 0 to 1 keeps its span from being 0 in the division.
        alignas(16) float lo[4] = {0, 0, 0, 0}, hi[4] = {1, 1, 1, 1}, first[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            tables[c] = lut.Table(c);
            lo[c] = lut.Minimum(c);
            hi[c] = lut.Maximum(c);
            first[c] = tables[c][0];
            last[c] = tables[c][size - 1];
        }
        minimum = _mm_load_ps(lo);
        maximum = _mm_load_ps(hi);
        firstEntry = _mm_load_ps(first);
        lastEntry = _mm_load_ps(last);
        span = _mm_sub_ps(maximum, minimum);
        steps = _mm_set1_ps(float(size - 1));
    }

    // The looked-up colour of the first three lanes of v (lane 3 undefined).
    __m128 operator()(__m128 v) const
    {
        const __m128 below = _mm_cmpngt_ps(v, minimum); // !(v > lo), NaN included
        const __m128 above = _mm_cmpge_ps(v, maximum);
        // Position in table steps: with 5 entries over 0 to 1, v = 0.6 gives 2.4, so index 2 and
        // fraction 0.4, and the result is 0.6 of entry 2 plus 0.4 of entry 3.
        const __m128 pos = _mm_div_ps(_mm_mul_ps(steps, _mm_sub_ps(v, minimum)), span);
        // The conversion yields the most negative int for a value it cannot represent, which is
        // why the test below also looks for negative indices.
        const __m128i index = _mm_cvttps_epi32(pos);
        // An index past the table's end, or one that is no number (a
        // position out of the int range), reads the last entry.
        const __m128i tooFar = _mm_or_si128(_mm_cmpgt_epi32(index, _mm_set1_epi32(size - 2)),
                                            _mm_cmplt_epi32(index, _mm_setzero_si128()));
        const __m128 f = _mm_sub_ps(pos, _mm_cvtepi32_ps(index));
        const __m128 useLast = _mm_or_ps(above, _mm_castsi128_ps(tooFar));
        // Lanes to be interpolated: neither below the range nor sent to the last entry.
        const __m128 inside = _mm_andnot_ps(_mm_or_ps(below, useLast), _mm_castsi128_ps(_mm_set1_epi32(-1)));
        alignas(16) int32_t at[4];
        alignas(16) int32_t use[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(at), index);
        _mm_store_si128(reinterpret_cast<__m128i *>(use), _mm_castps_si128(inside));
        // The entries are put together in registers: a vector read of
        // scalar stores would wait for them.
        float t0[3] = {0, 0, 0}, t1[3] = {0, 0, 0};
        // Only inside lanes may read the tables. Their index is at most size - 2, so the entry
        // after it exists too.
        for (int c = 0; c < 3; ++c)
            if (use[c]) {
                t0[c] = tables[c][at[c]];
                t1[c] = tables[c][at[c] + 1];
            }
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), _mm_setr_ps(t0[0], t0[1], t0[2], 0)),
                                        _mm_mul_ps(f, _mm_setr_ps(t1[0], t1[1], t1[2], 0)));
        __m128 out = _mm_or_ps(_mm_and_ps(inside, mixed), _mm_and_ps(useLast, lastEntry));
        // Merged last so that `below` wins when a lane is also marked for the last entry, as NaN
        // can be.
        out = _mm_or_ps(_mm_andnot_ps(below, out), _mm_and_ps(below, firstEntry));
        return out;
    }

private:
    int size;
    // Borrowed from the ZLut, which has to outlive this object.
    const float *tables[3];
    __m128 minimum, maximum, firstEntry, lastEntry, span, steps;
};

} // namespace

void BlendConvertThroughLut(const ZImage &source, const ZLut &lut, ZImage &destination, int dx, int dy)
{
    if (source.IsEmpty() || destination.IsEmpty() || !floatRgba(source) || destination.BitsPerComponent() != 8
        || destination.ComponentsPerPixel() != 4)
        return;
    // Built once per call, so the limits and end entries are not gathered again for each pixel.
    const LutRgb table(lut);
    const __m128 zero = _mm_setzero_ps(), full = _mm_set1_ps(255.0f);
    forEachCovered(source, destination, dx, dy, false, [&](const float *sp, uint8_t *dp) {
        // The table changes only pixels of positive alpha.
        const __m128 v = _mm_loadu_ps(sp);
        const __m128 colour = sp[3] > 0.0f ? table(v) : v;
        // toByte: x 255, then max(0, .) and min(255, .) as std::max and
        // std::min order them, truncated.
        const __m128 bytes = _mm_min_ps(_mm_max_ps(_mm_mul_ps(colour, full), zero), full);
        // Lane 3 is converted along with the others but not used, since the table leaves it
        // undefined and alpha is set to full.
        alignas(16) int32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(out), _mm_cvttps_epi32(bytes));
        dp[0] = uint8_t(out[0]);
        dp[1] = uint8_t(out[1]);
        dp[2] = uint8_t(out[2]);
        dp[3] = 255;
    });
}
