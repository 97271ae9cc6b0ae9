/*
 * Carries out one import request in a fixed order: folder, stacks, project files, panotools files,
 * plugins. For a folder, its files are read in parallel, the pictures that could be read are
 * sorted by time and cut into groups, and each group that is large enough becomes a GroupDef
 * filled with stacks. A group is completed before it is announced, because announcing hands it
 * over to the application's thread. The abort flag is polled along the way; once pictures are
 * being read, a stop still lets those already found make their groups.
 */
#include "VistamerKernel/managers/Cmd.h"
#include "VistamerKernel/managers/DetectionPassedOver.h"

#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <exception>
#include <map>

namespace {

// Shared by every command of the process, so it is atomic: commands running side by side still
// draw different numbers. The first group gets 0.
std::atomic<uint32_t> groupCounter{0};

// A square picture does not count as landscape.
bool isLandscape(const ImageDef *p) { return p->width > p->height; }

// Splits each of the groups present now by `keyOf`: the smallest key keeps
// the group's place, the others follow at the end in ascending key order.
template <typename KeyOf> void splitByKey(QList<Cmd::Entries> &groups, KeyOf keyOf)
{
    // The count is fixed before the loop, so the parts appended below are not visited again; each
    // of them holds a single key already.
    const int n = groups.size();
    for (int i = 0; i < n; ++i) {
        // The map gives the ascending key order, and within a part the entries keep their order.
        // With keys 50, 24, 50 the group keeps the 24 entry in its place and the two 50 entries
        // become a new group at the end.
        std::map<decltype(keyOf(Cmd::Entry())), Cmd::Entries> parts;
        for (const Cmd::Entry &e : groups.at(i))
            parts[keyOf(e)].append(e);
        if (parts.size() < 2)
            continue;
        auto it = parts.begin();
        groups[i] = it->second;
        for (++it; it != parts.end(); ++it)
            groups.append(it->second);
    }
}

// Cuts the time-sorted list where consecutive pictures are more than
// `maxTimeLapse` apart, largest gap first, until every group has at most
// `sizeGoal` pictures or no gap is large enough.
QList<Cmd::Entries> splitByGaps(const Cmd::Entries &sorted, int sizeGoal, int maxTimeLapse)
{
    // Each pass cuts every oversized group once, at its largest gap. With a goal of 3, a lapse of
    // 10 and times 0, 1, 2, 50, 51, 100, the first pass cuts at the gap of 49 and leaves five and
    // one; the second cuts the five at the gap of 48, giving groups of three, two and one.
    QList<Cmd::Entries> groups{sorted};
    if (sorted.size() <= sizeGoal)
        return groups;
    for (;;) {
        bool split = false;
        QList<Cmd::Entries> next;
        for (const Cmd::Entries &g : groups) {
            if (g.size() > sizeGoal) {
                int at = -1;
                // Starting at 0 with a strict comparison means that the earliest of equal gaps
                // wins, and that pictures which all share one time give no place to cut.
                int64_t largest = 0;
                for (int j = 0; j + 1 < g.size(); ++j) {
                    // Widened before the subtraction, so a negative and a large positive time
                    // cannot overflow it.
                    const int64_t gap = int64_t(g.at(j + 1).time) - g.at(j).time;
                    if (gap > largest) {
                        largest = gap;
                        at = j;
                    }
                }
                // A gap of exactly maxTimeLapse does not separate pictures. The cut falls after
                // index `at`, which is at most the last but one, so both halves hold at least one
                // picture.
                if (at >= 0 && largest > maxTimeLapse) {
                    next.append(g.mid(0, at + 1));
                    next.append(g.mid(at + 1));
                    split = true;
                    continue;
                }
            }
            next.append(g);
        }
        groups = next;
        int biggest = 0;
        for (const Cmd::Entries &g : groups)
            biggest = std::max(biggest, int(g.size()));
        // A pass without a cut would repeat itself forever, so it ends the loop even if a group is
        // still above the goal.
        if (!split || biggest <= sizeGoal)
            return groups;
    }
}

} // namespace

// The request may be null: a command with its own run(), such as AddPictCmd, passes none.
Cmd::Cmd(CmdDef *req, QObject *parent) : QThread(parent), request(req) {}

Cmd::~Cmd() = default;

// Only looks at the counter and reserves nothing: another command may take this number before the
// caller makes use of it.
uint32_t Cmd::NextGroupNumber() { return groupCounter.load(); }

QString Cmd::location() const { return ZLOC("Cmd", 1); }

void Cmd::run()
{
    // The lists only collect pointers while the steps run and are dropped at the end; receivers
    // learn of a group through NewGroupDef.
    QList<GroupDef *> groups;
    QList<PanoDef *> panos;
    // No exception may leave a QThread's run(), so whatever a step throws is turned into the
    // command's error here.
    try {
        Execute(groups, panos);
    } catch (...) {
        setCaughtError(location());
    }
}

void Cmd::Execute(QList<GroupDef *> &groups, QList<PanoDef *> &panos)
{
    // The steps share `groups`, and the plugins come last so that they are handed the groups
    // collected before them. An abort skips the remaining steps but not the ProgressClose below.
    if (request) {
        if (!request->folder.isEmpty())
            ImportFolder(groups);
        if (!abort && !request->stacks.isEmpty())
            ImportStacks(groups);
        if (!abort && !request->projectFiles.isEmpty())
            LoadProjects(panos);
        if (!abort && !request->panotoolsFiles.isEmpty())
            LoadPanotoolsProjects(groups);
        if (!abort && !request->plugins.isEmpty())
            ApplyPlugins(groups);
    }
    emit ProgressClose();
}

GroupDef *Cmd::CreateGroup()
{
    // Needs a request. The number is taken and the counter advanced in one atomic step, and the
    // new object belongs to the calling thread until Announce moves it.
    auto *group = new GroupDef(static_cast<int32_t>(groupCounter.fetch_add(1)));
    // Assigns through the base class, so only the GroupDatas part of the new group is overwritten.
    static_cast<GroupDatas &>(*group) = request->groupDatas;
    group->panoDatas = request->panoDatas;
    // The flag is only ever added: an autoStart of 0 does not clear one that groupDatas already
    // brought along.
    if (request->autoStart != 0)
        group->autoTools |= GroupDatas::AutoStartDetection;
    return group;
}

void Cmd::Announce(GroupDef *group, QList<GroupDef *> &groups)
{
    // A detection of one picture would only end in "no panorama found":
    // the group is announced with no automatic detection, and is named to the
    // user after the run.
    if ((group->autoTools & GroupDatas::AutoStartDetection) && DetectionPassedOver::tooFewPictures(*group)) {
        // Clears this one bit; the other automatic tools stay as requested.
        group->autoTools &= ~GroupDatas::AutoStartDetection;
        passedOver << DetectionPassedOver::entryOf(*group);
    }
    // The group is used from now on in the GUI thread; this thread may end.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Qt lets an object be moved only from the thread it lives in. When the command already
        // runs in the application's thread there is nothing to move, and no preview is decoded in
        // advance.
        if (group->thread() == QThread::currentThread() && app->thread() != QThread::currentThread()) {
            // The groups pane draws an icon of every picture as soon as the
            // group arrives: the previews are decoded here, not there.
            for (StackDef *stack : group->stacks)
                for (const QPointer<ImageDef> &picture : stack->images) {
                    // After an abort the remaining previews are skipped, but the group is still
                    // moved and announced.
                    if (abort)
                        break;
                    PreparePicture(picture.data());
                }
            // Qt moves children together with their parent; the loop below takes care of stacks
            // that did not come along.
            group->moveToThread(app->thread());
            for (StackDef *stack : group->stacks)
                if (stack->thread() == QThread::currentThread())
                    stack->moveToThread(app->thread());
        }
    }
    // Emitted after the move, so a receiver in the application's thread finds the group living in
    // its own thread.
    emit NewGroupDef(group);
    groups.append(group);
}

void Cmd::PreparePicture(ImageDef *picture)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Decoding is never done in the application's thread, which would stand still meanwhile.
    if (!picture || !app || app->thread() == QThread::currentThread() || picture->previewBuilt)
        return;
    // A description read before (another import, a project) may have none
    // yet: the file decoded at the preview's scale, nothing kept in the
    // picture cache.
    try {
        // The image itself is not used; the call is made for its effect on the preview. Only a
        // ZException ends quietly here: any other exception reaches the caller, and ReadPictures
        // rethrows it after its loop.
        PreviewHold hold(picture);
        hold.image();
    } catch (const ZException &) {
        // An unreadable picture keeps an empty icon.
        return;
    }
    picture->ShareThumbnailWithPreview();
}

QVector<ImageDef *> Cmd::ReadPictures(const QStringList &paths, const std::function<void(ImageDef *)> &found)
{
    // Each path once: a path listed twice is read by one thread, and every
    // place it is listed at gets the description (and its progress step).
    QStringList distinct;
    // For the paths a, b, a, `distinct` becomes a, b, `placeOf` becomes 0, 1, 0 and `listed`
    // becomes 2, 1.
    QVector<int> placeOf(paths.size());
    QVector<int> listed;
    {
        QHash<QString, int> first;
        first.reserve(paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            const auto known = first.constFind(paths.at(i));
            if (known != first.constEnd()) {
                placeOf[i] = *known;
                ++listed[*known];
                continue;
            }
            placeOf[i] = int(distinct.size());
            first.insert(paths.at(i), placeOf[i]);
            distinct.append(paths.at(i));
            listed.append(1);
        }
    }
    const int n = distinct.size();
    // Each iteration writes only its own slot, so storing needs no lock. A slot stays null when
    // its file was skipped or gave no picture.
    QVector<ImageDef *> read(n, nullptr);
    // An exception must not leave an OpenMP loop, so the first one is kept here and rethrown once
    // all threads are done.
    std::exception_ptr failure;
    // Lets the other threads skip their remaining files without taking the lock. The thread count
    // below is held at 1 or more because OpenMP needs a positive number even for an empty list.
    std::atomic<bool> failed{false};
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(1, std::min(n, ZTools::threadCount())))
    for (int i = 0; i < n; ++i) {
        // An OpenMP loop cannot be left with break, so the remaining iterations run through empty.
        if (abort || failed)
            continue;
        try {
            ImageDef *picture = nullptr;
            // A registry miss reads the description and decodes its preview in
            // one read of the file (wantPreview).
            if (!ImageDef::Get(distinct.at(i), picture, true, true) || !picture)
                continue;
            // Called outside any lock and possibly from several threads at once, so the callback
            // must cope with that. It runs once for each distinct path that gave a picture, before
            // the preview is prepared.
            if (found)
                found(picture);
            PreparePicture(picture);
            read[i] = picture;
            // One step at a time, for receivers connected directly.
#pragma omp critical(CmdReadPicturesStep)
            for (int k = 0; k < listed.at(i); ++k)
                emit ProgressStep();
        } catch (...) {
#pragma omp critical(CmdReadPicturesFailure)
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
    }
    // Done before the rethrow, so it also happens when the reading failed.
    OrderImageReadErrors(distinct);
    if (failure)
        std::rethrow_exception(failure);
    // The result has the length and order of `paths`, so callers can match by index; a repeated
    // path yields the same pointer at each of its places.
    QVector<ImageDef *> pictures(paths.size(), nullptr);
    for (int i = 0; i < paths.size(); ++i)
        pictures[i] = read.at(placeOf.at(i));
    return pictures;
}

// ---- Folder step ----

void Cmd::ImportFolder(QList<GroupDef *> &groups)
{
    const CmdDef &r = *request;
    if (!QFileInfo(r.folder).isDir())
        return;
    QStringList folders;
    if (r.recursive) {
        emit ProgressOpen(QStringLiteral("1x"), tr("Finding folders"));
        emit ProgressNextStage(0, 100, tr("Finding folders"));
        // The tree is walked level by level. Canonical paths make one folder compare equal however
        // it was reached, which the duplicate test below relies on.
        QStringList queue{QFileInfo(r.folder).canonicalFilePath()};
        // The number of folders is not known beforehand, so a step is given only when the queue is
        // shorter than the countdown. As the countdown only falls, the stage never gets more than
        // its 100 steps.
        int countdown = 100;
        while (!queue.isEmpty()) {
            // Stopped here, no picture has been looked at yet, so the step ends without groups and
            // without a notice.
            if (abort)
                return;
            const QString folder = queue.takeFirst();
            folders.append(folder);
            const QFileInfoList subfolders = QDir(folder).entryInfoList(
                QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo &sub : subfolders) {
                const QString path = sub.canonicalFilePath();
                if (!path.isEmpty() && !folders.contains(path) && !queue.contains(path))
                    queue.append(path);
            }
            if (queue.size() < countdown) {
                emit ProgressStep();
                --countdown;
            }
        }
    } else {
        folders.append(r.folder);
    }

    emit ProgressOpen(QString::number(folders.size()) + QLatin1Char('x'), tr("Finding pictures"));
    // Taken once, so all groups of this import are stacked by the same settings.
    const KernelParameters k = KernelParametersSnapshot();
    int found = 0, notLookedAt = 0, foldersLeft = 0;
    int made = 0, largestBelowMinimum = 0; // groups made; the largest group left out for its size
    for (int f = 0; f < folders.size(); ++f) {
        const QString &folder = folders[f];
        if (abort) {
            foldersLeft = int(folders.size()) - f;
            break;
        }
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*.*")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        emit ProgressNextStage(0, files.size(), folder);
        QStringList paths;
        for (const QFileInfo &file : files)
            paths.append(file.absoluteFilePath());
        // `files`, `paths` and `read` share their indexes, which the loop below depends on.
        const QVector<ImageDef *> read = ReadPictures(paths);
        QList<ImageDef *> pictures;
        QVector<ImageReadFailure> leftOut;
        for (int i = 0; i < files.size(); ++i) {
            const QFileInfo &file = files.at(i);
            const QString &path = paths.at(i);
            if (ImageDef *picture = read.at(i)) {
                pictures.append(picture);
                ++found;
            } else if (abort) {
                // Stopped before it was read: what was found so far still
                // makes its groups, and this one is counted as not added.
                notLookedAt += ImageDef::HasPictureSuffix(file.fileName()) ? 1 : 0;
            } else {
                // The reader names the pictures it refuses; other files are no pictures.
                const QString reason = ImageReadFailureOf(path);
                if (!reason.isEmpty()) {
                    leftOut.append({path, reason});
                    log(QStringLiteral("%1: %2.\n").arg(file.fileName(), reason), QVariant(-1));
                }
            }
        }
        // Pictures whose names are not text: Qt cannot list or open them.
        for (const QString &name : ZTools::undecodableNames(folder)) {
            // Like the *.* listing above, this wants a dot in the name.
            if (!name.contains(QLatin1Char('.')) || !ImageDef::HasPictureSuffix(name))
                continue;
            const QString path = dir.filePath(name);
            const QString reason = ZTools::undecodableNameReason();
            // These files never went through the reader, so their error is recorded here.
            AppendImageReadError(path, reason);
            leftOut.append({path, reason});
            log(QStringLiteral("%1: %2.\n").arg(name, reason), QVariant(-1));
        }
        const QString note = ImageReadSummary(leftOut);
        if (!note.isEmpty())
            log(note + QLatin1Char('\n'), QVariant(-1));
        // The reasons are already in the log; without a picture there is no group to attach them
        // to.
        if (pictures.isEmpty())
            continue;
        // Grouping is done folder by folder, so a group never spans two folders.
        const QList<Entries> groupsOfFolder =
            MakeGroups(pictures, r.sizeGoal, r.minSeparatingDelay, r.dontMixHV, r.groupByFocal, r.groupByCameraLens);
        for (const Entries &entries : groupsOfFolder) {
            // Checked before CreateGroup, so a group left out uses up no number. With a minimum of
            // 3 and groups of 5 and 2, one group is made and largestBelowMinimum becomes 2.
            if (entries.size() < r.sizeMin) {
                largestBelowMinimum = std::max(largestBelowMinimum, int(entries.size()));
                continue;
            }
            ++made;
            QList<ImageDef *> members;
            for (const Entry &e : entries)
                members.append(e.picture);
            GroupDef *group = CreateGroup();
            // Every group of the folder gets the same list, since a file that was not read cannot
            // be assigned to one of them.
            group->LeaveOut(leftOut);
            for (StackDef *stack :
                 StackDef::CreateStacks(members, k.bracketTimelaps, k.stackCreationMode, k.stackForcedDepth))
                group->stacks.append(stack);
            // Comes after the stacks are filled in: the test for too few pictures and the move to
            // the other thread both need the finished group.
            Announce(group, groups);
        }
    }
    if (!abort) {
        // Pictures found, and none of them opened: said, with how to open them.
        if (made == 0 && largestBelowMinimum > 0)
            notices << (found == 1 ? tr("No group was made of the folder %1: its one picture makes a group of one, "
                                        "and a group needs at least %2. Lower \"Minimum number of images\" "
                                        "(File > Browse folder) to open it.")
                                         .arg(QDir::toNativeSeparators(r.folder))
                                         .arg(r.sizeMin)
                                   : tr("No group was made of the folder %1: its %2 pictures make groups of at most "
                                        "%3, and a group needs at least %4. Lower \"Minimum number of images\" "
                                        "(File > Browse folder) to open them.")
                                         .arg(QDir::toNativeSeparators(r.folder))
                                         .arg(found)
                                         .arg(largestBelowMinimum)
                                         .arg(r.sizeMin));
        return;
    }
    QString text = tr("Finding pictures was stopped: the %1 pictures found are in their groups; %2 pictures were not "
                      "added.")
                       .arg(found)
                       .arg(notLookedAt);
    // With five folders and a stop noticed at index 2, foldersLeft is 3 and the folder named is
    // index 5 - 3 - 1 = 1, the last one reached.
    if (foldersLeft > 0)
        text += QLatin1Char(' ') + tr("The %1 folders after %2 were not looked at.")
                                       .arg(foldersLeft)
                                       .arg(QDir::toNativeSeparators(folders.value(int(folders.size()) - foldersLeft - 1)));
    notices << text;
}

// ---- Grouping ----

bool Cmd::CompareTimeThenName(const Entry &a, const Entry &b)
{
    // Equal times fall back to the file name; if that is equal too, the stable sort keeps the
    // listing order.
    if (a.time != b.time)
        return a.time < b.time;
    return a.picture->GetFileName() < b.picture->GetFileName();
}

QList<Cmd::Entries> Cmd::MakeGroups(const QList<ImageDef *> &pictures, int sizeGoal, int maxTimeLapse,
                                    bool dontMixHV, bool groupByFocal, bool groupByCameraLens)
{
    Entries withExif, withoutExif;
    for (ImageDef *p : pictures) {
        // Keeps the low 32 bits of the time as a signed number.
        const Entry e{static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p->exif.dateTime))), p};
        if (p->hasExif) {
            withExif.append(e);
        } else {
            withoutExif.append(e);
            log(QStringLiteral("WARNING: This %1 should have exif\n").arg(p->GetFileName()), QVariant(-1));
        }
    }
    std::stable_sort(withExif.begin(), withExif.end(), CompareTimeThenName);

    QList<Entries> groups;
    if (!withExif.isEmpty()) {
        // A time lapse of 0 turns gap cutting off: the sorted list is cut by count alone, so 7
        // pictures with a goal of 3 give groups of 3, 3 and 1.
        if (maxTimeLapse != 0) {
            groups = splitByGaps(withExif, sizeGoal, maxTimeLapse);
        } else {
            // A goal below 1 would never advance.
            const int chunk = std::max(1, sizeGoal);
            for (int i = 0; i < withExif.size(); i += chunk)
                groups.append(withExif.mid(i, chunk));
        }
    }
    // Pictures without exif form one last group, whatever the size goal.
    if (!withoutExif.isEmpty())
        groups.append(withoutExif);

    if (dontMixHV) {
        const int n = groups.size();
        for (int i = 0; i < n; ++i) {
            // A copy, because appending to `groups` below may move its elements.
            const Entries g = groups.at(i);
            // Comparing neighbours is enough: if no two neighbours differ, all are alike.
            bool mixed = false;
            for (int j = 1; j < g.size() && !mixed; ++j)
                mixed = g.at(j).picture->exif.orientation != g.at(j - 1).picture->exif.orientation ||
                        isLandscape(g.at(j).picture) != isLandscape(g.at(j - 1).picture);
            if (!mixed)
                continue;
            Entries landscape, portrait;
            for (const Entry &e : g) {
                // Exif orientations 5 to 8 turn the picture by a quarter, swapping its sides. A
                // 6000 x 4000 picture is landscape with orientation 1 and portrait with
                // orientation 6.
                const int orientation = e.picture->exif.orientation;
                const bool wide = isLandscape(e.picture);
                ((orientation <= 4 && wide) || (orientation > 4 && !wide) ? landscape : portrait).append(e);
            }
            // The landscape part keeps the group's place. Orientations such as 1 and 3 count as
            // mixed above yet land in the same part, and the group then stays whole.
            if (!landscape.isEmpty()) {
                groups[i] = landscape;
                if (!portrait.isEmpty())
                    groups.append(portrait);
            } else {
                groups[i] = portrait;
            }
        }
    }
    // These splits follow the size cut and can leave groups below the minimum, which ImportFolder
    // then leaves out.
    if (groupByCameraLens)
        splitByKey(groups, [](const Entry &e) {
            if (!e.picture)
                return QString();
            const ImageExifDatas &x = e.picture->exif;
            return x.maker + x.model + x.lensId;
        });
    // Focal lengths are compared exactly, so 24 and 24.5 end up in different groups.
    if (groupByFocal)
        splitByKey(groups, [](const Entry &e) { return e.picture ? e.picture->exif.focal35mm : 0.0; });
    return groups;
}
