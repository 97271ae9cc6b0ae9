// The controller's control-point, optimisation-request, viewpoint, mask and
// optimisation-group slots, and the re-stitch that runs the loop in the
// calling thread while the controller thread may be asked to run too.
#include "ControllerFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VoxTest;

namespace {

// Requests are only recorded here: nothing connects them to StartCalculation, so the options and
// flags a slot hands over stay pending and can be read back by the test.
struct RequestFixture : PanoFixture
{
    std::unique_ptr<SignalRecorder> requests, updated, points;
    void build(int count = 3)
    {
        // The third argument leaves NeedRenderingPreview unconnected, and the non-empty project
        // path makes the definition start with its dirty flag off.
        make(QStringLiteral("/nowhere/saved.pano"), 3, false, count);
        pano->pendingHistoryName.clear();
        // The recorders attach to the controller that make has just created, so they must come
        // after it; signals emitted during the set-up are not counted.
        requests = std::make_unique<SignalRecorder>(pano.get(), &Pano::NeedRenderingPreview);
        updated = std::make_unique<SignalRecorder>(pano.get(), &Pano::Updated);
        points = std::make_unique<SignalRecorder>(pano.get(), &Pano::UpdatedCtrlPoints);
    }
    // Reads what the last slot passed to the optimiser; this works because no pass runs between
    // the slot and the check.
    OptimOptions sent() const { return pano->optimizer->PendingOptions(); }
    // A reference into the definition, so assignments through it change the panorama's lasting
    // options, unlike the copy that sent returns.
    OptimOptions &own() { return pano->definition->optimOptions; }
};

TEST_F(RequestFixture, QuickAndLocalOptimisationKeepOnlyTheLatestFinalStep)
{
    build();
    struct Case
    {
        bool final1, lens1, final2, lens2;
        bool wantFinal1, wantLens1, wantFinal2, wantLens2;
    };
    // The four steps rank final1, lens1, final2, lens2, and only the last one switched on is sent.
    // With final1 and lens1 set, lens1 alone remains; with none set, final1 is switched on.
    const Case cases[] = {
        {true, true, false, false, false, true, false, false},
        {false, false, false, false, true, false, false, false},
        {true, false, true, false, false, false, true, false},
        {true, true, true, true, false, false, false, true},
    };
    for (const Case &c : cases) {
        own().optFinal1 = c.final1;
        own().optLens1 = c.lens1;
        own().optFinal2 = c.final2;
        own().optLens2 = c.lens2;
        // These are all set beforehand so that the check below proves the quick request clears
        // them, not that they were off to begin with.
        own().optLG = own().cleanPoints = own().keepPositions = true;
        pano->CtrlPointQuickOptimize();
        const OptimOptions o = sent();
        EXPECT_EQ(o.optFinal1, c.wantFinal1);
        EXPECT_EQ(o.optLens1, c.wantLens1);
        EXPECT_EQ(o.optFinal2, c.wantFinal2);
        EXPECT_EQ(o.optLens2, c.wantLens2);
        EXPECT_FALSE(o.optLG || o.cleanPoints || o.keepPositions || o.resetPositions);
        EXPECT_TRUE(own().keepPositions); // a copy only
    }
    EXPECT_EQ(pano->pendingHistoryName, "Quick optimize control points");
    EXPECT_TRUE(pano->renderer->PendingFlags().RenderPieces);

    // The local request goes out with 6 while the definition still holds 2, so the change is made
    // on the copy that is sent.
    own().groupingCriteria = 2;
    pano->CtrlPointLocalOptimize({1, 2}, 1);
    EXPECT_EQ(sent().groupingCriteria, 6);
    EXPECT_EQ(sent().indexes, (QVector<int>{1, 2}));
    EXPECT_EQ(sent().neighbourhood, 1);
    EXPECT_TRUE(sent().keepPositions); // the definition's value passes on
    EXPECT_EQ(own().groupingCriteria, 2);
    EXPECT_EQ(pano->pendingHistoryName, "Local optimize control points");

    pano->CtrlPointOptimize();
    EXPECT_FALSE(own().keepPositions); // lasting
    EXPECT_EQ(pano->pendingHistoryName, "Optimize control points");
    // Four quick requests from the table, one local and one full one: each slot call asks for
    // exactly one pass.
    EXPECT_EQ(requests->count(), 6);
}

TEST_F(RequestFixture, AnalysisRequestsRenderNoPictures)
{
    build();
    // Both values differ from those expected later: the link threshold of 11 must give way to the
    // argument 25, and mode 3 to the 1 passed to the geometry analysis.
    own().gaMode = 3;
    own().cbpLinkThreshold = 11.0f;
    pano->CtrlPointCleanBadPoint(2, 4.0f, 30, 25.0f);
    OptimOptions o = sent();
    EXPECT_TRUE(o.cleanLinks);
    EXPECT_FALSE(o.cleanPoints);
    EXPECT_EQ(o.cleanLinksThreshold(), 25.0f); // the user's threshold reaches the step
    EXPECT_EQ(o.cbpMode, 2);
    EXPECT_EQ(pano->pendingHistoryName, "Clean bad control points");
    PreviewRenderFlags f = pano->renderer->PendingFlags();
    EXPECT_TRUE(f.SkipAll && f.Blend && !f.RenderPieces);

    // The first argument picks the step: 2 above asked for cleanLinks, 0 asks for cleanPoints, and
    // the other flag must be off each time.
    pano->CtrlPointCleanBadPoint(0, 4.0f, 30, 25.0f);
    o = sent();
    EXPECT_TRUE(o.cleanPoints);
    EXPECT_FALSE(o.cleanLinks);
    EXPECT_EQ(o.cbpThreshold, 4.0f);
    EXPECT_EQ(o.cbpLimit, 30);

    pano->CtrlPointGeometryAnalysis(1, 7.5f);
    o = sent();
    EXPECT_TRUE(o.geometryAnalysis());
    EXPECT_EQ(o.gaMode, 1);
    EXPECT_EQ(o.cbpThreshold, 7.5f);
    EXPECT_TRUE(o.indexes.isEmpty());
    EXPECT_EQ(o.cbpLinkThreshold, 40.0f); // a fresh set

    // With gpuPreview set, the local analysis must leave SkipAll off, in contrast to the cleaning
    // request checked above.
    pano->gpuPreview = 1;
    pano->CtrlPointLocalGeometryAnalysis({0, 1});
    o = sent();
    EXPECT_EQ(o.gaMode, 3);
    EXPECT_EQ(o.neighbourhood, 0);
    EXPECT_EQ(o.indexes, (QVector<int>{0, 1}));
    EXPECT_FALSE(pano->renderer->PendingFlags().SkipAll);

    // The two picture numbers travel as the index pair {0, 2}, and the second rectangle arrives as
    // rectB.
    pano->CtrlPointCreate(0, QRectF(1, 2, 30, 40), 2, QRectF(5, 6, 70, 80));
    o = sent();
    EXPECT_TRUE(o.detectPairPoints());
    EXPECT_EQ(o.indexes, (QVector<int>{0, 2}));
    EXPECT_EQ(o.rectB, QRectF(5, 6, 70, 80));
    const int count = requests->count();
    // A negative picture number is refused without a request; the name checked afterwards is the
    // one the valid call left.
    pano->CtrlPointCreate(-1, QRectF(), 2, QRectF());
    EXPECT_EQ(requests->count(), count);
    EXPECT_EQ(pano->pendingHistoryName, "Create control points");
}

TEST_F(RequestFixture, DirectEditsAreRecordedAtOnce)
{
    build();
    pano->LinkSetControlPoints(0, 1, CMatch2D(3));
    // An empty list removes nothing but still records a step. The list then holds this one line,
    // so setting the points just before added none.
    pano->LinkRemoveLinks({});
    EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>Remove links"});
    EXPECT_EQ(points->count(), 2);
    // The pair is given as 1, 0 although the points were set for 0, 1: a link is found in either
    // order.
    pano->LinkRemoveLinks({LinkAB{1, 0}});
    EXPECT_EQ(pano->definition->nbPoints.Value(0, 1), 0);
    EXPECT_EQ(pano->GetHistoryList().size(), 2);
    pano->CtrlPointDelete({});
    EXPECT_EQ(pano->GetHistoryList().last(), ">>>Delete control points");
    EXPECT_EQ(requests->count(), 0);
    EXPECT_TRUE(pano->definition->dirty);

    // The flag is cleared before each call, so each check shows what that call alone did.
    pano->definition->needsOptimization = false;
    pano->OptimizeViewpointAll(true);
    EXPECT_FALSE(pano->definition->cameras[0].hasHomography);
    EXPECT_TRUE(pano->definition->cameras[1].hasHomography);
    EXPECT_TRUE(pano->definition->needsOptimization);
    pano->definition->needsOptimization = false;
    // Repeating the same call still counts as a change, because picture 0 ended the first one
    // without a homography.
    pano->OptimizeViewpointAll(true); // picture 0 differs again
    EXPECT_TRUE(pano->definition->needsOptimization);
    pano->definition->needsOptimization = false;
    // Picture 1 already has the setting and 7 lies outside the three pictures, so nothing changes
    // and no new optimisation is called for.
    pano->OptimizeViewpointPictures({1, 7}, true);
    EXPECT_FALSE(pano->definition->needsOptimization);
    // One picture with the setting is enough for true; picture 0 alone and an empty list both give
    // false.
    EXPECT_TRUE(pano->GetOptimizeViewpointPictures({0, 1}));
    EXPECT_FALSE(pano->GetOptimizeViewpointPictures({0}));
    EXPECT_FALSE(pano->GetOptimizeViewpointPictures({}));
    EXPECT_EQ(updated->count(), 3 + 3);

    pano->definition->fitMode() = 0;
    pano->PanoramaFitOn();
    EXPECT_EQ(pano->PanoramaFit(), 1);
    EXPECT_EQ(pano->pendingHistoryName, "Autofit on");
    // This is the first request of the whole test: the link, point and viewpoint edits above sent
    // none.
    EXPECT_EQ(requests->count(), 1);
}

TEST_F(RequestFixture, MaskEditsBecomeOneStep)
{
    build();
    pano->AddMaskPoint(QPointF(400, 200), 1, MaskData::Keep);
    pano->AddMaskPoint(QPointF(410, 200), 1, MaskData::Remove);
    pano->AddMaskPoint(QPointF(420, 210), 1, MaskData::KeepStack);
    pano->AddMaskPoint(QPointF(420, 210), 7, MaskData::Keep); // no such picture
    EXPECT_EQ(pano->GetMaskPoints().size(), 3);
    // Both Keep and KeepStack points go, which leaves only the Remove point out of the three.
    pano->RemoveAllKeepMaskPoints();
    const QVector<MaskData> left = pano->GetMaskPoints();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].type, MaskData::Remove);
    // Only one point is left, so index 5 matches nothing and the call must be harmless.
    pano->MoveMaskPoint(5, QPointF(0, 0));
    // Six calls give six signals, including the add for picture 7 and the move of point 5, which
    // change nothing.
    EXPECT_EQ(updated->count(), 6);
    EXPECT_EQ(pano->history.Count(), 0);
    // Single mask edits leave the history empty; this call turns them into one entry, without
    // asking for a pass.
    pano->MaskValidation();
    EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>Mask edition"});
    EXPECT_EQ(updated->count(), 7);
    EXPECT_EQ(requests->count(), 0);
}

TEST_F(RequestFixture, GroupNumbersStayCompactAndRanksFollowThem)
{
    build(5);
    auto groups = [this] {
        QVector<int> g;
        for (const Camera &c : pano->definition->cameras)
            g.append(c.optimizationGroup);
        return g;
    };
    // Writes the group numbers straight into the cameras, so the ranks are stale until a
    // controller slot recomputes them.
    auto set = [this](const QVector<int> &g) {
        for (int i = 0; i < g.size(); ++i)
            pano->definition->cameras[i].optimizationGroup = g[i];
    };
    struct Case
    {
        QVector<int> in, out;
    };
    // Distinct numbers are replaced by their position in ascending order: 0, 3, 5 become 0, 1, 2,
    // and -1, 2 become 0, 1.
    const Case cases[] = {{{0, 3, 3, 5, 0}, {0, 1, 1, 2, 0}},
                          {{2, 2, 2, 2, 2}, {0, 0, 0, 0, 0}},
                          {{-1, 2, 2, 2, 2}, {0, 1, 1, 1, 1}}}; // a negative group from a project
    for (const Case &c : cases) {
        set(c.in);
        pano->MinimizeNumberOfOptimizationGroups();
        EXPECT_EQ(groups(), c.out);
    }
    set({1, 0, 1, 1, 0});
    pano->UpdateRankInOptimizationGroup();
    QVector<int> ranks;
    for (const Camera &c : pano->definition->cameras)
        ranks.append(c.optimizationGroupIndex);
    // A rank counts the earlier pictures of the same group. Group 1 holds pictures 0, 2, 3, which
    // get 0, 1, 2; group 0 holds pictures 1 and 4, which get 0 and 1.
    EXPECT_EQ(ranks, (QVector<int>{0, 0, 1, 2, 1}));
    EXPECT_EQ(requests->count(), 0);

    set({0, 0, 0, 0, 0});
    // Index 9 is outside the five pictures and is skipped. Pictures 1 and 2 form group 1, and the
    // ranks of both groups are renewed in the same call.
    pano->createNewOptimizationGroup({1, 2, 9});
    EXPECT_EQ(groups(), (QVector<int>{0, 1, 1, 0, 0}));
    ranks.clear();
    for (const Camera &c : pano->definition->cameras)
        ranks.append(c.optimizationGroupIndex);
    EXPECT_EQ(ranks, (QVector<int>{0, 0, 1, 1, 2}));
    EXPECT_EQ(pano->definition->optimGroupLayers.size(), 2);
    EXPECT_EQ(pano->pendingHistoryName, "Optimization groups changed");
    EXPECT_EQ(requests->count(), 1);
    // Moving every picture into a new group empties the old ones, so compaction brings the new
    // number back to 0.
    pano->createNewOptimizationGroup({0, 1, 2, 3, 4});
    EXPECT_EQ(groups(), (QVector<int>{0, 0, 0, 0, 0}));
}

TEST_F(RequestFixture, RestitchRunsThreePassesOneAtATime)
{
    build(1);
    // build leaves requests unconnected, so the link is made here. Being direct, it runs
    // StartCalculation inside the emitting call.
    QObject::connect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation,
                     Qt::DirectConnection);
    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    pano->StitchAs();
    // Lower bounds only, since requests may also start the controller thread, whose passes add to
    // the three of the re-stitch.
    EXPECT_GE(stubCalls.load(), 3);
    EXPECT_GE(done.count(), 3);
    // The controller thread may still be adding entries, so it has to end before the history is
    // read.
    pano->wait();
    const QVector<QString> list = pano->GetHistoryList();
    ASSERT_GE(list.size(), 4);
    EXPECT_EQ(list[0], "Remove links");
    EXPECT_TRUE(list.contains("Local geometry analysis"));
    EXPECT_TRUE(list.contains("Optimize control points"));
    EXPECT_EQ(list.last(), ">>>Autofit on");
}

TEST_F(RequestFixture, RestitchWhileEditsArrive)
{
    build(3);
    QObject::connect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation,
                     Qt::DirectConnection);
    // Puts a pass under way before the first re-stitch, so the two compete from the start.
    pano->StartCalculation();
    std::atomic<bool> stop{false};
    // Widgets reading the panorama while the passes run.
    std::thread reader([&] {
        // The lock is taken and dropped on each turn, which lets the passes get hold of the
        // definition between reads.
        while (!stop) {
            PanoLocker lock(pano.get());
            (void)pano->definition->cameras.size();
        }
    });
    for (int i = 0; i < 3; ++i) {
        // Each rotation comes right before a re-stitch, so a pass it starts may overlap the loop
        // in this thread.
        pano->PanoramaRotate(1.0f, 0.0f, 0.0f);
        pano->StitchAs();
    }
    // The reader must be stopped and joined before the test returns: destroying a joinable
    // std::thread ends the program.
    stop = true;
    reader.join();
    pano->wait();
    EXPECT_EQ(pano->GetHistoryList().last(), ">>>Autofit on");
}

} // namespace
