#include "ZImage/blend/ZICRenderMultiband.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/blend/BlendPixels.h"
#include "ZImage/blend/FloatWriteBack.h"
#include "ZImage/blend/ZICRenderAlgorithms.h"
#include "ZImage/blend/ZICRenderLinear.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace ZICBlendPixels;

namespace {

constexpr int kSet = 0, kAdd = 1, kSubtract = 2;

// The band records of one level (or the residuals): each record owns its
// image and mask, the list owns the records; `list` is the blender's view.
struct Records
{
    std::vector<std::unique_ptr<RenderPatch>> owned;
    QVector<RenderPatch *> list;
    void add(std::unique_ptr<RenderPatch> record)
    {
        list << record.get();
        owned.push_back(std::move(record));
    }
    void clear()
    {
        list.clear();
        owned.clear();
    }
};

// Level images other than the output: run() owns them until they are dropped.
struct LevelImages
{
    std::vector<std::unique_ptr<ZImageCached>> owned;
    ZImageCached *add(int width, int height)
    {
        owned.push_back(std::make_unique<ZImageCached>(width, height, ZImage::RGBA, 32));
        return owned.back().get();
    }
    void drop(ZImageCached *image)
    {
        owned.erase(std::remove_if(owned.begin(), owned.end(), [image](const auto &i) { return i.get() == image; }),
                    owned.end());
    }
};

// A patch's image or mask replaced by `by`; the old one is freed.
void replace(ZImageCached *&slot, std::unique_ptr<ZImageCached> by)
{
    const std::unique_ptr<ZImageCached> old(slot);
    slot = by.release();
}

// A record of the patch's band (its current image and mask, at its current
// position); the patch goes on with the reduced image and mask at (x, y).
std::unique_ptr<RenderPatch> handOver(RenderPatch *p, std::unique_ptr<ZImageCached> reduced,
                                      std::unique_ptr<ZImageCached> reducedMask, int x, int y)
{
    auto record = std::make_unique<RenderPatch>();
    record->x = p->x;
    record->y = p->y;
    record->image = p->image;
    record->mask = p->mask;
    p->image = reduced.release();
    p->mask = reducedMask.release();
    p->x = x;
    p->y = y;
    return record;
}

// One parallel pass over the lines of an image with the exception guard.
template <class F> void forLines(const char *where, int height, int threads, F &&work)
{
    ZOmpExceptionTrap trap(where);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < height; ++y)
        trap.run([&] { work(y); });
    trap.rethrow();
}

// Output lines first .. end - 1 from the float working result whose line
// `from` holds output line `first`: rounded, clamped; transparent pixels
// (0, 0, 0, 0).
template <class T> void fromFloat(const ZImageCached &source, int from, ZImageCached &output, int first, int end)
{
    const int w = output.width();
    forLines("ZICRenderMultiband::run", end - first, std::max(1, ZTools::threadCount()), [&](int i) {
        ZImageCachedLineLock s(source, from + i);
        ZImageCachedLineLock d(output, first + i, ZImageCachedLineLock::Write);
        ZICFloatWriteBack::writeLine(s.as<const float>(), d.as<T>(), w);
    });
}

} // namespace

ZICRenderMultiband::ZICRenderMultiband(QVector<RenderPatch *> *list, ZImageCached *out, int levelSetting, bool full,
                                       bool nadir, bool zenith, std::atomic<bool> *abort, QMutex *pause)
    : ZICRenderAlgorithm(abort, pause), patches(list), output(out), fullHorizontal(full), nadirIncluded(nadir),
      zenithIncluded(zenith)
{
    levels = LevelsFor(AutoLevels(*patches), levelSetting);
    // Coarser bands than the overlaps hold would carry a picture's colour
    // into the areas that another picture covers alone.
    levels = std::min(levels, OverlapLevels(*patches, output->width(), output->height(), fullHorizontal));
}

int ZICRenderMultiband::AutoLevels(const QVector<RenderPatch *> &list)
{
    std::vector<int> sizes;
    for (const RenderPatch *p : list)
        if (p && p->image) {
            sizes.push_back(p->image->width());
            sizes.push_back(p->image->height());
        }
    if (sizes.empty())
        return 1;
    std::sort(sizes.begin(), sizes.end());
    int m = sizes[sizes.size() / 2];
    int automatic = 1;
    while (m > 4) {
        ++automatic;
        m = (m + 1) / 2;
    }
    return automatic;
}

int ZICRenderMultiband::LevelsFor(int automatic, int setting)
{
    if (setting == 0)
        return automatic;
    if (setting > 0)
        return std::min(setting, automatic);
    return std::max(1, automatic + setting);
}

namespace {

// Where a patch covers a reduced grid of the output (one cell per
// step x step output pixels, sampled at the cell's first pixel): its first
// cell column and row and a flag per cell of its box.
struct Coverage
{
    int column = 0, row = 0, columns = 0, rows = 0;
    std::vector<uint8_t> covered;
};

template <class T> bool opaque(const T *pixel) { return pixel[3] > 0; }
template <> bool opaque<float>(const float *pixel) { return pixel[3] > 0.001f; }

template <class T> void cover(const RenderPatch &p, int step, int W, int H, Coverage &c)
{
    const ZImageCached &image = *p.image;
    const int firstX = (p.x + step - 1) / step * step; // first sampled output column
    c.column = (firstX % W) / step;
    c.columns = firstX < p.x + image.width() ? (p.x + image.width() - 1 - firstX) / step + 1 : 0;
    const int firstY = (std::max(0, p.y) + step - 1) / step * step;
    const int lastY = std::min(H, p.y + image.height()) - 1;
    c.row = firstY / step;
    c.rows = firstY <= lastY ? (lastY - firstY) / step + 1 : 0;
    c.covered.assign(size_t(c.columns) * size_t(c.rows), 0);
    for (int j = 0; j < c.rows; ++j) {
        ZImageCachedLineLock line(image, firstY + j * step - p.y);
        const T *px = line.as<const T>();
        for (int i = 0; i < c.columns; ++i)
            c.covered[size_t(j) * size_t(c.columns) + size_t(i)] = opaque(px + 4 * (firstX - p.x + i * step));
    }
}

} // namespace

int ZICRenderMultiband::OverlapLevels(const QVector<RenderPatch *> &list, int W, int H, bool fullHorizontal)
{
    constexpr int unlimited = std::numeric_limits<int>::max();
    QVector<const RenderPatch *> used;
    for (const RenderPatch *p : list)
        if (p && p->image && p->image->width() > 0 && p->image->height() > 0)
            used << p;
    if (used.size() < 2 || W <= 0 || H <= 0)
        return unlimited;
    int step = 1;
    while (int64_t((W + step - 1) / step) * int64_t((H + step - 1) / step) > 1000000)
        step *= 2;
    const int gw = (W + step - 1) / step, gh = (H + step - 1) / step;

    // How many patches cover each cell (2 standing for any more).
    for (const RenderPatch *p : used)
        if (p->image->bitsPerComponent() != 8 && p->image->bitsPerComponent() != 16
            && p->image->bitsPerComponent() != 32)
            return unlimited;
    // The samples read every block of every patch (swapped in when out of
    // core): a patch per thread.
    std::vector<Coverage> coverage(size_t(used.size()));
    {
        ZOmpExceptionTrap trap("ZICRenderMultiband::OverlapLevels");
#pragma omp parallel for num_threads(std::max(1, ZTools::threadCount())) schedule(dynamic, 1)
        for (int n = 0; n < int(used.size()); ++n)
            trap.run([&] {
                const RenderPatch &p = *used[n];
                Coverage &c = coverage[size_t(n)];
                switch (p.image->bitsPerComponent()) {
                case 8: cover<uint8_t>(p, step, W, H, c); break;
                case 16: cover<uint16_t>(p, step, W, H, c); break;
                default: cover<float>(p, step, W, H, c); break;
                }
            });
        trap.rethrow();
    }
    std::vector<uint8_t> count(size_t(gw) * size_t(gh), 0);
    for (int n = 0; n < used.size(); ++n) {
        const Coverage &c = coverage[size_t(n)];
        for (int j = 0; j < c.rows; ++j)
            for (int i = 0; i < c.columns; ++i)
                if (c.covered[size_t(j) * size_t(c.columns) + size_t(i)]) {
                    uint8_t &k = count[size_t(c.row + j) * size_t(gw) + size_t((c.column + i) % gw)];
                    k = uint8_t(std::min(2, k + 1));
                }
    }

    // Chamfer distance (3 along a row or column, 4 along a diagonal) of every
    // cell to the nearest cell that one patch alone covers; columns wrap in a
    // 360-degree output (the passes then run twice).
    constexpr int far = std::numeric_limits<int>::max() / 2;
    std::vector<int> distance(count.size());
    for (size_t i = 0; i < count.size(); ++i)
        distance[i] = count[i] == 1 ? 0 : far;
    auto relax = [&](int x, int y, int dx, int dy, int cost, int &d) {
        int nx = x + dx;
        const int ny = y + dy;
        if (ny < 0 || ny >= gh)
            return;
        if (nx < 0 || nx >= gw) {
            if (!fullHorizontal)
                return;
            nx = (nx + gw) % gw;
        }
        d = std::min(d, distance[size_t(ny) * size_t(gw) + size_t(nx)] + cost);
    };
    for (int round = 0; round < (fullHorizontal ? 2 : 1); ++round) {
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                int &d = distance[size_t(y) * size_t(gw) + size_t(x)];
                relax(x, y, -1, 0, 3, d);
                relax(x, y, -1, -1, 4, d);
                relax(x, y, 0, -1, 3, d);
                relax(x, y, 1, -1, 4, d);
            }
        for (int y = gh - 1; y >= 0; --y)
            for (int x = gw - 1; x >= 0; --x) {
                int &d = distance[size_t(y) * size_t(gw) + size_t(x)];
                relax(x, y, 1, 0, 3, d);
                relax(x, y, 1, 1, 4, d);
                relax(x, y, 0, 1, 3, d);
                relax(x, y, -1, 1, 4, d);
            }
    }

    // The thinnest overlap: over every pair, the greatest distance within
    // the cells that both cover.
    int thinnest = far;
    for (int a = 0; a < used.size(); ++a) {
        const Coverage &ca = coverage[size_t(a)];
        for (int b = a + 1; b < used.size(); ++b) {
            const Coverage &cb = coverage[size_t(b)];
            const int top = std::max(ca.row, cb.row), bottom = std::min(ca.row + ca.rows, cb.row + cb.rows);
            // b's first column in a's columns, and once more a turn earlier.
            const int offset = ((cb.column - ca.column) % gw + gw) % gw;
            int widest = -1;
            for (int start : {offset, offset - gw}) {
                const int first = std::max(0, start), last = std::min(ca.columns, start + cb.columns);
                for (int gy = top; gy < bottom; ++gy) {
                    const uint8_t *inA = ca.covered.data() + size_t(gy - ca.row) * size_t(ca.columns);
                    const uint8_t *inB = cb.covered.data() + size_t(gy - cb.row) * size_t(cb.columns);
                    for (int i = first; i < last; ++i)
                        if (inA[i] && inB[i - start])
                            widest = std::max(widest, distance[size_t(gy) * size_t(gw) + size_t((ca.column + i) % gw)]);
                }
            }
            if (widest >= 0 && widest < far)
                thinnest = std::min(thinnest, widest);
        }
    }
    if (thinnest >= far)
        return unlimited;
    const int64_t half = int64_t(thinnest) * step / 3; // output pixels
    int limit = 1;
    while (limit < 30 && (int64_t(1) << (limit + 1)) <= half)
        ++limit;
    return limit;
}

namespace {

// Where a patch's image lands in its enlarged piece at a level of W x H: the
// piece's size and position, and the columns and line of the image in it.
struct PieceLayout
{
    bool unchanged = true; // no margin needed: the piece is the image itself
    int width = 0, height = 0;
    int left = 0, top = 0;  // the image's first column and line in the piece
    bool fullWidth = false; // spans the level's width: the image starts at column `left` and wraps
    int x = 0, y = 0;       // the piece's position
    ZImageCached::Placement placement() const { return {width, height, left, top, fullWidth}; }
};

PieceLayout pieceLayout(const RenderPatch &patch, int W, int H, bool fullHorizontal)
{
    const int x = patch.x, y = patch.y;
    const int e = patch.image->width(), f = patch.image->height();
    const int t = std::max(0, std::min(y, 2 + (y % 2)));
    const int b = std::max(0, std::min(2, H - y - f));
    int l = 0, r = 0;
    const bool fullWidth = fullHorizontal && e + (x % 2) + 4 >= W;
    if (!fullHorizontal) {
        l = std::max(0, std::min(x, 2 + (x % 2)));
        r = std::max(0, std::min(2, W - x - e));
    } else if (!fullWidth) {
        l = 2 + (x % 2);
        r = 2;
    }
    PieceLayout layout;
    layout.width = e;
    layout.height = f;
    layout.x = x;
    layout.y = y;
    if (t == 0 && b == 0 && (fullWidth ? e == W : (l == 0 && r == 0)))
        return layout;
    layout.unchanged = false;
    layout.width = fullWidth ? W : l + e + r;
    layout.height = t + f + b;
    layout.top = t;
    layout.fullWidth = fullWidth;
    layout.left = fullWidth ? x : l;
    if (fullWidth) {
        layout.x = 0;
    } else {
        layout.x = x - l;
        if (layout.x < 0)
            layout.x += W;
    }
    layout.y = y - t;
    return layout;
}

// The image in its enlarged piece, the margins transparent.
std::unique_ptr<ZImageCached> enlarged(const ZImageCached &source, const PieceLayout &layout)
{
    auto dst = std::make_unique<ZImageCached>(layout.width, layout.height, source.gflType(), source.bitsPerComponent());
    const size_t bpp = size_t(source.bytesPerPixel());
    const ZImageCached::Placement at = layout.placement();
    forLines("ZICRenderMultiband::enlargePiece", source.height(), std::max(1, ZTools::coreCount()), [&](int j) {
        ZImageCachedLineLock s(source, j);
        ZImageCachedLineLock d(*dst, j + layout.top, ZImageCachedLineLock::Write);
        at.place(s.data(), d.data(), bpp, source.width());
    });
    return dst;
}

// The lines of an 8/16-bit RGBA image from `first` on as float (values kept
// in their own scale), into `dst` (as wide, at most as high).
template <class T> void floatLinesInto(const ZImageCached &source, int first, ZImageCached &dst)
{
    const int n = 4 * source.width();
    forLines("ZICRenderMultiband::run", dst.height(), std::max(1, ZTools::threadCount()), [&](int i) {
        ZImageCachedLineLock s(source, first + i);
        // Every pixel of every line is written: no zero fill first.
        ZImageCachedLineLock d(dst, i, ZImageCachedLineLock::Overwrite);
        const T *__restrict sp = s.as<const T>();
        float *__restrict dp = d.as<float>();
        for (int c = 0; c < n; ++c)
            dp[c] = float(sp[c]);
    });
}

template <class T> std::unique_ptr<ZImageCached> floatLines(const ZImageCached &source, int first, int end)
{
    auto dst = std::make_unique<ZImageCached>(source.width(), end - first, ZImage::RGBA, 32);
    floatLinesInto<T>(source, first, *dst);
    return dst;
}

// The lines of an image from `first` on, into `dst` (same format, at most as
// high).
void linesInto(const ZImageCached &source, int first, ZImageCached &dst)
{
    const size_t bytes = size_t(source.width()) * size_t(source.bytesPerPixel());
    forLines("ZICRenderMultiband::run", dst.height(), std::max(1, ZTools::threadCount()), [&](int i) {
        ZImageCachedLineLock s(source, first + i);
        ZImageCachedLineLock d(dst, i, ZImageCachedLineLock::Overwrite);
        std::memcpy(d.data(), s.data(), bytes);
    });
}

// The lines of the larger transparent image that `at` places an image in,
// from `first` on, into `dst` (as wide as the larger image, at most as high).
void placedLinesInto(const ZImageCached &source, const ZImageCached::Placement &at, int first, ZImageCached &dst)
{
    const size_t bpp = size_t(source.bytesPerPixel());
    forLines("ZICRenderMultiband::run", dst.height(), std::max(1, ZTools::threadCount()), [&](int i) {
        ZImageCachedLineLock d(dst, i, ZImageCachedLineLock::Overwrite);
        std::memset(d.data(), 0, size_t(at.width) * bpp);
        const int j = first + i - at.top;
        if (j >= 0 && j < source.height()) {
            ZImageCachedLineLock s(source, j);
            at.place(s.data(), d.data(), bpp, source.width());
        }
    });
}

// Lines first .. end - 1 of an image, as an image of their own.
std::unique_ptr<ZImageCached> linesOf(const ZImageCached &source, int first, int end)
{
    auto dst = std::make_unique<ZImageCached>(source.width(), end - first, source.gflType(), source.bitsPerComponent());
    linesInto(source, first, *dst);
    return dst;
}

// `kept` when it is an image of this size and format (its lines are
// overwritten next), otherwise a new one in its place: images of the same
// size serve one line range after another without taking new pool blocks.
ZImageCached &reused(std::unique_ptr<ZImageCached> &kept, int width, int height, int type, int bits)
{
    if (!kept || kept->width() != width || kept->height() != height || kept->gflType() != type
        || kept->bitsPerComponent() != bits)
        kept = std::make_unique<ZImageCached>(width, height, type, bits);
    return *kept;
}

// Enlarges the patch's image and mask for a level of W x H.
void enlargeIn(RenderPatch *patch, int W, int H, bool fullHorizontal)
{
    const PieceLayout layout = pieceLayout(*patch, W, H, fullHorizontal);
    if (layout.unchanged)
        return;
    std::unique_ptr<ZImageCached> image = enlarged(*patch->image, layout);
    std::unique_ptr<ZImageCached> mask = patch->mask ? enlarged(*patch->mask, layout) : nullptr;
    replace(patch->image, std::move(image));
    replace(patch->mask, std::move(mask));
    patch->x = layout.x;
    patch->y = layout.y;
}

// A patch's finest level, kept for the last pass: its own pixels and weights,
// where they lie (for the 5-tap filters, in their enlarged piece: no copy is
// made of them) at (x, y) and the flags of its filters.
struct FinestPiece
{
    std::unique_ptr<ZImageCached> source;
    std::unique_ptr<ZImageCached> mask;
    ZImageCached::Placement at;
    int x = 0, y = 0;
    bool wrap = false, nadir = false, zenith = false;
    // A full circle whose width is aligned: the size of the picture's
    // bilinear reduction and its offsets from the reduced grid.
    int reducedWidth = 0, reducedHeight = 0;
    float dx = 0.0f, dy = 0.0f;
    // The last line range's pixels (or reduced lines), band and weights,
    // reused by the next.
    std::unique_ptr<ZImageCached> pixels, band, weights;
};

// A patch's band on a line range: where it lies in the target, its image and
// weights (the piece's own scratch images, borrowed); none without lines.
struct FinestBand
{
    bool on = false;
    int x = 0, y = 0;
    ZImageCached *image = nullptr, *mask = nullptr;
};

// The piece's lines of [a, b) (r0 .. r1 - 1 of its own); an empty range
// also drops what the piece held for the last one.
bool pieceLines(FinestPiece &piece, int a, int b, int &r0, int &r1)
{
    const int f = piece.at.height;
    r0 = std::max(0, a - piece.y);
    r1 = std::min(f, b - piece.y);
    if (r0 < r1)
        return true;
    piece.pixels.reset(); // off this range: nothing held for it
    piece.band.reset();
    piece.weights.reset();
    return false;
}

// The band record of the piece's lines first .. first + band.height() - 1
// for a target whose first line is output line `top`, its weights copied.
FinestBand placed(FinestPiece &piece, ZImageCached &band, int first, int top)
{
    FinestBand made;
    made.on = true;
    made.x = piece.x;
    made.y = piece.y + first - top;
    made.image = &band;
    if (piece.mask) {
        made.mask = &reused(piece.weights, band.width(), band.height(), piece.mask->gflType(), 8);
        placedLinesInto(*piece.mask, piece.at, first, *made.mask);
    }
    return made;
}

// The finest level of the 5-tap pyramid. Lines a .. b - 1 of a patch's
// detail band (its pixels minus the expansion of their reduction). The band
// starts from every source line its 5-tap filters read (its first lines and
// those of the reduction only serve as that start, and lines past b - 1 are
// never used), and a pole's handling applies only where the lines reach the
// pole's line. The target runs from the first coarser line's expansion that
// reaches line a (to the last line at the bottom).
struct FiveTapFinest
{
    const ZImageCached &coarser;
    int H;
    bool fullHorizontal, nadir, zenith;

    // The coarser lines q0 .. q1 - 1 whose expansion reaches lines a .. b - 1.
    void coarserLines(int a, int b, int &q0, int &q1) const
    {
        q0 = std::max(0, a / 2 - 1);
        q1 = std::min(coarser.height(), (b - 1) / 2 + 2);
    }
    void span(int a, int b, int &top, int &bottom) const
    {
        int q0, q1;
        coarserLines(a, b, q0, q1);
        top = 2 * q0;
        bottom = q1 == coarser.height() ? H : b;
    }
    template <class T> FinestBand band(FinestPiece &piece, int a, int b, int top) const
    {
        int r0, r1;
        if (!pieceLines(piece, a, b, r0, r1))
            return {};
        const int f = piece.at.height, reducedLines = (f + 1) / 2;
        // Reduced lines c0 .. c1 - 1 reach the band's lines r0 .. r1 - 1;
        // they are made from the piece's lines s0 .. s1 - 1.
        const int c0 = std::max(0, r0 / 2 - 1), c1 = std::min(reducedLines, (r1 - 1) / 2 + 2);
        const bool first = c0 == 0, last = c1 == reducedLines;
        const int s0 = std::max(0, 2 * c0 - 2), s1 = last ? f : 2 * c1 + 1;
        const ZImageCached &source = *piece.source;
        const int width = piece.at.width;
        ZImageCached &pixels = reused(piece.pixels, width, s1 - s0, source.gflType(), source.bitsPerComponent());
        placedLinesInto(source, piece.at, s0, pixels);
        ZImageCached reduced;
        pixels.CreateHalf55Float(&reduced, piece.wrap, piece.nadir && last, piece.zenith && first);
        const int end = last ? f : r1;
        ZImageCached &band = reused(piece.band, width, end - s0, ZImage::RGBA, 32);
        floatLinesInto<T>(pixels, 0, band);
        reduced.CreateDouble55(&band, kSubtract, piece.wrap, piece.nadir && last, piece.zenith && first);
        return placed(piece, band, s0, top);
    }
    void addCoarser(ZImageCached &target, int a, int b) const
    {
        int q0, q1;
        coarserLines(a, b, q0, q1);
        linesOf(coarser, q0, q1)
            ->CreateDouble55(&target, kAdd, fullHorizontal, nadir && q1 == coarser.height(), zenith && q0 == 0);
    }
};

// The finest level of a full circle whose width is aligned: each picture's
// residual from its bilinear reduction to the aligned grid (level0, `scale`
// times the output), on lines a .. b - 1 alone. The reduced lines these
// lines read are made again from the picture's own pixels; the target holds
// just the range's lines.
struct AlignedFinest
{
    const ZImageCached &level0;
    int W, H;
    float scale;

    void span(int a, int b, int &top, int &bottom) const
    {
        top = a;
        bottom = b;
    }
    template <class T> FinestBand band(FinestPiece &piece, int a, int b, int top) const
    {
        int r0, r1;
        if (!pieceLines(piece, a, b, r0, r1))
            return {};
        const ZImageCached &source = *piece.source;
        const int e = source.width(), f = source.height();
        const int w2 = piece.reducedWidth, h2 = piece.reducedHeight;
        // Line i of the picture reads reduced lines from (i + dy / g) h2 / f on.
        const float up = float(h2) / float(f), offsetY = -piece.dy / scale;
        auto reducedLine = [&](int i) {
            float Y = up * (float(i) - offsetY);
            if (Y < 0)
                Y = 0;
            return std::min(int(Y), h2 - 1);
        };
        const int c0 = reducedLine(r0), c1 = std::min(reducedLine(r1 - 1) + 1, h2 - 1) + 1;
        ZImageCached &reduced = reused(piece.pixels, w2, c1 - c0, ZImage::RGBA, 32);
        source.ResizeBiliOpLines(&reduced, kSet, piece.wrap, piece.dx, piece.dy, float(e) / float(w2),
                                 float(f) / float(h2), 0, f, c0);
        ZImageCached &band = reused(piece.band, e, r1 - r0, ZImage::RGBA, 32);
        floatLinesInto<T>(source, r0, band);
        reduced.ResizeBiliOpLines(&band, kSubtract, piece.wrap, -piece.dx / scale, offsetY, float(w2) / float(e), up,
                                  c0, h2, r0);
        return placed(piece, band, r0, top);
    }
    void addCoarser(ZImageCached &target, int a, int) const
    {
        level0.ResizeBiliOpLines(&target, kAdd, true, 0.0f, 0.0f, float(level0.width()) / float(W),
                                 float(level0.height()) / float(H), 0, level0.height(), a);
    }
};

// Band records over borrowed images: the images stay with their pieces.
struct BorrowedRecords : Records
{
    ~BorrowedRecords()
    {
        for (const std::unique_ptr<RenderPatch> &record : owned)
            record->image = record->mask = nullptr;
    }
};

// The log-domain range of a float output's inputs: its blended values are
// clamped to it on the way back.
struct LogRange
{
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
};

// A float line back from the log domain in place, clamped to `logs`.
void fromLog(float *px, int w, const LogRange &logs)
{
    for (int i = 0; i < w; ++i)
        for (int k = 0; k < 3; ++k)
            px[4 * i + k] = std::exp(std::min(logs.high, std::max(logs.low, px[4 * i + k])));
}

// The finest level's last pass, `lines` (even) output lines at a time: the
// patches' detail bands on these lines (one patch per thread), blended
// linearly into a float target, the coarser levels added (`finest` says
// which lines and how) and the result written to the output. Every value is
// the one the whole-image passes give (the target's lines outside a .. b - 1
// only serve the filters). halfway() is called once, after the range that
// reaches the middle line; false from it (an abort) or an abort seen before a
// range ends the pass: false.
template <class T, class Finest, class Linear, class Halfway>
bool blendFinestByLines(std::vector<FinestPiece> &pieces, const Finest &finest, ZImageCached &output, int lines,
                        const std::atomic<bool> *abort, Linear &&linear, Halfway &&halfway)
{
    const int W = output.width(), H = output.height();
    const int threads = std::max(1, ZTools::threadCount());
    std::vector<FinestBand> made(pieces.size());
    std::unique_ptr<ZImageCached> target;
    // The output's lines are cleared in parallel first: its blocks then come
    // into memory on every thread, not zero-filled one by one by the first
    // write lock of each, and an abort leaves the lines not reached
    // transparent.
    const size_t outputBytes = size_t(W) * size_t(output.bytesPerPixel());
    forLines("ZICRenderMultiband::run", H, threads, [&](int y) {
        ZImageCachedLineLock d(output, y, ZImageCachedLineLock::Overwrite);
        std::memset(d.data(), 0, outputBytes);
    });
    bool half = false;
    for (int a = 0; a < H; a += lines) {
        if (abort && abort->load())
            return false;
        const int b = std::min(H, a + lines);
        int top = a, bottom = b;
        finest.span(a, b, top, bottom);
        {
            // A thread per patch: the operations inside run on that thread
            // alone, so a pass is a few parallel loops, not a few per patch.
            ZOmpExceptionTrap trap("ZICRenderMultiband::run");
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
            for (int n = 0; n < int(pieces.size()); ++n)
                trap.run([&] { made[size_t(n)] = finest.template band<T>(pieces[size_t(n)], a, b, top); });
            trap.rethrow();
        }
        BorrowedRecords bands;
        for (const FinestBand &band : made)
            if (band.on) {
                auto record = std::make_unique<RenderPatch>();
                record->x = band.x;
                record->y = band.y;
                record->image = band.image;
                record->mask = band.mask;
                bands.add(std::move(record));
            }
        // The target starts transparent; its lines are cleared in parallel,
        // not block by block by the blend's first lock of each block. One
        // target serves every range of the same size (no new pool blocks).
        if (!target || target->height() != bottom - top)
            target = std::make_unique<ZImageCached>(W, bottom - top, ZImage::RGBA, 32);
        forLines("ZICRenderMultiband::run", target->height(), threads, [&](int i) {
            ZImageCachedLineLock d(*target, i, ZImageCachedLineLock::Overwrite);
            std::memset(d.data(), 0, size_t(W) * 4 * sizeof(float));
        });
        linear(bands.list, target.get());
        finest.addCoarser(*target, a, b);
        fromFloat<T>(*target, a - top, output, a, b);
        if (!half && 2 * b >= H) {
            half = true;
            if (!halfway())
                return false;
        }
    }
    return true;
}

} // namespace

std::atomic<int> ZICRenderMultiband::finestLines{128};

void ZICRenderMultiband::enlargePiece(RenderPatch *patch, int W, int H) { enlargeIn(patch, W, H, fullHorizontal); }

void ZICRenderMultiband::run()
{
    QVector<RenderPatch *> &list = *patches;
    const int W = output->width();
    const int H = output->height();
    const int depth = output->bitsPerComponent();
    if (list.isEmpty() || (depth != 8 && depth != 16 && depth != 32))
        return;
    const int threads = std::max(1, ZTools::threadCount());

    ZICRenderAlgorithms::NormalizeWeights(list, W, H);

    LevelImages owned;
    const bool isFloat = depth == 32;
    LogRange logs;

    // Width alignment of 360-degree outputs: the smallest multiple of
    // 2^(levels - 1) not below W.
    int alignedWidth = W;
    if (fullHorizontal && levels > 1) {
        alignedWidth = 1 << (levels - 1);
        if (alignedWidth < W)
            alignedWidth = alignedWidth * ((W - 1) / alignedWidth + 1);
    }
    const bool aligned = alignedWidth != W;
    // 8/16-bit detail bands of the finest level are not kept whole: each
    // patch leaves its own pixels (in its enlarged piece for the 5-tap
    // filters), and the last pass forms the bands, blends them, adds the
    // coarser levels and writes the output a few lines at a time (no float
    // copies, no float image of the whole output). An aligned width's finest
    // level is the residual from the bilinear reduction to the aligned grid;
    // otherwise it is the 5-tap pyramid's first. Float patches become their
    // finest bands in place and blend straight into the output, whose lines
    // they then give back: nothing is gained by lines there, and the pieces
    // would be held through the coarser levels.
    const bool finestByLines = !isFloat && (aligned || levels > 1);

    if (isFloat) {
        for (RenderPatch *p : list) {
            ZImageCached &image = *p->image;
            const int h = image.height(), w = image.width();
            std::vector<float> lineMin(size_t(h), logs.low), lineMax(size_t(h), logs.high);
            forLines("ZICRenderMultiband::run", h, threads, [&](int y) {
                ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
                float *px = line.as<float>();
                float lo = lineMin[size_t(y)], hi = lineMax[size_t(y)];
                for (int i = 0; i < w; ++i)
                    for (int k = 0; k < 3; ++k) {
                        float v = px[4 * i + k];
                        if (!(double(v) >= 1e-5))
                            v = 1e-5f;
                        v = std::log(v);
                        px[4 * i + k] = v;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                lineMin[size_t(y)] = lo;
                lineMax[size_t(y)] = hi;
            });
            for (int y = 0; y < h; ++y) {
                logs.low = std::min(logs.low, lineMin[size_t(y)]);
                logs.high = std::max(logs.high, lineMax[size_t(y)]);
            }
        }
    } else if (!finestByLines) {
        // A single level of integer patches is blended through float copies.
        for (RenderPatch *p : list) {
            const int lines = p->image->height();
            replace(p->image,
                    depth == 8 ? floatLines<uint8_t>(*p->image, 0, lines) : floatLines<uint16_t>(*p->image, 0, lines));
        }
    }

    auto linear = [&](QVector<RenderPatch *> &blended, ZImageCached *target) {
        ZICRenderLinear blend(&blended, target, abortFlag, pauseMutex);
        blend.run();
    };

    // Every patch's finest level, kept for the last pass.
    std::vector<FinestPiece> finest;
    // The size of the level after the finest (the finest itself when no
    // finest pieces are kept and the width is not aligned).
    int nextWidth = W, nextHeight = H;
    float alignedScale = 1.0f;
    if (aligned) {
        --levels;
        alignedScale = float(alignedWidth / 2) / float(W);
        nextWidth = alignedWidth / 2;
        nextHeight = int(double(float(H) * alignedScale) + 0.5);
    } else if (finestByLines) {
        nextWidth = (W + 1) / 2;
        nextHeight = (H + 1) / 2;
    }
    // A patch's finest level when the width is aligned: its bilinear
    // reduction to the aligned grid becomes the patch; integer pixels stay
    // for the last pass, float ones become their residual in place.
    auto alignedPiece = [&](RenderPatch *p, Records *residuals) {
        const float g = alignedScale;
        const int e = p->image->width(), f = p->image->height();
        const int w2 = std::max(1, int(double(g * float(e)) + 0.5));
        const int h2 = std::max(1, int(double(g * float(f)) + 0.5));
        const float gx = g * float(p->x), gy = g * float(p->y);
        const int x2 = int(gx), y2 = int(gy);
        FinestPiece piece;
        piece.dx = gx - float(x2);
        piece.dy = gy - float(y2);
        piece.wrap = w2 == nextWidth;
        piece.reducedWidth = w2;
        piece.reducedHeight = h2;
        // Straight from the patch's pixels into float: no float copy.
        std::unique_ptr<ZImageCached> reduced(new ZImageCached(w2, h2, ZImage::RGBA, 32));
        std::unique_ptr<ZImageCached> reducedMask;
        p->image->ResizeBiliOpLines(reduced.get(), kSet, piece.wrap, piece.dx, piece.dy, float(e) / float(w2),
                                    float(f) / float(h2), 0, f, 0);
        if (p->mask) {
            reducedMask.reset(new ZImageCached(w2, h2, ZImage::Grey, 8));
            p->mask->ResizeBili(*reducedMask, piece.wrap, piece.dx, piece.dy);
        }
        if (residuals) {
            reduced->ResizeBiliOp(p->image, kSubtract, piece.wrap, -piece.dx / g, -piece.dy / g);
            residuals->add(handOver(p, std::move(reduced), std::move(reducedMask), x2, y2));
            return;
        }
        piece.source.reset(p->image);
        piece.mask.reset(p->mask);
        piece.at = {e, f, 0, 0, false}; // the picture as it lies
        piece.x = p->x;
        piece.y = p->y;
        p->image = reduced.release();
        p->mask = reducedMask.release();
        p->x = x2;
        p->y = y2;
        finest.push_back(std::move(piece));
    };
    // A patch's finest level of the 5-tap pyramid: its pixels and weights
    // stay where they lie in their enlarged piece, the patch becomes their
    // reduction.
    auto fiveTapPiece = [&](RenderPatch *p) {
        FinestPiece piece;
        const PieceLayout layout = pieceLayout(*p, W, H, fullHorizontal);
        piece.source.reset(p->image);
        piece.mask.reset(p->mask);
        p->image = p->mask = nullptr;
        piece.at = layout.placement();
        piece.x = layout.x;
        piece.y = layout.y;
        piece.wrap = fullHorizontal && layout.width == W;
        piece.nadir = nadirIncluded && piece.y + layout.height == H;
        piece.zenith = zenithIncluded && piece.y == 0;
        // Straight from the integer pixels: no float copy of the piece.
        p->image = new ZImageCached;
        if (layout.unchanged)
            piece.source->CreateHalf55Float(p->image, piece.wrap, piece.nadir, piece.zenith);
        else
            piece.source->CreateHalf55Float(p->image, piece.at, piece.wrap, piece.nadir, piece.zenith);
        if (piece.mask) {
            p->mask = new ZImageCached;
            if (layout.unchanged)
                piece.mask->CreateHalf55(p->mask, piece.wrap, piece.nadir, piece.zenith);
            else
                piece.mask->CreateHalf55(p->mask, piece.at, piece.wrap, piece.nadir, piece.zenith);
        }
        p->x = piece.x / 2;
        p->y = piece.y / 2;
        finest.push_back(std::move(piece));
    };
    if (aligned && !finestByLines) {
        // Float: every patch's residual is blended into the output first.
        Records residuals;
        for (RenderPatch *p : list)
            alignedPiece(p, &residuals);
        if (!StepProgress())
            return;
        linear(residuals.list, output);
        residuals.clear();
        if (!StepProgress())
            return;
    }

    // Detail levels, then the coarsest. Without the finest level's bands the
    // list starts at level 1 (at the aligned grid's level 0). Each patch
    // makes its first band (with its finest piece) before the next patch
    // starts, so that band is made from the level above while that is still
    // in memory: made level by level for all patches, out of core each large
    // level would be swapped out before the next read it back. The smaller
    // levels are made level by level: every image takes at least one pool
    // block, and all patches' levels at once would need more blocks than the
    // pool has.
    auto bandOf = [&](RenderPatch *p, int pw, int ph, Records &level) {
        enlargePiece(p, pw, ph);
        const bool wrap = fullHorizontal && p->image->width() == pw;
        const bool nadir = nadirIncluded && p->y + p->image->height() == ph;
        const bool zenith = zenithIncluded && p->y == 0;
        std::unique_ptr<ZImageCached> reduced(new ZImageCached);
        std::unique_ptr<ZImageCached> reducedMask;
        p->image->CreateHalf55(reduced.get(), wrap, nadir, zenith);
        if (p->mask) {
            reducedMask.reset(new ZImageCached);
            p->mask->CreateHalf55(reducedMask.get(), wrap, nadir, zenith);
        }
        reduced->CreateDouble55(p->image, kSubtract, wrap, nadir, zenith);
        level.add(handOver(p, std::move(reduced), std::move(reducedMask), p->x / 2, p->y / 2));
    };
    QVector<ZImageCached *> levelImages;
    const int firstLevel = finestByLines && !aligned ? 1 : 0;
    std::vector<Records> bands(size_t(std::max(0, levels - 1 - firstLevel)));
    // Progress steps of the patch by patch pass, spread over the patches.
    const int64_t buildSteps = (finestByLines ? 1 : 0) + (bands.empty() ? 0 : 1);
    int64_t built = 0;
    int w = nextWidth, h = nextHeight;
    for (int n = 0; n < list.size(); ++n) {
        RenderPatch *p = list[n];
        if (finestByLines && aligned)
            alignedPiece(p, nullptr);
        else if (finestByLines)
            fiveTapPiece(p);
        if (!bands.empty())
            bandOf(p, w, h, bands.front());
        while (built < buildSteps * (n + 1) / list.size()) {
            ++built;
            if (!StepProgress())
                return;
        }
    }
    // Float without alignment blends its finest level into the output
    // itself; a single level of integer patches into a float working image.
    levelImages << (finestByLines || aligned ? owned.add(w, h) : isFloat ? output : owned.add(W, H));
    for (Records &level : bands) {
        if (&level != &bands.front()) {
            for (RenderPatch *p : list)
                bandOf(p, w, h, level);
            if (!StepProgress())
                return;
        }
        linear(level.list, levelImages.last());
        level.clear();
        if (!StepProgress())
            return;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        levelImages << owned.add(w, h);
    }
    linear(list, levelImages.last());
    if (!StepProgress())
        return;

    // Collapse (down to the level next to the finest when that comes last).
    for (int k = levels - 2; k >= firstLevel; --k) {
        ZImageCached *coarser = levelImages[k + 1 - firstLevel];
        coarser->CreateDouble55(levelImages[k - firstLevel], kAdd, fullHorizontal, nadirIncluded, zenithIncluded);
        owned.drop(coarser);
        levelImages.removeLast();
        if (!StepProgress())
            return;
    }
    if (!finestByLines) {
        if (!isFloat) {
            // A single level of integer patches.
            if (depth == 8)
                fromFloat<uint8_t>(*levelImages[0], 0, *output, 0, H);
            else
                fromFloat<uint16_t>(*levelImages[0], 0, *output, 0, H);
            return;
        }
        if (aligned) {
            levelImages[0]->ResizeBiliOp(output, kAdd, true, 0.0f, 0.0f);
            owned.drop(levelImages[0]);
            StepProgress(); // the last step: an abort now changes nothing
        }
        forLines("ZICRenderMultiband::run", H, threads, [&](int y) {
            ZImageCachedLineLock line(*output, y, ZImageCachedLineLock::Write);
            fromLog(line.as<float>(), W, logs);
        });
        return;
    }

    // Two steps: the finest band's blend (halfway through the pass) and the
    // last collapse step.
    const int lines = 2 * std::max(1, finestLines.load() / 2);
    auto halfway = [this] { return StepProgress(); };
    auto pass = [&](const auto &levelAbove) {
        return depth == 8
            ? blendFinestByLines<uint8_t>(finest, levelAbove, *output, lines, abortFlag, linear, halfway)
            : blendFinestByLines<uint16_t>(finest, levelAbove, *output, lines, abortFlag, linear, halfway);
    };
    const bool done = aligned ? pass(AlignedFinest{*levelImages[0], W, H, alignedScale})
                              : pass(FiveTapFinest{*levelImages[0], H, fullHorizontal, nadirIncluded, zenithIncluded});
    owned.drop(levelImages[0]);
    if (done)
        StepProgress();
}
