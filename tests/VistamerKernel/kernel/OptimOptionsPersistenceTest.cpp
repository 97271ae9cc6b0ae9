/*
 * Checks that the optimiser options survive each form they are stored in: XML attributes and
 * lists, the older binary stream or element text, and settings keys. Most tests start from a
 * preset record, read or write one form, and compare the result as XML text. That text does not
 * carry all fields, so the others are checked one by one. The older binary data is built item by
 * item with a small stream helper, in the order the reader expects.
 */
#include "VistamerKernel/kernel/OptimOptions.h"
#include "SettingsDoubles.h"

#include "ZTools/ZSettingsManager.h"

#include <QDataStream>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

namespace {

// Preset 1 serves as the usual starting record: many of its fields differ from what the tests
// store, so a field that was read can be told from one that was kept.
OptimOptions strong()
{
    OptimOptions o;
    o.ApplyPreset(1, false);
    return o;
}

// Also serves as the equality test between records. It covers only what the XML form carries; the
// grouping criteria, the lens values and optFinal2, among others, need checks of their own.
QString xmlOf(const OptimOptions &o)
{
    QString text;
    QXmlStreamWriter w(&text);
    w.writeStartElement("optim");
    o.WriteXml(w);
    w.writeEndElement();
    return text;
}

// The caller provides the document so that it lives as long as the element is being read. Text
// that does not parse is reported as a failure, but the test goes on.
QDomElement parse(QDomDocument &doc, const QString &xml)
{
    EXPECT_TRUE(doc.setContent(xml)) << xml.toStdString();
    return doc.documentElement();
}

// The starting record comes in by value and is returned changed, so the caller's own stays as it
// was and fields missing from the XML show what they held before.
OptimOptions fromXml(const QString &xml, OptimOptions o = OptimOptions())
{
    QDomDocument doc;
    o.ReadXml(parse(doc, xml));
    return o;
}

const char kStrongOptions[] =
    "<options automaticSteps=\"0\" automaticSettings=\"1\" focalHandling=\"-1\" distoHandling=\"-1\" "
    "offsetsHandling=\"-1\" multipleVPHandling=\"0\" yprScope=\"0\" focalScope=\"2\" distoScope=\"2\" "
    "offsetScope=\"2\" hScope=\"0\" optLG=\"1\" useGO=\"1\" matrixLG=\"0\" gridLG=\"0\" optFinal1=\"1\" "
    "optLens1=\"1\" optLens2=\"1\" stepGeomAnalysis=\"1\" cleanPoints=\"1\" cleanLinks=\"1\" cbpMode=\"0\" "
    "cbpThreshold=\"5\" cbpLimit=\"50\" cbpLinkThreshold=\"40\" matLGMode=\"1\" matLGRow=\"1\" matLGStack=\"1\" "
    "matLG360=\"0\" matLGOverlapping=\"25\" gaMode=\"0\" calibratedRig=\"0\"/>";

// A legacy data stream as the old program wrote it.
struct Blob
{
    // The stream writes straight into the byte array, so the bytes can be taken at any time
    // without a flush.
    Blob() : out(&bytes, QIODevice::WriteOnly) {}
    // Appends a 32-bit integer, four bytes in the stream. The fixed-width type keeps the layout
    // the same on all platforms, and returning the object allows chained calls.
    Blob &i(qint32 v)
    {
        out << v;
        return *this;
    }
    // A boolean takes a single byte, so swapping it with an integer would shift everything behind
    // it.
    Blob &b(bool v)
    {
        out << v;
        return *this;
    }
    // Reals are written as eight-byte doubles even where the record keeps a float.
    Blob &r(double v)
    {
        out << v;
        return *this;
    }
    // Must stay declared before the stream: members are built in this order, and the stream is
    // given the address of the array.
    QByteArray bytes;
    QDataStream out;
};

// Items 4 to 15 of versions 16 and 17: the switches F, D, B, then the matrix pass.
void middle(Blob &s, int F, int D, int B)
{
    // Twelve items, with values chosen so that neighbours mostly differ; an item read too early or
    // too late then shows up in the expectations below.
    s.i(F).i(D).i(B).i(-1).b(true).b(false).b(true).i(2).i(3).i(4).b(true).r(33.5);
}
// Items 17 to 25.
void tail(Blob &s) { s.b(true).b(false).b(true).i(2).r(6.5).i(70).r(45.25).b(true).b(true); }

// The part that versions 16 and 17 share, whatever the place of gridLG and the three switches. The
// values are those written by the two helpers above and the two booleans before them.
void expectCommonStreamItems(const OptimOptions &o)
{
    EXPECT_TRUE(o.optFocal);
    EXPECT_FALSE(o.optPos);
    EXPECT_EQ(o.multipleVPHandling, -1);
    EXPECT_TRUE(o.optLG);
    EXPECT_FALSE(o.useGO);
    EXPECT_TRUE(o.matrixLG);
    EXPECT_EQ(o.matLGMode, 2);
    EXPECT_EQ(o.matLGRow, 3);
    EXPECT_EQ(o.matLGStack, 4);
    EXPECT_TRUE(o.matLG360);
    // Written as a double and kept as a float; 33.5 fits both exactly, so the comparison may be
    // exact.
    EXPECT_EQ(o.matLGOverlapping, 33.5f);
    EXPECT_TRUE(o.optFinal1);
    EXPECT_FALSE(o.optLens1);
    EXPECT_TRUE(o.cleanPoints);
    EXPECT_EQ(o.cbpMode, 2);
    EXPECT_EQ(o.cbpThreshold, 6.5f);
    EXPECT_EQ(o.cbpLimit, 70);
    EXPECT_EQ(o.cbpLinkThreshold, 45.25f);
    EXPECT_FALSE(o.optFinal2); // read as true, always cleared
    EXPECT_TRUE(o.optLens2);
}

// The spaces around the base64 text belong to the form, so the reader has to cope with them.
QString legacyText(const QByteArray &blob)
{
    return "<Options> " + QString::fromLatin1(blob.toBase64()) + " </Options>";
}

// The 47 keys under "pano", in reading and writing order: every key read is
// written back.
const QStringList kWrittenKeys = {"automaticSteps",
                                  "automaticSettings",
                                  "groupingCriteria",
                                  "FocalHandling",
                                  "DistoHandling",
                                  "OffsetsHandling",
                                  "MultipleVPHandling",
                                  "Rscope",
                                  "Fscope",
                                  "Dscope",
                                  "Oscope",
                                  "Hscope",
                                  "optLG",
                                  "useGO",
                                  "matrixLG",
                                  "gridLG",
                                  "optFinal1",
                                  "optLens1",
                                  "optLens2",
                                  "stepGeomAnalysis",
                                  "stepGeomAnalysis_threshold",
                                  "cleanPoints",
                                  "cleanLinks",
                                  "cbpMode",
                                  "cbpThreshold",
                                  "cbpLimit",
                                  "cbpLinkThreshold",
                                  "matLGMode",
                                  "matLGRow",
                                  "matLGStack",
                                  "matLG360",
                                  "matLGOverlapping",
                                  "gaMode",
                                  "levenbergDampingParameter",
                                  "levenbergDampingFactor",
                                  "huberThreshold",
                                  "calibratedRig",
                                  "temporaryLinksForce",
                                  "cleanTemporaryLinks",
                                  "cam_positionProvided",
                                  "cam_positions",
                                  "cam_focalProvided",
                                  "cam_focal",
                                  "cam_distortionProvided",
                                  "cam_k1",
                                  "cam_k2",
                                  "cam_k3"};

} // namespace

TEST(OptimOptionsXml, PlainRecordWritesOnlyItsOptions)
{
    // Without positions or links, no list element is written, not even an empty one.
    EXPECT_EQ(xmlOf(strong()), QString("<optim>") + kStrongOptions + "</optim>");
    // The absence of those elements is what turns the two flags off on reading.
    const OptimOptions back = fromXml(xmlOf(strong()));
    EXPECT_FALSE(back.cam_positionProvided);
    EXPECT_FALSE(back.hardlink);
    EXPECT_TRUE(back.matLGLink.isEmpty());
    EXPECT_EQ(xmlOf(back), xmlOf(strong()));
}

TEST(OptimOptionsXml, ListsAndTheirReadBack)
{
    OptimOptions o = strong();
    o.cam_positionProvided = true;
    // Positions are written in groups of three: the first six values make two elements and 99 is
    // dropped. A third is written with six digits, as 0.333333.
    o.cam_positions = {10.5f, -2, 0.125f, 1.0f / 3, 7, 8, 99}; // the seventh value has no triple
    o.hardlink = true;
    // A group without members still gets its link element, so the number and order of the groups
    // survive.
    o.hardlinkGroups = {{3, 4, 5}, {}};
    o.matLGLink = {{7, {1, 2}}};
    const QString xml = xmlOf(o);
    // The lists come before the options element, and each link text has a space at both ends.
    EXPECT_TRUE(xml.startsWith("<optim><positions><position yaw=\"10.5\" pitch=\"-2\" roll=\"0.125\"/>"
                               "<position yaw=\"0.333333\" pitch=\"7\" roll=\"8\"/></positions>"
                               "<hardlink><link> 3 4 5 </link><link> </link></hardlink>"
                               "<matLGLink><link> 7 1 2 </link></matLGLink><options "))
        << xml.toStdString();
    // The flags are not stored as such; the presence of the positions and hardlink elements sets
    // them again.
    const OptimOptions back = fromXml(xml);
    EXPECT_TRUE(back.cam_positionProvided);
    EXPECT_EQ(back.cam_positions, QVector<float>({10.5f, -2, 0.125f, 0.333333f, 7, 8}));
    EXPECT_TRUE(back.hardlink);
    EXPECT_EQ(back.hardlinkGroups, QVector<QVector<int>>({{3, 4, 5}, {}}));
    ASSERT_EQ(back.matLGLink.size(), 1);
    EXPECT_EQ(back.matLGLink[0].first, 7);
    EXPECT_EQ(back.matLGLink[0].second, QVector<int>({1, 2}));
    // The rounding happens only once: 0.333333 is written as the same six digits again, so a
    // second save is identical.
    EXPECT_EQ(xmlOf(back), xml);
}

TEST(OptimOptionsXml, LinkTexts)
{
    struct Case
    {
        const char *text;
        int picture;
        QVector<int> linked;
    };
    // Words that are not numbers are skipped. The first number left is the picture and the rest
    // are linked to it, so "x 7 1 2" gives picture 7 with 1 and 2. With no number at all, the
    // entry stays with picture 0 and no links.
    const Case cases[] = {
        {" 7 1 2 ", 7, {1, 2}}, {"x 7 1 2", 7, {1, 2}}, {" 7 a 2 ", 7, {2}}, {"no numbers", 0, {}}, {"", 0, {}},
    };
    for (const Case &c : cases) {
        const OptimOptions o = fromXml(QString("<optim><matLGLink><link>%1</link></matLGLink></optim>").arg(c.text));
        ASSERT_EQ(o.matLGLink.size(), 1) << c.text;
        EXPECT_EQ(o.matLGLink[0].first, c.picture) << c.text;
        EXPECT_EQ(o.matLGLink[0].second, c.linked) << c.text;
    }
    // A group has no leading picture number, so all numbers count as members. Double spaces and
    // words between them are ignored, and an empty link gives an empty group.
    const OptimOptions h = fromXml("<optim><hardlink><link>3  4 x 5</link><link/></hardlink></optim>");
    EXPECT_EQ(h.hardlinkGroups, QVector<QVector<int>>({{3, 4, 5}, {}}));
}

TEST(OptimOptionsXml, AttributesConvertAndMissingOnesKeepTheMember)
{
    OptimOptions start = strong();
    // Given more than six digits on purpose, to show what happens to a value whose attribute is
    // missing.
    start.cbpThreshold = 1.23456789f;
    start.cam_positionProvided = true;
    // Set beforehand so that the cleared flag at the end can only come from reading.
    start.hardlink = true;
    const OptimOptions o = fromXml("<optim><positions><position yaw=\"1\"/></positions>"
                                   "<options cleanLinks=\"0\" gridLG=\"7\" cbpLimit=\"lots\" gaMode=\"3\" "
                                   "matLGOverlapping=\"12.5\"/></optim>",
                                   start);
    EXPECT_FALSE(o.cleanLinks);
    EXPECT_TRUE(o.gridLG);    // any non-zero integer
    EXPECT_EQ(o.cbpLimit, 0); // not a number
    EXPECT_EQ(o.gaMode, 3);
    EXPECT_EQ(o.matLGOverlapping, 12.5f);
    EXPECT_TRUE(o.optLG);                                  // missing: kept
    EXPECT_EQ(o.cbpThreshold, 1.23457f);                   // kept through its 6-digit text
    EXPECT_EQ(o.cam_positions, QVector<float>({1, 0, 0})); // missing angles count as 0
    EXPECT_FALSE(o.hardlink);                              // no "hardlink" element
}

TEST(OptimOptionsLegacy, Version17)
{
    Blob s;
    // After the version comes the number that older versions use as their preset. Here 99 is
    // followed by the options themselves, which decide the result.
    s.i(17).i(99).b(true).b(false);
    // The first two switches set the focal and distortion scopes to 2. The third is combined bit
    // by bit with 7 and 8, so 16 gives 23 for distortion and 24 for offsets.
    middle(s, 1, 1, 16);
    // Version 17 carries this item between the two shared blocks, where version 16 has nothing.
    s.b(true); // gridLG
    tail(s);
    OptimOptions o = strong();
    o.gaMode = 5; // not carried: kept
    o.ReadLegacyBlob(s.bytes);
    expectCommonStreamItems(o);
    EXPECT_TRUE(o.gridLG);
    EXPECT_EQ(o.focalScope, 2);
    EXPECT_EQ(o.distoScope, 2);
    EXPECT_EQ(o.offsetScope, 2);
    EXPECT_EQ(o.focalHandling, -1);
    EXPECT_EQ(o.distoHandling, 16 | 7);
    EXPECT_EQ(o.offsetsHandling, 16 | 8);
    EXPECT_EQ(o.gaMode, 5);
}

TEST(OptimOptionsLegacy, Version16ThroughTheText)
{
    Blob s;
    // The third boolean moves all later items by one byte compared with version 17, so the reader
    // has to branch on the version before it gets here.
    s.i(16).i(0).b(true).b(false).b(true); // its gridLG comes early
    // With the second and third switches at 0, the scopes of distortion and offsets drop from the
    // preset's 2 to 0, and the handling values are the bare 7 and 8.
    middle(s, 1, 0, 0);
    tail(s);
    OptimOptions o = strong();
    // These three are set away from the expected results, so the -1 and the zeros below prove that
    // reading assigns them.
    o.yprScope = 1;
    o.hScope = 2;
    o.focalHandling = 1;
    EXPECT_TRUE(o.ReadLegacyText(legacyText(s.bytes)));
    expectCommonStreamItems(o);
    EXPECT_TRUE(o.gridLG);
    EXPECT_EQ(o.focalHandling, -1);
    EXPECT_EQ(o.focalScope, 2);
    EXPECT_EQ(o.distoScope, 0);
    EXPECT_EQ(o.offsetScope, 0);
    EXPECT_EQ(o.distoHandling, 7);
    EXPECT_EQ(o.offsetsHandling, 8);
    EXPECT_EQ(o.yprScope, 0);
    EXPECT_EQ(o.hScope, 0);
}

TEST(OptimOptionsLegacy, OlderVersionsApplyTheirPreset)
{
    // Builds the expected text from a default record, while the loop below reads into a strong
    // one. Equal texts show that the preset replaces all that the XML form carries.
    auto presetRecord = [](int n) {
        OptimOptions o;
        o.ApplyPreset(n, false);
        return xmlOf(o);
    };
    struct Case
    {
        QByteArray blob;
        QString expected;
    };
    Blob v15, v3, v0, v15Strong;
    // Before version 16 only two numbers count, the version and the preset, so 15 and 2 mean
    // preset 2. A negative version is treated as old too.
    v15.i(15).i(2);
    v3.i(3).i(5);
    v0.i(0).i(0);
    v15Strong.i(-7).i(1);
    // A Qt data stream that runs out of bytes yields 0, which is why empty and cut-off data end up
    // at version 0 with preset 0.
    const Case cases[] = {
        {v15.bytes, presetRecord(2)},
        {v3.bytes, presetRecord(5)},
        {v0.bytes, presetRecord(0)},
        {v15Strong.bytes, presetRecord(1)},
        {QByteArray(), presetRecord(0)},              // empty: version 0, preset 0
        {QByteArray("\x00\x00", 2), presetRecord(0)}, // truncated inside the version
    };
    for (const Case &c : cases) {
        OptimOptions o;
        o.ApplyPreset(1, false);
        // Set so that clearing it is visible; the XML text does not include this flag, hence the
        // separate check.
        o.optFinal2 = true;
        o.ReadLegacyBlob(c.blob);
        EXPECT_EQ(xmlOf(o), c.expected) << c.blob.toHex().toStdString();
        EXPECT_FALSE(o.optFinal2);
    }
    // A tag-text project without "Options" hands an empty text.
    OptimOptions fromEmpty = strong();
    // Empty text is treated like an empty stream, so it applies preset 0 and does not leave the
    // strong record alone.
    fromEmpty.ReadLegacyText(QString());
    EXPECT_EQ(xmlOf(fromEmpty), presetRecord(0));

    // Preset 10 and unknown newer versions change nothing but optFinal2.
    Blob custom, newer;
    // Preset 10 selects no stored set of values, so the record stays as it was. The newer stream
    // names preset 1, but its version 18 already rules out reading it.
    custom.i(12).i(10);
    newer.i(18).i(1).b(false).b(false);
    for (const QByteArray &blob : {custom.bytes, newer.bytes}) {
        OptimOptions o = strong();
        o.optFinal2 = true;
        o.ReadLegacyBlob(blob);
        EXPECT_EQ(xmlOf(o), xmlOf(strong()));
        EXPECT_FALSE(o.optFinal2);
    }
}

TEST(OptimOptionsLegacy, ElementForm)
{
    // The older text can also hold one element per option instead of base64. The element names
    // follow the settings keys, so Rscope fills yprScope and Hscope fills hScope.
    OptimOptions o = strong();
    o.ReadLegacyText("<Options><FocalHandling>1</FocalHandling><Rscope>1</Rscope><Hscope>2</Hscope>"
                     "<optLG>0</optLG><cbpThreshold>7.25</cbpThreshold><calibratedRig>1</calibratedRig>"
                     "<groupingCriteria>4</groupingCriteria></Options>");
    EXPECT_EQ(o.focalHandling, 1);
    EXPECT_EQ(o.yprScope, 1);
    EXPECT_EQ(o.hScope, 2);
    EXPECT_FALSE(o.optLG);
    EXPECT_EQ(o.cbpThreshold, 7.25f);
    EXPECT_TRUE(o.calibratedRig);
    EXPECT_EQ(o.groupingCriteria, -1); // not an element of the form
    EXPECT_TRUE(o.cleanLinks);         // missing: kept

    // Nesting deeper than the parser's stack allows reads as no options.
    OptimOptions deep = strong();
    // The text must be refused without exhausting the stack and without touching a field; unlike
    // empty text, it does not bring in preset 0.
    deep.ReadLegacyText("<Options>" + QString("<x>").repeated(200000));
    EXPECT_EQ(xmlOf(deep), xmlOf(strong()));
}

TEST(OptimOptionsLegacy, BlobWithLineBreaksInItsBase64)
{
    Blob s;
    // Two integers make 8 bytes and so 12 base64 characters; the line break goes in after the
    // first group of four.
    s.i(15).i(2);
    QString b64 = QString::fromLatin1(s.bytes.toBase64());
    b64.insert(4, "\r\n");
    OptimOptions o = strong();
    // If the break ended the data early, the preset number would be lost and read as 0, giving
    // preset 0 instead of 2.
    o.ReadLegacyText("<Options> " + b64 + " </Options>");
    OptimOptions expected;
    expected.ApplyPreset(2, false);
    EXPECT_EQ(xmlOf(o), xmlOf(expected));
}

TEST(OptimOptionsXml, WrapXmlDocumentCutsAtTheFirstZero)
{
    // Qt strings may hold a zero character, which XML does not allow; the text from that point on
    // is left out, but the closing tag is still written.
    EXPECT_EQ(WrapXmlDocument("T", QString("ab") + QChar(0) + "cd"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><T>ab</T>");
}

TEST(OptimOptionsSettings, WrittenKeysInOrder)
{
    RecordingWriter w;
    OptimOptions o = strong();
    o.calibratedRig = true;
    o.matLGOverlapping = 12.5f;
    o.SaveSettings(w, "pano");
    // The keys are built from the caller's prefix, a slash, the fixed "oo_" and the name, as in
    // pano/oo_optLG.
    QStringList expected;
    for (const QString &k : kWrittenKeys)
        expected << "pano/oo_" + k;
    EXPECT_EQ(w.keys(), expected);
    // The type in the store differs between reals: this one goes in as a float, the threshold
    // below as a double.
    EXPECT_EQ(w.value("pano/oo_matLGOverlapping").userType(), QMetaType::Float);
    EXPECT_EQ(w.value("pano/oo_cbpThreshold").userType(), QMetaType::Double);
    EXPECT_EQ(w.value("pano/oo_levenbergDampingParameter").toDouble(), 0.01);
    EXPECT_EQ(w.value("pano/oo_calibratedRig"), QVariant(true));
    EXPECT_EQ(w.value("pano/oo_FocalHandling"), QVariant(-1));
    // An empty list is still saved, as empty text, so an older list in the store does not survive.
    EXPECT_EQ(w.value("pano/oo_cam_positions"), QVariant(QString()));
    o.cam_positions = {10.5f, -2, 1.0f / 3};
    o.cam_focal = {24};
    RecordingWriter lists;
    o.SaveSettings(lists, "pano");
    // Nine significant digits are enough to restore any float exactly, unlike the six digits of
    // the XML form.
    EXPECT_EQ(lists.value("pano/oo_cam_positions"), QVariant(QString("10.5;-2;0.333333343")));
    EXPECT_EQ(lists.value("pano/oo_cam_focal"), QVariant(QString("24")));
}

TEST(OptimOptionsSettings, EmptyStoreKeepsThePresetRecord)
{
    MapReader reader;
    OptimOptions o = strong();
    // A different prefix from the other tests shows that it is taken from the call and not fixed.
    o.LoadSettings(reader, "ui");
    EXPECT_EQ(reader.asked.size(), 47);
    EXPECT_EQ(reader.asked.first(), "ui/oo_automaticSteps");
    EXPECT_EQ(reader.asked.last(), "ui/oo_cam_k3");
    EXPECT_EQ(xmlOf(o), xmlOf(strong()));
    // The focal list is the exception to keeping the record: with nothing stored, it becomes a
    // single 0.
    EXPECT_EQ(o.cam_focal, QVector<float>({0.0f}));
    EXPECT_TRUE(o.cam_positions.isEmpty());
}

TEST(OptimOptionsSettings, PositionAndFocalTexts)
{
    struct Case
    {
        const char *positions, *focal;
        QVector<float> expectedPositions, expectedFocal;
    };
    // The same nines are put into the record before loading, so finding them again means that the
    // stored text was not taken.
    const QVector<float> keptPositions = {9, 9, 9};
    // Positions need at least one full triple: "4" leaves the old list, while "1;;2" counts its
    // gap as 0 and gives 1, 0, 2. The focal text is always taken, with 0 for empty or unreadable
    // parts, so "x" gives a single 0.
    const Case cases[] = {
        {"1.5;2;-3", "", {1.5f, 2, -3}, {0.0f}},
        {"4", "24", keptPositions, {24}},
        {"1;;2", "35;;50", {1, 0, 2}, {35, 0, 50}},
        {"", "x", keptPositions, {0.0f}},
    };
    for (const Case &c : cases) {
        MapReader reader;
        reader.stored["pano/oo_cam_positions"] = QString(c.positions);
        reader.stored["pano/oo_cam_focal"] = QString(c.focal);
        OptimOptions o;
        o.cam_positions = {9, 9, 9};
        o.LoadSettings(reader, "pano");
        EXPECT_EQ(o.cam_positions, c.expectedPositions) << c.positions;
        EXPECT_EQ(o.cam_focal, c.expectedFocal) << c.focal;
    }
}

TEST(OptimOptionsSettings, SaveAndReloadThroughTheStore)
{
    QTemporaryDir dir;
    OptimOptions o;
    // Another preset than the usual one, with single fields changed on top, so the reloaded values
    // cannot come from a default record.
    o.ApplyPreset(7, true);
    o.groupingCriteria = 3;
    o.matLGOverlapping = 0.1f;
    o.levenbergDampingParameter = 0.0123456789;
    o.useGO = true;
    o.temporaryLinksForce = 4;
    o.cam_positionProvided = true;
    o.cam_positions = {10.5f, -2, 1.0f / 3};
    o.cam_focal = {24.25f};
    o.cam_k2 = 0.5f;
    {
        // This store is closed at the end of the block, so the second one has to read the values
        // from the file.
        ZSettingsManager store(dir.filePath("s.ini"));
        o.SaveSettings(store, "pano");
    }
    ZSettingsManager store(dir.filePath("s.ini"));
    OptimOptions back;
    back.LoadSettings(&store, "pano");
    // Covers the fields of the XML form at once; the checks after it take the fields that form
    // omits and the reals whose last digits it would round away.
    EXPECT_EQ(xmlOf(back), xmlOf(o));
    EXPECT_EQ(back.groupingCriteria, 3);
    // 0.1 has no exact binary form, so equality shows that the float came back bit for bit.
    EXPECT_EQ(back.matLGOverlapping, 0.1f);
    EXPECT_EQ(back.levenbergDampingParameter, 0.0123456789);
    // The keys the XML form leaves out come back too.
    EXPECT_EQ(back.temporaryLinksForce, 4);
    EXPECT_TRUE(back.cam_positionProvided);
    EXPECT_EQ(back.cam_positions, o.cam_positions);
    EXPECT_EQ(back.cam_focal, o.cam_focal);
    EXPECT_EQ(back.cam_k2, 0.5f);
    // Not set by this test, so it must come back with the value the source record already had.
    EXPECT_EQ(back.stepGeomAnalysis_threshold, o.stepGeomAnalysis_threshold);
}

// Runs a second time under a German locale: reals keep their decimal point.
TEST(OptimOptionsLocale, RealsInTheCLocale)
{
    OptimOptions o = strong();
    o.cbpThreshold = 2.5f;
    o.cam_focalProvided = true;
    o.cam_focal = {10.5f};
    // A decimal comma here would make saved projects unreadable on a machine with other regional
    // settings.
    EXPECT_TRUE(xmlOf(o).contains("cbpThreshold=\"2.5\""));
    // The readable summary keeps the decimal point as well, although it is not read back.
    EXPECT_TRUE(o.ParametersText().contains(" Focale(10.5 )"));
    EXPECT_EQ(fromXml(xmlOf(o)).cbpThreshold, 2.5f);
    MapReader reader;
    // Semicolons separate the list and the point marks decimals; a reader that expected a comma
    // would not get 12.25 out of the first entry.
    reader.stored["pano/oo_cam_focal"] = QString("12.25;8.5");
    o.LoadSettings(reader, "pano");
    EXPECT_EQ(o.cam_focal, QVector<float>({12.25f, 8.5f}));
}
