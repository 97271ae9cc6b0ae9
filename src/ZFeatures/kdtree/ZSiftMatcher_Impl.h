#pragma once
// ZSiftMatcher_Impl: the kd-tree matcher over byte descriptors, searched best
// bin first. Every leaf holds one keypoint; an inner node splits its keypoints
// on the component of largest variance that no ancestor split on, at the mean
// of that component truncated to an integer (equal or less goes left).
//
// A search compares at most 100 keypoints, queues at most 512 branches (a full
// queue gives up its leaf positions 512 down to 257 in turn, counted from the
// start of each search, so that a query's result never depends on what other
// threads search at the same time), stops queueing once 50 keypoints
// were compared, and after 25 comparisons stops as soon as the nearest queued
// branch is no closer than a tenth of the best distance. Distances are squared
// byte distances times 1 / norm^2. A keypoint of the query's own picture is
// never a result.
//
// Build, SetSearchSlots and destruction never overlap a search; searches on
// different slots run at once on one built tree.
#include "ZFeatures/kdtree/ZFeatureMatcher.h"

#include <cstdint>
#include <vector>

struct KdNode
{
    uint8_t isLeaf;
    FeaturePoint *point; // leaf: its keypoint
    KdNode *parent;
    int32_t dimension;  // inner: split component
    int32_t splitValue; // inner: components <= splitValue are in left
    KdNode *left;
    KdNode *right;
};

struct SearchBin
{
    KdNode *node;
    int32_t bound; // lower bound of the squared byte distance to the subtree
};

class ZSiftMatcher_Impl : public SiftMatcher
{
public:
    static constexpr int HeapCapacity = 512;
    static constexpr int MaxChecks = 100;
    static constexpr int EarlyStopChecks = 25;
    static constexpr uint32_t NodePool = 3;

    ZSiftMatcher_Impl(uint32_t descriptorLength, float descriptorNorm);
    ~ZSiftMatcher_Impl() override;

    static QSharedPointer<ZFeatureMatcher> Create(uint32_t descriptorLength, float descriptorNorm);

    void Build(FeaturePoint *first) override;
    void FindNeighbours(FeaturePoint **neighbours, int k, FeaturePoint *query, int slot) override;
    void FindNeighboursOfList(FeaturePoint **ignored, int k, FeaturePoint *first, int slot) override;
    void SetSearchSlots(int count) override;
    // 0 for a slot outside the slot count.
    int NeighbourCount(int slot) const override
    {
        return slot >= 0 && slot < slotCount ? slotResults[size_t(slot)] : 0;
    }

    // After 25 comparisons a branch is explored only while a tenth of the best
    // distance exceeds its scaled bound (the product in single precision).
    static bool WorthExploring(double bestDistance, int32_t bound, float distanceScale)
    {
        return 0.1 * bestDistance > double(float(bound) * distanceScale);
    }

    const KdNode *Root() const { return root; }
    float DistanceScale() const { return distanceScale; }
    int SearchSlots() const { return slotCount; }
    // Bins that replaced another in a full queue during the slot's last search
    // (per slot and per search, so that results do not depend on threads).
    uint32_t ReplaceCounter(int slot) const { return slotReplacements[size_t(slot)]; }
    int Checks(int slot) const { return slotChecks[size_t(slot)]; }

    // The search queue of one slot, open for inspection: positions 1..size.
    void PushBin(int slot, KdNode *node, int32_t bound);
    SearchBin PopBin(int slot);
    int HeapSize(int slot) const { return slotHeapSizes[size_t(slot)]; }
    const SearchBin &HeapEntry(int slot, int position) const { return slotHeaps[size_t(slot)][size_t(position)]; }

private:
    struct Split
    {
        int32_t dimension;
        int32_t value;
    };
    Split ChooseSplit(const KdNode *node, FeaturePoint *chain);
    KdNode *NewNode(KdNode *parent);

    // One search's state, held in locals while it runs (the per-slot counters
    // of neighbouring slots share cache lines) and stored in its slot after.
    struct Search
    {
        SearchBin *heap;
        int32_t size;
        int32_t checks;
        int32_t results;
        uint32_t replacements;
        const FeaturePoint *query;
        FeaturePoint **neighbours;
        int k;
    };
    Search Load(int slot);
    void Store(int slot, const Search &search);
    void Push(Search &search, KdNode *node, int32_t bound);
    SearchBin Pop(Search &search);
    void Descend(Search &search, const KdNode *node, int32_t bound);
    void CheckPoint(Search &search, FeaturePoint *point);

    std::vector<std::vector<SearchBin>> slotHeaps;
    std::vector<int32_t> slotHeapSizes;
    std::vector<int32_t> slotChecks;
    std::vector<int32_t> slotResults;
    std::vector<uint32_t> slotReplacements;
    KdNode *root = nullptr;
    float distanceScale = 0.0f;
    float descriptorNorm;
    uint32_t descriptorLength;
    int32_t slotCount = 0;
    std::vector<float> sums, squares; // statistics of ChooseSplit
};
