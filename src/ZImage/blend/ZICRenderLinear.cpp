/*
 * Blends patches into the output as a weighted mean, one line at a time. For each line the kernel
 * first adds the weighted colours of all patches into per-column sums, then divides them and
 * writes the covered columns. The same kernel is built with plain and with fused arithmetic, and
 * run picks one for the whole pass. The constructor prepares the progress ratio that run hands to
 * the line loop.
 */
#include "ZImage/blend/ZICRenderLinear.h"

#include "ZImage/blend/BlendPixels.h"
#include "ZTools/ZCpu.h"

#include <algorithm>
#include <cmath>

using namespace ZICBlendPixels;

namespace {

// Scratch per column: red, green, blue and weight sums, mask sum. The fused
// form accumulates with fused multiply-adds (one rounding per product-sum).
template <class T, bool Fused>
inline void linearLineKernel(ZImageCached *output, int y, const QVector<RenderPatch *> &pieces, float *sums)
{
    const int width = output->width();
    std::fill(sums, sums + 5 * width, 0.0f);
    for (RenderPatch *p : pieces) {
        const PatchLine line(*p, y - p->y);
        const T *px = line.pixels<T>();
        const uint8_t *m = line.weights();
        forEachColumn(p->x, p->image->width(), width, [&](int i, int c) {
            const T *s = px + 4 * i;
            const float a = float(s[3]);
            float *acc = sums + 5 * c;
            // Alpha 0 gives weight 0 and leaves the mask sum alone, so a transparent pixel does
            // not pull the mean alpha down.
            float w = a;
            if (a > 0.0f) {
                if (m) {
                    const double mm = double(m[i]) + 1e-10;
                    acc[4] = float(double(acc[4]) + mm);
                    w = float(double(a) * mm);
                } else {
                    // A patch without mask counts like one whose mask is 1, which is little beside
                    // a masked patch at 255.
                    acc[4] += 1.0f;
                }
            }
            if constexpr (Fused) {
                acc[0] = std::fma(w, float(s[0]), acc[0]);
                acc[1] = std::fma(w, float(s[1]), acc[1]);
                acc[2] = std::fma(w, float(s[2]), acc[2]);
            } else {
                acc[0] += w * float(s[0]);
                acc[1] += w * float(s[1]);
                acc[2] += w * float(s[2]);
            }
            acc[3] += w;
        });
    }
    ZImageCachedLineLock out(*output, y, ZImageCachedLineLock::Write);
    T *d = out.as<T>();
    for (int c = 0; c < width; ++c) {
        // At 8 bits with full alpha, masks 192 and 64 and reds 100 and 200 give (192 * 100 + 64 *
        // 200) / 256 = 125, and alpha 255.
        const float *acc = sums + 5 * c;
        const float s = acc[3];
        if (!(s > 0.0f))
            continue;
        // The sums stay single precision (at 16 bits the products round:
        // 1000 and 2001 at full alpha sum to 1500.4999..., written 1500); the
        // quotients are taken in double so that no second rounding lifts them.
        const double v[4] = {double(acc[0]) / double(s), double(acc[1]) / double(s), double(acc[2]) / double(s),
                             double(s) / double(acc[4])};
        for (int k = 0; k < 4; ++k) {
            if constexpr (std::is_same<T, float>::value)
                d[4 * c + k] = float(v[k]);
            else
                d[4 * c + k] = T(v[k] + 0.5);
        }
    }
}

template <class T> void linearLine(ZImageCached *output, int y, const QVector<RenderPatch *> &pieces, float *sums)
{
    linearLineKernel<T, false>(output, y, pieces, sums);
}

#if defined(__x86_64__)
// The target attribute allows FMA instructions in this function alone. It may be called only on a
// processor that has them, which is why the default of fusedKernel comes from a processor test.
template <class T>
__attribute__((target("fma"))) void linearLineFma(ZImageCached *output, int y, const QVector<RenderPatch *> &pieces,
                                                  float *sums)
{
    linearLineKernel<T, true>(output, y, pieces, sums);
}
bool processorHasFma() { return ZTools::cpuHasFma(); }
#else
template <class T> void linearLineFma(ZImageCached *output, int y, const QVector<RenderPatch *> &pieces, float *sums)
{
    linearLineKernel<T, true>(output, y, pieces, sums);
}
// The plain kernel is the default here; the fused one still works through std::fma.
bool processorHasFma() { return false; }
#endif

} // namespace

std::atomic<bool> ZICRenderLinear::fusedKernel{processorHasFma()};

ZICRenderLinear::ZICRenderLinear(QVector<RenderPatch *> *list, ZImageCached *out, std::atomic<bool> *abort,
                                 QMutex *pause)
    : ZICRenderAlgorithm(abort, pause), patches(list), output(out)
{
    // Called for its side effect of setting linesPerStep, so run is paced correctly even if the
    // caller does not ask for the steps.
    steps();
}

int ZICRenderLinear::steps() { return LineSteps(output->height(), linesPerStep); }

void ZICRenderLinear::run()
{
    const int depth = output->bitsPerComponent();
    ZImageCached *out = output;
    byDepth(depth, [&](auto t) {
        using T = decltype(t);
        // The flag is read once per run: the two kernels can round differently, and a change
        // midway must not mix them within one image.
        RunLines("ZICRenderLinear::run", *patches, out->height(), depth, linesPerStep, 5 * out->width(),
                 [out, fused = fusedKernel.load()](int line, const QVector<RenderPatch *> &pieces, float *scratch) {
                     if (fused)
                         linearLineFma<T>(out, line, pieces, scratch);
                     else
                         linearLine<T>(out, line, pieces, scratch);
                 });
    });
}
