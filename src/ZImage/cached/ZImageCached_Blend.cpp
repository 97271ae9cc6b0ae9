// Blending of one cached image into another: an RGBA source is laid over the
// destination with its alpha as weight (the destination keeps its own alpha);
// a grey or RGB source is copied in, converted to the destination's format.
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

// Weighted mean of source and destination: alpha 0.5 with s = 255 and d = 100 gives 177.5, stored
// as 177 in an integer type and kept as 177.5 in float, where no clamping takes place.
template <class T> inline T blendComponent(float alpha, T s, T d)
{
    const float v = alpha * static_cast<float>(s) + (1.f - alpha) * static_cast<float>(d);
    if constexpr (std::is_floating_point_v<T>) {
        return v;
    } else {
        // Truncated toward zero; a float source alpha outside 0..1 can push
        // the result out of range, which saturates.
        const float maxv = static_cast<float>(std::numeric_limits<T>::max());
        // The comparison is written so that a NaN fails v > 0 and becomes 0; the cast to int below
        // therefore only sees values from 0 to maxv.
        const float c = v > 0.f ? (v < maxv ? v : maxv) : 0.f;
        return static_cast<T>(static_cast<int>(c));
    }
}

// alpha and converted are read from their own origin, while dst is shifted by (x, y). The caller
// must have clipped columns and lines to dst, and converted must share its component type and
// channel count.
template <class T>
void blendLines(const ZImageCached &alpha, const ZImageCached &converted, ZImageCached &dst, int x, int y, int columns,
                int lines)
{
    const int ch = dst.channels();
    // With four channels the inner loop stops before component 3, yet pixels are still stepped by
    // ch; grey and RGB blend all their components.
    const int colours = ch == 4 ? 3 : ch;
    ZOmpExceptionTrap trap("ZImageCached::BlendTo");
#pragma omp parallel for schedule(static) num_threads(ZTools::ompCoreCount())
    for (int i = 0; i < lines; ++i) {
        trap.run([&] {
            ZImageCachedLineLock a(alpha, i);
            ZImageCachedLineLock s(converted, i);
            // Each iteration writes a different destination line, so no two threads touch the same
            // pixels.
            ZImageCachedLineLock d(dst, y + i, ZImageCachedLineLock::Write);
            const float *al = a.as<const float>();
            const T *sl = s.as<const T>();
            // The offset counts components, not bytes, as the pointer is already typed: x = 10 in
            // an RGB image skips 30 values of T.
            T *dl = d.as<T>() + size_t(x) * ch;
            for (int j = 0; j < columns; ++j) {
                const float w = al[j];
                for (int c = 0; c < colours; ++c)
                    dl[j * ch + c] = blendComponent<T>(w, sl[j * ch + c], dl[j * ch + c]);
            }
        });
    }
    trap.rethrow();
}

} // namespace

void ZImageCached::BlendTo(ZImageCached *destination, int x, int y) const
{
    const QString invalidParameter = QStringLiteral("Invalid Parameter");
    if (!IsValid())
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached_Copy", 348));
    if (!destination || !destination->IsValid())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 349));
    const auto supported = [](int type) { return gflIsCoreType(type); };
    if (!supported(gflType()))
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 350));
    if (!supported(destination->gflType()))
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 351));
    // The top-left corner must lie inside the destination; only an overhang on the right or at the
    // bottom is accepted, and clipped below.
    if (x < 0 || x >= destination->width())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 352));
    if (y < 0 || y >= destination->height())
        throw ZException(invalidParameter, ZLOC("ZImageCached_Copy", 353));

    // Summed in 64 bits so that x + width() cannot overflow an int. With a destination 100 wide, x
    // = 80 and a source 50 wide, min(100, 130) - 80 leaves 20 columns.
    const int columns = int(std::min<int64_t>(destination->width(), int64_t(x) + width()) - x);
    const int lines = int(std::min<int64_t>(destination->height(), int64_t(y) + height()) - y);

    if (gflType() != GFL_RGBA) {
        CropCopyTo(0, 0, columns, lines, destination, x, y);
        return;
    }

    ZImageCached alpha;
    ZImageCached converted;
    // Taken from this image and not from converted, whose format may have no alpha; 32 bits
    // because blendLines reads the weights as float.
    ExtractAlpha(&alpha, 32);
    // Converting up front lets source and destination components be mixed index by index.
    ConvertTo(&converted, destination->gflType(), destination->bitsPerComponent());
    switch (destination->bitsPerComponent()) {
    case 8: blendLines<uint8_t>(alpha, converted, *destination, x, y, columns, lines); break;
    case 16: blendLines<uint16_t>(alpha, converted, *destination, x, y, columns, lines); break;
    case 32: blendLines<float>(alpha, converted, *destination, x, y, columns, lines); break;
    default: break;
    }
    alpha.ResetBlocks();
    converted.ResetBlocks();
}
