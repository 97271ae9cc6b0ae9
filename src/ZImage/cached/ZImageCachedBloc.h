#pragma once
// The descriptor of one strip of lines of a ZImageCached (private to the cache).
#include <QString>

#include <atomic>
#include <cstdint>
#include <omp.h>

struct ZPoolMemBloc;

struct ZImageCachedBloc
{
    ZImageCachedBloc() { omp_init_lock(&lock); }
    // Deletes the swap file (errors ignored), then destroys the lock.
    ~ZImageCachedBloc();
    ZImageCachedBloc(const ZImageCachedBloc &) = delete;
    ZImageCachedBloc &operator=(const ZImageCachedBloc &) = delete;

    // The resident bytes differ from the swap file's (or from zeros when
    // never swapped). Set by write locks without the lock, after their use
    // count is held; cleared under the lock.
    std::atomic<bool> dirty{false};
    // A swap file holds this block's bytes; once set it stays set.
    bool swapped = false;
    // The pool block holding the bytes while resident; not owned.
    std::atomic<ZPoolMemBloc *> pool{nullptr};
    // The pool block currently holds this block's bytes; read without the
    // lock by the fast path of the line locks, written under the lock.
    std::atomic<bool> resident{false};
    // Serialises loading and eviction of this block.
    omp_lock_t lock;
    // Empty until the block is first written out; the same file is rewritten
    // at every later eviction.
    QString swapPath;
    // CRC-32 of the swap file's content as last written; a read-back that
    // finds other bytes reports the file as damaged.
    uint32_t swapChecksum = 0;
    // stride x the lines of this block.
    uint64_t byteSize = 0;
};
