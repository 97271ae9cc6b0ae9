/*
 * Maps type numbers to concrete detectors and prepares the pooled grey raster on which a picture
 * is detected.
 */
#include "ZFeatures/detectors/ZFeatureDetector.h"

#include "ZFeatures/detectors/Gloh.h"
#include "ZFeatures/detectors/HarrisImpl.h"
#include "ZFeatures/detectors/LoweSift.h"

ZFeatureDetector::ZFeatureDetector() : name(QStringLiteral("FEATURE_NAME_NOT_DEFINED")) {}

ZFeatureDetector::~ZFeatureDetector() = default;

QSharedPointer<ZFeatureDetector> ZFeatureDetector::Create(int type)
{
    // Type -1 becomes 0 before the switch, so it reaches the same case as an explicit SIFT
    // request.
    switch (type == DefaultType ? int(SiftType) : type) {
    case SiftType: return LoweSift::Create(2, 0.9f);
    case GlohType: return gloh::Gloh::Create(32, 2);
    case HarrisType: return HarrisImpl::Create(0.05f);
    default: return {};
    }
}

int ZFeatureDetector::DefaultDescriptorLength() { return Create(DefaultType)->DescriptorLength(); }

RowImage *ZFeatureDetector::GreyRaster(PoolMemoryManager &pool, const ZImage &picture)
{
    if (picture.IsEmpty()) {
        RowImage none;
        picture.GetGrey(none); // raises the image core's own "Invalid Bitmap"
    }
    // The record and its lines both come from sub-pool 1, so the returned pointer is dead once
    // OnRows has released that sub-pool.
    RowImage *raster = static_cast<RowImage *>(pool.MallocPool(sizeof(RowImage), 1));
    raster->height = picture.Height();
    raster->width = picture.Width();
    raster->rows = pool.MallocPool2D(raster->height, raster->width, 1);
    picture.GetGrey(*raster);
    return raster;
}
