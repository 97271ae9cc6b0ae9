#pragma once
// The process-wide pool of equal-size memory blocks behind the tiled image
// cache. All blocks are allocated once by configure(); handing blocks out,
// reclaiming the least recently used one and giving blocks back take no lock
// (a lock-free first-in first-out ring of free blocks, atomic block states).
//
// Block states: -1000 free in the queue or being handed over, 0 held by an
// owner and unlocked, n > 0 held and locked n times. The cache owns every state
// change except the ones made here (claim by takeOldestBlock, releaseBlock).
#include <atomic>
#include <cstdint>
#include <memory>

struct ZPoolMemBloc
{
    static constexpr int32_t Free = -1000;

    unsigned char *data = nullptr;     // blockBytes long, never initialised by the pool
    void *owner = nullptr;             // the cache strip holding the block, set by the cache
    std::atomic<int32_t> state{Free};
    std::atomic<int64_t> stamp{0};     // useCounter value when the last lock was released
};

class ZPoolMemManager
{
public:
    ZPoolMemManager();
    ~ZPoolMemManager();
    ZPoolMemManager(const ZPoolMemManager &) = delete;
    ZPoolMemManager &operator=(const ZPoolMemManager &) = delete;

    // The process-wide pool, created empty when there is none.
    static ZPoolMemManager *instance();
    // With a pool: adopt it as the process-wide one. With null: as instance().
    static ZPoolMemManager *instance(ZPoolMemManager *adopt);
    // Frees every block and the process-wide pool (module exit).
    static void release();

    // Automatic block size in MB: the largest of 8, 4, 2, 1 that still gives at
    // least max(150, 10 * threads) blocks counted from the 8 MB blocks.
    static int blockSizeMB(int totalMB, int threads);

    // Frees the previous blocks and allocates totalMB / block size blocks
    // (blockMB 0: automatic). Throws ZException when memory cannot be had or the
    // sizes make no sense; what was allocated before the failure stays.
    void configure(int totalMB, int threads, int blockMB);

    // A free block (state still -1000), or null when the queue is empty.
    ZPoolMemBloc *takeFreeBlock();
    // Claims the unlocked held block with the smallest stamp (first in table
    // order on ties), moving its state 0 -> -1000; null when every block is
    // free, locked or being claimed. The block still names its previous owner.
    ZPoolMemBloc *takeOldestBlock();
    // Marks the block free and appends it to the queue.
    void releaseBlock(ZPoolMemBloc *block);

    // The next use stamp (value before the increment), for the unlock that
    // brings a block's state to 0.
    int64_t nextStamp() { return useCounter.fetch_add(1, std::memory_order_relaxed); }

    int32_t blockBytes = 0;
    int64_t totalBytes = 0;
    int32_t blockCount = 0;
    ZPoolMemBloc *blocks = nullptr;
    std::atomic<int64_t> useCounter{0};

    // Free blocks in the queue right now (only meaningful while no other thread
    // takes or returns blocks).
    int64_t freeBlockCount() const;

private:
    void freeBlocks();

    struct Queue;
    std::unique_ptr<Queue> m_free;
    int32_t m_allocated = 0; // records of `blocks` whose data was allocated
};
