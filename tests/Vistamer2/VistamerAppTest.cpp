// The application object: the blocked-events table, the event routing, the
// start-up sequence with its failures, the main window and GPU step, the
// update slots, the window title and the screenshots of splash and window.
#include "common/EventuallyTrue.h"
#include "common/SignalWait.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "Zui/ZuiListMessage.h"
#include "Vistamer2/app/UIVistamerAppSettings.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/app/PartialOutputs.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/mainwindow/VistamerSplash.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/panos/UIPanosView.h"
#include "Vistamer2/views/UIScroll.h"
#include "Vistamer2/views/WImage5.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/QtPrint.h"
#include "ZTools/analytics/ZAnalyticsSession.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZUpdateManager.h"
#include "Zui/Zui.h"
#include "Zui/ZuiDialogAppUpdate.h"
#include "Zui/ZuiTestSupport.h"
#include "common/LoopbackHttpServer.h"
#include "views/GpuTestSupport.h"

#include <QSettings>
#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int kPatience = 20000;

template <class Pred> bool waitUntil(Pred pred, int ms = kPatience) { return VoxTest::waitUntil(pred, ms); }

QWheelEvent wheel(int delta)
{
    return QWheelEvent(QPointF(10.4, 20.6), QPointF(110, 220), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::ShiftModifier, Qt::NoScrollPhase, false);
}

// What routeEvent hands on.
struct Delivered
{
    QObject *receiver = nullptr;
    int type = 0;
    int delta = 0;
    QPointF position;
    Qt::KeyboardModifiers modifiers;
};

struct Router
{
    VistamerApp app;
    QList<Delivered> delivered;
    bool route(QObject *receiver, QEvent *event)
    {
        return app.routeEvent(receiver, event, [this](QObject *r, QEvent *e) {
            Delivered d{r, int(e->type()), 0, {}, {}};
            if (e->type() == QEvent::Wheel) {
                auto *w = static_cast<QWheelEvent *>(e);
                d.delta = w->angleDelta().y();
                d.position = w->position();
                d.modifiers = w->modifiers();
            }
            delivered << d;
            return true;
        });
    }
};

} // namespace

TEST(VistamerAppEvents, BlockedEventsTable)
{
    BlockedEvents table;
    QObject a, b;
    table.block(&a, QEvent::Close);
    table.block(&a, QEvent::Close);
    EXPECT_EQ(table.types(&a), QList<int>{QEvent::Close});
    table.unblock(&a, QEvent::Close);
    EXPECT_FALSE(table.hasEntry(&a)); // the list held the type once
    table.unblock(&b, QEvent::Close); // no entry: nothing happens
    EXPECT_EQ(table.size(), 0);

    table.block(&a, QEvent::Close);
    table.block(&a, QEvent::KeyPress);
    table.unblock(&a, QEvent::Close);
    EXPECT_TRUE(table.isBlocked(&a, QEvent::KeyPress));
    EXPECT_FALSE(table.isBlocked(&a, QEvent::Close));

    // An entry goes with its object, so a new one at the same address is not blocked.
    auto *gone = new QObject;
    table.block(gone, QEvent::Close);
    delete gone;
    EXPECT_EQ(table.size(), 1);
}

TEST(VistamerAppEvents, WheelTurnsIntoWholeSteps)
{
    struct Case
    {
        QList<int> deltas;
        QList<int> delivered; // one entry per event: 0 swallowed
        int left;
    };
    const Case cases[] = {
        {{40, 40, 40}, {0, 0, 120}, 0},
        {{240}, {120}, 0},         // a remainder beyond one step is dropped
        {{-60, -60}, {0, -120}, 0},
        {{100, -30}, {0, 0}, 70},
        {{120, 119}, {120, 0}, 119},
    };
    for (const Case &c : cases) {
        Router r;
        QWidget target;
        QList<int> got;
        for (int d : c.deltas) {
            r.delivered.clear();
            QWheelEvent e = wheel(d);
            EXPECT_TRUE(r.route(&target, &e));
            got << (r.delivered.isEmpty() ? 0 : r.delivered.last().delta);
            if (!r.delivered.isEmpty()) {
                EXPECT_EQ(r.delivered.last().receiver, &target);
                EXPECT_EQ(r.delivered.last().position, QPointF(10, 21)); // whole pixels
                EXPECT_EQ(r.delivered.last().modifiers, Qt::ShiftModifier);
            }
        }
        EXPECT_EQ(got, c.delivered) << c.deltas.size();
        EXPECT_EQ(r.app.wheelAccumulator(), c.left) << c.deltas.size();
    }
}

TEST(VistamerAppEvents, BlockedTypesAreSwallowedAndUnblockedAgain)
{
    Router r;
    QWidget dialog;
    setWidgetClosable(&dialog, false);
    QCloseEvent close;
    EXPECT_TRUE(r.route(&dialog, &close));
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(r.delivered.isEmpty());
    QEvent other(QEvent::Show);
    r.route(&dialog, &other);
    ASSERT_EQ(r.delivered.size(), 1);

    setWidgetClosable(&dialog, true);
    QCloseEvent again;
    r.route(&dialog, &again);
    ASSERT_EQ(r.delivered.size(), 2);
    EXPECT_EQ(r.delivered.last().type, int(QEvent::Close));
    EXPECT_EQ(VistamerApp::blockedEvents()->size(), 0);
}

TEST(VistamerAppEvents, AccessorsWithoutRegistry)
{
    EXPECT_EQ(VistamerApp::instance(), nullptr);
    EXPECT_EQ(VistamerApp::mainWindow(), nullptr);
    EXPECT_EQ(VistamerApp::glService(), nullptr);
    EXPECT_EQ(VistamerApp::blockedEvents(), nullptr);
    QObject o;
    setWidgetClosable(&o, false); // nothing to block in
    EXPECT_EQ(VistamerApp::singleInstanceId(), QStringLiteral("Orvek - Vistamer Oxel 4.4"));
}

namespace {

// A start-up in a folder of its own: user data, settings file, update server
// on the loopback interface; the working directory comes back afterwards.
struct StartUp
{
    StartUp()
    {
        previousFolder = QDir::currentPath();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        settings->setValue(QStringLiteral("application/updateServer"), server.base());
        settings->setValue(QStringLiteral("general/last_update_check"), QDateTime::currentDateTimeUtc());
        setAppSettings(settings.get());
    }
    ~StartUp()
    {
        app.reset();
        setAppSettings(nullptr);
        settings.reset();
        ZPoolMemManager::instance()->configure(0, 1, 1);
        ZuiExit();
        kernelExit();
        QDir::setCurrent(previousFolder);
        qunsetenv("XDG_DATA_HOME");
    }
    // Loads the settings and builds the application over them.
    VistamerApp &make(qint64 defaultCacheBytes = 300ll << 20)
    {
        settings->Load();
        app = std::make_unique<VistamerApp>(settings.get());
        app->setDefaultCacheBytes(defaultCacheBytes);
        app->setStartTimes(60000, 60000);
        return *app;
    }
    QTemporaryDir dir;
    QString previousFolder;
    VoxTest::LocalServer server;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<VistamerApp> app;
};

} // namespace

TEST(VistamerAppStartUp, InitializeBuildsTheApplication)
{
    StartUp s;
    s.settings->setValue(QStringLiteral("application/cacheMemSize"), 250); // counts as 100
    const QString started = QDir::currentPath();
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());

    EXPECT_EQ(VistamerApp::startupFolder(), started);
    EXPECT_EQ(QDir::currentPath(), QCoreApplication::applicationDirPath());
    ASSERT_NE(VistamerApp::mainWindow(), nullptr);
    EXPECT_NE(VistamerApp::groupsManager(), nullptr);
    EXPECT_NE(VistamerApp::panosManager(), nullptr);
    EXPECT_NE(VistamerApp::rendersManager(), nullptr);
    EXPECT_NE(VistamerApp::threadingManager(), nullptr);
    EXPECT_NE(VistamerApp::pluginsManager(), nullptr);
    // The one batch render window over the render queue, its show/hide
    // action on the main tool bar; the render windows queue through it.
    UIBatchRender *batch = VistamerApp::mainWindow()->batchRender();
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(VistamerApp::mainWindow()->toolBar()->actions().contains(batch->m_showHideAction));
    EXPECT_EQ(batch->m_showHideAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_TRUE(bool(RenderServices::instance().render));
    EXPECT_EQ(RenderServices::instance().settings, s.settings.get());
    ASSERT_NE(VistamerApp::updateManager(), nullptr);
    EXPECT_EQ(VistamerApp::updateManager()->baseAddress(), s.server.base());
    ASSERT_NE(VistamerApp::splash(), nullptr);
    EXPECT_TRUE(VistamerApp::splash()->testAttribute(Qt::WA_WState_Visible) || VistamerApp::splash()->isVisible());
    EXPECT_EQ(VistamerApp::glService(), nullptr); // made by ShowMainWindow
    EXPECT_EQ(VistamerApp::textureManager(), nullptr);

    // 300 MiB at 100 %: 100 for pictures, 200 for the block pool.
    EXPECT_EQ(ZPoolMemManager::instance()->totalBytes(), 200ll << 20);
    EXPECT_EQ(ZImageSettings()->excludedExtensions,
              (QStringList{".THM", ".PSB", ".PSD", ".ZRO"}));
    EXPECT_EQ(TempFolders::instance()->prefix(), QStringLiteral("Vistamer Oxel 4.4"));
    EXPECT_EQ(TempFolders::instance()->folders(), s.settings->tempFolderPath.split(';', Qt::SkipEmptyParts));

    // The theme of a store without "application/styleSheet", from the shipped resources.
    EXPECT_EQ(app.currentStyleSheet(), QStringLiteral("style_sheet"));
    EXPECT_EQ(app.styleSheetFiles().value(0), QStringLiteral("UI:style_sheet.qss"));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("Dark theme")));
    EXPECT_EQ(app.styleSheetNames().value(QStringLiteral("style_sheet_2")), QStringLiteral("Light theme"));
    EXPECT_EQ(s.settings->value(QStringLiteral("Version"), QString()), QStringLiteral("4.4.1"));
    EXPECT_TRUE(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/User/UI")).exists());
    // Statistics stay off unless the user opted in.
    EXPECT_TRUE(s.settings->disableUsageStatistics);
    EXPECT_EQ(app.analyticsSession()->network(), nullptr);
    qApp->setStyleSheet(QString());
}

// The folder each render writes into is noted in the settings at once, the
// newest first and at most ten; read back, only absolute folders count (a
// stored template or a relative name names none), with the last render
// folder chosen.
TEST(VistamerAppStartUp, RenderFoldersAreNotedForTheRemovalOfPartialOutputs)
{
    StartUp s;
    s.make().createManagers();
    RendersManager *renders = VistamerApp::rendersManager();
    ASSERT_TRUE(renders);
    for (int i = 0; i < 12; ++i)
        emit renders->RenderOutputFolder(QStringLiteral("/renders/%1").arg(i));
    emit renders->RenderOutputFolder(QStringLiteral("/renders/3/")); // again: moves first
    QCoreApplication::processEvents();
    QStringList noted{QStringLiteral("/renders/3")};
    for (int i = 11; noted.size() < PartialOutputs::kMaxFolders; --i)
        if (i != 3)
            noted << QStringLiteral("/renders/%1").arg(i);
    EXPECT_EQ(QSettings(s.settings->fileName(), QSettings::IniFormat)
                  .value(QStringLiteral("application/renderOutputFolders"))
                  .toStringList(),
              noted);

    s.settings->setValue(QStringLiteral("application/renderOutputFolders"),
                         QStringList{QStringLiteral("/a"), QStringLiteral("relative"), QStringLiteral("%PANO_FOLDER%/x"),
                                     QStringLiteral("/a/"), QString(), QStringLiteral("/b/../c")});
    s.settings->render_lastFolder = QStringLiteral("/last");
    EXPECT_EQ(PartialOutputs::folders(*s.settings),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/c"), QStringLiteral("/last")}));
    s.settings->render_lastFolder = QStringLiteral("%DESKTOP%");
    EXPECT_EQ(PartialOutputs::folders(*s.settings), (QStringList{QStringLiteral("/a"), QStringLiteral("/c")}));
}

TEST(VistamerAppStartUp, PluginMessagesBeforeTheWindowAreKept)
{
    // A file that looks like a plug-in but is none gives a load message at step 5.
    // It lies in a folder of this test's own: other start-up tests run at the
    // same time and load the program's folder.
    QTemporaryDir folder;
    {
        QFile f(folder.filePath(QStringLiteral("libVistamerAppTestBroken_x64.so")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    }
    StartUp s;
    VistamerApp &app = s.make();
    app.setPluginFolder(folder.path());
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok); // each message is a "Critical Error" box
    const bool ok = app.Initialize();
    ASSERT_TRUE(ok);
    ASSERT_EQ(VistamerApp::mainWindow()->errorMessages().size(), 1);
    EXPECT_TRUE(VistamerApp::mainWindow()->errorMessages()[0].contains(QStringLiteral("libVistamerAppTestBroken")));
    // Later messages go straight to the window.
    emit VistamerApp::pluginsManager()->Log(QStringLiteral("later"));
    EXPECT_EQ(VistamerApp::mainWindow()->errorMessages().last(), QStringLiteral("later"));
    qApp->setStyleSheet(QString());
}

TEST(VistamerAppStartUp, BlockAndShareSettingsOutOfRangeStillStart)
{
    // Each would once make the pool unallocatable (or empty) at every start.
    const struct
    {
        int block, share;
        int32_t blockBytes;
    } cases[] = {{4096, 100, 32 << 20}, {2147483647, 100, 32 << 20}, {-1, 100, 0}, {0, -5, 0}};
    for (const auto &c : cases) {
        StartUp s;
        s.settings->setValue(QStringLiteral("application/cacheBlocSize"), c.block);
        s.settings->setValue(QStringLiteral("application/cacheMemSize"), c.share);
        VistamerApp &app = s.make();
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        EXPECT_TRUE(app.Initialize()) << answer.text.toStdString();
        EXPECT_EQ(answer.asked, 0);
        if (c.blockBytes) {
            EXPECT_EQ(ZPoolMemManager::instance()->blockBytes(), c.blockBytes) << c.block;
        }
        EXPECT_GT(ZPoolMemManager::instance()->blockCount(), 0) << c.block << " " << c.share;
        qApp->setStyleSheet(QString());
    }
}

TEST(VistamerAppStartUp, ShowMainWindowWithoutGpuSupport)
{
    StartUp s;
    s.settings->setValue(QStringLiteral("kernel/gpuSupport"), false);
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    EXPECT_FALSE(KernelParametersSnapshot().gpuSupport);
    app.ShowMainWindow();
    EXPECT_TRUE(VistamerApp::mainWindow()->isVisible());
    EXPECT_EQ(VistamerApp::glService(), nullptr);
    EXPECT_EQ(VistamerApp::textureManager(), nullptr);
    EXPECT_EQ(KernelParametersSnapshot().gpuEnabled, 0);
    EXPECT_FALSE(s.settings->contains(QStringLiteral("kernel/gpuEnabled"))); // no test ran
    qApp->setStyleSheet(QString());
}

TEST(VistamerAppStartUp, ShowMainWindowStoresTheGpuVerdict)
{
    VOX_REQUIRE_GL_WINDOWS();
    StartUp s;
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    app.ShowMainWindow();
    ASSERT_TRUE(s.settings->contains(QStringLiteral("kernel/gpuEnabled")));
    const int verdict = s.settings->value(QStringLiteral("kernel/gpuEnabled"), -1);
    EXPECT_TRUE(verdict == 0 || verdict == 1);
    EXPECT_EQ(KernelParametersSnapshot().gpuEnabled, verdict);
    EXPECT_NE(VistamerApp::textureManager(), nullptr);
    qApp->setStyleSheet(QString());
}

// The "General" page over the real OpenGL service: the enable box keeps the
// start-up verdict, and accept stores it without a "GPU error".
TEST(VistamerAppStartUp, GeneralPageGpuBoxFollowsTheService)
{
    VOX_REQUIRE_GL_WINDOWS();
    StartUp s;
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    app.ShowMainWindow();
    ASSERT_NE(VistamerApp::glService(), nullptr);
    const bool capable = VistamerApp::glService()->CheckCapabilities();
    s.settings->setValue(QStringLiteral("kernel/gpuEnabled"), true);
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
    {
        UIVistamerAppSettings page;
        QTest::qWait(0);
        EXPECT_EQ(page.m_cbOGLEnable->isChecked(), capable);
        EXPECT_EQ(answer.asked, capable ? 0 : 1);
        EXPECT_EQ(page.m_comboBoxPreviewSize->isEnabled(), !capable);
        ZuiTest::screenshot(&page, QStringLiteral("app_settings_general_gpu"));
        EXPECT_TRUE(page.accept());
        EXPECT_EQ(s.settings->value(QStringLiteral("kernel/gpuEnabled"), !capable), capable);
    }
    qApp->setStyleSheet(QString());
}

// A settings file that is a named pipe, or a settings folder that cannot be
// made (a file in its place): the application starts on the defaults, and
// once its window is up one warning says why, in plain words.
TEST(VistamerAppStartUp, SettingsThatWereNotReadAreSaidOnceTheWindowIsUp)
{
    const auto refusedText = [](const QString &what) {
        return what + QStringLiteral(", so the settings were not read: the program runs with its default settings "
                                     "and will not save them.");
    };
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a named pipe" : "a file in place of the folder");
        StartUp s;
        QString file, said;
        if (pipe) {
            file = s.dir.filePath(QStringLiteral("pipe.ini"));
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            said = refusedText(QStringLiteral("The settings file %1 is a named pipe, not a regular file").arg(file));
        } else {
            const QString inPlace = s.dir.filePath(QStringLiteral("Orvek"));
            QFile f(inPlace);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            file = inPlace + QStringLiteral("/settings.ini");
            said = refusedText(
                QStringLiteral("The settings folder %1 cannot be made (Not a directory)").arg(inPlace));
        }
        s.settings = std::make_unique<SettingsManager>(file);
        setAppSettings(s.settings.get());
        ASSERT_EQ(s.settings->refusal(), said);
        s.settings->setValue(QStringLiteral("kernel/gpuSupport"), false); // kept in memory only
        VistamerApp &app = s.make();
        ASSERT_TRUE(app.Initialize());
        ZuiTest::MessageBoxAnswer seen(QMessageBox::Ok, pipe ? QStringLiteral("VistamerApp_settings_not_read")
                                                              : QStringLiteral("VistamerApp_settings_folder_not_made"));
        app.ShowMainWindow();
        EXPECT_TRUE(VistamerApp::mainWindow()->isVisible());
        VOX_TRY_VERIFY(seen.asked > 0, 20000);
        QTest::qWait(50);
        EXPECT_EQ(seen.asked, 1);
        EXPECT_EQ(seen.title, QStringLiteral("Warning"));
        EXPECT_EQ(seen.text, said);
        EXPECT_EQ(VistamerApp::mainWindow()->warningMessages(), QStringList{said});
        // The exit's save says it once more, where a run from a terminal sees it.
        testing::internal::CaptureStderr();
        s.settings->Save();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), ("The settings were not saved. " + said + "\n").toStdString());
        qApp->setStyleSheet(QString());
    }
}

// The texture quality a user picks on the "General" page reaches the live
// kernel parameters, and with them the level of detail of the preview layers.
TEST(VistamerAppStartUp, GeneralPageGpuTextureQualityReachesThePreviewLayers)
{
    VOX_REQUIRE_GL_WINDOWS();
    StartUp s;
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    app.ShowMainWindow();
    ASSERT_NE(VistamerApp::glService(), nullptr);
    if (!VistamerApp::glService()->CheckCapabilities())
        VOX_MISSING_GL("the OpenGL service lacks what the GPU path needs");
    s.settings->setValue(QStringLiteral("kernel/gpuEnabled"), true);
    // A picture shown at full detail: 800 screen pixels over 720 columns.
    LayerDef layer;
    layer.width = 720;
    layer.height = 360;
    layer.renderScale = 1.0f;
    ASSERT_EQ(RenderPieceList::LevelOfDetail(layer, 800, 0, 719, 0, 359), 1);
    const struct
    {
        const char *text;
        int scaling;
    } choices[] = {{"low", 4}, {"half", 2}, {"full", 1}};
    for (const auto &c : choices) {
        UIVistamerAppSettings page;
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QComboBox *quality = page.findChild<QComboBox *>(QStringLiteral("m_comboBoxTextureScale"));
        ASSERT_NE(quality, nullptr);
        ASSERT_TRUE(quality->isEnabled());
        quality->setFocus();
        // The keyboard walks the list: Home is "full", each Down one step coarser.
        QTest::keyClick(quality, Qt::Key_Home);
        while (quality->currentText() != QLatin1String(c.text) && quality->currentIndex() + 1 < quality->count())
            QTest::keyClick(quality, Qt::Key_Down);
        ASSERT_EQ(quality->currentText(), QLatin1String(c.text));
        if (c.scaling == 4)
            ZuiTest::screenshot(&page, QStringLiteral("app_settings_general_texture_low"));
        ASSERT_TRUE(page.accept());
        EXPECT_EQ(KernelParametersSnapshot().gpuMaxTextureScaling, c.scaling) << c.text;
        EXPECT_EQ(RenderPieceList::LevelOfDetail(layer, 800, 0, 719, 0, 359), c.scaling) << c.text;
    }
    qApp->setStyleSheet(QString());
}

TEST(VistamerAppStartUp, ScreenshotsOfSplashAndMainWindow)
{
    StartUp s;
    s.settings->setValue(QStringLiteral("kernel/gpuSupport"), false);
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    VistamerSplash *splash = VistamerApp::splash();
    EXPECT_EQ(splash->title(), QStringLiteral("Vistamer Oxel 64bits 4.4.1"));
    EXPECT_FALSE(splash->pixmap().isNull());
    ZuiTest::screenshot(splash, QStringLiteral("VistamerApp_splash"));

    app.ShowMainWindow();
    VistamerQT *window = VistamerApp::mainWindow();
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vistamer Oxel 64bits 4.4.1"));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Ready"));
    ZuiTest::screenshot(window, QStringLiteral("VistamerApp_mainwindow"));

    // A file-open event of the system reaches the main window.
    QObject elsewhere;
    QFileOpenEvent open(QStringLiteral("/tmp/a.pano"));
    bool reached = false;
    app.routeEvent(&elsewhere, &open, [&](QObject *r, QEvent *) { return reached = r == window; });
    EXPECT_TRUE(reached);

    // A drag entering either main pane starts that pane's auto-scroll; a
    // leave or a drop stops both.
    UIScroll *groups = window->groupsView()->scrollArea();
    UIScroll *panos = window->panosView()->scrollArea();
    ASSERT_TRUE(groups && panos);
    auto deliver = [](QObject *, QEvent *) { return true; };
    QMimeData data;
    QDragEnterEvent outside(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    app.routeEvent(&elsewhere, &outside, deliver);
    EXPECT_EQ(groups->m_autoScrollTimer, -1);
    struct Case
    {
        QWidget *receiver;
        UIScroll *started;
        QEvent::Type end;
    };
    const Case cases[] = {{groups->viewport(), groups, QEvent::DragLeave}, {panos->viewport(), panos, QEvent::Drop}};
    for (const Case &c : cases) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        app.routeEvent(c.receiver, &enter, deliver);
        EXPECT_NE(c.started->m_autoScrollTimer, -1);
        EXPECT_EQ((c.started == groups ? panos : groups)->m_autoScrollTimer, -1);
        QDragLeaveEvent leave;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        app.routeEvent(&elsewhere, c.end == QEvent::DragLeave ? static_cast<QEvent *>(&leave) : &drop, deliver);
        EXPECT_EQ(groups->m_autoScrollTimer, -1);
        EXPECT_EQ(panos->m_autoScrollTimer, -1);
    }
    qApp->setStyleSheet(QString());
}

TEST(VistamerAppTitle, RemoveVersionTitle)
{
    QTemporaryDir dir;
    SettingsManager settings(dir.filePath(QStringLiteral("s.ini")));
    setAppSettings(&settings);
    EXPECT_EQ(windowTitle(false, true), QStringLiteral("Vistamer Oxel 64bits 4.4.1"));
    EXPECT_EQ(windowTitle(true, true), QStringLiteral("Vistamer Oxel 64bits"));
    EXPECT_TRUE(settings.hasDefault(QStringLiteral("general/RemoveVersionTitle")));
    settings.setValue(QStringLiteral("general/RemoveVersionTitle"), true);
    EXPECT_EQ(windowTitle(false, true), QStringLiteral("Vistamer Oxel"));
    {
        VistamerApp app(&settings);
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        app.MessageBox(QStringLiteral("text"));
        EXPECT_EQ(answer.title, QStringLiteral("Vistamer Oxel"));
        EXPECT_EQ(answer.text, QStringLiteral("text"));
    }
    setAppSettings(nullptr);
}

namespace {

// Closes the next modal dialog, noting its title.
struct ModalCloser : QObject
{
    ModalCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            titles << w->windowTitle();
            classes << QString::fromLatin1(w->metaObject()->className());
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
        });
        timer.start(10);
    }
    QStringList titles, classes;
    QTimer timer;
};

} // namespace

TEST(VistamerAppUpdates, SlotsOnTheLoopbackServer)
{
    StartUp s;
    s.server.answers[QStringLiteral("/vmo/stable/version")] = "4.4.1.400_2026-11-02";
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    ZUpdateManager *update = VistamerApp::updateManager();
    update->setTimeout(kPatience);
    QSignalSpy latest(update, &ZUpdateManager::AlreadyLatestVersion);
    QSignalSpy newer(update, &ZUpdateManager::NewVersionAvailable);

    {
        // The user's check finds nothing newer: the information box.
        ModalCloser closer;
        app.CheckUpdate();
        ASSERT_TRUE(waitUntil([&] { return !closer.titles.isEmpty(); }));
        EXPECT_EQ(closer.titles, QStringList{QStringLiteral("Check for updates")});
    }
    {
        // A scheduled check that finds nothing shows nothing.
        ModalCloser closer;
        update->wait();
        s.settings->setValue(QStringLiteral("general/last_update_check"), QDateTime::currentDateTimeUtc().addDays(-8));
        const int requests = s.server.requests.size();
        update->checkIfDue(QStringLiteral("vmo"), VistamerApp::versionText(), QString());
        ASSERT_TRUE(waitUntil([&] { return s.server.requests.size() > requests; }));
        waitUntil([] { return false; }, 300);
        EXPECT_TRUE(closer.titles.isEmpty());
        EXPECT_EQ(latest.count(), 1);
    }
    {
        // A newer version: the dialog, titled with its display text.
        ModalCloser closer;
        update->wait();
        s.server.answers[QStringLiteral("/vmo/stable/version")] = "4.5.0.400_2026-12-01";
        s.server.answers[QStringLiteral("/vmo/stable/changelog")] = "<p>Notes</p>";
        app.CheckUpdate();
        ASSERT_TRUE(waitUntil([&] { return !closer.titles.isEmpty(); }));
        EXPECT_EQ(closer.titles, QStringList{QStringLiteral("New version 4.5.0 available")});
        EXPECT_EQ(closer.classes, QStringList{QStringLiteral("ZuiDialogAppUpdate")});
        EXPECT_EQ(newer.count(), 1);
    }
    update->wait();
    qApp->setStyleSheet(QString());
}

TEST(VistamerAppHelp, HelpAndAboutBoxes)
{
    {
        ModalCloser closer;
        showHelpDialog(QStringLiteral("index.html"), nullptr);
        EXPECT_EQ(closer.classes, QStringList{QStringLiteral("ZuiDialogHelp")});
    }
    {
        VistamerApp app;
        ModalCloser closer;
        app.AboutThirdParty();
        EXPECT_EQ(closer.classes, QStringList{QStringLiteral("ZuiDialogAboutThirdParty")});
    }
    // The about box is the splash, shown without closing time.
    StartUp s;
    s.settings->setValue(QStringLiteral("kernel/gpuSupport"), false);
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    VistamerApp::splash()->hide();
    app.About();
    EXPECT_TRUE(VistamerApp::splash()->isVisible());
    qApp->setStyleSheet(QString());
}

namespace {

// Hands the key events of the test's application to the program's routing
// before their delivery, as the program's application object does. The
// program routes an event once, before Qt passes it on to the parents of a
// receiver that ignored it: those passes are not routed again here either.
class KeyRouting : public QObject
{
public:
    KeyRouting() { qApp->installEventFilter(this); }
    ~KeyRouting() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *widget = qobject_cast<QWidget *>(receiver);
        if (event == m_event && widget && m_receiver && widget->isAncestorOf(m_receiver))
            return false;
        m_event = event;
        m_receiver = widget;
        return app.routeEvent(receiver, event, [](QObject *, QEvent *) { return false; });
    }
    VistamerApp app;

private:
    const QEvent *m_event = nullptr;
    QPointer<QWidget> m_receiver;
};

} // namespace

// Space (and Alt) pressed over an image view while a line edit has the focus
// also reach the view: its pan (zoom) mode starts and ends with the key,
// while the line edit still types. Other keys stay with the focused widget.
TEST(VistamerAppEvents, SpaceOverAnImageViewAlsoReachesTheView)
{
    QWidget window;
    window.resize(600, 300);
    auto *view = new WImage5;
    view->setMinimumSize(300, 250);
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("edit"));
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(view);
    layout->addWidget(edit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    QWidget *surface = view->ViewWidget();
    EXPECT_EQ(WImage5::ViewOf(surface), view);
    EXPECT_EQ(WImage5::ViewOf(view), nullptr);
    EXPECT_EQ(WImage5::ViewOf(edit), nullptr);
    QCursor::setPos(surface->mapToGlobal(surface->rect().center()));
    waitUntil([&] { return QApplication::widgetAt(QCursor::pos()) == surface; }, 2000);
    if (QApplication::widgetAt(QCursor::pos()) != surface)
        GTEST_SKIP() << "the platform does not place the cursor";

    KeyRouting routing;
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(view->NavigationState(), 0);
    QTest::keyPress(edit, Qt::Key_Space);
    EXPECT_EQ(view->NavigationState(), 2); // panning
    EXPECT_EQ(surface->cursor().shape(), Qt::SizeAllCursor);
    ZuiTest::screenshot(&window, QStringLiteral("VistamerApp_space_over_image_view"));
    QTest::keyRelease(edit, Qt::Key_Space);
    EXPECT_EQ(view->NavigationState(), 0);
    EXPECT_FALSE(surface->testAttribute(Qt::WA_SetCursor));
    QTest::keyPress(edit, Qt::Key_Alt);
    EXPECT_EQ(view->NavigationState(), 3); // zooming
    QTest::keyRelease(edit, Qt::Key_Alt);
    EXPECT_EQ(view->NavigationState(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("a ")); // the focused widget typed all along
    EXPECT_TRUE(edit->hasFocus());
}

// Plug-ins ask the application object for its host while they load (step 5,
// before the managers exist): the three interface casts answer from the
// application's construction on, with the one host that later reaches the
// plug-ins and groups managers.
TEST(VistamerAppStartUp, HostInterfacesAnswerBeforeTheManagersExist)
{
    StartUp s;
    VistamerApp &app = s.make();
    ASSERT_EQ(VistamerApp::groupsManager(), nullptr);
    auto *application = static_cast<ZIApplication *>(app.hostInterface("ZIApplication"));
    void *panotools = app.hostInterface("ZIPanotools");
    ASSERT_NE(application, nullptr);
    ASSERT_NE(panotools, nullptr);
    EXPECT_EQ(app.hostInterface("Interface ZIPanotools (Private)"), panotools);
    EXPECT_EQ(app.hostInterface("ZIOther"), nullptr);
    EXPECT_EQ(application->GetThreadCount(), KernelParametersSnapshot().nbThread);
    EXPECT_EQ(application->GetZuiState(), ZuiCurrentState());
    EXPECT_EQ(application->FindPlugin(QStringLiteral("vox.none")), nullptr);

    ASSERT_TRUE(app.Initialize());
    EXPECT_EQ(app.hostInterface("ZIApplication"), application);
    EXPECT_EQ(app.hostInterface("ZIPanotools"), panotools);
    EXPECT_EQ(app.host()->plugins.data(), VistamerApp::pluginsManager());
    EXPECT_EQ(app.host()->groups.data(), VistamerApp::groupsManager());
    EXPECT_EQ(application->GetLocale(), VistamerApp::locale());
    qApp->setStyleSheet(QString());
}

// Damaged typed values of the settings file are set aside when the store
// opens it; once the window is up one warning says which file and keys.
TEST(VistamerAppStartUp, SettingsSetAsideAreSaidOnceTheWindowIsUp)
{
    StartUp s;
    const QString file = s.dir.filePath(QStringLiteral("damaged.ini"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[kernel]\ngpuSupport=false\n[application]\nx=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\n");
    }
    s.settings = std::make_unique<SettingsManager>(file);
    setAppSettings(s.settings.get());
    VistamerApp &app = s.make();
    ASSERT_TRUE(app.Initialize());
    ZuiTest::MessageBoxAnswer seen(QMessageBox::Ok, QStringLiteral("VistamerApp_settings_set_aside"));
    app.ShowMainWindow();
    VOX_TRY_VERIFY(seen.asked > 0, 20000);
    QTest::qWait(50);
    EXPECT_EQ(seen.asked, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Warning"));
    // Each path on a line of its own, kept whole by word joiners in the box.
    const QString said = QStringLiteral("The settings file\n%1\nheld values that cannot be read: application/x.\nThese "
                                        "settings were reset to their defaults; the file as it was is kept as\n"
                                        "%1.damaged")
                             .arg(file);
    EXPECT_EQ(QString(seen.text).remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' ')), said);
    EXPECT_EQ(VistamerApp::mainWindow()->warningMessages(), QStringList{ZuiListMessage::unbrokenPaths(said)});
    qApp->setStyleSheet(QString());
}
