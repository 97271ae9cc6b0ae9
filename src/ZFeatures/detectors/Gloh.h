#pragma once
// gloh::Gloh: detector type 1. Its detection (Hessian cornerness pyramid and
// log-polar descriptors reduced by PCA) is not part of this build yet: the
// detector reports its name and descriptor length (144, the length without PCA
// matrices) and its detections fail with "Detector not available".
#include "ZFeatures/detectors/PendingDetector.h"

namespace gloh {

class Gloh : public PendingDetector<GLOH, 1>
{
public:
    explicit Gloh(int descriptorLength);
    static QSharedPointer<ZFeatureDetector> Create(int descriptorLength, int levelMode);

    int DescriptorLength() const override { return descriptorLength; }

private:
    int descriptorLength = 144;
};

} // namespace gloh
