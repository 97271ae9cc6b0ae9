#pragma once
// HarrisImpl: detector type 2, corners without descriptors. Its detection is
// not part of this build yet: the detector reports its name and descriptor
// length (0) and its detections fail with "Detector not available".
#include "ZFeatures/detectors/PendingDetector.h"

class HarrisImpl : public PendingDetector<Harris, 3>
{
public:
    explicit HarrisImpl(float k);
    static QSharedPointer<ZFeatureDetector> Create(float k);

    int DescriptorLength() const override { return 0; }
    float K() const { return harrisK; }

private:
    float harrisK;
};
