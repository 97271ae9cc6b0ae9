// The EXIF tags of a picture carried into saved TIFFs, JPEGs and PNGs keep
// the types of the EXIF standard (Exiv2's tag tables tell them), whatever
// the writing library's own tables say; a JPEG's first directory states its
// resolution; a TIFF's IPTC block is the LONG array the standard wants.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataExiv.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "common/TestData.h"
#include "common/ToolRun.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>
#include <string>

namespace {

// Tags whose value is not the picture's own: directory pointers and the maker
// note, which the writers do not carry.
bool carried(uint16_t tag) { return tag != 0xA005 && tag != 0x927C; }

// The file type of the standard type: a comment is stored as UNDEFINED.
Exiv2::TypeId stored(Exiv2::TypeId type) { return type == Exiv2::comment ? Exiv2::undefined : type; }

// One value of the tag's standard type and count (1 when the count is free).
Exiv2::Value::AutoPtr valueFor(const Exiv2::TagInfo &t)
{
    const long count = t.count_ > 0 ? t.count_ : 1;
    std::string text;
    switch (t.typeId_) {
    case Exiv2::asciiString: text = std::string(size_t(std::max<long>(count - 1, 1)), '1'); break;
    case Exiv2::comment: text = "charset=Ascii 1"; break;
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
        for (long i = 0; i < count; ++i)
            text += i ? " 2/1" : "2/1";
        break;
    default:
        for (long i = 0; i < count; ++i)
            text += i ? " 2" : "2";
        break;
    }
    Exiv2::Value::AutoPtr v = Exiv2::Value::create(t.typeId_);
    v->read(text);
    return v;
}

// Every carried tag of the EXIF and GPS directories, in its standard type.
Exiv2::ExifData everyTag()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    for (const char *group : {"Photo", "GPSInfo"})
        for (const Exiv2::TagInfo *t = Exiv2::ExifTags::tagList(group); t->tag_ != 0xFFFF; ++t)
            if (carried(t->tag_))
                exif.add(Exiv2::ExifKey(t->tag_, group), valueFor(*t).get());
    return exif;
}

} // namespace

TEST(SaveExifTypes, EveryTagKeepsItsStandardType)
{
    ZGFLExiv::initExiv2();
    QTemporaryDir dir;
    // A source picture with every tag, read the way pictures are read.
    const QString source = dir.filePath(QStringLiteral("source.jpg"));
    ASSERT_TRUE(VoxTest::writeCarrierJpeg(source));
    {
        auto img = Exiv2::ImageFactory::open(source.toStdString());
        img->readMetadata();
        img->setExifData(everyTag());
        img->writeMetadata();
    }
    GFL_EXIF_DATAEX *list = gflLoadEXIF2UTF8(source.toUtf8().constData(), 1);
    ASSERT_NE(list, nullptr);
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, 8, 4, 8, 4);
    ASSERT_NE(b, nullptr);
    b->Xdpi = 240;
    b->Ydpi = 180;
    gflBitmapSetEXIF2(b, list);
    gflFreeEXIF2(list);

    for (const char *format : {"tiff", "jpeg", "png"}) {
        SCOPED_TRACE(format);
        GFL_SAVE_PARAMS p;
        gflGetDefaultSaveParams(&p);
        p.FormatIndex = gflGetFormatIndexByName(format);
        p.Flags |= GFL_SAVE_ICC_PROFILE;
        const std::string path = dir.filePath(QStringLiteral("out.") + QLatin1String(format)).toStdString();
        ASSERT_EQ(gflSaveBitmapUTF8(path.c_str(), b, &p), GFL_NO_ERROR);

        auto img = Exiv2::ImageFactory::open(path);
        img->readMetadata();
        const Exiv2::ExifData &exif = img->exifData();
        std::set<std::string> wrong, missing;
        for (const char *group : {"Photo", "GPSInfo"}) {
            for (const Exiv2::TagInfo *t = Exiv2::ExifTags::tagList(group); t->tag_ != 0xFFFF; ++t) {
                if (!carried(t->tag_))
                    continue;
                const auto it = exif.findKey(Exiv2::ExifKey(t->tag_, group));
                if (it == exif.end())
                    missing.insert(t->name_);
                else if (it->typeId() != stored(t->typeId_))
                    wrong.insert(std::string(t->name_) + " " + Exiv2::TypeInfo::typeName(it->typeId()));
            }
        }
        EXPECT_EQ(wrong, std::set<std::string>());
        EXPECT_EQ(missing, std::set<std::string>());
        if (std::string(format) == "jpeg") {
            const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
            const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
            const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
            ASSERT_TRUE(x != exif.end() && y != exif.end() && unit != exif.end());
            EXPECT_EQ(x->toString(), "240/1");
            EXPECT_EQ(y->toString(), "180/1");
            EXPECT_EQ(unit->toLong(), 2); // inches
        }
    }
    gflFreeBitmap(b);
}

TEST(SaveExifTypes, IptcOfEveryTiffPageIsALongArray)
{
    const QString tiffdump = VoxTest::tool(QStringLiteral("tiffdump"));
    if (tiffdump.isEmpty())
        VOX_MISSING_TOOL("tiffdump not installed (Debian libtiff-tools)");
    // Six bytes of IPTC (one record) padded to two longs, on a single page
    // and on each page of a layered file (BigTIFF, directories chained).
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, 8, 4, 8, 4);
    ASSERT_NE(b, nullptr);
    char name[] = "Keywords", value[] = "x";
    GFL_IPTC_ENTRY entry{0x0219, name, value};
    GFL_IPTC_DATA iptc{1, &entry};
    gflBitmapSetIPTC(b, &iptc);
    ASSERT_EQ(b->MetaData->IptcLength, 6u);
    GFL_SAVE_PARAMS p;
    gflGetDefaultSaveParams(&p);
    p.FormatIndex = gflGetFormatIndexByName("tiff");
    p.Flags |= GFL_SAVE_ICC_PROFILE;
    QTemporaryDir dir;
    const QByteArray single = dir.filePath(QStringLiteral("single.tif")).toUtf8();
    ASSERT_EQ(gflSaveBitmapUTF8(single.constData(), b, &p), GFL_NO_ERROR);
    const QByteArray layered = dir.filePath(QStringLiteral("layered.tif")).toUtf8();
    GFL_FILE_HANDLE h = nullptr;
    ASSERT_EQ(gflFileCreateUTF8(&h, layered.constData(), 3, &p), GFL_NO_ERROR);
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(gflFileAddPicture(h, b), GFL_NO_ERROR);
    gflFileClose(h);
    gflFreeBitmap(b);

    const struct
    {
        const QByteArray &path;
        int pages;
    } cases[] = {{single, 1}, {layered, 3}};
    for (const auto &c : cases) {
        const QString dump = VoxTest::run(tiffdump, {QString::fromUtf8(c.path)});
        EXPECT_EQ(dump.count(QStringLiteral("33723 (0x83bb) LONG (4) 2<")), c.pages) << qPrintable(dump);
    }
}
