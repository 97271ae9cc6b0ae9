// Seams by seam weight: the largest weight among the opaque covering pixels
// wins each output pixel, ties to the later patch, across the 360-degree edge.
#include "ZImage/seams/IsoCut.h"

#include "SeamTestSupport.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace SeamTest;

// Patches of one row with per-pixel weights, at depth T.
template <class T>
RenderPatch *addWeighted(PatchSet &set, int x, int y, const std::vector<uint16_t> &weights, const Pixel<T> &colour,
                         int mask = -1)
{
    const int w = int(weights.size());
    // A mask of 0 or more gives the patch a mask filled with that value, while the default -1
    // leaves it without one, so the cut has to create it.
    RenderPatch *p = set.add<T>(x, y, w, 1, colour, mask);
    // One 16-bit weight per patch pixel: the weight image takes its width from the vector, as the
    // patch does, so the two cannot differ in size.
    p->weights = new ZImageCached(w, 1, ZImage::Grey, 16);
    for (int i = 0; i < w; ++i)
        setWeight(*p->weights, i, 0, weights[size_t(i)]);
    return p;
}

const Pixel<uint8_t> kOpaque{1, 2, 3, 255};

TEST(IsoCut, LargestWeightWinsTiesToTheLater)
{
    ensurePool();
    PatchSet set;
    // Output 6 wide. Patch c starts at column 4 and wraps to columns 0..1.
    RenderPatch *a = addWeighted<uint8_t>(set, 0, 0, {5, 5, 9, 0, 7, 0}, kOpaque);
    RenderPatch *b = addWeighted<uint8_t>(set, 1, 0, {5, 3, 3, 0}, kOpaque);
    RenderPatch *c = addWeighted<uint8_t>(set, 4, 0, {6, 1, 4, 5}, kOpaque);
    setPixel<uint8_t>(*a->image, 5, 0, {0, 0, 0, 0}); // column 5: only c
    // Patch b covers columns 1 to 4, so its pixel 3 is column 4, which is left to a (7) and c (6).
    setPixel<uint8_t>(*b->image, 3, 0, {0, 0, 0, 0});
    IsoCut cut(&set.list, 6, 1, nullptr, nullptr);
    EXPECT_EQ(cut.steps(), 1);
    // Attached before run, since it can only count steps emitted while it exists.
    StepCounter steps(cut);
    cut.run();
    EXPECT_EQ(steps.count, 1);
    EXPECT_FALSE(cut.masksGiven);
    // column: 0     1     2     3     4     5
    // a       5     5     9     0     7     -
    // b       -     5     3     3     -     -
    // c       4     5     -     -     6     1
    EXPECT_EQ(maskRow(*a->mask, 0), (std::vector<int>{255, 0, 255, 0, 255, 0}));
    EXPECT_EQ(maskRow(*b->mask, 0), (std::vector<int>{0, 0, 255, 0}));
    // Masks are indexed by patch pixel, not output column: these four entries are columns 4, 5, 0
    // and 1. Column 1 is a three-way tie at 5, which goes to c as the last patch in the list.
    EXPECT_EQ(maskRow(*c->mask, 0), (std::vector<int>{0, 255, 0, 255}));
}

TEST(IsoCut, WeightZeroAloneWinsAndTransparentColumnsGoToNone)
{
    ensurePool();
    PatchSet set;
    RenderPatch *a = addWeighted<uint16_t>(set, 0, 0, {0, 0, 0}, {1, 1, 1, 65535});
    RenderPatch *b = addWeighted<uint16_t>(set, 2, 0, {9, 9}, {1, 1, 1, 0});
    // Column 2 is now transparent in both patches, so b's weight of 9 counts for nothing there. In
    // columns 0 and 1 patch a is alone with weight 0 and must still win, so a zero weight is not
    // the same as no coverage.
    setPixel<uint16_t>(*a->image, 2, 0, {1, 1, 1, 0});
    IsoCut cut(&set.list, 4, 1, nullptr, nullptr);
    cut.run();
    EXPECT_EQ(maskRow(*a->mask, 0), (std::vector<int>{255, 255, 0}));
    EXPECT_EQ(maskRow(*b->mask, 0), (std::vector<int>{0, 0}));
}

TEST(IsoCut, FloatAlphaAndGivenMasks)
{
    ensurePool();
    PatchSet set;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RenderPatch *a = addWeighted<float>(set, 0, 0, {1, 1, 1, 1}, {0, 0, 0, 1}, 37);
    RenderPatch *b = addWeighted<float>(set, 0, 0, {9, 9, 9, 9}, {0, 0, 0, 1}, 200);
    setPixel<float>(*b->image, 0, 0, {0, 0, 0, -0.5f});
    // NaN must count as transparent like the negative alpha, although b has the larger weight. Any
    // alpha above zero, even 1e-6, counts as opaque.
    setPixel<float>(*b->image, 1, 0, {0, 0, 0, nan});
    setPixel<float>(*b->image, 2, 0, {0, 0, 0, 1e-6f});
    // Kept to show that a given mask is written in place and not replaced by a new image.
    ZImageCached *given = a->mask;
    IsoCut cut(&set.list, 4, 1, nullptr, nullptr);
    cut.run();
    EXPECT_TRUE(cut.masksGiven);
    EXPECT_EQ(a->mask, given);
    // A winning pixel keeps the value its given mask had, here 37 rather than 255, and a losing
    // pixel drops to 0.
    EXPECT_EQ(maskRow(*a->mask, 0), (std::vector<int>{37, 37, 0, 0}));
    EXPECT_EQ(maskRow(*b->mask, 0), (std::vector<int>{0, 0, 200, 200}));
}

TEST(IsoCut, NothingToDoEmitsNoStep)
{
    ensurePool();
    QVector<RenderPatch *> none;
    IsoCut empty(&none, 4, 1, nullptr, nullptr);
    StepCounter s1(empty);
    empty.run();
    EXPECT_EQ(s1.count, 0);

    PatchSet set;
    // No patch has weights here, so the run ends quietly without a mask. Weights on only some
    // patches are an error instead, as the refusal test below shows.
    RenderPatch *a = set.add<uint8_t>(0, 0, 3, 1, kOpaque);
    IsoCut unweighted(&set.list, 4, 1, nullptr, nullptr);
    StepCounter s2(unweighted);
    unweighted.run();
    EXPECT_EQ(s2.count, 0);
    EXPECT_EQ(a->mask, nullptr);
}

TEST(IsoCut, RowsOutsideTheOutputAreLeftAlone)
{
    ensurePool();
    PatchSet set;
    // Patch rows 0, 1 and 2 are output rows -1, 0 and 1, so only the middle one lies in the output
    // of height 1.
    RenderPatch *a = set.add<uint8_t>(0, -1, 2, 3, kOpaque);
    a->weights = new ZImageCached(2, 3, ZImage::Grey, 16);
    IsoCut cut(&set.list, 2, 1, nullptr, nullptr);
    cut.run();
    ASSERT_TRUE(a->mask);
    EXPECT_EQ(maskRow(*a->mask, 0), (std::vector<int>{0, 0}));
    EXPECT_EQ(maskRow(*a->mask, 1), (std::vector<int>{255, 255}));
    EXPECT_EQ(maskRow(*a->mask, 2), (std::vector<int>{0, 0}));
}

// A patch outside the columns the line buffers hold, or one that lacks what
// the first patch has, is refused before any mask is created or written.
TEST(IsoCut, RefusesPatchesOutsideTheOutputColumns)
{
    ensurePool();
    struct Case
    {
        int x;
        int width;
        bool weights;
    };
    // With an output width of 6 these are a negative start, a start past the last column 5, an end
    // at 4 + 9 = 13 beyond twice the width, and a patch without weights after one that has them.
    for (const Case &c : {Case{-1, 3, true}, Case{6, 2, true}, Case{4, 9, true}, Case{0, 3, false}}) {
        PatchSet set;
        RenderPatch *a = addWeighted<uint8_t>(set, 0, 0, {1, 1}, kOpaque);
        RenderPatch *b = set.add<uint8_t>(c.x, 0, c.width, 1, kOpaque);
        if (c.weights)
            b->weights = new ZImageCached(c.width, 1, ZImage::Grey, 16);
        IsoCut cut(&set.list, 6, 1, nullptr, nullptr);
        StepCounter steps(cut);
        EXPECT_THROW(cut.run(), ZException) << c.x << " " << c.width;
        // Patch a is valid and comes first, so its missing mask shows that the whole list is
        // checked before the first mask is made.
        EXPECT_EQ(a->mask, nullptr);
        EXPECT_EQ(steps.count, 0);
    }
    // Up to twice the width is fine.
    PatchSet set;
    // The end is 5 + 7 = 12, exactly the limit. The patch's first and last pixels both fall on
    // output column 5.
    addWeighted<uint8_t>(set, 5, 0, {1, 1, 1, 1, 1, 1, 1}, kOpaque);
    IsoCut cut(&set.list, 6, 1, nullptr, nullptr);
    EXPECT_NO_THROW(cut.run());
}

} // namespace
