/*
 * Brings up the services the tools share, in a fixed order, and takes them down again, and holds
 * the process's thread and core counts. init() either adopts the services named in a record or
 * creates its own, then fills g_context with whatever is in use. exit() undoes only the second
 * kind of start.
 */
#include "ZTools/ZTools.h"

#include "ZTools/TempFolders.h"
#include "ZTools/ZAnalyticsManager.h"
#include "ZTools/ZLog.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZOmpStartup.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZTranslations.h"

#include <omp.h>

namespace {
int g_threadCount = 1;
int g_coreCount = 1;
bool g_initialised = false;
ToolsContext g_context;
} // namespace

namespace ZTools {

int threadCount() { return g_threadCount; }
int coreCount() { return g_coreCount; }

void setThreadCounts(int threads, int cores)
{
    g_threadCount = threads > 0 ? threads : 1;
    g_coreCount = cores > 0 ? cores : 1;
}

void capThreadCounts(int limit)
{
    // A limit of 0 or less means no cap. Counts are only ever lowered: 16 threads and 8 cores
    // under a limit of 12 become 12 and 8.
    if (limit <= 0)
        return;
    g_threadCount = std::min(g_threadCount, limit);
    g_coreCount = std::min(g_coreCount, limit);
}

int ompThreadNumber() { return omp_get_thread_num(); }

bool initialised() { return g_initialised; }
ToolsContext *context() { return &g_context; }

void init(ToolsContext *record)
{
    if (g_initialised)
        return;
    registerBuiltInTranslations();
    if (record) {
        ZLog::instance(record->log);
        ZSystemInfo::instance(record->systemInfo);
        // The counts are copied, and only when both are given; otherwise the present ones stay.
        if (record->threadCount && record->coreCount)
            setThreadCounts(*record->threadCount, *record->coreCount);
        ZPoolMemManager::instance(record->memoryPool);
        TempFolders::instance(record->tempFolders);
        setInterceptorSlot(record->interceptorSlot);
        ZAnalyticsManager::adoptInstance(record->analytics);
    } else {
        ZLog::instance(nullptr);
        ZSystemInfo::instance(nullptr);
        ZOmpStartup::applyRunTimeSettings();
        // Needs the system information set up above. 8 cores with 2 threads each give 16 threads
        // and 8 cores.
        setThreadCounts(ZSystemInfo::coreCount() * ZSystemInfo::threadsPerCore(), ZSystemInfo::coreCount());
        ZPoolMemManager::instance(nullptr);
        TempFolders::instance(nullptr);
        setInterceptorSlot(new ZInterceptorSlot(nullptr));
        ZAnalyticsManager::adoptInstance(nullptr);
        // Set on this branch alone: after a start from a record, exit() returns at once and leaves
        // the adopted services standing.
        g_initialised = true;
    }
    g_context.log = ZLog::current();
    g_context.systemInfo = ZSystemInfo::current();
    g_context.memoryPool = ZPoolMemManager::instance();
    g_context.tempFolders = TempFolders::instance();
    g_context.interceptorSlot = interceptorSlot();
    // Pointers to the live counts, so a later capThreadCounts() shows through the context as well.
    g_context.threadCount = &g_threadCount;
    g_context.coreCount = &g_coreCount;
    g_context.analytics = ZAnalyticsManager::instance();
}

void exit()
{
    if (!g_initialised)
        return;
    ZAnalyticsManager::destroyInstance();
    ZPoolMemManager::release();
    TempFolders::removeSessionFolders();
    ZSystemInfo::release();
    ZLog::release();
    // The interceptor itself lives on (it is never owned by the cell).
    ZInterceptorSlot *slot = interceptorSlot();
    // The slot is unhooked before it is deleted, so interceptorSlot() does not hand out a dead
    // pointer.
    setInterceptorSlot(nullptr);
    delete slot;
    // Empties the record in place, dropping its pointers to the released services; the address
    // context() gives stays the same.
    g_context = ToolsContext();
    g_initialised = false;
}

} // namespace ZTools
