#include "ZImage/remap/ZICRemap.h"

#include "ZImage/cached/ZImageCached.h"
#include "ZImage/remap/BilinearSampler.h"
#include "ZImage/remap/PixelBlender.h"
#include "ZImage/remap/ZRemaper.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "ZTools/ZCpu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

ZICRemap::ZICRemap(ZImageCached *destination_, ZImageCached *source_, ZRemaper *remaper_)
    : QThread(nullptr), destination(destination_), source(source_), remaper(remaper_)
{
}

ZICRemap::~ZICRemap() = default;

namespace {

template <class D> std::unique_ptr<PixelBlender> makeWriter(bool blend, int sourceChannels, int destChannels)
{
    const bool greyDest = destChannels == 1;
    if (blend && sourceChannels == 4) {
        if (greyDest)
            return std::make_unique<PixelBlendToGrey<D>>();
        return std::make_unique<PixelBlend<D>>();
    }
    if (sourceChannels == 1) {
        if (greyDest)
            return std::make_unique<PixelSet<D>>();
        return std::make_unique<PixelSetToRGBA<D>>();
    }
    if (greyDest)
        return std::make_unique<PixelSetToGrey<D>>();
    return std::make_unique<PixelSet<D>>();
}

// trunc(size * v + 0.5) kept within 0 .. size.
int pixelBound(double v, int size)
{
    const double p = double(size) * v + 0.5;
    if (!(p > 0.0))
        return 0;
    if (p >= double(size))
        return size;
    return int(p);
}

struct Tile
{
    int left, top, right, bottom;
};

// The two source lines of the last sample, kept locked while the next samples
// of the same destination line fall on them; released with the object. At most
// two source lines per thread are locked at a time, as with a lock per sample.
struct SourceLines
{
    ZImageCachedLineLock first;
    ZImageCachedLineLock second;
    int line0 = -1;
    int line1 = -1;

    template <class S> void get(const ZImageCached &image, int iy, int iy1, const S *&p0, const S *&p1)
    {
        if (iy != line0 || iy1 != line1) {
            first.unlock();
            second.unlock();
            line0 = line1 = -1;
            first = ZImageCachedLineLock(image, iy);
            second = ZImageCachedLineLock(image, iy1);
            line0 = iy;
            line1 = iy1;
        }
        p0 = first.as<const S>();
        p1 = second.as<const S>();
    }
};

// One destination line y, columns left .. right - 1. MapFn and WriteFn are the
// mapping and the write policy, either through their virtual calls or inlined
// for the common kinds; both give the same values.
template <class D, class S, class MapFn, class WriteFn>
void remapLine(ZImageCached &dst, const BilinearSampler &sampler, int destChannels, int y, int left, int right,
               const MapFn &map, const WriteFn &write)
{
    const int W = dst.width(), H = dst.height();
    const double xd = W - 1 > 0 ? double(W - 1) : 1.0;
    const double yd = H - 1 > 0 ? double(H - 1) : 1.0;
    ZImageCachedLineLock out(dst, y, ZImageCachedLineLock::Write);
    D *pixel = out.as<D>() + std::ptrdiff_t(left) * destChannels;
    SourceLines lines;
    for (int i = left; i < right; ++i, pixel += destChannels) {
        float buffer[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        double x = double(i) / xd;
        double v = double(y) / yd;
        map(x, v);
        if (x >= 0.0 && x <= 1.0 && v >= 0.0 && v <= 1.0) {
            const BilinearSampler::Cell c = sampler.Locate(x, v);
            const S *p0, *p1;
            lines.get(*sampler.image, c.iy, c.iy1, p0, p1);
            sampler.Interpolate(p0, p1, c, buffer);
            write(pixel, buffer);
        }
    }
}

// Where one destination column samples a mapping whose source column
// depends on the destination column alone (a scale and an offset).
struct ColumnTap
{
    int32_t ix, ix1;
    double ax;
    bool inside;
};

// AVX2 forms of the four-component line loops, for RGBA sources written into
// RGBA destinations by PixelSet. They perform the same double and float
// operations in the same order (no fused multiply-add), so the pixels are the
// same as those of the plain loops.
std::atomic<bool> g_wide{ZTools::cpuHasAvx2()};

template <class S> __attribute__((target("avx2"))) inline __m256d loadPixel4(const S *p)
{
    if constexpr (std::is_same_v<S, uint8_t>) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
    } else {
        return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    }
}

template <class S>
__attribute__((target("avx2"))) void horizontalSums4(const S *p, const S *q, const ColumnTap *taps, int left, int right,
                                                     double *hu, double *hl)
{
    for (int i = left; i < right; ++i, hu += 4, hl += 4) {
        const ColumnTap &t = taps[i];
        if (!t.inside)
            continue;
        const __m256d ax = _mm256_set1_pd(t.ax), bx = _mm256_set1_pd(1.0 - t.ax);
        const __m256d u =
            _mm256_add_pd(_mm256_mul_pd(loadPixel4(p + t.ix * 4), bx), _mm256_mul_pd(loadPixel4(p + t.ix1 * 4), ax));
        const __m256d l =
            _mm256_add_pd(_mm256_mul_pd(loadPixel4(q + t.ix * 4), bx), _mm256_mul_pd(loadPixel4(q + t.ix1 * 4), ax));
        _mm256_storeu_pd(hu, u);
        _mm256_storeu_pd(hl, l);
    }
}

template <class D>
__attribute__((target("avx2"))) void verticalSet4(const double *hu, const double *hl, const ColumnTap *taps, int left,
                                                  int right, double s, double ay, double by, float valueScale,
                                                  float offset, D *pixel)
{
    const __m256d vs = _mm256_set1_pd(s), vay = _mm256_set1_pd(ay), vby = _mm256_set1_pd(by);
    const __m128 scale = _mm_set1_ps(valueScale), add = _mm_set1_ps(offset), zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(std::is_same_v<D, uint8_t> ? 255.0f : 65535.0f);
    for (int i = left; i < right; ++i, hu += 4, hl += 4, pixel += 4) {
        if (!taps[i].inside)
            continue;
        const __m256d v = _mm256_mul_pd(
            vs, _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(hu), vby), _mm256_mul_pd(_mm256_loadu_pd(hl), vay)));
        __m128 x = _mm_add_ps(_mm_mul_ps(scale, _mm256_cvtpd_ps(v)), add);
        // As PixelConv::Store: not a number and values up to 0 give 0, values
        // from the top up give the top, the rest are truncated.
        x = _mm_min_ps(_mm_max_ps(x, zero), top);
        const __m128i n = _mm_packus_epi32(_mm_cvttps_epi32(x), _mm_setzero_si128());
        if constexpr (std::is_same_v<D, uint8_t>) {
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(n, n));
            std::memcpy(pixel, &bytes, 4);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(pixel), n);
        }
    }
}

// The horizontal sums of the two source rows of the last line a thread did,
// for the columns of its tile: the next lines of an enlargement read the same
// two rows with another vertical weight only.
struct RowSums
{
    std::vector<double> upper, lower;
    int line0 = -1, line1 = -1, left = -1, right = -1;
};

// One destination line y, columns left .. right - 1, for such a mapping: the
// columns' taps come from a table made once per run, the line's source rows
// from the line alone. The values are those of remapLine: the same sums in the
// same order, the row sums only kept for the next line.
template <class S, int C>
void horizontalSums(const S *p, const S *q, const ColumnTap *taps, int left, int right, double *hu, double *hl)
{
    if constexpr (C == 4 && !std::is_same_v<S, float>) {
        if (g_wide.load(std::memory_order_relaxed)) {
            horizontalSums4(p, q, taps, left, right, hu, hl);
            return;
        }
    }
    for (int i = left; i < right; ++i, hu += C, hl += C) {
        const ColumnTap &t = taps[i];
        if (!t.inside)
            continue;
        const double bx = 1.0 - t.ax;
        const S *p0 = p + t.ix * C, *p1 = p + t.ix1 * C, *q0 = q + t.ix * C, *q1 = q + t.ix1 * C;
        for (int k = 0; k < C; ++k) {
            hu[k] = double(p0[k]) * bx + double(p1[k]) * t.ax;
            hl[k] = double(q0[k]) * bx + double(q1[k]) * t.ax;
        }
    }
}

// One destination line y, columns left .. right - 1, for such a mapping: the
// columns' taps come from a table made once per run, the line's source rows
// from the line alone. The values are those of remapLine: the same sums in the
// same order, the row sums only kept for the next line. `set`, when given, is
// the run's PixelSet into an RGBA destination, which the wide loop inlines.
template <class D, class S, int C, class WriteFn>
void remapLineSeparable(ZImageCached &dst, const BilinearSampler &sampler, const ResizeExtRemaper &mapping,
                        int destChannels, int y, int left, int right, const ColumnTap *taps, RowSums &sums,
                        const WriteFn &write, const PixelBlender *set)
{
    const int H = dst.height();
    const double yd = H - 1 > 0 ? double(H - 1) : 1.0;
    double x = 0.0, v = double(y) / yd;
    mapping.ResizeExtRemaper::Map(x, v);
    if (!(v >= 0.0 && v <= 1.0))
        return; // no position of this line lies inside the source
    const BilinearSampler::Cell rows = sampler.Locate(0.0, v);
    ZImageCachedLineLock out(dst, y, ZImageCachedLineLock::Write);
    if (rows.iy != sums.line0 || rows.iy1 != sums.line1 || left != sums.left || right != sums.right) {
        sums.line0 = -1;
        const size_t n = size_t(right - left) * C;
        sums.upper.resize(n);
        sums.lower.resize(n);
        ZImageCachedLineLock first(*sampler.image, rows.iy);
        ZImageCachedLineLock second(*sampler.image, rows.iy1);
        horizontalSums<S, C>(first.as<const S>(), second.as<const S>(), taps, left, right, sums.upper.data(),
                             sums.lower.data());
        sums.line0 = rows.iy;
        sums.line1 = rows.iy1;
        sums.left = left;
        sums.right = right;
    }
    const double s = sampler.scale, ay = rows.ay, by = 1.0 - rows.ay;
    const double *hu = sums.upper.data(), *hl = sums.lower.data();
    D *pixel = out.as<D>() + std::ptrdiff_t(left) * destChannels;
    if constexpr (C == 4 && !std::is_same_v<D, float>) {
        if (set && destChannels == 4 && g_wide.load(std::memory_order_relaxed)) {
            verticalSet4<D>(hu, hl, taps, left, right, s, ay, by, set->valueScale, set->roundingOffset, pixel);
            return;
        }
    }
    for (int i = left; i < right; ++i, pixel += destChannels, hu += C, hl += C) {
        if (!taps[i].inside)
            continue;
        float buffer[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < C; ++k)
            buffer[k] = float(s * (hu[k] * by + hl[k] * ay));
        write(pixel, buffer);
    }
}

} // namespace

bool ZICRemap::SetWideLoops(bool on)
{
    const bool was = g_wide.load();
    g_wide.store(on && ZTools::cpuHasAvx2());
    return was;
}

int64_t ZICRemap::TileSide(int64_t poolBytes, int sourceStride)
{
    if (sourceStride <= 0)
        return 1;
    return std::max<int64_t>(1, poolBytes / (2 * int64_t(sourceStride)));
}

template <class D, class S> void ZICRemap::remap(ZICRemap *job)
{
    ZImageCached &dst = *job->destination;
    const ZImageCached &src = *job->source;
    const int W = dst.width(), H = dst.height();
    if (W == 0 || H == 0 || src.width() == 0 || src.height() == 0)
        return;

    const int destChannels = dst.gflType() == 32 ? 4 : dst.gflType() == 16 ? 3 : 1;
    const std::unique_ptr<PixelBlender> writer = makeWriter<D>(job->alphaBlend, src.channels(), destChannels);
    writer->componentCount = destChannels;
    writer->valueScale = job->valueScale;
    writer->roundingOffset = job->roundingOffset;

    const RemapRect region = job->remaper->GetRegion();
    const int left = pixelBound(region.x, W);
    const int right = pixelBound(region.x + region.width, W);
    const int top = pixelBound(region.y, H);
    const int bottom = pixelBound(region.y + region.height, H);

    BilinearSampler sampler;
    sampler.Reset(src, job->remaper->wrap);

    // Square tiles whose side is the number of source lines in half the pool,
    // band by band from the top, left to right within a band; a pool smaller
    // than two source lines (or not configured yet) still makes progress, one
    // pixel at a time. The tiles are visited as they are cut, never listed.
    const int64_t side = TileSide(ZPoolMemManager::instance()->totalBytes(), src.stride());
    const auto forEachTile = [&](const auto &work) {
        for (int64_t j = top; j < bottom; j += side)
            for (int64_t m = left; m < right; m += side)
                work(Tile{int(m), int(j), int(std::min<int64_t>(m + side, right)),
                          int(std::min<int64_t>(j + side, bottom))});
    };

    // The plain kinds of mapping and policy are inlined; the others go
    // through their virtual calls.
    const ZRemaper *mapping = job->remaper;
    const ResizeExtRemaper *resize =
        typeid(*mapping) == typeid(ResizeExtRemaper) ? static_cast<const ResizeExtRemaper *>(mapping) : nullptr;
    const PixelBlender *policy = writer.get();
    const PixelSet<D> *set =
        typeid(*policy) == typeid(PixelSet<D>) ? static_cast<const PixelSet<D> *>(policy) : nullptr;
    const bool plainSet = set != nullptr;
    const auto virtualMap = [mapping](double &x, double &y) { mapping->Map(x, y); };
    const auto virtualWrite = [policy](D *p, const float *s) { policy->write(p, s); };
    const auto inlineWrite = [set](D *p, const float *s) { set->PixelSet<D>::write(p, s); };

    const int threads = ZTools::threadCount();
    if (resize) {
        // The enlargement of seam masks: source columns by destination column.
        std::vector<ColumnTap> taps(size_t(std::max(0, right)));
        const double xd = W - 1 > 0 ? double(W - 1) : 1.0;
        for (int i = left; i < right; ++i) {
            double x = double(i) / xd, v = 0.0;
            resize->ResizeExtRemaper::Map(x, v);
            ColumnTap &t = taps[size_t(i)];
            t.inside = x >= 0.0 && x <= 1.0;
            if (t.inside) {
                const BilinearSampler::Cell c = sampler.Locate(x, 0.0);
                t.ix = c.ix;
                t.ix1 = c.ix1;
                t.ax = c.ax;
            }
        }
        const auto runTiles = [&](auto channelsTag, const auto &write) {
            constexpr int C = decltype(channelsTag)::value;
            forEachTile([&](const Tile &tile) {
                // Names of this lambda's own for the parallel region: clang's
                // OpenMP cannot reach the enclosing function's locals through
                // two levels of generic lambdas.
                ZImageCached &tileDst = dst;
                const BilinearSampler &tileSampler = sampler;
                const ResizeExtRemaper &tileResize = *resize;
                const int tileChannels = destChannels;
                const ColumnTap *tileTaps = taps.data();
                const PixelSet<D> *tileSet = set;
                const auto &tileWrite = write;
                ZOmpExceptionTrap trap("ZICRemap::remap");
#pragma omp parallel num_threads(threads)
                {
                    RowSums sums;
#pragma omp for schedule(static)
                    for (int y = tile.top; y < tile.bottom; ++y)
                        trap.run([&] {
                            remapLineSeparable<D, S, C>(tileDst, tileSampler, tileResize, tileChannels, y, tile.left,
                                                        tile.right, tileTaps, sums, tileWrite, tileSet);
                        });
                }
                trap.rethrow();
            });
        };
        const auto byChannels = [&](const auto &write) {
            if (sampler.components == 4)
                runTiles(std::integral_constant<int, 4>(), write);
            else if (sampler.components == 3)
                runTiles(std::integral_constant<int, 3>(), write);
            else
                runTiles(std::integral_constant<int, 1>(), write);
        };
        if (plainSet)
            byChannels(inlineWrite);
        else
            byChannels(virtualWrite);
        return;
    }
    forEachTile([&](const Tile &tile) {
        ZOmpExceptionTrap trap("ZICRemap::remap");
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int y = tile.top; y < tile.bottom; ++y) {
            trap.run([&] {
                if (plainSet)
                    remapLine<D, S>(dst, sampler, destChannels, y, tile.left, tile.right, virtualMap, inlineWrite);
                else
                    remapLine<D, S>(dst, sampler, destChannels, y, tile.left, tile.right, virtualMap, virtualWrite);
            });
        }
        trap.rethrow();
    });
}

void ZICRemap::run()
{
    const int destBits = destination->bitsPerComponent();
    const int sourceBits = source->bitsPerComponent();
    switch (destBits) {
    case 8:
        valueScale = 255.0f;
        roundingOffset = 0.5f;
        break;
    case 16:
        valueScale = 65535.0f;
        roundingOffset = 0.5f;
        break;
    case 32:
        valueScale = 1.0f;
        roundingOffset = 0.0f;
        break;
    default: return;
    }
    const auto bySource = [&](auto destTag) {
        using D = decltype(destTag);
        switch (sourceBits) {
        case 8: remap<D, uint8_t>(this); break;
        case 16: remap<D, uint16_t>(this); break;
        case 32: remap<D, float>(this); break;
        default: break;
        }
    };
    if (destBits == 8)
        bySource(uint8_t());
    else if (destBits == 16)
        bySource(uint16_t());
    else
        bySource(float());
}
