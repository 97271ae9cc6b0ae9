#include "ZTools/TempFolders.h"
#include "ZTools/ZAnalyticsManager.h"
#include "ZTools/ZLog.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZOmpStartup.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>

namespace {
// A sysfs tree of `packages` x `cores` x `threads` processors.
QSet<int> fakeTopology(const QString &root, int packages, int cores, int threads)
{
    QSet<int> cpus;
    int cpu = 0;
    for (int p = 0; p < packages; ++p)
        for (int t = 0; t < threads; ++t)
            for (int c = 0; c < cores; ++c, ++cpu) {
                const QString dir = root + QStringLiteral("/cpu%1/topology").arg(cpu);
                QDir().mkpath(dir);
                QFile pkg(dir + QStringLiteral("/physical_package_id"));
                pkg.open(QIODevice::WriteOnly);
                pkg.write(QByteArray::number(p) + "\n");
                QFile core(dir + QStringLiteral("/core_id"));
                core.open(QIODevice::WriteOnly);
                core.write(QByteArray::number(c * 4) + "\n");
                cpus.insert(cpu);
            }
    return cpus;
}
} // namespace

TEST(ZToolsStartup, CreationAdoptionAndExit)
{
    ZTools::exit();
    ZTools::exit(); // twice before any start: nothing
    ASSERT_FALSE(ZTools::initialised());

    // A machine of 4 cores with 2 threads each.
    QTemporaryDir dir;
    ZSystemInfo::Sources sources;
    sources.cpuSysfs = dir.path();
    const QSet<int> cpus = fakeTopology(dir.path(), 1, 4, 2);
    sources.affinity = [cpus] { return cpus; };
    ZSystemInfo::release();
    ZSystemInfo::instance(new ZSystemInfo(sources));

    ZTools::init();
    EXPECT_TRUE(ZTools::initialised());
    EXPECT_EQ(ZTools::threadCount(), 8);
    EXPECT_EQ(ZTools::coreCount(), 4);
    EXPECT_EQ(KernelThreadCount(), 8);
    EXPECT_EQ(ZOmp::coreThreads(), 4);
    omp_sched_t kind;
    int chunk = 0;
    omp_get_schedule(&kind, &chunk);
    EXPECT_EQ(kind, omp_sched_guided);
    EXPECT_EQ(chunk, 10);

    ToolsContext *ctx = ZTools::context();
    EXPECT_NE(ctx->log, nullptr);
    EXPECT_NE(ctx->systemInfo, nullptr);
    EXPECT_NE(ctx->memoryPool, nullptr);
    EXPECT_NE(ctx->tempFolders, nullptr);
    EXPECT_NE(ctx->interceptorSlot, nullptr);
    EXPECT_EQ(*ctx->threadCount, 8);
    EXPECT_EQ(*ctx->coreCount, 4);
    EXPECT_NE(ctx->analytics, nullptr);
    EXPECT_EQ(ctx->analytics->bufferLimit(), 10);

    // A second start without a record changes nothing.
    const ToolsContext before = *ctx;
    ZTools::init();
    EXPECT_EQ(ctx->log, before.log);
    EXPECT_EQ(ctx->memoryPool, before.memoryPool);
    EXPECT_EQ(ctx->tempFolders, before.tempFolders);
    EXPECT_EQ(ctx->interceptorSlot, before.interceptorSlot);

    // The application's cap from "kernel/nbThread".
    ZTools::capThreadCounts(2);
    EXPECT_EQ(ZTools::threadCount(), 2);
    EXPECT_EQ(ZTools::coreCount(), 2);
    ZTools::capThreadCounts(16);
    EXPECT_EQ(ZTools::threadCount(), 2);

    ZTools::exit();
    EXPECT_FALSE(ZTools::initialised());
    EXPECT_EQ(ZLog::current(), nullptr);
    EXPECT_EQ(ZSystemInfo::current(), nullptr);
    EXPECT_EQ(ZTools::interceptorSlot(), nullptr);

    // Adopting another module's services: counts copied, cell shared, and
    // exit afterwards deletes nothing.
    ZLog otherLog;
    ZPoolMemManager otherPool;
    TempFolders otherFolders;
    ZInterceptorSlot otherCell(nullptr);
    int threads = 6, cores = 3;
    ToolsContext other;
    other.log = &otherLog;
    other.memoryPool = &otherPool;
    other.tempFolders = &otherFolders;
    other.interceptorSlot = &otherCell;
    other.threadCount = &threads;
    other.coreCount = &cores;
    ZTools::init(&other);
    threads = 12;
    EXPECT_FALSE(ZTools::initialised());
    EXPECT_EQ(ZTools::threadCount(), 6);
    EXPECT_EQ(ZTools::coreCount(), 3);
    EXPECT_EQ(ZLog::current(), &otherLog);
    EXPECT_EQ(ZPoolMemManager::instance(), &otherPool);
    EXPECT_EQ(TempFolders::instance(), &otherFolders);
    ZMessageInterceptor rec;
    ZTools::installInterceptor(&rec);
    EXPECT_EQ(otherCell.load(), &rec);
    ZTools::exit();
    EXPECT_EQ(ZLog::current(), &otherLog);
    EXPECT_EQ(ZPoolMemManager::instance(), &otherPool);

    // Leave the process-wide pointers as a fresh process has them.
    ZTools::setInterceptorSlot(nullptr);
    ZLog::instance(nullptr);
    ZLog::release();
    ZPoolMemManager::instance(new ZPoolMemManager);
    ZPoolMemManager::release();
    TempFolders::instance(new TempFolders);
    TempFolders::removeSessionFolders();
    ZAnalyticsManager::destroyInstance();
    ZSystemInfo::release();
    ZTools::setThreadCounts(1, 1);
}

// A program started by its own file may start itself again for its OpenMP
// wait policy (started through the dynamic loader it may not: the
// program's test of that start shows it).
TEST(ZToolsStartup, AProgramStartedByItsOwnFileRunsItsOwnFile) { EXPECT_TRUE(ZOmpStartup::runsItsOwnFile()); }
