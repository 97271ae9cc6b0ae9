/*
 * Splits a clamped percentage of the default cache size in two; 100 percent of 9000 MiB gives 2000
 * for pictures and 7000 for blocks.
 */
#include "VistamerKernel/kernel/MemoryBudgets.h"

#include <algorithm>

MemoryBudgets MemoryBudgets::compute(int percent, qint64 defaultCacheBytes)
{
    const qint64 p = std::clamp(percent, 0, 100);
    MemoryBudgets b;
    // percent × bytes fits 64 bits for any real memory (100 × 2^56).
    b.totalMiB = p * std::max<qint64>(0, defaultCacheBytes) / 104857600;
    b.pictureCacheMiB = std::min<qint64>(2000, b.totalMiB / 3);
    b.poolMiB = b.totalMiB - b.pictureCacheMiB;
    return b;
}
