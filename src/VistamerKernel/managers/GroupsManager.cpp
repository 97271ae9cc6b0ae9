/*
 * Keeps the list of open groups and runs import work on a worker thread. Public calls turn their
 * input into requests or commands, queue them under `queueMutex` and make sure the worker runs;
 * `run` then takes them one at a time through `runPass`. Finished groups come back to this
 * object's thread through `groupArrived`, which announces them, and return as open groups through
 * `AddGroup`. A second mutex, `currentMutex`, guards the running command so that an abort can
 * reach it.
 */
#include "VistamerKernel/managers/GroupsManager.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/ImportGroupDatas.h"
#include "VistamerKernel/kernel/OptimOptions.h"
#include "VistamerKernel/managers/AddPictCmd.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/DetectionPassedOver.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <memory>

GroupsManager::GroupsManager(QObject *parent) : QThread(parent)
{
    setObjectName(QStringLiteral("GroupsManager"));
    qRegisterMetaType<GroupDef *>("GroupDef*");
    qRegisterMetaType<Group *>("Group*");
}

GroupsManager::~GroupsManager()
{
    // The worker must have ended before anything is deleted, since it uses the queues and the
    // current command. Only then are the groups stopped and freed.
    OnAbort();
    wait();
    handOver.takeOver();
    for (Group *group : groups) {
        if (group->isRunning()) {
            group->Abort();
            group->wait();
        }
        // The definition is fetched while the group still exists and deleted after it, as in
        // RemoveGroup.
        GroupDef *definition = group->Definition();
        delete group;
        delete definition;
    }
    groups.clear();
    qDeleteAll(requests);
    qDeleteAll(commands);
}

void GroupsManager::NewGroup() { emit NewGroupDef(new GroupDef(nextGroupNumber++)); }

// ---- Queueing ----

void GroupsManager::queueRequests(const QList<CmdDef *> &made)
{
    QMutexLocker lock(&queueMutex);
    // Appending and ensuring the worker happen under one lock, the same one under which the worker
    // decides that it has nothing left to do.
    requests.append(made);
    worker.ensure(*this, QThread::LowPriority, handOver);
}

void GroupsManager::QueueCommand(Cmd *command)
{
    // Run and deleted by the worker: it belongs to that thread from now on.
    command->moveToThread(this);
    QMutexLocker lock(&queueMutex);
    commands.append(command);
    worker.ensure(*this, QThread::LowPriority, handOver);
}

void GroupsManager::OpenFolders(const QStringList &folders)
{
    // One request for each folder, so each is imported by a command of its own and an error in one
    // does not end the others.
    QList<CmdDef *> made;
    for (const QString &folder : folders) {
        auto *request = new CmdDef;
        request->SetFolder(folder);
        made.append(request);
    }
    queueRequests(made);
}

void GroupsManager::OpenPictures(const QStringList &files)
{
    auto *request = new CmdDef;
    request->SetPictures(files);
    queueRequests({request});
}

void GroupsManager::OpenStacks(const QList<QStringList> &stacks, GroupDatas *settings, OptimOptions *options,
                               int detectionState)
{
    auto *request = new CmdDef;
    request->SetStacks(stacks);
    request->detectionState = detectionState;
    // Options and settings are copied into the request, which runs later on the worker, so the
    // caller's objects need not live until then.
    if (options)
        request->panoDatas.optimOptions = *options;
    if (settings) {
        request->groupDatas = *settings;
        request->links = settings->autorizedLinks;
    }
    queueRequests({request});
}

void GroupsManager::ImportPanotools(const QString &file, int value)
{
    auto *request = new CmdDef;
    request->AddPanoToolsFile(file, value);
    queueRequests({request});
}

void GroupsManager::ImportGroup(const ImportGroupDatas &description)
{
    ImportGroup(QVector<ImportGroupDatas>{description});
}

void GroupsManager::ImportGroup(const QVector<ImportGroupDatas> &descriptions)
{
    QList<CmdDef *> made;
    for (const ImportGroupDatas &description : descriptions) {
        auto *request = new CmdDef;
        request->AddPaths(description);
        made.append(request);
    }
    queueRequests(made);
}

void GroupsManager::ApplyPlugin(const QList<CmdPluginItem> &items)
{
    auto *request = new CmdDef;
    request->SetPlugins(items);
    queueRequests({request});
}

// ---- Open groups ----

bool GroupsManager::isOpen(const Group *group) const
{
    // The pointer is only compared, not read through, so a caller may ask about a group that has
    // already been deleted.
    return group && std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool GroupsManager::AddPictures(const QStringList &files, Group *group, QObject *receiver, const char *closeSlot)
{
    if (!isOpen(group))
        return false;
    auto *command = new AddPictCmd(group, files);
    // Connected before queueing, because once queued the command may be run and deleted by the
    // worker at any moment.
    if (receiver && closeSlot)
        connect(command, SIGNAL(ProgressClose()), receiver, closeSlot);
    QueueCommand(command);
    return true;
}

// Reads the files in the calling thread instead of queueing a command. Files that are no pictures
// are skipped, and the call fails only when the group is not open or no picture is left.
bool GroupsManager::AddPicturesDirect(const QStringList &files, Group *group)
{
    if (!isOpen(group))
        return false;
    QList<QPointer<ImageDef>> pictures;
    for (const QString &file : files) {
        ImageDef *picture = nullptr;
        if (ImageDef::Get(file, picture, true) && picture)
            pictures.append(picture);
    }
    if (pictures.isEmpty())
        return false;
    group->CreateStack(pictures);
    return true;
}

bool GroupsManager::RemovePicture(const QString &file, Group *group)
{
    if (!isOpen(group))
        return false;
    ImageDef *picture = group->FindImageDef(file);
    if (!picture)
        return false;
    group->TakeImageOut(picture); // the other pictures of its stack stay
    return true;
}

bool GroupsManager::RemoveGroup(Group *group)
{
    if (!isOpen(group))
        return false;
    // Taken off the list first, so a receiver of Remove already finds the group closed, yet can
    // still read it because it is deleted only after the signal.
    groups.erase(std::find(groups.begin(), groups.end(), group));
    emit Remove(group);
    GroupDef *definition = group->Definition();
    delete group;
    delete definition;
    return true;
}

Group *GroupsManager::GetGroup(int number) const
{
    for (Group *group : groups)
        if (group->Definition() && group->Definition()->number == number)
            return group;
    return nullptr;
}

void GroupsManager::AddGroup(Group *p)
{
    if (!p || isOpen(p))
        return;
    // The group is listed and announced before its detection starts, so receivers of Add know it
    // before any result arrives. A null or already open group is ignored.
    groups.push_back(p);
    emit Add(p);
    if (p->Definition() && (p->Definition()->autoTools & GroupDatas::AutoStartDetection))
        if (KernelHost *host = KernelHost::instance())
            host->StartDetection(p);
}

// ---- Worker ----

void GroupsManager::_Log(QString error, QVariant variant) { emit Log(variant.toInt(), error); }

void GroupsManager::OnAbort()
{
    // The mutex keeps the command alive while its flag is set, since the worker must take the same
    // mutex to clear `current` before destroying the command.
    QMutexLocker lock(&currentMutex);
    abortFlag = true;
    if (current)
        current->abort = true;
}

void GroupsManager::setCurrent(Cmd *command)
{
    QMutexLocker lock(&currentMutex);
    if (command) {
        current = command;
        // The command lives in this worker thread and these connections are
        // made here, then delivered queued in the GUI thread: by name, since
        // a typed connection's slot object would be written here and read
        // there through Qt's event queue, an ordering the thread sanitizer
        // cannot see.
        command->connectLog(this, SLOT(_Log(QString, QVariant)));
        command->forwardError(this);
        connect(command, SIGNAL(ProgressOpen(QString, QString)), this, SIGNAL(ProgressOpen(QString, QString)));
        connect(command, SIGNAL(ProgressClose()), this, SIGNAL(ProgressClose()));
        connect(command, SIGNAL(ProgressNextStage(int, int, QString)), this,
                SIGNAL(ProgressNextStage(int, int, QString)));
        connect(command, SIGNAL(ProgressStep()), this, SIGNAL(ProgressStep()));
    } else if (current) {
        current->disconnect();
        current->connector.disconnect();
        current = nullptr;
    }
}

namespace {

// Runs one command; a ZException ends only this piece of work, reported by
// its message.
void runReporting(Cmd &command, ZMessageProvider &reporter)
{
    // Any other exception passes through to the catch in `run`, which ends the whole run.
    try {
        command.run();
    } catch (const ZException &e) {
        reporter.setError(e.message());
    }
}

} // namespace

// Forgets the current command before it is destroyed, also when an
// exception leaves the pass.
struct GroupsManager::CurrentScope
{
    // Must be declared after the command it registers: locals are destroyed in reverse order, so
    // `current` is cleared while the command still exists.
    GroupsManager *manager;
    CurrentScope(GroupsManager *m, Cmd *command) : manager(m) { manager->setCurrent(command); }
    ~CurrentScope() { manager->setCurrent(nullptr); }
};

// Does at most one request and then one command, so neither queue holds up the other. With two
// requests and one command waiting, the first pass takes a request and the command, the second
// pass the other request. Returns true while work is left.
bool GroupsManager::runPass()
{
    CmdDef *request = nullptr;
    {
        QMutexLocker lock(&queueMutex);
        // An abort discards the requests still waiting; the list owns them, so they are deleted
        // here.
        if (abortFlag) {
            qDeleteAll(requests);
            requests.clear();
        }
        if (!requests.isEmpty())
            request = requests.takeFirst();
    }
    if (request) {
        // Declared before the command, which only borrows the request, so that the request is
        // freed last.
        std::unique_ptr<CmdDef> owned(request);
        Cmd command(request);
        CurrentScope scope(this, &command);
        // Each group is handed to this object's thread in a queued call:
        // published here on the worker before it is queued, taken over where
        // it arrives.
        connect(
            &command, &Cmd::NewGroupDef, this, [this](GroupDef *) { handOver.publish(); }, Qt::DirectConnection);
        // Slots run in the order they were connected, so this connection has to come after the one
        // that publishes.
        connect(&command, SIGNAL(NewGroupDef(GroupDef *)), this, SLOT(groupArrived(GroupDef *)));
        runReporting(command, *this);
        passedOver += command.passedOver;
        notices += command.notices;
    }

    Cmd *queued = nullptr;
    {
        QMutexLocker lock(&queueMutex);
        if (!commands.isEmpty())
            queued = commands.takeFirst();
    }
    if (queued) {
        std::unique_ptr<Cmd> owned(queued);
        CurrentScope scope(this, queued);
        runReporting(*queued, *this);
        notices += queued->notices;
    }

    QMutexLocker lock(&queueMutex);
    // The emptiness test and the end of the worker share one lock. A queueing call therefore comes
    // either before the test, and its work is seen, or after the end, and it starts the worker
    // again.
    if (requests.isEmpty() && commands.isEmpty()) {
        worker.end();
        return false;
    }
    return true;
}

void GroupsManager::groupArrived(GroupDef *group)
{
    // Takes over what the worker published before any receiver reads the group.
    handOver.takeOver();
    emit NewGroupDef(group);
}

void GroupsManager::run()
{
    // The abort flag, the recorded read failures and the notices belong to one run, so they are
    // reset before the first pass.
    abortFlag = false;
    ClearImageReadErrors();
    passedOver.clear();
    notices.clear();
    try {
        while (runPass()) {
        }
    } catch (...) {
        setCaughtError(ZLOC("GroupsManager", 1));
        // Work still queued runs when the next queueing call starts the thread.
        {
            QMutexLocker lock(&queueMutex);
            worker.end();
        }
        handOver.publish();
        return;
    }
    // One notice per run, after its last group: a warning, since nothing
    // stopped. What the commands said comes first, then the groups passed
    // over, the pictures left out (perhaps thousands) last.
    const QString warnings = runNotice(notices, passedOver, ImageReadFailures());
    if (!warnings.isEmpty())
        setWarning(warnings);
    handOver.publish();
}

// Joins the non-empty parts with a blank line between them; with nothing to say the result is
// empty and no warning is set. Two failures, for instance, give the line "2 pictures left out:"
// followed by one line for each file with its name and reason.
QString GroupsManager::runNotice(const QStringList &notices, const QStringList &passedOver,
                                 const QVector<ImageReadFailure> &leftOut)
{
    QStringList parts = notices;
    const QString groupsText = DetectionPassedOver::message(passedOver);
    if (!groupsText.isEmpty())
        parts << groupsText;
    if (!leftOut.isEmpty()) {
        QString text = leftOut.size() == 1
            ? QCoreApplication::translate("ImageDef", "1 picture left out") + QLatin1Char(':')
            : QCoreApplication::translate("ImageDef", "%1 pictures left out").arg(leftOut.size()) + QLatin1Char(':');
        for (const ImageReadFailure &f : leftOut)
            text += QLatin1Char('\n') + QFileInfo(f.path).fileName() + QStringLiteral(": ") + f.reason + QLatin1Char('.');
        parts << text;
    }
    return parts.join(QStringLiteral("\n\n"));
}
