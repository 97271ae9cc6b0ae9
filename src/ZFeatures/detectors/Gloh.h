#pragma once
// gloh::Gloh: detector type 1. Its detection (Hessian cornerness pyramid and
// log-polar descriptors reduced by PCA) is not part of this build yet: the
// detector reports its name and descriptor length (144, the length without PCA
// matrices) and its detections fail with "Detector not available".
#include "ZFeatures/detectors/ZFeatureDetector.h"

namespace gloh {

class Gloh : public GLOH
{
public:
    explicit Gloh(int descriptorLength);
    static QSharedPointer<ZFeatureDetector> Create(int descriptorLength, int levelMode);

    FeaturePoint *DetectRows(const RowImage &image, int count) override;
    FeaturePoint *Detect(const ZImage &picture, int count) override;
    int DescriptorLength() const override { return descriptorLength; }
    int FixedValue() const override { return 2; }

    int LevelMode() const { return levelMode; }

private:
    QSharedPointer<PoolMemoryManager> pool;
    int descriptorLength = 144;
    int levelMode = 2;
};

} // namespace gloh
