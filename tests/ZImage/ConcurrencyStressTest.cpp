// Many plain threads at once on the hand-written lock-free code: line locks,
// eviction and freeing of tiled images under a block pool far smaller than
// the images, and the picture registry and cache. Every thread checks what
// it reads; the thread sanitizer run (scripts/test --sanitize thread) checks
// the ordering itself.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZImageCachedTestSupport.h"
#include "ZTools/ZException.h"
#include "ZTools/ZMessageProvider.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int RGBA = 32;
// RGBA 16-bit, 512 pixels: 4096 bytes a line, 256 lines in a 1 MB block.
constexpr int Width = 512;
constexpr int LinesPerBlock = 256;

void runThreads(int count, const std::function<void(int)> &body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(body, t);
    for (std::thread &t : threads)
        t.join();
}

} // namespace

// Six threads write their own lines of two images that together need three
// times the pool, read lines of the whole images, and a seventh creates, fills
// and frees short-lived images meanwhile. Nothing read differs from what was
// written, no lock fails, and every pool block comes back.
TEST(ConcurrencyStress, LineLocksEvictionAndFreeingUnderASmallPool)
{
    VoxTest::CachePool pool(16, 1);
    ZImageCached first(Width, 24 * LinesPerBlock, RGBA, 16), second(Width, 24 * LinesPerBlock, RGBA, 16);
    ZImageCached *images[2] = {&first, &second};
    const int writers = 6;
    std::atomic<int> failures{0}, finished{0};
    std::atomic<bool> written{false};
    const int bytes = Width * 8;
    runThreads(writers + 1, [&](int t) {
        std::mt19937 rng(uint32_t(t + 1));
        try {
            if (t == writers) { // the churn thread
                for (int round = 0; finished.load() < writers && round < 200; ++round) {
                    ZImageCached brief(Width, 3 * LinesPerBlock, RGBA, 16);
                    VoxTest::fillPattern(brief, round);
                    if (VoxTest::firstPatternMismatch(brief, round) != -1)
                        ++failures;
                }
                return;
            }
            for (ZImageCached *image : images)
                for (int y = t; y < image->height(); y += writers) {
                    ZImageCachedLineLock line(*image, y, ZImageCachedLineLock::Write);
                    for (int i = 0; i < bytes; ++i)
                        line.data()[i] = VoxTest::patternByte(y, i, image == &second);
                }
            if (++finished == writers)
                written = true;
            while (!written.load())
                std::this_thread::yield();
            for (int k = 0; k < 600; ++k) {
                ZImageCached *image = images[k & 1];
                const int y = int(rng() % uint32_t(image->height()));
                ZImageCachedLineLock line(*image, y);
                const int seed = image == &second;
                if (line.data()[3] != VoxTest::patternByte(y, 3, seed)
                    || line.data()[bytes - 1] != VoxTest::patternByte(y, bytes - 1, seed))
                    ++failures;
            }
        } catch (const ZException &) {
            ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(VoxTest::firstPatternMismatch(first, 0), -1);
    EXPECT_EQ(VoxTest::firstPatternMismatch(second, 1), -1);
    VoxTest::expectEveryPoolBlockHoldable(16);
}

// Eight threads ask the registry for the same few pictures, lock and release
// their bitmaps at several sizes and free unused ones, while the cache trims
// itself under a budget smaller than the pictures. Every thread gets the one
// description of each file and bitmaps of the size it asked for.
TEST(ConcurrencyStress, PictureRegistryAndCache)
{
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i) {
        QImage img(320 + 16 * i, 240, QImage::Format_RGB32);
        img.fill(qRgb(40 * i, 100, 200));
        paths.push_back(dir.filePath(QStringLiteral("p%1.png").arg(i)));
        ASSERT_TRUE(img.save(paths.back()));
    }
    ImageCache *previous = ImageCache::HasInstance() ? ImageCache::instance() : nullptr;
    auto cache = std::make_unique<ImageCache>();
    cache->SetBudget(1);
    ImageCache::SetInstance(cache.get());
    std::vector<std::vector<ImageDef *>> seen(8, std::vector<ImageDef *>(paths.size(), nullptr));
    std::atomic<int> failures{0};
    runThreads(8, [&](int t) {
        std::mt19937 rng(uint32_t(t + 7));
        for (int k = 0; k < 40; ++k) {
            const size_t p = rng() % paths.size();
            ImageDef *def = nullptr;
            if (!ImageDef::Get(paths[p], def, k % 2 == 0) || !def) {
                ++failures;
                continue;
            }
            if (seen[size_t(t)][p] && seen[size_t(t)][p] != def)
                ++failures;
            seen[size_t(t)][p] = def;
            const int w = def->width / (1 + int(rng() % 3)), h = def->height / (1 + int(rng() % 3));
            ZImage *image = def->Lock(w, h, false);
            if (!image || image->Width() != w || image->Height() != h)
                ++failures;
            def->Unlock(w, h, false);
            if (k % 5 == 0)
                cache->FreeUnused(def);
            if (k % 7 == 0) {
                QMutexLocker lock(&cache->mutex);
                cache->Trim();
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    for (size_t p = 0; p < paths.size(); ++p)
        for (int t = 1; t < 8; ++t) {
            if (seen[0][p] && seen[size_t(t)][p]) {
                EXPECT_EQ(seen[0][p], seen[size_t(t)][p]) << p;
            }
        }
    ImageCache::SetInstance(previous);
}

// One message provider shared by threads that report errors while others
// read the last one: every text read is one of those written.
TEST(ConcurrencyStress, SharedMessageProviderErrors)
{
    ZMessageProvider provider;
    const QStringList texts = {QStringLiteral("first failure"), QStringLiteral("second failure with a longer text")};
    std::atomic<int> failures{0};
    runThreads(6, [&](int t) {
        for (int k = 0; k < 2000; ++k) {
            if (t % 2 == 0) {
                provider.setError(texts[(t / 2 + k) % 2]);
            } else {
                const QString last = provider.lastErrorText();
                if (!last.isEmpty() && !texts.contains(last))
                    ++failures;
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(texts.contains(provider.lastErrorText()));
}
