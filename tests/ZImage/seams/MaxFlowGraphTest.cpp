#include "ZImage/seams/MaxFlowGraph.h"

#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(MaxFlowGraph, TwoNodeCutsAndTheirSides)
{
    struct Case
    {
        float arc;
        float flow;
        int side0, side1;
    };
    // Arc 4 leaves residual 1 into node 1, so node 1 stays on the source side;
    // arc 2 is the bottleneck and node 1 falls to the sink side.
    for (const Case &c : {Case{4, 3, 0, 0}, Case{2, 2, 0, 1}}) {
        MaxFlowGraph g(2, 1);
        EXPECT_EQ(g.addNodes(2), 0);
        g.addTerminalWeights(0, 5, 0);
        g.addTerminalWeights(1, 0, 3);
        g.addEdge(0, 1, c.arc, 0);
        EXPECT_EQ(g.maxflow(), c.flow) << c.arc;
        EXPECT_EQ(g.segmentOf(0, 7), c.side0) << c.arc;
        EXPECT_EQ(g.segmentOf(1, 7), c.side1) << c.arc;
        // A second solve of the unchanged graph pushes nothing more.
        EXPECT_EQ(g.maxflow(), c.flow) << c.arc;
        EXPECT_EQ(g.maxflowCount(), 2);
    }
}

TEST(MaxFlowGraph, TerminalWeightsKeepTheirCommonPartAsFlow)
{
    MaxFlowGraph g(4, 4);
    const int i = g.addNodes(1);
    g.addTerminalWeights(i, 3, 1);
    EXPECT_EQ(g.totalFlow(), 1.0f);
    EXPECT_EQ(g.getTerminalCapacity(i), 2.0f);
    g.addTerminalWeights(i, 0, 5);
    EXPECT_EQ(g.totalFlow(), 3.0f);
    EXPECT_EQ(g.getTerminalCapacity(i), -3.0f);

    const int k = g.addNodes(1);
    g.setTerminalCapacity(k, 2);
    g.addTerminalWeights(k, 0, -1);
    EXPECT_EQ(g.getTerminalCapacity(k), 3.0f);
    EXPECT_EQ(g.totalFlow(), 2.0f);
    // setTerminalCapacity leaves the flow alone.
    g.setTerminalCapacity(k, 10);
    EXPECT_EQ(g.totalFlow(), 2.0f);
}

TEST(MaxFlowGraph, UnreachedNodeIsFree)
{
    MaxFlowGraph g(3, 2);
    g.addNodes(3);
    g.addTerminalWeights(0, 1, 0);
    g.addTerminalWeights(1, 0, 1);
    g.addEdge(0, 1, 1, 0);
    g.addEdge(1, 2, 0, 0); // no residual either way
    g.maxflow();
    EXPECT_EQ(g.segmentOf(2, -4), -4);
    EXPECT_EQ(g.segmentOf(2, 9), 9);
}

TEST(MaxFlowGraph, StorageGrowsByHalves)
{
    MaxFlowGraph g(3, 5);
    EXPECT_EQ(g.nodeRoom(), 16);
    EXPECT_EQ(g.arcRoom(), 32);
    g.addNodes(16);
    EXPECT_EQ(g.nodeRoom(), 16);
    g.addNodes(1);
    EXPECT_EQ(g.nodeRoom(), 24);
    g.addNodes(8);
    EXPECT_EQ(g.nodeRoom(), 36);
    // A request beyond one and a half times the room gets exactly what it needs.
    g.addNodes(100);
    EXPECT_EQ(g.nodeRoom(), 125);

    std::vector<int> rooms;
    for (int e = 0; e < 122; ++e) {
        g.addEdge(e % 10, 10 + e % 7, 1, 1);
        if (rooms.empty() || rooms.back() != g.arcRoom())
            rooms.push_back(g.arcRoom());
    }
    EXPECT_EQ(rooms, (std::vector<int>{32, 48, 72, 108, 162, 244}));
    EXPECT_EQ(g.arcCount(), 244);

    MaxFlowGraph h(10, 10);
    h.addNodes(5);
    EXPECT_EQ(h.addNodes(3), 5);
    EXPECT_EQ(h.nodeCount(), 8);

    // clear keeps the storage and forgets everything else.
    h.addTerminalWeights(0, 2, 1);
    h.maxflow();
    h.clear();
    EXPECT_EQ(h.nodeCount(), 0);
    EXPECT_EQ(h.arcCount(), 0);
    EXPECT_EQ(h.totalFlow(), 0.0f);
    EXPECT_EQ(h.maxflowCount(), 0);
    EXPECT_EQ(h.nodeRoom(), 16);
    EXPECT_FALSE(h.hasOrphanPool());
}

TEST(MaxFlowGraph, MisuseThrowsInsteadOfEndingTheProcess)
{
    QString reported;
    MaxFlowGraph g(2, 1, [&](const QString &text) { reported = text; });
    g.addNodes(2);
    g.addTerminalWeights(0, 1, 0);
    g.addTerminalWeights(1, 0, 1);
    g.addEdge(0, 1, 1, 0);
    try {
        g.maxflow(true);
        FAIL() << "reuse_trees on the first call must be refused";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("reuse_trees cannot be used in the first call to maxflow()!"));
        EXPECT_EQ(reported, e.message());
    }
    MaxFlowGraph::NodeIndexList changed;
    try {
        g.maxflow(false, &changed);
        FAIL() << "a changed list without reuse_trees must be refused";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("changed_list cannot be used without reuse_trees!"));
        EXPECT_EQ(reported, e.message());
    }
    // The graph still solves after a refused call.
    EXPECT_EQ(g.maxflow(), 1.0f);
}

TEST(MaxFlowGraph, OrphanPoolLivesAcrossReusedSolvesOnly)
{
    MaxFlowGraph g(2, 1);
    g.addNodes(2);
    g.addTerminalWeights(0, 2, 0);
    g.addTerminalWeights(1, 0, 2);
    g.addEdge(0, 1, 1, 1);
    g.maxflow();
    EXPECT_FALSE(g.hasOrphanPool());
    g.maxflow(true); // maxflowCount was 1: the pool stays
    EXPECT_TRUE(g.hasOrphanPool());
    g.maxflow();
    EXPECT_FALSE(g.hasOrphanPool());
}

// --- Random graphs against an Edmonds-Karp reference ------------------------

struct Model
{
    int n = 0;
    std::vector<double> source, sink; // terminal capacities per node
    struct Edge
    {
        int i, j;
        double cap, rev;
    };
    std::vector<Edge> edges;
};

Model randomModel(std::mt19937 &rng, int n)
{
    Model m;
    m.n = n;
    std::uniform_int_distribution<int> cap(0, 9);
    std::uniform_int_distribution<int> node(0, n - 1);
    std::bernoulli_distribution terminal(0.4);
    m.source.assign(size_t(n), 0);
    m.sink.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        if (terminal(rng))
            m.source[size_t(i)] = cap(rng);
        if (terminal(rng))
            m.sink[size_t(i)] = cap(rng);
    }
    const int edgeCount = n * 2;
    for (int e = 0; e < edgeCount; ++e) {
        const int i = node(rng);
        int j = node(rng);
        if (j == i)
            j = (i + 1) % n;
        m.edges.push_back({i, j, double(cap(rng)), double(cap(rng))});
    }
    return m;
}

double edmondsKarp(const Model &m)
{
    const int s = m.n, t = m.n + 1, size = m.n + 2;
    std::vector<double> c(size_t(size * size), 0.0);
    auto at = [&](int a, int b) -> double & { return c[size_t(a * size + b)]; };
    for (int i = 0; i < m.n; ++i) {
        at(s, i) += m.source[size_t(i)];
        at(i, t) += m.sink[size_t(i)];
    }
    for (const Model::Edge &e : m.edges) {
        at(e.i, e.j) += e.cap;
        at(e.j, e.i) += e.rev;
    }
    double flow = 0;
    for (;;) {
        std::vector<int> parent(size_t(size), -1);
        parent[size_t(s)] = s;
        std::deque<int> queue{s};
        while (!queue.empty() && parent[size_t(t)] < 0) {
            const int u = queue.front();
            queue.pop_front();
            for (int v = 0; v < size; ++v)
                if (parent[size_t(v)] < 0 && at(u, v) > 0) {
                    parent[size_t(v)] = u;
                    queue.push_back(v);
                }
        }
        if (parent[size_t(t)] < 0)
            return flow;
        double b = std::numeric_limits<double>::infinity();
        for (int v = t; v != s; v = parent[size_t(v)])
            b = std::min(b, at(parent[size_t(v)], v));
        for (int v = t; v != s; v = parent[size_t(v)]) {
            at(parent[size_t(v)], v) -= b;
            at(v, parent[size_t(v)]) += b;
        }
        flow += b;
    }
}

void build(const Model &m, MaxFlowGraph &g)
{
    g.addNodes(m.n);
    for (int i = 0; i < m.n; ++i)
        g.addTerminalWeights(i, float(m.source[size_t(i)]), float(m.sink[size_t(i)]));
    for (const Model::Edge &e : m.edges)
        g.addEdge(e.i, e.j, float(e.cap), float(e.rev));
}

// Capacity of the cut given by the graph's sides, free nodes on `freeSide`.
double cutValue(const Model &m, const MaxFlowGraph &g, int freeSide)
{
    double value = 0;
    auto side = [&](int i) { return g.segmentOf(i, freeSide); };
    for (int i = 0; i < m.n; ++i)
        value += side(i) == 1 ? m.source[size_t(i)] : m.sink[size_t(i)];
    for (const Model::Edge &e : m.edges) {
        if (side(e.i) == 0 && side(e.j) == 1)
            value += e.cap;
        if (side(e.j) == 0 && side(e.i) == 1)
            value += e.rev;
    }
    return value;
}

TEST(MaxFlowGraph, RandomGraphsMatchEdmondsKarpWithAValidCut)
{
    std::mt19937 rng(20261227);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + int(rng() % 199);
        const Model m = randomModel(rng, n);
        MaxFlowGraph g(trial % 2 ? n : 1, trial % 2 ? int(m.edges.size()) : 1);
        build(m, g);
        const double expected = edmondsKarp(m);
        ASSERT_EQ(double(g.maxflow()), expected) << "trial " << trial;
        // Free nodes may go either way: both give a minimum cut.
        ASSERT_EQ(cutValue(m, g, 0), expected) << "trial " << trial;
        ASSERT_EQ(cutValue(m, g, 1), expected) << "trial " << trial;
    }
}

TEST(MaxFlowGraph, ReusedTreesAfterChangedCapacitiesGiveAMinimumCut)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 2 + int(rng() % 150);
        Model m = randomModel(rng, n);
        MaxFlowGraph g(n, int(m.edges.size()));
        build(m, g);
        g.maxflow();

        // Change the residual terminal capacity of a few nodes, as the
        // multi-threaded cut does, and record the same change in the model.
        std::uniform_int_distribution<int> delta(-6, 6);
        Model changed = m;
        MaxFlowGraph::NodeIndexList list(4);
        for (int k = 0; k < 1 + n / 10; ++k) {
            const int i = int(rng() % unsigned(n));
            const int d = delta(rng);
            g.setTerminalCapacity(i, g.getTerminalCapacity(i) + float(d));
            g.markNode(i);
            if (d > 0)
                changed.source[size_t(i)] += d;
            else
                changed.sink[size_t(i)] -= d;
        }
        g.maxflow(true, trial % 2 ? &list : nullptr);

        const double expected = edmondsKarp(changed);
        ASSERT_EQ(cutValue(changed, g, 0), expected) << "trial " << trial;
        ASSERT_EQ(cutValue(changed, g, 1), expected) << "trial " << trial;

        // A rebuild from scratch finds a cut of the same value.
        MaxFlowGraph fresh(n, int(changed.edges.size()));
        build(changed, fresh);
        ASSERT_EQ(double(fresh.maxflow()), expected) << "trial " << trial;
    }
}

TEST(MaxFlowGraph, ChangedListCollectsEveryNodeOnceAcrossBlocks)
{
    MaxFlowGraph::NodeIndexList list(3);
    for (int i = 0; i < 8; ++i)
        list.append(i);
    std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(list.indices(), expected);
    list.reset();
    list.append(42);
    EXPECT_EQ(list.indices(), std::vector<int>{42});

    // Nodes that change side during a reused solve are listed once each.
    MaxFlowGraph g(3, 2);
    g.addNodes(3);
    g.addTerminalWeights(0, 4, 0);
    g.addTerminalWeights(2, 0, 4);
    g.addEdge(0, 1, 1, 1);
    g.addEdge(1, 2, 1, 1);
    g.maxflow();
    g.setTerminalCapacity(1, -10);
    g.markNode(1);
    MaxFlowGraph::NodeIndexList changed(2);
    g.maxflow(true, &changed);
    std::vector<int> listed = changed.indices();
    std::sort(listed.begin(), listed.end());
    EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end()) == listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), 1), listed.end());
    EXPECT_EQ(g.segmentOf(1, -1), 1);
}


// --- Seam-like grids against an independent solver ------------------------

// A w x h grid like the seam graphs: the left column tied to the source and
// the right column to the sink, random seam capacities between 4-neighbours
// (different each way) and random data terms of both signs on some pixels.
struct Grid
{
    int w = 0, h = 0;
    std::vector<double> source, sink;
    struct Edge
    {
        int i, j;
        double cap, rev;
    };
    std::vector<Edge> edges;
};

Grid randomGrid(unsigned seed, int w, int h)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> seam(0.001f, 1.0f), data(0.0f, 0.5f);
    std::bernoulli_distribution hasData(0.2);
    Grid g;
    g.w = w;
    g.h = h;
    g.source.assign(size_t(w * h), 0.0);
    g.sink.assign(size_t(w * h), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (x == 0)
                g.source[size_t(i)] += 100000.0;
            if (x == w - 1)
                g.sink[size_t(i)] += double(seam(rng));
            if (hasData(rng)) {
                g.source[size_t(i)] += double(data(rng));
                g.sink[size_t(i)] += double(data(rng));
            }
            if (x + 1 < w)
                g.edges.push_back({i, i + 1, double(seam(rng)), double(seam(rng))});
            if (y + 1 < h)
                g.edges.push_back({i, i + w, double(seam(rng)), double(seam(rng))});
        }
    return g;
}

// Edmonds-Karp in double precision over adjacency lists; `reachesSink`
// receives the nodes that can still reach the sink in the final residual
// graph, the sink side of the minimum cut that every maximum flow leaves.
double edmondsKarpGrid(const Grid &g, std::vector<bool> &reachesSink)
{
    const int n = g.w * g.h, s = n, t = n + 1;
    struct Arc
    {
        int to;
        double cap;
    };
    std::vector<Arc> arcs;
    std::vector<std::vector<int>> out(size_t(n + 2));
    auto link = [&](int a, int b, double c, double r) {
        out[size_t(a)].push_back(int(arcs.size()));
        arcs.push_back({b, c});
        out[size_t(b)].push_back(int(arcs.size()));
        arcs.push_back({a, r});
    };
    for (int i = 0; i < n; ++i) {
        link(s, i, g.source[size_t(i)], 0.0);
        link(i, t, g.sink[size_t(i)], 0.0);
    }
    for (const Grid::Edge &e : g.edges)
        link(e.i, e.j, e.cap, e.rev);
    double flow = 0.0;
    for (;;) {
        std::vector<int> via(size_t(n + 2), -1);
        std::deque<int> queue{s};
        via[size_t(s)] = -2;
        while (!queue.empty() && via[size_t(t)] == -1) {
            const int u = queue.front();
            queue.pop_front();
            for (int a : out[size_t(u)])
                if (arcs[size_t(a)].cap > 1e-9 && via[size_t(arcs[size_t(a)].to)] == -1) {
                    via[size_t(arcs[size_t(a)].to)] = a;
                    queue.push_back(arcs[size_t(a)].to);
                }
        }
        if (via[size_t(t)] == -1)
            break;
        double b = std::numeric_limits<double>::infinity();
        for (int v = t; v != s; v = arcs[size_t(via[size_t(v)] ^ 1)].to)
            b = std::min(b, arcs[size_t(via[size_t(v)])].cap);
        for (int v = t; v != s; v = arcs[size_t(via[size_t(v)] ^ 1)].to) {
            arcs[size_t(via[size_t(v)])].cap -= b;
            arcs[size_t(via[size_t(v)] ^ 1)].cap += b;
        }
        flow += b;
    }
    // Backwards from the sink over arcs that still have residual capacity.
    std::vector<bool> seen(size_t(n + 2), false);
    std::deque<int> queue{t};
    seen[size_t(t)] = true;
    while (!queue.empty()) {
        const int v = queue.front();
        queue.pop_front();
        for (int a : out[size_t(v)]) {
            const int u = arcs[size_t(a)].to; // arc a ^ 1 runs u -> v
            if (!seen[size_t(u)] && arcs[size_t(a ^ 1)].cap > 1e-9) {
                seen[size_t(u)] = true;
                queue.push_back(u);
            }
        }
    }
    reachesSink.assign(seen.begin(), seen.begin() + n);
    return flow;
}

// All nodes of the grid, then their terminal capacities, then its arcs.
void addGrid(MaxFlowGraph &g, const Grid &grid)
{
    const int n = grid.w * grid.h;
    g.addNodes(n);
    for (int i = 0; i < n; ++i)
        g.addTerminalWeights(i, float(grid.source[size_t(i)]), float(grid.sink[size_t(i)]));
    for (const Grid::Edge &e : grid.edges)
        g.addEdge(e.i, e.j, float(e.cap), float(e.rev));
}

// Solves the grid and checks the flow, the cost of the reported cut and its
// sink side against the double-precision reference; returns the flow. With
// `inTwo`, each edge goes in as two arc pairs, one added from each end, whose
// capacities sum to the edge's (as a pair of pixels built from both sides).
double expectReferenceCut(const Grid &grid, const std::string &name, bool inTwo = false)
{
    const int n = grid.w * grid.h;
    MaxFlowGraph g(n, int(grid.edges.size()) * (inTwo ? 2 : 1));
    if (!inTwo) {
        addGrid(g, grid);
    } else {
        g.addNodes(n);
        for (int i = 0; i < n; ++i)
            g.addTerminalWeights(i, float(grid.source[size_t(i)]), float(grid.sink[size_t(i)]));
        for (const Grid::Edge &e : grid.edges) {
            g.addEdge(e.i, e.j, float(0.3 * e.cap), float(0.6 * e.rev));
            g.addEdge(e.j, e.i, float(0.4 * e.rev), float(0.7 * e.cap));
        }
    }
    std::vector<bool> reachesSink;
    const double expected = edmondsKarpGrid(grid, reachesSink);
    const double tolerance = 1e-4 * std::max(1.0, expected);
    const double flow = double(g.maxflow());
    EXPECT_NEAR(flow, expected, tolerance) << name;

    // The cut the graph reports costs the maximum flow, and it is the one
    // with the smallest sink side, which does not depend on the solver.
    double cut = 0.0;
    int differing = 0;
    for (int i = 0; i < n; ++i) {
        const bool sinkSide = g.segmentOf(i, 0) == 1;
        cut += sinkSide ? grid.source[size_t(i)] : grid.sink[size_t(i)];
        differing += sinkSide != reachesSink[size_t(i)];
    }
    for (const Grid::Edge &e : grid.edges) {
        const bool si = g.segmentOf(e.i, 0) == 1, sj = g.segmentOf(e.j, 0) == 1;
        cut += (!si && sj ? e.cap : 0.0) + (si && !sj ? e.rev : 0.0);
    }
    EXPECT_NEAR(cut, expected, tolerance) << name;
    EXPECT_EQ(differing, 0) << name;
    return flow;
}

TEST(MaxFlowGraph, SeamLikeGridsMatchEdmondsKarp)
{
    struct Case
    {
        unsigned seed;
        int w, h;
    };
    const Case cases[] = {{1, 8, 8}, {2, 16, 12}, {3, 24, 24}, {4, 40, 10}, {5, 1, 30}, {6, 30, 2}};
    for (const Case &c : cases) {
        const Grid grid = randomGrid(c.seed, c.w, c.h);
        const std::string name = "seed " + std::to_string(c.seed);
        // One arc pair per edge or two that share it: the same cut either way.
        expectReferenceCut(grid, name);
        expectReferenceCut(grid, name + " in two", true);
    }
}

// The seam cut builds its graphs from estimates far below their size, a node
// at a time between arcs, so that both arrays grow many times (and move):
// the same grids built that way give bit for bit the flow and the sides of
// the graph built with exact estimates.
TEST(MaxFlowGraph, GraphsGrownFromSmallEstimatesSolveLikeExactlySizedOnes)
{
    for (unsigned seed : {7u, 8u}) {
        const Grid grid = randomGrid(seed, 48, 40);
        const int n = grid.w * grid.h;
        MaxFlowGraph exact(n, int(grid.edges.size()));
        addGrid(exact, grid);

        MaxFlowGraph grown(1, 1);
        size_t next = 0;
        // The arcs in order, as far as their nodes exist.
        auto addArcsUpTo = [&](int last) {
            for (; next < grid.edges.size() && std::max(grid.edges[next].i, grid.edges[next].j) <= last; ++next) {
                const Grid::Edge &e = grid.edges[next];
                grown.addEdge(e.i, e.j, float(e.cap), float(e.rev));
            }
        };
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(grown.addNodes(1), i);
            grown.addTerminalWeights(i, float(grid.source[size_t(i)]), float(grid.sink[size_t(i)]));
            addArcsUpTo(i);
        }
        EXPECT_GT(grown.arcRoom(), 1000);

        EXPECT_EQ(grown.maxflow(), exact.maxflow()) << "seed " << seed;
        int differing = 0;
        for (int i = 0; i < n; ++i)
            differing += grown.segmentOf(i, 2) != exact.segmentOf(i, 2);
        EXPECT_EQ(differing, 0) << "seed " << seed;
    }
}

// Grids whose minimum cuts tie: capacities that float adds exactly (small
// multiples of 1/4), equal along every row, so that many cuts cost the
// maximum flow. The graph must still report the cut with the smallest sink
// side, whatever maximum flow it found.
TEST(MaxFlowGraph, TiedMinimumCutsReportTheSmallestSinkSide)
{
    struct Case
    {
        const char *name;
        int w, h;
        double right, left, down, up; // seam capacities
        double sinkCap;               // of the right column
        int dataEvery;                // every n-th pixel gets equal data terms of 1/4 (0: none)
        double flow;
    };
    const Case cases[] = {
        // Every column of horizontal arcs and the sink arcs cost the same.
        {"uniform", 8, 6, 1, 1, 1, 1, 1, 0, 6},
        // Rows apart and every arc of a row saturated: only the right column
        // still reaches the sink.
        {"rows apart", 7, 5, 0.5, 0.5, 0, 0, 2, 0, 2.5},
        // One way only and the sink arcs wider: ties along every row.
        {"one way", 9, 4, 0.75, 0, 0.25, 0.25, 1, 0, 3},
        // Data terms of both signs cancel into the flow and leave ties.
        {"with data", 10, 10, 1, 0.25, 0.5, 0.5, 1, 3, 10},
        {"one column", 1, 6, 1, 1, 1, 1, 1, 0, 6},
        // One path through every node: the longest a path can be.
        {"one row", 64, 1, 1, 1, 1, 1, 1, 0, 1},
    };
    for (const Case &c : cases) {
        Grid g;
        g.w = c.w;
        g.h = c.h;
        g.source.assign(size_t(c.w * c.h), 0.0);
        g.sink.assign(size_t(c.w * c.h), 0.0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int i = y * c.w + x;
                if (x == 0)
                    g.source[size_t(i)] += 100000.0;
                if (x == c.w - 1)
                    g.sink[size_t(i)] += c.sinkCap;
                if (c.dataEvery && i % c.dataEvery == 0) {
                    g.source[size_t(i)] += 0.25;
                    g.sink[size_t(i)] += 0.25;
                }
                if (x + 1 < c.w)
                    g.edges.push_back({i, i + 1, c.right, c.left});
                if (y + 1 < c.h)
                    g.edges.push_back({i, i + c.w, c.down, c.up});
            }
        double dataFlow = 0.0;
        for (int i = 0; c.dataEvery && i < c.w * c.h; i += c.dataEvery)
            dataFlow += 0.25;
        EXPECT_EQ(expectReferenceCut(g, c.name), c.flow + dataFlow) << c.name;
    }
}

} // namespace
