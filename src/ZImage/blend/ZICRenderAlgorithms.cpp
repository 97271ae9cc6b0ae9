/*
 * Rewrites patch masks and image alphas in place, in parallel over lines. The public functions
 * pick the pixel type from the bit depth and hand a typed line pass to the team. A weight pass
 * sweeps a line's patches twice: the first sweep gathers a value per output column in the thread's
 * scratch row, the second writes the masks from it. A mask row belongs to one output line, so
 * threads write different rows. The alpha functions share one pass that differs only in its
 * starting value.
 */
#include "ZImage/blend/ZICRenderAlgorithms.h"

#include "ZImage/blend/BlendPixels.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>

using namespace ZICBlendPixels;

namespace {

// One parallel pass over the output lines that carry patches; `work` gets the
// line, its patches and this thread's scratch row of `rowFloats` floats.
template <class F>
void forOutputLines(const char *where, const QVector<RenderPatch *> &patches, int height, int rowFloats, F &&work)
{
    const int threads = std::max(1, ZTools::threadCount());
    ZOmpThreadBuffers rows;
    rows.count = threads;
    rows.width = std::max(1, rowFloats);
    rows.Allocate();
    // Frees the scratch rows on every way out, including the exception that rethrow may raise
    // below.
    struct Releaser
    {
        ZOmpThreadBuffers &b;
        ~Releaser() { b.Release(); }
    } releaser{rows};
    ZOmpExceptionTrap trap(where);
    const int chunk = lineChunk(height, threads);
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
    for (int v = 0; v < height; ++v) {
        // An exception must not leave an OpenMP region, so the trap holds it until the loop has
        // ended.
        trap.run([&] {
            const QVector<RenderPatch *> pieces = ZICRenderAlgorithms::GetPiecesOnLine(patches, v);
            if (!pieces.isEmpty())
                work(v, pieces, rows.buffers[omp_get_thread_num()]);
        });
    }
    trap.rethrow();
}

template <class T> void normalizeLine(int v, const QVector<RenderPatch *> &pieces, float *sum, int width)
{
    // The scratch row still holds the sums of the line this thread did before.
    std::fill(sum, sum + width, 0.0f);
    for (RenderPatch *p : pieces) {
        if (!p->mask)
            continue;
        const PatchLine line(*p, v - p->y);
        const uint8_t *m = line.weights();
        const T *px = line.pixels<T>();
        forEachColumn(p->x, p->mask->width(), width, [&](int i, int c) {
            // The 1e-10 keeps the sum above zero when all weights are 0: two such patches then
            // share the pixel equally, at 128 each.
            if (opaque(px + 4 * i))
                sum[c] = float((1e-10 + double(m[i])) + double(sum[c]));
        });
    }
    for (RenderPatch *p : pieces) {
        if (!p->mask)
            continue;
        const PatchLine line(*p, v - p->y, true);
        uint8_t *m = line.weights();
        const T *px = line.pixels<T>();
        forEachColumn(p->x, p->mask->width(), width, [&](int i, int c) {
            if (sum[c] != 0.0f && opaque(px + 4 * i)) {
                // Weights 100 and 50 sum to 150 and become 170 and 85. The same 1e-10 as in the
                // sum makes a lone patch of weight 0 come out at 255.
                const double q = (double(m[i]) + 1e-10) / double(sum[c]);
                m[i] = uint8_t(std::min(255.0, 255.0 * q + 0.5));
            } else {
                m[i] = 0;
            }
        });
    }
}

// Finds the winning patch of each column, then marks it in the masks. The row holds two halves of
// `width` floats: the best weight so far and the winner's position in `pieces`, counted from 1 so
// that 0 can mean no winner.
template <class T> void binarizeLine(int v, const QVector<RenderPatch *> &pieces, float *row, int width)
{
    float *best = row;
    float *number = row + width;
    std::fill(row, row + 2 * width, 0.0f);
    int k = 0;
    for (RenderPatch *p : pieces) {
        // Counted before the mask test, here and in the second sweep, so that a patch without mask
        // shifts the numbers in neither and both sweeps agree.
        ++k;
        if (!p->mask)
            continue;
        const PatchLine line(*p, v - p->y);
        const uint8_t *m = line.weights();
        const T *px = line.pixels<T>();
        forEachColumn(p->x, p->mask->width(), width, [&](int i, int c) {
            const double w = double(m[i]) + 1e-10;
            // The tie rule comes from comparing a double with a stored float. For weight 100 the
            // float drops the 1e-10, so an equal later patch is greater and takes over; for weight
            // 0 the float nearest to 1e-10 lies slightly above it, so the first patch stays.
            if (opaque(px + 4 * i) && w > double(best[c])) {
                best[c] = float(w);
                number[c] = float(k);
            }
        });
    }
    k = 0;
    for (RenderPatch *p : pieces) {
        ++k;
        if (!p->mask)
            continue;
        const int r = v - p->y;
        ZImageCachedLineLock maskLine(*p->mask, r, ZImageCachedLineLock::Write);
        uint8_t *m = maskLine.data();
        forEachColumn(p->x, p->mask->width(), width, [&](int i, int c) { m[i] = number[c] == float(k) ? 255 : 0; });
    }
}

// 8/16-bit alphas are truncated and held in the depth's range: a factor above
// 1 must not wrap an alpha around to a small value.
template <class T> inline T storeAlpha(float p)
{
    // Written as a negated test so that NaN also ends as 0; converting NaN to an integer type
    // would be undefined.
    if (!(p > 0.0f))
        return T(0);
    return p >= fullScale<T>() ? T(fullScale<T>()) : T(p);
}
// Float alphas are stored as computed, with no clamp at either end.
template <> inline float storeAlpha<float>(float p) { return p; }

template <class T>
void alphaPass(const char *where, ZImageCached *image, const QVector<ZImageCached *> &factors, bool replace,
               float value)
{
    const int threads = std::max(1, ZTools::threadCount());
    const int w = image->width();
    const int h = image->height();
    // A factor image smaller than the image, or not grey float, would be read
    // past its lines: refused before any pixel changes.
    if (image->channels() != 4)
        throw ZException(QStringLiteral("Invalid Parameter"), QLatin1String(where));
    for (const ZImageCached *factor : factors)
        if (!factor || factor->width() < w || factor->height() < h || factor->channels() != 1
            || factor->bitsPerComponent() != 32)
            throw ZException(QStringLiteral("Invalid Parameter"), QLatin1String(where));
    ZOmpExceptionTrap trap(where);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < h; ++y) {
        trap.run([&] {
            QVector<const float *> f;
            std::vector<ZImageCachedLineLock> locks;
            // The row pointers in `f` stay valid only while their locks are held, so the locks
            // live until the line is done; reserving avoids moving them as the vector grows.
            locks.reserve(size_t(factors.size()));
            for (ZImageCached *factor : factors) {
                locks.emplace_back(*factor, y);
                f.append(locks.back().as<const float>());
            }
            ZImageCachedLineLock line(*image, y, ZImageCachedLineLock::Write);
            T *px = line.as<T>();
            for (int x = 0; x < w; ++x) {
                T &a = px[4 * x + 3];
                if (replace && a == T(0)) {
                    a = T(0);
                    continue;
                }
                // Replacing starts from `value`, combining from the pixel's own alpha. At 8 bits,
                // value 255 with factors 0.5 and 0.5 gives 63.75, stored as 63.
                float p = replace ? value : float(a);
                for (const float *row : f)
                    p *= row[x];
                a = storeAlpha<T>(p);
            }
        });
    }
    trap.rethrow();
}

} // namespace

void ZICRenderAlgorithms::NormalizeWeights(QVector<RenderPatch *> &patches, int width, int height)
{
    if (patches.isEmpty() || !patches.first()->mask || !patches.first()->image)
        return;
    // The first patch's depth stands for the whole list: the pixels of every patch are read as
    // this type, so all patches must share it.
    byDepth(patches.first()->image->bitsPerComponent(), [&](auto t) {
        using T = decltype(t);
        forOutputLines(
            "ZICRenderAlgorithms::NormalizeWeights", patches, height, width,
            [&](int v, const QVector<RenderPatch *> &pieces, float *row) { normalizeLine<T>(v, pieces, row, width); });
    });
}

void ZICRenderAlgorithms::BinarizeWeights(QVector<RenderPatch *> &patches, int width, int height)
{
    if (patches.isEmpty() || !patches.first()->image)
        return;
    byDepth(patches.first()->image->bitsPerComponent(), [&](auto t) {
        using T = decltype(t);
        // Twice the width, for the two halves binarizeLine keeps in its row.
        forOutputLines(
            "ZICRenderAlgorithms::BinarizeWeights", patches, height, 2 * width,
            [&](int v, const QVector<RenderPatch *> &pieces, float *row) { binarizeLine<T>(v, pieces, row, width); });
    });
}

// `value` is in the depth's own scale: 255 is full alpha at 8 bits but a small one at 16.
void ZICRenderAlgorithms::ReplaceAlpha(ZImageCached *image, QVector<ZImageCached *> factors, int value)
{
    byDepth(image->bitsPerComponent(), [&](auto t) {
        alphaPass<decltype(t)>("ZICRenderAlgorithms::ReplaceAlpha", image, factors, true, float(value));
    });
}

// An empty factor list leaves the alphas as they are.
void ZICRenderAlgorithms::CombineAlpha(ZImageCached *image, QVector<ZImageCached *> factors)
{
    byDepth(image->bitsPerComponent(),
            [&](auto t) { alphaPass<decltype(t)>("ZICRenderAlgorithms::CombineAlpha", image, factors, false, 0.0f); });
}
