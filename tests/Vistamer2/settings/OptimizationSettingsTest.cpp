// The optimisation page with its stages box and scopes box, in defaults and
// panorama mode.
#include "Vistamer2/settings/UIOptimizationPresetSettings.h"
#include "Vistamer2/settings/UIOptimizationScopeSettings.h"
#include "Vistamer2/settings/UIOptimizationSettings.h"
#include "Vistamer2/settings/SettingsTestSupport.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

namespace {

// A text that is not in the list ends only this helper, with a failure recorded; the calling test
// goes on with the old entry. setCurrentIndex() emits currentIndexChanged but not activated, so
// the boxes have to react to the former, and choosing the current entry again emits nothing.
void choose(QComboBox *c, const QString &text)
{
    const int index = c->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    c->setCurrentIndex(index);
}

// Clicks a check box where a user would: on its indicator.
void click(QCheckBox *b)
{
    // A real click goes through the enabled state and emits clicked(), which setChecked() does
    // not. The box must be laid out first, since the point depends on its height.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
}

// Checks or unchecks a checkable group box through its title check.
void toggleBox(QGroupBox *box)
{
    box->setChecked(!box->isChecked());
}

} // namespace

TEST(UIOptimizationPage, DefaultsRecordShowsAutomaticStrongStages)
{
    PanoDatas record;
    UIOptimizationSettings page(&record);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Optimization"));
    auto *preset = page.findChild<UIOptimizationPresetSettings *>(QStringLiteral("m_groupBoxOptimPreset"));
    auto *scope = page.findChild<UIOptimizationScopeSettings *>(QStringLiteral("m_groupBoxOptimScope"));
    // Both are dereferenced from here on, so the test stops if an object name or a type no longer
    // fits.
    ASSERT_TRUE(preset && scope);
    // Unchecked means automatic, checked means manual; the title follows the check.
    EXPECT_FALSE(preset->isChecked());
    EXPECT_EQ(preset->title(), QStringLiteral("Optimization stages (automatic)"));
    for (QCheckBox *b : {preset->m_cbLG, preset->m_cbOptim1, preset->m_cbOptLensDistortion1,
                         preset->m_cbOptLensDistortion2, preset->checkBox_stepGeomAnalysis,
                         preset->m_cbAuthorizeCleanPoints, preset->m_cbAuthorizeCleanLinks}) {
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
        // A checkable group box disables its children while it is unchecked, so the automatic
        // stages can be read but not clicked.
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_FALSE(preset->m_cbL->isChecked());
    EXPECT_EQ(scope->title(), QStringLiteral("Optimization scopes (automatic)"));
    EXPECT_EQ(scope->m_cbGroupingCriteria->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(scope->m_cbModelFocal->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(scope->m_scopeFocal->value(), 2);
    EXPECT_EQ(scope->m_cbMultipleViewpoint->currentText(), QStringLiteral("Do not optimize"));
    EXPECT_EQ(scope->m_scopeH->value(), 0);
    // The scope box is still automatic here, which alone is enough to lock the slider.
    EXPECT_FALSE(scope->m_scopeH->isEnabled());

    toggleBox(preset);
    EXPECT_EQ(preset->title(), QStringLiteral("Optimization stages (manual)"));
    EXPECT_FALSE(preset->m_cbOptimGrid->isEnabled()); // no grid positions
    // Still locked although the stages are manual now: the empty record offers nothing for this
    // stage either.
    EXPECT_FALSE(preset->m_cbOptimGigapan->isEnabled());
    toggleBox(scope);
    EXPECT_EQ(scope->title(), QStringLiteral("Optimization scopes (manual)"));
    page.resize(420, 620);
    page.show();
    SettingsTest::screenshot(&page, QStringLiteral("UIOptimizationSettings_manual"));
    page.accept();
    // Stored the other way round from the check: a checked box writes false.
    EXPECT_FALSE(record.optimOptions.automaticSteps);
    EXPECT_FALSE(record.optimOptions.automaticSettings);
}

TEST(UIOptimizationPage, AutomaticStagesSaveTheFullSetWhateverTheBoxesShow)
{
    PanoDatas record;
    UIOptimizationSettings page(&record);
    auto *preset = page.m_groupBoxOptimPreset;
    // Code can change a box that is locked for the user, which puts the page out of step with the
    // automatic set on purpose.
    preset->m_cbOptim1->setChecked(false);
    preset->checkBox_stepGeomAnalysis->setChecked(false);
    // Set after the page was built, so the page has not shown it. It survives accept only because
    // the page changes single fields of the record's options instead of putting back a copy taken
    // earlier.
    record.optimOptions.optFinal2 = true;
    page.accept();
    const OptimOptions &o = record.optimOptions;
    EXPECT_TRUE(o.automaticSteps);
    // optFinal1 comes out true although its box was cleared above: automatic mode writes its own
    // set here.
    EXPECT_TRUE(o.optFinal1 && o.useGO && o.optLG && o.cleanPoints && o.cleanLinks && o.optLens1 && o.optLens2);
    EXPECT_FALSE(o.gridLG || o.matrixLG);
    EXPECT_FALSE(o.stepGeomAnalysis); // follows its box
    EXPECT_TRUE(o.optFinal2);         // untouched
}

TEST(UIOptimizationPage, FirstStageBoxesExcludeEachOther)
{
    PanoDatas record;
    UIOptimizationSettings page(&record);
    auto *preset = page.m_groupBoxOptimPreset;
    page.show();
    // The stages must be manual first, since locked boxes ignore clicks.
    toggleBox(preset);
    ASSERT_TRUE(preset->m_cbLG->isChecked());
    // Checking the one clears the other.
    click(preset->m_cbL);
    EXPECT_TRUE(preset->m_cbL->isChecked());
    EXPECT_FALSE(preset->m_cbLG->isChecked());
    // The second click leaves both off. The two exclude each other but, unlike radio buttons, do
    // not insist on one being chosen.
    click(preset->m_cbL);
    EXPECT_FALSE(preset->m_cbL->isChecked());
    page.accept();
    const OptimOptions &o = record.optimOptions;
    // With neither first stage chosen all four flags are saved as false, useGO included.
    EXPECT_FALSE(o.optLG || o.useGO || o.gridLG || o.matrixLG);
}

TEST(UIOptimizationPage, RestoreShowsDefaultsAndOnlyOkWrites)
{
    PanoDatas record;
    record.optimOptions.ApplyPreset(OptimOptions::PresetGigapixel, false);
    // Differs from the default of -1 on purpose, so that a write of the defaults can be told from
    // no write.
    record.optimOptions.focalHandling = 1;
    UIOptimizationSettings page(&record);
    EXPECT_TRUE(page.m_groupBoxOptimPreset->isChecked());
    page.restore();
    EXPECT_FALSE(page.m_groupBoxOptimPreset->isChecked());
    EXPECT_TRUE(record.optimOptions.optFinal2); // reject: nothing written
    // Rejecting reports success and leaves the stored 1 alone.
    EXPECT_TRUE(page.reject());
    EXPECT_EQ(record.optimOptions.focalHandling, 1);
    // The widgets still show the restored defaults, as reject did not reload them from the record,
    // so accepting now stores those: automatic stages and a focalHandling of -1.
    page.accept();
    EXPECT_TRUE(record.optimOptions.automaticSteps);
    EXPECT_EQ(record.optimOptions.focalHandling, -1);
}

TEST(UIOptimizationScopeBox, ReactionsEnableSlidersAndSignal)
{
    PanoDatas record;
    UIOptimizationScopeSettings box;
    // The second argument selects the mode: 0 for the defaults page, 1 for panorama mode, as in
    // the tests below.
    box.Init(&record, 0);
    // Manual first, since the sliders of an unchecked box stay locked whatever the lists say.
    box.setChecked(true);
    // The spies come after Init and the check, so they hold only what the choices below cause.
    QSignalSpy full(&box, &UIOptimizationScopeSettings::enableFullOptim);
    QSignalSpy step(&box, &UIOptimizationScopeSettings::distortionStepNeeded);
    choose(box.m_cbModelFocal, QStringLiteral("Keep current value"));
    EXPECT_FALSE(box.m_scopeFocal->isEnabled());
    // Stops the test before last() would be called on an empty list.
    ASSERT_FALSE(full.isEmpty());
    EXPECT_FALSE(full.last().at(0).toBool());
    // The signal and the query must give the same answer; here the kept focal length rules out the
    // full optimisation.
    EXPECT_FALSE(box.CanFullOptimize());
    choose(box.m_cbModelFocal, QStringLiteral("Optimize"));
    EXPECT_TRUE(box.m_scopeFocal->isEnabled());
    EXPECT_TRUE(full.last().at(0).toBool());

    choose(box.m_cbModelDisto, QStringLiteral("Do not optimize"));
    // Reads the newest signal only; how often a choice emits it is left open.
    EXPECT_FALSE(step.last().at(0).toBool());
    EXPECT_FALSE(box.m_scopeDisto->isEnabled());
    choose(box.m_cbModelDisto, QStringLiteral("Optimize 2nd order"));
    EXPECT_TRUE(step.last().at(0).toBool());
    choose(box.m_cbModelOffset, QStringLiteral("Keep current value"));
    // The focal length is back on "Optimize", so the kept offset alone is enough to rule it out.
    EXPECT_FALSE(box.CanFullOptimize());
    EXPECT_FALSE(full.last().at(0).toBool());
}

TEST(UIOptimizationScopeBox, StoredValuesOutsideTheWidgetsAreClampedOrDropped)
{
    PanoDatas record;
    UIOptimizationScopeSettings box;
    box.Init(&record, 0);
    OptimOptions options;
    // No entry stands for 7, and the 2 below lies past the slider's end at 1.
    options.groupingCriteria = 7;
    options.yprScope = 2;
    box.SetOptions(options);
    // An unknown value selects nothing rather than a neighbouring entry.
    EXPECT_EQ(box.m_cbGroupingCriteria->currentIndex(), -1);
    EXPECT_EQ(box.m_scopeYPR->value(), 1);
    OptimOptions saved;
    // Set to true beforehand, so that the check below proves SaveOptions clears them rather than
    // leaving them alone. optSO() returns a reference, hence the assignment.
    saved.optSO() = saved.perPictureGroups = true;
    box.SaveOptions(saved);
    // The empty selection is stored as 0; the 7 is lost. The panorama page differs and keeps
    // values it has no item for.
    EXPECT_EQ(saved.groupingCriteria, 0);
    EXPECT_EQ(saved.yprScope, 1);
    EXPECT_FALSE(saved.optSO() || saved.perPictureGroups || saved.panoramaMode);
}

TEST(UIOptimizationScopeBox, PanoramaModeAlwaysAppliesWithManualGroups)
{
    PanoDatas record;
    // A value other than the 6 expected below, to show that the mode sets the grouping itself.
    record.optimOptions.groupingCriteria = 2;
    UIOptimizationScopeSettings box;
    box.Init(&record, 1);
    // Without a check there is no automatic state, so the title has no suffix and
    // automaticSettings is saved as false.
    EXPECT_FALSE(box.isCheckable());
    EXPECT_EQ(box.title(), QStringLiteral("Optimization scopes"));
    // isHidden() reports an explicit hide, so it holds without the box being shown.
    EXPECT_TRUE(box.m_cbGroupingCriteria->isHidden());
    EXPECT_EQ(box.m_cbMultipleViewpoint->currentText(), QStringLiteral("Optimize some images"));
    EXPECT_FALSE(box.m_scopeH->isEnabled());
    OptimOptions saved;
    box.SaveOptions(saved);
    EXPECT_FALSE(saved.automaticSettings);
    // The record's 2 does not come through: the hidden list plays no part in this mode.
    EXPECT_EQ(saved.groupingCriteria, 6);
    EXPECT_EQ(saved.multipleVPHandling, -1);
    EXPECT_EQ(saved.hScope, 0);
    EXPECT_TRUE(saved.panoramaMode);
    // Moves the list from "Optimize some images" to the entry for all images; the slider stays
    // locked under both.
    box.ResetViewpointScope();
    EXPECT_EQ(box.m_cbMultipleViewpoint->currentText(), QStringLiteral("Do not optimize all images"));
    EXPECT_FALSE(box.m_scopeH->isEnabled());
}

TEST(UIOptimizationScopeBox, TwoStopSlidersTakeHalfTheFocalSliderWidth)
{
    PanoDatas record;
    UIOptimizationScopeSettings box;
    box.Init(&record, 0);
    box.show();
    // An odd width, so that the halving has to round.
    box.m_scopeFocal->setFixedWidth(201);
    // One pixel is enough to cause a resize event, in which the slider widths are worked out
    // again.
    box.resize(box.width() + 1, box.height());
    QApplication::processEvents();
    // Half of 201 is 100 in whole numbers, so the expected 107 lies 7 pixels above the plain half.
    EXPECT_EQ(box.m_scopeYPR->width(), 107);
    EXPECT_EQ(box.m_scopeH->maximumWidth(), 107);
}

TEST(UIOptimizationPresetBox, PanoramaModeClearsCleaningAtEveryUpdate)
{
    PanoDatas record;
    // Stored as true, yet Init in panorama mode shows the box unchecked and locked.
    record.optimOptions.stepGeomAnalysis = true;
    UIOptimizationPresetSettings box;
    box.Init(&record, 1);
    EXPECT_EQ(box.title(), QStringLiteral("Optimization stages"));
    EXPECT_FALSE(box.m_cbAuthorizeCleanPoints->isChecked());
    EXPECT_FALSE(box.m_cbAuthorizeCleanLinks->isChecked());
    EXPECT_FALSE(box.checkBox_stepGeomAnalysis->isChecked());
    EXPECT_FALSE(box.checkBox_stepGeomAnalysis->isEnabled());
    // A copy that still carries stepGeomAnalysis as true, with point cleaning switched on as well.
    OptimOptions update = record.optimOptions;
    update.cleanPoints = true;
    box.SetOptions(update, true);
    // Cleaning is cleared again at the update, while the geometry step is now shown as given; only
    // Init clears that one.
    EXPECT_FALSE(box.m_cbAuthorizeCleanPoints->isChecked());
    EXPECT_TRUE(box.checkBox_stepGeomAnalysis->isChecked());
    EXPECT_EQ(box.title(), QStringLiteral("Optimization stages"));
    OptimOptions saved;
    box.SaveOptions(saved);
    // Panorama mode saves the stages as manual, as its box has no automatic state.
    EXPECT_FALSE(saved.automaticSteps);
    EXPECT_TRUE(saved.panoramaMode);
}
