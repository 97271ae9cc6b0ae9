/*
 * Finds where overlapping patches disagree on their reduced copies and turns that into a weight
 * mask for each patch. The constructor gathers images, masks, extents and exposures in lists that
 * share one patch index. From there run picks the component type, compute hands out the lines in
 * parallel chunks, and computeLine scores the patches at each point. Each line writes only its own
 * row of the ghost masks, so the threads need no further locking among themselves. Last, apply
 * enlarges the masks and passes them to the patches.
 */
#include "ZImage/blend/GhostHdr.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/blend/MaskProduct.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <omp.h>

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// One patch on the current reduced line: its locked lines and its extent.
template <class T> struct LineSource
{
    // These pointers lead into lines held by the locks in computeLine and are valid only as long
    // as those locks live.
    const T *pixels = nullptr;
    const uint8_t *mask = nullptr; // null: 255 everywhere
    uint8_t *out = nullptr;
    int left = 0;
    int right = 0;
    float exposure = 1.0f;
};

// A participating patch at one point.
struct Sample
{
    float colour[3];
    float weight; // mask value 0 .. 255
    uint8_t *out;
    float score;
};

template <class T> inline bool opaque(T alpha)
{
    if constexpr (std::is_floating_point_v<T>)
        return !(alpha == T(0)); // NaN counts as opaque
    else
        return alpha != 0;
}

// Near 0 while the two values differ by less than about 35 %, near 1 beyond.
inline double disagreement(float a, float b)
{
    // Larger over smaller makes the result independent of the order of a and b. Equal values give
    // about 0.001, a ratio of 1.35 gives 0.5 and a ratio of 2 almost 1. Both values must be above
    // 0.
    const float r = a > b ? a / b : b / a;
    return 1.0 / (1.0 + std::exp(20.0 * (1.35 - double(r))));
}

} // namespace

GhostHdr::GhostHdr(QVector<RenderPatch *> *patches_, const QVector<float> &exposureList, int width_, int height_,
                   std::atomic<bool> *abortFlag_, QMutex *pauseMutex_)
    : ZICRenderAlgorithm(abortFlag_, pauseMutex_), patches(patches_), width(width_), height(height_)
{
    if (!patches)
        return;
    for (RenderPatch *p : qAsConst(*patches)) {
        ZImageCached *scaled = p->scaled;
        scaledImages.append(scaled);
        // A null entry is added even without a mask, so that the index stays the same in all
        // lists.
        scaledMasks.append(nullptr);
        ghostMasks.append(nullptr);
        ++patchCount;
        if (p->mask) {
            scaledMasks.last() = new ZImageCached;
            const int f = std::max(1, p->scale);
            // The remainders pass on where the patch starts inside a block of the reduction: x =
            // 10 with a factor of 4 gives 2.
            p->mask->CreatePreview(*scaledMasks.last(), f, p->x % f, p->y % f);
        }
        ghostMasks.last() = new ZImageCached(scaled->width(), scaled->height(), ZImage::Grey, 8);
        rects.append(QRect(QPoint(p->scaledX, p->scaledY),
                           QPoint(p->scaledX + scaled->width() - 1, p->scaledY + scaled->height() - 1)));
        const bool known = p->picture >= 0 && p->picture < exposureList.size();
        exposures.append(known ? exposureList[p->picture] : 1.0f);
    }
}

GhostHdr::~GhostHdr()
{
    for (ZImageCached *m : qAsConst(scaledMasks))
        delete m;
    // Masks already handed to a patch were set to null by apply, and deleting null does nothing.
    for (ZImageCached *m : qAsConst(ghostMasks))
        delete m;
}

int GhostHdr::steps()
{
    const int t = std::max(1, ZOmp::logicalThreads());
    // Rounded up to match the chunks of compute: 100 lines with 8 threads make 13 steps.
    return height > 0 ? (height + t - 1) / t : 0;
}

void GhostHdr::run()
{
    if (patchCount == 0)
        return;
    // The first patch decides the component type for all, so the patches must share one depth.
    switch ((*patches)[0]->image->bitsPerComponent()) {
    case 8: compute<uint8_t>(); break;
    case 16: compute<uint16_t>(); break;
    case 32:
        // Float pictures are compared as they are, without exposure factors.
        exposures.fill(1.0f);
        compute<float>();
        break;
    default: return;
    }
    apply();
}

template <class T> void GhostHdr::compute()
{
    const int t = std::max(1, ZOmp::logicalThreads());
    // Progress is reported and a stop noticed between chunks, outside the parallel loop.
    for (int first = 0; first < height; first += t) {
        const int end = std::min(height, first + t);
        ZOmpExceptionTrap trap("GhostHdr::compute");
#pragma omp parallel for schedule(static) num_threads(t)
        for (int y = first; y < end; ++y)
            trap.run([this, y] { computeLine<T>(y); });
        trap.rethrow();
        if (!StepProgress())
            return;
    }
}

template <class T> void GhostHdr::computeLine(int y)
{
    // Holds every lock until the line is done. Growing the vector may move locks, so the pointers
    // taken below rely on a moved lock keeping its data in place.
    std::vector<ZImageCachedLineLock> locks;
    std::vector<LineSource<T>> sources;
    for (int k = 0; k < patchCount; ++k) {
        const QRect &r = rects[k];
        if (y < r.top() || y > r.bottom())
            continue;
        const int line = y - r.top();
        LineSource<T> s;
        locks.emplace_back(*scaledImages[k], line);
        s.pixels = locks.back().template as<const T>();
        if (scaledMasks[k]) {
            locks.emplace_back(*scaledMasks[k], line);
            s.mask = locks.back().data();
        }
        locks.emplace_back(*ghostMasks[k], line, ZImageCachedLineLock::Write);
        s.out = locks.back().data();
        s.left = r.left();
        s.right = r.right();
        s.exposure = exposures[k];
        sources.push_back(s);
    }
    if (sources.empty())
        return;

    std::vector<Sample> samples;
    samples.reserve(sources.size());
    for (int x = 0; x < width; ++x) {
        samples.clear();
        for (const LineSource<T> &s : sources) {
            int c = x;
            if (c < s.left || c > s.right) {
                // Second try for a patch that runs past the right edge: with width 1000 and a
                // patch from 950 to 1049, x = 20 is looked up at 1020, its column 70.
                c = x + width;
                if (c < s.left || c > s.right)
                    continue;
            }
            const int i = c - s.left;
            const T *px = s.pixels + 4 * ptrdiff_t(i);
            const uint8_t m = s.mask ? s.mask[i] : uint8_t(255);
            if (!opaque(px[3]) || m == 0)
                continue;
            Sample v;
            // The small offset keeps black from causing a division by zero in disagreement.
            for (int ch = 0; ch < 3; ++ch)
                v.colour[ch] = float(double(float(px[ch]) * s.exposure) + 0.0001);
            v.weight = float(m);
            v.out = s.out + i;
            v.score = 0.0f;
            samples.push_back(v);
        }
        const size_t n = samples.size();
        if (n == 0)
            continue;
        // With two patches a difference does not tell which one is off, so both keep full weight.
        if (n <= 2) {
            for (Sample &v : samples)
                *v.out = 255;
            continue;
        }
        for (size_t j = 0; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                float sum = 0.0f;
                for (int ch = 0; ch < 3; ++ch)
                    sum = float(double(sum) + disagreement(samples[j].colour[ch], samples[k].colour[ch]));
                // Each pair adds to both scores. If A and B agree and C differs, all with mask
                // 255, A and B each collect about 195000 and C twice that, so C ends at 255 and
                // the others near 0.
                const float w = samples[j].weight * samples[k].weight * sum;
                samples[j].score += w;
                samples[k].score += w;
            }
        float lowest = samples[0].score;
        float highest = samples[0].score;
        for (const Sample &v : samples) {
            lowest = std::min(lowest, v.score);
            highest = std::max(highest, v.score);
        }
        const float range = highest - lowest;
        // The power pushes middling scores down: halfway between lowest and highest gives 15 with
        // three patches and 31 with more.
        const float p = n == 3 ? 4.0f : 3.0f;
        // Equal scores leave no range to divide by, so all patches get full weight.
        for (Sample &v : samples)
            *v.out = range == 0.0f ? uint8_t(255) : uint8_t(255.0f * std::pow((v.score - lowest) / range, p));
    }
}

void GhostHdr::apply()
{
    for (int i = 0; i < patchCount; ++i) {
        RenderPatch *patch = (*patches)[i];
        std::unique_ptr<ZImageCached> full;
        // At scale 1 the ghost mask already has full size, and its ownership moves out of the
        // list.
        if (patch->scale == 1) {
            full.reset(ghostMasks[i]);
            ghostMasks[i] = nullptr;
        } else {
            ZImageCachedWholeLock mask(*ghostMasks[i], false);
            ZImageCachedWholeLock reduced(*scaledImages[i], false);
            full.reset(patch->image->upsampleSolution(*mask.bitmap(), *reduced.bitmap(),
                                                      patch->image->bitsPerComponent() == 32));
        }
        // A patch with a mask has the result multiplied in and the temporary is deleted; otherwise
        // the patch takes it over.
        if (patch->mask)
            ZICMaskProduct::multiplyInto(*patch->mask, *full, "GhostHdr::run");
        else
            patch->mask = full.release();
    }
}

template void GhostHdr::compute<uint8_t>();
template void GhostHdr::compute<uint16_t>();
template void GhostHdr::compute<float>();
