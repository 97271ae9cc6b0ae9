// The render queue: the render thread's signals and entry states on real
// two-picture renders, pause and abort from the test, the queue edits and
// the batch file.
#include "VistamerKernel/managers/RendersManager.h"
#include "../render/RenderScene.h"
#include "ManagerFixture.h"

#include "ZTools/ZException.h"
#include "common/FileSizeLimit.h"
#include "common/SignalWait.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <sys/stat.h>

namespace {

// Tests that drive the render queue from the test thread while the manager, itself a thread,
// renders. Definitions handed in are copied, so the tests read back Queue() and use those
// pointers, not their own objects, to ask for states, move or remove entries. The render tests
// start a run, watch its signals, and poll until the thread has finished before they check the
// final states. The queue-edit and batch-file tests start no render and check each call's result
// right after it returns.
struct RendersManagerTest : ManagerFixture
{
    // Copies have addresses of their own, so the file name template, which is copied along, serves
    // as the label that shows the order.
    static QStringList names(const QList<PanoDef *> &queue)
    {
        QStringList out;
        for (const PanoDef *p : queue)
            out.append(p->render_filenameTpl);
        return out;
    }
};

// The project path a definition reports.
void setProject(PanoDef &def, const QString &path) { def.projectFile = path; }

} // namespace

TEST_F(RendersManagerTest, RenderRunsTheEntryAndSignalsInOrder)
{
    VoxTest::Scene scene(2);
    setProject(scene.def, scene.dir.filePath("first.pano"));
    QStringList order; // filled in this thread: the render thread's signals arrive queued
    RendersManager manager;
    QObject::connect(&manager, &RendersManager::Updated, &manager, [&] { order.append("Updated"); });
    QObject::connect(&manager, &RendersManager::FinalRenderStart, &manager, [&](QString f) { order.append("Start " + f); });
    QObject::connect(&manager, QOverload<QString>::of(&RendersManager::FinalRenderDone), &manager,
                     [&](QString f) { order.append("Done " + f); });
    // Both signals share one name, so QOverload picks the one carrying a pointer. That pointer
    // must be the manager's queued copy; any other, the caller's definition included, is recorded
    // as "Done ?".
    QObject::connect(&manager, QOverload<PanoDef *>::of(&RendersManager::FinalRenderDone), &manager,
                     [&](PanoDef *p) { order.append(p == manager.Queue().value(0) ? "Done copy" : "Done ?"); });
    manager.Render(&scene.def);
    ASSERT_EQ(manager.Queue().size(), 1);
    PanoDef *copy = manager.Queue().first();
    EXPECT_NE(copy, &scene.def);
    // The thread can finish while its queued signals still wait for delivery here, so the end of
    // the thread alone is not enough to compare the order.
    EXPECT_TRUE(eventually([&] { return manager.isFinished() && order.size() >= 6; }));
    const QString path = scene.dir.filePath("first.pano");
    EXPECT_EQ(order, (QStringList{"Updated", "Updated", "Start " + path, "Done " + path, "Done copy", "Updated",
                                  "Updated"}));
    EXPECT_EQ(manager.GetState(copy), RendersManager::Done);
    EXPECT_EQ(manager.GetRunState(), RendersManager::Idle);
    EXPECT_TRUE(QFileInfo::exists(scene.dir.filePath("out/pano.tif")));
}

TEST_F(RendersManagerTest, PauseHoldsAndAbortStopsTheRenderThenTheNextRuns)
{
    VoxTest::Scene big(2, 1600, 1200), small(2);
    big.def.render_filenameTpl = "big";
    small.def.render_filenameTpl = "small";
    RendersManager manager;
    VoxTest::SignalRecorder started(&manager, &RendersManager::FinalRenderStart); // emitted by the render thread
    manager.Add(QList<PanoDef *>{&big.def, &small.def});
    const QList<PanoDef *> queue = manager.Queue();
    manager.Start();
    // Pausing before the first entry has started would leave no entry in the Rendering state to
    // turn into Paused.
    ASSERT_TRUE(VoxTest::waitForEmissions(started));
    manager.Pause(true);
    EXPECT_EQ(manager.GetState(queue[0]), RendersManager::Paused);
    EXPECT_EQ(manager.GetRunState(), RendersManager::RunPaused);
    manager.Pause(false);
    EXPECT_EQ(manager.GetState(queue[0]), RendersManager::Rendering);
    EXPECT_EQ(manager.GetRunState(), RendersManager::Running);
    manager.Pause(true); // held, so the abort below meets an unfinished render
    manager.Remove(queue[0]); // the entry being rendered stays
    EXPECT_EQ(manager.Queue().size(), 2);
    // Abort ends only the entry being rendered, even while paused. The run then goes on to the
    // next one, hence Stopped for the first, Done for the second and two start signals.
    manager.Abort();
    EXPECT_TRUE(eventually([&] { return manager.isFinished(); }));
    EXPECT_EQ(manager.GetState(queue[0]), RendersManager::Stopped);
    EXPECT_EQ(manager.GetState(queue[1]), RendersManager::Done);
    EXPECT_EQ(started.count(), 2);
}

TEST_F(RendersManagerTest, QueueEditsMoveInsertAndRemoveCopies)
{
    RendersManager manager;
    PanoDef a(0), b(0), c(0), d(0);
    a.render_filenameTpl = "A";
    b.render_filenameTpl = "B";
    c.render_filenameTpl = "C";
    d.render_filenameTpl = "D";
    manager.Add(QList<PanoDef *>{&a, &b, &c, &d});
    QList<PanoDef *> q = manager.Queue();
    // The target index counts positions before the entry is taken out: moving A to 3 in A B C D
    // puts it in front of D, giving B C A D. Counted after the removal, it would have ended up
    // last.
    manager.Move(3, {q[0]});
    EXPECT_EQ(names(manager.Queue()), (QStringList{"B", "C", "A", "D"}));
    // An index outside the list appends, whether negative or too large: B C A D becomes B C A D A,
    // then B C A D A B. Index 0 then puts C in front.
    manager.Insert(-1, &a);
    manager.Insert(99, &b);
    manager.Insert(0, &c);
    EXPECT_EQ(names(manager.Queue()), (QStringList{"C", "B", "C", "A", "D", "A", "B"}));
    PanoDef stranger(0);
    // A definition that is not in the queue has state 0 and an empty message, and setting its
    // state is ignored instead of adding an entry.
    EXPECT_EQ(manager.GetState(&stranger), 0);
    EXPECT_EQ(manager.GetMessage(&stranger), QString());
    manager.SetState(&stranger, 4);
    EXPECT_EQ(manager.GetState(&stranger), 0);
    manager.SetState(manager.Queue()[1], 4);
    EXPECT_EQ(manager.GetState(manager.Queue()[1]), 4);
    // Entries are matched by pointer, not by content: the other copy of C stays, so seven entries
    // become six.
    manager.Remove(manager.Queue().first());
    EXPECT_EQ(manager.Queue().size(), 6);
    manager.RemoveAll();
    EXPECT_TRUE(manager.Queue().isEmpty());
}

TEST_F(RendersManagerTest, BatchFileRoundTripAndFailures)
{
    RendersManager manager;
    QSignalSpy errors(&manager.connector, &ZMessageConnector::errorMessage);
    const QString batch = dir.filePath("queue.vmb");
    ASSERT_TRUE(manager.SaveBatch(batch));
    QFile f(batch);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<Version> 1.0 </Version>\r\n\r\n"));
    f.close();

    PanoDef a(0), b(0);
    // The double space checks that the path is written and read back character for character, not
    // split into words and rejoined with single spaces.
    a.projectFile = "/my projects/big  trip/north side.pano";
    b.projectFile = "/p/b.pano";
    manager.Add(QList<PanoDef *>{&a, &b});
    ASSERT_TRUE(manager.SaveBatch(batch));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<Version> 1.0 </Version>\r\n\r\n"
                                      "<Item>\r\n\t<FullFilename> /my projects/big  trip/north side.pano "
                                      "</FullFilename>\r\n</Item>\r\n\r\n"
                                      "<Item>\r\n\t<FullFilename> /p/b.pano </FullFilename>\r\n</Item>\r\n\r\n"));
    f.close();

    // The stale entry tells the two outcomes apart: a failed load throws before it touches the
    // list or the queue, while a successful one replaces the list and empties the queue.
    QStringList files{"stale"};
    EXPECT_THROW(manager.LoadBatch(dir.filePath("missing.vmb"), files), ZException);
    EXPECT_EQ(manager.Queue().size(), 2);
    EXPECT_EQ(files, QStringList{"stale"});
    manager.LoadBatch(batch, files);
    EXPECT_EQ(files, (QStringList{"/my projects/big  trip/north side.pano", "/p/b.pano"}));
    EXPECT_TRUE(manager.Queue().isEmpty());

    // A write that cannot happen: false, an error, the old file unchanged.
    const QString intoMissing = dir.filePath("no/such/folder/queue.vmb");
    EXPECT_FALSE(manager.SaveBatch(intoMissing));
    // One error only: the failed load above reported itself by its exception, not through the
    // connector.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "Can't create file: " + intoMissing);

    // A disk that fills up: the same message, the old list byte for byte.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    {
        // The load above emptied the queue, so only the header is written: 24 characters and two
        // CRLF pairs make 28 bytes, over the limit of 16. The block ends the limit before the
        // checks that follow.
        VoxTest::FileSizeLimit full(16); // the empty list's header does not fit
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(manager.SaveBatch(batch));
    }
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors[1][0].toString(), "Can't create file: " + batch);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
}

TEST_F(RendersManagerTest, LoadBatchReadsValuesOverLinesAndSkipsWordsOutsideItems)
{
    RendersManager manager;
    const QString batch = dir.filePath("odd.vmb");
    QFile f(batch);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three oddities in one file: a path outside an item is skipped, a line break inside a value
    // is dropped without leaving a space ("/a/" and "b c.pano" join), and a last value with no
    // closing tags still counts. Blanks around a value are trimmed, those inside are kept.
    f.write("junk <FullFilename> outside </FullFilename>\n<Item> <FullFilename> /a/\nb c.pano </FullFilename> "
            "</Item>\n<Item>\n<FullFilename>   /last.pano");
    f.close();
    QStringList files;
    manager.LoadBatch(batch, files);
    EXPECT_EQ(files, (QStringList{"/a/b c.pano", "/last.pano"}));

    // A pipe (or a device) named as a batch list is refused by name, at once.
    const QString pipe = dir.filePath("pipe.vmb");
    // A plain open for reading would block on a pipe that has no writer, and reading /dev/zero
    // never reaches an end, so the file type has to be checked before any content is read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &special : {pipe, QStringLiteral("/dev/zero")}) {
        try {
            manager.LoadBatch(special, files);
            ADD_FAILURE() << special.toStdString();
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), "The file " + special + " is not a regular file and is not opened.");
        }
    }
}

// A render queued while the render thread delivers its last Updated of a run
// (the queue found empty) is still rendered, by the same run. Meanwhile the
// test keeps reading the current entry (Remove of a stranger compares with
// it), which the render thread changes: the thread sanitizer sees both sides.
TEST_F(RendersManagerTest, ARenderQueuedAsTheRunEndsIsRendered)
{
    VoxTest::Scene first(2), second(2);
    first.def.render_filenameTpl = "first";
    second.def.render_filenameTpl = "second";
    RendersManager manager;
    QSemaphore atTail, resume;
    std::atomic<bool> held{false};
    QObject::connect(
        &manager, &RendersManager::Updated, &manager,
        [&] {
            // The direct connection runs this in whichever thread emits. The thread check skips
            // signals emitted by the test's own calls, which would otherwise block the test on
            // itself. The Idle check picks the end of the run, and the exchange holds the thread
            // once only, so the later end of the same run passes through.
            if (QThread::currentThread() == &manager && manager.GetRunState() == RendersManager::Idle
                && !held.exchange(true)) {
                atTail.release();
                resume.acquire();
            }
        },
        Qt::DirectConnection);
    // A failed ASSERT returns from the test early. This destructor then still wakes the render
    // thread, and being declared after the manager, it runs before the manager is destroyed. On
    // the normal path it merely adds a permit that is not needed.
    struct Release
    {
        QSemaphore &s;
        ~Release() { s.release(); }
    } release{resume};
    manager.Render(&first.def);
    // Waits up to ten minutes (600000 ms) for the render thread to reach the hold. From here until
    // the release it is still running but already reports Idle, which is the moment the second
    // render has to be queued.
    ASSERT_TRUE(atTail.tryAcquire(1, 600000));
    manager.Render(&second.def);
    const QList<PanoDef *> queue = manager.Queue();
    ASSERT_EQ(queue.size(), 2);
    resume.release();
    PanoDef stranger(0);
    EXPECT_TRUE(eventually([&] {
        manager.Remove(&stranger);
        return manager.isFinished();
    }));
    EXPECT_EQ(manager.GetState(queue[0]), RendersManager::Done);
    EXPECT_EQ(manager.GetState(queue[1]), RendersManager::Done);
    EXPECT_EQ(manager.GetRunState(), RendersManager::Idle);
    // The output takes its name from the template, so this file shows that the second definition
    // was really rendered, not just marked Done.
    EXPECT_TRUE(QFileInfo::exists(second.dir.filePath("out/second.tif")));
}
