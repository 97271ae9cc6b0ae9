// The editor's side panels on a real controller: live edits reach the
// definition, Apply makes one named history step, Cancel goes back to the
// history's current entry (also after an undo), and the dirty test compares
// values.
#include "EditorFixture.h"

#include "Vistamer2/editor/UIQuickPreviewSettings.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QToolButton>

namespace {

// Fixture for the blend and fusion panel. The panel works on the fixture's own panorama, which has
// been calculated first, so the history already holds an entry for Cancel to go back to.
struct QuickPreviewPanel : VoxTest::EditorTest
{
    void SetUp() override
    {
        EditorTest::SetUp();
        make(QString(), 3, true);
        calculate();
        panel = std::make_unique<UIQuickPreviewSettings>();
        panel->SetPano(pano.get());
    }
    void TearDown() override
    {
        // The panel was given a bare pointer to the panorama, so it goes before the base class
        // takes the panorama down.
        panel.reset();
        EditorTest::TearDown();
    }
    // Reads the value straight from the definition, so the tests see what the panel really sent
    // and not what its widgets show. The value is copied for the return before the lock is
    // released.
    int blendAlgo()
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        return def->render_blendAlgo;
    }
    // The history's texts in order, oldest first. The current entry carries a ">>>" prefix, which
    // the tests compare along with its name.
    QStringList entries()
    {
        QStringList out;
        for (const QString &e : pano->GetHistoryList())
            out << e;
        return out;
    }
    // The wait comes first: what the pass has posted to this thread by its end is then delivered
    // by processEvents(), so the panel and the history are up to date when the test reads them.
    void settle()
    {
        pano->wait();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<UIQuickPreviewSettings> panel;
};

} // namespace

TEST_F(QuickPreviewPanel, ApplyMakesOneNamedStepPerMode)
{
    EXPECT_EQ(panel->objectName(), "UIQuickPreviewSettingsClass");
    EXPECT_FALSE(panel->toolAction()->isChecked());
    EXPECT_TRUE(panel->toolAction()->isCheckable());
    ASSERT_TRUE(panel->findChild<QToolButton *>("toolButtonApply"));
    ASSERT_TRUE(panel->findChild<QToolButton *>("toolButtonCancel"));
    struct Case
    {
        bool fusion;
        const char *action;
        const char *entry;
    };
    // Both modes run on the same panel, one after the other, so the second case also shows that
    // switching the mode changes the action's text, the visible groups and the name of the step.
    for (const Case &c : {Case{false, "Blend", "Blend settings"}, Case{true, "Fusion", "Exposure fusion"}}) {
        panel->setFusionMode(c.fusion);
        EXPECT_EQ(panel->toolAction()->text(), c.action);
        EXPECT_EQ(panel->groupBoxExposureWeights->isHidden(), !c.fusion);
        // Takes the present values as the reference isDirty() compares with. It is repeated for
        // each mode, so an edit of the case before does not count.
        panel->storeCurrentValues();
        EXPECT_FALSE(panel->isDirty());
        const int before = entries().size();
        // A live edit reaches the definition at once.
        QComboBox *mode = panel->groupBoxBlendSettings->comboBoxBlendMode;
        // Picks an index that differs from the present one: 1 becomes 2, anything else becomes 1.
        // Setting the index already there would emit no change, and nothing would reach the
        // definition.
        mode->setCurrentIndex(mode->currentIndex() == 1 ? 2 : 1);
        EXPECT_EQ(blendAlgo(), mode->currentIndex());
        EXPECT_TRUE(panel->isDirty());
        panel->findChild<QToolButton *>("toolButtonApply")->click();
        settle();
        const QStringList now = entries();
        ASSERT_EQ(now.size(), before + 1);
        // The new step is both the last entry and the current one, hence the marker in front of
        // its name.
        EXPECT_EQ(now.last(), QStringLiteral(">>>") + c.entry);
        EXPECT_FALSE(panel->isDirty());
    }
    // Apply without a change still records a step; type 2 does nothing.
    const int before = entries().size();
    // Type 0 takes the path of the Apply button. The panel is clean here, since the loop ended on
    // an Apply, yet the history grows by one.
    panel->dirtyValidation(0);
    settle();
    EXPECT_EQ(entries().size(), before + 1);
    panel->dirtyValidation(2);
    settle();
    EXPECT_EQ(entries().size(), before + 1);
    panel->resize(420, 600);
    panel->show();
    ZuiTest::screenshot(panel.get(), QStringLiteral("editor_quick_preview_fusion"));
}

TEST_F(QuickPreviewPanel, ValueChangedBackIsNotDirty)
{
    panel->setFusionMode(true);
    panel->groupBoxExposureWeights->checkBoxUseExposureWeights->setChecked(true); // fusion on
    // Stored only after fusion is switched on, so that the tick itself is not a difference and the
    // slider alone decides whether the panel is dirty.
    panel->storeCurrentValues();
    QSlider *dark = panel->groupBoxExposureWeights->horizontalSliderDark;
    const int kept = dark->value();
    // Moves to a value sure to differ: 10 becomes 20, anything else becomes 10. Going back to the
    // kept value must then clear the dirty state, which a plain "was touched" flag would not do.
    dark->setValue(kept == 10 ? 20 : 10);
    EXPECT_TRUE(panel->isDirty());
    dark->setValue(kept);
    EXPECT_FALSE(panel->isDirty());
}

TEST_F(QuickPreviewPanel, CancelAfterAnUndoKeepsTheCurrentEntry)
{
    panel->setFusionMode(false);
    QComboBox *mode = panel->groupBoxBlendSettings->comboBoxBlendMode;
    // Two applied steps: blending 1, then 2.
    for (int value : {1, 2}) {
        // Each round ends in a recorded step even if the box already stands at the value, because
        // Apply records without a change too. The two last entries are therefore blending 1 and
        // blending 2.
        panel->storeCurrentValues();
        mode->setCurrentIndex(value);
        panel->findChild<QToolButton *>("toolButtonApply")->click();
        settle();
    }
    // Entries are numbered from 0, so the last one is count - 1 and the one before it count - 2.
    // With three entries, the undo below goes to number 1, which holds blending 1.
    const int count = entries().size();
    // Back one step (blending 1), a live edit, then Cancel.
    pano->HistoryUndo(count - 2);
    settle();
    ASSERT_EQ(blendAlgo(), 1);
    panel->storeCurrentValues();
    // Three values are now in play: 0 from the live edit, 1 in the current entry, 2 in the undone
    // one. Whichever comes back after Cancel tells which state it took.
    mode->setCurrentIndex(0);
    ASSERT_EQ(blendAlgo(), 0);
    panel->findChild<QToolButton *>("toolButtonCancel")->click();
    settle();
    EXPECT_EQ(blendAlgo(), 1); // the state the edit started from, not the undone step
    EXPECT_EQ(entries().size(), count);
    EXPECT_EQ(pano->history.current, count - 2);
    EXPECT_EQ(mode->currentIndex(), 1); // the panel follows the panorama
    // Cancel with nothing changed does nothing.
    panel->dirtyValidation(1);
    // Type 1 is the path of the Cancel button; with the panel clean again it must leave blending 1
    // alone.
    settle();
    EXPECT_EQ(blendAlgo(), 1);
}

#include "Vistamer2/editor/UIProjectionSettings.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>

#include <cmath>
#include <tuple>

namespace {

// Fixture for the projection panel. The panel is not made in SetUp(): each test calls bind() with
// the projection it needs, and may call it again for another one.
struct ProjectionPanel : VoxTest::EditorTest
{
    void SetUp() override
    {
        EditorTest::SetUp();
        make(QString(), 3, false);
    }
    // Sets the projection first and its parameters after, because the parameters belong to the
    // projection in force; an empty list keeps those SetProjection() leaves. The panel is made new
    // each time and the earlier one destroyed, so widget pointers and signal spies must be taken
    // after the call.
    void bind(int projection, const QVector<double> &parameters = {})
    {
        pano->SetProjection(projection);
        if (!parameters.isEmpty())
            pano->SetProjectionParameters(parameters);
        pano->wait();
        panel = std::make_unique<UIProjectionSettings>(nullptr);
        panel->SetPano(pano.get());
    }
    // Reads the panorama, not the panel. An index past the end of the list gives 0.0 instead of
    // failing.
    double parameter(int i) { return pano->GetProjectionParameters().value(i); }
    std::unique_ptr<UIProjectionSettings> panel;
};

} // namespace

TEST_F(ProjectionPanel, PanniniDefaultsShowTheirFrameAndRefreshSendsNothing)
{
    bind(4);
    EXPECT_EQ(panel->objectName(), "UIProjectionSettingsClass");
    ASSERT_EQ(pano->GetProjectionParameters().size(), 4);
    EXPECT_TRUE(panel->toolButtonProjectionPanini->isChecked());
    // isHidden() is used because the panel has not been shown yet: isVisible() would be false for
    // every child, whatever the panel decided about it.
    EXPECT_FALSE(panel->groupBoxParameters->isHidden());
    EXPECT_FALSE(panel->framePanini->isHidden());
    for (QFrame *f : {panel->framePlanar, panel->frameStereo, panel->frameFisheye, panel->frameTwist})
        EXPECT_TRUE(f->isHidden()) << f->objectName().toStdString();
    EXPECT_EQ(panel->doubleSpinBoxDist->text(), "1.00");
    EXPECT_EQ(panel->doubleSpinBoxTop->text(), "0.00");
    EXPECT_EQ(panel->doubleSpinBoxBottom->text(), "0.00");
    EXPECT_EQ(panel->doubleSpinBoxHFOV->text(), "130");
    // All four defaults sit at the middle of their sliders although the spin boxes read 1.00,
    // 0.00, 0.00 and 130, so each slider has a scale of its own around its default.
    for (QSlider *s : {panel->horizontalSliderDist, panel->horizontalSliderTop, panel->horizontalSliderBottom,
                       panel->horizontalSliderHFOV})
        EXPECT_EQ(s->value(), 50) << s->objectName().toStdString();
    EXPECT_FALSE(panel->isDirty());

    // A distance the spin box rounds: shown rounded, kept exact, not dirty.
    QSignalSpy cleared(panel.get(), &UIProjectionSettings::clearQuickPreview);
    // The value is set past the panel, which is then refreshed by hand. It has three decimals on
    // purpose, as the spin box shows two.
    pano->SetProjectionParameter(0, 0.123);
    panel->OnPanoUpdated();
    panel->toolButtonApply->click();
    EXPECT_EQ(panel->doubleSpinBoxDist->text(), "0.12");
    // Were the refresh or Apply to send the spin box's value back, the parameter would now be 0.12
    // and the user's exact value lost.
    EXPECT_DOUBLE_EQ(parameter(0), 0.123);
    EXPECT_FALSE(panel->isDirty());
    EXPECT_EQ(cleared.count(), 0);
    // The button of the projection in force changes nothing.
    panel->toolButtonProjectionPanini->click();
    EXPECT_EQ(cleared.count(), 0);
    panel->resize(300, 720);
    panel->show();
    ZuiTest::screenshot(panel.get(), QStringLiteral("editor_projection_pannini"));
}

TEST_F(ProjectionPanel, WidgetsSendTheirExactValues)
{
    bind(9);
    EXPECT_FALSE(panel->frameFisheye->isHidden());
    panel->horizontalSliderFisheye->setValue(100);
    // Compared exactly, to tell the two widgets apart: the slider's 100 arrives as 100/180 rounded
    // to single precision, 0.55555558, while the spin box below sends the same quotient in double
    // precision, 0.5555555555555556.
    EXPECT_EQ(parameter(0), 0.5555555820465088);
    EXPECT_TRUE(panel->isDirty());
    EXPECT_EQ(panel->doubleSpinBoxFisheye->value(), 100.0); // followed the slider, silently
    // The spin box already shows 100 after following the slider, and setting an equal value emits
    // nothing. The detour over 90 makes the second call a real change.
    panel->doubleSpinBoxFisheye->setValue(90);
    panel->doubleSpinBoxFisheye->setValue(100);
    EXPECT_EQ(parameter(0), 0.5555555555555556);
    EXPECT_EQ(panel->horizontalSliderFisheye->value(), 100);

    bind(8, {0.5, 0.2});
    // The box shows a number as a yes or no: 0.5 reads as not kept, 0.4 further down as kept. When
    // clicked it sends only the ends, 0.0 for kept and 1.0 for not kept.
    EXPECT_FALSE(panel->checkBoxKeepHorizon->isChecked());
    panel->checkBoxKeepHorizon->setChecked(true);
    EXPECT_EQ(parameter(0), 0.0);
    panel->checkBoxKeepHorizon->setChecked(false);
    EXPECT_EQ(parameter(0), 1.0);
    pano->SetProjectionParameter(0, 0.4);
    panel->OnPanoUpdated();
    EXPECT_TRUE(panel->checkBoxKeepHorizon->isChecked());

    // Typing the planar squeeze announces nothing; its slider does.
    bind(2);
    QSignalSpy cleared(panel.get(), &UIProjectionSettings::clearQuickPreview);
    panel->doubleSpinBoxPlanarSqueeze->setValue(0.3);
    EXPECT_EQ(parameter(0), 0.3);
    EXPECT_EQ(cleared.count(), 0);
    panel->horizontalSliderPlanarSqueeze->setValue(10);
    // The typed value left the count at 0, so this single signal comes from the slider, and the
    // spin box that goes with it adds none.
    EXPECT_EQ(cleared.count(), 1);

    // No parameters: the group hidden, validation does nothing.
    bind(1);
    EXPECT_TRUE(panel->groupBoxParameters->isHidden());
    EXPECT_FALSE(panel->isDirty());
}

TEST_F(ProjectionPanel, ApplyRecordsOneStepAndCancelPutsTheReferenceBack)
{
    bind(4);
    const QVector<double> reference = pano->GetProjectionParameters();
    panel->horizontalSliderDist->setValue(25);
    // The slider's scale is not a straight line through zero: its middle, 50, stands for 1.00, but
    // 25 gives 0.51 and not 0.50. The spin box and the panorama must agree on that value.
    EXPECT_EQ(panel->doubleSpinBoxDist->text(), "0.51");
    EXPECT_DOUBLE_EQ(parameter(0), 0.51);
    // Type 2 neither applies nor cancels: the edit stays in place and the panel stays dirty.
    panel->dirtyValidation(2);
    EXPECT_TRUE(panel->isDirty());
    panel->toolButtonCancel->click();
    // Compared exactly with the copy taken before the edit, so Cancel has to put back stored
    // numbers; values worked out again from slider positions could differ in the last digits.
    EXPECT_EQ(pano->GetProjectionParameters(), reference);
    EXPECT_FALSE(panel->isDirty());

    const int before = pano->GetHistoryList().size();
    panel->doubleSpinBoxTop->setValue(0.25);
    panel->toolButtonApply->click();
    pano->wait();
    const QVector<QString> list = pano->GetHistoryList();
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.last(), ">>>Projection settings edition");
    EXPECT_FALSE(panel->isDirty());
    panel->toolButtonCancel->click(); // right after Apply: nothing
    // Apply makes the applied values the new reference, so a Cancel that follows finds no
    // difference and the top value stays 0.25.
    EXPECT_DOUBLE_EQ(parameter(1), 0.25);
}

// An automatic crop follows the projection in one history step; a crop
// drawn by hand is kept and the panel says when it reaches past the pictures.
TEST_F(ProjectionPanel, ACropThatNoLongerFitsTheNewProjectionIsRemadeOrNamed)
{
    bind(2);
    // The crop's four edges and, as element 4, the flag that marks it as automatic, copied
    // together under one lock so that two states can be compared with a single ==.
    const auto crop = [this] {
        PanoLocker lock(pano.get());
        const PanoDef &d = *pano->definition;
        return std::make_tuple(d.x_nMin, d.x_nMax, d.y_nMin, d.y_nMax, d.cropFromAutoCrop);
    };
    {
        // The block ends the lock before crop() below takes one of its own.
        PanoLocker lock(pano.get());
        pano->definition->AutoCropToPictures();
    }
    const auto planar = crop();
    // The first half of the test depends on this flag: it is what lets a change of projection
    // remake the crop.
    ASSERT_TRUE(std::get<4>(planar));
    QLabel *note = panel->findChild<QLabel *>(QStringLiteral("labelCropOutside"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isHidden());

    calculate(); // the history's first entry
    const int before = pano->GetHistoryList().size();
    panel->toolButtonProjectionCylinder->click();
    calculate(); // the step is recorded when its preview is done
    EXPECT_EQ(pano->GetProjection(), 1);
    EXPECT_TRUE(std::get<4>(crop()));
    // The flag is true in both tuples, so a difference here means that the edges themselves have
    // moved.
    EXPECT_NE(crop(), planar);
    EXPECT_FALSE(pano->CropReachesOutside());
    EXPECT_TRUE(note->isHidden());
    const QVector<QString> list = pano->GetHistoryList();
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.last(), ">>>Cylindrical projection");
    // One undo gives back both the projection and its crop.
    pano->HistoryUndo();
    EXPECT_EQ(pano->GetProjection(), 2);
    EXPECT_EQ(crop(), planar);

    // The whole plane, set by hand, then a projection whose plane the
    // pictures fill only in part: kept, and named.
    pano->PanoramaCrop(0.0, 1.0, 0.0, 1.0);
    pano->wait();
    // The undo and the crop by hand were made on the panorama directly; the panel is brought up to
    // date before its next button is clicked.
    panel->OnPanoUpdated();
    panel->toolButtonProjectionSpherical->click();
    EXPECT_EQ(pano->GetProjection(), 0);
    // A crop set through PanoramaCrop() loses the automatic flag. That is why the change of
    // projection leaves its edges at 0 to 1, and why the note has something to say.
    EXPECT_FALSE(std::get<4>(crop()));
    EXPECT_EQ(crop(), std::make_tuple(0.0, 1.0, 0.0, 1.0, false));
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), QStringLiteral("The crop now reaches outside the panorama, so the output will have "
                                           "transparent parts. Use Auto crop, or draw the crop again, to remove "
                                           "them."));
    panel->resize(300, 720);
    panel->show();
    ZuiTest::screenshot(panel.get(), QStringLiteral("editor_projection_crop_outside"));
    // A crop inside the pictures again: the note goes.
    {
        PanoLocker lock(pano.get());
        pano->definition->AutoCropToPictures();
    }
    // Writing to the definition under the lock tells no one, so the panel is asked to look again;
    // only then can the note disappear.
    panel->OnPanoUpdated();
    EXPECT_TRUE(note->isHidden());
}

// The crop a panorama starts with was drawn by nobody: a projection whose
// plane the pictures fill only in part leaves transparent parts in it, and
// the panel keeps quiet about them (the user has no crop of theirs to mend).
TEST_F(ProjectionPanel, TheCropAPanoramaStartsWithIsNeverNamed)
{
    // Each case starts from projection 0 and names the button to click with the projection number
    // it must lead to.
    const struct
    {
        const char *button;
        int projection;
    } cases[] = {{"toolButtonProjectionStereographic", 8}, {"toolButtonProjectionCylinder", 1}};
    for (const auto &c : cases) {
        // The old panel goes before make() replaces the panorama it points to.
        panel.reset();
        make(QString(), 3, false);
        bind(0);
        QLabel *note = panel->findChild<QLabel *>(QStringLiteral("labelCropOutside"));
        ASSERT_NE(note, nullptr);
        auto *button = panel->findChild<QToolButton *>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        button->click();
        pano->wait();
        panel->OnPanoUpdated();
        EXPECT_EQ(pano->GetProjection(), c.projection) << c.button;
        // The condition that gives the next check its meaning: the crop really does reach outside,
        // as in the test before, and the note stays hidden only because nobody drew this crop.
        EXPECT_TRUE(pano->CropReachesOutside()) << c.button << ": the case shows nothing";
        EXPECT_TRUE(note->isHidden()) << c.button;
        panel->resize(300, 720);
        panel->show();
        ZuiTest::screenshot(panel.get(), QStringLiteral("editor_projection_start_crop_") + QLatin1String(c.button));
    }
}

#include "Vistamer2/editor/UILevel.h"
#include "common/PictureContrast.h"
#include "Vistamer2/editor/UILevelSettings.h"
#include "Vistamer2/views/WSlider.h"

#include <QLabel>
#include <QRadioButton>

TEST(LevelScales, LogarithmicHandlesGammaPositionsAndBarHeights)
{
    EXPECT_DOUBLE_EQ(UILevel::LevelOfPosition(0.37, 0, 0.001, 100), 0.37);
    EXPECT_NEAR(UILevel::LevelOfPosition(0.5, 1, 0.001, 100), 0.00315, 5e-6);
    EXPECT_NEAR(UILevel::PositionOfLevel(0.5, 1, 0.001, 100), 0.9398, 5e-5);
    struct GammaCase
    {
        double gamma;
        int position;
    };
    // The gamma slider is logarithmic, with 0.1 near position 0, 1 at 500 and 10 near 1000.
    // Positions are cut, not rounded: 0.5 gives 349.48 and so 349, and 10 falls just short of 1000
    // and so gives 999.
    for (const GammaCase &c : {GammaCase{1, 500}, GammaCase{0.5, 349}, GammaCase{10, 999}})
        EXPECT_EQ(UILevel::GammaPosition(c.gamma), c.position) << c.gamma;
    EXPECT_NEAR(UILevel::GammaOfPosition(1000), 10.0000256, 1e-5);
    EXPECT_NEAR(UILevel::GammaOfPosition(0), 0.0999997, 1e-6);

    int32_t counts[257] = {};
    // The tallest inner bin is drawn 128 high in a picture of 135, and the others in proportion:
    // 100 gives 128, 50 gives 64. Had the 1000 in bin 0 set the scale, bin 10 would be only about
    // 13 high.
    counts[10] = 100;
    counts[11] = 50;
    counts[0] = 1000; // the end bins do not set the scale
    const QVector<int> bars = UILevel::BarHeights(counts, 257, 135);
    ASSERT_EQ(bars.size(), 257);
    EXPECT_EQ(bars[10], 128);
    EXPECT_EQ(bars[11], 64);
    const int32_t empty[257] = {};
    // Without any count there is no tallest bar to scale by; the result is an empty list and not
    // 257 zeros, so a caller must check before indexing it.
    EXPECT_TRUE(UILevel::BarHeights(empty, 257, 135).isEmpty());
}

namespace {

// Fixture for the levels panel: a calculated panorama whose histogram is filled with known counts
// before the panel first reads it.
struct LevelPanel : VoxTest::EditorTest
{
    void SetUp() override
    {
        EditorTest::SetUp();
        // The search paths belong to the whole process. They are kept here and put back in
        // TearDown(), or later tests would go on looking for their pictures in the built-in set.
        keptUi = QDir::searchPaths("UI");
        QDir::setSearchPaths("UI", {":/UI"});
        make(QString(), 3, true);
        calculate();
        {
            // A synthetic gradient's histogram.
            PanoDef *def = nullptr;
            // The four tables get counts from 20 to 99, so no bin is empty and each table has its
            // own pattern: for t = 0 and j = 30 the count is 20 + 90 % 80 = 30. The block releases
            // the lock before the panel is made.
            PanoLocker lock(pano.get(), &def);
            for (int t = 0; t < 4; ++t)
                for (int j = 0; j < 257; ++j)
                    def->colorHisto.counts[t][j] = 20 + (j * (t + 3)) % 80;
        }
        panel = std::make_unique<UILevel>();
        panel->SetPano(pano.get());
        // Triggering the action opens the tool as a user would, which makes the present levels the
        // starting point for Cancel and for the dirty test.
        panel->toolAction()->trigger();
    }
    void TearDown() override
    {
        panel.reset();
        QDir::setSearchPaths("UI", keptUi);
        EditorTest::TearDown();
    }
    // The black level as the definition holds it, read under the lock. It is a float while the
    // widgets work in double, hence the small tolerances in the comparisons.
    float black()
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        return def->colorHisto.husermin;
    }
    float white()
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        return def->colorHisto.husermax;
    }
    void settle()
    {
        pano->wait();
        QCoreApplication::processEvents();
    }
    QStringList keptUi;
    std::unique_ptr<UILevel> panel;
};

} // namespace

TEST_F(LevelPanel, EditsStayOrderedAndReachTheHistogram)
{
    EXPECT_EQ(panel->objectName(), "UILevelClass");
    ASSERT_EQ(panel->m_cbChannel->count(), 4);
    ASSERT_FALSE(panel->m_histo->pixmap(Qt::ReturnByValue).isNull());
    panel->resize(385, 593);
    panel->show();
    ZuiTest::screenshot(panel.get(), QStringLiteral("editor_levels"));

    panel->m_spinWhite->setValue(0.6);
    EXPECT_FLOAT_EQ(white(), 0.6f);
    // The black handle dragged past the white one stops there.
    panel->blackHandle()->SetValue(0.9);
    // The handle itself is moved back, not only the stored level; otherwise it would stand at 0.9
    // while the histogram used 0.6.
    EXPECT_DOUBLE_EQ(panel->blackHandle()->Value(), 0.6);
    EXPECT_NEAR(black(), 0.6f, 1e-6);
    // A typed black above the white applies the white value.
    panel->m_spinBlack->setValue(0.2);
    // The 0.2 just before moves black off the 0.6 left by the drag. Reading 0.6 again therefore
    // proves that this 0.8 was taken and held at the white level.
    panel->m_spinBlack->setValue(0.8);
    EXPECT_NEAR(black(), 0.6f, 1e-6);
    EXPECT_TRUE(panel->isDirty());
    // Gamma from the slider, within 0.1 to 10.
    panel->m_sliderGamma->setValue(1000);
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        // The slider's end stands for 10.0000256 on its own scale, slightly more than the limit,
        // so the value has to be held at 10 on its way to the histogram.
        EXPECT_LE(def->colorHisto.hgamma, 10.0f);
        EXPECT_GE(def->colorHisto.hgamma, 9.99f);
    }
    EXPECT_EQ(panel->m_spinGamma->text(), "10.00");

    // OK: one Colour levels step, not dirty afterwards.
    const int before = pano->GetHistoryList().size();
    panel->m_pbOK->click();
    settle();
    EXPECT_EQ(pano->GetHistoryList().size(), before + 1);
    EXPECT_EQ(pano->GetHistoryList().last(), ">>>Colour levels");
    EXPECT_FALSE(panel->isDirty());
    panel->dirtyValidation(2);
    EXPECT_EQ(pano->GetHistoryList().size(), before + 1);
}

// The range text at the top of the histogram reads over bars that reach the
// top: it keeps a 4.5:1 contrast against what lies behind it.
TEST_F(LevelPanel, RangeTextReadsOverTallBars)
{
    float m = 0, M = 0;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        // All eight tables are filled, so whichever channel is on display has full bars. Equal
        // counts make every bar as tall as the tallest, right up behind the text.
        for (int t = 0; t < 8; ++t)
            for (int j = 0; j < 257; ++j)
                def->colorHisto.counts[t][j] = 1000; // every bar 128 of 135 pixels high
        m = def->colorHisto.hmin;
        M = def->colorHisto.hmax;
    }
    // The counts were written directly into the definition; the panel draws its picture again only
    // when told that the panorama has been updated.
    emit pano->Updated();
    QCoreApplication::processEvents();
    const QImage picture = panel->m_histo->pixmap(Qt::ReturnByValue).toImage();
    ASSERT_FALSE(picture.isNull());
    // Must match the panel's own wording and number format, because it serves to measure where the
    // text stands. With 'E' and 2 digits, 0.001 reads 1.00E-03.
    const QString text = QStringLiteral("Min %1 - Max %2").arg(double(m), 0, 'E', 2).arg(double(M), 0, 'E', 2);
    const QRect box = QFontMetrics(QFont(QStringLiteral("Arial"), 9))
                          .boundingRect(QRect(0, 5, 258, 130), Qt::AlignHCenter | Qt::AlignTop, text);
    ASSERT_FALSE(box.isEmpty());
    const QColor behind = VoxTest::commonColour(picture, box);
    // The search for the darkest pixel starts from the background colour. If no text darker than
    // it is found, both colours are equal, the ratio is 1 and the check fails.
    QColor ink = behind;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (VoxTest::relativeLuminance(picture.pixelColor(x, y)) < VoxTest::relativeLuminance(ink))
                ink = picture.pixelColor(x, y);
    EXPECT_GE(VoxTest::contrastRatio(ink, behind), 4.5) << "behind " << behind.name().toStdString();
    // The bars themselves are still drawn below the text.
    EXPECT_EQ(picture.pixelColor(128, 100), QColor(Qt::black));
    panel->resize(385, 593);
    panel->show();
    ZuiTest::screenshot(panel.get(), QStringLiteral("editor_levels_tall_bars"));
}

TEST_F(LevelPanel, CancelAfterAnUndoKeepsTheCurrentEntry)
{
    // Each OK records one step, so the last two entries hold white 0.9 and white 0.8, and entry
    // count - 2 is the one with 0.9.
    for (double w : {0.9, 0.8}) {
        panel->m_spinWhite->setValue(w);
        panel->m_pbOK->click();
        settle();
    }
    const int count = pano->GetHistoryList().size();
    pano->HistoryUndo(count - 2); // back to white 0.9
    settle();
    ASSERT_NEAR(white(), 0.9f, 1e-6);
    panel->toolAction()->trigger(); // shown again: a new starting point
    // Differs from both recorded values, so the level found after Cancel shows which state was
    // restored: 0.9 the current entry, 0.8 the undone one, 0.5 none.
    panel->m_spinWhite->setValue(0.5);
    panel->m_pbCancel->click();
    settle();
    EXPECT_NEAR(white(), 0.9f, 1e-6); // not the undone 0.8
    EXPECT_EQ(pano->GetHistoryList().size(), count);
    EXPECT_EQ(pano->history.current, count - 2);
}

TEST_F(LevelPanel, SettingsPageOkAndCancel)
{
    // The page gets the addresses of these variables and OnOK() writes its results through them,
    // so they must outlive it. The clip values are fractions that the page shows in percent: 0.001
    // reads "0.10", and 1.25 typed comes back as 0.0125.
    int mode = 0;
    float whiteClip = 0.001f, blackClip = 0.001f;
    panel->m_spinBlack->setValue(0.3);
    const float opened = black();
    {
        UILevelSettings page(pano.get(), &mode, &whiteClip, &blackClip, panel.get());
        EXPECT_EQ(page.m_sbWhite->text(), "0.10");
        EXPECT_EQ(page.m_sbBlack->text(), "0.10");
        EXPECT_TRUE(page.m_rbEMContrast->isChecked());
        page.m_sbWhite->setValue(1.25);
        page.m_rbEPCContrast->setChecked(true);
        EXPECT_TRUE(page.OnOK());
        EXPECT_FLOAT_EQ(whiteClip, 0.0125f);
        // The two radio buttons stand for mode 0, checked when the page opened, and mode 1, chosen
        // just above.
        EXPECT_EQ(mode, 1);
    }
    settle();
    // Cancel: the levels the panorama had when the page opened.
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        // The first page may have left other levels behind. Black is put back to 0.3, so the
        // second page opens on the same state that "opened" was read from.
        def->colorHisto.SetHLevels(0.3f, 1.0f, 1.0f);
    }
    mode = 7; // neither algorithm
    UILevelSettings page(pano.get(), &mode, &whiteClip, &blackClip, panel.get());
    EXPECT_FALSE(page.m_rbEMContrast->isChecked() || page.m_rbEPCContrast->isChecked());
    page.m_sbBlack->setValue(5.0); // previews automatic levels
    // Lets the preview end, so that Cancel has changed levels to take back and no late result can
    // overwrite what it restores.
    settle();
    EXPECT_TRUE(page.OnCancel());
    settle();
    EXPECT_NEAR(black(), opened, 1e-6);
    page.OnOK();
    // With neither button checked, OK stores 0 and the unknown 7 does not survive.
    EXPECT_EQ(mode, 0);
}

#include "Vistamer2/tools/UIColorPopup.h"

namespace {

// Fixture for the anchor boxes, also the base of the colour panel's. An anchor type is a sum of
// bits: exposure and colour together make 6, vignetting 8 and gradient 16.
struct AnchorPopup : VoxTest::EditorTest
{
    void SetUp() override
    {
        EditorTest::SetUp();
        make(QString(), 3, false);
    }
    int typeOf(int i) { return pano->ColorCorrectionGetAnchorType({i}); }
    void settle()
    {
        pano->wait();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(AnchorPopup, BoxesCoupleAsTheAnchorRulesSay)
{
    UIColorPopup popup;
    EXPECT_EQ(popup.objectName(), "UIColorPopupClass");
    EXPECT_TRUE(popup.checkBoxGamma->isHidden());
    // A type without gamma, exposure or colour right after construction toggles nothing.
    popup.SetSelection(nullptr, {});
    // Sets the boxes from a type directly. 8 is vignetting alone, and "none" stays unticked
    // although neither exposure nor colour is set, because only a toggled box sets off the
    // coupling.
    AnchorBoxes{popup.checkBoxNone, popup.checkBoxGamma, popup.checkBoxExposure, popup.checkBoxColor,
                popup.checkBoxVignetting, popup.checkBoxGradient}
        .Show(8);
    EXPECT_FALSE(popup.checkBoxNone->isChecked());
    EXPECT_TRUE(popup.checkBoxVignetting->isChecked());

    popup.checkBoxExposure->setChecked(true);
    popup.checkBoxNone->setChecked(true);
    EXPECT_FALSE(popup.checkBoxExposure->isChecked());
    EXPECT_FALSE(popup.checkBoxColor->isChecked());
    // Once ticked, "none" is locked: it can be left only by ticking another box, so there is no
    // state in which the user has unticked everything.
    EXPECT_FALSE(popup.checkBoxNone->isEnabled());
    popup.checkBoxExposure->setChecked(true);
    EXPECT_FALSE(popup.checkBoxNone->isChecked());
    EXPECT_TRUE(popup.checkBoxNone->isEnabled());
    popup.checkBoxExposure->setChecked(false);
    EXPECT_TRUE(popup.checkBoxNone->isChecked());
    // Vignetting has kept its tick through all the changes, since the coupling concerns only the
    // other boxes; "none" itself adds nothing to the sum.
    EXPECT_EQ(popup.Type(), 8);
}

TEST_F(AnchorPopup, ApplyOnEveryPictureKeepsTheReferencePictures)
{
    pano->ColorCorrectionSetAnchorType(0, 0); // the reference picture
    pano->ColorCorrectionSetAnchorType(1, 6);
    pano->ColorCorrectionSetAnchorType(2, 6);
    settle();
    UIColorPopup popup;
    // An empty list stands for every picture, not for no picture.
    popup.SetSelection(pano.get(), {});
    popup.checkBoxExposure->setChecked(true);
    popup.checkBoxColor->setChecked(true);
    popup.checkBoxVignetting->setChecked(true);
    popup.show();
    popup.pushButtonApply->click();
    settle();
    EXPECT_FALSE(popup.isVisible());
    // The reference picture takes over only the bits beyond exposure and colour: 0 becomes 8. The
    // other two get the full sum, 6 + 8 = 14.
    EXPECT_EQ(typeOf(0), 8);
    EXPECT_EQ(typeOf(1), 14);
    EXPECT_EQ(typeOf(2), 14);

    // Colour alone is stored with exposure: both shown checked next time.
    popup.SetSelection(pano.get(), {1});
    popup.checkBoxExposure->setChecked(false);
    popup.checkBoxColor->setChecked(true);
    popup.pushButtonApply->click();
    settle();
    // Reads the boxes again from the stored type, so the ticks checked below come from the
    // panorama and not from the clicks above.
    popup.SetSelection(pano.get(), {1});
    EXPECT_TRUE(popup.checkBoxColor->isChecked());
    EXPECT_TRUE(popup.checkBoxExposure->isChecked());
    EXPECT_EQ(typeOf(2), 14); // only the listed picture changed
}

#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/tools/UIColorSettings.h"
#include "Zui/ZuiSliderExpoScaler.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTest>

namespace {

// Adds a selection of pictures to the anchor fixture: three items in a model, each with its
// picture number and a stack made of that picture alone.
struct ColorPanel : AnchorPopup
{
    void SetUp() override
    {
        AnchorPopup::SetUp();
        for (int i = 0; i < 3; ++i) {
            auto *item = new QStandardItem(QStringLiteral("p%1").arg(i));
            item->setData(i, SelectionManager::PictureRole);
            item->setData(QVariant::fromValue(QList<int>{i}), SelectionManager::StackRole);
            // The model takes ownership of the item. The hash beside it only borrows the pointer,
            // to find an item by picture number.
            model.appendRow(item);
            items.insert(i, item);
        }
        selection.setSelectionModel(&selectionModel, &items);
    }
    QStandardItemModel model;
    // Declared after the model it is built on. Members are destroyed in reverse order, so the
    // selection objects go before the model and the items they refer to.
    QItemSelectionModel selectionModel{&model};
    QHash<int, QStandardItem *> items;
    SelectionManager selection;
    float scaler()
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        return def->colorDtScaler;
    }
};

} // namespace

TEST_F(ColorPanel, AnchorsApplyToTheSelectionOrToEveryPicture)
{
    pano->ColorCorrectionSetMode(1, -1);
    pano->ColorCorrectionSetAnchorType(0, 0);
    pano->ColorCorrectionSetAnchorType(1, 6);
    pano->ColorCorrectionSetAnchorType(2, 6);
    settle();
    // A local of the test body, so it is gone before TearDown() removes the panorama it was given.
    UIColorSettings panel(&selection);
    panel.SetPano(pano.get());
    EXPECT_TRUE(panel.toolButtonColorLdr->isChecked());
    EXPECT_TRUE(panel.groupBoxType->isEnabled());
    EXPECT_TRUE(panel.groupBoxPostCorrection->isEnabled());
    EXPECT_TRUE(panel.labelExpoHelp->isHidden());
    EXPECT_EQ(panel.labelRms->text(), "not computed");
    EXPECT_EQ(panel.displayMode(), 0);

    // Nothing selected: every picture, the reference one only the extra bits.
    panel.checkBoxExposure->setChecked(true);
    panel.checkBoxColor->setChecked(true);
    panel.checkBoxGradient->setChecked(true);
    // Counts only the bits beyond exposure and colour, here gradient with 16, although all three
    // boxes are ticked. These are the bits a reference picture may take.
    EXPECT_EQ(panel.getAnchorExtraFlags(), 16);
    panel.toolButtonApply->click();
    settle();
    EXPECT_EQ(typeOf(0), 16);
    // The sum of all three boxes, 16 + 6, while the reference picture above gets 16 alone.
    EXPECT_EQ(typeOf(1), 22);
    EXPECT_EQ(typeOf(2), 22);

    // Colour applied without exposure: both checked after the refresh.
    selection.select(2, true, false);
    // Checked before going on, because an empty selection would mean every picture and the click
    // below would change them all.
    ASSERT_EQ(selection.selectedImages(), QList<int>{2});
    panel.checkBoxExposure->setChecked(false);
    panel.checkBoxColor->setChecked(true);
    panel.toolButtonApply->click();
    settle();
    panel.Refresh();
    EXPECT_TRUE(panel.checkBoxColor->isChecked());
    EXPECT_TRUE(panel.checkBoxExposure->isChecked());
    EXPECT_EQ(typeOf(1), 22); // only the selected picture changed
    panel.resize(416, 900);
    panel.show();
    ZuiTest::screenshot(&panel, QStringLiteral("editor_colour_ldr"));

    // The mode button already checked sends nothing; another one changes the mode.
    const int entries = pano->GetHistoryList().size();
    panel.toolButtonColorLdr->click();
    settle();
    EXPECT_EQ(pano->ColorCorrectionGetMode(), 1);
    EXPECT_EQ(pano->GetHistoryList().size(), entries);
    panel.toolButtonColorNone->click();
    settle();
    EXPECT_EQ(pano->ColorCorrectionGetMode(), 0);
    panel.Refresh();
    // In mode 0 there is nothing to correct, so both groups are disabled and the help line gives
    // the reason.
    EXPECT_FALSE(panel.groupBoxPostCorrection->isEnabled());
    EXPECT_EQ(panel.labelExpoHelp->text(), "This is only allowed in Auto correction mode.");
    EXPECT_FALSE(panel.groupBoxType->isEnabled());
}

TEST_F(ColorPanel, ExposureResetSendsOneOnlyFromAnotherPosition)
{
    pano->ColorCorrectionSetMode(1, -1);
    settle();
    UIColorSettings panel(&selection);
    panel.SetPano(pano.get());
    ZuiSliderExpoScaler *slider = panel.horizontalSliderExpoScaler;
    // The qualified call reads the plain slider position, whatever the derived class does with the
    // same name. Position 0 stands for factor 1.
    EXPECT_EQ(slider->QSlider::value(), 0);
    panel.pushButtonExpoReset->click(); // at 0: nothing
    // There is no signal to wait for when nothing should happen; the pause gives a value sent by
    // mistake the time to reach the panorama.
    QTest::qWait(300);
    EXPECT_FLOAT_EQ(scaler(), 1.0f);
    slider->QSlider::setValue(30); // factor e
    (void)QTest::qWaitFor([&] { return std::fabs(scaler() - 2.71828f) < 1e-4f; }, 10000);
    // The result of the wait is dropped on purpose: if the time runs out, this check fails and
    // prints the factor that was found.
    EXPECT_NEAR(scaler(), 2.71828f, 1e-4);
    panel.pushButtonExpoReset->click();
    (void)QTest::qWaitFor([&] { return scaler() == 1.0f; }, 10000);
    EXPECT_FLOAT_EQ(scaler(), 1.0f);

    // Optimising on every change disables the button and its keyboard click.
    panel.checkBoxOptimizeOnChange->setChecked(true);
    EXPECT_FALSE(panel.pushButtonOptimize->isEnabled());
}

TEST_F(LevelPanel, AutoClickedBeforeItsPreviewEndsIsKeptOrAsked)
{
    // Auto, then OK before its preview has ended: the automatic levels are
    // validated once they arrive.
    const int before = pano->GetHistoryList().size();
    // Made before the click, so that a preview that ends quickly is not missed.
    QSignalSpy done(pano.get(), &Pano::PreviewRenderDone);
    panel->m_pbAuto->click();
    EXPECT_TRUE(panel->isDirty()) << "a pending Auto is a change: switching tools must ask";
    // Clicked without waiting for the preview. The panel has to remember the OK and record the
    // step when the automatic levels arrive, and the history must still grow by exactly one.
    panel->m_pbOK->click();
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(pano->GetHistoryList().size(), before + 1);
    EXPECT_EQ(pano->GetHistoryList().last(), ">>>Colour levels");
    EXPECT_FALSE(panel->isDirty());

    // Auto, then Cancel: nothing of it stays, no step is recorded.
    panel->m_pbReset->click();
    // Reset and OK give the second half a known start, black 0 and white 1, recorded as a step of
    // its own. The entries are counted only after that.
    panel->m_pbOK->click();
    settle();
    QCoreApplication::processEvents();
    const int count = pano->GetHistoryList().size();
    panel->m_pbAuto->click();
    EXPECT_TRUE(panel->isDirty());
    panel->m_pbCancel->click();
    // Cancel came while the preview could still be running. Letting it end here means that
    // automatic levels applied too late would show in the checks below.
    settle();
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(black(), 0.0f);
    EXPECT_FLOAT_EQ(white(), 1.0f);
    EXPECT_FALSE(panel->isDirty());
    EXPECT_EQ(pano->GetHistoryList().size(), count);
}
