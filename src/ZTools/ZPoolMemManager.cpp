// oneTBB before any Qt header: Qt defines "emit" as a macro.
#include <tbb/concurrent_queue.h>

#include "ZTools/ZPoolMemManager.h"

#include "ZTools/ZException.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

// The free blocks: oneTBB's lock-free first-in first-out queue of block
// pointers, taken from and given back to by any thread. It grows as needed,
// so a block given back is never dropped; clearing it (configure, the
// destructor) is done while no other thread uses the pool.
//
// Its pages come from the ordinary heap, not oneTBB's default cache-aligned
// allocator: that one takes them from libtbbmalloc when it is installed, whose
// reuse of a freed page the thread checker cannot see, so a page freed by a
// taker and handed again to a giver reads as a race. The queue's own counters
// keep their cache lines apart either way.
struct ZPoolMemManager::Queue
{
    tbb::concurrent_queue<ZPoolMemBloc *, std::allocator<ZPoolMemBloc *>> blocks;
};

namespace {
ZPoolMemManager *g_pool = nullptr;
constexpr int64_t MiB = 1048576;
// Blocks are aligned for the widest vector loads of the image kernels.
constexpr size_t BlockAlignment = 64;
} // namespace

ZPoolMemManager::ZPoolMemManager() : m_free(new Queue) {}

ZPoolMemManager::~ZPoolMemManager() { freeBlocks(); }

ZPoolMemManager *ZPoolMemManager::instance()
{
    if (!g_pool)
        g_pool = new ZPoolMemManager;
    return g_pool;
}

ZPoolMemManager *ZPoolMemManager::instance(ZPoolMemManager *adopt)
{
    if (adopt) {
        g_pool = adopt;
        return g_pool;
    }
    return instance();
}

void ZPoolMemManager::release()
{
    delete g_pool;
    g_pool = nullptr;
}

int ZPoolMemManager::blockSizeMB(int totalMB, int threads)
{
    int64_t n = totalMB / 8;
    // Below 8 MB there is no 8 MB block to halve from (and doubling 0 would never end).
    if (n <= 0)
        return 1;
    const int64_t floor = std::max<int64_t>(150, int64_t(10) * threads);
    int size = 8;
    while (n < floor && size > 0) {
        n *= 2;
        size /= 2;
    }
    return std::max(size, 1);
}

void ZPoolMemManager::freeBlocks()
{
    m_free->blocks.clear();
    for (int32_t i = 0; i < m_allocated; ++i)
        std::free(m_blocks[i].m_data);
    delete[] m_blocks;
    m_blocks = nullptr;
    m_blockCount = 0;
    m_bounds.reset();
    m_groupCount = 0;
    m_allocated = 0;
    m_fresh.store(0, std::memory_order_relaxed);
}

void ZPoolMemManager::configure(int totalMB, int threads, int blockMB, Handout handout)
{
    try {
        freeBlocks();
        m_blockBytes = 0;
        m_totalBytes = 0;
        const int size = blockMB == 0 ? blockSizeMB(totalMB, threads) : blockMB;
        // A block must fit the 32-bit byte count the cache works with.
        if (totalMB < 0 || size <= 0 || int64_t(size) * MiB > std::numeric_limits<int32_t>::max())
            throw std::bad_alloc();
        const int32_t count = totalMB / size;
        m_blockBytes = int32_t(int64_t(size) * MiB);
        m_totalBytes = int64_t(totalMB) * MiB;
        m_blocks = new ZPoolMemBloc[size_t(count)];
        m_blockCount = count;
        m_groupCount = (count + GroupBlocks - 1) / GroupBlocks;
        m_bounds.reset(new std::atomic<int64_t>[size_t(m_groupCount)]);
        for (int32_t g = 0; g < m_groupCount; ++g)
            m_bounds[size_t(g)].store(NoBound, std::memory_order_relaxed);
        for (int32_t i = 0; i < count; ++i) {
            void *p = nullptr;
            if (posix_memalign(&p, BlockAlignment, size_t(m_blockBytes)) != 0 || !p)
                throw std::bad_alloc();
            m_blocks[i].m_data = static_cast<unsigned char *>(p);
            ++m_allocated;
            if (handout == Handout::AllQueued) {
                m_free->blocks.push(&m_blocks[i]);
                m_fresh.store(m_allocated, std::memory_order_release);
            }
        }
    } catch (...) {
        throw ZException(
            QStringLiteral("Can not allocate pool memory manager:")
                + QStringLiteral("\nmemory to allocate: %1 mo | thread: %2 | bloc: %3 mo\n")
                      .arg(totalMB)
                      .arg(threads)
                      .arg(blockMB)
                + QStringLiteral("Try to restart application or contact support if detected memory seems wrong"),
            ZLOC("ZPoolMemManager", 100));
    }
}

ZPoolMemBloc *ZPoolMemManager::takeFreeBlock()
{
    ZPoolMemBloc *b = nullptr;
    if (m_free->blocks.try_pop(b))
        return b;
    // None of the blocks used so far is free: the next one never used. (A
    // block given back meanwhile only means one more block gets used.)
    int32_t next = m_fresh.load(std::memory_order_relaxed);
    while (next < m_allocated) {
        if (m_fresh.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel))
            return &m_blocks[next];
    }
    return nullptr;
}

ZPoolMemBloc *ZPoolMemManager::takeOldestBlock()
{
    // The group of the smallest bound (the first on equal bounds) is searched
    // and its bound made exact; while it stays the smallest, its oldest
    // unlocked block is the oldest of the table: every other group's blocks
    // are at or above that group's bound, and groups before it on an equal
    // bound would have been searched first. Stamps that change meanwhile
    // only make the choice less exact; the claim's compare-and-swap keeps it
    // safe, and a failed claim starts again.
    for (;;) {
        int32_t group = -1;
        int64_t bound = NoBound;
        for (int32_t g = 0; g < m_groupCount; ++g) {
            const int64_t b = m_bounds[size_t(g)].load(std::memory_order_relaxed);
            if (b < bound) {
                bound = b;
                group = g;
            }
        }
        if (group < 0)
            return nullptr;
        ZPoolMemBloc *best = nullptr;
        int64_t bestStamp = NoBound;
        const int32_t end = std::min(m_blockCount, (group + 1) * GroupBlocks);
        for (int32_t i = group * GroupBlocks; i < end; ++i) {
            ZPoolMemBloc &b = m_blocks[i];
            if (b.m_state.load(std::memory_order_relaxed) != 0)
                continue;
            const int64_t s = b.m_stamp.load(std::memory_order_relaxed);
            if (!best || s < bestStamp) {
                best = &b;
                bestStamp = s;
            }
        }
        // Raise the bound to what the group holds now (unless an unlock
        // lowered it meanwhile).
        const int64_t exact = best ? bestStamp : NoBound;
        if (exact != bound) {
            int64_t expected = bound;
            m_bounds[size_t(group)].compare_exchange_strong(expected, exact);
            continue; // another group may be older now
        }
        int32_t state = 0;
        if (best->m_state.compare_exchange_strong(state, ZPoolMemBloc::Free, std::memory_order_acq_rel))
            return best;
    }
}

void ZPoolMemManager::releaseBlock(ZPoolMemBloc *block)
{
    if (!block)
        return;
    block->m_state.store(ZPoolMemBloc::Free, std::memory_order_release);
    m_free->blocks.push(block);
}

int64_t ZPoolMemManager::freeBlockCount() const
{
    return int64_t(m_free->blocks.unsafe_size()) + (m_allocated - m_fresh.load(std::memory_order_acquire));
}
