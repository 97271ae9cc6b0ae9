#pragma once
// Group: the detection thread of one picture group. It owns the group's
// FindPanorama, runs a detection at low priority with a 1 MiB stack, relays
// the detector's progress, log lines (tagged with the group number), errors
// and panoramas, and keeps the detection state of the GroupDef (-2 not
// detected, -1 running, n >= 0 panoramas found). It also carries the edits of
// the group's stack list.
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZThreadHandOver.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>

class FindPanorama;
class GroupDef;
class ImageDef;
class PanoDef;
class StackDef;

class Group : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    explicit Group(GroupDef *gd);
    // Aborts a running detection and joins its thread.
    ~Group() override;

    GroupDef *Definition() const { return groupDef; }
    FindPanorama *Detector() const { return detector; }
    // Waits for a running detection to end; what it wrote (the panoramas it
    // handed out, the group's state) is then the caller's to read.
    void Join();

    // Scheduler hooks.
    void MarkDetectionDone();
    void EmitDetectionStart() { emit DetectionStart(this); }

    // ---- Stacks ----
    bool HasStacks() const;
    StackDef *FindStackDef(const ImageDef *picture) const;
    ImageDef *FindImageDef(const QString &path) const;
    void DispatchStackImage(ImageDef *picture);
    void CreateStack(const QList<QPointer<ImageDef>> &pictures);
    void AddImages(const QList<ImageDef *> &pictures);
    // Drops the whole stack that holds the picture (its other pictures leave
    // the group too).
    void RemoveImage(ImageDef *picture);
    // Takes only this picture out of its stack; a stack left without
    // pictures is dropped as RemoveImage drops it, otherwise GroupChanged().
    void TakeImageOut(ImageDef *picture);
    void SortStacks();
    bool CanDetect() const;
    // Mixed standard and fisheye lenses are not told apart yet: always false.
    bool HasMixedLenses() const { return false; }

signals:
    void ProgressOpen(QString pr, QString title);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressStep();
    void ProgressClose();
    void PanoramaDetected(PanoDef *pano);
    void Add(StackDef *pStackDef);
    void Remove(StackDef *pStackDef);
    void GroupChanged();
    void DetectionStart(Group *pGroup);
    void DetectionDone(Group *pGroup);
    // Pictures the detection could not read left the group; `note` names
    // them with their reasons ("1 picture left out: c.jpg (truncated JPEG)"),
    // and the definition's left-out note now ends with it.
    void PicturesLeftOut(QString note);

public slots:
    // Starts a detection when idle; stops the running one otherwise.
    void StartCalculation();
    void Abort();

protected:
    void run() override;

private slots:
    void _Log(QString text, QVariant);

private:
    void dropStack(StackDef *stack);
    // In the GUI thread once a detection is done: the pictures it could not
    // read leave the group (its detection state is kept), named in the note.
    void leaveOutUnreadPictures();

    GroupDef *groupDef;
    FindPanorama *detector;
    ZThreadHandOver handOver; // published as each run's last act
    ZThreadHandOver panoramaFound; // published with each panorama found
};
