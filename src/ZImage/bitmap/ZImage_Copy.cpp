// ZImage copy and conversion: rectangle copies between any two of grey, RGB
// and RGBA at 8, 16 and float depth (the exact rules of zipp/ZippDepth.h),
// whole-image conversion, channel extraction, alpha blending, Qt images.
#include "ZImage/bitmap/ZImage.h"

#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"
#include "zipp/ZippChannels.h"
#include "zipp/ZippDepth.h"

#include <utility>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <limits>
#include <type_traits>
#include <omp.h>

namespace {

[[noreturn]] void fail(const char *message, int number)
{
    throw ZException(QString::fromLatin1(message), ZLOC("ZImage_Copy", number));
}

// A result of 0 means a type this file does not handle; the checks below use it as a yes or no
// answer.
inline int channelsOf(uint16_t type) { return gflCoreComponents(type); }

inline bool goodDepth(int bits) { return gflIsCoreDepth(bits); }

// The checks of placing a whole image at (x, y) of another (locations `first`
// to first + 5) and the size left after clipping at the right and bottom.
void checkPlacement(const ZImage &src, const ZImage &dst, int x, int y, int first, int &w, int &h)
{
    // Each check has its own location number counted from first: CopyTo passes 17 and so reports
    // 17 to 22, BlendTo passes 1518 and reports 1518 to 1523.
    if (src.IsEmpty())
        fail("Invalid Bitmap", first);
    if (dst.IsEmpty())
        fail("Invalid Parameter", first + 1);
    if (!channelsOf(src.Type()))
        fail("Invalid Parameter", first + 2);
    if (!channelsOf(dst.Type()))
        fail("Invalid Parameter", first + 3);
    if (x < 0 || x >= dst.Width())
        fail("Invalid Parameter", first + 4);
    if (y < 0 || y >= dst.Height())
        fail("Invalid Parameter", first + 5);
    // The sum is taken in 64 bits so that a large x cannot overflow. A source 30 wide at x = 90 of
    // a destination 100 wide gives min(120, 100) - 90 = 10. As x lies inside the destination, at
    // least one column is left.
    w = int(std::min<int64_t>(int64_t(x) + src.Width(), dst.Width()) - x);
    h = int(std::min<int64_t>(int64_t(y) + src.Height(), dst.Height()) - y);
}

// Expects src already converted to the type and depth of dst, with T matching that depth, and
// alpha as a float grey image of the source's size. Source pixel (0, 0) lands on (x, y).
template <class T> void blendLines(const ZImage &src, const ZImage &alpha, ZImage &dst, int x, int y, int w, int h)
{
    const int dc = channelsOf(dst.Type());
    // An RGBA destination has only its three colours blended; its own alpha stays as it was.
    const int colours = dc == 4 ? 3 : dc;
    // An exception must not leave an OpenMP parallel region, so each line runs inside the trap and
    // rethrow is called after the loop.
    ZOmpExceptionTrap trap("ZImage::BlendTo");
#pragma omp parallel for schedule(static) num_threads(KernelThreadCount())
    for (int j = 0; j < h; ++j) {
        trap.run([&] {
            const T *s = reinterpret_cast<const T *>(src.PixelAddress(0, j));
            const float *a = reinterpret_cast<const float *>(alpha.PixelAddress(0, j));
            T *d = reinterpret_cast<T *>(dst.PixelAddress(x, y + j));
            for (int i = 0; i < w; ++i) {
                const float al = a[i];
                for (int c = 0; c < colours; ++c) {
                    // Alpha weighs the source against what is already there: 200 over 100 at alpha
                    // 0.25 gives 50 + 75 = 125.
                    const float v = float(s[i * dc + c]) * al + float(d[i * dc + c]) * (1.0f - al);
                    if constexpr (std::is_same_v<T, float>) {
                        d[i * dc + c] = v;
                    } else {
                        // A float source's alpha outside 0..1 (or NaN) leaves the
                        // integer range: clamp instead of an undefined conversion.
                        const float top = float(std::numeric_limits<T>::max());
                        // NaN fails v > 0 and becomes 0. In between, the conversion cuts off the
                        // fraction, so 125.6 is stored as 125.
                        d[i * dc + c] = v > 0.0f ? (v < top ? T(v) : T(top)) : T(0);
                    }
                }
            }
        });
    }
    trap.rethrow();
}

} // namespace

void ZImage::CopyRectTo(int srcX, int srcY, int width, int height, ZImage &destination, int destX, int destY) const
{
    if (&destination == this)
        fail("Invalid Parameter", 51);
    if (!bitmap)
        fail("Invalid Bitmap", 52);
    if (!goodDepth(BitsPerComponent()))
        fail("Invalid Bitmap", 53);
    if (!channelsOf(Type()))
        fail("Invalid Bitmap", 54);
    if (!destination.bitmap)
        fail("Invalid Parameter", 56);
    if (!channelsOf(destination.Type()))
        fail("Invalid Parameter", 57);
    if (!goodDepth(destination.BitsPerComponent()))
        fail("Invalid Parameter", 58);
    if (destX < 0 || destX >= destination.Width())
        fail("Invalid Parameter", 60);
    if (destY < 0 || destY >= destination.Height())
        fail("Invalid Parameter", 61);
    // A zero or negative width passes this test and ends in the silent return below, but srcX must
    // lie inside the image even then.
    if (srcX < 0 || srcX >= Width() || int64_t(srcX) + width > Width())
        fail("Invalid Parameter", 62);
    if (srcY < 0 || srcY >= Height() || int64_t(srcY) + height > Height())
        fail("Invalid Parameter", 63);
    if (width <= 0 || height <= 0)
        return;
    // The copy must fit: writing past the destination would corrupt memory.
    if (int64_t(destX) + width > destination.Width() || int64_t(destY) + height > destination.Height())
        fail("Invalid Parameter", 64);
    // Each side brings its own line length, depth and channel count, so padded, lent and
    // differently typed images can be mixed.
    zipp::convertRect(PixelAddress(srcX, srcY), BytesPerLine(), BitsPerComponent(), channelsOf(Type()),
                      destination.PixelAddress(destX, destY), destination.BytesPerLine(),
                      destination.BitsPerComponent(), channelsOf(destination.Type()), width, height,
                      KernelThreadCount());
}

void ZImage::CopyTo(ZImage &destination, int x, int y) const
{
    int w, h;
    // The clipped w and h are what let the fit test of CopyRectTo pass when the source sticks out
    // at the right or bottom.
    checkPlacement(*this, destination, x, y, 17, w, h);
    CopyRectTo(0, 0, w, h, destination, x, y);
}

void ZImage::ConvertTo(ZImage &destination, uint16_t type, int bits) const
{
    if (!bitmap)
        fail("Invalid Bitmap", 37);
    if (!channelsOf(Type()))
        fail("Invalid Bitmap", 38);
    // Re-creating this image as its own destination would destroy the source.
    if (&destination == this)
        fail("Invalid Parameter", 39);
    // A destination that already matches keeps its memory, lent or owned. Clearing is not needed
    // because the copy below covers every pixel.
    destination.Create(Width(), Height(), type, bits, false);
    CopyRectTo(0, 0, Width(), Height(), destination, 0, 0);
}

void ZImage::ExtractChannel(ZImage &destination, int bits, int channel) const
{
    if (!bitmap)
        fail("Invalid Bitmap", 916);
    if (channel < 0 || channel >= ComponentsPerPixel())
        fail("Invalid Parameter", 917);
    // Working in a temporary leaves the destination untouched when extraction fails, and lets this
    // image be its own destination.
    ZImage temp(Width(), Height(), GFL_GREY, bits, false);
    // With one component the channel can only be 0, so a plain depth conversion does the job.
    if (ComponentsPerPixel() == 1) {
        CopyTo(temp, 0, 0);
    } else if (!goodDepth(BitsPerComponent()) || !goodDepth(bits)
               || !zipp::extractChannelRect(Data(), BytesPerLine(), BitsPerComponent(), ComponentsPerPixel(), channel,
                                            temp.Data(), temp.BytesPerLine(), bits, Width(), Height())) {
        fail("Invalid Bitmap", 918);
    }
    // The temporary becomes the destination (an owning bitmap, as a copy would be).
    destination.Free();
    // The pointer is handed over without copying pixels. A destination that wrapped lent memory
    // stops doing so, and the lender's memory does not receive the result. Clearing temp.bitmap
    // keeps the destructor of temp from releasing the block.
    destination.bitmap = temp.bitmap;
    destination.ownsPixels = true;
    temp.bitmap = nullptr;
}

void ZImage::BlendTo(ZImage &destination, int x, int y) const
{
    int w, h;
    checkPlacement(*this, destination, x, y, 1518, w, h);
    // Without an alpha channel there is nothing to blend, so the pixels replace those of the
    // destination.
    if (Type() != GFL_RGBA) {
        CopyRectTo(0, 0, w, h, destination, x, y);
        return;
    }
    if (&destination == this)
        fail("Invalid Parameter", 1524);
    ZImage alpha, source;
    // Alpha is taken as float whatever the source depth, so blendLines needs one way of reading
    // it. The colours are converted separately to the destination's format, which lets the blend
    // work component by component.
    ExtractChannel(alpha, 32, 3);
    ConvertTo(source, destination.Type(), destination.BitsPerComponent());
    switch (destination.BitsPerComponent()) {
    case 8: blendLines<uint8_t>(source, alpha, destination, x, y, w, h); break;
    case 16: blendLines<uint16_t>(source, alpha, destination, x, y, w, h); break;
    default: blendLines<float>(source, alpha, destination, x, y, w, h); break;
    }
}

ZImage::ZImage(const QImage &image)
{
    // A null QImage has an invalid format and is refused here too.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        fail("Invalid Parameter", 1646);
    Create(image.width(), image.height(), GFL_RGBA, 8, false);
    for (int y = 0; y < Height(); ++y) {
        const uint8_t *s = image.constScanLine(y);
        uint8_t *d = PixelAddress(0, y);
        // Copies only the pixel bytes, since the two images may pad their lines differently. The
        // swap then turns Qt's blue-first byte order, as it lies in memory on little-endian
        // machines, into red first.
        std::copy(s, s + size_t(Width()) * 4, d);
        zipp::swapRB8x4(d, Width());
    }
}

void ZImage::ToQImage(QImage &image) const
{
    if (!bitmap)
        return;
    // Qt returns a null image when it cannot allocate one; the caller's image is then left as it
    // was.
    QImage out(Width(), Height(), QImage::Format_ARGB32);
    if (out.isNull())
        return;
    {
        // The wrapper has exactly the size and format that ConvertTo asks for, so Create keeps it
        // and the pixels land directly in out. When the block ends, its destructor drops the
        // record and leaves Qt's memory alone.
        ZImage lent(Width(), Height(), GFL_RGBA, 8, false, out.bits(), int(out.bytesPerLine()));
        ConvertTo(lent, GFL_RGBA, 8);
        for (int y = 0; y < Height(); ++y)
            zipp::swapRB8x4(lent.PixelAddress(0, y), Width());
    }
    image = out;
}

void ZImage::ToQPixmap(QPixmap &pixmap) const
{
    // For an empty ZImage this stays null, so the pixmap becomes null too, whereas ToQImage leaves
    // its argument unchanged.
    QImage image;
    ToQImage(image);
    // Without an alpha channel every alpha byte is 255: the same pixels read
    // as RGB32, which a pixmap takes over without a premultiplying pass.
    if (bitmap && Type() != RGBA && !image.isNull())
        image.reinterpretAsFormat(QImage::Format_RGB32);
    // Passing the image as an rvalue allows Qt to reuse its buffer instead of copying it.
    pixmap = QPixmap::fromImage(std::move(image));
}
