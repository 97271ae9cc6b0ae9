// Half-size reduction and double-size expansion of tiled images with the
// 5-tap binomial kernel: the two levels of every multiband pyramid step.
//
// Both work in two separable passes in one OpenMP loop over output lines:
// each thread keeps the horizontal pass of the few source lines its output
// lines read in a small ring of float rows and finishes every output line
// from them. Edge flags: wrap (left and right edges are neighbours),
// zenith / nadir (the first / last line lies on a pole: lines beyond it are
// read mirrored and half a turn around, and the pole line is flattened).
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/pyramid/ZPyramidLines.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

using ZPyramid::kKernel;

const int kGrey = GFL_GREY;
const int kRGBA = GFL_RGBA;

QString invalidParameter() { return QStringLiteral("Invalid Parameter"); }

// The horizontal pass of one thread: the rows it made last, in a ring of
// Rows rows of `floats` floats keyed by source line, each made on first use
// from the locked source line. One output line reads Rows consecutive source
// lines (mirrored ones fall among them), which the ring holds at once; a
// thread's output lines are consecutive, so each row is made once per thread
// (the few rows two threads' runs share are made by both) and no whole-size
// intermediate image is needed. The ring stays small enough for the cache.
// With a placement, row r is made from line r of the larger transparent image
// the source is placed in (assembled in a line of the ring's own).
template <class T, class Row, int Rows> class RowRing
{
public:
    RowRing(const ZImageCached &src, size_t floats, Row row, const ZImageCached::Placement *at = nullptr)
        : m_src(src), m_floats(floats), m_row(row), m_at(at)
    {
        for (int &tag : m_tag)
            tag = -1;
    }

    const float *get(int r)
    {
        const int slot = r % Rows;
        float *p = m_rows.data() + size_t(slot) * m_floats;
        if (m_tag[slot] != r) {
            m_tag[slot] = -1; // a failure below leaves no half-made row behind
            if (!m_at) {
                ZImageCachedLineLock s(m_src, r);
                m_row(s.as<const T>(), p, m_scratch.data());
            } else {
                const int j = r - m_at->top;
                std::memset(m_line.data(), 0, m_line.size());
                if (j >= 0 && j < m_src.height()) {
                    ZImageCachedLineLock s(m_src, j);
                    m_at->place(s.data(), m_line.data(), size_t(m_src.bytesPerPixel()), m_src.width());
                }
                m_row(reinterpret_cast<const T *>(m_line.data()), p, m_scratch.data());
            }
            m_tag[slot] = r;
        }
        return p;
    }

    // Memory is taken on the first output line, inside the caller's trap.
    void reserve()
    {
        if (m_rows.empty()) {
            const int width = m_at ? m_at->width : m_src.width();
            m_rows.resize(m_floats * Rows);
            m_scratch.resize(size_t(ZPyramid::rowScratchFloats(width)));
            if (m_at)
                m_line.resize(size_t(width) * size_t(m_src.bytesPerPixel()));
        }
    }

private:
    const ZImageCached &m_src;
    size_t m_floats;
    Row m_row;
    const ZImageCached::Placement *m_at;
    std::vector<float> m_rows;
    std::vector<float> m_scratch;
    std::vector<uint8_t> m_line;
    int m_tag[Rows];
};

// Tap rows of one output line of the vertical passes: up to five rows of the
// horizontal pass, each with its weight, shifted taps already turned half a
// turn into the thread's buffer.
struct VerticalTaps
{
    const float *rows[ZPyramid::kMaxTaps] = {};
    float weights[ZPyramid::kMaxTaps] = {};
    int count = 0;

    // Adds the tap of weight w on horizontal row r (height rows); rows
    // before the first or after the last are mirrored across the pole when
    // the flag of that pole is set, and skipped otherwise.
    template <class Ring>
    void add(Ring &ring, int r, int height, bool zenith, bool nadir, float w, int width, int channels, float *rotated)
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
        const float *p = ring.get(r);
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

// D: the destination's component type (T, or float for a float reduction of
// an integer image: the horizontal pass reads every component as a float, so
// the values are those of the reduction of a float copy).
template <class T, class D = T>
void reduce(const ZImageCached &src, ZImageCached &dst, bool wrap, bool nadir, bool zenith,
            const ZImageCached::Placement *at)
{
    const int W = at ? at->width : src.width();
    const int H = at ? at->height : src.height();
    const int W2 = (W + 1) / 2;
    const int H2 = (H + 1) / 2;
    const int type = src.gflType();
    const int channels = ZImageCached::channelsOfType(type);

    dst.Create(W2, H2, type, std::is_same<D, T>::value ? src.bitsPerComponent() : 32);
    if (type != kGrey && type != kRGBA)
        return;
    const bool rgba = type == kRGBA;
    const int threads = ZTools::threadCount();
    const size_t lineFloats = static_cast<size_t>(W2) * channels;
    auto row = [&](const T *s, float *t, float *scratch) {
        if (rgba)
            ZPyramid::reduceRowRGBA(s, W, wrap, t, scratch);
        else
            ZPyramid::reduceRowGrey(s, W, wrap, t);
    };

    ZOmpExceptionTrap trap("ZImageCached::CreateHalf55");
#pragma omp parallel num_threads(threads)
    {
        RowRing<T, decltype(row), 5> ring(src, lineFloats, row, at);
        std::vector<float> buffer; // room for the taps turned half a turn
                                   // Static: each thread's output lines are one consecutive run.
#pragma omp for schedule(static)
        for (int y = 0; y < H2; ++y) {
            trap.run([&] {
                ring.reserve();
                if (buffer.empty())
                    buffer.resize(lineFloats * ZPyramid::kMaxTaps);
                VerticalTaps taps;
                for (int s = 0; s < 5; ++s)
                    taps.add(ring, 2 * y + s - 2, H, zenith, nadir, kKernel[s], W2, channels, buffer.data());
                // Every pixel of the line is written below.
                ZImageCachedLineLock d(dst, y, ZImageCachedLineLock::Overwrite);
                ZPyramid::reduceVertical(taps.rows, taps.weights, taps.count, W2, rgba, d.as<D>());
            });
        }
    }
    trap.rethrow();

    if (rgba && H2 > 0) {
        if (zenith)
            dst.FlattenPoleLine(0);
        if (nadir)
            dst.FlattenPoleLine(H2 - 1);
    }
}

template <class T> void expand(const ZImageCached &src, ZImageCached &dst, int op, bool wrap, bool nadir, bool zenith)
{
    const int W = src.width();
    const int H = src.height();
    const int Wd = dst.width();
    const int Hd = dst.height();
    const int threads = ZTools::threadCount();
    const size_t rowFloats = static_cast<size_t>(2 * W) * 4;
    const size_t lineFloats = static_cast<size_t>(Wd) * 4;
    auto row = [&](const T *s, float *t, float *scratch) { ZPyramid::expandRowRGBA(s, W, wrap, t, scratch); };
    // Setting replaces every pixel of every destination line when the
    // destination is at most twice as high (lines below are not reached):
    // then no zero-fill.
    const ZImageCachedLineLock::Mode mode =
        op == 0 && Hd <= 2 * H ? ZImageCachedLineLock::Overwrite : ZImageCachedLineLock::Write;

    ZOmpExceptionTrap trap("ZImageCached::CreateDouble55");
#pragma omp parallel num_threads(threads)
    {
        RowRing<T, decltype(row), 3> ring(src, rowFloats, row);
        std::vector<float> buffer;
#pragma omp for schedule(static)
        for (int u = 0; u < H; ++u) {
            // A failure abandons the rest of this source line.
            trap.run([&] {
                ring.reserve();
                if (buffer.empty())
                    buffer.resize(lineFloats * 3);
                for (int p = 0; p < 2; ++p) {
                    const int L = 2 * u + p;
                    if (L >= Hd)
                        continue;
                    VerticalTaps taps;
                    for (int t = p; t < 5; t += 2)
                        taps.add(ring, u + (p + t) / 2 - 1, H, zenith, nadir, kKernel[t], Wd, 4, buffer.data());
                    ZImageCachedLineLock d(dst, L, mode);
                    ZPyramid::expandVertical(taps.rows, taps.weights, taps.count, Wd, op, d.as<T>());
                }
            });
        }
    }
    trap.rethrow();

    if (Hd > 0) {
        if (zenith)
            dst.FlattenPoleLine(0);
        if (nadir)
            dst.FlattenPoleLine(Hd - 1);
    }
}

// The reduction of src by its depth, into that depth or (toFloat) into float.
void reduceByDepth(const ZImageCached &src, ZImageCached *destination, bool toFloat, bool wrap, bool nadir, bool zenith,
                   const ZImageCached::Placement *at = nullptr)
{
    const int bits = src.bitsPerComponent();
    if (!gflIsCoreDepth(bits))
        return;
    // The destination is re-created before the source is read: it must be another image.
    if (!destination || destination == &src)
        throw ZException(invalidParameter(), ZLOC("ZImage", 800));
    if (bits == 8 && toFloat)
        reduce<uint8_t, float>(src, *destination, wrap, nadir, zenith, at);
    else if (bits == 8)
        reduce<uint8_t>(src, *destination, wrap, nadir, zenith, at);
    else if (bits == 16 && toFloat)
        reduce<uint16_t, float>(src, *destination, wrap, nadir, zenith, at);
    else if (bits == 16)
        reduce<uint16_t>(src, *destination, wrap, nadir, zenith, at);
    else
        reduce<float>(src, *destination, wrap, nadir, zenith, at);
}

} // namespace

void ZImageCached::CreateHalf55(ZImageCached *destination, bool wrap, bool nadir, bool zenith) const
{
    reduceByDepth(*this, destination, false, wrap, nadir, zenith);
}

void ZImageCached::CreateHalf55Float(ZImageCached *destination, bool wrap, bool nadir, bool zenith) const
{
    reduceByDepth(*this, destination, true, wrap, nadir, zenith);
}

// A placement must hold the whole image (wrapping: at most its width).
static void checkPlacement(const ZImageCached &image, const ZImageCached::Placement &at)
{
    const bool fits = at.left >= 0 && at.top >= 0 && int64_t(at.top) + image.height() <= at.height
        && (at.wraps ? at.left < at.width && image.width() <= at.width : int64_t(at.left) + image.width() <= at.width);
    if (!fits)
        throw ZException(invalidParameter(), ZLOC("ZImage", 807));
}

void ZImageCached::Placement::place(const uint8_t *line, uint8_t *into, size_t bytesPerPixel, int imageWidth) const
{
    const int first = wraps ? std::min(imageWidth, width - left) : imageWidth;
    std::memcpy(into + size_t(left) * bytesPerPixel, line, size_t(first) * bytesPerPixel);
    if (first < imageWidth)
        std::memcpy(into, line + size_t(first) * bytesPerPixel, size_t(imageWidth - first) * bytesPerPixel);
}

void ZImageCached::CreateHalf55(ZImageCached *destination, const Placement &placement, bool wrap, bool nadir,
                                bool zenith) const
{
    checkPlacement(*this, placement);
    reduceByDepth(*this, destination, false, wrap, nadir, zenith, &placement);
}

void ZImageCached::CreateHalf55Float(ZImageCached *destination, const Placement &placement, bool wrap, bool nadir,
                                     bool zenith) const
{
    checkPlacement(*this, placement);
    reduceByDepth(*this, destination, true, wrap, nadir, zenith, &placement);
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
    case 8: ZPyramid::flattenLine(l.as<uint8_t>(), width()); break;
    case 16: ZPyramid::flattenLine(l.as<uint16_t>(), width()); break;
    case 32: ZPyramid::flattenLine(l.as<float>(), width()); break;
    default: break;
    }
}
