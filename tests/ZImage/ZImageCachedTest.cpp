// Layout, line locks, eviction and swap files of the tiled image cache.
#include "ZImage/cached/ZImageCached.h"
#include "ZImageCachedTestSupport.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <omp.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using VoxTest::CachePool;

namespace {

constexpr int Grey = 2, RGB = 16, RGBA = 32;

// RGBA 16-bit, 512 pixels: 4096 bytes a line, 256 lines in a 1 MB block.
constexpr int BigWidth = 512;
constexpr int LinesPerMB = 256;

void expectThrows(const std::function<void()> &f, const QString &message, const QString &location)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.location(), location);
    }
}

} // namespace

TEST(ZImageCachedLayout, StridesBlocksAndLastBlock)
{
    CachePool pool(16, 1);
    struct Case
    {
        int w, h, type, bits, stride, linesPerBlock, blocks;
    };
    const Case cases[] = {
        {3, 5, RGB, 8, 12, 5, 1}, // 9 bytes rounded up to 12; fewer lines than a block holds
        {1, 1, Grey, 8, 4, 1, 1},
        {BigWidth, 1000, RGBA, 16, 4096, 256, 4}, // last block 232 lines
        {BigWidth, 1024, RGBA, 16, 4096, 256, 4},
        {1000, 10, Grey, 32, 4000, 10, 1},
        {262144, 3, RGBA, 8, 1048576, 1, 3}, // exactly one line per block
    };
    for (const Case &c : cases) {
        ZImageCached image(c.w, c.h, c.type, c.bits);
        EXPECT_EQ(image.stride(), c.stride) << c.w;
        EXPECT_EQ(image.linesPerBlock(), c.linesPerBlock) << c.w;
        EXPECT_EQ(image.blockCount(), c.blocks) << c.w;
        EXPECT_EQ(image.channels(), ZImageCached::channelsOfType(c.type));
    }
    // A line of the shorter last block is found at its offset in the block.
    ZImageCached image(BigWidth, 1000, RGBA, 16);
    VoxTest::fillPattern(image);
    EXPECT_EQ(VoxTest::firstPatternMismatch(image), -1);
    ZImageCachedLineLock a(image, 999), b(image, 768);
    EXPECT_EQ(a.data() - b.data(), 231 * 4096);
}

TEST(ZImageCachedLayout, RefusesWhatDoesNotFit)
{
    CachePool pool(16, 1);
    ZImageCached image;
    expectThrows([&] { image.Create(262145, 2, RGBA, 8); },
                 QStringLiteral("Not enough space for one line in one block"),
                 QStringLiteral("File: \"ZImageCached\" Line: 351"));
    EXPECT_EQ(image.blockCount(), 0);
    EXPECT_EQ(image.LockLine(0, true), nullptr);
    expectThrows([&] { image.Create(10, 10, 0x4000, 8); }, QStringLiteral("Invalid Parameter"),
                 QStringLiteral("File: \"ZImageCached\" Line: 652"));
    expectThrows([&] { image.Create(10, 10, RGB, 12); }, QStringLiteral("Invalid Parameter"),
                 QStringLiteral("File: \"ZImageCached\" Line: 652"));
}

TEST(ZImageCachedLayout, EmptySizesHaveNoLines)
{
    CachePool pool(16, 1);
    for (auto size : {std::pair<int, int>{0, 10}, {10, 0}, {0, 0}}) {
        ZImageCached image(size.first, size.second, RGB, 8);
        EXPECT_EQ(image.blockCount(), 0);
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.LockLine(0, false), nullptr);
        image.UnlockLine(0);
        ZImageCachedLineLock line(image, 0);
        EXPECT_FALSE(line);
    }
}

TEST(ZImageCachedLines, NewImageReadsZerosAndWritesNoFile)
{
    CachePool pool(16, 1);
    // Four times the pool: every block is loaded and evicted (clean) in turn.
    ZImageCached image(BigWidth, 64 * LinesPerMB, RGBA, 16);
    const int64_t written = ZImageCached::BlocWrite.load();
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y);
        ASSERT_TRUE(std::all_of(line.data(), line.data() + image.stride(), [](uint8_t b) { return b == 0; })) << y;
    }
    EXPECT_EQ(pool.swapFileCount(), 0);
    EXPECT_TRUE(pool.paths().isEmpty());
    EXPECT_EQ(ZImageCached::BlocWrite.load(), written);
}

// The overwrite lock skips the zero-fill of a block coming into memory for
// the first time: its filler bytes are zeroed all the same, the pixels come
// back as written, and every other lock still reads zeros from a pool block
// that held another image's bytes.
TEST(ZImageCachedLines, OverwriteLockZeroesTheFillerAndChangesNoOtherLock)
{
    CachePool pool(2, 1);
    {
        ZImageCached previous(4096, 512, GFL_GREY, 8); // both blocks, every byte 0xAB
        for (int y = 0; y < previous.height(); ++y)
            std::memset(ZImageCachedLineLock(previous, y, ZImageCachedLineLock::Write).data(), 0xAB,
                        size_t(previous.stride()));
    }
    ZImageCached fresh(1001, 8, GFL_GREY, 8); // 3 filler bytes a line
    ASSERT_EQ(fresh.stride(), 1004);
    {
        ZImageCachedLineLock line(fresh, 3, ZImageCachedLineLock::Overwrite);
        for (int f = 1001; f < 1004; ++f)
            EXPECT_EQ(line.data()[f], 0) << f;
        for (int x = 0; x < 1001; ++x)
            line.data()[x] = uint8_t(x);
    }
    {
        ZImageCachedLineLock line(fresh, 3);
        for (int x = 0; x < 1001; ++x)
            ASSERT_EQ(line.data()[x], uint8_t(x));
    }
    ZImageCached other(1001, 8, GFL_GREY, 8);
    for (int y = 0; y < 8; ++y) {
        ZImageCachedLineLock line(other, y, y % 2 ? ZImageCachedLineLock::Write : ZImageCachedLineLock::Read);
        for (int x = 0; x < other.stride(); ++x)
            ASSERT_EQ(line.data()[x], 0) << y << " " << x;
    }
}

TEST(ZImageCachedLines, EvictedLinesComeBackBitIdentical)
{
    CachePool pool(16, 1);
    ZImageCached image(BigWidth, 64 * LinesPerMB, RGBA, 16);
    const int64_t read = ZImageCached::BlocRead.load();
    VoxTest::fillPattern(image, 3);
    EXPECT_GE(pool.swapFileCount(), 64 - 16);
    EXPECT_EQ(VoxTest::firstPatternMismatch(image, 3), -1);
    EXPECT_GT(ZImageCached::BlocRead.load(), read);

    // Filler bytes at the end of each line travel with the block.
    ZImageCached odd(3, 20000, RGB, 8); // stride 12 for 9 bytes
    ZImageCached big(BigWidth, 64 * LinesPerMB, RGBA, 16);
    for (int y = 0; y < odd.height(); ++y) {
        ZImageCachedLineLock line(odd, y, ZImageCachedLineLock::Write);
        std::memset(line.data(), y & 0xFF, 12);
    }
    VoxTest::fillPattern(big); // pushes every block of `odd` out
    for (int y = 0; y < odd.height(); ++y) {
        ZImageCachedLineLock line(odd, y);
        ASSERT_TRUE(std::all_of(line.data(), line.data() + 12, [y](uint8_t b) { return b == (y & 0xFF); })) << y;
    }
}

TEST(ZImageCachedLines, CleanBlocksAreNotRewrittenAndReadLocksStayClean)
{
    CachePool pool(16, 1);
    ZImageCached image(BigWidth, 32 * LinesPerMB, RGBA, 16);
    VoxTest::fillPattern(image);
    ZImageCached other(BigWidth, 32 * LinesPerMB, RGBA, 16);
    VoxTest::fillPattern(other, 1); // every block of `image` written out
    // One read pass writes out the dirty blocks of `other`; from then on
    // everything is clean.
    EXPECT_EQ(VoxTest::firstPatternMismatch(image), -1);
    EXPECT_EQ(VoxTest::firstPatternMismatch(other, 1), -1);
    const int64_t written = ZImageCached::BlocWrite.load();
    const int files = pool.paths().size();
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(VoxTest::firstPatternMismatch(image), -1);
        EXPECT_EQ(VoxTest::firstPatternMismatch(other, 1), -1);
    }
    // A read-only whole-image lock of a multi-block image marks nothing dirty.
    ASSERT_GT(image.blockCount(), 1);
    image.Lock(false);
    image.Unlock();
    EXPECT_EQ(VoxTest::firstPatternMismatch(other, 1), -1);
    EXPECT_EQ(ZImageCached::BlocWrite.load(), written);
    EXPECT_EQ(pool.paths().size(), files);
}

TEST(ZImageCachedLines, SwapFileIsAPlainLzoStreamOfTheBlock)
{
    CachePool pool(16, 1);
    ZImageCached image(BigWidth, 17 * LinesPerMB, RGBA, 16);
    // Blocks 0..16 written in order: the 17th evicts block 0, the oldest.
    VoxTest::fillPattern(image, 5);
    ASSERT_EQ(pool.paths().size(), 1);
    QFile file(pool.paths().first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray packed = file.readAll();
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    std::vector<uint8_t> block(size_t(LinesPerMB) * 4096 + 100);
    lzo_uint length = block.size();
    ASSERT_EQ(lzo1x_decompress_safe(reinterpret_cast<const lzo_bytep>(packed.constData()), lzo_uint(packed.size()),
                                    block.data(), &length, nullptr),
              LZO_E_OK);
    ASSERT_EQ(length, lzo_uint(LinesPerMB) * 4096);
    for (int y = 0; y < LinesPerMB; ++y)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(block[size_t(y) * 4096 + i], VoxTest::patternByte(y, i, 5)) << y << " " << i;
}

namespace {

// The first line of the block stored in a swap file.
std::vector<uint8_t> firstLineOfSwapFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray packed = file.readAll();
    std::vector<uint8_t> block(size_t(LinesPerMB) * 4096);
    lzo_uint length = block.size();
    EXPECT_EQ(lzo1x_decompress_safe(reinterpret_cast<const lzo_bytep>(packed.constData()), lzo_uint(packed.size()),
                                    block.data(), &length, nullptr),
              LZO_E_OK);
    block.resize(4096);
    return block;
}

std::vector<uint8_t> patternLine(int y, int seed)
{
    std::vector<uint8_t> line(4096);
    for (int i = 0; i < 4096; ++i)
        line[size_t(i)] = VoxTest::patternByte(y, i, seed);
    return line;
}

} // namespace

TEST(ZImageCachedLines, EvictsTheLeastRecentlyUsedBlockOfAnyImage)
{
    CachePool pool(16, 1);
    ZImageCached a(BigWidth, 8 * LinesPerMB, RGBA, 16), b(BigWidth, 8 * LinesPerMB, RGBA, 16);
    VoxTest::fillPattern(a, 1);
    VoxTest::fillPattern(b, 2); // the pool is full: 8 + 8 dirty blocks
    ASSERT_TRUE(pool.paths().isEmpty());
    // Touch block 0 of `a`: now block 1 of `a` is the oldest.
    {
        ZImageCachedLineLock touch(a, 0);
    }
    ZImageCached c(BigWidth, 2 * LinesPerMB, RGBA, 16);
    {
        ZImageCachedLineLock first(c, 0, ZImageCachedLineLock::Write);
    }
    ASSERT_EQ(pool.paths().size(), 1);
    EXPECT_EQ(firstLineOfSwapFile(pool.paths()[0]), patternLine(LinesPerMB, 1));

    // Hold every block but two; of the two released in turn, the one
    // released first goes first, whichever image it belongs to.
    std::vector<ZImageCachedLineLock> held;
    for (int i = 0; i < 8; ++i)
        if (i != 1)
            held.emplace_back(a, i * LinesPerMB);
    for (int i = 0; i < 8; ++i)
        if (i != 5 && i != 6)
            held.emplace_back(b, i * LinesPerMB);
    held.emplace_back(c, 0);
    {
        ZImageCachedLineLock l(b, 6 * LinesPerMB);
    }
    {
        ZImageCachedLineLock l(b, 5 * LinesPerMB);
    } // 16 resident: a 0, 2..7; b 0..7; c 0
    {
        ZImageCachedLineLock l(c, LinesPerMB, ZImageCachedLineLock::Write);
    }
    ASSERT_EQ(pool.paths().size(), 2);
    EXPECT_EQ(firstLineOfSwapFile(pool.paths()[1]), patternLine(6 * LinesPerMB, 2));
    held.clear();
    EXPECT_EQ(VoxTest::firstPatternMismatch(a, 1), -1);
    EXPECT_EQ(VoxTest::firstPatternMismatch(b, 2), -1);
}

TEST(ZImageCachedLines, NoMoreBlockFreeableWhenEveryBlockIsLocked)
{
    CachePool pool(16, 1);
    ZImageCached a(BigWidth, 10 * LinesPerMB, RGBA, 16), b(BigWidth, 10 * LinesPerMB, RGBA, 16);
    std::vector<ZImageCachedLineLock> held;
    for (int i = 0; i < 10; ++i)
        held.emplace_back(a, i * LinesPerMB, ZImageCachedLineLock::Write);
    for (int i = 0; i < 6; ++i)
        held.emplace_back(b, i * LinesPerMB);
    // Several locks on lines of one held block cost no further block.
    ZImageCachedLineLock again(a, 1), twice(a, 1);
    expectThrows([&] { b.LockLineConst(6 * LinesPerMB); },
                 QStringLiteral("No more block freeable :\nnot enough memory available\nor too many threads used"),
                 QStringLiteral("File: \"ZImageCached\" Line: 765"));
    held.pop_back();
    ZImageCachedLineLock now(b, 6 * LinesPerMB);
    EXPECT_TRUE(now);
}

TEST(ZImageCachedLines, FullScratchVolumeLosesNothing)
{
    CachePool pool(16, 1);
    ZImageCached image(BigWidth, 16 * LinesPerMB, RGBA, 16);
    VoxTest::fillPattern(image, 7); // fills the pool, nothing swapped yet
    ZImageCached other(BigWidth, 4 * LinesPerMB, RGBA, 16);

    pool.setFull(true);
    expectThrows([&] { other.LockLineDirty(0); }, QStringLiteral("No more space in temporary folder"),
                 QStringLiteral("File: \"ZImageCached\" Line: 89"));
    // A volume that fails the writes (full device, missing folder): the error
    // names the file and the victim keeps its bytes.
    pool.setFull(false);
    for (const QString &bad : {QStringLiteral("/dev/full"), QStringLiteral("/nonexistent-folder/swap")}) {
        pool.setOverride(bad);
        try {
            other.LockLineDirty(0);
            ADD_FAILURE() << "no exception for " << bad.toStdString();
        } catch (const ZException &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot write into file \"%1\"").arg(bad)))
                << e.message().toStdString();
            EXPECT_EQ(e.location().left(16), QStringLiteral("File: \"ZImage\" L"));
        }
    }
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
    pool.setOverride(QString());
    // Room again: everything is still there and the cache works on.
    VoxTest::fillPattern(other, 8);
    EXPECT_EQ(VoxTest::firstPatternMismatch(image, 7), -1);
    EXPECT_EQ(VoxTest::firstPatternMismatch(other, 8), -1);
}

namespace {

// Replaces the swap file's content and expects the read-back of line 0 to
// report the file as damaged.
void expectDamagedOnReadBack(ZImageCached &image, const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    try {
        image.LockLineConst(0);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Swap file \"%1\" is damaged").arg(path));
    }
}

} // namespace

TEST(ZImageCachedLines, DamagedSwapFileIsReportedNotTrusted)
{
    CachePool pool(16, 1);
    ZImageCached image(BigWidth, 17 * LinesPerMB, RGBA, 16);
    VoxTest::fillPattern(image, 2); // block 0 evicted to the first swap file
    ASSERT_EQ(pool.paths().size(), 1);
    const QString path = pool.paths().first();
    for (const QByteArray &content : {QByteArray("garbage"), QByteArray()})
        expectDamagedOnReadBack(image, path, content);
    // The other lines are unaffected and the pool block was given back.
    for (int y = LinesPerMB; y < image.height(); y += 97) {
        ZImageCachedLineLock line(image, y);
        ASSERT_EQ(line.data()[5], VoxTest::patternByte(y, 5, 2));
    }
}

namespace {

// Decompresses a swap file's content; empty when it is not a stream of
// exactly `n` bytes.
std::vector<uint8_t> unpack(const QByteArray &packed, size_t n)
{
    std::vector<uint8_t> block(n + 64);
    lzo_uint length = block.size();
    if (lzo1x_decompress_safe(reinterpret_cast<const lzo_bytep>(packed.constData()), lzo_uint(packed.size()),
                              block.data(), &length, nullptr)
            != LZO_E_OK
        || length != n)
        return {};
    block.resize(n);
    return block;
}

} // namespace

// Damage the LZO stream itself does not show (a flipped bit or a deleted
// byte that still decompresses to the block's size, with other bytes) is
// caught by the checksum kept with the block; the intact file still reads.
TEST(ZImageCachedLines, SilentSwapFileDamageIsReported)
{
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    CachePool pool(16, 1);
    ZImageCached image(BigWidth, 17 * LinesPerMB, RGBA, 16);
    VoxTest::fillPattern(image, 2); // block 0 evicted to the first swap file
    ASSERT_EQ(pool.paths().size(), 1);
    const QString path = pool.paths().first();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    const size_t n = size_t(LinesPerMB) * 4096;
    const std::vector<uint8_t> good = unpack(original, n);
    ASSERT_FALSE(good.empty());

    // The first damages of each kind that decompress to n other bytes.
    std::vector<QByteArray> silent;
    for (int kind = 0; kind < 2; ++kind) {
        for (int at = 0; at < original.size(); ++at) {
            QByteArray damaged = original;
            if (kind == 0)
                damaged[at] = char(damaged[at] ^ 0x10);
            else
                damaged.remove(at, 1);
            const std::vector<uint8_t> bytes = unpack(damaged, n);
            if (!bytes.empty() && bytes != good) {
                silent.push_back(damaged);
                break;
            }
        }
    }
    ASSERT_FALSE(silent.empty());
    for (const QByteArray &content : silent)
        expectDamagedOnReadBack(image, path, content);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(original);
    file.close();
    EXPECT_EQ(VoxTest::firstPatternMismatch(image, 2), -1);
}

TEST(ZImageCachedLines, DestroyingAnImageDeletesItsSwapFiles)
{
    CachePool pool(16, 1);
    QStringList files;
    {
        ZImageCached image(BigWidth, 32 * LinesPerMB, RGBA, 16);
        VoxTest::fillPattern(image);
        files = pool.paths();
        ASSERT_GE(files.size(), 16);
        image.ResetBlocks(); // also drops the files; the image reads as zeros
        for (const QString &f : files)
            EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
        ZImageCachedLineLock line(image, 5 * LinesPerMB);
        EXPECT_EQ(line.data()[100], 0);
        line.unlock();
        VoxTest::fillPattern(image);
        files = pool.paths();
    }
    EXPECT_EQ(pool.swapFileCount(), 0);
}

TEST(ZImageCachedLines, ConcurrentLineLocksFromAllThreads)
{
    CachePool pool(16, 1);
    // Each thread holds two blocks at a time: 7 threads stay within the 16.
    const int threads = 7;
    // 16 KB lines, 64 to a block: 24 blocks, and 4 more of a second image.
    const int width = 2048;
    ZImageCached image(width, 24 * 64, RGBA, 16);
    ZImageCached second(width, 4 * 64, RGBA, 16);
    const int n = width * 8;
    int failures = 0;
    // Every thread writes its own lines in a random order, then reads lines
    // of the whole image, while blocks of both images are evicted under it.
#pragma omp parallel num_threads(threads) reduction(+ : failures)
    {
        const int t = omp_get_thread_num(), count = omp_get_num_threads();
        std::mt19937 rng(uint32_t(t + 1));
        std::vector<int> lines;
        for (int y = t; y < image.height(); y += count)
            lines.push_back(y);
        std::shuffle(lines.begin(), lines.end(), rng);
        try {
            for (int y : lines) {
                ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
                for (int i = 0; i < n; ++i)
                    line.data()[i] = VoxTest::patternByte(y, i);
                // A line of the second image that only this thread writes: the
                // line locks do not keep two writers of one line apart.
                const int own = int(rng() % uint32_t(second.height() / count)) * count + t;
                ZImageCachedLineLock extra(second, own, ZImageCachedLineLock::Write);
                extra.data()[0] = uint8_t(t);
            }
        } catch (...) {
            ++failures;
        }
#pragma omp barrier
        try {
            for (int k = 0; k < 1000; ++k) {
                const int y = int(rng() % uint32_t(image.height()));
                ZImageCachedLineLock line(image, y);
                if (line.data()[77] != VoxTest::patternByte(y, 77)
                    || line.data()[n - 1] != VoxTest::patternByte(y, n - 1))
                    ++failures;
            }
        } catch (...) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(VoxTest::firstPatternMismatch(image), -1);
    // Every use count is back at 0: all 16 blocks can be claimed again.
    VoxTest::expectEveryPoolBlockHoldable(16);
}

TEST(ZImageCachedLines, FreeingAnImageWhileOthersEvictItsBlocks)
{
    CachePool pool(16, 1);
    // Lockers of a shared image evict blocks of short-lived images while
    // those images are being freed: a claimed block must be neither given
    // back twice nor evicted into a destroyed descriptor.
    ZImageCached shared(BigWidth, 14 * LinesPerMB, RGBA, 16); // with `brief`, 18 blocks for 16
    const int64_t written = ZImageCached::BlocWrite.load();
    VoxTest::fillPattern(shared, 3);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread churn([&] {
        try {
            for (int round = 0; round < 40; ++round) {
                ZImageCached brief(BigWidth, 4 * LinesPerMB, RGBA, 16);
                VoxTest::fillPattern(brief, round);
                if (VoxTest::firstPatternMismatch(brief, round) != -1)
                    ++failures;
            }
        } catch (...) {
            ++failures;
        }
        done = true;
    });
#pragma omp parallel num_threads(3)
    {
        std::mt19937 rng(uint32_t(omp_get_thread_num() + 11));
        try {
            while (!done) {
                const int y = int(rng() % uint32_t(shared.height()));
                ZImageCachedLineLock line(shared, y);
                if (line.data()[5] != VoxTest::patternByte(y, 5, 3))
                    ++failures;
            }
        } catch (...) {
            ++failures;
        }
    }
    churn.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(ZImageCached::BlocWrite.load(), written) << "no block was evicted";
    EXPECT_EQ(VoxTest::firstPatternMismatch(shared, 3), -1);
    // Every pool block is still there, once: all 16 can be held again.
    VoxTest::expectEveryPoolBlockHoldable(16);
}

TEST(ZImageCachedLines, LinesOutsideTheImageAreRefused)
{
    CachePool pool(16, 1);
    ZImageCached image(10, 10, RGB, 8);
    for (int bad : {-1, 10, 1 << 30})
        expectThrows([&] { image.LockLineConst(bad); }, QStringLiteral("Invalid Parameter"),
                     QStringLiteral("File: \"ZImageCached\" Line: 654"));
    image.UnlockLine(10);
}

// A link put where a swap file of the run goes, or in place of one, is
// neither written nor read through: the eviction fails naming the file, the
// read-back says the file cannot be read, and the file the link leads to
// stays as it was.
TEST(ZImageCachedLines, SwapFilesAreNeverWrittenOrReadThroughALink)
{
    CachePool pool(16, 1);
    ZImageCachedSwap::setPathProvider({}); // the process scratch folder set
    QTemporaryDir scratch, victims;
    TempFolders *folders = TempFolders::instance();
    const QStringList before = folders->folders();
    folders->setFolders({scratch.path()});
    const QString victim = victims.filePath(QStringLiteral("photo.jpg"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's picture");
    }
    const auto victimIntact = [&] {
        QFile f(victim);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "the user's picture";
    };
    {
        ZImageCached image(BigWidth, 17 * LinesPerMB, RGBA, 16);
        VoxTest::fillPattern(image, 1); // block 0 evicted to the first swap file
        const QString first = folders->lastCreatedFolder() + QStringLiteral("/0");
        ASSERT_TRUE(QFileInfo(first).isFile());
        // The next swap file's name, taken first by a link.
        const QString next = folders->lastCreatedFolder() + QLatin1Char('/') + QString::number(folders->fileCount() % 1024);
        ASSERT_TRUE(QFile::link(victim, next));
        ZImageCached other(BigWidth, 1 * LinesPerMB, RGBA, 16);
        try {
            VoxTest::fillPattern(other, 2); // evicts block 1 of `image` into `next`
            ADD_FAILURE() << "written through the link " << next.toStdString();
        } catch (const ZException &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot write into file \"%1\"").arg(next)))
                << e.message().toStdString();
        }
        EXPECT_TRUE(victimIntact());
        // The first swap file replaced by a link: its read-back fails.
        ASSERT_TRUE(QFile::remove(first));
        ASSERT_TRUE(QFile::link(victim, first));
        try {
            image.LockLineConst(0);
            ADD_FAILURE() << "read through the link " << first.toStdString();
        } catch (const ZException &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot read swap file \"%1\"").arg(first)))
                << e.message().toStdString();
        }
        EXPECT_TRUE(victimIntact());
    }
    EXPECT_TRUE(victimIntact());
    folders->setFolders(before);
}

TEST(ZImageCachedLines, SwapFilesGoToTheScratchFolders)
{
    CachePool pool(16, 1);
    ZImageCachedSwap::setPathProvider({}); // the process scratch folder set
    QTemporaryDir scratch;
    TempFolders *folders = TempFolders::instance();
    const QStringList before = folders->folders();
    folders->setFolders({scratch.path()});
    {
        ZImageCached image(BigWidth, 17 * LinesPerMB, RGBA, 16);
        VoxTest::fillPattern(image, 1); // one eviction
        QDir dir(scratch.path());
        const QStringList subFolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(subFolders.size(), 1);
        EXPECT_EQ(QDir(dir.filePath(subFolders.first())).entryList(QDir::Files).size(), 1);
        EXPECT_EQ(VoxTest::firstPatternMismatch(image, 1), -1);
    }
    QDir dir(scratch.path());
    for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QDir(dir.filePath(sub)).entryList(QDir::Files).isEmpty());
    folders->setFolders(before);
}
