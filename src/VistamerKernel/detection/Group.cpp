/*
 * Runs the panorama detection of one picture group in a thread of its own and edits the group's
 * stack list. run() executes in the detection thread, and its signals are queued to receivers that
 * live in the thread which created the object. Two hand-over objects carry the written data
 * across: panoramaFound with a panorama, handOver at the end of a run, taken over after wait()
 * returns. The state lies in the GroupDef, where a negative value means that no result is there.
 * Methods that add pictures ask FindStackDef first, so that a picture does not enter a second
 * stack.
 */
#include "VistamerKernel/detection/Group.h"

#include "VistamerKernel/kernel/ProgressForward.h"
#include "VistamerKernel/detection/FindPanorama.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"

#include <algorithm>
#include <exception>

namespace {
QString groupLocation() { return ZLOC(".\\\\Group", 115); }
} // namespace

Group::Group(GroupDef *gd) : QThread(nullptr), groupDef(gd)
{
    setObjectName(QStringLiteral("Group"));
    setStackSize(1024 * 1024);
    detector = new FindPanorama(gd, nullptr);
    // The pictures it cannot read are named once, by the note of the
    // pictures left out (PicturesLeftOut), not also as errors.
    detector->leftOutNamedByOwner = true;
    connect(&detector->connector, &ZMessageConnector::logMessage, this, &Group::_Log);
    detector->forwardError(this);
    forwardProgress(detector, this);
    // A panorama found goes to the GUI thread with what the detection wrote
    // into it: published here, in the detection thread, before it is posted,
    // and taken over by the first receiver there.
    connect(
        detector, &FindPanorama::PanoramaDetected, this, [this](PanoDef *) { panoramaFound.publish(); },
        Qt::DirectConnection);
    // The detector emits from the detection thread while this object belongs to its creator's
    // thread, so the relay is queued. Group::PanoramaDetected is then emitted in the creator's
    // thread, where takeOver, connected next, runs ahead of receivers added later.
    connect(detector, &FindPanorama::PanoramaDetected, this, &Group::PanoramaDetected);
    connect(this, &Group::PanoramaDetected, this, [this](PanoDef *) { panoramaFound.takeOver(); });
    // Connected first, so that every later receiver of DetectionDone sees
    // the group without the pictures the detection could not read.
    connect(this, &Group::DetectionDone, this, [this](Group *) { leaveOutUnreadPictures(); });
}

void Group::leaveOutUnreadPictures()
{
    const QVector<ImageReadFailure> failed = detector->TakeLeftOutPictures();
    if (failed.isEmpty())
        return;
    // TakeImageOut sets the state to NotDetected, so the finished detection's result is saved
    // before the loop and put back after it. The GroupChanged below then announces the restored
    // state.
    const int32_t state = groupDef->detectionState.load();
    for (const ImageReadFailure &f : failed)
        if (ImageDef *picture = FindImageDef(f.path))
            TakeImageOut(picture);
    groupDef->detectionState.store(state);
    const QString note = ImageReadSummary(failed);
    groupDef->LeaveOut(failed);
    emit GroupChanged();
    emit PicturesLeftOut(note);
}

Group::~Group()
{
    // Nobody reads a detection of a group that goes: it is aborted, and the
    // thread joined once it has noticed.
    if (isRunning())
        detector->Abort(true);
    // The detector may be deleted only after the thread has ended, because run() works with it
    // until then.
    wait();
    handOver.takeOver();
    delete detector;
}

void Group::Join()
{
    wait();
    handOver.takeOver();
}

void Group::StartCalculation()
{
    if (isRunning()) {
        // The state changes at once, but the thread runs on until it notices the abort. Another
        // call in that time lands in this branch again and starts nothing.
        groupDef->detectionState.store(GroupDef::NotDetected);
        emit GroupChanged();
        detector->Abort(true);
    } else {
        // Stored before start(), since the new thread writes the state too and a later store could
        // overwrite its result.
        groupDef->detectionState.store(GroupDef::Detecting);
        emit GroupChanged();
        start(QThread::LowPriority);
    }
}

void Group::Abort()
{
    groupDef->detectionState.store(GroupDef::NotDetected);
    emit GroupChanged();
    detector->Abort(true);
}

void Group::MarkDetectionDone()
{
    if (groupDef->detectionState.load() < 0)
        groupDef->detectionState.store(GroupDef::NotDetected);
    emit GroupChanged();
    emit DetectionDone(this);
}

void Group::_Log(QString text, QVariant) { log(text, QVariant(groupDef->number)); }

void Group::run()
{
    QList<PanoDef *> found;
    try {
        emit DetectionStart(this);
        if (groupDef->groupKind == GroupDatas::KindPanotoolsScript)
            found += detector->RunPanoToolsImport();
        else
            found += detector->Run();
    } catch (...) {
        // An exception must not leave run(), so it is recorded as this object's error and the run
        // still reports its end below.
        setCaughtError(groupLocation());
    }
    // A run that ends without a result still has a negative state, -1 or -2, and both become
    // NotDetected. A count from 0 up stays.
    if (groupDef->detectionState.load() < 0)
        groupDef->detectionState.store(GroupDef::NotDetected);
    emit GroupChanged();
    emit DetectionDone(this);
    handOver.publish();
}

// ---- Stacks ----

bool Group::HasStacks() const
{
    const QList<StackDef *> &stacks = groupDef->stacks;
    // A single stack counts only if it holds more than one picture, while two stacks are enough
    // whatever they hold.
    return stacks.size() > 1 || (stacks.size() == 1 && stacks.front() && stacks.front()->images.size() > 1);
}

StackDef *Group::FindStackDef(const ImageDef *picture) const
{
    for (StackDef *stack : groupDef->stacks) {
        if (!stack)
            continue;
        for (const QPointer<ImageDef> &p : stack->images)
            if (p.data() == picture)
                return stack;
    }
    return nullptr;
}

ImageDef *Group::FindImageDef(const QString &path) const
{
    for (StackDef *stack : groupDef->stacks) {
        if (!stack)
            continue;
        if (ImageDef *picture = stack->FindImage(path).data())
            return picture;
    }
    return nullptr;
}

void Group::DispatchStackImage(ImageDef *picture)
{
    if (FindStackDef(picture))
        return;
    auto *stack = new StackDef(picture);
    groupDef->stacks.append(stack);
    groupDef->detectionState.store(GroupDef::NotDetected);
    emit Add(stack);
}

void Group::CreateStack(const QList<QPointer<ImageDef>> &pictures)
{
    QList<QPointer<ImageDef>> free;
    // Leaves out pictures that already sit in a stack and repeats in the list: {a, a, b} with b
    // already placed leaves just a.
    for (const QPointer<ImageDef> &p : pictures)
        if (!FindStackDef(p.data()) && !free.contains(p))
            free.append(p);
    if (free.isEmpty())
        return;
    auto *stack = new StackDef(free);
    groupDef->stacks.append(stack);
    groupDef->detectionState.store(GroupDef::NotDetected);
    emit Add(stack);
}

void Group::AddImages(const QList<ImageDef *> &pictures)
{
    QList<ImageDef *> free;
    for (ImageDef *p : pictures)
        if (!FindStackDef(p) && !free.contains(p))
            free.append(p);
    if (free.isEmpty())
        return;
    const KernelParameters params = KernelParametersSnapshot();
    for (StackDef *stack :
         StackDef::CreateStacks(free, params.bracketTimelaps, params.stackCreationMode, params.stackForcedDepth)) {
        groupDef->stacks.append(stack);
        emit Add(stack);
    }
}

void Group::RemoveImage(ImageDef *picture)
{
    if (StackDef *stack = FindStackDef(picture))
        dropStack(stack);
}

void Group::TakeImageOut(ImageDef *picture)
{
    StackDef *stack = FindStackDef(picture);
    if (!stack)
        return;
    stack->images.removeAll(QPointer<ImageDef>(picture));
    // Pointers to pictures deleted meanwhile have become null and do not count, so a stack left
    // with only those is dropped as well.
    const bool empty = std::none_of(stack->images.cbegin(), stack->images.cend(),
                                    [](const QPointer<ImageDef> &p) { return !p.isNull(); });
    if (empty) {
        dropStack(stack);
        return;
    }
    groupDef->detectionState.store(GroupDef::NotDetected);
    emit GroupChanged();
}

void Group::dropStack(StackDef *stack)
{
    groupDef->stacks.removeAll(stack);
    delete stack;
    emit Remove(stack);
    groupDef->detectionState.store(GroupDef::NotDetected);
}

void Group::SortStacks() { std::sort(groupDef->stacks.begin(), groupDef->stacks.end(), stackLessThan); }

bool Group::CanDetect() const
{
    // Only mode 2 depends on a reference project. Its pictures are compared with the number of
    // stacks, not of pictures: a reference with 12 pictures fits 12 stacks.
    if (groupDef->detection_templateMode != 2)
        return true;
    // Without a readable reference project there is nothing to detect after.
    QStringList stored, located;
    QString error;
    ReadProjectImages(groupDef->detection_linkReference, stored, located, &error);
    return error.isEmpty() && stored.size() == groupDef->stacks.size();
}
