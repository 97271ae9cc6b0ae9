// Reading a picture file into a description: refusals, the import settings'
// EXIF modes and the picture-file test.
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "common/DamagedFiles.h"
#include "common/TestData.h"

#include <gtest/gtest.h>

#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataExiv.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <QImage>
#include <QTemporaryDir>
#include <memory>

namespace {

// Every test here reads pictures under its own import settings. They are reached through a
// process-wide pointer, so SetUp installs the fixture's member and TearDown puts the former
// pointer back before that member is destroyed. The list of read errors is process-wide too and is
// emptied first, so tests can compare its whole text.
class ImageDefReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The former pointer has to be fetched before the new one is set, or TearDown would
        // reinstall the address of a member about to be destroyed.
        previous = ZImageSettings();
        ZImageSetSettings(&settings);
        ClearImageReadErrors();
    }
    void TearDown() override { ZImageSetSettings(previous); }
    // Runs ReadFile and takes ownership of the description it hands out. A null result stands for
    // a refusal, so tests can compare with nullptr directly.
    std::unique_ptr<ImageDef> read(const QString &path, bool thumbnail = true)
    {
        // The pointer starts at a value that is neither null nor a real object. A ReadFile that
        // returned false without setting it to null would therefore show up in the comparison of
        // ok with def.
        ImageDef *def = reinterpret_cast<ImageDef *>(1);
        const bool ok = ImageDef::ReadFile(path, def, thumbnail);
        EXPECT_EQ(ok, def != nullptr);
        return std::unique_ptr<ImageDef>(def);
    }
    // Writes a 64 x 48 dark grey picture into the temporary folder and returns its full path.
    // QImage::save picks the file format from the suffix of the name, and the pixel format decides
    // whether the file is stored as grey or colour.
    QString picture(const char *name, QImage::Format format)
    {
        QImage img(64, 48, format);
        img.fill(Qt::darkGray);
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(img.save(path));
        return path;
    }

    // A JPEG whose EXIF says a Nikon with the given lens took it at `focal` mm.
    QString nikonJpeg(const char *name, const char *lens, Exiv2::byte lensId, const char *focal)
    {
        // The picture must be on disk first: Exiv2 opens the finished file further down and adds
        // the metadata to it. No 35 mm focal length is written, so a reader has to work that out
        // from the camera model and the focal length given here.
        const QString path = picture(name, QImage::Format_RGB32);
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "NIKON CORPORATION";
        exif["Exif.Image.Model"] = "NIKON D7000";
        Exiv2::URationalValue f;
        f.read(focal);
        exif.add(Exiv2::ExifKey("Exif.Photo.FocalLength"), &f);
        // The lens text is four fractions, such as 18/1 55/1 35/10 56/10 for an 18-55 mm lens with
        // apertures 3.5 to 5.6.
        Exiv2::URationalValue l;
        l.read(lens);
        exif.add(Exiv2::ExifKey("Exif.Nikon3.Lens"), &l);
        Exiv2::DataValue data(Exiv2::undefined);
        // Among the cases only the seventh byte varies: it carries lensId, while the other twelve
        // stay fixed.
        const Exiv2::byte bytes[] = {'0', '1', '0', '0', 0, 0, lensId, 0x48, 0x08, 0x08, 0x24, 0x24, 0x02};
        data.read(bytes, sizeof bytes);
        exif.add(Exiv2::ExifKey("Exif.Nikon3.LensData"), &data);
        auto img = Exiv2::ImageFactory::open(path.toStdString());
        img->readMetadata();
        // This replaces the image's EXIF block in memory; the file changes with writeMetadata.
        img->setExifData(exif);
        img->writeMetadata();
        return path;
    }

    // Installed by address, so a test that changes a field here affects the next read without
    // installing the settings again.
    ImageImportSettings settings;
    ImageImportSettings *previous = nullptr;
    QTemporaryDir dir;
};

} // namespace

// Three kinds of refusal: a grey picture, which leaves a line in the error text, and an excluded
// suffix or a missing file, which leave none.
TEST_F(ImageDefReadTest, Refusals)
{
    const QString grey = picture("grey.png", QImage::Format_Grayscale8);
    EXPECT_EQ(read(grey), nullptr);
    EXPECT_EQ(ImageReadErrors(), QStringLiteral("grey.png: gray pictures are not supported.\n"));
    // The colour picture shows that ordinary files pass, and it is then the content of the
    // excluded copies. Those are valid pictures, so their names are the one reason left to refuse
    // them.
    const QString rgb = picture("rgb.png", QImage::Format_RGB32);
    EXPECT_NE(read(rgb), nullptr);
    // Excluded suffixes are refused before the file is opened.
    settings.excludedExtensions =
        QStringList{QStringLiteral(".THM"), QStringLiteral(".PSB"), QStringLiteral(".PSD"), QStringLiteral(".ZRO")};
    // The settings list the suffixes in capitals; the mixed spellings show that the comparison
    // ignores case.
    for (const char *name : {"x.thm", "x.THM", "x.psd", "x.Psd", "x.PSD", "x.psb"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile::copy(rgb, path);
        EXPECT_EQ(read(path), nullptr) << name;
    }
    EXPECT_EQ(read(dir.filePath(QStringLiteral("missing.png"))), nullptr);
    // The text is still the one line from the grey picture, so neither the six excluded copies nor
    // the missing file added to it.
    EXPECT_EQ(ImageReadErrors(), QStringLiteral("grey.png: gray pictures are not supported.\n"));
}

// Follows one file without EXIF and one real photograph through the modes. With the initial
// settings nothing is invented, mode 1 fills in defaults where the file has no EXIF, and mode 2
// overrides what the file says.
TEST_F(ImageDefReadTest, ExifModes)
{
    const QString nikon = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    const QString plain = picture("plain.jpg", QImage::Format_RGB32); // no EXIF at all
    {
        auto def = read(plain);
        ASSERT_NE(def, nullptr);
        EXPECT_FALSE(def->hasExif);
    }
    settings.exifMode = 1;
    settings.exifDefaultFocal35mm = 35.0f;
    // The default is 1 so that it can be told from the 0 which the photograph gets from its own
    // data below.
    settings.exifDefaultLensModel = 1;
    {
        auto def = read(plain);
        ASSERT_NE(def, nullptr);
        EXPECT_TRUE(def->hasExif);
        EXPECT_DOUBLE_EQ(def->exif.focal35mm, 35.0);
        EXPECT_DOUBLE_EQ(def->exif.sensorScale, 0.0); // the constructor's values
        EXPECT_EQ(def->lensModel, 1);
        auto real = read(nikon);
        ASSERT_NE(real, nullptr);
        EXPECT_DOUBLE_EQ(real->exif.focal35mm, 27.0); // a real focal is kept
        EXPECT_EQ(real->lensModel, 0);
    }
    settings.exifMode = 2;
    settings.exifForcedFocal35mm = 10.0f;
    settings.exifForcedK1 = 0.25f;
    settings.exifForcedLensModel = 2;
    // Both files must give identical values here: the photograph's own 27 mm is replaced by 10 as
    // well, and the sensor scale becomes 1.
    for (const QString &path : {plain, nikon}) {
        auto def = read(path, false);
        ASSERT_NE(def, nullptr);
        EXPECT_TRUE(def->hasExif);
        EXPECT_DOUBLE_EQ(def->exif.focal35mm, 10.0);
        EXPECT_DOUBLE_EQ(def->exif.sensorScale, 1.0);
        EXPECT_DOUBLE_EQ(def->exif.k1, 0.25);
        EXPECT_EQ(def->lensModel, 2);
    }
}

TEST_F(ImageDefReadTest, IsImageFile)
{
    const QString rgb = picture("pic.jpg", QImage::Format_RGB32);
    EXPECT_TRUE(ImageDef::IsImageFile(rgb));
    // A single byte of content is enough for this suffix, in any case, so the answer cannot come
    // from decoding the file.
    for (const char *name : {"raw.mos", "raw.MOS", "raw.Mos"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        EXPECT_TRUE(ImageDef::IsImageFile(f.fileName())) << name;
    }
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    EXPECT_FALSE(ImageDef::IsImageFile(text.fileName()));
    // A suffix that was accepted above does not help when nothing exists at the path.
    EXPECT_FALSE(ImageDef::IsImageFile(dir.filePath(QStringLiteral("absent.mos"))));
    EXPECT_FALSE(ImageDef::IsImageFile(dir.filePath(QStringLiteral("absent.jpg"))));
    // A folder named like a picture is no picture.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("p.jpg")));
    EXPECT_FALSE(ImageDef::IsImageFile(dir.filePath(QStringLiteral("p.jpg"))));
    // HasPictureSuffix judges the name alone: it accepts the very name that IsImageFile has just
    // refused because a folder bears it.
    EXPECT_TRUE(ImageDef::HasPictureSuffix(QStringLiteral("p.jpg")));
    EXPECT_FALSE(ImageDef::HasPictureSuffix(QStringLiteral("notes.txt")));
}

// Why a picture was refused, for messages that name it.
TEST_F(ImageDefReadTest, RefusalReasonsInPlainWords)
{
    ClearImageReadErrors();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("p.jpg")));
    QFile words(dir.filePath(QStringLiteral("words.jpg")));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("words, not a picture");
    words.close();
    // An empty file without any suffix gets the same reason as one with a picture suffix and text
    // inside.
    QFile text(dir.filePath(QStringLiteral("notes")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    const struct
    {
        const char *name, *reason;
    } cases[] = {
        {"absent.jpg", "the file is not found"},
        {"p.jpg", "it is a folder, not a picture"},
        {"words.jpg", "not a picture"},
        {"notes", "not a picture"},
    };
    for (const auto &c : cases) {
        // Each path is refused by Get first and then asked for its reason, so the wording belongs
        // to a file that has just been turned down.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ImageDef *def = nullptr;
        EXPECT_FALSE(ImageDef::Get(path, def, true)) << c.name;
        EXPECT_EQ(PictureRefusalReason(path), QString::fromLatin1(c.reason)) << c.name;
    }
    ClearImageReadErrors();
}

// A JPEG cut short after its header and its own thumbnail is taken at import;
// its pixels then fail with the decoder's reason in plain words.
TEST_F(ImageDefReadTest, TruncatedJpegFailsToLoadWithItsReason)
{
    QFile whole(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half of the file still holds the header and the embedded thumbnail, so Get can describe the
    // picture and show it without reaching the missing pixel data.
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(path, def, true));
    ASSERT_NE(def, nullptr);
    try {
        // Locking at a quarter of the size asks for real pixels, which the thumbnail cannot
        // supply, so this is where the cut is noticed.
        def->Lock(def->GetWidth() / 4, def->GetHeight() / 4, false);
        ADD_FAILURE() << "the truncated picture loaded";
    } catch (const ZImageFileError &e) {
        // The reason is the bare text for lists of files; the message adds a second line with the
        // full path.
        EXPECT_EQ(e.reason(), QStringLiteral("truncated JPEG"));
        EXPECT_EQ(e.message(), QStringLiteral("truncated JPEG\nFile : \"%1\"").arg(path));
    }
}

TEST_F(ImageDefReadTest, LensModelFromTheLensTable)
{
    settings.exifMode = 1;
    // The default of 2 serves as a marker. A case that ends with 2 was left alone by the lens
    // lookup, while 0 or 1 shows that the lookup decided.
    settings.exifDefaultLensModel = 2;
    const struct
    {
        const char *name, *lens;
        Exiv2::byte id;
        const char *focal;
        int lensModel;
    } cases[] = {
        {"fisheye.jpg", "45/10 45/10 28/10 28/10", 254, "45/10", 1}, // in the table as fisheye
        {"tilt.jpg", "24/1 24/1 35/10 35/10", 149, "24/1", 2},       // tilt-shift: left as it was
        {"zoom.jpg", "18/1 55/1 35/10 56/10", 140, "18/1", 0},       // standard lens
        {"unknown.jpg", "10/1 10/1 4/1 4/1", 3, "10/1", 1},          // not listed, 15.25 mm in 35 mm terms
    };
    // The last case needs the camera's crop factor: 10 mm x 1.525 gives 15.25 mm, short enough for
    // a lens missing from the table to count as a fisheye.
    for (const auto &c : cases) {
        auto def = read(nikonJpeg(c.name, c.lens, c.id, c.focal), false);
        ASSERT_NE(def, nullptr) << c.name;
        EXPECT_TRUE(def->hasExif) << c.name;
        EXPECT_EQ(def->lensModel, c.lensModel) << c.name << " " << def->exif.lensId.toStdString();
    }
}

TEST_F(ImageDefReadTest, NikonPhotographWithAndWithoutItsFocal35mmTag)
{
    const QString original = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    {
        auto def = read(original, false);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->exif.model, QStringLiteral("NIKON D7000"));
        EXPECT_TRUE(def->exifText.contains(QStringLiteral("Real focal length: \"18 mm\";")));
        // With the tag present the scale follows from it: 27 / 18 = 1.5.
        EXPECT_DOUBLE_EQ(def->exif.focal35mm, 27.0);
        EXPECT_DOUBLE_EQ(def->exif.sensorScale, 1.5);
        // This is the natural logarithm of 162000, about 11.995.
        EXPECT_NEAR(def->exif.exposureValue, std::log(18.0 * 18.0 * 500.0), 1e-4);
    }
    // Without the 35 mm tag the camera table gives the D7000's crop factor.
    const QString copy = dir.filePath(QStringLiteral("no35.jpg"));
    // The tag is removed from a copy, as the photograph is shared test data that other tests read.
    ASSERT_TRUE(QFile::copy(original, copy));
    {
        auto img = Exiv2::ImageFactory::open(copy.toStdString());
        img->readMetadata();
        // A reference to the image's own data: erasing through it is what writeMetadata then
        // stores. On a copy of the data the erased tag would remain in the file.
        Exiv2::ExifData &exif = img->exifData();
        exif.erase(exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLengthIn35mmFilm")));
        img->writeMetadata();
    }
    auto def = read(copy, false);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->hasExif);
    EXPECT_NEAR(def->exif.sensorScale, 1.525, 1e-6);
    // The result is now 27.45 mm instead of the 27 mm in the tag, which proves that the table was
    // used.
    EXPECT_NEAR(def->exif.focal35mm, 18.0 * 1.525, 1e-5);
    EXPECT_EQ(def->lensModel, 0);
}

// A read that fails after the description was begun (here the thumbnail
// canvas of an absurd preview size cannot be allocated) hands out no
// description, and the registry registers none.
TEST_F(ImageDefReadTest, FailedReadHandsOutNoHalfFilledDescription)
{
    const QString path = picture("half.jpg", QImage::Format_RGB32);
    settings.previewSize = QSize(1 << 15, 1 << 24); // a canvas of 2 PB
    EXPECT_EQ(read(path, true), nullptr);
    ImageCache cache;
    // The registry in place before, or null if there was none, is kept so that it can be put back.
    // The local cache must not stay installed once this function has returned.
    ImageCache *before = ImageCache::HasInstance() ? ImageCache::instance() : nullptr;
    ImageCache::SetInstance(&cache);
    // Starting from a non-null value again shows that Get itself resets the pointer on failure.
    ImageDef *def = reinterpret_cast<ImageDef *>(1);
    EXPECT_FALSE(ImageDef::Get(path, def, true));
    EXPECT_EQ(def, nullptr);
    // A description registered before the read had succeeded would be found here.
    EXPECT_EQ(ImageDef::Find(path), nullptr);
    settings.previewSize = QSize(128, 128);
    EXPECT_NE(read(path, true), nullptr); // the same file reads once the preview size is sound
    ImageCache::SetInstance(before);
}

// Every picture the reader leaves out is named once, with the library's
// reason; files that do not call themselves pictures are passed over.
TEST_F(ImageDefReadTest, RefusedPicturesAreNamedWithTheirReason)
{
    // The file object closes, and so flushes, when the lambda returns; the reader then finds the
    // complete bytes on disk.
    auto write = [this](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    // The JPEG written by QImage carries no embedded thumbnail. Cut in half it is refused as soon
    // as a thumbnail is wanted, unlike a cut photograph that brings its own.
    QByteArray jpeg;
    {
        QFile whole(picture("whole.jpg", QImage::Format_RGB32));
        EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
        jpeg = whole.readAll();
    }
    QFile hugePng(VoxTest::fixture(QStringLiteral("ZGFL/corrupt/huge-header-tiny-data.png")));
    ASSERT_TRUE(hugePng.open(QIODevice::ReadOnly));
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *line; // nullptr: passed over without a line
    } cases[] = {
        {"cut.jpg", jpeg.left(jpeg.size() / 2), "cut.jpg: truncated JPEG.\n"},
        {"text.jpg", QByteArray("just some words, not a picture\n"), "text.jpg: not a picture.\n"},
        {"palette.tif", VoxTest::paletteTiff(100000, 100000),
         "palette.tif: declared size 100000 \u00d7 100000 is too large.\n"},
        {"bomb.png", hugePng.readAll(), "bomb.png: declared size 48000 \u00d7 48000 is too large.\n"},
        {"notes.txt", QByteArray("a note beside the pictures\n"), nullptr},
        // Grey with alpha is still grey (the library would hand it over as RGBA).
        {"grey-alpha.png", VoxTest::greyAlphaPng(), "grey-alpha.png: gray pictures are not supported.\n"},
    };
    for (bool thumbnail : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (thumbnail ? " with thumbnail" : " information only"));
            ClearImageReadErrors();
            const QString path = write(c.name, c.bytes);
            // The information alone does not decode the data of a cut JPEG.
            if (!thumbnail && QByteArray(c.name) == "cut.jpg")
                continue;
            EXPECT_EQ(read(path, thumbnail), nullptr);
            EXPECT_EQ(read(path, thumbnail), nullptr); // refused again: still named once
            // The texts contain a multiplication sign, so they are read as UTF-8. For a file that
            // is passed over the expected text is empty, although the read gave no description
            // either.
            EXPECT_EQ(ImageReadErrors(), c.line ? QString::fromUtf8(c.line) : QString());
        }
    }
    // The library itself reads the grey picture with alpha: the refusal is the stitcher's.
    {
        GFL_BITMAP *bitmap = nullptr;
        EXPECT_EQ(gflLoadBitmapUTF8(dir.filePath(QStringLiteral("grey-alpha.png")).toUtf8().constData(), &bitmap,
                                    nullptr, nullptr),
                  GFL_NO_ERROR);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->Type, GFL_RGBA);
        gflFreeBitmap(bitmap);
    }
    // A small palette picture is a colour one, and reads.
    ClearImageReadErrors();
    EXPECT_NE(read(write("small.tif", VoxTest::paletteTiff(4, 4))), nullptr) << ImageReadErrors().toStdString();

    ClearImageReadErrors();
    // The descriptions are dropped: these two reads are made for the failures they record, which
    // the summary lists in the order of reading.
    read(write("a.jpg", jpeg.left(jpeg.size() / 2)));
    read(write("b.jpg", "no picture"));
    EXPECT_EQ(ImageReadSummary(ImageReadFailures()),
              QStringLiteral("2 pictures left out: a.jpg (truncated JPEG), b.jpg (not a picture)"));
    EXPECT_EQ(ImageReadFailureOf(dir.filePath(QStringLiteral("b.jpg"))), QStringLiteral("not a picture"));
    EXPECT_EQ(ImageReadSummary({}), QString());
}
