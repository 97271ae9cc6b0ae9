/*
 * Keeps a bitmap's size, depth and use data apart from its pixels, so the pixels can be freed and
 * reloaded later. The scratch path, once chosen, stays the same until the destructor removes the
 * file.
 */
#include "ZImage/picturecache/ImageCacheItem.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"

ImageCacheItem::ImageCacheItem(int32_t w, int32_t h, int b, int32_t s)
    : image(std::make_unique<ZImage>()), width(w), height(h), stamp(s), bits(static_cast<int16_t>(b))
{
}

ImageCacheItem::~ImageCacheItem()
{
    if (!scratchFile.isEmpty())
        TempFolders::removeFile(scratchFile);
}

void ImageCacheItem::FreeImage() { image.reset(); }

// Depth 8 gives 4 bytes per pixel and 16 gives 8, so 1000 x 1000 at 16 bits counts 8,000,000.
int64_t ImageCacheItem::MemorySize() const { return int64_t(width) * int64_t(height) * int64_t(bits / 2); }

QString ImageCacheItem::ScratchFile()
{
    if (scratchFile.isEmpty()) {
        const int64_t needed = int64_t(width) * int64_t(height) * int64_t(bits) / 8;
        scratchFile = TempFolders::instance()->chooseFolder(static_cast<uint64_t>(needed));
        if (scratchFile.isEmpty())
            throw ZException(ZException::tr("No more space in temporary folder"), ZLOC("ZImage", 272));
    }
    return scratchFile;
}
