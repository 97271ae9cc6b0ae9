// Saving tiled images line by line through the image-file writers.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/writers/ZImageMetadata.h"
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZImageCachedTestSupport.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using VoxTest::CachePool;
using VoxTest::setPixel;

namespace {
constexpr int RGB = 16, RGBA = 32;
}

// Dropping alpha must leave the colours as stored. The low alpha of 17 would change them visibly
// if they were scaled or blended by it.
TEST(ZImageCachedSave, DropAlphaWritesTheFirstThreeComponents)
{
    CachePool pool(16, 1);
    // The folder and the files in it are removed when this object goes out of scope.
    QTemporaryDir dir;
    ZImageCached image(5, 3, RGBA, 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            setPixel<uint8_t>(image, x, y, {10.0 * x + y, 100.0 + x, 200.0 + y, 17});
    const QString path = dir.filePath(QStringLiteral("drop.tif"));
    image.Save(path, QStringLiteral("tiff"), -1, true, 0, 0, 72, ZImageMetadata());

    ZImage back;
    back.ID_Read(path, true);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.ComponentsPerPixel(), 3);
    EXPECT_EQ(back.Width(), 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t *p = back.PixelAddress(x, y);
            EXPECT_EQ(p[0], 10 * x + y);
            EXPECT_EQ(p[1], 100 + x);
            EXPECT_EQ(p[2], 200 + y);
        }

    // Without drop alpha the alpha is kept; on RGB the flag has no effect.
    image.Save(path, QStringLiteral("tiff"), -1, false, 0, 0, 72, ZImageMetadata());
    // Empties the bitmap before it is reused, so the checks that follow see only the second file.
    back.Free();
    back.ID_Read(path, true);
    EXPECT_EQ(back.ComponentsPerPixel(), 4);
    EXPECT_EQ(back.PixelAddress(4, 2)[3], 17);
    ZImageCached rgb(2, 2, RGB, 8);
    setPixel<uint8_t>(rgb, 1, 1, {1, 2, 3});
    rgb.Save(path, QStringLiteral("tiff"), -1, true, 0, 0, 72, ZImageMetadata());
    back.Free();
    back.ID_Read(path, true);
    EXPECT_EQ(back.ComponentsPerPixel(), 3);
    EXPECT_EQ(back.PixelAddress(1, 1)[2], 3);
}

TEST(ZImageCachedSave, ImageLargerThanThePoolStreamsBitExact)
{
    CachePool pool(16, 1);
    QTemporaryDir dir;
    ZImageCached image(1024, 4000, RGBA, 16); // 32 MB: twice the pool
    VoxTest::fillPattern(image, 4);
    const QString path = dir.filePath(QStringLiteral("big.tif"));
    image.Save(path, QStringLiteral("tiff"), -1, false, 12, 34, 300, ZImageMetadata());
    ZImage back;
    back.ID_Read(path, true);
    ASSERT_EQ(back.Height(), 4000);
    ASSERT_EQ(back.BitsPerComponent(), 16);
    // Samples every 333rd line and every 37th byte. The step is odd, so over a line it reaches
    // both bytes of each 16-bit component.
    for (int y = 0; y < 4000; y += 333) {
        const uint8_t *p = back.PixelAddress(0, y);
        for (int i = 0; i < 1024 * 8; i += 37)
            ASSERT_EQ(p[i], VoxTest::patternByte(y, i, 4)) << y << " " << i;
    }
    // The offset went into the header (TIFF position tags).
    QProcess info;
    info.start(QStringLiteral("tiffinfo"), {path});
    // False when the tool cannot be started or takes over ten seconds; the header check is then
    // skipped and the test can still pass.
    if (info.waitForFinished(10000)) {
        const QString text = QString::fromLatin1(info.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("Position"))) << text.toStdString();
    }
}

TEST(ZImageCachedSave, ImageWithoutLinesIsRefused)
{
    CachePool pool(16, 1);
    ZImageCached empty;
    try {
        // The folder does not exist either, so the expected message shows that the image is
        // refused before the path matters.
        empty.Save(QStringLiteral("/nonexistent/x.tif"), QStringLiteral("tiff"), -1, false, 0, 0, 72, ZImageMetadata());
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Bitmap"));
    }
}

TEST(ZImageCachedSave, SecondSaveAtTheSameTimeIsRefusedAndHarmless)
{
    // The image takes 1024 x 4 x 3000 = 12,288,000 bytes and fits this larger pool; here the
    // subject is two threads, not memory.
    CachePool pool(64, 1);
    QTemporaryDir dir;
    ZImageCached image(1024, 3000, RGBA, 8);
    VoxTest::fillPattern(image, 9);
    // Both threads save the same image object under different file names, so they compete for the
    // image and never for a file.
    auto save = [&](const QString &name) {
        image.Save(dir.filePath(name), QStringLiteral("tiff"), -1, false, 0, 0, 72, ZImageMetadata());
    };
    // A save on another thread, tried again and again: while one save runs
    // the other is refused, and a refusal must not take the running save's
    // line buffer with it.
    std::atomic<bool> done{false};
    // Counted by both threads, hence atomic.
    std::atomic<int> refused{0};
    std::thread other([&] {
        while (!done) {
            try {
                save(QStringLiteral("other.tif"));
            } catch (const ZException &e) {
                // Only the refusal itself; a failure inside a running save
                // (its buffer gone) would carry another location.
                EXPECT_EQ(e.location(), QStringLiteral("File: \"ZImage\" Line: 691"));
                ++refused;
            }
        }
    });
    for (int i = 0; i < 3; ++i) {
        // Tries until one save gets through, three times over. Any exception other than the
        // refusal ends the test.
        for (;;) {
            try {
                save(QStringLiteral("first.tif"));
                break;
            } catch (const ZException &e) {
                ASSERT_EQ(e.message(), QStringLiteral("Invalid Parameter"));
                ASSERT_EQ(e.location(), QStringLiteral("File: \"ZImage\" Line: 691"));
                ++refused;
            }
        }
    }
    // Lets the other thread finish the save it may be in. Joining before the files are read
    // ensures that neither is still being written.
    done = true;
    other.join();
    for (const QString &name : {QStringLiteral("first.tif"), QStringLiteral("other.tif")}) {
        // The other thread may have been refused every time and left no file.
        if (!QFileInfo::exists(dir.filePath(name)))
            continue;
        ZImage back;
        back.ID_Read(dir.filePath(name), true);
        ASSERT_EQ(back.Height(), 3000) << name.toStdString();
        for (int y = 0; y < 3000; y += 7) {
            const uint8_t *p = back.PixelAddress(0, y);
            // The odd step of 61 reaches all four components of the 4-byte pixels.
            for (int i = 0; i < 1024 * 4; i += 61)
                ASSERT_EQ(p[i], VoxTest::patternByte(y, i, 9)) << name.toStdString() << " " << y << " " << i;
        }
    }
    // Recorded, not asserted: how often the saves collide depends on timing and may be zero.
    RecordProperty("refused", refused.load());
}
