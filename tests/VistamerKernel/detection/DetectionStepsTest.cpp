// The plain-data steps of a detection: candidate sets, detection sizes,
// template zones, the pair merge, linked picture sets and camera grouping.
#include "VistamerKernel/detection/DetectionSteps.h"

#include "common/ImageDefFactory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Reduces the sets to their picture numbers, so a whole result compares with nested lists in one
// check. The order of the sets and of the numbers inside them is kept and therefore tested; the
// mode of a set is dropped and needs its own check.
QList<QList<int>> setIndices(const QList<PictureSet> &sets)
{
    QList<QList<int>> out;
    for (const PictureSet &s : sets)
        out.append(s.index);
    return out;
}

// Stacks of the given depths, pictures numbered in stack order.
QList<QList<int>> stacksOf(const QList<int> &depths)
{
    QList<QList<int>> stacks;
    // Runs on across the stacks instead of restarting, so every picture number is unique in the
    // group: depths 3, 3, 2 give {0, 1, 2}, {3, 4, 5}, {6, 7}.
    int next = 0;
    for (int d : depths) {
        QList<int> stack;
        for (int i = 0; i < d; ++i)
            stack.append(next++);
        stacks.append(stack);
    }
    return stacks;
}

// The expected size is the input halved `ee` times, rounding down: 4001x3001 with one halving
// gives 2000x1500. The order asks for a number of halvings, the limits then add to it or cut it
// short.
TEST(DetectionSizeTest, HalvingsFollowOrderPixelLimitSideLimitAndCircle)
{
    struct Case
    {
        int w, h, order;
        double radius;
        bool fisheye;
        int ew, eh, ee;
        // Lists the size before each halving, not the final one, so the number of brackets equals
        // the exponent and an unreduced picture shows none.
        const char *text;
    };
    // At order 2, 6000x4000 is halved twice, but 1500x1000 only once, since 750x500 is 375000
    // pixels and already under the 520000 passed below. At order 0, 6000x4000 is still halved once
    // and 12000x8000 twice, because the side limit holds whatever the order. The last two rows
    // differ only in the radius: a circle of 800 stops the second halving, a radius of 0 does not.
    const Case cases[] = {
        {6000, 4000, 2, 0, false, 1500, 1000, 2, "  Image   0( 6000x4000 )( 3000x2000 )"},
        {6000, 4000, 1, 0, false, 3000, 2000, 1, "  Image   0( 6000x4000 )"},
        {6000, 4000, 0, 0, false, 3000, 2000, 1, "  Image   0( 6000x4000 )"},
        {1500, 1000, 2, 0, false, 750, 500, 1, "  Image   0( 1500x1000 )"},
        {1500, 1000, 1, 0, false, 1500, 1000, 0, "  Image   0"},
        {12000, 8000, 0, 0, false, 3000, 2000, 2, "  Image   0( 12000x8000 )( 6000x4000 )"},
        {4001, 3001, 1, 0, false, 2000, 1500, 1, "  Image   0( 4001x3001 )"},
        {3000, 2000, 2, 800, true, 1500, 1000, 1, "  Image   0( 3000x2000 )"},
        {3000, 2000, 2, 0, true, 750, 500, 2, "  Image   0( 3000x2000 )( 1500x1000 )"},
    };
    for (const Case &c : cases) {
        const DetectionSize d = ComputeDetectionSize(0, c.w, c.h, c.order, 520000, c.fisheye, c.radius);
        SCOPED_TRACE(
            QStringLiteral("%1x%2 order %3 radius %4").arg(c.w).arg(c.h).arg(c.order).arg(c.radius).toStdString());
        EXPECT_EQ(d.width, c.ew);
        EXPECT_EQ(d.height, c.eh);
        EXPECT_EQ(d.exponent, c.ee);
        EXPECT_EQ(d.text, QString::fromLatin1(c.text));
    }
    EXPECT_EQ(SiftOrderForQuality(1), 2);
    EXPECT_EQ(SiftOrderForQuality(2), 1);
    EXPECT_EQ(SiftOrderForQuality(3), 0);
    // A quality outside 1 to 3 gets the same order as quality 1.
    EXPECT_EQ(SiftOrderForQuality(0), 2);
}

// Runs both steps together: TemplateLinks names stacks, BuildCandidateSets turns these into
// picture numbers. Template sets come first in the result and stack sets after them, and the
// comparison depends on that order.
TEST(CandidateSetsTest, TemplatesLevelsAndStackSets)
{
    struct Case
    {
        int mode;
        // Pictures per stack; stacksOf numbers them, so the expected sets can be read off from
        // these depths.
        QList<int> depths;
        int levelLink, stackLink;
        QList<QList<int>> expected;
    };
    // Mode 1 links neighbours and closes the ring with {3, 0}, but two stacks give one pair, not
    // {0, 1} and {1, 0}. With level links, depths 3, 3, 2 give a set per level, and the last is
    // {2, 5} because the third stack has no third picture. Depths 3, 1 give only {0, 3}, as the
    // upper levels have one picture left and nothing to pair it with.
    const QList<Case> cases = {
        {0, {1, 1, 1, 1}, 0, 0, {{0, 1, 2, 3}}},
        {1, {1, 1, 1, 1}, 0, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
        {1, {1, 1}, 0, 0, {{0, 1}}},
        // One stack paired with itself at every level, then the stack set.
        {1, {3}, 1, 1, {{0, 0}, {1, 1}, {2, 2}, {0, 1, 2}}},
        {0, {3, 3, 2}, 1, 0, {{0, 3, 6}, {1, 4, 7}, {2, 5}}},
        {0, {3, 1}, 1, 0, {{0, 3}}},
        // Only level 0 in the template sets; the stack sets reach the rest.
        {0, {2, 2}, 0, 1, {{0, 2}, {0, 1}, {2, 3}}},
        {3, {1, 1}, 0, 0, {}},
        {7, {1, 1}, 0, 1, {}},
    };
    for (const Case &c : cases) {
        const QList<QList<int>> stacks = stacksOf(c.depths);
        const QList<PictureSet> templ = TemplateLinks(c.mode, stacks.size(), QString(), {});
        EXPECT_EQ(setIndices(BuildCandidateSets(templ, stacks, c.levelLink, c.stackLink)), c.expected)
            << "mode " << c.mode << " stacks " << c.depths.size();
    }
}

TEST(CandidateSetsTest, LinksToMissingStacksAreSkippedAndNoted)
{
    AuthorizedLink own;
    own.mode = 2;
    own.index = {0, 5, 1};
    // Mode 3 takes the links handed in. Stack 5 does not exist among the two stacks, and it is
    // BuildCandidateSets below that notices, as it is the one given the stacks.
    const QList<PictureSet> templ = TemplateLinks(3, 2, QString(), {own});
    QStringList skipped;
    const QList<PictureSet> sets = BuildCandidateSets(templ, stacksOf({1, 1}), 0, 0, &skipped);
    ASSERT_EQ(sets.size(), 1);
    // Only the bad member is lost: the rest of the link stays a set and keeps its mode.
    EXPECT_EQ(sets[0].index, (QList<int>{0, 1}));
    EXPECT_EQ(sets[0].mode, 2);
    EXPECT_EQ(skipped, QStringList{QStringLiteral("  Link to stack 5 skipped: the group has 2 stacks\n")});
}

// A reference project that cannot be read (missing, a folder) gives no
// template links and one note with the reason.
TEST(CandidateSetsTest, UnreadableReferenceProjectGivesNoLinksAndOneNote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.pano"));
    const QList<QPair<QString, QString>> cases{
        {missing, QStringLiteral("Could not open the file %1. The file was not found.").arg(missing)},
        {dir.path(), QStringLiteral("The file %1 is a folder, not a project file, and is not opened.").arg(dir.path())},
    };
    for (const auto &[path, reason] : cases) {
        QStringList notes;
        // Mode 2 takes its links from the project at `path`, so a failed read leaves nothing to
        // link.
        EXPECT_TRUE(TemplateLinks(2, 2, path, {}, &notes).isEmpty());
        EXPECT_EQ(notes, QStringList{QStringLiteral("  Reference project not read: %1\n").arg(reason)});
        // The note list is optional; without it the result must be the same empty list.
        EXPECT_TRUE(TemplateLinks(2, 2, path, {}).isEmpty());
    }
}

TEST(CandidateSetsTest, LogLines)
{
    // The mode of `a` is deliberately not set: its line shows that a fresh set prints as mode 0.
    PictureSet a, b, c;
    a.index = {0, 1};
    b.index = {1, 2};
    c.index = {3, 4};
    c.mode = 0;
    b.mode = 2;
    EXPECT_EQ(CandidateSetLines({a, b, c}),
              (QStringList{"TEMPLATING\n", "   group[0] : 0 1 Mode 0\n", "   group[1] : 1 2 Mode 2\n",
                           "   group[2] : 3 4 Mode 0\n"}));
    // The heading is written even when there are no sets.
    EXPECT_EQ(CandidateSetLines({}), QStringList{"TEMPLATING\n"});
}

// An overlap of 25 percent on 4000x3000 gives bands 1000 wide and 750 high. Mode 1 pairs the
// high-y band of the first picture with the low-y band of the second, mode 2 does so along x,
// modes 3 and 4 pair opposite corners, and mode 5 uses both pictures whole.
TEST(TemplateZonesTest, OverlapBandsPerMode)
{
    struct Case
    {
        int mode;
        // Initialised in the order x0, x1, y0, y1, not as two corner points.
        Zone a, b;
    };
    const Case cases[] = {
        {1, {0, 4000, 2250, 3000}, {0, 4000, 0, 750}},    {2, {3000, 4000, 0, 3000}, {0, 1000, 0, 3000}},
        {3, {3000, 4000, 2250, 3000}, {0, 1000, 0, 750}}, {4, {3000, 4000, 0, 750}, {0, 1000, 2250, 3000}},
        {5, {0, 4000, 0, 3000}, {0, 4000, 0, 3000}},
    };
    for (const Case &c : cases) {
        Zone a{}, b{};
        TemplateZones(c.mode, 25.0f, 4000, 3000, 4000, 3000, a, b);
        EXPECT_EQ(std::make_tuple(a.x0, a.x1, a.y0, a.y1), std::make_tuple(c.a.x0, c.a.x1, c.a.y0, c.a.y1)) << c.mode;
        EXPECT_EQ(std::make_tuple(b.x0, b.x1, b.y0, b.y1), std::make_tuple(c.b.x0, c.b.x1, c.b.y0, c.b.y1)) << c.mode;
    }
    Zone a{}, b{};
    TemplateZones(2, 25.0f, 4000, 3000, 4000, 3000, a, b);
    // Zones are half open: the lower bound 3000 belongs to the zone, the upper bound 1000 does
    // not.
    EXPECT_TRUE(a.Contains(3000, 10));
    EXPECT_FALSE(a.Contains(2999.5, 10));
    EXPECT_TRUE(b.Contains(999.9, 10));
    EXPECT_FALSE(b.Contains(1000, 10));
}

// Builds a match record from rows of y1, x1, y2, x2, score. Row 0 of a point matrix holds y and
// row 1 holds x, which the At calls in the merge test rely on.
CMatch2D record(const std::vector<std::array<double, 5>> &points)
{
    CMatch2D m(int(points.size()));
    for (int c = 0; c < int(points.size()); ++c) {
        *m.points1.At(0, c) = points[size_t(c)][0];
        *m.points1.At(1, c) = points[size_t(c)][1];
        *m.points2.At(0, c) = points[size_t(c)][2];
        *m.points2.At(1, c) = points[size_t(c)][3];
        *m.scores.Data(c) = points[size_t(c)][4];
    }
    return m;
}

TEST(MergePairMatchesTest, ReverseDuplicatesWithinTwoPixelsInBothPicturesAreDropped)
{
    MatchTable<CMatch2D> table;
    PairCounts counts(3, std::vector<int32_t>(3, 0));
    // Forward (0, 1): points (y, x) in 0, then in 1.
    CMatch2D forward = record({{10, 10, 20, 20, 0.1}, {50, 50, 60, 60, 0.2}});
    // Differs from the number of matches on purpose, so the sum of 12 checked later cannot come
    // from counting columns.
    forward.initialNbPoints = 7;
    // Reverse (1, 0): first points in picture 1.
    CMatch2D reverse = record({{21, 20, 11, 10.5, 0.3}, // same match: dropped
                               {60, 70, 50, 51, 0.4},   // near in 0, far in 1: kept
                               {90, 90, 80, 80, 0.5}}); // new: kept
    reverse.initialNbPoints = 5;
    table.Insert(0, 1, forward);
    table.Insert(1, 0, reverse);
    counts[0][1] = 2;
    counts[1][0] = 3;
    // The reverse record is turned round before comparing. Its first match becomes (11, 10.5) in
    // picture 0 and (21, 20) in picture 1, within two pixels of the forward (10, 10) and (20, 20).
    // The second is one pixel off in picture 0 but ten in picture 1, so it stays: 2 forward + 2
    // kept = 4.
    MergePairMatches(3, table, counts);
    EXPECT_EQ(counts[0][1], 4);
    EXPECT_EQ(counts[1][0], 4);
    const CMatch2D merged = table.GetCopy(0, 1), mirror = table.GetCopy(1, 0);
    ASSERT_EQ(merged.Count(), 4);
    EXPECT_EQ(merged.initialNbPoints, 12);
    EXPECT_EQ(mirror.initialNbPoints, 12);
    // Forward matches keep columns 0 and 1, and the kept reverse ones follow with their sides
    // swapped, so column 2 has x 51 from picture 0 and x 70 from picture 1.
    EXPECT_DOUBLE_EQ(*merged.points1.At(1, 2), 51.0);
    EXPECT_DOUBLE_EQ(*merged.points2.At(1, 2), 70.0);
    EXPECT_DOUBLE_EQ(*merged.points1.At(0, 3), 80.0);
    EXPECT_DOUBLE_EQ(merged.scores.Value(3), double(0.5f));
    // Both directions must hold the same matches in the same column order, with the two point
    // sides exchanged.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(*mirror.points1.At(0, c), *merged.points2.At(0, c));
        EXPECT_EQ(*mirror.points2.At(1, c), *merged.points1.At(1, c));
    }
    // Pairs without a record do not gain an empty one from the merge.
    EXPECT_FALSE(table.Contains(0, 2));
}

TEST(LinkedPictureSetsTest, ComponentsLargestFirstInFoundOrder)
{
    const int n = 12;
    PairCounts counts(size_t(n), std::vector<int32_t>(size_t(n), 0));
    const auto link = [&](int a, int b) { counts[size_t(a)][size_t(b)] = 40; };
    link(0, 1);
    link(2, 1); // either direction links
    link(3, 4);
    link(4, 5);
    // Any nonzero count links, negative ones too. If -1 were ignored, picture 6 would drop out of
    // the first set.
    counts[6][7] = -1; // a stack link
    link(7, 8);
    link(8, 9);
    link(9, 10);
    // 11 is alone.
    const QList<QList<int>> sets = LinkedPictureSets(counts, n);
    // The sets of three are equally large, so the one found first stays first. Picture 11 has no
    // link and appears in no set.
    EXPECT_EQ(sets, (QList<QList<int>>{{6, 7, 8, 9, 10}, {0, 1, 2}, {3, 4, 5}}));
    EXPECT_TRUE(LinkedPictureSets(PairCounts(3, std::vector<int32_t>(3, 0)), 3).isEmpty());
}

TEST(BitVectorTest, Operations)
{
    BitVector empty(0);
    EXPECT_TRUE(BitsAnyNot(empty, false));
    EXPECT_EQ(BitsFirstSet(empty), -1);
    // One bit more than a 32-bit word, so the operations have to handle a second, partly used
    // word.
    BitVector bits(33);
    BitsAssign(bits, true);
    // Filling with true sets only the bit in use; the unused bits of the last word stay clear.
    EXPECT_EQ(bits.words[1], 1u);
    EXPECT_FALSE(BitsAnyNot(bits, true));
    BitVector part(33);
    part.Set(0);
    part.Set(32);
    BitsSubtract(bits, part);
    EXPECT_EQ(BitsFirstSet(bits), 1);
    EXPECT_EQ(BitsSetIndexes(part), (QList<int>{0, 32}));
    PairCounts counts(3, std::vector<int32_t>(3, 0));
    // Only row 1 is filled, so reaching 1 from 0 needs the count to be read against its direction.
    counts[1][0] = 2;
    counts[1][2] = 2;
    BitVector start(3);
    start.Set(0);
    // One pass: 0 reaches 1, not yet 2.
    EXPECT_EQ(BitsSetIndexes(BitsAddLinked(start, counts, 3)), (QList<int>{0, 1}));
}

// One row of test input; `confidence` ends up in fisheyeFactor, the weight of the circle when a
// camera is averaged.
struct Fisheye
{
    int w, h;
    double focal, confidence, radius, offX, offY;
};

std::vector<QSharedPointer<ImageDef>> fisheyes(const std::vector<Fisheye> &list)
{
    std::vector<QSharedPointer<ImageDef>> out;
    for (const Fisheye &f : list) {
        VoxTest::ImageDefValues v;
        v.width = f.w;
        v.height = f.h;
        // The lens type groupCameras works on; the default one is passed over, as the end of the
        // circle test shows.
        v.lensModel = 1;
        v.focal35mm = f.focal;
        auto def = VoxTest::makeImageDef(v);
        def->fisheyeFactor = f.confidence;
        def->fisheyeRadius = f.radius;
        def->fisheyeCoffX = f.offX;
        def->fisheyeCoffY = f.offY;
        out.push_back(def);
    }
    return out;
}

// The pointers are borrowed: the shared pointers in `defs` must outlive the list, so callers keep
// them in a named variable.
QList<ImageDef *> raw(const std::vector<QSharedPointer<ImageDef>> &defs)
{
    QList<ImageDef *> out;
    for (const auto &d : defs)
        out.append(d.data());
    return out;
}

// The sign of fisheyeFlags marks a turned picture and its size is the camera number, so 1 and -1
// are one camera. The offsets (10, -5) and (-5, 10) agree once swapped, and each picture gets them
// back in its own orientation.
TEST(CameraGroupingTest, CamerasByFocalAndSizeTurnedPicturesSwapOffsets)
{
    auto defs = fisheyes({{4000, 3000, 8.0, 0.9, 1400, 10, -5}, {3000, 4000, 8.0, 0.9, 1400, -5, 10}});
    groupCameras(raw(defs));
    EXPECT_EQ(defs[0]->fisheyeFlags, 1);
    EXPECT_EQ(defs[1]->fisheyeFlags, -1);
    EXPECT_DOUBLE_EQ(defs[1]->fisheyeCoffX, -5.0);
    EXPECT_DOUBLE_EQ(defs[1]->fisheyeCoffY, 10.0);
    EXPECT_DOUBLE_EQ(defs[0]->fisheyeFactor, 0.9);

    // Without a focal length a turned picture is not matched to the upright one and becomes camera
    // 2.
    auto noFocal = fisheyes({{4000, 3000, 0.0, 0.9, 1400, 0, 0}, {3000, 4000, 0.0, 0.9, 1400, 0, 0}});
    groupCameras(raw(noFocal));
    EXPECT_EQ(noFocal[0]->fisheyeFlags, 1);
    EXPECT_EQ(noFocal[1]->fisheyeFlags, 2);

    // Focal lengths are compared exactly: the next representable double after 8.0 already makes
    // another camera.
    auto lastBit =
        fisheyes({{4000, 3000, 8.0, 0.9, 1400, 0, 0}, {4000, 3000, std::nextafter(8.0, 9.0), 0.9, 1400, 0, 0}});
    groupCameras(raw(lastBit));
    EXPECT_EQ(lastBit[1]->fisheyeFlags, 2);
}

TEST(CameraGroupingTest, CircleOfACamera)
{
    // Weighted branch: the 0.5 circle is the reference, the 0.1 one does not agree.
    auto two = fisheyes({{4000, 3000, 8.0, 0.1, 1000, 0, 0}, {4000, 3000, 8.0, 0.5, 1400, 3, 4}});
    groupCameras(raw(two));
    // Both pictures receive the camera's circle, so the weak one loses its own radius of 1000.
    for (const auto &d : two) {
        EXPECT_DOUBLE_EQ(d->fisheyeRadius, 1400.0);
        EXPECT_DOUBLE_EQ(d->fisheyeCoffX, 3.0);
        EXPECT_DOUBLE_EQ(d->fisheyeFactor, 0.5);
    }
    // Mostly weak circles: the default circle.
    auto weak = fisheyes(
        {{4000, 3000, 8.0, 0.1, 1000, 5, 5}, {4000, 3000, 8.0, 0.2, 1000, 5, 5}, {4000, 3000, 8.0, 0.9, 1400, 5, 5}});
    groupCameras(raw(weak));
    for (const auto &d : weak) {
        // The default circle is centred and its radius is half the diagonal: sqrt(4000² + 3000²) /
        // 2 = 2500. One strong circle among three does not prevent it.
        EXPECT_DOUBLE_EQ(d->fisheyeRadius, 2500.0);
        EXPECT_DOUBLE_EQ(d->fisheyeCoffX, 0.0);
        EXPECT_DOUBLE_EQ(d->fisheyeFactor, double(0.2f));
    }
    // A circle the user set stays and leads; agreeing circles are averaged.
    auto user = fisheyes({{4000, 3000, 8.0, 0.95, 1404, 0, 0}, {4000, 3000, 8.0, 1.0, 1400, 0, 0}});
    groupCameras(raw(user));
    EXPECT_DOUBLE_EQ(user[1]->fisheyeRadius, 1400.0);
    EXPECT_DOUBLE_EQ(user[1]->fisheyeFactor, 1.0);
    // The other picture gets the mean weighted by factor, about 1401.95, and the plain mean of the
    // factors, 0.975.
    EXPECT_NEAR(user[0]->fisheyeRadius, (1400.0 + 0.95 * 1404.0) / 1.95, 1e-9);
    EXPECT_NEAR(user[0]->fisheyeFactor, 1.95 / 2.0, 1e-12);
    // Other lens types are left alone.
    VoxTest::ImageDefValues v;
    auto plain = VoxTest::makeImageDef(v);
    plain->fisheyeRadius = 3.0;
    groupCameras({plain.data()});
    EXPECT_EQ(plain->fisheyeFlags, 0);
    EXPECT_DOUBLE_EQ(plain->fisheyeRadius, 3.0);
}

} // namespace
