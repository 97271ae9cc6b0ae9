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
        panel.reset();
        EditorTest::TearDown();
    }
    int blendAlgo()
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        return def->render_blendAlgo;
    }
    QStringList entries()
    {
        QStringList out;
        for (const QString &e : pano->GetHistoryList())
            out << e;
        return out;
    }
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
    EXPECT_EQ(panel->objectName(), "UIQuickPreviewSettings");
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
    for (const Case &c : {Case{false, "Blend", "Blend settings"}, Case{true, "Fusion", "Exposure fusion"}}) {
        panel->setFusionMode(c.fusion);
        EXPECT_EQ(panel->toolAction()->text(), c.action);
        EXPECT_EQ(panel->groupBoxExposureWeights->isHidden(), !c.fusion);
        panel->storeCurrentValues();
        EXPECT_FALSE(panel->isDirty());
        const int before = entries().size();
        // A live edit reaches the definition at once.
        QComboBox *mode = panel->groupBoxBlendSettings->comboBoxBlendMode;
        mode->setCurrentIndex(mode->currentIndex() == 1 ? 2 : 1);
        EXPECT_EQ(blendAlgo(), mode->currentIndex());
        EXPECT_TRUE(panel->isDirty());
        panel->findChild<QToolButton *>("toolButtonApply")->click();
        settle();
        const QStringList now = entries();
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_EQ(now.last(), QStringLiteral(">>>") + c.entry);
        EXPECT_FALSE(panel->isDirty());
    }
    // Apply without a change still records a step; type 2 does nothing.
    const int before = entries().size();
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
    panel->storeCurrentValues();
    QSlider *dark = panel->groupBoxExposureWeights->horizontalSliderDark;
    const int kept = dark->value();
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
        panel->storeCurrentValues();
        mode->setCurrentIndex(value);
        panel->findChild<QToolButton *>("toolButtonApply")->click();
        settle();
    }
    const int count = entries().size();
    // Back one step (blending 1), a live edit, then Cancel.
    pano->HistoryUndo(count - 2);
    settle();
    ASSERT_EQ(blendAlgo(), 1);
    panel->storeCurrentValues();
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
    settle();
    EXPECT_EQ(blendAlgo(), 1);
}
