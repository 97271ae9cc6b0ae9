// The "General" settings page and the "Plugins" page, driven as a user
// would: values loaded from the records and the store, the memory limits
// text, the GPU box without an OpenGL service, accept, restore, Apply with
// another theme; the plug-in rows from the real plug-ins manager.
#include "Vistamer2/app/UIAboutPlugin.h"
#include "Vistamer2/app/UIVistamerAppSettings.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/settings/UIOGLSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/PluginInterfaces.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "Zui/Zui.h"
#include "Zui/ZuiGroupBoxSettingsLanguages.h"
#include "Zui/ZuiGroupBoxSettingsOnlineFeatures.h"
#include "Zui/ZuiGroupBoxSettingsTempFolders.h"
#include "Zui/ZuiGroupBoxSettingsThemes.h"
#include "Zui/ZuiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <memory>

using namespace ZuiTest;

namespace {

// Finds a widget of the page by its object name and type. The function returns a value, so the
// fatal ASSERT macros, which need a void function, can't be used here: a missing name is reported
// as a failure and null is still returned to the caller.
template <class T> T *child(QWidget *page, const char *name)
{
    T *w = page->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Kernel, toolkit and an application settings object over a file of its own.
struct PageEnv
{
    // Brings the globals up in dependency order: kernel, toolkit, then the settings object, which
    // is published last, when its fields are filled. A page must be built after this, since it
    // reads its values while it is constructed.
    explicit PageEnv(qint64 measuredMB = 4800)
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        // Megabytes to bytes: the default 4800 << 20 is 5033164800, more than 32 bits hold, hence
        // the qint64 parameter.
        settings->cacheMaxFreeMeasured = measuredMB << 20;
        settings->tempFolderPath = dir.path();
        setAppSettings(settings.get());
    }
    // The page's OK applies the chosen theme to the whole application: the
    // style sheet in force before is put back for the tests that follow.
    ~PageEnv()
    {
        qApp->setStyleSheet(styleSheet);
        // The global pointer is cleared before the object it points to is deleted, so nothing can
        // reach a dead settings object during the two exits below, which run in the reverse order
        // of the start.
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }
    // Changes the thread count alone: the current parameters are copied, one field is replaced and
    // the whole set is published again, so the other fields keep their values.
    void setThreads(int threads)
    {
        KernelParameters k = KernelParametersSnapshot();
        k.nbThread = threads;
        PublishKernelParameters(k);
    }
    // Member initialisers run before the constructor body, so this holds the style sheet from
    // before ZuiInit. Reading it inside the body after that call could save a sheet the toolkit
    // had set.
    const QString styleSheet = qApp->styleSheet();
    QTemporaryDir dir;
    std::unique_ptr<SettingsManager> settings;
};

// No OpenGL service in these tests: keep the GPU box off unless a test asks.
void gpuOff(SettingsManager &s) { s.setValue(QStringLiteral("kernel/gpuEnabled"), false); }

} // namespace

// Only values the combo boxes offer come back unchanged. One that lies between two choices is
// shown as the lower choice, and accept stores that one.
TEST(AppSettingsPage, StoredValuesShowAndComeBackUnchanged)
{
    struct Row
    {
        int block, percent, width;
        const char *divisionText, *previewText;
        int storedBlock, storedWidth;
    };
    // Block 3 is no choice, so "2 MB" is shown and 2 is stored; width 1000 likewise becomes 800.
    // Block 0 stands for "Auto". The blank at the end of "1600x800 " is part of the entry's text
    // and the comparison is exact.
    const Row rows[] = {
        {3, 53, 1600, "2 MB", "1600x800 ", 2, 1600},
        {0, 100, 800, "Auto", "800x400", 0, 800},
        {32, 10, 3200, "32 MB", "3200x1600", 32, 3200},
        {1, 77, 1000, "1 MB", "800x400", 1, 800},
    };
    for (const Row &r : rows) {
        // A new environment for each row, so that what accept stored for one row can't reach the
        // next.
        PageEnv env;
        gpuOff(*env.settings);
        env.settings->cacheBlocSize = r.block;
        env.settings->cacheMemSize = r.percent;
        defaultPanoDatas->preview_panoSize = r.width;
        UIVistamerAppSettings page;
        EXPECT_EQ(child<QComboBox>(&page, "m_comboBoxCacheDivision")->currentText(), QString::fromLatin1(r.divisionText));
        EXPECT_EQ(child<QComboBox>(&page, "m_comboBoxPreviewSize")->currentText(), QString::fromLatin1(r.previewText));
        // The percentage needs no fitting to a list, so the stored number is the slider position
        // itself.
        EXPECT_EQ(child<QSlider>(&page, "m_sliderCacheSize")->value(), r.percent);
        // The spin box follows the slider: percent of the measured 4800 MB.
        EXPECT_EQ(child<QSpinBox>(&page, "m_spinCacheSize")->value(), int(float(r.percent) / 100.f * 4800.f));
        ASSERT_TRUE(page.accept());
        EXPECT_EQ(env.settings->cacheBlocSize, r.storedBlock) << r.block;
        EXPECT_EQ(env.settings->cacheMemSize, r.percent);
        EXPECT_EQ(defaultPanoDatas->preview_panoSize, r.storedWidth);
    }
}

// Follows the memory figures from the slider and the spin box to the limits text. At 100 percent
// the 4800 MB split into 1600 MB for pictures and a 3200 MB pool, and the pool divided by the
// block size gives the number of blocks behind the limits.
TEST(AppSettingsPage, FormTextsAndMemoryLimits)
{
    // Declared before the environment, so it is in force when the kernel starts and is destroyed
    // only after the kernel has ended.
    FakeMachine machine(15, 1);
    PageEnv env(4800);
    gpuOff(*env.settings);
    // The thread count is published before the page exists, because the page composes its first
    // limits text while it is built.
    env.setThreads(15);
    UIVistamerAppSettings page;
    EXPECT_EQ(page.objectName(), QStringLiteral("UIVistamerAppSettingsClass"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("General"));
    EXPECT_EQ(page.standardButtons(),
              QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::RestoreDefaults);
    EXPECT_EQ(child<QLabel>(&page, "m_lbRestart")->text(),
              QStringLiteral("* You need to restart Vistamer Oxel 64bits for the changes to take effect."));
    EXPECT_TRUE(page.groupBoxTempFolders->title().endsWith(QStringLiteral(" *")));
    // The page is never shown at this point, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the slider would appear if the page did.
    EXPECT_FALSE(child<QSlider>(&page, "m_sliderCacheSizeZic")->isVisibleTo(&page));
    auto *spin = child<QSpinBox>(&page, "m_spinCacheSize");
    EXPECT_EQ(spin->maximum(), 4800);
    // The lower end is 10 percent of the measured memory: 4800 / 10 = 480, the same floor the
    // slider has.
    EXPECT_EQ(spin->minimum(), 480);
    // 4800 / 1024 = 4.6875: the text cuts after the second decimal, where rounding would give
    // 4.69.
    EXPECT_EQ(child<QLabel>(&page, "m_lbMaxCache")->text(), QStringLiteral("4.68 GB"));

    auto *limits = child<QLabel>(&page, "m_labelCacheSizeZic");
    // The numbers agree with 400 blocks, a 3200 MB pool in blocks of 8 MB: 400 / 2 - 2 = 198
    // pictures on a line and 400 / 3 = 133 overlapping, rounded down.
    EXPECT_EQ(limits->text(), QStringLiteral("Output size can not be larger than 524288 pixels.\nIf the panorama has more "
                                             "than 198 pictures on one line, rendering will be very slow\nAntighost will "
                                             "not be possible if more than 133 pictures are overlapping."));
    // A fixed division of 32 MB: 3200 / 32 = 100 blocks.
    auto *division = child<QComboBox>(&page, "m_comboBoxCacheDivision");
    // The entry is chosen by position, so adding or moving a division in the list changes what
    // this selects.
    division->setCurrentIndex(6);
    EXPECT_TRUE(limits->text().startsWith(QStringLiteral("Output size can not be larger than 2097152 pixels.")));
    // 100 / 2 - 2 = 48, and for the overlap below 100 / 3 = 33. Blocks four times as large give a
    // quarter of the count but four times the output size, 524288 * 4 = 2097152.
    EXPECT_TRUE(limits->text().contains(QStringLiteral("more than 48 pictures on one line")));
    EXPECT_TRUE(limits->text().contains(QStringLiteral("more than 33 pictures are overlapping")));

    // Slider and spin box keep in step both ways; the limits follow.
    auto *slider = child<QSlider>(&page, "m_sliderCacheSize");
    slider->setFocus();
    // Home takes the slider to its minimum, and the change goes through the same signals as a
    // user's key press: 10 percent of 4800 is 480.
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(spin->value(), 480);
    // The opposite direction: 2400 / 4800 is 50 percent. The pool is then 1600 MB, so 50 blocks of
    // 32 MB.
    spin->setValue(2400);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_TRUE(limits->text().contains(QStringLiteral("more than 16 pictures are overlapping"))); // 1600 / 32 / 3
    // Few blocks: 480 MB total, 320 MB pool at 32 MB = 10 blocks -> 3; 1 MB blocks below four.
    spin->setValue(480);
    // 10 / 2 - 2 = 3 pictures on a line.
    EXPECT_TRUE(limits->text().contains(QStringLiteral("more than 3 pictures on one line")));
    screenshot(&page, QStringLiteral("app_settings_general"));
}

TEST(AppSettingsPage, GpuBoxWithoutSupportOrService)
{
    {
        // Nothing answers message boxes in this block, so the page has to come up without asking.
        // With the support key false the GPU controls are greyed, while the preview size stays
        // usable.
        PageEnv env;
        env.settings->setValue(QStringLiteral("kernel/gpuSupport"), false);
        UIVistamerAppSettings page;
        auto *enable = child<QCheckBox>(&page, "m_cbOGLEnable");
        EXPECT_FALSE(enable->isChecked());
        EXPECT_FALSE(enable->isEnabled());
        EXPECT_TRUE(child<QComboBox>(&page, "m_comboBoxPreviewSize")->isEnabled());
        EXPECT_FALSE(child<QComboBox>(&page, "m_comboBoxTextureScale")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(&page, "m_pbOGLCheck")->isEnabled());
    }
    {
        // GPU wanted but no OpenGL service: the check fails while the page is
        // built, the box says why and the enable box is cleared again.
        PageEnv env;
        env.settings->setValue(QStringLiteral("kernel/gpuEnabled"), true);
        // Has to exist before the page: the box opens inside the page's constructor and would
        // otherwise wait for an answer. The count in asked runs on through the rest of the block.
        MessageBoxAnswer answer(QMessageBox::Ok);
        UIVistamerAppSettings page;
        // Lets events queued during the construction run before the state is checked.
        QTest::qWait(0);
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(answer.title, QStringLiteral("GPU Error"));
        EXPECT_EQ(answer.text, QStringLiteral("No OpenGL context is available: GPU processing can not be used."));
        auto *enable = child<QCheckBox>(&page, "m_cbOGLEnable");
        EXPECT_FALSE(enable->isChecked());
        EXPECT_TRUE(enable->isEnabled());
        EXPECT_TRUE(child<QComboBox>(&page, "m_comboBoxPreviewSize")->isEnabled());
        EXPECT_FALSE(child<QCheckBox>(&page, "m_cbOGLFast")->isEnabled());
        // A click on the box checks again and is turned back.
        QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(5, enable->height() / 2));
        EXPECT_EQ(answer.asked, 2);
        EXPECT_FALSE(enable->isChecked());

        // A failing check at accept (the service went away after the box was
        // checked) stores nothing, the scratch folders included.
        {
            // With signals blocked, setting the check mark doesn't start the check that would
            // clear it again. The blocker ends with this scope, so later changes of the box are
            // seen as usual.
            const QSignalBlocker block(enable);
            enable->setChecked(true);
        }
        const QString other = env.dir.filePath(QStringLiteral("other"));
        QDir().mkpath(other);
        page.groupBoxTempFolders->SetFolders({other});
        page.m_sliderCacheSize->setValue(40);
        // A copy by value, taken after the widgets were changed but before accept, to compare the
        // record with afterwards.
        const SettingsDatas before = *env.settings;
        EXPECT_FALSE(page.accept());
        EXPECT_EQ(answer.asked, 3);
        // This title has a small "e" where the one at the page's construction has a capital: the
        // exact text tells the accept check from the check of the box.
        EXPECT_EQ(answer.title, QStringLiteral("GPU error"));
        EXPECT_EQ(env.settings->tempFolderPath, before.tempFolderPath);
        EXPECT_EQ(env.settings->cacheMemSize, before.cacheMemSize);
        EXPECT_TRUE(env.settings->value(QStringLiteral("kernel/gpuEnabled"), true)); // still the stored true
    }
}

// Restore works on two levels: the GPU keys leave the store immediately and Cancel doesn't bring
// them back, while the record fields change only in the widgets until the page is accepted.
TEST(AppSettingsPage, RestoreRemovesGpuKeysAtOnce)
{
    PageEnv env;
    env.settings->setValue(QStringLiteral("kernel/gpuEnabled"), false);
    env.settings->setValue(QStringLiteral("kernel/gpuCompatibility"), true);
    env.settings->cacheMemSize = 30;
    env.settings->cacheBlocSize = 8;
    UIVistamerAppSettings page;
    // Can come after the page here, since the GPU is stored as off and building the page asks
    // nothing. The one question counted below is therefore restore's.
    MessageBoxAnswer answer(QMessageBox::Ok); // restore turns the GPU box on: no service
    page.restore();
    EXPECT_TRUE(page.reject());
    EXPECT_FALSE(env.settings->contains(QStringLiteral("kernel/gpuEnabled")));
    EXPECT_FALSE(env.settings->contains(QStringLiteral("kernel/gpuCompatibility")));
    EXPECT_EQ(answer.asked, 1);
    // The page shows the defaults; the record is untouched by Cancel.
    EXPECT_EQ(page.m_sliderCacheSize->value(), 100);
    EXPECT_EQ(page.m_comboBoxCacheDivision->currentText(), QStringLiteral("Auto"));
    EXPECT_EQ(env.settings->cacheMemSize, 30);
}

TEST(AppSettingsPage, ApplyThemeAtOnceLanguageAndStatisticsInRecord)
{
    PageEnv env;
    gpuOff(*env.settings);
    QTemporaryDir ui;
    QFile qss(ui.filePath(QStringLiteral("style_sheet_2.qss")));
    ASSERT_TRUE(qss.open(QIODevice::WriteOnly));
    qss.write("QLabel { color: #123456; }");
    // Closing writes out the buffered bytes, so the sheet is complete on disk when apply reads it.
    qss.close();
    const QStringList uiPaths = QDir::searchPaths(QStringLiteral("UI"));
    // Only the temporary folder is searched, so the sheet applied can't come from the user's
    // folder or the built-in resources. The paths are global to the process and are put back at
    // the end.
    QDir::setSearchPaths(QStringLiteral("UI"), {ui.path()});
    env.settings->styleSheet = QStringLiteral("style_sheet");
    const QLocale before = QLocale();

    UIVistamerAppSettings page;
    auto *themes = page.groupBoxThemes->findChild<QComboBox *>(QStringLiteral("comboBoxThemes"));
    ASSERT_NE(themes, nullptr);
    EXPECT_EQ(themes->currentText(), QStringLiteral("Dark theme"));
    // Usage statistics stay off until the user opts in.
    auto *online = page.groupBoxOnlineFeatures;
    EXPECT_TRUE(online->IsUsageStatisticsDisabled());
    themes->setCurrentIndex(themes->findText(QStringLiteral("Light theme")));
    online->SetUsageStatisticsDisabled(false);
    online->SetCheckBetaEnabled(true);
    page.groupBoxThemes->SetUseSystemFileBrowser(false);
    ASSERT_TRUE(page.apply());
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: #123456; }"));
    EXPECT_EQ(env.settings->styleSheet, QStringLiteral("style_sheet_2"));
    EXPECT_FALSE(env.settings->disableUsageStatistics);
    EXPECT_TRUE(env.settings->alwaysCheckBeta);
    // The fallback passed is true, so false can only come from a value that apply really stored.
    EXPECT_FALSE(env.settings->value(QStringLiteral("application/use_system_file_dialog"), true));
    EXPECT_TRUE(ZuiFileDialogOptions().testFlag(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(QLocale().name(), before.name()); // the language waits for the next start
    EXPECT_EQ(env.settings->language, int(QLocale(page.groupBoxLanguages->GetLanguage()).language()));

    qApp->setStyleSheet(QString());
    // The file dialog choice is held for the whole process, not by the settings object, so the
    // environment's destructor doesn't undo it.
    ZuiSetUseSystemFileDialog(true);
    QDir::setSearchPaths(QStringLiteral("UI"), uiPaths);
}

TEST(AppSettingsPage, CheckOpensOpenGLPageAndTakesItsCompatibility)
{
    PageEnv env;
    gpuOff(*env.settings);
    UIVistamerAppSettings page;
    EXPECT_FALSE(page.m_cbOGLCompatibilty->isChecked());
    QString tabText;
    QWidget *dialogParent = nullptr;
    // OnOGLCheck blocks in a modal dialog, so the timer is set first and fires inside the dialog's
    // own event loop. The locals captured by reference are still alive, because the call returns
    // only after the click on Ok.
    QTimer::singleShot(50, [&] {
        auto *dialog = qobject_cast<UISettings2 *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Noted while the dialog is open, since it may be gone once the call has returned.
        dialogParent = dialog->parentWidget();
        tabText = dialog->m_tab->tabText(0);
        auto *ogl = dialog->findChild<UIOGLSettings *>();
        ASSERT_NE(ogl, nullptr);
        ogl->m_cbOGLCompatibility->setChecked(true);
        EXPECT_EQ(dialog->m_buttonBox->buttons().size(), 1);
        dialog->m_buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    page.OnOGLCheck();
    EXPECT_EQ(dialogParent, &page);
    EXPECT_FALSE(tabText.isEmpty());
    EXPECT_TRUE(page.m_cbOGLCompatibilty->isChecked());
}

// ---- The "Plugins" page ----

TEST(AboutPluginPage, EmptyFolderShowsHeadersOnly)
{
    QTemporaryDir empty;
    PluginsManager plugins;
    plugins.Load(empty.path());
    UIAboutPlugin page(nullptr, &plugins);
    EXPECT_EQ(page.objectName(), QStringLiteral("UIAboutPluginClass"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Plugins"));
    EXPECT_EQ(page.minimumSize(), QSize(400, 300));
    auto *tree = child<QTreeView>(&page, "m_tvPlugin");
    // The tree must show the very model that page.model() returns, as the checks below read that
    // model and not the view.
    ASSERT_EQ(tree->model(), page.model());
    EXPECT_EQ(page.model()->rowCount(), 0);
    ASSERT_EQ(page.model()->columnCount(), 2);
    EXPECT_EQ(page.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(page.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Comment"));
    // Without any manager (no application) the page is empty too.
    UIAboutPlugin alone;
    EXPECT_EQ(alone.model()->rowCount(), 0);
}

TEST(AboutPluginPage, ApplicationSlotShowsPageWithCloseOnly)
{
    VistamerApp app;
    // A QPointer turns null when its object is destroyed, which makes the check after the dialog
    // has closed possible without touching freed memory.
    QPointer<UIAboutPlugin> shown;
    QStringList buttons;
    QTimer::singleShot(50, [&] {
        auto *dialog = qobject_cast<UISettings2 *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->findChild<UIAboutPlugin *>();
        EXPECT_EQ(dialog->m_tab->tabText(0), QStringLiteral("Plugins"));
        for (QAbstractButton *b : dialog->m_buttonBox->buttons())
            buttons << b->text();
        screenshot(dialog, QStringLiteral("about_plugins_dialog"));
        dialog->m_buttonBox->button(QDialogButtonBox::Close)->click();
    });
    app.AboutPlugin();
    EXPECT_EQ(buttons.size(), 1);
    EXPECT_TRUE(shown.isNull()); // deleted with the dialog
}

#ifdef VOX_TEST_PLUGIN_DIR
// Opens the page twice over the same manager, to show that each page makes plug-in objects of its
// own and takes them along when it is deleted.
TEST(AboutPluginPage, RowsFromFreshInstancesDeletedWithPage)
{
    PluginsManager plugins;
    plugins.Load(QStringLiteral(VOX_TEST_PLUGIN_DIR));
    ASSERT_FALSE(plugins.Registered().isEmpty());
    QList<QPointer<QObject>> first;
    for (int opening = 0; opening < 2; ++opening) {
        auto page = std::make_unique<UIAboutPlugin>(nullptr, &plugins);
        page->show();
        // The instances are children of the page itself. Its layout and widgets are direct
        // children too, so the loop below keeps only objects that offer the ZIAbout interface.
        const QList<QObject *> mine = page->findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly);
        QList<QPointer<QObject>> instances;
        for (QObject *o : mine)
            if (qobject_cast<ZIAbout *>(o))
                instances << o;
        // One row for each instance; a mismatch stops the test before rows are read.
        ASSERT_EQ(page->model()->rowCount(), instances.size());
        QStringList names;
        for (int r = 0; r < page->model()->rowCount(); ++r) {
            names << page->model()->item(r, 0)->text();
            EXPECT_EQ(page->model()->item(r, 1)->text(), QStringLiteral("Copies pictures"));
        }
        EXPECT_TRUE(names.contains(QStringLiteral("Copy")));
        EXPECT_TRUE(names.contains(QStringLiteral("Merge")));
        for (const QPointer<QObject> &o : instances)
            for (const QPointer<QObject> &registered : plugins.Registered())
                EXPECT_NE(o.data(), registered.data()); // a fresh instance, not the registered object
        // Empty in the first round; in the second it holds the pointers of the page already
        // deleted.
        for (const QPointer<QObject> &o : first)
            EXPECT_TRUE(o.isNull()); // the earlier page's instances went with it
        if (opening == 1)
            screenshot(page.get(), QStringLiteral("about_plugins"));
        first = instances;
        // Deletes the page, and with it its children, at once and not through the event loop, so
        // the pointers must be null directly afterwards.
        page.reset();
        for (const QPointer<QObject> &o : first)
            EXPECT_TRUE(o.isNull());
    }
}
#endif
