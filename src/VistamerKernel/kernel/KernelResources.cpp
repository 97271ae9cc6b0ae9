#include "VistamerKernel/kernel/KernelResources.h"

#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "zmkl/zmkl.h"

#include <QDir>

QStringList kernelSkippedSuffixes()
{
    return {QStringLiteral(".THM"), QStringLiteral(".PSB"), QStringLiteral(".PSD"), QStringLiteral(".ZRO")};
}

QStringList scratchFolders(const QString &tempFolderPath)
{
    QStringList folders = tempFolderPath.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (folders.isEmpty())
        folders << QDir::tempPath();
    return folders;
}

MemoryBudgets configureKernelResources(const KernelResourceSettings &settings)
{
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
