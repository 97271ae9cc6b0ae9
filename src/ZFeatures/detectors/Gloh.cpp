#include "ZFeatures/detectors/Gloh.h"

namespace gloh {

Gloh::Gloh(int)
{
    name = QStringLiteral("GLOH");
}

QSharedPointer<ZFeatureDetector> Gloh::Create(int length, int mode)
{
    QSharedPointer<Gloh> detector(new Gloh(length));
    detector->levelMode = mode;
    return detector;
}

} // namespace gloh
