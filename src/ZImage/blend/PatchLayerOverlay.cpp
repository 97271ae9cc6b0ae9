/*
 * Lays patches over an output picture one after another, using each source pixel's alpha as its
 * opacity. RenderFinalPatches picks the component type from the output's depth and calls
 * PastePatch, which works through the lines in parallel and wraps columns at the right edge.
 * Patches must have the same depth as the output.
 */
#include "ZImage/blend/PatchLayerOverlay.h"

#include "ZImage/blend/BlendPixels.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>

namespace {

// Source share a, output share M - a, rounded down: 200 over 100 with alpha 128 of 255 gives 150.
// The alpha must not exceed M.
inline uint8_t mix(uint8_t s, uint8_t d, uint8_t a, uint8_t M)
{
    return uint8_t((uint32_t(s) * a + uint32_t(d) * uint32_t(M - a)) / M);
}
inline uint16_t mix(uint16_t s, uint16_t d, uint16_t a, uint16_t M)
{
    // Products reach 65535 x 65535: held in 64 bits.
    return uint16_t((uint64_t(s) * a + uint64_t(d) * uint64_t(M - a)) / M);
}
inline float mix(float s, float d, float a, float M) { return (s * a + d * (M - a)) / M; }

} // namespace

template <class T>
void PatchLayerOverlay::PastePatch(const RenderPatch &patch, ZImageCached *output, T M, std::atomic<bool> *abortFlag)
{
    if (!patch.image)
        return;
    const ZImageCached &image = *patch.image;
    const int height = image.height();
    const int width = output->width();
    const int threads = std::max(1, ZTools::threadCount());
    ZOmpExceptionTrap trap("RenderFinalZic::RenderPatch");
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int r = 0; r < height; ++r) {
        // An OpenMP loop cannot be left early, so after an abort the remaining lines are passed
        // over.
        if (abortFlag && abortFlag->load())
            continue;
        trap.run([&] {
            ZImageCachedLineLock src(image, r);
            // Only columns wrap; patch.y + r has to be a valid output line.
            ZImageCachedLineLock dst(*output, patch.y + r, ZImageCachedLineLock::Write);
            const T *s = src.as<T>();
            T *d = dst.as<T>();
            ZICBlendPixels::forEachColumn(patch.x, image.width(), width, [&](int i, int c) {
                const T *sp = s + 4 * i;
                T *dp = d + 4 * c;
                const T a = sp[3];
                if (a == T(0))
                    return;
                // Over a covered pixel the colours are mixed and the output alpha stays. An
                // uncovered one takes the source pixel whole, so its unused colour does not bleed
                // in.
                if (dp[3] != T(0)) {
                    for (int k = 0; k < 3; ++k)
                        dp[k] = mix(sp[k], dp[k], a, M);
                } else {
                    std::copy(sp, sp + 4, dp);
                }
            });
        });
    }
    trap.rethrow();
}

template void PatchLayerOverlay::PastePatch<uint8_t>(const RenderPatch &, ZImageCached *, uint8_t, std::atomic<bool> *);
template void PatchLayerOverlay::PastePatch<uint16_t>(const RenderPatch &, ZImageCached *, uint16_t,
                                                      std::atomic<bool> *);
template void PatchLayerOverlay::PastePatch<float>(const RenderPatch &, ZImageCached *, float, std::atomic<bool> *);

void PatchLayerOverlay::RenderFinalPatches(const QVector<RenderPatch *> &patches, ZImageCached *output,
                                           std::atomic<bool> *abortFlag)
{
    // List order is paint order, with later patches on top, so the patches themselves are not
    // handled in parallel.
    for (RenderPatch *p : patches) {
        if (!p)
            continue;
        switch (output->bitsPerComponent()) {
        case 8: PastePatch<uint8_t>(*p, output, 255, abortFlag); break;
        case 16: PastePatch<uint16_t>(*p, output, 65535, abortFlag); break;
        case 32: PastePatch<float>(*p, output, 1.0f, abortFlag); break;
        default: break;
        }
    }
}
