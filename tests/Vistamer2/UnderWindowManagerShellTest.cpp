// The application's wheel steps and the main window's stored geometry, on a
// real X server under openbox with input sent through the X server: a wheel
// turn over a card scrolls the pane that holds it, and a window the user
// maximised comes back maximised at the next start.
#include "common/EventuallyTrue.h"
#include "common/WindowManager.h"
#include "panos/PanoCardsFixture.h"
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/views/UIScroll.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZTools/ZPoolMemManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScrollBar>

namespace {

// Wheel events go through the application's routing as the program's own
// application object sends them (the test program's application is a plain
// one). Other events take Qt's usual way.
class WheelRoutedByShell
{
public:
    explicit WheelRoutedByShell(VistamerApp *app)
    {
        s_app = app;
        QInternal::registerCallback(QInternal::EventNotifyCallback, &route);
    }
    ~WheelRoutedByShell()
    {
        QInternal::unregisterCallback(QInternal::EventNotifyCallback, &route);
        s_app = nullptr;
    }
    WheelRoutedByShell(const WheelRoutedByShell &) = delete;
    WheelRoutedByShell &operator=(const WheelRoutedByShell &) = delete;

private:
    static bool route(void **data)
    {
        auto *receiver = static_cast<QObject *>(data[0]);
        auto *event = static_cast<QEvent *>(data[1]);
        if (!s_app || event->type() != QEvent::Wheel)
            return false;
        *static_cast<bool *>(data[2]) = s_app->routeEvent(
            receiver, event, [](QObject *r, QEvent *e) { return qApp->QApplication::notify(r, e); });
        return true;
    }
    static inline VistamerApp *s_app = nullptr;
};

struct UnderWindowManagerShell : VoxTest::PanoCards
{
};

// The program's start and end over a settings file of its own: the settings
// are read, the application initialised and its main window shown by the
// start-up's own timer; at the end the settings are saved before the
// application goes, as the program does. Each start reads the file afresh,
// as a new process does (a copy: Qt keeps what it read of a file it wrote).
struct UnderWindowManagerMainWindow : ::testing::Test
{
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        previousFolder = QDir::currentPath();
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
    }
    void TearDown() override
    {
        end();
        ZPoolMemManager::instance()->configure(0, 1, 1);
        ZuiExit();
        kernelExit();
        QDir::setCurrent(previousFolder);
        qunsetenv("XDG_DATA_HOME");
    }
    // Starts the application; its main window once shown.
    VistamerQT *start()
    {
        const QString file = dir.filePath(QStringLiteral("settings%1.ini").arg(++starts));
        if (starts > 1)
            QFile::copy(dir.filePath(QStringLiteral("settings%1.ini").arg(starts - 1)), file);
        settings = std::make_unique<SettingsManager>(file);
        setAppSettings(settings.get());
        settings->setValue(QStringLiteral("general/last_update_check"), QDateTime::currentDateTimeUtc());
        settings->Load();
        app = std::make_unique<VistamerApp>(settings.get());
        app->setDefaultCacheBytes(300ll << 20);
        app->setStartTimes(300, 100);
        if (!app->Initialize())
            return nullptr;
        VistamerQT *window = VistamerApp::mainWindow();
        if (!QTest::qWaitFor([window] { return window->isVisible(); }, 5000) || !VoxWm::waitFramed(window))
            return nullptr;
        // The splash goes, and the window settles in its place.
        const auto splashShown = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->inherits("VistamerSplash"))
                    return true;
            return false;
        };
        if (!QTest::qWaitFor([&] { return !splashShown(); }, 20000) || !VoxWm::settled(window))
            return nullptr;
        return window;
    }
    void end()
    {
        if (settings)
            settings->Save();
        app.reset();
        setAppSettings(nullptr);
        settings.reset();
        qApp->setStyleSheet(QString());
    }

    QTemporaryDir dir;
    QString previousFolder;
    int starts = 0;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<VistamerApp> app;
};

} // namespace

// A notch down over a thumbnail of a group card, over the preview of a
// panorama card and over a label of the render page: none takes the wheel,
// so the area holding it scrolls, as a plain scroll area does; notches up
// over the same widget bring it back to the top.
TEST_F(UnderWindowManagerShell, WheelOverACardScrollsItsPane)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    VistamerQT *window = VistamerApp::mainWindow();
    UIGroupsView *groups = window->groupsView();
    for (int i = 0; i < 6; ++i)
        groups->m_actNewGroup->trigger();
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(open(QStringLiteral("wheel%1.pano").arg(i), false), nullptr);
    window->show();
    ASSERT_TRUE(VoxWm::waitFramed(window));
    ASSERT_TRUE(VoxWm::settled(window));
    // The render page, lower than its content, in a window of its own, shown
    // in its turn (over the main window).
    UIFinalRenderSettings page;
    page.resize(560, 300);
    auto *pageScroll = page.findChild<QScrollArea *>(QStringLiteral("m_scroll"));
    ASSERT_NE(pageScroll, nullptr);
    WheelRoutedByShell routed(app.get());

    const struct
    {
        const char *pane;
        QScrollArea *scroll;
        QWidget *under; // a picture or a label, which does not scroll itself
    } cases[] = {
        {"groups", groups->scrollArea(), groups->cards().value(0)->findChild<QListView *>(QStringLiteral("UIGroup_ListView"))},
        {"panoramas", view()->scrollArea(), view()->Cards().value(0)->findChild<QWidget *>(QStringLiteral("m_lbPreview"))},
        {"render page", pageScroll, pageScroll->widget()->findChild<QLabel *>()},
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.under, nullptr) << c.pane;
        if (!c.scroll->window()->isVisible()) {
            c.scroll->window()->show();
            ASSERT_TRUE(VoxWm::waitFramed(c.scroll->window())) << c.pane;
            ASSERT_TRUE(VoxWm::settled(c.scroll->window())) << c.pane;
        }
        QScrollBar *bar = c.scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << c.pane << ": the cards fit, nothing to scroll";
        bar->setValue(0); // the list shows its newest card
        ASSERT_TRUE(VoxWm::settled(c.scroll->window())) << c.pane;
        ASSERT_EQ(bar->value(), 0) << c.pane;
        const QPoint middle(c.under->width() / 2, c.under->height() / 2);
        ASSERT_TRUE(VoxWm::wheel(c.under, middle, -1)) << c.pane;
        VOX_TRY_VERIFY(bar->value() > 0, 3000) << " (" << c.pane << ")";
        EXPECT_EQ(app->wheelAccumulator(), 0) << c.pane;
        ZuiTest::screenshot(c.scroll->window(),
                            QStringLiteral("wm_wheel_%1_scrolled").arg(QString::fromLatin1(c.pane).replace(' ', '_')));
        // Back up over the part of the same picture still in sight.
        const QRect shown = QRect(c.under->mapTo(c.scroll->viewport(), QPoint(0, 0)), c.under->size())
                                .intersected(c.scroll->viewport()->rect());
        ASSERT_FALSE(shown.isEmpty()) << c.pane;
        const QPoint again = c.under->mapFrom(c.scroll->viewport(), shown.center());
        ASSERT_TRUE(VoxWm::wheel(c.under, again, 2)) << c.pane;
        VOX_TRY_COMPARE(bar->value(), 0, 3000);
    }
}

// Maximised by the user and closed: the next start's main window is
// maximised over the available area, and restoring it gives back the size
// and place it had before, inside the screen.
TEST_F(UnderWindowManagerMainWindow, MaximisedMainWindowComesBackMaximised)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    VistamerQT *window = start();
    ASSERT_NE(window, nullptr);
    const QRect normal = window->geometry();
    ASSERT_TRUE(VoxWm::toggleMaximisedFromTitleBar(window));
    ASSERT_TRUE(VoxWm::settled(window));
    ZuiTest::screenshot(window, QStringLiteral("wm_mainwindow_maximised"));

    // Closed as the user closes it (alt+F4 asks openbox to close the window),
    // while the application runs: the close quits, then the application ends.
    QTimer::singleShot(0, window, [] { EXPECT_TRUE(VoxWm::keys(QStringLiteral("alt+F4"))); });
    QTimer guard; // ends the loop should the close not quit
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    ASSERT_EQ(QApplication::exec(), 0);
    end();

    VistamerQT *next = start();
    ASSERT_NE(next, nullptr);
    VOX_TRY_VERIFY(next->isMaximized(), 5000);
    ASSERT_TRUE(VoxWm::settled(next));
    EXPECT_TRUE(next->isMaximized());
    EXPECT_EQ(next->frameGeometry(), VoxWm::availableArea(next));
    ZuiTest::screenshot(next, QStringLiteral("wm_mainwindow_maximised_again"));

    ASSERT_TRUE(VoxWm::toggleMaximisedFromTitleBar(next));
    VOX_TRY_COMPARE(next->geometry(), normal, 5000);
    EXPECT_TRUE(VoxWm::availableArea(next).contains(next->frameGeometry()));
    ZuiTest::screenshot(next, QStringLiteral("wm_mainwindow_restored"));
}
