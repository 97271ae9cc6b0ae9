/*
 * Checks the tag-text form of a project in both directions: a PanoDef written as text, the text
 * read into a LegacyProject, and a PanoDef built from such a file by the factory. The narrow tests
 * hand text straight to the reader in memory. The wider ones save files and real pictures in the
 * fixture's temporary folder `dir` and go through PanoDefFactory, so reading, fix-ups by FileModel
 * and refusals run together. Image descriptions are shared by path between builds, so a test that
 * depends on their values has to set them first.
 */
#include "ProjectFixtures.h"

#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/LegacyProject.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "VistamerKernel/project/ProjectTagText.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/QtPrint.h"
#include "ZTools/ZException.h"

#include <QBuffer>
#include <cmath>

namespace {

using ProjectTagTextTest = ProjectFileTest;

// Reads a project from bytes in memory, with missing tags left at the reader's defaults. An
// exception from the reader passes through to the test, which the format error test relies on.
LegacyProject readText(const QByteArray &text)
{
    QBuffer buffer;
    // The data has to be set before the buffer is opened; QBuffer ignores setData on an open
    // device.
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    LegacyProject project;
    readLegacyProject(project, buffer);
    // The reader is handed an open device and must have closed it when it returns.
    EXPECT_FALSE(buffer.isOpen());
    return project;
}

} // namespace

// Compares the written file byte for byte with a stored golden file, then checks single lines, so
// that a failure also names the detail that changed.
TEST_F(ProjectTagTextTest, SmallProjectBytes)
{
    auto d = smallProject(dir.filePath("pictures"));
    d->nbPoints.Set(1, 0, 2); // a count without a set: no point lines
    d->dirty = true;
    // The second argument asks for the tag-text form; without it the XML form is written. The path
    // carries no suffix here: the save appends .pano, records the full name in projectFile and
    // clears the dirty flag.
    ASSERT_TRUE(d->SaveProject(dir.filePath("small"), true));
    EXPECT_FALSE(d->dirty);
    EXPECT_EQ(d->projectFile, dir.filePath("small.pano"));
    const QByteArray bytes = readAll(dir.filePath("small.pano"));
    // With this variable set the golden file is replaced by the current output, so the comparison
    // below holds in that run whatever the bytes are. The change in the golden file then has to be
    // read by hand.
    if (qEnvironmentVariableIsSet("VOX_WRITE_GOLDEN"))
        writeFile(golden("small_tagtext.pano"), bytes);
    EXPECT_EQ(bytes, readAll(golden("small_tagtext.pano")));
    // The points that need care, checked apart from the golden file.
    EXPECT_TRUE(bytes.startsWith("<Version>\r\n\t<FileModel> 1.31 </FileModel>\r\n"));
    EXPECT_TRUE(bytes.endsWith("\t</Data>\r\n</Thumbnail>\r\n\r\n"));
    // Each "\r\n" holds one "\n", so equal counts mean that no line ends in a bare line feed.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    // Spacing is part of the form: the mask point has no space before its closing tag, while the
    // match point has one. Text values are escaped, and totalRMS is rounded to six digits.
    for (const char *line :
         {"\t<PanoID> 7 </PanoID>\r\n", "\t<RenderBasenameTpl> pano &amp; &lt;friends&gt; </RenderBasenameTpl>\r\n",
          "\t<Name> Layer &quot;A&quot; </Name>\r\n", "\t<LImage> 0 0 1 </LImage>\r\n", "\t<Stack> 0 1 </Stack>\r\n",
          "\t<Point> 12.5 13 1 1</Point>\r\n", "\t<totalRMS> 0.123457 </totalRMS>\r\n",
          "\t\t<Point> 200.25 100.5 0.0001 300 </Point>\r\n", "\t\t\tff1020300000000a\r\n", "\t<H00> "})
        EXPECT_TRUE(bytes.contains(line)) << line;
    // Picture paths are stored relative to the project's folder: the picture lies in `pictures`
    // below the folder that small.pano is saved in.
    EXPECT_TRUE(bytes.contains("\t<FullFilename> pictures/IMG_0.jpg </FullFilename>\r\n"));
    // Both orders of the pair, (0, 1) first.
    EXPECT_LT(bytes.indexOf("<Image1> 0 </Image1>"), bytes.indexOf("<Image1> 1 </Image1>"));
}

// Values outside what the form can hold are changed on writing, not refused. A cut mode of 2 is
// written as 1 while -1 stays; a RANSAC model of 2 becomes 0 while -2 stays; projection 10 is
// written as type 0.
TEST_F(ProjectTagTextTest, ClampsAndEscapes)
{
    struct Case
    {
        int cut, ransac, projection;
        const char *graphcut, *ransacLine;
        // True where the projection keeps its own number in the file. Where it is false the type
        // is written as 0 and no parameters follow.
        bool params;
    };
    const Case cases[] = {
        {2, 2, 10, "\t<Graphcut> 1 </Graphcut>\r\n", "\t<RansacModel> 0 </RansacModel>\r\n", false},
        {-1, -2, 8, "\t<Graphcut> -1 </Graphcut>\r\n", "\t<RansacModel> -2 </RansacModel>\r\n", true},
        {0, 1, 4, "\t<Graphcut> 0 </Graphcut>\r\n", "\t<RansacModel> 1 </RansacModel>\r\n", true},
    };
    for (const Case &c : cases) {
        PanoDef d(-1);
        d.render_cut_mode = c.cut;
        d.ransacModel = c.ransac;
        ZProjection::SetType(d.projectionObject, c.projection);
        const QByteArray bytes = writeProjectTagText(QString(), d);
        EXPECT_TRUE(bytes.contains(c.graphcut)) << c.cut;
        EXPECT_TRUE(bytes.contains(c.ransacLine)) << c.ransac;
        const QByteArray type =
            QByteArray("\t<Type> ") + (c.params ? QByteArray::number(c.projection) : "0") + " </Type>";
        EXPECT_TRUE(bytes.contains(type)) << c.projection;
        // Param0 needs both conditions: the type is kept, and the projection takes at least one
        // parameter.
        EXPECT_EQ(bytes.contains("<Param0> "), c.params && d.projectionObject->ParameterCount() > 0) << c.projection;
        // No pictures: no picture or match sections, empty stacks and mask.
        EXPECT_FALSE(bytes.contains("<Image>"));
        EXPECT_FALSE(bytes.contains("<Match>"));
        EXPECT_TRUE(bytes.contains("<Stacks>\r\n</Stacks>\r\n\r\n<Mask>\r\n</Mask>\r\n"));
    }
    EXPECT_EQ(PanoDef::EscapeXml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    // An ampersand is escaped even where it already begins an entity, so text that looks escaped
    // comes back unchanged after reading.
    EXPECT_EQ(PanoDef::EscapeXml("&lt;"), "&amp;lt;");
}

// Writes a project with the optional camera positions and hard links filled in and reads it back,
// which shows that writer and reader agree on names, order and escaping without a stored file.
TEST_F(ProjectTagTextTest, WrittenProjectReadsBack)
{
    auto d = smallProject(dir.filePath("pictures"));
    d->optimOptions.cam_positionProvided = true;
    d->optimOptions.cam_positions = {0.5f, 0.25f, 0.0f, 1.0f, 2.0f, 3.0f};
    d->optimOptions.hardlink = true;
    d->optimOptions.hardlinkGroups = {{0, 1}};
    d->optimOptions.matLGLink = {qMakePair(1, QVector<int>{0})};
    const LegacyProject p = readText(writeProjectTagText(dir.path(), *d));
    EXPECT_EQ(p.FileModel, "1.31");
    EXPECT_EQ(p.FileModelFields, QStringList({"1", "31"}));
    EXPECT_EQ(p.PanoID, 7);
    EXPECT_EQ(p.RenderBasenameTpl, "pano & <friends>");
    ASSERT_EQ(p.layers.size(), 1);
    EXPECT_EQ(p.layers[0].name, "Layer \"A\"");
    EXPECT_EQ(p.layers[0].images[1], BlendedLayerImage(1, 0, 1, 1));
    // The second stack has no members and still comes back, so the positions of the stacks are
    // kept.
    EXPECT_EQ(p.stacks, QVector<QVector<int>>({{0, 1}, {}}));
    ASSERT_EQ(p.mask.size(), 1);
    EXPECT_EQ(p.mask[0].x, 12.5);
    EXPECT_EQ(p.mask[0].type, MaskData::Remove);
    ASSERT_EQ(p.images.size(), size_t(2));
    EXPECT_EQ(p.images[1].FullFilename, "pictures/IMG_1.jpg");
    EXPECT_EQ(p.images[1].Focal35mm, 28.0);
    ASSERT_EQ(p.cameras.size(), size_t(2));
    EXPECT_TRUE(p.cameras[1].hasHomography);
    EXPECT_FALSE(p.cameras[0].hasHomography);
    EXPECT_EQ(p.cameras[0].optimizationGroup, 0);
    ASSERT_EQ(p.matches.size(), size_t(1)); // only (0, 1) has a count
    // A point line gives x before y, but the matrix keeps y in row 0 and x in row 1. The first
    // number of the line, 200.25, is therefore found at row 1.
    EXPECT_EQ(*p.matches[0].points.points1.At(1, 0), 200.25);
    EXPECT_EQ(p.matches[0].InitialNbPoints, 9);
    EXPECT_EQ(p.OptimPos, QVector<float>({0.5f, 0.25f, 0.0f, 1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(p.StackHardLink, QVector<QVector<int>>({{0, 1}}));
    ASSERT_EQ(p.MatLGLink.size(), 1);
    EXPECT_EQ(p.MatLGLink[0].first, 1);
    EXPECT_EQ(p.MatLGLink[0].second, QVector<int>({0}));
    // Sections this form does not write.
    EXPECT_EQ(p.HDRIExposure, 0.0f);
    EXPECT_EQ(p.RH02Key, 0.0f);
    EXPECT_EQ(p.MinimalPyramidal, 0);
}

// One text gathers many independent cases, and each group of checks below belongs to one section
// of it. Sections that are absent show the reader's defaults.
TEST_F(ProjectTagTextTest, ReaderOlderTagsAndOddValues)
{
    const LegacyProject p = readText(
        "<Version>V1.2</Version>\r\n<Version><FileModel> 9.9 </FileModel></Version>\r\n"
        "<FinalRender><FileUse16bits> 1 </FileUse16bits><FileDepth> 8 </FileDepth></FinalRender>\r\n"
        "<BlendedLayers><Name> first </Name><LImage> 3 1 </LImage><Name> second </Name><LImage> 4 "
        "</LImage></BlendedLayers>\r\n"
        "<Projection><Type> 2 </Type><Param0> 1 </Param0><Param1> 2 </Param1><Param3> 4 </Param3></Projection>\r\n"
        "<Image><LensModel> Fisheye </LensModel></Image><Image><LensModel>Fisheye</LensModel></Image>"
        "<Image><LensModel> 1 </LensModel></Image>\r\n"
        "<Camera><Yaw> nan </Yaw><H00> 1 </H00><H11> 1 </H11><H22> 1 </H22></Camera>"
        "<Camera><H00> 1 </H00><H02> 5 </H02><H11> 1 </H11><H22> 1 </H22></Camera>\r\n"
        "<Match><Image1> 0 </Image1><Image2> 1 </Image2><NbPoints> 2 </NbPoints>"
        "<Point> 1 2 3 4 </Point><Point> 5 6 7 8 </Point><Point> 9 9 9 9 </Point></Match>\r\n"
        "<Match><Image1> 1 </Image1><Image2> 0 </Image2><NbPoints> 2000000000 </NbPoints><Point> 1 2 3 4 "
        "</Point></Match>\r\n"
        "<Mask><Point> 1 2 0 1</Point><Point> 1  2 0 1</Point><Point> 1 2 0 1 </Point></Mask>\r\n");
    // The first Version section decides: its bare V1.2 is read without the V, and the 9.9 in the
    // second section is ignored.
    EXPECT_EQ(p.FileModel, "1.2");
    // FileUse16bits wins over FileDepth: the file says 8, yet the depth is 16.
    EXPECT_EQ(p.FileDepth, 16);
    EXPECT_TRUE(p.FileOutputPanorama); // missing: on
    EXPECT_EQ(p.RenderBasenameTpl, "Pano - %i - %s - %p%t%c - %l");
    ASSERT_EQ(p.layers.size(), 2);
    // Each Name opens a new layer and the LImage entries after it belong to that layer. The entry
    // with a single number, 4, differs from the two-number entry in its third value, which is 0
    // and not 1.
    EXPECT_EQ(p.layers[0].images, QVector<BlendedLayerImage>({BlendedLayerImage(3, 1, 1, 1)}));
    EXPECT_EQ(p.layers[1].name, "second");
    EXPECT_EQ(p.layers[1].images, QVector<BlendedLayerImage>({BlendedLayerImage(4, 1, 0, 1)}));
    // Parameters are taken from Param0 upwards until a number is missing. Param2 is absent, so the
    // list ends at two values and the 4 in Param3 is dropped.
    EXPECT_EQ(p.ProjectionParams, QVector<double>({1.0, 2.0}));
    ASSERT_EQ(p.images.size(), size_t(3));
    // The word Fisheye counts only with a space on each side; written tight against its tags it
    // reads as 0. The number 1 means the same as the word.
    EXPECT_EQ(p.images[0].LensModel, 1);
    EXPECT_EQ(p.images[1].LensModel, 0);
    EXPECT_EQ(p.images[2].LensModel, 1);
    ASSERT_EQ(p.cameras.size(), size_t(2));
    // A value that is not a number reads as 0, so it cannot spread into later calculations.
    EXPECT_EQ(p.cameras[0].Yaw, 0.0);
    // A matrix with nothing but ones on its diagonal does not count as a homography; the second
    // camera has one because of H02 = 5.
    EXPECT_FALSE(p.cameras[0].hasHomography);
    EXPECT_TRUE(p.cameras[1].hasHomography);
    ASSERT_EQ(p.matches.size(), size_t(2));
    // NbPoints is an upper bound: three points follow a count of 2 and the third is left out.
    EXPECT_EQ(p.matches[0].points.Count(), 2);
    EXPECT_EQ(*p.matches[0].points.points2.At(0, 1), 8.0);
    // A count the file does not back with points allocates only those it has.
    EXPECT_EQ(p.matches[1].points.Count(), 1);
    // The three entries hold the same four numbers and differ only in spacing, and one point
    // results.
    ASSERT_EQ(p.mask.size(), 1);
    EXPECT_FALSE(p.exposureWeighting.IsEnabled());
    EXPECT_EQ(p.SiftQuality, 1);
    EXPECT_EQ(p.SiftCpNumber, 50);
}

// A match without NbPoints throws, while text that cannot be parsed at all gives an empty project
// without an exception. Callers have to be ready for both.
TEST_F(ProjectTagTextTest, MatchWithoutCountIsAFormatError)
{
    try {
        readText("<Match><Image1> 0 </Image1><Image2> 3 </Image2></Match>");
        FAIL() << "no exception";
    } catch (const ZException &e) {
        // The -1 in the message is the value that stands for an absent count.
        EXPECT_EQ(e.message(), "Pano File Format Error : Image1=0, Image2=3, NbPoints=-1");
    }
    // A text that does not parse reads as a file without sections.
    const LegacyProject p = readText("<Version><PanoID> 3 </PanoID>");
    EXPECT_EQ(p.PanoID, 0);
    // Splitting an empty model gives a list with one empty field, not an empty list, so the first
    // field can be read even for a file without a version.
    EXPECT_EQ(p.FileModelFields, QStringList({""}));
    // A default layer is present even when the file describes none.
    ASSERT_EQ(p.layers.size(), 1);
    EXPECT_EQ(p.layers[0].name, BlendedLayerDef().name);
    EXPECT_TRUE(p.images.empty());
}

// Follows a project through both forms: it is opened as XML, changed, saved over the same path as
// tag text, opened again, and at last both definitions are written and compared.
TEST_F(ProjectTagTextTest, FactoryBuildsATagTextProject)
{
    const QString project = dir.filePath("real.pano");
    const QStringList paths = savedProjectWithPictures(dir, project);
    PanoDefFactory factory;
    PanoDef *def = nullptr;
    FactoryFromAppFile xml(project, paths, false, 0);
    ASSERT_TRUE(factory.CreatePanoDef(&xml, def));
    // CreatePanoDef hands over a new object through `def`, which is reused for each build. Each
    // result must go into a unique_ptr before the next call overwrites the pointer.
    std::unique_ptr<PanoDef> fromXml(def);
    fromXml->render_fileType = "bmp";
    fromXml->render_filenameTpl = "mine-%n";
    fromXml->render_folderTpl = dir.filePath("renders of %n");
    fromXml->geo_fitMode = 2;
    ASSERT_TRUE(fromXml->SaveProject(project, true));

    FactoryFromAppFile tagText(project, paths, false, 0);
    ASSERT_TRUE(factory.CreatePanoDef(&tagText, def));
    std::unique_ptr<PanoDef> back(def);
    EXPECT_FALSE(back->dirty); // opened, it is what its file holds
    FactoryFromAppFile located(project, paths, true, 0);
    ASSERT_TRUE(factory.CreatePanoDef(&located, def));
    // The temporary unique_ptr owns this definition for the one check and deletes it at the end of
    // the statement.
    EXPECT_TRUE(std::unique_ptr<PanoDef>(def)->dirty); // its pictures were found elsewhere
    EXPECT_EQ(back->panoID, 7);
    // The bmp set before the save does not come back, which is why the type is copied across
    // before the two files are compared below.
    EXPECT_EQ(back->render_fileType, "jpg");
    EXPECT_EQ(back->nbPoints.Value(0, 1), 2);
    EXPECT_EQ(back->nbPoints.Value(1, 0), 2);
    // The pair is held in both orders with the sides exchanged, so in the (1, 0) entry the points
    // of picture 0 are in points2.
    EXPECT_EQ(*back->matches.Value(1, 0).points2.At(1, 0), 200.25);
    EXPECT_EQ(back->stacks, QVector<QVector<int>>({{0, 1}, {}}));
    EXPECT_TRUE(back->optimOptions.flagSO);
    ASSERT_EQ(back->cameras.size(), 2);
    EXPECT_TRUE(back->cameras[1].hasHomography);
    // Compared in single precision, since the value has passed through decimal text and need not
    // match to the last bit of a double.
    EXPECT_FLOAT_EQ(static_cast<float>(back->cameras[1].f), static_cast<float>(fromXml->cameras[1].f));
    EXPECT_EQ(back->images[0]->exif.focal35mm, 28.0);
    // The file's output name and folder and its fit mode come back; with
    // the file type and the thumbnail (which the reader does not take)
    // aligned, the project written again in the tag-text form gives the
    // same bytes.
    EXPECT_EQ(back->render_filenameTpl, fromXml->render_filenameTpl);
    EXPECT_EQ(back->render_folderTpl, fromXml->render_folderTpl);
    EXPECT_EQ(back->render_filenameTpl, "mine-%n");
    EXPECT_EQ(back->geo_fitMode, 2);
    back->thumbnail = fromXml->thumbnail;
    fromXml->render_fileType = back->render_fileType;
    // Both files go into the same folder, so the relative picture paths in them cannot differ.
    ASSERT_TRUE(fromXml->SaveProject(dir.filePath("a.pano"), true));
    ASSERT_TRUE(back->SaveProject(dir.filePath("b.pano"), true));
    EXPECT_EQ(readAll(dir.filePath("b.pano")), readAll(dir.filePath("a.pano")));
}

namespace {

// A tag-text project over two real pictures: `version` and `body` are the
// sections the case needs, the two pictures' sections are added.
// With `refusal`, the build is expected to fail and its reason lands there.
std::unique_ptr<PanoDef> buildTagText(const QTemporaryDir &dir, const QByteArray &version, const QByteArray &body,
                                      const QByteArray &lens = " 0 ", QString *refusal = nullptr)
{
    const QString project = dir.filePath("case.pano");
    // Called for the two real pictures it leaves in the folder and for their paths. The project it
    // saves goes to a name that is not opened here.
    const QStringList paths = savedProjectWithPictures(dir, dir.filePath("unused.pano"));
    QByteArray text = "<Version>" + version + "</Version>\r\n" + body;
    // `lens` reaches the first picture only; the second has lens 0. Both cameras get F 1000, K1
    // 0.25 and K2 0.5, the values the fisheye cases start from. Each picture adds three lines, so
    // with the version line and a one-line body the file ends after eight lines.
    for (int k = 0; k < 2; ++k)
        text += "<Image><Focal35mm> 24 </Focal35mm><LensModel>" + (k == 0 ? lens : QByteArray(" 0 "))
            + "</LensModel></Image>\r\n<Camera><Model> 0 </Model><F> 1000 </F><K1> 0.25 </K1><K2> 0.5 </K2>"
              "</Camera>\r\n<Color><Model> 2 </Model><Type> 0 </Type><Values> 2.2 2.2 </Values></Color>\r\n";
    writeFile(project, text);
    PanoDefFactory factory;
    PanoDef *def = nullptr;
    FactoryFromAppFile source(project, paths, false, 0);
    // The build must succeed exactly when no refusal text was asked for.
    EXPECT_EQ(factory.CreatePanoDef(&source, def), !refusal);
    if (refusal)
        *refusal = factory.lastErrorText();
    return std::unique_ptr<PanoDef>(def);
}

} // namespace

TEST_F(ProjectTagTextTest, FixUpsByFileModel)
{
    // One body serves several rows, so differences between their results come from the version
    // alone.
    const QByteArray render3 = "<FinalRender><BlendMode> 3 </BlendMode><MultibandLevel> 5 "
                               "</MultibandLevel><ExposureWeights> 1 </ExposureWeights>"
                               "<FileOutputLayers> 2 </FileOutputLayers><FileType> BMP </FileType></FinalRender>"
                               "<Smartblend><MinimalPyramidal> 8 </MinimalPyramidal></Smartblend>"
                               "<EditorOptions><EditorInitialAnchors> 7 </EditorInitialAnchors></EditorOptions>";
    struct Case
    {
        const char *version;
        QByteArray body;
        int blend, multiband, cut;
        // editorTaken is also false for rows without an EditorOptions section, as the 7 can come
        // from nowhere else.
        bool exposureWeights, outputPictures, editorTaken;
    };
    // Model fields compare as whole numbers, so 1.9 is older than 1.11. For the older models blend
    // mode 3 becomes 2 with cut mode 1, and the level comes from the pyramid size: 8 halves three
    // times to reach 1, giving -3 at 1.11, and one further at 1.9, giving -4. With the APPVersion
    // shown, a 1.11 file keeps its own level, cut mode and exposure weights. At 1.31 the values
    // are taken as written.
    const Case cases[] = {
        {"<FileModel> 1.11 </FileModel>", render3, 2, -3, 1, false, true, true},
        {"<FileModel> 1.9 </FileModel>", render3, 2, -4, 1, false, true, true},
        // No pyramid size: a level instead of halving forever.
        {"<FileModel> 1.10 </FileModel>", "<FinalRender><BlendMode> 3 </BlendMode></FinalRender>", 2, 0, 1, false,
         false, false},
        {"<FileModel> 1.11 </FileModel>", "<FinalRender><BlendMode> 1 </BlendMode></FinalRender>", 1, 0, 0, false,
         false, false},
        {"<FileModel> 1.11 </FileModel><APPVersion> 2.5.0.201 </APPVersion>",
         "<FinalRender><BlendMode> 1 </BlendMode><MultibandLevel> 5 </MultibandLevel><Graphcut> 3 </Graphcut>"
         "<ExposureWeights> 1 </ExposureWeights></FinalRender>",
         2, 5, 3, true, false, false},
        {"<FileModel> 1.31 </FileModel>", render3, 3, 5, 0, true, false, true},
        {"", render3, 2, -4, 1, false, true, false}, // no model: model 0
    };
    for (const Case &c : cases) {
        const auto d = buildTagText(dir, c.version, c.body);
        ASSERT_TRUE(d) << c.version;
        EXPECT_EQ(d->render_blendAlgo, c.blend) << c.version;
        EXPECT_EQ(d->render_multiband_level, c.multiband) << c.version;
        EXPECT_EQ(d->render_cut_mode, c.cut) << c.version;
        EXPECT_EQ(d->render_exposure_weights, c.exposureWeights) << c.version;
        EXPECT_EQ(d->render_outputPictures, c.outputPictures) << c.version;
        EXPECT_EQ(d->color_initialAnchors == 7, c.editorTaken) << c.version;
        EXPECT_FALSE(d->dirty);
        EXPECT_EQ(d->stacks, QVector<QVector<int>>({{0}, {1}})); // no stacks: one per picture
    }
    // Only the lower-case names are replaced; BMP is no output type, so the
    // defaults' type stays.
    const auto odd = buildTagText(dir, "<FileModel> 1.31 </FileModel>", render3);
    EXPECT_EQ(odd->render_fileType, PanoDef(-1).render_fileType);
}

// The output name and folder are the file's where it holds them, a new
// panorama's where it does not; a folder that climbs with ".." is not taken.
// The Projection section brings its fit mode; without the tag the crop is the
// user's, without the section the projection and its fit mode are a new
// panorama's.
TEST_F(ProjectTagTextTest, OutputNamesAndFitModeAreTheFilesWhereItHoldsThem)
{
    const PanoDef fresh(-1);
    const QString folder = dir.filePath("renders");
    const QByteArray crop = "<XnMin> 0.25 </XnMin><XnMax> 0.75 </XnMax><YnMin> 0.25 </YnMin><YnMax> 0.75 </YnMax>";
    struct Case
    {
        const char *name;
        QByteArray body;
        QString basename, path;
        int fitMode, projection;
    };
    // A missing name leaves the new panorama's, while a name that is present but empty gives the
    // fixed template. An empty folder, in contrast, is taken as it stands. A Projection section
    // without a type means type 0.
    const Case cases[] = {
        {"both held",
         "<FinalRender><RenderBasenameTpl> mine-%n </RenderBasenameTpl><RenderPath> " + folder.toUtf8()
             + " </RenderPath></FinalRender><Projection><Type> 2 </Type>" + crop + "<FitMode> 1 </FitMode></Projection>",
         "mine-%n", folder, 1, 2},
        {"neither held", "<FinalRender><FileDepth> 8 </FileDepth></FinalRender>", fresh.render_filenameTpl,
         fresh.render_folderTpl, fresh.geo_fitMode, fresh.projectionObject->Type()},
        {"an empty name, a climbing folder, no fit mode",
         "<FinalRender><RenderBasenameTpl>  </RenderBasenameTpl><RenderPath> ../up </RenderPath></FinalRender>"
         "<Projection><Type> 4 </Type>" + crop + "</Projection>",
         "Pano - %i - %s - %p%t%c - %l", fresh.render_folderTpl, 0, 4},
        {"an empty folder, full plane",
         "<FinalRender><RenderPath>  </RenderPath></FinalRender><Projection>" + crop + "<FitMode> 2 </FitMode></Projection>",
         fresh.render_filenameTpl, QString(), 2, 0},
    };
    // The rows can tell a held value from a default only if the two differ: the empty folder is
    // expected to stay empty, and a missing FitMode to give 0, so a new panorama must have
    // neither.
    ASSERT_FALSE(fresh.render_filenameTpl.isEmpty());
    ASSERT_FALSE(fresh.render_folderTpl.isEmpty());
    ASSERT_EQ(fresh.geo_fitMode, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = buildTagText(dir, "<FileModel> 1.31 </FileModel>", c.body);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->render_filenameTpl, c.basename);
        EXPECT_EQ(d->render_folderTpl, c.path);
        EXPECT_EQ(d->geo_fitMode, c.fitMode);
        EXPECT_EQ(d->projectionObject->Type(), c.projection);
    }
}

TEST_F(ProjectTagTextTest, FisheyeDistortionAndFocalsByFileModel)
{
    struct Case
    {
        const char *version;
        double k1, k2, focal;
    };
    // At 1.12 a fisheye project's K2 moves into k1 and k2 becomes 0, so 0.25 and 0.5 turn into 0.5
    // and 0. From 1.13 on both stay as written.
    const Case cases[] = {
        {"<FileModel> 1.12 </FileModel>", 0.5, 0.0, 24.0},
        {"<FileModel> 1.13 </FileModel>", 0.25, 0.5, 24.0},
        {"<FileModel> 1.6 </FileModel>", 0.25, 0.5, 24.0}, // lens types, so the fisheye fix-up, from 1.7 on
        {"<FileModel> 1.5 </FileModel>", 0.25, 0.5, 35.0}, // focal lengths from 1.6 on
    };
    // The reset matters for the 1.5 row, which ignores the file's 24 and keeps what the shared
    // description holds.
    for (const Case &c : cases) {
        // The descriptions are shared: start each case from 35 mm.
        for (int k = 0; k < 2; ++k)
            if (ImageDef *shared = ImageDef::Find(dir.filePath(QStringLiteral("real/IMG_%1.jpg").arg(k))))
                shared->exif.focal35mm = 35.0;
        const auto d = buildTagText(dir, c.version, QByteArray(), " Fisheye ");
        ASSERT_TRUE(d) << c.version;
        // Both cameras are expected to change although only the first picture is marked as
        // fisheye: one such lens applies the fix-up to the whole project.
        for (int k = 0; k < 2; ++k) {
            EXPECT_FLOAT_EQ(static_cast<float>(d->cameras[k].k1), static_cast<float>(c.k1)) << c.version;
            EXPECT_FLOAT_EQ(static_cast<float>(d->cameras[k].k2), static_cast<float>(c.k2)) << c.version;
            EXPECT_EQ(d->cameras[k].f, 1000.0);
        }
        EXPECT_EQ(d->images[1]->exif.focal35mm, c.focal) << c.version;
        // The camera entry's model names the lens in the end.
        EXPECT_EQ(d->images[0]->lensModel, 0) << c.version;
        // flagSO follows k2 after the fix-up: set at 0.5, clear once the value has moved into k1.
        EXPECT_EQ(d->optimOptions.flagSO, c.k2 != 0.0) << c.version;
    }
}

// A layer entry, stack member or mask point naming no picture refuses the
// project: one below 0 by its value, one beyond the last picture as a file
// that lost its end.
TEST_F(ProjectTagTextTest, EntriesNamingNoPictureAreRefused)
{
    const QString noPicture = QStringLiteral(", which names no picture of the project (it holds 2, numbered from 0).");
    const struct
    {
        QByteArray body;
        QString tail; // empty: cut short
    } cases[] = {
        {"<BlendedLayers><Name> a </Name><LImage> 1 1 </LImage><LImage> -1 1 </LImage></BlendedLayers>\r\n",
         "the element BlendedLayers has LImage = -1" + noPicture},
        {"<BlendedLayers><Name> a </Name><LImage> 2 1 </LImage></BlendedLayers>\r\n", ""},
        {"<Stacks><Stack> -3 1 </Stack></Stacks>\r\n", "the element Stacks has Stack = -3" + noPicture},
        {"<Stacks><Stack> 0 7 </Stack></Stacks>\r\n", ""},
        {"<Mask><Point> 5 6 -1 0</Point></Mask>\r\n", "the element Mask has Point = -1" + noPicture},
        {"<Mask><Point> 1 2 5 1</Point></Mask>\r\n", ""},
    };
    // The picture is the first number of an LImage, any number of a Stack and the third of a mask
    // Point. With two pictures the last index is 1, so an LImage of 2 is already beyond the end.
    for (const auto &c : cases) {
        QString refusal;
        buildTagText(dir, "<FileModel> 1.31 </FileModel>", c.body, " 0 ", &refusal);
        const QString project = dir.filePath("case.pano");
        const QString want = c.tail.isEmpty()
            ? QStringLiteral("The project %1 cannot be read: the file is cut short (line 9, column 1).").arg(project)
            : QStringLiteral("The project %1 cannot be read: %2").arg(project, c.tail);
        EXPECT_EQ(refusal.toStdString(), want.toStdString()) << c.body.toStdString();
    }
    // The same entries naming pictures the file holds are read.
    const auto d = buildTagText(dir, "<FileModel> 1.31 </FileModel>",
                                "<BlendedLayers><Name> a </Name><LImage> 1 1 </LImage><LImage> 0 1 </LImage>"
                                "</BlendedLayers>\r\n<Stacks><Stack> 0 1 </Stack></Stacks>\r\n"
                                "<Mask><Point> 3 4 1 0</Point></Mask>\r\n");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->layers.size(), 1);
    ASSERT_EQ(d->layers[0].images.size(), 2);
    EXPECT_EQ(d->layers[0].images[0].index, 1);
    EXPECT_EQ(d->stacks, QVector<QVector<int>>({{0, 1}}));
    ASSERT_EQ(d->mask.size(), 1);
    EXPECT_EQ(d->mask[0].image, 1);
    EXPECT_EQ(d->mask[0].x, 3.0f);
}

TEST_F(ProjectTagTextTest, UnusableCameraValuesAreRefused)
{
    // The first camera entry of the body belongs to the first picture.
    struct Case
    {
        const char *camera, *reason;
    };
    // 1e308 and 1e39 are finite as doubles but exceed the largest float, about 3.4e38. Their
    // messages are matched only up to the equals sign, leaving the printed form of the number
    // open.
    const Case cases[] = {
        {"<F> 0 </F>", "f = 0"},
        {"<F> -1000 </F>", "f = -1000"},
        {"<F> 1e308 </F>", "f = "}, // beyond single precision
        {"<F> 1000 </F><K2> 1e39 </K2>", "k2 = "},
    };
    for (const Case &c : cases) {
        QString refusal;
        // Cameras go to pictures by their order in the file. This entry stands before the two that
        // buildTagText adds, so it becomes the camera of picture 0.
        const QByteArray body = QByteArray("<Camera><Model> 0 </Model>") + c.camera + "</Camera>\r\n";
        buildTagText(dir, "<FileModel> 1.31 </FileModel>", body, " 0 ", &refusal);
        EXPECT_TRUE(refusal.contains(c.reason)) << c.camera << ": " << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(dir.filePath("real/IMG_0.jpg"))) << refusal.toStdString();
    }
}

// Orientation 6 and 8 turn a picture by a quarter in opposite directions, and the camera roll and
// the match points must turn together. Picture 2 has no orientation set and serves as the control.
TEST(ExifOrientation, QuarterTurnsMoveCamerasAndPoints)
{
    PanoDef d(-1);
    for (int k = 0; k < 3; ++k) {
        VoxTest::ImageDefValues v;
        v.width = 400;
        v.height = 300;
        v.focal35mm = 28;
        d.images.append(VoxTest::makeImageDef(v));
    }
    d.images[0]->exif.orientation = 6;
    d.images[1]->exif.orientation = 8;
    d.InitCameras();
    CMatch2D set(1);
    *set.points1.At(0, 0) = 10; // y
    *set.points1.At(1, 0) = 20; // x
    *set.points2.At(0, 0) = 30;
    *set.points2.At(1, 0) = 40;
    d.matches.Insert(0, 1, set);
    d.nbPoints.Set(0, 1, 1);
    // Here picture 0 is the second of the pair, so its points are in points2 and that side has to
    // turn, while points1 stays.
    d.matches.Insert(2, 0, set);
    d.nbPoints.Set(2, 0, 1);
    // Cleared after the setup, so that the flag seen below can only come from
    // ApplyExifOrientation.
    d.dirty = false;
    d.ApplyExifOrientation();
    EXPECT_TRUE(d.dirty);
    const CMatch2D &a = d.matches.Value(0, 1);
    // Traced: in picture 0 the point x 20, y 10 moves to x 390, y 20; in picture 1 the point x 40,
    // y 30 moves to x 30, y 260.
    EXPECT_EQ(*a.points1.At(1, 0), 400.0 - 10); // 6: x = width - y
    EXPECT_EQ(*a.points1.At(0, 0), 20.0);       //    y = x
    EXPECT_EQ(*a.points2.At(1, 0), 30.0);       // 8: x = y
    EXPECT_EQ(*a.points2.At(0, 0), 300.0 - 40); //    y = height - x
    const CMatch2D &b = d.matches.Value(2, 0);
    EXPECT_EQ(*b.points1.At(1, 0), 20.0); // picture 2 keeps its frame
    EXPECT_EQ(*b.points2.At(1, 0), 400.0 - 30);
    double yaw = 0, pitch = 0, roll = 0;
    RotationToYawPitchRoll(d.cameras[0].rotation, yaw, pitch, roll);
    EXPECT_NEAR(roll, -1.5707963267948966, 1e-12);
    RotationToYawPitchRoll(d.cameras[1].rotation, yaw, pitch, roll);
    EXPECT_NEAR(roll, 1.5707963267948966, 1e-12);

    // Without a known focal length the orientation is not trusted.
    PanoDef unknown(-1);
    unknown.images.append(VoxTest::makeImageDef({}));
    unknown.images[0]->exif.orientation = 6;
    unknown.InitCameras();
    unknown.dirty = false;
    unknown.ApplyExifOrientation();
    EXPECT_FALSE(unknown.dirty);
}

// The quick readers fetch picture paths and stack groups straight from a project file, without
// building a PanoDef, and have to handle both forms.
TEST_F(ProjectTagTextTest, QuickReadersOfTheTagTextForm)
{
    const QString xml = dir.filePath("real.pano");
    const QStringList paths = savedProjectWithPictures(dir, xml);
    auto d = smallProject(dir.filePath("real"));
    // Each picture is its own stack, so it is the match between them that brings both into one
    // group.
    d->stacks = {{0}, {1}};
    d->nbPoints.Set(1, 0, 2);
    const QString tagText = dir.filePath("tag.pano");
    ASSERT_TRUE(d->SaveProject(tagText, true));
    QStringList stored, located;
    EXPECT_EQ(ReadProjectImages(tagText, stored, located), 1);
    EXPECT_EQ(stored, paths);
    EXPECT_EQ(located, paths);
    // The pair is stored in both orders and gives one group, larger index first.
    const QList<TemplateGroup> groups = ReadProjectStacks(tagText);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].pictures, QList<int>({1, 0}));
    ASSERT_TRUE(d->SaveProject(xml));
    const QList<TemplateGroup> fromXml = ReadProjectStacks(xml); // the XML form stores (0, 1) once
    ASSERT_EQ(fromXml.size(), 1);
    EXPECT_EQ(fromXml[0].pictures, QList<int>({0, 1}));

    // A match without its count makes the stacks unreadable: no groups.
    writeFile(tagText,
              "<Stacks>\r\n\t<Stack> 0 </Stack>\r\n\t<Stack> 1 </Stack>\r\n</Stacks>\r\n<Match><Image1> 0 "
              "</Image1></Match>\r\n");
    EXPECT_TRUE(ReadProjectStacks(tagText).isEmpty());
    // Text of neither form lists no pictures.
    writeFile(tagText, "not a project <");
    // The result is 1 here as it is for a readable project above, so the lists tell whether
    // pictures were found. `stored` still held two paths from the first call, which shows that the
    // call clears it.
    EXPECT_EQ(ReadProjectImages(tagText, stored, located), 1);
    EXPECT_TRUE(stored.isEmpty());
}

// A tag-text project cut short (a copy or a download that stopped) reads as
// no project at all: it is named as cut short, and where it ends, as the
// XML form names its fault; a whole file of one picture still holds too few.
TEST_F(ProjectTagTextTest, ACutProjectIsNamedCutShortWithWhereItEnds)
{
    auto d = smallProject(dir.filePath("real"));
    VoxTest::ImageDefValues third;
    third.path = dir.filePath("real/IMG_2.jpg");
    // Pictures, cameras and colour entries are parallel lists with one entry per picture, so they
    // grow together here and shrink together further down.
    d->images.append(VoxTest::makeImageDef(third));
    d->cameras.append(VoxTest::makeCamera(4000, 3000, 1.0, 1.0, 0.125, 0));
    d->colorTrfs.append(ColorTrf());
    d->thumbnail = QImage(72, 72, QImage::Format_ARGB32);
    d->thumbnail.fill(0xff336699u);
    const QString whole = dir.filePath("whole.pano");
    ASSERT_TRUE(d->SaveProject(whole, true));
    const QByteArray bytes = readAll(whole);
    // The thumbnail closes the file with eight hex digits per pixel: 72 x 72 x 8 is 41472
    // characters. A cut at 99 percent thus falls inside it, after the picture sections, and must
    // still be refused.
    ASSERT_GT(bytes.size(), 40000);
    ASSERT_EQ(bytes.count("<FullFilename>"), 3);

    // Opens a project the way a user's file is opened, pictures first and then the build, expects
    // a refusal and returns its text. Deleting `def` is harmless when it is still null.
    const auto message = [](const QString &path) {
        PanoDefFactory factory;
        PanoDef *def = nullptr;
        QStringList stored, located;
        ReadProjectImages(path, stored, located);
        FactoryFromAppFile source(path, located, false, 0);
        EXPECT_FALSE(factory.CreatePanoDef(&source, def));
        delete def;
        return factory.lastErrorText();
    };
    for (const int percent : {10, 50, 99}) {
        const QString cut = dir.filePath(QStringLiteral("cut%1.pano").arg(percent));
        const QByteArray part = bytes.left(bytes.size() * percent / 100);
        writeFile(cut, part);
        const int line = part.count('\n') + 1;
        // The column is one past the last character kept: in "ab\r\ncd" the last line feed is at 3
        // and the size is 6, giving column 3. Without a line feed lastIndexOf gives -1 and the
        // column is the size plus 1.
        const int column = part.size() - (part.lastIndexOf('\n') + 1) + 1;
        EXPECT_EQ(message(cut),
                  QStringLiteral("The project %1 cannot be read: the file is cut short (line %2, column %3).")
                      .arg(cut)
                      .arg(line)
                      .arg(column))
            << percent;
    }
    d->images.resize(1);
    d->cameras.resize(1);
    d->colorTrfs.resize(1);
    const QString one = dir.filePath("one.pano");
    ASSERT_TRUE(d->SaveProject(one, true));
    EXPECT_EQ(message(one), "The project " + one + " holds fewer than two pictures; a panorama needs at least two.");
}
