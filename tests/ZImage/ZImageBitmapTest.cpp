#include "ZImage/bitmap/ZImage.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/KernelSettings.h"
#include "ZTools/ZException.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

TEST(ZImageBitmap, LayoutAndTypes)
{
    struct { uint16_t type; int bits, width, bytesPerLine, components; } cases[] = {
        {GFL_RGB, 8, 3, 12, 3}, {GFL_GREY, 8, 5, 8, 1}, {GFL_RGBA, 32, 3, 48, 4}, {GFL_GREY, 16, 1, 4, 1}};
    for (auto c : cases) {
        ZImage img(c.width, 2, c.type, c.bits);
        EXPECT_EQ(img.BytesPerLine(), c.bytesPerLine);
        EXPECT_EQ(img.ComponentsPerPixel(), c.components);
        EXPECT_EQ(img.PixelAddress(1, 1) - img.Data(), c.bytesPerLine + img.BytesPerPixel());
    }
    ZImage mapped(2, 2, GFL_COLORS, 8);
    ASSERT_NE(mapped.bitmap->ColorMap, nullptr);
    EXPECT_EQ(mapped.bitmap->ColorUsed, 256);
    EXPECT_EQ(mapped.bitmap->ColorMap->Red[17], 0);
    ZImage grey(2, 2, GFL_GREY, 8);
    EXPECT_EQ(grey.bitmap->ColorUsed, 256);
    EXPECT_EQ(grey.bitmap->ColorMap, nullptr);

    ZImage bad;
    try {
        bad.Create(2, 2, 8, 8);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), "Invalid Parameter");
        EXPECT_EQ(e.location(), ZLOC("ZImage", 1));
    }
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
    img.Create(4, 4, GFL_GREY, 8, false);
    EXPECT_EQ(img.Data(), before);
    EXPECT_EQ(img.Data()[5], 42);
    img.Create(4, 4, GFL_GREY, 8, true);
    EXPECT_EQ(img.Data()[5], 0);

    std::vector<uint8_t> lent(4 * 10, 7);
    img.Create(4, 4, GFL_GREY, 8, false, lent.data(), 10);
    EXPECT_FALSE(img.ownsPixels);
    EXPECT_EQ(img.Data(), lent.data());
    EXPECT_EQ(img.BytesPerLine(), 10);
    EXPECT_EQ(img.bitmap->LinePadding, 2);
    img.Create(4, 4, GFL_GREY, 8, false);  // same format, no memory: keeps wrapping
    EXPECT_EQ(img.Data(), lent.data());

    ZImage copy(img);
    EXPECT_TRUE(copy.ownsPixels);
    EXPECT_NE(copy.Data(), lent.data());
    EXPECT_EQ(copy.BytesPerLine(), 10);
    EXPECT_EQ(copy.Data()[13], 7);

    img.Free();
    EXPECT_TRUE(img.ownsPixels);
    EXPECT_EQ(lent[13], 7);  // lent memory left readable and unchanged

    copy.Copy(ZImage());
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_THROW(copy.Clear(), ZException);
}

TEST(ZImageBitmap, ReadChecksAndLibraryErrors)
{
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
    f.close();
    try {
        empty.ID_Read(junk, false);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error GFL : \"GFL_ERROR_UNKNOWN_FORMAT\"\nFile : \"%1\"").arg(junk));
        EXPECT_EQ(e.location(), "ZImage::ID_Read");
    }
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(ZImageBitmap, CheckGflErrorMessages)
{
    EXPECT_NO_THROW(CheckGflError(0, QStringLiteral("x"), QStringLiteral("here")));
    struct { int code; const char *name; } cases[] = {{1, "GFL_ERROR_FILE_OPEN"}, {5, "GFL_ERROR_NO_MEMORY"},
        {10, "GFL_ERROR_BAD_FORMAT_INDEX"}, {50, "GFL_ERROR_BAD_PARAMETERS"}, {8, "GFL_UNKNOWN_ERROR"},
        {9, "GFL_UNKNOWN_ERROR"}, {255, "GFL_UNKNOWN_ERROR"}};
    for (auto c : cases) {
        try {
            CheckGflError(c.code, QString(), QStringLiteral("here"));
            ADD_FAILURE();
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Error GFL : \"%1\"").arg(QLatin1String(c.name)));
            EXPECT_EQ(e.location(), "here");
        }
    }
    try {
        CheckGflError(4, QStringLiteral("rel/out.tif"), QStringLiteral("w"));
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error GFL : \"GFL_ERROR_FILE_WRITE\"\nFile : \"%1\"")
                                   .arg(QDir::current().absoluteFilePath(QStringLiteral("rel/out.tif"))));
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
    ZImageSetSettings(&live);
    GFL_LOAD_PARAMS p, d;
    ZImageGetLoadParams(&p);
    gflGetDefaultLoadParams(&d);
    ZImageSetSettings(nullptr);
    EXPECT_EQ(p.CameraRawGamma, 1.8f);
    EXPECT_EQ(p.CameraRawBrightness, 2.5f);
    EXPECT_EQ(p.Flags, d.Flags);
    EXPECT_EQ(p.FormatIndex, d.FormatIndex);
    EXPECT_EQ(p.LinePadding, d.LinePadding);
}

// A scratch TIFF reads back unchanged at every depth and type.
TEST(ZImageBitmap, CacheFileRoundTrip)
{
    QTemporaryDir dir;
    const struct { uint16_t type; int bits; } formats[] = {{GFL_GREY, 8}, {GFL_RGB, 8}, {GFL_RGBA, 8},
        {GFL_RGB, 16}, {GFL_RGBA, 16}, {GFL_GREY, 32}, {GFL_RGBA, 32}};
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
    s.LoadSettings(&empty);
    MapWriter w;
    s.SaveSettings(&w);
    ASSERT_EQ(w.written.size(), 16);
    EXPECT_EQ(w.written.first().first, "image/exifMode");
    EXPECT_EQ(w.written.last().first, "image/rawBlueScaling");
    for (const auto &kv : w.written)
        EXPECT_TRUE(kv.first.startsWith("image/")) << kv.first.toStdString();
    EXPECT_EQ(w.written[13].second.userType(), int(QMetaType::Float));  // rawBrightness as a float
    EXPECT_EQ(w.written[13].second.toFloat(), 2.5f);

    MapReader r;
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
