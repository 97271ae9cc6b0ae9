// The folder import page and the detection settings page: what they show,
// what OK or accept stores, restore and cancel.
#include "Vistamer2/groups/UIDetectionSettings.h"
#include "Vistamer2/groups/UIFolderBrowser.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZMath/Camera.h"
#include "Zui/Zui.h"
#include "Zui/ZuiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
// Drives the folder import page and the detection settings page through their widgets, looked up
// by object name, over a running kernel and a settings store in a temporary folder. Each test
// fills the records first, opens a page on them, works its widgets, then calls OK, accept, restore
// or cancel and compares the records with what the widgets showed. Both test suites are aliases of
// the one fixture, so they share its setup. The kernel, the settings pointer and the template
// search path reach beyond a single test, which is why teardown undoes them after each one.
struct PageFixture : ::testing::Test
{
    void SetUp() override
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        setAppSettings(settings.get());
        QDir().mkpath(dir.filePath(QStringLiteral("templates")));
        QDir::setSearchPaths(QStringLiteral("Templates"), {dir.filePath(QStringLiteral("templates"))});
        UIDetectionSettings::ForgetRotationSetting();
    }
    // Undoes the setup from the last step back. The application's settings pointer is cleared
    // before the store is destroyed, so it never points at a dead object.
    void TearDown() override
    {
        QDir::setSearchPaths(QStringLiteral("Templates"), {});
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }
    // The file closes when f goes out of scope, so the bytes are on disk before a page looks for
    // them. A failed open ends only this helper; the calling test goes on with the failure
    // recorded.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Matches both object name and widget type. A widget that is missing or of another type
    // records a failure with its name and gives null.
    template <class T> static T *get(QWidget *page, const char *name)
    {
        T *w = page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Declared before the settings so that it is destroyed after them: the ini file lies inside
    // this folder.
    QTemporaryDir dir;
    std::unique_ptr<SettingsManager> settings;
};
using FolderImportPage = PageFixture;
using DetectionPage = PageFixture;
} // namespace

TEST_F(FolderImportPage, ShowsStoresAndRestores)
{
    // The page opens on this shared record and OK writes back to it, so values set here before the
    // page is built are its starting state.
    KernelParameters &k = *kernelParameters;
    k.sizeGoal = 1;   // below the spin box's minimum
    k.autoStart = 5;  // any non-zero value
    k.groupByFocal = true;
    settings->browseFolderName = QStringLiteral("  ") + dir.path() + QStringLiteral(" ");
    UIFolderBrowser page;
    EXPECT_EQ(get<QLineEdit>(&page, "m_lePath")->text(), dir.path());
    // The spin box raises the stored 1 to its minimum of 2; the record itself changes only at OK.
    EXPECT_EQ(get<QSpinBox>(&page, "m_spinMaxPicture")->value(), 2);
    EXPECT_TRUE(get<QCheckBox>(&page, "m_cbAutoStart")->isChecked());
    EXPECT_EQ(get<QPushButton>(&page, "m_pbBrowse")->toolTip(), QStringLiteral("Open browser"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Browse folder"));

    // Blanks go before the check, the store and the import.
    get<QLineEdit>(&page, "m_lePath")->setText(QStringLiteral("   ") + dir.path() + QStringLiteral("  "));
    EXPECT_TRUE(page.OnOK());
    EXPECT_EQ(settings->browseFolderName, dir.path());
    EXPECT_EQ(page.folder(), dir.path());
    // OK stores what the widgets could hold, not what was loaded: 1 comes back as 2, and 5, shown
    // as a ticked box, comes back as 1.
    EXPECT_EQ(k.sizeGoal, 2);
    EXPECT_EQ(k.autoStart, 1);

    // Restore: the option defaults, the folder kept, the record untouched until OK.
    page.OnRestoreDefault();
    EXPECT_TRUE(get<QCheckBox>(&page, "m_cbSubFolder")->isChecked());
    EXPECT_FALSE(get<QCheckBox>(&page, "m_cbAutoStart")->isChecked());
    EXPECT_EQ(get<QSpinBox>(&page, "m_spinMinPictures")->value(), 1);
    EXPECT_EQ(get<QSpinBox>(&page, "m_spinMaxPicture")->value(), 20);
    EXPECT_EQ(get<QSpinBox>(&page, "m_spinTimeLaps")->value(), 120);
    for (const char *box : {"m_cbDontMixVH", "m_cbGroupByCameraLens", "m_cbGroupByFocal"})
        EXPECT_FALSE(get<QCheckBox>(&page, box)->isChecked()) << box;
    EXPECT_EQ(page.folder(), dir.path());
    // The box for this option was just unticked by restore, so a record still true shows that
    // restore reaches the widgets alone.
    EXPECT_TRUE(k.groupByFocal);
    EXPECT_TRUE(page.OnCancel());
    EXPECT_TRUE(k.groupByFocal);

    // A missing folder and an empty path (the working folder) are refused alike.
    for (const QString &path : {dir.filePath(QStringLiteral("missing")), QString(), QStringLiteral("   ")}) {
        get<QLineEdit>(&page, "m_lePath")->setText(path);
        // Must exist before OnOK, which opens the message box; its title and text are read
        // afterwards.
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        EXPECT_FALSE(page.OnOK()) << path.toStdString();
        EXPECT_EQ(answer.title, QStringLiteral("Warning"));
        // The message carries the trimmed path, so three blanks and an empty path both leave
        // nothing between the two spaces around %1.
        EXPECT_EQ(answer.text, QStringLiteral("The folder %1 doesn't exist!").arg(path.trimmed()));
        // A refusal keeps the folder of the last successful OK.
        EXPECT_EQ(settings->browseFolderName, dir.path());
    }
    // The validator keeps the six characters out.
    auto *line = get<QLineEdit>(&page, "m_lePath");
    line->clear();
    // Typed key by key because QLineEdit does not validate text given through setText.
    QTest::keyClicks(line, QStringLiteral("a?b*c\"d<e>f|g"));
    EXPECT_EQ(line->text(), QStringLiteral("abcdefg"));

    // Ctrl with the browse button shows the folder through a local address.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("x #1 50%")));
    // The blank, # and % all have a meaning in a URL: unescaped, # would start a fragment and cut
    // the path short.
    line->setText(dir.filePath(QStringLiteral("x #1 50%")));
    {
        ZuiTest::OpenedUrls opened;
        QTest::mouseClick(get<QPushButton>(&page, "m_pbBrowse"), Qt::LeftButton, Qt::ControlModifier);
        ASSERT_EQ(opened.urls.size(), 1);
        // Compared in canonical form, since the temporary folder may itself be reached through a
        // symbolic link.
        EXPECT_EQ(QUrl(opened.urls[0]).toLocalFile(), QDir(dir.filePath(QStringLiteral("x #1 50%"))).canonicalPath());
        line->setText(dir.filePath(QStringLiteral("missing")));
        QTest::mouseClick(get<QPushButton>(&page, "m_pbBrowse"), Qt::LeftButton, Qt::ControlModifier);
        EXPECT_EQ(opened.urls.size(), 1); // nothing opens for a missing folder
    }
    QTest::keyRelease(line, Qt::Key_Control);
    page.show();
    ZuiTest::screenshot(&page, QStringLiteral("UIFolderBrowser"));
}

// The slider's 0 to 100 covers 10 to 200 in the spin box, 1.9 a step, rounded down both ways.
// Slider 1 gives 10 + 1.9, shown as 11; spin 50 gives 40 / 1.9, shown as 21.
TEST_F(DetectionPage, SliderAndSpinMapping)
{
    GroupDatas group;
    PanoDatas pano;
    UIDetectionSettings page(&group, &pano);
    auto *slider = get<QSlider>(&page, "m_sliderKPoint");
    auto *spin = get<QSpinBox>(&page, "m_spinKPoint");
    const struct
    {
        int slider, spin;
    } bySlider[] = {{0, 10}, {1, 11}, {50, 105}, {100, 200}};
    for (const auto &c : bySlider) {
        slider->setValue(c.slider);
        EXPECT_EQ(spin->value(), c.spin) << c.slider;
        // The spin box must not push its rounded value back: slider 1 sets spin 11, and 11 maps to
        // slider 0.
        EXPECT_EQ(slider->value(), c.slider);
    }
    const struct
    {
        int spin, slider;
    } bySpin[] = {{11, 0}, {50, 21}, {200, 100}};
    for (const auto &c : bySpin) {
        spin->setValue(c.spin);
        EXPECT_EQ(slider->value(), c.slider) << c.spin;
        // The same guard the other way: spin 50 moves the slider to 21, which would map back to
        // 49.
        EXPECT_EQ(spin->value(), c.spin);
    }
}

TEST_F(DetectionPage, AcceptWritesTheRecords)
{
    // Written before the page is built, so that the template list has a third entry to choose.
    write(QStringLiteral("templates/rig.pano"), "<panorama/>");
    GroupDatas group;
    PanoDatas pano;
    group.detection_auto = false;
    group.detection_quality = 7;        // not offered: kept as standard
    group.validation_keys = 500;        // held to 200
    group.ransac_model = 7;             // normalised on the page only
    group.freeNodalPoint = true;        // kept by accept
    group.detection_templateMode = 3;   // links from the import: never written
    pano.autoFlags = 0xffu;             // bits above 5 dropped
    {
        UIDetectionSettings page(&group, &pano);
        EXPECT_EQ(group.ransac_model, 7); // opening changes no record
        auto *templates = get<QComboBox>(&page, "m_cbTemplateName");
        ASSERT_EQ(templates->count(), 3);
        EXPECT_EQ(templates->itemText(2), QStringLiteral("template: rig"));
        EXPECT_EQ(get<QComboBox>(&page, "m_cbRansacModel")->count(), 4); // no "Rotation"
        EXPECT_EQ(get<QGroupBox>(&page, "groupBox_detection")->title(), QStringLiteral("Detection (manual)"));
        for (const char *hidden : {"checkBox_warpForDetection", "lineEditDetectionTemplate"})
            EXPECT_TRUE(get<QWidget>(&page, hidden)->isHidden()) << hidden;
        templates->setCurrentIndex(2);
        EXPECT_TRUE(page.accept());
        // A second accept on the same page must leave the same records as the first.
        EXPECT_TRUE(page.accept());
    }
    EXPECT_EQ(group.detection_quality, 1);
    EXPECT_EQ(group.validation_keys, 200);
    EXPECT_EQ(group.ransac_model, -1);
    EXPECT_TRUE(group.freeNodalPoint);
    // Mode 3 survives although the template entry was chosen on the page.
    EXPECT_EQ(group.detection_templateMode, 3);
    EXPECT_EQ(pano.autoFlags, 0x3fu);

    // Layout from a template; file-name templates; the detection box off.
    struct Case
    {
        // Blanks around the name go, then ".pano" is added unless the name already contains it,
        // with case counting. "a.PANO" therefore gains the suffix, "b.pano.x" stays as typed, and
        // an empty name becomes the suffix alone.
        const char *typed, *stored;
    } names[] = {{"  a.PANO ", "a.PANO.pano"}, {"b.pano.x", "b.pano.x"}, {"", ".pano"}};
    // Away from mode 3 the page's template choice is stored, as the checks for mode 2 and the full
    // path below show.
    group.detection_templateMode = 0;
    for (const Case &c : names) {
        UIDetectionSettings page(&group, &pano);
        get<QComboBox>(&page, "m_cbTemplateName")->setCurrentIndex(2);
        get<QComboBox>(&page, "m_cbRansacModel")->setCurrentIndex(2);
        // The box stands for manual detection, so switching it off stores detection_auto as true.
        // The RANSAC entry picked just above is then not stored and the model stays -1.
        get<QGroupBox>(&page, "groupBox_detection")->setChecked(false);
        get<QLineEdit>(&page, "m_leFilenameTpl")->setText(QString::fromLatin1(c.typed));
        page.accept();
        EXPECT_EQ(pano.project_filenameTpl, QString::fromLatin1(c.stored)) << c.typed;
        EXPECT_TRUE(group.detection_auto);
        EXPECT_EQ(group.ransac_model, -1);
        EXPECT_EQ(group.detection_templateMode, 2);
        EXPECT_EQ(group.detection_linkReference, dir.filePath(QStringLiteral("templates/rig.pano")));
    }
    // A template that is gone shows "Free"; accepting stores mode 0.
    group.detection_linkReference = dir.filePath(QStringLiteral("templates/gone.pano"));
    {
        // The group still says mode 2 when this page opens; only the accept turns it into 0.
        UIDetectionSettings page(&group, &pano);
        EXPECT_EQ(get<QComboBox>(&page, "m_cbTemplateName")->currentIndex(), 0);
        page.accept();
        EXPECT_EQ(group.detection_templateMode, 0);
    }
}

// Each record starts away from the page's defaults, so a value leaking from restore or reject
// would show.
TEST_F(DetectionPage, RestoreAndCancelLeaveTheRecords)
{
    GroupDatas group;
    PanoDatas pano;
    group.detection_auto = false;
    group.validation_keys = 120;
    group.ransac_model = 7;
    pano.project_filenameTpl = QStringLiteral("mine.pano");
    pano.autoFlags = 0;
    const GroupDatas groupBefore = group;
    {
        UIDetectionSettings page(&group, &pano);
        page.restore();
        EXPECT_TRUE(page.reject());
        // The widgets hold the defaults even after reject: 50 in place of the record's 120, and
        // the detection box off although the record asks for manual detection.
        EXPECT_EQ(get<QSpinBox>(&page, "m_spinKPoint")->value(), 50);
        EXPECT_FALSE(get<QGroupBox>(&page, "groupBox_detection")->isChecked());
        EXPECT_TRUE(get<QCheckBox>(&page, "m_cbAutoColor")->isChecked());
        page.show();
        ZuiTest::screenshot(&page, QStringLiteral("UIDetectionSettings"));
    }
    EXPECT_EQ(group.validation_keys, groupBefore.validation_keys);
    EXPECT_EQ(group.ransac_model, 7);
    EXPECT_FALSE(group.detection_auto);
    EXPECT_EQ(pano.project_filenameTpl, QStringLiteral("mine.pano"));
    EXPECT_EQ(pano.autoFlags, 0u);
}

TEST_F(DetectionPage, WarpTemplateCamerasFromAProjectOnly)
{
    QList<Camera> cameras{Camera()};
    // A marker value: finding 7 afterwards proves that a failed read left the caller's list alone.
    cameras[0].f = 7;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int read;
    } cases[] = {
        {"missing.pano", QByteArray(), 0},
        {"text.pano", "not xml at all", 0},
        {"noimages.pano", "<panorama><other/></panorama>", 0},
        {"two.pano", "<panorama><images><image><camera f=\"3.5\"/></image><image/></images></panorama>", 2},
    };
    for (const Case &c : cases) {
        // Empty bytes mean that no file is written, which makes the first case a missing file.
        if (!c.bytes.isEmpty())
            write(QString::fromLatin1(c.name), c.bytes);
        // A fresh copy for each case, so a list replaced by one read cannot hide a fault in the
        // next.
        QList<Camera> list = cameras;
        EXPECT_EQ(UIDetectionSettings::LoadTemplateCameras(dir.filePath(QString::fromLatin1(c.name)), list), c.read)
            << c.name;
        if (c.read == 0) {
            ASSERT_EQ(list.size(), 1);
            EXPECT_EQ(list[0].f, 7);
        } else {
            // A successful read replaces the list instead of adding to it. The second image has no
            // camera element but still counts, giving two entries.
            ASSERT_EQ(list.size(), 2);
            EXPECT_EQ(list[0].f, 3.5);
        }
    }
}
