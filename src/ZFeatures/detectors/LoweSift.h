#pragma once
// LoweSift: the default keypoint detector. Extrema of differences of Gaussians
// over a pyramid whose levels shrink by 2/3 (no octaves), absolute thresholds on
// the 0..255 grey values, one keypoint per dominant gradient direction, and a
// 36-byte descriptor: 3 x 3 cells turned with the keypoint, 4 direction bins each.
#include "ZFeatures/detectors/OrientedSampling.h"
#include "ZFeatures/detectors/ScaleSpace.h"
#include "ZFeatures/detectors/ZFeatureDetector.h"

class LoweSift : public SIFT
{
public:
    LoweSift();
    ~LoweSift() override;

    // The detector with `levelMode`; `unused` has no effect on it.
    static QSharedPointer<ZFeatureDetector> Create(int levelMode, float unused);

    FeaturePoint *DetectRows(const RowImage &image, int count) override;
    FeaturePoint *Detect(const ZImage &picture, int count) override;
    int DescriptorLength() const override { return 36; }
    int FixedValue() const override { return 2; }

    // The core detection: mode below 2 doubles the picture first; `count` is
    // not read. The image is not changed.
    FeaturePoint *GetKeypoints(const RowImage &image, int mode, int count);

    // One or more oriented keypoints with descriptors for an extremum at (r, c)
    // of a level with scale sigma and `levelFactor` picture pixels per pixel,
    // put in front of `head`.
    FeaturePoint *AssignOrientations(const RowImage &magnitude, const RowImage &direction, float sigma,
                                     float levelFactor, float r, float c, float value, FeaturePoint *head);
    // Adds the weighted samples of the point's window to `histogram`.
    void AccumulateDescriptor(const FeaturePoint &point, const RowImage &magnitude, const RowImage &direction,
                              float sigma, float r, float c);

    // Gradient direction of (dx, dy) from the arctangent table, in (-pi, pi).
    float Direction(float dx, float dy) const { return tables.Direction(dx, dy); }

    const PoolMemoryManager &Pool() const { return *pool; }
    ScaleSpace &Space() { return space; }
    int LevelMode() const { return space.levelMode; }
    void SetLevelMode(int mode) { space.levelMode = mode; }
    const float *Histogram() const { return histogram; }
    float *Histogram() { return histogram; }
    float ExpTable(int i) const { return tables.expTable[i]; }
    float AtanTable(int i) const { return tables.atanTable[i]; }

private:
    void Describe(FeaturePoint &point, const RowImage &magnitude, const RowImage &direction, float sigma, float r,
                  float c);

    QSharedPointer<PoolMemoryManager> pool;
    ScaleSpace space;
    DetectorTables tables;
    int smallKernels = 0;
    double orientationSigmaFactor = 2.0;
    double orientationPeakRatio = 0.8;
    double descriptorCellFactor = 4.0;
    double descriptorSigmaFactor = 0.8;
    double quantisationScale = 512.0;
    double clipThreshold = 0.2;
    float histogram[36];
};
