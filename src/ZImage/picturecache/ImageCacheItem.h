#pragma once
// One cached bitmap of a picture at one width, height and depth, with its use
// count, its last-use stamp and, for deep camera RAW pictures, the path of a
// decoded copy in a scratch folder. Used only under its entry's mutex.
#include "ZImage/bitmap/ZImage.h"

#include <QString>
#include <cstdint>
#include <memory>

class ImageCacheItem
{
public:
    ImageCacheItem(int32_t width, int32_t height, int bits, int32_t stamp);
    // Removes the scratch file and frees the bitmap.
    ~ImageCacheItem();
    ImageCacheItem(const ImageCacheItem &) = delete;
    ImageCacheItem &operator=(const ImageCacheItem &) = delete;

    // Releases and deletes the bitmap; the scratch file stays.
    void FreeImage();
    // width x height x (bits / 2) bytes, in 64 bits (a 150 MP 16-bit picture
    // is far beyond 2 GiB).
    int64_t MemorySize() const;
    // The scratch-file path, chosen on first use with room for
    // width x height x bits / 8 bytes; throws "No more space in temporary
    // folder" when no scratch folder has room.
    QString ScratchFile();

    QString scratchFile;
    std::unique_ptr<ZImage> image; // null after freeing
    int32_t useCount = 1;          // callers holding the bitmap
    int32_t width = 0;
    int32_t height = 0;
    int32_t stamp = 0;  // cache clock at the last use
    int16_t bits = 8;   // 8, or the picture's own depth for fullDepth requests
    bool loaded = true; // the bitmap is in memory
};
