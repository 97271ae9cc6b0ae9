#pragma once
// The part shared by the detector kinds whose detection is not in this build
// yet: their own pool, and detections that fail with "Detector not available"
// (a picture without bitmap still fails first with the image core's "Invalid
// Bitmap").
#include "ZFeatures/detectors/ZFeatureDetector.h"

// Raises "Detector not available" with location number `number`.
[[noreturn]] void RaiseDetectorNotAvailable(int number);

template <class Interface, int LocationNumber>
class PendingDetector : public Interface
{
public:
    PendingDetector() : pool(new PoolMemoryManager(36)) {}

    FeaturePoint *DetectRows(const RowImage &, int) override { RaiseDetectorNotAvailable(LocationNumber); }
    FeaturePoint *Detect(const ZImage &picture, int) override
    {
        if (picture.IsEmpty())
            ZFeatureDetector::GreyRaster(*pool, picture);
        RaiseDetectorNotAvailable(LocationNumber + 1);
    }
    int FixedValue() const override { return 2; }
    int LevelMode() const { return levelMode; }

protected:
    QSharedPointer<PoolMemoryManager> pool;
    int levelMode = 2;
};
