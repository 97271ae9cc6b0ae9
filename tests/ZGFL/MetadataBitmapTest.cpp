// Metadata of decoded bitmaps: the same lists as from the file, a JPEG's
// blocks from its decoder's own pass, and broken blocks refused without a
// crash.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataBitmap.h"
#include "ZGFL/ZGFL_MetadataExiv.h"
#include "common/TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns an EXIF list into a map keyed by flag and tag, so two lists compare equal whatever their
// order; of two items with the same key the later one wins. It takes over the list and frees it
// after copying the values into strings, which lets callers pass a getter's result straight in but
// not use that list again. A null list gives an empty map.
std::map<std::pair<uint32_t, uint32_t>, std::string> entries(GFL_EXIF_DATA *d)
{
    std::map<std::pair<uint32_t, uint32_t>, std::string> m;
    for (uint32_t i = 0; d && i < d->NumberOfItems; ++i)
        m[{d->ItemsList[i].Flag, d->ItemsList[i].Tag}] = d->ItemsList[i].Value;
    gflFreeEXIF(d);
    return m;
}

// Keeps order and repeated ids, unlike entries(), because an IPTC id such as the keywords may
// occur more than once. The list is freed here too, and null gives an empty vector.
std::vector<std::pair<uint32_t, std::string>> iptcItems(GFL_IPTC_DATA *d)
{
    std::vector<std::pair<uint32_t, std::string>> items;
    for (uint32_t i = 0; d && i < d->NumberOfItems; ++i)
        items.emplace_back(d->ItemsList[i].Id, d->ItemsList[i].Value);
    gflFreeIPTC(d);
    return items;
}

// The flags are added to the library's defaults rather than replacing them.
GFL_LOAD_PARAMS params(uint32_t flags)
{
    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    p.Flags |= flags;
    return p;
}

// Owns one bitmap and frees it at scope end, also when a failed ASSERT leaves the test early. A
// copy would free the same bitmap twice, so containers of it must not copy elements.
struct Bitmap
{
    GFL_BITMAP *b = nullptr;
    ~Bitmap() { gflFreeBitmap(b); }
};

// Counts by walking the Next chain to its end, then frees the whole list; null counts as 0.
int rawCount(GFL_EXIF_DATAEX *d)
{
    int n = 0;
    for (const GFL_EXIF_ENTRYEX *e = d ? d->Root : nullptr; e; e = e->Next)
        ++n;
    gflFreeEXIF2(d);
    return n;
}

} // namespace

TEST(MetadataBitmapTest, ThumbnailCarriesTheFileMetadata)
{
    const std::string path = VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg")).toStdString();
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.Flags |= GFL_LOAD_METADATA | GFL_LOAD_EMBEDDED_THUMBNAIL;
    GFL_BITMAP *bitmap = nullptr;
    GFL_FILE_INFORMATION info{};
    ASSERT_EQ(gflLoadThumbnailUTF8(path.c_str(), 128, 128, &bitmap, &params, &info), GFL_NO_ERROR);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(gflBitmapHasEXIF(bitmap), 1);
    const auto fromBitmap = entries(gflBitmapGetEXIF(bitmap, 1));
    const auto fromFile = entries(gflLoadEXIFUTF8(path.c_str(), 1));
    // Two failed reads would both give empty maps and compare equal, so the list must first be
    // shown to hold something.
    EXPECT_FALSE(fromBitmap.empty());
    EXPECT_EQ(fromBitmap, fromFile);
    // For the raw lists only the number of entries is compared, not their contents.
    EXPECT_EQ(rawCount(gflBitmapGetEXIF2(bitmap)), rawCount(gflLoadEXIF2UTF8(path.c_str(), 1)));
    EXPECT_EQ(gflBitmapHasXMP(bitmap), gflHasXMPUTF8(path.c_str()));
    EXPECT_EQ(gflBitmapHasICCProfile(bitmap), gflHasICCProfileUTF8(path.c_str()));
    gflFreeFileInformation(&info);
    gflFreeBitmap(bitmap);
}

// A JPEG's blocks come from the segments its decoder read: the EXIF, IPTC,
// XMP and ICC blocks hold what Exiv2 reads from the file, by every load that
// asks for them, and the XMP packet is never parsed (Exiv2's XMP toolkit
// parses behind one lock of the process, and registers the namespaces it
// meets: this packet's stays unknown).
TEST(MetadataBitmapTest, JpegBlocksComeFromTheDecodersOwnPass)
{
    ZGFLExiv::initExiv2();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("carrier.jpg"));
    ASSERT_TRUE(VoxTest::writeCarrierJpeg(path, 320, 200));
    // Serves as a probe: Exiv2 knows a prefix for this namespace only once it has parsed the
    // packet, so looking the prefix up tells whether that happened.
    const std::string ns = "http://vistamer.example/reduced-decode-test/1.0/";
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                               "<rdf:Description rdf:about=\"\" xmlns:vrdt=\""
        + ns + "\" vrdt:Shot=\"7\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // A profile as Exiv2 takes it: its size first (big-endian), "acsp" at 36.
    std::string icc(600, '\0');
    // A varying pattern makes a shifted or cut copy of the profile show up in the comparison; the
    // values wrap at 256, so byte 40 holds 280 - 256 = 24.
    for (size_t i = 40; i < icc.size(); ++i)
        icc[i] = char(i * 7);
    // 600 is 0x0258, so bytes 2 and 3 become 0x02 and 0x58 while bytes 0 and 1 stay zero.
    icc[2] = char(600 >> 8);
    icc[3] = char(600 & 0xFF);
    icc.replace(36, 4, "acsp");
    {
        auto file = Exiv2::ImageFactory::open(path.toStdString());
        file->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "NIKON CORPORATION";
        exif["Exif.Photo.FocalLength"] = Exiv2::URational(180, 10);
        exif["Exif.Photo.DateTimeOriginal"] = "2014:08:22 14:33:47";
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Keywords"] = "arches";
        iptc["Iptc.Application2.City"] = "Moab";
        file->setExifData(exif);
        file->setIptcData(iptc);
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte *>(icc.data()), long(icc.size()));
        file->setIccProfile(profile, false);
        file->writeMetadata();
    }
    // The XMP segment by hand, after the start marker: Exiv2 would parse the
    // packet it is given.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // The identifier has 28 characters, and the count of 29 takes in its terminating NUL,
        // which belongs to the segment's signature. Without an explicit length the NUL would be
        // lost.
        const QByteArray body = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + QByteArray::fromStdString(packet);
        QByteArray segment("\xFF\xE1", 2);
        // The length is big-endian and counts its own two bytes but not the marker: a body of 300
        // bytes would give 302, stored as 0x01 0x2E.
        segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
        bytes.insert(2, segment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file closes at the end of this block, which flushes the buffered bytes before the
        // loads below open the path.
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const QByteArray utf8 = path.toUtf8();
    const GFL_LOAD_PARAMS p = params(GFL_LOAD_METADATA);
    const GFL_LOAD_PARAMS thumbnailParams = params(GFL_LOAD_METADATA | GFL_LOAD_EMBEDDED_THUMBNAIL);
    // The three ways to load, run by the same loops. The lambdas hold references to the path and
    // parameters above, which must outlive them. The reduced size is one eighth of the 320 x 200
    // picture on each side.
    const std::vector<std::pair<const char *, std::function<GFL_ERROR(GFL_BITMAP **)>>> loads = {
        {"reduced", [&](GFL_BITMAP **b) { return gflLoadBitmapReducedUTF8(utf8.constData(), 40, 25, b, &p, nullptr); }},
        {"full", [&](GFL_BITMAP **b) { return gflLoadBitmapUTF8(utf8.constData(), b, &p, nullptr); }},
        {"thumbnail",
         [&](GFL_BITMAP **b) { return gflLoadThumbnailUTF8(utf8.constData(), 64, 64, b, &thumbnailParams, nullptr); }},
    };
    // Created at its final size, so no element is ever moved or copied; the bitmaps stay alive for
    // the second loop.
    std::vector<Bitmap> loaded(loads.size());
    for (size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(loads[i].first);
        ASSERT_EQ(loads[i].second(&loaded[i].b), GFL_NO_ERROR);
        const GFL_BITMAP_METADATA *m = loaded[i].b->MetaData;
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->XmpLength, packet.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(m->Xmp), m->XmpLength), packet);
        ASSERT_EQ(m->IccLength, icc.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(m->Icc), m->IccLength), icc);
    }
    // Must come before the file is read through Exiv2 below, since that registers the namespace
    // for the whole process.
    EXPECT_EQ(Exiv2::XmpProperties::prefix(ns), "") << "the XMP packet was parsed";

    // The same blocks as Exiv2's reading of the file (which parses the XMP).
    const auto exifFromFile = entries(gflLoadEXIFUTF8(utf8.constData(), 1));
    const auto iptcFromFile = iptcItems(gflLoadIPTCUTF8(utf8.constData()));
    ASSERT_FALSE(exifFromFile.empty());
    // The keyword and the city written above.
    ASSERT_EQ(iptcFromFile.size(), 2u);
    for (size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(loads[i].first);
        GFL_EXIF_DATA *list = nullptr;
        GFL_EXIF_DATAEX *raw = nullptr;
        // One call fills both lists, and each is freed on its own: the raw one after the lookup,
        // the other by entries().
        gflBitmapGetEXIFLists(loaded[i].b, &list, &raw);
        ASSERT_NE(raw, nullptr);
        EXPECT_NE(gflFindEXIF2Entry(raw, GFL_EXIF_EXIF_IFD, 0x920a), nullptr); // FocalLength
        gflFreeEXIF2(raw);
        EXPECT_EQ(entries(list), exifFromFile);
        EXPECT_EQ(entries(gflBitmapGetEXIF(loaded[i].b, 1)), exifFromFile);
        EXPECT_EQ(iptcItems(gflBitmapGetIPTC(loaded[i].b)), iptcFromFile);
    }
    // The counterpart of the earlier check: once the file itself was read the prefix is known, so
    // the empty answer before really meant that nothing had parsed the packet.
    EXPECT_EQ(Exiv2::XmpProperties::prefix(ns), "vrdt");
}

// Goes from no bitmap, to a bitmap without metadata, to one with unreadable blocks, expecting 0 or
// null where nothing can be read.
TEST(MetadataBitmapTest, MissingAndBrokenBlocks)
{
    EXPECT_EQ(gflBitmapHasEXIF(nullptr), 0);
    EXPECT_EQ(gflBitmapGetEXIF(nullptr, 1), nullptr);
    GFL_BITMAP *bitmap = gflAllocBitmap(GFL_RGB, 4, 4, 8, 4);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(gflBitmapHasEXIF(bitmap), 0);
    EXPECT_EQ(gflBitmapGetICCProfileEx(bitmap), nullptr);
    // Attached by hand; from here the bitmap owns it, and gflFreeBitmap at the end is the only
    // release.
    bitmap->MetaData = gflAllocMetadata();
    ASSERT_NE(bitmap->MetaData, nullptr);
    // A TIFF header whose first directory lies far outside the block, and
    // IPTC bytes that are no data sets.
    const unsigned char exif[] = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0x0F, 1};
    GFL_BITMAP_METADATA *m = bitmap->MetaData;
    ASSERT_TRUE(gflMetadataSetBlock(m->Exif, m->ExifLength, exif, sizeof exif));
    // The count of 5 leaves out the literal's NUL, so the block ends right after the length field
    // FF FF.
    ASSERT_TRUE(gflMetadataSetBlock(m->Iptc, m->IptcLength, "\x1C\x02\x78\xFF\xFF", 5));
    const unsigned char icc[] = {1, 2, 3, 4};
    ASSERT_TRUE(gflMetadataSetBlock(m->Icc, m->IccLength, icc, sizeof icc));
    // Presence is all this reports: the block exists, though both getters below fail to read a
    // list from it.
    EXPECT_EQ(gflBitmapHasEXIF(bitmap), 1);
    EXPECT_EQ(gflBitmapGetEXIF(bitmap, 1), nullptr);
    EXPECT_EQ(gflBitmapGetEXIF2(bitmap), nullptr);
    GFL_IPTC_DATA *iptc = gflBitmapGetIPTC(bitmap);
    gflFreeIPTC(iptc); // whatever Exiv2 makes of it, no crash
    GFL_ICC_DATA *copy = gflBitmapGetICCProfileEx(bitmap);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Length, 4u);
    EXPECT_EQ(0, std::memcmp(copy->Data, icc, 4));
    // The copy needs memory of its own, because it and the bitmap's block are freed separately
    // below.
    EXPECT_NE(copy->Data, m->Icc);
    gflFreeICCProfile(copy);
    gflFreeBitmap(bitmap);
}
