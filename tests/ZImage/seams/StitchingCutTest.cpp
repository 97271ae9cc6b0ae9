// The graph-cut seam finder's frame: settings, progress, first-come labels,
// neighbours, the accessors with blocking points, mask hand-over and the
// cost map of a patch.
#include "ZImage/seams/StitchingCut.h"

#include "SeamTestSupport.h"
#include "ZImage/bitmap/ZImage.h"
#include "zipp/ZippSeamMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace SeamTest;

// Opaque and transparent versions of one colour, so a test that swaps them changes the alpha and
// nothing else.
const Pixel<uint8_t> kGrey{128, 128, 128, 255};
const Pixel<uint8_t> kClear{128, 128, 128, 0};

// Working copies at factor f for every patch.
void scaleAll(PatchSet &set, int f)
{
    // The tests that go on to call run on non-empty sets do this first, with factor 1 for
    // full-size work and 2 or 3 for reduced copies.
    for (RenderPatch *p : set.list)
        p->SetScale(f);
}

// A StitchingCut over a set, ready for addPatch without run.
struct Frame
{
    // The cut gets pointers to this object's own list and abort flag, so a Frame has to stay where
    // it was built for as long as the cut is used.
    Frame(int wrap, float scale, int bits = 8) : cut(&list, wrap, scale, 1, &abortFlag, nullptr)
    {
        // Setup done by hand because run is not called: the alpha and mask accessors depend on the
        // sample type. The full-scale value is 255 for 8 bits, 65535 for 16 and 1 for float.
        cut.maxValue = bits == 8 ? 255 : bits == 16 ? 65535 : 1;
        cut.chooseAccessors(bits);
    }
    // The flag and the list are declared before the cut that points at them. Members are built in
    // this order and destroyed in reverse, so both outlive it.
    std::atomic<bool> abortFlag{false};
    QVector<RenderPatch *> list;
    StitchingCut cut;
};

TEST(StitchingCut, SettingsStepsAndDistanceLimit)
{
    ensurePool();
    struct Case
    {
        float scale;
        float limit;
    };
    // The limits fit 200 times the scale with a floor of 10: 0.5 gives 100 and 1.0 gives 200,
    // while 0.04 would give 8 and is raised to 10.
    for (const Case &c : {Case{0.04f, 10.0f}, Case{0.5f, 100.0f}, Case{1.0f, 200.0f}}) {
        QVector<RenderPatch *> none;
        StitchingCut cut(&none, 0, c.scale, 1, nullptr, nullptr);
        EXPECT_FLOAT_EQ(cut.distanceLimit, c.limit) << c.scale;
        EXPECT_EQ(cut.passes, 2);
        EXPECT_EQ(cut.neighbourOffsets, (QVector<QPoint>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}));
        EXPECT_EQ(cut.neighbourOffsetCount, 4);
        // The step count for no patches is still 1, from 3 x 0 + 1, although the run below emits
        // no step.
        EXPECT_EQ(cut.steps(), 1);
        // The counter connects a lambda that holds its own address, so it must be connected before
        // run, stay alive until run returns, and not be copied or moved.
        StepCounter steps(cut);
        cut.run();
        EXPECT_EQ(steps.count, 0) << "an empty layer does nothing";
    }
    // One patch gives 3 x 1 + 1 = 4 steps and three give 10. The signals emitted have to match the
    // announced number exactly.
    for (int n : {1, 3}) {
        PatchSet set;
        // Patches are 8 wide and placed every 4 columns, so consecutive ones share 4 columns,
        // while the first (0..7) and third (8..15) only touch.
        for (int i = 0; i < n; ++i)
            set.add<uint8_t>(4 * i, 0, 8, 6, kGrey);
        scaleAll(set, 1);
        std::atomic<bool> abortFlag{false};
        StitchingCut cut(&set.list, 0, 1.0f, 1, &abortFlag, nullptr);
        EXPECT_EQ(cut.steps(), 3 * n + 1);
        StepCounter steps(cut);
        cut.run();
        EXPECT_EQ(steps.count, cut.steps()) << n;
        EXPECT_EQ(cut.patchCount, n);
    }
}

TEST(StitchingCut, FirstComeLabelsAndWorkingMaskHandedOver)
{
    ensurePool();
    PatchSet set;
    // In output columns the first patch covers 0..9 and the second 6..15, so they share 6..9,
    // which are the second patch's own columns 0..3.
    RenderPatch *a = set.add<uint8_t>(0, 0, 10, 4, kGrey);
    RenderPatch *b = set.add<uint8_t>(6, 0, 10, 4, kGrey);
    // Column 8 of the output is transparent in both on line 1.
    setPixel<uint8_t>(*a->image, 8, 1, kClear);
    // Output column 8 is column 8 - 6 = 2 of the second patch.
    setPixel<uint8_t>(*b->image, 2, 1, kClear);
    scaleAll(set, 1);
    StitchingCut cut(&set.list, 0, 1.0f, 1, nullptr, nullptr);
    cut.passes = 0; // no cuts: the first-come labels are handed over
    cut.run();
    ASSERT_TRUE(a->mask && b->mask);
    // Null entries show that ownership moved: the patches now hold the masks, and the cut keeps no
    // second pointer to them.
    EXPECT_EQ(cut.masks, (QVector<ZImageCached *>{nullptr, nullptr})) << "factor 1 hands the working masks over";
    EXPECT_EQ(cut.neighbours, (QVector<QVector<int>>{{1}, {0}}));
    EXPECT_EQ(maskRow(*a->mask, 0), std::vector<int>(10, 255));
    EXPECT_EQ(maskRow(*b->mask, 0), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
    // Transparent pixels are not claimed, so the first patch has a hole at column 8. The second
    // patch is transparent there too and stays 0 at its column 2, which leaves that pixel without
    // an owner.
    EXPECT_EQ(maskRow(*a->mask, 1), (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255, 0, 255}));
    EXPECT_EQ(maskRow(*b->mask, 1), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST(StitchingCut, NeighboursAcrossTheWrap)
{
    ensurePool();
    // The same two rectangles are tried with a period of 1000 and with none; only the wrap can
    // make them overlap.
    for (int wrap : {1000, 0}) {
        Frame f(wrap, 1.0f);
        ZImageCached left(61, 5, ZImage::RGBA, 8), right(41, 5, ZImage::RGBA, 8);
        fill<uint8_t>(left, kGrey);
        fill<uint8_t>(right, kGrey);
        // Rectangle bounds are inclusive and come as left, right, top, bottom: 950..1010 is 61
        // columns, matching the image width.
        f.cut.addPatch(&left, 950, 1010, 0, 4);
        f.cut.addPatch(&right, 0, 40, 0, 4);
        EXPECT_EQ(f.cut.maxPatchWidth, 61);
        EXPECT_EQ(f.cut.maxPatchHeight, 5);
        if (wrap) {
            EXPECT_EQ(f.cut.neighbours, (QVector<QVector<int>>{{1}, {0}}));
            // Columns 0..10 belong to the first patch through its columns 1000..1010.
            const std::vector<int> row = maskRow(*f.cut.masks[1], 2);
            // The second patch loses its 11 shared columns to the patch added earlier and keeps
            // the other 41 - 11 = 30.
            EXPECT_EQ(std::count(row.begin(), row.begin() + 11, 0), 11);
            EXPECT_EQ(std::count(row.begin() + 11, row.end(), 255), 30);
        } else {
            // Without a wrap, 950..1010 and 0..40 have nothing in common, so neither is a
            // neighbour and the second patch keeps all of its pixels.
            EXPECT_EQ(f.cut.neighbours, (QVector<QVector<int>>{{}, {}}));
            EXPECT_EQ(maskRow(*f.cut.masks[1], 2), std::vector<int>(41, 255));
        }
    }
}

TEST(StitchingCut, AccessorsResolveWrapColumns)
{
    ensurePool();
    Frame f(1000, 1.0f);
    ZImageCached im(61, 3, ZImage::RGBA, 8);
    fill<uint8_t>(im, kGrey);
    f.cut.addPatch(&im, 950, 1010, 0, 2);
    // The image, mask and cost map stay locked throughout, so that raw addresses can be compared.
    // The mask lock asks for write access because setMaskValue changes it.
    ZImageCachedWholeLock il(im, false), ml(*f.cut.masks[0], true), cl(*f.cut.costMaps[0], false);
    int k = 0;
    struct Case
    {
        int x;
        int column; // -1: outside
    };
    const uint8_t *origin = il.bitmap()->Data() + il.bitmap()->BytesPerLine();
    // A column counts as inside if some shift by a multiple of 1000 brings it into 950..1010. For
    // example 5 becomes 1005, column 55, and 2010 becomes 1010, column 60. But -60 becomes 940,
    // and 1011 is one past the end.
    for (const Case &c :
         {Case{5, 55}, Case{960, 10}, Case{1005, 55}, Case{2010, 60}, Case{500, -1}, Case{-60, -1}, Case{1011, -1}}) {
        QPoint p(c.x, 1);
        if (c.column < 0) {
            // Outside the patch the accessors give neutral answers, a null pointer or 0, so a
            // caller has to check availability before it reads through the pointer.
            EXPECT_TRUE(f.cut.pixelUnavailable(&f.cut, &k, &p)) << c.x;
            EXPECT_EQ(f.cut.pixelPointer(&f.cut, &k, &p), nullptr) << c.x;
            EXPECT_EQ(f.cut.maskValue(&f.cut, &k, &p), 0) << c.x;
            EXPECT_EQ(f.cut.costValue(&f.cut, &k, &p), 0) << c.x;
            f.cut.setMaskValue(&f.cut, &k, &p, 7); // writes nothing
            continue;
        }
        EXPECT_FALSE(f.cut.pixelUnavailable(&f.cut, &k, &p)) << c.x;
        EXPECT_EQ(f.cut.pixelPointer(&f.cut, &k, &p), origin + 4 * c.column) << c.x;
        // The value is deliberately above 255 to show that one byte is kept: for column 55, 0x137
        // is stored as 0x37, which is 55 again.
        f.cut.setMaskValue(&f.cut, &k, &p, 0x100 + c.column);
        EXPECT_EQ(ml.bitmap()->Data()[ml.bitmap()->BytesPerLine() + c.column], c.column) << "low byte";
        EXPECT_EQ(f.cut.maskValue(&f.cut, &k, &p), c.column);
        EXPECT_EQ(f.cut.costValue(&f.cut, &k, &p), c.column == 60 ? 0 : 1) << "middle row of a 3-line patch";
    }

    // Plain family: one column right of the rectangle is outside.
    Frame plain(0, 1.0f);
    // The same 61-column image now sits at 10..70, so x = 70 is its last column and 71 lies
    // outside, with no period to bring it back.
    plain.cut.addPatch(&im, 10, 70, 0, 2);
    ZImageCachedWholeLock pl(*plain.cut.masks[0], false), pi(im, false);
    QPoint inside(70, 1), outside(71, 1);
    // A lone opaque patch owns everything it covers, so its first-come mask reads 255 here.
    EXPECT_EQ(plain.cut.maskValue(&plain.cut, &k, &inside), 255);
    EXPECT_EQ(plain.cut.maskValue(&plain.cut, &k, &outside), 0);
    EXPECT_TRUE(plain.cut.pixelUnavailable(&plain.cut, &k, &outside));
}

TEST(StitchingCut, BlockingPointsReserveAndBar)
{
    ensurePool();
    struct Case
    {
        int wrap;
        float scale;
        SeamPoint point;
        QPoint at;
        std::vector<bool> unavailable; // patches 0..3
    };
    // The size of the id less one picks the patch. Id 3 keeps the area for patch 2, shutting out
    // the others; -3 shuts out patch 2 alone; 0 does nothing. The radius is 50 at scale 0.5 and
    // the comparison is strict: a distance of exactly 50 is free, 49.75 is blocked. With the wrap,
    // x = 20 also acts as 1020, so 1121 is 101 away and free.
    const Case cases[] = {
        {0, 1.0f, {50, 50, 3}, {60, 60}, {true, true, false, true}},
        {0, 1.0f, {50, 50, -3}, {60, 60}, {false, false, true, false}},
        {0, 1.0f, {50, 50, 0}, {60, 60}, {false, false, false, false}},
        {0, 0.5f, {10, 60, 1}, {60, 60}, {false, false, false, false}},      // distance 50 = radius
        {0, 0.5f, {10.25, 60, 1}, {60, 60}, {false, true, true, true}},      // 49.75
        {1000, 1.0f, {20, 60, -2}, {1020, 60}, {false, true, false, false}}, // across the wrap
        {1000, 1.0f, {20, 60, -2}, {1121, 60}, {false, false, false, false}},
    };
    for (const Case &c : cases) {
        Frame f(c.wrap, c.scale);
        ZImageCached im(200, 100, ZImage::RGBA, 8);
        fill<uint8_t>(im, kGrey);
        // Four patches with the same opaque image and rectangle: any difference in availability
        // between them can come only from the blocking point.
        for (int i = 0; i < 4; ++i)
            f.cut.addPatch(&im, c.wrap ? 1000 : 0, c.wrap ? 1199 : 199, 0, 99);
        f.cut.SetConstraints(QVector<SeamPoint>(1, c.point));
        ZImageCachedWholeLock lock(im, false);
        for (int k = 0; k < 4; ++k) {
            QPoint p = c.at;
            int kk = k;
            EXPECT_EQ(f.cut.pixelUnavailable(&f.cut, &kk, &p), bool(c.unavailable[size_t(k)]))
                << "id " << c.point.id << " x " << c.point.x << " at " << c.at.x() << " patch " << k;
        }
    }
}

TEST(StitchingCut, OwnerAtAndFloatAlpha)
{
    ensurePool();
    Frame f(0, 1.0f, 32);
    ZImageCached im(4, 1, ZImage::RGBA, 32);
    fill<float>(im, {0.5f, 0.5f, 0.5f, 1.0f});
    // Negative zero has its sign bit set but compares equal to zero. It has to count as
    // transparent, while -1 in the next column does not.
    setPixel<float>(im, 1, 0, {0.5f, 0.5f, 0.5f, -0.0f});
    setPixel<float>(im, 2, 0, {0.5f, 0.5f, 0.5f, -1.0f});
    // All three patches share one image and one rectangle, so the first claims every opaque column
    // and column 1 is transparent in each of them.
    for (int i = 0; i < 3; ++i)
        f.cut.addPatch(&im, 0, 3, 0, 0);
    ZImageCachedWholeLock il(im, false), m0(*f.cut.masks[0], true), m1(*f.cut.masks[1], true),
        m2(*f.cut.masks[2], true);
    int k = 0;
    QPoint p0(0, 0), p1(1, 0), p2(2, 0), p3(3, 0);
    EXPECT_FALSE(f.cut.pixelUnavailable(&f.cut, &k, &p0));
    EXPECT_TRUE(f.cut.pixelUnavailable(&f.cut, &k, &p1)) << "-0.0 is transparent";
    EXPECT_FALSE(f.cut.pixelUnavailable(&f.cut, &k, &p2)) << "a negative alpha is not zero";
    // Masks: patch 0 owns column 0 (first come), none owns column 1.
    int s = 2;
    // Column 3 is taken from patch 0 and given to patch 1 with the value 9, which shows that
    // ownership means a non-zero mask byte, not exactly 255.
    f.cut.setMaskValue(&f.cut, &s, &p3, 0);
    s = 1;
    f.cut.setMaskValue(&f.cut, &s, &p3, 9);
    s = 0;
    f.cut.setMaskValue(&f.cut, &s, &p3, 0);
    struct Case
    {
        int patch;
        QPoint at;
        int owner;
    };
    for (const Case &c : {Case{0, p0, 0}, Case{2, p0, 0}, Case{1, p1, -1}, Case{2, p3, 1}, Case{0, p3, 1}}) {
        // ownerAt overwrites its index argument with the owner, or with -1 if there is none, so it
        // gets a copy and the message can still print the patch asked from.
        int kk = c.patch;
        QPoint p = c.at;
        f.cut.ownerAt(&kk, &p);
        EXPECT_EQ(kk, c.owner) << c.patch << " at " << c.at.x();
    }
}

TEST(StitchingCut, HandOverScalesAndMergesMasks)
{
    ensurePool();
    struct Merge
    {
        int old, seam, merged;
    };
    // The quotient is cut off, not rounded to nearest: 1 x 128 / 255 is about 0.502 and gives 0,
    // while 2 x 128 / 255 is about 1.004 and gives 1. With a seam of 255 the old value survives
    // unchanged.
    for (const Merge &m :
         {Merge{255, 255, 255}, Merge{128, 255, 128}, Merge{1, 128, 0}, Merge{2, 128, 1}, Merge{0, 255, 0}})
        EXPECT_EQ(StitchingCut::mergedMaskByte(uint8_t(m.old), uint8_t(m.seam)), m.merged) << m.old << " " << m.seam;
    {
        // Merge: old x seam, rounded down after + 0.5.
        PatchSet set;
        // This patch starts with a mask of 128 and covers columns 0..5; the other covers 3..8 with
        // a mask of 255.
        RenderPatch *a = set.add<uint8_t>(0, 0, 6, 3, kGrey, 128);
        RenderPatch *b = set.add<uint8_t>(3, 0, 6, 3, kGrey, 255);
        setMask(*a->mask, 0, 0, 255);
        setMask(*a->mask, 1, 0, 1);
        scaleAll(set, 1);
        ZImageCached *given = a->mask;
        StitchingCut cut(&set.list, 0, 1.0f, 1, nullptr, nullptr);
        cut.passes = 0;
        cut.run();
        // The merge writes into the existing mask, so pointers held elsewhere to it stay valid.
        EXPECT_EQ(a->mask, given) << "the patch keeps its own mask";
        EXPECT_EQ(maskRow(*a->mask, 0), (std::vector<int>{255, 1, 128, 128, 128, 128}));
        // The partial mask of the first patch does not weaken its claim: columns 3..5 still go to
        // it, and the second patch's first three columns become 0 despite its 255.
        EXPECT_EQ(maskRow(*b->mask, 1), (std::vector<int>{0, 0, 0, 255, 255, 255}));
    }
    {
        // A 2 x 2 patch maps with offsets 0 and scales 1 and is all 255.
        PatchSet small;
        RenderPatch *s = small.add<uint8_t>(1, 1, 2, 2, kGrey);
        scaleAll(small, 2);
        StitchingCut cut2(&small.list, 0, 1.0f, 1, nullptr, nullptr);
        cut2.run();
        ASSERT_TRUE(s->mask);
        EXPECT_EQ(maskRow(*s->mask, 0), (std::vector<int>{255, 255}));
        EXPECT_EQ(maskRow(*s->mask, 1), (std::vector<int>{255, 255}));
    }
}

TEST(StitchingCut, ReducedMaskCoversTheWholeLonePatch)
{
    // A patch alone owns every pixel. Its reduced mask ends up to a factor's
    // worth of pixels before the full size; the enlarged mask still covers the
    // last columns and lines, or the render would show transparent strips.
    ensurePool();
    struct Case
    {
        int f, x, y, w, h;
    };
    // Odd origins and sizes that the factor does not divide are included, such as x = 3 with width
    // 9 at factor 2, where the reduced grid cannot line up with both patch edges.
    for (const Case &c : {Case{2, 0, 0, 8, 8}, Case{2, 3, 1, 9, 7}, Case{2, 1, 0, 11, 5}, Case{3, 0, 0, 9, 9},
                          Case{3, 4, 2, 10, 8}, Case{3, 2, 5, 13, 11}}) {
        PatchSet set;
        RenderPatch *p = set.add<uint8_t>(c.x, c.y, c.w, c.h, kGrey);
        scaleAll(set, c.f);
        StitchingCut cut(&set.list, 0, 1.0f, 1, nullptr, nullptr);
        cut.run();
        ASSERT_TRUE(p->mask);
        EXPECT_NE(cut.masks[0], nullptr) << "the working mask stays";
        // With a factor above 1 the patch gets a separate full-size mask, while the reduced one
        // remains with the cut.
        EXPECT_NE(p->mask, cut.masks[0]);
        ASSERT_EQ(p->mask->width(), c.w);
        ASSERT_EQ(p->mask->height(), c.h);
        for (int j = 0; j < c.h; ++j)
            EXPECT_EQ(maskRow(*p->mask, j), std::vector<int>(size_t(c.w), 255))
                << "factor " << c.f << " at " << c.x << "," << c.y << " size " << c.w << "x" << c.h << " line " << j;
    }
}

TEST(StitchingCut, AbortBeforeHandOverLeavesMasks)
{
    ensurePool();
    PatchSet set;
    RenderPatch *a = set.add<uint8_t>(0, 0, 6, 3, kGrey);
    scaleAll(set, 1);
    // The flag is raised before run starts. The patch began without a mask and must end without
    // one, not with a half-finished result.
    std::atomic<bool> abortFlag{true};
    StitchingCut cut(&set.list, 0, 1.0f, 1, &abortFlag, nullptr);
    cut.run();
    EXPECT_EQ(a->mask, nullptr);
}

TEST(StitchingCut, FloatColoursComeBackFromTheLogarithm)
{
    ensurePool();
    PatchSet set;
    // One channel is zero, one lies below the floor of 1e-5 and one above it, so both the clamped
    // and the ordinary path are covered.
    RenderPatch *a = set.add<float>(0, 0, 3, 3, {0.0f, 1e-6f, 0.25f, 1.0f});
    scaleAll(set, 1);
    StitchingCut cut(&set.list, 0, 1.0f, 1, nullptr, nullptr);
    cut.run();
    const Pixel<float> v = pixel<float>(*a->image, 1, 1);
    // The expected floor makes the same trip through log and exp in float, because rounding can
    // make it differ slightly from 1e-5 and the checks below are exact.
    const float floor = std::exp(std::log(1e-5f));
    EXPECT_EQ(v[0], floor);
    EXPECT_EQ(v[1], floor);
    EXPECT_NEAR(v[2], 0.25f, 1e-7f);
    EXPECT_EQ(v[3], 1.0f) << "alpha untouched";
}

// ---- cost map -------------------------------------------------------------

// The map of a patch through addEdgesMap, row by row.
template <class T> std::vector<std::vector<int>> costMapOf(ZImageCached &image, float scale)
{
    // The sample type selects the accessors: 1 byte gives 8 bits, 2 bytes 16, and 4 bytes the
    // float family. The scale matters here for the distance limit.
    Frame f(0, scale, int(sizeof(T) == 4 ? 32 : 8 * sizeof(T)));
    f.cut.addEdgesMap(&image);
    EXPECT_EQ(f.cut.costMaps.size(), 1);
    EXPECT_EQ(f.cut.costMapViews[0], f.cut.costMaps[0]->Image());
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.height(); ++y)
        rows.push_back(maskRow(*f.cut.costMaps[0], y));
    return rows;
}

// min(T, city-block distance to the nearest pixel in `zero` or on the border).
std::vector<std::vector<int>> expectedMap(int w, int h, int t, const std::function<bool(int, int)> &zero)
{
    std::vector<std::vector<int>> rows(size_t(h), std::vector<int>(size_t(w), 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Border pixels are zeros themselves, so the distance to the border is the smallest of
            // the four offsets, for example 3 at x = 3, y = 5 in a large patch.
            int best = std::min({x, y, w - 1 - x, h - 1 - y});
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u)
                    if (zero(u, v))
                        best = std::min(best, std::abs(u - x) + std::abs(v - y));
            // The limit is applied last, to the finished distance, as in the map under test.
            rows[size_t(y)][size_t(x)] = std::min(best, t);
        }
    return rows;
}

TEST(SeamCostMap, UniformPatchIsBorderDistanceClampedAtT)
{
    ensurePool();
    struct Case
    {
        int w, h;
        float scale;
        int t;
    };
    // The centre of the first patch is 12 from the border, so the limit of 10 shows. The second
    // reaches only 16 and is never clamped at 200. The third reaches 61 and proves truncation:
    // 0.2895 x 200 = 57.9 must give 57, not 58.
    for (const Case &c : {Case{30, 26, 0.04f, 10}, Case{40, 33, 1.0f, 200}, Case{130, 124, 0.2895f, 57}}) {
        ZImageCached im(c.w, c.h, ZImage::RGBA, 16);
        fill<uint16_t>(im, {40000, 1000, 9, 65535});
        EXPECT_EQ(costMapOf<uint16_t>(im, c.scale), expectedMap(c.w, c.h, c.t, [](int, int) { return false; }))
            << c.w << "x" << c.h;
    }
    // Sides of 1 or 2: all zeros; a side of 0: an empty map.
    for (QSize s : {QSize(1, 9), QSize(2, 9), QSize(9, 2), QSize(9, 1)}) {
        // With a side of 1 or 2 every pixel lies on the border, so no positive distance can occur.
        ZImageCached im(s.width(), s.height(), ZImage::RGBA, 8);
        fill<uint8_t>(im, kGrey);
        EXPECT_EQ(costMapOf<uint8_t>(im, 1.0f),
                  std::vector<std::vector<int>>(size_t(s.height()), std::vector<int>(size_t(s.width()), 0)));
    }
    ZImageCached empty(0, 0, ZImage::RGBA, 8);
    EXPECT_TRUE(costMapOf<uint8_t>(empty, 1.0f).empty());
}

// A limit beyond the byte range (scale above 1) saturates at 255: the centre
// of a large uniform patch is as dear to cut as the map can say.
TEST(SeamCostMap, LimitBeyondAByteSaturates)
{
    ensurePool();
    // The size is chosen so that the centre, at (260, 257), is 257 from the border, just enough to
    // pass 255.
    const int w = 521, h = 515;
    ZImageCached im(w, h, ZImage::RGBA, 8);
    fill<uint8_t>(im, kGrey);
    // Scale 1.5 asks for a limit of 300. Kept in a byte without saturation that would become 300 -
    // 256 = 44, making the centre cheap to cut.
    for (const auto &[scale, t] : {std::pair{1.0f, 200}, std::pair{1.5f, 255}, std::pair{3.0f, 255}}) {
        const std::vector<std::vector<int>> map = costMapOf<uint8_t>(im, scale);
        ASSERT_EQ(map.size(), size_t(h));
        int wrong = 0;
        // A direct formula is used because expectedMap scans the whole patch for every pixel,
        // which would be far too slow at this size. Counting mismatches also keeps a failure from
        // printing the whole map.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += map[size_t(y)][size_t(x)] != std::min({x, y, w - 1 - x, h - 1 - y, t});
        EXPECT_EQ(wrong, 0) << "scale " << scale;
        EXPECT_EQ(map[size_t(h / 2)][size_t(w / 2)], t) << "scale " << scale;
    }
}

TEST(SeamCostMap, EdgesAndTransparencyAreZeroBands)
{
    ensurePool();
    const int w = 40, h = 30;
    {
        // Black to white at column 20: S = 10, 39, 65, 37 on the four dark
        // columns before the step, so columns 17..22 are the zero band.
        ZImageCached im(w, h, ZImage::RGBA, 8);
        fill<uint8_t>(im, {0, 0, 0, 255});
        for (int y = 0; y < h; ++y)
            for (int x = 20; x < w; ++x)
                setPixel<uint8_t>(im, x, y, {255, 255, 255, 255});
        // The threshold is strict, so the response of 10 at column 16 is not an edge but 39 at
        // column 17 is. The bright side mirrors this with the sign reversed, which ends the band
        // at 22.
        EXPECT_EQ(costMapOf<uint8_t>(im, 1.0f), expectedMap(w, h, 200, [](int x, int) { return x >= 17 && x <= 22; }));
    }
    {
        // Float luminance is not rescaled: a step to 2.0 doubles every
        // response (band 16..23), a step to 0.1 stays below the threshold.
        struct Case
        {
            float bright;
            int from, to;
        };
        // Doubling turns the outermost response of 10 into 20, so columns 16 and 23 join the band.
        // At 0.1 the strongest response is 6.5, and the range 99..99 lies beyond the 40 columns,
        // meaning no band at all.
        for (const Case &c : {Case{2.0f, 16, 23}, Case{0.1f, 99, 99}}) {
            ZImageCached im(w, h, ZImage::RGBA, 32);
            fill<float>(im, {0, 0, 0, 1});
            for (int y = 0; y < h; ++y)
                for (int x = 20; x < w; ++x)
                    setPixel<float>(im, x, y, {c.bright, c.bright, c.bright, 1});
            EXPECT_EQ(costMapOf<float>(im, 0.04f),
                      expectedMap(w, h, 10, [&c](int x, int) { return x >= c.from && x <= c.to; }))
                << c.bright;
        }
    }
    {
        // One transparent pixel clears its 9 x 9 neighbourhood.
        ZImageCached im(41, 31, ZImage::RGBA, 8);
        fill<uint8_t>(im, kGrey);
        setPixel<uint8_t>(im, 20, 15, kClear);
        // The response window reaches 4 pixels each way, so each pixel whose window contains the
        // hole becomes 0. The grey is uniform, so no other zeros arise except the border.
        EXPECT_EQ(costMapOf<uint8_t>(im, 1.0f), expectedMap(41, 31, 200, [](int x, int y) {
                      return std::abs(x - 20) <= 4 && std::abs(y - 15) <= 4;
                  }));
    }
    {
        // A fully transparent patch is all zeros.
        ZImageCached im(12, 12, ZImage::RGBA, 8);
        fill<uint8_t>(im, kClear);
        EXPECT_EQ(costMapOf<uint8_t>(im, 1.0f), std::vector<std::vector<int>>(12, std::vector<int>(12, 0)));
    }
}

// The map by the definition, pixel after pixel: the 9 x 9 response with
// outside and transparent positions taking the centre, then the mask stage.
std::vector<std::vector<int>> referenceMap(ZImageCached &im, int t)
{
    const int w = im.width(), h = im.height();
    std::vector<uint8_t> map(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel<uint8_t> c = pixel<uint8_t>(im, x, y);
            uint8_t &out = map[size_t(y * w + x)];
            // Pixels start at 255, meaning no edge. A transparent centre keeps that value through
            // the filtering and is set to 0 only afterwards.
            out = 255;
            if (c[3] == 0)
                continue;
            // The weights add up to 1, so 8-bit luminance falls in 0..1 and the threshold of 10
            // applies to the same range as for float images with values up to 1.
            auto lum = [](const Pixel<uint8_t> &p) { return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0; };
            bool touches = false;
            double s = 0;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    // A position that is outside or transparent takes the centre's colour and so
                    // acts as flat surroundings; the patch outline makes no edge of its own.
                    Pixel<uint8_t> q = c;
                    if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) {
                        q = pixel<uint8_t>(im, x + dx, y + dy);
                        if (q[3] == 0) {
                            touches = true;
                            q = c;
                        }
                    }
                    // The weights add up to zero: the centre column sums to -74 and the other
                    // eight to 74. A uniform area therefore responds with 0 at every brightness.
                    static const int k[9][9] = {{0, 1, 1, 2, 2, 2, 1, 1, 0},       {1, 2, 4, 5, 5, 5, 4, 2, 1},
                                                {1, 4, 5, 3, 0, 3, 5, 4, 1},       {2, 5, 3, -12, -24, -12, 3, 5, 2},
                                                {2, 5, 0, -24, -40, -24, 0, 5, 2}, {2, 5, 3, -12, -24, -12, 3, 5, 2},
                                                {1, 4, 5, 3, 0, 3, 5, 4, 1},       {1, 2, 4, 5, 5, 5, 4, 2, 1},
                                                {0, 1, 1, 2, 2, 2, 1, 1, 0}};
                    s += k[dy + 4][dx + 4] * lum(q);
                }
            // A window that touches a transparent pixel gives 0 whatever its response; otherwise
            // the size of the response decides, not its sign.
            if (touches || std::fabs(s) > 10)
                out = 0;
        }
    std::vector<uint8_t> tmp(map.size());
    // The opening goes to the scratch buffer and the closing comes back, so the result ends in
    // map. The order matters, since opening and closing do not commute.
    zipp::open5x5(map.data(), w, tmp.data(), w, w, h);
    zipp::close5x5(tmp.data(), w, map.data(), w, w, h);
    // Border and transparent pixels are zeroed after the filtering, because a closing can fill
    // zero lines narrower than its 5 x 5 window and a one-pixel border would be at risk.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || pixel<uint8_t>(im, x, y)[3] == 0)
                map[size_t(y * w + x)] = 0;
    // The distance is computed in place before the clamp; the zeroed border guarantees that each
    // pixel has a zero to measure from.
    zipp::distanceCityBlock(map.data(), w, w, h);
    zipp::clampMax(map.data(), w, w, h, uint8_t(t));
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < h; ++y)
        rows.emplace_back(map.begin() + y * w, map.begin() + (y + 1) * w);
    return rows;
}

TEST(SeamCostMap, TexturedPatchMatchesThePixelByPixelDefinition)
{
    ensurePool();
    // A fixed seed repeats the picture from run to run. The standard distributions may differ
    // between libraries, but the reference is computed from the same image, so the comparison
    // still holds.
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> value(0, 255);
    std::bernoulli_distribution hole(0.004);
    // The sides of 7 and 8 are shorter than the 9-pixel window, so in those two patches every
    // pixel has window positions outside the image.
    for (QSize size : {QSize(53, 41), QSize(7, 30), QSize(30, 8)}) {
        ZImageCached im(size.width(), size.height(), ZImage::RGBA, 8);
        // Blocks of 6 x 5 pixels take the levels 0, 60 and 120, plus noise of 0..7. The noise
        // stays small beside the steps between blocks, and about 4 pixels in 1000 become
        // transparent.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Smooth areas with sharp blocks, so both answers occur.
                const uint8_t v = uint8_t(((x / 6 + y / 5) % 3) * 60 + value(gen) / 32);
                setPixel<uint8_t>(im, x, y, {v, uint8_t(255 - v), uint8_t(v / 2), uint8_t(hole(gen) ? 0 : 255)});
            }
        // Scale 0.1 corresponds to a limit of 0.1 x 200 = 20, the value passed to the reference.
        EXPECT_EQ(costMapOf<uint8_t>(im, 0.1f), referenceMap(im, 20)) << size.width() << "x" << size.height();
    }
}

} // namespace
