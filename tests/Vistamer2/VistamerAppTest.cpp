// The application object: the blocked-events table, the event routing, the
// start-up sequence with its failures, the main window and GPU step, the
// update slots, the window title and the screenshots of splash and window.
#include "common/SignalWait.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/app/UIVistamerAppSettings.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/mainwindow/VistamerSplash.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/panos/UIPanosView.h"
#include "Vistamer2/views/UIScroll.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/opengl/ZGL.h"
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

#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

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

// Stands for the image view (the routing knows it by its class name).
class WImageView : public QWidget
{
    Q_OBJECT
public:
    QList<int> pressed, released;

protected:
    void keyPressEvent(QKeyEvent *e) override { pressed << e->key(); }
    void keyReleaseEvent(QKeyEvent *e) override { released << e->key(); }
};

} // namespace

TEST(VistamerAppEvents, SpaceOverAnImageViewAlsoReachesTheView)
{
    QWidget window;
    window.resize(400, 200);
    auto *view = new WImageView;
    view->setMinimumSize(150, 150);
    auto *edit = new QLineEdit;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(view);
    layout->addWidget(edit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(view->inherits("WImageView"));
    QCursor::setPos(view->mapToGlobal(view->rect().center()));
    waitUntil([&] { return QApplication::widgetAt(QCursor::pos()) == view; }, 2000);
    if (QApplication::widgetAt(QCursor::pos()) != view)
        GTEST_SKIP() << "the platform does not place the cursor";

    Router r;
    QKeyEvent spacePress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent otherPress(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent spaceRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    r.route(edit, &otherPress);
    r.route(edit, &spacePress);
    r.route(edit, &spaceRelease);
    EXPECT_EQ(view->pressed, QList<int>{Qt::Key_Space}); // A stays with the focused widget
    EXPECT_EQ(view->released, QList<int>{Qt::Key_Space});
    ASSERT_EQ(r.delivered.size(), 3); // the focused widget still gets all three
    for (const Delivered &d : r.delivered)
        EXPECT_EQ(d.receiver, edit);
}

#include "VistamerAppTest.moc"
