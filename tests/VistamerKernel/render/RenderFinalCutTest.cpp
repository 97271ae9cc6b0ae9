// The seam stage of the final render on renders prepared by hand: first-pass
// masks brought onto the patches, cuts per layer, blocking points, release of
// the reduced copies and the stage's results.
#include "RenderScene.h"
#include "RenderStageTestSupport.h"

#include "VistamerKernel/render/RenderStages.h"
#include "ZTools/ZTools.h"

#include <gtest/gtest.h>

using namespace RenderStageTest;

namespace {

// A stored first-pass mask of one uniform value.
StoredSeamMask storedMask(const QRectF &rect, int w, int h, uint8_t value)
{
    StoredSeamMask s;
    s.mask = new ZImageCached(w, h, ZImage::Grey, 8);
    PreparedRender::fillMask(*s.mask, value);
    s.rect = rect;
    return s;
}

std::vector<int> row(const ZImageCached &mask, int y)
{
    std::vector<int> r;
    for (int x = 0; x < mask.width(); ++x)
        r.push_back(maskAt(mask, x, y));
    return r;
}

} // namespace

TEST(RenderFinalCut, FindStoredMaskTakesTheFirstThatMeetsAndTriesTheWrappedCopy)
{
    const QRectF patch(0.0, 0.0, 0.25, 0.5);
    struct Case
    {
        const char *what;
        QVector<QRectF> stored;
        int index;
        QRectF used;
    };
    const Case cases[] = {
        {"first that meets",
         {QRectF(0.5, 0.0, 0.2, 0.5), QRectF(0.1, 0.1, 0.2, 0.2), QRectF(0.0, 0.0, 0.3, 0.3)},
         1,
         QRectF(0.1, 0.1, 0.2, 0.2)},
        {"none meets: no mask", {QRectF(0.5, 0.0, 0.2, 0.5), QRectF(0.3, 0.6, 0.2, 0.2)}, -1, QRectF()},
        {"past the right edge, moved left", {QRectF(0.9, 0.0, 0.2, 0.5)}, 0, QRectF(-0.1, 0.0, 0.2, 0.5)},
        {"within the edge, not moved", {QRectF(0.8, 0.0, 0.2, 0.5)}, -1, QRectF()},
        {"empty list", {}, -1, QRectF()},
    };
    for (const Case &c : cases) {
        QVector<StoredSeamMask> list;
        for (const QRectF &r : c.stored)
            list.append(StoredSeamMask{nullptr, r});
        QRectF used;
        EXPECT_EQ(RenderStages::FindStoredMask(list, patch, &used), c.index) << c.what;
        if (c.index >= 0) {
            EXPECT_DOUBLE_EQ(used.x(), c.used.x()) << c.what;
            EXPECT_DOUBLE_EQ(used.width(), c.used.width()) << c.what;
        }
    }
}

TEST(RenderFinalCut, SeamConstraintsTieKeepAndRemovePointsToTheLayersPatches)
{
    PreparedRender r(64, 32);
    r.add(4, 0, 0, 0, 8, 8, P8{1, 1, 1, 255});
    r.add(7, 0, 8, 0, 8, 8, P8{1, 1, 1, 255});
    r.add(4, 0, 16, 0, 8, 8, P8{1, 1, 1, 255}); // picture 4 again: position 2 wins
    const QVector<MaskData> points = {
        MaskData(7, 10.0, 6.0, MaskData::Keep),       // -> patch 1, keep
        MaskData(4, 20.0, 4.0, MaskData::Remove),     // -> patch 2, remove
        MaskData(4, 2.0, 2.0, MaskData::RemoveStack), // remove as well
        MaskData(7, 4.0, 2.0, MaskData::KeepStack),   // keep as well
        MaskData(9, 4.0, 4.0, MaskData::Keep),        // picture not in the layer
        MaskData(7, 64.0, 32.0, MaskData::Keep),      // the far corner, edges included
        MaskData(7, 64.5, 8.0, MaskData::Keep),       // right of the reduced output
        MaskData(7, -0.5, 8.0, MaskData::Keep),       // left of it
    };
    const QVector<SeamPoint> c = RenderStages::SeamConstraints(points, r.render.layerPatches[0], 4, 64, 32);
    struct Expected
    {
        double x, y;
        int id;
    };
    const Expected expected[] = {{2.5, 1.5, 2}, {5.0, 1.0, -3}, {0.5, 0.5, -3}, {1.0, 0.5, 2}, {16.0, 8.0, 2}};
    ASSERT_EQ(c.size(), int(std::size(expected)));
    for (int i = 0; i < c.size(); ++i) {
        EXPECT_DOUBLE_EQ(c[i].x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(c[i].y, expected[i].y) << i;
        EXPECT_EQ(c[i].id, expected[i].id) << i;
    }
}

TEST(RenderFinalCut, FirstPassMasksAreRemappedOntoThePatches)
{
    // 16 x 8 output, crop 0..1: output column x lies at x / 15.
    PreparedRender r(16, 8);
    RenderPatch *matched = r.add(0, 0, 0, 0, 8, 4, P8{9, 9, 9, 255});
    RenderPatch *weighted = r.add(1, 0, 8, 4, 8, 4, P8{9, 9, 9, 255}, 100);
    RenderPatch *noneStored = r.add(2, 0, 0, 4, 8, 4, P8{9, 9, 9, 255}, 200);
    RenderPatch *noneMeets = r.add(0, 0, 8, 4, 8, 4, P8{9, 9, 9, 255});
    RenderPatch *wrapped = r.add(3, 0, 0, 0, 4, 4, P8{9, 9, 9, 255});
    RenderPatch *unknown = r.add(6, 0, 0, 0, 4, 4, P8{9, 9, 9, 255});
    const double u = 1.0 / 15.0;
    r.render.firstPassMasks.resize(4);
    // Picture 0: a mask far to the right, then one over the first patch
    // (half size), then another one there that comes too late.
    r.render.firstPassMasks[0] = {storedMask(QRectF(12 * u, 0, 3 * u, 2 * u), 2, 1, 50),
                                  storedMask(QRectF(0, 0, 8 * u, 4 / 7.0), 4, 2, 200),
                                  storedMask(QRectF(0, 0, 8 * u, 4 / 7.0), 4, 2, 10)};
    r.render.firstPassMasks[1] = {storedMask(QRectF(8 * u, 4 / 7.0, 8 * u, 4 / 7.0), 8, 4, 200)};
    // Picture 3: a mask that runs past the right edge of a full turn.
    r.render.firstPassMasks[3] = {storedMask(QRectF(0.9, 0.0, 0.3, 4 / 7.0), 6, 4, 255)};

    EXPECT_EQ(r.render.RenderFinalCut(), 0);

    ASSERT_NE(matched->mask, nullptr);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(row(*matched->mask, y), std::vector<int>(8, 200)) << y;
    // 100 x 200 / 255 = 78.4: truncated after + 0.5.
    EXPECT_EQ(row(*weighted->mask, 2), std::vector<int>(8, 78));
    EXPECT_EQ(row(*noneStored->mask, 1), std::vector<int>(8, 0));
    ASSERT_NE(noneMeets->mask, nullptr);
    EXPECT_EQ(row(*noneMeets->mask, 3), std::vector<int>(8, 0));
    // Columns 0..3 at 0, 1/15 .. 3/15 read the moved mask at (x + 0.1) / 0.3;
    // the last one falls past it and stays 0.
    EXPECT_EQ(row(*wrapped->mask, 0), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(row(*unknown->mask, 0), std::vector<int>(4, 0));

    ASSERT_EQ(r.stages.size(), 1);
    EXPECT_EQ(r.stages[0], (Stage{0, 6, QStringLiteral("Antighost")}));
    EXPECT_EQ(r.steps, 6);
}

TEST(RenderFinalCut, WithoutFirstPassMasksAndCutsTheMasksStayAsTheyWere)
{
    PreparedRender r(16, 8);
    RenderPatch *bare = r.add(0, 0, 0, 0, 8, 4, P8{9, 9, 9, 255});
    RenderPatch *masked = r.add(1, 0, 4, 0, 8, 4, P8{9, 9, 9, 255}, 77);
    EXPECT_EQ(r.render.RenderFinalCut(), 0);
    EXPECT_EQ(bare->mask, nullptr);
    EXPECT_EQ(row(*masked->mask, 3), std::vector<int>(8, 77));
    EXPECT_TRUE(r.stages.isEmpty());
}

TEST(RenderFinalCut, ModesTwoAndThreeBinariseEveryLayerAlike)
{
    for (int mode : {2, 3}) {
        PreparedRender r(16, 4, 2);
        r.render.pano.render_cut_mode = mode;
        RenderPatch *a = r.add(0, 0, 0, 0, 8, 4, P8{9, 9, 9, 255}, -1, 100);
        RenderPatch *b = r.add(1, 0, 4, 0, 8, 4, P8{9, 9, 9, 255}, -1, 200);
        // The second layer is empty and still counts its cut's step.
        EXPECT_EQ(r.render.RenderFinalCut(), 0) << mode;
        ASSERT_NE(a->mask, nullptr);
        ASSERT_NE(b->mask, nullptr);
        EXPECT_EQ(row(*a->mask, 1), (std::vector<int>{255, 255, 255, 255, 0, 0, 0, 0})) << mode;
        EXPECT_EQ(row(*b->mask, 1), std::vector<int>(8, 255)) << mode;
        ASSERT_EQ(r.stages.size(), 1) << mode;
        EXPECT_EQ(r.stages[0], (Stage{0, 2, QStringLiteral("Iso cutting")})) << mode;
    }
}

TEST(RenderFinalCut, GraphCutGivesEveryPatchAMaskAndReleasesTheReducedCopies)
{
    PreparedRender r(32, 8, 2);
    r.render.pano.render_cut_mode = 1;
    r.render.previewFactor = 2;
    RenderPatch *a = r.add(0, 0, 0, 0, 20, 8, P8{200, 10, 10, 255});
    RenderPatch *b = r.add(1, 0, 12, 0, 20, 8, P8{10, 200, 10, 255});
    RenderPatch *c = r.add(2, 1, 0, 0, 32, 8, P8{10, 10, 200, 255});
    a->SetScale(2);
    b->SetScale(2);
    c->SetScale(1);
    EXPECT_EQ(r.render.RenderFinalCut(), 0);
    for (RenderPatch *p : {a, b, c}) {
        ASSERT_NE(p->mask, nullptr);
        EXPECT_EQ(p->mask->width(), p->image->width());
        EXPECT_EQ(p->scaled, nullptr);
        ASSERT_NE(p->image, nullptr);
    }
    // Outside the overlap each patch keeps its own pixels.
    EXPECT_EQ(maskAt(*a->mask, 2, 4), 255);
    EXPECT_EQ(maskAt(*b->mask, 14, 4), 255);
    EXPECT_EQ(maskAt(*c->mask, 16, 4), 255);
    ASSERT_EQ(r.stages.size(), 1);
    // (passes + 1) x patches + 1 per layer: 7 and 4.
    EXPECT_EQ(r.stages[0], (Stage{0, 11, QStringLiteral("Antighost")}));
}

TEST(RenderFinalCut, ResultsFollowTheAbortFlagAndTheBlendMode)
{
    {
        PreparedRender r(16, 8);
        RenderPatch *p = r.add(0, 0, 0, 0, 8, 4, P8{9, 9, 9, 255});
        p->SetScale(2);
        r.render.abortFlag = true;
        EXPECT_EQ(r.render.RenderFinalCut(), 1);
        EXPECT_EQ(p->scaled, nullptr); // released also when aborted
    }
    {
        // A blend mode other than -1 goes on to the blending stage: no
        // outputs are asked for here, so it ends with 0 at once.
        PreparedRender r(16, 8);
        r.render.pano.render_blendAlgo = 1;
        r.render.pano.render_outputPanorama = false;
        r.render.pano.render_outputLayers = 0;
        r.add(0, 0, 0, 0, 8, 4, P8{9, 9, 9, 255});
        EXPECT_EQ(r.render.RenderFinalCut(), 0);
    }
}

TEST(RenderFinalCut, AntiGhostMasksKeepTheOddPictureOut)
{
    // Three pictures over the same place, one of them much brighter: the two
    // that agree are kept out, the odd one keeps full weight.
    PreparedRender r(8, 4);
    r.render.pano.render_bracketed_ghost = true;
    RenderPatch *a = r.add(0, 0, 0, 0, 8, 4, P8{100, 100, 100, 255}, 255);
    RenderPatch *b = r.add(1, 0, 0, 0, 8, 4, P8{100, 100, 100, 255}, 255);
    RenderPatch *c = r.add(2, 0, 0, 0, 8, 4, P8{200, 200, 200, 255}, 255);
    for (RenderPatch *p : {a, b, c})
        p->SetScale(1);
    EXPECT_EQ(r.render.RenderFinalCut(), 0);
    EXPECT_EQ(row(*a->mask, 2), std::vector<int>(8, 0));
    EXPECT_EQ(row(*b->mask, 2), std::vector<int>(8, 0));
    EXPECT_EQ(row(*c->mask, 2), std::vector<int>(8, 255));
    for (RenderPatch *p : {a, b, c})
        EXPECT_EQ(p->scaled, nullptr);
    ASSERT_EQ(r.stages.size(), 1);
    EXPECT_EQ(r.stages[0].title, QStringLiteral("Antighost"));
    const int threads = std::max(1, ZTools::threadCount());
    EXPECT_EQ(r.stages[0].maxi, (4 + threads - 1) / threads);
}

TEST(RenderFinalCut, EveryCutModeCoversWhatThePicturesCover)
{
    // Whole renders of three overlapping pictures into a target image: the
    // seams decide who gives each pixel, never whether it is given.
    auto coverage = [](int cutMode, int *size) {
        VoxTest::Scene s(3, 40, 30);
        s.def.render_cut_mode = cutMode;
        RenderFinalZic r(false);
        ZImageCached target;
        EXPECT_EQ(r.Render(&s.def, &target), 0) << r.lastErrorText().toStdString();
        std::vector<int> covered;
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x)
                covered.push_back(pixel<uint8_t>(target, x, y)[3] != 0);
        *size = target.width();
        return covered;
    };
    int width = 0;
    const std::vector<int> reference = coverage(0, &width);
    ASSERT_FALSE(reference.empty());
    for (int mode : {1, 2}) {
        int w = 0;
        const std::vector<int> got = coverage(mode, &w);
        ASSERT_EQ(got.size(), reference.size()) << mode;
        int missing = 0, first = -1;
        for (size_t i = 0; i < got.size(); ++i)
            if (reference[i] && !got[i]) {
                ++missing;
                if (first < 0)
                    first = int(i);
            }
        EXPECT_EQ(missing, 0) << "mode " << mode << ", first at (" << first % width << ", " << first / width << ")";
    }
}
