// Output and project file names from templates, the counter probe, the
// help tables, and the cleaning that keeps outputs inside their folder.
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZMath/projections/ZProjection.h"
#include "TextsTestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using VoxTest::addPicture;

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper: the
// calling test runs on and would then fail at its next name check. Opening for writing is enough
// to create an empty file, and the QFile destructor closes it.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// A saved project "My pano.pano" in a temporary folder, one picture.
struct SavedProject
{
    // Deleted with everything in it when the fixture goes out of scope, so files made by touch()
    // never reach another test.
    QTemporaryDir dir;
    PanoDef pd{1};
    SavedProject()
    {
        addPicture(pd, 4000, 3000, 1.0, 0.0);
        // The project file is only named, not written. The names derive from this path alone, so
        // the folder starts out empty for the counter probe.
        pd.projectFile = dir.path() + "/My pano.pano";
    }
    QString in(const QString &name) const { return dir.path() + "/" + name; }
};

// The panorama's name with the given file-name template (overwrite on, no folder).
QString expand(PanoDef &pd, const QString &tpl)
{
    // The three settings stay on the definition after the call. Tests that call this in a loop
    // rely on the next call overwriting them.
    pd.render_filenameTpl = tpl;
    pd.render_folderTpl = "/out";
    pd.render_fileType = "jpg";
    const QString full = pd.GetRenderFullFilename(-1, -1, true, false, false);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(full.startsWith("/out/") && full.endsWith(".jpg")) << qPrintable(full);
    // Cuts the fixed frame away: "/out/" has 5 characters and ".jpg" 4, 9 together.
    // "/out/trip.jpg" has 13 characters, so 4 are taken from position 5, which gives "trip".
    return full.mid(5, full.size() - 9);
}

} // namespace

TEST(RenderNames, DefaultsCounterAndPattern)
{
    SavedProject p;
    // The arguments are the layer index, the picture index, overwrite, counter pattern, and a last
    // flag that matters for embedded outputs. -1 for both indexes names the panorama itself.
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, true, false, false), p.in("My pano.jpg"));
    EXPECT_EQ(p.pd.GetRenderFilename(false), p.in("My pano.jpg"));
    // With overwrite off the counter is added even though no "My pano.jpg" exists yet, and it
    // starts at 0000.
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, false, false, false), p.in("My pano_0000.jpg"));
    // The probe looks at the disk: once 0000 is taken, the same call has to move on to 0001.
    touch(p.in("My pano_0000.jpg"));
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, false, false, false), p.in("My pano_0001.jpg"));
    // The pattern replaces the counter, so the file 0000 that now exists has no influence on it.
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, false, true, false), p.in("My pano_####.jpg"));
    EXPECT_EQ(p.pd.GetRenderFolder(), p.dir.path());
    // GetRenderFilename takes overwrite from this setting instead of an argument; its own argument
    // asks for the pattern.
    p.pd.render_overwrite = false;
    EXPECT_EQ(p.pd.GetRenderFilename(true), p.in("My pano_####.jpg"));
    // A fixed output name wins over the templates, the file type and the counter, and comes back
    // unchanged although overwrite is still off.
    p.pd.render_filename = "/fixed/out.tif";
    EXPECT_EQ(p.pd.GetRenderFilename(false), "/fixed/out.tif");
    // A relative folder is resolved against the working directory of the process, not against the
    // project's folder.
    p.pd.render_folderTpl = "relative/out";
    EXPECT_EQ(p.pd.GetRenderFolder(), QDir::currentPath() + "/relative/out");
    // An empty folder template is the project's folder, not the root.
    p.pd.render_folderTpl = "";
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, true, false, false), p.in("My pano.jpg"));
    // A folder that does not exist gives the first counter.
    p.pd.render_folderTpl = "/no/such/folder";
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, false, false, false), "/no/such/folder/My pano_0000.jpg");
}

TEST(RenderNames, LayersPicturesAndEmbedding)
{
    SavedProject p;
    p.pd.images[0]->path = "/shots/IMG_0042.JPG";
    p.pd.layers.append(BlendedLayerDef());
    p.pd.layers.append(BlendedLayerDef());
    // The slash and the colon each turn into a space, so the layer name cannot add a folder level:
    // "a/b:c" ends up as "a b c".
    p.pd.layers[1].name = "a/b:c";
    p.pd.render_outputLayers = 1;
    p.pd.render_fileType = "tif";
    // A layer output is the project's name, an underscore and the layer's name. A picture output
    // ends in the picture's base name instead, here IMG_0042 without folder or ".JPG".
    EXPECT_EQ(p.pd.GetRenderFullFilename(0, -1, true, false, false), p.in("My pano_Blended layer.tif"));
    EXPECT_EQ(p.pd.GetRenderFullFilename(1, -1, true, false, false), p.in("My pano_a b c.tif"));
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, 0, true, false, false), p.in("My pano_IMG_0042.tif"));
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, true, false, false), p.in("My pano.tif"));
    // Embedded layers and pictures are parts of one file, so their names come without folder,
    // project prefix, extension or counter. The last argument set to true brings folder and
    // extension back, but not the prefix. The panorama's own name does not change.
    p.pd.render_embedAll = true;
    EXPECT_EQ(p.pd.GetRenderFullFilename(0, -1, true, false, false), "Blended layer");
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, 0, false, false, false), "IMG_0042");
    EXPECT_EQ(p.pd.GetRenderFullFilename(0, -1, true, false, true), p.in("Blended layer.tif"));
    EXPECT_EQ(p.pd.GetRenderFullFilename(-1, -1, true, false, false), p.in("My pano.tif"));
}

TEST(RenderNames, Placeholders)
{
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    addPicture(pd, 4000, 3000, 1.0, 0.5);
    pd.images[0]->path = "C:/photos/IMG_0042.JPG";
    // Two dots show that only the last extension is cut: "last.one" remains. The project name
    // below has a doubled ".pano" and %a still gives plain "trip".
    pd.images[1]->path = "/shots/last.one.tif";
    pd.projectFile = "/projects/trip.pano.pano";
    pd.nCols = 11254;
    pd.nRows = 2541;
    pd.panoID = 12;
    // The %v row expects exactly this application name, so it has to be in force before the loop
    // runs.
    const VoxTest::WithApplicationName application("Vistamer Oxel 1.2.3");
    struct Case
    {
        const char *tpl, *expected;
    };
    const Case cases[] = {
        {"%a", "trip"},
        {"%i;3", "042"},
        {"%i;10", "IMG_0042"},
        {"x%i;0y", "xy"},
        {"%i;", "IMG_0042;"},
        {"%i;2-%i;2", "42-42"},
        {"%i;99999999999999999999", "IMG_0042"},
        {"%i", "IMG_0042"},
        {"%I", "C  photos IMG_0042"},
        {"%j;3", "one"},
        {"%j", "last.one"},
        {"%J", " shots last.one"},
        {"%n", "2"},
        {"%s", "11254x2541"},
        {"%f", "360.00x180.00(0.00)"},
        {"%F", "(-180.00,180.00)x(-90.00,90.00)"},
        {"%p-%P", "S-Spherical"},
        {"%t-%T", "CU-Bicubic"},
        {"%c-%C", "N-None"},
        {"%b-%B", "M(-2)-Multiband(-2)"},
        {"%g", "12"},
        {"%v", "Vistamer Oxel 1.2.3"},
        {"a:b?c*d<e>f|g\"h", "a b c d e f g h"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expand(pd, c.tpl), QString::fromUtf8(c.expected)) << c.tpl;
}

TEST(RenderNames, CodesAndCropsByValue)
{
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    // The last pair of this table, 42, is no known projection and falls back to Spherical. The
    // tables below end the same way: interpolator 9 gives nearest neighbour, colour mode 3 and
    // blender 4 give None.
    const std::pair<int, const char *> projections[] = {{0, "S-Spherical"},    {1, "C-Cylindrical"},  {2, "P-Planar"},
                                                        {3, "M-Mercator"},     {4, "PN-Panini"},      {5, "H-Hammer"},
                                                        {6, "MB-Mirror ball"}, {7, "O-Ortho"},        {8, "ST-Stereo"},
                                                        {9, "FE-Fisheye"},     {10, "AZ-Azimuthal"},  {65535, "TW-Twist"},
                                                        {42, "S-Spherical"}};
    for (const auto &c : projections) {
        ZProjection::SetType(pd.projectionObject, c.first); // as a project file brings it
        EXPECT_EQ(expand(pd, "%p-%P"), c.second) << c.first;
    }
    const std::pair<int, const char *> interpolators[] = {
        {0, "NN-Nearest neighbour"}, {1, "LI-Bilinear"},  {2, "CU-Bicubic"},   {3, "CA-Bicubic sharper"},
        {4, "CO-Bicubic smoother"},  {5, "S3-Spline 36"}, {6, "S6-Spline 64"}, {9, "NN-Nearest neighbour"}};
    for (const auto &c : interpolators) {
        pd.render_interpolation = c.first;
        EXPECT_EQ(expand(pd, "%t-%T"), c.second) << c.first;
    }
    const std::pair<int, const char *> colours[] = {{0, "N-None"}, {1, "L-LDR"}, {2, "H-HDR"}, {3, "N-None"}};
    for (const auto &c : colours) {
        pd.colorEqMode = c.first;
        EXPECT_EQ(expand(pd, "%c-%C"), c.second) << c.first;
    }
    // Blender 2 is left out because its text also carries the multiband level; it is checked on
    // its own after the loop.
    const std::pair<int, const char *> blenders[] = {{0, "N-None"}, {1, "L-Linear"}, {3, "P-Poisson"}, {4, "N-None"}};
    for (const auto &c : blenders) {
        pd.render_blendAlgo = c.first;
        EXPECT_EQ(expand(pd, "%b-%B"), c.second) << c.first;
    }
    pd.render_blendAlgo = 2;
    // The level is printed as it is set, so 5 gives "M(5)", just as the untouched definition in
    // the Placeholders test gives "M(-2)".
    pd.render_multiband_level = 5;
    EXPECT_EQ(expand(pd, "%b"), "M(5)");

    // Without angular extent the crop is given as plane fractions.
    VoxTest::setProjectionObject(pd, PROJECTION_HAMMER);
    // Width 0.9 - 0.1 = 0.80 and height 0.6 - 0.2 = 0.40 open the %f text, and its bracketed
    // offset also comes to 0.40 with these limits. %F prints the limits themselves.
    pd.x_nMin = 0.1;
    pd.x_nMax = 0.9;
    pd.y_nMin = 0.2;
    pd.y_nMax = 0.6;
    EXPECT_EQ(expand(pd, "%f %F"), "0.80x0.40(0.40) (0.10,0.90)x(0.20,0.60)");
}

TEST(RenderNames, FileTypes)
{
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    pd.render_folderTpl = "/out";
    const std::pair<const char *, const char *> cases[] = {{"jpg", ".jpg"},
                                                           {"JPEG", ".jpg"},
                                                           {"tiff", ".tif"},
                                                           {"TIFF", ".tif"},
                                                           {"psd", ".psd"},
                                                           {"exr", ".exr"},
                                                           // Anything a render does not write names a JPEG file.
                                                           {"sh", ".jpg"},
                                                           {"../../x", ".jpg"},
                                                           {"jpg/../../x", ".jpg"},
                                                           {"", ".jpg"}};
    for (const auto &c : cases) {
        // Case does not matter and the long spellings are shortened, so "TIFF" gives ".tif". The
        // whole string has to match: "jpg/../../x" only begins like a known type and still names a
        // plain JPEG.
        pd.render_fileType = c.first;
        EXPECT_TRUE(pd.GetRenderFullFilename(-1, -1, true, false, false).endsWith(QLatin1String(c.second))) << c.first;
    }
}

// Names, layer names and templates never leave the output folder; the
// template's own "\" separators make subfolders inside it.
TEST(RenderNames, OutputsStayInsideTheirFolder)
{
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    pd.layers.append(BlendedLayerDef());
    // A layer name that is itself a parent step: %l puts it into the template, so segments have to
    // be checked after the placeholders are expanded.
    pd.layers[0].name = "..";
    pd.render_folderTpl = "/out/renders";
    // Each doubled backslash is a single one in the template. Segments that are empty, "." or ".."
    // are dropped: "..\..\etc\x" keeps only etc and x. A "/" is no separator here but becomes a
    // space, so "../../x" is the one file name ".. .. x".
    const std::pair<const char *, const char *> cases[] = {
        {"..\\..\\etc\\x", "/out/renders/etc/x.jpg"}, {"\\x", "/out/renders/x.jpg"},
        {"final\\.\\x", "/out/renders/final/x.jpg"},  {"../../x", "/out/renders/.. .. x.jpg"},
        {"%l\\..\\x", "/out/renders/x.jpg"},
    };
    for (const auto &c : cases) {
        pd.render_filenameTpl = c.first;
        // Layer 0 is passed so that %l has a layer name to expand.
        EXPECT_EQ(pd.GetRenderFullFilename(0, -1, true, false, false), c.second) << c.first;
    }
}

TEST(ProjectNames, TemplatesAndFallbacks)
{
    // Declared before the scope object that receives its address, so it is destroyed after it.
    PanoDatas defaults;
    defaults.project_lastFolder = "/last";
    VoxTest::WithDefaults scope(&defaults);

    PanoDef pd(1);
    pd.panoID = 3;
    // With no project file and no pictures the name is built from panoID and has no folder, while
    // the folder query answers with the working directory.
    EXPECT_EQ(pd.GetProjectFullFilename(), "Panorama 3.pano");
    EXPECT_EQ(pd.GetProjectFilename(), "Panorama 3.pano");
    EXPECT_EQ(pd.GetProjectFolder(), QDir::currentPath());
    // In project templates %b is the group number, whereas in render templates it is the blender.
    // %i and %j are the first and last picture, %n the number of pictures. All need pictures, so
    // the fallback name still holds here.
    pd.project_filenameTpl = "[Group %b]-%i_%j-%n images.pano";
    EXPECT_EQ(pd.GetProjectFullFilename(), "Panorama 3.pano"); // no pictures

    for (int k = 1; k <= 10; ++k) {
        addPicture(pd, 4000, 3000, 1.0, 0.1 * k);
        // The counter is padded to four digits, which gives IMG_0001 to IMG_0010.
        pd.images.last()->path = QStringLiteral("/shoot/day1/IMG_%1.JPG").arg(k, 4, 10, QLatin1Char('0'));
    }
    // In the folder template %i means the first picture's folder, not its name.
    pd.project_folderTpl = "%i";
    EXPECT_EQ(pd.GetProjectFullFilename(), "/shoot/day1/[Group 1]-IMG_0001_IMG_0010-10 images.pano");
    EXPECT_EQ(pd.GetProjectFilename(), "[Group 1]-IMG_0001_IMG_0010-10 images.pano");
    EXPECT_EQ(pd.GetProjectFolder(), "/shoot/day1");
    pd.groupNumber = -1;
    // %l is the last project folder from the defaults set at the top, and text after it is kept:
    // "/last" becomes "/last/x".
    pd.project_folderTpl = "%l/x";
    EXPECT_EQ(pd.GetProjectFullFilename(), "/last/x/[Group -1]-IMG_0001_IMG_0010-10 images.pano");

    struct Case
    {
        const char *firstPath, *tpl, *expected;
    };
    // %R0 is the folder that holds the first picture and %R1 the one above it; a missing level
    // gives empty text, so a bare "IMG_1.jpg" leaves only "-". Both slash kinds separate levels
    // here. In %I, however, the slash becomes a space and the backslash stays.
    const Case cases[] = {
        {"D:/shoot/day1/IMG_1.jpg", "%R1-%R0", "shoot-day1"},
        {"day1/IMG_1.jpg", "%R1-%R0", "-day1"},
        {"IMG_1.jpg", "%R1-%R0", "-"},
        {"D:/a\\b/IMG_1.jpg", "%R1-%R0", "a-b"},
        {"C:/photos/IMG_1.jpg", "%I", "C  photos IMG_1"},
        {"C:/photos/IMG_1.jpg", "%i;3|%g|%n", "G_1 12 10"},
        {"C:\\photos\\IMG_1.jpg", "%I", "C \\photos\\IMG_1"},
    };
    pd.panoID = 12;
    pd.project_folderTpl = "/p";
    for (const Case &c : cases) {
        // Only the first picture changes between rows; the other nine stay, so %n remains 10.
        pd.images[0]->path = c.firstPath;
        pd.project_filenameTpl = c.tpl;
        // No row gets ".pano" added: a template has to bring the extension itself, as the longer
        // one above does.
        EXPECT_EQ(pd.GetProjectFullFilename(), QStringLiteral("/p/") + c.expected) << c.tpl << " " << c.firstPath;
    }

    // Once the project has a file, that path wins over both templates and is returned as stored,
    // still relative. Only the folder query makes it absolute.
    pd.projectFile = "relative/saved.pano";
    EXPECT_EQ(pd.GetProjectFullFilename(), "relative/saved.pano");
    EXPECT_EQ(pd.GetProjectFilename(), "saved.pano");
    EXPECT_EQ(pd.GetProjectFolder(), QDir::currentPath() + "/relative");
}

TEST(NameHelp, Tables)
{
    const QString folder = PanoDef::GetRenderFolderTemplateHelp();
    const QString row = "<TR><TD width='64'><FONT size='+1' ><b>%1</b></FONT></TD><TD>%2</TD></TR>";
    EXPECT_EQ(folder,
              "<html><body><TABLE width='100%' cellpadding='1' border='1'>" + row.arg("%p", "Use project folder")
                  + row.arg("%l", "Use last rendering folder") + row.arg("%i", "Use image folder")
                  + "</TABLE></html></body>");
    const QString render = PanoDef::GetRenderTemplateHelp();
    // One row per placeholder or pair of placeholders. The checks after this cover the first row,
    // the last row and a few texts, so a row added or lost in between shows up only in this count.
    EXPECT_EQ(render.count("<TR>"), 14);
    EXPECT_TRUE(render.startsWith("<html><body><TABLE width='100%' cellpadding='1' border='1'>"
                                  + row.arg("%a", "Name of the project")));
    EXPECT_TRUE(render.endsWith(row.arg("%v", "Vistamer Tarn version") + "</TABLE></html></body>"));
    EXPECT_TRUE(render.contains(row.arg("%b / %B",
                                        "Short/long name for blender used<ul><li>N = None</li>"
                                        "<li>L = Linear</li><li>M(-2) = Multiband at level -2</li></ul>")));
    EXPECT_TRUE(render.contains(row.arg("%f", "Fov : hFov x vFov (vOffset)<br>in &deg; or % according to projection")));
    EXPECT_TRUE(render.contains("<li>S3 = Spline36</li><li>S6 = Spline64</li></ul>"));
    EXPECT_TRUE(render.contains("<li>TW = Twist</li></ul>"));
}

// Output settings read from a project file pass the same cleaning.
TEST(ProjectOutputSettings, ReaderCleansNamesFoldersAndTypes)
{
    struct Case
    {
        const char *attributes;
        const char *tpl, *folder, *type;
    };
    // A bad name loses its parent steps and keeps the rest, "evil", but a folder with a parent
    // step is given up as a whole for "%p". A missing name gives "%a", and an unknown type gives
    // "jpg". "TIFF" is kept as written, since it is shortened only when a file name is built.
    const Case cases[] = {
        {"basename='..\\..\\evil' path='%p/../../etc' fileType='../../x'", "evil", "%p", "jpg"},
        {"basename='night\\%a' path='/renders' fileType='TIFF'", "night\\%a", "/renders", "TIFF"},
        {"path='..' fileType='sh'", "%a", "%p", "jpg"},
        {"fileType='exr'", "%a", "%p", "exr"},
    };
    for (const Case &c : cases) {
        // A new definition for each row, so attributes missing from one row show the defaults and
        // not the values of the row before.
        PanoDef d(-1);
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QStringLiteral("<pano><finalRender %1/></pano>").arg(c.attributes)));
        readProjectXml(doc.documentElement(), QString(), d);
        EXPECT_EQ(d.render_filenameTpl, c.tpl) << c.attributes;
        EXPECT_EQ(d.render_folderTpl, c.folder) << c.attributes;
        EXPECT_EQ(d.render_fileType, c.type) << c.attributes;
    }
}
