// Whole-image lock and zones of the tiled image cache.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImageCachedTestSupport.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <array>

using VoxTest::CachePool;
using VoxTest::pixel;
using VoxTest::setPixel;
using V = std::vector<double>;

namespace {
constexpr int Grey = 2, RGBA = 32;
}

TEST(ZImageCachedWholeLock, OneBlockIsWrappedAndWritesThrough)
{
    CachePool pool(16, 1);
    ZImageCached image(64, 64, RGBA, 8);
    ASSERT_EQ(image.blockCount(), 1);
    {
        ZImageCachedWholeLock whole(image, true);
        ZImage *bitmap = whole.bitmap();
        ASSERT_FALSE(bitmap->IsEmpty());
        EXPECT_EQ(bitmap->Width(), 64);
        EXPECT_EQ(bitmap->BytesPerLine(), image.stride());
        bitmap->PixelAddress(5, 7)[2] = 99;
        // Visible through the line locks at once.
        EXPECT_EQ(pixel<uint8_t>(image, 5, 7), V({0, 0, 99, 0}));
    }
    // The block was marked dirty: it survives an eviction.
    ZImageCached big(512, 16 * 256, RGBA, 16);
    VoxTest::fillPattern(big);
    EXPECT_EQ(pixel<uint8_t>(image, 5, 7), V({0, 0, 99, 0}));
    EXPECT_EQ(image.Image()->IsEmpty(), true);
}

TEST(ZImageCachedWholeLock, NestedWriteLocksKeepTheOuterWrites)
{
    CachePool pool(16, 1);
    ZImageCached image(1024, 1000, RGBA, 8); // 4 KB lines: 256 a block, 4 blocks
    ASSERT_GT(image.blockCount(), 1);
    setPixel<uint8_t>(image, 3, 900, {1, 2, 3, 4});
    ZImage *outer = image.Lock(true);
    EXPECT_EQ(outer->PixelAddress(3, 900)[3], 4);
    outer->PixelAddress(3, 900)[0] = 50;
    ZImage *inner = image.Lock(true);
    EXPECT_EQ(inner, outer);
    // The nested lock did not refill the bitmap from the blocks.
    EXPECT_EQ(inner->PixelAddress(3, 900)[0], 50);
    inner->PixelAddress(4, 10)[1] = 60;
    image.Unlock();
    // Nothing reaches the blocks before the outermost unlock.
    EXPECT_EQ(pixel<uint8_t>(image, 3, 900), V({1, 2, 3, 4}));
    image.Unlock();
    EXPECT_EQ(pixel<uint8_t>(image, 3, 900), V({50, 2, 3, 4}));
    EXPECT_EQ(pixel<uint8_t>(image, 4, 10), V({0, 60, 0, 0}));
    // An extra unlock is harmless.
    image.Unlock();

    // A pending write lock is copied back before the blocks go.
    ZImage *again = image.Lock(true);
    again->PixelAddress(0, 0)[0] = 77;
    ZImageCached copy;
    image.Free();
    image.Create(1024, 1000, RGBA, 8);
    EXPECT_EQ(pixel<uint8_t>(image, 0, 0), V({0, 0, 0, 0}));
}

TEST(ZImageCachedWholeLock, ZonesInAndOut)
{
    CachePool pool(16, 1);
    ZImageCached image(300, 2000, Grey, 16); // 600-byte lines, several blocks
    std::vector<uint16_t> zone(5 * 3);
    for (size_t i = 0; i < zone.size(); ++i)
        zone[i] = uint16_t(1000 + i);
    image.SetZone(zone.data(), 5, 3, 2, 295, 1740);
    image.SetZone(zone.data(), 5, 0, 2, 0, 0); // height 0: nothing
    EXPECT_EQ(pixel<uint16_t>(image, 295, 1740)[0], 1000);
    EXPECT_EQ(pixel<uint16_t>(image, 299, 1742)[0], 1014);
    EXPECT_EQ(pixel<uint16_t>(image, 0, 0)[0], 0);

    ZImage out;
    image.GetZone(294, 1739, 6, 4, out);
    ASSERT_EQ(out.Width(), 6);
    ASSERT_EQ(out.Height(), 4);
    EXPECT_EQ(out.Type(), Grey);
    EXPECT_EQ(out.BitsPerComponent(), 16);
    auto at = [&](int x, int y) { return reinterpret_cast<uint16_t *>(out.PixelAddress(x, y))[0]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(1, 1), 1000);
    EXPECT_EQ(at(5, 3), 1014);

    // Rectangles outside the image are refused, not written into other blocks.
    for (auto bad : {std::array<int, 4>{296, 0, 5, 1}, {0, 1999, 1, 2}, {-1, 0, 1, 1}}) {
        EXPECT_THROW(image.SetZone(zone.data(), bad[2], bad[3], 2, bad[0], bad[1]), ZException);
        EXPECT_THROW(image.GetZone(bad[0], bad[1], bad[2], bad[3], out), ZException);
    }
}

TEST(ZImageCachedWholeLock, FailedCopyBackKeepsTheWrites)
{
    CachePool pool(16, 1);
    ZImageCached image(2048, 4 * 64, RGBA, 16); // 16 KB lines: 64 a block, 4 blocks
    ASSERT_EQ(image.blockCount(), 4);
    ZImageCached hog(2048, 16 * 64, RGBA, 16);
    {
        ZImageCachedWholeLock whole(image, true);
        whole.bitmap()->PixelAddress(3, 200)[0] = 42;
        // Every pool block locked by another image: the copy-back gets none.
        std::vector<ZImageCachedLineLock> held;
        for (int b = 0; b < 16; ++b)
            held.emplace_back(hog, b * 64);
        try {
            whole.unlock();
            ADD_FAILURE() << "the copy-back found a block";
        } catch (const ZException &e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral("No more block freeable :\nnot enough memory available\nor too many threads used"));
        }
        // The lock is still held with its bitmap; the guard's destructor
        // (which cannot throw) leaves it so.
        EXPECT_FALSE(image.Image()->IsEmpty());
    }
    EXPECT_FALSE(image.Image()->IsEmpty());
    image.Unlock(); // room again: the pending writes reach the blocks
    EXPECT_TRUE(image.Image()->IsEmpty());
    EXPECT_EQ(pixel<uint16_t>(image, 3, 200)[0], 42);

    // A guard destroyed while its copy-back fails does not end the program,
    // and the writes reach the blocks at the next Unlock.
    {
        std::vector<ZImageCachedLineLock> held;
        ZImageCachedWholeLock whole(image, true);
        whole.bitmap()->PixelAddress(4, 10)[0] = 7;
        for (int b = 0; b < 16; ++b)
            held.emplace_back(hog, b * 64);
    } // `whole` ends before `held`: its copy-back fails silently
    image.Unlock();
    EXPECT_EQ(pixel<uint16_t>(image, 4, 10)[0], 7);
    EXPECT_EQ(pixel<uint16_t>(image, 3, 200)[0], 42);
}
