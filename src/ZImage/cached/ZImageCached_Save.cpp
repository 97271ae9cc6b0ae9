// Saving a ZImageCached line by line through the image-file writers: the
// image is never held whole; one line at a time is locked, copied into one
// stride-sized buffer and handed to the writer.
#include "ZImage/cached/ZImageCached.h"

#include "ZGFL/ZGFL.h"
#include "ZImage/writers/ZImageMetadata.h"
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZTools/ZException.h"

#include <cstring>
#include <new>

namespace {

constexpr int GflRGB = 0x0010;
constexpr int GflRGBA = 0x0020;
constexpr uint16_t TagXPosition = 286;
constexpr uint16_t TagYPosition = 287;

} // namespace

// Owns the line buffer of one save: claims it (refusing a second save of the
// same image while one runs) and releases it on every path out. A refused
// save never reaches the destructor, so it cannot free the running save's
// buffer.
struct ZImageCachedSaveScope
{
    ZImageCached &image;
    ZImageCachedSaveScope(ZImageCached &i, const std::atomic<bool> *abort) : image(i)
    {
        if (!image.m_blocks)
            throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 690));
        // All lines of a save pass through the one buffer: a second save of
        // the same image at the same time would share it.
        bool busy = false;
        image.lockObject();
        if (image.m_saveLine)
            busy = true;
        else
            image.m_saveLine = new (std::nothrow) uint8_t[size_t(image.m_stride)];
        const bool allocated = image.m_saveLine != nullptr;
        if (!busy)
            image.m_saveAbort = abort;
        image.unlockObject();
        if (busy)
            throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 691));
        if (!allocated)
            throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZImage", 692));
    }
    ~ZImageCachedSaveScope()
    {
        image.lockObject();
        delete[] image.m_saveLine;
        image.m_saveLine = nullptr;
        image.m_saveAbort = nullptr;
        image.m_dropAlpha = false;
        image.unlockObject();
    }
    ZImageCachedSaveScope(const ZImageCachedSaveScope &) = delete;
    ZImageCachedSaveScope &operator=(const ZImageCachedSaveScope &) = delete;
};

void ZImageCached::beginSave(bool dropAlpha, ZImageVirtual &header, int x, int y, int dpi,
                             const ZImageMetadata &metadata, ZImageMetadata &copy)
{
    int outputType = m_gflType;
    m_dropAlpha = dropAlpha && m_gflType == GflRGBA;
    if (m_dropAlpha)
        outputType = GflRGB;
    header.Create(m_width, m_height, outputType, m_bitsPerComponent, dpi);
    copy = metadata;
    if (x != 0 || y != 0) {
        header.Bitmap()->XOffset = x;
        header.Bitmap()->YOffset = y;
        // The copy is ours: its EXIF block may be changed.
        auto *exif = const_cast<GFL_EXIF_DATAEX *>(copy.EXIF());
        gflBitmapSetEXIFValueRational2(exif, 1, TagXPosition, uint32_t(x), 1);
        gflBitmapSetEXIFValueRational2(exif, 1, TagYPosition, uint32_t(y), 1);
    }
    header.SetMetadata(copy);
}

const char *const ZImageCached::kSaveAborted = "The save was aborted";

void ZImageCached::Save(const QString &path, const QString &formatName, int saveOption, bool dropAlpha, int x, int y,
                        int dpi, const ZImageMetadata &metadata, const std::atomic<bool> *abort)
{
    ZImageVirtual header;
    ZImageMetadata copy;
    ZImageCachedSaveScope scope(*this, abort);
    beginSave(dropAlpha, header, x, y, dpi, metadata, copy);
    header.Save(path, formatName, &ZImageCached::VirtualWriterCB, this, saveOption);
}

void ZImageCached::SaveLayer(ZImageVirtualLayer &layered, const QString &pageName, bool dropAlpha, int x, int y,
                             int dpi, const ZImageMetadata &metadata, const std::atomic<bool> *abort)
{
    ZImageVirtual header;
    ZImageMetadata copy;
    ZImageCachedSaveScope scope(*this, abort);
    beginSave(dropAlpha, header, x, y, dpi, metadata, copy);
    gflBitmapSetName(header.Bitmap(), pageName.toLocal8Bit().constData());
    layered.AddPicture(header.Bitmap(), &ZImageCached::VirtualWriterCB, this);
}

int ZImageCached::VirtualWriterCB(void **lineResult, int line, void * /*unused*/, void *userData)
{
    auto *image = static_cast<ZImageCached *>(userData);
    if (!image || !image->m_saveLine || line < 0 || line >= image->m_height)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 693));
    if (image->m_saveAbort && image->m_saveAbort->load(std::memory_order_relaxed))
        throw ZException(QLatin1String(kSaveAborted), ZLOC("ZImage", 694));
    ZImageCachedLineLock source(*image, line);
    uint8_t *out = image->m_saveLine;
    *lineResult = out;
    if (image->m_dropAlpha) {
        const size_t keep = size_t(3) * image->m_bitsPerComponent / 8;
        const size_t step = size_t(image->m_bitsPerComponent) / 2;
        const uint8_t *from = source.data();
        for (int i = 0; i < image->m_width; ++i, from += step, out += keep)
            std::memcpy(out, from, keep);
    } else {
        std::memcpy(out, source.data(), size_t(image->m_stride));
    }
    return 0;
}
