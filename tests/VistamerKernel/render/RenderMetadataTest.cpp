// Metadata of rendered outputs: the blocks gathered from the source pictures,
// the rewritten EXIF tags, the compass heading and the photo-sphere packet.
#include "VistamerKernel/render/RenderMetadata.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/writers/ZImageVirtual.h"
#include "ZMath/projections/ZProjection.h"
#include "common/ImageDefFactory.h"
#include "common/TestData.h"
#include "common/ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Handed to each RenderMetadata here and looked for again as the EXIF Software tag and as
// GPano:StitchingSoftware.
const QString App = QStringLiteral("Vistamer Oxel 1.2.3");
// Month, day, minute and second have one digit each, so the zero padding of the EXIF form shows in
// the comparison.
const QDateTime Fixed(QDate(2026, 3, 4), QTime(17, 6, 7));

// ---- EXIF lists -----------------------------------------------------------------------

struct ExifList
{
    // Owned by this struct from constructor to destructor; tests only lend the pointer to the
    // calls that fill or read the list.
    GFL_EXIF_DATAEX *data = nullptr;
    ExifList()
    {
        // The block comes from the library's allocator because the library's gflFreeEXIF2 releases
        // it. Zeroed, it is a list without entries that the tag setters can extend.
        data = static_cast<GFL_EXIF_DATAEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_DATAEX)));
        std::memset(data, 0, sizeof(*data));
    }
    ~ExifList() { gflFreeEXIF2(data); }
    // A copy would share the pointer, and both destructors would free the same list.
    ExifList(const ExifList &) = delete;
    ExifList &operator=(const ExifList &) = delete;
};

// A raw list with one Make tag, the picture's own.
void setMake(GFL_EXIF_DATAEX *exif, const char *make) { gflBitmapSetEXIFValueString2(exif, 1, 271, make); }

// The directories used here are 1 for the main tags, 2 for the Exif tags and 16 for GPS. A missing
// tag gives null, which several tests rely on to show that nothing was written.
const GFL_EXIF_ENTRYEX *entry(const GFL_EXIF_DATAEX *exif, int32_t ifd, uint16_t tag)
{
    return gflFindEXIF2Entry(exif, ifd, tag);
}

QByteArray bytesOf(const GFL_EXIF_ENTRYEX *e)
{
    // A missing entry gives an empty array, so a comparison fails cleanly instead of reading
    // through null.
    return e && e->Data ? QByteArray(e->Data, e->DataLength) : QByteArray();
}

// An integer entry of the list's byte order (little-endian lists here).
uint32_t intOf(const GFL_EXIF_ENTRYEX *e)
{
    // Takes at most four bytes, the highest first: A0 0F gives 0x0F, then 0x0FA0 = 4000. A
    // two-byte SHORT and a four-byte LONG are read alike, so tests check Format separately. The
    // entry must not be null.
    uint32_t v = 0;
    for (int i = std::min<int>(e->DataLength, 4) - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(e->Data[i]);
    return v;
}

QString textOf(const GFL_EXIF_ENTRYEX *e)
{
    // A missing entry ends as an empty string, so this may be called without checking the entry
    // first.
    const QByteArray b = bytesOf(e);
    return QString::fromLatin1(b.constData()); // up to the terminator
}

double rationalOf(const GFL_EXIF_ENTRYEX *e)
{
    // Expects eight bytes, the numerator and then the denominator, both little-endian. Neither
    // null nor the length is checked, so callers assert the entry before.
    const auto *p = reinterpret_cast<const unsigned char *>(e->Data);
    const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    const uint32_t d = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    return double(n) / d;
}

// ---- Definitions ----------------------------------------------------------------------

void setProjection(PanoDef &def, int projection)
{
    // A negative value builds no projection and only lands in the field below, leaving the object
    // the definition had. That gives the automatic case, where field and object disagree.
    if (projection >= 0)
        def.SetProjection(projection);
    def.projection = projection;
    // The crop is reset to the whole projection, so a test that wants a smaller one must set it
    // after this call.
    def.x_nMin = def.y_nMin = 0.0;
    def.x_nMax = def.y_nMax = 1.0;
}

// A picture with an EXIF block (Make = `make`) and the given GPS direction.
QSharedPointer<ImageDef> exifPicture(const char *make, double direction = -9999.0, const QString &ref = QString())
{
    auto pic = VoxTest::makeImageDef({});
    ExifList exif;
    setMake(exif.data, make);
    pic->metadata.SetEXIF(exif.data);
    // The flag is separate from the block, and a hand-made picture needs both set to count as
    // having EXIF.
    pic->hasExif = true;
    // The default of -9999 stands for a picture without a direction; such a picture yields no
    // heading.
    pic->exif.gpsImgDirection = direction;
    pic->exif.gpsImgDirectionRef = ref;
    return pic;
}

void addPicture(PanoDef &def, const QSharedPointer<ImageDef> &picture, double yaw = 0.0, double pitch = 0.0)
{
    // Pictures and cameras are parallel lists: picture i was taken with camera i. Both must grow
    // together, or the yaw and pitch of a later picture would be read from the wrong camera.
    def.images.append(picture);
    def.cameras.append(VoxTest::makeCamera(4000, 3000, 1.0, yaw, pitch, 0.0));
}

// ---- XMP --------------------------------------------------------------------------

QByteArray xmpOf(const ZImageMetadata &m)
{
    // No packet and an empty packet both come back as an empty array.
    const GFL_XMP_DATA *x = m.XMP();
    return x ? QByteArray(reinterpret_cast<const char *>(x->Data), int(x->Length)) : QByteArray();
}

void setXmp(ZImageMetadata &m, const QByteArray &bytes)
{
    // The struct only points into the caller's bytes, so they must stay alive until SetXMP has
    // returned. The cast is there because the library's field is not const.
    GFL_XMP_DATA x{reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.constData())), uint32_t(bytes.size())};
    m.SetXMP(&x);
}

// What a namespace-aware reader finds in a packet.
struct Packet
{
    bool wellFormed = false;
    // More than one would mean that a second root was written beside the source's.
    int topElements = 0;
    int descriptions = 0; // GPano descriptions
    // Counted by prefix, apart from the attributes, so a declaration left behind without any
    // property still shows.
    int gpanoDeclarations = 0;
    QMap<QString, QString> gpano; // GPano attributes of the last GPano description
    QStringList texts;            // non-blank character data
    QStringList elements;         // qualified names in document order
};

Packet parse(const QByteArray &xmp)
{
    Packet p;
    QXmlStreamReader r(xmp);
    // The number of elements open at this point; a start element met at 0 is a top element.
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (depth++ == 0)
                ++p.topElements;
            p.elements << r.qualifiedName().toString();
            // Set when this element carries at least one GPano attribute, which is what makes it a
            // GPano description.
            bool gpano = false;
            for (const QXmlStreamNamespaceDeclaration &n : r.namespaceDeclarations())
                if (n.prefix() == QLatin1String("GPano"))
                    ++p.gpanoDeclarations;
            QMap<QString, QString> values;
            // Properties are matched by namespace address and not by prefix, since another prefix
            // bound to the same address would mean the same property.
            for (const QXmlStreamAttribute &a : r.attributes())
                if (a.namespaceUri() == QLatin1String("http://ns.google.com/photos/1.0/panorama/")) {
                    values[a.name().toString()] = a.value().toString();
                    gpano = true;
                }
            if (gpano) {
                ++p.descriptions;
                p.gpano = values;
            }
        } else if (r.isEndElement()) {
            --depth;
        } else if (r.isCharacters() && !r.isWhitespace()) {
            // The indentation between elements is left out, so only real text is compared.
            // Entities arrive decoded and CDATA arrives as plain text.
            p.texts << r.text().toString();
        }
    }
    // The reader's atEnd also turns true at an error, so the loop ends for broken input too and
    // only hasError tells the two endings apart.
    p.wellFormed = !r.hasError();
    return p;
}

// A source packet with earlier GPano properties (as attributes and as an
// element), other properties and texts, in its packet wrapper.
QByteArray mergeSource()
{
    // The cylindrical projection and the width 123 differ from what the tests render, so a
    // leftover would be noticed. The rating sits in the same description as the old GPano
    // properties and has to survive their removal.
    return QByteArray("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core\">\n"
                      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                      "  <rdf:Description rdf:about=\"\" "
                      "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" "
                      "GPano:ProjectionType=\"cylindrical\" "
                      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\">\n"
                      "   <GPano:FullPanoWidthPixels>123</GPano:FullPanoWidthPixels>\n"
                      "  </rdf:Description>\n"
                      "  <rdf:Description rdf:about=\"\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Arches &amp; "
                      "sky</rdf:li></rdf:Alt></dc:title>\n"
                      "   <dc:rights><![CDATA[All Rights Reserved.]]></dc:rights>\n"
                      "  </rdf:Description>\n"
                      " </rdf:RDF>\n"
                      "</x:xmpmeta>\n"
                      "<?xpacket end=\"w\"?>");
}

using VoxTest::run;
using VoxTest::tool;

struct MemoryLines
{
    // Three bytes a pixel, all of value 90: the picture's content does not matter to these tests,
    // only its metadata does.
    std::vector<uint8_t> data;
    int width;
    explicit MemoryLines(int w, int h) : data(size_t(w) * h * 3, 90), width(w) {}
    // The writer asks for row y and gets a pointer into the buffer, y x width x 3 bytes from its
    // start. No row is copied here, so the object must outlive the save. It is static to fit a
    // plain function pointer, with the object passed through the user argument.
    static int line(void **result, int y, void *, void *user)
    {
        auto *m = static_cast<MemoryLines *>(user);
        *result = m->data.data() + size_t(y) * m->width * 3;
        return 0;
    }
};

} // namespace

TEST(RenderMetadata, ExifTagsDescribeTheOutput)
{
    // PixelX/YDimension as SHORT when the value fits 16 bits, else as LONG.
    const struct
    {
        // Each side chooses its own type: 65535 is the last value stored as SHORT (3) and 65536
        // the first stored as LONG (4), even within one picture.
        int width, height;
        uint16_t typeX, typeY;
    } cases[] = {{4000, 2000, 3, 3}, {70000, 35000, 4, 3}, {65535, 65536, 3, 4}};
    for (const auto &c : cases) {
        PanoDef def(0);
        setProjection(def, 0);
        def.nCols = c.width;
        def.nRows = c.height;
        RenderMetadata meta(def, App);
        meta.SetDateTime(Fixed);
        ExifList exif;
        setMake(exif.data, "NIKON CORPORATION");
        // The source is marked as rotated (6). The rendered pixels no longer need that turn, so
        // the tag has to become 1, or viewers would rotate the output.
        gflBitmapSetEXIFValueInt2(exif.data, 1, 274, 3, 6);
        meta.UpdateExif(exif.data);

        const GFL_EXIF_ENTRYEX *orientation = entry(exif.data, 1, 274);
        ASSERT_NE(orientation, nullptr);
        EXPECT_EQ(orientation->Format, 3);
        EXPECT_EQ(intOf(orientation), 1u);
        EXPECT_EQ(textOf(entry(exif.data, 1, 305)), App);
        EXPECT_EQ(textOf(entry(exif.data, 1, 306)), QStringLiteral("2026:03:04 17:06:07"));
        // Compared as bytes because the eight-byte character code holds three NULs, at which
        // textOf would stop.
        const QByteArray comment = bytesOf(entry(exif.data, 2, 37510));
        EXPECT_EQ(comment, QByteArray("ASCII\0\0\0", 8) + def.GetImageDescription().toLocal8Bit());
        const GFL_EXIF_ENTRYEX *x = entry(exif.data, 2, 40962), *y = entry(exif.data, 2, 40963);
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->Format, c.typeX) << c.width;
        EXPECT_EQ(y->Format, c.typeY) << c.height;
        EXPECT_EQ(intOf(x), uint32_t(c.width));
        EXPECT_EQ(intOf(y), uint32_t(c.height));
        // Tags the render does not name stay; equirectangular has no focal length.
        EXPECT_EQ(textOf(entry(exif.data, 1, 271)), QStringLiteral("NIKON CORPORATION"));
        EXPECT_EQ(entry(exif.data, 2, 41989), nullptr);
        // Directory 16 is GPS and tag 17 its image direction.
        EXPECT_EQ(entry(exif.data, 16, 17), nullptr); // no pictures, no heading
    }
    RenderMetadata(PanoDef(0), App).UpdateExif(nullptr); // null does nothing
}

TEST(RenderMetadata, UserCommentJoinsTheDescriptionLines)
{
    const struct
    {
        // The text form pads the character code to eight places with blanks, where the stored tag
        // above has NULs. Each line break becomes ", ": a CR LF pair counts as one break, a lone
        // CR counts too, and a break at the very end leaves a trailing ", ".
        const char *description, *comment;
    } cases[] = {{"one line", "ASCII   one line"},
                 {"a\nb\nc", "ASCII   a, b, c"},
                 {"a\r\nb", "ASCII   a, b"},
                 {"a\rb\n", "ASCII   a, b, "}};
    for (const auto &c : cases)
        EXPECT_EQ(RenderMetadata::UserComment(QString::fromLatin1(c.description)), QLatin1String(c.comment))
            << c.description;
}

TEST(RenderMetadata, FocalLengthIn35mmFilm)
{
    // -1 means no tag.
    const struct
    {
        int projection;
        double lonSpan; // planar: horizontal angle of the crop, radians
        double p0;      // fisheye: first parameter
        double span;    // fisheye: crop span in both directions
        int expected;
    } cases[] = {
        {2, M_PI / 2, 0, 0, 18}, // 43.2666 x 3000 / (2 x 3605.55 x 1) + 0.5 = 18.4999...
        {2, 1e-7, 0, 0, 65535},  // too long for 16 bits: clamped, not wrapped
        {2, 0.0, 0, 0, -1},      // empty crop: not finite, left out
        {9, 0, 0.5, 0.5, 31},    // 24 / (pi x 0.5 x 0.5) + 0.5 = 31.06
        {9, 0, 0.0, 0.5, -1},    // not finite
        {0, 0, 0, 0, -1},        {1, 0, 0, 0, -1}, {-1, 0, 0, 0, -1},
    };
    for (const auto &c : cases) {
        PanoDef def(0);
        setProjection(def, c.projection);
        def.nCols = 3000;
        def.nRows = 2000;
        // Only the horizontal crop is set from angles, half the span to each side of the centre.
        // At pi / 2 each half is 45 degrees, whose tangent 1 is the last factor in the case's
        // comment. A span of 0 makes both limits equal and the division infinite.
        if (c.projection == 2) {
            double unused;
            def.projectionObject->ThetaPhiToXYn(-c.lonSpan / 2, 0.0, &def.x_nMin, &unused);
            def.projectionObject->ThetaPhiToXYn(c.lonSpan / 2, 0.0, &def.x_nMax, &unused);
        } else if (c.projection == 9) {
            def.projectionObject->SetParameter(0, c.p0);
            def.x_nMin = def.y_nMin = 0.25;
            def.x_nMax = 0.25 + c.span;
            // The height spans 0.6 against 0.5 for the width. Using the larger one would give 24 /
            // (pi x 0.5 x 0.6) + 0.5 = 25.96 and so 25 instead of 31.
            def.y_nMax = 0.25 + c.span + 0.1; // the smaller span counts
        }
        // The list starts empty, so a focal length found afterwards can only have been added by
        // UpdateExif.
        ExifList exif;
        RenderMetadata(def, App).UpdateExif(exif.data);
        const GFL_EXIF_ENTRYEX *focal = entry(exif.data, 2, 41989);
        // Projections without a focal length and results that are not finite must leave the tag
        // out altogether, not write it as 0.
        if (c.expected < 0) {
            EXPECT_EQ(focal, nullptr) << c.projection << " " << c.lonSpan;
            continue;
        }
        ASSERT_NE(focal, nullptr) << c.projection << " " << c.lonSpan;
        EXPECT_EQ(focal->Format, 3);
        EXPECT_EQ(intOf(focal), uint32_t(c.expected)) << c.projection << " " << c.lonSpan;
    }
}

TEST(RenderMetadata, PoseHeadingOfTheOutputCentre)
{
    const struct
    {
        // The heading is the direction minus the yaw in degrees, brought into 0 to 360 and written
        // with six significant digits. 0.5 radians are 28.6479 degrees: 350 - 28.6479 = 321.352,
        // and 350 + 28.6479 = 378.6479 wraps to 18.6479. A direction of 360 comes out as 0.
        double direction, yaw;
        const char *heading;
    } cases[] = {{350, 0.5, "321.352"}, {10, -0.5, "38.6479"}, {350, -0.5, "18.6479"},
                 {0, 0, "0"},           {360, 0, "0"},         {360, -0.5, "28.6479"}};
    for (const auto &c : cases) {
        PanoDef def(0);
        setProjection(def, 0);
        addPicture(def, exifPicture("A", c.direction, QStringLiteral("T")), c.yaw);
        // The starting text differs from each expected heading, so a call that returned true
        // without writing would fail.
        QString heading = QStringLiteral("untouched"), reference;
        ASSERT_TRUE(RenderMetadata(def, App).GetPoseHeading(heading, reference)) << c.heading;
        EXPECT_EQ(heading, QLatin1String(c.heading));
        EXPECT_EQ(reference, QStringLiteral("T"));
    }

    // The picture whose pitch is nearest 0 decides; pictures without EXIF are
    // not looked at; the crop's centre longitude turns the heading.
    PanoDef def(0);
    setProjection(def, 0);
    addPicture(def, VoxTest::makeImageDef({}), 0.0, 0.0); // level, but no EXIF
    // The four pitches are 0, 0.3, -0.1 and 0.1. The level picture has no EXIF and drops out, and
    // -0.1 is then the nearest to 0 by absolute value, ahead of the equal 0.1 that comes later.
    addPicture(def, exifPicture("A", 100, QStringLiteral("M")), 0.0, 0.3);
    addPicture(def, exifPicture("B", 350, QStringLiteral("T")), 0.5, -0.1);
    addPicture(def, exifPicture("C", 200, QStringLiteral("M")), 0.0, 0.1); // same |pitch|: the first wins
    QString heading, reference;
    // The object is kept while the definition changes below, and the later heading follows the
    // change. It therefore reads the definition at each call, and the definition must outlive it.
    RenderMetadata meta(def, App);
    ASSERT_TRUE(meta.GetPoseHeading(heading, reference));
    EXPECT_EQ(heading, QStringLiteral("321.352"));
    EXPECT_EQ(reference, QStringLiteral("T"));
    // The crop now runs from 0.5 to 1, so its centre is at 0.75 of the turn, a quarter past the
    // middle: 321.3521 + 90 - 360 = 51.3521.
    def.x_nMin = 0.5; // crop centre at 90 degrees
    ASSERT_TRUE(meta.GetPoseHeading(heading, reference));
    EXPECT_EQ(heading, QStringLiteral("51.3521"));

    // The heading goes into the GPS directory of the rewritten EXIF.
    ExifList exif;
    meta.UpdateExif(exif.data);
    // Tags 16 and 17 hold the reference and the direction; both must be there, as a direction
    // means little without knowing which north it refers to.
    EXPECT_EQ(textOf(entry(exif.data, 16, 16)), QStringLiteral("T"));
    const GFL_EXIF_ENTRYEX *direction = entry(exif.data, 16, 17);
    ASSERT_NE(direction, nullptr);
    // Format 5 is a rational, two 32-bit integers. The fraction only approximates the printed
    // heading, hence the tolerance.
    EXPECT_EQ(direction->Format, 5);
    EXPECT_NEAR(rationalOf(direction), 51.3521, 1e-4);
}

TEST(RenderMetadata, NoHeadingWithoutADirection)
{
    // Each value spoils one condition and leaves the others good, so a heading that still appears
    // points at the one check that did not hold.
    enum Change { UnsetDirection, NoReference, NoExif, NoCamera, NoAngles, Above360, BelowZero };
    for (Change change : {UnsetDirection, NoReference, NoExif, NoCamera, NoAngles, Above360, BelowZero}) {
        PanoDef def(0);
        // Projection 9 takes the place of the equirectangular one, whose crop centre always has a
        // longitude to turn the heading by.
        setProjection(def, change == NoAngles ? 9 : 0);
        // A good direction to start from. Both 0 and 360 are accepted in the test above, so
        // 360.001 and -0.001 lie just outside the two ends.
        double direction = 350.0;
        if (change == UnsetDirection)
            direction = -9999.0;
        else if (change == Above360)
            direction = 360.001;
        else if (change == BelowZero)
            direction = -0.001;
        const QString ref = change == NoReference ? QString() : QStringLiteral("T");
        if (change == NoExif)
            addPicture(def, VoxTest::makeImageDef({}));
        else
            addPicture(def, exifPicture("A", direction, ref));
        // The picture stays without a camera of its own, so there is no yaw to take from its
        // direction. This must give false rather than read past the end of the list.
        if (change == NoCamera)
            def.cameras.clear();
        QString heading = QStringLiteral("h"), reference = QStringLiteral("r");
        EXPECT_FALSE(RenderMetadata(def, App).GetPoseHeading(heading, reference)) << change;
        // On failure the caller's strings keep what they held, so a caller may set defaults before
        // the call.
        EXPECT_EQ(heading, QStringLiteral("h"));
        EXPECT_EQ(reference, QStringLiteral("r"));
    }
}

TEST(RenderMetadata, PicturesMetadataTakesTheFirstBlockOfEachKind)
{
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 4000;
    def.nRows = 2000;
    // The two ICC blocks differ in length, 3 and 2, so the length alone tells which picture a
    // profile came from. The XMP length of 4 leaves out the string's terminator.
    unsigned char iccBytes[] = {1, 2, 3}, iccOther[] = {9, 9}, xmpBytes[] = "<a/>";
    GFL_ICC_DATA icc{iccBytes, 3}, icc2{iccOther, 2};
    GFL_XMP_DATA xmp{xmpBytes, 4};
    char name[] = "Keywords", value[] = "panorama";
    GFL_IPTC_ENTRY item{0x0219, name, value};
    GFL_IPTC_DATA iptc{1, &item};

    // Only the second picture has EXIF, only the third an ICC profile.
    auto first = VoxTest::makeImageDef({});
    auto second = exifPicture("Second");
    auto third = VoxTest::makeImageDef({});
    third->metadata.SetICC(&icc);
    third->hasIccProfile = true;
    RenderMetadata meta(def, App);
    meta.SetDateTime(Fixed);
    // No picture has IPTC, so the search runs through all three and collects each kind where it
    // first appears: EXIF from the second, ICC from the third.
    ZImageMetadata m = meta.GetPicturesMetadata({first, second, third});
    ASSERT_NE(m.EXIF(), nullptr);
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 271)), QStringLiteral("Second"));
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 305)), App); // rewritten
    EXPECT_EQ(intOf(entry(m.EXIF(), 2, 40962)), 4000u);
    ASSERT_NE(m.ICC(), nullptr);
    EXPECT_EQ(m.ICC()->Length, 3u);
    EXPECT_EQ(m.IPTC(), nullptr);
    EXPECT_EQ(m.XMP(), nullptr);
    // The picture's own block is not changed.
    EXPECT_EQ(entry(second->metadata.EXIF(), 1, 305), nullptr);

    // A first picture with EXIF, IPTC and ICC ends the search: the later
    // picture's XMP packet and ICC profile are not taken.
    auto full = exifPicture("Full");
    full->metadata.SetICC(&icc);
    full->metadata.SetIPTC(&iptc);
    // EXIF, IPTC and ICC together are what ends the search. A missing XMP packet does not keep it
    // going, so the first picture's lack of one shows in the result below.
    full->hasIccProfile = full->hasIptc = true;
    auto later = exifPicture("Later");
    later->metadata.SetXMP(&xmp);
    later->metadata.SetICC(&icc2);
    later->hasXmp = later->hasIccProfile = true;
    m = meta.GetPicturesMetadata({full, later});
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 271)), QStringLiteral("Full"));
    EXPECT_EQ(m.ICC()->Length, 3u);
    ASSERT_NE(m.IPTC(), nullptr);
    EXPECT_EQ(m.XMP(), nullptr);
    // Without the IPTC block the search goes on and finds the XMP packet.
    m = meta.GetPicturesMetadata({second, later});
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 271)), QStringLiteral("Second"));
    ASSERT_NE(m.XMP(), nullptr);
    // The length 2 shows that the profile came along from the later picture, since the second
    // picture has none.
    EXPECT_EQ(m.ICC()->Length, 2u);

    // Patches name their pictures: one per patch, in list order; an index
    // outside the pictures is skipped.
    def.images = {first, second, later};
    RenderPatch a, b, c;
    // Index 7 is beyond the three pictures. Of the others, patch b comes first and names picture
    // 2, so its EXIF wins although picture 1 stands earlier in the definition: the order of the
    // patches counts.
    a.picture = 7;
    b.picture = 2;
    c.picture = 1;
    m = meta.GetPatchesMetadata({&a, &b, &c});
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 271)), QStringLiteral("Later"));

    // Nothing anywhere: no EXIF (the library has none for a blank bitmap).
    m = meta.GetPicturesMetadata({});
    EXPECT_EQ(m.EXIF(), nullptr);
    m = meta.GetPicturesMetadata({first});
    EXPECT_EQ(m.EXIF(), nullptr);
}

TEST(RenderMetadata, WithoutExifInTheDescriptionsTheFirstFileIsReadAgain)
{
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 640;
    def.nRows = 480;
    // The description names a file but holds no EXIF block. The camera's Make in the output can
    // therefore only come from opening that file during the call.
    auto pic = VoxTest::makeImageDef({VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"))});
    ZImageMetadata m = RenderMetadata(def, App).GetPicturesMetadata({pic});
    ASSERT_NE(m.EXIF(), nullptr);
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 271)), QStringLiteral("NIKON CORPORATION"));
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 305)), App);
}

// A picture read from its file keeps no EXIF block in memory: the output
// reads it from the file of the first picture that has one.
TEST(RenderMetadata, AReadPictureLeavesItsExifInItsFileForTheOutput)
{
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 640;
    def.nRows = 480;
    ImageDef *made = nullptr;
    ASSERT_TRUE(ImageDef::ReadFile(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")), made, true));
    // ReadFile hands back a raw pointer, which the shared pointer takes over and deletes.
    const QSharedPointer<ImageDef> read(made);
    EXPECT_EQ(read->metadata.EXIF(), nullptr);
    // This flag, together with hasExif, says that the picture has EXIF although the block in
    // memory is null. Testing the block alone would miss it.
    EXPECT_TRUE(read->exifInFile);
    EXPECT_TRUE(read->hasExif);
    // The first picture has neither a block nor a file, so the search must go past it to the one
    // that was read.
    const ZImageMetadata m = RenderMetadata(def, App).GetPicturesMetadata({VoxTest::makeImageDef({}), read});
    ASSERT_NE(m.EXIF(), nullptr);
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 271)), QStringLiteral("NIKON CORPORATION"));
    EXPECT_EQ(textOf(entry(m.EXIF(), 1, 305)), App);
    // Gathering the metadata does not store the block in the picture, so memory use stays the same
    // after a render.
    EXPECT_EQ(read->metadata.EXIF(), nullptr);
}

// A picture whose file changed since it was described (replaced by another
// photograph, or written again) gives the output no block of the new file:
// the pictures' metadata refuses it by name, with the words of the other
// refusals of a changed picture. The file as described gives its blocks.
TEST(RenderMetadata, AFileChangedSinceItWasReadGivesNoBlockAndIsNamed)
{
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 640;
    def.nRows = 480;
    const QString source = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    const QString other = VoxTest::fixture(QStringLiteral("data/arches/JDW_0303.jpg"));
    const struct
    {
        // The first case changes the size. The second keeps every byte and changes only the
        // modification time, so a comparison of sizes alone would let it through.
        const char *name;
        QString replacement; // empty: the same bytes, a new modification time
        QString why;
    } cases[] = {
        {"replaced by another photograph", other,
         QStringLiteral("its size is now %1 bytes instead of %2").arg(QFileInfo(other).size()).arg(QFileInfo(source).size())},
        {"written again", QString(), QStringLiteral("it was modified at 2030-01-02 03:04:05 UTC")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.jpg"));
        // The test changes this file, so it works on a copy in a temporary folder and leaves the
        // fixture as it is.
        ASSERT_TRUE(QFile::copy(source, path));
        ImageDef *made = nullptr;
        ASSERT_TRUE(ImageDef::ReadFile(path, made, true));
        const QSharedPointer<ImageDef> read(made);
        // Without IPTC in the description, the check of the block below would say nothing about
        // reading the file.
        ASSERT_TRUE(read->hasIptc);
        // The same call is made before and after the change. It has to succeed here, or the
        // refusal later could have some other cause.
        ZImageMetadata m = RenderMetadata(def, App).GetPicturesMetadata({read});
        ASSERT_NE(m.IPTC(), nullptr);

        if (c.replacement.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // The time is given in UTC, as in the message, so the expected text is the same in any
            // time zone.
            ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC),
                                      QFileDevice::FileModificationTime));
        } else {
            const QString next = dir.filePath(QStringLiteral("next.jpg"));
            ASSERT_TRUE(QFile::copy(c.replacement, next));
            // The rename puts another file in place of the old one in a single step. QFile::copy
            // and QFile::rename would refuse because the path already exists.
            ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
        }
        try {
            m = RenderMetadata(def, App).GetPicturesMetadata({read});
            // ADD_FAILURE records the miss without throwing, so the remaining case still runs.
            ADD_FAILURE() << "the changed file gave its blocks";
        } catch (const ZImageFileError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("The picture %1 cannot be used: it changed on disk after it was read (%2); reload "
                                     "the picture and detect again to use the new file.")
                          .arg(path, c.why));
        }
    }
}

TEST(RenderMetadata, PhotoSphereSizes)
{
    const struct
    {
        int projection, width, height;
        // The full size is the crop's size divided by its share of the projection, and the offset
        // is the crop's start times that full size, both truncated. 2000 / 0.5 = 4000 and 0.25 x
        // 4000 = 1000; 3000 / 0.375 = 8000 and 0.25 x 8000 = 2000; the height of 9999 gives 0.1 x
        // 9999 = 999.
        double xnMin, xnMax, ynMin, ynMax;
        int fullWidth, fullHeight, left, top; // fullWidth -1: no packet
    } cases[] = {
        {0, 8000, 4000, 0, 1, 0, 1, 8000, 4000, 0, 0},
        {0, 8000, 2000, 0, 1, 0.25, 0.75, 8000, 4000, 0, 1000},
        {0, 4000, 3000, 0, 1, 0.1, 0.4, 4000, 9999, 0, 999}, // 3000 / 0.30000000000000004
        {0, 3000, 2000, 0.25, 0.625, 0, 1, 8000, 2000, 2000, 0},
        {0, 1201, 1201, 0, 1, 0, 1, 1201, 1201, 0, 0},
        {0, 1200, 600, 0, 1, 0, 1, -1, 0, 0, 0},
        {0, 5000, 1200, 0, 1, 0, 1, -1, 0, 0, 0},
        {0, 1200, 5000, 0, 1, 0, 1, -1, 0, 0, 0},
        {0, 4000, 2000, 0, 1, 0.5, 0.5, -1, 0, 0, 0}, // zero-height crop
        {0, 4000, 2000, 0.7, 0.3, 0, 1, -1, 0, 0, 0}, // inverted crop
        {1, 8000, 4000, 0, 1, 0, 1, -1, 0, 0, 0},
        {2, 8000, 4000, 0, 1, 0, 1, -1, 0, 0, 0},
        {-1, 8000, 4000, 0, 1, 0, 1, -1, 0, 0, 0}, // automatic, whatever the object
    };
    // Width and height must both exceed 1200: 1201 x 1201 gets a packet, while 5000 x 1200 and
    // 1200 x 5000 do not. Projections other than 0 get none, nor do empty or inverted crops.
    for (const auto &c : cases) {
        PanoDef def(0);
        setProjection(def, c.projection);
        def.nCols = c.width;
        def.nRows = c.height;
        def.x_nMin = c.xnMin;
        def.x_nMax = c.xnMax;
        def.y_nMin = c.ynMin;
        def.y_nMax = c.ynMax;
        // 3 of the 12 pictures are hidden from the only layer: all 12 count.
        BlendedLayerDef layer;
        for (int i = 0; i < 12; ++i) {
            addPicture(def, VoxTest::makeImageDef({}));
            // Pictures 9 to 11 have both switches off in the layer. A count taken from the layer
            // would give 9.
            layer.images.append(BlendedLayerImage(i, i < 9, i < 9, 1));
        }
        def.layers = {layer};
        ZImageMetadata m;
        // This packet serves both kinds of case. Where no photo-sphere packet is due it has to
        // stay byte for byte; where one is due it is not XMP and gives way to the new packet.
        setXmp(m, "<kept/>");
        RenderMetadata(def, App).AddPhotoSphereXmp(m);
        const QByteArray xmp = xmpOf(m);
        if (c.fullWidth < 0) {
            EXPECT_EQ(xmp, QByteArray("<kept/>")) << c.projection << " " << c.width << "x" << c.height;
            continue;
        }
        const Packet p = parse(xmp);
        ASSERT_TRUE(p.wellFormed) << xmp.constData();
        EXPECT_EQ(p.topElements, 1);
        EXPECT_EQ(p.elements, QStringList({"x:xmpmeta", "rdf:RDF", "rdf:Description"}));
        EXPECT_EQ(p.gpano.value("FullPanoWidthPixels"), QString::number(c.fullWidth)) << c.width;
        EXPECT_EQ(p.gpano.value("FullPanoHeightPixels"), QString::number(c.fullHeight)) << c.height;
        EXPECT_EQ(p.gpano.value("CroppedAreaLeftPixels"), QString::number(c.left));
        EXPECT_EQ(p.gpano.value("CroppedAreaTopPixels"), QString::number(c.top));
        EXPECT_EQ(p.gpano.value("CroppedAreaImageWidthPixels"), QString::number(c.width));
        EXPECT_EQ(p.gpano.value("CroppedAreaImageHeightPixels"), QString::number(c.height));
        EXPECT_EQ(p.gpano.value("SourcePhotosCount"), QStringLiteral("12"));
        // These pictures have no EXIF and so no direction. The attribute is then left out instead
        // of being written empty or as 0.
        EXPECT_FALSE(p.gpano.contains("PoseHeadingDegrees"));
    }
}

TEST(RenderMetadata, NewPacketHasTheAttributesInOrder)
{
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 8000;
    def.nRows = 4000;
    addPicture(def, exifPicture("A", 350, QStringLiteral("T")), 0.5);
    ZImageMetadata m;
    RenderMetadata(def, App).AddPhotoSphereXmp(m);
    const QByteArray xmp = xmpOf(m);
    // The packet is embedded in an image file and carries no XML declaration.
    EXPECT_FALSE(xmp.startsWith("<?xml"));
    QXmlStreamReader r(xmp);
    // With namespace processing off, the reader reports the xmlns declarations as ordinary
    // attributes, so their place in the order can be checked too.
    r.setNamespaceProcessing(false);
    // Two parallel lists, filled in document order over all elements: entry i of one belongs to
    // entry i of the other.
    QStringList names, values;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            for (const QXmlStreamAttribute &a : r.attributes()) {
                names << a.qualifiedName().toString();
                values << a.value().toString();
            }
    EXPECT_EQ(names,
              QStringList({"xmlns:x", "x:xmptk", "xmlns:rdf", "rdf:about", "xmlns:GPano", "GPano:StitchingSoftware",
                           "GPano:UsePanoramaViewer", "GPano:ProjectionType", "GPano:CroppedAreaImageHeightPixels",
                           "GPano:CroppedAreaImageWidthPixels", "GPano:FullPanoHeightPixels",
                           "GPano:FullPanoWidthPixels", "GPano:CroppedAreaLeftPixels", "GPano:CroppedAreaTopPixels",
                           "GPano:PoseHeadingDegrees", "GPano:SourcePhotosCount"}));
    EXPECT_EQ(
        values,
        QStringList({"adobe:ns:meta/", "Adobe XMP Core 5.1.0-jc003", "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "",
                     "http://ns.google.com/photos/1.0/panorama/", App, "True", "equirectangular", "4000", "8000",
                     "4000", "8000", "0", "0", "321.352", "1"}));
}

TEST(RenderMetadata, SourcePacketIsMergedWithoutItsGPanoProperties)
{
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 8000;
    def.nRows = 4000;
    addPicture(def, VoxTest::makeImageDef({}));
    const QByteArray source = mergeSource();
    ZImageMetadata m;
    setXmp(m, source);
    RenderMetadata(def, App).AddPhotoSphereXmp(m);
    const QByteArray xmp = xmpOf(m);
    const Packet p = parse(xmp);
    ASSERT_TRUE(p.wellFormed) << xmp.constData();
    EXPECT_EQ(p.topElements, 1);
    // One description with GPano properties means that the source's own were removed rather than
    // left beside the new ones, where readers could pick either.
    EXPECT_EQ(p.descriptions, 1);
    // The source's declaration has to go along with its properties; only the one on the new
    // description remains.
    EXPECT_EQ(p.gpanoDeclarations, 1);
    EXPECT_EQ(p.gpano.value("ProjectionType"), QStringLiteral("equirectangular"));
    EXPECT_EQ(p.gpano.value("FullPanoWidthPixels"), QStringLiteral("8000"));
    // The new description follows the source's, just before the end of rdf:RDF.
    EXPECT_EQ(p.elements,
              QStringList({"x:xmpmeta", "rdf:RDF", "rdf:Description", "rdf:Description", "dc:title", "rdf:Alt",
                           "rdf:li", "dc:rights", "rdf:Description"}));
    // The text "123" is gone together with its GPano element, while the title with its entity and
    // the CDATA rights keep their content.
    EXPECT_EQ(p.texts, QStringList({"Arches & sky", "All Rights Reserved."}));
    // The rating shared a description with the removed properties, so only the GPano attributes
    // may be taken out and not the whole element.
    EXPECT_TRUE(xmp.contains("xmp:Rating=\"3\""));
    EXPECT_TRUE(xmp.contains("x:xmptk=\"XMP Core\""));
    // The packet wrapper of the source stays around the merged packet, byte order mark included.
    EXPECT_TRUE(xmp.trimmed().startsWith("<?xpacket begin=\"\xEF\xBB\xBF\"")) << xmp.constData();
    EXPECT_TRUE(xmp.trimmed().endsWith("<?xpacket end=\"w\"?>"));
}

TEST(RenderMetadata, SourcePacketsThatGiveWayToANewPacket)
{
    const QByteArray rdfAlone = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                "<dc:format>image/jpeg</dc:format></rdf:Description></rdf:RDF>";
    QByteArray oversize = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!--";
    // The filler alone has as many bytes as the limit, and the tags around it push the packet
    // over. It is otherwise well formed, so only its size can turn it away.
    oversize += QByteArray(int(RenderMetadata::kMaxSourceXmpBytes), 'a');
    oversize += "--></x:xmpmeta>";
    const struct
    {
        const char *name;
        QByteArray source;
        // The names in document order tell the outcomes apart: three names are a new packet or one
        // completed with rdf:RDF, while a kept source shows its own elements as well.
        QStringList elements; // of the result
        QStringList texts;
    } cases[] = {
        {"entities",
         "<?xml version=\"1.0\"?><!DOCTYPE x:xmpmeta [<!ENTITY a \"lol\"><!ENTITY b \"&a;&a;&a;\">]>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><t>&b;</t></x:xmpmeta>",
         {"x:xmpmeta", "rdf:RDF", "rdf:Description"},
         {}},
        {"external entity",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x:xmpmeta "
         "xmlns:x=\"adobe:ns:meta/\">&e;</x:xmpmeta>",
         {"x:xmpmeta", "rdf:RDF", "rdf:Description"},
         {}},
        {"broken",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><dc:title>open",
         {"x:xmpmeta", "rdf:RDF", "rdf:Description"},
         {}},
        {"not XMP", "<foo>bar</foo>", {"x:xmpmeta", "rdf:RDF", "rdf:Description"}, {}},
        {"oversize", oversize, {"x:xmpmeta", "rdf:RDF", "rdf:Description"}, {}},
        {"empty", "", {"x:xmpmeta", "rdf:RDF", "rdf:Description"}, {}},
        // No x:xmpmeta: the description goes into rdf:RDF and no second top element follows.
        {"rdf alone", rdfAlone, {"rdf:RDF", "rdf:Description", "dc:format", "rdf:Description"}, {"image/jpeg"}},
        // x:xmpmeta without rdf:RDF: one is made for the description.
        {"meta alone", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", {"x:xmpmeta", "rdf:RDF", "rdf:Description"}, {}},
    };
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 8000;
    def.nRows = 4000;
    for (const auto &c : cases) {
        ZImageMetadata m;
        // A new metadata object for each case, so nothing of the packet before can end up in the
        // next result.
        setXmp(m, c.source);
        RenderMetadata(def, App).AddPhotoSphereXmp(m);
        const QByteArray xmp = xmpOf(m);
        const Packet p = parse(xmp);
        ASSERT_TRUE(p.wellFormed) << c.name << ": " << xmp.constData();
        EXPECT_EQ(p.topElements, 1) << c.name;
        EXPECT_EQ(p.descriptions, 1) << c.name;
        EXPECT_EQ(p.elements, c.elements) << c.name << ": " << xmp.constData();
        EXPECT_EQ(p.texts, c.texts) << c.name;
        // Packets with a document type are replaced as a whole, so neither the declaration nor any
        // expanded entity text may reach the output.
        EXPECT_FALSE(xmp.contains("DOCTYPE")) << c.name;
    }
}

// The metadata a render of the arches photograph (equirectangular, 2000 x
// 1300, the picture heading 350 degrees) hands to its writers, and small
// outputs written with it: the files are small, the tags describe the
// render's size.
struct ArchesOutputs
{
    static QString source() { return VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")); }

    // Filled by load, which must succeed before write is called; until then there are no blocks to
    // store.
    PanoDef def{0};
    ZImageMetadata blocks;
    QTemporaryDir dir;

    bool load()
    {
        ImageDef *read = nullptr;
        if (!ImageDef::ReadFile(source(), read, false))
            return false;
        QSharedPointer<ImageDef> picture(read);
        // The direction is set by hand after reading, so the expected heading does not depend on
        // the photograph: 350 less the yaw of 0.5 radians is 321.352.
        picture->exif.gpsImgDirection = 350.0;
        picture->exif.gpsImgDirectionRef = QStringLiteral("T");
        setProjection(def, 0);
        def.nCols = 2000;
        def.nRows = 1300;
        // Half the projection's height is kept, so the full height is 1300 / 0.5 = 2600 and the
        // crop starts at 0.25 x 2600 = 650.
        def.y_nMin = 0.25;
        def.y_nMax = 0.75;
        addPicture(def, picture, 0.5);
        RenderMetadata meta(def, App);
        meta.SetDateTime(Fixed);
        RenderPatch patch;
        // The patch keeps its default picture, which has to be index 0, the only one here, for the
        // blocks to be found.
        blocks = meta.GetPatchesMetadata({&patch});
        // This comes after the gathering, because it merges into the XMP packet that the source
        // pictures supplied.
        meta.AddPhotoSphereXmp(blocks);
        return true;
    }

    // out.<ext>, written as the render's writer thread writes an output.
    QString write(const char *ext) const
    {
        const QString path = dir.filePath(QStringLiteral("out.%1").arg(QLatin1String(ext)));
        // The buffer stands outside the writer and is read row by row during Save, so it must live
        // until Save returns.
        MemoryLines lines(24, 12);
        ZImageVirtual v;
        v.Create(24, 12, GFL_RGB, 8, 72);
        // The blocks have to be attached before Save, which writes the whole file.
        v.SetMetadata(blocks);
        v.Save(path, QLatin1String(ext), &MemoryLines::line, &lines, -1);
        return path;
    }
};

TEST(RenderMetadata, OutputFilesCarryTheMetadata)
{
    const QString exiftool = tool(QStringLiteral("exiftool")), exiv2 = tool(QStringLiteral("exiv2"));
    if (exiftool.isEmpty() || exiv2.isEmpty())
        VOX_MISSING_TOOL("exiftool or exiv2 not installed (Debian libimage-exiftool-perl, exiv2)");
    ArchesOutputs outputs;
    ASSERT_TRUE(outputs.load());
    const PanoDef &def = outputs.def;
    for (const char *ext : {"jpg", "tif"}) {
        const QString path = outputs.write(ext);

        // The options ask for JSON, for the directory name in front of each tag and for duplicates
        // to be kept. The result is an array with one object per file.
        const QJsonArray all =
            QJsonDocument::fromJson(
                run(exiftool, {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-a"), path}).toUtf8())
                .array();
        ASSERT_EQ(all.size(), 1) << ext;
        const QJsonObject tags = all.at(0).toObject();
        EXPECT_EQ(tags.value("IFD0:Orientation").toString(), QStringLiteral("Horizontal (normal)")) << ext;
        EXPECT_EQ(tags.value("IFD0:Software").toString(), App) << ext;
        EXPECT_EQ(tags.value("IFD0:ModifyDate").toString(), QStringLiteral("2026:03:04 17:06:07")) << ext;
        EXPECT_EQ(tags.value("IFD0:Make").toString(), QStringLiteral("NIKON CORPORATION")) << ext;
        EXPECT_EQ(tags.value("ExifIFD:UserComment").toString(), def.GetImageDescription()) << ext;
        // The file itself is only 24 x 12 pixels, so 2000 and 1300 can only come from the gathered
        // blocks and not from the writer's own size.
        EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth").toInt(), 2000) << ext;
        EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight").toInt(), 1300) << ext;
        EXPECT_EQ(tags.value("GPS:GPSImgDirectionRef").toString(), QStringLiteral("True North")) << ext;
        EXPECT_TRUE(tags.value("GPS:GPSImgDirection").isDouble()) << ext;
        EXPECT_NEAR(tags.value("GPS:GPSImgDirection").toDouble(), 321.352, 1e-3) << ext;
        EXPECT_EQ(tags.value("ICC_Profile:ProfileDescription").toString(), QStringLiteral("sRGB IEC61966-2.1")) << ext;
        EXPECT_EQ(tags.value("IPTC:By-line").toString(), QStringLiteral("Joshua Warner")) << ext;
        EXPECT_EQ(tags.value("XMP-GPano:ProjectionType").toString(), QStringLiteral("equirectangular")) << ext;
        EXPECT_EQ(tags.value("XMP-GPano:FullPanoWidthPixels").toInt(), 2000) << ext;
        EXPECT_EQ(tags.value("XMP-GPano:FullPanoHeightPixels").toInt(), 2600) << ext;
        EXPECT_EQ(tags.value("XMP-GPano:CroppedAreaTopPixels").toInt(), 650) << ext;
        EXPECT_NEAR(tags.value("XMP-GPano:PoseHeadingDegrees").toDouble(), 321.352, 1e-3) << ext;
        EXPECT_EQ(tags.value("XMP-GPano:SourcePhotosCount").toInt(), 1) << ext;
        EXPECT_EQ(tags.value("XMP-GPano:StitchingSoftware").toString(), App) << ext;

        // A second reader prints the raw packet. It shows that the file holds one GPano property
        // of that name in attribute form, without relying on exiftool's view of it.
        const QString packet = run(exiv2, {QStringLiteral("-pX"), path});
        EXPECT_TRUE(packet.contains(QStringLiteral("GPano:ProjectionType=\"equirectangular\"")))
            << ext << qPrintable(packet);
        EXPECT_EQ(packet.count(QStringLiteral("GPano:ProjectionType")), 1) << ext;
    }
}

// What exiftool's validation says of a file: its errors, and its warnings
// with the file type of "Missing required JPEG ..." left out, so that the
// warnings of a TIFF or PNG output compare with the JPEG source's.
struct Validation
{
    QStringList errors;
    QStringList warnings;
};

// Runs the tool on one file and sorts its lines into the two lists. It only reports; what counts
// as acceptable is decided by the caller.
Validation validate(const QString &exiftool, const QString &path)
{
    Validation v;
    const QString out = run(exiftool,
                            {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-error"),
                             QStringLiteral("-a"), QStringLiteral("-s"), path});
    // With the multiline option ^ and $ match at each line, so every report in the output is found
    // on its own. Both patterns are static and compiled once for all calls.
    static const QRegularExpression line(QStringLiteral("^(Warning|Error)\\s*: (.*)$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression fileType(QStringLiteral("^Missing required \\S+ "));
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString text = m.captured(2).trimmed();
        // Only warnings lose the file type. "Missing required TIFF GPS tag" becomes "Missing
        // required GPS tag", which is the form the list of accepted TIFF warnings must use.
        if (m.captured(1) == QLatin1String("Error"))
            v.errors << text;
        else
            v.warnings << text.replace(fileType, QStringLiteral("Missing required "));
    }
    return v;
}

TEST(RenderMetadata, OutputFilesPassValidationAsTheSourceDoes)
{
    const QString exiftool = tool(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        VOX_MISSING_TOOL("exiftool not installed (Debian libimage-exiftool-perl)");
    ArchesOutputs outputs;
    ASSERT_TRUE(outputs.load());
    // The photograph itself is the yardstick: a warning it already causes may come back in the
    // outputs, since its blocks are carried over.
    const Validation source = validate(exiftool, ArchesOutputs::source());
    // Joined into one string so that a failure prints the messages instead of just a count.
    ASSERT_EQ(source.errors.join(QLatin1Char('\n')).toStdString(), "");
    // What a TIFF carries by design and exiftool remarks on all the same: the
    // render's size in PixelXDimension and PixelYDimension, which the EXIF
    // block of every output holds (a TIFF states its size in ImageWidth and
    // ImageLength too), and no GPSProcessingMethod, which exiftool asks of a
    // TIFF's GPS directory although the standard's support levels leave every
    // GPS tag optional (the heading has no location method to name).
    const QStringList tiffByDesign = {
        QStringLiteral("[minor] ExifIFD tag 0xa002 ExifImageWidth is not allowed in TIFF"),
        QStringLiteral("[minor] ExifIFD tag 0xa003 ExifImageHeight is not allowed in TIFF"),
        QStringLiteral("Missing required GPS tag 0x001b GPSProcessingMethod")};
    for (const char *ext : {"jpg", "tif", "png"}) {
        const Validation v = validate(exiftool, outputs.write(ext));
        EXPECT_EQ(v.errors.join(QLatin1Char('\n')).toStdString(), "") << ext;
        const bool tiff = QLatin1String(ext) == QLatin1String("tif");
        QStringList own;
        for (const QString &w : v.warnings)
            if (!source.warnings.contains(w) && !(tiff && tiffByDesign.contains(w)))
                own << w;
        EXPECT_EQ(own.join(QLatin1Char('\n')).toStdString(), "") << ext;
    }
}

TEST(RenderMetadata, EveryCutOfTheSourcePacketGivesOneWellFormedPacket)
{
    // Whatever the source packet ends or breaks like, the result parses and
    // holds exactly one GPano description (cut short: the new packet alone).
    PanoDef def(0);
    setProjection(def, 0);
    def.nCols = 8000;
    def.nRows = 4000;
    const RenderMetadata meta(def, App);
    const QByteArray source = mergeSource();
    // The position just past the closing tag. Behind it comes only the trailer of the wrapper, so
    // from here on a cut no longer touches the XMP element itself.
    const int complete = source.indexOf("</x:xmpmeta>") + int(strlen("</x:xmpmeta>"));
    // Runs from the empty packet at 0 to the whole packet, both included.
    for (int cut = 0; cut <= source.size(); ++cut) {
        for (const bool flip : {false, true}) {
            QByteArray bytes = source.left(cut);
            // Here cut picks the byte to change and the full length is kept. Flipping bit 0x20
            // swaps the case of a letter, so a tag no longer matches its partner, and turns "<"
            // (0x3C) into the control character 0x1C. At cut 0 there is no byte to change, and the
            // empty packet is simply tried again.
            if (flip && cut > 0) // one byte changed instead of the rest cut off
                bytes = source, bytes[cut - 1] = char(bytes[cut - 1] ^ 0x20);
            ZImageMetadata m;
            setXmp(m, bytes);
            meta.AddPhotoSphereXmp(m);
            const QByteArray xmp = xmpOf(m);
            const Packet p = parse(xmp);
            // Assertions end the test at the first bad position, which the message names;
            // otherwise one fault could be reported for hundreds of cuts.
            ASSERT_TRUE(p.wellFormed) << cut << " " << flip << ": " << xmp.constData();
            ASSERT_EQ(p.topElements, 1) << cut << " " << flip;
            ASSERT_EQ(p.descriptions, 1) << cut << " " << flip;
            ASSERT_EQ(p.gpano.value("ProjectionType"), QStringLiteral("equirectangular")) << cut << " " << flip;
            // Cut before the end of x:xmpmeta: the new packet alone; the whole
            // packet keeps the source's properties.
            if (!flip && cut < complete) {
                // A cut source is not repaired: no title or rights text may come through, even
                // when the cut lies behind them.
                ASSERT_TRUE(p.texts.isEmpty()) << cut;
            }
            if (!flip && cut == source.size()) {
                // The uncut packet must still be merged. Without this check, a version that threw
                // away every source packet would pass the whole loop.
                EXPECT_EQ(p.texts, QStringList({"Arches & sky", "All Rights Reserved."}));
            }
        }
    }
}
