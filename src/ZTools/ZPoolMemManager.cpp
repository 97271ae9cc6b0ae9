// TBB before Qt: Qt defines "emit" as a macro, which TBB uses as a name.
#include <tbb/concurrent_queue.h>

#include "ZTools/ZPoolMemManager.h"

#include "ZTools/ZException.h"

#include <cstdlib>
#include <limits>
#include <new>

struct ZPoolMemManager::Queue
{
    tbb::concurrent_queue<ZPoolMemBloc *> q;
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
    ZPoolMemBloc *b = nullptr;
    while (m_free->q.try_pop(b)) {
    }
    for (int32_t i = 0; i < m_allocated; ++i)
        std::free(blocks[i].data);
    delete[] blocks;
    blocks = nullptr;
    blockCount = 0;
    m_allocated = 0;
}

void ZPoolMemManager::configure(int totalMB, int threads, int blockMB)
{
    try {
        freeBlocks();
        blockBytes = 0;
        totalBytes = 0;
        const int size = blockMB == 0 ? blockSizeMB(totalMB, threads) : blockMB;
        // A block must fit the 32-bit byte count the cache works with.
        if (totalMB < 0 || size <= 0 || int64_t(size) * MiB > std::numeric_limits<int32_t>::max())
            throw std::bad_alloc();
        const int32_t count = totalMB / size;
        blockBytes = int32_t(int64_t(size) * MiB);
        totalBytes = int64_t(totalMB) * MiB;
        blocks = new ZPoolMemBloc[size_t(count)];
        blockCount = count;
        for (int32_t i = 0; i < count; ++i) {
            void *p = nullptr;
            if (posix_memalign(&p, BlockAlignment, size_t(blockBytes)) != 0 || !p)
                throw std::bad_alloc();
            blocks[i].data = static_cast<unsigned char *>(p);
            ++m_allocated;
            m_free->q.push(&blocks[i]);
        }
    } catch (...) {
        throw ZException(QStringLiteral("Can not allocate pool memory manager:")
                             + QStringLiteral("\nmemory to allocate: %1 mo | thread: %2 | bloc: %3 mo\n")
                                   .arg(totalMB)
                                   .arg(threads)
                                   .arg(blockMB)
                             + QStringLiteral("Try to restart application or contact support if detected memory seems wrong"),
                         ZLOC("ZTools", 100));
    }
}

ZPoolMemBloc *ZPoolMemManager::takeFreeBlock()
{
    ZPoolMemBloc *b = nullptr;
    return m_free->q.try_pop(b) ? b : nullptr;
}

ZPoolMemBloc *ZPoolMemManager::takeOldestBlock()
{
    for (;;) {
        ZPoolMemBloc *best = nullptr;
        int64_t bestStamp = 0;
        for (int32_t i = 0; i < blockCount; ++i) {
            ZPoolMemBloc &b = blocks[i];
            if (b.state.load(std::memory_order_relaxed) != 0)
                continue;
            const int64_t s = b.stamp.load(std::memory_order_relaxed);
            if (!best || s < bestStamp) {
                best = &b;
                bestStamp = s;
            }
        }
        if (!best)
            return nullptr;
        int32_t expected = 0;
        if (best->state.compare_exchange_strong(expected, ZPoolMemBloc::Free, std::memory_order_acq_rel))
            return best;
    }
}

void ZPoolMemManager::releaseBlock(ZPoolMemBloc *block)
{
    if (!block)
        return;
    block->state.store(ZPoolMemBloc::Free, std::memory_order_release);
    m_free->q.push(block);
}

int64_t ZPoolMemManager::freeBlockCount() const
{
    return int64_t(m_free->q.unsafe_size());
}
