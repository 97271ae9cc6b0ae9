// The controller's geometry, placement and colour slots: the definition
// change, the history name, the flags record handed to the renderer
// (read back as its pending record), and the requests and Updated() signals
// counted. Requests start no calculation here unless a test connects them.
#include "ControllerFixture.h"

#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VoxTest;

namespace {

// Drives the controller's slots directly and checks what each leaves behind: the changed
// definition, the pending history name, the flags record in the renderer, and how many
// NeedRenderingPreview and Updated signals went out. A test calls build() first, which makes the
// panorama and then attaches the two recorders, so signals sent during construction are not
// counted. The counts run on through a test unless a recorder is cleared. markFlags() plants a
// SkipAll record, so a later read tells whether a slot replaced it.
struct SlotFixture : PanoFixture
{
    std::unique_ptr<SignalRecorder> requests, updated;
    // The default project path makes the panorama count as loaded from a saved project, so a first
    // run records "Loaded". Both recorders are replaced here because they are bound to the
    // panorama that make() has just created.
    void build(int count = 3, const QString &projectFile = QStringLiteral("/nowhere/saved.pano"))
    {
        make(projectFile, 3, false, count);
        requests = std::make_unique<SignalRecorder>(pano.get(), &Pano::NeedRenderingPreview);
        updated = std::make_unique<SignalRecorder>(pano.get(), &Pano::Updated);
    }
    PreviewRenderFlags flags() const { return pano->renderer->PendingFlags(); }
    QString pending()
    {
        // The controller's thread may write the pending name during a run, so it is read under the
        // definition lock.
        PanoLocker lock(pano.get());
        return pano->pendingHistoryName;
    }
    // The renderer's record marked as handed over by no slot.
    void markFlags()
    {
        PreviewRenderFlags marker;
        marker.SkipAll = true;
        pano->renderer->SetFlags(marker);
    }
};

// Compares the 3 by 3 entries with an absolute tolerance of 1e-12, since an expected product of
// rotations may differ from the controller's in the last bits.
bool sameMatrix(const DenseMatrix &a, const DenseMatrix &b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a.Get(r, c) - b.Get(r, c)) > 1e-12)
                return false;
    return true;
}

// The record of a plain full request: pieces and blending on, the listed special steps off, and no
// picture list. Mouse moves, by contrast, fill pictureIndexes.
bool standard(const PreviewRenderFlags &f)
{
    return f.RenderPieces && f.Blend && !f.SkipAll && !f.AutoLevel && !f.AutoTheta && !f.Verticales && !f.ColorEq
        && !f.LevelsAuto && !f.RTP && f.pictureIndexes.isEmpty();
}

TEST_F(SlotFixture, RotationsNameTheDegreesAndTurnEveryCamera)
{
    build();
    QVector<DenseMatrix> before;
    for (const Camera &c : pano->definition->cameras)
        before.append(c.rotation);
    pano->PanoramaRotate(0.0f, 0.0f, -90.0f);
    EXPECT_EQ(pending(), "Rotate 0, 0, -90");
    // The slot takes degrees and the matrix helper radians, so -90 becomes -pi/2. The turn is
    // multiplied on the right of each camera's earlier rotation; the other order would give a
    // different matrix.
    const DenseMatrix roll = RotationFromYawPitchRoll(0, 0, -M_PI / 2);
    for (int i = 0; i < before.size(); ++i)
        EXPECT_TRUE(sameMatrix(pano->definition->cameras[i].rotation, before[i] * roll)) << i;
    EXPECT_EQ(requests->count(), 1);
    EXPECT_TRUE(standard(flags()));
    EXPECT_EQ(updated->count(), 0);

    pano->gpuPreview = 1; // the views redraw from the definition at once
    pano->CamerasRotate(12.345678f, 0.0f, 0.0f, {1});
    // The name keeps six significant digits: 12.345678 becomes 12.3457.
    EXPECT_EQ(pending(), "Rotate 12.3457, 0, 0");
    EXPECT_EQ(updated->count(), 1);
    EXPECT_TRUE(pano->definition->dirty);
    // Camera 0 still holds just the roll from the first call, so a list of {1} leaves the cameras
    // outside it alone.
    EXPECT_TRUE(sameMatrix(pano->definition->cameras[0].rotation, before[0] * roll));
    EXPECT_FALSE(sameMatrix(pano->definition->cameras[1].rotation, before[1] * roll));

    // With an empty list the 5 degrees must not reach the name; otherwise "Rotate 5, 0, 0" would
    // be pending.
    pano->CamerasRotate(5.0f, 0.0f, 0.0f, {});
    EXPECT_EQ(requests->count(), 2);
    EXPECT_EQ(pending(), "Rotate 12.3457, 0, 0");
}

TEST_F(SlotFixture, ProjectionChangesNameTheirStep)
{
    build();
    pano->SetProjection(4);
    EXPECT_EQ(pano->GetProjection(), 4);
    EXPECT_EQ(pending(), "Panini projection");
    EXPECT_EQ(requests->count(), 1);
    // Setting the projection already in use sends no second request.
    pano->SetProjection(4);
    EXPECT_EQ(requests->count(), 1);

    // Cleared so that an empty name afterwards proves projection 9 set none; "Panini projection"
    // would otherwise still be there.
    pano->pendingHistoryName.clear();
    pano->SetProjection(9); // names no step of its own
    EXPECT_EQ(pano->GetProjection(), 9);
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(requests->count(), 2);
    // Leaves "Center" pending, so the next check shows that a projection with a name of its own
    // replaces a pending one.
    pano->PanoramaCenter(400.0f, 200.0f);
    pano->SetProjection(0);
    EXPECT_EQ(pending(), "Spherical projection");
    pano->PanoramaCenter(400.0f, 200.0f);
    pano->SetProjection(9);
    EXPECT_EQ(pending(), "Center"); // recorded inside the pending step

    const QVector<double> parameters = pano->GetProjectionParameters();
    const int count = requests->count();
    // An index past the end changes no parameter, yet the request still goes out, hence count + 1
    // below.
    pano->SetProjectionParameter(parameters.size() + 3, 0.5);
    EXPECT_EQ(pano->GetProjectionParameters(), parameters);
    EXPECT_EQ(requests->count(), count + 1);
    EXPECT_TRUE(standard(flags()));
    // The validation records a history entry at once, without a calculation; ">>>" marks the
    // current entry. It brings the single Updated() of this whole test.
    pano->ProjectionSettingsValidation();
    EXPECT_EQ(pano->GetHistoryList().last(), ">>>Projection settings edition");
    EXPECT_EQ(updated->count(), 1);
}

TEST_F(SlotFixture, FitOffAndCropsOnAFullPanorama)
{
    build();
    pano->definition->fitMode() = 1;
    pano->PanoramaFitOff();
    EXPECT_EQ(pano->PanoramaFit(), 0);
    // One call to switch the fit off is expected to signal twice.
    EXPECT_EQ(updated->count(), 2);
    EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>Autofit off"});
    EXPECT_EQ(requests->count(), 0);

    // Switched on again so that the 0 read after the crop shows that cropping turns the fit off
    // too.
    pano->definition->fitMode() = 1;
    // Limits are clamped to 0..1: -0.2 becomes 0 and 1.3 becomes 1, while 0.1 and 0.9 lie inside
    // and are kept.
    pano->PanoramaCrop(-0.2, 1.3, 0.1, 0.9);
    EXPECT_EQ(pano->definition->x_nMin, 0.0);
    EXPECT_EQ(pano->definition->x_nMax, 1.0);
    EXPECT_EQ(pano->definition->y_nMin, 0.1);
    EXPECT_EQ(pano->definition->y_nMax, 0.9);
    EXPECT_EQ(pano->PanoramaFit(), 0);
    EXPECT_EQ(pending(), "Crop");
    EXPECT_EQ(requests->count(), 1);

    // Crops left empty change nothing, name nothing and request nothing.
    pano->pendingHistoryName.clear();
    // Four ways to leave nothing: reversed limits (0.6 to 0.4), a range wholly past the edge (1.2
    // to 1.5), a zero extent and a negative one. The double and float literals choose between the
    // two overloads.
    const std::function<void()> empty[] = {
        [&] { pano->PanoramaCrop(0.6, 0.4, 0.1, 0.9); },
        [&] { pano->PanoramaCrop(0.2, 0.8, 1.2, 1.5); },
        [&] { pano->PanoramaCrop(400.0f, 200.0f, 0.0f, 50.0f, 0.3f); },
        [&] { pano->PanoramaCrop(400.0f, 200.0f, 50.0f, -1.0f, 0.0f); },
    };
    const DenseMatrix rotation = pano->definition->cameras[0].rotation;
    for (const auto &crop : empty) {
        crop();
        EXPECT_EQ(pano->definition->y_nMin, 0.1);
        EXPECT_EQ(pano->definition->y_nMax, 0.9);
    }
    // The third crop also passes 0.3 as its last argument; an empty crop must not turn the cameras
    // either.
    EXPECT_TRUE(sameMatrix(pano->definition->cameras[0].rotation, rotation));
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(requests->count(), 1);

    double t0, t1, p0, p1;
    // The whole normalised range maps to the full sphere in radians, with the lower limit first:
    // -pi to pi across, and -pi/2 to pi/2 for the other angle.
    pano->XYnCropToThetaPhiCrop(0, 1, 0, 1, t0, t1, p0, p1);
    EXPECT_NEAR(t0, -M_PI, 1e-9);
    EXPECT_NEAR(t1, M_PI, 1e-9);
    EXPECT_NEAR(p0, -M_PI / 2, 1e-9);
    EXPECT_NEAR(p1, M_PI / 2, 1e-9);
    EXPECT_TRUE(pano->GetPictureIndexesAtCoordinates(0, 200).isEmpty());
}

TEST_F(SlotFixture, LevellingRequestsCarryTheirFlags)
{
    build();
    pano->PanoramaLeveling();
    EXPECT_EQ(pending(), "Automatic horizon");
    PreviewRenderFlags f = flags();
    EXPECT_TRUE(f.AutoLevel && f.RenderPieces && f.Blend && !f.Verticales);
    pano->PanoramaSetVertical({1, 2, 3, 4}, {5, 6, 7, 8});
    EXPECT_EQ(pending(), "Vertical lines");
    f = flags();
    // AutoLevel is off again although the request before had set it: a new request replaces the
    // renderer's record instead of adding to it.
    EXPECT_TRUE(f.Verticales && f.RenderPieces && !f.AutoLevel);
    EXPECT_EQ(f.vertVertexes, (QVector<float>{1, 2, 3, 4}));
    EXPECT_EQ(f.horiVertexes, (QVector<float>{5, 6, 7, 8}));
    EXPECT_EQ(requests->count(), 2);
}

TEST_F(SlotFixture, MouseMovesFollowThePreviewMode)
{
    // Six pictures, so that picture 3 lies between the moved 2 and 5 and can show that others stay
    // put.
    build(6);
    pano->pendingHistoryName.clear();
    // The order matters: with the GPU preview the layer centres must still be 0, and the processor
    // pass, which runs second, sets them.
    for (int gpu : {1, 0}) {
        pano->gpuPreview = gpu;
        markFlags();
        requests->clear();
        const QVector<DenseMatrix> before = {pano->definition->cameras[2].rotation,
                                             pano->definition->cameras[5].rotation,
                                             pano->definition->cameras[3].rotation};
        const float x3 = pano->layers[3].centreX;
        // The target is x = 150 in the first pass and 100 in the second. With the same target
        // twice, the second move would leave the rotations unchanged and the checks below would
        // fail.
        pano->SetMouseTranslation({2, 5}, 100.0f + 50.0f * gpu, 150.0f);
        EXPECT_FALSE(sameMatrix(pano->definition->cameras[2].rotation, before[0])) << gpu;
        EXPECT_FALSE(sameMatrix(pano->definition->cameras[5].rotation, before[1])) << gpu;
        EXPECT_TRUE(sameMatrix(pano->definition->cameras[3].rotation, before[2])) << gpu;
        EXPECT_EQ(pano->layers[3].centreX, x3);
        if (gpu) {
            EXPECT_EQ(requests->count(), 0);
            // The planted marker is still there, so the move wrote no flags at all.
            EXPECT_TRUE(flags().SkipAll);
            EXPECT_EQ(pano->layers[2].centreX, 0.0f);
        } else {
            EXPECT_EQ(requests->count(), 1);
            const PreviewRenderFlags f = flags();
            EXPECT_TRUE(f.RTP && f.RenderPieces && f.Blend && !f.ColorEq);
            EXPECT_EQ(f.pictureIndexes, (QVector<int>{2, 5}));
            // The first listed picture lands on the target within a pixel; the other one is just
            // checked to have moved.
            EXPECT_NEAR(pano->layers[2].centreX, 100.0f, 1.0f);
            EXPECT_NEAR(pano->layers[2].centreY, 150.0f, 1.0f);
            EXPECT_NE(pano->layers[5].centreX, 0.0f);
        }
        EXPECT_EQ(updated->count(), 0);
        // A move by itself names no step; SetImageLocationValidate() records the placement
        // afterwards.
        EXPECT_EQ(pending(), "");
    }
}

TEST_F(SlotFixture, ZoomChangesOnlyTheListedNonZeroFields)
{
    build();
    auto focals = [this] {
        QVector<double> f;
        for (const Camera &c : pano->definition->cameras)
            f.append(c.f);
        return f;
    };
    const QVector<double> start = focals();
    // Two indexes but one value: nothing is changed, though a request is still sent.
    pano->SetMouseZoom({1, 2}, {0.9});
    EXPECT_EQ(focals(), start);
    EXPECT_EQ(requests->count(), 1);
    // A value of 0.0 means no change, so picture 2 keeps its value but is still listed in the
    // request's pictureIndexes.
    pano->SetMouseZoom({1, 2}, {0.9, 0.0});
    const QVector<double> after = focals();
    EXPECT_NE(after[1], start[1]);
    EXPECT_EQ(after[0], start[0]);
    EXPECT_EQ(after[2], start[2]);
    EXPECT_EQ(flags().pictureIndexes, (QVector<int>{1, 2}));

    // Indexes outside the pictures change nothing.
    const DenseMatrix r0 = pano->definition->cameras[0].rotation;
    // The nearest indexes outside three pictures, whose valid range is 0 to 2. The request count
    // below stays at 2, so these calls ask for nothing.
    for (int bad : {-1, 3})
        pano->SetImageLocation(bad, 0.3, 0.1, 0.0, 1.0);
    EXPECT_TRUE(sameMatrix(pano->definition->cameras[0].rotation, r0));
    EXPECT_EQ(requests->count(), 2);
}

TEST_F(SlotFixture, APlacementIsOneStepAndItsRunKeepsThePlacedCameras)
{
    build();
    // A direct connection starts the calculation inside the emitting slot, so any request from the
    // moves below would set off a run.
    QObject::connect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation,
                     Qt::DirectConnection);
    calculate(); // "Loaded"
    // The definition asks for a full optimisation that would start over
    // from the pictures; the placement's run keeps the user's positions.
    pano->OptimizationSetValidator([](OptimizePanorama *o) { o->Run(); });
    {
        PanoLocker lock(pano.get());
        pano->definition->optimOptions.optFinal1 = true;
        pano->definition->optimOptions.resetPositions = true;
        pano->definition->optimOptions.indexes = {0, 1, 2};
    }
    pano->gpuPreview = 1; // moves request nothing
    pano->SetImageLocation(0, 0.2, 0.1, 0.05, 1.0);
    pano->SetMouseRotation({1}, 0.1f);
    pano->SetMouseTranslation({2}, 500.0f, 210.0f);
    EXPECT_EQ(requests->count(), 0);
    QVector<DenseMatrix> placed;
    for (const Camera &c : pano->definition->cameras)
        placed.append(c.rotation);
    // Both recorders are attached before the validation, because the run it starts could otherwise
    // finish before anyone listens.
    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    SignalRecorder early(pano.get(), &Pano::Updated);
    pano->SetImageLocationValidate();
    EXPECT_GE(early.count(), 1); // at once, before the run
    // keepPositions is set for the coming run alone; the last check finds it cleared once that run
    // has used the options up.
    EXPECT_TRUE(pano->optimizer->PendingOptions().keepPositions);
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    // The signal comes from a thread that may still be working; waiting for its end makes the
    // unlocked reads below sound.
    pano->wait();
    // Three separate moves end up as one history entry.
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", ">>>Set image location"}));
    for (int i = 0; i < placed.size(); ++i)
        EXPECT_TRUE(sameMatrix(pano->definition->cameras[i].rotation, placed[i])) << i;
    EXPECT_FALSE(pano->optimizer->PendingOptions().keepPositions);
}

TEST_F(SlotFixture, ColourRequestsRedoNoPieces)
{
    build();
    struct Case
    {
        const char *what;
        std::function<void(Pano &)> slot;
        bool colorEq, blend, levelsAuto;
        QString name; // pending afterwards ("" : none)
    };
    const Case cases[] = {
        {"mode 3", [](Pano &p) { p.ColorCorrectionSetMode(3); }, true, true, false, "GPU LDR color correction"},
        {"mode 0", [](Pano &p) { p.ColorCorrectionSetMode(0); }, false, true, false, "No color correction"},
        {"mode 7", [](Pano &p) { p.ColorCorrectionSetMode(7); }, true, true, false, ""},
        {"update", [](Pano &p) { p.ColorCorrectionUpdate(); }, true, true, false, "Color optimize"},
        {"anchors", [](Pano &p) { p.ColorCorrectionSetAllAnchorsType(1); }, true, true, false, "Change anchor type"},
        {"anchor", [](Pano &p) { p.ColorCorrectionSetAnchorType(9, 1); }, true, true, false, "Change Anchor Type"},
        {"scaler", [](Pano &p) { p.ColorCorrectionSetExpoScaler(1.5); }, false, true, false, ""},
        {"over", [](Pano &p) { p.ColorCorrectionSetShowOverExposed(true); }, false, true, false, ""},
        {"filter", [](Pano &p) { p.FilterUpdate(); }, false, false, false, ""},
        {"levels", [](Pano &p) { p.ColorLevelUpdate(); }, false, false, false, ""},
        {"auto", [](Pano &p) { p.ColorLevelAuto(2); }, false, true, true, ""},
    };
    for (const Case &c : cases) {
        pano->pendingHistoryName.clear();
        requests->clear();
        // This sends a request and can set a name itself, so the name, the count and the flags are
        // reset again before the slot under test runs.
        pano->ColorCorrectionSetMode(1, 0); // leaves a known per-layer switch
        pano->pendingHistoryName.clear();
        requests->clear();
        markFlags();
        c.slot(*pano);
        const PreviewRenderFlags f = flags();
        EXPECT_EQ(requests->count(), 1) << c.what;
        EXPECT_FALSE(f.RenderPieces || f.SkipAll || f.RTP) << c.what;
        EXPECT_EQ(f.ColorEq, c.colorEq) << c.what;
        EXPECT_EQ(f.Blend, c.blend) << c.what;
        EXPECT_EQ(f.LevelsAuto, c.levelsAuto) << c.what;
        EXPECT_EQ(pending(), c.name) << c.what;
    }
    // The preparation call at the top of the loop set mode 1 with layer switch 0, and the last
    // case does not touch them. The scaler still holds 1.5 from its own case.
    EXPECT_EQ(pano->ColorCorrectionGetLayerMode(), 0);
    EXPECT_EQ(pano->ColorCorrectionGetMode(), 1);
    EXPECT_FLOAT_EQ(pano->definition->colorDtScaler, 1.5f);
    pano->ColorLevelAuto(2);
    EXPECT_EQ(flags().levelsType, 2);
    EXPECT_EQ(flags().clipW, 0.0005f);
    EXPECT_EQ(flags().clipB, 0.0005f);
    // Just the first clip value is given, so clipB falls back to its default of 0.0005.
    pano->ColorLevelAuto(1, 0.01f);
    EXPECT_EQ(flags().clipW, 0.01f);
    EXPECT_EQ(flags().clipB, 0.0005f);
    EXPECT_EQ(updated->count(), 0);
}

TEST_F(SlotFixture, AnchorEditsWithoutAutomaticUpdateOnlyRefreshTheViews)
{
    build();
    // The second argument is the automatic update. It is 0 here, which is why the anchor edit
    // below sends no request, unlike the same edit in the test before.
    pano->ColorCorrectionFlags(1, 0);
    EXPECT_EQ(pano->definition->autoCCAutoLevel(), 1);
    EXPECT_EQ(pano->definition->autoCCUpdate(), 0);
    pano->ColorCorrectionFlags(0);
    pano->ColorCorrectionFlags();
    EXPECT_EQ(pano->definition->autoCCAutoLevel(), 0);
    EXPECT_EQ(pano->definition->autoCCUpdate(), 0);
    // The vector is spelled out to choose the overload taking a list; a bare {2} could also
    // initialise a plain int.
    pano->ColorCorrectionSetAnchorType(std::vector<int>{2}, 3);
    EXPECT_EQ(pano->ColorCorrectionGetAnchorType({2}), 3);
    EXPECT_EQ(requests->count(), 0);
    EXPECT_EQ(updated->count(), 1);
    EXPECT_TRUE(flags().ColorEq); // waits in the renderer for the next run
    EXPECT_EQ(pending(), "Change Anchor Type");
}

TEST_F(SlotFixture, PointPicksUseTheGpuBitmapScale)
{
    build();
    float r = 0, g = 0, b = 0;
    // Before the first preview there is nothing to pick from.
    pano->gpuPreview = 1;
    pano->SetDarkPointColor(10, 10);
    EXPECT_EQ(requests->count(), 0);
    EXPECT_FALSE(pano->GetColorAtPoint(10, 10, r, g, b));

    // A panorama 8000 wide over a bitmap 800 wide gives a scale of 0.1 for GPU picks.
    pano->definition->panoWidth = 8000;
    pano->previewBitmap.Create(800, 400, ZImage::RGBA, 32, true);
    // Each pixel stores its own column and row as its colour, so a picked colour tells which pixel
    // was read.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x) {
            auto *p = reinterpret_cast<float *>(pano->previewBitmap.PixelAddress(x, y));
            p[0] = float(x);
            p[1] = float(y);
            p[2] = 1.0f;
            p[3] = 1.0f;
        }
    pano->SetDarkPointColor(1234, 567);
    PreviewRenderFlags f = flags();
    EXPECT_TRUE(f.HistoDarkPoint && f.Blend && !f.HistoWhitePoint && !f.RenderPieces);
    EXPECT_EQ(f.pointX, 123);
    // The point is rounded: 1234 and 567 scale to 123.4 and 56.7, giving 123 and 57.
    // GetColorAtPoint() cuts the fraction off instead, so it reads row 56.
    EXPECT_EQ(f.pointY, 57);
    ASSERT_TRUE(pano->GetColorAtPoint(1234, 567, r, g, b));
    EXPECT_FLOAT_EQ(r, 123.0f);
    EXPECT_FLOAT_EQ(g, 56.0f);

    // Without the GPU preview the coordinates are bitmap pixels already and pass through unscaled.
    pano->gpuPreview = 0;
    pano->SetWhitePointColor(12, 34);
    f = flags();
    EXPECT_TRUE(f.HistoWhitePoint && !f.HistoDarkPoint);
    EXPECT_EQ(f.pointX, 12);
    EXPECT_EQ(f.pointY, 34);
    EXPECT_EQ(requests->count(), 2);
    // The first and last columns of the 800 pixel bitmap give no colour, although both lie inside
    // it.
    for (int x : {0, 799})
        EXPECT_FALSE(pano->GetColorAtPoint(x, 10, r, g, b)) << x;
}

TEST_F(SlotFixture, FiltersAndValidations)
{
    build();
    pano->definition->filters = 1;
    markFlags();
    pano->FilterSetEnable(2, true);
    // Filters are bits of one mask: 1 with 2 added gives 3, and removing 1 further down leaves 2.
    EXPECT_EQ(pano->definition->filters, 3u);
    EXPECT_TRUE(pano->IsFilterEnabled(3));
    EXPECT_FALSE(pano->IsFilterEnabled(4));
    EXPECT_EQ(requests->count(), 1);
    EXPECT_TRUE(flags().SkipAll); // the renderer's record is left as it was
    pano->FilterSetEnable(1, false);
    EXPECT_EQ(pano->definition->filters, 2u);

    // Each validation writes its entry and signals Updated() once, with no calculation in between,
    // so the running count rises by one per step.
    const std::pair<std::function<void()>, QString> validations[] = {
        {[&] { pano->FilterValidation(); }, "Filter"},
        {[&] { pano->ColorlevelValidation(); }, "Colour levels"},
        {[&] { pano->ExposureWeightsValidation(); }, "Exposure fusion"},
        {[&] { pano->BlendSettingsValidation(); }, "Blend settings"},
    };
    int expected = 0;
    for (const auto &v : validations) {
        v.first();
        ++expected;
        EXPECT_EQ(pano->GetHistoryList().last(), ">>>" + v.second);
        EXPECT_EQ(updated->count(), expected);
    }
    EXPECT_TRUE(pano->definition->dirty);
    pano->BlendSettingsUpdate();
    EXPECT_EQ(updated->count(), expected + 1);
    // Both requests came from the two FilterSetEnable() calls; the validations and
    // BlendSettingsUpdate() sent none.
    EXPECT_EQ(requests->count(), 2);
}

} // namespace
