// Links and control points of a definition: summaries, replacing, removing
// and deleting points, overlaps and hard links.
#include "PanoDefTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VoxTest;

namespace {

constexpr double kDeg = M_PI / 180.0;

// Six pictures in a row, 40 degrees apart, 60 degree field of view.
void fillRow(PanoDef &pd, int count = 6)
{
    for (int i = 0; i < count; ++i)
        addPicture(pd, 640, 480, 60 * kDeg, 40 * kDeg * i);
}

} // namespace

TEST(Links, SummaryOfUnlinkedAndLinkedPairs)
{
    PanoDef pd(0);
    fillRow(pd);
    // Start values that no result would give by chance, so the checks can tell an output that was
    // written from one left alone.
    int n = -1;
    double rms = 123.0, similarity = 9.0;
    std::vector<double> all = {42.0};
    // For a pair without a link only the count and the similarity are written, both as 0. A caller
    // must not read the rms or the list when the count is 0.
    pd.Link(2, 5, n, rms, similarity, &all);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(similarity, 0.0);
    EXPECT_EQ(rms, 123.0);
    EXPECT_EQ(all, std::vector<double>{42.0});

    CMatch2D pts = makePoints(4); // scores 0.5, 1.5, 2.5, 3.5
    pd.LinkSetControlPoints(2, 5, pts);
    pd.matches.Get(2, 5).rms = 1.5;
    // An outdated rms is reported with a negative sign: the stored 1.5 comes back as -1.5 until
    // the flag is cleared.
    pd.matches.Get(2, 5).rmsOutdated = true;
    for (const auto &order : {std::make_pair(2, 5), std::make_pair(5, 2)}) {
        pd.Link(order.first, order.second, n, rms, similarity, &all);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(rms, -1.5);
        // The similarity is the mean of the scores: (0.5 + 1.5 + 2.5 + 3.5) / 4 = 2.0.
        EXPECT_EQ(similarity, 2.0);
        // ASSERT, because the next check reads index 3. The list is replaced and not appended to,
        // so the 42 from before is gone.
        ASSERT_EQ(all.size(), 8u);
        EXPECT_EQ(all[3], 0.75);
    }
    pd.matches.Get(2, 5).rmsOutdated = false;
    pd.Link(5, 2, n, rms, similarity, nullptr);
    EXPECT_EQ(rms, 1.5);

    // The summary is a copy: changing the pair afterwards leaves it as it was.
    pd.LinkSetControlPoints(2, 5, makePoints(1));
    EXPECT_EQ(all.size(), 8u);
}

TEST(Links, LinkedPairWithoutScoresReportsNoSimilarity)
{
    PanoDef pd(0);
    fillRow(pd, 2);
    // The count is set by hand and the record gets points but no scores. Link takes its count from
    // nbPoints, and the mean over no scores has to come out as 0.
    pd.nbPoints.Set(0, 1, 3);
    CMatch2D &r = pd.matches.Get(0, 1);
    r.points1.Resize(2, 3);
    int n;
    double rms = 0, similarity = -1;
    pd.Link(0, 1, n, rms, similarity, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(similarity, 0.0);
}

TEST(Links, GetControlPointsReadsTheReferenceOrientation)
{
    PanoDef pd(0);
    fillRow(pd);
    pd.LinkSetControlPoints(2, 5, makePoints(3));
    CMatch2D got;
    pd.LinkGetControlPoints(5, 2, got);
    EXPECT_EQ(got.Count(), 3);
    // makePoints numbers point k as 10k+1 and 10k+2 in points1, and 10k+3 and 10k+4 in points2.
    // Point 1 in row 0 is therefore 11, and point 2 in row 1 of points2 is 24.
    EXPECT_EQ(got.points1.Get(0, 1), 11.0); // still picture 2's points
    EXPECT_EQ(got.points2.Get(1, 2), 24.0);
    // Reading an unlinked pair empties the output, which still held three points, and must not
    // create a record as a side effect.
    pd.LinkGetControlPoints(0, 4, got);
    EXPECT_EQ(got.Count(), 0);
    EXPECT_FALSE(pd.matches.Contains(0, 4));
}

TEST(Links, SetControlPointsRebuildsTheMirror)
{
    PanoDef pd(0);
    fillRow(pd);
    // Gives the reference record an rms of its own, to show that new points do not replace it.
    pd.matches.Get(2, 5).rms = 0.8;
    CMatch2D pts = makePoints(7);
    // Zero here is filled in with the number of points, as the mirror's 7 shows further down.
    pts.initialNbPoints = 0;
    pts.rmsOutdated = false;
    pd.needsOptimization = false;
    pd.dirty = false;
    // The pair is named in reverse, but the points are not swapped: points1 still belongs to the
    // lower picture, 2. Callers have to pass them in that orientation whatever the order of the
    // indexes.
    pd.LinkSetControlPoints(5, 2, pts);

    EXPECT_EQ(pd.nbPoints.Value(2, 5), 7);
    EXPECT_EQ(pd.nbPoints.Value(5, 2), 7);
    const CMatch2D &ref = pd.matches.Value(2, 5);
    const CMatch2D &mirror = pd.matches.Value(5, 2);
    EXPECT_EQ(ref.rms, 0.8);
    EXPECT_FALSE(ref.rmsOutdated);
    EXPECT_EQ(ref.points1.Get(0, 6), 61.0);
    // The mirror swaps the two sides: its points1 holds 63, the reference's points2 value for
    // point 6. Scores and single errors are copied, while its rms starts again at 0 and counts as
    // outdated.
    EXPECT_EQ(mirror.points1.Get(0, 6), 63.0);
    EXPECT_EQ(mirror.points2.Get(1, 6), 62.0);
    EXPECT_EQ(mirror.scores.Value(6), 6.5);
    EXPECT_EQ(mirror.allRMS.Value(6), 1.5);
    EXPECT_EQ(mirror.initialNbPoints, 7);
    EXPECT_EQ(mirror.rms, 0.0);
    EXPECT_TRUE(mirror.rmsOutdated);
    EXPECT_TRUE(pd.needsOptimization);
    // The call asks for a new optimisation but leaves dirty alone, so marking the definition as
    // changed is up to the caller.
    EXPECT_FALSE(pd.dirty);

    // The stored record itself as the new points keeps them.
    pd.LinkSetControlPoints(2, 5, pd.matches.Get(2, 5));
    EXPECT_EQ(pd.matches.Value(2, 5).Count(), 7);
    EXPECT_EQ(pd.nbPoints.Value(5, 2), 7);

    // An empty set removes the pair from nbPoints in both directions, but both records stay. The
    // reference keeps its rms of 0.8 and the mirror goes back to 0.
    pd.LinkSetControlPoints(2, 5, CMatch2D());
    EXPECT_FALSE(pd.nbPoints.Contains(2, 5));
    EXPECT_FALSE(pd.nbPoints.Contains(5, 2));
    EXPECT_EQ(pd.matches.Value(2, 5).Count(), 0);
    EXPECT_EQ(pd.matches.Value(2, 5).rms, 0.8);
    EXPECT_EQ(pd.matches.Value(5, 2).Count(), 0);
    EXPECT_EQ(pd.matches.Value(5, 2).rms, 0.0);
}

TEST(Links, RemovingALinkLeavesEmptyRecords)
{
    PanoDef pd(0);
    fillRow(pd);
    pd.needsOptimization = false;
    // The pair was never linked, and removing its link still creates an empty, outdated record in
    // each direction.
    pd.LinkRemoveLinks(1, 3);
    EXPECT_FALSE(pd.nbPoints.Contains(1, 3));
    EXPECT_FALSE(pd.nbPoints.Contains(3, 1));
    ASSERT_TRUE(pd.matches.Contains(1, 3));
    ASSERT_TRUE(pd.matches.Contains(3, 1));
    EXPECT_TRUE(pd.matches.Value(1, 3).rmsOutdated);
    EXPECT_TRUE(pd.matches.Value(3, 1).rmsOutdated);
    EXPECT_TRUE(pd.needsOptimization);

    pd.LinkSetControlPoints(0, 1, makePoints(3));
    pd.LinkRemoveLinks(1, 0);
    EXPECT_EQ(pd.nbPoints.Size(), 0);
    EXPECT_EQ(pd.matches.Value(0, 1).Count(), 0);
    int n;
    double rms = 5, s;
    pd.Link(0, 1, n, rms, s, nullptr);
    EXPECT_EQ(n, 0);
}

TEST(Links, DeletingPoints)
{
    struct Case
    {
        // A flat list of triples: picture, other picture, point index.
        std::vector<int> request;
        std::vector<double> keptRows; // row 0 of the reference record's points1
    };
    // The first row names point 2 from both sides and loses it once. In the second, indexes count
    // from before the call, so 0, 0 and 1 remove the first two points and leave 21 and 31. The
    // third removes point 3 and passes over the indexes 9 and -1 and the incomplete triple at the
    // end.
    const Case cases[] = {
        {{0, 1, 2, 1, 0, 2}, {1, 11, 31}},
        {{0, 1, 0, 1, 0, 1, 0, 1, 1}, {21, 31}},
        {{1, 0, 3, 0, 1, 9, 0, 1, -1, 2}, {1, 11, 21}},
        {{}, {1, 11, 21, 31}},
    };
    for (const Case &c : cases) {
        PanoDef pd(0);
        fillRow(pd, 3);
        pd.LinkSetControlPoints(0, 1, makePoints(4));
        // Setting the points has just raised this flag, so it is cleared to see the deletion raise
        // it.
        pd.needsOptimization = false;
        pd.CtrlPointDelete(c.request);
        const CMatch2D &ref = pd.matches.Value(0, 1);
        const CMatch2D &mirror = pd.matches.Value(1, 0);
        ASSERT_EQ(ref.Count(), int(c.keptRows.size()));
        ASSERT_EQ(mirror.Count(), int(c.keptRows.size()));
        for (size_t k = 0; k < c.keptRows.size(); ++k) {
            EXPECT_EQ(ref.points1.Get(0, int(k)), c.keptRows[k]);
            EXPECT_EQ(mirror.points2.Get(0, int(k)), c.keptRows[k]);
        }
        EXPECT_EQ(pd.nbPoints.Value(0, 1), int(c.keptRows.size()));
        EXPECT_EQ(pd.nbPoints.Value(1, 0), int(c.keptRows.size()));
        // This holds for the empty request as well: the flag is raised even when no point goes.
        EXPECT_TRUE(pd.needsOptimization);
    }

    PanoDef pd(0);
    fillRow(pd, 2);
    CMatch2D two = makePoints(2);
    two.initialNbPoints = 40;
    pd.LinkSetControlPoints(0, 1, two);
    pd.matches.Get(0, 1).rms = 2.0;
    // Deletes both points, one named from each side. The pair leaves nbPoints, but its record
    // keeps the initial count of 40 and the old rms.
    pd.CtrlPointDelete({1, 0, 0, 0, 1, 1});
    EXPECT_TRUE(pd.nbPoints.IsEmpty());
    EXPECT_EQ(pd.matches.Value(0, 1).Count(), 0);
    EXPECT_EQ(pd.matches.Value(0, 1).initialNbPoints, 40);
    EXPECT_EQ(pd.matches.Value(0, 1).rms, 2.0);
}

TEST(Links, OverlapSnapsTheNearerSideToTheBorder)
{
    const auto a = makeImageDef({QStringLiteral("a.jpg"), 640, 480});
    const auto b = makeImageDef({QStringLiteral("b.jpg"), 640, 480});
    const Camera camA = makeCamera(640, 480, 60 * kDeg, 0.0, 0.0, 0.0);

    // B turned right: A's right part lands in B's left part, and back.
    const Camera right = makeCamera(640, 480, 60 * kDeg, 30 * kDeg, 0.0, 0.0);
    QRectF inA(1, 2, 3, 4), inB(5, 6, 7, 8);
    ASSERT_TRUE(ComputePairOverlap(*a, camA, *b, right, inA, inB));
    EXPECT_EQ(inB.x(), 0.0);
    EXPECT_GT(inB.right(), 250.0);
    EXPECT_LT(inB.right(), 400.0);
    EXPECT_EQ(inA.right(), 639.0);
    // B is turned by 30 degrees, half its field of view, so its left border looks along A's axis.
    // The overlap therefore begins near A's middle column, 320, and the limits leave room for the
    // coarse sampling.
    EXPECT_GT(inA.x(), 250.0);
    EXPECT_LT(inA.x(), 400.0);
    EXPECT_LT(std::fabs(inA.width() - inB.width()), 40.0);

    // Facing away: nothing lands, nothing is written.
    const Camera away = makeCamera(640, 480, 60 * kDeg, 180 * kDeg, 0.0, 0.0);
    inA = QRectF(1, 2, 3, 4);
    inB = QRectF(5, 6, 7, 8);
    EXPECT_FALSE(ComputePairOverlap(*a, camA, *b, away, inA, inB));
    EXPECT_EQ(inA, QRectF(1, 2, 3, 4));
    EXPECT_EQ(inB, QRectF(5, 6, 7, 8));
}

TEST(Links, HardLinkCandidates)
{
    PanoDef pd(0);
    fillRow(pd, 5); // neighbours overlap by 20 degrees, the next ones not
    // The old entry must disappear: the list is replaced, not extended.
    std::vector<int> list = {99};
    pd.CtrlPointLocalHardLinkGetList(2, list);
    EXPECT_EQ(list, (std::vector<int>{1, 3}));
    // An existing link takes a picture off the candidates, so of the neighbours 1 and 3 only 3
    // remains.
    pd.LinkSetControlPoints(1, 2, makePoints(2));
    pd.CtrlPointLocalHardLinkGetList(2, list);
    EXPECT_EQ(list, (std::vector<int>{3}));
    pd.LinkSetControlPoints(2, 3, makePoints(2));
    pd.CtrlPointLocalHardLinkGetList(2, list);
    EXPECT_TRUE(list.empty());
    for (int bad : {-1, 5}) {
        list = {7};
        pd.CtrlPointLocalHardLinkGetList(bad, list);
        EXPECT_TRUE(list.empty());
    }
}

TEST(Links, HardLinkOfIdenticalPicturesPlacesFourPoints)
{
    PanoDef pd(0);
    addPicture(pd, 640, 480, 60 * kDeg, 0.0);
    addPicture(pd, 640, 480, 60 * kDeg, 0.0);
    pd.needsOptimization = false;
    pd.CtrlPointLocalHardLinkSet(0, 1);
    ASSERT_EQ(pd.nbPoints.Value(0, 1), 4);
    EXPECT_EQ(pd.nbPoints.Value(1, 0), 4);
    // Unlike LinkSetControlPoints, a hard link does not ask for a new optimisation.
    EXPECT_FALSE(pd.needsOptimization);

    // Overlap: cell centres from 10 (7.5) to 630 (472.5), the far side snapped
    // to 639 (479).
    const float x = 10.0f, y = 7.5f, w = 629.0f, h = 471.5f;
    // The centre is 10 + 629 / 2 = 324.5 across and 243.25 down, and the points lie 0.33 of the
    // half size away, about 103.8 and 77.8. Keep the floats and the order of operations: points1
    // is compared exactly, and double arithmetic would give slightly different values.
    const float cx = (x + (x + w)) / 2.0f, cy = (y + (y + h)) / 2.0f;
    const float dx = 0.33f * w / 2.0f, dy = 0.33f * h / 2.0f;
    const float expected[4][2] = {{cx - dx, cy - dy}, {cx - dx, cy + dy}, {cx + dx, cy + dy}, {cx + dx, cy - dy}};
    const CMatch2D &r = pd.matches.Value(0, 1);
    EXPECT_EQ(r.initialNbPoints, 4);
    EXPECT_TRUE(r.rmsOutdated);
    for (int k = 0; k < 4; ++k) {
        // Row 1 of the point matrices holds x and row 0 holds y. The partner's points are compared
        // with a tolerance, since they are mapped through the cameras.
        EXPECT_EQ(r.points1.Get(1, k), double(expected[k][0])) << k;
        EXPECT_EQ(r.points1.Get(0, k), double(expected[k][1])) << k;
        EXPECT_NEAR(r.points2.Get(1, k), expected[k][0], 1e-6) << k;
        EXPECT_NEAR(r.points2.Get(0, k), expected[k][1], 1e-6) << k;
        EXPECT_EQ(r.scores.Value(k), 0.0);
        EXPECT_EQ(pd.matches.Value(1, 0).points2.Get(1, k), r.points1.Get(1, k));
    }

    // Not over an existing link, not out of range, not with itself.
    pd.CtrlPointLocalHardLinkSet(0, 1);
    pd.CtrlPointLocalHardLinkSet(1, 0);
    // There are only two pictures, so index 2 is just past the end.
    pd.CtrlPointLocalHardLinkSet(0, 2);
    pd.CtrlPointLocalHardLinkSet(-1, 0);
    pd.CtrlPointLocalHardLinkSet(1, 1);
    EXPECT_EQ(pd.nbPoints.Value(0, 1), 4);
    EXPECT_FALSE(pd.nbPoints.Contains(1, 1));
}

TEST(Links, HardLinkLeavesOutPointsThePartnerCannotPlace)
{
    // A narrow picture seen in the left-middle of a wide one: the overlap
    // rectangle is snapped to the wide picture's left and top borders, so the
    // four generated points lie outside the narrow camera's view.
    PanoDef pd(0);
    addPicture(pd, 1000, 1000, 90 * kDeg, 0.0);
    // The last two angles turn the narrow camera 8 degrees sideways and 8 degrees in height, so
    // with its 8 degree view it misses the wide picture's centre.
    addPicture(pd, 100, 100, 8 * kDeg, -8 * kDeg, 8 * kDeg);
    QRectF inWide, inNarrow;
    ASSERT_TRUE(ComputePairOverlap(*pd.images[0], pd.cameras[0], *pd.images[1], pd.cameras[1], inWide, inNarrow));
    EXPECT_EQ(inWide.x(), 0.0);
    EXPECT_EQ(inWide.y(), 0.0);
    pd.CtrlPointLocalHardLinkSet(0, 1);
    const CMatch2D &r = pd.matches.Value(0, 1);
    // Also right for a count of 0, where the loop does not run. Whatever is stored must have real
    // coordinates on the partner's side, never the marker value.
    for (int k = 0; k < r.Count(); ++k) {
        EXPECT_NE(r.points2.Get(0, k), Camera::kUnmappable) << k;
        EXPECT_NE(r.points2.Get(1, k), Camera::kUnmappable) << k;
    }
    EXPECT_LT(r.Count(), 4);
    // Both counts follow the points that were kept, not the four that were generated.
    EXPECT_EQ(pd.nbPoints.Value(0, 1), r.Count());
    EXPECT_EQ(pd.nbPoints.Value(1, 0), r.Count());
}
