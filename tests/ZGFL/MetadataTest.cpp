// Metadata reading: the EXIF text list formats, the raw list, LensID and the
// blocks, on real photographs and on EXIF written here with Exiv2.
#include "ZGFL/ZGFL_Metadata.h"
#include "common/TestData.h"

#include <gtest/gtest.h>

#include "ZGFL/ZGFL_MetadataExiv.h"

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>

namespace {

// Reads a file's whole EXIF text list once, in the constructor, and keeps copies of the strings,
// so the tests need neither the library's list nor the file afterwards. When nothing can be loaded
// both maps stay empty.
struct TextList
{
    std::map<std::pair<uint32_t, uint32_t>, std::string> values; // (flag, tag) -> value
    std::map<std::string, std::string> byName;
    explicit TextList(const std::string &path)
    {
        GFL_EXIF_DATA *d = gflLoadEXIFUTF8(path.c_str(), 1);
        if (!d)
            return;
        for (uint32_t i = 0; i < d->NumberOfItems; ++i) {
            const GFL_EXIF_ENTRY &e = d->ItemsList[i];
            // The flag is part of the key because tag numbers repeat between directories: GPS tags
            // start from small numbers again. A second entry with the same flag and tag replaces
            // the first.
            values[{e.Flag, e.Tag}] = e.Value;
            byName[e.Name] = e.Value;
        }
        // The values were copied into std::string above, so the list can go here.
        gflFreeEXIF(d);
    }
    std::string at(uint32_t flag, uint32_t tag) const
    {
        auto it = values.find({flag, tag});
        // A missing entry gives a marker text instead of throwing, so a failed comparison shows
        // which value was not there and the checks after it still run. byName.at() does throw,
        // hence the count() checks before some of its uses.
        return it == values.end() ? std::string("<absent>") : it->second;
    }
};

std::string fixture(const char *relative) { return VoxTest::fixture(QString::fromLatin1(relative)).toStdString(); }

// A plain JPEG of our own whose EXIF is `exif`.
std::string jpegWithExif(const QTemporaryDir &dir, const Exiv2::ExifData &exif, const char *name = "synthetic.jpg")
{
    const QString target = dir.filePath(QString::fromLatin1(name));
    QFile::remove(target);
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros need a function that returns
    // void.
    EXPECT_TRUE(VoxTest::writeCarrierJpeg(target));
    auto img = Exiv2::ImageFactory::open(target.toStdString());
    img->readMetadata();
    // Drops whatever metadata the carrier picture has, so that the written file holds the given
    // EXIF and nothing left over from the carrier.
    img->clearMetadata();
    img->setExifData(exif);
    img->writeMetadata();
    return target.toStdString();
}

} // namespace

TEST(MetadataLocaleTest, TextListOfNikonJpeg)
{
    const TextList t(fixture("data/arches/JDW_0302.jpg"));
    EXPECT_EQ(t.at(GFL_EXIF_MAIN_IFD, 271), "NIKON CORPORATION");
    EXPECT_EQ(t.at(GFL_EXIF_MAIN_IFD, 272), "NIKON D7000");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 33434), "1/500");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 33437), "18");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 37386), "18 mm");
    // The focal length as on 35 mm film, a tag of its own beside the real 18 mm: 18 x 1.5 = 27.
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 41989), "27 mm");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 36867), "2014:08:22 14:33:47");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 34855), "500");
    EXPECT_EQ(t.byName.at("Make"), "NIKON CORPORATION");
}

TEST(MetadataLocaleTest, GpsAndDirectionOfIphoneJpeg)
{
    const TextList t(fixture("data/leuven/leuvenA.jpg"));
    EXPECT_EQ(t.at(GFL_EXIF_MAIN_IFD, 272), "iPhone 6");
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 1), "North");
    // C2 B0 is the degree sign in UTF-8. The space after it also ends the hex escape, which would
    // otherwise take in following hex digits.
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 2), "50\xC2\xB0 52' 17.5\"");
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 3), "East");
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 4), "4\xC2\xB0 41' 49.14\"");
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 17), "8.952392578");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 33434), "1/1799");
    EXPECT_EQ(t.at(GFL_EXIF_MAIN_IFD, 274), "Top-left (1)");
}

TEST(MetadataLocaleTest, SyntheticValueFormats)
{
    QTemporaryDir dir;
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Test Maker";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    // An APEX value, the negative power of two of the time in seconds: 8 stands for 2^-8, expected
    // below as "1/256".
    exif["Exif.Photo.ShutterSpeedValue"] = Exiv2::Rational(8, 1);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(245, 10);
    exif["Exif.Photo.FocalPlaneResolutionUnit"] = uint16_t(3);
    exif["Exif.Photo.FocalPlaneXResolution"] = Exiv2::URational(5000, 1);
    // One second or longer: the text is a plain "2", not a fraction as with 1/500.
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(2, 1);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
    Exiv2::URationalValue lat;
    // Three rationals, for degrees, minutes and seconds; 245/10 is the 24.5 seconds expected
    // below.
    lat.read("48/1 51/1 245/10");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &lat);
    Exiv2::URationalValue lon;
    lon.read("2155/100 0/1 0/1"); // fractional degrees fold into minutes and seconds
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &lon);
    const TextList t(jpegWithExif(dir, exif));
    EXPECT_EQ(t.at(GFL_EXIF_MAIN_IFD, 274), "Right-top (6)");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 37377), "1/256");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 33437), "2.8");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 37386), "24.5 mm");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 41488), "cm");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 41486), "5000");
    EXPECT_EQ(t.at(GFL_EXIF_EXIF_IFD, 33434), "2");
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 1), "South");
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 2), "48\xC2\xB0 51' 24.5\"");
    // 2155/100 is 21.55 degrees, and the 0.55 left over times 60 gives 33 minutes and no seconds.
    EXPECT_EQ(t.at(GFL_EXIF_GPS_IFD, 4), "21\xC2\xB0 33' 0\"");
}

TEST(MetadataLocaleTest, RawListAndPositionRationals)
{
    GFL_EXIF_DATAEX *raw = gflLoadEXIF2UTF8(fixture("data/arches/JDW_0302.jpg").c_str(), 1);
    ASSERT_NE(raw, nullptr);
    const GFL_EXIF_ENTRYEX *make = gflFindEXIF2Entry(raw, GFL_EXIF_MAIN_IFD, 271);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->Format, 2);
    // An ASCII value (format 2) counts its closing NUL: 17 characters and one more make 18. The
    // length is passed to both strings because a plain C string would stop before the NUL and hide
    // a difference there.
    EXPECT_EQ(std::string(make->Data, size_t(make->DataLength)), std::string("NIKON CORPORATION\0", 18));
    const GFL_EXIF_ENTRYEX *focal = gflFindEXIF2Entry(raw, GFL_EXIF_EXIF_IFD, 37386);
    ASSERT_NE(focal, nullptr);
    EXPECT_EQ(focal->Format, 5);
    // Format 5 is an unsigned rational, a numerator and a denominator of four bytes each.
    EXPECT_EQ(focal->DataLength, 8);
    // Sub-IFD pointers are left to the writers.
    EXPECT_EQ(gflFindEXIF2Entry(raw, GFL_EXIF_MAIN_IFD, 0x8769), nullptr);

    gflBitmapSetEXIFValueRational2(raw, GFL_EXIF_MAIN_IFD, 286, 1234, 1);
    gflBitmapSetEXIFValueRational2(raw, GFL_EXIF_MAIN_IFD, 286, 77, 1); // replaces, not appends
    int count = 0;
    // Walks the linked list itself, since gflFindEXIF2Entry returns a single entry and could not
    // show a duplicate.
    for (const GFL_EXIF_ENTRYEX *e = raw->Root; e; e = e->Next)
        count += (e->Ifd == GFL_EXIF_MAIN_IFD && e->Tag == 286);
    EXPECT_EQ(count, 1);
    const GFL_EXIF_ENTRYEX *x = gflFindEXIF2Entry(raw, GFL_EXIF_MAIN_IFD, 286);
    ASSERT_NE(x, nullptr);
    const auto *b = reinterpret_cast<const unsigned char *>(x->Data);
    const unsigned char littleEndian[8] = {77, 0, 0, 0, 1, 0, 0, 0};
    const unsigned char bigEndian[8] = {0, 0, 0, 77, 0, 0, 0, 1};
    // The data is kept in the byte order of the list it belongs to, so the expected bytes of 77/1
    // depend on UseMsbf.
    EXPECT_EQ(0, memcmp(b, raw->UseMsbf ? bigEndian : littleEndian, 8));
    gflFreeEXIF2(raw);
}

TEST(MetadataLocaleTest, CameraRawFilesAndCanonLensId)
{
    const TextList cr2(VoxTest::canonCr2().toStdString());
    EXPECT_EQ(cr2.at(GFL_EXIF_MAIN_IFD, 272), "Canon EOS 30D");
    EXPECT_EQ(cr2.at(GFL_EXIF_EXIF_IFD, 37386), "22 mm");
    EXPECT_EQ(cr2.byName.count("LensID"), 1u);
    // Shortest focal length, longest focal length and lens type, in that order.
    EXPECT_EQ(cr2.byName.at("LensID"), "18 55 65535");
}

TEST(MetadataLocaleTest, DngCameraMaker)
{
    VOX_SHARED_OR_SKIP(dngPath, "raw-dng/colorchart.dng");
    const TextList dng(dngPath.toStdString());
    // Checks only that there is a maker at all, by comparing with the marker that at() returns for
    // a missing entry.
    EXPECT_NE(dng.at(GFL_EXIF_MAIN_IFD, 271), "<absent>");
}

TEST(MetadataLocaleTest, MissingAndBrokenFilesGiveNoBlocks)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.jpg"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The segment length 0x0010 is right: two length bytes, six of "Exif" and its NULs, eight of
    // TIFF header. What is broken is the header's directory offset, 255, far past the end. The
    // literal is split after \x10 because the E of "Exif" is a hex digit and would join the
    // escape.
    static const char junkBytes[] = "\xFF\xD8\xFF\xE1\x00\x10"
                                    "Exif\0\0MM\0*\0\0\0\xFF";
    // Leaves out the NUL that the compiler adds to the literal.
    f.write(junkBytes, sizeof junkBytes - 1);
    // Closing flushes the bytes to disk before the loaders open the file by its path.
    f.close();
    // A damaged file, one that does not exist and a name in URL form must all give the same empty
    // answers.
    for (const std::string &p : {junk.toStdString(), dir.filePath(QStringLiteral("none.jpg")).toStdString(),
                                 std::string("http://localhost/x.jpg")}) {
        EXPECT_EQ(gflHasEXIFUTF8(p.c_str()), 0) << p;
        EXPECT_EQ(gflLoadEXIFUTF8(p.c_str(), 1), nullptr) << p;
        EXPECT_EQ(gflLoadEXIF2UTF8(p.c_str(), 1), nullptr) << p;
        EXPECT_EQ(gflLoadICCProfileUTF8(p.c_str()), nullptr) << p;
        EXPECT_EQ(gflLoadIPTCUTF8(p.c_str()), nullptr) << p;
    }
    EXPECT_EQ(gflLoadXMPUTF8(nullptr), nullptr);
}

TEST(MetadataLocaleTest, IptcXmpAndIccBlocks)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("blocks.jpg"));
    ASSERT_TRUE(VoxTest::writeCarrierJpeg(target));
    {
        auto img = Exiv2::ImageFactory::open(target.toStdString());
        img->readMetadata();
        img->iptcData()["Iptc.Application2.Caption"] = "A caption";
        img->xmpData()["Xmp.dc.title"] = "A title";
        Exiv2::DataBuf icc(200);
        std::memset(icc.pData_, 0, 200);
        icc.pData_[0] = 0;
        icc.pData_[3] = 200; // profile size, big-endian
        std::memcpy(icc.pData_ + 36, "acsp", 4);
        // false skips Exiv2's own check of the profile, which here is only a size, a signature and
        // zeros.
        img->setIccProfile(icc, false);
        img->writeMetadata();
    }
    const std::string p = target.toStdString();
    EXPECT_EQ(gflHasIPTCUTF8(p.c_str()), 1);
    GFL_IPTC_DATA *iptc = gflLoadIPTCUTF8(p.c_str());
    ASSERT_NE(iptc, nullptr);
    bool caption = false;
    // An IPTC id is the record times 256 plus the dataset, so the caption, 2:120, is 632. The loop
    // gathers with |= so the item may stand anywhere in the list.
    for (uint32_t i = 0; i < iptc->NumberOfItems; ++i)
        caption |= iptc->ItemsList[i].Id == 2 * 256 + 120 && std::string(iptc->ItemsList[i].Value) == "A caption";
    EXPECT_TRUE(caption);
    gflFreeIPTC(iptc);
    GFL_XMP_DATA *xmp = gflLoadXMPUTF8(p.c_str());
    ASSERT_NE(xmp, nullptr);
    // The title is searched for because the packet wraps it in XML, and the string is built with
    // Length so as not to rely on a closing NUL.
    EXPECT_NE(std::string(reinterpret_cast<char *>(xmp->Data), xmp->Length).find("A title"), std::string::npos);
    gflFreeXMP(xmp);
    EXPECT_EQ(gflHasICCProfileUTF8(p.c_str()), 1);
    GFL_ICC_DATA *icc = gflLoadICCProfileUTF8(p.c_str());
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(icc->Length, 200u);
    EXPECT_EQ(0, memcmp(icc->Data + 36, "acsp", 4));
    gflFreeICCProfile(icc);
}

TEST(MetadataLocaleTest, MakerNoteLensIds)
{
    QTemporaryDir dir;
    {
        Exiv2::ExifData exif;
        // Exiv2 goes by the Make to decode a maker note when it reads the file back, so the lens
        // tags depend on this entry.
        exif["Exif.Image.Make"] = "NIKON CORPORATION";
        exif["Exif.Image.Model"] = "NIKON D7000";
        Exiv2::URationalValue lens;
        // Two focal lengths, then two f-numbers. LensID puts the id from the lens data between the
        // pairs: 4.5 4.5, 254, 2.8 2.8.
        lens.read("45/10 45/10 28/10 28/10");
        exif.add(Exiv2::ExifKey("Exif.Nikon3.Lens"), &lens);
        // Lens data version 0100: id 254, f-stops, focal and aperture codes, MCU.
        Exiv2::DataValue data(Exiv2::undefined);
        const Exiv2::byte bytes[] = {'0', '1', '0', '0', 0, 0, 254, 0x48, 0x08, 0x08, 0x24, 0x24, 0x02};
        data.read(bytes, sizeof bytes);
        exif.add(Exiv2::ExifKey("Exif.Nikon3.LensData"), &data);
        const TextList t(jpegWithExif(dir, exif, "nikon.jpg"));
        ASSERT_EQ(t.byName.count("LensID"), 1u);
        EXPECT_EQ(t.byName.at("LensID"), "4.5 4.5 254 2.8 2.8");
        // The same text is also reached by number, as tag 0 under the maker note flag.
        EXPECT_EQ(t.at(GFL_EXIF_MAKERNOTE_IFD, 0), "4.5 4.5 254 2.8 2.8");
    }
    {
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS 30D";
        exif["Exif.CanonCs.LensType"] = uint16_t(235);
        Exiv2::UShortValue lens;
        // Canon stores the longest focal length first, then the shortest, then the units per
        // millimetre. LensID turns the first two round and adds the lens type: "10 22 235".
        lens.read("22 10 1");
        exif.add(Exiv2::ExifKey("Exif.CanonCs.Lens"), &lens);
        const TextList t(jpegWithExif(dir, exif, "canon.jpg"));
        ASSERT_EQ(t.byName.count("LensID"), 1u);
        EXPECT_EQ(t.byName.at("LensID"), "10 22 235");
    }
}
