#include "VistamerKernel/kernel/KernelResources.h"

#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "zmkl/zmkl.h"

#include <QDir>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

QStringList kernelSkippedSuffixes()
{
    return {QStringLiteral(".THM"), QStringLiteral(".PSB"), QStringLiteral(".PSD"), QStringLiteral(".ZRO")};
}

QStringList scratchFolders(const QString &tempFolderPath)
{
    QStringList folders = TempFolders::servingFolders(tempFolderPath);
    if (folders.isEmpty())
        folders << QDir::tempPath();
    return folders;
}

namespace {

void keepLargeAllocationsMapped()
{
#if defined(__GLIBC__)
    // glibc raises its mapping threshold to the size of every mapped block
    // freed: once a decoded picture is freed, buffers up to its size come
    // from the heap, whose freed middle stays resident. At its starting
    // value, fixed, every large block is mapped on its own and given back
    // to the system when it is freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace

MemoryBudgets configureKernelResources(const KernelResourceSettings &settings)
{
    keepLargeAllocationsMapped();
    TempFolders *scratch = TempFolders::instance();
    scratch->setPrefix(settings.scratchPrefix);
    scratch->setFolders(scratchFolders(settings.tempFolderPath));
    scratch->purgeStale();

    const MemoryBudgets budgets = MemoryBudgets::compute(settings.cacheMemSize, settings.defaultCacheBytes);
    ZTools::capThreadCounts(settings.maxThreads);
    zmkl::setBlasThreadCount(1);
    // The budget is a ceiling: a render takes the blocks it holds at once, so
    // one that fits stays that small and one that does not swaps within it.
    ZPoolMemManager::instance()->configure(int(budgets.poolMiB), ZTools::threadCount(), settings.cacheBlocSize,
                                           ZPoolMemManager::Handout::OnDemand);
    ImageCache::instance()->SetBudget(int(budgets.pictureCacheMiB));

    ImageImportSettings::SetSkippedSuffixes(kernelSkippedSuffixes());
    return budgets;
}
