// The registry of picture descriptions and the picture cache: one description
// per path, pixel locks, sizes cut from loaded bitmaps, trimming to the
// budget, the camera RAW path through scratch files, reloading, previews
// decoded at their own scale.
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picturecache/ImageCacheItem.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/ZImageModule.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"
#include "common/ImageCompare.h"
#include "common/PictureCacheCounts.h"
#include "common/TestData.h"

#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataExiv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QPixmap>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <functional>
#include <vector>

namespace {

class ImageCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = ImageCache::HasInstance() ? ImageCache::instance() : nullptr;
        cache = new ImageCache;
        ImageCache::SetInstance(cache);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        ImageCache::SetInstance(previous);
        delete cache; // deletes the descriptions it registered
    }
    // An RGB JPEG of w x h with a horizontal ramp.
    QString jpeg(const char *name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qRgb(x * 255 / w, y * 255 / h, 128);
        }
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(img.save(path, "JPG", 90));
        return path;
    }
    ImageCacheEntry *entryOf(const ImageDef *def) { return cache->EntryOf(def->key); }

    QTemporaryDir dir;
    ImageCache *cache = nullptr;
    ImageCache *previous = nullptr;
};

// A copy of a fixture in `dir` whose EXIF says the camera was turned
// (orientation 6: rotate 90 degrees).
QString turnedCopy(const QTemporaryDir &dir, const QString &source, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(QFile::copy(source, path));
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Orientation"] = uint16_t(6);
    image->setExifData(exif);
    image->writeMetadata();
    return path;
}

// A fixture resized (smooth) or cut to w x h, written in `dir` as a JPEG.
QString resizedCopy(const QTemporaryDir &dir, const QString &source, const char *name, int w, int h, bool cut = false)
{
    const QImage image(source);
    const QImage made = cut ? image.copy(0, 0, w, h) : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(made.save(path, "JPEG", 92));
    return path;
}

// A fixture as a 16-bit RGB TIFF in `dir`.
QString deepTiffCopy(const QTemporaryDir &dir, const QString &source, const char *name)
{
    ZImage eight, deep;
    eight.ID_Read(source, false);
    eight.ConvertTo(deep, GFL_RGB, 16);
    const QString path = dir.filePath(QString::fromLatin1(name));
    GFL_SAVE_PARAMS p;
    gflGetDefaultSaveParams(&p);
    p.FormatIndex = gflGetFormatIndexByName("tiff");
    EXPECT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), deep.bitmap, &p), GFL_NO_ERROR);
    return path;
}

// Mean absolute difference of two images of one size and format (8 bits),
// over every component.
double meanDifference(const ZImage &a, const ZImage &b)
{
    const int n = a.Width() * a.ComponentsPerPixel();
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < n; ++i)
            sum += std::abs(int(a.PixelAddress(0, y)[i]) - int(b.PixelAddress(0, y)[i]));
    return sum / (double(n) * a.Height());
}

} // namespace

TEST_F(ImageCacheTest, OneDescriptionPerPath)
{
    const QString path = jpeg("a.jpg", 300, 200);
    ImageDef *first = nullptr, *second = nullptr, *other = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, first, true));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key, ImageDef::Key(path));
    EXPECT_EQ(first->key.size(), 32);
    EXPECT_EQ(first->width, 300);
    EXPECT_EQ(first->height, 200);
    // The thumbnail at its own size; its pixmap centres it on the 128 x 128
    // canvas, transparent around it.
    EXPECT_FALSE(first->thumbnail.isNull());
    EXPECT_EQ(first->thumbnail.size(), QSize(128, 85));
    const QImage shownBefore = first->thumbnail;
    const QImage shown = first->GetThumbnailPixmap()->toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(128, 128));
    EXPECT_TRUE(first->thumbnail.isNull());
    EXPECT_EQ(shown.pixel(0, 0), 0u);
    EXPECT_EQ(shown.pixel(64, 20), 0u);
    EXPECT_EQ(shown.pixel(64, 21), shownBefore.pixel(64, 0));
    EXPECT_EQ(shown.pixel(127, 105), shownBefore.pixel(127, 84));
    EXPECT_EQ(shown.pixel(64, 106), 0u);
    // A registry hit does not open the file: it answers even with the file moved away.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".gone")));
    ASSERT_TRUE(ImageDef::Get(path, second, true));
    EXPECT_EQ(first, second);
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".gone"), path));
    EXPECT_EQ(ImageDef::Find(path), first);
    const QString spelledOtherwise = dir.path() + QStringLiteral("/./a.jpg");
    ASSERT_TRUE(ImageDef::Get(spelledOtherwise, other, true));
    EXPECT_NE(other, first);

    // Refused files give false, null and no registration.
    QFile thm(dir.filePath(QStringLiteral("b.THM")));
    ASSERT_TRUE(QFile::copy(path, thm.fileName()));
    ImageDef *refused = reinterpret_cast<ImageDef *>(1);
    EXPECT_FALSE(ImageDef::Get(thm.fileName(), refused, true));
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(ImageDef::Find(thm.fileName()), nullptr);
    EXPECT_FALSE(ImageDef::Get(dir.filePath(QStringLiteral("missing.jpg")), refused, true));
    EXPECT_EQ(refused, nullptr);

    // The thumbnail pixmap is made once; the image is then dropped.
    QPixmap *pixmap = first->GetThumbnailPixmap();
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(first->GetThumbnailPixmap(), pixmap);
    EXPECT_TRUE(first->thumbnail.isNull());
}

TEST_F(ImageCacheTest, ThreadsAskingForOneNewFileShareOneDescription)
{
    for (int round = 0; round < 4; ++round) {
        const QString path = jpeg(QStringLiteral("t%1.jpg").arg(round).toLatin1().constData(), 160, 120);
        constexpr int N = 8;
        std::vector<ImageDef *> got(N, nullptr);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < N; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < N) {
                }
                ImageDef::Get(path, got[t], false);
            });
        for (auto &t : threads)
            t.join();
        for (int t = 0; t < N; ++t)
            EXPECT_EQ(got[t], got[0]) << "round " << round << " thread " << t;
        EXPECT_EQ(ImageDef::Find(path), got[0]);
    }
}

TEST_F(ImageCacheTest, SizesAreCutFromTheFullSizeItem)
{
    const QString path = jpeg("big.jpg", 4000, 3000);
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, def, true));
    {
        // The placeholder preview from the thumbnail: l = 16.
        PreviewHold hold(def);
        const ZImage *placeholder = hold.keptImage();
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->Width(), 250);
        EXPECT_EQ(placeholder->Height(), 187);
        EXPECT_FALSE(def->previewBuilt);
    }

    ZImage *quarter = def->Lock(1000, 750, false);
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter->Width(), 1000);
    EXPECT_EQ(quarter->Height(), 750);
    ImageCacheEntry *entry = entryOf(def);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->items.size(), 2u);
    const ImageCacheItem *full = entry->FindItem(4000, 3000, 8);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->useCount, 0);
    EXPECT_TRUE(full->loaded);
    EXPECT_EQ(entry->FindItem(1000, 750, 8)->useCount, 1);
    EXPECT_EQ(entry->FindItem(1000, 750, 8)->MemorySize(), 3000000);
    EXPECT_EQ(full->MemorySize(), 48000000);
    EXPECT_TRUE(def->previewBuilt); // built from the first real pixels

    // The smaller size comes from memory: a damaged file is not read again.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a picture any more");
    }
    ZImage *eighth = def->Lock(500, 375, false);
    ASSERT_NE(eighth, nullptr);
    EXPECT_EQ(eighth->Width(), 500);
    EXPECT_EQ(entry->items.size(), 3u);
    EXPECT_TRUE(cache->IsLoaded(def, 500, 375, false));

    def->Unlock(500, 375, false);
    def->Unlock(500, 375, false); // one unlock too many changes nothing
    EXPECT_EQ(entry->FindItem(500, 375, 8)->useCount, 0);
    def->Unlock(1000, 750, false);

    // Evicted items are read again from the file, which is now damaged.
    cache->FreeUnused(def);
    EXPECT_FALSE(cache->IsLoaded(def, 1000, 750, false));
    try {
        def->Lock(1000, 750, false);
        FAIL() << "no exception";
    } catch (const ZException &) {
    }
    EXPECT_EQ(entry->FindItem(1000, 750, 8)->useCount, 0);
}

TEST_F(ImageCacheTest, LocksOfMissingFiles)
{
    const QString path = jpeg("gone.jpg", 200, 100);
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, def, false));
    ASSERT_TRUE(QFile::remove(path));
    try {
        def->Lock(100, 50, false);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("File \"%1\" is not found").arg(path));
        EXPECT_EQ(e.location(), QStringLiteral("ImageDef::Lock"));
    }
    try {
        def->LockFullSize(false);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.location(), QStringLiteral("ImageDef::LockFullSize"));
    }
    def->Unlock(100, 50, false); // nothing to release, no failure
    const int32_t before = cache->clock;
    ImageDef stranger;
    stranger.path = dir.filePath(QStringLiteral("never.jpg"));
    stranger.key = ImageDef::Key(stranger.path);
    EXPECT_FALSE(cache->IsLoaded(&stranger, 10, 10, false));
    EXPECT_EQ(cache->clock, before + 1);
}

TEST_F(ImageCacheTest, TrimFreesTheLeastRecentlyUsedPicture)
{
    // Each picture's full-size item is 400 x 300 x 4 = 480,000 bytes; with
    // the 200 x 150 items three pictures hold 1.8 MB, over a 1 MB budget.
    cache->SetBudget(1);
    EXPECT_EQ(cache->budgetMB, 1);
    ImageDef *defs[3] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            ImageDef::Get(jpeg(QStringLiteral("p%1.jpg").arg(i).toLatin1().constData(), 400, 300), defs[i], false));
    defs[0]->Lock(200, 150, false);
    defs[0]->Unlock(200, 150, false);
    defs[1]->Lock(200, 150, false); // kept in use
    defs[2]->Lock(200, 150, false);
    defs[2]->Unlock(200, 150, false);
    // The oldest picture lost its bitmaps; the one in use kept its used item.
    EXPECT_FALSE(cache->IsLoaded(defs[0], 400, 300, false));
    EXPECT_FALSE(cache->IsLoaded(defs[0], 200, 150, false));
    EXPECT_TRUE(cache->IsLoaded(defs[1], 200, 150, false));
    EXPECT_TRUE(cache->IsLoaded(defs[2], 200, 150, false));
    defs[1]->Unlock(200, 150, false);
    cache->SetBudget(500); // entries exist: unchanged
    EXPECT_EQ(cache->budgetMB, 1);
}

// The trim reads a running total of the loaded bytes instead of asking
// every picture: the total follows loads, uses, frees, a reload (whose fresh
// entry leaves the hash) and a picture taken out, as a full count would.
TEST_F(ImageCacheTest, TheLoadedTotalFollowsEveryChange)
{
    const auto counted = [this] {
        int64_t total = 0;
        QMutexLocker lock(&cache->mutex);
        for (ImageCacheEntry *e : qAsConst(cache->entries))
            if (e)
                total += e->MemorySize();
        return total;
    };
    ImageDef *a = nullptr, *b = nullptr;
    ASSERT_TRUE(ImageDef::Get(jpeg("ta.jpg", 400, 300), a, true));
    ASSERT_TRUE(ImageDef::Get(jpeg("tb.jpg", 64, 48), b, true));
    EXPECT_EQ(cache->LoadedBytes(), 0);
    struct Step
    {
        const char *what;
        std::function<void()> run;
        int64_t expected; // width x height x bits / 2 of every loaded item
    };
    const int64_t fullA = 400 * 300 * 4, halfA = 200 * 150 * 4, fullB = 64 * 48 * 4;
    const std::vector<Step> steps = {
        {"a at half size (its full size is kept too)", [&] { a->Lock(200, 150, false); }, fullA + halfA},
        {"b in use", [&] { b->LockFullSize(false); }, fullA + halfA + fullB},
        {"a given back", [&] { a->Unlock(200, 150, false); }, fullA + halfA + fullB},
        {"a's unused bitmaps freed", [&] { cache->FreeUnused(a); }, fullB},
        {"a again: only its half size item is read back",
         [&] {
             a->Lock(200, 150, false);
             a->Unlock(200, 150, false);
         },
         halfA + fullB},
        {"a reloaded", [&] { ASSERT_TRUE(ImageDef::Reload(a)); }, fullB},
        {"b given back and trimmed to nothing",
         [&] {
             b->UnlockFullSize(false);
             cache->budgetMB = 0;
             QMutexLocker lock(&cache->mutex);
             cache->Trim();
         },
         0},
        {"b again, then taken out of the hash",
         [&] {
             b->LockFullSize(false);
             QMutexLocker lock(&cache->mutex);
             cache->Detach(b->key);
         },
         0},
    };
    for (const Step &step : steps) {
        step.run();
        EXPECT_EQ(cache->LoadedBytes(), step.expected) << step.what;
        EXPECT_EQ(cache->LoadedBytes(), counted()) << step.what;
    }
}

TEST_F(ImageCacheTest, ItemSizesDoNotOverflow)
{
    const ImageCacheItem huge(20000, 15000, 16, 0); // 300 MP at 16 bits
    EXPECT_EQ(huge.MemorySize(), int64_t(2400000000));
    const ImageCacheItem deep(4000, 3000, 16, 0);
    EXPECT_EQ(deep.MemorySize(), 96000000);

    // Room is asked in 64 bits: a 150 MP 16-bit picture needs 300 MB, which a
    // volume of 1 GB plus that has, and no wrapped (negative) size is asked.
    TempFolders *temp = TempFolders::instance();
    const QStringList folders = temp->folders();
    temp->setVolumeQuery([](const QString &, uint64_t &freeBytes, uint64_t &totalBytes) {
        freeBytes = 2000000000ull;
        totalBytes = 4000000000ull;
    });
    temp->setFolders({dir.path()});
    ImageCacheItem big(15000, 10000, 16, 0);
    EXPECT_FALSE(big.ScratchFile().isEmpty());
    temp->setVolumeQuery([](const QString &, uint64_t &freeBytes, uint64_t &totalBytes) {
        freeBytes = 100;
        totalBytes = 4000000000ull;
    });
    ImageCacheItem none(100, 100, 8, 0);
    try {
        none.ScratchFile();
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No more space in temporary folder"));
        EXPECT_EQ(e.location(), QStringLiteral("File: \"ZImage\" Line: 272"));
    }
    temp->setVolumeQuery(nullptr);
    temp->setFolders(folders);
}

TEST_F(ImageCacheTest, PreviewOnDemand)
{
    const QString path = jpeg("wide.jpg", 1600, 1000);
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, def, false));
    PreviewHold hold(def);
    EXPECT_EQ(hold.keptImage(), nullptr);
    PreviewHold made(def);
    const ZImage *preview = made.image();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Width(), 200); // d = 8: the height reaches 125
    EXPECT_EQ(preview->Height(), 125);
    EXPECT_EQ(preview->BitsPerComponent(), 8);
    EXPECT_TRUE(def->previewBuilt);
    PreviewHold again(def);
    EXPECT_EQ(again.image(), preview);

    ImageDef *small = nullptr;
    ASSERT_TRUE(ImageDef::Get(jpeg("small.jpg", 200, 100), small, false));
    PreviewHold smallHold(small);
    const ZImage *same = smallHold.image();
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Width(), 200);
    EXPECT_EQ(same->Height(), 100);
}

TEST_F(ImageCacheTest, ReloadKeepsTheUsersLensAndCircle)
{
    const QString path = jpeg("r.jpg", 320, 240);
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, def, true));
    def->lensModel = 1;
    def->fisheyeRadius = 100.0;
    def->fisheyeCoffX = 3.0;
    def->fisheyeFactor = 1.0;
    QImage bigger(640, 480, QImage::Format_RGB32);
    bigger.fill(Qt::gray);
    ASSERT_TRUE(bigger.save(path, "JPG"));
    ASSERT_TRUE(ImageDef::Reload(def));
    EXPECT_EQ(def->width, 640);
    EXPECT_EQ(def->height, 480);
    EXPECT_EQ(def->lensModel, 1);
    EXPECT_EQ(def->fisheyeRadius, 100.0);
    EXPECT_EQ(def->fisheyeCoffX, 3.0);
    EXPECT_EQ(def->fisheyeFactor, 1.0);
    // Unregistered after a reload: the next Get reads the file again.
    EXPECT_EQ(ImageDef::Find(path), nullptr);
    ImageDef *again = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, again, true));
    EXPECT_NE(again, def);
    delete def; // detached descriptions belong to their holders

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(ImageDef::Reload(again));
    EXPECT_EQ(again->width, 640);
}

TEST_F(ImageCacheTest, RealPhotographsAndCameraRaw)
{
    ImageDef *nikon = nullptr;
    ASSERT_TRUE(ImageDef::Get(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")), nikon, true));
    EXPECT_TRUE(nikon->hasExif);
    EXPECT_EQ(nikon->exif.maker, QStringLiteral("NIKON CORPORATION"));
    EXPECT_DOUBLE_EQ(nikon->exif.focal35mm, 27.0);
    EXPECT_DOUBLE_EQ(nikon->exif.sensorScale, 1.5);
    EXPECT_EQ(nikon->lensModel, 0);
    EXPECT_FALSE(nikon->isRaw);
    // The EXIF block stays in the file, by either road.
    EXPECT_EQ(nikon->metadata.EXIF(), nullptr);
    EXPECT_TRUE(nikon->exifInFile);
    ImageDef *plain = nullptr; // without thumbnail the blocks come from the file
    ASSERT_TRUE(ImageDef::Get(VoxTest::fixture(QStringLiteral("data/arches/JDW_0303.jpg")), plain, false));
    EXPECT_EQ(plain->metadata.EXIF(), nullptr);
    EXPECT_TRUE(plain->exifInFile);
    EXPECT_EQ(plain->metadata.XMP(), nullptr);
    EXPECT_EQ(plain->metadata.ICC(), nullptr);
    EXPECT_TRUE(plain->thumbnail.isNull());

    ImageDef *phone = nullptr;
    ASSERT_TRUE(ImageDef::Get(VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg")), phone, true));
    EXPECT_EQ(phone->exif.model, QStringLiteral("iPhone 6"));
    EXPECT_NEAR(phone->exif.gpsLatitude, 50 + 52 / 60.0 + 17.5 / 3600, 1e-9);

    QTemporaryDir scratch;
    const QStringList folders = TempFolders::instance()->folders();
    TempFolders::instance()->setFolders({scratch.path()});
    ImageDef *raw = nullptr;
    ASSERT_TRUE(ImageDef::Get(VoxTest::canonCr2(), raw, true));
    EXPECT_TRUE(raw->isRaw);
    EXPECT_EQ(raw->exif.model, QStringLiteral("Canon EOS 30D"));
    EXPECT_EQ(raw->exif.lensId, QStringLiteral("18 55 65535"));
    EXPECT_TRUE(raw->hasExif);
    EXPECT_NEAR(raw->exif.sensorScale, 1.6, 1e-6); // from the camera table
    const int w = raw->width / 4, h = raw->height / 4;
    ZImage *small = raw->Lock(w, h, false);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->Width(), w);
    EXPECT_EQ(small->BitsPerComponent(), 8);
    ImageCacheEntry *entry = entryOf(raw);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(raw->bitsPerComponent, 16);
    if (raw->bitsPerComponent != 8) {
        EXPECT_FALSE(entry->direct);
        const ImageCacheItem *full = entry->FindItem(raw->width, raw->height, raw->bitsPerComponent);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->useCount, 0);
        EXPECT_FALSE(full->scratchFile.isEmpty());
        EXPECT_TRUE(QFile::exists(full->scratchFile));
        EXPECT_FALSE(entry->FindItem(w, h, 8)->scratchFile.isEmpty());
        // The full size at full depth is the decoded item itself.
        ZImage *deep = raw->LockFullSize(true);
        EXPECT_EQ(deep, full->image.get());
        EXPECT_EQ(full->useCount, 1);
        EXPECT_EQ(entry->items.size(), 2u);
        raw->UnlockFullSize(true);
        // Evicted sizes come back from their scratch copies.
        raw->Unlock(w, h, false);
        cache->FreeUnused(raw);
        ZImage *again = raw->Lock(w, h, false);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->Width(), w);
    }
    raw->Unlock(w, h, false);
    TempFolders::instance()->setFolders(folders);
}

TEST_F(ImageCacheTest, DngWithoutCameraData)
{
    VOX_SHARED_OR_SKIP(path, "raw-dng/colorchart.dng");
    ImageDef *dng = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, dng, true));
    EXPECT_TRUE(dng->isRaw);
    EXPECT_FALSE(dng->isHdr);
    EXPECT_GT(dng->width, 1000);
    EXPECT_EQ(dng->exif.maker, QStringLiteral("Canon"));
    EXPECT_EQ(dng->exif.model, QStringLiteral("Canon EOS Kiss X4"));
    // Its EXIF gives zero exposure time, aperture and focal: no camera data
    // and no exposure value; the shutter-speed value 0 (APEX) is one second.
    EXPECT_FALSE(dng->hasExif);
    EXPECT_DOUBLE_EQ(dng->exif.focal35mm, 50.0);
    EXPECT_DOUBLE_EQ(dng->exif.sensorScale, 1.0);
    EXPECT_DOUBLE_EQ(dng->exif.speed, 1.0);
    EXPECT_DOUBLE_EQ(dng->exif.aperture, 0.0);
    EXPECT_DOUBLE_EQ(dng->exif.exposureValue, 0.0);
}

// The module's start and end replace the process-wide cache and settings: the
// fixture ends the module and puts both back even when a test stops early, so
// later tests of the same process see what they saw before.
class ImageModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousCache = ImageCache::HasInstance() ? ImageCache::instance() : nullptr;
        previousSettings = ZImageSettings();
    }
    void TearDown() override
    {
        ZImageExit(); // does nothing more once the test has ended the module itself
        ImageCache::SetInstance(previousCache);
        ZImageSetSettings(previousSettings);
    }
    ImageCache *previousCache = nullptr;
    ImageImportSettings *previousSettings = nullptr;
};

TEST_F(ImageModuleTest, StartAndShutDown)
{
    ImageCache::SetInstance(nullptr);
    ZImageInit(nullptr);
    ASSERT_TRUE(ImageCache::HasInstance());
    ImageCache *cache = ImageCache::instance();
    ASSERT_NE(ZImageSettings(), nullptr);
    EXPECT_EQ(ZImageContext()->cache, cache);
    ZImageInit(nullptr); // a second start changes nothing
    EXPECT_EQ(ImageCache::instance(), cache);
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(VoxTest::fixture(QStringLiteral("data/arches/JDW_0303.jpg")), def, false));
    QPointer<ImageDef> watch(def);
    ZImageExit();
    EXPECT_FALSE(ImageCache::HasInstance());
    EXPECT_EQ(ZImageSettings(), nullptr);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(ImageModuleTest, AdoptedContextOwnsNothing)
{
    ImageCache shared;
    ImageImportSettings sharedSettings;
    ImageContext context;
    context.cache = &shared;
    context.settings = &sharedSettings;
    ZImageInit(&context);
    EXPECT_EQ(ImageCache::instance(), &shared);
    EXPECT_EQ(ZImageSettings(), &sharedSettings);
    EXPECT_EQ(ZImageContext()->cache, &shared);
    ZImageExit(); // the owner of the context keeps everything
    EXPECT_EQ(ImageCache::instance(), &shared);
    EXPECT_EQ(ZImageSettings(), &sharedSettings);
    ImageCache::SetInstance(previousCache); // before `shared` goes
    ZImageSetSettings(previousSettings);
}

TEST_F(ImageCacheTest, CameraRawAskedFirstAtFullSizeAndDepth)
{
    QTemporaryDir scratch;
    const QStringList folders = TempFolders::instance()->folders();
    TempFolders::instance()->setFolders({scratch.path()});
    ImageDef *raw = nullptr;
    ASSERT_TRUE(ImageDef::Get(VoxTest::canonCr2(), raw, false));
    ASSERT_EQ(raw->bitsPerComponent, 16);
    // The decoded full-size item takes the request's place: one item, one use.
    ZImage *deep = raw->LockFullSize(true);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->Width(), raw->width);
    EXPECT_EQ(deep->BitsPerComponent(), 16);
    ImageCacheEntry *entry = entryOf(raw);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->items.size(), 1u);
    EXPECT_EQ(entry->items[0]->image.get(), deep);
    EXPECT_EQ(entry->items[0]->useCount, 1);
    EXPECT_TRUE(QFile::exists(entry->items[0]->scratchFile));
    EXPECT_EQ(raw->LockFullSize(true), deep);
    EXPECT_EQ(entry->items[0]->useCount, 2);
    raw->UnlockFullSize(true);
    raw->UnlockFullSize(true);
    EXPECT_EQ(entry->items[0]->useCount, 0);
    TempFolders::instance()->setFolders(folders);
}

TEST_F(ImageCacheTest, FailedFirstLockRegistersNothing)
{
    const QString path = jpeg("broken.jpg", 320, 240);
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, def, true));
    ASSERT_TRUE(ImageDef::Reload(def)); // unregistered now
    ASSERT_EQ(ImageDef::Find(path), nullptr);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a picture any more");
    }
    EXPECT_THROW(def->Lock(160, 120, false), ZException);
    EXPECT_EQ(ImageDef::Find(path), nullptr);
    EXPECT_EQ(cache->EntryOf(def->key), nullptr);
    EXPECT_FALSE(cache->IsLoaded(def, 160, 120, false));
}

// The pixels are read only from the file the description was made from: a
// replaced file is refused, naming it and what changed, until a reload
// describes the new one. Size in bytes and time alike, a file of another
// pixel size is refused still.
TEST_F(ImageCacheTest, APictureReplacedOnDiskIsRefusedUntilReloaded)
{
    const QString path = jpeg("r.jpg", 320, 240);
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, def, true));
    const qint64 before = QFileInfo(path).size();
    const auto refusal = [&](int w, int h) {
        try {
            def->Lock(w, h, false);
        } catch (const ZImageFileError &e) {
            return e.message();
        }
        def->Unlock(w, h, false);
        return QString();
    };
    jpeg("r.jpg", 160, 120);
    const QString reason = QStringLiteral("it changed on disk after it was read (its size is now %1 bytes instead of "
                                          "%2); reload the picture and detect again to use the new file")
                               .arg(QFileInfo(path).size())
                               .arg(before);
    EXPECT_EQ(refusal(320, 240), QStringLiteral("The picture %1 cannot be used: %2.").arg(path, reason));
    EXPECT_EQ(refusal(100, 75), QStringLiteral("The picture %1 cannot be used: %2.").arg(path, reason));

    ASSERT_TRUE(ImageDef::Reload(def));
    EXPECT_EQ(refusal(160, 120), QString());

    cache->FreeUnused(def); // the bitmap read before is dropped: the next lock reads the file
    jpeg("r.jpg", 80, 60);
    const QFileInfo now(path);
    def->fileBytes = now.size();
    def->fileModified = now.lastModified().toMSecsSinceEpoch();
    EXPECT_EQ(refusal(160, 120),
              QStringLiteral("The picture %1 cannot be used: it changed on disk after it was read (it now has 80 "
                             "\u00d7 60 pixels instead of 160 \u00d7 120); reload the picture and detect again to "
                             "use the new file.")
                  .arg(path));
    delete def; // a reloaded description belongs to its holder
}

// Previews beyond the store's budget leave memory for its scratch file, the
// least recently used first, and come back with their pixels (JPEG-coded:
// within 2 levels on average) when shown; a held preview stays, whatever
// comes in.
TEST_F(ImageCacheTest, PreviewsBeyondTheBudgetLeaveMemoryAndComeBackWhenShown)
{
    PreviewStore &store = PreviewStore::instance();
    const int64_t budget = store.Budget();
    std::vector<ImageDef *> defs;
    std::vector<QImage> shown;
    for (const int width : {480, 488, 496}) {
        ImageDef *def = nullptr;
        ASSERT_TRUE(ImageDef::Get(jpeg(qPrintable(QStringLiteral("p%1.jpg").arg(width)), width, 320), def, true));
        PreviewHold hold(def);
        const ZImage *preview = hold.image();
        ASSERT_NE(preview, nullptr);
        if (defs.empty()) // room for one and a half previews
            store.SetBudget(store.ResidentBytes() + int64_t(preview->BytesPerLine()) * preview->Height() / 2);
        QImage image;
        preview->ToQImage(image);
        shown.push_back(image.copy());
        defs.push_back(def);
    }
    const auto away = [&] {
        store.SendAway(); // what is picked to leave is packed by now
        std::vector<bool> flags;
        for (ImageDef *def : defs) {
            EXPECT_NE(store.IsAway(def), store.IsCounted(def));
            EXPECT_TRUE(def->previewBuilt);
            flags.push_back(store.IsAway(def));
        }
        return flags;
    };
    EXPECT_EQ(away(), (std::vector<bool>{true, true, false}));
    const auto same = [&](int i) {
        PreviewHold hold(defs[i]);
        const ZImage *back = hold.image();
        if (!back)
            return false;
        QImage image;
        back->ToQImage(image);
        return image.size() == shown[i].size() && VoxTest::meanAbsoluteDifference(image, shown[i]) <= 2.0;
    };
    EXPECT_TRUE(same(0));
    EXPECT_EQ(away(), (std::vector<bool>{false, true, true}));
    {
        PreviewHold hold(defs[1]);
        EXPECT_TRUE(same(1));
        EXPECT_TRUE(same(2));
        // The one shown last left again once nobody held it.
        EXPECT_EQ(away(), (std::vector<bool>{true, false, true}));
    }
    // The thumbnail pixmap is drawn from a preview that was away.
    EXPECT_TRUE(defs[0]->ShareThumbnailWithPreview());
    EXPECT_TRUE(defs[0]->thumbnail.isNull());
    const QImage pixmap = defs[0]->GetThumbnailPixmap()->toImage();
    ASSERT_EQ(pixmap.size(), QSize(128, 128));
    EXPECT_EQ(qAlpha(pixmap.pixel(64, 21)), 255); // 128 x 85 centred
    EXPECT_EQ(qAlpha(pixmap.pixel(64, 20)), 0);
    store.SetBudget(budget);
}

// A budget of 0 sends every preview away as soon as nobody holds it. Rounds
// of 20 pictures imported, shown, reloaded, shown again and closed take the
// space of the copies they replace: the scratch file is the same size at
// every round's height, and gives their space back once they are closed
// (emptied when no other test's preview is left in it). A reloaded
// description is its holder's, which closes it.
TEST_F(ImageCacheTest, ThePreviewsScratchFileStopsGrowingOverRoundsOfReloads)
{
    PreviewStore &store = PreviewStore::instance();
    const int64_t budget = store.Budget();
    store.SetBudget(0);
    const int64_t others = store.FileBytes();
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths << jpeg(qPrintable(QStringLiteral("r%1.jpg").arg(i)), 400 + 8 * i, 300);
    const auto show = [&store](ImageDef *def) {
        bool shown = false;
        {
            PreviewHold hold(def);
            shown = hold.image() != nullptr;
        }
        store.SendAway();
        return shown;
    };
    std::vector<int64_t> sizes, closed;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<ImageDef>> open;
        for (const QString &path : paths) {
            ImageDef *def = nullptr;
            ASSERT_TRUE(ImageDef::Get(path, def, true));
            open.emplace_back(def);
            EXPECT_TRUE(show(def));
            EXPECT_TRUE(store.IsAway(def));
            ASSERT_TRUE(ImageDef::Reload(def));
            EXPECT_TRUE(show(def));
            EXPECT_TRUE(store.IsAway(def));
        }
        sizes.push_back(store.FileBytes());
        open.clear();
        store.SendAway();
        closed.push_back(store.FileBytes());
    }
    EXPECT_GT(sizes.front(), others);
    EXPECT_EQ(sizes, std::vector<int64_t>(5, sizes.front()));
    EXPECT_EQ(closed, std::vector<int64_t>(5, others));
    store.SetBudget(budget);
}

// Previews made from the file decoded at the preview's scale (a JPEG through
// DCT scaling, a camera RAW at half size), against previews made as a lock of
// the preview's size makes them from the whole decoded picture: the same
// size and format, and a mean difference within a few levels, on real
// photographs of several sizes and orientations.
TEST_F(ImageCacheTest, PreviewAtThePreviewScaleAsFromTheWholePicture)
{
    const QString arches = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    const QString leuven = VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg"));
    struct Case
    {
        const char *what;
        QString path;
        int width, height; // the preview: the picture divided by d (128 x 128 limits)
    } cases[] = {
        {"portrait 477 x 720, d = 4", arches, 119, 180},
        {"landscape 751 x 563, d = 8", leuven, 93, 70},
        {"turned by its EXIF", turnedCopy(dir, arches, "turned.jpg"), 119, 180},
        {"2400 x 1800, d = 16 (DCT 1/8)", resizedCopy(dir, leuven, "large.jpg", 2400, 1800), 150, 112},
        {"1000 x 1000, d = 8 (DCT 1/8)", resizedCopy(dir, arches, "square.jpg", 1000, 1000), 125, 125},
        {"600 x 400, d = 4 (DCT 2/8)", resizedCopy(dir, leuven, "wide.jpg", 600, 400), 150, 100},
        {"200 x 100, not reduced", resizedCopy(dir, leuven, "small.jpg", 200, 100, true), 200, 100},
        {"16-bit TIFF, d = 8", deepTiffCopy(dir, leuven, "deep.tif"), 93, 70},
        {"camera RAW 3522 x 2348, d = 32 (half size)", VoxTest::canonCr2(), 110, 73},
    };
    const ImageImportSettings defaults;
    ImageImportSettings *settings = ZImageSettings();
    ASSERT_EQ(settings ? settings->previewSize : defaults.previewSize, QSize(128, 128));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImageDef *def = nullptr;
        ASSERT_TRUE(ImageDef::Get(c.path, def, false));
        PreviewHold hold(def);
        const ZImage *preview = hold.image();
        ASSERT_NE(preview, nullptr);
        ASSERT_EQ(preview->Width(), c.width);
        ASSERT_EQ(preview->Height(), c.height);
        EXPECT_EQ(preview->BitsPerComponent(), 8);
        EXPECT_TRUE(def->previewBuilt);
        // Nothing decoded for it stays in the picture cache.
        EXPECT_EQ(VoxTest::loadedBitmaps({c.path}), std::vector<int>{0});

        // The preview of the whole picture, as a lock of that size made it.
        ZImage whole, sized, reference;
        whole.ID_Read(c.path, true);
        whole.ResizeTo(sized, c.width, c.height);
        if (sized.BitsPerComponent() != 8)
            sized.ConvertTo(reference, sized.Type(), 8);
        else
            reference.Copy(sized);
        ASSERT_EQ(reference.Type(), preview->Type());
        // A few levels: 1.3 for the portrait (2/8), 2.8 for the street view
        // (1/8, its sharp coloured edges), below 1 for the others.
        EXPECT_LT(meanDifference(*preview, reference), 3.0);

        // The import's read makes the same preview in the read of the file.
        ImageDef *read = nullptr;
        ASSERT_TRUE(ImageDef::ReadFile(c.path, read, true, true));
        std::unique_ptr<ImageDef> own(read);
        ASSERT_TRUE(read->previewBuilt);
        EXPECT_TRUE(read->thumbnailInPreview);
        EXPECT_TRUE(read->thumbnail.isNull());
        PreviewHold readHold(read);
        const ZImage *readPreview = readHold.keptImage();
        ASSERT_NE(readPreview, nullptr);
        ASSERT_EQ(readPreview->Width(), c.width);
        ASSERT_EQ(readPreview->Height(), c.height);
        EXPECT_EQ(meanDifference(*readPreview, *preview), 0.0);
        EXPECT_EQ(read->width, def->width);
        EXPECT_EQ(read->exif.orientation, def->exif.orientation);
    }
}

// A picture whose data is damaged after an intact header and thumbnail is
// read as the reader without a preview reads it: kept, with its thumbnail,
// its preview left to be made (and refused) when first asked for.
TEST_F(ImageCacheTest, ImportReadOfDamagedDataKeepsTheThumbnail)
{
    QFile whole(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.readAll().left(int(whole.size() / 2)));
    cut.close();
    ImageDef *read = nullptr;
    ASSERT_TRUE(ImageDef::ReadFile(path, read, true, true));
    std::unique_ptr<ImageDef> own(read);
    EXPECT_FALSE(read->previewBuilt);
    EXPECT_FALSE(read->thumbnailInPreview);
    EXPECT_FALSE(read->thumbnail.isNull());
    EXPECT_EQ(read->width, 477);
    EXPECT_TRUE(read->hasExif);
    {
        PreviewHold hold(read);
        EXPECT_THROW(hold.image(), ZException);
    }
    EXPECT_FALSE(read->previewBuilt);
}
