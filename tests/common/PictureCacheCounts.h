#pragma once
// The bitmaps the process picture cache holds loaded for each of a few
// pictures, found by their paths (sizes and depths together).
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picturecache/ImageCacheItem.h"

#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <vector>

namespace VoxTest {

inline std::vector<int> loadedBitmaps(const std::vector<QString> &paths)
{
    std::vector<int> count(paths.size(), 0);
    ImageCache *cache = ImageCache::instance();
    QMutexLocker lock(&cache->mutex);
    for (ImageCacheEntry *entry : qAsConst(cache->entries)) {
        ImageDef *picture = entry ? entry->Picture() : nullptr;
        const auto at = picture ? std::find(paths.begin(), paths.end(), picture->GetPath()) : paths.end();
        if (at == paths.end())
            continue;
        QMutexLocker entryLock(&entry->mutex);
        for (const ImageCacheItem *item : entry->items)
            count[size_t(at - paths.begin())] += item->loaded ? 1 : 0;
    }
    return count;
}

} // namespace VoxTest
