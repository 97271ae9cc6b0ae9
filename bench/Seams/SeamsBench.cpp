// Seam cost map of one textured working patch (Mpixel/s and ms per working
// megapixel): the whole map, and its mask stage alone (5 x 5 opening and
// closing, city-block distance, clamp) beside OpenCV's morphologyEx and
// distanceTransform (DIST_L1) on the same mask. Weight binarisation of four
// overlapping patches (output Mpixel/s) beside cv::detail::VoronoiSeamFinder
// on the same masks. Argument: threads.
//
// Graph-cut seams of one layer of two patches overlapping by a square of
// 0.1 to 16 working Mpixel (time per layer, overlap Mpixel/s): one graph
// (strips 1) on 1 and 4 threads against 2 and 4 strips on 4 threads and 8
// strips on 8, beside OpenCV's cv::detail::GraphCutSeamFinder
// (COST_COLOR_GRAD) on the same patches and thread counts. Arguments:
// overlap side in pixels, strips, threads. The counter "mask hash" tells
// whether two builds found the same seams.
//
// The max-flow alone of the first move's graph on that layer (build and
// solve, one thread), beside OpenCV's graph solver (cv::detail::GCGraph) on
// exactly the same graph: OpenCV's seam finder above solves a graph of its
// own energy, this pair compares the solvers. Argument: overlap side.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/seams/IsoCut.h"
#include "ZImage/seams/MaxFlowGraph.h"
#include "ZImage/seams/StitchingCut.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "zipp/ZippSeamMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/detail/gcgraph.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#endif

namespace {

const int kSide = 1024; // working patch, 1 Mpixel
const int kIsoWidth = 2048;
const int kIsoHeight = 1024;
const int kIsoPatches = 4;

void configure(int threads)
{
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(1024, 8, 0);
    ZTools::setThreadCounts(threads, threads);
}

uint8_t texture(int x, int y) { return uint8_t((x * 7 + y * 13 + ((x ^ y) & 63) * 3) & 0xFF); }

// Opaque texture with a transparent disc cut out of one corner.
void fillPatch(ZImageCached &im)
{
    for (int y = 0; y < im.height(); ++y) {
        ZImageCachedLineLock l(im, y, ZImageCachedLineLock::Write);
        uint8_t *p = l.data();
        for (int x = 0; x < im.width(); ++x) {
            const uint8_t v = texture(x / 8, y / 8);
            const bool clear = x * x + y * y < (kSide / 4) * (kSide / 4);
            p[4 * x] = v;
            p[4 * x + 1] = uint8_t(v / 2);
            p[4 * x + 2] = uint8_t(255 - v);
            p[4 * x + 3] = clear ? 0 : 255;
        }
    }
}

// The mask the edge test leaves: blobs and lines of zeros in 255.
std::vector<uint8_t> edgeMask()
{
    std::vector<uint8_t> m(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            m[size_t(y) * kSide + x] = (texture(x / 8, y / 8) & 0x30) == 0x30 && ((x + y) % 8) < 3 ? 0 : 255;
    return m;
}

void BM_CostMap(benchmark::State &state)
{
    configure(int(state.range(0)));
    ZImageCached im(kSide, kSide, ZImage::RGBA, 8);
    fillPatch(im);
    for (auto _ : state) {
        QVector<RenderPatch *> none;
        StitchingCut cut(&none, 0, 1.0f, 1, nullptr, nullptr);
        cut.maxValue = 255;
        cut.addEdgesMap(&im);
        benchmark::DoNotOptimize(cut.costMaps[0]);
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kSide) * kSide * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CostMap)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MaskStage(benchmark::State &state)
{
    const std::vector<uint8_t> mask = edgeMask();
    std::vector<uint8_t> scratch(mask.size()), map(mask.size());
    for (auto _ : state) {
        map = mask;
        zipp::open5x5(map.data(), kSide, scratch.data(), kSide, kSide, kSide);
        zipp::close5x5(scratch.data(), kSide, map.data(), kSide, kSide, kSide);
        zipp::distanceCityBlock(map.data(), kSide, kSide, kSide);
        zipp::clampMax(map.data(), kSide, kSide, kSide, 200);
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_MaskStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The patches of one layer, released with it.
struct Layer
{
    Layer() = default;
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;
    // Back to patches without masks, for the next iteration.
    void dropMasks()
    {
        for (RenderPatch *p : list) {
            delete p->mask;
            p->mask = nullptr;
        }
    }
    ~Layer()
    {
        for (RenderPatch *p : list) {
            p->Release();
            delete p;
        }
    }
    QVector<RenderPatch *> list;
};

// Patches of a row over a 2048 x 1024 output, each overlapping the next by
// half, weights rising towards each patch's centre.
struct IsoLayer : Layer
{
    IsoLayer()
    {
        const int w = kIsoWidth * 2 / (kIsoPatches + 1);
        for (int k = 0; k < kIsoPatches; ++k) {
            auto *p = new RenderPatch;
            p->x = k * w / 2;
            p->image = new ZImageCached(w, kIsoHeight, ZImage::RGBA, 8);
            p->weights = new ZImageCached(w, kIsoHeight, ZImage::Grey, 16);
            for (int y = 0; y < kIsoHeight; ++y) {
                ZImageCachedLineLock il(*p->image, y, ZImageCachedLineLock::Write);
                ZImageCachedLineLock wl(*p->weights, y, ZImageCachedLineLock::Write);
                for (int x = 0; x < w; ++x) {
                    il.data()[4 * x + 3] = 255;
                    wl.as<uint16_t>()[x] = uint16_t(std::min(x, w - 1 - x) * 60 + (y & 7));
                }
            }
            list.append(p);
        }
    }
};

void BM_IsoCut(benchmark::State &state)
{
    configure(int(state.range(0)));
    IsoLayer layer;
    for (auto _ : state) {
        IsoCut cut(&layer.list, kIsoWidth, kIsoHeight, nullptr, nullptr);
        cut.run();
        state.PauseTiming();
        layer.dropMasks();
        state.ResumeTiming();
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(kIsoWidth) * kIsoHeight * 1e-6 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IsoCut)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two patches side by side, each twice as wide as high, overlapping by a
// side x side square; the second sees the texture shifted and brighter, so
// the cut has real choices.
struct CutLayer : Layer
{
    explicit CutLayer(int side)
    {
        for (int k = 0; k < 2; ++k) {
            auto *p = new RenderPatch;
            p->x = k * side;
            p->image = new ZImageCached(2 * side, side, ZImage::RGBA, 8);
            for (int y = 0; y < side; ++y) {
                ZImageCachedLineLock l(*p->image, y, ZImageCachedLineLock::Write);
                uint8_t *px = l.data();
                for (int x = 0; x < 2 * side; ++x) {
                    const int gx = p->x + x + k * ((y / 32) & 3);
                    const uint8_t v = texture(gx / 8, y / 8);
                    px[4 * x] = uint8_t(std::min(255, v + 12 * k));
                    px[4 * x + 1] = uint8_t(v / 2);
                    px[4 * x + 2] = uint8_t(255 - v);
                    px[4 * x + 3] = 255;
                }
            }
            p->SetScale(1);
            list.append(p);
        }
    }
};

// FNV-1a over the seam masks of a layer, to tell whether two solvers found
// the same cut.
uint32_t maskHash(const Layer &layer)
{
    uint32_t hash = 2166136261u;
    for (const RenderPatch *p : layer.list)
        for (int y = 0; p->mask && y < p->mask->height(); ++y) {
            ZImageCachedLineLock l(*p->mask, y);
            for (int x = 0; x < p->mask->width(); ++x) {
                hash ^= l.data()[x];
                hash *= 16777619u;
            }
        }
    return hash;
}

void BM_GraphCut(benchmark::State &state)
{
    configure(int(state.range(2)));
    const int side = int(state.range(0));
    const int strips = int(state.range(1));
    CutLayer layer(side);
    for (auto _ : state) {
        StitchingCut cut(&layer.list, 0, 1.0f, strips, nullptr, nullptr);
        cut.colorWeight = cut.structureWeight = 1.0f;
        cut.preferenceWeight = 0.0f;
        cut.run();
        state.PauseTiming();
        state.counters["mask hash"] = double(maskHash(layer));
        layer.dropMasks();
        state.ResumeTiming();
    }
    state.counters["overlap Mpixel"] = double(side) * side * 1e-6;
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(side) * side * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphCut)
    ->ArgNames({"side", "strips", "threads"})
    ->ArgsProduct({{316, 1000, 2000}, {1}, {1, 4}})
    ->ArgsProduct({{316, 1000, 2000}, {2, 4}, {4}})
    ->ArgsProduct({{316, 1000, 2000}, {8}, {8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_GraphCut)
    ->ArgNames({"side", "strips", "threads"})
    ->ArgsProduct({{4000}, {1, 4}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The graph of the first expansion move on that layer (patch 1 against the
// first-come labelling, which gives the whole overlap to patch 0), built by
// the graph cut's rules from its seam costs: the build calls in order, so
// that any solver can be handed exactly the same graph.
struct MoveGraph
{
    struct Op
    {
        int i, j; // j < 0: terminal weights of i
        float a, b;
    };
    int nodes = 0;
    std::vector<Op> ops;
    // Hands the build calls, in order, to `terminal` and `edge`.
    template <class Terminal, class Edge> void replay(const Terminal &terminal, const Edge &edge) const
    {
        for (const Op &op : ops) {
            if (op.j < 0)
                terminal(op.i, op.a, op.b);
            else
                edge(op.i, op.j, op.a, op.b);
        }
    }
};

MoveGraph firstMoveGraph(int side)
{
    CutLayer layer(side);
    StitchingCut cut(&layer.list, 0, 1.0f, 1, nullptr, nullptr);
    cut.maxValue = 255;
    cut.colorWeight = cut.structureWeight = 1.0f;
    cut.preferenceWeight = 0.0f;
    cut.chooseAccessors(8);
    for (RenderPatch *p : layer.list) {
        cut.addPatch(p->image, p->x, p->x + p->image->width() - 1, 0, p->image->height() - 1);
        cut.preferences.append(1.0f);
    }
    std::vector<std::unique_ptr<ZImageCachedWholeLock>> locks;
    for (int k = 0; k < 2; ++k) {
        locks.push_back(std::make_unique<ZImageCachedWholeLock>(*cut.images[k], false));
        locks.push_back(std::make_unique<ZImageCachedWholeLock>(*cut.masks[k], false));
        locks.push_back(std::make_unique<ZImageCachedWholeLock>(*cut.costMaps[k], false));
    }
    const int alpha = 1;
    const QRect r = cut.rects[alpha];
    const int W = r.width() + 2, H = r.height() + 2;
    MoveGraph g;
    std::vector<int> node(size_t(W) * H, -1), owner(size_t(W) * H, -1);
    auto at = [W](int c, int t) { return size_t(t) * size_t(W) + size_t(c); };
    auto unavailable = [&cut](int k, QPoint p) { return cut.pixelUnavailable(&cut, &k, &p); };
    for (int t = 0; t < H; ++t)
        for (int c = 0; c < W; ++c) {
            QPoint p(r.left() - 1 + c, r.top() - 1 + t);
            int o = alpha;
            cut.ownerAt(&o, &p);
            owner[at(c, t)] = o;
            if (o < 0 || o == alpha)
                continue;
            node[at(c, t)] = g.nodes++;
            g.ops.push_back({node[at(c, t)], -1, unavailable(alpha, p) ? 100000.0f : 0.0f,
                             unavailable(o, p) ? 100000.0f : 0.0f});
        }
    // Seam terms: a pair of interior cells is counted from both of its cells.
    auto terms = [&](int op, int oq, int d, int n, QPoint p, QPoint q, float &forward, float &backward) {
        if (d < 0 && n < 0)
            return false;
        if (d < 0) {
            g.ops.push_back({n, -1, 0.0f, cut.edgeCost(alpha, oq, p, q)});
            return false;
        }
        if (n < 0) {
            g.ops.push_back({d, -1, 0.0f, cut.edgeCost(op, alpha, p, q)});
            return false;
        }
        float I = cut.edgeCost(alpha, oq, p, q);
        const float J = cut.edgeCost(op, alpha, p, q), S = cut.edgeCost(op, oq, p, q);
        const float O = std::min(I + J, S);
        g.ops.push_back({d, -1, 0.0f, O});
        float P = J - O;
        if (P < 0.0f) {
            g.ops.push_back({d, -1, 0.0f, P});
            g.ops.push_back({n, -1, 0.0f, -P});
            I = std::max(0.0f, I + P);
            P = 0.0f;
        }
        forward = P;
        backward = I;
        return true;
    };
    const int dc[4] = {1, 0, -1, 0}, dt[4] = {0, 1, 0, -1};
    for (int t = 1; t < H - 1; ++t)
        for (int c = 1; c < W - 1; ++c) {
            const int op = owner[at(c, t)];
            if (op < 0)
                continue;
            for (int k = 0; k < 4; ++k) {
                const int cq = c + dc[k], tq = t + dt[k];
                const int oq = owner[at(cq, tq)];
                if (oq < 0)
                    continue;
                const bool interior = cq >= 1 && cq <= W - 2 && tq >= 1 && tq <= H - 2;
                if (interior && dc[k] + dt[k] < 0)
                    continue;
                const QPoint p(r.left() - 1 + c, r.top() - 1 + t), q(p.x() + dc[k], p.y() + dt[k]);
                const int d = node[at(c, t)], n = node[at(cq, tq)];
                float f = 0, b = 0, f2 = 0, b2 = 0;
                if (!terms(op, oq, d, n, p, q, f, b))
                    continue;
                if (interior)
                    terms(oq, op, n, d, q, p, f2, b2);
                g.ops.push_back({d, n, f + b2, b + f2});
            }
        }
    return g;
}

const MoveGraph &moveGraph(int side)
{
    static std::map<int, MoveGraph> graphs;
    auto it = graphs.find(side);
    if (it == graphs.end())
        it = graphs.emplace(side, firstMoveGraph(side)).first;
    return it->second;
}

// Times `solve` (build and max-flow of the first move's graph) on one thread
// and reports the flow it found.
template <class Solve> void timeMoveSolve(benchmark::State &state, const Solve &solve)
{
    configure(1);
    const MoveGraph &g = moveGraph(int(state.range(0)));
    float flow = 0.0f;
    for (auto _ : state)
        flow = solve(g);
    state.counters["flow"] = double(flow);
    state.counters["nodes"] = double(g.nodes);
}

void moveSizes(benchmark::internal::Benchmark *b)
{
    b->ArgName("side")->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

// The max-flow of that one graph alone.
void BM_MoveMaxFlow(benchmark::State &state)
{
    timeMoveSolve(state, [](const MoveGraph &g) {
        MaxFlowGraph graph(g.nodes, int(g.ops.size()));
        graph.addNodes(g.nodes);
        g.replay([&](int i, float s, float t) { graph.addTerminalWeights(i, s, t); },
                 [&](int i, int j, float c, float r) { graph.addEdge(i, j, c, r); });
        return graph.maxflow();
    });
}
BENCHMARK(BM_MoveMaxFlow)->Apply(moveSizes);

#ifdef VOX_BENCH_OPENCV
// OpenCV's graph (the one its GraphCutSeamFinder solves) on the same graph.
void BM_OpenCVMoveMaxFlow(benchmark::State &state)
{
    timeMoveSolve(state, [](const MoveGraph &g) {
        cv::detail::GCGraph<float> graph(unsigned(g.nodes), unsigned(2 * g.ops.size()));
        for (int i = 0; i < g.nodes; ++i)
            graph.addVtx();
        g.replay([&](int i, float s, float t) { graph.addTermWeights(i, s, t); },
                 [&](int i, int j, float c, float r) { graph.addEdges(i, j, c, r); });
        return graph.maxFlow();
    });
}
BENCHMARK(BM_OpenCVMoveMaxFlow)->Apply(moveSizes);

void BM_OpenCVGraphCut(benchmark::State &state)
{
    configure(int(state.range(1)));
    cv::setNumThreads(int(state.range(1)));
    const int side = int(state.range(0));
    CutLayer layer(side);
    std::vector<cv::UMat> sources;
    std::vector<cv::Point> corners;
    for (RenderPatch *p : layer.list) {
        cv::Mat m(p->image->height(), p->image->width(), CV_32FC3);
        for (int y = 0; y < m.rows; ++y) {
            ZImageCachedLineLock l(*p->image, y);
            const uint8_t *px = l.data();
            float *out = m.ptr<float>(y);
            for (int x = 0; x < m.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = float(px[4 * x + c]);
        }
        sources.push_back(m.getUMat(cv::ACCESS_READ).clone());
        corners.emplace_back(p->x, 0);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<cv::UMat> masks;
        for (const cv::UMat &m : sources)
            masks.emplace_back(m.rows, m.cols, CV_8UC1, cv::Scalar(255));
        state.ResumeTiming();
        cv::detail::GraphCutSeamFinder finder(cv::detail::GraphCutSeamFinderBase::COST_COLOR_GRAD);
        finder.find(sources, corners, masks);
        benchmark::DoNotOptimize(masks.data());
    }
    state.counters["overlap Mpixel"] = double(side) * side * 1e-6;
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(side) * side * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenCVGraphCut)
    ->ArgNames({"side", "threads"})
    ->ArgsProduct({{316, 1000, 2000}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_OpenCVMaskStage(benchmark::State &state)
{
    const std::vector<uint8_t> mask = edgeMask();
    cv::setNumThreads(1);
    const cv::Mat src(kSide, kSide, CV_8UC1, const_cast<uint8_t *>(mask.data()));
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    cv::Mat opened, closed, dist, out;
    for (auto _ : state) {
        cv::morphologyEx(src, opened, cv::MORPH_OPEN, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::morphologyEx(opened, closed, cv::MORPH_CLOSE, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::distanceTransform(closed, dist, cv::DIST_L1, 3, CV_8U);
        cv::min(dist, 200, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCVMaskStage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVVoronoi(benchmark::State &state)
{
    cv::setNumThreads(int(state.range(0)));
    const int w = kIsoWidth * 2 / (kIsoPatches + 1);
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    for (int k = 0; k < kIsoPatches; ++k) {
        corners.emplace_back(k * w / 2, 0);
        sizes.emplace_back(w, kIsoHeight);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<cv::UMat> masks;
        for (int k = 0; k < kIsoPatches; ++k)
            masks.emplace_back(kIsoHeight, w, CV_8UC1, cv::Scalar(255));
        state.ResumeTiming();
        cv::detail::VoronoiSeamFinder finder;
        finder.find(sizes, corners, masks);
        benchmark::DoNotOptimize(masks.data());
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(kIsoWidth) * kIsoHeight * 1e-6 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenCVVoronoi)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
