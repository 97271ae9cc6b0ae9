/*
 * Exercises the writing and reading of project files, in the XML form and the tag-text form, and
 * the building of a PanoDef from them. Tests based on the fixture work in a temporary folder: they
 * save a project, then read it back through readProjectXml, through the quick readers
 * ReadProjectImages and ReadProjectStacks, or through PanoDefFactory fed by a FactoryFromAppFile.
 * readProjectXml needs the pictures in the PanoDef beforehand, since entries that point outside
 * them are dropped. Failures show in two ways that the tests keep apart: a false or 0 result with
 * an error text, or a ZException. Throughout, a failed save or read must leave the file on disk as
 * it was.
 */
#include "VistamerKernel/project/ProjectXml.h"
#include "ProjectFixtures.h"
#include "VistamerKernel/project/DomElements.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"

#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZTools/QtPrint.h"
#include "ZTools/ZException.h"
#include "VistamerKernel/kernel/ExifJpeg.h"
#include "common/DamagedFiles.h"
#include "common/FileSizeLimit.h"
#include "common/ImageDefFactory.h"
#include "ZMath/projections/ZProjection.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using ProjectXmlTest = ProjectFileTest;

} // namespace

// Pins the exact output of the writer against a stored golden file, so any change in attribute
// order, number format or line ends shows up here.
TEST_F(ProjectXmlTest, SmallProjectBytes)
{
    auto d = smallProject(dir.filePath("pictures"));
    QString error;
    ASSERT_TRUE(SaveProject(*d, dir.filePath("small"), &error)) << error.toStdString();
    // The name was given without a suffix; the save adds ".pano" and records the completed path in
    // the definition.
    EXPECT_EQ(d->projectFile, dir.filePath("small.pano"));
    EXPECT_FALSE(d->dirty);
    const QByteArray bytes = readAll(dir.filePath("small.pano"));
    // With this variable set the golden file is rewritten before it is compared, so the check
    // below then passes whatever the writer produced. The new golden file has to be looked at by
    // hand.
    if (qEnvironmentVariableIsSet("VOX_WRITE_GOLDEN"))
        writeFile(golden("small.pano"), bytes);
    EXPECT_EQ(QString::fromUtf8(bytes), QString::fromUtf8(readAll(golden("small.pano"))));
}

// Round trip: save, read into a fresh PanoDef, save again, compare the bytes. A field that the
// writer stores but the reader loses makes the second file differ. The checks in between name
// single fields, so that a failure points at the culprit rather than at a long text difference.
TEST_F(ProjectXmlTest, WriteReadWriteGivesTheSameBytes)
{
    auto d = smallProject(dir.filePath("pictures"));
    ASSERT_TRUE(SaveProject(*d, dir.filePath("a.pano")));
    QFile file(dir.filePath("a.pano"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&file));

    PanoDef back(-1);
    back.autoFlags = 0; // as the loader has it while reading
    // Must come before readProjectXml: layers, stacks, mask points and matches refer to pictures
    // by index, and an index without a picture is discarded on reading.
    sharePictures(*d, back);
    readProjectXml(doc.documentElement(), dir.path(), back);
    EXPECT_EQ(back.panoID, 7);
    EXPECT_EQ(back.render_filenameTpl, "pano & <friends>");
    ASSERT_EQ(back.layers.size(), 1);
    EXPECT_EQ(back.layers[0].name, "Layer \"A\"");
    EXPECT_EQ(back.layers[0].images[0], BlendedLayerImage(0, 1, 0, 1));
    EXPECT_EQ(back.layer_groupMode, 0);
    EXPECT_EQ(back.stacks, QVector<QVector<int>>({{0, 1}, {}}));
    EXPECT_EQ(back.mask.size(), 1);
    EXPECT_TRUE(back.cameras[1].hasHomography);
    EXPECT_FALSE(back.cameras[0].hasHomography);
    // The pair comes back in both orientations, points exchanged.
    EXPECT_EQ(back.nbPoints.Value(0, 1), 2);
    EXPECT_EQ(back.nbPoints.Value(1, 0), 2);
    // The stored match is for the pair 0, 1. Read as (1, 0), points1 holds what is points2 for (0,
    // 1), hence 301.0 here and 200.25 from the other orientation below.
    EXPECT_EQ(*back.matches.Value(1, 0).points1.At(0, 1), 301.0);
    EXPECT_EQ(*back.matches.Value(0, 1).points1.At(1, 0), 200.25);
    EXPECT_EQ(back.matches.Value(0, 1).initialNbPoints, 9);
    EXPECT_TRUE(back.optimOptions.flagSO);
    EXPECT_FALSE(back.optimOptions.optCam);
    // After reading, these two options hold the opposite of what is set here. They are put back by
    // hand, like the thumbnail, so that the second save can give the same bytes as the first.
    back.optimOptions.flagSO = false;
    back.optimOptions.optCam = true;
    back.thumbnail = d->thumbnail; // not read back

    ASSERT_TRUE(SaveProject(back, dir.filePath("b.pano")));
    EXPECT_EQ(QString::fromUtf8(readAll(dir.filePath("b.pano"))), QString::fromUtf8(readAll(dir.filePath("a.pano"))));
}

// Whole numbers written as reals: truncated towards zero, held at the ends of
// the range, 0 for a text that is not a number (damaged files seen by the
// fuzz targets carried 1.1e113 and inf).
TEST(ProjectDomTest, TruncatedIntHoldsTheRange)
{
    // Converting a double outside the int range is undefined behaviour in C++, so the range has to
    // be tested before the cast. 2147483647.9 lies above INT32_MAX and still must give INT32_MAX,
    // and NaN, which fails every ordered comparison, needs a case of its own.
    const struct
    {
        double in;
        int32_t out;
    } cases[] = {{2.7, 2},
                 {-2.7, -2},
                 {1.11111e113, INT32_MAX},
                 {-1e300, INT32_MIN},
                 {std::numeric_limits<double>::infinity(), INT32_MAX},
                 {-std::numeric_limits<double>::infinity(), INT32_MIN},
                 {std::nan(""), 0},
                 {2147483647.9, INT32_MAX}};
    for (const auto &c : cases)
        EXPECT_EQ(ProjectDom::truncatedInt(c.in), c.out) << c.in;
    // The same rule seen through the reader: 'inf' and '1.11111e113' are both accepted as reals
    // and end at INT32_MAX in the integer fields.
    PanoDef d(-1);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(
        QStringLiteral("<pano><finalRender multibandLevel='inf'/><colorCorrection eqMode='1.11111e113'/></pano>")));
    readProjectXml(doc.documentElement(), QString(), d);
    EXPECT_EQ(d.render_multiband_level, INT32_MAX);
    EXPECT_EQ(d.colorEqMode, INT32_MAX);
}

// One document with many gaps and odd values, read into a definition that already holds other
// values. It shows which fields fall back to a default when their attribute is missing and which
// keep what they had.
TEST_F(ProjectXmlTest, ReaderDefaultsAndConversions)
{
    PanoDef d(-1);
    d.images.append(VoxTest::makeImageDef({}));
    // These three values differ from the defaults and the document mentions none of them. The
    // reader has to reset them to 1, disabled and 0; if it only skipped missing attributes, the
    // values set here would survive.
    d.colorDtScaler = 3;
    d.exposureWeighting.SetEnabled(true);
    d.layer_groupMode = 5;
    QDomDocument doc;
    // Only picture 0 exists, so each index other than 0 in this text is out of range. The three
    // stacks test the splitting: " 3 4 " has two members and both are dropped; "0,1" gives none,
    // which shows that a comma does not separate members, as otherwise 0 would have been kept; " 0
    // -1 " keeps just the 0.
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<pano><finalRender dpi='72.5' multibandLevel='3.9' fileType='../../x/evil'/><colorCorrection eqMode='2.7'/>"
        "<colorHisto husermin='-1' husermax='0.5' rgamma='-1'/>"
        "<layers><layer><images><image/><image index='4'/></images></layer></layers>"
        "<stacks><stack> 3 4 </stack><stack>0,1</stack><stack> 0 -1 </stack></stacks>"
        "<mask><point x='1.5' image='0'/><point image='3'/></mask>"
        "<images><image><def lensModel='1' fisheyeRadius='900'/><color values='2.2 2.2' type='4'/></image></images>"
        "<matches><match image1='0' image2='0'><points><point/></points></match>"
        "<match image1='0' image2='5'><points><point/></points></match></matches></pano>")));
    // The histogram levels behave differently from the fields above: a missing attribute or a -1
    // leaves the level as it is. So husermax goes from 0.75 to 0.5, while husermin, hgamma, rgamma
    // and rusermax keep the values set here.
    d.colorHisto.SetHLevels(0.25f, 0.75f, 1.5f);
    d.colorHisto.SetRLevels(0.125f, 0.875f, 2.5f);
    readProjectXml(doc.documentElement(), QString(), d);
    EXPECT_EQ(d.render_fileDPI, 72.5f);
    // Integer fields written as reals are cut, not rounded: 3.9 gives 3 and the 2.7 of eqMode
    // gives 2.
    EXPECT_EQ(d.render_multiband_level, 3);
    EXPECT_EQ(d.colorEqMode, 2);
    EXPECT_EQ(d.colorDtScaler, 1.0f);
    EXPECT_FALSE(d.exposureWeighting.IsEnabled());
    EXPECT_EQ(d.colorHisto.husermin, 0.25f); // -1 leaves the level
    EXPECT_EQ(d.colorHisto.husermax, 0.5f);
    EXPECT_EQ(d.colorHisto.hgamma, 1.5f);
    EXPECT_EQ(d.colorHisto.rgamma, 2.5f);
    EXPECT_EQ(d.colorHisto.rusermax, 0.875f);
    EXPECT_EQ(d.render_fileType, "jpg"); // not a file type: kept
    EXPECT_EQ(d.layer_groupMode, 0);
    ASSERT_EQ(d.layers.size(), 1);
    EXPECT_EQ(d.layers[0].name, BlendedLayerDef().name);
    // Entries, stack members and mask points outside the pictures are dropped.
    ASSERT_EQ(d.layers[0].images.size(), 1);
    // The entry without an index counts as picture 0 and is kept with default values; the one with
    // index 4 is gone.
    EXPECT_EQ(d.layers[0].images[0], BlendedLayerImage(0, 1, 1, 1));
    // A stack that loses all its members stays in the list as an empty one, so the stacks after it
    // keep their positions.
    EXPECT_EQ(d.stacks, QVector<QVector<int>>({{}, {}, {0}}));
    ASSERT_EQ(d.mask.size(), 1);
    EXPECT_EQ(d.mask[0].x, 1.5);
    EXPECT_EQ(d.images[0]->lensModel, 1);
    EXPECT_EQ(d.images[0]->fisheyeRadius, 900.0);
    EXPECT_EQ(d.images[0]->fisheyeFactor, 1.0);
    // Matches of a picture with itself or outside the pictures are no links.
    EXPECT_TRUE(d.matches.IsEmpty());
    EXPECT_TRUE(d.nbPoints.IsEmpty());
    // The document has no camera element for its picture, yet there must be one camera and one
    // colour transform per picture after reading.
    ASSERT_EQ(d.cameras.size(), 1);
    ASSERT_EQ(d.colorTrfs.size(), 1);
    EXPECT_EQ(d.colorTrfs[0].inputGamma, 2.2f);
}

// Checks what the reader fills in when cameras are incomplete. Picture 0 has a 35 mm focal length
// but no camera focal, so the focal is derived; picture 1 has f='1234', which is taken as it
// stands.
TEST_F(ProjectXmlTest, CamerasTheDocumentLacksComeFromThePictures)
{
    PanoDef d(-1);
    d.autoFlags = 0;
    for (int k = 0; k < 2; ++k)
        d.images.append(VoxTest::makeImageDef({})); // no EXIF focal length
    d.cameras.resize(5);                            // stale: rebuilt for the two pictures
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(
        QStringLiteral("<pano><colorCorrection eqMode='2'/><images>"
                       "<image><def focal35mm='35' speed='0.004' aperture='8'/><camera yaw='0.5'/><color/></image>"
                       "<image><def speed='0.016' aperture='8'/><camera f='1234'/></image>"
                       "</images></pano>")));
    readProjectXml(doc.documentElement(), QString(), d);
    ASSERT_EQ(d.cameras.size(), 2);
    ASSERT_EQ(d.colorTrfs.size(), 2);
    // The stored focal length is known from now on and makes the camera's focal.
    EXPECT_TRUE(d.images[0]->HasExif());
    EXPECT_EQ(d.images[0]->exif.focal35mm, 35.0);
    // (a missing attribute keeps the value rounded to 6 digits)
    EXPECT_EQ(d.cameras[0].f, ProjectNumber(35.0 * d.cameras[0].focal35Scale).toDouble());
    EXPECT_EQ(d.cameras[0].cx, 2000.0);
    EXPECT_EQ(d.cameras[0].cy, 1500.0);
    EXPECT_EQ(d.cameras[1].f, 1234.0);
    // Relative EXIF exposures: the geometric mean of the extremes is 1.
    EXPECT_FLOAT_EQ(d.colorTrfs[0].exifExposure, 0.5f);
    EXPECT_FLOAT_EQ(d.colorTrfs[1].exifExposure, 2.0f);
}

// The projection type in the document decides which projection object is made, and the parameters
// are then applied to that object. An attribute that is missing, here the one for x_nMax, comes
// out as 1.0.
TEST_F(ProjectXmlTest, ProjectionSwitchAndParameters)
{
    PanoDef d(-1);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<pano><projection type='4' xnMin='0.25' fitMode='2'><params param0='0.75' param9='5'/></projection></pano>")));
    readProjectXml(doc.documentElement(), QString(), d);
    ASSERT_NE(d.projectionObject, nullptr);
    EXPECT_EQ(d.projectionObject->Type(), 4);
    EXPECT_EQ(d.projection, 4);
    EXPECT_EQ(d.geo_fitMode, 2);
    EXPECT_EQ(d.x_nMin, 0.25);
    EXPECT_EQ(d.x_nMax, 1.0);
    // Guards the [0] below: the parameter list depends on the projection, and indexing an empty
    // one would end the test run instead of failing this test.
    ASSERT_FALSE(ProjectionParameters(d.projectionObject.get()).isEmpty());
    EXPECT_EQ(ProjectionParameters(d.projectionObject.get())[0], 0.75);
}

// Whether the crop is the automatic one: written only when it is, so older
// projects (and crops drawn by hand) read and write as before.
TEST_F(ProjectXmlTest, AnAutomaticCropIsRememberedAndOldProjectsReadAsBefore)
{
    const struct
    {
        const char *projection;
        bool automatic;
    } cases[] = {
        {"<projection type='2' xnMin='0.25'/>", false},
        {"<projection type='2' xnMin='0.25' autoCrop='0'/>", false},
        {"<projection type='2' xnMin='0.25' autoCrop='1'/>", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.projection);
        PanoDef d(-1);
        // Starts from the opposite of the expected value, so the reader has to set the flag in
        // both directions. A missing autoCrop must clear it, not leave it alone.
        d.cropFromAutoCrop = !c.automatic;
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QStringLiteral("<pano>%1</pano>").arg(QLatin1String(c.projection))));
        readProjectXml(doc.documentElement(), QString(), d);
        EXPECT_EQ(d.cropFromAutoCrop, c.automatic);
        EXPECT_EQ(d.x_nMin, 0.25);
    }

    auto d = smallProject(dir.filePath("pictures"));
    d->cropFromAutoCrop = true;
    ASSERT_TRUE(SaveProject(*d, dir.filePath("auto.pano")));
    const QString text = QString::fromUtf8(readAll(dir.filePath("auto.pano")));
    // Counted rather than merely searched for, so a second copy of the attribute would fail too.
    EXPECT_EQ(text.count(QStringLiteral(" autoCrop=\"1\"")), 1) << text.toStdString();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(text));
    PanoDef back(-1);
    back.autoFlags = 0;
    sharePictures(*d, back);
    readProjectXml(doc.documentElement(), dir.path(), back);
    EXPECT_TRUE(back.cropFromAutoCrop);
}

TEST_F(ProjectXmlTest, SaveFailureKeepsTheOldFileAndTheModifiedFlag)
{
    auto d = smallProject(dir.filePath("pictures"));
    // A plain file stands where the save needs a folder, so "blocker/p.pano" can neither be
    // created nor have its folder made, whatever rights the user has.
    writeFile(dir.filePath("blocker"), "not a folder");
    QString error;
    EXPECT_FALSE(SaveProject(*d, dir.filePath("blocker/p.pano"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The modified flag and the project name may change only after the file is complete. If they
    // changed earlier, a failed save would look like a finished one and the user could close the
    // project and lose the work.
    EXPECT_TRUE(d->dirty);
    EXPECT_TRUE(d->projectFile.isEmpty());

    // A read-only folder: the old project stays as it was.
    writeFile(dir.filePath("ro/p.pano"), "old");
    QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
    // Root may write in spite of the permission bits. The save would then succeed, so the checks
    // are skipped instead of failing on such a machine.
    const bool canStillWrite = QFileInfo(dir.filePath("ro")).isWritable(); // running as root
    if (!canStillWrite) {
        EXPECT_FALSE(SaveProject(*d, dir.filePath("ro/p.pano")));
        EXPECT_EQ(readAll(dir.filePath("ro/p.pano")), "old");
        EXPECT_TRUE(d->dirty);
    }
    // Write permission is given back because deleting p.pano needs it on the folder, and without
    // it the temporary folder could not be removed after the test.
    QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Suffix rules.
    ASSERT_TRUE(SaveProject(*d, dir.filePath("c.PANO")));
    EXPECT_TRUE(QFile::exists(dir.filePath("c.PANO.pano")));
    ASSERT_TRUE(SaveProject(*d, dir.filePath("new/sub/d.pano")));
    EXPECT_TRUE(QFile::exists(dir.filePath("new/sub/d.pano")));
}

TEST_F(ProjectXmlTest, AFullDiskKeepsTheOldFileAndTheModifiedFlag)
{
    // Each file is far smaller than Qt's write buffer: its bytes meet the
    // disk only when the save is committed.
    auto d = smallProject(dir.filePath("pictures"));
    // A save that reports success before its data has reached the disk would pass on small files
    // and lose them here, so each writer, export functions included, has to check the commit as
    // well.
    d->dirty = true;
    using Writer = std::function<bool(const QString &, QString *)>;
    struct Case
    {
        const char *file;
        Writer write;
        const char *message; // before the path
    };
    // The boolean given to SaveProject selects the form: false writes XML, true writes tag text.
    // The lambdas hold d by reference and are called only while it lives.
    const Case cases[] = {
        {"p.pano", [&](const QString &p, QString *e) { return d->SaveProject(p, false, e); }, "Could not write the file "},
        {"t.pano", [&](const QString &p, QString *e) { return d->SaveProject(p, true, e); }, "Could not write the file "},
        {"e.pts", [&](const QString &p, QString *e) { return d->ExportPanoToolsByEnding(p, e); }, "Cannot write "},
        {"e.pto", [&](const QString &p, QString *e) { return d->ExportPanoToolsByEnding(p, e); }, "Cannot write "},
        {"e.xml", [&](const QString &p, QString *e) { return d->ExportPapywizard(p, e); }, "Cannot write "},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.file));
        // 600 bytes are more than the limit of 512 set below, so the old file has to be written
        // before the limit takes effect.
        const QByteArray old(600, 'o');
        writeFile(path, old);
        // Reset in each round, because the round before ended with a save that succeeded, and a
        // successful save clears the flag and sets the name.
        d->dirty = true;
        d->projectFile.clear();
        QString error;
        {
            // The inner block ends the limit before the checks, so the second save of the round,
            // which must succeed, has room again.
            VoxTest::FileSizeLimit full(512);
            ASSERT_TRUE(full.ok());
            EXPECT_FALSE(c.write(path, &error)) << c.file;
        }
        EXPECT_TRUE(error.startsWith(QLatin1String(c.message) + path + ": ")) << error.toStdString();
        EXPECT_EQ(readAll(path), old) << c.file;
        EXPECT_TRUE(d->dirty) << c.file;
        EXPECT_TRUE(d->projectFile.isEmpty()) << c.file;
        // Matches the file and anything whose name starts with it, hidden files included. A
        // temporary file left behind by the failed save would appear as a second entry.
        EXPECT_EQ(QDir(dir.path()).entryList({QLatin1String(c.file) + "*"}, QDir::Files | QDir::Hidden),
                  QStringList{QLatin1String(c.file)});
        // With room, the same save succeeds.
        ASSERT_TRUE(c.write(path, &error)) << error.toStdString();
        EXPECT_NE(readAll(path), old) << c.file;
    }
    // A definition never saved has no name: nothing is written.
    std::unique_ptr<PanoDef> unnamed = smallProject(dir.filePath("pictures"));
    unnamed->dirty = true;
    // A save that only added the suffix to the empty name would create ".pano" in the current
    // folder. The test moves into its own folder so that such a file can be found there, and goes
    // back before the checks.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QString error;
    EXPECT_FALSE(unnamed->SaveProject(QString(), false, &error));
    QDir::setCurrent(before);
    EXPECT_EQ(error, "The project has no file name yet: choose one with Save as.");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(".pano")));
    EXPECT_TRUE(unnamed->dirty);
}

// The result is 1 for tag text, 2 for XML and 0 for neither. The cases show how strict the test
// is: "<Version>" has to be the very first bytes, and the second line has to be exactly "<pano>",
// so an indent, an attribute or a blank before ">" gives 0.
TEST_F(ProjectXmlTest, SniffTellsTheFormsApart)
{
    struct Case
    {
        const char *bytes;
        int form;
    };
    const Case cases[] = {
        {"<Version>\r\n\t<FileModel> 1.31 </FileModel>\r\n", 1},
        {"<Version>x", 1},
        {" <Version>\n", 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pano>\n", 2},
        {"<?xml version=\"1.0\"?>\n<pano >\n", 0},
        {"<?xml version=\"1.0\"?>\n    <pano>\n", 0},
        {"<?xml version=\"1.0\"?>\n<pano a='1'>\n", 0},
        {"one line", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        writeFile(dir.filePath("s.pano"), c.bytes);
        QFile f(dir.filePath("s.pano"));
        EXPECT_EQ(sniffProjectFormat(f), c.form) << c.bytes;
        EXPECT_TRUE(f.isOpen());
        // The caller gets the file open and rewound and can pass it straight to a parser. Without
        // the rewind the parser would miss the lines that were used for the test.
        EXPECT_EQ(f.pos(), 0);
    }
    QFile missing(dir.filePath("missing.pano"));
    try {
        sniffProjectFormat(missing);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), "Could not open the file " + dir.filePath("missing.pano") + ". The file was not found.");
    }
}

// What is no project file is told apart without hanging: a pipe or a device
// is refused by name before it is opened, a file that never ends a line is
// judged on a bounded prefix, and nesting too deep for the parser is refused
// by both readers.
TEST_F(ProjectXmlTest, PipesEndlessLinesAndDeepNestingNeverHangOrCrash)
{
    const QString pipe = dir.filePath("pipe.pano");
    // Opening a pipe for reading waits until someone opens it for writing. Nobody does here, so
    // code that opens first and asks later would hang this test. /dev/zero opens at once but never
    // ends.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &special : {pipe, QStringLiteral("/dev/zero")}) {
        QFile f(special);
        try {
            sniffProjectFormat(f);
            ADD_FAILURE() << "no exception for " << special.toStdString();
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), "The file " + special + " is not a regular file and is not opened.");
        }
        EXPECT_FALSE(f.isOpen());
        QStringList stored, located;
        QString error;
        // The sniffer throws for such a path, while the quick reader gives the same sentence in
        // its error text and returns 0.
        EXPECT_EQ(ReadProjectImages(special, stored, located, &error), 0);
        EXPECT_EQ(error, "The file " + special + " is not a regular file and is not opened.");
    }

    // 16 MiB without a line end, first as neither form, then behind "<Version>".
    const QByteArray endless(16 << 20, 'x');
    // The first line of the second case begins with "<Version>", which settles the form without a
    // line end. In the third case the second line begins with "<pano>" but goes on, so it is not
    // the exact line that the XML form asks for.
    for (const auto &[bytes, form] : {std::pair<QByteArray, int>{endless, 0}, {"<Version>" + endless, 1},
                                      {"<?xml version=\"1.0\"?>\n<pano>" + endless, 0}}) {
        writeFile(dir.filePath("long.pano"), bytes);
        QFile f(dir.filePath("long.pano"));
        EXPECT_EQ(sniffProjectFormat(f), form);
        EXPECT_EQ(f.pos(), 0);
    }

    // 200,000 nested elements in either form: a reason, no crash.
    const QByteArray deep = QByteArray("<Image>").repeated(200000);
    // The line in the message counts from the start of the file: the nested elements all stand on
    // one line, the third in the XML form and the second in the tag-text form.
    for (const auto &[bytes, line] : {std::pair<QByteArray, int>{"<?xml version=\"1.0\"?>\n<pano>\n" + deep, 3},
                                      {"<Version>\n" + deep, 2}}) {
        const std::string why =
            "The XML nests elements deeper than 256 levels (line " + std::to_string(line) + ").";
        writeFile(dir.filePath("deep.pano"), bytes);
        QStringList stored, located;
        QString error;
        EXPECT_EQ(ReadProjectImages(dir.filePath("deep.pano"), stored, located, &error), 0);
        EXPECT_EQ(error.toStdString(), why);
        PanoDefFactory factory;
        // Two picture names are passed so that the refusal cannot be about their number and has to
        // come from reading the file.
        FactoryFromAppFile source(dir.filePath("deep.pano"), {"a.jpg", "b.jpg"}, false, 0);
        PanoDef *def = nullptr;
        EXPECT_FALSE(factory.CreatePanoDef(&source, def));
        EXPECT_EQ(def, nullptr);
        // The factory puts the project path in front of the reader's own reason, so both readers
        // and the factory give the same explanation.
        EXPECT_EQ(factory.lastErrorText().toStdString(),
                  ("The project " + dir.filePath("deep.pano") + " cannot be read: ").toStdString() + why);
    }
}

// Covers the three results of ReadProjectImages: 2 when pictures were found, but not all at their
// stored paths, 1 when each one is at its stored path, 0 when one cannot be found.
TEST_F(ProjectXmlTest, MovedProjectFindsItsPictures)
{
    auto d = smallProject(dir.filePath("old"));
    // Stores absolute paths, which still name the old folder after the move. Relative paths would
    // resolve in the new folder and the search would never be needed.
    d->project_UseRelativePath = 0;
    ASSERT_TRUE(SaveProject(*d, dir.filePath("old/p.pano")));
    // Project and pictures move together; the stored paths still name the old place.
    QDir().mkpath(dir.filePath("new"));
    ASSERT_TRUE(QFile::rename(dir.filePath("old/p.pano"), dir.filePath("new/p.pano")));
    for (int k = 0; k < 2; ++k)
        writeFile(dir.filePath(QStringLiteral("new/IMG_%1.jpg").arg(k)), "x");
    QStringList stored, located;
    EXPECT_EQ(ReadProjectImages(dir.filePath("new/p.pano"), stored, located), 2);
    EXPECT_EQ(stored, QStringList({dir.filePath("old/IMG_0.jpg"), dir.filePath("old/IMG_1.jpg")}));
    EXPECT_EQ(located, QStringList({dir.filePath("new/IMG_0.jpg"), dir.filePath("new/IMG_1.jpg")}));

    // Every picture at its stored place; then one found nowhere; a folder is no picture.
    writeFile(dir.filePath("old/IMG_0.jpg"), "x");
    writeFile(dir.filePath("old/IMG_1.jpg"), "x");
    // The pictures now exist in both folders and the result is 1, so the stored path wins over a
    // copy beside the project.
    EXPECT_EQ(ReadProjectImages(dir.filePath("new/p.pano"), stored, located), 1);
    QFile::remove(dir.filePath("old/IMG_1.jpg"));
    QFile::remove(dir.filePath("new/IMG_1.jpg"));
    // A folder takes the name of the picture. A mere test for existence would accept it; the
    // result has to be 0, with the stored path kept in the located list so that both lists stay
    // the same length.
    QDir().mkpath(dir.filePath("old/IMG_1.jpg"));
    EXPECT_EQ(ReadProjectImages(dir.filePath("new/p.pano"), stored, located), 0);
    EXPECT_EQ(located[1], dir.filePath("old/IMG_1.jpg"));
}

TEST_F(ProjectXmlTest, RelativePathsAndStackLeaders)
{
    auto d = smallProject(dir.filePath("proj/img"));
    // One picture lies below the project's folder and one above it, so the written paths need both
    // the plain form and the "../" form. The reader resolves both against the folder of the
    // project and returns absolute paths.
    d->images[1]->path = dir.filePath("up.jpg");
    d->stacks = {{0}, {1}};
    ASSERT_TRUE(SaveProject(*d, dir.filePath("proj/p.pano")));
    const QString text = QString::fromUtf8(readAll(dir.filePath("proj/p.pano")));
    EXPECT_TRUE(text.contains("filename=\"img/IMG_0.jpg\""));
    EXPECT_TRUE(text.contains("filename=\"../up.jpg\""));
    QStringList stored, located;
    ReadProjectImages(dir.filePath("proj/p.pano"), stored, located);
    EXPECT_EQ(stored, QStringList({dir.filePath("proj/img/IMG_0.jpg"), dir.filePath("up.jpg")}));

    // ReadProjectStacks looks at the first picture of each stack. With {{0}, {1}} both pictures
    // lead a stack and form one group; with {{0, 1}}, used below, picture 1 is only a member, and
    // no group is returned.
    const QList<TemplateGroup> groups = ReadProjectStacks(dir.filePath("proj/p.pano"));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].mode, 0);
    EXPECT_EQ(groups[0].pictures, QList<int>({0, 1}));
    d->stacks = {{0, 1}}; // picture 1 no longer leads a stack
    ASSERT_TRUE(SaveProject(*d, dir.filePath("proj/p.pano")));
    EXPECT_TRUE(ReadProjectStacks(dir.filePath("proj/p.pano")).isEmpty());
}

TEST_F(ProjectXmlTest, FactoryRefusesWhatItCannotBuild)
{
    PanoDefFactory factory;
    PanoDef *def = nullptr;
    // Fewer than two pictures: refused with a reason, the file is not opened.
    FactoryFromAppFile one(dir.filePath("missing.pano"), {"a.jpg"}, false, 0);
    EXPECT_FALSE(factory.CreatePanoDef(&one, def));
    EXPECT_EQ(def, nullptr);
    EXPECT_TRUE(factory.lastErrorText().contains("fewer than two pictures"));

    FactoryFromAppFile missing(dir.filePath("missing.pano"), {"a.jpg", "b.jpg"}, false, 0);
    // A file that cannot be opened is reported by an exception, unlike the refusals around it, so
    // callers of CreatePanoDef have to handle both ways.
    EXPECT_THROW(factory.CreatePanoDef(&missing, def), ZException);

    // A truncated project is refused with the line of the fault, and the file is left alone.
    auto d = smallProject(dir.filePath("pictures"));
    ASSERT_TRUE(SaveProject(*d, dir.filePath("t.pano")));
    QByteArray bytes = readAll(dir.filePath("t.pano"));
    // Half of the file is lost, which leaves elements open and makes the XML invalid at its end.
    bytes.truncate(bytes.size() / 2);
    writeFile(dir.filePath("t.pano"), bytes);
    FactoryFromAppFile truncated(dir.filePath("t.pano"), {"a.jpg", "b.jpg"}, false, 0);
    EXPECT_FALSE(factory.CreatePanoDef(&truncated, def));
    EXPECT_EQ(def, nullptr);
    EXPECT_TRUE(factory.lastErrorText().contains("line")) << factory.lastErrorText().toStdString();
    EXPECT_EQ(readAll(dir.filePath("t.pano")), bytes);
}

// The pictures a project is built on are its own: a file that names fewer
// than two (an empty file, text of neither form, a project of one picture)
// is refused with its own fault, whatever pictures the caller brings. An
// empty file given two pictures was once built into a panorama with an
// empty crop.
TEST_F(ProjectXmlTest, FactoryBuildsOnlyTheFilesOwnPictures)
{
    auto one = smallProject(dir.filePath("pictures"));
    // The lists with one entry per picture are shortened together, so the saved project is a
    // consistent one whose only fault is the number of its pictures.
    one->images.resize(1);
    one->cameras.resize(1);
    one->colorTrfs.resize(1);
    one->layers.clear();
    ASSERT_TRUE(SaveProject(*one, dir.filePath("one.pano")));
    const struct
    {
        const char *name;
        QByteArray bytes; // empty: the file written above
        const char *said;
    } cases[] = {
        {"empty.pano", QByteArray(), "is not a project file: it is neither an XML project nor a tag-text project."},
        {"words.pano", QByteArray("no project here\n"),
         "is not a project file: it is neither an XML project nor a tag-text project."},
        {"one.pano", QByteArray(), "holds fewer than two pictures; a panorama needs at least two."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (QByteArray(c.name) != "one.pano")
            writeFile(path, c.bytes);
        PanoDefFactory factory;
        PanoDef *def = nullptr;
        // The caller brings two pictures in each case, so their number cannot cause the refusal;
        // it has to come from what the file itself holds.
        FactoryFromAppFile source(path, {"a.jpg", "b.jpg"}, false, 0);
        EXPECT_FALSE(factory.CreatePanoDef(&source, def));
        EXPECT_EQ(def, nullptr);
        EXPECT_TRUE(factory.lastErrorText().endsWith(QString::fromLatin1(c.said)))
            << factory.lastErrorText().toStdString();
    }
}

TEST_F(ProjectXmlTest, TruncatedAndCorruptedProjectsNeverCrashTheReaders)
{
    auto d = smallProject(dir.filePath("pictures"));
    ASSERT_TRUE(SaveProject(*d, dir.filePath("full.pano")));
    const QByteArray full = readAll(dir.filePath("full.pano"));
    // Every prefix in steps, and single-byte corruptions, through the quick
    // readers and the document reader.
    for (int cut = 0; cut < full.size(); cut += 97) {
        for (int variant = 0; variant < 2; ++variant) {
            // The first steps, with cut at 0, still use 60 bytes, so no test file is empty or cut
            // within its first few characters.
            QByteArray bytes = full.left(std::max(cut, 60));
            // XOR with 0x7f flips the low seven bits, so the byte is sure to change. For 60 bytes
            // the position is 60 / 2 + 10 = 40; the size test keeps the index inside the array.
            if (variant == 1 && bytes.size() > 50)
                bytes[bytes.size() / 2 + 10] = char(0x7f ^ bytes[bytes.size() / 2 + 10]);
            writeFile(dir.filePath("c.pano"), bytes);
            QStringList stored, located;
            ReadProjectImages(dir.filePath("c.pano"), stored, located);
            ReadProjectStacks(dir.filePath("c.pano"));
            QDomDocument doc;
            // The result is ignored on purpose: after a failed parse the document may have no root
            // element, and readProjectXml has to cope with a null element too.
            doc.setContent(bytes);
            PanoDef back(-1);
            sharePictures(*d, back);
            readProjectXml(doc.documentElement(), dir.path(), back);
            // However little could be read, there must be one camera for each of the two pictures,
            // since other code indexes both lists alike.
            EXPECT_EQ(back.cameras.size(), 2);
            EXPECT_EQ(readAll(dir.filePath("c.pano")), bytes);
        }
    }
}

TEST_F(ProjectXmlTest, FactoryBuildsAnXmlProject)
{
    const QString project = dir.filePath("real.pano");
    const QStringList paths = savedProjectWithPictures(dir, project);
    PanoDefFactory factory;
    QSignalSpy stages(&factory, &PanoDefFactory::ProgressNextStage);
    QSignalSpy steps(&factory, &PanoDefFactory::ProgressStep);
    // The third argument says that the pictures changed, which makes the result dirty although it
    // was just loaded. The last one asks for the automation flags; the build further down passes 0
    // and gets none.
    FactoryFromAppFile source(project, paths, true, FactoryFromAppFile::ImportAutomation);
    PanoDef *def = nullptr;
    ASSERT_TRUE(factory.CreatePanoDef(&source, def));
    std::unique_ptr<PanoDef> owned(def);
    // One stage is announced with its number, its count of steps and the project path as its text.
    // The 4 announced must match the 4 step signals, or a progress bar would stop short or run
    // over.
    ASSERT_EQ(stages.size(), 1);
    EXPECT_EQ(stages[0][0].toInt(), 0);
    EXPECT_EQ(stages[0][1].toInt(), 4);
    EXPECT_EQ(stages[0][2].toString(), project);
    EXPECT_EQ(steps.size(), 4);
    EXPECT_EQ(def->images.size(), 2);
    EXPECT_EQ(def->images[1]->path, paths[1]);
    EXPECT_TRUE(def->dirty); // the pictures changed
    EXPECT_EQ(def->autoFlags, 44u);
    EXPECT_EQ(def->projectFile, project);
    EXPECT_EQ(def->panoID, 7);
    EXPECT_EQ(def->nbPoints.Value(1, 0), 2);
    EXPECT_EQ(def->images[0]->exif.focal35mm, 28.0); // the project's focal length

    FactoryFromAppFile unchanged(project, paths, false, 0);
    ASSERT_TRUE(factory.CreatePanoDef(&unchanged, def));
    // The call before has already overwritten def, while owned still held the first definition.
    // The reset deletes that one and takes over the new one.
    owned.reset(def);
    EXPECT_FALSE(def->dirty);
    EXPECT_EQ(def->autoFlags, 0u);
}

TEST_F(ProjectXmlTest, FactoryAbortAndUnreadablePictures)
{
    const QString project = dir.filePath("real.pano");
    QStringList paths = savedProjectWithPictures(dir, project);
    PanoDefFactory factory;
    // Aborts at the first progress step. The direct connection runs OnAbort inside the signal, so
    // the request is in place before the build goes on; a queued call would wait for an event loop
    // that this test does not run.
    QObject::connect(&factory, &PanoDefFactory::ProgressStep, &factory,
                     [&factory]() { QMetaObject::invokeMethod(&factory, "OnAbort", Qt::DirectConnection); });
    FactoryFromAppFile source(project, paths, false, 0);
    PanoDef *def = nullptr;
    EXPECT_FALSE(factory.CreatePanoDef(&source, def));
    EXPECT_EQ(def, nullptr);

    PanoDefFactory second;
    // One picture of the list does not exist. A build with the other one alone is not accepted:
    // the whole build fails and the text names the missing file.
    paths[1] = dir.filePath("real/missing.jpg");
    FactoryFromAppFile broken(project, paths, false, 0);
    EXPECT_FALSE(second.CreatePanoDef(&broken, def));
    EXPECT_EQ(def, nullptr);
    EXPECT_TRUE(second.lastErrorText().contains("missing.jpg"));
    // The next build starts with the abort flag cleared.
    FactoryFromAppFile good(project, savedProjectWithPictures(dir, project), false, 0);
    ASSERT_TRUE(second.CreatePanoDef(&good, def));
    delete def;
}

// Runs a second time under a German locale: numbers keep the C locale.
TEST(ProjectXmlLocale, NumbersInTheCLocale)
{
    // Six significant digits without trailing zeros, and an exponent for very large or small
    // values: 1234567 becomes 1.23457e+06. Under a German locale a formatter that follows the
    // locale would write "72,5", which other machines could not read back.
    EXPECT_EQ(ProjectNumber(72.5), "72.5");
    EXPECT_EQ(ProjectNumber(1234567), "1.23457e+06");
    EXPECT_EQ(ProjectNumber(0.00001), "1e-05");
    EXPECT_EQ(ProjectNumber(0.001), "0.001");
    PanoDef d(-1);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<pano><finalRender dpi='300.25' outputPercent='12.5'/></pano>")));
    readProjectXml(doc.documentElement(), QString(), d);
    EXPECT_EQ(d.render_fileDPI, 300.25f);
    EXPECT_EQ(d.render_percent, 12.5f);
}

// Puts one bad value at a time into an otherwise good project. A focal length has to be finite and
// above zero, the other camera values finite, and the refusal has to name the picture and the
// value.
TEST_F(ProjectXmlTest, FactoryRefusesUnusableCameraValues)
{
    const QString project = dir.filePath("real.pano");
    const QStringList paths = savedProjectWithPictures(dir, project);
    const QString xml = QString::fromUtf8(readAll(project));
    struct Case
    {
        const char *attribute, *value, *reason; // reason empty: built
    };
    const Case cases[] = {
        {"f", "0", "f = 0"},
        {"f", "-500", "f = -500"},
        {"f", "inf", "f = inf"},
        {"f", "nan", "f = nan"},
        {"k1", "nan", "k1 = nan"},
        {"k3", "-inf", "k3 = -inf"},
        {"offset_y", "inf", "offset_y = inf"},
        {"yaw", "nan", "rotation = nan"},
        {"f", "1e308", ""}, // finite and positive: built; the output size saturates
    };
    for (const Case &c : cases) {
        // The second picture's camera takes the value.
        QString text = xml;
        // The leading blank belongs to the pattern: without it, the short name "f" would also
        // match the end of a longer attribute name.
        const QRegularExpression attribute(QStringLiteral(" %1=\"[^\"]*\"").arg(c.attribute));
        const int second = text.indexOf(attribute, text.indexOf(attribute) + 1);
        ASSERT_GE(second, 0) << c.attribute;
        // Replaces from the blank up to and including the closing quote. For ' f="12"' the blank
        // is at 0, the opening quote at 3 and the closing one at 6, so the length is 6 - 0 + 1 =
        // 7.
        text.replace(second, text.indexOf('"', text.indexOf('"', second) + 1) - second + 1,
                     QStringLiteral(" %1=\"%2\"").arg(c.attribute, c.value));
        writeFile(project, text.toUtf8());
        PanoDefFactory factory;
        PanoDef *def = nullptr;
        FactoryFromAppFile source(project, paths, false, 0);
        const bool built = factory.CreatePanoDef(&source, def);
        std::unique_ptr<PanoDef> owned(def);
        // An empty reason marks the case that must be built, so the result is compared with
        // "reason is empty".
        EXPECT_EQ(built, !*c.reason) << c.attribute << " " << c.value;
        EXPECT_EQ(def != nullptr, built);
        if (*c.reason) {
            const QString error = factory.lastErrorText();
            EXPECT_TRUE(error.contains(paths[1])) << error.toStdString();
            EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
            // The first picture has good values; naming it would send the user to the wrong
            // picture.
            EXPECT_FALSE(error.contains(paths[0])) << error.toStdString();
        }
    }
}

// ForceFullSphereAspect changes both arguments in place so that the width is exactly twice the
// height. An even width is kept and the height follows: 1000 gives 500. An odd width cannot be
// halved exactly, so the height is kept and doubled: 400 gives 800.
TEST(FullSphereAspect, OddWidthsDoubleTheHeightWithoutOverflow)
{
    struct Case
    {
        int width, height, wantWidth, wantHeight;
    };
    // In the last case doubling the height would overflow an int. The result is 2147483646 by
    // 1073741823, the largest pair that fits and still has the ratio 2 to 1.
    const Case cases[] = {
        {1001, 400, 800, 400},
        {1000, 400, 1000, 500},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max() - 1,
         std::numeric_limits<int>::max() / 2},
    };
    for (const Case &c : cases) {
        int w = c.width, h = c.height;
        PanoDef::ForceFullSphereAspect(w, h);
        EXPECT_EQ(w, c.wantWidth) << c.width;
        EXPECT_EQ(h, c.wantHeight) << c.width;
    }
}

// A file that lists no pictures is named for what is wrong with it: no
// project of either form, XML that does not parse, or too few pictures.
TEST_F(ProjectXmlTest, FileThatIsNoProjectIsNamedForItsRealFault)
{
    const QByteArray noise = VoxTest::noiseBytes(4000, 12345);
    const QString stub = dir.filePath("stub.pano"), random = dir.filePath("random.pano"),
                  empty = dir.filePath("empty.pano");
    writeFile(random, noise);
    writeFile(stub, "<?xml version=\"1.0\"?>\n<pano>\n<image>\n");
    writeFile(empty, "<?xml version=\"1.0\"?>\n<pano>\n</pano>\n");
    ASSERT_EQ(QFileInfo(stub).size(), 37);
    const struct
    {
        QString path, message;
    } cases[] = {
        {random, "The file " + random
                     + " is not a project file: it is neither an XML project nor a tag-text project."},
        {stub, "The project " + stub + " cannot be read: unexpected end of file (line 4, column 1)."},
        {empty, "The project " + empty + " holds fewer than two pictures; a panorama needs at least two."},
    };
    for (const auto &c : cases) {
        QStringList stored, located;
        ReadProjectImages(c.path, stored, located);
        EXPECT_TRUE(located.isEmpty());
        PanoDefFactory factory;
        PanoDef *def = nullptr;
        // The list found by the quick reader is empty here and is passed on as it is. The message
        // still has to describe the fault of the file, not the missing pictures.
        FactoryFromAppFile source(c.path, located, false, 0);
        EXPECT_FALSE(factory.CreatePanoDef(&source, def));
        EXPECT_EQ(def, nullptr);
        EXPECT_EQ(factory.lastErrorText(), c.message);
    }
}

// A picture name with a control character, which XML cannot hold even as a
// character reference: the XML save fails naming the file and the reason and
// keeps the old file; the tag-text form stores the name as it is.
TEST_F(ProjectXmlTest, ANameXmlCannotHoldFailsTheSaveWithTheFileAndTheReason)
{
    auto d = smallProject(dir.filePath("pictures"));
    d->images[1]->path = dir.filePath(QStringLiteral("pictures/IMG\u0001.jpg"));
    const QString path = dir.filePath("names.pano");
    writeFile(path, "old project");
    QString error;
    // The writer has to notice the character itself: written out unchecked, it would give a file
    // that no XML parser accepts, in place of a good old project.
    EXPECT_FALSE(d->SaveProject(path, false, &error));
    EXPECT_EQ(error,
              "Could not write the file " + path
                  + ": a name or a value holds a character that an XML file cannot store (a control "
                    "character such as U+0001)");
    EXPECT_EQ(readAll(path), QByteArray("old project"));
    EXPECT_TRUE(d->SaveProject(path, true, &error)) << error.toStdString();
    // The hex escape ends at the dot, which is no hex digit, so the text holds the single byte 1
    // between "IMG" and ".jpg".
    EXPECT_TRUE(readAll(path).contains("IMG\x01.jpg"));
}
