#pragma once
// Cmd: the import command, run once for one import request (CmdDef) in the
// thread that calls `run` (the groups manager's worker, or a controller's
// thread for a reload); the QThread itself is never started. Its steps, each
// run when the request has input for it, in this order: the folder (pictures
// found, grouped by capture time, orientation, camera and lens or focal
// length, stacked), the given stacks, ".pano" projects, Panorama Tools
// scripts, plug-in applications. Each group is announced with NewGroupDef
// when complete, each panorama definition with NewPanoDef; the receiver
// owns what it gets.
//
// Abort: `abort` may be set from any thread; the steps test it between
// pictures and between steps.
#include "ZTools/ZMessageProvider.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>

class CmdDef;
class GroupDef;
class ImageDef;
class PanoDef;

class Cmd : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    // One picture of the grouping: its capture time (the low 32 bits of the
    // EXIF time, 0 without one) and its shared description.
    struct Entry
    {
        int32_t time = 0;
        ImageDef *picture = nullptr;
    };
    using Entries = QList<Entry>;

    // `request` is not owned; it must outlive `run`.
    explicit Cmd(CmdDef *request, QObject *parent = nullptr);
    ~Cmd() override;

    // Runs every step; results stay with the caller (who owns what was not
    // announced to a receiver).
    void Execute(QList<GroupDef *> &groups, QList<PanoDef *> &panos);

    // Groups `pictures` (listing order): by capture time (gaps above
    // `maxTimeLapse`, or chunks of `sizeGoal` when it is 0), pictures
    // without EXIF last, then split by orientation, camera and lens, focal.
    QList<Entries> MakeGroups(const QList<ImageDef *> &pictures, int sizeGoal, int maxTimeLapse, bool dontMixHV,
                              bool groupByFocal, bool groupByCameraLens);
    // Capture time, then file name (case-sensitive).
    static bool CompareTimeThenName(const Entry &a, const Entry &b);

    // The number the next group made by a command takes (process-wide).
    static uint32_t NextGroupNumber();

    CmdDef *request;
    std::atomic<bool> abort{false};
    // The groups made with automatic detection asked for but not given it,
    // having fewer than two pictures, as their cards name them (written by
    // the thread that runs the command, read by it after the run).
    QStringList passedOver;
    // What the run says once it ends, a notice that stopped nothing: the
    // search for pictures stopped by the user, a folder whose groups were
    // all below the minimum (written by the thread that runs the command,
    // read by it after the run).
    QStringList notices;

    // Execute, with every exception reported through setError. The caller's
    // thread runs it (the QThread is never started).
    void run() override;

signals:
    void ProgressOpen(QString pour, QString title);
    void ProgressOpen(QString pour);
    void ProgressClose();
    void ProgressNextStage(int min, int max, QString title);
    void ProgressStep();
    void NewGroupDef(GroupDef *gd);
    void NewPanoDef(PanoDef *pd);

protected:
    // This command's location in exception reports.
    virtual QString location() const;

    void ImportFolder(QList<GroupDef *> &groups);
    void ImportStacks(QList<GroupDef *> &groups);
    void LoadProjects(QList<PanoDef *> &panos);
    void LoadPanotoolsProjects(QList<GroupDef *> &groups);
    void ApplyPlugins(QList<GroupDef *> &groups);

    // As each picture is found, in a worker thread: its preview from real
    // pixels (the groups pane draws it) when its description has none yet.
    // A description the import reads itself already holds its preview: the
    // read that took its metadata decoded the file at the preview's scale,
    // and the preview stands in for the thumbnail; nothing decoded is kept
    // in the picture cache. The preview store keeps the previews beyond its
    // budget out of memory: an import of thousands then keeps a small record
    // a picture.
    void PreparePicture(ImageDef *picture);
    // The descriptions of `paths` in their order, each prepared as above
    // after `found` (when given) saw it, read by one OpenMP team of the
    // kernel's thread count (its threads sleep when idle); a progress step a
    // listed picture. A path listed more than once is read once, by one
    // thread, and seen once by `found`; each place gets its description.
    // Null where a path is no picture, and from the first path not started
    // on once the command is aborted.
    QVector<ImageDef *> ReadPictures(const QStringList &paths, const std::function<void(ImageDef *)> &found = {});

    // A new group with the next number and the request's settings.
    GroupDef *CreateGroup();
    // Hands the finished group to the GUI thread and announces it.
    void Announce(GroupDef *group, QList<GroupDef *> &groups);
};
