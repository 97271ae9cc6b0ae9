/*
 * Keeps one queue of group detections and one of preview controllers, and starts the work at their
 * heads. An operation opens a Deferred, which locks the mutex, then changes queues and counters
 * and hands it the resulting calls and signals as actions; these run when the Deferred leaves
 * scope, on an early return too. The private helpers take that Deferred and rely on the mutex
 * being held already. GroupDetectionDone either starts the next group or leaves the count and the
 * start to PanoPreviewDone. Actions reach groups and controllers through weak pointers, since one
 * may be deleted before its action runs.
 */
#include "VistamerKernel/managers/ThreadingManager.h"

#include "VistamerKernel/controller/PreviewController.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/managers/PanoLink.h"

#include <QMutexLocker>

#include <exception>
#include <functional>
#include <vector>

namespace {

// Does nothing for null or for a thread that is not a PreviewController: the cast then yields
// null.
void callController(QThread *controller, void (PreviewController::*call)())
{
    if (auto *c = dynamic_cast<PreviewController *>(controller))
        (c->*call)();
}

} // namespace

// What an operation decided under the mutex and carries out after releasing
// it: signals and the calls that start or abort calculations (they emit
// signals of their own), in the order they were decided. Their receivers may
// call the manager again.
class ThreadingManager::Deferred
{
public:
    explicit Deferred(QMutex &m) : lock(&m) {}
    // A receiver's exception passes on to the operation's caller, as if the
    // receiver had been called directly; when the deciding part throws,
    // nothing decided is carried out.
    ~Deferred() noexcept(false)
    {
        // While an exception unwinds the stack the actions are skipped; the member `lock` still
        // releases the mutex.
        if (std::uncaught_exceptions() == 0)
            run();
    }
    Deferred(const Deferred &) = delete;
    Deferred &operator=(const Deferred &) = delete;
    void add(std::function<void()> action) { actions.push_back(std::move(action)); }
    // Releases the mutex, then carries out what was decided.
    void run()
    {
        lock.unlock();
        std::vector<std::function<void()>> now;
        // The list is emptied before the first call, so a second run would repeat nothing.
        now.swap(actions);
        for (const std::function<void()> &action : now)
            action();
    }

private:
    QMutexLocker lock;
    std::vector<std::function<void()>> actions;
};

ThreadingManager::ThreadingManager(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ThreadingManager"));
    qRegisterMetaType<Group *>("Group*");
}

ThreadingManager::~ThreadingManager() = default;

bool ThreadingManager::IsDetecting() const
{
    QMutexLocker lock(&mutex);
    return !detections.isEmpty();
}

int ThreadingManager::DoneCount() const
{
    QMutexLocker lock(&mutex);
    return done;
}

int ThreadingManager::TotalCount() const
{
    QMutexLocker lock(&mutex);
    return total;
}

// Entries are not purged here, so a deleted controller comes out as a null pointer that the caller
// has to check for.
QList<QThread *> ThreadingManager::PreviewQueue() const
{
    QMutexLocker lock(&mutex);
    QList<QThread *> out;
    for (const QPointer<QThread> &p : previews)
        out.append(p.data());
    return out;
}

void ThreadingManager::UpdateDetectionProgress(Deferred &after)
{
    // Reaching the total ends the run and resets both counters, so the next run counts from 1
    // again. With done 1 and total 3 the text is "Detection 2/3" at value 1 of 3; with done 3 the
    // progress is hidden.
    if (done >= total) {
        done = 0;
        total = 0;
        after.add([this] { emit ProgressUpdate(QString(), 0, 0, 0, false); });
    } else {
        const QString text = tr("Detection %1/%2").arg(done + 1).arg(total);
        // Copied now, because the counters may change once the mutex is released.
        const int maxi = total, value = done;
        after.add([this, text, maxi, value] { emit ProgressUpdate(text, 0, maxi, value, true); });
    }
}

void ThreadingManager::startFirstDetection(Deferred &after)
{
    if (detections.isEmpty())
        return;
    QPointer<Group> first = detections.first();
    after.add([first] {
        // Tested when the action runs, not when it is decided: PanoPreviewDone can add two starts
        // for the same head, one of them through dropDeletedDetections, and the second must leave
        // a running thread alone.
        if (first && !first->isRunning())
            first->StartCalculation();
    });
}

void ThreadingManager::startController(QThread *controller, Deferred &after)
{
    QPointer<QThread> target(controller);
    after.add([target] {
        if (target)
            callController(target.data(), &PreviewController::StartCalculation);
    });
}

void ThreadingManager::dropDeletedDetections(Deferred &after)
{
    // Read before the loop, which removes the evidence. For a queue of deleted, A, deleted with
    // done 0 and total 3, the result is A alone, done 2, the text "Detection 3/3" and a start of
    // A.
    const bool headGone = !detections.isEmpty() && detections.first().isNull();
    int dropped = 0;
    for (int i = detections.size() - 1; i >= 0; --i)
        if (detections.at(i).isNull()) {
            detections.removeAt(i);
            ++dropped;
        }
    if (dropped == 0)
        return;
    // Their detections will never report: count them as done.
    done += dropped;
    UpdateDetectionProgress(after);
    if (headGone)
        startFirstDetection(after);
}

void ThreadingManager::dropDeletedPreviews(Deferred &after)
{
    const bool headGone = !previews.isEmpty() && previews.first().isNull();
    // A pointer whose object was deleted compares equal to a null one, so this removes each dead
    // entry. Previews have no counters to adjust.
    previews.removeAll(QPointer<QThread>());
    if (headGone && !previews.isEmpty())
        startController(previews.first().data(), after);
}

void ThreadingManager::StartDetection(Group *group)
{
    if (!group)
        return;
    Deferred after(mutex);
    // Comes before the new group is counted: if the one queued group was deleted, its run ends and
    // resets first, and the new one shows as 1/1 instead of 2/2.
    dropDeletedDetections(after);
    connect(group, &Group::DetectionDone, this, &ThreadingManager::GroupDetectionDone, Qt::UniqueConnection);
    // A group that is already queued keeps its place and is not counted twice; the unique
    // connection likewise keeps its report from arriving twice.
    if (!detections.contains(group)) {
        detections.append(group);
        ++total;
    }
    QPointer<Group> target(group);
    if (detections.size() == 1)
        after.add([target] {
            if (target)
                target->StartCalculation();
        });
    else
        after.add([target] {
            if (target)
                target->EmitDetectionStart();
        });
    UpdateDetectionProgress(after);
}

void ThreadingManager::GroupDetectionDone()
{
    Deferred after(mutex);
    // The report of a group deleted meanwhile (no sender left) only drops it.
    Group *reporter = qobject_cast<Group *>(sender());
    dropDeletedDetections(after);
    // Only the head's report counts. A late report from a group that was stopped or is no longer
    // first changes nothing.
    if (detections.isEmpty() || !reporter || detections.first().data() != reporter)
        return;
    Group *finished = detections.takeFirst().data();
    disconnect(finished, &Group::DetectionDone, this, &ThreadingManager::GroupDetectionDone);
    QPointer<Group> reported(finished);
    after.add([this, reported] { emit DetectionDone(reported.data()); });
    // Returning here still emits DetectionDone, but leaves `done` and the next start to
    // PanoPreviewDone.
    if (finished->Definition() && finished->Definition()->detectionState.load() >= 1)
        return;
    ++done;
    UpdateDetectionProgress(after);
    startFirstDetection(after);
}

void ThreadingManager::StopDetection(Group *group)
{
    if (!group)
        return;
    Deferred after(mutex);
    // Disconnected before the abort, so a report sent by the ending detection is not counted on
    // top of the increment below.
    disconnect(group, &Group::DetectionDone, this, &ThreadingManager::GroupDetectionDone);
    const int at = detections.indexOf(group);
    if (at < 0)
        return;
    detections.removeAt(at);
    ++done;
    // The detection ends (its thread joined, without the mutex) before the
    // group is marked and the run's progress and end reported.
    QPointer<Group> target(group);
    after.add([target] {
        if (!target)
            return;
        if (target->isRunning()) {
            target->Abort();
            target->Join();
        }
        target->MarkDetectionDone();
    });
    UpdateDetectionProgress(after);
    // Null tells receivers that no group finished by itself.
    after.add([this] { emit DetectionDone(nullptr); });
}

void ThreadingManager::StartPanoPreview(Pano *pano) { StartPreview(controllerThread(pano)); }

// A queued controller that is running is aborted and queued once more, so it calculates again
// later. With A running in the queue A, B, a request for A gives A, B, A; after A's
// PanoPreviewDone, B starts, then A. Further requests add no third entry. One that is queued but
// not running keeps its single place.
void ThreadingManager::StartPreview(QThread *controller)
{
    if (!controller)
        return;
    Deferred after(mutex);
    dropDeletedPreviews(after);
    const int first = previews.indexOf(controller);
    if (first < 0) {
        previews.append(controller);
    } else if (controller->isRunning()) {
        QPointer<QThread> target(controller);
        after.add([target] {
            if (target)
                callController(target.data(), &PreviewController::Abort);
        });
        if (previews.indexOf(controller, first + 1) < 0)
            previews.append(controller);
    }
    if (previews.size() == 1)
        startController(controller, after);
}

void ThreadingManager::PanoPreviewDone()
{
    Deferred after(mutex);
    if (!previews.isEmpty())
        previews.removeFirst();
    // Purged directly, not through dropDeletedPreviews: the new head is started below in either
    // case, and the helper could start it a second time.
    previews.removeAll(QPointer<QThread>());
    if (previews.isEmpty()) {
        // Counts the detection that GroupDetectionDone held back. When no detection was counted,
        // done 1 exceeds total 0 and the counters simply reset.
        ++done;
        UpdateDetectionProgress(after);
        dropDeletedDetections(after);
        startFirstDetection(after);
    } else {
        startController(previews.first().data(), after);
    }
}
