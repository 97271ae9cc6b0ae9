// The controller's picture, link, layer and split slots: the definition and
// the controller's layer list kept in step, the index map sent to holders
// of picture indexes, the history names and the requests.
#include "ControllerFixture.h"

#include <gtest/gtest.h>

using namespace VoxTest;

namespace {

// Works on the definition's pictures and the controller's layers list together: the same index
// must mean the same picture in both, and a mark on each layer entry shows which ones survive an
// edit.
struct PicturesFixture : PanoFixture
{
    std::unique_ptr<SignalRecorder> requests, reindex, updated;
    // May be called several times in a test: controller and recorders are replaced together, so
    // the counts start again at zero.
    void build(int count)
    {
        make(QStringLiteral("/nowhere/saved.pano"), 3, false, count);
        pano->pendingHistoryName.clear();
        pano->definition->dirty = false;
        // Layer entries marked with their picture index.
        for (int i = 0; i < pano->layers.size(); ++i)
            pano->layers[i].centreX = float(i);
        requests = std::make_unique<SignalRecorder>(pano.get(), &Pano::NeedRenderingPreview);
        reindex = std::make_unique<SignalRecorder>(pano.get(), &Pano::DeleteReindexing);
        updated = std::make_unique<SignalRecorder>(pano.get(), &Pano::Updated);
    }
    // Returns the picture numbers from build time in the present order; after removing 1 and 3 of
    // five, the result is 0, 2, 4.
    QVector<float> layerMarks() const
    {
        QVector<float> marks;
        for (const LayerDef &l : pano->layers)
            marks.append(l.centreX);
        return marks;
    }
};

TEST_F(PicturesFixture, RemovalsSendTheIndexMapAndDropTheirLayerEntries)
{
    struct Case
    {
        int pictures;
        QList<int> remove;
        QVector<int> map;
        QVector<float> layersLeft;
    };
    // The map is indexed by old picture number and gives the new one, or -1 if removed. Removing 3
    // and 1 of five leaves 0 at 0, moves 2 to 1 and 4 to 2.
    const Case cases[] = {
        {5, {3, 1}, {0, -1, 1, -1, 2}, {0, 2, 4}},
        {3, {1, 1, 9}, {0, -1, 1}, {0, 2}},  // a repeated and an outside index
        {3, {-4, 0}, {-1, 0, 1}, {1, 2}},
    };
    for (const Case &c : cases) {
        build(c.pictures);
        pano->LinkRemovePictures(c.remove);
        ASSERT_EQ(reindex->count(), 1);
        EXPECT_EQ(reindex->at(0).at(0).value<QVector<int>>(), c.map);
        EXPECT_EQ(layerMarks(), c.layersLeft);
        EXPECT_EQ(pano->definition->images.size(), c.layersLeft.size());
        EXPECT_EQ(pano->pendingHistoryName, "Remove images");
        EXPECT_TRUE(pano->definition->dirty);
        EXPECT_TRUE(pano->definition->colorConstraintsDirty);
        EXPECT_EQ(requests->count(), 1);
        // The slot itself asks for the pieces to be rendered again; no pass has run, so the flags
        // are still pending.
        EXPECT_TRUE(pano->renderer->PendingFlags().RenderPieces);
    }
    build(3);
    // An empty removal is a complete no-op: no map, no request and no history name.
    pano->LinkRemovePictures({});
    EXPECT_EQ(reindex->count() + requests->count(), 0);
    EXPECT_EQ(pano->pendingHistoryName, "");
    pano->LinkRemoveOrphanPictures(); // no links: every picture goes
    ASSERT_EQ(reindex->count(), 1);
    EXPECT_EQ(reindex->at(0).at(0).value<QVector<int>>(), (QVector<int>{-1, -1, -1}));
    EXPECT_TRUE(pano->layers.isEmpty());
}

TEST_F(PicturesFixture, AddingPicturesKeepsLayersIndexable)
{
    build(3);
    // Two layers exist, so the layer number 7 used below is out of range.
    pano->definition->layers.resize(2);
    // The shared pointer keeps the picture alive in the test while the slot is given the raw
    // pointer.
    QSharedPointer<ImageDef> fresh = makeImageDef({QStringLiteral("/pictures/new.jpg"), 200, 150});
    // A picture already held is not added twice, yet the call still names a step, marks the
    // panorama dirty and sends a request.
    pano->LinkAddPicture({pano->definition->images[1].data()}); // already held
    EXPECT_EQ(pano->definition->images.size(), 3);
    EXPECT_EQ(pano->pendingHistoryName, "Add images");
    EXPECT_TRUE(pano->definition->dirty);
    EXPECT_EQ(requests->count(), 1);

    pano->LinkAddPicture({fresh.data()}, 7); // no layer 7: layer 0
    ASSERT_EQ(pano->definition->images.size(), 4);
    EXPECT_EQ(pano->definition->images[3].data(), fresh.data());
    // The controller's list grows with the definition's images; otherwise index 3 would have no
    // layer entry.
    EXPECT_EQ(pano->layers.size(), 4);
    // The new entry carries a bitmap object that is empty, not a null pointer.
    ASSERT_TRUE(pano->layers[3].bitmap);
    EXPECT_TRUE(pano->layers[3].bitmap->IsEmpty());
    bool inLayer0 = false;
    for (const BlendedLayerImage &e : pano->definition->layers[0].images)
        inLayer0 = inLayer0 || e.index == 3;
    EXPECT_TRUE(inLayer0);
    EXPECT_EQ(updated->count(), 0);
    // The two adds before this emitted no Updated; with gpuPreview set, even an empty add emits
    // one.
    pano->gpuPreview = 1;
    pano->LinkAddPicture({});
    EXPECT_EQ(updated->count(), 1);
}

TEST_F(PicturesFixture, LayerSlotsNameTheirStepAndRequestWithTheHeldRecord)
{
    build(3);
    // SkipAll serves as a tell-tale: finding it still set after the slots ran shows that they sent
    // the flags already held and did not build new ones.
    PreviewRenderFlags marker;
    marker.SkipAll = true;
    pano->renderer->SetFlags(marker);
    // The argument 6 sends a request but names no step, whereas 3 below does both.
    pano->RegroupLayersBy(6);
    EXPECT_EQ(requests->count(), 1);
    EXPECT_EQ(pano->pendingHistoryName, "");
    pano->RegroupLayersBy(3);
    EXPECT_EQ(pano->pendingHistoryName, "Layers");
    EXPECT_TRUE(pano->renderer->PendingFlags().SkipAll);

    pano->pendingHistoryName.clear();
    // The count stays at the two requests from the regrouping calls, so an unchanged visibility
    // sends nothing.
    pano->SetImagesVisible({1}, true); // already visible: nothing
    EXPECT_EQ(pano->pendingHistoryName, "");
    EXPECT_EQ(requests->count(), 2);
    // Index 8 is outside the three pictures and is ignored, while picture 1 is still hidden.
    pano->SetImagesVisible({1, 8}, false);
    EXPECT_FALSE(pano->IsImageVisible(1));
    EXPECT_TRUE(pano->IsImageVisible(0));
    EXPECT_EQ(pano->pendingHistoryName, "Set image visibility");
    EXPECT_EQ(requests->count(), 3);

    QVector<BlendedLayerDef> two(2);
    // With no pictures to remove, the step is named for the layers alone and no index map is sent.
    pano->LinkRemovePicturesLayers({}, two); // only the layers
    EXPECT_EQ(pano->definition->layers.size(), 2);
    EXPECT_EQ(pano->pendingHistoryName, "Layers");
    EXPECT_EQ(reindex->count(), 0);
    pano->LinkRemovePicturesLayers({0}, QVector<BlendedLayerDef>(1));
    EXPECT_EQ(pano->pendingHistoryName, "Remove images and layers");
    EXPECT_EQ(reindex->count(), 1);
    EXPECT_EQ(pano->definition->images.size(), 2);
}

TEST_F(PicturesFixture, SplittingIntoANewPanorama)
{
    build(3);
    // A non-null value that is never dereferenced: only the slot writing to the output can turn it
    // into null.
    PanoDef *extracted = reinterpret_cast<PanoDef *>(1);
    pano->CopyToNewPanorama({}, extracted);
    EXPECT_EQ(extracted, nullptr);
    pano->MoveToNewPanorama({}, extracted);
    EXPECT_EQ(extracted, nullptr);
    EXPECT_EQ(requests->count() + reindex->count() + updated->count(), 0);

    pano->CopyToNewPanorama({2}, extracted);
    // The caller owns the extracted panorama, so the test takes it into a unique_ptr.
    std::unique_ptr<PanoDef> copy(extracted);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->images.size(), 1);
    EXPECT_EQ(pano->definition->images.size(), 3);
    // A copy leaves the source pictures as they were, so it is recorded at once and needs no pass;
    // the move below leaves a pending name instead.
    EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>Copy images to new panorama"});
    EXPECT_TRUE(pano->definition->dirty);
    EXPECT_EQ(updated->count(), 1);
    EXPECT_EQ(requests->count(), 0);

    // Hides the one picture that will stay behind, before its number changes.
    pano->SetImagesVisible({2}, false);
    pano->MoveToNewPanorama({0, 1}, extracted);
    std::unique_ptr<PanoDef> moved(extracted);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->images.size(), 2);
    ASSERT_EQ(reindex->count(), 1);
    // Pictures 0 and 1 leave and 2 becomes 0. The mark 2 checked below confirms that the remaining
    // layer entry is its own.
    EXPECT_EQ(reindex->at(0).at(0).value<QVector<int>>(), (QVector<int>{-1, -1, 0}));
    EXPECT_EQ(pano->definition->images.size(), 1);
    EXPECT_TRUE(pano->IsImageVisible(0));
    EXPECT_EQ(layerMarks(), QVector<float>{2});
    EXPECT_EQ(pano->pendingHistoryName, "Move images to new panorama");
}

TEST_F(PicturesFixture, MergingReadsTheOtherPanoramaUnderItsLock)
{
    build(2);
    // The prefix q keeps these picture files apart from the p files that build wrote into the same
    // directory.
    Pano other(makeDefinition(dir, QString(), 2, QStringLiteral("q")), 4);
    other.OptimizationSetValidator(&stubValidator);
    // Attached before the start, so the end of the pass cannot be missed however early it comes.
    SignalRecorder done(&other, &Pano::PreviewRenderDone);
    other.StartCalculation(); // copies back into its definition meanwhile
    pano->MergePanoramas({other.definition});
    EXPECT_EQ(pano->definition->images.size(), 4);
    EXPECT_EQ(pano->layers.size(), 4);
    EXPECT_EQ(pano->pendingHistoryName, "Merge panorama");
    EXPECT_EQ(requests->count(), 1);
    EXPECT_TRUE(VoxTest::waitForEmissions(done));
    // The other controller is a local of this test, so its thread is brought to an end before it
    // goes out of scope.
    other.wait();
}

TEST_F(PicturesFixture, ControlPointsOfAPair)
{
    build(3);
    CMatch2D pts(2);
    SignalRecorder points(pano.get(), &Pano::UpdatedCtrlPoints);
    pano->LinkSetControlPoints(0, 2, pts);
    EXPECT_EQ(points.count(), 1);
    EXPECT_EQ(requests->count(), 0);
    CMatch2D back;
    // The points were set for 0, 2 and are read back for 2, 0, so the order of the pair does not
    // matter for finding them.
    pano->LinkGetControlPoints(2, 0, back);
    EXPECT_EQ(back.Count(), 2);
    // Starts with one point, so a call that cleared or replaced the output for a pair without
    // points would show.
    CMatch2D untouched(1);
    pano->LinkGetControlPoints(0, 1, untouched); // no points: left as passed
    EXPECT_EQ(untouched.Count(), 1);

    int count = 0;
    double rms = -7, similarity = -7;
    std::vector<double> perPoint;
    pano->Link(2, 0, count, rms, similarity, perPoint);
    EXPECT_EQ(count, 2);
    const size_t n = perPoint.size();
    EXPECT_GE(n, 2u);
    pano->LinkRemovePictures({0}); // the copy is the caller's
    EXPECT_EQ(perPoint.size(), n);
}

} // namespace
