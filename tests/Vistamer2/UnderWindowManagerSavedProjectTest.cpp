// Saving projects as a user does, under a window manager with real keys and
// clicks: the editor's Ctrl+S, Ctrl+Z and Ctrl+Shift+Z around a save, and
// File > Save workspace with panoramas never saved. The panoramas are named
// as detection names them (by the project templates, in the home folder,
// which points into the test's own folder).
#include "common/WindowManager.h"
#include "panos/PanoCardsFixture.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/editor/UIProjectionSettings.h"
#include "Vistamer2/views/CardCaption.h"
#include "Zui/ZuiTestSupport.h"
#include "ZMath/projections/ZProjection.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

QString screenName(const QWidget *w)
{
    const QRect a = VoxWm::availableArea(w);
    return QStringLiteral("%1x%2").arg(a.width()).arg(a.height());
}

// Answers each file dialog once, when the window manager has made it the
// active window: `answer` is given the dialog and types into it.
class FileDialogDriver : public QObject
{
public:
    explicit FileDialogDriver(std::function<void(QFileDialog *)> answer) : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (m_busy || !d || !d->isVisible() || !d->isActiveWindow())
                return;
            for (const QPointer<QFileDialog> &seen : m_answered)
                if (seen == d)
                    return;
            m_busy = true;
            m_answered << d;
            asked << d->windowTitle() + QStringLiteral(": ") + d->directory().absolutePath();
            m_answer(d);
            m_busy = false;
        });
        m_timer.start(20);
    }
    QStringList asked; // each dialog: its title and the folder it starts in

private:
    std::function<void(QFileDialog *)> m_answer;
    QList<QPointer<QFileDialog>> m_answered;
    QTimer m_timer;
    bool m_busy = false;
};

// Replaces the name in the dialog's name field by `name` (nothing typed when
// empty: the name offered stands) and presses Enter.
void typeName(QFileDialog *d, const QString &name)
{
    auto *field = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    if (!field->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
    if (!name.isEmpty()) {
        ASSERT_TRUE(VoxWm::keys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), name}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == name; }, 5000)) << field->text().toStdString();
    }
    ASSERT_TRUE(VoxWm::keys(QStringLiteral("Return")));
}

// The project files anywhere below `folder`.
QStringList projectsBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, {QStringLiteral("*.pano")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

struct UnderWindowManagerSavedProject : VoxTest::PanoCards
{
    QByteArray keptHome;
    QString home;

    void SetUp() override
    {
        keptHome = qgetenv("HOME");
        home = dir.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        qputenv("HOME", home.toLocal8Bit());
        PanoCards::SetUp();
    }
    void TearDown() override
    {
        PanoCards::TearDown();
        qputenv("HOME", keptHome);
    }
    // A detected panorama never saved: named by the templates, in the home folder.
    UIPano *openDetected()
    {
        return open(QString(), true, [this](PanoDef *def) {
            def->project_filenameTpl = QStringLiteral("[Group %b]-%i_%j-%n images.pano");
            def->project_folderTpl = home;
        });
    }
    void showWindow()
    {
        QWidget *w = VistamerApp::mainWindow();
        w->show();
        ASSERT_TRUE(VoxWm::waitFramed(w));
        ASSERT_TRUE(VoxWm::settled(w));
    }
    static QString cardTitle(UIPano *card)
    {
        return card->findChild<CardCaption *>(QStringLiteral("m_lbTitle"))->caption();
    }
    // Waits for the editor's title, then for the panorama to be idle again.
    static ::testing::AssertionResult settlesOn(UIPanoEditor *editor, UIPano *card, const QString &title)
    {
        const bool shown = QTest::qWaitFor([&] { return editor->windowTitle() == title; }, 20000);
        const bool idle = QTest::qWaitFor([&] { return !card->pano()->isRunning() && !card->IsBusy(); }, 20000);
        QCoreApplication::processEvents();
        if (shown && idle && editor->windowTitle() == title)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "the editor reads \"" << qPrintable(editor->windowTitle()) << "\", not \"" << qPrintable(title) << "\""
            << (idle ? "" : ", and its panorama is still busy");
    }
    // Edit..., from the card's tool bar: the editor framed, its panorama idle.
    static UIPanoEditor *openEditor(UIPano *card)
    {
        QAction *edit = nullptr;
        auto *bar = card->findChild<QToolBar *>(QStringLiteral("UIPano_ToolBar"));
        EXPECT_NE(bar, nullptr);
        for (QAction *a : bar ? bar->actions() : QList<QAction *>())
            if (a->text() == QStringLiteral("Edit..."))
                edit = a;
        QWidget *editButton = edit ? bar->widgetForAction(edit) : nullptr;
        EXPECT_NE(editButton, nullptr);
        if (!editButton || !VoxWm::click(editButton, editButton->rect().center())
            || !QTest::qWaitFor([&] { return card->editor() && card->editor()->isVisible(); }, 10000)) {
            ADD_FAILURE() << "no editor";
            return nullptr;
        }
        UIPanoEditor *editor = card->editor();
        EXPECT_TRUE(VoxWm::waitFramed(editor));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !card->pano()->isRunning() && !card->IsBusy(); }, 20000));
        return editor;
    }
    // The File menu of `window` opened with Alt+F, and its entry of that text clicked.
    static bool chooseInFileMenu(QMainWindow *window, const QString &entry)
    {
        if (!pressIn(window, QStringLiteral("alt+f")))
            return false;
        QMenu *file = nullptr;
        for (QAction *a : window->menuBar()->actions())
            if (a->text() == QStringLiteral("&File"))
                file = a->menu();
        if (!file || !QTest::qWaitFor([file] { return file->isVisible(); }, 5000))
            return false;
        for (QAction *a : file->actions())
            if (a->text() == entry)
                return VoxWm::click(file, file->actionGeometry(a).center());
        return false;
    }
    static bool pressIn(QWidget *window, const QString &keys)
    {
        window->activateWindow();
        if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000))
            return false;
        return VoxWm::keys(keys);
    }
};

} // namespace

// Saved as petra.pano, then Ctrl+Z and Ctrl+Shift+Z: the panorama keeps its
// file, Ctrl+S writes it again without asking (nothing lands in the home
// folder), and "*" shows exactly while the panorama is not what the file holds.
TEST_F(UnderWindowManagerSavedProject, UndoAndRedoAfterASaveKeepTheProjectFile)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    showWindow();
    UIPano *card = openDetected();
    ASSERT_NE(card, nullptr);
    const QString detectedName = QStringLiteral("[Group 0]-");
    ASSERT_TRUE(cardTitle(card).startsWith(detectedName)) << cardTitle(card).toStdString();

    UIPanoEditor *editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(editor = openEditor(card));
    ASSERT_NE(editor, nullptr);

    // Planar, then Spherical, from the projection panel.
    auto *panel = editor->findChild<UIProjectionSettings *>();
    ASSERT_NE(panel, nullptr);
    panel->toolAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 3000));
    ASSERT_TRUE(VoxWm::settled(editor)); // the docks settle
    const struct
    {
        const char *button;
        int projection;
    } choices[] = {{"toolButtonProjectionPlanar", 2}, {"toolButtonProjectionSpherical", 0}};
    for (const auto &c : choices) {
        auto *button = panel->findChild<QToolButton *>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, 5000));
        // The panel's parameters change with the projection and its scroll
        // area follows some time later: a click that met a button on the
        // move is given again where the button now is.
        bool chosen = false;
        for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
            ASSERT_TRUE(VoxWm::settled(editor));
            ASSERT_TRUE(VoxWm::click(button, button->rect().center()));
            chosen = QTest::qWaitFor([&] { return card->pano()->GetProjection() == c.projection; }, 3000);
        }
        ASSERT_TRUE(chosen) << c.button;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !card->pano()->isRunning() && !card->IsBusy(); }, 20000));
    }
    ASSERT_EQ(card->pano()->GetHistoryList().size(), 3);

    // Ctrl+S: the project is named in the save dialog.
    const QString petra = path(QStringLiteral("P/petra.pano"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(petra).absolutePath()));
    FileDialogDriver dialogs([&](QFileDialog *d) {
        ZuiTest::screenshot(d, QStringLiteral("wm_undo_save_dialog_%1").arg(screenName(d)));
        // A later one would be the fault: Enter keeps the name it offers, as the user did.
        typeName(d, dialogs.asked.size() == 1 ? petra : QString());
    });
    ASSERT_TRUE(pressIn(editor, QStringLiteral("ctrl+s")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(petra); }, 20000));
    EXPECT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano")));
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(cardTitle(card), QStringLiteral("petra.pano"));
    ZuiTest::screenshot(editor, QStringLiteral("wm_undo_saved_%1").arg(screenName(editor)));

    // Each key, then what the editor's title and the card read.
    const struct
    {
        const char *keys;
        const char *title;
    } steps[] = {{"ctrl+z", "petra.pano*"}, {"ctrl+shift+z", "petra.pano"}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.keys);
        ASSERT_TRUE(pressIn(editor, QLatin1String(s.keys)));
        EXPECT_TRUE(settlesOn(editor, card, QLatin1String(s.title)));
        EXPECT_EQ(cardTitle(card), QString::fromLatin1(s.title).replace(QStringLiteral("*"), QStringLiteral(" *")));
        ZuiTest::screenshot(
            editor,
            QStringLiteral("wm_undo_after_%1_%2")
                .arg(QString::fromLatin1(s.keys).replace(QLatin1Char('+'), QLatin1Char('_')), screenName(editor)));
    }

    // Ctrl+S writes petra.pano again, at once.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    const auto setOld = [&] {
        QFile f(petra);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    };
    setOld();
    ASSERT_TRUE(pressIn(editor, QStringLiteral("ctrl+s")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(petra).lastModified().toUTC() > old.addDays(1); }, 20000));
    EXPECT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano")));
    EXPECT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(projectsBelow(home), QStringList());

    // Undone and saved there, the file holds the earlier state: redo
    // differs from it.
    ASSERT_TRUE(pressIn(editor, QStringLiteral("ctrl+z")));
    EXPECT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano*")));
    setOld();
    ASSERT_TRUE(pressIn(editor, QStringLiteral("ctrl+s")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(petra).lastModified().toUTC() > old.addDays(1); }, 20000));
    EXPECT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano")));
    ASSERT_TRUE(pressIn(editor, QStringLiteral("ctrl+shift+z")));
    EXPECT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano*")));
    EXPECT_EQ(cardTitle(card), QStringLiteral("petra.pano *"));

    EXPECT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(projectsBelow(home), QStringList());
    EXPECT_EQ(projectsBelow(dir.path()), QStringList{petra});
    {
        PanoDef *def = nullptr;
        PanoLocker lock(card->pano(), &def);
        EXPECT_EQ(def->projectFile, petra);
    }
}

// File > Save workspace with two panoramas never saved: each project question
// starts in the workspace's folder, with the name the templates give.
TEST_F(UnderWindowManagerSavedProject, SaveWorkspaceAsksForUnsavedProjectsInItsFolder)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    showWindow();
    ASSERT_NE(openDetected(), nullptr);
    ASSERT_NE(openDetected(), nullptr);
    const QString trip = path(QStringLiteral("trips/canyon"));
    ASSERT_TRUE(QDir().mkpath(trip));
    settings->workspaceFFilename = trip + QStringLiteral("/old.vmw");

    QStringList offered; // the name each project question offers
    FileDialogDriver dialogs([&](QFileDialog *d) {
        const bool project = d->windowTitle() == QStringLiteral("Save project file");
        if (project)
            offered << QFileInfo(d->selectedFiles().value(0)).fileName();
        ZuiTest::screenshot(
            d, QStringLiteral("wm_save_workspace_dialog_%1_%2").arg(dialogs.asked.size()).arg(screenName(d)));
        if (!project)
            typeName(d, QStringLiteral("canyon.vmw"));
        else if (offered.size() == 1)
            typeName(d, QStringLiteral("first.pano"));
        else
            typeName(d, QString());
    });
    QMainWindow *window = VistamerApp::mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000));
    ASSERT_TRUE(VoxWm::keys(QStringLiteral("alt+f")));
    QMenu *file = nullptr;
    for (QAction *a : window->menuBar()->actions())
        if (a->text() == QStringLiteral("&File"))
            file = a->menu();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }, 5000));
    QAction *save = nullptr;
    for (QAction *a : file->actions())
        if (a->text() == QStringLiteral("Save workspace"))
            save = a;
    ASSERT_NE(save, nullptr);
    ZuiTest::screenshot(file, QStringLiteral("wm_save_workspace_menu_%1").arg(screenName(window)));
    ASSERT_TRUE(VoxWm::click(file, file->actionGeometry(save).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(trip + QStringLiteral("/canyon.vmw")); }, 30000));

    ASSERT_EQ(dialogs.asked.size(), 3);
    EXPECT_EQ(dialogs.asked[0], QStringLiteral("Save workspace: ") + trip);
    EXPECT_EQ(dialogs.asked[1], QStringLiteral("Save project file: ") + trip);
    EXPECT_EQ(dialogs.asked[2], QStringLiteral("Save project file: ") + trip);
    ASSERT_EQ(offered.size(), 2);
    for (const QString &name : offered)
        EXPECT_TRUE(name.startsWith(QStringLiteral("[Group 0]-")) && name.endsWith(QStringLiteral("-3 images.pano")))
            << name.toStdString();
    QStringList expected{trip + QStringLiteral("/first.pano"), trip + QLatin1Char('/') + offered.value(1)};
    expected.sort();
    QStringList written = projectsBelow(dir.path());
    written.sort();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(projectsBelow(home), QStringList());
}

// A fisheye panorama saved as petra.pano, then "Save in old format as..."
// from the editor's File menu: the old file cannot hold the fisheye, so the
// panorama keeps petra.pano and its "*"; Ctrl+S asks for no name and writes
// petra.pano, not the old file; before that, File > Exit asks.
TEST_F(UnderWindowManagerSavedProject, AnOldFormatSaveLeavesThePanoramaModified)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    showWindow();
    UIPano *card = open(QString(), true, [this](PanoDef *def) {
        def->project_folderTpl = home;
        def->SetProjection(PROJECTION_FISHEYE);
    });
    ASSERT_NE(card, nullptr);
    const QString petra = path(QStringLiteral("petra.pano")), old = path(QStringLiteral("petra-old.pano"));
    ASSERT_TRUE(card->pano()->SaveAs(petra, false));
    UIPanoEditor *editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(editor = openEditor(card));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano")));
    // A change, so that petra.pano no longer holds the panorama either.
    card->pano()->SetDirty(true);
    ASSERT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano*")));

    FileDialogDriver dialogs([&](QFileDialog *d) {
        ZuiTest::screenshot(d, QStringLiteral("wm_old_format_save_dialog_%1").arg(screenName(d)));
        typeName(d, old);
    });
    QString question;
    bool clicked = false;
    VoxTest::ModalAnswer<QMessageBox> box([&](QMessageBox *b) {
        if (!question.isEmpty() || !VoxWm::waitFramed(b))
            return;
        question = b->text();
        ZuiTest::screenshot(b, QStringLiteral("wm_old_format_question_editor_%1").arg(screenName(b)));
        QAbstractButton *save = b->button(QMessageBox::Save);
        clicked = save && VoxWm::click(save, save->rect().center());
    });
    ASSERT_TRUE(chooseInFileMenu(editor, QStringLiteral("Save in old format as...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(old); }, 20000));
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(question.contains(QStringLiteral("(FOV 180°)"))) << qPrintable(question);
    EXPECT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano*")));
    EXPECT_EQ(cardTitle(card), QStringLiteral("petra.pano *"));
    ZuiTest::screenshot(editor, QStringLiteral("wm_old_format_saved_%1").arg(screenName(editor)));

    // File > Exit asks; Cancel keeps the program.
    QString exitQuestion;
    VoxTest::ModalAnswer<QMessageBox> exitBox([&](QMessageBox *b) {
        if (!exitQuestion.isEmpty() || !VoxWm::waitFramed(b))
            return;
        exitQuestion = b->text();
        ZuiTest::screenshot(b, QStringLiteral("wm_exit_question_%1").arg(screenName(b)));
        QAbstractButton *cancel = b->button(QMessageBox::Cancel);
        if (!cancel || !VoxWm::click(cancel, cancel->rect().center()))
            b->reject();
    });
    ASSERT_TRUE(chooseInFileMenu(VistamerApp::mainWindow(), QStringLiteral("E&xit")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitQuestion.isEmpty(); }, 10000));
    EXPECT_EQ(exitQuestion, QStringLiteral("Do you want to save changes to petra.pano ?"));
    QTest::qWait(200);
    EXPECT_TRUE(VistamerApp::mainWindow()->isVisible());
    EXPECT_EQ(view()->Cards().size(), 1);

    // Ctrl+S writes the panorama's own file, in the current form.
    const QByteArray oldBytes = [&] {
        QFile f(old);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(pressIn(editor, QStringLiteral("ctrl+s")));
    EXPECT_TRUE(settlesOn(editor, card, QStringLiteral("petra.pano")));
    EXPECT_EQ(dialogs.asked.size(), 1);
    QFile own(petra), exported(old);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly) && exported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(own.readAll().contains("<pano>"));
    EXPECT_EQ(exported.readAll(), oldBytes);
}
