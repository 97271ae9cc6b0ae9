/*
 * Checks how a CmdDef request gets its values: from the defaults when it is constructed, from the
 * small fill operations, and from an import record passed to FromImportGroupDatas. The fixture's
 * parameters, group and pano objects serve as those defaults, so a test changes them first and
 * then builds the request that should pick them up. The import tests start from record(), alter
 * the fields of interest and compare the stacks, forced values, groupDatas and panoDatas that
 * result. The shot time test writes real pictures to a temporary folder; the other tests use paths
 * as plain text.
 */
#include "VistamerKernel/kernel/CmdDef.h"
#include "ExifJpeg.h"
#include "KernelDefaults.h"

#include "VistamerKernel/kernel/ImportGroupDatas.h"

#include <QTemporaryDir>

namespace {

struct CmdDefTest : KernelDefaults
{
    // Import records start from the plug-in's usual values.
    static ImportGroupDatas record()
    {
        ImportGroupDatas r;
        // Two stacks of one picture each. The parent folder name, Alps, is what output kind 4
        // later turns into the file name.
        r.stacks = {{"/trips/Alps/IMG_1.jpg"}, {"/trips/Alps/IMG_2.jpg"}};
        // Keeps the given order, so tests with these invented paths do not depend on shot times.
        // StacksInShotTimeOrder sets the flag for each case itself.
        r.keepStackOrder = true;
        return r;
    }
    QString picture(const char *name, const char *dateTime)
    {
        // The path is returned even when writing fails; the failed expectation then names the
        // picture. A null dateTime gives a JPEG without an EXIF block.
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeExifJpeg(path, dateTime, 28)) << name;
        return path;
    }
    // Belongs to the fixture, which is built anew for each test, so the pictures vanish with it
    // and file names cannot clash between tests.
    QTemporaryDir dir;
};

} // namespace

TEST_F(CmdDefTest, ConstructedRequestTakesTheDefaultsOfItsTime)
{
    // These must be set before the request is constructed, because it copies them at that moment.
    parameters.autoStart = 1;
    parameters.minSeparatingDelay = 30;
    parameters.sizeMin = 2;
    parameters.sizeGoal = 8;
    parameters.recursive = false;
    parameters.dontMixHV = true;
    parameters.groupByFocal = true;
    parameters.groupByCameraLens = true;
    group.validation_keys = 64;
    pano.render_fileType = "tif";
    CmdDef cmd;
    parameters.sizeMin = 5; // later changes do not reach it
    // A value of -1 means that nothing is forced; an import without a provided focal leaves the
    // same value.
    EXPECT_EQ(cmd.forcedFocal35mm, -1.0f);
    EXPECT_EQ(cmd.forcedLensModel, -1);
    EXPECT_EQ(cmd.panotoolsOption, 0);
    EXPECT_EQ(cmd.autoStart, 1);
    EXPECT_EQ(cmd.minSeparatingDelay, 30);
    EXPECT_EQ(cmd.sizeMin, 2);
    EXPECT_EQ(cmd.sizeGoal, 8);
    EXPECT_FALSE(cmd.recursive);
    EXPECT_TRUE(cmd.dontMixHV && cmd.groupByFocal && cmd.groupByCameraLens);
    EXPECT_EQ(cmd.groupDatas.validation_keys, 64);
    EXPECT_EQ(cmd.panoDatas.render_fileType, "tif");
    EXPECT_TRUE(cmd.folder.isEmpty());
    EXPECT_TRUE(cmd.stacks.isEmpty() && cmd.projectFiles.isEmpty() && cmd.panotoolsFiles.isEmpty());
    EXPECT_TRUE(cmd.plugins.isEmpty() && cmd.links.isEmpty());
    // qt_metacast looks a class up by name, so a non-null result shows that the request answers to
    // CmdDatas as well as to CmdDef.
    EXPECT_NE(cmd.qt_metacast("CmdDatas"), nullptr);
    EXPECT_TRUE(cmd.inherits("CmdDef"));
}

TEST_F(CmdDefTest, FillOperations)
{
    parameters.autoStart = 1;
    CmdDef cmd;
    pano.render_fileType = "png"; // the fill operations copy the panorama defaults again
    // Each picture becomes a stack of its own, so three names give three stacks.
    cmd.AddPictures({"a.jpg", "b.jpg", "c.jpg"});
    EXPECT_EQ(cmd.stacks, QList<QStringList>({{"a.jpg"}, {"b.jpg"}, {"c.jpg"}}));
    // The default was 1, so this 0 is set by AddPictures.
    EXPECT_EQ(cmd.autoStart, 0);
    EXPECT_EQ(cmd.panoDatas.render_fileType, "png");
    cmd.AddStacks({{"d.jpg", "e.jpg"}});
    // AddStacks appends and keeps its inner list together: three single stacks plus one pair make
    // four.
    EXPECT_EQ(cmd.stacks.size(), 4);
    EXPECT_EQ(cmd.stacks.last(), QStringList({"d.jpg", "e.jpg"}));

    CmdDef folder;
    pano.render_fileType = "exr";
    folder.SetFolder("/photos");
    EXPECT_EQ(folder.folder, "/photos");
    EXPECT_EQ(folder.panoDatas.render_fileType, "exr");
    folder.AddProjectFile("/photos/p.pano");
    EXPECT_EQ(folder.projectFiles, QStringList({"/photos/p.pano"}));

    CmdDef panotools;
    // Starts from preset 0, while the options must read like preset 1 at the end, so
    // AddPanotoolsFile has to change the optimizer settings and not just note the file.
    panotools.panoDatas.optimOptions.ApplyPreset(0, false);
    panotools.AddPanotoolsFile("/photos/s.pto", 2);
    EXPECT_EQ(panotools.panotoolsFiles, QStringList({"/photos/s.pto"}));
    EXPECT_EQ(panotools.panotoolsOption, 2);
    // Unlike AddPictures, this operation leaves the default start mode alone.
    EXPECT_EQ(panotools.autoStart, 1);
    OptimOptions strong;
    strong.ApplyPreset(1, false);
    EXPECT_EQ(panotools.panoDatas.optimOptions.ParametersText(), strong.ParametersText());

    CmdDef plugin;
    plugin.SetPlugins({CmdPluginItem{"first", QDomElement(), {"x.jpg"}}});
    // The second call replaces the first list instead of adding to it, hence one item named
    // "second".
    plugin.SetPlugins({CmdPluginItem{"second", QDomElement(), {"y.jpg", "z.jpg"}}});
    ASSERT_EQ(plugin.plugins.size(), 1);
    EXPECT_EQ(plugin.plugins[0].name, "second");
    EXPECT_EQ(plugin.plugins[0].files.size(), 2);
}

TEST_F(CmdDefTest, PluginRecordBasics)
{
    ImportGroupDatas r = record();
    r.autoStart = true;
    r.stackLinkMode = 0;
    r.levelLinkMode = 1;
    r.links = {AuthorizedLink{0, {0, 1}}};
    r.flagSOH = true;
    r.cleanLinks = true;
    r.matLGMode = 2;
    r.matLGRow = 4;
    r.matLGStack = 3;
    r.matLG360 = true;
    r.matLGOverlapping = 33.3;
    r.focal35mm = 17;
    r.lensModel = 1;
    CmdDef cmd;
    // Filled beforehand to show that the import replaces the stacks; appending would leave old.jpg
    // in front.
    cmd.stacks = {{"old.jpg"}};
    cmd.FromImportGroupDatas(r);
    EXPECT_EQ(cmd.autoStart, 1);
    EXPECT_EQ(cmd.groupDatas.stack_linkMode, 0);
    EXPECT_EQ(cmd.groupDatas.level_linkMode, 1);
    // Nothing in this test sets it and GroupDatas starts with 0, so the 1 comes from the import.
    EXPECT_EQ(cmd.groupDatas.isolate_allinone, 1);
    EXPECT_EQ(cmd.stacks, r.stacks);
    EXPECT_EQ(cmd.links.size(), 1);
    // A record with links switches the template mode to 3. Without links the default stays, as the
    // second request shows with 1.
    EXPECT_EQ(cmd.groupDatas.detection_templateMode, 3);
    const OptimOptions &o = cmd.panoDatas.optimOptions;
    EXPECT_TRUE(o.flagSOH && o.cleanLinks && o.matLG360);
    EXPECT_EQ(o.matLGMode, 2);
    EXPECT_EQ(o.matLGRow, 4);
    EXPECT_EQ(o.matLGStack, 3);
    // 33.3 has no exact binary form, so the expected value needs the f suffix: a stored float
    // would not equal the double 33.3.
    EXPECT_EQ(o.matLGOverlapping, 33.3f);
    EXPECT_EQ(cmd.forcedFocal35mm, -1.0f); // focal not provided
    EXPECT_EQ(cmd.forcedLensModel, 1);

    group.detection_templateMode = 1;
    CmdDef noLinks;
    r.links.clear();
    // The focal of 17 was in the record before; it counts as forced once this flag is set.
    r.focalProvided = true;
    r.lensModel = -1;
    noLinks.FromImportGroupDatas(r);
    EXPECT_EQ(noLinks.groupDatas.detection_templateMode, 1);
    EXPECT_EQ(noLinks.forcedFocal35mm, 17.0f);
    EXPECT_EQ(noLinks.forcedLensModel, -1);
}

TEST_F(CmdDefTest, CameraPositionCases)
{
    // Chosen to be recognisable afterwards: the preset is applied, yet these two values must still
    // be the ones from the defaults.
    pano.optimOptions.temporaryLinksForce = 3;
    pano.optimOptions.cleanTemporaryLinks = false;
    pano.autoFlags = PanoDatas::AutoColor | PanoDatas::AutoCrop;

    // Unknown positions: preset 4 with the defaults' temporary links.
    ImportGroupDatas r = record();
    r.flagSOH = true;
    CmdDef unknown;
    unknown.FromImportGroupDatas(r);
    EXPECT_EQ(unknown.panoDatas.optimOptions.focalHandling, 1);
    EXPECT_TRUE(unknown.panoDatas.optimOptions.matrixLG);
    EXPECT_EQ(unknown.panoDatas.optimOptions.temporaryLinksForce, 3);
    EXPECT_FALSE(unknown.panoDatas.optimOptions.cleanTemporaryLinks);
    // AutoColor is dropped here and AutoCrop stays, whereas the grid case below keeps both.
    EXPECT_EQ(unknown.panoDatas.autoFlags, uint32_t(PanoDatas::AutoCrop));

    // Grid head without positions.
    r = record();
    r.positionsKnown = true;
    // With known positions, -1 selects the grid head handling and 0, further down, the calibrated
    // rig.
    r.rigMode = -1;
    r.yaws = {10, 20};
    r.pitches = {0, 5};
    CmdDef grid;
    grid.FromImportGroupDatas(r);
    EXPECT_EQ(grid.panoDatas.projection, 0);
    EXPECT_FALSE(grid.panoDatas.optimOptions.gridLG);
    EXPECT_EQ(grid.panoDatas.optimOptions.cbpThreshold, 8.0f); // preset 5
    // The record does hold yaws and pitches, but without gridPositionsProvided they are not passed
    // on.
    EXPECT_FALSE(grid.panoDatas.optimOptions.cam_positionProvided);
    EXPECT_TRUE(grid.panoDatas.optimOptions.cam_positions.isEmpty());
    EXPECT_EQ(grid.panoDatas.autoFlags, uint32_t(PanoDatas::AutoColor | PanoDatas::AutoCrop));

    // Grid head with positions, a roll list shorter than the yaws.
    r.gridPositionsProvided = true;
    r.rolls = {1};
    CmdDef gridPositions;
    gridPositions.FromImportGroupDatas(r);
    EXPECT_TRUE(gridPositions.panoDatas.optimOptions.gridLG);
    EXPECT_TRUE(gridPositions.panoDatas.optimOptions.cam_positionProvided);
    // Positions are stored flat as yaw, pitch, roll for each picture. The second picture has no
    // roll in the list and gets 0, which gives 20, 5, 0.
    EXPECT_EQ(gridPositions.panoDatas.optimOptions.cam_positions, QVector<float>({10, 0, 1, 20, 5, 0}));

    // Calibrated rig, appended after what the defaults held.
    pano.optimOptions.cam_positions = {7, 7, 7};
    r = record();
    r.positionsKnown = true;
    r.rigMode = 0;
    r.yaws = {10, 20};
    r.pitches = {0, 5};
    r.focalProvided = true;
    r.focal35mm = 14.5f;
    r.distortionProvided = true;
    r.k1 = 0.1f;
    r.k2 = -0.2f;
    r.k3 = 0.3f;
    r.projectFilenameTpl = "rig-%n";
    CmdDef rig;
    rig.FromImportGroupDatas(r);
    const OptimOptions &o = rig.panoDatas.optimOptions;
    EXPECT_TRUE(o.calibratedRig); // preset 7
    EXPECT_EQ(o.groupingCriteria, 5);
    EXPECT_EQ(rig.panoDatas.projection, 0);
    EXPECT_TRUE(o.cam_positionProvided && o.cam_focalProvided && o.cam_distortionProvided);
    EXPECT_EQ(o.cam_focal, QVector<float>({14.5f}));
    EXPECT_EQ(o.cam_k1, 0.1f);
    EXPECT_EQ(o.cam_k2, -0.2f);
    // The record's 0.3 for k3 does not reach the options; k1 and k2 do.
    EXPECT_EQ(o.cam_k3, 0.0f);
    // The three sevens from the defaults stay in front. The record has no rolls, so both new
    // triplets end in 0.
    EXPECT_EQ(o.cam_positions, QVector<float>({7, 7, 7, 10, 0, 0, 20, 5, 0}));
    EXPECT_EQ(rig.panoDatas.project_filenameTpl, "rig-%n");

    r.projectFilenameTpl.clear();
    CmdDef rigKeepsTemplate;
    rigKeepsTemplate.FromImportGroupDatas(r);
    EXPECT_EQ(rigKeepsTemplate.panoDatas.project_filenameTpl, pano.project_filenameTpl);
}

TEST_F(CmdDefTest, OutputKinds)
{
    // Both flags are on at the start, so the loop can tell a kind that clears AutoColor from one
    // that keeps it, while AutoSave must survive throughout.
    pano.autoFlags = PanoDatas::AutoColor | PanoDatas::AutoSave;
    pano.colorEqMode = 1;
    // Differs from the 2 that the listed kinds from 0 upwards set, so kind -1 visibly leaves the
    // blend choice alone.
    pano.render_blendAlgo = 5;
    pano.render_folderTpl = "%p/out";
    struct Case
    {
        int kind;
        // blendAlgo multiband alphaDiamond exposureWeights cutMode ghostFocal bracketedGhost
        int preset[7];
        int colorEqMode;
        bool autoColor;
        const char *fileType;
        int depth;
        int fitMode;
    };
    // Kinds 2 and 3 turn exposure weights on and colour correction off; kind 3 also writes 32 bit
    // exr. Kind 4 uses the weights but keeps the colour correction, and changes fit mode, width
    // and file name.
    const Case cases[] = {
        {-1, {5, -2, 0, 0, 1, 0, 0}, 1, true, "jpg", 8, 1}, {0, {2, -2, 0, 0, 1, 0, 0}, 1, true, "jpg", 8, 1},
        {2, {2, -2, 0, 1, 1, 0, 0}, 0, false, "jpg", 8, 1}, {3, {2, -2, 0, 1, 1, 0, 1}, 0, false, "exr", 32, 1},
        {4, {2, -2, 0, 1, 1, 0, 0}, 1, true, "jpg", 8, 2},  {7, {2, -2, 0, 0, 1, 0, 0}, 1, true, "jpg", 8, 1},
    };
    for (const Case &c : cases) {
        ImportGroupDatas r = record();
        r.outputKind = c.kind;
        CmdDef cmd;
        cmd.FromImportGroupDatas(r);
        const PanoDatas &p = cmd.panoDatas;
        // The order must match the preset columns in Case, since the two arrays are compared
        // element by element.
        const int got[7] = {p.render_blendAlgo,        p.render_multiband_level, p.render_alpha_diamond,
                            p.render_exposure_weights, p.render_cut_mode,        p.render_graphcut_ghost_focal,
                            p.render_bracketed_ghost};
        SCOPED_TRACE(c.kind);
        EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(c.preset)));
        EXPECT_EQ(p.colorEqMode, c.colorEqMode);
        EXPECT_EQ((p.autoFlags & PanoDatas::AutoColor) != 0, c.autoColor);
        EXPECT_TRUE(p.autoFlags & PanoDatas::AutoSave);
        EXPECT_EQ(p.render_fileType, c.fileType);
        EXPECT_EQ(p.render_fileDepth, c.depth);
        EXPECT_EQ(p.geo_fitMode, c.fitMode);
        EXPECT_EQ(p.render_width, c.kind == 4 ? 10000 : pano.render_width);
        EXPECT_EQ(p.render_filenameTpl, c.kind == 4 ? "Alps" : "%a");
        EXPECT_EQ(p.render_folderTpl, "%p/out"); // an empty template keeps the folder
    }
}

TEST_F(CmdDefTest, OutputKind4FolderName)
{
    // Output kind 4 names the file after the folder of the first picture. The path is cleaned
    // first: /trips/./Alps/../Dolomites/IMG_1.jpg gives Dolomites. A picture in the root, an empty
    // stack or no stack at all offers no folder name, and the template stays "%a".
    struct Case
    {
        QList<QStringList> stacks;
        const char *folderTpl;
        const char *filenameTpl, *expectedFolderTpl;
    };
    const Case cases[] = {
        {{{"/trips/Alps/IMG_1.jpg"}}, "/out/%n", "Alps", "/out/%n"},
        {{{"/trips/./Alps/../Dolomites/IMG_1.jpg"}}, "", "Dolomites", "%p"},
        {{{"/IMG_1.jpg"}}, "", "%a", "%p"},
        {{{}}, "", "%a", "%p"},
        {{}, "", "%a", "%p"},
    };
    for (const Case &c : cases) {
        ImportGroupDatas r = record();
        r.stacks = c.stacks;
        r.outputKind = 4;
        r.renderFolderTpl = c.folderTpl;
        CmdDef cmd;
        cmd.FromImportGroupDatas(r);
        EXPECT_EQ(cmd.panoDatas.render_filenameTpl, c.filenameTpl);
        EXPECT_EQ(cmd.panoDatas.render_folderTpl, c.expectedFolderTpl);
    }
}

TEST_F(CmdDefTest, StacksInShotTimeOrder)
{
    // Shot at seconds 30, 10 and 20, so neither the order of creation nor the order of names
    // matches the order of time.
    const QString late = picture("late.jpg", "2021:06:01 10:00:30");
    const QString early = picture("early.jpg", "2021:06:01 10:00:10");
    const QString middle = picture("middle.jpg", "2021:06:01 10:00:20");
    const QString sameAsMiddle = picture("same.jpg", "2021:06:01 10:00:20");
    const QString noExif = picture("plain.jpg", nullptr);
    const QString missing = dir.filePath("missing.jpg");
    struct Case
    {
        const char *name;
        QList<QStringList> stacks;
        bool keep;
        QList<QStringList> expected;
    };
    // The first picture alone gives a stack its time, so noExif in second place does not prevent
    // sorting.
    const QList<QStringList> given = {{late, noExif}, {early}, {middle}};
    // Sorting is all or nothing. Two equal first times, or one stack without a usable time, leave
    // the whole list as given: with times 30, 20, 20 the late stack still stays in front.
    const Case cases[] = {
        {"by time", given, false, {{early}, {middle}, {late, noExif}}},
        {"kept on request", given, true, given},
        {"equal times", {{late}, {sameAsMiddle}, {middle}}, false, {{late}, {sameAsMiddle}, {middle}}},
        {"a first picture without EXIF", {{late}, {noExif}, {early}}, false, {{late}, {noExif}, {early}}},
        {"a missing picture", {{late}, {missing}, {early}}, false, {{late}, {missing}, {early}}},
        {"an empty stack", {{late}, {}, {early}}, false, {{late}, {}, {early}}},
    };
    for (const Case &c : cases) {
        ImportGroupDatas r = record();
        r.stacks = c.stacks;
        r.keepStackOrder = c.keep;
        CmdDef cmd;
        cmd.FromImportGroupDatas(r);
        EXPECT_EQ(cmd.stacks, c.expected) << c.name;
    }
}
