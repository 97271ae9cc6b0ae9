// Alpha extraction from an RGBA cached image and alpha replacement.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cstring>

// Works line by line: a one-row ZImage is built on the locked source bytes, ExtractChannel picks
// component 3 (alpha in RGBA order) and delivers it at the requested depth, and the grey row is
// copied into the new image.
void ZImageCached::ExtractAlpha(ZImageCached *destination, int bitsPerComponent) const
{
    if (!IsValid())
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 132));
    if (gflType() != GFL_RGBA)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 133));
    if (!destination)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached_Copy", 134));

    // Built aside and assigned at the end, so the destination changes only
    // once every line is extracted (and may be this image).
    ZImageCached alpha(width(), height(), GFL_GREY, bitsPerComponent);
    const int W = width();
    // An exception may not leave an OpenMP parallel region, so each iteration runs inside the trap
    // and a failure surfaces at rethrow(), ahead of the assignment to the destination.
    ZOmpExceptionTrap trap("ZImageCached::ExtractAlpha");
#pragma omp parallel for schedule(static) num_threads(ZTools::ompCoreCount())
    for (int j = 0; j < height(); ++j) {
        trap.run([&] {
            ZImageCachedLineLock s(*this, j);
            ZImageCachedLineLock d(alpha, j, ZImageCachedLineLock::Write);
            const ZImage line(W, 1, uint16_t(gflType()), this->bitsPerComponent(), false, s.data(), stride());
            ZImage grey;
            line.ExtractChannel(grey, bitsPerComponent, 3);
            // The two rows may be padded to different lengths; the shorter one bounds both the
            // read and the write.
            std::memcpy(d.data(), grey.Data(), size_t(std::min(alpha.stride(), grey.BytesPerLine())));
        });
    }
    trap.rethrow();
    *destination = alpha;
}

namespace {

// T must be the component type of both images, and alpha must be single-channel with the same size
// as image: nothing is checked here, SetAlpha establishes it all beforehand.
template <class T> void replaceAlpha(const ZImageCached &alpha, ZImageCached &image)
{
    const int W = image.width();
    ZOmpExceptionTrap trap("ZImageCached::SetAlpha");
#pragma omp parallel for schedule(static) num_threads(ZTools::ompCoreCount())
    for (int j = 0; j < image.height(); ++j) {
        trap.run([&] {
            ZImageCachedLineLock a(alpha, j);
            ZImageCachedLineLock d(image, j, ZImageCachedLineLock::Write);
            const T *from = a.as<const T>();
            T *to = d.as<T>();
            // Only every fourth component is written: for i = 2, from[2] lands in to[11], while
            // the colours in to[8] to to[10] stay as they were.
            for (int i = 0; i < W; ++i)
                to[4 * i + 3] = from[i];
        });
    }
    trap.rethrow();
}

} // namespace

void ZImageCached::SetAlpha(const ZImageCached *alpha)
{
    if (!IsValid())
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 196));
    if (gflType() != GFL_RGBA)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 197));
    // The null test comes first because every later check dereferences alpha.
    if (!alpha || alpha->gflType() != GFL_GREY)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 198));
    if (alpha->width() != width())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached_Copy", 199));
    if (alpha->height() != height())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached_Copy", 200));

    // Declared outside the branch because source may point to it until the switch below has
    // finished.
    ZImageCached converted;
    const ZImageCached *source = alpha;
    // Depths may differ, unlike sizes: an 8-bit alpha for a 16-bit image is first converted to 16
    // bits, so one T fits both line pointers in replaceAlpha.
    if (alpha->bitsPerComponent() != bitsPerComponent()) {
        alpha->ConvertTo(&converted, GFL_GREY, bitsPerComponent());
        source = &converted;
    }
    switch (bitsPerComponent()) {
    case 8: replaceAlpha<uint8_t>(*source, *this); break;
    case 16: replaceAlpha<uint16_t>(*source, *this); break;
    case 32: replaceAlpha<float>(*source, *this); break;
    default: break;
    }
}
