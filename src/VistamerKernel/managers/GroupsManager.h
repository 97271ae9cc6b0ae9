#pragma once
// GroupsManager: owns the open picture groups and runs, one after another on
// a worker thread of its own, the import work that creates or fills them:
// import requests (each carried out by an import command, Cmd) and ready-made
// commands (AddPictCmd). The thread starts at low priority when work is
// queued and ends when both queues are empty.
//
// Threads: the public operations and slots run in the GUI thread; `run`,
// the commands and their signals in the worker. The queue mutex is held only
// to put work on or take it off, so a queueing call never waits for a
// running import; the decision that the queues are empty and the thread ends
// is taken under it, and queueing restarts an ending thread. Signals the
// worker makes the manager emit reach GUI receivers queued. New group
// definitions go out with NewGroupDef and come back inside a Group through
// AddGroup, from which point the manager owns both.
#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/managers/WorkerRun.h"
#include "ZImage/ZImageModule.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZThreadHandOver.h"

#include <QDomNode>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <vector>

class AddPictCmd;
class Cmd;
class Group;
class GroupDatas;
class GroupDef;
class OptimOptions;
class QXmlStreamWriter;
struct ImportGroupDatas;

class GroupsManager : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    explicit GroupsManager(QObject *parent = nullptr);
    // Aborts and waits for the worker, then aborts each group's running
    // detection, waits until it has ended and deletes group and definition.
    ~GroupsManager() override;

    // An empty group definition with the manager's next number (1, 2, ...),
    // announced with NewGroupDef; nothing is queued.
    void NewGroup();

    // ---- Import requests ----
    void OpenFolders(const QStringList &folders);
    void OpenPictures(const QStringList &files);
    // `settings` and `options` may be null; the group comes back with
    // `detectionState` (CmdDatas::detectionState).
    void OpenStacks(const QList<QStringList> &stacks, GroupDatas *settings, OptimOptions *options,
                    int detectionState = -2);
    void ImportPanotools(const QString &file, int value);
    void ImportGroup(const ImportGroupDatas &description);
    void ImportGroup(const QVector<ImportGroupDatas> &descriptions);
    void ApplyPlugin(const QList<CmdPluginItem> &items);

    // ---- Open groups ----
    // Queues the adding of `files` to an open group; false (nothing queued)
    // when the group is not open. `receiver`'s `closeSlot` (optional) is
    // connected to the command's ProgressClose() before it is queued.
    bool AddPictures(const QStringList &files, Group *group, QObject *receiver = nullptr,
                     const char *closeSlot = nullptr);
    // At once, as one new stack of the pictures the group does not hold.
    bool AddPicturesDirect(const QStringList &files, Group *group);
    bool RemovePicture(const QString &file, Group *group);
    // Emits Remove while the group exists, then deletes it and its definition.
    bool RemoveGroup(Group *group);
    Group *GetGroup(int number) const;
    const std::vector<Group *> &Groups() const { return groups; }

    // The "Groups" part of a workspace file; reading queues one import
    // request per group (the paths are checked when the import runs).
    // The notice at the end of a run: what its commands said (a search
    // stopped, a folder whose groups were all below the minimum), the groups
    // whose automatic detection was passed over (too few pictures), then the
    // pictures the reader left out, "name: reason." a line; empty when there
    // is none of them.
    static QString runNotice(const QStringList &notices, const QStringList &passedOver,
                             const QVector<ImageReadFailure> &leftOut);

    void SaveWorkspace(QXmlStreamWriter &writer);
    void LoadWorkspace(const QDomNode &root);

    // Queues a ready-made command (owned from now on).
    void QueueCommand(Cmd *command);

signals:
    void Log(int id, QString error);
    void Add(Group *pGroup);
    void Remove(Group *pGroup);
    void ProgressOpen(QString pour, QString title = QString());
    void ProgressClose();
    void ProgressNextStage(int min, int max, QString title);
    void ProgressStep();
    void NewGroupDef(GroupDef *gd);

public slots:
    void OnAbort();
    // Takes ownership; starts detection when the definition asks for it.
    void AddGroup(Group *p);

protected:
    void run() override;

private slots:
    void _Log(QString error, QVariant variant);
    // A group the worker announced, arrived in this object's thread.
    void groupArrived(GroupDef *group);

private:
    struct CurrentScope;
    void queueRequests(const QList<CmdDef *> &made);
    void setCurrent(Cmd *command);
    bool isOpen(const Group *group) const;
    // One pass: at most one request, then at most one command. False when
    // both queues were empty (the thread then ends).
    bool runPass();

    std::vector<Group *> groups;
    std::atomic<bool> abortFlag{false};
    QList<CmdDef *> requests;
    QList<Cmd *> commands;
    Cmd *current = nullptr;
    QMutex queueMutex;
    QMutex currentMutex;
    WorkerRun worker; // the run's on state (queue mutex)
    int nextGroupNumber = 1;
    QStringList passedOver; // this run's groups passed over by automatic detection (worker only)
    QStringList notices;    // what this run's commands said (worker only)
    // Published as each run's last act and before each group is handed over.
    ZThreadHandOver handOver;
};
