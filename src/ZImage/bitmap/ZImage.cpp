// ZImage bitmap: creation (owned or lent pixel memory), release, deep copy and
// the two file operations.
#include "ZImage/bitmap/ZImage.h"

#include "ZImage/bitmap/ZImageGflError.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/ZException.h"
#include "ZTools/ZTools.h"
#include "zipp/ZippCopy.h"

#include <QFile>
#include <QSize>
#include <algorithm>
#include <cstring>

namespace {

const char k_tag[] = "ZImage";

// Every block this file allocates comes from here, so gflFreeBitmap in Free can release what
// Create or Copy built. The memory arrives uninitialised.
inline void *alloc(size_t size) { return ZImageAlloc(size, const_cast<char *>(k_tag)); }

// Many checks share one message, so the number in the location is what tells the throwing place
// apart.
[[noreturn]] void fail(const char *message, int number)
{
    throw ZException(QString::fromLatin1(message), ZLOC("ZImage", number));
}

} // namespace

ZImage::ZImage(int width, int height, uint16_t type, int bits, bool clear, void *pixels, int bytesPerLine)
{
    Create(width, height, type, bits, clear, pixels, bytesPerLine);
}

ZImage::ZImage(const ZImage &other) { Copy(other); }

ZImage &ZImage::operator=(const ZImage &other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

ZImage::~ZImage() { Free(); }

void ZImage::Create(int width, int height, uint16_t type, int bits, bool clear, void *pixels, int bytesPerLine)
{
    // Reuse keeps the pixel block and line length as they are, even when the current bitmap wraps
    // lent memory; ConvertTo relies on this to write straight into a lent destination.
    if (bitmap && !pixels && bitmap->Width == width && bitmap->Height == height && bitmap->Type == type
        && bitmap->BitsPerComponent == bits) {
        if (clear)
            std::memset(bitmap->Data, 0, size_t(bitmap->Height) * bitmap->BytesPerLine);
        return;
    }
    // Runs before the checks below, so a refused call leaves this image empty rather than with its
    // old picture.
    Free();
    const int components = gflComponentsOfType(type);
    if (components == 0)
        fail("Invalid Parameter", 256);
    // The shift turns 8, 16 and 32 bits into 1, 2 and 4 bytes: RGB at 16 bits takes 3 * 2 = 6
    // bytes a pixel.
    const int bytesPerPixel = components * (bits >> 3);
    // Sizes come from files too: refuse what cannot be laid out in 32-bit lines.
    const int64_t minLine = int64_t(width) * bytesPerPixel;
    // Rounds up to a multiple of 4: 5 RGB pixels at 8 bits need 15 bytes, and (15 + 3) / 4 * 4
    // gives 16. The 64-bit type lets the test below catch an overlong line before it is narrowed.
    const int64_t ownLine = (minLine + 3) / 4 * 4;
    if (width < 1 || height < 1 || bits < 1 || ownLine > INT32_MAX || (pixels && bytesPerLine < minLine))
        fail("Invalid Parameter", 257);

    auto *b = static_cast<GFL_BITMAP *>(alloc(sizeof(GFL_BITMAP)));
    if (!b)
        fail("Not enough memory", 263);
    std::memset(b, 0, sizeof(GFL_BITMAP));
    if (pixels) {
        // Lent lines keep the caller's length, which must cover minLine but need not be padded.
        b->Data = static_cast<uint8_t *>(pixels);
        b->BytesPerLine = uint32_t(bytesPerLine);
        b->LinePadding = bytesPerLine % 4 == 0 ? 4 : 2;
        ownsPixels = false;
    } else {
        b->BytesPerLine = uint32_t(ownLine);
        b->Data = static_cast<uint8_t *>(alloc(size_t(ownLine) * size_t(height)));
        if (!b->Data) {
            // The record is not in bitmap yet, so Free could not find it and it has to be released
            // here.
            ZImageFree(b, const_cast<char *>(k_tag));
            fail("Not enough memory", 276);
        }
        b->LinePadding = 4;
        ownsPixels = true;
    }
    b->Type = type;
    b->Origin = 0;
    b->Width = width;
    b->Height = height;
    b->BitsPerComponent = uint16_t(bits);
    b->ComponentsPerPixel = uint16_t(components);
    b->BytesPerPixel = uint16_t(bytesPerPixel);
    b->Xdpi = b->Ydpi = 0;
    b->TransparentIndex = -1;
    b->ColorUsed = (type == GFL_GREY || type == GFL_COLORS) ? 256 : 0;
    if (type == GFL_COLORS) {
        b->ColorMap = static_cast<GFL_COLORMAP *>(alloc(sizeof(GFL_COLORMAP)));
        if (!b->ColorMap) {
            // Attaching the unfinished record first lets Free release it together with its pixels;
            // ownsPixels is already set, so lent pixels are spared.
            bitmap = b;
            Free();
            fail("Not enough memory", 277);
        }
        std::memset(b->ColorMap, 0, sizeof(GFL_COLORMAP));
    }
    bitmap = b;
    if (clear)
        std::memset(bitmap->Data, 0, size_t(bitmap->Height) * bitmap->BytesPerLine);
}

void ZImage::Free()
{
    if (!bitmap)
        return;
    // gflFreeBitmap would release the lender's memory along with the record, so the pointer is
    // taken out first. The flag returns to true, its value for an empty image.
    if (!ownsPixels) {
        bitmap->Data = nullptr;
        ownsPixels = true;
    }
    gflFreeBitmap(bitmap);
    bitmap = nullptr;
}

void ZImage::Clear()
{
    if (!bitmap) // located at its declaration in the header
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage.h", 146));
    std::memset(bitmap->Data, 0, size_t(bitmap->Height) * bitmap->BytesPerLine);
}

void ZImage::Take(ZImage &other)
{
    if (&other == this)
        return;
    // The old bitmap must go before the pointer is overwritten. The ownership flag travels with
    // the pointer, so a wrapper of lent memory stays one in its new place.
    Free();
    bitmap = other.bitmap;
    ownsPixels = other.ownsPixels;
    other.bitmap = nullptr;
    other.ownsPixels = true;
}

void ZImage::Copy(const ZImage &source)
{
    if (&source == this)
        return;
    Free();
    if (!source.bitmap)
        return;
    const GFL_BITMAP *s = source.bitmap;
    auto *b = static_cast<GFL_BITMAP *>(alloc(sizeof(GFL_BITMAP)));
    if (!b)
        fail("Not enough memory", 106);
    *b = *s;
    // The record copy above also duplicated the source's pointers. They are cleared before the
    // record is attached, or a Free after a failed allocation would release the source's blocks.
    // Comment and MetaData stay null: a copy does not carry them.
    b->Data = nullptr;
    b->ColorMap = nullptr;
    b->Comment = nullptr;
    b->MetaData = nullptr;
    b->Name = nullptr;
    bitmap = b; // safe to release from here on
    ownsPixels = true;
    // The copy keeps the source's line length, padding included, so the pixels can be copied as
    // one block.
    const size_t bytes = size_t(s->BytesPerLine) * size_t(s->Height);
    b->Data = static_cast<uint8_t *>(alloc(bytes));
    if (!b->Data) {
        Free();
        fail("Not enough memory", 111);
    }
    if (s->Data)
        zipp::copyBytes(b->Data, s->Data, bytes, KernelThreadCount());
    if (s->ColorMap) {
        b->ColorMap = static_cast<GFL_COLORMAP *>(alloc(sizeof(GFL_COLORMAP)));
        if (!b->ColorMap) {
            Free();
            fail("Not enough memory", 124);
        }
        std::memcpy(b->ColorMap, s->ColorMap, sizeof(GFL_COLORMAP));
    }
    if (s->Name) {
        const size_t n = std::strlen(s->Name) + 1;
        // A name that cannot be allocated is simply dropped, while missing memory for pixels or
        // colour map throws.
        b->Name = static_cast<char *>(alloc(n));
        if (b->Name)
            std::memcpy(b->Name, s->Name, n);
    }
}

void ZImage::ID_Read(const QString &path, bool keepDepth) { read(path, keepDepth, 0, 0, nullptr); }

QSize ZImage::ID_ReadReduced(const QString &path, bool keepDepth, int minWidth, int minHeight, double *scale)
{
    // The lower limit of 1 matters because read takes a minWidth of 0 as a request for the full
    // size.
    return read(path, keepDepth, std::max(1, minWidth), std::max(1, minHeight), scale);
}

QSize ZImage::read(const QString &path, bool keepDepth, int minWidth, int minHeight, double *scale)
{
    if (scale)
        *scale = 1.0;
    // The loaded record replaces the pointer without a Free, so an occupied image is refused.
    if (bitmap)
        fail("Invalid Bitmap", 637);
    if (path.isEmpty())
        fail("Invalid Parameter", 638);
    GFL_LOAD_PARAMS params;
    ZImageGetLoadParams(&params);
    if (keepDepth)
        params.Flags |= GFL_LOAD_ORIGINAL_DEPTH;
    if (minWidth == 0)
        params.Flags |= GFL_LOAD_FULL_IMAGE;
    const QString where = QStringLiteral("ZImage::ID_Read");
    ZException::checkExists(path, where);
    GFL_FILE_INFORMATION info;
    GFL_BITMAP *loaded = nullptr;
    // Held in a variable because the load call uses a pointer into its buffer.
    const QByteArray utf8 = path.toUtf8();
    const GFL_ERROR e = minWidth == 0
        ? gflLoadBitmapUTF8(utf8.constData(), &loaded, &params, &info)
        : gflLoadBitmapReducedUTF8(utf8.constData(), minWidth, minHeight, &loaded, &params, &info, scale);
    if (e != GFL_NO_ERROR) {
        // Must come before CheckGflError, which throws and would leave the record unreleased.
        gflFreeBitmap(loaded);
        CheckGflError(e, path, where, QString::fromUtf8(gflGetLastErrorReason()));
    }
    gflFreeFileInformation(&info);
    bitmap = loaded;
    ownsPixels = true;
    return QSize(info.Width, info.Height);
}

void ZImage::ID_WriteToCache(const QString &path)
{
    if (!bitmap)
        fail("Invalid Bitmap", 807);
    if (path.isEmpty())
        fail("Invalid Parameter", 808);
    GFL_SAVE_PARAMS params;
    gflGetDefaultSaveParams(&params);
    params.FormatIndex = gflGetFormatIndexByName("tiff");
    const GFL_ERROR e = gflSaveBitmapUTF8(path.toUtf8().constData(), bitmap, &params);
    if (e != GFL_NO_ERROR) {
        const QString where = QStringLiteral("ZImage::ID_WriteToCache");
        // The path is tested first, so a failure found there is reported instead of the library's
        // code. The space asked for is the unpadded pixel size: 100 x 50 RGB at 8 bits gives 15000
        // bytes.
        CheckWritableLeavingNothing(path, int64_t(bitmap->Width) * bitmap->Height * bitmap->BytesPerPixel, where);
        CheckGflError(e, path, where);
    }
}
