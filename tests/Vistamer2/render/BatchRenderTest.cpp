// The batch render window over a real render queue: rows and their states,
// the properties pane, the selection commands, wait state, drops of rows and
// refused files, a failed batch save, and a screenshot.
#include "RenderUiFixture.h"

#include "Vistamer2/render/BatchDrop.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "ZMath/projections/ZProjection.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

struct BatchRender : VoxTest::RenderUiFixture
{
};

// One column of every queue row, in one role.
QStringList rows(QTreeWidget *tree, int column, int role)
{
    QStringList r;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        r << tree->topLevelItem(i)->data(column, role).toString();
    return r;
}
QStringList names(QTreeWidget *tree) { return rows(tree, 1, Qt::DisplayRole); }
// The words of each row's state (its tool tip).
QStringList stateWords(QTreeWidget *tree) { return rows(tree, 0, Qt::ToolTipRole); }

} // namespace

TEST_F(BatchRender, QueueRowsPropertiesCommandsAndDrops)
{
    RendersManager manager;
    UIBatchRender window(&manager);
    window.resize(700, 420);
    window.show();
    ASSERT_TRUE(manager.wait(60000)); // started over an empty queue: ends at once
    PanoDef a(0), b(0), c(0);
    a.projectFile = dir.filePath("first.pano");
    b.projectFile = dir.filePath("second.pano");
    c.projectFile = dir.filePath("third <b>.pano");
    c.render_folderTpl = dir.filePath("out <b>");
    for (PanoDef *p : {&a, &b, &c})
        manager.Insert(-1, p);
    QCoreApplication::processEvents();
    QTreeWidget *tree = window.findChild<QTreeWidget *>("m_twRenders");
    ASSERT_TRUE(tree);
    EXPECT_EQ(names(tree), (QStringList{"first.pano", "second.pano", "third <b>.pano"}));
    const QList<PanoDef *> queue = manager.Queue();
    manager.SetState(queue[1], 1); // rendering
    manager.SetState(queue[2], 2); // done
    emit manager.Updated();
    QCoreApplication::processEvents();

    // Nothing selected: empty properties, selection commands off.
    auto *properties = window.findChild<QTextEdit *>("m_teProperties");
    EXPECT_TRUE(properties->toPlainText().isEmpty());
    for (const char *name : {"m_actRemove", "m_actOutputFolder", "m_actWaitState"})
        EXPECT_FALSE(window.findChild<QAction *>(name)->isEnabled()) << name;
    EXPECT_TRUE(window.findChild<QAction *>("m_actStart")->isEnabled());
    EXPECT_FALSE(window.findChild<QAction *>("m_actPause")->isEnabled());

    // The done row: its path shown as text, never as markup.
    tree->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(window.findChild<QAction *>("m_actRemove")->isEnabled());
    // (The heading's word joiners keep the path from breaking but at its separators.)
    EXPECT_TRUE(properties->toHtml().remove(QChar(0x2060)).contains("&lt;b&gt;"));
    EXPECT_TRUE(properties->toPlainText().remove(QChar(0x2060)).contains("out <b>"));
    EXPECT_FALSE(properties->toPlainText().contains("<pre>"));
    VoxTest::saveScreenshot(&window, "UIBatchRender");

    // Wait state: the done item waits again, the rendering one stays.
    tree->topLevelItem(1)->setSelected(true);
    window.findChild<QAction *>("m_actWaitState")->trigger();
    EXPECT_EQ(manager.GetState(queue[2]), 0);
    EXPECT_EQ(manager.GetState(queue[1]), 1);

    // Rows dropped on the lower half of the last row go after it.
    tree->clearSelection();
    tree->topLevelItem(0)->setSelected(true);
    const QRect last = tree->visualItemRect(tree->topLevelItem(2));
    const QPoint lower = tree->viewport()->mapTo(&window, QPoint(5, last.top() + last.height() * 3 / 4));
    QMimeData rows;
    rows.setData(BatchDrop::rowsFormat(), "1");
    // Drag events reach the window as a user's drag does: entered, then dropped.
    QDragEnterEvent enter(lower, Qt::MoveAction, &rows, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(window.m_dropMarker->isVisible());
    QDropEvent drop(lower, Qt::MoveAction, &rows, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_FALSE(window.m_dropMarker->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(names(tree), (QStringList{"second.pano", "third <b>.pano", "first.pano"}));
    // On the upper half of the first row: before it.
    const QRect first = tree->visualItemRect(tree->topLevelItem(0));
    EXPECT_EQ(window.DropIndexAt(tree->viewport()->mapTo(&window, QPoint(5, first.top() + 2))), 0);
    EXPECT_EQ(window.DropIndexAt(QPoint(-50, -50)), 3);

    // A project dragged together with a text file is refused.
    QFile note(dir.filePath("note.txt")), project(dir.filePath("p.pano"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly) && project.open(QIODevice::WriteOnly));
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(project.fileName()), QUrl::fromLocalFile(note.fileName())});
    QDragEnterEvent refused(lower, Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &refused);
    EXPECT_EQ(refused.dropAction(), Qt::IgnoreAction);
    EXPECT_FALSE(refused.isAccepted());

    // A batch file that cannot be written: the reason in a critical box.
    const QString bad = dir.filePath("missing/folder/queue.vmb");
    window.chooseBatchToSave = [&bad](QWidget *) { return bad; };
    VoxTest::BoxAnswerer answerer({{QMessageBox::Ok}});
    window.findChild<QAction *>("m_actSaveBatch")->trigger();
    EXPECT_EQ(answerer.titles, QStringList{"Critical error"});
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].contains(bad)) << answerer.texts[0].toStdString();

    // Removing the rows: they leave the queue.
    tree->selectAll();
    window.findChild<QAction *>("m_actRemove")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

// The output path in the properties pane, too long for one line: it breaks
// only after a "/", never at a space or after a hyphen (its second part then
// read as another name), the size and its brackets stay with the last name,
// and a copy of it gives the path as it is.
// A fisheye panorama's properties name its projection and its field.
TEST_F(BatchRender, PropertiesNameAFisheyeAndItsField)
{
    RendersManager manager;
    UIBatchRender window(&manager);
    window.show();
    ASSERT_TRUE(manager.wait(60000));
    PanoDef fisheye(0);
    fisheye.projectFile = dir.filePath("fish.pano");
    fisheye.SetProjection(PROJECTION_FISHEYE);
    manager.Insert(-1, &fisheye);
    QCoreApplication::processEvents();
    QTreeWidget *tree = window.findChild<QTreeWidget *>("m_twRenders");
    ASSERT_TRUE(tree && tree->topLevelItemCount() == 1);
    tree->topLevelItem(0)->setSelected(true);
    const QString shown = window.findChild<QTextEdit *>("m_teProperties")->toPlainText();
    EXPECT_TRUE(shown.contains("Projection: Fisheye")) << qPrintable(shown);
    EXPECT_TRUE(shown.contains("FOV: 180.00 x 180.00 ~ 0.00")) << qPrintable(shown);
    VoxTest::saveScreenshot(&window, "UIBatchRender_fisheye");
}

TEST_F(BatchRender, PropertiesBreakTheOutputPathOnlyAtItsSeparators)
{
    const struct
    {
        const char *name;
        const char *path; // below the scratch folder
        int bytes;        // of an output already there; 0: none
    } cases[] = {
        {"hyphens", "out-2024-north-rim/grand-canyon-north-rim-east/sunrise-over-the-rim-final.tif", 0},
        {"spaces and a size", "Trip 2024 North Rim/Grand Canyon North Rim East/Sunrise over the rim final.tif",
         321 * 1024},
        {"spaces, hyphens and a size", "out 2024 - north rim/grand canyon - east side of the rim/sunrise - final.tif",
         5 * 1024 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RendersManager manager;
        UIBatchRender window(&manager);
        window.resize(700, 420);
        window.show();
        ASSERT_TRUE(manager.wait(60000));
        PanoDef def(0);
        def.projectFile = dir.filePath("canyon.pano");
        def.render_filename = dir.filePath(QString::fromUtf8(c.path));
        if (c.bytes) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(def.render_filename).path()));
            QFile file(def.render_filename);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(c.bytes));
        }
        manager.Insert(-1, &def);
        QCoreApplication::processEvents();
        QTreeWidget *tree = window.findChild<QTreeWidget *>("m_twRenders");
        ASSERT_TRUE(tree);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        tree->topLevelItem(0)->setSelected(true);
        auto *properties = window.findChild<QTextEdit *>("m_teProperties");
        ASSERT_TRUE(properties);
        QCoreApplication::processEvents();
        const QTextBlock heading = properties->document()->firstBlock();
        const QString text = heading.text();
        if (c.bytes) {
            EXPECT_TRUE(text.endsWith(")")) << qPrintable(text);
        }
        ASSERT_NO_FATAL_FAILURE(VoxTest::expectPathBrokenOnlyAfterSeparators(heading));
        // However narrow the window, the size in its brackets stays whole.
        if (c.bytes) {
            for (int width = 700; width >= 420; width -= 7) {
                window.resize(width, 420);
                QCoreApplication::processEvents();
                SCOPED_TRACE(width);
                ASSERT_NO_FATAL_FAILURE(
                    VoxTest::expectPathBrokenOnlyAfterSeparators(properties->document()->firstBlock()));
            }
            window.resize(700, 420);
            QCoreApplication::processEvents();
        }
        properties->selectAll();
        properties->copy();
        EXPECT_TRUE(QApplication::clipboard()->text().contains(def.render_filename))
            << qPrintable(QApplication::clipboard()->text());
        VoxTest::saveScreenshot(&window,
                                QStringLiteral("UIBatchRender_long_output_path_%1").arg(c.name).replace(' ', '_'));
    }
}

#include "../../VistamerKernel/render/RenderScene.h"
#include "Vistamer2/views/WProgressBar.h"
#include "common/SignalWait.h"

TEST_F(BatchRender, DragsScrollNearTheQueueEdgesAndALeaveEndsOnlyAfterItsTimer)
{
    RendersManager manager;
    UIBatchRender window(&manager);
    window.resize(500, 420);
    window.show();
    ASSERT_TRUE(manager.wait(60000));
    std::vector<std::unique_ptr<PanoDef>> defs;
    for (int i = 0; i < 60; ++i) {
        defs.push_back(std::make_unique<PanoDef>(0));
        defs.back()->projectFile = dir.filePath(QStringLiteral("p%1.pano").arg(i));
        manager.Insert(-1, defs.back().get());
    }
    QCoreApplication::processEvents();
    QTreeWidget *tree = window.m_twRenders;
    QScrollBar *bar = tree->verticalScrollBar();
    ASSERT_GE(bar->maximum(), 25);
    const int h = tree->height();
    // Faster nearer the edge; nothing in the middle.
    const struct
    {
        int y, change;
    } steps[] = {{60, -3}, {0, -20}, {h - 64 + 5, 5}, {h / 2, 0}, {h + 10, 0}};
    for (const auto &c : steps) {
        bar->setValue(20);
        window.ScrollQueueAt(QPoint(20, c.y));
        EXPECT_EQ(bar->value(), 20 + c.change) << c.y;
    }

    QMimeData rows;
    rows.setData(BatchDrop::rowsFormat(), "1");
    const QPoint middle = tree->mapTo(&window, QPoint(20, h / 2));
    auto enter = [&] {
        QDragEnterEvent e(middle, Qt::MoveAction, &rows, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &e);
    };
    auto leave = [&] {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(&window, &e);
    };
    enter();
    EXPECT_TRUE(window.m_dragInside);
    EXPECT_NE(window.m_autoScrollTimer, -1);
    EXPECT_TRUE(window.m_dropMarker->isVisible());
    // A leave keeps the marker until its timer has run.
    leave();
    EXPECT_TRUE(window.m_dropMarker->isVisible());
    EXPECT_NE(window.m_dragLeaveTimer, -1);
    ASSERT_TRUE(VoxTest::waitUntil([&] { return window.m_dragLeaveTimer == -1; }, 20000));
    EXPECT_FALSE(window.m_dropMarker->isVisible());
    EXPECT_EQ(window.m_autoScrollTimer, -1);
    // A drag that comes back in time keeps its marker and its scrolling.
    enter();
    leave();
    enter();
    ASSERT_TRUE(VoxTest::waitUntil([&] { return window.m_dragLeaveTimer == -1; }, 20000));
    EXPECT_TRUE(window.m_dropMarker->isVisible());
    EXPECT_NE(window.m_autoScrollTimer, -1);
    // The drop ends both.
    QDropEvent drop(middle, Qt::MoveAction, &rows, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_EQ(window.m_autoScrollTimer, -1);
    EXPECT_EQ(window.m_dragLeaveTimer, -1);
    EXPECT_FALSE(window.m_dropMarker->isVisible());
}

TEST_F(BatchRender, ToolbarOrderAndTheSlotsNoControlCalls)
{
    RendersManager manager;
    UIBatchRender window(&manager);
    ASSERT_TRUE(manager.wait(60000));
    auto *bar = window.findChild<QToolBar *>("m_toolBar");
    ASSERT_TRUE(bar);
    QStringList entries;
    for (QAction *a : bar->actions())
        entries << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    EXPECT_EQ(entries, (QStringList{"m_actOpenBatch", "m_actSaveBatch", "|", "m_actAddProject", "m_actRemove", "|",
                                    "m_actStart", "m_actPause", "m_actAbortContinue", "|", "m_actOutputFolder", "|",
                                    "m_actWhatsThis"}));
    QAction *whatsThis = bar->actions().last();
    EXPECT_TRUE(whatsThis->isEnabled());
    EXPECT_FALSE(whatsThis->icon().isNull());

    // Stop and close are slots that no control is bound to.
    window.show();
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "OnStopTriggered"));
    EXPECT_EQ(manager.GetRunState(), RendersManager::StopRequested);
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "OnCloseTriggered"));
    EXPECT_FALSE(window.isVisible());
}

namespace {

// A batch window over a queue of two real renders: a slow one (large enough
// to be caught while it runs) before a quick one.
struct TwoRenders
{
    TwoRenders()
    {
        slow.def.projectFile = slow.dir.filePath("slow.pano");
        quick.def.projectFile = quick.dir.filePath("quick.pano");
        QDir().mkpath(slow.out());
        QDir().mkpath(quick.out());
    }
    // Queues both once the queue thread is idle; false when it never was.
    bool queueBoth()
    {
        if (!manager.wait(60000))
            return false;
        manager.Insert(-1, &slow.def);
        manager.Insert(-1, &quick.def);
        QCoreApplication::processEvents();
        queue = manager.Queue();
        return queue.size() == 2;
    }
    VoxTest::Scene slow{3, 2400, 1600};
    VoxTest::Scene quick{2};
    RendersManager manager;
    UIBatchRender window{&manager};
    QList<PanoDef *> queue;
};

} // namespace

TEST_F(BatchRender, ToolbarPausesAbortsAndStartsARealRender)
{
    TwoRenders two;
    ASSERT_TRUE(two.queueBoth());
    VoxTest::Scene &slow = two.slow, &quick = two.quick;
    RendersManager &manager = two.manager;
    UIBatchRender &window = two.window;
    const QList<PanoDef *> queue = two.queue;
    QSignalSpy done(&manager, QOverload<PanoDef *>::of(&RendersManager::FinalRenderDone));
    auto *start = window.findChild<QAction *>("m_actStart");
    auto *pause = window.findChild<QAction *>("m_actPause");
    auto *abort = window.findChild<QAction *>("m_actAbortContinue");

    start->trigger(); // checked: the queue starts
    ASSERT_TRUE(VoxTest::waitUntil([&] { return manager.GetState(queue[0]) == 1 && pause->isEnabled(); }, 60000));
    EXPECT_TRUE(window.isVisible()); // every render start shows the window
    EXPECT_TRUE(start->isChecked());
    EXPECT_TRUE(window.m_wProgressBar->isVisible());

    pause->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.GetRunState(), RendersManager::RunPaused);
    EXPECT_EQ(manager.GetState(queue[0]), 3);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(pause->isChecked());
    pause->trigger();
    EXPECT_EQ(manager.GetRunState(), RendersManager::Running);
    EXPECT_EQ(manager.GetState(queue[0]), 1);

    // Abort, continue: the slow one ends aborted, the next one renders.
    abort->trigger();
    ASSERT_TRUE(VoxTest::waitForEmissions(done, 1, 120000));
    ASSERT_TRUE(manager.wait(120000));
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.GetState(queue[0]), 5);
    EXPECT_EQ(manager.GetState(queue[1]), 2);
    EXPECT_EQ(done.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(slow.out() + "/pano.tif"));
    EXPECT_TRUE(QFileInfo::exists(quick.out() + "/pano.tif"));
    // Idle again: start unchecked, pause and abort off, the bar closed.
    EXPECT_FALSE(start->isChecked());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(window.findChild<QAction *>("m_actAbort")->isEnabled());
    EXPECT_FALSE(window.m_wProgressBar->isVisible());
}

TEST_F(BatchRender, PausedQueueStartsNoNextJobUntilResumedAndRowsShowTheirState)
{
    TwoRenders two;
    two.window.resize(700, 420);
    ASSERT_TRUE(two.queueBoth());
    VoxTest::Scene &slow = two.slow, &quick = two.quick;
    RendersManager &manager = two.manager;
    UIBatchRender &window = two.window;
    const QList<PanoDef *> queue = two.queue;
    auto *tree = window.findChild<QTreeWidget *>("m_twRenders");
    EXPECT_EQ(stateWords(tree), (QStringList{"Waiting", "Waiting"}));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) // a picture, or the words where it is missing
        EXPECT_TRUE(!tree->topLevelItem(i)->icon(0).isNull() || tree->topLevelItem(i)->text(0) == "Waiting");
    QSignalSpy done(&manager, QOverload<PanoDef *>::of(&RendersManager::FinalRenderDone));
    auto *start = window.findChild<QAction *>("m_actStart");
    auto *pause = window.findChild<QAction *>("m_actPause");

    start->trigger();
    ASSERT_TRUE(VoxTest::waitUntil([&] { return manager.GetState(queue[0]) == 1 && pause->isEnabled(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(stateWords(tree), (QStringList{"Rendering", "Waiting"}));
    QTest::mouseClick(window.findChild<QToolBar *>()->widgetForAction(pause), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(manager.GetRunState(), RendersManager::RunPaused);
    // While paused, the queue stays where it is: the current item paused,
    // the next one waiting, nothing written.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        ASSERT_EQ(manager.GetState(queue[1]), 0) << "a next job started while paused";
    }
    EXPECT_EQ(manager.GetState(queue[0]), 3);
    EXPECT_EQ(done.size(), 0);
    EXPECT_EQ(stateWords(tree), (QStringList{"Paused", "Waiting"}));
    window.show();
    ZuiTest::screenshot(&window, QStringLiteral("batch_render_paused"));

    // Resumed: both finish, in order.
    QTest::mouseClick(window.findChild<QToolBar *>()->widgetForAction(pause), Qt::LeftButton);
    ASSERT_TRUE(VoxTest::waitForEmissions(done, 2, 240000));
    ASSERT_TRUE(manager.wait(120000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(slow.out() + "/pano.tif"));
    EXPECT_TRUE(QFileInfo::exists(quick.out() + "/pano.tif"));
    EXPECT_EQ(stateWords(tree), (QStringList{"Done", "Done"}));
    ZuiTest::screenshot(&window, QStringLiteral("batch_render_done"));
}

// "Open rendering directory" opens the render folder of each selected row; a
// folder not made yet opens nothing (never the root folder) and is named.
TEST_F(BatchRender, OpenRenderingDirectoryOpensOnlyFoldersThatExist)
{
    RendersManager manager;
    UIBatchRender window(&manager);
    window.show();
    ASSERT_TRUE(manager.wait(60000));
    const QString made = QFileInfo(dir.path()).canonicalFilePath() + "/made";
    ASSERT_TRUE(QDir().mkpath(made));
    PanoDef there(0), missing(0);
    there.projectFile = dir.filePath("there.pano");
    there.render_folderTpl = made;
    missing.projectFile = dir.filePath("missing.pano");
    missing.render_folderTpl = dir.filePath("not made");
    manager.Insert(-1, &there);
    manager.Insert(-1, &missing);
    QCoreApplication::processEvents();
    QTreeWidget *tree = window.findChild<QTreeWidget *>("m_twRenders");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QString missingFolder;
    manager.WithQueued(manager.Queue()[1], [&](PanoDef &d) { missingFolder = d.GetRenderFolder(); });
    ASSERT_FALSE(QFileInfo::exists(missingFolder));
    for (int row = 0; row < 2; ++row) {
        tree->clearSelection();
        tree->topLevelItem(row)->setSelected(true);
        ZuiTest::OpenedUrls opened;
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        window.findChild<QAction *>("m_actOutputFolder")->trigger();
        (void)QTest::qWaitFor([&] { return !opened.urls.isEmpty() || answer.asked > 0; }, 10000);
        if (row == 0) {
            EXPECT_EQ(opened.urls, QStringList{QUrl::fromLocalFile(made).toString()});
            EXPECT_EQ(answer.asked, 0);
        } else {
            EXPECT_TRUE(opened.urls.isEmpty()) << opened.urls.join(' ').toStdString();
            EXPECT_EQ(answer.asked, 1);
            EXPECT_EQ(answer.text, "The folder " + missingFolder + " does not exist.");
        }
    }
}

namespace {

// A box's text as written: the box keeps path lines whole with word joiners
// and no-break spaces.
QString plain(QString text)
{
    text.remove(QChar(0x2060));
    text.replace(QChar(0xA0), QLatin1Char(' '));
    return text;
}

// A batch file listing `items`, as the batch window saves one.
void writeBatch(const QString &path, const QStringList &items)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<Version> 1.0 </Version>\r\n\r\n");
    for (const QString &item : items)
        f.write("<Item>\r\n\t<FullFilename> " + item.toUtf8() + " </FullFilename>\r\n</Item>\r\n\r\n");
}

// A small saved project (two pictures), and a batch window shown over a
// queue of its own, idle.
struct SavedProjectAndWindow
{
    SavedProjectAndWindow()
    {
        QDir().mkpath(scene.out());
        saved = scene.def.SaveProject(project, false, &error);
        window.resize(700, 420);
        window.show();
        idle = manager.wait(60000);
    }
    VoxTest::Scene scene{2};
    const QString project = scene.dir.filePath("one.pano");
    QString error;
    bool saved = false, idle = false;
    RendersManager manager;
    UIBatchRender window{&manager};
};

} // namespace

// Items that are no project (the batch file itself, a workspace, a folder, a
// pipe) are refused, each named with its reason; the project among them is
// queued.
TEST_F(BatchRender, ItemsThatAreNoProjectAreRefusedByName)
{
    SavedProjectAndWindow s;
    ASSERT_TRUE(s.saved && s.idle) << qPrintable(s.error);
    const QString &project = s.project;
    RendersManager &manager = s.manager;
    UIBatchRender &window = s.window;
    const QString batch = dir.filePath("queue.vmb"), workspace = dir.filePath("work.vmw"),
                  folder = dir.filePath("folder.pano"), pipe = dir.filePath("pipe.pano");
    {
        QFile w(workspace);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VistamerWorkspace>\n    <Groups/>\n    <Panos/>\n"
                "</VistamerWorkspace>\n");
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    writeBatch(batch, {batch, workspace, folder, pipe, project});
    VoxTest::BoxAnswerer answerer({});
    window.LoadBatchFiles({batch});
    ASSERT_TRUE(VoxTest::waitUntil(
        [&] { return answerer.texts.size() == 4 && manager.Queue().size() == 1 && !window.IsQueueing(); }, 60000))
        << qPrintable(answerer.texts.join("\n--\n"));
    QStringList texts;
    for (const QString &t : answerer.texts)
        texts << plain(t);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{
                         "Can't open file: \n" + folder + "\nThe file " + folder
                             + " is a folder, not a project file, and is not opened.",
                         "Can't open file: \n" + pipe + "\nThe file " + pipe
                             + " is not a regular file and is not opened.",
                         "The file " + batch + " is a batch file, not a project file, and is not added.",
                         "The file " + workspace + " is a workspace, not a project file, and is not added.",
                     }));
    EXPECT_EQ(answerer.titles, (QStringList{"Critical error", "Critical error", "Critical error", "Critical error"}));
    QCoreApplication::processEvents();
    auto *tree = window.findChild<QTreeWidget *>("m_twRenders");
    EXPECT_EQ(names(tree), QStringList{"one.pano"});
    ZuiTest::screenshot(&window, QStringLiteral("batch_render_items_refused"));
}

// A long batch file is queued in steps: the window keeps turning its event
// loop meanwhile, and a Start pressed while the queue fills renders every
// project, also those that arrive after the run reached the end of the
// queue.
TEST_F(BatchRender, ALongBatchFileQueuesInStepsAndAStartPressedMeanwhileRendersAll)
{
    SavedProjectAndWindow s;
    ASSERT_TRUE(s.saved && s.idle) << qPrintable(s.error);
    RendersManager &manager = s.manager;
    UIBatchRender &window = s.window;
    constexpr int kItems = 3 * UIBatchRender::kProjectsPerStep + 5;
    QStringList items;
    for (int i = 0; i < kItems; ++i) {
        items << s.scene.dir.filePath(QStringLiteral("p_%1.pano").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(s.project, items.last()));
    }
    const QString batch = dir.filePath("long.vmb");
    writeBatch(batch, items);
    VoxTest::BoxAnswerer answerer({});
    window.LoadBatchFiles({batch});
    // Back from the call with one step handed over, the rest still listed.
    EXPECT_TRUE(window.IsQueueing());
    EXPECT_LE(manager.Queue().size(), UIBatchRender::kProjectsPerStep);
    ASSERT_TRUE(VoxTest::waitUntil([&] { return manager.Queue().size() >= 1; }, 60000));
    auto *start = window.findChild<QAction *>("m_actStart");
    QTest::mouseClick(window.findChild<QToolBar *>()->widgetForAction(start), Qt::LeftButton);
    EXPECT_TRUE(start->isChecked());
    ZuiTest::screenshot(&window, QStringLiteral("batch_render_long_queue_filling"));
    auto allDone = [&] {
        const QList<PanoDef *> queue = manager.Queue();
        if (queue.size() != kItems || window.IsQueueing() || manager.isRunning())
            return false;
        for (PanoDef *p : queue)
            if (manager.GetState(p) != RendersManager::Done)
                return false;
        return true;
    };
    ASSERT_TRUE(VoxTest::waitUntil(allDone, 300000)) << manager.Queue().size() << " queued";
    QCoreApplication::processEvents();
    auto *tree = window.findChild<QTreeWidget *>("m_twRenders");
    EXPECT_EQ(stateWords(tree).count("Done"), kItems);
    EXPECT_EQ(stateWords(tree).size(), kItems);
    EXPECT_EQ(names(tree).first(), "p_000.pano");
    EXPECT_EQ(names(tree).last(), QStringLiteral("p_%1.pano").arg(kItems - 1, 3, 10, QLatin1Char('0')));
    EXPECT_FALSE(start->isChecked());
    EXPECT_TRUE(answerer.texts.isEmpty()) << qPrintable(answerer.texts.join('\n'));
    ZuiTest::screenshot(&window, QStringLiteral("batch_render_long_queue_done"));
}

// A queue naming a project that a batch file would give back under another
// name (here one ending in a blank): Save rendering queue writes nothing and
// the box names the project and why, beside the file.
TEST_F(BatchRender, SavingAQueueWhoseProjectTheFileCannotNameSaysWhichAndWhy)
{
    RendersManager manager;
    UIBatchRender window(&manager);
    window.resize(700, 420);
    window.show();
    ASSERT_TRUE(manager.wait(60000));
    PanoDef plain(0), trailing(0);
    plain.projectFile = dir.filePath("plain.pano");
    trailing.projectFile = dir.filePath("trailing.pano ");
    for (PanoDef *p : {&plain, &trailing})
        manager.Insert(-1, p);
    QCoreApplication::processEvents();
    const QString batch = dir.filePath("queue.vmb");
    window.chooseBatchToSave = [&batch](QWidget *) { return batch; };
    VoxTest::BoxAnswerer answerer({{QMessageBox::Ok}});
    QTimer shot;
    QObject::connect(&shot, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            if (!box->property("voxShot").toBool() && box->isVisible()) {
                box->setProperty("voxShot", true);
                VoxTest::saveScreenshot(box, QStringLiteral("batch_save_unlistable_project"));
            }
    });
    shot.start(5);
    window.findChild<QAction *>("m_actSaveBatch")->trigger();
    EXPECT_EQ(answerer.titles, QStringList{"Critical error"});
    ASSERT_EQ(answerer.texts.size(), 1);
    const QString why = " cannot be listed in a batch file: its name ends in a blank, or holds a line break or the "
                        "text </FullFilename>, which the batch file would not give back.";
    EXPECT_EQ(manager.lastErrorText(), "Can't create file: " + batch + "\nThe project " + trailing.projectFile + why);
    // The box narrows a path wider than the screen in its middle.
    const QString shown = answerer.texts[0];
    EXPECT_TRUE(shown.startsWith("Can't create file: ") && shown.contains("\nThe project ")
                && shown.endsWith("trailing.pano " + why))
        << shown.toStdString();
    EXPECT_FALSE(QFileInfo::exists(batch));
}
