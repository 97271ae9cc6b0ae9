// Every window and dialog of the program fits the screen it opens on: its
// minimum size (what a maximised window cannot shrink below) and the size it
// is shown at, title bar included, lie inside the screen's available area,
// and the editor's docks keep their rows in sight.
//
// The sizes depend on the screen (scroll areas follow it), so these cases
// run on real screens of 1280 x 800 and 1600 x 1000 (ctest runs them under
// Xvfb at both sizes: Vistamer2_tests_screen_*); on a smaller screen, such
// as the offscreen platform's 800 x 600, they skip.
#include "EditorFixture.h"
#include "common/EventuallyTrue.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/groups/UIFolderBrowser.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/mainwindow/VistamerSplash.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/render/UIPanoPath.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/settings/UISettings2.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "Zui/Zui.h"
#include "Zui/ZuiDialogAboutThirdParty.h"
#include "Zui/ZuiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

// A window manager's title bar above each window: the frame the window
// system reports, or this much where no window manager draws one.
constexpr int kTitleBar = 30;

QSize leastSize(const QWidget *w)
{
    return w->minimumSize().expandedTo(w->minimumSizeHint());
}

QString screenName(const QScreen *s)
{
    return QStringLiteral("%1x%2").arg(s->size().width()).arg(s->size().height());
}

// The window's least size and shown size, title bar included, inside the
// available area of its screen; a screenshot of it as shown.
void expectFits(QWidget *w, const QString &name)
{
    ASSERT_NE(w, nullptr) << qPrintable(name);
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const int title = std::max(kTitleBar, w->frameGeometry().height() - w->geometry().height());
    const QSize least = leastSize(w);
    EXPECT_LE(least.width(), area.width()) << qPrintable(name) << " least width on " << qPrintable(screenName(screen));
    EXPECT_LE(least.height() + title, area.height())
        << qPrintable(name) << " least height " << least.height() << " on " << qPrintable(screenName(screen));
    if (w->isVisible()) {
        EXPECT_LE(w->width(), area.width()) << qPrintable(name) << " shown width";
        EXPECT_LE(w->height() + title, area.height())
            << qPrintable(name) << " shown height " << w->height() << " on " << qPrintable(screenName(screen));
        ZuiTest::screenshot(w, QStringLiteral("fit_%1_%2").arg(name, screenName(screen)));
    }
}

// Runs `open`, which opens a modal dialog, checks the dialog once it shows
// and closes it: cancelled, or with OK when `accept`.
void expectModalFits(const std::function<void()> &open, const QString &name, bool accept = false)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || seen)
            return;
        seen = true;
        expectFits(modal, name);
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
            if (accept && ok)
                ok->click();
            else
                dialog->reject();
        } else
            modal->close();
    });
    poll.start(20);
    open();
    EXPECT_TRUE(seen) << qPrintable(name) << ": no dialog opened";
}

bool screenLargeEnough()
{
    const QSize s = QGuiApplication::primaryScreen()->size();
    return s.width() >= 1280 && s.height() >= 800;
}

struct WindowsFitScreen : VoxTest::EditorTest
{
    void SetUp() override
    {
        if (!screenLargeEnough())
            GTEST_SKIP() << "needs a screen of at least 1280 x 800 (ctest runs it under Xvfb); this one is "
                         << qPrintable(screenName(QGuiApplication::primaryScreen()));
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        EditorTest::SetUp();
        started = true;
    }
    void TearDown() override
    {
        if (!started)
            return;
        EditorTest::TearDown();
        ZuiExit();
        kernelExit();
    }
    bool started = false;
};

} // namespace

TEST_F(WindowsFitScreen, EditorMaximisedWithItsDocksAndItsSettings)
{
    open();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    expectFits(editor, QStringLiteral("editor"));
    // Maximised, the window takes the available area; its docks keep their
    // rows: the Layers tree shows at least a picture row below its header.
    editor->setGeometry(editor->screen()->availableGeometry().adjusted(0, kTitleBar, 0, 0));
    QApplication::processEvents();
    auto *layers = editor->findChild<QDockWidget *>(QStringLiteral("m_dwLayer"));
    ASSERT_NE(layers, nullptr);
    auto *tree = layers->findChild<QTreeView *>();
    ASSERT_NE(tree, nullptr);
    const int row = std::max(tree->sizeHintForRow(0), tree->fontMetrics().height());
    VOX_TRY_VERIFY(tree->viewport()->height() >= 3 * row, 5000);
    expectFits(editor, QStringLiteral("editor_maximised"));

    // Edit > Settings..., then OK: the window still fits.
    expectModalFits([&] { editor->OnOpenSettings(); }, QStringLiteral("editor_settings"), true);
    QApplication::processEvents();
    expectFits(editor, QStringLiteral("editor_after_settings"));

    // The render dialog and the link editor, the editor's other windows.
    auto *render = editor->findChild<UIRender_2 *>();
    ASSERT_NE(render, nullptr);
    render->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(render));
    expectFits(render, QStringLiteral("render_dialog"));
    render->hide();
}

TEST_F(WindowsFitScreen, MainWindowAndItsDialogs)
{
    app->createManagers(); // the batch window comes with the render manager
    auto window = std::make_unique<VistamerQT>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    expectFits(window.get(), QStringLiteral("main_window"));

    expectModalFits([&] { window->OnOpenSettings(); }, QStringLiteral("settings_dialog"));
    expectModalFits([&] { window->OnBrowseFolder(); }, QStringLiteral("browse_folder"));
    expectModalFits([&] { window->OnEulaTriggered(); }, QStringLiteral("legal"));
    expectModalFits(
        [&] {
            ZuiDialogAboutThirdParty dialog(window.get());
            dialog.AddImageLibraries();
            dialog.AddAlgorithmLibraries(true);
            dialog.AddOpenGLLibraries();
            dialog.exec();
        },
        QStringLiteral("about_third_party"));
    expectModalFits(
        [&] {
            UIPanoPath dialog({dir.filePath(QStringLiteral("a.jpg")), dir.filePath(QStringLiteral("b.jpg"))},
                              window.get());
            dialog.exec();
        },
        QStringLiteral("locate_files"));
    UIBatchRender *batch = window->batchRender();
    ASSERT_NE(batch, nullptr);
    batch->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(batch));
    expectFits(batch, QStringLiteral("batch_window"));
    batch->hide();

    // About: the splash with the product's picture.
    VistamerSplash splash(ZuiLoadPixmap(QStringLiteral("UI:splash_oxel.png")));
    splash.show(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    expectFits(&splash, QStringLiteral("about"));
    splash.hide();
}
