// Crop copy of a rectangle into another cached image and whole-image format
// conversion. Each line is converted straight from one locked line into the
// other through the bitmap conversions of ZImage, which wrap the lines
// without copying them.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

namespace {

bool supportedType(int type) { return gflIsCoreType(type); }
bool supportedDepth(int bits) { return gflIsCoreDepth(bits); }

} // namespace

void ZImageCached::CropCopyTo(int x, int y, int width, int height, ZImageCached *destination, int dx, int dy) const
{
    const QString invalidBitmap = QStringLiteral("Invalid Bitmap");
    const QString invalidParameter = QStringLiteral("Invalid Parameter");
    if (!IsValid())
        throw ZException(invalidBitmap, ZLOC("ZImageCached_Copy", 92));
    if (!supportedDepth(bitsPerComponent()))
        throw ZException(invalidBitmap, ZLOC("ZImageCached_Copy", 93));
    if (!supportedType(gflType()))
        throw ZException(invalidBitmap, ZLOC("ZImageCached_Copy", 94));
    if (!destination || !destination->IsValid())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 96));
    if (!supportedType(destination->gflType()))
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 97));
    if (!supportedDepth(destination->bitsPerComponent()))
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 98));
    if (dx < 0 || dx >= destination->width())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 100));
    if (dy < 0 || dy >= destination->height())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 101));
    if (x < 0 || x >= this->width() || int64_t(x) + width > this->width())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 102));
    if (y < 0 || y >= this->height() || int64_t(y) + height > this->height())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 103));

    if (destination == this) {
        // Into itself: the rectangles may overlap, even within one line, so
        // the source is read from a copy.
        ZImageCached copy;
        copy.Copy(*this, 0, 0, -1);
        copy.CropCopyTo(x, y, width, height, destination, dx, dy);
        return;
    }
    if (int64_t(dx) + width > destination->width())
        width = destination->width() - dx;
    if (int64_t(dy) + height > destination->height())
        height = destination->height() - dy;
    if (width <= 0 || height <= 0)
        return;

    ZImageCached &dst = *destination;
    // A rectangle that covers the whole destination writes every pixel of
    // every line: its lines need no zero-fill first.
    const ZImageCachedLineLock::Mode mode = dx == 0 && dy == 0 && width == dst.width() && height == dst.height()
        ? ZImageCachedLineLock::Overwrite
        : ZImageCachedLineLock::Write;
    ZOmpExceptionTrap trap("ZImageCached::CropCopyTo");
#pragma omp parallel for schedule(static) num_threads(ZTools::ompThreadCount())
    for (int j = 0; j < height; ++j) {
        trap.run([&] {
            ZImageCachedLineLock s(*this, y + j);
            ZImageCachedLineLock d(dst, dy + j, mode);
            const ZImage from(this->width(), 1, uint16_t(gflType()), bitsPerComponent(), false, s.data(), stride());
            ZImage to(dst.width(), 1, uint16_t(dst.gflType()), dst.bitsPerComponent(), false, d.data(), dst.stride());
            from.CopyRectTo(x, 0, width, 1, to, dx, 0);
        });
    }
    trap.rethrow();
}

void ZImageCached::ConvertTo(ZImageCached *destination, int gflType, int bitsPerComponent) const
{
    if (!IsValid())
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 81));
    if (!supportedType(this->gflType()))
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 82));
    if (!destination)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached_Copy", 83));
    if (destination == this) {
        // Re-creating the destination would discard the source before it is read.
        ZImageCached converted;
        ConvertTo(&converted, gflType, bitsPerComponent);
        *destination = converted;
        return;
    }
    destination->Create(width(), height(), gflType, bitsPerComponent);
    CropCopyTo(0, 0, width(), height(), destination, 0, 0);
}
