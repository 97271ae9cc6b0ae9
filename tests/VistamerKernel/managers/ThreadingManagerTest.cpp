// The threading manager: one detection at a time, previews one after
// another, the detection count as a progress text, and deleted groups or
// panoramas at a queue's head.
#include "VistamerKernel/managers/ThreadingManager.h"
#include "ManagerFixture.h"

#include "VistamerKernel/controller/PreviewController.h"
#include "VistamerKernel/detection/Group.h"
#include "ZTools/ZThreadHandOver.h"
#include "common/OtherThread.h"

#include <QSemaphore>
#include <QSignalSpy>

namespace {

// Stands for a panorama controller: its calculation runs until released.
class FakeController : public QThread, public PreviewController
{
    Q_OBJECT
public:
    // Named, as the controllers are: a thread without a name has its class
    // name read as it starts, which the thread sanitizer would see race
    // with the deletion.
    FakeController() { setObjectName(QStringLiteral("FakeController")); }
    ~FakeController() override
    {
        gate.release(100);
        wait();
        handOver.takeOver();
    }
    void finish()
    {
        gate.release();
        wait();
        handOver.takeOver();
    }
    int starts = 0, aborts = 0;

public slots:
    void StartCalculation() override
    {
        ++starts;
        if (!isRunning())
            start();
    }
    void Abort() override { ++aborts; }

protected:
    void run() override
    {
        gate.acquire();
        handOver.publish();
    }

private:
    QSemaphore gate;
    ZThreadHandOver handOver; // published as each run's last act
};

struct ThreadingManagerTest : ManagerFixture
{
    // A group of an empty definition: its detection ends at once.
    Group *group(int number)
    {
        defs.emplace_back(new GroupDef(number));
        groups.emplace_back(new Group(defs.back().get()));
        return groups.back().get();
    }
    void TearDown() override
    {
        for (auto &g : groups)
            if (g)
                g->wait();
        groups.clear();
        defs.clear();
        ManagerFixture::TearDown();
    }
    // The group's detection ends; its report reaches the manager with the
    // state set to `found` panoramas.
    static void finishDetection(Group *g, int found)
    {
        g->wait();
        QCoreApplication::processEvents(); // the thread's own report
        g->Definition()->detectionState = found;
    }
    static QStringList texts(const QSignalSpy &spy)
    {
        QStringList out;
        for (const auto &args : spy)
            out.append(args[4].toBool() ? args[0].toString() : QStringLiteral("-"));
        return out;
    }
    std::vector<std::unique_ptr<GroupDef>> defs;
    std::vector<std::unique_ptr<Group>> groups;
};

} // namespace

TEST_F(ThreadingManagerTest, DetectionsRunOneAtATimeAndAreCounted)
{
    ThreadingManager manager;
    QSignalSpy progress(&manager, &ThreadingManager::ProgressUpdate);
    QSignalSpy done(&manager, &ThreadingManager::DetectionDone);
    Group *a = group(1), *b = group(2), *c = group(3);
    QSignalSpy pendingB(b, &Group::DetectionStart), pendingC(c, &Group::DetectionStart);
    // Reports reach the manager only when this thread delivers events, so
    // nothing below races with the detection threads.
    manager.StartDetection(a);
    manager.StartDetection(b);
    manager.StartDetection(c);
    manager.StartDetection(b); // already queued: neither added nor counted
    EXPECT_EQ(manager.TotalCount(), 3);
    EXPECT_EQ(pendingB.count(), 2);
    EXPECT_EQ(pendingC.count(), 1);
    EXPECT_FALSE(b->isRunning());
    EXPECT_TRUE(manager.IsDetecting());

    // Each ends without panoramas: counted, the next starts.
    EXPECT_TRUE(eventually([&] { return done.count() == 3 && !manager.IsDetecting(); }));
    EXPECT_EQ(texts(progress), (QStringList{"Detection 1/1", "Detection 1/2", "Detection 1/3", "Detection 1/3",
                                            "Detection 2/3", "Detection 3/3", "-"}));
    ASSERT_EQ(done.count(), 3);
    EXPECT_EQ(done[0][0].value<Group *>(), a);
    EXPECT_EQ(done[1][0].value<Group *>(), b); // once, although requested twice
    EXPECT_EQ(done[2][0].value<Group *>(), c);
    EXPECT_EQ(manager.TotalCount(), 0);
    EXPECT_EQ(manager.DoneCount(), 0);
}

TEST_F(ThreadingManagerTest, DetectionWithPanoramasWaitsForThePreviewQueue)
{
    ThreadingManager manager;
    QSignalSpy done(&manager, &ThreadingManager::DetectionDone);
    Group *a = group(1), *b = group(2);
    manager.StartDetection(a);
    manager.StartDetection(b);
    FakeController preview;
    manager.StartPreview(&preview); // a panorama of a's detection
    a->wait();
    a->Definition()->detectionState = 2; // two panoramas found
    EXPECT_TRUE(eventually([&] { return done.count() == 1; }));
    EXPECT_EQ(manager.DoneCount(), 0);
    EXPECT_FALSE(b->isRunning());
    EXPECT_EQ(b->Definition()->detectionState.load(), GroupDef::NotDetected);
    preview.finish();
    manager.PanoPreviewDone();
    EXPECT_EQ(manager.DoneCount(), 1);
    // Started now: its empty detection may already have ended (and set the
    // state back), so the thread's start is what shows it, then its report.
    EXPECT_TRUE(b->isRunning() || b->isFinished());
    EXPECT_TRUE(eventually([&] { return done.count() == 2 && !manager.IsDetecting(); }));
    ASSERT_EQ(done.count(), 2);
    EXPECT_EQ(done[1][0].value<Group *>(), b);
}

TEST_F(ThreadingManagerTest, APanoramaAskingAgainWhileItRunsIsAbortedAndQueuedOnce)
{
    ThreadingManager manager;
    FakeController a, b;
    manager.StartPreview(&a);
    EXPECT_TRUE(eventually([&] { return a.isRunning(); }));
    manager.StartPreview(&b);
    manager.StartPreview(&a);
    manager.StartPreview(&a);
    manager.StartPreview(&b); // waits: keeps its place
    EXPECT_EQ(a.aborts, 2);
    EXPECT_EQ(b.aborts, 0);
    EXPECT_EQ(manager.PreviewQueue(), (QList<QThread *>{&a, &b, &a}));
    EXPECT_EQ(b.starts, 0);
    a.finish();
    manager.PanoPreviewDone();
    EXPECT_EQ(b.starts, 1);
    b.finish();
    manager.PanoPreviewDone();
    EXPECT_EQ(a.starts, 2);
    a.finish();
    manager.PanoPreviewDone();
    EXPECT_TRUE(manager.PreviewQueue().isEmpty());
}

TEST_F(ThreadingManagerTest, DeletedEntriesAtTheHeadAreDroppedAndTheNextStarts)
{
    ThreadingManager manager;
    auto gone = std::make_unique<FakeController>();
    FakeController next;
    FakeController other;
    manager.StartPreview(gone.get());
    manager.StartPreview(&next);
    gone.reset(); // deleted while calculating: its report never comes
    manager.StartPreview(&other);
    EXPECT_EQ(next.starts, 1);
    EXPECT_EQ(manager.PreviewQueue(), (QList<QThread *>{&next, &other}));

    // A deleted group at the head of the detection queue.
    Group *a = group(1);
    manager.StartDetection(a);
    Group *b = group(2);
    manager.StartDetection(b);
    a->wait();
    groups.front().reset();
    QCoreApplication::processEvents();
    Group *c = group(3);
    manager.StartDetection(c);
    EXPECT_TRUE(eventually([&] { return !manager.IsDetecting(); }));
}

TEST_F(ThreadingManagerTest, StopDetectionOfAQueuedGroupCountsItDone)
{
    ThreadingManager manager;
    QSignalSpy done(&manager, &ThreadingManager::DetectionDone);
    Group *a = group(1), *b = group(2);
    manager.StartDetection(a);
    manager.StartDetection(b);
    b->Definition()->detectionState = -1;
    manager.StopDetection(b);
    EXPECT_EQ(b->Definition()->detectionState.load(), GroupDef::NotDetected);
    EXPECT_EQ(manager.DoneCount(), 1);
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done[0][0].value<Group *>(), nullptr);
    manager.StopDetection(b); // no longer queued: nothing happens
    EXPECT_EQ(done.count(), 1);
}

TEST_F(ThreadingManagerTest, ReceiversOfItsSignalsMayAskItAgain)
{
    // A same-thread receiver of DetectionDone asks whether detection goes on,
    // as the groups pane does: neither a stop nor a finished detection hangs.
    ThreadingManager manager;
    QList<bool> answers;
    QObject::connect(&manager, &ThreadingManager::DetectionDone, [&](Group *) { answers << manager.IsDetecting(); });
    Group *a = group(1), *b = group(2);
    manager.StartDetection(a);
    manager.StartDetection(b);
    manager.StopDetection(b);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0]); // a is still queued
    EXPECT_TRUE(eventually([&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers[1]);
}

TEST_F(ThreadingManagerTest, ItsSignalsGoOutWithTheMutexFree)
{
    // Receivers of the manager's signals and of those its calls make the
    // groups and controllers emit: another thread reading the manager
    // meanwhile is not held up.
    ThreadingManager manager;
    VoxTest::OtherThreadCheck readers;
    const auto check = [&] { readers.check([&manager] { static_cast<void>(manager.DoneCount()); }); };
    QObject::connect(&manager, &ThreadingManager::ProgressUpdate, check);
    QObject::connect(&manager, &ThreadingManager::DetectionDone, check);
    Group *a = group(1), *b = group(2);
    QObject::connect(b, &Group::DetectionStart, check);
    manager.StartDetection(a);
    manager.StartDetection(b);
    manager.StopDetection(b);
    EXPECT_EQ(readers.checked, 5); // two progress texts, b pending, the stop's progress and its end
    EXPECT_TRUE(eventually([&] { return !manager.IsDetecting(); }));
    EXPECT_EQ(readers.blocked, 0);
}

#include "ThreadingManagerTest.moc"
