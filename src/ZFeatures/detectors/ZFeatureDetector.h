#pragma once
// The keypoint detector interface and its factory.
//
// A detector finds keypoints in one grey picture of float lines with values
// 0..255 and returns them as a singly linked list of FeaturePoint records,
// newest first. Records and descriptors live in sub-pool 4 of the detector's
// own pool and stay valid until the detector is destroyed; a second detection
// adds a second list. One detector serves one detection at a time.
//
// Types: 0 SIFT (the default, -1), 1 GLOH, 2 Harris. Detectors are always
// owned through QSharedPointer<ZFeatureDetector>.
#include "ZFeatures/PoolMemoryManager.h"
#include "ZFeatures/detectors/FeaturePoint.h"
#include "ZImage/bitmap/ZImage.h"

#include <QSharedPointer>
#include <QString>

class ZFeatureDetector
{
public:
    // Type numbers of the factory.
    enum Type { DefaultType = -1, SiftType = 0, GlohType = 1, HarrisType = 2 };

    ZFeatureDetector();
    virtual ~ZFeatureDetector();
    ZFeatureDetector(const ZFeatureDetector &) = delete;
    ZFeatureDetector &operator=(const ZFeatureDetector &) = delete;

    // Detection on the caller's raster (contiguous lines, not in sub-pool 1 of
    // this detector's pool); the raster is not changed. `count` is not a limit.
    virtual FeaturePoint *DetectRows(const RowImage &image, int count) = 0;
    // Detection on a picture, read as 8-bit grey levels through ZImage::GetGrey.
    // A picture without bitmap fails with the image core's "Invalid Bitmap".
    virtual FeaturePoint *Detect(const ZImage &picture, int count) = 0;
    virtual int DescriptorLength() const = 0;
    virtual int FixedValue() const = 0;
    virtual void SetParameter(int value) { parameter = value; }

    // The detector of a type number; null for a number outside -1..2.
    static QSharedPointer<ZFeatureDetector> Create(int type);
    // Descriptor length of the default detector (36).
    static int DefaultDescriptorLength();

    const QString &Name() const { return name; }
    int Parameter() const { return parameter; }

protected:
    // The grey raster of a picture in sub-pool 1 of `pool` (a picture without
    // bitmap fails before any pool memory is taken).
    static RowImage *GreyRaster(PoolMemoryManager &pool, const ZImage &picture);
    // The detect operations around a core detection `core(raster)`: on the
    // caller's raster, or on the picture's grey raster; sub-pool 1 is released
    // when the core detection returns.
    template <class Core> static FeaturePoint *OnRows(PoolMemoryManager &pool, const RowImage &image, Core &&core)
    {
        FeaturePoint *head = core(image);
        pool.FreePool(1);
        return head;
    }
    template <class Core> static FeaturePoint *OnPicture(PoolMemoryManager &pool, const ZImage &picture, Core &&core)
    {
        return OnRows(pool, *GreyRaster(pool, picture), core);
    }

    int32_t parameter = 0;
    QString name;
};

// Interface classes of the three detector kinds.
class SIFT : public ZFeatureDetector
{
};

class GLOH : public ZFeatureDetector
{
};

class Harris : public ZFeatureDetector
{
};
