// Cleaning of points and links, and the placement-order queries.
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Identity rotation and zero distortion for both cameras of a pair mean that a shift between
// matched points is itself the point's error, so expected values can be worked out by hand.
Camera flat()
{
    Camera c;
    c.cx = 600;
    c.cy = 400;
    c.f = 1000;
    c.doKX = false;
    c.rotation = RotationFromYawPitchRoll(0, 0, 0);
    c.Update(0);
    return c;
}

// A pair (0, 1) of identical cameras whose point k is off by offsets[k]
// pixels in x, stored in both orders.
void pairWithErrors(OptimizePanorama &opt, const std::vector<double> &offsets, bool synthetic = false)
{
    // Replaces any cameras already in opt, so indexes 0 and 1 are the valid ones afterwards.
    opt.cameras = {flat(), flat()};
    const int n = int(offsets.size());
    CMatch2D m(n);
    for (int k = 0; k < n; ++k) {
        *m.points1.At(0, k) = 100 + 10 * k;
        *m.points1.At(1, k) = 500;
        *m.points2.At(0, k) = 100 + 10 * k;
        *m.points2.At(1, k) = 500 + offsets[size_t(k)];
    }
    // Records the size before any cleaning. It has to stay at n when points are dropped later, and
    // the placement queries rank links by it.
    m.initialNbPoints = n;
    m.synthetic = synthetic;
    CMatch2D r;
    // The second argument swaps the two sides, so the offset that sits in row 1 of points2 for (0,
    // 1) is found in row 1 of points1 for (1, 0).
    r.Append(m, true);
    opt.pairMatches.Insert(0, 1, m);
    opt.pairMatches.Insert(1, 0, r);
    // The counts live in a table apart from the matches. Both orders are set so that the two
    // tables agree before a cleaning call.
    opt.pairPointCounts.Set(0, 1, n);
    opt.pairPointCounts.Set(1, 0, n);
}

} // namespace

TEST(CleanKeypoints, ToleranceAndGoalModes)
{
    struct Case
    {
        // Mode 0 drops points by tolerance and ignores the limit; mode 1 keeps the best points up
        // to the limit and ignores the tolerance.
        int mode;
        double tolerance;
        int limit;
        bool synthetic;
        int expectedCount; // -1: both entries removed
    } cases[] = {
        {0, 5.0, 0, false, 4},  // only the 20 px point (Huber error sqrt(39)) goes
        {0, 0.1, 0, false, -1}, // every point goes
        {0, 0.1, 0, true, 5},   // generated points are never dropped
        {1, 0, 2, false, 2},    // the two best
        {1, 0, 9, false, 5},    // fewer points than the goal: untouched
        {1, 0, 0, false, 5},    // no goal: no cleaning
        {1, 0, -3, false, 5},
    };
    for (const Case &c : cases) {
        // A new optimizer for each case, because cleaning changes the matches in place.
        OptimizePanorama opt(nullptr);
        // Errors under Huber (threshold 1): 0.5, 1, sqrt(3), sqrt(15), sqrt(39).
        pairWithErrors(opt, {0.5, 20, 1, 8, 2}, c.synthetic);
        // The pair is named as (1, 0) here and as (0, 1) further down; either way both stored
        // orders must end up cleaned.
        opt.CleanKeypoints(1, 1, 0, c.mode, c.tolerance, c.limit, 1.0);
        if (c.expectedCount < 0) {
            // When no point survives, the count entries disappear instead of staying at zero,
            // while asking for the matches still yields an empty set marked as having an outdated
            // RMS.
            EXPECT_FALSE(opt.pairPointCounts.Contains(0, 1));
            EXPECT_FALSE(opt.pairPointCounts.Contains(1, 0));
            EXPECT_EQ(opt.pairMatches.Get(0, 1).Count(), 0);
            EXPECT_TRUE(opt.pairMatches.Get(1, 0).rmsOutdated);
            continue;
        }
        EXPECT_EQ(opt.pairPointCounts.Value(0, 1), c.expectedCount) << c.mode << " " << c.limit;
        EXPECT_EQ(opt.pairPointCounts.Value(1, 0), c.expectedCount);
        EXPECT_EQ(opt.pairMatches.Get(1, 0).Count(), c.expectedCount);
        EXPECT_EQ(opt.pairMatches.Get(0, 1).initialNbPoints, 5);
    }
    // The survivors of the tolerance mode, in order, in both orders.
    OptimizePanorama opt(nullptr);
    pairWithErrors(opt, {0.5, 20, 1, 8, 2});
    // With tolerance 5 the offsets 0.5, 1, 8 and 2 survive: 8 gives sqrt(2 * 8 - 1) = 3.87, and 20
    // gives sqrt(39) = 6.24. Point 1 is then the one at 501 and point 3 the one at 502, which
    // shows that the order is kept and that both orders lose the same point.
    opt.CleanKeypoints(1, 0, 1, 0, 5.0, 0, 1.0);
    const CMatch2D &m = opt.pairMatches.Get(0, 1);
    EXPECT_EQ(m.points2.Get(1, 1), 501.0);
    EXPECT_EQ(opt.pairMatches.Get(1, 0).points1.Get(1, 3), 502.0);
}

TEST(CleanLink, RemovesLinksAboveTheTolerance)
{
    OptimizePanorama opt(nullptr);
    // With threshold 1 an error e above 1 counts as sqrt(2e - 1), so 3 becomes sqrt(5) = 2.23607
    // for each point, and the RMS of equal values is that same value.
    pairWithErrors(opt, {3, 3}); // Huber RMS sqrt(5) over both orders
    QStringList lines;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    // The tiny margin keeps rounding in the RMS from tipping the link over a tolerance equal to
    // it.
    opt.CleanLink(1, {0, 1}, std::sqrt(5.0) + 1e-9, 1.0);
    EXPECT_EQ(opt.pairPointCounts.Value(0, 1), 2);
    opt.CleanLink(1, {0, 1}, 2.0, 1.0);
    EXPECT_FALSE(opt.pairPointCounts.Contains(0, 1));
    EXPECT_FALSE(opt.pairPointCounts.Contains(1, 0));
    // Two calls but one line: keeping a link logs nothing. The logged picture numbers start at 1,
    // so pair (0, 1) reads as ( 1, 2 ).
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "    CleanLink ( 1, 2 ) = 2.23607\n");
}

TEST(CleanPoints, LogLineByMode)
{
    struct Case
    {
        int mode;
        const char *line;
    } cases[] = {{0, "    Mode 0, Tolerance 5\n"},
                 {1, "    Mode 1, Goal 50\n"},
                 {2, "    Mode 2, Link Tolerance 40\n"},
                 {-1, "    Mode -1, Tolerance 5\n"}};
    for (const Case &c : cases) {
        OptimizePanorama opt(nullptr);
        pairWithErrors(opt, {0.5, 20});
        QStringList lines;
        QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                         [&lines](const QString &t, const QVariant &) { lines.append(t); });
        // Only the mode is set, so the 5, 50 and 40 in the expected lines are the defaults of
        // OptimOptions and change with them.
        OptimOptions o;
        o.cbpMode = c.mode;
        opt.CleanPoints(1, {0, 1}, o);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0], c.line);
        // Mode 0 drops the 20 px point, since 6.24 is above 5. Mode 1 has fewer points than its
        // goal of 50. In mode 2 the link's RMS, sqrt((0.25 + 39) / 2) = 4.43, is below 40. Mode -1
        // logs the tolerance but drops nothing.
        EXPECT_EQ(opt.pairPointCounts.Value(0, 1), c.mode == 0 ? 1 : 2) << c.mode;
    }
}

TEST(PurgeDisabledLinks, NegativeCountRemovesBothOrders)
{
    OptimizePanorama opt(nullptr);
    pairWithErrors(opt, {1, 1});
    // Only one order is made negative; (0, 1) still holds 2 and must go all the same.
    opt.pairPointCounts.Set(1, 0, -2);
    // A positive link with no matches, no reverse entry and no cameras behind it has to survive
    // the purge.
    opt.pairPointCounts.Set(2, 3, 4);
    opt.PurgeDisabledLinks(1, {0, 1, 2, 3}, 0);
    EXPECT_FALSE(opt.pairPointCounts.Contains(0, 1));
    EXPECT_EQ(opt.pairPointCounts.Value(2, 3), 4);
    // The purge also leaves a saved set of cameras, one for each of the two in opt.
    EXPECT_EQ(opt.savedCameras.size(), 2);
}

TEST(PlacementOrder, NextPictureAndReferencePair)
{
    OptimizePanorama opt(nullptr);
    // The current count is 10 for each link, so only the initial counts can tell one link from
    // another.
    auto link = [&opt](int i, int j, int initial) {
        opt.pairPointCounts.Set(i, j, 10);
        opt.pairPointCounts.Set(j, i, 10);
        opt.pairMatches.Get(i, j).initialNbPoints = initial;
        opt.pairMatches.Get(j, i).initialNbPoints = initial;
    };
    // Picture 3 links to placed 0 and 1 (5 + 5 each): 2,000,020; picture 4
    // links to placed 0 only (450 + 450): 1,000,900.
    link(0, 3, 5);
    link(1, 3, 5);
    link(0, 4, 450);
    // Both start at a valid index, so a -1 read later must have been written by the call.
    int partner = 0, next = 0;
    opt.NextPictureToPlace({0, 1, 3, 4}, partner, next, {0, 1});
    EXPECT_EQ(next, 3);
    // Placed pictures 0 and 1 tie with 5 initial points each, and the first one wins.
    EXPECT_EQ(partner, 0);
    // Picture 5 is the one candidate left and has no link, so there is neither a next picture nor
    // a partner.
    opt.NextPictureToPlace({0, 1, 5}, partner, next, {0, 1});
    EXPECT_EQ(next, -1);
    EXPECT_EQ(partner, -1);
    link(6, 7, 0); // linked, but without initial counts
    opt.NextPictureToPlace({6, 7}, partner, next, {6});
    EXPECT_EQ(next, 7);
    // The link alone is enough to choose picture 7, but a partner needs an initial count above
    // zero.
    EXPECT_EQ(partner, -1);

    int a = -1, b = -1;
    opt.ReferencePair({0, 3, 4}, a, b);
    // Pair (0, 4) with 450 initial points beats (0, 3) with 5, and the higher index comes out
    // first.
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 0);
    opt.ReferencePair({8, 9}, a, b);
    // Without a linked pair both results fall back to 0, even though 0 is not in the list passed
    // in.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST(PlacementOrder, NeighboursAndStackRepresentatives)
{
    PanoDef def(0);
    def.images.resize(6);
    // Each link is stored in one order, with the queried picture second. The neighbours come out
    // ascending, not in the order of the query, which would give 5 before 0.
    def.nbPoints.Set(5, 1, 3);
    def.nbPoints.Set(0, 3, 2);
    def.stacks = {{4, 2}, {0, 1}, {5}};
    OptimizePanorama opt(&def);
    QList<int> out;
    EXPECT_EQ(opt.LinkedNeighbours(out, def, {1, 3}), (QList<int>{0, 5}));
    QList<int> none;
    EXPECT_TRUE(opt.LinkedNeighbours(none, def, {}).isEmpty());
    QList<int> reps;
    // The result follows the order of def.stacks, and each stack gives its first member that is in
    // the list: 4 is absent, so {4, 2} gives 2, and {0, 1} gives 0 although 1 is listed earlier.
    // Picture 3 is in no stack and adds nothing.
    EXPECT_EQ(opt.StackRepresentatives(reps, {5, 1, 0, 2, 3}), (QList<int>{2, 0, 5}));
}

TEST(Dumps, PairRmsLinesAndCameraLine)
{
    OptimizePanorama opt(nullptr);
    pairWithErrors(opt, {3});
    opt.pairPointCounts.Remove(0, 1); // stored only as (1, 0)
    QStringList lines;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    opt.DumpRMS(1, {0, 1}, 1.0);
    // The line shows the order that is stored, with picture numbers starting at 1.
    EXPECT_EQ(lines, QStringList{"      DumpRMS (   2,   1 ) = 2.23607\n"});
    lines.clear();
    // A pair is dumped only when both of its pictures are in the list.
    opt.DumpRMS(1, {0}, 1.0);
    EXPECT_TRUE(lines.isEmpty());
    opt.DumpCameras({0}, 0);
    ASSERT_EQ(lines.size(), 1);
    // The exact text pins the field widths; the nine values after H are the identity matrix that
    // follows from the zero angles.
    EXPECT_EQ(lines[0],
              "      Image   1 - Y=  0.0000 P=  0.0000 R=  0.0000 F=1000.00000 K1= 0.00000e+00 K2= "
              "0.00000e+00 K3= 0.00000e+00 OFFX= 0.00000e+00 OFFY= 0.00000e+00 H= 1.00000e+00  0.00000e+00 "
              " 0.00000e+00  0.00000e+00  1.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00  1.00000e+00\n");
}
