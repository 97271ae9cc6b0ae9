#pragma once
// The image memory of the start-up: a percentage of the system's default cache
// size, one third of it (at most 2000 MiB) for decoded pictures, the rest for
// the block pool of the tiled image cache.
#include <QtGlobal>

struct MemoryBudgets
{
    qint64 totalMiB = 0;
    qint64 pictureCacheMiB = 0;
    qint64 poolMiB = 0;

    // `percent` is "application/cacheMemSize": above 100 counts as 100, below
    // 0 as 0; `defaultCacheBytes` the system information's default cache size.
    static MemoryBudgets compute(int percent, qint64 defaultCacheBytes);
};
