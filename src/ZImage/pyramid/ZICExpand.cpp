// Guided upsampling of a reduced solution (joint bilateral upsampling): every
// full-size output pixel is the normalised weighted mean of the reduced
// solution in a 5 x 5 window around the matching reduced position, each sample
// weighted by its spatial weight and by the colour similarity of the full-size
// guide pixel with the reduced guide at the sample.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/pyramid/ZGuidedWeights.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

namespace {

QString invalidBitmap() { return QStringLiteral("Invalid Bitmap"); }

// Integer components are widened to int, so g - r can go negative. For float guides a scale of 0
// is a flag that picks the ratio measure and is never divided by.
template <class G> inline int rangeIndex(G g, G r, float scale)
{
    if constexpr (std::is_floating_point_v<G>) {
        if (scale == 0.f)
            return ZGuidedWeights::ratioIndex(g, r);
        return ZGuidedWeights::differenceIndex(g, r, scale);
    } else {
        return ZGuidedWeights::differenceIndex(int(g), int(r), scale);
    }
}

// Integer results are truncated, not rounded: a mean of 99.9 is stored as 99.
template <class S> inline S fromMean(double mean)
{
    if constexpr (std::is_floating_point_v<S>) {
        return static_cast<S>(mean);
    } else {
        // The mean lies within the samples' range; the clamp only keeps the
        // conversion defined.
        const double maxv = std::numeric_limits<S>::max();
        // Written so that a NaN fails the comparison and becomes 0.
        mean = mean > 0.0 ? mean : 0.0;
        mean = mean < maxv ? mean : maxv;
        return static_cast<S>(mean);
    }
}

template <class G, class S>
void upsample(const ZImageCached &guide, const ZImage &solution, const ZImage &reduced, float scale,
              ZImageCached &result)
{
    const int W = guide.width();
    const int H = guide.height();
    const int rw = reduced.Width();
    const int rh = reduced.Height();
    const float sx = static_cast<float>(rw) / static_cast<float>(W);
    const float sy = static_cast<float>(rh) / static_cast<float>(H);
    // Points at the middle of the table, so the negative indices from rangeIndex are valid.
    const double *T = ZGuidedWeights::rangeTable();
    double spatial[5][5];
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            spatial[dy + 2][dx + 2] = ZGuidedWeights::spatialWeight(dy, dx);

    // An exception must not leave an OpenMP loop body, so each line runs inside the trap and
    // rethrow comes after the loop.
    ZOmpExceptionTrap trap("ZImageCached::upsampleSolution");
#pragma omp parallel for schedule(static) num_threads(ZTools::threadCount())
    for (int y = 0; y < H; ++y) {
        trap.run([&] {
            ZImageCachedLineLock g(guide, y);
            ZImageCachedLineLock o(result, y, ZImageCachedLineLock::Write);
            const G *gl = g.as<const G>();
            S *out = o.as<S>();
            const int cy = static_cast<int>(sy * static_cast<float>(y));
            // The window is clipped to the reduced image: with rh = 10, cy = 9 gives dy -2 .. 0.
            // Dividing by den makes up for the samples cut off.
            const int dy0 = std::max(-2, -cy);
            const int dy1 = std::min(2, rh - 1 - cy);
            for (int x = 0; x < W; ++x) {
                // Zero stays for a guide pixel with zero alpha and for a window without a usable
                // sample.
                out[x] = 0;
                const G *gp = gl + 4 * x;
                if (gp[3] == 0)
                    continue;
                // Truncated to the reduced column: with sx = 0.5, x = 7 gives cx = 3 and the
                // window covers columns 1 .. 5.
                const int cx = static_cast<int>(sx * static_cast<float>(x));
                const int dx0 = std::max(-2, -cx);
                const int dx1 = std::min(2, rw - 1 - cx);
                double num = 0.0;
                double den = 0.0;
                for (int dy = dy0; dy <= dy1; ++dy) {
                    const G *rl = reinterpret_cast<const G *>(reduced.PixelAddress(0, cy + dy));
                    const S *sl = reinterpret_cast<const S *>(solution.PixelAddress(0, cy + dy));
                    for (int dx = dx0; dx <= dx1; ++dx) {
                        const G *rp = rl + 4 * (cx + dx);
                        // A transparent sample adds to neither sum, so its solution value cannot
                        // affect the output.
                        if (rp[3] == 0)
                            continue;
                        // With 8-bit components a difference of 51 gives index 200 and weight
                        // 0.53991, against 3.98942 for equal ones, so that channel cuts the sample
                        // to about 14 %. Common factors cancel in num / den.
                        const double w = T[rangeIndex<G>(gp[0], rp[0], scale)] * T[rangeIndex<G>(gp[1], rp[1], scale)]
                            * T[rangeIndex<G>(gp[2], rp[2], scale)] * spatial[dy + 2][dx + 2];
                        const double v = static_cast<double>(sl[cx + dx]);
                        num += v * w;
                        den += w;
                    }
                }
                if (den != 0.0)
                    out[x] = fromMean<S>(num / den);
            }
        });
    }
    trap.rethrow();
}

// Second half of the type dispatch: the solution's depth is independent of the guide's, and the
// result was created with the solution's depth, so S fits both.
template <class G>
void upsampleFor(const ZImageCached &guide, const ZImage &solution, const ZImage &reduced, float scale,
                 ZImageCached &result)
{
    switch (solution.BitsPerComponent()) {
    case 8: upsample<G, uint8_t>(guide, solution, reduced, scale, result); break;
    case 16: upsample<G, uint16_t>(guide, solution, reduced, scale, result); break;
    case 32: upsample<G, float>(guide, solution, reduced, scale, result); break;
    default: break;
    }
}

} // namespace

// Returns a new grey image that the caller owns. The ratio flag matters only for 32-bit guides.
ZImageCached *ZImageCached::upsampleSolution(const ZImage &solution, const ZImage &reducedGuide, bool ratio) const
{
    // upsample steps four components per pixel and reads the fourth as alpha, for both guides.
    if (gflType() != ZImage::RGBA)
        throw ZException(invalidBitmap(), ZLOC("ZICExpand", 116));
    if (reducedGuide.IsEmpty() || reducedGuide.Type() != gflType())
        throw ZException(invalidBitmap(), ZLOC("ZICExpand", 117));
    if (solution.IsEmpty() || solution.Type() != ZImage::Grey)
        throw ZException(invalidBitmap(), ZLOC("ZICExpand", 118));
    // The reduced inputs are read without bounds: the solution must cover the
    // reduced guide, whose pixels have the guide's component size.
    if (solution.Width() < reducedGuide.Width() || solution.Height() < reducedGuide.Height()
        || reducedGuide.BitsPerComponent() != bitsPerComponent())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZICExpand", 119));

    // Held by unique_ptr so that an exception rethrown from upsample frees it.
    auto result = std::make_unique<ZImageCached>(width(), height(), ZImage::Grey, solution.BitsPerComponent());
    if (!IsValid())
        return result.release();
    // The scale is the component's full range, which makes differences comparable between depths:
    // 51 of 255 and 13107 of 65535 both give index 200.
    switch (bitsPerComponent()) {
    case 8: upsampleFor<uint8_t>(*this, solution, reducedGuide, 255.f, *result); break;
    case 16: upsampleFor<uint16_t>(*this, solution, reducedGuide, 65535.f, *result); break;
    case 32: upsampleFor<float>(*this, solution, reducedGuide, ratio ? 0.f : 1.f, *result); break;
    default: break;
    }
    return result.release();
}
