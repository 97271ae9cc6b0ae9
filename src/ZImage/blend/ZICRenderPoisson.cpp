/*
 * Each output line is composited on its own: the patches touching it compete per pixel, and the
 * highest weight copies its colour unmixed. run() picks the component type from the output depth
 * and feeds lines to blendLine(). When boundaries are wanted, blendLine() also records the
 * winner's number in a temporary label image, which blendBoundary() then compares between
 * neighbouring pixels to tint the seams. The label image exists only during run().
 */
#include "ZImage/blend/ZICRenderPoisson.h"

#include "ZImage/blend/BlendPixels.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <memory>

using namespace ZICBlendPixels;

ZICRenderPoisson::ZICRenderPoisson(QVector<RenderPatch *> *list, ZImageCached *out, std::atomic<bool> *abort,
                                   QMutex *pause)
    : ZICRenderAlgorithm(abort, pause), patches(list), output(out)
{
    steps();
    switch (output->bitsPerComponent()) {
    case 8: maxValue = 255; break;
    case 16: maxValue = 65535; break;
    case 32: maxValue = 1; break;
    default: break;
    }
}

int ZICRenderPoisson::steps() { return LineSteps(output->height(), linesPerStep); }

template <class T>
void ZICRenderPoisson::blendLine(const QVector<RenderPatch *> &pieces, int y, float *weights, int width)
{
    // Starting at zero means a pixel with zero alpha can never win, and nothing carries over from
    // the line blended before in the same scratch buffer.
    std::fill(weights, weights + width, 0.0f);
    ZImageCachedLineLock labelLine;
    if (labels)
        labelLine = ZImageCachedLineLock(*labels, y, ZImageCachedLineLock::Write);
    // Write rather than Overwrite, because pixels that no patch covers are not stored here and
    // must keep defined contents.
    ZImageCachedLineLock outLine(*output, y, ZImageCachedLineLock::Write);
    uint16_t *lab = labelLine.as<uint16_t>();
    T *d = outLine.as<T>();
    for (RenderPatch *p : pieces) {
        const PatchLine line(*p, y - p->y);
        const T *px = line.pixels<T>();
        const uint8_t *m = line.weights();
        const T alphaValue = labelsInAlpha ? T(p->number) : T(maxValue);
        forEachColumn(p->x, p->image->width(), width, [&](int i, int c) {
            const T *s = px + 4 * i;
            float w = float(s[3]);
            // The small term keeps masked-out pixels as a last resort: mask 0 with alpha 255 gives
            // 2.55e-8, which beats the initial 0 but loses to mask 1 with alpha 1. The sum needs
            // double, as float would drop the term next to a large mask value.
            if (m)
                w = float((double(m[i]) + 1e-10) * double(w));
            if (w > weights[c]) {
                weights[c] = w;
                T *o = d + 4 * c;
                o[0] = s[0];
                o[1] = s[1];
                o[2] = s[2];
                o[3] = alphaValue;
                if (lab)
                    lab[c] = p->number;
            }
        });
    }
}

template <class T> void ZICRenderPoisson::blendBoundary()
{
    const int w = output->width();
    const int h = output->height();
    if (w <= 2 || h <= 2)
        return;
    // Half the range: 127 and 32767 for the integer depths (truncated), 0.5 for float.
    using Wide = typename std::conditional<std::is_same<T, float>::value, float, int32_t>::type;
    const Wide full = Wide(maxValue);
    const Wide half = std::is_same<T, float>::value ? Wide(0.5f) : Wide(maxValue / 2);
    const int threads = std::max(1, ZTools::threadCount());
    ZOmpExceptionTrap trap("ZICRenderPoisson::blendBoundary");
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    // The outermost lines and columns are skipped because the test reads all four neighbours. Each
    // iteration writes only its own output line.
    for (int y = 1; y < h - 1; ++y) {
        trap.run([&] {
            ZImageCachedLineLock above(*labels, y - 1), here(*labels, y), below(*labels, y + 1);
            const uint16_t *la = above.as<uint16_t>(), *lh = here.as<uint16_t>(), *lb = below.as<uint16_t>();
            ZImageCachedLineLock outLine;
            for (int x = 1; x < w - 1; ++x) {
                const uint16_t l = lh[x];
                if (l == lh[x - 1] && l == lh[x + 1] && l == la[x] && l == lb[x])
                    continue;
                // Locked at the first seam pixel only, so a line without seams does not mark its
                // block as modified.
                if (!outLine)
                    outLine = ZImageCachedLineLock(*output, y, ZImageCachedLineLock::Write);
                T *o = outLine.as<T>() + 4 * x;
                // Decided once from the first component, before the loop changes it, so all three
                // components shift the same way.
                const bool darken = Wide(o[0]) > half;
                for (int k = 0; k < 3; ++k) {
                    const Wide c = Wide(o[k]);
                    // In 8 bits, 200 darkens to 73 and 100 rises to 227. Wide holds the sum before
                    // clamping, so it cannot wrap in T.
                    o[k] = T(darken ? std::max(Wide(0), c - half) : std::min(full, c + half));
                }
            }
        });
    }
    // An exception may not leave an OpenMP region, so it is passed on only here.
    trap.rethrow();
}

void ZICRenderPoisson::run()
{
    const int width = output->width();
    const int height = output->height();
    const int depth = output->bitsPerComponent();
    labels = nullptr;
    std::unique_ptr<ZImageCached> labelImage;
    if (markBoundaries) {
        labelImage.reset(new ZImageCached(width, height, ZImage::Grey, 16));
        labels = labelImage.get();
    }
    // Declared after labelImage and thus destroyed first: the member is null before the image
    // goes, also when an exception passes.
    struct ClearLabels
    {
        ZImageCached *&l;
        ~ClearLabels() { l = nullptr; }
    } clear{labels};
    byDepth(depth, [&](auto t) {
        using T = decltype(t);
        RunLines("ZICRenderPoisson::run", *patches, height, depth, linesPerStep, width,
                 [this, width](int line, const QVector<RenderPatch *> &pieces, float *scratch) {
                     blendLine<T>(pieces, line, scratch, width);
                 });
        // Must follow the blending, since the test on line y also reads the labels of line y + 1.
        if (labels)
            blendBoundary<T>();
    });
}
