// The sizing rules of a final render: stage weights, preview factor, overlap
// estimate, memory checks, picture scales and weights, exposure ranks, read
// sizes, the joining of 360-degree pieces, the disk estimate and verdict.
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZTools/ZException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Both bounds belong to the piece where boxes are joined: x 10 to 19 is 10 columns. The overlap
// estimate takes plain differences instead, so x 90 to 200 counts as 110 columns.
RenderPiece piece(int x0, int x1, int y0, int y1, bool active = true)
{
    RenderPiece p;
    p.xMin = x0;
    p.xMax = x1;
    p.yMin = y0;
    p.yMax = y1;
    p.valid = active;
    return p;
}

RenderPieceList list(std::initializer_list<RenderPiece> pieces)
{
    RenderPieceList l;
    l.pieces.assign(pieces.begin(), pieces.end());
    return l;
}

// The first number of an entry is the picture's index. The disk estimate leaves out an entry whose
// second number is 0. With output 0 the layer gets no stage of its own even when layer outputs are
// on.
BlendedLayerDef layerOf(std::initializer_list<BlendedLayerImage> entries, int output = 1)
{
    BlendedLayerDef l;
    l.images = QVector<BlendedLayerImage>(entries);
    l.output = output;
    return l;
}

} // namespace

TEST(RenderFinalZic, StageWeightsFollowTheOutputsAndPasses)
{
    struct Case
    {
        int cutMode;
        bool ghost, twoPass, panorama;
        int layersOn;
        const char *weights;
    };
    // A blank follows each weight, the last one included. One 100 comes first and each output then
    // adds "100 20", so panorama plus layer gives 100, then 100 20 twice. Cut mode 1 adds one more
    // 100, and its second pass adds a 50 and another 100.
    const Case cases[] = {
        {0, false, false, true, 0, "100 100 20 "},
        {1, false, true, true, 0, "100 100 100 50 100 20 "},
        {1, false, false, true, 0, "100 100 100 20 "},
        {2, true, true, true, 0, "100 100 100 100 20 "}, // a second pass only with graph cuts
        {0, false, false, false, 1, "100 100 20 "},      // one layer with pictures and its output on
        {0, false, false, true, 1, "100 100 20 100 20 "},
    };
    for (const Case &c : cases) {
        PanoDef def(0);
        def.render_cut_mode = c.cutMode;
        def.render_bracketed_ghost = c.ghost;
        def.render_outputPanorama = c.panorama;
        def.render_outputLayers = c.layersOn;
        // Only the first of the three layers counts: the second has no pictures and the third has
        // its output off. Turning layer outputs on therefore adds a single "100 20 ".
        def.layers = {layerOf({BlendedLayerImage(0, 1, 1, 0)}), layerOf({}),
                      layerOf({BlendedLayerImage(1, 1, 1, 0)}, 0)};
        EXPECT_EQ(RenderFinalZic::StageWeights(def, c.twoPass), QLatin1String(c.weights)) << c.weights;
    }
}

// The area is in millions of pixels, and each doubling of the factor quarters the bytes. 20
// million pixels of 4 bytes are 80,000,000 bytes; after four quarterings 312,500 remain, the first
// value within 800,000, so the factor is 16.
TEST(RenderFinalZic, PreviewFactorIsTheSmallestPowerOfTwoThatFitsTheBudget)
{
    struct Case
    {
        float area;
        int bytes;
        int32_t block;
        int factor;
    };
    // The budget of 800,000 is for 4 bytes a pixel and grows with the pixel: 20 million pixels
    // give 16 at 16 bytes too. A block of 524,288 bytes is the tighter limit for 800,000 bytes,
    // and one quartering to 200,000 gives 2. Nothing fits a block of 0, so there only the cap of
    // 64 ends the search.
    const Case cases[] = {
        {20.0f, 4, 8 << 20, 16},                          // U = 800000, N = 80000000: four quarterings
        {0.2f, 4, 8 << 20, 1},                            // exactly the budget
        {0.2f, 4, 1 << 19, 2},                            // the block is the smaller budget
        {20.0f, 16, 8 << 20, 16}, {1e6f, 4, 8 << 20, 64}, // capped
        {5.0f, 4, 0, 64},                                 // no pool: capped, no endless loop
    };
    for (const Case &c : cases)
        EXPECT_EQ(RenderFinalZic::PreviewFactorFor(c.area, c.bytes, c.block), c.factor) << c.area << " " << c.block;
}

TEST(RenderFinalZic, OverlapCountsMeetingPiecesOrPicturesWithWrap)
{
    // Three pictures in a row, each meeting its neighbours.
    const QVector<RenderPieceList> row = {list({piece(0, 100, 0, 50)}), list({piece(90, 200, 0, 50)}),
                                          list({piece(190, 300, 0, 50)})};
    float area = 0.0f;
    // The count is 1 for the piece itself plus the pieces it meets: the middle one, x 90 to 200,
    // meets both neighbours, 1 + 2 = 3.
    EXPECT_EQ(RenderFinalZic::MaxOverlap(row, {1, 1, 1}, false, &area), 3);
    // The area comes back in millions of pixels: (200 - 90) x 50 = 5500 pixels, not the 100 x 50
    // of the first piece.
    EXPECT_FLOAT_EQ(area, 110 * 50 / 1e6f);
    // Without the middle picture, x 0 to 100 and x 190 to 300 do not meet, so each stands alone.
    // The area argument may be left out.
    EXPECT_EQ(RenderFinalZic::MaxOverlap(row, {1, 0, 1}, false), 1); // only marked pictures count
    // Two pictures of two pieces each, all meeting: 1 + 4 without wrap, 2 with.
    const QVector<RenderPieceList> two = {list({piece(0, 10, 0, 10), piece(5, 15, 0, 10)}),
                                          list({piece(8, 20, 0, 10), piece(9, 30, 5, 10)})};
    // All four pairings of a piece of one picture with a piece of the other meet. With wrap the
    // pieces are parts of one picture, which counts once however many of them meet.
    EXPECT_EQ(RenderFinalZic::MaxOverlap(two, {1, 1}, false), 5);
    EXPECT_EQ(RenderFinalZic::MaxOverlap(two, {1, 1}, true), 2);
    // Inactive pieces neither meet nor count area.
    const QVector<RenderPieceList> off = {list({piece(0, 10, 0, 10)}), list({piece(0, 10, 0, 10, false)})};
    // The area still holds 0.0055 from the first call, so the check below also shows that each
    // call sets it anew.
    EXPECT_EQ(RenderFinalZic::MaxOverlap(off, {1, 1}, false, &area), 1);
    EXPECT_FLOAT_EQ(area, 100 / 1e6f);
}

TEST(RenderFinalZic, MemoryChecksThrowTheirMessagesAtTheirLines)
{
    struct Case
    {
        int cutMode, overlap, width;
        int32_t blockBytes, blockCount;
        int line; // 0: passes
    };
    // With cut mode 1 an overlap of 3 passes with nine blocks and fails with eight; mode 2 passes
    // with eight, and mode 0 takes overlap 9 with one. A line needs 16 bytes a pixel within one
    // block: 65536 x 16 is exactly 1 << 20, and one byte less fails even with 100 blocks.
    const Case cases[] = {
        {1, 3, 100, 1 << 20, 8, 487},
        {1, 3, 100, 1 << 20, 9, 0},
        {2, 3, 100, 1 << 20, 8, 0},
        {0, 9, 65536, 1 << 20, 1, 0},
        {0, 1, 65536, (1 << 20) - 1, 100, 496},
    };
    for (const Case &c : cases) {
        try {
            RenderFinalZic::CheckMemory(c.cutMode, c.overlap, c.width, c.blockBytes, c.blockCount);
            EXPECT_EQ(c.line, 0) << c.overlap << " " << c.width;
        } catch (const ZException &e) {
            EXPECT_EQ(e.location(), QStringLiteral("File: \"RenderFinalZicInit\" Line: %1").arg(c.line));
            if (c.line == 487) {
                EXPECT_EQ(e.message(),
                          QStringLiteral("\n- Not enough memory for using antighost, too many pictures "
                                         "are may be overlapped.\n- Check application memory settings "
                                         "to adjust parameters at your usage.\n- If pictures are "
                                         "bracketed, try to organize them by exposure layers. It could "
                                         "help.\n"));
            } else {
                EXPECT_EQ(e.message(),
                          QStringLiteral("\n- Not enough memory for rendering one line. Cache is maybe "
                                         "too divided, check memory parameters in general settings.\n"));
            }
        }
    }
}

TEST(RenderFinalZic, PictureScalesAndResolutionWeights)
{
    QVector<float> scales, weights;
    // A weight is the smallest magnification divided by the picture's own: 0.8 / 0.8 = 1, 0.8 /
    // 1.0 = 0.8 and 0.8 / 3.0 = 0.2667.
    RenderFinalZic::PictureScales({0.8, 1.0, 3.0}, 50.0f, scales, weights);
    EXPECT_EQ(scales, QVector<float>({0.5f, 0.5f, 1.0f}));
    ASSERT_EQ(weights.size(), 3);
    EXPECT_FLOAT_EQ(weights[0], 1.0f);
    EXPECT_FLOAT_EQ(weights[1], 0.8f);
    EXPECT_NEAR(weights[2], 0.2667f, 1e-4);
    // A picture of magnification 0 keeps its camera scale and weighs 0.
    RenderFinalZic::PictureScales({0.0, 2.0}, 100.0f, scales, weights);
    // The magnification 0 must not be taken as the smallest one, or the other picture would weigh
    // 0 instead of 2.0 / 2.0 = 1. The lists are also replaced: nothing of the first call's three
    // entries remains.
    EXPECT_EQ(scales, QVector<float>({-1.0f, 1.0f}));
    EXPECT_EQ(weights, QVector<float>({0.0f, 1.0f}));
}

TEST(RenderFinalZic, ExposureRanksMarkTheDarkestAndBrightestOfEachStack)
{
    struct Case
    {
        QVector<QVector<int>> stacks;
        QVector<float> dT;
        QVector<int32_t> ranks;
    };
    // The largest dT of a stack gets 1, the smallest -1 and the others 0, with the first taken
    // among equals. Ranks are stored by picture index: stack {2, 0} compares 0.2 with 0.4, so
    // picture 2 gets -1 and picture 0 gets 1, whatever stack {1, 3} holds.
    const Case cases[] = {
        {{{0, 1, 2}}, {0.5f, 0.2f, 0.2f}, {1, -1, 0}},
        {{{0, 1, 2}}, {0.3f, 0.3f, 0.3f}, {1, 0, 0}}, // all equal: the first ends brightest
        {{{1}}, {0.1f, 0.9f}, {0, 0}},                // a stack of one
        {{{0, 5}}, {0.1f, 0.9f}, {0, 0}},             // a stack naming no picture is skipped
        {{{2, 0}, {1, 3}}, {0.4f, 0.1f, 0.2f, 0.9f}, {1, -1, -1, 1}},
    };
    for (const Case &c : cases) {
        QVector<int32_t> ranks;
        RenderFinalZic::StackExposureRanks(c.stacks, c.dT, ranks);
        EXPECT_EQ(ranks, c.ranks);
    }
}

TEST(RenderFinalZic, ReadSizeTruncatesAndKeepsAtLeastOnePixel)
{
    // The float nearest 0.3 lies slightly above it, so the product does not truncate to 5.
    EXPECT_EQ(RenderFinalZic::ReadSize(20, 0.3f), 6);
    EXPECT_EQ(RenderFinalZic::ReadSize(5, 0.3f), 1); // 1.5
    // 3 x 0.01 = 0.03 truncates to 0, which is raised to 1.
    EXPECT_EQ(RenderFinalZic::ReadSize(3, 0.01f), 1);
    EXPECT_EQ(RenderFinalZic::ReadSize(4000, 1.0f), 4000);
    EXPECT_EQ(RenderFinalZic::ReadSize(7, 0.5f), 3);
}

TEST(RenderFinalZic, WrappedPiecesAreJoinedAcrossTheRightEdgeIntoOneBox)
{
    std::vector<RenderPiece> split = {piece(0, 99, 10, 20), piece(3900, 3999, 5, 25)};
    // The left piece moves right by the full width, from 0..99 to 4000..4099. Columns 3900 to 4099
    // make 200 and rows 5 to 25 make 21, so the box may reach past the panorama's edge. The pieces
    // themselves are changed, which the warp offsets below rely on.
    EXPECT_EQ(RenderFinalZic::MergedPatchBox(split, 4000), QRect(3900, 5, 200, 21));
    EXPECT_EQ(split[0].xMin, 4000); // warped at column offset 100
    EXPECT_EQ(split[0].xMax, 4099);
    EXPECT_EQ(split[1].xMin, 3900); // at offset 0
    // Full width and a left piece: nothing touches only the right edge.
    std::vector<RenderPiece> full = {piece(0, 3999, 0, 9), piece(0, 99, 0, 9)};
    // A piece of full width touches both edges and gives no reason to move the other; moving it
    // would make the box 4100 wide.
    EXPECT_EQ(RenderFinalZic::MergedPatchBox(full, 4000), QRect(0, 0, 4000, 10));
    EXPECT_EQ(full[1].xMin, 0);
    // One piece is its own box; inactive pieces neither move nor count.
    std::vector<RenderPiece> one = {piece(10, 19, 0, 4)};
    EXPECT_EQ(RenderFinalZic::MergedPatchBox(one, 4000), QRect(10, 0, 10, 5));
    std::vector<RenderPiece> off = {piece(0, 99, 0, 9, false), piece(3900, 3999, 0, 9)};
    // Had the inactive left piece been moved and counted, the box would be 200 columns wide.
    EXPECT_EQ(RenderFinalZic::MergedPatchBox(off, 4000), QRect(3900, 0, 100, 10));
    EXPECT_EQ(off[0].xMin, 0);
}

TEST(RenderFinalZic, DiskNeedCountsLayersAndLayerPictures)
{
    RenderFinalZic r(false);
    r.pano.panoWidth = 10000;
    r.pano.panoHeight = 5000;
    r.pano.render_fileDepth = 8;
    r.pano.layers = {layerOf({BlendedLayerImage(0, 1, 1, 0), BlendedLayerImage(1, 1, 1, 0)}),
                     layerOf({BlendedLayerImage(2, 1, 1, 0), BlendedLayerImage(3, 0, 1, 0)})};
    // The list is indexed by picture, with width and height first. Picture 3 is the largest, so
    // counting it by mistake would add 16 million pixels.
    r.pictureLayers = {
        {3000, 2000, 0, 0, 1.0f}, {3000, 2000, 0, 0, 1.0f}, {1000, 1000, 0, 0, 1.0f}, {4000, 4000, 0, 0, 1.0f}};
    r.pano.render_outputLayers = 0;
    // Each layer counts the whole panorama at 4 bytes a pixel, plus a tenth: 2 x 50,000,000 x 4 x
    // 1.1 = 440,000,000.
    EXPECT_EQ(r.DiskSpaceNeeded(), 440000000u);
    r.pano.render_outputLayers = 1;
    // The layer pictures add 6 + 6 + 1 million pixels: 13,000,000 x 4 x 1.1 = 57,200,000 bytes
    // more.
    EXPECT_EQ(r.DiskSpaceNeeded(), 497200000u);
    r.pano.render_fileDepth = 16;
    EXPECT_EQ(r.DiskSpaceNeeded(), 2u * 497200000u);
    r.pano.render_fileDepth = 32;
    r.pano.render_outputLayers = 0;
    EXPECT_EQ(r.DiskSpaceNeeded(), 4u * 440000000u);
    r.pano.layers.clear();
    EXPECT_EQ(r.DiskSpaceNeeded(), 0u);
    // An estimate beyond 64 bits is exact, never wrapped to a small one nor
    // held at the largest 64-bit count.
    r.pano.panoWidth = r.pano.panoHeight = std::numeric_limits<int>::max();
    // Layers without pictures still count one full panorama each: 300 x (2^31 - 1)^2 pixels x 16
    // bytes x 1.1. The result is compared as decimal text because no 64-bit literal can hold it.
    r.pano.layers = QVector<BlendedLayerDef>(300);
    EXPECT_EQ(ZSystemInfo::decimalText(r.DiskSpaceNeeded()), QStringLiteral("24349702154619180815520"));
    r.pano.layers.resize(1);
    r.pano.panoWidth = r.pano.panoHeight = 1 << 30; // 2^64 bytes at 16 per pixel
    // The fraction is dropped at the end: 2^64 x 1.1 ends in 777.6 and gives 777.
    EXPECT_EQ(ZSystemInfo::decimalText(r.DiskSpaceNeeded()), QStringLiteral("20291418481080506777"));
}

// The numbers passed are the free bytes, whether that figure is known, and the bytes needed.
// Exactly enough passes, but a known 0 fails even when 0 is needed.
TEST(RenderFinalZic, SpaceVerdictPassesOnlyKnownEnoughSpace)
{
    RenderFinalZic r(false);
    const uint64_t need = 440000000;
    EXPECT_NO_THROW(r.CheckSpaceVerdict(QStringLiteral("/out"), need, true, need));
    EXPECT_NO_THROW(r.CheckSpaceVerdict(QStringLiteral("/out"), 0, false, need)); // unknown: warned, goes on
    try {
        r.CheckSpaceVerdict(QStringLiteral("/out"), need - 1, true, need);
        ADD_FAILURE() << "one byte short passed";
    } catch (const ZException &e) {
        // Both counts are cut to 419 MB (439,999,999 / 1,048,576 = 419.6), so only the figures in
        // bytes show the difference.
        EXPECT_EQ(e.message(),
                  QStringLiteral("Not enough space on destination folder\nFolder : \"/out\"\n"
                                 "Available : 419 MB (439999999 bytes)\n"
                                 "Needed : 419 MB (440000000 bytes)\n"));
        EXPECT_EQ(e.location(), QString());
    }
    // Outputs of half a billion and of two billion pixels a side: the figure
    // is the count's, in whole TB past four digits.
    const struct
    {
        int side, layers;
        const char *needed;
    } huge[] = {{536870912, 1, "Needed : 1153433 TB (1268213655067531673 bytes)\n"},
                {std::numeric_limits<int>::max(), 300, "Needed : 5536481274 TB (6087425538654795203880 bytes)\n"}};
    // The first side is 2^29: squared, times 4 bytes and 1.1, that is 1,153,433.6 units of 2^40
    // bytes, shown as 1153433 TB.
    for (const auto &c : huge) {
        r.pano.panoWidth = r.pano.panoHeight = c.side;
        r.pano.render_fileDepth = 8;
        r.pano.layers = QVector<BlendedLayerDef>(c.layers);
        try {
            r.CheckSpaceVerdict(QStringLiteral("/out"), uint64_t(4) << 30, true, r.DiskSpaceNeeded());
            ADD_FAILURE() << c.side << " passed";
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Not enough space on destination folder\nFolder : \"/out\"\n"
                                     "Available : 4 GB (4294967296 bytes)\n")
                          + QLatin1String(c.needed));
        }
    }
    // A volume known to be full fails even an empty estimate.
    EXPECT_THROW(r.CheckSpaceVerdict(QStringLiteral("/out"), 0, true, 0), ZException);
}

TEST(RenderFinalZic, DestinationFolderIsCreatedWithItsParents)
{
    QTemporaryDir dir;
    RenderFinalZic r(false);
    // None of a, b and c exists in the new temporary folder, so the check has to make the whole
    // path.
    r.pano.render_folderTpl = dir.filePath(QStringLiteral("a/b/c"));
    r.pano.render_filenameTpl = QStringLiteral("pano");
    r.pano.render_fileType = QStringLiteral("tif");
    // So small an output keeps the estimate tiny, and the result depends on the folder rather than
    // on the free space of the machine.
    r.pano.panoWidth = 10;
    r.pano.panoHeight = 10;
    EXPECT_TRUE(r.CheckDiskSpace());
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("a/b/c"))).exists());
    EXPECT_TRUE(r.lastErrorText().isEmpty());
}

TEST(RenderFinalZic, AnOutputReplacesOnlyAnEarlierOutput)
{
    QTemporaryDir dir;
    const QString tif = dir.filePath(QStringLiteral("pano.tif"));
    EXPECT_NO_THROW(RenderFinalZic::CheckOutputTarget(tif, QStringLiteral("tiff"))); // nothing there yet
    QFile f(tif);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // "tif" and "tiff" count as one type. The file is empty, so its type can only be told from its
    // name.
    EXPECT_NO_THROW(RenderFinalZic::CheckOutputTarget(tif, QStringLiteral("tiff")));
    EXPECT_THROW(RenderFinalZic::CheckOutputTarget(tif, QStringLiteral("jpg")), ZException); // another type
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.tif")));
    // The extension fits the type, so the refusal comes from the target being a folder.
    EXPECT_THROW(RenderFinalZic::CheckOutputTarget(dir.filePath(QStringLiteral("folder.tif")), QStringLiteral("tif")),
                 ZException);
    ASSERT_TRUE(QFile::link(tif, dir.filePath(QStringLiteral("link.tif"))));
    // The link leads to the very file accepted above; it is refused for being a link.
    EXPECT_THROW(RenderFinalZic::CheckOutputTarget(dir.filePath(QStringLiteral("link.tif")), QStringLiteral("tif")),
                 ZException);
}
