// Layout, block descriptors and line locks of ZImageCached.
//
// Lock order: a descriptor's lock, then the pool's own operations, then (while
// evicting) the victim descriptor's lock; the victim's lock is always released
// first, and no thread waits for a descriptor lock while it holds a victim's.
#include "ZImage/cached/ZImageCached.h"

#include "ZImage/cached/ZImageCachedBloc.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"

#include <QFileInfo>

#include <cstring>
#include <limits>
#include <sched.h>

std::atomic<int64_t> ZImageCached::BlocWrite{0};
std::atomic<int64_t> ZImageCached::BlocRead{0};

namespace {

// Scoped OpenMP lock of a descriptor.
struct BlocLocker
{
    explicit BlocLocker(ZImageCachedBloc *b) : bloc(b) { omp_set_lock(&bloc->lock); }
    ~BlocLocker() { omp_unset_lock(&bloc->lock); }
    BlocLocker(const BlocLocker &) = delete;
    BlocLocker &operator=(const BlocLocker &) = delete;
    ZImageCachedBloc *bloc;
};

// Writes the bytes of an evicted, dirty block to its swap file (choosing the
// file on first use). On failure nothing changes: the block is still dirty and
// its bytes are still in the pool block.
void writeOut(ZImageCachedBloc *v, ZPoolMemBloc *p)
{
    if (v->swapPath.isEmpty()) {
        const QString path = ZImageCachedSwap::newPath(int64_t(v->byteSize));
        if (path.isEmpty())
            throw ZException(ZException::tr("No more space in temporary folder"), ZLOC("ZImageCached", 89));
        v->swapPath = path;
    }
    try {
        ZImageCached::BlocWrite += ZImageCachedSwap::writeBlock(v->swapPath, p->data(), v->byteSize, v->swapChecksum);
    } catch (...) {
        // The file holds nothing usable now; the next eviction asks for a
        // new one (another folder may have room by then). Only a regular
        // file is removed: a failing path may name a device.
        if (QFileInfo(v->swapPath).isFile())
            TempFolders::removeFile(v->swapPath);
        v->swapPath.clear();
        v->swapped = false;
        throw;
    }
    v->dirty.store(false);
    v->swapped = true;
}

// Detaches a claimed pool block from its previous owner, writing the owner's
// bytes out when they were modified. When the write fails the owner is made
// resident again with its bytes, the block is unlocked (count 0), and the
// failure passes on: nothing is lost and nothing stays claimed.
void evict(ZPoolMemBloc *p)
{
    ZImageCachedBloc *v = p->owner();
    if (!v)
        return;
    BlocLocker lock(v);
    v->resident.store(false);
    if (v->dirty.load()) {
        try {
            writeOut(v, p);
        } catch (...) {
            ZPoolMemManager::instance()->markUnlocked(p);
            v->resident.store(true);
            throw;
        }
    }
    v->pool.store(nullptr);
}

inline void pause() { sched_yield(); }

} // namespace

ZImageCachedBloc::~ZImageCachedBloc()
{
    if (!swapPath.isEmpty()) {
        try {
            TempFolders::removeFile(swapPath);
        } catch (...) {
        }
    }
    omp_destroy_lock(&lock);
}

ZImageCached::ZImageCached() { omp_init_lock(&m_objectLock); }

ZImageCached::ZImageCached(int width, int height, int gflType, int bitsPerComponent) : ZImageCached()
{
    Create(width, height, gflType, bitsPerComponent);
}

ZImageCached::ZImageCached(const ZImageCached &source, int marginX, int marginY, int duplicatedColumn) : ZImageCached()
{
    Copy(source, marginX, marginY, duplicatedColumn);
}

ZImageCached &ZImageCached::operator=(const ZImageCached &source)
{
    if (&source != this)
        Copy(source, 0, 0, -1);
    return *this;
}

ZImageCached::~ZImageCached()
{
    try {
        Free();
    } catch (...) {
        // A pending whole-image write lock whose copy-back fails: the content
        // is dropped with the image anyway.
        releaseBlocks();
    }
    freeWhole();
    omp_destroy_lock(&m_objectLock);
}

ZImageCachedBloc *ZImageCached::blockOf(int line) const { return m_blocks + line / m_linesPerBlock; }

void ZImageCached::Create(int width, int height, int gflType, int bitsPerComponent)
{
    Free();
    const int channels = channelsOfType(gflType);
    if (width < 0 || height < 0 || channels == 0 || !gflIsCoreDepth(bitsPerComponent))
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached", 652));
    const int bytesPerPixel = gflBytesPerPixel(uint16_t(gflType), bitsPerComponent);
    const int64_t stride = (int64_t(width) * bytesPerPixel + 3) / 4 * 4;
    if (stride > std::numeric_limits<int32_t>::max())
        throw ZException(ZException::tr("Not enough space for one line in one block"), ZLOC("ZImageCached", 351));

    m_width = width;
    m_height = height;
    m_gflType = uint16_t(gflType);
    m_bitsPerComponent = uint16_t(bitsPerComponent);
    m_channels = uint16_t(channels);
    m_bytesPerPixel = uint16_t(bytesPerPixel);
    m_stride = int32_t(stride);
    m_linesPerBlock = 0;
    m_blockCount = 0;
    if (width == 0 || height == 0)
        return;

    const int64_t blockBytes = ZPoolMemManager::instance()->blockBytes();
    const int64_t lines = std::min<int64_t>(blockBytes / stride, height);
    if (lines <= 0)
        throw ZException(ZException::tr("Not enough space for one line in one block"), ZLOC("ZImageCached", 351));
    m_linesPerBlock = int32_t(lines);
    m_blockCount = int32_t((int64_t(height) + lines - 1) / lines);
    allocateBlocks();
}

void ZImageCached::allocateBlocks()
{
    if (m_blockCount <= 0)
        return;
    try {
        m_blocks = new ZImageCachedBloc[size_t(m_blockCount)];
    } catch (const std::bad_alloc &) {
        m_blockCount = 0;
        throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZImageCached", 653));
    }
    for (int32_t b = 0; b < m_blockCount; ++b) {
        const int64_t lines = std::min<int64_t>(m_linesPerBlock, int64_t(m_height) - int64_t(b) * m_linesPerBlock);
        m_blocks[b].byteSize = uint64_t(lines) * uint64_t(m_stride);
    }
}

void ZImageCached::releaseBlocks()
{
    if (!m_blocks)
        return;
    ZPoolMemManager *pool = ZPoolMemManager::instance();
    for (int32_t b = 0; b < m_blockCount; ++b) {
        ZImageCachedBloc *d = m_blocks + b;
        for (;;) {
            {
                BlocLocker lock(d);
                ZPoolMemBloc *p = d->pool.load();
                if (!p)
                    break;
                // Another image's line lock may have claimed this pool block
                // and not yet taken this descriptor's lock to evict it: wait
                // until it has detached the block, so it never touches a freed
                // descriptor and the block is not given back twice. Our own
                // claim (0 -> -1000) keeps evictions out while we give it back.
                // A line still locked (count > 0, a broken caller) is returned
                // all the same: the image is going away.
                if (p->claimUnlocked() >= 0) {
                    d->resident.store(false);
                    d->pool.store(nullptr);
                    p->setOwner(nullptr);
                    pool->releaseBlock(p);
                    break;
                }
            }
            pause(); // claimed by an eviction in progress: let it finish
        }
    }
    delete[] m_blocks;
    m_blocks = nullptr;
}

void ZImageCached::Free()
{
    endWholeLocks();
    releaseBlocks();
}

void ZImageCached::ResetBlocks()
{
    Free();
    allocateBlocks();
}

const uint8_t *ZImageCached::LockLineConst(int line) const { return lockLine(line, false); }

uint8_t *ZImageCached::LockLine(int line, bool write) { return lockLine(line, write); }

uint8_t *ZImageCached::LockLineOverwrite(int line)
{
    uint8_t *p = lockLine(line, true, true);
    if (p) {
        const size_t used = size_t(m_width) * m_bytesPerPixel;
        std::memset(p + used, 0, size_t(m_stride) - used);
    }
    return p;
}

uint8_t *ZImageCached::lockLine(int line, bool write, bool overwrite) const
{
    if (!m_blocks)
        return nullptr;
    // One unsigned compare: a bad index must not reach another block's memory.
    if (unsigned(line) >= unsigned(m_height))
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached", 654));
    ZImageCachedBloc *d = blockOf(line);
    const size_t offset = size_t(line - (line / m_linesPerBlock) * m_linesPerBlock) * size_t(m_stride);
    uint8_t *result = nullptr;

    bool wait = false;
    for (;;) {
        if (wait) {
            wait = false;
            pause();
        }
        // Fast path: a resident block costs two atomic operations and no lock.
        if (d->resident.load()) {
            ZPoolMemBloc *p = d->pool.load();
            if (p) {
                const int32_t before = p->pin();
                if (before >= 0) {
                    if (d->pool.load() == p) {
                        result = p->data() + offset;
                        break;
                    }
                    // The block moved on between the two reads: undo and retry.
                    ZPoolMemManager::instance()->unpin(p);
                    continue;
                }
                // Negative: being evicted. An addition to a claimed count needs
                // no undoing (the next owner sets it to 1); the slow path waits
                // on the descriptor's lock for the eviction to finish.
            }
        }

        BlocLocker lock(d);
        if (d->resident.load()) {
            ZPoolMemBloc *p = d->pool.load();
            if (p->pin() >= 0) {
                result = p->data() + offset;
                break;
            }
            // Claimed, and the evicting thread has not yet taken our lock:
            // let it (the lock is released as this pass ends).
            wait = true;
            continue;
        }

        // Not resident: take a free pool block or evict the least recently
        // used unlocked one of any image.
        ZPoolMemManager *pool = ZPoolMemManager::instance();
        ZPoolMemBloc *p = pool->takeFreeBlock();
        if (!p) {
            p = pool->takeOldestBlock();
            if (!p)
                throw ZException(ZException::tr("No more block freeable :\nnot enough memory available\n"
                                                "or too many threads used"),
                                 ZLOC("ZImageCached", 765));
            evict(p);
        }
        p->setOwner(d);
        try {
            if (d->swapped)
                BlocRead += ZImageCachedSwap::readBlock(d->swapPath, p->data(), d->byteSize, d->swapChecksum);
            else if (!overwrite)
                std::memset(p->data(), 0, size_t(d->byteSize));
        } catch (...) {
            p->setOwner(nullptr);
            pool->releaseBlock(p);
            throw;
        }
        d->dirty.store(false);
        p->markLockedOnce();
        d->pool.store(p);
        d->resident.store(true);
        result = p->data() + offset;
        break;
    }
    // Only the first write lock stores: later ones leave the flag's cache
    // line shared between the threads working on the block.
    if (write && !d->dirty.load(std::memory_order_relaxed))
        d->dirty.store(true);
    return result;
}

void ZImageCached::UnlockLine(int line) const
{
    if (!m_blocks || unsigned(line) >= unsigned(m_height))
        return;
    ZPoolMemBloc *p = blockOf(line)->pool.load();
    if (!p)
        return;
    ZPoolMemManager::instance()->unpin(p);
}
