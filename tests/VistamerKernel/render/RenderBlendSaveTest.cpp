// The blending and saving stage of the final render on renders prepared by
// hand: which outputs are made and in which order, the blend modes, the
// patch layer over the panorama, the target image, files and layered pages.
#include "RenderStageTestSupport.h"

#include "VistamerKernel/render/RenderStages.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZTools/ZException.h"
#include "common/ToolRun.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace RenderStageTest;

namespace {

BlendedLayerDef layer(const QString &name, int output)
{
    BlendedLayerDef l;
    l.name = name;
    l.output = output;
    return l;
}

// Outputs as "layer index:patch count".
QStringList describe(const QVector<RenderStages::Output> &outputs)
{
    QStringList d;
    for (const RenderStages::Output &o : outputs)
        d << QStringLiteral("%1:%2").arg(o.layer).arg(o.patches ? o.patches->size() : -1);
    return d;
}

// Files go to `dir` as TIFF named "out" (layers "out_<name>").
void writeInto(PanoDef &d, const QTemporaryDir &dir)
{
    d.render_folderTpl = dir.path();
    d.render_filenameTpl = QStringLiteral("out");
    d.render_fileType = QStringLiteral("tiff");
    d.render_fileCompression = -1;
    d.render_overwrite = true;
}

QStringList pageNames(const QString &path)
{
    QStringList names;
    for (const QString &line : VoxTest::run(VoxTest::tool(QStringLiteral("tiffinfo")), {path}).split('\n'))
        if (line.trimmed().startsWith(QLatin1String("PageName: ")))
            names << line.trimmed().mid(10);
    return names;
}

P8 pixelOf(const QString &path, int x, int y)
{
    ZImage back;
    back.ID_Read(path, true);
    const uint8_t *p = back.PixelAddress(x, y);
    return P8{p[0], p[1], p[2], back.ComponentsPerPixel() == 4 ? p[3] : uint8_t(255)};
}

} // namespace

TEST(RenderBlendSave, OutputListPutsTheLayersFirstThePatchLayerNextAndThePanoramaLast)
{
    struct Case
    {
        const char *what;
        int outputLayers;
        bool panorama;
        bool target;
        bool patchLayerPatches;
        QStringList expected;
    };
    // Layers: 0 "sky" (output on), 1 "Patch" (output off), 2 "ground" (on),
    // 3 "off" (off), 4 "PATCH" (on).
    const Case cases[] = {
        {"layers and panorama", 1, true, false, true, {"0:1", "2:1", "4:0", "1:2", "-1:3"}},
        {"no patch-layer patches: names are names", 1, true, false, false, {"0:1", "2:1", "4:0", "-1:3"}},
        {"layers only", 1, false, false, true, {"0:1", "2:1", "4:0", "1:2"}},
        {"panorama only", 0, true, false, true, {"-1:3"}},
        {"a target asks for the panorama", 0, false, true, true, {"-1:3"}},
        {"nothing", 0, false, false, true, {}},
    };
    for (const Case &c : cases) {
        PreparedRender r(16, 4, 5);
        PanoDef &d = r.render.pano;
        d.layers = {layer("sky", 1), layer("Patch", 0), layer("ground", 1), layer("off", 0), layer("PATCH", 1)};
        d.render_outputLayers = c.outputLayers;
        d.render_outputPanorama = c.panorama;
        r.add(0, 0, 0, 0, 4, 4, P8{});
        r.add(1, 2, 0, 0, 4, 4, P8{});
        r.add(2, 3, 0, 0, 4, 4, P8{});
        if (c.patchLayerPatches) {
            r.add(3, -1, 0, 0, 4, 4, P8{});
            r.add(4, -1, 0, 0, 4, 4, P8{});
        }
        // The patch layer's own list in layerPatches stays empty here.
        const QVector<RenderStages::Output> outputs =
            RenderStages::OutputList(d, r.render.layerPatches, r.render.patchLayerPatches, r.render.patches, c.target);
        EXPECT_EQ(describe(outputs).join(' '), c.expected.join(' ')) << c.what;
    }
}

TEST(RenderBlendSave, TargetImageGetsThePanoramaWithThePatchLayerAndNothingIsWritten)
{
    QTemporaryDir dir;
    PreparedRender r(16, 4);
    PanoDef &d = r.render.pano;
    writeInto(d, dir);
    d.render_blendAlgo = 1;
    d.render_outputPanorama = false;
    r.add(0, 0, 0, 0, 16, 4, P8{100, 150, 200, 255});
    r.add(1, -1, 4, 1, 2, 2, P8{10, 20, 30, 255});
    ZImageCached target(16, 4, ZImage::RGBA, 8);
    r.render.targetImage = &target;

    EXPECT_EQ(r.render.RenderBlendSave(), 0);
    EXPECT_EQ(pixel<uint8_t>(target, 0, 0), (P8{100, 150, 200, 255}));
    EXPECT_EQ(pixel<uint8_t>(target, 5, 2), (P8{10, 20, 30, 255}));
    EXPECT_EQ(pixel<uint8_t>(target, 6, 2), (P8{100, 150, 200, 255}));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // One blend of min(height, 100) steps, no writing stage.
    ASSERT_EQ(r.stages.size(), 1);
    EXPECT_EQ(r.stages[0], (Stage{0, 4, QStringLiteral("Blending")}));
}

TEST(RenderBlendSave, BlendModesChooseTheBlender)
{
    // Two overlapping patches, the second with the higher mask: the winner
    // takes the pixel in modes 0 and 3 (3 puts its number into alpha), the
    // linear blend mixes by the masks, an unknown mode leaves the output
    // transparent.
    struct Case
    {
        int mode;
        P8 overlap;
    };
    const Case cases[] = {
        {0, P8{200, 200, 200, 255}},
        {3, P8{200, 200, 200, 2}},
        {1, P8{167, 167, 167, 255}},
        {7, P8{0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        PreparedRender r(8, 2);
        r.render.pano.render_blendAlgo = c.mode;
        r.add(0, 0, 0, 0, 6, 2, P8{100, 100, 100, 255}, 85);
        r.add(1, 0, 2, 0, 6, 2, P8{200, 200, 200, 255}, 170);
        ZImageCached target(8, 2, ZImage::RGBA, 8);
        r.render.targetImage = &target;
        EXPECT_EQ(r.render.RenderBlendSave(), 0) << c.mode;
        const P8 got = pixel<uint8_t>(target, 3, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.overlap[k], 1) << "mode " << c.mode << " channel " << k;
    }
}

TEST(RenderBlendSave, SeparateFilesForLayersWithPatchesAndThePanorama)
{
    QTemporaryDir dir;
    PreparedRender r(64, 32, 3);
    PanoDef &d = r.render.pano;
    writeInto(d, dir);
    d.render_blendAlgo = 2;
    d.render_outputLayers = 1;
    d.layers = {layer("sky", 1), layer("empty", 1), layer("off", 0)};
    RenderPatch *sky = r.add(0, 0, 0, 0, 40, 32, P8{100, 150, 200, 255}, 255);
    RenderPatch *off = r.add(1, 2, 24, 0, 40, 32, P8{100, 150, 200, 255}, 255);
    r.add(2, -1, 10, 10, 2, 2, P8{1, 2, 3, 255}); // the patch layer, no layer of that name

    EXPECT_EQ(r.render.RenderBlendSave(), 0);
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{"out.tif", "out_sky.tif"}));
    // Two outputs: the multiband blend worked on copies, the patches are whole.
    EXPECT_EQ(sky->image->width(), 40);
    EXPECT_EQ(off->image->width(), 40);
    EXPECT_EQ(pixelOf(dir.filePath("out_sky.tif"), 10, 10), (P8{100, 150, 200, 255}));
    EXPECT_EQ(pixelOf(dir.filePath("out_sky.tif"), 50, 10)[3], 0);
    EXPECT_EQ(pixelOf(dir.filePath("out.tif"), 50, 10), (P8{100, 150, 200, 255}));
    // Only the panorama gets the patch layer over it.
    EXPECT_EQ(pixelOf(dir.filePath("out.tif"), 11, 11), (P8{1, 2, 3, 255}));
    EXPECT_EQ(pixelOf(dir.filePath("out_sky.tif"), 11, 11), (P8{100, 150, 200, 255}));
    // Three outputs, two stages each; the empty layer writes nothing.
    const QVector<Stage> expectedTitles = {
        {0, r.stages[0].maxi, "Blending"}, {0, 2, "Writing file"}, {0, 0, "Blending"}, {0, 0, "Writing file"},
        {0, r.stages[4].maxi, "Blending"}, {0, 2, "Writing file"}};
    EXPECT_EQ(r.stages, expectedTitles);
}

TEST(RenderBlendSave, MultibandAloneBlendsThePatchesThemselves)
{
    PreparedRender r(64, 32);
    r.render.pano.render_blendAlgo = 2;
    RenderPatch *p = r.add(0, 0, 0, 0, 40, 32, P8{100, 150, 200, 255}, 255);
    ZImageCached target(64, 32, ZImage::RGBA, 8);
    r.render.targetImage = &target;
    EXPECT_EQ(r.render.RenderBlendSave(), 0);
    // The blend consumed the record: it holds its reduced working copy.
    ASSERT_NE(p->image, nullptr);
    EXPECT_LT(p->image->width(), 40);
    EXPECT_EQ(pixel<uint8_t>(target, 10, 10), (P8{100, 150, 200, 255}));
}

TEST(RenderBlendSave, ThePatchLayerAloneStillMakesThePanorama)
{
    QTemporaryDir dir;
    PreparedRender r(16, 4);
    writeInto(r.render.pano, dir);
    r.render.pano.render_blendAlgo = 1;
    r.add(0, -1, 2, 0, 4, 4, P8{10, 20, 30, 255});
    EXPECT_EQ(r.render.RenderBlendSave(), 0);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("out.tif")));
    EXPECT_EQ(pixelOf(dir.filePath("out.tif"), 3, 2), (P8{10, 20, 30, 255}));
    EXPECT_EQ(pixelOf(dir.filePath("out.tif"), 8, 2)[3], 0);
    EXPECT_EQ(r.stages, (QVector<Stage>{{0, 0, "Blending"}, {0, 2, "Writing file"}}));
}

TEST(RenderBlendSave, AnExplicitOutputPathTakesThePanorama)
{
    QTemporaryDir dir;
    PreparedRender r(16, 4);
    writeInto(r.render.pano, dir);
    r.render.pano.render_blendAlgo = 1;
    r.render.pano.render_filename = dir.filePath("chosen.tif");
    r.add(0, 0, 0, 0, 16, 4, P8{10, 20, 30, 255});
    EXPECT_EQ(r.render.RenderBlendSave(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chosen.tif"});
}

TEST(RenderBlendSave, AbortedRenderWritesNothing)
{
    QTemporaryDir dir;
    PreparedRender r(16, 4);
    writeInto(r.render.pano, dir);
    r.render.pano.render_blendAlgo = 1;
    r.add(0, 0, 0, 0, 16, 4, P8{10, 20, 30, 255});
    r.render.abortFlag = true;
    EXPECT_EQ(r.render.RenderBlendSave(), 1);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(RenderBlendSave, LayeredPagesHeldBackFollowThePanoramaPage)
{
    if (VoxTest::tool(QStringLiteral("tiffinfo")).isEmpty())
        VOX_MISSING_TOOL("tiffinfo not installed");
    struct Case
    {
        const char *what;
        bool patches;
        QStringList pages;
    };
    // A picture page queued while warping, then the layer's page (queued),
    // then the panorama written at once and the queue drained behind it. With
    // no patches at all the transparent panorama page still drains the queue.
    const Case cases[] = {
        {"with patches", true, {"out", "picture", "sky"}},
        {"nothing visible", false, {"out", "picture", "sky"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        PreparedRender r(16, 4);
        PanoDef &d = r.render.pano;
        writeInto(d, dir);
        d.render_embedAll = true;
        d.render_outputLayers = 1;
        d.render_blendAlgo = 1;
        d.layers = {layer("sky", 1)};
        if (c.patches)
            r.add(0, 0, 0, 0, 16, 4, P8{10, 20, 30, 255});
        const QString path = dir.filePath("out.tif");
        ZImageVirtualLayer file;
        file.Create(path, QStringLiteral("tiff"), 3, -1);
        r.render.layeredFile = &file;
        r.render.writer.enabled = false;
        ZImageCached picture(2, 2, ZImage::RGBA, 8);
        r.render.writer.Push(picture, &file, QStringLiteral("picture"), false, 0, 0, 72, ZImageMetadata());

        EXPECT_EQ(r.render.RenderBlendSave(), 0) << c.what;
        EXPECT_EQ(r.render.writer.QueuedCount(), 0) << c.what;
        r.render.layeredFile = nullptr;
        file.Close();
        EXPECT_EQ(pageNames(path), c.pages) << c.what;
    }
}

TEST(RenderBlendSave, WrittenOutputsCarryTheirMetadata)
{
    const QString exiftool = VoxTest::tool(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        VOX_MISSING_TOOL("exiftool not installed");
    // A full equirectangular panorama larger than 1200 x 1200: EXIF rewritten
    // for the output and the photo-sphere packet.
    QTemporaryDir dir;
    PreparedRender r(2600, 1300);
    PanoDef &d = r.render.pano;
    writeInto(d, dir);
    d.projection = 0;
    d.render_blendAlgo = 1;
    r.add(0, 0, 0, 0, 64, 32, P8{10, 20, 30, 255});
    EXPECT_EQ(r.render.RenderBlendSave(), 0);
    const QString out = VoxTest::run(exiftool,
                                     {QStringLiteral("-s"), QStringLiteral("-G1"), QStringLiteral("-a"),
                                      QStringLiteral("-Orientation#"), QStringLiteral("-XMP-GPano:FullPanoWidthPixels"),
                                      dir.filePath("out.tif")});
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\[IFD0\\]\\s+Orientation\\s+: 1"))))
        << qPrintable(out);
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("FullPanoWidthPixels\\s+: 2600")))) << qPrintable(out);
}

TEST(RenderBlendSave, AFailingSaveLeavesTheStageAndKeepsTheOutputsWrittenBefore)
{
    QTemporaryDir dir;
    PreparedRender r(16, 4);
    PanoDef &d = r.render.pano;
    writeInto(d, dir);
    d.render_blendAlgo = 2; // two outputs: the multiband copies are let go on the way out
    d.render_outputLayers = 1;
    d.layers = {layer("sky", 1)};
    d.render_filename = QStringLiteral("/proc/self/no/such/folder/pano.tif");
    r.add(0, 0, 0, 0, 16, 4, P8{10, 20, 30, 255}, 255);
    EXPECT_THROW(r.render.RenderBlendSave(), ZException);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out_sky.tif"});
}

TEST(RenderBlendSave, BlendModeFourDrawsTheSeam)
{
    // The seam runs between columns 1 (first patch) and 2 (second patch):
    // both sides are marked by half the range, dark ones brightened, bright
    // ones darkened; pixels away from it keep their colour.
    PreparedRender r(8, 4);
    r.render.pano.render_blendAlgo = 4;
    r.add(0, 0, 0, 0, 6, 4, P8{100, 100, 100, 255}, 85);
    r.add(1, 0, 2, 0, 6, 4, P8{200, 200, 200, 255}, 170);
    ZImageCached target(8, 4, ZImage::RGBA, 8);
    r.render.targetImage = &target;
    EXPECT_EQ(r.render.RenderBlendSave(), 0);
    EXPECT_EQ(pixel<uint8_t>(target, 1, 1), (P8{227, 227, 227, 255}));
    EXPECT_EQ(pixel<uint8_t>(target, 2, 1), (P8{73, 73, 73, 255}));
    EXPECT_EQ(pixel<uint8_t>(target, 4, 2), (P8{200, 200, 200, 255}));
}
