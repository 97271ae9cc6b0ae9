#pragma once
// The process-wide pool of equal-size memory blocks behind the tiled image
// cache. All blocks are allocated once by configure(); handing blocks out,
// reclaiming the least recently used one and giving blocks back take no lock
// (a lock-free first-in first-out queue of free blocks, atomic block states).
//
// Blocks are allocated untouched: a block's pages become resident when it is
// first written. With every block queued at once, the first-in first-out order
// hands out each block before one is reused, so resident memory climbs to the
// whole budget however little of it a render holds at a time. Handed out on
// demand, a block never used is taken only when none of those used before is
// free: resident memory follows the most blocks in use at once, up to the
// budget.
//
// Block states: -1000 free in the queue or being handed over, 0 held by an
// owner and unlocked, n > 0 held and locked n times. The cache owns every state
// change except the ones made here (claim by takeOldestBlock, releaseBlock).
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

struct ZImageCachedBloc;
class ZPoolMemManager;

// One pool block. Its fields change only through the pool's and its own
// operations below, so the state machine of the states above has one home.
class ZPoolMemBloc
{
public:
    static constexpr int32_t Free = -1000;

    // blockBytes long, never initialised by the pool.
    unsigned char *data() const { return m_data; }
    // The cache strip whose bytes the block holds; null while free. Set by the
    // cache when it takes the block and cleared before it gives it back.
    ZImageCachedBloc *owner() const { return m_owner; }
    void setOwner(ZImageCachedBloc *owner) { m_owner = owner; }

    // One more line lock of a held block: returns the count before. A
    // negative count (free or claimed) is left as good as unchanged: the next
    // holder sets the count outright, so that addition needs no undoing.
    int32_t pin() { return m_state.fetch_add(1); }
    // Mark of a block just taken (free or claimed) by its first line lock.
    void markLockedOnce() { m_state.store(1); }
    // Claims a held, unlocked block (count 0 -> -1000). Returns the count
    // found: 0 when the block is now claimed, n > 0 when it is locked, and
    // negative when it is free or claimed by someone else.
    int32_t claimUnlocked()
    {
        int32_t expected = 0;
        m_state.compare_exchange_strong(expected, Free);
        return expected;
    }

    int32_t useCount() const { return m_state.load(); }
    int64_t stamp() const { return m_stamp.load(std::memory_order_relaxed); }

private:
    friend class ZPoolMemManager;

    unsigned char *m_data = nullptr;
    ZImageCachedBloc *m_owner = nullptr;
    std::atomic<int32_t> m_state{Free};
    std::atomic<int64_t> m_stamp{0}; // useCounter value when the last lock was released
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

    // How configure() hands out its blocks (see above).
    enum class Handout {
        AllQueued, // every block in the free queue from the start, in table order
        OnDemand,  // the free queue holds the blocks given back; the blocks never
                   // used follow, in table order, when it is empty
    };

    // Frees the previous blocks and allocates totalMB / block size blocks
    // (blockMB 0: automatic). Throws ZException when memory cannot be had or the
    // sizes make no sense; what was allocated before the failure stays.
    void configure(int totalMB, int threads, int blockMB, Handout handout = Handout::AllQueued);

    // A free block (state still -1000), or null when the queue is empty and
    // every block has been used.
    ZPoolMemBloc *takeFreeBlock();
    // Claims the unlocked held block with the smallest stamp (first in table
    // order on ties), moving its state 0 -> -1000; null when every block is
    // free, locked or being claimed. The block still names its previous owner.
    // The search visits the groups' bounds and one group at a time (see
    // Groups), not every block of the table.
    ZPoolMemBloc *takeOldestBlock();
    // Mark of a claimed block whose eviction failed: held and unlocked again,
    // with the stamp it had.
    void markUnlocked(ZPoolMemBloc *block)
    {
        block->m_state.store(0);
        lowerBound(block, block->m_stamp.load());
    }
    // Marks the block free and appends it to the queue.
    void releaseBlock(ZPoolMemBloc *block);

    // Ends one line lock of a held block; the last one stamps the block with
    // the next use stamp, so the eviction scan finds the least recently used.
    void unpin(ZPoolMemBloc *block)
    {
        if (block->m_state.fetch_sub(1) == 1) {
            const int64_t stamp = nextStamp();
            block->m_stamp.store(stamp);
            lowerBound(block, stamp);
        }
    }
    // The next use stamp (value before the increment).
    int64_t nextStamp() { return m_useCounter.fetch_add(1, std::memory_order_relaxed); }

    int32_t blockBytes() const { return m_blockBytes; }
    int64_t totalBytes() const { return m_totalBytes; }
    int32_t blockCount() const { return m_blockCount; }
    // Block i of the table, 0 <= i < blockCount().
    ZPoolMemBloc *block(int32_t i) const { return m_blocks + i; }
    int64_t useCounter() const { return m_useCounter.load(); }

    // Free blocks right now, queued or never used (only meaningful while no
    // other thread takes or returns blocks).
    int64_t freeBlockCount() const;
    // Blocks in circulation since configure(), those whose pages may be
    // resident: every block when all were queued; on demand, the ones handed
    // out at least once (about the most held at once).
    int32_t usedBlockCount() const { return m_fresh.load(std::memory_order_acquire); }

    // Blocks per group of the eviction search.
    static constexpr int32_t GroupBlocks = 64;

private:
    void freeBlocks();
    // Keeps the bound of the block's group at or below `stamp` (the block is
    // unlocked with that stamp). A new stamp is the largest yet, so this only
    // writes when the group had no unlocked block.
    void lowerBound(ZPoolMemBloc *block, int64_t stamp)
    {
        std::atomic<int64_t> &bound = m_bounds[size_t(block - m_blocks) / GroupBlocks];
        int64_t current = bound.load(std::memory_order_relaxed);
        while (stamp < current && !bound.compare_exchange_weak(current, stamp)) {
        }
    }

    int32_t m_blockBytes = 0;
    int64_t m_totalBytes = 0;
    int32_t m_blockCount = 0;
    ZPoolMemBloc *m_blocks = nullptr;
    std::atomic<int64_t> m_useCounter{0};
    // Groups: per GroupBlocks consecutive blocks, a bound at or below the
    // stamp of every unlocked block of the group (stamps only grow, and every
    // block that becomes unlocked lowers its group's bound to its stamp), or
    // NoBound when the last search found none there.
    static constexpr int64_t NoBound = std::numeric_limits<int64_t>::max();
    std::unique_ptr<std::atomic<int64_t>[]> m_bounds;
    int32_t m_groupCount = 0;
    struct Queue;
    std::unique_ptr<Queue> m_free;
    int32_t m_allocated = 0; // records of `blocks` whose data was allocated
    // Blocks [m_fresh, m_allocated) have never been handed out and are not queued.
    std::atomic<int32_t> m_fresh{0};
};
