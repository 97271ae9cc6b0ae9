#include "VistamerKernel/managers/ThreadingManager.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/managers/PanoLink.h"

#include <QMutexLocker>

namespace {

void callController(QThread *controller, const char *slot)
{
    QMetaObject::invokeMethod(controller, slot, Qt::DirectConnection);
}

} // namespace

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

QList<QThread *> ThreadingManager::PreviewQueue() const
{
    QMutexLocker lock(&mutex);
    QList<QThread *> out;
    for (const QPointer<QThread> &p : previews)
        out.append(p.data());
    return out;
}

void ThreadingManager::UpdateDetectionProgress()
{
    if (done >= total) {
        done = 0;
        total = 0;
        emit ProgressUpdate(QString(), 0, 0, 0, false);
    } else {
        emit ProgressUpdate(tr("Detection %1/%2").arg(done + 1).arg(total), 0, total, done, true);
    }
}

void ThreadingManager::startFirstDetection()
{
    if (detections.isEmpty())
        return;
    Group *first = detections.first().data();
    if (first && !first->isRunning())
        first->StartCalculation();
}

void ThreadingManager::dropDeletedDetections()
{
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
    UpdateDetectionProgress();
    if (headGone)
        startFirstDetection();
}

void ThreadingManager::dropDeletedPreviews()
{
    const bool headGone = !previews.isEmpty() && previews.first().isNull();
    previews.removeAll(QPointer<QThread>());
    if (headGone && !previews.isEmpty())
        callController(previews.first().data(), "StartCalculation");
}

void ThreadingManager::StartDetection(Group *group)
{
    if (!group)
        return;
    QMutexLocker lock(&mutex);
    dropDeletedDetections();
    connect(group, SIGNAL(DetectionDone(Group *)), this, SLOT(GroupDetectionDone()), Qt::UniqueConnection);
    if (!detections.contains(group)) {
        detections.append(group);
        ++total;
    }
    if (detections.size() == 1)
        group->StartCalculation();
    else
        group->EmitDetectionStart();
    UpdateDetectionProgress();
}

void ThreadingManager::GroupDetectionDone()
{
    QMutexLocker lock(&mutex);
    // The report of a group deleted meanwhile (no sender left) only drops it.
    Group *reporter = qobject_cast<Group *>(sender());
    dropDeletedDetections();
    if (detections.isEmpty() || !reporter || detections.first().data() != reporter)
        return;
    Group *finished = detections.takeFirst().data();
    disconnect(finished, SIGNAL(DetectionDone(Group *)), this, SLOT(GroupDetectionDone()));
    emit DetectionDone(finished);
    if (finished->Definition() && finished->Definition()->detectionState.load() >= 1)
        return;
    ++done;
    UpdateDetectionProgress();
    startFirstDetection();
}

void ThreadingManager::StopDetection(Group *group)
{
    if (!group)
        return;
    QMutexLocker lock(&mutex);
    disconnect(group, SIGNAL(DetectionDone(Group *)), this, SLOT(GroupDetectionDone()));
    const int at = detections.indexOf(group);
    if (at < 0)
        return;
    if (group->isRunning()) {
        group->Abort();
        while (group->isRunning())
            QThread::yieldCurrentThread();
    }
    detections.removeAt(at);
    group->MarkDetectionDone();
    ++done;
    UpdateDetectionProgress();
    emit DetectionDone(nullptr);
}

void ThreadingManager::StartPanoPreview(Pano *pano) { StartPreview(controllerThread(pano)); }

void ThreadingManager::StartPreview(QThread *controller)
{
    if (!controller)
        return;
    QMutexLocker lock(&mutex);
    dropDeletedPreviews();
    const int first = previews.indexOf(controller);
    if (first < 0) {
        previews.append(controller);
    } else if (controller->isRunning()) {
        callController(controller, "Abort");
        if (previews.indexOf(controller, first + 1) < 0)
            previews.append(controller);
    }
    if (previews.size() == 1)
        callController(controller, "StartCalculation");
}

void ThreadingManager::PanoPreviewDone()
{
    QMutexLocker lock(&mutex);
    if (!previews.isEmpty())
        previews.removeFirst();
    previews.removeAll(QPointer<QThread>());
    if (previews.isEmpty()) {
        ++done;
        UpdateDetectionProgress();
        dropDeletedDetections();
        startFirstDetection();
    } else {
        callController(previews.first().data(), "StartCalculation");
    }
}
