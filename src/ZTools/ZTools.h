#pragma once
// Module start-up of the foundation services and the process-wide OpenMP team
// sizes.
//
// The first module to start calls ZTools::init(nullptr): it creates the shared
// services (log, system information, block pool, scratch folders, interceptor
// cell, usage statistics) and owns them. A module started later with that
// module's ToolsContext adopts the same services instead; only the owner's
// ZTools::exit removes them.
#include <atomic>

class ZLog;
class ZSystemInfo;
class ZPoolMemManager;
class TempFolders;
class ZMessageInterceptor;
class ZAnalyticsManager;

struct ToolsContext
{
    ZLog *log = nullptr;
    ZSystemInfo *systemInfo = nullptr;
    ZPoolMemManager *memoryPool = nullptr;
    TempFolders *tempFolders = nullptr;
    std::atomic<ZMessageInterceptor *> *interceptorSlot = nullptr;
    int *threadCount = nullptr;
    int *coreCount = nullptr;
    ZAnalyticsManager *analytics = nullptr;
};

namespace ZTools {

// Starts the module: adopts the services of `context`, or creates them when
// it is null (once; later calls without a record do nothing).
void init(ToolsContext *context = nullptr);
// Removes the services when this module created them; otherwise nothing.
void exit();
bool initialised();
// This module's record, filled by init, for the next module.
ToolsContext *context();

// Logical processors and physical cores (1 before init), each capped by "kernel/nbThread".
int threadCount();
int coreCount();
// Lowers both counts to `limit` when it is smaller (and positive).
void capThreadCounts(int limit);
void setThreadCounts(int threads, int cores);

// The calling thread's number in the current OpenMP team (0 outside a region).
int ompThreadNumber();

// Other names for the same two counts.
inline int ompThreadCount() { return threadCount(); }
inline int ompCoreCount() { return coreCount(); }

} // namespace ZTools

inline int KernelThreadCount() { return ZTools::threadCount(); }

namespace ZOmp {
inline int logicalThreads() { return ZTools::threadCount(); }
inline int coreThreads() { return ZTools::coreCount(); }
} // namespace ZOmp
