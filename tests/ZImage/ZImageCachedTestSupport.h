#pragma once
// Test support for the tiled image cache: a process pool of a chosen size and
// scratch files in a temporary folder, counted.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/ZPoolMemManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <mutex>

namespace VoxTest {

// Reconfigures the process-wide pool for one test (no cached image may hold a
// block at that moment) and sends swap files to a temporary folder whose
// paths are recorded in order of creation. Restores a roomy pool afterwards.
class CachePool
{
public:
    CachePool(int totalMB, int blockMB)
    {
        ZPoolMemManager::instance()->configure(totalMB, 8, blockMB);
        ZImageCachedSwap::setPathProvider([this](int64_t) {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_full)
                return QString();
            const QString path =
                m_override.isEmpty() ? m_dir.filePath(QStringLiteral("swap%1").arg(m_paths.size())) : m_override;
            m_paths << path;
            return path;
        });
    }
    ~CachePool()
    {
        ZImageCachedSwap::setPathProvider({});
        ZPoolMemManager::instance()->configure(64, 8, 1);
    }
    CachePool(const CachePool &) = delete;
    CachePool &operator=(const CachePool &) = delete;

    QStringList paths() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_paths;
    }
    int swapFileCount() const { return int(QDir(m_dir.path()).entryList(QDir::Files).size()); }
    // No scratch folder has room.
    void setFull(bool full)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_full = full;
    }
    // Every new swap file goes to this path (a device or a missing folder).
    void setOverride(const QString &path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_override = path;
    }

private:
    QTemporaryDir m_dir;
    mutable std::mutex m_lock;
    QStringList m_paths;
    QString m_override;
    bool m_full = false;
};

// A byte that depends on its position, so every block differs.
inline uint8_t patternByte(int y, int i, int seed = 0)
{
    return uint8_t((y * 131 + i * 7 + seed * 29 + (i >> 8)) & 0xFF);
}

inline void fillPattern(ZImageCached &image, int seed = 0)
{
    const int n = image.width() * image.bytesPerPixel();
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
        for (int i = 0; i < n; ++i)
            line.data()[i] = patternByte(y, i, seed);
    }
}

// Index of the first line whose bytes differ from the pattern, or -1.
inline int firstPatternMismatch(const ZImageCached &image, int seed = 0)
{
    const int n = image.width() * image.bytesPerPixel();
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y);
        for (int i = 0; i < n; ++i)
            if (line.data()[i] != patternByte(y, i, seed))
                return y;
    }
    return -1;
}

} // namespace VoxTest

#include "ZTools/ZTools.h"

#include <initializer_list>
#include <vector>

namespace VoxTest {

// Thread counts of the image kernels for one test (1 before the tools start).
class KernelThreads
{
public:
    explicit KernelThreads(int n) : m_threads(ZTools::threadCount()), m_cores(ZTools::coreCount())
    {
        ZTools::setThreadCounts(n, n);
    }
    ~KernelThreads() { ZTools::setThreadCounts(m_threads, m_cores); }

private:
    int m_threads, m_cores;
};

template <class T> void setPixel(ZImageCached &image, int x, int y, std::initializer_list<double> values)
{
    ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
    T *p = line.as<T>() + size_t(x) * image.channels();
    for (double v : values)
        *p++ = T(v);
}

template <class T> std::vector<double> pixel(const ZImageCached &image, int x, int y)
{
    ZImageCachedLineLock line(image, y);
    const T *p = line.as<const T>() + size_t(x) * image.channels();
    return std::vector<double>(p, p + image.channels());
}

// Every line's pixel bytes, in order.
inline std::vector<uint8_t> bytesOf(const ZImageCached &image)
{
    std::vector<uint8_t> out;
    const size_t n = size_t(image.width()) * image.bytesPerPixel();
    out.reserve(n * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y);
        out.insert(out.end(), line.data(), line.data() + n);
    }
    return out;
}

// Runs `run(result)` (build the inputs, run the operation into `result`)
// under a pool larger than the images and again under one that forces
// eviction; both runs must give the same bytes.
template <class F> void expectSameUnderPressure(F run, int roomyMB = 256, int tightMB = 16)
{
    KernelThreads threads(4);
    std::vector<uint8_t> roomy, tight;
    int width = 0, height = 0;
    {
        CachePool pool(roomyMB, 1);
        ZImageCached result;
        const int64_t written = ZImageCached::BlocWrite.load();
        run(result);
        roomy = bytesOf(result);
        width = result.width();
        height = result.height();
        EXPECT_EQ(ZImageCached::BlocWrite.load(), written) << "the roomy pool swapped";
    }
    {
        CachePool pool(tightMB, 1);
        ZImageCached result;
        const int64_t written = ZImageCached::BlocWrite.load();
        run(result);
        tight = bytesOf(result);
        EXPECT_EQ(result.width(), width);
        EXPECT_EQ(result.height(), height);
        EXPECT_GT(ZImageCached::BlocWrite.load(), written) << "the tight pool never swapped";
    }
    EXPECT_TRUE(roomy == tight) << "results differ under memory pressure";
}

// Every block of a pool of `blocks` 1 MB blocks can be held at once: none was
// lost or handed out twice.
inline void expectEveryPoolBlockHoldable(int blocks)
{
    ZImageCached all(512, blocks * 256, 32, 16); // RGBA 16-bit: 256 lines a block
    std::vector<ZImageCachedLineLock> held;
    for (int i = 0; i < blocks; ++i)
        held.emplace_back(all, i * 256);
    EXPECT_EQ(ZPoolMemManager::instance()->freeBlockCount(), 0);
}

} // namespace VoxTest
