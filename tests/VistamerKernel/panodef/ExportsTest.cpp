// Exports to PTGui, Panorama Tools and Papywizard: the files line by line,
// their refusals and failures, and the peers' readings of them.
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/projections/ZProjection.h"
#include "TextsTestSupport.h"
#include "common/ToolRun.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using VoxTest::addPicture;
using VoxTest::linesOf;
using VoxTest::readText;

// Three pictures in a row, links (0, 1) with 3 points and (1, 2) with 2.
void threeLinked(PanoDef &pd)
{
    // Yaws are 0, 0.5 and 1 radian, which the exports write in degrees as 0, 28.6479 and 57.2958.
    for (int k = 0; k < 3; ++k) {
        addPicture(pd, 4000, 3000, 1.0, 0.5 * k);
        pd.images[k]->path = QStringLiteral("/pictures/IMG_%1.jpg").arg(k);
    }
    // A link needs both the points in matches and a count in nbPoints; the writers pass over a
    // pair that has no count. One orientation, lower picture first, is enough for them.
    pd.matches.Insert(0, 1, VoxTest::makePoints(3));
    pd.nbPoints.Set(0, 1, 3);
    pd.matches.Insert(1, 2, VoxTest::makePoints(2));
    pd.nbPoints.Set(1, 2, 2);
}

} // namespace

TEST(Exports, PtGuiProjectWithoutPictures)
{
    QTemporaryDir dir;
    PanoDef pd(1);
    const QString path = dir.path() + "/empty.pts";
    QString error;
    ASSERT_TRUE(pd.ExportPtGuiProject(path, &error)) << qPrintable(error);
    // Comparing the whole text pins the order of the sections, the blank lines and the final line
    // break, not only the values.
    EXPECT_EQ(readText(path),
              "# ptGui project file\n\n#-fileversion 9\n#-jpegquality 90\n#-previewwidth 250\n"
              "#-previewheight 38\n#-vfov 180\n#-fixaspect 1\n#-outputfile \n#-ccdcrop 1\n"
              "#-hasbeenoptimized 1\n#-morphmode 2\n#-imgrotate\n# Panorama settings:\n"
              "p w2000 h1000 f2 v360 u20 n\"PSD_mask\"\nm g1 i0 f0\n\n# input images:\n\n"
              "# Control points:\n\n#-cpinactive\n#-imginactive\n#-previewinactive\n#-morphcp\n"
              "#-nooptcp\n\n# optimizer:\nv v b\n");
    // A projection without angular extent writes the same fixed lines.
    VoxTest::setProjectionObject(pd, PROJECTION_HAMMER);
    ASSERT_TRUE(pd.ExportPtGuiProject(dir.path() + "/hammer.pts"));
    EXPECT_EQ(readText(dir.path() + "/hammer.pts"), readText(path));
    ASSERT_TRUE(pd.ExportPanoTools(dir.path() + "/empty.pto"));
    // With no pictures the optimiser line keeps only its shared part, as there are no per-picture
    // variables to add.
    EXPECT_EQ(linesOf(dir.path() + "/empty.pto").last(), "v v b");
}

// The picture lines of both writers for each lens, and the panorama lines.
TEST(Exports, PictureAndPanoramaLines)
{
    struct Case
    {
        // lens is the picture's lensModel, while code is the number both writers put after f.
        int lens, code;
        int width, height;
        double f, radius;
        const char *pts, *pto;
    };
    // Expected values follow from the geometry. For the rectilinear picture v is 2 atan(2000 /
    // 4000) = 53.1301 degrees. The fisheye box is the centre (2000, 1500) plus and minus the
    // radius, so 1400 gives 600,3400,100,2900. Half the diagonal is 2500: radius 2600 covers it
    // and gives code 3, 1400 does not and gives code 2.
    const Case cases[] = {
        // A rectilinear picture 4000 wide with f 4000 pixels.
        {0, 0, 4000, 3000, 4000.0, 0, "o f0 y28.6479 r-5.72958 p11.4592 v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0",
         "o f0 y28.6479 r-5.72958 p11.4592 v53.1301 a0 b0.25 c0 d0 e0 g0 t0"},
        // Fisheyes whose circle holds the diagonal (3) or not (2).
        {1, 3, 4000, 3000, M_PI, 2600,
         "o f3 y28.6479 r-5.72958 p11.4592 v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0 C-600,4600,-1100,4100",
         "o f3 y28.6479 r-5.72958 p11.4592 v360 a0 b0.25 c0 d0 e0 g0 t0 S-600,4600,-1100,4100"},
        {1, 2, 4000, 3000, M_PI, 1400,
         "o f2 y28.6479 r-5.72958 p11.4592 v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0 C600,3400,100,2900",
         "o f2 y28.6479 r-5.72958 p11.4592 v360 a0 b0.25 c0 d0 e0 g0 t0 S600,3400,100,2900"},
        // Any other lens: code 0 and 50 degrees.
        {2, 0, 4000, 2000, 1.0, 0, "o f0 y28.6479 r-5.72958 p11.4592 v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0",
         "o f0 y28.6479 r-5.72958 p11.4592 v50 a0 b0.25 c0 d0 e0 g0 t0"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        PanoDef pd(1);
        addPicture(pd, c.width, c.height, 1.0, 0.0);
        pd.images[0]->lensModel = c.lens;
        pd.images[0]->fisheyeRadius = c.radius;
        // The last three arguments are yaw, pitch and roll in radians: 0.5, 0.2 and -0.1 become
        // y28.6479, p11.4592 and r-5.72958.
        pd.cameras[0] = VoxTest::makeCamera(c.width, c.height, 1.0, 0.5, 0.2, -0.1);
        // Set after makeCamera, which would otherwise leave its own f in place.
        pd.cameras[0].f = c.f;
        // k1 comes out as b. The .pto picture line carries it directly, whereas the .pts picture
        // line says b=0, a reference to image 0, so there the value is found on the dummy image.
        pd.cameras[0].k1 = 0.25;
        ASSERT_TRUE(pd.ExportPtGuiProject(dir.path() + "/a.pts"));
        ASSERT_TRUE(pd.ExportPanoTools(dir.path() + "/a.pto"));
        const QStringList pts = linesOf(dir.path() + "/a.pts");
        const QStringList pto = linesOf(dir.path() + "/a.pto");
        SCOPED_TRACE(c.pto);
        // indexOf gives -1 when the marker is missing, so the assertion has to come before the
        // fixed offsets are used: +2 is the dummy's own line, +3 and +4 belong to the real
        // picture.
        const int dummy = pts.indexOf("#-dummyimage");
        ASSERT_GE(dummy, 0);
        const QString dummyLine = pts[dummy + 2];
        EXPECT_TRUE(dummyLine.startsWith("o w1 h1 y0 r0 p0 v")) << qPrintable(dummyLine);
        EXPECT_TRUE(dummyLine.contains(QStringLiteral(" a0 b0.25 c0 f%1 d0 e0 g0 t0").arg(c.code)));
        EXPECT_EQ(pts[dummy + 3], QStringLiteral("#-imgfile %1 %2 \"/pictures/p0.jpg\"").arg(c.width).arg(c.height));
        EXPECT_EQ(pts[dummy + 4], c.pts);
        // There is no dummy image in this format, so the picture's two lines follow the heading
        // directly.
        const int image = pto.indexOf("# Source Image File Data:");
        ASSERT_GE(image, 0);
        EXPECT_EQ(pto[image + 1], QStringLiteral("#-imgfile %1 %2 \"/pictures/p0.jpg\"").arg(c.width).arg(c.height));
        EXPECT_EQ(pto[image + 2], c.pto);
    }

    // The panorama lines follow the crop's angles.
    PanoDef pd(1);
    // The crop keeps the middle half in both directions: 360 degrees become v180 and 180 become
    // vfov 90, while the output size stays 2000 x 1000.
    pd.x_nMin = 0.25;
    pd.x_nMax = 0.75;
    pd.y_nMin = 0.25;
    pd.y_nMax = 0.75;
    ASSERT_TRUE(pd.ExportPtGuiProject(dir.path() + "/crop.pts"));
    const QStringList pts = linesOf(dir.path() + "/crop.pts");
    EXPECT_TRUE(pts.contains("#-vfov 90"));
    EXPECT_TRUE(pts.contains("p w2000 h1000 f2 v180 u20 n\"PSD_mask\""));
}

TEST(Exports, ControlPointsAndOptimiserLines)
{
    QTemporaryDir dir;
    PanoDef pd(1);
    threeLinked(pd);
    // The fourth picture takes part in a single counted link, (0, 3), which shows that pairs are
    // written in order of the first picture, then the second.
    addPicture(pd, 4000, 3000, 1.0, 1.5);
    // A record without a count is no link; (0, 3) comes before (1, 2).
    pd.matches.Insert(2, 3, VoxTest::makePoints(4));
    // Row 0 of a point list is y and row 1 is x. Of the two values changed below, x 2.5 is a tie
    // and goes to the even 2, and y 7.51 goes to 8.
    CMatch2D twelve = VoxTest::makePoints(12);
    *twelve.points1.At(1, 0) = 2.5; // x rounds as printf does
    *twelve.points1.At(0, 0) = 7.51;
    pd.matches.Insert(0, 3, twelve);
    pd.nbPoints.Set(0, 3, 12);
    ASSERT_TRUE(pd.ExportPtGuiProject(dir.path() + "/cp.pts"));
    ASSERT_TRUE(pd.ExportPanoTools(dir.path() + "/cp.pto"));
    const QStringList pts = linesOf(dir.path() + "/cp.pts");
    const QStringList pto = linesOf(dir.path() + "/cp.pto");

    QStringList expected; // picture numbers from 0
    // Rebuilds the lines from the pattern of makePoints: point j has x 10j + 2 and y 10j + 1 in
    // the first picture, 10j + 4 and 10j + 3 in the second. Point 2 therefore reads x22 y21 X24
    // Y23.
    auto add = [&](int a, int b, int count) {
        for (int j = 0; j < count; ++j)
            expected << QStringLiteral("c n%1 N%2 x%3 y%4 X%5 Y%6 t0")
                            .arg(a)
                            .arg(b)
                            .arg(10 * j + 2)
                            .arg(10 * j + 1)
                            .arg(10 * j + 4)
                            .arg(10 * j + 3);
    };
    add(0, 1, 3);
    add(0, 3, 12);
    // Entry 3 is the first point of (0, 3), right after the three lines of (0, 1); it is the one
    // whose coordinates were changed above.
    expected[3] = "c n0 N3 x2 y8 X4 Y3 t0";
    add(1, 2, 2);
    QStringList ptoPoints, ptsPoints;
    for (int k = 0; k < pto.size(); ++k)
        if (pto[k].startsWith("c ")) {
            ptoPoints << pto[k];
            // Each point is followed by a comment line whose number runs on across pairs, starting
            // at 0. The list already holds the current point, hence the minus 1.
            EXPECT_EQ(pto[k + 1], QStringLiteral("# Control Point No %1:-1").arg(ptoPoints.size() - 1));
        }
    for (int k = 0; k < pts.size(); ++k)
        if (pts[k].startsWith("c ")) {
            ptsPoints << pts[k];
            EXPECT_EQ(pts[k + 1], QStringLiteral("# Control Point No %1:-1").arg(ptsPoints.size() - 1));
        }
    EXPECT_EQ(ptoPoints, expected);
    // In the .pts file the dummy image takes number 0, so every real picture moves up by one: n0
    // N3 turns into n1 N4.
    QStringList shifted;
    for (const QString &line : expected) {
        QStringList parts = line.split(' ');
        parts[1] = "n" + QString::number(parts[1].mid(1).toInt() + 1);
        parts[2] = "N" + QString::number(parts[2].mid(1).toInt() + 1);
        shifted << parts.join(' ');
    }
    EXPECT_EQ(ptsPoints, shifted);
    // The first picture adds no variables of its own, so its orientation stays fixed while the
    // others are optimised against it. It is number 1 here and number 0 in the .pto file, which is
    // why the lists start at 2 and at 1.
    EXPECT_EQ(pts.last(), "v v b v2 b2 y2 r2 p2 v3 b3 y3 r3 p3 v4 b4 y4 r4 p4");
    EXPECT_EQ(pto.last(), "v v b v1 b1 y1 r1 p1 v2 b2 y2 r2 p2 v3 b3 y3 r3 p3");
    // One digit is appended per picture, four here; the project without pictures has the bare
    // #-imgrotate.
    EXPECT_TRUE(pts.contains("#-imgrotate0000"));
}

TEST(Exports, ScriptFormsPathsAndDispatch)
{
    QTemporaryDir dir;
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    // The doubled slash and the . and .. parts tell the two forms apart: the script form only
    // turns slashes into backslashes, while the .pto form also tidies the path to
    // /photos/day1/IMG_1.jpg.
    pd.images[0]->path = "/photos//day1/./x/../IMG_1.jpg";
    // The last argument picks the form: false for the .ptp script, true for .pto.
    ASSERT_TRUE(pd.ExportPanoToolsScript(dir.path() + "/a.ptp", false));
    ASSERT_TRUE(pd.ExportPanoToolsScript(dir.path() + "/a.pto", true));
    const QStringList ptp = linesOf(dir.path() + "/a.ptp");
    const QStringList pto = linesOf(dir.path() + "/a.pto");
    EXPECT_EQ(ptp.mid(0, 5),
              QStringList({"# Script file for Panorama Tools stitcher", "# Created by Vistamer Tarn",
                           "# ProjectFileVersion 3.0.2", "# ProjectStatusCode: 200", ""}));
    EXPECT_EQ(pto.mid(0, 12),
              QStringList({"# Script file for Panorama Tools stitcher", "# Created by Vistamer Tarn", "",
                           "#-jpegquality 90", "#-previewwidth 250", "#-previewheight 38", "#-ReferenceImage 0",
                           "# Panorama settings:", "p w2000 h1000 f2 v360 u20 n\"PSD_mask\"",
                           "# Stitcher mode settings: (modify as needed)", "m i1 g1", ""}));
    EXPECT_TRUE(ptp.contains("#-imgfile 4000 3000 \"\\photos\\\\day1\\.\\x\\..\\IMG_1.jpg\""));
    EXPECT_TRUE(pto.contains("#-imgfile 4000 3000 \"/photos/day1/IMG_1.jpg\""));
    // Separators already written as backslashes are kept, so a mixed path ends up uniform.
    pd.images[0]->path = "C:\\photos/IMG_1.jpg";
    ASSERT_TRUE(pd.ExportPanoToolsScript(dir.path() + "/b.ptp", false));
    EXPECT_TRUE(linesOf(dir.path() + "/b.ptp").contains("#-imgfile 4000 3000 \"C:\\photos\\IMG_1.jpg\""));

    // The ending chooses the writer, letter case included.
    const std::pair<const char *, const char *> endings[] = {{"c.ptp", "# ProjectFileVersion 3.0.2"},
                                                             {"c.pto", "# Created by Vistamer Tarn"},
                                                             {"c.PTP", "# ptGui project file"},
                                                             {"c.pts", "# ptGui project file"},
                                                             {"c.txt", "# ptGui project file"}};
    for (const auto &e : endings) {
        const QString path = dir.path() + "/" + e.first;
        ASSERT_TRUE(pd.ExportPanoToolsByEnding(path));
        const QStringList lines = linesOf(path);
        EXPECT_TRUE(lines.contains(e.second)) << e.first;
        // The creator line occurs in both script forms, so finding it would not prove which one
        // was written. The version line belongs to .ptp alone and the dummy image to the .pts
        // writer alone, and together they settle it.
        EXPECT_EQ(lines.contains("# ProjectFileVersion 3.0.2"), QString(e.first) == "c.ptp") << e.first;
        EXPECT_EQ(lines.contains("#-dummyimage"), QString(e.first) != "c.ptp" && QString(e.first) != "c.pto");
    }
}

TEST(Exports, PapywizardShots)
{
    QTemporaryDir dir;
    // Title and comment of the file carry the application name, so it is set to a known value for
    // the exact comparison below.
    const VoxTest::WithApplicationName application("Vistamer Oxel 1.2.3");
    PanoDef none(1);
    // Only a picture and its stack are added, no camera. The export still succeeds, with sensor
    // factor and focal length 1, an empty lens type and zero angles.
    none.images.append(VoxTest::makeImageDef({}));
    none.stacks = {{0}};
    ASSERT_TRUE(none.ExportPapywizard(dir.path() + "/none.xml"));
    EXPECT_EQ(readText(dir.path() + "/none.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<papywizard version=\"a\">\n\t<header>\n\t\t<general>\n"
              "\t\t\t<title>\n\t\t\t\tPapywizard file exported from Vistamer Oxel 1.2.3\n\t\t\t</title>\n"
              "\t\t\t<comment>\n\t\t\t\tGenerated by Vistamer Oxel 1.2.3\n\t\t\t</comment>\n\t\t</general>\n"
              "\t\t<shooting>\n\t\t</shooting>\n\t\t<camera>\n\t\t\t<sensor coef=\"1\"/>\n"
              "\t\t\t<bracketing intent=\"exposure\" nbPicts=\"1\"/>\n\t\t</camera>\n\t\t<lens type=\"\">\n"
              "\t\t\t<focal>\n\t\t\t\t1\n\t\t\t</focal>\n\t\t</lens>\n\t</header>\n\t<shoot>\n"
              "\t\t<pict bracket=\"1\" id=\"1\">\n\t\t\t<position yaw=\"0\" pitch=\"0\" roll=\"0\"/>\n\t\t</pict>\n"
              "\t</shoot>\n</papywizard>\n");

    PanoDef pd(1);
    for (int k = 0; k < 9; ++k)
        addPicture(pd, 4000, 3000, 1.0, 0.1 * k);
    // Each stack is one bracketed shot, and its three pictures give nbPicts 3.
    pd.stacks = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    // The written focal length is the real one: 3000 / 100 gives 30 mm equivalent, and dividing by
    // the sensor factor 1.5 leaves 20.
    pd.images[0]->exif.sensorScale = 1.5;
    pd.cameras[0].focal35Scale = 100.0;
    pd.cameras[0].f = 3000.0; // 30 mm equivalent
    ASSERT_TRUE(pd.ExportPapywizard(dir.path() + "/nine.xml"));
    const QString text = readText(dir.path() + "/nine.xml");
    EXPECT_TRUE(text.contains("\t\t\t<sensor coef=\"1.5\"/>\n\t\t\t<bracketing intent=\"exposure\" nbPicts=\"3\"/>\n"));
    EXPECT_TRUE(text.contains("\t\t<lens type=\"standard\">\n\t\t\t<focal>\n\t\t\t\t20\n"));
    // The bracket number restarts in every stack, while the id counts through all pictures.
    // Picture 5 has bracket 3, id 6 and a yaw of 0.5 radian, written as 28.6479.
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(text.contains(QStringLiteral("\t\t<pict bracket=\"%1\" id=\"%2\">\n\t\t\t<position yaw=\"%3\" "
                                                 "pitch=\"0\" roll=\"0\"/>\n\t\t</pict>\n")
                                      .arg(k % 3 + 1)
                                      .arg(k + 1)
                                      .arg(0.1 * k / M_PI * 180.0, 0, 'g', 6)))
            << k;

    // The lens is recorded both on the picture and on the camera, and the two are kept in
    // agreement here.
    pd.images[0]->lensModel = 1;
    pd.cameras[0].lens = LensModel_fisheye;
    pd.cameras[0].fisheye_radius = 1500.0;
    pd.cameras[0].f = M_PI;
    ASSERT_TRUE(pd.ExportPapywizard(dir.path() + "/fish.xml"));
    const QString fish = readText(dir.path() + "/fish.xml");
    // For a fisheye the focal length comes from the circle: 2 * 1500 / 100 / pi / 1.5 is about
    // 6.3662, printed with six significant digits.
    EXPECT_TRUE(fish.contains(QStringLiteral("\t\t<lens type=\"fisheye\">\n\t\t\t<focal>\n\t\t\t\t%1\n")
                                  .arg(2.0 * 1500.0 / 100.0 / M_PI / 1.5, 0, 'g', 6)));
}

// Picture paths go between quotes without escapes: a path that would end
// the quote or start a new line refuses the export and keeps the old file.
TEST(Exports, RefusalsAndWriteFailures)
{
    QTemporaryDir dir;
    // An existing file with known content shows whether a refused export has touched its target.
    const QString target = dir.path() + "/old.pto";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // The second path carries a complete control point line after its line break; written as it
    // stands, it would be read as a point of the project.
    for (const char *bad : {"/p/a\"b.jpg", "/p/a\nc n0 N1 x0 y0 X0 Y0 t0.jpg", "/p/a\rb.jpg"}) {
        PanoDef pd(1);
        addPicture(pd, 4000, 3000, 1.0, 0.0);
        pd.images[0]->path = bad;
        // All three writers aim at the same target, so none of them may open it for writing before
        // the paths have been checked.
        for (int writer = 0; writer < 3; ++writer) {
            QString error;
            const bool ok = writer == 0 ? pd.ExportPtGuiProject(target, &error)
                : writer == 1           ? pd.ExportPanoToolsScript(target, false, &error)
                                        : pd.ExportPanoTools(target, &error);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(error.contains("cannot be exported")) << qPrintable(error);
        }
        EXPECT_EQ(readText(target), "old");
    }

    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    pd.stacks = {{0}};
    // The folders do not exist and the writers do not create them; the message has to name the
    // full path that failed.
    const QString missing = dir.path() + "/no/such/folder/x";
    QString error;
    EXPECT_FALSE(pd.ExportPtGuiProject(missing + ".pts", &error));
    EXPECT_TRUE(error.startsWith("Cannot open " + missing + ".pts for writing")) << qPrintable(error);
    // Emptied so that the message of the previous failure cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(pd.ExportPapywizard(missing + ".xml", &error));
    EXPECT_TRUE(error.startsWith("Cannot open")) << qPrintable(error);
    error.clear();
    EXPECT_FALSE(pd.ExportPanoTools(dir.path(), &error)); // a folder
    // Only the presence of a message is checked here, not its wording.
    EXPECT_FALSE(error.isEmpty());
}

// The peers read our files: Hugin's checker sees the same pictures and
// points, and the Papywizard file is well-formed XML.
TEST(ExportPeers, HuginReadsTheScript)
{
    const QString checkpto = QStandardPaths::findExecutable("checkpto");
    if (checkpto.isEmpty())
        VOX_MISSING_TOOL("checkpto (Debian package hugin-tools) is not installed");
    QTemporaryDir dir;
    PanoDef pd(1);
    threeLinked(pd);
    // Turning the last picture into a fisheye has the checker read both kinds of picture line,
    // with and without a crop box.
    pd.images[2]->lensModel = 1;
    pd.images[2]->fisheyeRadius = 1400;
    pd.cameras[2].f = M_PI;
    const QString path = dir.path() + "/three.pto";
    ASSERT_TRUE(pd.ExportPanoTools(path));
    // Confirms the fisheye line before the tool runs, so a later failure concerns the reading and
    // not this setup. The box is again the centre plus and minus 1400.
    ASSERT_TRUE(linesOf(path).contains("o f2 y57.2958 r0 p0 v360 a0 b0 c0 d0 e0 g0 t0 S600,3400,100,2900"));
    QProcess p;
    p.start(checkpto, {path});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(out);
    // The line breaks around the text keep a count such as 13 from matching.
    EXPECT_TRUE(out.contains("\n3 images\n")) << qPrintable(out);
    // Three points of (0, 1) plus two of (1, 2). The chain through picture 1 also suffices for the
    // pictures to count as connected, without a link (0, 2).
    EXPECT_TRUE(out.contains("\n5 control points\n")) << qPrintable(out);
    EXPECT_TRUE(out.contains("All images are connected.")) << qPrintable(out);
}

TEST(ExportPeers, PapywizardIsWellFormed)
{
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (xmllint.isEmpty())
        VOX_MISSING_TOOL("xmllint (Debian package libxml2-utils) is not installed");
    QTemporaryDir dir;
    // The name holds characters with a meaning in XML; unescaped, they would break the title and
    // comment elements.
    const VoxTest::WithApplicationName application("Vistamer <Oxel> & \"friends\" 1.2");
    PanoDef pd(1);
    threeLinked(pd);
    // Stacks of different sizes, two pictures and one, also have to give a valid file.
    pd.stacks = {{0, 1}, {2}};
    const QString path = dir.path() + "/shots.xml";
    ASSERT_TRUE(pd.ExportPapywizard(path));
    QProcess p;
    // With --noout the tool parses without printing the document, and its exit code is nonzero if
    // the file is not well-formed.
    p.start(xmllint, {"--noout", path});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(readText(path).contains("exported from Vistamer &lt;Oxel&gt; &amp; &quot;friends&quot; 1.2\n"));
}

// Numbers of names and exports keep the C locale under a German one.
// Paths are written in the encoding the file system names them with.
TEST(Exports, PathBytesAreTheFileNameBytes)
{
    QTemporaryDir dir;
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    // The accented letters are given as code points, so the test does not depend on how the source
    // file is encoded.
    pd.images[0]->path = QStringLiteral("/photos/\u00e9t\u00e9/IMG_1.jpg");
    ASSERT_TRUE(pd.ExportPanoTools(dir.path() + "/a.pto"));
    ASSERT_TRUE(pd.ExportPtGuiProject(dir.path() + "/a.pts"));
    for (const char *name : {"/a.pto", "/a.pts"}) {
        // Read as raw bytes, because decoding to text first could hide a wrong encoding. The
        // surrounding quotes make sure that the whole path is matched.
        QFile f(dir.path() + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("\"" + QFile::encodeName(pd.images[0]->path) + "\"")) << name;
    }
}

TEST(Exports, NumbersInTheCLocale)
{
    // There are two separate settings to switch: Qt's default locale and the C library's
    // LC_NUMERIC. A number may be formatted through either one.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string savedC = std::setlocale(LC_NUMERIC, nullptr);
    // If the system lacks this locale the call fails and changes nothing; Qt's default is German
    // in either case.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QTemporaryDir dir;
    PanoDef pd(1);
    threeLinked(pd);
    *pd.matches.Ref(0, 1).points1.At(1, 0) = 1234.5;
    pd.stacks = {{0, 1, 2}};
    // %f stands for the angles of the output with two decimals, a place where a German format
    // would show commas.
    pd.render_filenameTpl = "%f";
    pd.render_folderTpl = "/out";
    const QString name = pd.GetRenderFullFilename(-1, -1, true, false, false);
    const bool pto = pd.ExportPanoTools(dir.path() + "/a.pto");
    const bool xml = pd.ExportPapywizard(dir.path() + "/a.xml");
    // Both locales are restored before the first assertion: a failing ASSERT leaves the function
    // at once, and the tests that follow would then run under German settings.
    std::setlocale(LC_NUMERIC, savedC.c_str());
    QLocale::setDefault(saved);
    EXPECT_EQ(name, "/out/360.00x180.00(0.00).jpg");
    ASSERT_TRUE(pto && xml);
    EXPECT_TRUE(linesOf(dir.path() + "/a.pto").contains("o f0 y28.6479 r0 p0 v57.2958 a0 b0 c0 d0 e0 g0 t0"));
    // 1234.5 is a tie and goes to the even 1234. Being above 999, it would also reveal a grouping
    // mark between the thousands.
    EXPECT_TRUE(linesOf(dir.path() + "/a.pto").contains("c n0 N1 x1234 y1 X4 Y3 t0"));
    EXPECT_TRUE(readText(dir.path() + "/a.xml").contains("<position yaw=\"28.6479\" pitch=\"0\" roll=\"0\"/>"));
}
