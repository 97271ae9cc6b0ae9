// Anti-ghost masks: scores of overlapping patches at one point, exposure
// factors, wrap, reduced and full-size masks, and abort.
#include "ZImage/blend/GhostHdr.h"

#include "BlendTestSupport.h"
#include "ZTools/ZTools.h"
#include "common/TestData.h"

#include <gtest/gtest.h>

namespace {

using namespace BlendTest;

template <class T> Pixel<T> grey(T v) { return {v, v, v, T(sizeof(T) == 4 ? 1 : sizeof(T) == 2 ? 65535 : 255)}; }

// Mask bytes of one line of a patch.
std::vector<int> maskLine(const ZImageCached &mask, int y)
{
    std::vector<int> v;
    for (int x = 0; x < mask.width(); ++x)
        v.push_back(maskAt(mask, x, y));
    return v;
}

// Runs the step over the set at working factor 1 on a w x h plane.
void runGhost(PatchSet &set, const QVector<float> &exposures, int w, int h, std::atomic<bool> *abortFlag = nullptr)
{
    for (RenderPatch *p : set.list)
        p->SetScale(1);
    GhostHdr ghost(&set.list, exposures, w, h, abortFlag, nullptr);
    ghost.run();
}

TEST(GhostHdr, ScoresOfThePatchesAtAPoint)
{
    ensurePool();
    struct Case
    {
        std::vector<int> levels;
        std::vector<int> masks; // -1: none; 256: transparent pixel, no mask
        std::vector<int> result;
    };
    const Case cases[] = {
        {{50}, {-1}, {255}},
        {{50, 200}, {-1, -1}, {255, 255}},
        {{80, 80, 80}, {-1, -1, -1}, {255, 255, 255}},
        {{80, 80, 80}, {128, -1, 255}, {0, 255, 255}},          // agreeing, but the lightest weight
        {{50, 50, 70}, {-1, -1, -1}, {0, 0, 255}},              // 40 % apart, exponent 4
        {{50, 50, 68}, {-1, -1, -1}, {0, 0, 255}},              // 36 %
        {{50, 50, 70, 150}, {-1, -1, -1, -1}, {0, 0, 48, 255}}, // exponent 3 (4 would give 28)
        {{50, 50, 70, 150, 50}, {-1, -1, -1, -1, -1}, {0, 0, 68, 255, 0}},
        {{50, 50, 70, 150}, {-1, -1, -1, 100}, {0, 0, 255, 0}}, // mask values weigh the pairs
        {{50, 50, 200}, {-1, -1, 0}, {255, 255, 0}},            // a zero mask does not take part
        {{50, 50, 200}, {-1, -1, 256}, {255, 255, 0}},          // nor does a transparent pixel
    };
    for (const Case &c : cases) {
        PatchSet set;
        for (size_t i = 0; i < c.levels.size(); ++i) {
            const int m = c.masks[i];
            RenderPatch *p = set.add<uint8_t>(0, 0, 3, 2, grey<uint8_t>(uint8_t(c.levels[i])), m == 256 ? -1 : m);
            if (m == 256)
                fill<uint8_t>(*p->image, {50, 50, 50, 0});
        }
        runGhost(set, {}, 3, 2);
        for (size_t i = 0; i < c.levels.size(); ++i) {
            ASSERT_TRUE(set.list[int(i)]->mask) << "every patch has a mask afterwards";
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(maskLine(*set.list[int(i)]->mask, y), std::vector<int>(3, c.result[i]))
                    << "case " << &c - cases << " patch " << i;
        }
    }
}

TEST(GhostHdr, ExposureFactorsForIntegerDepthsOnly)
{
    ensurePool();
    struct Case
    {
        int bits;
        QVector<float> exposures; // per picture
        std::vector<int> result;
    };
    for (const Case &c : {Case{8, {2, 2, 0.5f}, {255, 255, 255}}, Case{8, {}, {0, 0, 255}},
                          Case{16, {2, 2, 0.5f}, {255, 255, 255}}, Case{32, {3, 3, 1}, {0, 0, 255}}}) {
        PatchSet set;
        for (int i = 0; i < 3; ++i) {
            RenderPatch *p = nullptr;
            if (c.bits == 8)
                p = set.add<uint8_t>(0, 0, 2, 2, grey<uint8_t>(i == 2 ? 200 : 50));
            else if (c.bits == 16)
                p = set.add<uint16_t>(0, 0, 2, 2, grey<uint16_t>(i == 2 ? 20000 : 5000));
            else
                p = set.add<float>(0, 0, 2, 2, grey<float>(i == 2 ? 3.0f : 1.0f));
            p->picture = i;
        }
        runGhost(set, c.exposures, 2, 2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(maskLine(*set.list[i]->mask, 1), std::vector<int>(2, c.result[size_t(i)]))
                << c.bits << " bits, patch " << i;
    }
}

TEST(GhostHdr, PatchPastTheRightEdgeIsComparedAtTheWrappedColumn)
{
    ensurePool();
    // Plane of 4 columns: patch 1 covers columns 2..5, that is 2, 3, 0, 1; it
    // differs from the other two on its last two columns.
    PatchSet set;
    RenderPatch *a = set.add<uint8_t>(0, 0, 4, 1, grey<uint8_t>(50));
    RenderPatch *b = set.add<uint8_t>(2, 0, 4, 1, grey<uint8_t>(50));
    RenderPatch *c = set.add<uint8_t>(0, 0, 4, 1, grey<uint8_t>(50));
    setPixel<uint8_t>(*b->image, 2, 0, grey<uint8_t>(150));
    setPixel<uint8_t>(*b->image, 3, 0, grey<uint8_t>(150));
    runGhost(set, {}, 4, 1);
    EXPECT_EQ(maskLine(*a->mask, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(maskLine(*b->mask, 0), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(maskLine(*c->mask, 0), (std::vector<int>{0, 0, 255, 255}));
}

TEST(GhostHdr, ReducedMasksAtFactorOneAndUpsampledAboveIt)
{
    ensurePool();
    {
        PatchSet set;
        RenderPatch *p = set.add<uint8_t>(0, 0, 3, 3, grey<uint8_t>(60));
        p->SetScale(1);
        GhostHdr ghost(&set.list, {}, 3, 3, nullptr, nullptr);
        ZImageCached *reduced = ghost.ghostMasks[0];
        ghost.run();
        EXPECT_EQ(p->mask, reduced) << "factor 1 hands the reduced mask over";
        EXPECT_EQ(ghost.ghostMasks[0], nullptr);
    }
    {
        // Factor 2: an 8 x 6 patch at (2, 0) works on 4 x 3 pixels at (1, 0);
        // its own mask is reduced alike and the result comes back 8 x 6.
        PatchSet set;
        RenderPatch *p = set.add<uint8_t>(2, 0, 8, 6, grey<uint8_t>(60), 255);
        RenderPatch *q = set.add<uint8_t>(2, 0, 8, 6, grey<uint8_t>(60));
        for (RenderPatch *r : set.list)
            r->SetScale(2);
        GhostHdr ghost(&set.list, {}, 5, 3, nullptr, nullptr);
        EXPECT_EQ(ghost.rects[0], QRect(QPoint(1, 0), QPoint(4, 2)));
        ASSERT_TRUE(ghost.scaledMasks[0]);
        EXPECT_EQ(ghost.scaledMasks[1], nullptr);
        EXPECT_EQ(ghost.scaledMasks[0]->width(), 4);
        ghost.run();
        for (RenderPatch *r : {p, q}) {
            ASSERT_TRUE(r->mask);
            EXPECT_EQ(r->mask->width(), 8);
            EXPECT_EQ(r->mask->height(), 6);
            // Guided upsampling of an all-255 mask, within its rounding.
            for (int y = 0; y < 6; ++y)
                for (int v : maskLine(*r->mask, y))
                    EXPECT_GE(v, 254) << y;
        }
    }
}

// Three bracketed copies of a photograph (x 0.5, 1, 2, exposure factors 2,
// 1, 0.5) with an object in the middle one, at working factor 2: inside the
// object that copy is the one that disagrees, so it alone keeps full weight.
TEST(GhostHdr, BracketedPhotographWithAMovedObject)
{
    ensurePool();
    VOX_SHARED_OR_SKIP(path, "graf-leuven/graf1.png");
    const QImage photo = QImage(path)
                             .scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(photo.isNull());
    PatchSet set;
    const float gains[3] = {0.5f, 1.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        RenderPatch *p = addPhotoPatch(set, photo, 0, 0, 0, 0, 160, 120, 0.35f * gains[i], 20.0f * gains[i]);
        p->picture = i;
    }
    for (int y = 40; y < 64; ++y)
        for (int x = 60; x < 84; ++x)
            setPixel<uint8_t>(*set.list[1]->image, x, y, {200, 30, 200, 255});
    for (RenderPatch *p : set.list)
        p->SetScale(2);
    GhostHdr ghost(&set.list, {2.0f, 1.0f, 0.5f}, 80, 60, nullptr, nullptr);
    ghost.run();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(set.list[i]->mask);
        EXPECT_EQ(set.list[i]->mask->width(), 160);
        for (int y = 44; y < 60; ++y)
            for (int x = 64; x < 80; ++x) {
                const int m = maskAt(*set.list[i]->mask, x, y);
                if (i == 1)
                    EXPECT_GE(m, 250) << x << "," << y;
                else
                    EXPECT_LE(m, 5) << "copy " << i << " at " << x << "," << y;
            }
    }
}

TEST(GhostHdr, AbortEndsTheLineLoopButMasksAreStillApplied)
{
    ensurePool();
    const int t = ZOmp::logicalThreads();
    PatchSet set;
    RenderPatch *p = set.add<uint8_t>(0, 0, 2, t + 1, grey<uint8_t>(60));
    std::atomic<bool> abortFlag{true};
    for (RenderPatch *r : set.list)
        r->SetScale(1);
    GhostHdr ghost(&set.list, {}, 2, t + 1, &abortFlag, nullptr);
    EXPECT_EQ(ghost.steps(), 2);
    int steps = 0;
    QObject::connect(&ghost, &ZICRenderAlgorithm::progressStep, [&steps] { ++steps; });
    ghost.run();
    EXPECT_EQ(steps, 1) << "the first chunk, then the abort";
    ASSERT_TRUE(p->mask);
    EXPECT_EQ(maskLine(*p->mask, t - 1), (std::vector<int>{255, 255}));
    EXPECT_EQ(maskLine(*p->mask, t), (std::vector<int>{0, 0})) << "lines not computed keep 0";

    QVector<RenderPatch *> none;
    GhostHdr empty(&none, {}, 2, 5, nullptr, nullptr);
    int emptySteps = 0;
    QObject::connect(&empty, &ZICRenderAlgorithm::progressStep, [&emptySteps] { ++emptySteps; });
    empty.run();
    EXPECT_EQ(emptySteps, 0);
}

} // namespace
