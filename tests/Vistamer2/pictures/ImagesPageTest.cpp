// The "Images" settings page over made-up live records.
#include "Vistamer2/pictures/UIImageGlobalSettings.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "Zui/ZuiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace {
// Live import settings and kernel parameters for one test, put back afterwards.
struct LiveRecords
{
    // The arguments set the three values the tests vary. The other values set here are fixed and,
    // but for the focal length, differ from what the page's restore shows: depth 5 against 3,
    // highlight 1 against the "Clip" entry.
    LiveRecords(int exifMode, int lensType, int stackMode)
    {
        import.exifMode = exifMode;
        import.exifDefaultLensModel = lensType;
        import.exifDefaultFocal35mm = 24.0f;
        import.rawHighlight = 1;
        kernel.stackCreationMode = stackMode;
        kernel.stackForcedDepth = 5;
        // The pointers in force are read before they are replaced. The other way round, the
        // destructor would put back the addresses of this object's own members, which are about to
        // end.
        savedImport = ZImageSettings();
        savedKernel = kernelParameters;
        ZImageSetSettings(&import);
        kernelParameters = &kernel;
    }
    // Runs on an early return from a failed ASSERT too, so the next test finds the earlier
    // records. The tests declare the page after this object, so the page is destroyed first, while
    // these records are still in place.
    ~LiveRecords()
    {
        ZImageSetSettings(savedImport);
        kernelParameters = savedKernel;
    }
    ImageImportSettings import;
    KernelParameters kernel;
    // Borrowed pointers, kept only to be put back; nothing is copied or deleted through them.
    ImageImportSettings *savedImport = nullptr;
    KernelParameters *savedKernel = nullptr;
};

// Searches all descendants and gives null unless both the object name and the type match.
template <class T> T *child(QWidget *w, const char *name) { return w->findChild<T *>(QLatin1String(name)); }

// Called by name through the meta-object, so it must stay a slot or an invokable method. Page and
// test share a thread, so the call has finished when this returns.
void accept(UIImageGlobalSettings &page) { QMetaObject::invokeMethod(&page, "accept"); }
} // namespace

TEST(PicturesImagesPage, StoredValuesOutsideTheChoicesShowNoneAndAcceptWritesWhatIsShown)
{
    // Mode 3 fits neither check box and stack mode 7 none of the three radio buttons. Lens type 2
    // has no entry of its own, so the list stands at its first one.
    LiveRecords live(3, 2, 7);
    UIImageGlobalSettings page;
    page.show();
    EXPECT_EQ(page.windowTitle(), "Images");
    auto *mode1 = child<QCheckBox>(&page, "m_cbExifMode1");
    auto *mode2 = child<QCheckBox>(&page, "m_cbExifMode2");
    EXPECT_FALSE(mode1->isChecked());
    EXPECT_FALSE(mode2->isChecked());
    for (const char *name : {"m_sbFocal35mm", "m_cbLensModel", "m_sbFocal35mmForced", "m_cbLensModelForced"})
        EXPECT_FALSE(child<QWidget>(&page, name)->isEnabled()) << name;
    auto *lens = child<QComboBox>(&page, "m_cbLensModel");
    EXPECT_EQ(lens->itemText(0), "Fisheye");
    EXPECT_EQ(lens->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(&page, "m_cbHighlight")->currentText(), "Unclip");
    for (const char *name : {"m_rbStackCreation0", "m_rbStackCreation1", "m_rbStackCreation2"})
        EXPECT_FALSE(child<QRadioButton>(&page, name)->isChecked()) << name;
    EXPECT_EQ(child<QSpinBox>(&page, "m_sbStackDepth")->value(), 5);
    ZuiTest::screenshot(&page, QStringLiteral("pictures_images_page"));

    accept(page);
    // With neither box checked, 3 becomes 0. The lens type goes from 2 to 1, the value behind the
    // "Fisheye" entry shown.
    EXPECT_EQ(live.import.exifMode, 0);
    EXPECT_EQ(live.import.exifDefaultLensModel, 1);
    // No radio button is checked, so there is no choice to write and the stored 7 stays.
    EXPECT_EQ(live.kernel.stackCreationMode, 7);

    // The user checks the fallback, then the forced mode: one at a time.
    QTest::mouseClick(mode1, Qt::LeftButton);
    EXPECT_TRUE(child<QWidget>(&page, "m_sbFocal35mm")->isEnabled());
    QTest::mouseClick(mode2, Qt::LeftButton);
    EXPECT_FALSE(mode1->isChecked());
    EXPECT_FALSE(child<QWidget>(&page, "m_sbFocal35mm")->isEnabled());
    EXPECT_TRUE(child<QWidget>(&page, "m_cbLensModelForced")->isEnabled());
    QTest::mouseClick(child<QRadioButton>(&page, "m_rbStackCreation2"), Qt::LeftButton);
    // Without a checked button the next accept would leave 7 in place, so the test stops here if
    // the click missed.
    ASSERT_TRUE(child<QRadioButton>(&page, "m_rbStackCreation2")->isChecked());
    ZuiTest::screenshot(&page, QStringLiteral("pictures_images_page_forced"));
    accept(page);
    EXPECT_EQ(live.import.exifMode, 2);
    EXPECT_EQ(live.kernel.stackCreationMode, 2);
    // The focal length has been through the page and back in two accepts and must come out
    // unchanged.
    EXPECT_FLOAT_EQ(live.import.exifDefaultFocal35mm, 24.0f);
}

TEST(PicturesImagesPage, RestoreShowsTheDefaultsWithoutWriting)
{
    // Exif mode 1 and stack mode 0 both differ from the defaults, 0 and 1, so a restore that did
    // nothing would fail below.
    LiveRecords live(1, 1, 0);
    UIImageGlobalSettings page;
    EXPECT_TRUE(child<QCheckBox>(&page, "m_cbExifMode1")->isChecked());
    QMetaObject::invokeMethod(&page, "restore");
    EXPECT_FALSE(child<QCheckBox>(&page, "m_cbExifMode1")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&page, "m_cbExifMode2")->isChecked());
    EXPECT_EQ(child<QDoubleSpinBox>(&page, "m_sbFocal35mm")->text(), "50.00mm");
    // Compares the value stored with the entry, not its position: the entry at index 0 carries 1,
    // as the first test shows.
    EXPECT_EQ(child<QComboBox>(&page, "m_cbLensModel")->currentData().toInt(), 0);
    EXPECT_TRUE(child<QCheckBox>(&page, "m_cbUseCameraBalance")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&page, "m_cbUseAutomaticBalance")->isChecked());
    EXPECT_EQ(child<QComboBox>(&page, "m_cbHighlight")->currentText(), "Clip");
    EXPECT_EQ(child<QDoubleSpinBox>(&page, "m_sbGamma")->text(), "2.20");
    EXPECT_EQ(child<QDoubleSpinBox>(&page, "m_sbBrightness")->text(), "2.50");
    EXPECT_EQ(child<QDoubleSpinBox>(&page, "m_sbRedScaling")->text(), "1.00");
    EXPECT_EQ(child<QDoubleSpinBox>(&page, "m_sbBlueScaling")->text(), "1.00");
    EXPECT_TRUE(child<QRadioButton>(&page, "m_rbStackCreation1")->isChecked());
    EXPECT_EQ(child<QSpinBox>(&page, "m_sbStackDepth")->value(), 3);
    // Nothing reached the live records.
    EXPECT_EQ(live.import.exifMode, 1);
    EXPECT_EQ(live.kernel.stackCreationMode, 0);
    // Only now do the restored values reach the records, the depth going from 5 to 3.
    accept(page);
    EXPECT_EQ(live.import.exifMode, 0);
    EXPECT_EQ(live.kernel.stackCreationMode, 1);
    EXPECT_EQ(live.kernel.stackForcedDepth, 3);
}
