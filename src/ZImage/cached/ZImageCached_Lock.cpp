// Whole-image lock and zones of ZImageCached.
#include "ZImage/cached/ZImageCached.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <cstring>

namespace {

// Runs line(i) for i in 0 .. count - 1: for a megabyte or more of lines
// split across the kernel's threads (one region), else on this thread. The
// first failure passes on once every line has been tried.
template <class Line> void eachLine(int count, size_t bytesPerLine, const char *where, Line line)
{
    if (uint64_t(count) * bytesPerLine < (uint64_t(1) << 20) || ZTools::threadCount() < 2) {
        for (int i = 0; i < count; ++i)
            line(i);
        return;
    }
    ZOmpExceptionTrap trap(where);
#pragma omp parallel for schedule(dynamic, 16) num_threads(ZTools::threadCount())
    for (int i = 0; i < count; ++i)
        trap.run([&] { line(i); });
    trap.rethrow();
}

// Holds the image's object lock for one scope.
struct ObjectLocker
{
    explicit ObjectLocker(omp_lock_t &l) : lock(l) { omp_set_lock(&lock); }
    ~ObjectLocker() { omp_unset_lock(&lock); }
    omp_lock_t &lock;
};

} // namespace

ZImage *ZImageCached::Lock(bool write)
{
    ObjectLocker locker(m_objectLock);
    if (!m_whole)
        m_whole = new ZImage;
    if (m_blockCount == 1) {
        // One block: the bitmap wraps the pool memory; each level holds its
        // own line lock, so the block stays resident for the whole nesting.
        uint8_t *pixels = LockLine(0, write);
        if (m_lockDepth == 0) {
            try {
                m_whole->Create(m_width, m_height, m_gflType, m_bitsPerComponent, false, pixels, m_stride);
            } catch (...) {
                UnlockLine(0);
                throw;
            }
        }
    } else if (m_blockCount > 1) {
        // Several blocks: an assembled copy. Only the outermost lock fills it;
        // a nested lock must not overwrite what the outer holder wrote.
        if (m_lockDepth == 0) {
            m_whole->Create(m_width, m_height, m_gflType, m_bitsPerComponent, true);
            const size_t n = size_t(m_width) * m_bytesPerPixel;
            try {
                eachLine(m_height, n, "ZImageCached::Lock", [&](int y) {
                    ZImageCachedLineLock line(*this, y);
                    std::memcpy(m_whole->PixelAddress(0, y), line.data(), n);
                });
            } catch (...) {
                m_whole->Free();
                throw;
            }
        }
        if (write)
            m_written = true;
    }
    ++m_lockDepth;
    return m_whole;
}

void ZImageCached::Unlock()
{
    ObjectLocker locker(m_objectLock);
    if (m_lockDepth <= 0)
        return;
    --m_lockDepth;
    if (m_blockCount == 1) {
        UnlockLine(0);
        if (m_lockDepth == 0)
            m_whole->Free();
    } else if (m_blockCount > 1 && m_lockDepth == 0) {
        if (m_written && !m_whole->IsEmpty()) {
            const size_t n = size_t(m_width) * m_bytesPerPixel;
            try {
                eachLine(m_height, n, "ZImageCached::Unlock", [&](int y) {
                    ZImageCachedLineLock line(*this, y, ZImageCachedLineLock::Write);
                    std::memcpy(line.data(), m_whole->PixelAddress(0, y), n);
                });
            } catch (...) {
                // No pool block or no scratch space for the copy-back: the
                // lock stays held with its bitmap, so the writes are not
                // lost; a later Unlock (or Free) copies them back again.
                m_lockDepth = 1;
                throw;
            }
        }
        m_whole->Free();
        m_written = false;
    }
}

ZImage *ZImageCached::Image()
{
    if (!m_whole)
        m_whole = new ZImage;
    return m_whole;
}

void ZImageCached::endWholeLocks()
{
    while (m_lockDepth > 0)
        Unlock();
}

void ZImageCached::freeWhole()
{
    if (m_whole) {
        m_whole->Free();
        delete m_whole;
        m_whole = nullptr;
    }
}

namespace {

// A rectangle of bytesPerPixel-wide pixels must lie inside the lines of the
// image: anything else would read or write pool memory of other blocks.
bool zoneFits(const ZImageCached &image, int x, int y, int width, int height, int bytesPerPixel)
{
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 && bytesPerPixel > 0 && int64_t(y) + height <= image.height()
        && (int64_t(x) + width) * bytesPerPixel <= int64_t(image.stride());
}

} // namespace

void ZImageCached::GetZone(int x, int y, int width, int height, ZImage &destination) const
{
    if (!m_blocks || !zoneFits(*this, x, y, width, height, m_bytesPerPixel))
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 660));
    destination.Create(width, height, m_gflType, m_bitsPerComponent, true);
    const size_t n = size_t(width) * m_bytesPerPixel;
    eachLine(height, n, "ZImageCached::GetZone", [&](int i) {
        ZImageCachedLineLock line(*this, y + i);
        std::memcpy(destination.PixelAddress(0, i), line.data() + size_t(x) * m_bytesPerPixel, n);
    });
}

void ZImageCached::SetZone(const void *source, int width, int height, int bytesPerPixel, int x, int y)
{
    if (height < 1)
        return;
    if (!m_blocks || !source || !zoneFits(*this, x, y, width, height, bytesPerPixel))
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 661));
    const size_t n = size_t(width) * size_t(bytesPerPixel);
    const uint8_t *from = static_cast<const uint8_t *>(source);
    eachLine(height, n, "ZImageCached::SetZone", [&](int i) {
        ZImageCachedLineLock line(*this, y + i, ZImageCachedLineLock::Write);
        std::memcpy(line.data() + size_t(x) * size_t(bytesPerPixel), from + size_t(i) * n, n);
    });
}
