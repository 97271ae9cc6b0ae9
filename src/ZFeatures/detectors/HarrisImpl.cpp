#include "ZFeatures/detectors/HarrisImpl.h"

HarrisImpl::HarrisImpl(float k) : harrisK(k)
{
    name = QStringLiteral("Harris");
}

QSharedPointer<ZFeatureDetector> HarrisImpl::Create(float k)
{
    QSharedPointer<HarrisImpl> detector(new HarrisImpl(k));
    detector->levelMode = 2;
    return detector;
}
