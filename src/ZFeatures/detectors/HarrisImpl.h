#pragma once
// HarrisImpl: detector type 2, keypoints without descriptors. The response of
// a pixel is det - k trace^2 of the products of its own two forward
// differences (no sum over a window), so it is -k (Ix^2 + Iy^2)^2 up to
// rounding: keypoints are minima of the response over position and scale,
// found on the 2/3 pyramid at whole level pixels, with orientation 0.
#include "ZFeatures/detectors/ScaleSpace.h"
#include "ZFeatures/detectors/ZFeatureDetector.h"

class HarrisImpl : public Harris
{
public:
    explicit HarrisImpl(float k);
    ~HarrisImpl() override;

    static QSharedPointer<ZFeatureDetector> Create(float k);

    FeaturePoint *DetectRows(const RowImage &image, int count) override;
    FeaturePoint *Detect(const ZImage &picture, int count) override;
    int DescriptorLength() const override { return 0; }
    int FixedValue() const override { return 2; }

    // The core detection: mode below 2 doubles the picture first; `count` is
    // not read. The image is not changed.
    virtual FeaturePoint *GetKeypoints(const RowImage &image, int mode, int count);

    // The response of `level` into `out` (rows and columns 1 .. n - 2), rows
    // split over the OpenMP threads for levels of a megapixel or more.
    static void CornerHarris(const RowImage &level, RowImage &out, float k);

    float K() const { return harrisK; }
    int LevelMode() const { return space.levelMode; }
    const PoolMemoryManager &Pool() const { return *pool; }
    ScaleSpace &Space() { return space; }

private:
    class Sink : public ExtremumSink
    {
    public:
        explicit Sink(PoolMemoryManager &pool) : points(pool) {}
        FeaturePoint *Accept(int level, float baseSigma, float levelFactor, float row, float column, float response,
                             FeaturePoint *head) override;

    private:
        PoolMemoryManager &points;
    };

    QSharedPointer<PoolMemoryManager> pool;
    ScaleSpace space;
    int smallKernels = 0;
    float harrisK;
};
