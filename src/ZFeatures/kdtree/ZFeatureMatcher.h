#pragma once
// ZFeatureMatcher: the descriptor matcher interface. A matcher owns a pool of
// 36 sub-pools that its callers share (GetPool) for their keypoint copies and
// per-thread neighbour arrays; the pool lives as long as the matcher or the
// last reference a caller took, whichever lasts longer.
#include "ZFeatures/PoolMemoryManager.h"
#include "ZFeatures/detectors/FeaturePoint.h"

#include <QSharedPointer>

class ZFeatureMatcher
{
public:
    ZFeatureMatcher() : pool(new PoolMemoryManager(36)) {}
    virtual ~ZFeatureMatcher() = default;
    ZFeatureMatcher(const ZFeatureMatcher &) = delete;
    ZFeatureMatcher &operator=(const ZFeatureMatcher &) = delete;

    // Indexes every keypoint reachable from `first` through `next`.
    virtual void Build(FeaturePoint *first) = 0;
    // Up to k nearest keypoints of other pictures into `neighbours` and the
    // query's neighbourDistances, nearest first, searched on `slot`.
    virtual void FindNeighbours(FeaturePoint **neighbours, int k, FeaturePoint *query, int slot) = 0;
    // FindNeighbours for every keypoint of a list, each into its own arrays.
    virtual void FindNeighboursOfList(FeaturePoint **ignored, int k, FeaturePoint *first, int slot) = 0;
    // Number of independent search slots (one per searching thread).
    virtual void SetSearchSlots(int count) = 0;
    // Neighbours stored by the last search on a slot.
    virtual int NeighbourCount(int slot) const = 0;

    QSharedPointer<PoolMemoryManager> GetPool() const { return pool; }

    // Other names of the same operations.
    void SetThreadCount(int count) { SetSearchSlots(count); }
    void Neighbours(FeaturePoint **neighbours, int k, FeaturePoint *query, int slot)
    {
        FindNeighbours(neighbours, k, query, slot);
    }
    int FoundCount(int slot) const { return NeighbourCount(slot); }
    QSharedPointer<PoolMemoryManager> PoolManager() const { return GetPool(); }

protected:
    QSharedPointer<PoolMemoryManager> pool;
};

class SiftMatcher : public ZFeatureMatcher
{
};
