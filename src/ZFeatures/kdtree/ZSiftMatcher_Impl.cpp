/*
 * Indexes byte descriptors in a kd-tree and finds approximate nearest neighbours by visiting the
 * branch with the smallest bound first. Build links the keypoints through nodeNext and splits that
 * chain until each leaf holds one keypoint. FindNeighbours descends to a leaf, queues far sides of
 * the splits it passes, then pops the closest branch and descends again until a limit is met or
 * the queue is empty. A slot's counters are copied into a local Search and written back at the
 * end, while its heap is changed in place. The next Build frees the nodes, so node pointers must
 * not be kept across it.
 */
#pragma GCC optimize("O3")
#include "ZFeatures/kdtree/ZSiftMatcher_Impl.h"

#include <utility>

#if defined(__SANITIZE_THREAD__)
// The clones' resolver runs before the thread sanitizer has started, which
// it cannot survive: that build keeps the baseline version only.
#define VOX_WIDE_CLONES
#else
#define VOX_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace {

// Adds one descriptor to the per-component sums and sums of squares.
VOX_WIDE_CLONES void accumulate(const uint8_t *d, float *sums, float *squares, uint32_t n)
{
    // Each component has its own running sums, so the vector width the processor allows does not
    // change how they round.
    for (uint32_t i = 0; i < n; ++i) {
        const float x = float(d[i]);
        sums[i] += x;
        squares[i] += x * x;
    }
}

VOX_WIDE_CLONES int32_t squaredDistance(const uint8_t *a, const uint8_t *b, uint32_t n)
{
    // One component adds at most 255 * 255 = 65025, so the 32-bit sum holds for descriptors of up
    // to 33025 components.
    int32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t d = int32_t(a[i]) - int32_t(b[i]);
        sum += d * d;
    }
    return sum;
}

} // namespace

ZSiftMatcher_Impl::ZSiftMatcher_Impl(uint32_t length, float norm) : descriptorNorm(norm), descriptorLength(length)
{
    // slotCount is still 0 here, so this call gets past the equality test and allocates the first
    // slot.
    SetSearchSlots(1);
}

ZSiftMatcher_Impl::~ZSiftMatcher_Impl() = default;

QSharedPointer<ZFeatureMatcher> ZSiftMatcher_Impl::Create(uint32_t length, float norm)
{
    return QSharedPointer<ZFeatureMatcher>(new ZSiftMatcher_Impl(length, norm));
}

void ZSiftMatcher_Impl::SetSearchSlots(int count)
{
    if (count < 1)
        count = 1;
    // An unchanged count keeps each slot's last results readable; a different count resets all
    // slots, the surviving ones included.
    if (count == slotCount)
        return;
    slotCount = count;
    // The heap counts from 1, so that the parent of a position is position / 2; entry 0 stays
    // unused and 513 entries are needed for 512 bins.
    slotHeaps.assign(size_t(count), std::vector<SearchBin>(HeapCapacity + 1));
    slotHeapSizes.assign(size_t(count), 0);
    slotChecks.assign(size_t(count), 0);
    slotResults.assign(size_t(count), 0);
    slotReplacements.assign(size_t(count), 0);
}

KdNode *ZSiftMatcher_Impl::NewNode(KdNode *parent)
{
    // Pool memory gets no constructor call. Only isLeaf and parent are set here; Build must fill
    // in either point or the split and both children before a search reads the node.
    KdNode *node = static_cast<KdNode *>(pool->MallocPool(sizeof(KdNode), NodePool));
    node->isLeaf = 0;
    node->parent = parent;
    return node;
}

// Takes mean and variance per component over the chain and picks the widest spread. Values 10 and
// 21 give mean 15.5 and variance 270.5 - 240.25 = 30.25; the split value is cut to 15, so 10 goes
// left and 21 right.
ZSiftMatcher_Impl::Split ZSiftMatcher_Impl::ChooseSplit(const KdNode *node, FeaturePoint *chain)
{
    const uint32_t n = descriptorLength;
    sums.assign(n, 0.0f);
    squares.assign(n, 0.0f);
    int count = 0;
    for (FeaturePoint *p = chain; p; p = p->nodeNext, ++count)
        accumulate(p->descriptor, sums.data(), squares.data(), n);
    const float fn = float(count);
    // The variances overwrite the sums of squares in place, just as the means overwrite the sums,
    // so no further buffers are needed.
    float *variance = squares.data();
    for (uint32_t i = 0; i < n; ++i) {
        const float mean = sums[i] / fn;
        sums[i] = mean;
        variance[i] = squares[i] / fn - mean * mean;
    }
    // A component zeroed here cannot win below, because the choice needs a variance strictly above
    // 0. When none is above 0, as with identical descriptors, component 0 is returned and Build
    // may have to halve the chain.
    for (const KdNode *a = node->parent; a; a = a->parent)
        variance[a->dimension] = 0.0f;
    float best = 0.0f;
    int32_t index = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (variance[i] > best) {
            best = variance[i];
            index = int32_t(i);
        }
    }
    return {index, int32_t(sums[size_t(index)])};
}

void ZSiftMatcher_Impl::Build(FeaturePoint *first)
{
    // Freeing the sub-pool invalidates the whole old tree, so root is cleared before the early
    // return below can leave it pointing there.
    pool->FreePool(NodePool);
    distanceScale = 1.0f / (descriptorNorm * descriptorNorm);
    root = nullptr;
    if (!first || descriptorLength == 0)
        return; // nothing to index: searches find nothing
    FeaturePoint *chain = nullptr;
    for (FeaturePoint *p = first; p; p = p->next) {
        // Splitting relinks only nodeNext; the caller's list through next stays as it was.
        p->nodeNext = chain;
        chain = p;
    }
    root = NewNode(nullptr);
    if (!chain->nodeNext) {
        root->isLeaf = 1;
        root->point = chain;
        chain->nodeNext = nullptr;
        return;
    }
    // Depth first, left subtree before right, on an explicit stack so that a
    // badly balanced tree cannot exhaust the thread's stack.
    struct Task
    {
        KdNode *node;
        FeaturePoint *chain;
    };
    std::vector<Task> stack;
    stack.push_back({root, chain});
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        KdNode *node = task.node;
        const Split split = ChooseSplit(node, task.chain);
        node->dimension = split.dimension;
        node->splitValue = split.value;
        FeaturePoint *left = nullptr, *right = nullptr;
        int n = 0, nLeft = 0;
        for (FeaturePoint *p = task.chain; p;) {
            // The successor is read first because moving p to a side overwrites its nodeNext.
            FeaturePoint *following = p->nodeNext;
            if (int32_t(p->descriptor[split.dimension]) <= split.value) {
                p->nodeNext = left;
                left = p;
                ++nLeft;
            } else {
                p->nodeNext = right;
                right = p;
            }
            p = following;
            ++n;
        }
        if (nLeft == 0 || nLeft == n) {
            // All on one side: the chain keeps its first n / 2 keypoints and
            // the rest form the other side.
            FeaturePoint *&full = nLeft == 0 ? right : left;
            FeaturePoint *&empty = nLeft == 0 ? left : right;
            FeaturePoint *last = full;
            // Chains on the stack have at least two keypoints, so both halves get one or more.
            // With n = 5 the loop steps once and the sides get 2 and 3; with n = 2 it does not run
            // and they get 1 each.
            for (int i = 1; i < n / 2; ++i)
                last = last->nodeNext;
            empty = last->nodeNext;
            last->nodeNext = nullptr;
        }
        KdNode *leftNode = NewNode(node), *rightNode = nullptr;
        node->left = leftNode;
        Task pending[2];
        int pendingCount = 0;
        if (left->nodeNext) {
            pending[pendingCount++] = {leftNode, left};
        } else {
            leftNode->isLeaf = 1;
            leftNode->point = left;
        }
        rightNode = NewNode(node);
        node->right = rightNode;
        if (right->nodeNext) {
            pending[pendingCount++] = {rightNode, right};
        } else {
            rightNode->isLeaf = 1;
            rightNode->point = right;
        }
        // The last task pushed is popped first, so the right side goes on before the left.
        for (int i = pendingCount - 1; i >= 0; --i)
            stack.push_back(pending[i]);
    }
}

ZSiftMatcher_Impl::Search ZSiftMatcher_Impl::Load(int slot)
{
    const size_t s = size_t(slot);
    // The heap is passed by pointer and the counters by value. Query, neighbours and k stay empty
    // until FindNeighbours sets them; Push and Pop do not need them.
    return {slotHeaps[s].data(), slotHeapSizes[s], slotChecks[s], slotResults[s],
            slotReplacements[s], nullptr,          nullptr,       0};
}

void ZSiftMatcher_Impl::Store(int slot, const Search &search)
{
    const size_t s = size_t(slot);
    slotHeapSizes[s] = search.size;
    slotChecks[s] = search.checks;
    slotResults[s] = search.results;
    slotReplacements[s] = search.replacements;
}

void ZSiftMatcher_Impl::PushBin(int slot, KdNode *node, int32_t bound)
{
    Search search = Load(slot);
    Push(search, node, bound);
    Store(slot, search);
}

SearchBin ZSiftMatcher_Impl::PopBin(int slot)
{
    Search search = Load(slot);
    const SearchBin bin = Pop(search);
    Store(slot, search);
    return bin;
}

void ZSiftMatcher_Impl::Push(Search &search, KdNode *node, int32_t bound)
{
    SearchBin *heap = search.heap;
    int position;
    if (search.size >= HeapCapacity) {
        // A full queue gives up one of its leaf positions, 512 down to 257 in turn.
        position = HeapCapacity - int(search.replacements++ % 256u);
    } else {
        position = ++search.size;
    }
    // Parents with a larger bound move down into the gap, and the new bin is written once, where
    // the gap ends.
    while (position > 1 && bound < heap[position / 2].bound) {
        heap[position] = heap[position / 2];
        position /= 2;
    }
    heap[position] = {node, bound};
}

// Takes the bin with the smallest bound; the queue must not be empty. The last bin moves to the
// top and sinks below any child with a smaller bound.
SearchBin ZSiftMatcher_Impl::Pop(Search &search)
{
    SearchBin *heap = search.heap;
    const int size = search.size;
    const SearchBin taken = heap[1];
    heap[1] = heap[size];
    heap[size] = taken;
    const int remaining = size - 1;
    search.size = remaining;
    int position = 1;
    for (;;) {
        int smallest = position;
        const int l = 2 * position, r = l + 1;
        if (l <= remaining && heap[l].bound < heap[smallest].bound)
            smallest = l;
        if (r <= remaining && heap[r].bound < heap[smallest].bound)
            smallest = r;
        if (smallest == position)
            break;
        std::swap(heap[position], heap[smallest]);
        position = smallest;
    }
    return taken;
}

void ZSiftMatcher_Impl::CheckPoint(Search &search, FeaturePoint *point)
{
    const FeaturePoint &query = *search.query;
    // Leaving before the count goes up means that keypoints of the query's own picture do not use
    // up the comparison limits.
    if (point->picture == query.picture)
        return;
    ++search.checks;
    const int32_t sum = squaredDistance(query.descriptor, point->descriptor, descriptorLength);
    const float d = float(sum) * distanceScale;
    // The distances go into the query's own array, so one query must not be searched on two slots
    // at once. Both arrays need room for k entries.
    double *distances = query.neighbourDistances;
    FeaturePoint **neighbours = search.neighbours;
    const int k = search.k, n = search.results;
    // Once k results are stored, a newcomer must be strictly nearer than the last one; a tie keeps
    // the earlier find.
    if (n == k && !(distances[k - 1] > double(d)))
        return;
    int i = 0;
    while (i < n && !(distances[i] > double(d)))
        ++i;
    // Shifts farther results back by one, dropping the last when full. With k = 3 and distances 1,
    // 4, 9, a new 2 gets i = 1 and leaves 1, 2, 4.
    for (int j = n < k ? n : k - 1; j > i; --j) {
        distances[j] = distances[j - 1];
        neighbours[j] = neighbours[j - 1];
    }
    distances[i] = double(d);
    neighbours[i] = point;
    if (n < k)
        ++search.results;
}

void ZSiftMatcher_Impl::Descend(Search &search, const KdNode *node, int32_t bound)
{
    const uint8_t *descriptor = search.query->descriptor;
    while (!node->isLeaf) {
        const int32_t diff = int32_t(descriptor[node->dimension]) - node->splitValue;
        const KdNode *nearChild = diff < 0 ? node->left : node->right;
        KdNode *farChild = diff < 0 ? node->right : node->left;
        // A query component of 12 against split value 15 gives diff = -3: the search goes left and
        // queues the right child with the bound raised by 9. The near child keeps the bound
        // unchanged.
        if (2 * search.checks < MaxChecks)
            Push(search, farChild, bound + diff * diff);
        node = nearChild;
    }
    CheckPoint(search, node->point);
}

void ZSiftMatcher_Impl::FindNeighbours(FeaturePoint **neighbours, int k, FeaturePoint *query, int slot)
{
    if (slot < 0 || slot >= slotCount)
        return; // a slot that was never made: nothing is searched or written
    Search search = Load(slot);
    // Setting size to 0 is enough to empty the queue, since old heap entries beyond size are never
    // read.
    search.size = search.checks = search.results = 0;
    // The count of replaced bins belongs to the slot and restarts with each
    // search, instead of one never-reset count shared by all slots: which
    // heap position a full queue gives up then depends on this search alone,
    // so the neighbours found are the same on any number of threads.
    search.replacements = 0;
    search.query = query;
    search.neighbours = neighbours;
    search.k = k;
    if (root && k >= 1) {
        Descend(search, root, 0);
        while (search.size > 0) {
            const SearchBin bin = Pop(search);
            if (search.checks >= MaxChecks)
                break;
            // After 25 comparisons only branches well inside the best distance.
            if (search.checks >= EarlyStopChecks
                && !WorthExploring(query->neighbourDistances[0], bin.bound, distanceScale))
                break;
            Descend(search, bin.node, bin.bound);
        }
    }
    // Runs without a tree too, so NeighbourCount then reports 0 rather than an older result.
    Store(slot, search);
}

void ZSiftMatcher_Impl::FindNeighboursOfList(FeaturePoint **, int k, FeaturePoint *first, int slot)
{
    // The slot's counters restart with each keypoint, so afterwards they describe only the last
    // one in the list.
    for (FeaturePoint *p = first; p; p = p->next)
        FindNeighbours(p->neighbours, k, p, slot);
}
