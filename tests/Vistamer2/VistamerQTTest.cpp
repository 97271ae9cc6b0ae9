// The main window: first start and saved geometry, menus and toolbar, the
// hidden shortcuts, the "Critical Error" box and its memory watch, the log
// file, queued file-open events, the file dialogs and the splash.
#include "common/EventuallyTrue.h"
#include "Vistamer2/editor/EditorFileDialogs.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/views/FileDialogs.h"
#include "Vistamer2/mainwindow/VistamerSplash.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "ZCrashHandler/ZCrashHandler.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picturecache/ImageCacheItem.h"
#include "ZTools/ZMessageProvider.h"
#include "Zui/Zui.h"
#include "Zui/ZuiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWhatsThisClickedEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A settings store of its own, the kernel and toolkit started, for each test.
struct WindowFixture : ::testing::Test
{
    void SetUp() override
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        setAppSettings(settings.get());
    }
    void TearDown() override
    {
        window.reset();
        VistamerQT::setMemoryProbe({});
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }
    VistamerQT &make()
    {
        window = std::make_unique<VistamerQT>();
        return *window;
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<VistamerQT> window;
};

// Fills the next file dialog as a user would: `act` chooses the filter,
// types a name or cancels; the dialog's start folder is noted first.
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(std::function<void(QFileDialog *)> act) : m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, &FileDialogAnswer::poll);
        m_timer.start(10);
    }
    int asked = 0;
    QString startFolder, caption, filter;

    // Types `name` into the file name field and clicks Save (Open). The
    // button follows the folder listing, which the dialog reads in the
    // background: until it is enabled the user types the name again.
    static void type(QFileDialog *d, const QString &name)
    {
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(buttons, nullptr);
        QAbstractButton *accept = nullptr;
        for (QAbstractButton *b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                accept = b;
        ASSERT_NE(accept, nullptr);
        QElapsedTimer clock;
        clock.start();
        do {
            edit->clear();
            QTest::keyClicks(edit, name);
        } while (!accept->isEnabled() && clock.elapsed() < 60000 && (QTest::qWait(50), true));
        EXPECT_TRUE(accept->isEnabled()) << qPrintable(name);
        if (QCompleter *c = edit->completer()) // the completion list closes first
            c->popup()->hide();
        accept->click();
    }

private:
    void poll()
    {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        m_timer.stop(); // filling the dialog may wait for it; one answer per dialog
        // The dialog lists its folder in the background and then selects the
        // start file in the name field: the user waits for the listing.
        if (auto *model = d->findChild<QFileSystemModel *>()) {
            const QString folder = d->directory().absolutePath();
            (void)QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) > 0; }, 1000);
            QTest::qWait(20);
        }
        ++asked;
        startFolder = d->directory().absolutePath();
        caption = d->windowTitle();
        filter = d->selectedNameFilter();
        m_act(d);
        if (d->isVisible()) // nothing accepted it: the user gives up
            d->reject();
        m_timer.start(10);
    }
    std::function<void(QFileDialog *)> m_act;
    QTimer m_timer;
};

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Answers each message box that opens with OK, noting its object name and text.
class BoxAnswer : public QObject
{
public:
    BoxAnswer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen << box->objectName() + QStringLiteral(": ") + box->text();
            box->done(QMessageBox::Ok);
        });
        m_timer.start(10);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

} // namespace

// ---- first start, geometry, menus and toolbar ----

TEST_F(WindowFixture, FirstStartThenSavedGeometryRestoresTheNextWindow)
{
    VistamerQT &w = make();
    EXPECT_EQ(w.objectName(), QStringLiteral("MainWindow"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w.geometry(), screen.adjusted(200, 200, -200, -200));
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QList<int> sizes = w.splitter()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 1);

    // Toolbar: five actions, two of them separators; the four menu titles.
    auto *bar = w.findChild<QToolBar *>(QStringLiteral("VistamerQT_ToolBar"));
    ASSERT_NE(bar, nullptr);
    QStringList shape;
    for (QAction *a : bar->actions())
        shape << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(shape.size(), 7);
    EXPECT_EQ(shape.mid(0, 4), (QStringList{"&Browse folder", "&Select images", "&Import...", "|"}));
    EXPECT_EQ(shape[5], QStringLiteral("|"));
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    QStringList titles;
    for (QAction *a : w.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Help"}));
    QStringList file;
    for (QAction *a : w.menuBar()->actions()[0]->menu()->actions())
        file << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(file, (QStringList{"&Open...", "|", "Save workspace", "&Open workspace", "|", "&Browse folder",
                                 "&Select images", "&Import...", "|", "&Recent Files", "|", "E&xit"}));
    ZuiTest::screenshot(&w, QStringLiteral("MainWindow"));

    // The workspace actions keep their historical what's-this texts: opening
    // tells about saving, saving about loading, both with the open picture.
    int workspaceEntries = 0;
    for (QAction *a : w.menuBar()->actions()[0]->menu()->actions()) {
        const QString help = a->whatsThis();
        if (a->text() == QLatin1String("Save workspace")) {
            ++workspaceEntries;
            EXPECT_TRUE(help.contains(QStringLiteral("<tr><td colspan=2>Load a saved workspace, each element of the "
                                                     "interface will be replaced at the latest current use saved."
                                                     "</td></tr>")))
                << help.toStdString();
            EXPECT_TRUE(help.contains(QStringLiteral("<img src=\"UI:workspace_open.png\">")));
        }
        if (a->text() == QLatin1String("&Open workspace")) {
            ++workspaceEntries;
            EXPECT_TRUE(help.contains(
                QStringLiteral("<tr><td colspan=2>Save each element of the interface at the current use.</td></tr>")))
                << help.toStdString();
            EXPECT_TRUE(help.contains(QStringLiteral("<img src=\"UI:workspace_open.png\">")));
        }
    }
    EXPECT_EQ(workspaceEntries, 2);

    // Moved and split differently, then destroyed: the next window comes back so.
    w.setGeometry(QRect(50, 60, 500, 300));
    w.splitter()->setSizes({100, 300});
    const QList<int> split = w.splitter()->sizes();
    const QRect moved = w.geometry();
    window.reset();
    for (const char *key : {"general/MainWindow", "general/MainWindowDock", "general/Splitter"})
        EXPECT_TRUE(settings->contains(QString::fromLatin1(key))) << key;
    VistamerQT &next = make();
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_EQ(next.geometry(), moved);
    EXPECT_EQ(next.splitter()->sizes(), split);
}

// Maximised when the program ends: the next start opens maximised again, and
// un-maximising gives back the size the window had before. On X11 the
// window manager drops a window's maximised state as the window is
// withdrawn at close, before the window is destroyed: the state the user
// left it in is the one kept.
TEST_F(WindowFixture, MaximisedAtExitComesBackMaximisedWithItsNormalGeometry)
{
    VistamerQT &w = make();
    w.setGeometry(QRect(40, 50, 600, 400));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect normal = w.geometry();
    w.showMaximized();
    VOX_TRY_VERIFY(w.isMaximized(), 5000);
    ZuiTest::screenshot(&w, QStringLiteral("MainWindow_maximised"));
    // Closed as the user closes it, while the application runs: the close quits.
    bool closed = false;
    QTimer::singleShot(0, &w, [&] { closed = w.close(); });
    QTimer guard; // ends the loop should the close not quit; gone with the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closed);
    w.setWindowState(Qt::WindowNoState); // what the window manager reports of a withdrawn window
    window.reset();

    VistamerQT &next = make();
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    VOX_TRY_VERIFY(next.isMaximized(), 5000);
    EXPECT_EQ(next.normalGeometry(), normal);
    next.showNormal();
    VOX_TRY_COMPARE(next.geometry(), normal, 5000);
}

TEST_F(WindowFixture, GpuWarpSwitchIsReadOncePerWindow)
{
    const struct
    {
        QVariant stored;
        bool on;
    } cases[] = {{QVariant(), false}, {0, false}, {3, true}, {-1, true}};
    for (const auto &c : cases) {
        if (c.stored.isValid())
            settings->setValue(QStringLiteral("kernel/gpu_warp"), c.stored);
        gpuWarpEnabled.store(!c.on);
        make();
        EXPECT_EQ(gpuWarpEnabled.load(), c.on) << qPrintable(c.stored.toString());
        settings->setValue(QStringLiteral("kernel/gpu_warp"), c.on ? 0 : 1); // not read again
        QApplication::processEvents();
        EXPECT_EQ(gpuWarpEnabled.load(), c.on);
        window.reset();
    }
}

TEST_F(WindowFixture, SplitLayoutsShareTheTotal)
{
    VistamerQT &w = make();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.splitter()->setSizes({300, 700});
    const int total = w.splitter()->sizes()[0] + w.splitter()->sizes()[1];
    w.OnSliptLeft();
    EXPECT_EQ(w.splitter()->sizes(), (QList<int>{total, 0}));
    w.OnSliptRight();
    EXPECT_EQ(w.splitter()->sizes(), (QList<int>{0, total}));
    w.OnSliptMiddle();
    EXPECT_EQ(w.splitter()->sizes(), (QList<int>{total / 2, total - total / 2}));
}

TEST_F(WindowFixture, HiddenShortcutsWorkFromAnyChildWidget)
{
    VistamerQT &w = make();
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QWidget *child = w.splitter()->widget(1);
    child->setFocusPolicy(Qt::StrongFocus);
    child->setFocus();
    const struct
    {
        const char *action;
        QList<QKeySequence> keys;
    } cases[] = {
        {"m_actStyleSheetEditor", {QKeySequence(Qt::CTRL + Qt::Key_U)}},
        {"m_actMinidump", {QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_C), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_H)}},
        {"m_actLogfile", {QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_K), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_L)}},
    };
    FileDialogAnswer cancel([](QFileDialog *d) { d->reject(); }); // the log-file dialog, given up
    for (const auto &c : cases) {
        auto *action = w.findChild<QAction *>(QString::fromLatin1(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        QSignalSpy spy(action, &QAction::triggered);
        for (const QKeySequence &k : c.keys)
            QTest::keySequence(child, k);
        EXPECT_EQ(spy.count(), 1) << c.action;
    }
    EXPECT_EQ(cancel.asked, 1);
    EXPECT_EQ(cancel.caption, QStringLiteral("Select log file"));
    EXPECT_FALSE(settings->contains(QStringLiteral("orvek/log"))); // cancelled: nothing stored
}

// ---- the error box and the memory watch ----

TEST_F(WindowFixture, OneBoxAtATimeAndTheMemoryWatch)
{
    VistamerQT &w = make();
    w.show();
    // While the box shows, a second message arrives: it is dropped.
    int boxes = 0;
    QStringList texts, titles;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++boxes;
        texts << box->text();
        titles << box->windowTitle();
        if (boxes == 1)
            w.OnMessageError(QStringLiteral("second"));
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    w.OnMessageError(QStringLiteral("first"));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(texts, QStringList{QStringLiteral("first")});
    EXPECT_EQ(titles, QStringList{QStringLiteral("Critical Error")});
    // The box is free again afterwards.
    w.OnMessageError(QStringLiteral("third"));
    EXPECT_EQ(texts.last(), QStringLiteral("third"));

    // The probe fails once: freeing unused pictures helps, the box asks to save the work.
    ImageCache *cache = ImageCache::instance();
    auto *entry = new ImageCacheEntry(cache, nullptr);
    auto *unused = new ImageCacheItem(64, 32, 8, 0);
    auto *held = new ImageCacheItem(128, 64, 8, 0);
    unused->useCount = 0;
    entry->items = {unused, held};
    const QString key = QStringLiteral("memory-watch-test");
    {
        QMutexLocker lock(&cache->mutex);
        cache->Insert(key, entry);
    }
    int probes = 0;
    VistamerQT::setMemoryProbe([&] { return ++probes > 1; });
    w.OnMessageError(QStringLiteral("anything"));
    EXPECT_EQ(probes, 2);
    EXPECT_FALSE(unused->loaded);
    EXPECT_EQ(unused->image, nullptr);
    EXPECT_TRUE(held->loaded); // in use: left alone
    EXPECT_NE(held->image, nullptr);
    {
        QMutexLocker lock(&cache->mutex);
        cache->entries.remove(key);
    }
    delete entry;
    EXPECT_EQ(texts.last(), QStringLiteral("The application has no more memory available. It might stop working. "
                                           "Please consider saving your work and try different memory settings."));
    EXPECT_EQ(boxes, 3);
}

TEST_F(WindowFixture, MemoryStaysExhaustedStartsTheReporterAndLeaves)
{
    const QString reporter = QCoreApplication::applicationDirPath() + QStringLiteral("/fake_crash_reporter");
    if (!QFile::exists(reporter))
        GTEST_SKIP() << "missing " << reporter.toStdString();
    QTemporaryDir out;
    qputenv("VOX_FAKE_REPORTER_OUT", QFile::encodeName(out.path()));
    installCrashHandler(out.path(), QStringLiteral("Vistamer Oxel"), QStringLiteral("4.4.1"), QStringLiteral("en_US"),
                        QStringLiteral("someone"));
    setCrashReporterProgram(reporter);
    VistamerQT &w = make();
    VistamerQT::setMemoryProbe([] { return false; });
    int boxes = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++boxes;
            box->reject();
        }
    });
    poll.start(10);
    QTimer::singleShot(0, &w, [&] { w.OnMessageError(QStringLiteral("x")); });
    QTimer guard; // ends the loop should the window fail to; gone with the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    const int code = QApplication::exec();
    EXPECT_EQ(code, -1);
    EXPECT_EQ(boxes, 0);
    QStringList args;
    QElapsedTimer clock;
    clock.start();
    while (args.isEmpty() && clock.elapsed() < 60000) {
        const QStringList found = QDir(out.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
        if (!found.isEmpty()) {
            QFile f(out.filePath(found.first()));
            if (f.open(QIODevice::ReadOnly))
                for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array())
                    args << v.toString();
        }
        QTest::qWait(20);
    }
    uninstallCrashHandler();
    qunsetenv("VOX_FAKE_REPORTER_OUT");
    ASSERT_EQ(args.size(), 9);
    EXPECT_EQ(args[5], QString()); // no dump folder
    EXPECT_EQ(args[6], QString()); // no minidump id
    // The message shown stays in the program: every local user can read a command line.
    EXPECT_EQ(args[7], QString());
    EXPECT_EQ(args[8], QStringLiteral("1"));
}

// ---- the log file ----

TEST_F(WindowFixture, LogFileChosenTwiceGetsTheLaterMessagesOnly)
{
    VistamerQT &w = make();
    ZMessageProvider provider;
    const QString first = path(QStringLiteral("first.txt")), second = path(QStringLiteral("second.txt"));
    for (const QString &file : {first, second}) {
        FileDialogAnswer answer([&](QFileDialog *d) { FileDialogAnswer::type(d, file); });
        w.OnLogfileRequested();
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(answer.filter, QStringLiteral("All files (*.txt)"));
        EXPECT_EQ(settings->value(QStringLiteral("orvek/log"), QString()), file);
        provider.log(QStringLiteral("to %1\n").arg(QFileInfo(file).baseName()));
    }
    auto read = [](const QString &p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(read(first).contains(QStringLiteral("to first")));
    EXPECT_FALSE(read(first).contains(QStringLiteral("to second")));
    EXPECT_TRUE(read(second).contains(QStringLiteral("to second")));
    EXPECT_FALSE(read(second).contains(QStringLiteral("to first")));
    // The next choice starts where the last one went.
    FileDialogAnswer again([](QFileDialog *d) { d->reject(); });
    w.OnLogfileRequested();
    EXPECT_EQ(again.startFolder, dir.path());
    ZTools::installInterceptor(nullptr);
}

// ---- queued file-open events ----

TEST_F(WindowFixture, FileOpenEventWaitsForTheGpuStartUp)
{
    VistamerQT &w = make();
    KernelParameters k = KernelParametersSnapshot();
    k.gpuEnabled = 1;
    PublishKernelParameters(k);
    // A folder that exists: a path that names nothing would be said in a box.
    const QString opened = path(QStringLiteral("pictures"));
    ASSERT_TRUE(QDir().mkpath(opened));
    QFileOpenEvent *e = new QFileOpenEvent(opened);
    QCoreApplication::postEvent(&w, e);
    QTest::qWait(1200); // two ticks of 500 ms: still waiting, the timer armed again
    EXPECT_TRUE(w.openedArguments().isEmpty());
    EXPECT_EQ(w.pendingFileOpens(), QStringList{opened});
    EXPECT_TRUE(w.fileOpenTimer()->isActive());
    EXPECT_EQ(w.fileOpenTimer()->interval(), 500);
    // The GPU start-up is over (its self-test switched the GPU off): opened at the next tick.
    k.gpuEnabled = 0;
    PublishKernelParameters(k);
    VOX_TRY_COMPARE(w.openedArguments().size(), 1, 60000);
    EXPECT_EQ(w.openedArguments(), QStringList{opened});
    EXPECT_TRUE(w.pendingFileOpens().isEmpty());
    EXPECT_FALSE(w.fileOpenTimer()->isActive());
}

// ---- file dialogs ----

TEST(VistamerQTSuffixes, ForceAndFilterSuffixes)
{
    const struct
    {
        const char *path, *suffix, *expected;
    } force[] = {
        {"x", "pano", "x.pano"},
        {"a.TIF", "pano", "a.pano"},
        {"Panorama 2.5 final", "pano", "Panorama 2.pano"},
        {"/d/v1.2/name", "pano", "/d/v1.2/name.pano"},
        {"/d/job.pano", "pano", "/d/job.pano"},
        {"b.", "vmw", "b.vmw"},
        {"photo.été", "pano", "photo.pano"},
        {"/d/année.v2/Ça", "pano", "/d/année.v2/Ça.pano"},
    };
    for (const auto &c : force)
        EXPECT_EQ(ForceFileSuffix(QString::fromUtf8(c.path), QString::fromUtf8(c.suffix)), QString::fromUtf8(c.expected))
            << c.path;
    const struct
    {
        const char *filter;
        QStringList expected;
    } filters[] = {
        {"PTGui (*.pts)", {"pts"}},
        {"All files (*.*)", {"*"}},
        {"Pictures (*.JPG *.tif)", {"jpg", "tif"}},
        {"none", {}},
    };
    for (const auto &c : filters)
        EXPECT_EQ(FilterSuffixes(QString::fromUtf8(c.filter)), c.expected) << c.filter;
}

TEST_F(WindowFixture, ExportSuffixFollowsTheSelectedFilter)
{
    VistamerQT &w = make();
    settings->appFFilename = path(QStringLiteral("job.pano"));
    const struct
    {
        bool papywizard;
        const char *filter; // null: the one selected at start
        const char *typed, *expected;
    } cases[] = {
        {false, nullptr, "out.pto", "out.pts"},
        {false, "Hugin (*.pto)", "out.pto", "out.pto"},
        {false, "PTAssembler (*.ptp)", "plain", "plain.ptp"},
        {true, "All files (*.*)", "shoot", "shoot.xml"},
        {true, nullptr, "shoot.txt", "shoot.xml"},
    };
    for (const auto &c : cases) {
        FileDialogAnswer answer([&](QFileDialog *d) {
            if (c.filter)
                d->selectNameFilter(QString::fromUtf8(c.filter));
            FileDialogAnswer::type(d, QString::fromUtf8(c.typed));
        });
        const QString got = c.papywizard ? FileDialogs::GetExportPapywizardFileName(&w) : FileDialogs::GetExportPanotoolsFileName(&w);
        EXPECT_EQ(got, path(QString::fromUtf8(c.expected))) << c.typed;
        EXPECT_EQ(answer.caption, c.papywizard ? QStringLiteral("Export Papywizard file")
                                               : QStringLiteral("Export Panotools file"));
        EXPECT_EQ(settings->appFFilename, got);
    }
    EXPECT_TRUE(settings->MRUFiles.isEmpty()); // exports are no recent files
}

TEST_F(WindowFixture, ProjectDialogsRememberTheirPlace)
{
    VistamerQT &w = make();
    // A cancelled save leaves the proposed folder made and the recent files alone.
    const QString proposed = path(QStringLiteral("new/deeper/p.pano"));
    {
        FileDialogAnswer cancel([](QFileDialog *d) { d->reject(); });
        EXPECT_EQ(FileDialogs::GetSaveProjectFileName(proposed, &w), QString());
        EXPECT_EQ(cancel.caption, QStringLiteral("Save project file"));
        EXPECT_EQ(cancel.filter, QStringLiteral("Vistamer (*.pano)"));
    }
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("new/deeper"))).isDir());
    EXPECT_TRUE(settings->MRUFiles.isEmpty());
    // Accepted: suffix forced, remembered, first of the recent files.
    {
        FileDialogAnswer save([](QFileDialog *d) { FileDialogAnswer::type(d, QStringLiteral("Final.TIF")); });
        EXPECT_EQ(FileDialogs::GetSaveProjectFileName(proposed, &w), path(QStringLiteral("new/deeper/Final.pano")));
    }
    EXPECT_EQ(settings->appFFilename, path(QStringLiteral("new/deeper/Final.pano")));
    EXPECT_EQ(settings->MRUFiles.value(0), path(QStringLiteral("new/deeper/Final.pano")));

    // Three projects opened at once: the next dialog starts at the first.
    QDir().mkpath(path(QStringLiteral("opened")));
    for (const char *n : {"a.pano", "b.pano", "c.pano"})
        touch(path(QStringLiteral("opened/") + QString::fromLatin1(n)));
    {
        FileDialogAnswer open([&](QFileDialog *d) {
            QString names;
            for (const char *n : {"a", "b", "c"})
                names += QStringLiteral("\"%1\" ").arg(path(QStringLiteral("opened/%1.pano").arg(QLatin1String(n))));
            FileDialogAnswer::type(d, names.trimmed());
        });
        const QStringList got = FileDialogs::GetOpenProjectFileNames(&w);
        EXPECT_EQ(got.size(), 3);
        EXPECT_EQ(open.caption, QStringLiteral("Open project files"));
    }
    EXPECT_EQ(settings->appFFilename, path(QStringLiteral("opened/a.pano")));
    FileDialogAnswer next([](QFileDialog *d) { d->reject(); });
    EXPECT_TRUE(FileDialogs::GetOpenProjectFileNames(&w).isEmpty());
    EXPECT_EQ(next.startFolder, path(QStringLiteral("opened")));
    EXPECT_EQ(settings->appFFilename, path(QStringLiteral("opened/a.pano"))); // cancelled: unchanged
}

TEST_F(WindowFixture, BatchWorkspaceAndPictureDialogs)
{
    VistamerQT &w = make();
    QDir().mkpath(path(QStringLiteral("pics")));
    touch(path(QStringLiteral("pics/p1.jpg")));
    const struct
    {
        std::function<QString()> run;
        const char *typed, *expected, *caption;
        QString SettingsDatas::*place;
        const char *told; // the message box the user then reads, if any
    } cases[] = {
        {[&] { return FileDialogs::GetSaveBatchFileName(path(QStringLiteral("b")), &w); }, "night", "night.vmb",
         "Save batch file", &SettingsDatas::appFFilename, nullptr},
        {[&] { return FileDialogs::GetSaveWorkspaceFileName(QString(), &w); }, "ws.xml", "ws.vmw", "Save workspace",
         &SettingsDatas::workspaceFFilename,
         "workspaceNameBox: Workspace files end in \".vmw\": the workspace is saved as \"ws.vmw\"."},
        {[&] { return FileDialogs::GetOpenPictureFileNames(&w).value(0); }, "pics/p1.jpg", "pics/p1.jpg",
         "Select pictures", nullptr, nullptr},
    };
    settings->workspaceFFilename = path(QStringLiteral("old.vmw"));
    for (const auto &c : cases) {
        FileDialogAnswer answer([&](QFileDialog *d) { FileDialogAnswer::type(d, path(QString::fromLatin1(c.typed))); });
        BoxAnswer boxes;
        EXPECT_EQ(c.run(), path(QString::fromLatin1(c.expected))) << c.typed;
        EXPECT_EQ(boxes.seen, c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList()) << c.typed;
        EXPECT_EQ(answer.caption, QString::fromLatin1(c.caption));
        if (c.place) {
            EXPECT_EQ(settings.get()->*c.place, path(QString::fromLatin1(c.expected)));
        }
    }
    EXPECT_EQ(settings->pictureFFilname, path(QStringLiteral("pics")));
}

// A workspace name typed with another extension is saved as a workspace
// file, and the user is told the name it gets; a name with the workspace
// extension, or none, is saved without a word.
TEST_F(WindowFixture, WorkspaceNameWithAnotherExtensionIsToldTheNameItGets)
{
    VistamerQT &w = make();
    const struct
    {
        const char *typed, *saved;
        bool told;
    } cases[] = {{"trip.vws", "trip.vmw", true},
                 {"trip.vmw", "trip.vmw", false},
                 {"trip", "trip.vmw", false},
                 {"trip.2026", "trip.vmw", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        settings->workspaceFFilename = path(QStringLiteral("old.vmw"));
        FileDialogAnswer answer([&](QFileDialog *d) { FileDialogAnswer::type(d, path(QString::fromLatin1(c.typed))); });
        BoxAnswer boxes;
        EXPECT_EQ(FileDialogs::GetSaveWorkspaceFileName(QString(), &w), path(QString::fromLatin1(c.saved)));
        const QStringList expected{QStringLiteral("workspaceNameBox: Workspace files end in \".vmw\": the workspace "
                                                  "is saved as \"%1\".")
                                       .arg(QString::fromLatin1(c.saved))};
        EXPECT_EQ(boxes.seen, c.told ? expected : QStringList());
        EXPECT_EQ(settings->workspaceFFilename, path(QString::fromLatin1(c.saved)));
    }
}

// A name typed with another extension whose workspace name names a file that
// exists: the user is asked before that file is replaced, and a "no" (or a
// closed box) saves nothing and keeps the file.
TEST_F(WindowFixture, WorkspaceNameWithAnotherExtensionAsksBeforeReplacingTheWorkspaceFile)
{
    VistamerQT &w = make();
    QFile kept(path(QStringLiteral("trip.vmw")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    settings->workspaceFFilename = path(QStringLiteral("old.vmw"));
    FileDialogAnswer answer([&](QFileDialog *d) { FileDialogAnswer::type(d, path(QStringLiteral("trip.vws"))); });
    BoxAnswer boxes;
    EXPECT_EQ(FileDialogs::GetSaveWorkspaceFileName(QString(), &w), QString());
    EXPECT_EQ(boxes.seen, QStringList{QStringLiteral("workspaceReplaceBox: Workspace files end in \".vmw\": the "
                                                     "workspace would be saved as \"trip.vmw\", which already "
                                                     "exists. Replace it?")});
    EXPECT_EQ(settings->workspaceFFilename, path(QStringLiteral("old.vmw")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}

// The editor's project dialogs are the main window's: one name for the
// project file type everywhere.
TEST_F(WindowFixture, EditorProjectDialogsNameTheProjectTypeAsTheMainWindowDoes)
{
    VistamerQT &w = make();
    const EditorFileDialogs &editor = EditorFileDialogs::current();
    QStringList filters;
    const auto cancelled = [&filters](QFileDialog *d) {
        filters << d->windowTitle() + QStringLiteral(": ") + d->nameFilters().join(QStringLiteral(";;"));
        d->reject();
    };
    {
        FileDialogAnswer answer(cancelled);
        EXPECT_EQ(editor.saveProjectFileName(path(QStringLiteral("p.pano")), &w), QString());
    }
    {
        FileDialogAnswer answer(cancelled);
        EXPECT_TRUE(editor.openProjectFileNames(&w).isEmpty());
    }
    {
        FileDialogAnswer answer(cancelled);
        EXPECT_TRUE(FileDialogs::GetOpenProjectFileNames(&w).isEmpty());
    }
    EXPECT_EQ(filters,
              (QStringList{QStringLiteral("Save project file: Vistamer (*.pano);;All files (*.*)"),
                           QStringLiteral("Open project files: Vistamer (*.pano);;All files (*.*)"),
                           QStringLiteral("Open project files: Vistamer (*.pano);;All files (*.*)")}));
}

// ---- help ----

TEST_F(WindowFixture, HelpKeyAndWhatsThisLinksOpenTheHelpDialog)
{
    VistamerQT &w = make();
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QStringList opened;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        opened << QString::fromLatin1(d->metaObject()->className());
        d->reject();
    });
    poll.start(10);
    QTest::keyClick(w.splitter()->widget(0), Qt::Key_F1);
    QWhatsThisClickedEvent link(QStringLiteral("main_toolbar.html#open"));
    EXPECT_TRUE(QApplication::sendEvent(&w, &link)); // handled by the window
    EXPECT_EQ(opened, (QStringList{"ZuiDialogHelp", "ZuiDialogHelp"}));
}

// ---- closing ----

TEST_F(WindowFixture, ClosingWithNothingRunningQuitsWithoutAQuestion)
{
    VistamerQT &w = make();
    w.show();
    int questions = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++questions;
            box->reject();
        }
    });
    poll.start(10);
    QTimer guard; // ends the loop should the window not quit; gone with the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(3000);
    QTimer::singleShot(0, &w, [&] { w.findChild<QMenuBar *>()->actions()[0]->menu()->actions().last()->trigger(); });
    EXPECT_EQ(QApplication::exec(), 0); // E&xit closed the window, which quit
    EXPECT_EQ(questions, 0);
}

// ---- legal texts ----

TEST_F(WindowFixture, LegalTextFollowsTheCountryOfTheLocale)
{
    VistamerQT &w = make();
    QAction *legal = nullptr;
    for (QAction *a : w.menuBar()->actions()[3]->menu()->actions())
        if (a->text() == QLatin1String("&About legal..."))
            legal = a;
    ASSERT_NE(legal, nullptr);
    const QLocale before;
    const struct
    {
        QLocale locale;
        const char *phrase;
    } cases[] = {
        {QLocale(QLocale::French, QLocale::France), "contrat de licence"},
        {QLocale(QLocale::French, QLocale::Canada), "licence agreement"}, // the country decides, not the language
        {QLocale(QLocale::English, QLocale::UnitedStates), "licence agreement"},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(c.locale);
        QString title, text;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            title = d->windowTitle();
            for (QLabel *l : d->findChildren<QLabel *>())
                text += l->text();
            d->reject();
        });
        poll.start(10);
        legal->trigger();
        EXPECT_EQ(title, QStringLiteral("Legal"));
        EXPECT_TRUE(text.contains(QLatin1String(c.phrase))) << qPrintable(c.locale.name());
    }
    QLocale::setDefault(before);
}

// ---- the splash ----

TEST_F(WindowFixture, SplashShowsTheTitleAndTheThanks)
{
    VistamerSplash splash(QPixmap(400, 300), Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.title(), QStringLiteral("Vistamer Oxel 64bits 4.4.1"));
    EXPECT_TRUE(splash.thanks().startsWith(QStringLiteral("<p style='margin-top:0px;margin-bottom:0px;'>Translators : ")));
    EXPECT_TRUE(splash.thanks().contains(QStringLiteral("</p><p style='margin-top:0px;'>Moderators : ")));
    EXPECT_TRUE(splash.thanks().endsWith(QStringLiteral("</p>")));
    EXPECT_TRUE(splash.ComposedText().contains(QStringLiteral("Vistamer Oxel 64bits 4.4.1")));
    splash.show(0);
    ZuiTest::screenshot(&splash, QStringLiteral("VistamerSplash"));
    settings->setValue(QStringLiteral("general/RemoveVersionTitle"), true);
    // The about box (no timeout) on a picture of the shipped size: the
    // whole text shows inside the margins, its last lines included.
    {
        VistamerSplash about(QPixmap(600, 380), Qt::WindowStaysOnTopHint);
        about.show(0);
        QCoreApplication::processEvents();
        auto *label = about.findChild<QLabel *>();
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
        EXPECT_LE(label->geometry().bottom(), about.height() - 60);
        ZuiTest::screenshot(&about, QStringLiteral("VistamerSplash_about"));
    }
    VistamerSplash bare(QPixmap(400, 300));
    EXPECT_EQ(bare.title(), QStringLiteral("Vistamer Oxel"));
}
