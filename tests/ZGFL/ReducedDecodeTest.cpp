// Decoding at a reduced scale (JPEG DCT scaling, camera RAW half size) and
// the metadata blocks a JPEG's decoder reads in its own pass over the file.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataBitmap.h"
#include "ZGFL/ZGFL_MetadataExiv.h"
#include "common/TestData.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

struct Bitmap
{
    GFL_BITMAP *b = nullptr;
    ~Bitmap() { gflFreeBitmap(b); }
};

GFL_LOAD_PARAMS params(uint32_t flags)
{
    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    p.Flags |= flags;
    return p;
}

std::map<std::pair<uint32_t, uint32_t>, std::string> entries(GFL_EXIF_DATA *d)
{
    std::map<std::pair<uint32_t, uint32_t>, std::string> m;
    for (uint32_t i = 0; d && i < d->NumberOfItems; ++i)
        m[{d->ItemsList[i].Flag, d->ItemsList[i].Tag}] = d->ItemsList[i].Value;
    gflFreeEXIF(d);
    return m;
}

std::vector<std::pair<uint32_t, std::string>> iptcItems(GFL_IPTC_DATA *d)
{
    std::vector<std::pair<uint32_t, std::string>> items;
    for (uint32_t i = 0; d && i < d->NumberOfItems; ++i)
        items.emplace_back(d->ItemsList[i].Id, d->ItemsList[i].Value);
    gflFreeIPTC(d);
    return items;
}

} // namespace

// The smallest scale n/8 whose size reaches the one asked; a camera RAW at
// half size when half size reaches it; anything else, and whatever is asked
// beyond the picture, at full size.
TEST(DecodeReduced, SmallestScaleThatReachesTheAskedSize)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(QImage(VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg"))).save(png, "PNG"));
    const QString arches = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    const QString leuven = VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg"));
    const QString cr2 = VoxTest::canonCr2();
    struct Case
    {
        QString path;
        int minWidth, minHeight;
        int width, height; // decoded
        double scale;      // of the decoded picture to the whole
    } cases[] = {
        {arches, 119, 180, 120, 180, 0.25},  // 2/8 (the preview's own 1/4)
        {arches, 59, 90, 60, 90, 0.125},     // 1/8
        {arches, 200, 100, 239, 360, 0.5},   // the width needs 4/8
        {arches, 477, 720, 477, 720, 1.0},   // full size
        {arches, 1000, 50, 477, 720, 1.0},   // never more than the picture
        {leuven, 187, 140, 188, 141, 0.25},  // 2/8, rounded up
        {leuven, 1, 1, 94, 71, 0.125},       // 1/8 at least
        {png, 100, 100, 751, 563, 1.0},      // other formats at full size
        {cr2, 1761, 1174, 1761, 1174, 0.5},  // half size of 3522 x 2348
        {cr2, 1762, 584, 3522, 2348, 1.0},   // half size is not enough
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at least %2 x %3").arg(c.path).arg(c.minWidth).arg(c.minHeight).toStdString());
        const GFL_LOAD_PARAMS p = params(0);
        Bitmap bm;
        GFL_FILE_INFORMATION info{};
        double scale = 0;
        ASSERT_EQ(gflLoadBitmapReducedUTF8(c.path.toUtf8().constData(), c.minWidth, c.minHeight, &bm.b, &p, &info,
                                           &scale),
                  GFL_NO_ERROR);
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(bm.b->Width, c.width);
        EXPECT_EQ(bm.b->Height, c.height);
        EXPECT_EQ(bm.b->BitsPerComponent, 8);
        // The information describes the whole file.
        GFL_FILE_INFORMATION whole{};
        ASSERT_EQ(gflGetFileInformationExUTF8(c.path.toUtf8().constData(), -1, &whole, 4), GFL_NO_ERROR);
        EXPECT_EQ(info.Width, whole.Width);
        EXPECT_EQ(info.Height, whole.Height);
    }
    const GFL_LOAD_PARAMS deep = params(GFL_LOAD_ORIGINAL_DEPTH);
    Bitmap half;
    ASSERT_EQ(gflLoadBitmapReducedUTF8(cr2.toUtf8().constData(), 100, 100, &half.b, &deep, nullptr), GFL_NO_ERROR);
    EXPECT_EQ(half.b->BitsPerComponent, 16);
    EXPECT_EQ(half.b->Width, 1761);
    Bitmap none;
    EXPECT_EQ(gflLoadBitmapReducedUTF8(arches.toUtf8().constData(), 0, 10, &none.b, &deep, nullptr),
              GFL_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(none.b, nullptr);
}

// A JPEG's blocks come from the segments its decoder read: the EXIF, IPTC,
// XMP and ICC blocks hold what Exiv2 reads from the file, by every load that
// asks for them, and the XMP packet is never parsed (Exiv2's XMP toolkit
// parses behind one lock of the process, and registers the namespaces it
// meets: this packet's stays unknown).
TEST(DecodeReduced, JpegBlocksComeFromTheDecodersOwnPass)
{
    ZGFLExiv::initExiv2();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("carrier.jpg"));
    ASSERT_TRUE(VoxTest::writeCarrierJpeg(path, 320, 200));
    const std::string ns = "http://vistamer.example/reduced-decode-test/1.0/";
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                               "<rdf:Description rdf:about=\"\" xmlns:vrdt=\""
        + ns + "\" vrdt:Shot=\"7\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // A profile as Exiv2 takes it: its size first (big-endian), "acsp" at 36.
    std::string icc(600, '\0');
    for (size_t i = 40; i < icc.size(); ++i)
        icc[i] = char(i * 7);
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
        const QByteArray body = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + QByteArray::fromStdString(packet);
        QByteArray segment("\xFF\xE1", 2);
        segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
        bytes.insert(2, segment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const QByteArray utf8 = path.toUtf8();
    const GFL_LOAD_PARAMS p = params(GFL_LOAD_METADATA);
    const GFL_LOAD_PARAMS thumbnailParams = params(GFL_LOAD_METADATA | GFL_LOAD_EMBEDDED_THUMBNAIL);
    const std::vector<std::pair<const char *, std::function<GFL_ERROR(GFL_BITMAP **)>>> loads = {
        {"reduced", [&](GFL_BITMAP **b) { return gflLoadBitmapReducedUTF8(utf8.constData(), 40, 25, b, &p, nullptr); }},
        {"full", [&](GFL_BITMAP **b) { return gflLoadBitmapUTF8(utf8.constData(), b, &p, nullptr); }},
        {"thumbnail",
         [&](GFL_BITMAP **b) { return gflLoadThumbnailUTF8(utf8.constData(), 64, 64, b, &thumbnailParams, nullptr); }},
    };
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
    EXPECT_EQ(Exiv2::XmpProperties::prefix(ns), "") << "the XMP packet was parsed";

    // The same blocks as Exiv2's reading of the file (which parses the XMP).
    const auto exifFromFile = entries(gflLoadEXIFUTF8(utf8.constData(), 1));
    const auto iptcFromFile = iptcItems(gflLoadIPTCUTF8(utf8.constData()));
    ASSERT_FALSE(exifFromFile.empty());
    ASSERT_EQ(iptcFromFile.size(), 2u);
    for (size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(loads[i].first);
        GFL_EXIF_DATA *list = nullptr;
        GFL_EXIF_DATAEX *raw = nullptr;
        gflBitmapGetEXIFLists(loaded[i].b, &list, &raw);
        ASSERT_NE(raw, nullptr);
        EXPECT_NE(gflFindEXIF2Entry(raw, GFL_EXIF_EXIF_IFD, 0x920a), nullptr); // FocalLength
        gflFreeEXIF2(raw);
        EXPECT_EQ(entries(list), exifFromFile);
        EXPECT_EQ(entries(gflBitmapGetEXIF(loaded[i].b, 1)), exifFromFile);
        EXPECT_EQ(iptcItems(gflBitmapGetIPTC(loaded[i].b)), iptcFromFile);
    }
    EXPECT_EQ(Exiv2::XmpProperties::prefix(ns), "vrdt");
}
