/*
 * Decides the owner of each output pixel line by line, in two passes over the patches that cross
 * the line. The first pass notes, per column, the largest weight and which patch holds it; the
 * second turns that note into mask bytes. run checks the patches, creates masks when none came
 * with them and picks the BinarizeWeights instance by the first image's component depth. Lines do
 * not depend on each other, so threads share them, each with its own line buffer.
 */
#include "ZImage/seams/IsoCut.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <omp.h>

#include <algorithm>
#include <memory>
#include <type_traits>

IsoCut::IsoCut(QVector<RenderPatch *> *patches_, int width_, int height_, std::atomic<bool> *abortFlag_,
               QMutex *pauseLock_)
    : ZICRenderAlgorithm(abortFlag_, pauseLock_), width(width_), height(height_), patches(patches_)
{
}

void IsoCut::run()
{
    if (!patches || patches->isEmpty() || !patches->first()->weights)
        return;
    // Must be read before masks are created below: afterwards each patch has one, and the two
    // cases could no longer be told apart.
    const bool given = patches->first()->mask != nullptr;
    // Every patch must carry what the first one does and stay within the
    // columns the line buffers hold; nothing is written before this holds.
    for (const RenderPatch *p : *patches) {
        if (!p->image || !p->weights || (p->mask != nullptr) != given)
            throw ZException(QObject::tr("Invalid Parameter"), ZLOC("ZImage", 1710));
        // With x below width and x + w at most twice the width, a single subtraction brings a
        // column back into range. For width 100, x 90 and w 110 pass, and the last column, 199,
        // becomes 99.
        const int w = given ? p->mask->width() : p->weights->width();
        if (p->x < 0 || p->x >= width || qint64(p->x) + w > 2 * qint64(width) || p->image->width() < w
            || p->weights->width() < w)
            throw ZException(QObject::tr("Invalid Parameter"), ZLOC("ZImage", 1711));
    }
    masksGiven = given;
    if (!masksGiven)
        for (RenderPatch *p : *patches)
            p->mask = new ZImageCached(p->weights->width(), p->weights->height(), ZImage::Grey, 8);
    switch (patches->first()->image->bitsPerComponent()) {
    case 8: BinarizeWeights<uint8_t>(patches, width, height); break;
    case 16: BinarizeWeights<uint16_t>(patches, width, height); break;
    case 32: BinarizeWeights<float>(patches, width, height); break;
    default: break;
    }
    emit progressStep();
}

namespace {

template <class T> inline bool alphaCounts(T alpha)
{
    if constexpr (std::is_floating_point_v<T>)
        return alpha > 0.0f; // negative and NaN alphas do not compete
    else
        return alpha != 0;
}

// Gives the line buffers back on each way out once it is constructed, including the exception that
// the trap rethrows.
struct BufferRelease
{
    ZOmpThreadBuffers *buffers;
    ~BufferRelease() { buffers->Release(); }
};

} // namespace

template <class T> void IsoCut::BinarizeWeights(QVector<RenderPatch *> *list, int outputWidth, int outputHeight)
{
    const int threads = ZOmp::logicalThreads();
    ZOmpThreadBuffers buffers;
    buffers.count = threads;
    // Two floats per output column c: the largest weight so far at 2c, and at 2c + 1 the 1-based
    // position of the patch that holds it.
    buffers.width = 2 * outputWidth;
    buffers.Allocate();
    BufferRelease release{&buffers};
    const bool keep = masksGiven;
    ZOmpExceptionTrap trap("IsoCut::BinarizeWeights");
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int y = 0; y < outputHeight; ++y) {
        // An exception must not leave the body of an OpenMP loop, so the trap holds it until
        // rethrow after the loop.
        trap.run([&] {
            const QVector<RenderPatch *> pieces = ZICRenderAlgorithms::GetPiecesOnLine(*list, y);
            if (pieces.isEmpty())
                return;
            float *best = buffers.buffers[omp_get_thread_num()];
            // Position 0 means that no patch holds the column; it equals no ordinal, so a column
            // where all pixels are transparent loses in each mask.
            std::fill_n(best, 2 * outputWidth, 0.0f);
            for (int k = 0; k < pieces.size(); ++k) {
                RenderPatch *p = pieces[k];
                const int r = y - p->y;
                const int n = p->mask->width();
                ZImageCachedLineLock wl(*p->weights, r);
                ZImageCachedLineLock il(*p->image, r);
                const uint16_t *wt = wl.as<const uint16_t>();
                const T *px = il.as<const T>();
                const float ordinal = float(k + 1);
                for (int j = 0; j < n; ++j) {
                    if (!alphaCounts<T>(px[4 * j + 3]))
                        continue;
                    int c = p->x + j;
                    if (c >= outputWidth)
                        c -= outputWidth;
                    const float v = float(wt[j]);
                    // The >= also lets an opaque pixel of weight 0 claim a column that is still at
                    // its initial 0. Weights 7, 9, 9 leave ordinal 3.
                    if (v >= best[2 * c]) {
                        best[2 * c] = v;
                        best[2 * c + 1] = ordinal;
                    }
                }
            }
            // Starts only after all pieces have competed. It walks the same list in the same
            // order, so k + 1 names the same patch as above.
            for (int k = 0; k < pieces.size(); ++k) {
                RenderPatch *p = pieces[k];
                const int r = y - p->y;
                const int n = p->mask->width();
                ZImageCachedLineLock ml(*p->mask, r, ZImageCachedLineLock::Write);
                uint8_t *m = ml.data();
                const float ordinal = float(k + 1);
                for (int j = 0; j < n; ++j) {
                    int c = p->x + j;
                    if (c >= outputWidth)
                        c -= outputWidth;
                    const bool wins = best[2 * c + 1] == ordinal;
                    if (!keep)
                        m[j] = wins ? 255 : 0;
                    else if (!wins)
                        m[j] = 0;
                }
            }
        });
    }
    trap.rethrow();
}

template void IsoCut::BinarizeWeights<uint8_t>(QVector<RenderPatch *> *, int, int);
template void IsoCut::BinarizeWeights<uint16_t>(QVector<RenderPatch *> *, int, int);
template void IsoCut::BinarizeWeights<float>(QVector<RenderPatch *> *, int, int);
