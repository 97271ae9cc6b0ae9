/*
 * Checks the bitmap class from its memory layout up to its files, together with the error texts
 * and import settings it depends on. The tests create small images, compare strides, ownership and
 * pixel bytes, and send pictures through scratch files in temporary directories that clean up
 * after themselves. Refused calls are checked by message and often by location, so both are part
 * of what callers may rely on. The load parameters come from a settings object shared by the whole
 * process, so a test that swaps it has to put the former one back.
 */
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/KernelSettings.h"
#include "ZTools/ZException.h"
#include "PyramidTestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

TEST(ZImageBitmap, LayoutAndTypes)
{
    struct
    {
        uint16_t type;
        // Lines are padded to a multiple of 4 bytes: 3 RGB pixels need 9 bytes and take 12, 5 grey
        // bytes take 8, and one 16-bit grey pixel takes 4 instead of 2. Three RGBA pixels of 32
        // bits per component need 3 * 4 * 4 = 48 and get no padding.
        int bits, width, bytesPerLine, components;
    } cases[] = {{GFL_RGB, 8, 3, 12, 3}, {GFL_GREY, 8, 5, 8, 1}, {GFL_RGBA, 32, 3, 48, 4}, {GFL_GREY, 16, 1, 4, 1}};
    for (auto c : cases) {
        ZImage img(c.width, 2, c.type, c.bits);
        EXPECT_EQ(img.BytesPerLine(), c.bytesPerLine);
        EXPECT_EQ(img.ComponentsPerPixel(), c.components);
        // Pixel (1, 1) lies one full line, padding included, plus one pixel after the start of the
        // data.
        EXPECT_EQ(img.PixelAddress(1, 1) - img.Data(), c.bytesPerLine + img.BytesPerPixel());
    }
    // Both 8-bit kinds report 256 colours, but only the colour-mapped one carries a map, whose
    // checked entry starts at 0. Code that sees ColorUsed set must not assume that ColorMap
    // exists.
    ZImage mapped(2, 2, GFL_COLORS, 8);
    ASSERT_NE(mapped.bitmap->ColorMap, nullptr);
    EXPECT_EQ(mapped.bitmap->ColorUsed, 256);
    EXPECT_EQ(mapped.bitmap->ColorMap->Red[17], 0);
    ZImage grey(2, 2, GFL_GREY, 8);
    EXPECT_EQ(grey.bitmap->ColorUsed, 256);
    EXPECT_EQ(grey.bitmap->ColorMap, nullptr);

    ZImage bad;
    EXPECT_THROW(bad.Create(2, 2, 8, 8), ZException);
    EXPECT_TRUE(bad.IsEmpty());
    // Sizes that overflow 32-bit line lengths are refused, not allocated short.
    EXPECT_THROW(bad.Create(0x40000000, 1, GFL_RGBA, 32), ZException);
    EXPECT_THROW(bad.Create(0, 5, GFL_RGB, 8), ZException);
    EXPECT_TRUE(bad.IsEmpty());
}

TEST(ZImageBitmap, CreateReuseClearAndLentMemory)
{
    ZImage img(4, 4, GFL_GREY, 8, true);
    img.Data()[5] = 42;
    uint8_t *before = img.Data();
    // Creating the same format again keeps the buffer, and without the clear flag also its old
    // pixels. A caller that needs a black image has to ask for it, as the next call does.
    img.Create(4, 4, GFL_GREY, 8, false);
    EXPECT_EQ(img.Data(), before);
    EXPECT_EQ(img.Data()[5], 42);
    img.Create(4, 4, GFL_GREY, 8, true);
    EXPECT_EQ(img.Data()[5], 0);

    // Four lines of 10 bytes for an image 4 pixels wide, so each line ends in 6 bytes that belong
    // to the lender. The stride given by the caller is kept as it is, although 10 is no multiple
    // of 4.
    std::vector<uint8_t> lent(4 * 10, 7);
    img.Create(4, 4, GFL_GREY, 8, false, lent.data(), 10);
    EXPECT_FALSE(img.ownsPixels);
    EXPECT_EQ(img.Data(), lent.data());
    EXPECT_EQ(img.BytesPerLine(), 10);
    EXPECT_EQ(img.bitmap->LinePadding, 2);
    img.Create(4, 4, GFL_GREY, 8, false); // same format, no memory: keeps wrapping
    EXPECT_EQ(img.Data(), lent.data());

    // Copying a wrapped image makes an independent one with its own pixels, but keeps the stride
    // of 10. Byte 13 is therefore the fourth pixel of the second line (10 + 3) in both buffers.
    ZImage copy(img);
    EXPECT_TRUE(copy.ownsPixels);
    EXPECT_NE(copy.Data(), lent.data());
    EXPECT_EQ(copy.BytesPerLine(), 10);
    EXPECT_EQ(copy.Data()[13], 7);

    // Freeing drops the wrapped memory without releasing it, and the image goes back to owning
    // whatever it creates next.
    img.Free();
    EXPECT_TRUE(img.ownsPixels);
    EXPECT_EQ(lent[13], 7); // lent memory left readable and unchanged

    // Copying from an empty image empties the destination and is no error, whereas clearing an
    // empty image is.
    copy.Copy(ZImage());
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_THROW(copy.Clear(), ZException);
}

TEST(ZImageBitmap, ReadChecksAndLibraryErrors)
{
    // An image that already holds pixels refuses to read. The path does not exist, yet the message
    // is about the bitmap, so this check comes before the file is opened.
    ZImage full(1, 1, GFL_GREY, 8);
    try {
        full.ID_Read(QStringLiteral("/nonexistent.jpg"), false);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), "Invalid Bitmap");
    }
    ZImage empty;
    EXPECT_THROW(empty.ID_Read(QString(), false), ZException);
    EXPECT_THROW(empty.ID_Read(QStringLiteral("/nonexistent/file.jpg"), false), ZException);

    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.jpg"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    // Closing writes out the buffered text; without it the reader could find an empty file.
    f.close();
    try {
        empty.ID_Read(junk, false);
        ADD_FAILURE();
    } catch (const ZException &e) {
        // The reader's reason in plain words, never the library's code name.
        EXPECT_EQ(e.message(), QStringLiteral("not a picture\nFile : \"%1\"").arg(junk));
        EXPECT_EQ(e.location(), "ZImage::ID_Read");
    }
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(ZImageBitmap, CheckGflErrorMessages)
{
    // Code 0 means success and must not throw, even with a path and a location at hand.
    EXPECT_NO_THROW(CheckGflError(0, QStringLiteral("x"), QStringLiteral("here")));
    // Every code in plain words: no code name reaches a message.
    struct
    {
        // The codes 8, 9 and 255 share one general text, so a code without words of its own still
        // gives a readable message.
        int code;
        const char *words;
    } cases[] = {{1, "the file cannot be opened"},
                 {2, "damaged or truncated file"},
                 {3, "the file cannot be created"},
                 {4, "the file cannot be written"},
                 {5, "not enough memory"},
                 {6, "not a picture of a known kind"},
                 {7, "picture size or pixel type not supported"},
                 {10, "this file type cannot be used here"},
                 {50, "invalid settings for this file"},
                 {8, "unexpected failure of the picture reader or writer"},
                 {9, "unexpected failure of the picture reader or writer"},
                 {255, "unexpected failure of the picture reader or writer"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.code);
        try {
            // With an empty path the message has no file line, which is why message and reason are
            // equal here. With a path, the message gains a second line and the reason stays bare.
            CheckGflError(c.code, QString(), QStringLiteral("here"));
            ADD_FAILURE();
        } catch (const ZImageFileError &e) {
            EXPECT_EQ(e.message(), QLatin1String(c.words));
            EXPECT_EQ(e.reason(), QLatin1String(c.words));
            EXPECT_EQ(e.location(), "here");
            EXPECT_FALSE(e.message().contains(QLatin1String("GFL")));
        }
    }
    try {
        CheckGflError(4, QStringLiteral("rel/out.tif"), QStringLiteral("w"));
        ADD_FAILURE();
    } catch (const ZException &e) {
        // The relative path is shown as an absolute one, so the user can find the file whatever
        // the working directory was.
        EXPECT_EQ(e.message(), QStringLiteral("the file cannot be written\nFile : \"%1\"")
                                   .arg(QDir::current().absoluteFilePath(QStringLiteral("rel/out.tif"))));
    }
    // The reader's own reason, when it gave one, stands for the code's words.
    try {
        CheckGflError(2, QStringLiteral("/x/c.jpg"), QStringLiteral("r"), QStringLiteral("truncated JPEG"));
        ADD_FAILURE();
    } catch (const ZImageFileError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("truncated JPEG\nFile : \"/x/c.jpg\""));
        EXPECT_EQ(e.reason(), QStringLiteral("truncated JPEG"));
    }
}

TEST(ZImageBitmap, ImportSettingsAndLoadParams)
{
    const ImageImportSettings s;
    EXPECT_EQ(s.previewSize, QSize(128, 128));
    EXPECT_EQ(s.exifMode, 0);
    EXPECT_EQ(s.exifDefaultFocal35mm, 50.0f);
    EXPECT_TRUE(s.rawUseCameraBalance);
    EXPECT_FALSE(s.rawUseAutomaticBalance);
    EXPECT_EQ(s.rawGamma, 2.2f);
    EXPECT_EQ(s.rawBrightness, 2.5f);
    EXPECT_EQ(s.excludedExtensions, QStringList{QStringLiteral(".THM")});

    ImageImportSettings live;
    live.rawGamma = 1.8f;
    // The active settings are shared by the whole process. The former ones are put back before the
    // checks, so a failing check cannot leave the gamma of 1.8 behind for other tests.
    ImageImportSettings *before = ZImageSettings();
    ZImageSetSettings(&live);
    GFL_LOAD_PARAMS p, d;
    ZImageGetLoadParams(&p);
    gflGetDefaultLoadParams(&d);
    ZImageSetSettings(before);
    EXPECT_EQ(p.CameraRawGamma, 1.8f);
    // The brightness was not changed in live, so its default of 2.5 comes through. The fields
    // compared with d below must stay as the library sets them, since the settings only replace
    // the camera raw values checked here.
    EXPECT_EQ(p.CameraRawBrightness, 2.5f);
    EXPECT_EQ(p.Flags, d.Flags);
    EXPECT_EQ(p.FormatIndex, d.FormatIndex);
    EXPECT_EQ(p.LinePadding, d.LinePadding);
}

// A scratch TIFF reads back unchanged at every depth and type.
TEST(ZImageBitmap, CacheFileRoundTrip)
{
    QTemporaryDir dir;
    const struct
    {
        uint16_t type;
        int bits;
    } formats[] = {{GFL_GREY, 8},  {GFL_RGB, 8},   {GFL_RGBA, 8}, {GFL_RGB, 16},
                   {GFL_RGBA, 16}, {GFL_GREY, 32}, {GFL_RGBA, 32}};
    int n = 0;
    for (auto f : formats) {
        ZImage img(7, 5, f.type, f.bits, true);
        for (int y = 0; y < 5; ++y)
            for (int i = 0; i < 7 * img.BytesPerPixel(); ++i)
                img.PixelAddress(0, y)[i] = uint8_t(y * 31 + i * 7 + (f.bits == 32 ? 0x3c : 0));
        const QString path = dir.filePath(QStringLiteral("c%1.tif").arg(n++));
        img.ID_WriteToCache(path);
        ZImage back;
        back.ID_Read(path, true);
        // These checks stop the test on failure, because the comparison below reads as many bytes
        // per line as img has and would run over a smaller image.
        ASSERT_EQ(back.Type(), f.type);
        ASSERT_EQ(back.BitsPerComponent(), f.bits);
        ASSERT_EQ(back.Width(), 7);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(std::memcmp(back.PixelAddress(0, y), img.PixelAddress(0, y), size_t(7) * img.BytesPerPixel()), 0)
                << f.type << "/" << f.bits << " line " << y;
    }
    ZImage empty;
    EXPECT_THROW(empty.ID_WriteToCache(dir.filePath(QStringLiteral("x.tif"))), ZException);
    ZImage one(1, 1, GFL_GREY, 8);
    EXPECT_THROW(one.ID_WriteToCache(QString()), ZException);

    // A save the library refuses (a colour-mapped bitmap) leaves no file
    // under the name, and an existing file as it was.
    ZImage mapped(2, 2, GFL_COLORS, 8, true);
    const QString fresh = dir.filePath(QStringLiteral("fresh.tif"));
    EXPECT_THROW(mapped.ID_WriteToCache(fresh), ZException);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    // The first pass of the loop above wrote this file, so the refused save meets a complete
    // picture under its name. The bytes are read before and after the attempt and must be equal.
    const QString kept = dir.filePath(QStringLiteral("c0.tif"));
    QFile before(kept);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    EXPECT_THROW(mapped.ID_WriteToCache(kept), ZException);
    QFile after(kept);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

namespace {
struct MapReader : KernelSettingsReader
{
    QHash<QString, QVariant> values;
    bool value(const QString &k, bool d) const override { return values.contains(k) ? values[k].toBool() : d; }
    int value(const QString &k, int d) const override
    {
        bool ok = false;
        const int v = values.value(k).toInt(&ok);
        return ok ? v : d;
    }
    double value(const QString &k, double d) const override
    {
        bool ok = false;
        const double v = values.value(k).toDouble(&ok);
        return ok ? v : d;
    }
    QString value(const QString &k, const QString &d) const override { return values.value(k, d).toString(); }
};
// Keeps the values in the order they were written, duplicates included, so that a test can check
// positions, count and variant types.
struct MapWriter final : KernelSettingsWriter
{
    QList<QPair<QString, QVariant>> written;
    void setValue(const QString &k, const QVariant &v) override { written.append({k, v}); }
};
} // namespace

TEST(ZImageBitmap, ImportSettingsKeys)
{
    ImageImportSettings s;
    MapReader empty;
    // Loading from an empty source leaves the defaults in place, and the save that follows writes
    // those.
    s.LoadSettings(&empty);
    MapWriter w;
    s.SaveSettings(&w);
    // The count has to hold before the entries are indexed below, so a mismatch ends the test
    // here.
    ASSERT_EQ(w.written.size(), 16);
    EXPECT_EQ(w.written.first().first, "image/exifMode");
    EXPECT_EQ(w.written.last().first, "image/rawBlueScaling");
    for (const auto &kv : w.written)
        EXPECT_TRUE(kv.first.startsWith("image/")) << kv.first.toStdString();
    EXPECT_EQ(w.written[13].second.userType(), int(QMetaType::Float)); // rawBrightness as a float
    EXPECT_EQ(w.written[13].second.toFloat(), 2.5f);

    MapReader r;
    // Text that is no number counts as missing, so the gamma stays at 2.2. The value 0.125 is a
    // power of two and survives the way from double to float exactly, which allows an exact
    // comparison.
    r.values["image/rawGamma"] = "not a number";
    r.values["image/exifMode"] = 2;
    r.values["image/rawUseCameraBalance"] = false;
    r.values["image/exifForcedK2"] = 0.125;
    s.LoadSettings(&r);
    EXPECT_EQ(s.rawGamma, 2.2f);
    EXPECT_EQ(s.exifMode, 2);
    EXPECT_FALSE(s.rawUseCameraBalance);
    EXPECT_EQ(s.exifForcedK2, 0.125f);
    EXPECT_EQ(s.previewSize, QSize(128, 128));
}

// Every refused call of the bitmap itself, with its message and location.
TEST(ZImageBitmap, FailuresAndTheirLocations)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    ZImage none, grey(3, 2, GFL_GREY, 8, true), full(3, 2, GFL_GREY, 32, true);
    RowImage raster;
    // The width of 4 does not match the image. The row pointers are null, so the refusal has to
    // come before any row is written.
    raster.width = 4; // the image is 3 wide
    raster.height = 2;
    float *rows[2] = {nullptr, nullptr};
    raster.rows = rows;
    float lo = 0, hi = 0;
    const struct
    {
        const char *name;
        std::function<void()> call;
        const char *message;
        // Each location names a source and a number and is compared exactly, so a check that gets
        // another number needs its entry here changed too.
        QString location;
    } cases[] = {
        {"type in no group",
         [&] {
             ZImage x;
             x.Create(2, 2, 8, 8);
         },
         "Invalid Parameter", ZLOC("ZImage", 256)},
        {"width 0",
         [&] {
             ZImage x;
             x.Create(0, 5, GFL_RGB, 8);
         },
         "Invalid Parameter", ZLOC("ZImage", 257)},
        {"clear empty", [&] { none.Clear(); }, "Invalid Bitmap", ZLOC("ZImage.h", 146)},
        {"read into full", [&] { grey.ID_Read(missing, false); }, "Invalid Bitmap", ZLOC("ZImage", 637)},
        {"read empty path",
         [&] {
             ZImage x;
             x.ID_Read(QString(), false);
         },
         "Invalid Parameter", ZLOC("ZImage", 638)},
        {"write empty", [&] { none.ID_WriteToCache(missing); }, "Invalid Bitmap", ZLOC("ZImage", 807)},
        {"write empty path", [&] { grey.ID_WriteToCache(QString()); }, "Invalid Parameter", ZLOC("ZImage", 808)},
        {"resize empty",
         [&] {
             ZImage x;
             x.Resize(2, 2);
         },
         "", ZLOC("ZImage", 838)},
        {"resize from empty",
         [&] {
             ZImage x;
             none.ResizeTo(x, 2, 2);
         },
         "", ZLOC("ZImage", 943)},
        {"read resized into full", [&] { grey.ID_ReadResized(missing, false, 2, 2); }, "Invalid Bitmap",
         ZLOC("ZImage", 682)},
        {"read resized empty path",
         [&] {
             ZImage x;
             x.ID_ReadResized(QString(), false, 2, 2);
         },
         "Invalid Parameter", ZLOC("ZImage", 683)},
        {"grey of empty", [&] { none.GetGrey(raster); }, "Invalid Bitmap", ZLOC("ZImage", 1039)},
        {"grey raster size", [&] { grey.GetGrey(raster); }, "Invalid Parameter", ZLOC("ZImage", 1040)},
        {"normalise empty",
         [&] {
             ZImage x;
             x.NormalizeFloat(2);
         },
         "Invalid Bitmap", ZLOC("ZImage", 1537)},
        {"normalise 8 bits", [&] { grey.NormalizeFloat(2); }, "Invalid Bitmap", ZLOC("ZImage", 1538)},
        {"min max of empty", [&] { none.GetMinMax(lo, hi, true); }, "Invalid Bitmap", ZLOC("ZImage", 1547)},
        {"min max of 8 bits", [&] { grey.GetMinMax(lo, hi, true); }, "Invalid Bitmap", ZLOC("ZImage", 1548)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VoxTest::failureText(c.call), QString::fromLatin1(c.message) + QLatin1Char(' ') + c.location)
            << c.name;
    // A grey image with 32-bit components is accepted, which shows that the two refusals above
    // depend on emptiness and depth and not on the other arguments.
    EXPECT_NO_THROW(full.GetMinMax(lo, hi, true));
}
