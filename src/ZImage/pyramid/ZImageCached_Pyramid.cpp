// Half-size reduction and double-size expansion of tiled images with the
// 5-tap binomial kernel: the two levels of every multiband pyramid step.
//
// Both work in two separable passes over whole lines, each one OpenMP loop
// over lines through the cache's line locks, with a temporary float image
// between the passes. Edge flags: wrap (left and right edges are neighbours),
// zenith / nadir (the first / last line lies on a pole: lines beyond it are
// read mirrored and half a turn around, and the pole line is flattened).
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/pyramid/ZPyramidLines.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <vector>

namespace {

using ZPyramid::kKernel;

const int kGrey = GFL_GREY;
const int kRGBA = GFL_RGBA;

QString invalidParameter() { return QStringLiteral("Invalid Parameter"); }

// Tap lines of one output line of the vertical passes: up to five read locks
// on temporary lines, each with its weight, shifted taps already turned half a
// turn into the thread's buffer.
struct VerticalTaps
{
    ZImageCachedLineLock locks[ZPyramid::kMaxTaps];
    const float *rows[ZPyramid::kMaxTaps] = {};
    float weights[ZPyramid::kMaxTaps] = {};
    int count = 0;

    // Adds the tap of weight w on temporary line r (height lines); lines
    // before the first or after the last are mirrored across the pole when
    // the flag of that pole is set, and skipped otherwise.
    void add(const ZImageCached &tmp, int r, int height, bool zenith, bool nadir, float w, int width,
             int channels, float *rotated)
    {
        bool shifted = false;
        if (r < 0) {
            if (!zenith)
                return;
            r = -r - 1;
            shifted = true;
        } else if (r >= height) {
            if (!nadir)
                return;
            r = 2 * height - r - 1;
            shifted = true;
        }
        if (r < 0 || r >= height)
            return;
        locks[count] = ZImageCachedLineLock(tmp, r);
        const float *p = locks[count].as<const float>();
        if (shifted) {
            float *q = rotated + static_cast<size_t>(count) * width * channels;
            ZPyramid::rotateHalfTurn(p, width, channels, q);
            p = q;
        }
        rows[count] = p;
        weights[count] = w;
        ++count;
    }
};

// The horizontal pass of both operations: row(source line, temporary line,
// scratch) for every source line, in parallel, each with a scratch buffer of
// the RGBA row kernels.
template <class T, class Row>
void horizontalPass(const ZImageCached &src, ZImageCached &tmp, const char *where, Row row)
{
    ZOmpExceptionTrap trap(where);
    const int H = src.height();
#pragma omp parallel num_threads(ZTools::threadCount())
    {
        std::vector<float> scratch;
#pragma omp for schedule(static)
        for (int y = 0; y < H; ++y) {
            trap.run([&] {
                if (scratch.empty())
                    scratch.resize(ZPyramid::rowScratchFloats(src.width()));
                ZImageCachedLineLock t(tmp, y, ZImageCachedLineLock::Write);
                ZImageCachedLineLock s(src, y);
                row(s.as<const T>(), t.as<float>(), scratch.data());
            });
        }
    }
    trap.rethrow();
}

template <class T>
void reduce(const ZImageCached &src, ZImageCached &dst, bool wrap, bool nadir, bool zenith)
{
    const int W = src.width();
    const int H = src.height();
    const int W2 = (W + 1) / 2;
    const int H2 = (H + 1) / 2;
    const int type = src.gflType();
    const int channels = ZImageCached::channelsOfType(type);

    ZImageCached tmp(W2, H, type, GFL_DEPTH_FLOAT);
    dst.Create(W2, H2, type, src.bitsPerComponent());
    if (type != kGrey && type != kRGBA)
        return;
    const bool rgba = type == kRGBA;
    const int threads = ZTools::threadCount();

    horizontalPass<T>(src, tmp, "ZImageCached::CreateHalf55", [&](const T *s, float *t, float *scratch) {
        if (rgba)
            ZPyramid::reduceRowRGBA(s, W, wrap, t, scratch);
        else
            ZPyramid::reduceRowGrey(s, W, wrap, t);
    });

    {
        ZOmpExceptionTrap trap("ZImageCached::CreateHalf55");
        const size_t lineFloats = static_cast<size_t>(W2) * channels;
#pragma omp parallel num_threads(threads)
        {
            std::vector<float> buffer; // room for the taps turned half a turn
#pragma omp for schedule(static)
            for (int y = 0; y < H2; ++y) {
                trap.run([&] {
                    if (buffer.empty())
                        buffer.resize(lineFloats * ZPyramid::kMaxTaps);
                    ZImageCachedLineLock d(dst, y, ZImageCachedLineLock::Write);
                    VerticalTaps taps;
                    for (int s = 0; s < 5; ++s)
                        taps.add(tmp, 2 * y + s - 2, H, zenith, nadir, kKernel[s], W2, channels, buffer.data());
                    ZPyramid::reduceVertical(taps.rows, taps.weights, taps.count, W2, rgba, d.as<T>());
                });
            }
        }
        trap.rethrow();
    }

    if (rgba && H2 > 0) {
        if (zenith)
            dst.FlattenPoleLine(0);
        if (nadir)
            dst.FlattenPoleLine(H2 - 1);
    }
}

template <class T>
void expand(const ZImageCached &src, ZImageCached &dst, int op, bool wrap, bool nadir, bool zenith)
{
    const int W = src.width();
    const int H = src.height();
    const int Wd = dst.width();
    const int Hd = dst.height();
    const int threads = ZTools::threadCount();

    ZImageCached tmp(2 * W, H, src.gflType(), GFL_DEPTH_FLOAT);

    horizontalPass<T>(src, tmp, "ZImageCached::CreateDouble55", [&](const T *s, float *t, float *scratch) {
        ZPyramid::expandRowRGBA(s, W, wrap, t, scratch);
    });

    {
        ZOmpExceptionTrap trap("ZImageCached::CreateDouble55");
        const size_t lineFloats = static_cast<size_t>(Wd) * 4;
#pragma omp parallel num_threads(threads)
        {
            std::vector<float> buffer;
#pragma omp for schedule(static)
            for (int u = 0; u < H; ++u) {
                // A failure abandons the rest of this source line.
                trap.run([&] {
                    if (buffer.empty())
                        buffer.resize(lineFloats * 3);
                    for (int p = 0; p < 2; ++p) {
                        const int L = 2 * u + p;
                        if (L >= Hd)
                            continue;
                        ZImageCachedLineLock d(dst, L, ZImageCachedLineLock::Write);
                        VerticalTaps taps;
                        for (int t = p; t < 5; t += 2)
                            taps.add(tmp, u + (p + t) / 2 - 1, H, zenith, nadir, kKernel[t], Wd, 4,
                                     buffer.data());
                        ZPyramid::expandVertical(taps.rows, taps.weights, taps.count, Wd, op, d.as<T>());
                    }
                });
            }
        }
        trap.rethrow();
    }

    if (Hd > 0) {
        if (zenith)
            dst.FlattenPoleLine(0);
        if (nadir)
            dst.FlattenPoleLine(Hd - 1);
    }
}

} // namespace

void ZImageCached::CreateHalf55(ZImageCached *destination, bool wrap, bool nadir, bool zenith) const
{
    const int bits = bitsPerComponent();
    if (!gflIsCoreDepth(bits))
        return;
    // The destination is re-created before the source is read: it must be another image.
    if (!destination || destination == this)
        throw ZException(invalidParameter(), ZLOC("ZImage", 800));
    if (bits == 8)
        reduce<uint8_t>(*this, *destination, wrap, nadir, zenith);
    else if (bits == 16)
        reduce<uint16_t>(*this, *destination, wrap, nadir, zenith);
    else
        reduce<float>(*this, *destination, wrap, nadir, zenith);
}

void ZImageCached::CreateDouble55(ZImageCached *destination, int op, bool wrap, bool nadir, bool zenith) const
{
    const int bits = bitsPerComponent();
    if (!gflIsCoreDepth(bits))
        return;
    if (!destination || destination == this)
        throw ZException(invalidParameter(), ZLOC("ZImage", 801));
    if (gflType() != kRGBA || destination->gflType() != kRGBA)
        throw ZException(invalidParameter(), ZLOC("ZImage", 802));
    if (destination->bitsPerComponent() != bits)
        throw ZException(invalidParameter(), ZLOC("ZImage", 803));
    if (destination->width() > 2 * width())
        throw ZException(invalidParameter(), ZLOC("ZImage", 804));
    if (op < 0 || op > 2)
        throw ZException(invalidParameter(), ZLOC("ZImage", 805));
    if (!IsValid() || !destination->IsValid())
        return;
    if (bits == 8)
        expand<uint8_t>(*this, *destination, op, wrap, nadir, zenith);
    else if (bits == 16)
        expand<uint16_t>(*this, *destination, op, wrap, nadir, zenith);
    else
        expand<float>(*this, *destination, op, wrap, nadir, zenith);
}

void ZImageCached::FlattenPoleLine(int line)
{
    if (gflType() != kRGBA || line < 0 || line >= height())
        throw ZException(invalidParameter(), ZLOC("ZImage", 806));
    ZImageCachedLineLock l(*this, line, ZImageCachedLineLock::Write);
    if (!l)
        return;
    switch (bitsPerComponent()) {
    case 8:
        ZPyramid::flattenLine(l.as<uint8_t>(), width());
        break;
    case 16:
        ZPyramid::flattenLine(l.as<uint16_t>(), width());
        break;
    case 32:
        ZPyramid::flattenLine(l.as<float>(), width());
        break;
    default:
        break;
    }
}
