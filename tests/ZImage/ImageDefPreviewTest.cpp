// Previews made from the file decoded at the preview's scale (a JPEG through
// DCT scaling, a camera RAW at half size), against previews made as a lock of
// the preview's size makes them from the whole decoded picture: the same
// size and format, and a mean difference within a few levels, on real
// photographs of several sizes and orientations.
#include "ZImage/picture/ImageDef.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/ZException.h"
#include "common/PictureCacheCounts.h"
#include "common/TestData.h"

#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataExiv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

class ImageDefPreviewTest : public ::testing::Test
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
        delete cache;
    }
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A copy of a fixture whose EXIF says the camera was turned (orientation 6: rotate 90 degrees).
    QString turned(const QString &source, const char *name)
    {
        const QString path = file(name);
        EXPECT_TRUE(QFile::copy(source, path));
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        exif["Exif.Image.Orientation"] = uint16_t(6);
        image->setExifData(exif);
        image->writeMetadata();
        return path;
    }
    // A fixture resized (smooth) or cut to w x h and written as a JPEG.
    QString resized(const QString &source, const char *name, int w, int h, bool cut = false)
    {
        const QImage image(source);
        const QImage made = cut ? image.copy(0, 0, w, h) : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QString path = file(name);
        EXPECT_TRUE(made.save(path, "JPEG", 92));
        return path;
    }
    // A fixture as a 16-bit RGB TIFF.
    QString deepTiff(const QString &source, const char *name)
    {
        ZImage eight, deep;
        eight.ID_Read(source, false);
        eight.ConvertTo(deep, GFL_RGB, 16);
        const QString path = file(name);
        GFL_SAVE_PARAMS p;
        gflGetDefaultSaveParams(&p);
        p.FormatIndex = gflGetFormatIndexByName("tiff");
        EXPECT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), deep.bitmap, &p), GFL_NO_ERROR);
        return path;
    }

    QTemporaryDir dir;
    ImageCache *cache = nullptr;
    ImageCache *previous = nullptr;
};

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

TEST_F(ImageDefPreviewTest, AtThePreviewScaleAsFromTheWholePicture)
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
        {"turned by its EXIF", turned(arches, "turned.jpg"), 119, 180},
        {"2400 x 1800, d = 16 (DCT 1/8)", resized(leuven, "large.jpg", 2400, 1800), 150, 112},
        {"1000 x 1000, d = 8 (DCT 1/8)", resized(arches, "square.jpg", 1000, 1000), 125, 125},
        {"600 x 400, d = 4 (DCT 2/8)", resized(leuven, "wide.jpg", 600, 400), 150, 100},
        {"200 x 100, not reduced", resized(leuven, "small.jpg", 200, 100, true), 200, 100},
        {"16-bit TIFF, d = 8", deepTiff(leuven, "deep.tif"), 93, 70},
        {"camera RAW 3522 x 2348, d = 32 (half size)", VoxTest::canonCr2(), 110, 73},
    };
    const ImageImportSettings defaults;
    ImageImportSettings *settings = ZImageSettings();
    ASSERT_EQ(settings ? settings->previewSize : defaults.previewSize, QSize(128, 128));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImageDef *def = nullptr;
        ASSERT_TRUE(ImageDef::Get(c.path, def, false));
        ZImage *preview = ImageDef::GetPreview(def);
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
        ASSERT_NE(read->preview, nullptr);
        ASSERT_EQ(read->preview->Width(), c.width);
        ASSERT_EQ(read->preview->Height(), c.height);
        EXPECT_EQ(meanDifference(*read->preview, *preview), 0.0);
        EXPECT_EQ(read->width, def->width);
        EXPECT_EQ(read->exif.orientation, def->exif.orientation);
    }
}

// A picture whose data is damaged after an intact header and thumbnail is
// read as the reader without a preview reads it: kept, with its thumbnail,
// its preview left to be made (and refused) when first asked for.
TEST_F(ImageDefPreviewTest, DamagedDataKeepsTheThumbnail)
{
    QFile whole(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString path = file("cut.jpg");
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
    EXPECT_THROW(ImageDef::GetPreview(read), ZException);
    EXPECT_FALSE(read->previewBuilt);
}
