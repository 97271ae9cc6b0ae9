#pragma once
// The machine resources the kernel works with, set once at start-up after
// kernelInit: the scratch folders (named after the product, stale ones of
// earlier runs removed), the image memory (the block pool of the tiled image
// cache and the decoded-picture budget), the thread counts of the image
// kernels and of the maths library, and the file suffixes never read as
// pictures; large allocations are mapped on their own, so that what one stage
// frees goes back to the system before the next. The application and the
// headless end-to-end program both start through it.
#include "VistamerKernel/kernel/MemoryBudgets.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct KernelResourceSettings
{
    QString scratchPrefix;      // the product name
    QString tempFolderPath;     // "application/tempFolderPath": folders joined by ";"
    int cacheMemSize = 100;     // "application/cacheMemSize": percent, clamped to 0..100
    int cacheBlocSize = 0;      // "application/cacheBlocSize": MiB per block, 0 automatic
    int maxThreads = 0;         // "kernel/nbThread": caps both thread counts; 0 no cap
    qint64 defaultCacheBytes = 0; // the system information's default cache size
};

// The suffixes never read as pictures (compared at the end of the name,
// case-insensitively).
QStringList kernelSkippedSuffixes();

// The base folders of the scratch set for this run: the ";"-separated list
// without empty parts and without the folders the scratch set refuses
// (TempFolders::refusal: not the user's own, or not writable; they stay in
// the settings); the system temporary folder when none is left.
QStringList scratchFolders(const QString &tempFolderPath);

// Applies everything above. Throws the pool's ZException when the block pool
// cannot be allocated (the picture budget is then left as it was).
MemoryBudgets configureKernelResources(const KernelResourceSettings &settings);
