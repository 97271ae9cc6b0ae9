#pragma once
// Module start-up of the foundation services and the process-wide OpenMP team sizes.
namespace ZTools {

// Logical processors and physical cores, each capped by "kernel/nbThread".
int threadCount();
int coreCount();

// Other names for the same two counts.
inline int ompThreadCount() { return threadCount(); }
inline int ompCoreCount() { return coreCount(); }

} // namespace ZTools

inline int KernelThreadCount() { return ZTools::threadCount(); }

namespace ZOmp {
inline int logicalThreads() { return ZTools::threadCount(); }
inline int coreThreads() { return ZTools::coreCount(); }
} // namespace ZOmp
