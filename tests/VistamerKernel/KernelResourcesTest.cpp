// The machine resources of the start-up: scratch folders, image memory,
// thread counts and the suffixes never read as pictures.
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelResources.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include <QDir>
#include <QTemporaryDir>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

TEST(KernelResources, ScratchFolders)
{
    QTemporaryDir a, b;
    const QString sys = QDir::tempPath();
    struct Case
    {
        QString setting;
        QStringList folders;
    };
    const Case cases[] = {
        {a.path() + ";" + b.path(), {a.path(), b.path()}},
        {";" + a.path() + ";;", {a.path()}},
        {"", {sys}},
        {";;", {sys}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scratchFolders(c.setting), c.folders) << c.setting.toStdString();
}

TEST(KernelResources, ConfigureAppliesEverythingAndKeepsTheCallersThreads)
{
    kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
    const int team = omp_get_max_threads();
    const int threads = ZTools::threadCount();
    KernelResourceSettings s;
    s.scratchPrefix = QStringLiteral("Vistamer Oxel 4.4");
    s.cacheMemSize = 50;
    s.defaultCacheBytes = 600ll << 20; // 300 MiB: 100 for pictures, 200 for the pool
    s.maxThreads = 1;
    const MemoryBudgets b = configureKernelResources(s);
    EXPECT_EQ(b.totalMiB, 300);
    EXPECT_EQ(ZPoolMemManager::instance()->totalBytes(), 200ll << 20);
    // The budget is a ceiling: no block is used (nor resident) before an image needs it.
    EXPECT_EQ(ZPoolMemManager::instance()->usedBlockCount(), 0);
    EXPECT_EQ(ZPoolMemManager::instance()->freeBlockCount(), ZPoolMemManager::instance()->blockCount());
    EXPECT_EQ(ZTools::threadCount(), 1);
    EXPECT_EQ(omp_get_max_threads(), team); // the maths library's setting leaves OpenMP alone
    EXPECT_EQ(TempFolders::instance()->prefix(), s.scratchPrefix);
    EXPECT_EQ(TempFolders::instance()->folders(), QStringList{QDir::tempPath()});
    EXPECT_EQ(ZImageSettings()->excludedExtensions, kernelSkippedSuffixes());

    s.cacheBlocSize = 4096; // a block the cache cannot count
    EXPECT_THROW(configureKernelResources(s), ZException);
    ZPoolMemManager::instance()->configure(0, 1, 1);
    ZTools::setThreadCounts(threads, threads);
    kernelExit();
}

// A large block freed goes back to the system, also after a larger one was
// freed (which would otherwise move glibc's mapping threshold up to its size
// and leave smaller blocks in the heap).
TEST(KernelResources, LargeBlocksFreedGoBackToTheSystem)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "glibc's own allocator only";
#else
    kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
    const int threads = ZTools::threadCount();
    KernelResourceSettings s;
    s.scratchPrefix = QStringLiteral("Vistamer Oxel 4.4");
    s.defaultCacheBytes = 96ll << 20;
    configureKernelResources(s);
    // The mapped bytes are counted for the whole process: measured in a
    // child, which has this thread alone, no thread an earlier test left
    // running can map or free a block between two readings.
    const auto measure = [] {
        constexpr size_t MiB = 1 << 20;
        int failures = 0;
        const auto check = [&](bool holds, const char *what, size_t bytes, size_t first) {
            if (!holds) {
                std::fprintf(stderr, "%s: %zu bytes after %zu\n", what, bytes, first);
                ++failures;
            }
        };
        for (const size_t first : {24 * MiB, 2 * MiB}) {
            void *volatile big = std::malloc(first);
            check(big != nullptr, "no first block", first, first);
            std::free(big);
            // Free room in the heap serves a request before any mapping rule
            // is asked, and how much there is depends on what ran before: the
            // smaller request is larger than all the (trimmed) heap holds, so
            // only the mapping rule decides where it goes.
            malloc_trim(0);
            const size_t small = std::max<size_t>(256 * 1024, mallinfo2().arena + 64 * 1024);
            const size_t mapped = mallinfo2().hblkhd;
            // The larger request too: after some orders of earlier tests the
            // trimmed heap still holds more than 8 MiB of free room.
            for (const size_t bytes : {small, std::max(8 * MiB, small + MiB)}) {
                void *volatile block = std::malloc(bytes);
                check(block != nullptr, "no block", bytes, first);
                check(mallinfo2().hblkhd >= mapped + bytes, "not mapped", bytes, first);
                std::free(block);
                check(mallinfo2().hblkhd == mapped, "not given back", bytes, first);
            }
        }
        std::fflush(stderr);
        std::_Exit(failures == 0 ? 0 : 1);
    };
    EXPECT_EXIT(measure(), testing::ExitedWithCode(0), "");
    ZPoolMemManager::instance()->configure(0, 1, 1);
    ZTools::setThreadCounts(threads, threads);
    kernelExit();
#endif
}
