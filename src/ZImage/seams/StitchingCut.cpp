#include "ZImage/seams/StitchingCut.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/remap/ZICRemap.h"
#include "ZImage/remap/ZRemaper.h"
#include "ZImage/seams/MaxFlowGraph.h"
#include "ZTools/ZCpu.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"
#include "zipp/ZippSeamMap.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// ---- accessors ------------------------------------------------------------

// Column and line of panorama point p inside patch k, trying p, then p shifted
// by +wrapWidth and -wrapWidth when Wrap. False when the patch does not hold it.
// QRect::contains(x, y) inline: the edges belong to the rectangle, and a
// rectangle with swapped edges is read the way QRect reads it.
inline bool holds(const QRect &r, int x, int y)
{
    const bool swappedX = r.right() < r.left() - 1, swappedY = r.bottom() < r.top() - 1;
    const int l = swappedX ? r.right() : r.left(), rr = swappedX ? r.left() : r.right();
    const int t = swappedY ? r.bottom() : r.top(), b = swappedY ? r.top() : r.bottom();
    return x >= l && x <= rr && y >= t && y <= b;
}

template <bool Wrap> inline bool resolve(const StitchingCut *s, int k, const QPoint &p, int &col, int &row)
{
    const QRect &r = s->rects[k];
    int px = p.x();
    if (!holds(r, px, p.y())) {
        if (!Wrap)
            return false;
        px = p.x() + s->wrapWidth;
        if (!holds(r, px, p.y())) {
            px = p.x() - s->wrapWidth;
            if (!holds(r, px, p.y()))
                return false;
        }
    }
    col = px - r.left();
    row = p.y() - r.top();
    return true;
}

inline uint8_t *at(const ZImage *view, int col, int row)
{
    return view->Data() + ptrdiff_t(row) * view->BytesPerLine() + ptrdiff_t(col) * view->BytesPerPixel();
}

template <class T> inline bool transparent(const uint8_t *pixel)
{
    return reinterpret_cast<const T *>(pixel)[3] == T(0); // -0.0 compares equal to 0
}

// Whether a seam point near p keeps patch k away from it.
template <bool Wrap> bool keptAwayBySeamPoint(const StitchingCut *s, int k, const QPoint &p)
{
    if (s->points.isEmpty())
        return false;
    int x = p.x();
    if (Wrap && x >= s->wrapWidth)
        x -= s->wrapWidth;
    const float radius = 100.0f * s->scale;
    for (const SeamPoint &sp : s->points) {
        const double d = std::fabs(sp.x - x) + std::fabs(sp.y - p.y());
        if (!(d < radius))
            continue;
        if ((sp.id > 0 && k != sp.id - 1) || (sp.id < 0 && k == -sp.id - 1))
            return true;
    }
    return false;
}

template <class T, bool Wrap> bool pixelUnavailableT(StitchingCut *s, int *patch, QPoint *point)
{
    int col, row;
    if (!resolve<Wrap>(s, *patch, *point, col, row))
        return true;
    if (transparent<T>(at(s->imageViews[*patch], col, row)))
        return true;
    return keptAwayBySeamPoint<Wrap>(s, *patch, *point);
}

// Patch k at panorama point p, resolved once for the pixel, the unavailable
// test and the cost map (the same position as the accessors above find).
struct Resolved
{
    bool inside = false;
    int col = 0, row = 0;
};

template <bool Wrap> inline Resolved resolved(const StitchingCut *s, int k, const QPoint &p)
{
    Resolved r;
    r.inside = resolve<Wrap>(s, k, p, r.col, r.row);
    return r;
}

template <class T, bool Wrap>
inline bool unavailableAt(const StitchingCut *s, int k, const QPoint &p, const Resolved &r)
{
    if (!r.inside)
        return true;
    if (transparent<T>(at(s->imageViews[k], r.col, r.row)))
        return true;
    return keptAwayBySeamPoint<Wrap>(s, k, p);
}

template <bool Wrap> uint8_t *pixelPointerT(StitchingCut *s, int *patch, QPoint *point)
{
    int col, row;
    return resolve<Wrap>(s, *patch, *point, col, row) ? at(s->imageViews[*patch], col, row) : nullptr;
}

template <bool Wrap> uint8_t maskValueT(StitchingCut *s, int *patch, QPoint *point)
{
    int col, row;
    return resolve<Wrap>(s, *patch, *point, col, row) ? *at(s->maskViews[*patch], col, row) : uint8_t(0);
}

template <bool Wrap> uint8_t costValueT(StitchingCut *s, int *patch, QPoint *point)
{
    int col, row;
    return resolve<Wrap>(s, *patch, *point, col, row) ? *at(s->costMapViews[*patch], col, row) : uint8_t(0);
}

template <bool Wrap> void setMaskValueT(StitchingCut *s, int *patch, QPoint *point, int value)
{
    int col, row;
    if (resolve<Wrap>(s, *patch, *point, col, row))
        *at(s->maskViews[*patch], col, row) = uint8_t(value);
}

template <bool Wrap> StitchingCut::UnavailableSlot unavailableFor(int bits)
{
    switch (bits) {
    case 8: return &pixelUnavailableT<uint8_t, Wrap>;
    case 16: return &pixelUnavailableT<uint16_t, Wrap>;
    case 32: return &pixelUnavailableT<float, Wrap>;
    default: return nullptr;
    }
}

// Releases whole-image locks in reverse order, also when leaving by an exception.
class WholeLocks
{
public:
    WholeLocks() = default;
    WholeLocks(const WholeLocks &) = delete;
    WholeLocks &operator=(const WholeLocks &) = delete;
    ~WholeLocks()
    {
        try {
            release();
        } catch (...) {
        }
    }
    ZImage *lock(ZImageCached *image, bool write)
    {
        ZImage *view = image->Lock(write);
        m_locked.append(image);
        return view;
    }
    void release()
    {
        while (!m_locked.isEmpty())
            m_locked.takeLast()->Unlock();
    }

private:
    QVector<ZImageCached *> m_locked;
};

// ---- cost map ---------------------------------------------------------------

// Discrete Laplacian of Gaussian, rows dy and columns dx from -4 to 4.
constexpr float kEdgeKernel[9][9] = {
    {0, 1, 1, 2, 2, 2, 1, 1, 0},       {1, 2, 4, 5, 5, 5, 4, 2, 1},       {1, 4, 5, 3, 0, 3, 5, 4, 1},
    {2, 5, 3, -12, -24, -12, 3, 5, 2}, {2, 5, 0, -24, -40, -24, 0, 5, 2}, {2, 5, 3, -12, -24, -12, 3, 5, 2},
    {1, 4, 5, 3, 0, 3, 5, 4, 1},       {1, 2, 4, 5, 5, 5, 4, 2, 1},       {0, 1, 1, 2, 2, 2, 1, 1, 0}};

constexpr float kEdgeThreshold = 10.0f;

// a[x] += float(c * l[x]) for x < n: the kernel response of a line, one
// kernel entry at a time (processors without AVX2).
inline void addScaledLine(float *a, const double *l, double c, int n)
{
#pragma omp simd
    for (int x = 0; x < n; ++x)
        a[x] += float(c * l[x]);
}

// The kernel entries that are not zero, in the order the response adds them
// (lines dy, then columns dx, from -4 to 4).
struct EdgeTap
{
    ptrdiff_t dy;
    int dx;
    double c;
};

const std::vector<EdgeTap> &edgeTaps()
{
    static const std::vector<EdgeTap> taps = [] {
        std::vector<EdgeTap> all;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                if (kEdgeKernel[dy + 4][dx + 4] != 0.0f)
                    all.push_back({dy, dx, double(kEdgeKernel[dy + 4][dx + 4])});
        return all;
    }();
    return taps;
}

// The response of columns 4 .. w - 5 of a line whose whole window lies
// inside (lum: its first luminance, lines `stride` apart) into acc: per
// column the sum of float(c x l) over the taps in order, starting from 0, as
// the line-at-once accumulation gives it, but with 16 columns summed in
// registers at a time.
__attribute__((target("avx2"))) void lineResponseAvx2(float *acc, const double *lum, ptrdiff_t stride, int w)
{
    const std::vector<EdgeTap> &taps = edgeTaps();
    const int n = int(taps.size());
    ptrdiff_t offsets[81];
    double weights[81];
    for (int i = 0; i < n; ++i) {
        offsets[i] = taps[size_t(i)].dy * stride + taps[size_t(i)].dx;
        weights[i] = taps[size_t(i)].c;
    }
    int x = 4;
    for (; x + 16 <= w - 4; x += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        const double *base = lum + x;
        for (int i = 0; i < n; ++i) {
            const double *l = base + offsets[i];
            const __m256d c = _mm256_set1_pd(weights[i]);
            s0 = _mm_add_ps(s0, _mm256_cvtpd_ps(_mm256_mul_pd(c, _mm256_loadu_pd(l))));
            s1 = _mm_add_ps(s1, _mm256_cvtpd_ps(_mm256_mul_pd(c, _mm256_loadu_pd(l + 4))));
            s2 = _mm_add_ps(s2, _mm256_cvtpd_ps(_mm256_mul_pd(c, _mm256_loadu_pd(l + 8))));
            s3 = _mm_add_ps(s3, _mm256_cvtpd_ps(_mm256_mul_pd(c, _mm256_loadu_pd(l + 12))));
        }
        _mm_storeu_ps(acc + x, s0);
        _mm_storeu_ps(acc + x + 4, s1);
        _mm_storeu_ps(acc + x + 8, s2);
        _mm_storeu_ps(acc + x + 12, s3);
    }
    for (; x < w - 4; ++x) {
        float s = 0.0f;
        for (int i = 0; i < n; ++i)
            s += float(weights[i] * lum[offsets[i] + x]);
        acc[x] = s;
    }
}

template <class T> inline bool centreTested(T alpha)
{
    if constexpr (std::is_floating_point_v<T>)
        return alpha > 0.0f;
    else
        return alpha != 0;
}

} // namespace

StitchingCut::StitchingCut(QVector<RenderPatch *> *patches_, int wrapWidth_, float scale_, int splitMax_,
                           std::atomic<bool> *abortFlag_, QMutex *pauseLock_)
    : ZICRenderAlgorithm(abortFlag_, pauseLock_), patches(patches_), distanceLimit(std::max(10.0f, 200.0f * scale_)),
      wrapWidth(wrapWidth_), splitMax(splitMax_), scale(scale_)
{
    neighbourOffsets << QPoint(1, 0) << QPoint(0, 1) << QPoint(-1, 0) << QPoint(0, -1);
    neighbourOffsetCount = neighbourOffsets.size();
}

StitchingCut::~StitchingCut()
{
    for (ZImageCached *m : masks)
        delete m;
    for (ZImageCached *m : costMaps)
        delete m;
}

int StitchingCut::steps()
{
    const int n = patches ? patches->size() : 0;
    return (passes + 1) * n + 1;
}

void StitchingCut::run()
{
    if (!patches || patches->isEmpty())
        return;
    switch (patches->first()->image->bitsPerComponent()) {
    case 8:
        maxValue = 255;
        minimize<uint8_t>(patches);
        break;
    case 16:
        maxValue = 65535;
        minimize<uint16_t>(patches);
        break;
    case 32:
        maxValue = 1;
        minimize<float>(patches);
        break;
    default: break;
    }
}

void StitchingCut::chooseAccessors(int bitsPerComponent)
{
    if (wrapWidth != 0) {
        pixelUnavailable = unavailableFor<true>(bitsPerComponent);
        pixelPointer = &pixelPointerT<true>;
        maskValue = &maskValueT<true>;
        costValue = &costValueT<true>;
        setMaskValue = &setMaskValueT<true>;
    } else {
        pixelUnavailable = unavailableFor<false>(bitsPerComponent);
        pixelPointer = &pixelPointerT<false>;
        maskValue = &maskValueT<false>;
        costValue = &costValueT<false>;
        setMaskValue = &setMaskValueT<false>;
    }
}

namespace {

// The owner search below with mask value accessor Value, called directly.
template <class Value> void ownerSearch(StitchingCut *s, int *patch, QPoint *point, Value &&maskValue)
{
    if (maskValue(s, patch, point) == 255)
        return;
    for (int l : s->neighbours[*patch]) {
        if (maskValue(s, &l, point) != 0) {
            *patch = l;
            return;
        }
    }
    *patch = -1;
}

} // namespace

void StitchingCut::ownerAt(int *patch, QPoint *point)
{
    // The cut's own accessors are called directly, so that they inline.
    if (maskValue == &maskValueT<true>)
        ownerSearch(this, patch, point, maskValueT<true>);
    else if (maskValue == &maskValueT<false>)
        ownerSearch(this, patch, point, maskValueT<false>);
    else
        ownerSearch(this, patch, point, maskValue);
}

template <class T> void StitchingCut::minimize(QVector<RenderPatch *> *list)
{
    chooseAccessors(int(sizeof(T) == 4 ? 32 : 8 * sizeof(T)));
    for (RenderPatch *p : *list) {
        ZImageCached *im = p->scaled;
        addPatch(im, p->scaledX, p->scaledX + im->width() - 1, p->scaledY, p->scaledY + im->height() - 1);
        preferences.append(p->resolution);
    }
    if constexpr (std::is_floating_point_v<T>)
        logColours<T>(false);
    if (splitMax >= 2)
        minimizeMT();
    else
        minimize();
    if constexpr (std::is_floating_point_v<T>)
        logColours<T>(true);
    if (!StepProgress())
        return;
    for (int i = 0; i < list->size(); ++i) {
        handOver(i, (*list)[i]);
        if (!StepProgress())
            return;
    }
}

template void StitchingCut::minimize<uint8_t>(QVector<RenderPatch *> *);
template void StitchingCut::minimize<uint16_t>(QVector<RenderPatch *> *);
template void StitchingCut::minimize<float>(QVector<RenderPatch *> *);

// Colours of every working image to their logarithm (inverse: back by exp);
// alpha is left alone.
template <class T> void StitchingCut::logColours(bool inverse)
{
    for (ZImageCached *im : images) {
        ZImageCachedWholeLock lock(*im, true);
        ZImage *view = lock.bitmap();
        const int w = im->width();
        const int h = im->height();
        ZOmpExceptionTrap trap("StitchingCut::minimize");
#pragma omp parallel for schedule(static) num_threads(ZOmp::logicalThreads())
        for (int y = 0; y < h; ++y) {
            trap.run([&] {
                T *px = reinterpret_cast<T *>(view->Data() + ptrdiff_t(y) * view->BytesPerLine());
                for (int x = 0; x < 4 * w; x += 4)
                    for (int c = 0; c < 3; ++c) {
                        T &v = px[x + c];
                        if (inverse) {
                            v = std::exp(v);
                        } else {
                            if (double(v) < 1e-5)
                                v = 1e-5f;
                            v = std::log(v);
                        }
                    }
            });
        }
        trap.rethrow();
        lock.unlock();
    }
}

namespace {

// Capacity of a choice that is ruled out.
constexpr float kExcluded = 100000.0f;

// Locks what one move reads and writes: the patch's working image, seam mask
// (for writing) and cost map, then the same of each neighbour in list order.
void lockMove(StitchingCut &s, WholeLocks &locks, int alpha)
{
    auto lockPatch = [&s, &locks](int k) {
        locks.lock(s.images[k], false);
        locks.lock(s.masks[k], true);
        locks.lock(s.costMaps[k], false);
    };
    lockPatch(alpha);
    for (int k : qAsConst(s.neighbours[alpha]))
        lockPatch(k);
}

// The grid of one move: the patch's rectangle grown by one pixel on every
// side. Cell (c, t) is the working pixel (left - 1 + c, top - 1 + t); when the
// patch spans the whole wrap, columns width - 2 and width - 1 are the pixels
// of columns 0 and 1.
struct MoveGrid
{
    MoveGrid(const StitchingCut &s, int alpha)
    {
        const QRect &rect = s.rects[alpha];
        left = rect.left();
        top = rect.top();
        width = rect.right() - rect.left() + 3;
        height = rect.bottom() - rect.top() + 3;
        wraps = s.wrapWidth != 0 && rect.right() - rect.left() + 1 == s.wrapWidth;
        dataScale = float(width + height) / float(width * height);
    }
    QPoint pixel(int c, int t) const { return QPoint(left - 1 + c, top - 1 + t); }

    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool wraps = false;
    float dataScale = 0.0f;
};

// Sum of the absolute differences of the first three components.
template <class T> __attribute__((always_inline)) inline float colourDistance(const T *a, const T *b)
{
    if constexpr (std::is_floating_point_v<T>) {
        return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
    } else {
        const int d =
            std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
        return float(d);
    }
}

// Graph changes of one grid row, recorded without the graph and applied in
// one go (under the graph lock when threads share the graph).
class GraphBatch
{
public:
    // With a graph, the changes go straight to it (a single thread, whose
    // rows come in order anyway).
    explicit GraphBatch(MaxFlowGraph *direct = nullptr) : m_direct(direct) {}
    void terminal(int i, float source, float sink)
    {
        if (m_direct)
            m_direct->addTerminalWeights(i, source, sink);
        else
            m_ops.push_back({i, -1, source, sink});
    }
    void edge(int i, int j, float cap, float revCap)
    {
        if (m_direct)
            m_direct->addEdge(i, j, cap, revCap);
        else
            m_ops.push_back({i, j, cap, revCap});
    }
    void applyTo(MaxFlowGraph &graph)
    {
        for (const Op &op : m_ops) {
            if (op.j < 0)
                graph.addTerminalWeights(op.i, op.a, op.b);
            else
                graph.addEdge(op.i, op.j, op.a, op.b);
        }
        m_ops.clear();
    }
    // Forgets the changes recorded so far (those of a row that failed).
    void discard() { m_ops.clear(); }

private:
    struct Op
    {
        int i, j;
        float a, b;
    };
    MaxFlowGraph *m_direct;
    std::vector<Op> m_ops;
};

// A cell that gets a node: its column and its two data costs.
struct NodeCell
{
    int column;
    float toAlpha;
    float stay;
};

// The cells of grid row t that a neighbour of alpha owns, with their data
// costs from `dataCost(patch, unavailable)`; the owner of every cell of the
// row (alpha, one of its neighbours or -1) goes to `owners`, which the later
// stages of the move read instead of searching the masks again.
template <class Cost>
void nodeCells(StitchingCut &s, const MoveGrid &g, int alpha, int t, const Cost &dataCost, std::vector<NodeCell> &cells,
               int *owners)
{
    cells.clear();
    auto unavailable = [&s](int l, QPoint p) { return s.pixelUnavailable(&s, &l, &p); };
    for (int c = 0; c < g.width; ++c) {
        QPoint p = g.pixel(c, t);
        int owner = alpha;
        s.ownerAt(&owner, &p);
        owners[c] = owner;
        if (owner < 0 || owner == alpha)
            continue;
        cells.push_back({c, dataCost(alpha, unavailable(alpha, p)), dataCost(owner, unavailable(owner, p))});
    }
}

// Nodes for the cells of one row (entries of the others stay -1), in column
// order: the two wrapped columns take the nodes of columns 0 and 1, which
// then carry the data costs of both pixels. Data costs are weighed by f.
void addRowNodes(MaxFlowGraph &graph, const MoveGrid &g, const std::vector<NodeCell> &cells, int *row, float f)
{
    for (const NodeCell &cell : cells) {
        const int c = cell.column;
        const int node = g.wraps && c >= g.width - 2 ? row[c - g.width + 2] : graph.addNodes(1);
        row[c] = node;
        if (node >= 0 && node < graph.nodeCount())
            graph.addTerminalWeights(node, f * cell.toAlpha, f * cell.stay);
    }
}

// Whether the cut uses the accessors it chooses for itself.
template <class T, bool Wrap> bool ownAccessors(const StitchingCut &s)
{
    using Unavailable = StitchingCut::UnavailableSlot;
    const Unavailable own = &pixelUnavailableT<T, Wrap>;
    return s.pixelUnavailable == own && s.pixelPointer == &pixelPointerT<Wrap> && s.costValue == &costValueT<Wrap>;
}

template <class T> bool ownAccessors(const StitchingCut &s)
{
    return s.wrapWidth != 0 ? ownAccessors<T, true>(s) : ownAccessors<T, false>(s);
}

// Whether the cut reads the masks through the accessor it chooses for itself.
inline bool ownMasks(const StitchingCut &s)
{
    return s.maskValue == (s.wrapWidth != 0 ? &maskValueT<true> : &maskValueT<false>);
}

// A patch at a point: where it holds the point and whether it is unavailable there.
struct Side
{
    Resolved at;
    bool out = true;
};

template <class T, bool Wrap> inline Side sideOf(const StitchingCut &s, int k, const QPoint &p)
{
    Side side;
    side.at = resolved<Wrap>(&s, k, p);
    side.out = unavailableAt<T, Wrap>(&s, k, p, side.at);
    return side;
}

// The colour term of the seam cost from the colours of a and b at p (pa, pb)
// and at q (qa, qb). It depends on the two patches and the two points alone,
// not on their order: each distance is symmetric and the sum commutes.
template <class T>
__attribute__((always_inline)) inline float seamColour(const StitchingCut &s, const T *pa, const T *pb, const T *qa,
                                                       const T *qb)
{
    const float range = float(3 * s.maxValue);
    float colour = 0.5f * (colourDistance(pa, pb) / range + colourDistance(qa, qb) / range) - 0.05f;
    if (colour < 0.001f)
        colour = 0.001f;
    return colour;
}

// The seam cost from that colour term and the two cost-map values.
__attribute__((always_inline)) inline float seamCostOf(const StitchingCut &s, float colour, float ma, float mb)
{
    const float structure = (2.0f - ma - mb) * 0.5f * s.structureWeight / 15.0f;
    return colour * s.colorWeight + structure;
}

// The seam cost from the colours of a and b at p (pa, pb) and at q (qa, qb)
// and the cost-map values of a at p and of b at q, each divided by the
// distance limit.
template <class T>
__attribute__((always_inline)) inline float seamCost(const StitchingCut &s, const T *pa, const T *pb, const T *qa,
                                                     const T *qb, float ma, float mb)
{
    return seamCostOf(s, seamColour(s, pa, pb, qa, qb), ma, mb);
}

// The edge cost below from the four sides it reads: a at p and q, b at p and q.
template <class T>
float edgeCostOfSides(const StitchingCut &s, int a, int b, const Side &ap, const Side &bq, const Side &aq,
                      const Side &bp)
{
    if (a == b)
        return 0.0f;
    if (ap.out && bq.out)
        return 0.0f;
    if (ap.out || bq.out || aq.out || bp.out)
        return kExcluded;
    const T *pa = reinterpret_cast<const T *>(at(s.imageViews[a], ap.at.col, ap.at.row));
    const T *pb = reinterpret_cast<const T *>(at(s.imageViews[b], bp.at.col, bp.at.row));
    const T *qa = reinterpret_cast<const T *>(at(s.imageViews[a], aq.at.col, aq.at.row));
    const T *qb = reinterpret_cast<const T *>(at(s.imageViews[b], bq.at.col, bq.at.row));
    const float ma = float(*at(s.costMapViews[a], ap.at.col, ap.at.row)) / s.distanceLimit;
    const float mb = float(*at(s.costMapViews[b], bq.at.col, bq.at.row)) / s.distanceLimit;
    return seamCost(s, pa, pb, qa, qb, ma, mb);
}

// The edge cost below with the accessors this cut chooses for itself, each
// (patch, point) resolved once instead of once per accessor call.
template <class T, bool Wrap>
float edgeCostResolved(const StitchingCut &s, int a, int b, const QPoint &p, const QPoint &q)
{
    return edgeCostOfSides<T>(s, a, b, sideOf<T, Wrap>(s, a, p), sideOf<T, Wrap>(s, b, q), sideOf<T, Wrap>(s, a, q),
                              sideOf<T, Wrap>(s, b, p));
}

// The sides of alpha and of each of its neighbours at the cells of three
// consecutive grid rows, so that the node and seam costs of a row read them
// instead of resolving every (patch, point) again for each of the pairs that
// meet there. Rows are kept in a ring of three: walking down the grid row by
// row resolves each row once, and only over the columns and the patches
// asked for. The slots of one cell lie together (alpha first, then its
// neighbours in list order). One instance per thread.
//
// A patch holds the cells of a row along at most three runs of columns, one
// for each panorama position the accessors try (the pixel, then shifted by
// +wrapWidth and by -wrapWidth). The cache serves only patches whose runs
// cannot overlap (edges in order, no wider than the wrap): `usable` tells.
template <class T> class SideRows
{
public:
    // A patch at a cell: whether it is unavailable there, and else its colour
    // and its cost-map value divided by the distance limit.
    struct Cell
    {
        const T *pixel = nullptr;
        float edge = 0.0f;
        bool out = true;
    };

    // The seam costs of one pair of cells, p at (c, t) and q at (cq, tq), for
    // either order of the two points.
    class Pair
    {
    public:
        Pair(const SideRows &rows, const QPoint &p, const Cell *atP, const Cell *atQ)
            : m_rows(rows), m_p(p), m_atP(atP), m_atQ(atQ)
        {
        }
        // The seam cost of StitchingCut::edgeCost. The colour term of the
        // last two patches is kept: the terms of a pair ask for the same two
        // patches in both orders and from both points.
        __attribute__((always_inline)) float cost(int a, int b, const QPoint &p, const QPoint &) const
        {
            if (a == b)
                return 0.0f;
            return slotCost(m_rows.slot(a), m_rows.slot(b), p);
        }
        // The same for the patches in slots sa and sb (different patches
        // have different slots).
        __attribute__((always_inline)) float slotCost(int sa, int sb, const QPoint &p) const
        {
            if (sa == sb)
                return 0.0f;
            const bool forward = p == m_p;
            const Cell *atp = forward ? m_atP : m_atQ;
            const Cell *atq = forward ? m_atQ : m_atP;
            const Cell &ap = atp[sa], &bq = atq[sb], &aq = atq[sa], &bp = atp[sb];
            if (ap.out && bq.out)
                return 0.0f;
            if (ap.out || bq.out || aq.out || bp.out)
                return kExcluded;
            const int low = std::min(sa, sb), high = std::max(sa, sb);
            if (low != m_low || high != m_high) {
                m_low = low;
                m_high = high;
                m_colour = seamColour(m_rows.m_s, ap.pixel, bp.pixel, aq.pixel, bq.pixel);
            }
            return seamCostOf(m_rows.m_s, m_colour, ap.edge, bq.edge);
        }

    private:
        const SideRows &m_rows;
        QPoint m_p;
        const Cell *m_atP;
        const Cell *m_atQ;
        mutable int m_low = -1;
        mutable int m_high = -1;
        mutable float m_colour = 0.0f;
    };

    SideRows(const StitchingCut &s, const MoveGrid &g, int alpha) : m_s(s), m_g(g)
    {
        m_slotOf.assign(size_t(s.patchCount), -1);
        m_patches.push_back(alpha);
        for (int k : s.neighbours[alpha])
            if (m_slotOf[size_t(k)] < 0 && k != alpha)
                m_patches.push_back(k);
        for (size_t slot = 0; slot < m_patches.size(); ++slot)
            m_slotOf[size_t(m_patches[slot])] = int(slot);
        m_slots = m_patches.size();
        for (int k = 0; k < 3; ++k) {
            m_rows[k].resize(m_slots * size_t(g.width));
            m_filled[k].resize(m_slots);
        }
        m_seen.assign(m_slots, 0);
        m_unavailable.resize(m_slots * size_t(g.width));
    }

    // Whether the patches of a move, alpha and its neighbours, can use the cache.
    static bool usable(const StitchingCut &s, int alpha)
    {
        auto plain = [&s](int k) {
            const QRect &r = s.rects[k];
            return r.right() >= r.left() - 1 && r.bottom() >= r.top() - 1
                && (s.wrapWidth == 0 || r.right() - r.left() + 1 <= s.wrapWidth);
        };
        if (!plain(alpha))
            return false;
        for (int k : s.neighbours[alpha])
            if (!plain(k))
                return false;
        return true;
    }

    // The owner of every cell of row t as StitchingCut::ownerAt finds it:
    // alpha where its mask is 255, else the first neighbour in list order
    // whose mask is not 0 there, else -1.
    void owners(int t, int *owner) const
    {
        std::fill_n(owner, m_g.width, -1);
        const QVector<int> &near = m_s.neighbours[m_patches[0]];
        for (int i = near.size() - 1; i >= 0; --i) {
            const int k = near[i];
            const ZImage *mask = m_s.maskViews[k];
            forRuns(k, t, 0, m_g.width - 1, [&](int first, int last, int offset, int line) {
                const uint8_t *m = at(mask, 0, line);
                for (int c = first; c <= last; ++c)
                    if (m[c + offset] != 0)
                        owner[c] = k;
            });
        }
        const int alpha = m_patches[0];
        const ZImage *mask = m_s.maskViews[alpha];
        forRuns(alpha, t, 0, m_g.width - 1, [&](int first, int last, int offset, int line) {
            const uint8_t *m = at(mask, 0, line);
            for (int c = first; c <= last; ++c)
                if (m[c + offset] == 255)
                    owner[c] = alpha;
        });
    }

    // Makes the cells from .. to of rows t - 1 .. t + 1 (those inside the
    // grid) available for alpha and for every patch that `owner(c, t)` names
    // there.
    template <class Owner> void centre(int t, int from, int to, const Owner &owner)
    {
        from = std::max(from, 0);
        to = std::min(to, m_g.width - 1);
        if (from > to)
            return;
        const int top = std::max(0, t - 1), bottom = std::min(m_g.height - 1, t + 1);
        std::fill(m_seen.begin(), m_seen.end(), uint8_t(0));
        m_seen[0] = 1;
        for (int r = top; r <= bottom; ++r)
            for (int c = from; c <= to; ++c) {
                const int k = owner(c, r);
                if (k >= 0)
                    m_seen[size_t(m_slotOf[size_t(k)])] = 1;
            }
        for (size_t slot = 0; slot < m_slots; ++slot)
            if (m_seen[slot])
                for (int r = top; r <= bottom; ++r)
                    fill(r, slot, from, to);
    }

    // Makes the cells from .. to of row t available for the patch in slot.
    void fill(int t, size_t slot, int from, int to)
    {
        Filled &done = m_filled[t % 3][slot];
        if (done.row != t) {
            done = {t, from, to};
            fillColumns(t, slot, from, to);
            return;
        }
        if (from < done.from)
            fillColumns(t, slot, from, done.from - 1);
        if (to > done.to)
            fillColumns(t, slot, done.to + 1, to);
        done.from = std::min(done.from, from);
        done.to = std::max(done.to, to);
    }

    // The slots of cell (c, t), of a row made available.
    const Cell *cells(int c, int t) const { return m_rows[t % 3].data() + size_t(c) * m_slots; }
    // The slots of cell 0 of row t; those of cell c follow c x slotCount() later.
    const Cell *rowCells(int t) const { return m_rows[t % 3].data(); }
    size_t slotCount() const { return m_slots; }
    const StitchingCut &cut() const { return m_s; }

    // Whether alpha and each patch that `owners` names in columns from .. to
    // of row t are unavailable at those cells, as sideOf finds it; read with
    // unavailable(). Other slots are left as they were.
    template <bool Wrap> void markUnavailable(int t, int from, int to, const int *owners)
    {
        std::fill(m_seen.begin(), m_seen.end(), uint8_t(0));
        m_seen[0] = 1;
        for (int c = from; c <= to; ++c)
            if (owners[c] >= 0)
                m_seen[size_t(m_slotOf[size_t(owners[c])])] = 1;
        const bool points = !m_s.points.isEmpty();
        for (size_t slot = 0; slot < m_slots; ++slot) {
            if (!m_seen[slot])
                continue;
            uint8_t *out = m_unavailable.data() + slot * size_t(m_g.width);
            std::fill(out + from, out + to + 1, uint8_t(1));
            const int k = m_patches[slot];
            const ZImage *image = m_s.imageViews[k];
            forRuns(k, t, from, to, [&](int first, int last, int offset, int line) {
                for (int c = first; c <= last; ++c)
                    out[c] = transparent<T>(at(image, c + offset, line))
                        || (points && keptAwayBySeamPoint<Wrap>(&m_s, k, m_g.pixel(c, t)));
            });
        }
    }
    bool unavailable(int k, int c) const
    {
        return m_unavailable[size_t(m_slotOf[size_t(k)]) * size_t(m_g.width) + size_t(c)] != 0;
    }
    int slot(int k) const { return m_slotOf[size_t(k)]; }

    Pair pair(const QPoint &p, int c, int t, int cq, int tq) const
    {
        return Pair(*this, p, cells(c, t), cells(cq, tq));
    }

private:
    // The columns filled in the row a ring entry holds: from the first to
    // the last asked for, a gap between two requests filled as well.
    struct Filled
    {
        int row = -1;
        int from = 0;
        int to = -1;
    };

    // f(first, last, offset, line) for each run of the cells from .. to of
    // row t that patch k holds: cell c is its column c + offset on its line.
    template <class F> void forRuns(int k, int t, int from, int to, const F &f) const
    {
        const QRect &r = m_s.rects[k];
        const int y = m_g.top - 1 + t;
        if (y < r.top() || y > r.bottom())
            return;
        const int shifts[3] = {0, m_s.wrapWidth, -m_s.wrapWidth};
        for (int i = 0; i < (m_s.wrapWidth != 0 ? 3 : 1); ++i) {
            // Cell c is panorama column left - 1 + c, shifted.
            const int offset = m_g.left - 1 + shifts[i] - r.left();
            const int first = std::max(from, -offset);
            const int last = std::min(to, r.right() - r.left() - offset);
            if (first <= last)
                f(first, last, offset, y - r.top());
        }
    }

    void fillColumns(int t, size_t slot, int from, int to)
    {
        if (m_s.wrapWidth != 0)
            fillColumns<true>(t, slot, from, to);
        else
            fillColumns<false>(t, slot, from, to);
    }

    template <bool Wrap> void fillColumns(int t, size_t slot, int from, int to)
    {
        Cell *row = m_rows[t % 3].data() + slot;
        for (int c = from; c <= to; ++c)
            row[size_t(c) * m_slots].out = true;
        const int k = m_patches[slot];
        const ZImage *image = m_s.imageViews[k];
        const ZImage *costs = m_s.costMapViews[k];
        const bool points = !m_s.points.isEmpty();
        forRuns(k, t, from, to, [&](int first, int last, int offset, int line) {
            for (int c = first; c <= last; ++c) {
                Cell &cell = row[size_t(c) * m_slots];
                const uint8_t *pixel = at(image, c + offset, line);
                cell.out = transparent<T>(pixel) || (points && keptAwayBySeamPoint<Wrap>(&m_s, k, m_g.pixel(c, t)));
                if (cell.out)
                    continue;
                cell.pixel = reinterpret_cast<const T *>(pixel);
                cell.edge = float(*at(costs, c + offset, line)) / m_s.distanceLimit;
            }
        });
    }

    const StitchingCut &m_s;
    const MoveGrid &m_g;
    std::vector<int> m_patches;
    std::vector<int> m_slotOf;
    size_t m_slots = 0;
    std::vector<Cell> m_rows[3];
    std::vector<Filled> m_filled[3];
    std::vector<uint8_t> m_seen;
    std::vector<uint8_t> m_unavailable;
};

// The seam cost for a pair of points through the accessors the cut has.
template <class T> struct AccessorCost
{
    StitchingCut &s;
    float cost(int a, int b, const QPoint &p, const QPoint &q) const { return s.edgeCostT<T>(a, b, p, q); }
};

// The same from the row cache's owners; the availability of alpha and of
// the owners is read along the patches' runs of the row, between its first
// and its last node cell only.
template <class T, bool Wrap, class Cost>
void nodeCells(const StitchingCut &s, SideRows<T> &rows, const MoveGrid &g, int alpha, int t, const Cost &dataCost,
               std::vector<NodeCell> &cells, int *owners)
{
    cells.clear();
    rows.owners(t, owners);
    int from = g.width, to = -1;
    for (int c = 0; c < g.width; ++c)
        if (owners[c] >= 0 && owners[c] != alpha) {
            from = std::min(from, c);
            to = c;
        }
    if (from > to)
        return;
    rows.template markUnavailable<Wrap>(t, from, to, owners);
    for (int c = from; c <= to; ++c) {
        const int owner = owners[c];
        if (owner < 0 || owner == alpha)
            continue;
        cells.push_back({c, dataCost(alpha, rows.unavailable(alpha, c)), dataCost(owner, rows.unavailable(owner, c))});
    }
}

template <class T, class Cost>
void nodeCells(const StitchingCut &s, SideRows<T> &rows, const MoveGrid &g, int alpha, int t, const Cost &dataCost,
               std::vector<NodeCell> &cells, int *owners)
{
    if (s.wrapWidth != 0)
        nodeCells<T, true>(s, rows, g, alpha, t, dataCost, cells, owners);
    else
        nodeCells<T, false>(s, rows, g, alpha, t, dataCost, cells, owners);
}

// The columns of the first and the last cell of a row that got a node
// (none: first > last), so that the seam terms of a row can skip the cells
// that neither have a node nor touch one.
struct NodeSpan
{
    int first = std::numeric_limits<int>::max();
    int last = -1;
    void take(const std::vector<NodeCell> &cells)
    {
        first = cells.empty() ? std::numeric_limits<int>::max() : cells.front().column;
        last = cells.empty() ? -1 : cells.back().column;
    }
};

// Runs f with the seam costs of the pairs from the cells from .. to of grid
// row t: f receives `costsFor(p, c, t, cq, tq)`, the costs of the pair of
// cells (c, t) and (cq, tq) with p the point of the first. They come from
// the row cache when there is one (the cut's own accessors), else through
// the accessors.
template <class T, class Owner, class F>
void withRowCosts(StitchingCut &s, SideRows<T> *sides, int t, int from, int to, const Owner &ownerOf, const F &f)
{
    if (sides) {
        sides->centre(t, from - 1, to + 1, ownerOf);
        f([sides](const QPoint &p, int c, int ct, int cq, int tq) { return sides->pair(p, c, ct, cq, tq); });
    } else {
        f([&s](const QPoint &, int, int, int, int) { return AccessorCost<T>{s}; });
    }
}

// The cells of grid row t whose pairs can get seam terms: those with a node
// or next to one, from the node spans of the rows t - 1 .. t + 1 (a row that
// `rowUsable` refuses counts as empty), within the interior columns. None:
// from > to.
template <class Span, class RowUsable>
void pairColumns(const MoveGrid &g, int t, const Span &spanOf, const RowUsable &rowUsable, int &from, int &to)
{
    int first = std::numeric_limits<int>::max(), last = -1;
    for (int r = t - 1; r <= t + 1; ++r) {
        if (r != t && !rowUsable(r))
            continue;
        const NodeSpan &span = spanOf(r);
        first = std::min(first, span.first);
        last = std::max(last, span.last);
    }
    from = first > last ? 1 : std::max(1, first - 1);
    to = first > last ? 0 : std::min(g.width - 2, last + 1);
}

// Seam terms of the pair (p, q), p owned by op with node d (-1 when alpha
// owns it), q owned by oq with node n: staying together costs min(S, I + J),
// p staying and q going to alpha J, p going and q staying I, both going 0.
// fp and fq weigh the terms of a node, fe those of the arcs (halves on rows
// that two graphs share). The terminal terms go to `out`; the result holds
// the capacities of the arc pair between d and n, when both have nodes.
struct PairArcs
{
    bool present = false;
    float forward = 0.0f;  // d to n
    float backward = 0.0f; // n to d
};

template <class Costs>
__attribute__((always_inline)) inline PairArcs pairTerms(const Costs &costs, GraphBatch &out, int alpha, int op, int oq,
                                                         int d, int n, const QPoint &p, const QPoint &q, float fp,
                                                         float fq, float fe)
{
    if (d < 0 && n < 0)
        return {};
    if (d < 0) {
        out.terminal(n, 0.0f, fq * costs.cost(alpha, oq, p, q));
        return {};
    }
    if (n < 0) {
        out.terminal(d, 0.0f, fp * costs.cost(op, alpha, p, q));
        return {};
    }
    const float I = costs.cost(alpha, oq, p, q);
    const float J = costs.cost(op, alpha, p, q);
    const float S = costs.cost(op, oq, p, q);
    const float O = std::min(I + J, S);
    out.terminal(d, 0.0f, O);
    const float P = J - O;
    if (P < 0.0f) {
        out.terminal(d, 0.0f, fp * P);
        out.terminal(n, 0.0f, -(fq * P));
        return {true, 0.0f, fe * std::max(0.0f, I + P)};
    }
    return {true, fe * P, fe * I};
}

template <class Costs>
void addPairTerms(const Costs &costs, GraphBatch &out, int alpha, int op, int oq, int d, int n, const QPoint &p,
                  const QPoint &q, float fp = 1.0f, float fq = 1.0f, float fe = 1.0f)
{
    const PairArcs arcs = pairTerms(costs, out, alpha, op, oq, d, n, p, q, fp, fq, fe);
    if (arcs.present)
        out.edge(d, n, arcs.forward, arcs.backward);
}

// The terms of a pair of two interior cells as seen from p and then from q,
// as the cut counts such a pair twice; the two arc pairs between their nodes
// become one with the summed capacities.
template <class Costs>
void addPairTermsBothWays(const Costs &costs, GraphBatch &out, int alpha, int op, int oq, int d, int n, const QPoint &p,
                          const QPoint &q)
{
    const PairArcs there = pairTerms(costs, out, alpha, op, oq, d, n, p, q, 1.0f, 1.0f, 1.0f);
    const PairArcs back = pairTerms(costs, out, alpha, oq, op, n, d, q, p, 1.0f, 1.0f, 1.0f);
    if (there.present)
        out.edge(d, n, there.forward + back.backward, there.backward + back.forward);
}

// The seam costs of a pair of cells from the row cache, for patches given
// by their cache slots.
template <class T> struct SlotCosts
{
    typename SideRows<T>::Pair pair;
    __attribute__((always_inline)) float cost(int sa, int sb, const QPoint &p, const QPoint &) const
    {
        return pair.slotCost(sa, sb, p);
    }
};

// The seam costs of a pair of cells p and q that alpha (slot 0) and one other
// patch (slot so) meet at, the only two patches the terms of an interior pair
// owned by one neighbour ask for: worked out at once for both patch orders
// and both points, the four cells read once. They are the costs Pair gives.
template <class T> class QuadCosts
{
public:
    using Cell = typename SideRows<T>::Cell;
    QuadCosts(const StitchingCut &s, const QPoint &p, const Cell *atP, const Cell *atQ, int so) : m_p(p)
    {
        const Cell &ap = atP[0], &op = atP[so], &aq = atQ[0], &oq = atQ[so];
        if (!ap.out && !op.out && !aq.out && !oq.out) {
            const float colour = seamColour(s, ap.pixel, op.pixel, aq.pixel, oq.pixel);
            m_alphaP = seamCostOf(s, colour, ap.edge, oq.edge);
            m_otherP = seamCostOf(s, colour, op.edge, aq.edge);
            m_alphaQ = seamCostOf(s, colour, aq.edge, op.edge);
            m_otherQ = seamCostOf(s, colour, oq.edge, ap.edge);
        } else {
            // One of the four is unavailable: a cost is 0 when its first
            // patch lacks its point and its second patch the other, else
            // excluded.
            auto partial = [](const Cell &first, const Cell &second) {
                return first.out && second.out ? 0.0f : kExcluded;
            };
            m_alphaP = partial(ap, oq);
            m_otherP = partial(op, aq);
            m_alphaQ = partial(aq, op);
            m_otherQ = partial(oq, ap);
        }
    }
    // The cost of patch slot sa keeping the cell at `at` (p or q) against
    // patch slot sb keeping the other: staying together costs nothing.
    __attribute__((always_inline)) float cost(int sa, int sb, const QPoint &at, const QPoint &) const
    {
        if (sa == sb)
            return 0.0f;
        const bool alphaFirst = sa == 0;
        return at == m_p ? (alphaFirst ? m_alphaP : m_otherP) : (alphaFirst ? m_alphaQ : m_otherQ);
    }

private:
    QPoint m_p;
    float m_alphaP = 0.0f, m_otherP = 0.0f, m_alphaQ = 0.0f, m_otherQ = 0.0f;
};

// Whether the neighbour offsets are the four the cut starts with, in order.
inline bool standardOffsets(const StitchingCut &s)
{
    return s.neighbourOffsetCount == 4 && s.neighbourOffsets == QVector<QPoint>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
}

// The seam terms of interior grid row t, cells from .. to, from the row
// cache: the terms rowPairs and the pair terms give for every row usable,
// in the same order, with the rows t - 1 .. t + 1 of the owner and node
// maps (grid width apart) and of the cache read through plain pointers, and
// with patches named by their cache slots (alpha's is 0). Needs the
// standard offsets.
template <class T>
void seamRowFromCache(SideRows<T> &sides, const MoveGrid &g, int t, int from, int to, const int *owners,
                      const int *nodes, GraphBatch &out)
{
    using Cell = typename SideRows<T>::Cell;
    const int W = g.width;
    const int H = g.height;
    sides.centre(t, from - 1, to + 1, [owners, W](int c, int r) { return owners[size_t(r) * size_t(W) + size_t(c)]; });
    static constexpr int dxs[4] = {1, 0, -1, 0};
    static constexpr int dys[4] = {0, 1, 0, -1};
    const int *own[3];
    const int *node[3];
    const Cell *cell[3];
    for (int r = 0; r < 3; ++r) {
        own[r] = owners + size_t(t - 1 + r) * size_t(W);
        node[r] = nodes + size_t(t - 1 + r) * size_t(W);
        cell[r] = sides.rowCells(t - 1 + r);
    }
    const size_t perCell = sides.slotCount();
    for (int c = std::max(1, from); c <= std::min(W - 2, to); ++c) {
        const int op = own[1][c];
        if (op < 0)
            continue;
        const QPoint p = g.pixel(c, t);
        const int sp = sides.slot(op);
        const int d = node[1][c];
        // Left and upper neighbours are interior, and so skipped below,
        // except next to the ring.
        const int offsets = c == 1 || t == 1 ? 4 : 2;
        for (int k = 0; k < offsets; ++k) {
            const int cq = c + dxs[k];
            const int r = 1 + dys[k];
            const int oq = own[r][cq];
            if (oq < 0)
                continue;
            const int n = node[r][cq];
            if (d < 0 && n < 0)
                continue;
            // A pair of interior cells is met from both of them: its terms
            // are added once, from the cell above or left of the other.
            const int tq = t + dys[k];
            const bool interior = cq >= 1 && cq <= W - 2 && tq >= 1 && tq <= H - 2;
            if (interior && k >= 2)
                continue;
            const QPoint q(p.x() + dxs[k], p.y() + dys[k]);
            if (interior && oq == op && sp != 0 && d >= 0 && n >= 0) {
                const QuadCosts<T> quad(sides.cut(), p, cell[1] + size_t(c) * perCell, cell[r] + size_t(cq) * perCell,
                                        sp);
                addPairTermsBothWays(quad, out, 0, sp, sp, d, n, p, q);
                continue;
            }
            const SlotCosts<T> costs{
                typename SideRows<T>::Pair(sides, p, cell[1] + size_t(c) * perCell, cell[r] + size_t(cq) * perCell)};
            if (interior)
                addPairTermsBothWays(costs, out, 0, sp, sides.slot(oq), d, n, p, q);
            else
                addPairTerms(costs, out, 0, sp, sides.slot(oq), d, n, p, q);
        }
    }
}

// The neighbour pairs of grid row t that get seam terms: for each interior
// cell (c, t), c from .. to, whose pixel p has an owner op and each
// neighbour q, in offset order, on a row that `rowUsable` accepts and with an
// owner oq: pair(c, op, p, oq, q, offset). `ownerOf(c, t)` is the owner of a
// cell as nodeCells recorded it.
template <class Owner, class RowUsable, class Pair>
void rowPairs(const StitchingCut &s, const MoveGrid &g, int t, int from, int to, const Owner &ownerOf,
              const RowUsable &rowUsable, const Pair &pair)
{
    for (int c = std::max(1, from); c <= std::min(g.width - 2, to); ++c) {
        const int op = ownerOf(c, t);
        if (op < 0)
            continue;
        const QPoint p = g.pixel(c, t);
        for (int k = 0; k < s.neighbourOffsetCount; ++k) {
            const QPoint off = s.neighbourOffsets.at(k);
            if (!rowUsable(t + off.y()))
                continue;
            const int oq = ownerOf(c + off.x(), t + off.y());
            const QPoint q = p + off;
            if (oq >= 0)
                pair(c, op, p, oq, q, off);
        }
    }
}

// Runs examine(t, slot, thread) for the rows from .. to - 1 on up to
// `threads` threads, blockRows rows at a time, then join(t, slot) for the
// rows of the block in row order on the calling thread; slot is the row's
// place in its block. The first failure of a block is thrown as a
// ZException (location `where` unless it is one) before its rows join.
template <class Examine, class Join>
void inRowBlocks(int from, int to, int threads, int blockRows, const char *where, const Examine &examine,
                 const Join &join)
{
    ZOmpExceptionTrap trap(where);
    for (int first = from; first < to; first += blockRows) {
        const int last = std::min(to, first + blockRows);
        if (threads == 1) {
            for (int t = first; t < last; ++t)
                trap.run([&] { examine(t, t - first, 0); });
        } else {
#pragma omp parallel for schedule(static) num_threads(threads)
            for (int t = first; t < last; ++t)
                trap.run([&] { examine(t, t - first, omp_get_thread_num()); });
        }
        trap.rethrow();
        trap.run([&] {
            for (int t = first; t < last; ++t)
                join(t, t - first);
        });
        trap.rethrow();
    }
}

// One expansion move per patch and pass, in patch order: `move(alpha, grid)`
// runs with the move's images locked and is followed by one progress step;
// an abort ends the passes.
template <class Move> void forEachMove(StitchingCut &s, const Move &move)
{
    for (int pass = 0; pass < s.passes; ++pass) {
        for (int alpha = 0; alpha < s.patchCount; ++alpha) {
            WholeLocks locks;
            lockMove(s, locks, alpha);
            move(alpha, MoveGrid(s, alpha));
            locks.release();
            if (!s.StepProgress())
                return;
        }
    }
}

// Moves the pixel of cell (c, t) from its owner (as nodeCells recorded it)
// to alpha.
template <class Set> void giveToAlphaWith(StitchingCut &s, QPoint p, int alpha, int owner, const Set &set)
{
    if (owner >= 0)
        set(&s, &owner, &p, 0);
    set(&s, &alpha, &p, 255);
}

void giveToAlpha(StitchingCut &s, const MoveGrid &g, int alpha, int c, int t, int owner)
{
    // The cut's own accessors are called directly, so that they inline.
    const QPoint p = g.pixel(c, t);
    if (s.setMaskValue == &setMaskValueT<false>)
        giveToAlphaWith(s, p, alpha, owner, setMaskValueT<false>);
    else if (s.setMaskValue == &setMaskValueT<true>)
        giveToAlphaWith(s, p, alpha, owner, setMaskValueT<true>);
    else
        giveToAlphaWith(s, p, alpha, owner, s.setMaskValue);
}

} // namespace

template <class T> float StitchingCut::edgeCostT(int a, int b, const QPoint &p, const QPoint &q)
{
    if (a == b)
        return 0.0f;
    if (ownAccessors<T>(*this))
        return wrapWidth != 0 ? edgeCostResolved<T, true>(*this, a, b, p, q)
                              : edgeCostResolved<T, false>(*this, a, b, p, q);
    QPoint pp = p;
    QPoint qq = q;
    const bool aOut = pixelUnavailable(this, &a, &pp);
    const bool bOut = pixelUnavailable(this, &b, &qq);
    if (aOut && bOut)
        return 0.0f;
    if (aOut || bOut)
        return kExcluded;
    if (pixelUnavailable(this, &a, &qq) || pixelUnavailable(this, &b, &pp))
        return kExcluded;
    const T *ap = reinterpret_cast<const T *>(pixelPointer(this, &a, &pp));
    const T *bp = reinterpret_cast<const T *>(pixelPointer(this, &b, &pp));
    const T *aq = reinterpret_cast<const T *>(pixelPointer(this, &a, &qq));
    const T *bq = reinterpret_cast<const T *>(pixelPointer(this, &b, &qq));
    const float range = float(3 * maxValue);
    float colour = 0.5f * (colourDistance(ap, bp) / range + colourDistance(aq, bq) / range) - 0.05f;
    if (colour < 0.001f)
        colour = 0.001f;
    const float ma = float(costValue(this, &a, &pp));
    const float mb = float(costValue(this, &b, &qq));
    const float structure = (2.0f - ma / distanceLimit - mb / distanceLimit) * 0.5f * structureWeight / 15.0f;
    return colour * colorWeight + structure;
}

template float StitchingCut::edgeCostT<uint8_t>(int, int, const QPoint &, const QPoint &);
template float StitchingCut::edgeCostT<uint16_t>(int, int, const QPoint &, const QPoint &);
template float StitchingCut::edgeCostT<float>(int, int, const QPoint &, const QPoint &);

float StitchingCut::edgeCost(int a, int b, const QPoint &p, const QPoint &q)
{
    switch (maxValue) {
    case 255: return edgeCostT<uint8_t>(a, b, p, q);
    case 65535: return edgeCostT<uint16_t>(a, b, p, q);
    default: return edgeCostT<float>(a, b, p, q);
    }
}

void StitchingCut::minimize()
{
    switch (maxValue) {
    case 255: cutGrid<uint8_t>(); break;
    case 65535: cutGrid<uint16_t>(); break;
    default: cutGrid<float>(); break;
    }
}

template <class T> void StitchingCut::cutGrid()
{
    const int mapWidth = maxPatchWidth + 2;
    const int mapHeight = maxPatchHeight + 2;
    const int64_t mapCells = int64_t(mapWidth) * int64_t(mapHeight);
    MaxFlowGraph graph(int(std::min<int64_t>(mapCells, std::numeric_limits<int>::max())),
                       2 * neighbourOffsetCount * (maxPatchWidth + maxPatchHeight + 4));
    const int threads = std::max(1, ZOmp::coreThreads());
    std::vector<int> nodeMap, ownerMap;
    std::vector<NodeSpan> spans;
    // Per row of a block: its node cells and its graph changes (one thread:
    // one row at a time, its changes straight to the graph).
    std::vector<std::vector<NodeCell>> cellsOf;
    std::vector<GraphBatch> batches;
    try {
        nodeMap.assign(size_t(mapCells), -1);
        ownerMap.assign(size_t(mapCells), -1);
        spans.resize(size_t(mapHeight));
        cellsOf.resize(threads == 1 ? 1 : 8 * size_t(threads));
        batches.resize(cellsOf.size(), GraphBatch(threads == 1 ? &graph : nullptr));
    } catch (const std::bad_alloc &) {
        throw ZException(QObject::tr("Not enough memory"), ZLOC("ZImage", 1720));
    }
    const QVector<float> &prefs = preferences;

    forEachMove(*this, [&](int alpha, const MoveGrid &g) {
        graph.clear();
        const int Wg = g.width;
        const int Hg = g.height;
        const float scaledWeight = g.dataScale * preferenceWeight;
        auto dataCost = [&prefs, scaledWeight](int l, bool unavailable) {
            return unavailable ? kExcluded : scaledWeight * (1.0f - prefs[l]);
        };
        const bool own = ownAccessors<T>(*this) && SideRows<T>::usable(*this, alpha);
        const bool ownOwners = own && ownMasks(*this);
        const bool fastRows = own && standardOffsets(*this);

        // Rows are examined in parallel, a block at a time, but join the
        // graph in row order, so the graph, and with it the cut, is the same
        // for any thread count.
        const int blockRows = threads == 1 ? 1 : 8 * threads;
        std::vector<std::unique_ptr<SideRows<T>>> sidesOf(static_cast<size_t>(threads));
        auto sidesFor = [&](int thread) {
            std::unique_ptr<SideRows<T>> &sides = sidesOf[size_t(thread)];
            if (own && !sides)
                sides = std::make_unique<SideRows<T>>(*this, g, alpha);
            return sides.get();
        };

        // Nodes for the pixels a neighbour owns, with their data costs.
        inRowBlocks(
            0, Hg, threads, blockRows, "StitchingCut::minimize",
            [&](int t, int slot, int thread) {
                int *owners = ownerMap.data() + size_t(t) * size_t(Wg);
                std::vector<NodeCell> &cells = cellsOf[size_t(slot)];
                SideRows<T> *sides = ownOwners ? sidesFor(thread) : nullptr;
                if (sides)
                    nodeCells(*this, *sides, g, alpha, t, dataCost, cells, owners);
                else
                    nodeCells(*this, g, alpha, t, dataCost, cells, owners);
                spans[size_t(t)].take(cells);
                std::fill_n(nodeMap.data() + size_t(t) * size_t(Wg), Wg, -1);
            },
            [&](int t, int slot) {
                addRowNodes(graph, g, cellsOf[size_t(slot)], nodeMap.data() + size_t(t) * size_t(Wg), 1.0f);
            });

        auto ownerOf = [&ownerMap, Wg](int c, int t) { return ownerMap[size_t(t) * size_t(Wg) + size_t(c)]; };
        auto spanOf = [&spans](int t) -> const NodeSpan & { return spans[size_t(t)]; };
        auto anyRow = [](int) { return true; };

        // Seam costs between each interior cell and its four neighbours.
        inRowBlocks(
            1, Hg - 1, threads, blockRows, "StitchingCut::minimize",
            [&](int t, int slot, int thread) {
                GraphBatch &batch = batches[size_t(slot)];
                batch.discard();
                int from = 0, to = 0;
                pairColumns(g, t, spanOf, anyRow, from, to);
                if (from > to)
                    return;
                if (SideRows<T> *sides = fastRows ? sidesFor(thread) : nullptr) {
                    seamRowFromCache(*sides, g, t, from, to, ownerMap.data(), nodeMap.data(), batch);
                    return;
                }
                auto seamRow = [&](const auto &costsFor) {
                    rowPairs(*this, g, t, from, to, ownerOf, anyRow,
                             [&](int c, int op, const QPoint &p, int oq, const QPoint &q, const QPoint &off) {
                                 const int cq = c + off.x();
                                 const int tq = t + off.y();
                                 const int d = nodeMap[size_t(t) * size_t(Wg) + size_t(c)];
                                 const int n = nodeMap[size_t(tq) * size_t(Wg) + size_t(cq)];
                                 if (d < 0 && n < 0)
                                     return;
                                 // A pair of interior cells is met from both
                                 // of them: its terms are added once, from
                                 // the cell above or left of the other.
                                 const bool interior = cq >= 1 && cq <= Wg - 2 && tq >= 1 && tq <= Hg - 2;
                                 const auto costs = costsFor(p, c, t, cq, tq);
                                 if (!interior)
                                     addPairTerms(costs, batch, alpha, op, oq, d, n, p, q);
                                 else if (off.x() > 0 || off.y() > 0)
                                     addPairTermsBothWays(costs, batch, alpha, op, oq, d, n, p, q);
                             });
                };
                withRowCosts(*this, sidesFor(thread), t, from, to, ownerOf, seamRow);
            },
            [&](int, int slot) { batches[size_t(slot)].applyTo(graph); });

        graph.maxflow();

        // Pixels on the sink side go to the patch.
        {
            ZOmpExceptionTrap trap("StitchingCut::minimize");
#pragma omp parallel for schedule(static) num_threads(threads)
            for (int t = 1; t < Hg - 1; ++t) {
                trap.run([&] {
                    // Cells outside the row's node span have no node.
                    const NodeSpan &span = spans[size_t(t)];
                    for (int c = std::max(1, span.first); c <= std::min(Wg - 2, span.last); ++c) {
                        const int u = nodeMap[size_t(t) * size_t(Wg) + size_t(c)];
                        if (u >= 0 && graph.segmentOf(u, 0) == 1)
                            giveToAlpha(*this, g, alpha, c, t, ownerOf(c, t));
                    }
                });
            }
            trap.rethrow();
        }
    });
}

template void StitchingCut::cutGrid<uint8_t>();
template void StitchingCut::cutGrid<uint16_t>();
template void StitchingCut::cutGrid<float>();

void StitchingCut::minimizeMT()
{
    switch (maxValue) {
    case 255: cutStrips<uint8_t>(); break;
    case 65535: cutStrips<uint16_t>(); break;
    default: cutStrips<float>(); break;
    }
}

namespace {

// Below this a preference would make the strip cut's data cost (a division
// by the preference) infinite or not a number.
constexpr float kLeastPreference = 1e-3f;

// Dual decomposition stops after this many rounds; copies of a shared pixel
// that still disagree then go to the patch.
constexpr int kReconcileRounds = 100;

} // namespace

template <class T> void StitchingCut::cutStrips()
{
    const int n = std::max(1, std::min(splitMax, ZOmp::logicalThreads()));
    const int columns = maxPatchWidth + 2;
    const size_t strips = static_cast<size_t>(n);
    const size_t boundaryCells = size_t(std::max(0, n - 1)) * size_t(columns);
    std::unique_ptr<MaxFlowGraph[]> graphs;
    std::vector<std::vector<int>> nodeMaps, ownerMaps;
    std::vector<int> firstRows, lastRows;
    std::vector<int8_t> signs;
    std::vector<float> stepSizes;
    std::vector<uint8_t> halved;
    try {
        graphs.reset(new MaxFlowGraph[strips]);
        nodeMaps.resize(strips);
        ownerMaps.resize(strips);
        firstRows.resize(strips);
        lastRows.resize(strips);
        signs.resize(boundaryCells);
        stepSizes.resize(boundaryCells);
        halved.resize(boundaryCells);
    } catch (const std::bad_alloc &) {
        throw ZException(QObject::tr("Not enough memory"), ZLOC("ZImage", 1721));
    }
    std::vector<int> writer;
    std::vector<uint8_t> resolve(strips);
    const QVector<float> &prefs = preferences;

    forEachMove(*this, [&](int alpha, const MoveGrid &g) {
        const int Wg = g.width;
        const int Hg = g.height;
        const float scaledWeight = g.dataScale * preferenceWeight;
        auto dataCost = [&prefs, scaledWeight](int l, bool unavailable) {
            return unavailable ? kExcluded : scaledWeight / std::max(prefs[l], kLeastPreference);
        };
        const bool own = ownAccessors<T>(*this) && SideRows<T>::usable(*this, alpha);
        const bool ownOwners = own && ownMasks(*this);

        // Strip k holds rows firstRows[k] .. lastRows[k]; consecutive strips
        // share one row. The last strip's last row is recorded as Hg.
        const float rowsPerStrip = float(Hg) / float(n);
        for (int k = 0; k < n; ++k) {
            firstRows[size_t(k)] = k == 0 ? 0 : lastRows[size_t(k - 1)];
            lastRows[size_t(k)] = k == n - 1 ? Hg : std::min(Hg - 1, int(float(k + 1) * rowsPerStrip));
        }
        auto stripEnd = [&lastRows, Hg](int k) { return std::min(lastRows[size_t(k)], Hg - 1); };
        auto lo = [&firstRows](int k) { return std::max(1, firstRows[size_t(k)]); };
        auto hi = [&lastRows, Hg](int k) { return std::min(lastRows[size_t(k)] + 1, Hg - 1); };
        auto rowFactor = [&firstRows, &lastRows, n](int k, int t) {
            const bool shared = (k > 0 && t == firstRows[size_t(k)]) || (k < n - 1 && t == lastRows[size_t(k)]);
            return shared ? 0.5f : 1.0f;
        };
        for (size_t i = 0; i < boundaryCells; ++i) {
            signs[i] = 0;
            stepSizes[i] = 0.5f;
            halved[i] = 0;
        }

        // Each strip's graph: nodes and data costs, seam costs, a first solve.
        {
            ZOmpExceptionTrap trap("StitchingCut::minimizeMT");
#pragma omp parallel for schedule(static) num_threads(n)
            for (int k = 0; k < n; ++k) {
                trap.run([&, k] {
                    MaxFlowGraph &graph = graphs[size_t(k)];
                    graph.clear();
                    const int first = firstRows[size_t(k)];
                    const int end = stripEnd(k);
                    std::vector<int> &map = nodeMaps[size_t(k)];
                    std::vector<int> &owners = ownerMaps[size_t(k)];
                    map.assign(size_t(end - first + 1) * size_t(Wg), -1);
                    owners.assign(map.size(), -1);
                    auto entry = [&map, first, Wg](int c, int t) -> int & {
                        return map[size_t(t - first) * size_t(Wg) + size_t(c)];
                    };
                    auto ownerOf = [&owners, first, Wg](int c, int t) {
                        return owners[size_t(t - first) * size_t(Wg) + size_t(c)];
                    };
                    std::vector<NodeCell> cells;
                    std::vector<NodeSpan> spans(map.size() / size_t(Wg));
                    std::unique_ptr<SideRows<T>> sides;
                    if (own)
                        sides = std::make_unique<SideRows<T>>(*this, g, alpha);
                    for (int t = first; t <= end; ++t) {
                        int *rowOwners = &owners[size_t(t - first) * size_t(Wg)];
                        if (ownOwners)
                            nodeCells(*this, *sides, g, alpha, t, dataCost, cells, rowOwners);
                        else
                            nodeCells(*this, g, alpha, t, dataCost, cells, rowOwners);
                        spans[size_t(t - first)].take(cells);
                        addRowNodes(graph, g, cells, &entry(0, t), rowFactor(k, t));
                    }
                    GraphBatch batch(&graph); // the strip's own graph: straight to it
                    GraphBatch discarded;
                    const int rowsFrom = lo(k);
                    const int rowsTo = hi(k);
                    auto usable = [&](int tq) { return !((k > 0 && tq < rowsFrom) || (k < n - 1 && tq >= rowsTo)); };
                    auto spanOf = [&spans, first](int t) -> const NodeSpan & { return spans[size_t(t - first)]; };
                    // Rows beyond the strip have no owners in its map.
                    auto stripOwner = [&ownerOf, first, end](int c, int t) {
                        return t < first || t > end ? -1 : ownerOf(c, t);
                    };
                    for (int t = rowsFrom; t < rowsTo; ++t) {
                        int from = 0, to = 0;
                        pairColumns(g, t, spanOf, usable, from, to);
                        if (from > to)
                            continue;
                        const float fp = rowFactor(k, t);
                        auto seamRow = [&](const auto &costsFor) {
                            rowPairs(*this, g, t, from, to, ownerOf, usable,
                                     [&](int c, int op, const QPoint &p, int oq, const QPoint &q, const QPoint &off) {
                                         const int cq = c + off.x();
                                         const int tq = t + off.y();
                                         const float fq = rowFactor(k, tq);
                                         const float fe = fp == 0.5f && fq == 0.5f ? 0.5f : 1.0f;
                                         const int d = entry(c, t), m = entry(cq, tq);
                                         if (d < 0 && m < 0)
                                             return;
                                         const auto costs = costsFor(p, c, t, cq, tq);
                                         // A pair of interior cells of the strip is met from
                                         // both of them. Each visit adds its own terminal
                                         // terms, so they keep their pixel order, but the
                                         // two arc pairs between the nodes become one with
                                         // the summed capacities, added from the cell above
                                         // or left of the other: the cut is the same, the
                                         // graph has half the arcs and wider paths.
                                         const bool interior = cq >= 1 && cq <= Wg - 2 && tq >= rowsFrom && tq < rowsTo;
                                         if (!interior) {
                                             addPairTerms(costs, batch, alpha, op, oq, d, m, p, q, fp, fq, fe);
                                             return;
                                         }
                                         const PairArcs there =
                                             pairTerms(costs, batch, alpha, op, oq, d, m, p, q, fp, fq, fe);
                                         if (!there.present || (off.x() < 0 || off.y() < 0))
                                             return;
                                         const PairArcs back =
                                             pairTerms(costs, discarded, alpha, oq, op, m, d, q, p, fq, fp, fe);
                                         discarded.discard(); // q adds its own terminal terms
                                         batch.edge(d, m, there.forward + back.backward,
                                                    there.backward + back.forward);
                                     });
                        };
                        withRowCosts(*this, sides.get(), t, from, to, stripOwner, seamRow);
                    }
                    graph.maxflow(false);
                });
            }
            trap.rethrow();
        }

        // Make the two copies of every shared pixel agree: shift their
        // terminal capacities against each other by an adaptive step and
        // solve again, keeping the search trees; even boundaries, then odd.
        // The boundaries of one phase are two apart, so each graph belongs to
        // at most one of them and all graphs of a phase are solved at once.
        for (int round = 0; round < kReconcileRounds && n > 1; ++round) {
            bool converged = true;
            for (int phase = 0; phase < 2; ++phase) {
                std::fill(resolve.begin(), resolve.end(), uint8_t(0));
                {
                    ZOmpExceptionTrap trap("StitchingCut::minimizeMT");
#pragma omp parallel for schedule(static) num_threads(n)
                    for (int k = phase; k < n - 1; k += 2) {
                        trap.run([&, k] {
                            MaxFlowGraph &upper = graphs[size_t(k)];
                            MaxFlowGraph &lower = graphs[size_t(k + 1)];
                            const std::vector<int> &upperMap = nodeMaps[size_t(k)];
                            const std::vector<int> &lowerMap = nodeMaps[size_t(k + 1)];
                            const size_t upperRow = size_t(lastRows[size_t(k)] - firstRows[size_t(k)]) * size_t(Wg);
                            int8_t *sign = signs.data() + size_t(k) * size_t(columns);
                            float *step = stepSizes.data() + size_t(k) * size_t(columns);
                            uint8_t *wasHalved = halved.data() + size_t(k) * size_t(columns);
                            bool changed = false;
                            for (int c = 1; c < Wg - 1; ++c) {
                                const int a = upperMap[upperRow + size_t(c)];
                                const int b = lowerMap[size_t(c)];
                                if (a < 0 || b < 0)
                                    continue;
                                const int d = upper.segmentOf(a, 0) - lower.segmentOf(b, 0);
                                if (d == 0)
                                    continue;
                                const int agreement = d * sign[c];
                                if (agreement == -1) {
                                    step[c] *= 0.5f;
                                    wasHalved[c] = 1;
                                } else if (agreement == 1 && !wasHalved[c]) {
                                    step[c] *= 2.0f;
                                }
                                sign[c] = int8_t(d);
                                const float delta = float(d) * step[c];
                                upper.setTerminalCapacity(a, upper.getTerminalCapacity(a) + delta);
                                lower.setTerminalCapacity(b, lower.getTerminalCapacity(b) - delta);
                                upper.markNode(a);
                                lower.markNode(b);
                                changed = true;
                            }
                            if (changed)
                                resolve[size_t(k)] = resolve[size_t(k + 1)] = 1;
                        });
                    }
                    trap.rethrow();
                }
                if (std::find(resolve.begin(), resolve.end(), uint8_t(1)) == resolve.end())
                    continue;
                converged = false;
                {
                    ZOmpExceptionTrap trap("StitchingCut::minimizeMT");
#pragma omp parallel for schedule(static, 1) num_threads(n)
                    for (int k = 0; k < n; ++k) {
                        if (resolve[size_t(k)])
                            trap.run([&, k] { graphs[size_t(k)].maxflow(true); });
                    }
                    trap.rethrow();
                }
            }
            if (converged)
                break;
        }

        // Write-back. Each interior row is written by the first strip that
        // holds it; a pixel goes to the patch when any copy of it lies on
        // the sink side.
        writer.assign(size_t(Hg), -1);
        for (int k = n - 1; k >= 0; --k)
            for (int t = lo(k); t < hi(k); ++t)
                writer[size_t(t)] = k;
        {
            ZOmpExceptionTrap trap("StitchingCut::minimizeMT");
#pragma omp parallel for schedule(static) num_threads(n)
            for (int k = 0; k < n; ++k) {
                trap.run([&, k] {
                    for (int t = lo(k); t < hi(k); ++t) {
                        if (writer[size_t(t)] != k)
                            continue;
                        for (int c = 1; c < Wg - 1; ++c) {
                            bool toAlpha = false;
                            for (int j = k; j < n && lo(j) <= t && !toAlpha; ++j) {
                                if (t >= hi(j))
                                    continue;
                                const int u =
                                    nodeMaps[size_t(j)][size_t(t - firstRows[size_t(j)]) * size_t(Wg) + size_t(c)];
                                toAlpha = u >= 0 && graphs[size_t(j)].segmentOf(u, 0) == 1;
                            }
                            if (toAlpha)
                                giveToAlpha(
                                    *this, g, alpha, c, t,
                                    ownerMaps[size_t(k)][size_t(t - firstRows[size_t(k)]) * size_t(Wg) + size_t(c)]);
                        }
                    }
                });
            }
            trap.rethrow();
        }
    });
}

template void StitchingCut::cutStrips<uint8_t>();
template void StitchingCut::cutStrips<uint16_t>();
template void StitchingCut::cutStrips<float>();

void StitchingCut::handOver(int i, RenderPatch *patch)
{
    const int f = patch->scale;
    std::unique_ptr<ZImageCached> full;
    if (f == 1) {
        full.reset(masks[i]);
        masks[i] = nullptr;
    } else {
        const int W = patch->image->width();
        const int H = patch->image->height();
        ZImageCached *work = masks[i];
        const int w = work->width();
        const int h = work->height();
        full = std::make_unique<ZImageCached>(W, H, ZImage::Grey, 8);
        double ox = 0, oy = 0, sx = 1, sy = 1;
        if (W > 2 && H > 2 && w > 2 && h > 2) {
            ox = float(patch->x % f) / float((W - 1) * f);
            oy = float(patch->y % f) / float((H - 1) * f);
            sx = float(W - 1) / float((w - 1) * f);
            sy = float(H - 1) / float((h - 1) * f);
        }
        ResizeExtRemaper remaper(ox, oy, sx, sy);
        // The reduced mask ends up to a factor's worth of pixels before the
        // full size; those last columns and lines take the mask's edge values,
        // or a patch alone there would render as transparent strips.
        remaper.clampToSource = true;
        ZICRemap remap(full.get(), work, &remaper);
        remap.run();
    }
    if (!patch->mask) {
        patch->mask = full.release();
        return;
    }
    ZICMaskProduct::multiplyInto(*patch->mask, *full, "StitchingCut::minimize");
}

namespace {

// The first-come labelling of patch n (w x h pixels at left, top), line by
// line with the cut's own accessors inlined: a pixel goes to n when n is
// available there, its mask does not hold it already and no neighbour's mask
// holds it.
template <class T, bool Wrap>
void firstComeLabels(StitchingCut *s, int n, ZImage *maskView, int left, int top, int w, int h)
{
    const ZImage *image = s->imageViews[n];
    const QVector<int> &near = s->neighbours[n];
    const bool points = !s->points.isEmpty();
    for (int r = 0; r < h; ++r) {
        uint8_t *out = at(maskView, 0, r);
        for (int c = 0; c < w; ++c) {
            const QPoint p(left + c, top + r);
            if (transparent<T>(at(image, c, r)) || (points && keptAwayBySeamPoint<Wrap>(s, n, p)) || out[c] == 255)
                continue;
            bool owned = false;
            for (int l : near) {
                int col, row;
                if (resolve<Wrap>(s, l, p, col, row) && *at(s->maskViews[l], col, row) != 0) {
                    owned = true;
                    break;
                }
            }
            if (!owned)
                out[c] = 255;
        }
    }
}

// The labelling above when the cut uses its own accessors for depth T;
// false, and nothing done, otherwise.
template <class T> bool firstComeOwn(StitchingCut *s, int n, ZImage *maskView, int left, int top, int w, int h)
{
    const bool wrap = s->wrapWidth != 0;
    const StitchingCut::UnavailableSlot own = wrap ? &pixelUnavailableT<T, true> : &pixelUnavailableT<T, false>;
    if (s->pixelUnavailable != own || !ownMasks(*s))
        return false;
    if (wrap)
        firstComeLabels<T, true>(s, n, maskView, left, top, w, h);
    else
        firstComeLabels<T, false>(s, n, maskView, left, top, w, h);
    return true;
}

} // namespace

void StitchingCut::addPatch(ZImageCached *image, int left, int right, int top, int bottom)
{
    const int n = patchCount;
    images.append(image);
    imageViews.append(image->Image());
    masks.append(nullptr);
    maskViews.append(nullptr);
    masks[n] = new ZImageCached(image->width(), image->height(), ZImage::Grey, 8);
    maskViews[n] = masks[n]->Image();
    rects.append(QRect(QPoint(left, top), QPoint(right, bottom)));
    addEdgesMap(image);
    neighbours.append(QVector<int>());
    maxPatchWidth = std::max(maxPatchWidth, right - left + 1);
    maxPatchHeight = std::max(maxPatchHeight, bottom - top + 1);
    for (int l = 0; l < n; ++l) {
        bool meet = rects[l].intersects(rects[n]);
        if (!meet && wrapWidth != 0)
            meet = rects[l].translated(wrapWidth, 0).intersects(rects[n])
                || rects[l].translated(-wrapWidth, 0).intersects(rects[n]);
        if (meet) {
            neighbours[l].append(n);
            neighbours[n].append(l);
        }
    }

    WholeLocks locks;
    ZImage *maskView = locks.lock(masks[n], true);
    locks.lock(image, false);
    for (int l : neighbours[n])
        locks.lock(masks[l], false);
    const int w = image->width();
    const int h = image->height();
    if (!firstComeOwn<uint8_t>(this, n, maskView, left, top, w, h)
        && !firstComeOwn<uint16_t>(this, n, maskView, left, top, w, h)
        && !firstComeOwn<float>(this, n, maskView, left, top, w, h)) {
        int k = n;
        for (int c = 0; c < w; ++c)
            for (int r = 0; r < h; ++r) {
                QPoint p(left + c, top + r);
                k = n;
                if (pixelUnavailable(this, &k, &p))
                    continue;
                ownerAt(&k, &p);
                if (k < 0)
                    *at(maskView, c, r) = 255;
            }
    }
    locks.release();
    ++patchCount;
}

void StitchingCut::addEdgesMap(ZImageCached *image)
{
    switch (image->bitsPerComponent()) {
    case 8: addEdgesMapT<uint8_t>(image); break;
    case 16: addEdgesMapT<uint16_t>(image); break;
    case 32: addEdgesMapT<float>(image); break;
    default: throw ZException(QObject::tr("Invalid Parameter"), ZLOC("ZImage", 1700));
    }
}

template <class T> void StitchingCut::addEdgesMapT(ZImageCached *image)
{
    const int W = image->width();
    const int H = image->height();
    costMaps.append(nullptr);
    costMapViews.append(nullptr);
    costMaps.last() = new ZImageCached(W, H, ZImage::Grey, 8);
    ZImageCached *map = costMaps.last();
    costMapViews.last() = map->Image();
    if (W <= 0 || H <= 0)
        return;

    WholeLocks locks;
    const ZImage *src = locks.lock(image, false);
    ZImage *dst = locks.lock(map, true);
    const double M = double(maxValue);
    auto pixel = [src](int x, int y) {
        return reinterpret_cast<const T *>(src->Data() + ptrdiff_t(y) * src->BytesPerLine()) + 4 * ptrdiff_t(x);
    };
    auto luminance = [](const T *p) { return 0.299 * double(p[0]) + 0.587 * double(p[1]) + 0.114 * double(p[2]); };

    // Luminance / M of every pixel, and where a transparent pixel lies within
    // 4 columns and 4 lines (positions outside the patch never count).
    const size_t plane = size_t(W) * size_t(H);
    std::vector<double> lum(plane);
    std::vector<uint8_t> clearRow(plane), nearClear(plane);
    {
        ZOmpExceptionTrap trap("StitchingCut::addEdgesMap");
#pragma omp parallel for schedule(static) num_threads(ZOmp::coreThreads())
        for (int y = 0; y < H; ++y) {
            trap.run([&] {
                double *l = lum.data() + size_t(y) * size_t(W);
                uint8_t *c = clearRow.data() + size_t(y) * size_t(W);
                // before[u]: transparent pixels of the line left of column u.
                std::vector<int> before(size_t(W) + 1, 0);
                const T *line = pixel(0, y);
#pragma omp simd
                for (int x = 0; x < W; ++x)
                    l[x] = luminance(line + 4 * x) / M;
                for (int x = 0; x < W; ++x)
                    before[size_t(x) + 1] = before[size_t(x)] + (line[4 * x + 3] == T(0) ? 1 : 0);
                for (int x = 0; x < W; ++x)
                    c[x] = before[size_t(std::min(W, x + 5))] != before[size_t(std::max(0, x - 4))];
            });
        }
        trap.rethrow();
    }
    {
        ZOmpExceptionTrap trap("StitchingCut::addEdgesMap");
#pragma omp parallel for schedule(static) num_threads(ZOmp::coreThreads())
        for (int y = 0; y < H; ++y) {
            trap.run([&] {
                uint8_t *n = nearClear.data() + size_t(y) * size_t(W);
                std::fill_n(n, W, uint8_t(0));
                for (int v = std::max(0, y - 4); v <= std::min(H - 1, y + 4); ++v) {
                    const uint8_t *c = clearRow.data() + size_t(v) * size_t(W);
#pragma omp simd
                    for (int x = 0; x < W; ++x)
                        n[x] |= c[x];
                }
            });
        }
        trap.rethrow();
    }

    // Response at (x, y) with positions outside the patch taking the centre.
    auto responseAt = [&](int x, int y) {
        const double lc = lum[size_t(y) * size_t(W) + size_t(x)];
        float s = 0.0f;
        for (int dy = -4; dy <= 4; ++dy) {
            const int yy = y + dy;
            for (int dx = -4; dx <= 4; ++dx) {
                const int xx = x + dx;
                const bool inside = xx >= 0 && xx < W && yy >= 0 && yy < H;
                const double l = inside ? lum[size_t(yy) * size_t(W) + size_t(xx)] : lc;
                s += float(double(kEdgeKernel[dy + 4][dx + 4]) * l);
            }
        }
        return s;
    };

    {
        ZOmpExceptionTrap trap("StitchingCut::addEdgesMap");
#pragma omp parallel for schedule(static) num_threads(ZOmp::coreThreads())
        for (int y = 0; y < H; ++y) {
            trap.run([&] {
                uint8_t *out = dst->Data() + ptrdiff_t(y) * dst->BytesPerLine();
                const uint8_t *nearRow = nearClear.data() + size_t(y) * size_t(W);
                // Lines and columns at least 4 from the border: the whole
                // window lies inside, so the response is accumulated for the
                // line at once, one kernel entry after another.
                const bool innerLine = y >= 4 && y + 4 < H && W >= 9;
                std::vector<float> acc;
                if (innerLine && ZTools::cpuHasAvx2()) {
                    acc.resize(size_t(W));
                    lineResponseAvx2(acc.data(), lum.data() + size_t(y) * size_t(W), ptrdiff_t(W), W);
                } else if (innerLine) {
                    acc.assign(size_t(W), 0.0f);
                    for (int dy = -4; dy <= 4; ++dy) {
                        const double *l = lum.data() + size_t(y + dy) * size_t(W);
                        for (int dx = -4; dx <= 4; ++dx) {
                            const double c = double(kEdgeKernel[dy + 4][dx + 4]);
                            if (c == 0.0)
                                continue;
                            addScaledLine(acc.data() + 4, l + 4 + dx, c, W - 8);
                        }
                    }
                }
                // Read through locals: the byte stores below could alias
                // anything the loop would otherwise read again.
                const T *line = pixel(0, y);
                const float *response = acc.data();
                const int innerFrom = innerLine ? 4 : W, innerTo = innerLine ? W - 5 : -1;
                for (int x = 0; x < W; ++x) {
                    uint8_t value = 255;
                    if (centreTested<T>(line[4 * x + 3])) {
                        if (nearRow[x])
                            value = 0;
                        else if (std::fabs(x >= innerFrom && x <= innerTo ? response[x] : responseAt(x, y))
                                 > kEdgeThreshold)
                            value = 0;
                    }
                    out[x] = value;
                }
            });
        }
        trap.rethrow();
    }

    {
        ZImage scratch(W, H, ZImage::Grey, 8, false);
        zipp::open5x5(dst->Data(), dst->BytesPerLine(), scratch.Data(), scratch.BytesPerLine(), W, H);
        zipp::close5x5(scratch.Data(), scratch.BytesPerLine(), dst->Data(), dst->BytesPerLine(), W, H);
    }

    auto row = [dst](int y) { return dst->Data() + ptrdiff_t(y) * dst->BytesPerLine(); };
    {
        ZOmpExceptionTrap trap("StitchingCut::addEdgesMap");
#pragma omp parallel for schedule(static) num_threads(ZOmp::coreThreads())
        for (int y = 0; y < H; ++y) {
            trap.run([&] {
                row(y)[0] = 0;
                row(y)[W - 1] = 0;
            });
        }
        trap.rethrow();
    }
    std::fill_n(row(0), W, uint8_t(0));
    std::fill_n(row(H - 1), W, uint8_t(0));
    if (H >= 3) {
        ZOmpExceptionTrap trap("StitchingCut::addEdgesMap");
#pragma omp parallel for schedule(static) num_threads(ZOmp::coreThreads())
        for (int y = 1; y < H - 1; ++y) {
            trap.run([&] {
                uint8_t *out = row(y);
                for (int x = 1; x < W - 1; ++x)
                    if (pixel(x, y)[3] == T(0))
                        out[x] = 0;
            });
        }
        trap.rethrow();
    }
    zipp::distanceCityBlock(dst->Data(), dst->BytesPerLine(), W, H);
    // A scale above 1 gives a limit beyond the byte range: the map then
    // saturates at 255 instead of wrapping to a small limit.
    zipp::clampMax(dst->Data(), dst->BytesPerLine(), W, H, uint8_t(std::min(255, int(distanceLimit))));
    locks.release();
}

void StitchingCut::SetConstraints(const QVector<SeamPoint> &constraints)
{
    points.clear();
    points.reserve(constraints.size());
    for (const SeamPoint &p : constraints)
        points.append(p);
}
