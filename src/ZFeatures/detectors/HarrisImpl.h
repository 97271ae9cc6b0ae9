#pragma once
// HarrisImpl: detector type 2, corners without descriptors. Its detection is
// not part of this build yet: the detector reports its name and descriptor
// length (0) and its detections fail with "Detector not available".
#include "ZFeatures/detectors/ZFeatureDetector.h"

class HarrisImpl : public Harris
{
public:
    explicit HarrisImpl(float k);
    static QSharedPointer<ZFeatureDetector> Create(float k);

    FeaturePoint *DetectRows(const RowImage &image, int count) override;
    FeaturePoint *Detect(const ZImage &picture, int count) override;
    int DescriptorLength() const override { return 0; }
    int FixedValue() const override { return 2; }

    int LevelMode() const { return levelMode; }
    float K() const { return harrisK; }

private:
    QSharedPointer<PoolMemoryManager> pool;
    float harrisK;
    int levelMode = 2;
};
