#include "ZFeatures/kdtree/ZSiftMatcher_Impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <omp.h>
#include <utility>
#include <vector>

namespace {

// Keypoints with given descriptors and pictures, linked in order, with room
// for k neighbours each.
struct PointSet
{
    int length;
    std::vector<std::vector<uint8_t>> descriptors;
    std::vector<FeaturePoint> points;
    std::vector<std::vector<FeaturePoint *>> neighbours;
    std::vector<std::vector<double>> distances;

    PointSet(int descriptorLength, const std::vector<std::vector<uint8_t>> &values, const std::vector<int> &pictures,
             int k = 4)
        : length(descriptorLength), descriptors(values), points(values.size()), neighbours(values.size()),
          distances(values.size())
    {
        for (size_t i = 0; i < points.size(); ++i) {
            FeaturePoint &p = points[i];
            std::memset(&p, 0, sizeof(p));
            p.descriptor = descriptors[i].data();
            p.descriptorLength = length;
            p.picture = pictures[i];
            p.next = i + 1 < points.size() ? &points[i + 1] : nullptr;
            p.nodeNext = &p; // garbage the build must overwrite
            neighbours[i].assign(size_t(k), nullptr);
            distances[i].assign(size_t(k), -1.0);
            p.neighbours = neighbours[i].data();
            p.neighbourDistances = distances[i].data();
        }
    }
    FeaturePoint *head() { return points.empty() ? nullptr : &points[0]; }
    int indexOf(const FeaturePoint *p) const { return int(p - points.data()); }
};

// Deterministic bytes.
struct Lcg
{
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    int below(int n) { return int((next() >> 8) % uint32_t(n)); }
};

std::vector<std::vector<uint8_t>> randomDescriptors(int count, int length, uint32_t seed)
{
    Lcg g{seed};
    std::vector<std::vector<uint8_t>> out(static_cast<size_t>(count),
                                          std::vector<uint8_t>(static_cast<size_t>(length)));
    for (auto &d : out)
        for (auto &b : d)
            b = uint8_t(g.below(256));
    return out;
}

int32_t bruteDistance(const uint8_t *a, const uint8_t *b, int n)
{
    int32_t s = 0;
    for (int i = 0; i < n; ++i)
        s += (int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    return s;
}

void leaves(const KdNode *node, std::vector<const FeaturePoint *> &out)
{
    if (node->isLeaf) {
        out.push_back(node->point);
        return;
    }
    leaves(node->left, out);
    leaves(node->right, out);
}

// The tree's shape and splits as a text, leaves by index.
std::string shape(const KdNode *node, const PointSet &set)
{
    if (node->isLeaf)
        return std::to_string(set.indexOf(node->point));
    return "(" + std::to_string(node->dimension) + ":" + std::to_string(node->splitValue) + " " + shape(node->left, set)
        + " " + shape(node->right, set) + ")";
}

ZSiftMatcher_Impl &impl(const QSharedPointer<ZFeatureMatcher> &m)
{
    return *static_cast<ZSiftMatcher_Impl *>(m.data());
}

} // namespace

TEST(KdTree, SingleKeypointIsALeafRoot)
{
    PointSet set(2, {{5, 5}}, {0});
    auto m = ZSiftMatcher_Impl::Create(2, 512.0f);
    m->Build(set.head());
    const KdNode *root = impl(m).Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->isLeaf, 1);
    EXPECT_EQ(root->point, &set.points[0]);
    EXPECT_EQ(impl(m).DistanceScale(), 1.0f / 262144.0f);

    PointSet query(2, {{5, 7}, {1, 1}}, {1, 0});
    m->FindNeighbours(query.points[0].neighbours, 2, &query.points[0], 0);
    EXPECT_EQ(m->NeighbourCount(0), 1);
    EXPECT_EQ(query.points[0].neighbours[0], &set.points[0]);
    EXPECT_EQ(query.points[0].neighbourDistances[0], double(4.0f / 262144.0f));
    m->FindNeighbours(query.points[1].neighbours, 2, &query.points[1], 0);
    EXPECT_EQ(m->NeighbourCount(0), 0);                     // same picture
    EXPECT_EQ(query.points[1].neighbourDistances[0], -1.0); // untouched
}

TEST(KdTree, SplitsOnTheLargestVarianceAtTheTruncatedMean)
{
    const struct
    {
        std::vector<std::vector<uint8_t>> values;
        const char *tree;
    } cases[] = {
        {{{0, 10}, {0, 20}}, "(1:15 0 1)"},
        // Equal variances: the lower component.
        {{{10, 0}, {20, 10}}, "(0:15 0 1)"},
        // A mean of 127.5 truncates to 127; equal goes left, one more right.
        {{{127, 0}, {128, 0}}, "(0:127 0 1)"},
        // The parent's component is not chosen again while another varies.
        {{{0, 0}, {0, 1}, {100, 0}}, "(0:33 (1:0 0 1) 2)"},
        // Identical descriptors: split by position. The root's left chain runs
        // 0..4 and keeps 0, 1; each partition reverses its chain again.
        {{{7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}}, "(0:7 (0:7 1 0) (0:7 4 (0:7 2 3)))"},
    };
    for (const auto &c : cases) {
        PointSet set(2, c.values, std::vector<int>(c.values.size(), 0));
        auto m = ZSiftMatcher_Impl::Create(2, 512.0f);
        m->Build(set.head());
        EXPECT_EQ(shape(impl(m).Root(), set), c.tree);
        for (const FeaturePoint &p : set.points)
            EXPECT_EQ(p.nodeNext, nullptr);
    }
}

TEST(KdTree, EveryKeypointInOneLeafAndRebuildsAgree)
{
    PointSet set(36, randomDescriptors(700, 36, 5), std::vector<int>(700, 0));
    auto m = ZSiftMatcher_Impl::Create(36, 512.0f);
    m->Build(set.head());
    std::vector<const FeaturePoint *> found;
    leaves(impl(m).Root(), found);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), set.points.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], &set.points[i]);
    const std::string first = shape(impl(m).Root(), set);
    m->Build(set.head());
    EXPECT_EQ(shape(impl(m).Root(), set), first);
    auto fresh = ZSiftMatcher_Impl::Create(36, 512.0f);
    fresh->Build(set.head());
    EXPECT_EQ(shape(impl(fresh).Root(), set), first);
}

TEST(KdTree, SmallSetsAreSearchedExactly)
{
    // Fewer than 25 keypoints of other pictures: the search runs out of
    // branches before any limit, so it equals brute force.
    const int n = 40, k = 4;
    std::vector<int> pictures;
    for (int i = 0; i < n; ++i)
        pictures.push_back(i % 3 == 0 ? 1 : 0);
    PointSet set(8, randomDescriptors(n, 8, 17), pictures, k);
    auto m = ZSiftMatcher_Impl::Create(8, 512.0f);
    m->Build(set.head());
    for (int q = 0; q < n; ++q) {
        FeaturePoint &query = set.points[size_t(q)];
        m->FindNeighbours(query.neighbours, k, &query, 0);
        std::vector<int32_t> brute;
        for (int i = 0; i < n; ++i)
            if (pictures[size_t(i)] != query.picture)
                brute.push_back(bruteDistance(query.descriptor, set.points[size_t(i)].descriptor, 8));
        std::sort(brute.begin(), brute.end());
        const int expected = std::min<int>(k, int(brute.size()));
        ASSERT_EQ(m->NeighbourCount(0), expected);
        for (int j = 0; j < expected; ++j) {
            EXPECT_NE(query.neighbours[j]->picture, query.picture);
            EXPECT_EQ(query.neighbourDistances[j], double(float(brute[size_t(j)]) * (1.0f / 262144.0f)));
            EXPECT_EQ(query.neighbourDistances[j],
                      double(float(bruteDistance(query.descriptor, query.neighbours[j]->descriptor, 8)) / 262144.0f));
        }
    }
}

TEST(KdTree, ResultOrderAndTies)
{
    // The last keypoint (picture 1) is the query against the others
    // (picture 0); norm 1, so distances are squared byte distances.
    auto search = [](PointSet &set, int k) {
        auto m = ZSiftMatcher_Impl::Create(2, 1.0f);
        m->Build(set.head());
        FeaturePoint &q = set.points.back();
        m->FindNeighbours(q.neighbours, k, &q, 0);
        return std::make_pair(m, m->NeighbourCount(0));
    };
    // Distances 4, 1, 4, 9 with k = 3: sorted, the farthest dropped.
    PointSet set(2, {{0, 2}, {0, 1}, {2, 0}, {0, 3}, {0, 0}}, {0, 0, 0, 0, 1}, 3);
    ASSERT_EQ(search(set, 3).second, 3);
    const FeaturePoint &q = set.points.back();
    EXPECT_EQ(q.neighbourDistances[0], 1.0);
    EXPECT_EQ(q.neighbourDistances[1], 4.0);
    EXPECT_EQ(q.neighbourDistances[2], 4.0);
    EXPECT_EQ(q.neighbours[0], &set.points[1]);

    // k = 1: a later keypoint at the same distance does not replace the first.
    // The root splits component 0 at 0 with (2, 0) alone on the right; the
    // query's component equal to the split descends right first.
    PointSet pair(2, {{0, 2}, {2, 0}, {0, 0}}, {0, 0, 1}, 1);
    const auto one = search(pair, 1);
    ASSERT_EQ(one.second, 1);
    EXPECT_EQ(impl(one.first).Root()->splitValue, 0);
    EXPECT_EQ(pair.points.back().neighbourDistances[0], 4.0);
    EXPECT_EQ(pair.points.back().neighbours[0], &pair.points[1]);
}

TEST(KdTree, FullQueueGivesUpLeafPositionsInTurn)
{
    auto m = ZSiftMatcher_Impl::Create(2, 512.0f);
    ZSiftMatcher_Impl &t = impl(m);
    std::vector<KdNode> nodes(600);
    for (int i = 0; i < 512; ++i)
        t.PushBin(0, &nodes[size_t(i)], i);
    EXPECT_EQ(t.HeapSize(0), 512);
    const int expected[] = {512, 511, 510};
    for (int i = 0; i < 3; ++i) {
        t.PushBin(0, &nodes[size_t(512 + i)], 100000);
        EXPECT_EQ(t.HeapSize(0), 512);
        EXPECT_EQ(t.HeapEntry(0, expected[i]).node, &nodes[size_t(512 + i)]);
    }
    for (int i = 3; i < 256; ++i)
        t.PushBin(0, &nodes[size_t(512 + (i % 80))], 100000);
    EXPECT_EQ(t.HeapEntry(0, 257).node, &nodes[size_t(512 + 255 % 80)]);
    t.PushBin(0, &nodes[599], 100000); // the 257th replacement: position 512 again
    EXPECT_EQ(t.HeapEntry(0, 512).node, &nodes[599]);
    EXPECT_EQ(t.ReplaceCounter(0), 257u);
    // A small bound climbs to the top; pops come out in ascending order.
    t.PushBin(0, &nodes[598], -5);
    EXPECT_EQ(t.HeapEntry(0, 1).node, &nodes[598]);
    int32_t last = -1000;
    int popped = 0;
    while (t.HeapSize(0) > 0) {
        const SearchBin b = t.PopBin(0);
        EXPECT_LE(last, b.bound);
        last = b.bound;
        ++popped;
    }
    EXPECT_EQ(popped, 512);
}

TEST(KdTree, LargeSearchesStayWithinTheirLimitsAndFindMostTrueNeighbours)
{
    // 3000 keypoints of picture 0 and noisy copies of the first 1500 in
    // picture 1: the nearest keypoint of another picture is mostly the copy.
    const int base = 3000, copies = 1500, length = 36, k = 2;
    auto values = randomDescriptors(base, length, 99);
    Lcg g{7};
    for (int i = 0; i < copies; ++i) {
        std::vector<uint8_t> d = values[size_t(i)];
        for (auto &b : d)
            b = uint8_t(std::clamp(int(b) + g.below(141) - 70, 0, 255));
        values.push_back(d);
    }
    std::vector<int> pictures(size_t(base), 0);
    pictures.resize(size_t(base + copies), 1);
    PointSet set(length, values, pictures, k);
    auto m = ZSiftMatcher_Impl::Create(length, 512.0f);
    m->Build(set.head());
    m->SetSearchSlots(4);
    EXPECT_EQ(impl(m).SearchSlots(), 4);
    int exact = 0;
    for (int q = base; q < base + copies; ++q) {
        FeaturePoint &query = set.points[size_t(q)];
        const int slot = q % 4;
        m->FindNeighbours(query.neighbours, k, &query, slot);
        EXPECT_LE(impl(m).Checks(slot), 100);
        ASSERT_EQ(m->NeighbourCount(slot), k);
        EXPECT_LE(query.neighbourDistances[0], query.neighbourDistances[1]);
        EXPECT_EQ(query.neighbours[0]->picture, 0);
        int32_t best = INT32_MAX;
        for (int i = 0; i < base; ++i)
            best = std::min(best, bruteDistance(query.descriptor, set.points[size_t(i)].descriptor, length));
        exact += query.neighbourDistances[0] == double(float(best) / 262144.0f);
    }
    // Measured: 1485 of 1500 (99.0 %) found; a floor of 95 % catches a broken search.
    EXPECT_GE(exact, copies * 95 / 100);
    RecordProperty("recall_at_1_permille", exact * 1000 / copies);

    // Queries of picture 0 against the copies: still never their own picture.
    FeaturePoint &own = set.points[0];
    m->FindNeighbours(own.neighbours, k, &own, 0);
    for (int j = 0; j < m->NeighbourCount(0); ++j)
        EXPECT_EQ(own.neighbours[j]->picture, 1);
}

TEST(KdTree, ParallelSearchesGiveTheSequentialResults)
{
    // Queries among many close keypoints of their own picture (which do not
    // count as compared) and fewer, farther ones of another: the searches go
    // on queueing and the queues fill. Whatever the other threads do, each
    // query gets what it gets alone.
    const int own = 3000, other = 300, n = own + other, queries = 600, k = 3, threads = 4;
    Lcg g{41};
    std::vector<std::vector<uint8_t>> values(static_cast<size_t>(n), std::vector<uint8_t>(36));
    std::vector<int> pictures;
    for (int i = 0; i < n; ++i) {
        for (auto &b : values[size_t(i)])
            b = uint8_t(i < own ? 95 + g.below(11) : 60 + g.below(81));
        pictures.push_back(i < own ? 1 : 0);
    }
    PointSet set(36, values, pictures, k);
    auto m = ZSiftMatcher_Impl::Create(36, 512.0f);
    m->Build(set.head());
    std::vector<std::vector<FeaturePoint *>> alone(static_cast<size_t>(queries));
    uint32_t replaced = 0;
    for (int i = 0; i < queries; ++i) {
        FeaturePoint &q = set.points[size_t(i)];
        m->FindNeighbours(q.neighbours, k, &q, 0);
        replaced += impl(m).ReplaceCounter(0);
        alone[size_t(i)].assign(q.neighbours, q.neighbours + m->NeighbourCount(0));
    }
    EXPECT_GT(replaced, 0u);
    m->SetSearchSlots(threads);
    std::vector<int> counts(size_t(queries), -1);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 8)
    for (int i = 0; i < queries; ++i) {
        FeaturePoint &q = set.points[size_t(i)];
        const int slot = omp_get_thread_num();
        m->FindNeighbours(q.neighbours, k, &q, slot);
        counts[size_t(i)] = m->NeighbourCount(slot);
    }
    for (int i = 0; i < queries; ++i) {
        const FeaturePoint &q = set.points[size_t(i)];
        ASSERT_EQ(counts[size_t(i)], int(alone[size_t(i)].size())) << i;
        for (int j = 0; j < counts[size_t(i)]; ++j) {
            EXPECT_EQ(q.neighbours[j], alone[size_t(i)][size_t(j)]);
            EXPECT_EQ(q.neighbours[j]->picture, 0);
            EXPECT_EQ(q.neighbourDistances[j],
                      double(float(bruteDistance(q.descriptor, q.neighbours[j]->descriptor, 36)) / 262144.0f));
            if (j > 0) {
                EXPECT_LE(q.neighbourDistances[j - 1], q.neighbourDistances[j]);
            }
        }
    }
}

TEST(KdTree, EmptyListBuildsNoTree)
{
    auto m = ZSiftMatcher_Impl::Create(36, 512.0f);
    m->Build(nullptr);
    EXPECT_EQ(impl(m).Root(), nullptr);
    PointSet set(36, randomDescriptors(1, 36, 1), {0}, 2);
    m->FindNeighbours(set.points[0].neighbours, 2, &set.points[0], 0);
    EXPECT_EQ(m->NeighbourCount(0), 0);
}

TEST(KdTree, EarlyStopBoundary)
{
    // Best squared byte distance 100000 with norm 512: a bound of 9999 is
    // explored, 10000 ends the search.
    const float scale = 1.0f / 262144.0f;
    const double best = double(float(100000) * scale);
    EXPECT_TRUE(ZSiftMatcher_Impl::WorthExploring(best, 9999, scale));
    EXPECT_FALSE(ZSiftMatcher_Impl::WorthExploring(best, 10000, scale));
}

TEST(KdTree, SearchSlotsAndListSearch)
{
    PointSet set(4, randomDescriptors(60, 4, 3), std::vector<int>(60, 0), 2);
    for (int i = 0; i < 60; i += 2)
        set.points[size_t(i)].picture = 1;
    auto m = ZSiftMatcher_Impl::Create(4, 512.0f);
    m->Build(set.head());
    m->SetThreadCount(3);
    EXPECT_EQ(impl(m).SearchSlots(), 3);
    m->FindNeighboursOfList(nullptr, 2, set.head(), 2);
    for (const FeaturePoint &p : set.points) {
        EXPECT_NE(p.neighbours[0], nullptr);
        EXPECT_NE(p.neighbours[0]->picture, p.picture);
    }
    EXPECT_EQ(m->FoundCount(2), 2);
    // A slot beyond the count searches nothing and reports nothing.
    FeaturePoint &p0 = set.points[0];
    p0.neighbours[0] = nullptr;
    m->FindNeighbours(p0.neighbours, 2, &p0, 3);
    EXPECT_EQ(p0.neighbours[0], nullptr);
    EXPECT_EQ(m->NeighbourCount(3), 0);
    EXPECT_EQ(m->NeighbourCount(-1), 0);
    auto poolRef = m->GetPool();
    m.reset();
    EXPECT_NE(poolRef->MallocPool(16, 4), nullptr); // the pool outlives the matcher
}
