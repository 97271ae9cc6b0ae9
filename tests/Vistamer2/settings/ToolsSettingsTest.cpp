// The control-point tools page of the editor's link tool: filling from a
// record, the slider and spin box couplings, immediate writes under the
// owner's lock, the filtering model taken from the optimisation.
#include "Vistamer2/settings/UIOptimizationToolsSettings.h"
#include "Vistamer2/settings/SettingsTestSupport.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Member order matters: dir comes before settings, whose file lies inside it. Pages must be
// destroyed before the fixture, because a page's destructor still writes to the settings;
// declaring the page after the fixture, or deleting it, ensures this.
struct Fixture
{
    Fixture() : settings(dir.filePath(QStringLiteral("settings.ini")))
    {
        // Whether the rotation model is offered is remembered for the whole process, so without
        // this call the result would depend on which test ran first.
        UIOptimizationToolsSettings::ForgetRotationSetting();
        settings.optimOptions.gaMode = 1;
        settings.optimOptions.cbpMode = 2;
        settings.optimOptions.cbpThreshold = 5.0f;
    }
    QTemporaryDir dir;
    SettingsManager settings;
    PanoDatas record;
};

// Moves a slider as a drag does: pressed, moved, released.
void drag(QSlider *slider, int value)
{
    slider->setSliderDown(true);
    slider->setValue(value);
    slider->setSliderDown(false);
}

// Lists the item data in item order, so a comparison checks codes, order and duplicates together.
QStringList codes(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemData(i).toString();
    return list;
}

} // namespace

TEST(UIOptimizationToolsPage, FillsFromTheRecordAndTheApplicationOptions)
{
    Fixture f;
    f.record.optim_sift_quality = 2;
    UIOptimizationToolsSettings page(&f.settings);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Tools"));
    EXPECT_EQ(page.m_cbRansacModel->count(), 0);
    page.SetOptions(&f.record);
    page.SetOptions(&f.record); // twice: every combo keeps its items once
    EXPECT_EQ(page.m_cbDetectionQuality->currentText(), QStringLiteral("High"));
    EXPECT_EQ(page.m_sbKPoint->value(), 50);
    EXPECT_EQ(page.m_slKPoint->value(), 210);
    // Five codes without the rotation model. The list would be longer if the second SetOptions had
    // added the items again.
    EXPECT_EQ(codes(page.m_cbRansacModel), QStringList({"-1", "0", "1", "3", "-2"}));
    EXPECT_EQ(page.m_cbRansacModel->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(page.m_cbGaMode->count(), 3);
    EXPECT_EQ(page.m_cbGaMode->currentText(), QStringLiteral("Everywhere and merge with old CP"));
    EXPECT_EQ(page.m_sbFilterPts->text(), QStringLiteral("5.00"));
    EXPECT_EQ(page.m_slFilterPts->value(), 20);
    // Both 0 and 1 are shown as "Standard"; only 2 was shown as "High" above.
    for (int quality : {0, 1}) {
        f.record.optim_sift_quality = quality;
        page.SetOptions(&f.record);
        EXPECT_EQ(page.m_cbDetectionQuality->currentText(), QStringLiteral("Standard"));
    }
    page.show();
    SettingsTest::screenshot(&page, QStringLiteral("UIOptimizationToolsSettings"));
}

// The numbers fit a linear scale from 0..1000 to 10..200 with the fraction cut off: 210 gives 10 +
// 190 * 210 / 1000 = 49.9, so 49, while 211 gives 50. Backwards, 50 points give 210.5, so the
// slider stands at 210.
TEST(UIOptimizationToolsPage, PointsSliderAndSpinBoxFollowEachOther)
{
    Fixture f;
    UIOptimizationToolsSettings page(&f.settings);
    page.SetOptions(&f.record);
    struct Case
    {
        int slider, points;
    } cases[] = {{211, 50}, {210, 49}, {0, 10}, {1000, 200}};
    for (const Case &c : cases) {
        drag(page.m_slKPoint, c.slider);
        EXPECT_EQ(page.m_sbKPoint->value(), c.points) << c.slider;
        EXPECT_EQ(f.record.optim_sift_cpnumber, c.points) << "released: written";
    }
    // Typing moves the slider but writes nothing until the next write.
    page.m_sbKPoint->clear();
    QTest::keyClicks(page.m_sbKPoint, QStringLiteral("50"));
    EXPECT_EQ(page.m_slKPoint->value(), 210);
    // Still 200 from the last drag, as typing alone does not write.
    EXPECT_EQ(f.record.optim_sift_cpnumber, 200);
    page.accept();
    EXPECT_EQ(f.record.optim_sift_cpnumber, 50);
}

// The two directions use different scales. A dragged slider gives its position divided by 5, so 25
// becomes 5.0 and 20 becomes 4.0, while a value of 5.0 in the spin box puts the slider at 20.
TEST(UIOptimizationToolsPage, RmsSliderGivesWholeValuesAndReleasesWrite)
{
    Fixture f;
    UIOptimizationToolsSettings page(&f.settings);
    page.SetOptions(&f.record);
    f.settings.optimOptions.cbpMode = 2;
    drag(page.m_slFilterPts, 25);
    EXPECT_DOUBLE_EQ(page.m_sbFilterPts->value(), 5.0);
    EXPECT_FLOAT_EQ(f.settings.optimOptions.cbpThreshold, 5.0f);
    // The release stores more than the threshold: it also sets the mode to 0, replacing the 2
    // assigned above.
    EXPECT_EQ(f.settings.optimOptions.cbpMode, 0);
    drag(page.m_slFilterPts, 20);
    EXPECT_FLOAT_EQ(f.settings.optimOptions.cbpThreshold, 4.0f);
    // While dragged the spin box follows but nothing is written.
    page.m_slFilterPts->setSliderDown(true);
    page.m_slFilterPts->setValue(100);
    EXPECT_DOUBLE_EQ(page.m_sbFilterPts->value(), 20.0);
    EXPECT_FLOAT_EQ(f.settings.optimOptions.cbpThreshold, 4.0f);
    page.m_slFilterPts->setSliderDown(false);
    EXPECT_FLOAT_EQ(f.settings.optimOptions.cbpThreshold, 20.0f);
    // The spin box writes at once, after its slider followed.
    page.m_sbFilterPts->setValue(5.0);
    EXPECT_EQ(page.m_slFilterPts->value(), 20);
    // The slider has moved to 20, which as a drag would mean 4.0. The stored 5.0 shows that a
    // slider following the spin box does not write its own value back.
    EXPECT_FLOAT_EQ(f.settings.optimOptions.cbpThreshold, 5.0f);
}

// The choice is kept in a flag beside the model, so the stored 3 survives it. A second page must
// read the flag first to show the right item, and choosing a real model clears it.
TEST(UIOptimizationToolsPage, FilteringModelFromTheOptimisationKeepsTheStoredModel)
{
    Fixture f;
    f.record.ransacModel = 3;
    UIOptimizationToolsSettings page(&f.settings);
    page.SetOptions(&f.record);
    page.m_cbRansacModel->setCurrentIndex(page.m_cbRansacModel->findText(QStringLiteral("Use optimization result")));
    EXPECT_EQ(f.record.ransacModel, 3);
    EXPECT_TRUE(f.record.ransacFromOptimisation());
    UIOptimizationToolsSettings again(&f.settings);
    again.SetOptions(&f.record);
    EXPECT_EQ(again.m_cbRansacModel->currentText(), QStringLiteral("Use optimization result"));
    again.m_cbRansacModel->setCurrentIndex(again.m_cbRansacModel->findText(QStringLiteral("Automatic")));
    EXPECT_EQ(f.record.ransacModel, -1);
    EXPECT_FALSE(f.record.ransacFromOptimisation());

    // A code without an item (rotation while not offered) writes 0.
    f.record.ransacModel = 2;
    f.record.ransacFromOptimisation() = false;
    // Model 2 has no item here, so nothing is selected; accept() then writes 0 and does not keep
    // the 2.
    again.SetOptions(&f.record);
    EXPECT_EQ(again.m_cbRansacModel->currentIndex(), -1);
    again.accept();
    EXPECT_EQ(f.record.ransacModel, 0);
}

TEST(UIOptimizationToolsPage, RotationModelOfferedWhenTheKeyHeldAtTheFirstFill)
{
    Fixture f;
    // Set before the first fill, since that is when the key is read. Changing it to false
    // afterwards leaves the six items in place.
    f.settings.setValue(QStringLiteral("application/ransac_rotation_model"), true);
    UIOptimizationToolsSettings page(&f.settings);
    page.SetOptions(&f.record);
    ASSERT_EQ(page.m_cbRansacModel->count(), 6);
    EXPECT_EQ(page.m_cbRansacModel->itemText(5), QStringLiteral("Rotation"));
    f.settings.setValue(QStringLiteral("application/ransac_rotation_model"), false);
    page.SetOptions(&f.record);
    EXPECT_EQ(page.m_cbRansacModel->count(), 6); // read once per process
    // Drops the remembered true so that it does not outlive this test.
    UIOptimizationToolsSettings::ForgetRotationSetting();
}

TEST(UIOptimizationToolsPage, ImmediateWritesHoldTheOwnersLock)
{
    Fixture f;
    int locked = 0, depth = 0, writesUnlocked = 0;
    auto *page = new UIOptimizationToolsSettings(&f.settings);
    // depth is 1 between the two callbacks and 0 outside them, while locked counts how often the
    // lock was taken.
    page->SetOptions(
        &f.record, [&] { ++locked, ++depth; }, [&] { --depth; });
    // A watcher of the record: every change must come while locked.
    QObject::connect(page->m_cbGaMode, qOverload<int>(&QComboBox::currentIndexChanged), [&] {
        if (depth == 0)
            ++writesUnlocked;
    });
    page->m_cbDetectionQuality->setCurrentIndex(1);
    EXPECT_EQ(f.record.optim_sift_quality, 2);
    // One change takes the lock once, and it is released again by the time the setter returns.
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(depth, 0);
    page->accept();
    EXPECT_EQ(locked, 2);
    // SaveOptions is the owner's own call, made with the lock held.
    PanoDatas other;
    page->SaveOptions(other);
    // Unchanged, as SaveOptions takes no lock itself; the caller already holds it, and locking
    // here would nest.
    EXPECT_EQ(locked, 2);
    EXPECT_EQ(other.optim_sift_quality, 2);
    EXPECT_EQ(writesUnlocked, 0);

    // Without a record nothing is written; the destructor leaves the RMS.
    UIOptimizationToolsSettings unbound(&f.settings);
    f.settings.optimOptions.gaMode = 2;
    unbound.restore();
    EXPECT_EQ(unbound.m_cbDetectionQuality->currentText(), QStringLiteral("Standard"));
    // accept() agrees although there is no record, and the 2 set beforehand shows that the
    // application options are left alone as well.
    EXPECT_TRUE(unbound.accept());
    EXPECT_EQ(f.settings.optimOptions.gaMode, 2);
    // With signals blocked the new 7.5 is not written at once, so the only thing left to store it
    // is the page's destructor, which the last check relies on.
    page->m_sbFilterPts->blockSignals(true);
    page->m_sbFilterPts->setValue(7.5);
    page->m_sbFilterPts->blockSignals(false);
    delete page;
    EXPECT_FLOAT_EQ(f.settings.optimOptions.cbpThreshold, 7.5f);
}
