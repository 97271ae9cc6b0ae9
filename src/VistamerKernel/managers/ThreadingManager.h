#pragma once
// ThreadingManager: decides when background calculations may start. One
// group detection runs at a time; the preview calculations of the open
// panoramas run one after another. A detection that found panoramas counts
// as done, and the next queued group starts, only once the preview queue has
// become empty. It also counts the detections of a run and reports them as
// a progress text ("Detection 2/5").
//
// No thread of its own: every operation runs in the GUI thread and changes
// the queues and counters under the one mutex; what it decided there (its
// signals, the starts and aborts of calculations, the wait for a stopped
// detection) it carries out after releasing it, so receivers may ask the
// manager again. Both queues hold weak references only; an entry whose
// group or panorama was deleted is dropped when met, and the next entry
// starts in its place.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <cstdint>

class Group;
class Pano;

class ThreadingManager : public QObject
{
    Q_OBJECT
public:
    explicit ThreadingManager(QObject *parent = nullptr);
    ~ThreadingManager() override;

    void StartDetection(Group *group);
    // Takes the group out of the queue, aborting its detection and joining
    // its thread when it runs; the next group is not started here.
    void StopDetection(Group *group);
    // The preview calculation at the head of the preview queue has finished.
    void PanoPreviewDone();
    bool IsDetecting() const;

    // StartPanoPreview for a controller given as its thread: a QThread that
    // is a PreviewController.
    void StartPreview(QThread *controller);

    // Snapshots for the views (under the mutex).
    int DoneCount() const;
    int TotalCount() const;
    QList<QThread *> PreviewQueue() const;

signals:
    void ProgressUpdate(QString message, int mini, int maxi, int value, bool show);
    void DetectionDone(Group *pGroup);

public slots:
    void GroupDetectionDone();
    void StartPanoPreview(Pano *pano);

private:
    class Deferred;
    void UpdateDetectionProgress(Deferred &after);
    // Drops deleted entries; when the head was one, starts the new head.
    void dropDeletedDetections(Deferred &after);
    void dropDeletedPreviews(Deferred &after);
    // Starts the first queued group unless its thread runs.
    void startFirstDetection(Deferred &after);
    void startController(QThread *controller, Deferred &after);

    QList<QPointer<Group>> detections;
    QList<QPointer<QThread>> previews;
    mutable QMutex mutex;
    int32_t done = 0;
    int32_t total = 0;
};
