// The import command's steps other than the folder: given stacks, ".pano"
// projects, Panorama Tools scripts and plug-in applications.
#include "VistamerKernel/managers/Cmd.h"

#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/PluginInterfaces.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "VistamerKernel/project/PanoToolsReader.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <memory>

namespace {

// Turns a failed lookup into null, so callers have one thing to test whatever Get left in its out
// parameter.
ImageDef *findPicture(const QString &path)
{
    ImageDef *picture = nullptr;
    return ImageDef::Get(path, picture, true) ? picture : nullptr;
}

// Every path as a picture, or false when one is not a picture.
bool findPictures(const QStringList &paths, QList<ImageDef *> &pictures)
{
    // Stops at the first path that is no picture. `pictures` then still holds those found before
    // it, so a caller has to drop the whole list when this returns false.
    for (const QString &path : paths) {
        ImageDef *picture = findPicture(path);
        if (!picture)
            return false;
        pictures.append(picture);
    }
    return true;
}

// The forced focal length (> 0) and lens model (not -1) of a request, written
// into the shared description under its registry entry's lock.
void forceCamera(ImageDef *picture, float focal35mm, int lensModel)
{
    // Written as a negated comparison so that zero, a negative number and NaN all count as no
    // forced focal length.
    if (!(focal35mm > 0.0f) && lensModel == -1)
        return;
    ImageCache *cache = ImageCache::instance();
    ImageCacheEntry *entry = nullptr;
    {
        // The registry lock is held only for the lookup and released before the entry's own lock
        // is taken, so the two are not held together here. A picture without an entry gives a null
        // locker, which locks nothing.
        QMutexLocker registry(&cache->mutex);
        entry = cache->EntryOf(picture->key);
    }
    QMutexLocker own(entry ? &entry->mutex : nullptr);
    if (focal35mm > 0.0f) {
        // A picture without EXIF starts from default values. One that has them keeps everything
        // except the two fields set below.
        ImageExifDatas exif = picture->hasExif ? picture->exif : ImageExifDatas();
        exif.sensorScale = 1.0;
        exif.focal35mm = focal35mm;
        picture->SetExifDatas(exif);
    }
    if (lensModel != -1)
        picture->lensModel = lensModel;
}

// Deletes a plug-in instance that is still alive when the element is done.
struct InstanceGuard
{
    // A QPointer turns null when the plug-in object is destroyed elsewhere, for example while it
    // is being released, and deleting null does nothing. The instance is therefore not deleted
    // twice.
    QPointer<QObject> instance;
    ~InstanceGuard() { delete instance.data(); }
};

} // namespace

// Makes one group out of all the given stacks. The pictures are either kept in the stacks as
// listed or pooled and stacked automatically. Listed as {a}, {b}, {c} they are pooled; listed as
// {a, b}, {c} they stay two stacks, because one list already holds more than one picture.
void Cmd::ImportStacks(QList<GroupDef *> &groups)
{
    CmdDef &r = *request;
    bool autoStacking = r.groupDatas.detection_templateMode != 3;
    if (!r.stacks.isEmpty() && !r.stacks.first().isEmpty() &&
        r.stacks.first().first() == CmdDatas::ManualStackingMarker()) {
        // The marker stands where a file path would, so it has to leave the list before the names
        // are counted and read.
        r.stacks.removeFirst();
        autoStacking = false;
    }
    int names = 0;
    // `names` counts listed places, duplicates included. It is the range of the progress bar and,
    // further down, the measure of whether any picture is missing.
    for (const QStringList &stack : r.stacks) {
        names += stack.size();
        if (stack.size() > 1)
            autoStacking = false;
    }
    emit ProgressOpen(QStringLiteral("1x"), tr("Finding pictures"));
    emit ProgressNextStage(0, names, tr("Finding pictures"));

    // The stacks are flattened into one list so that a single ReadPictures call can share the work
    // among its threads. The loop below cuts the result back into stacks by position.
    QStringList paths;
    for (const QStringList &stack : r.stacks)
        paths += stack;
    // Stopped while reading: the pictures read so far still make their group.
    const QVector<ImageDef *> read =
        ReadPictures(paths, [&r](ImageDef *picture) { forceCamera(picture, r.forcedFocal35mm, r.forcedLensModel); });
    QList<ImageDef *> all;
    QList<StackDef *> stacks;
    int at = 0;
    for (const QStringList &stack : r.stacks) {
        QList<QPointer<ImageDef>> members;
        for (int k = 0; k < stack.size(); ++k) {
            // ReadPictures returns one place for each path, null included, so `at` must advance
            // for missing pictures too or every later stack would take its neighbour's pictures.
            ImageDef *picture = read.at(at++);
            if (!picture)
                continue;
            members.append(picture);
            all.append(picture);
        }
        // A stack none of whose pictures could be read is not created. With {a, b}, {c} and b
        // unreadable, the stacks are {a} and {c}.
        if (!autoStacking && !members.isEmpty())
            stacks.append(new StackDef(members));
    }
    // With 10 names listed and 4 pictures read at the stop, the notice says 4 found and 6 not
    // added.
    if (abort)
        notices << tr("Finding pictures was stopped: the %1 pictures found are in their group; %2 pictures were not "
                      "added.")
                       .arg(all.size())
                       .arg(names - all.size());
    // Only an aborted run that found nothing ends without a group.
    if (abort && all.isEmpty())
        return;
    if (autoStacking) {
        // One snapshot supplies all the stacking parameters, so a change of settings during the
        // call cannot mix old and new values.
        const KernelParameters k = KernelParametersSnapshot();
        for (StackDef *stack : StackDef::CreateStacks(all, k.bracketTimelaps, k.stackCreationMode, k.stackForcedDepth))
            stacks.append(stack);
    }
    GroupDef *group = CreateGroup();
    group->autorizedLinks = r.links;
    group->stacks = stacks;
    // The group as it was detected, unless pictures went missing since.
    if (r.detectionState >= 0 && all.size() == names)
        group->detectionState.store(r.detectionState);
    Announce(group, groups);
}

// Each project stands alone: one that fails is reported through setError and the loop goes on to
// the next. Definitions announced before an abort stay in `panos`.
void Cmd::LoadProjects(QList<PanoDef *> &panos)
{
    const CmdDef &r = *request;
    emit ProgressOpen(QStringLiteral("1x"), tr("Loading panorama project"));
    emit ProgressNextStage(0, r.projectFiles.size(), tr("Loading panorama project"));
    for (const QString &path : r.projectFiles) {
        if (abort)
            return;
        QStringList stored, located;
        const int state = ReadProjectImages(path, stored, located);
        if (state == 0) {
            setError(QStringLiteral("Failed loading images. Please check %1").arg(path));
        } else {
            FactoryFromAppFile source(path, located, state == 2, FactoryFromAppFile::ImportAutomation);
            PanoDefFactory factory;
            PanoDef *def = nullptr;
            bool made = false;
            QString reason;
            // The factory can fail in two ways, by its return value with a message kept inside it,
            // or by throwing a QString. Both end up in `reason`, so that one report below serves
            // them.
            try {
                made = factory.CreatePanoDef(&source, def) && def;
                if (!made)
                    reason = factory.lastErrorMessage();
            } catch (const QString &text) {
                reason = text;
            }
            if (made) {
                // A QObject can only be moved away by the thread it lives in, hence the thread
                // test. The move comes before the signal, so that receivers get a definition that
                // already belongs to the application's thread.
                if (QCoreApplication *app = QCoreApplication::instance())
                    if (def->thread() == QThread::currentThread())
                        def->moveToThread(app->thread());
                emit NewPanoDef(def);
                panos.append(def);
            } else {
                // The factory may have set `def` before it failed. Nobody has been told of it, so
                // it is deleted here.
                delete def;
                QString text = tr("Failed loading project %1").arg(path);
                if (!reason.trimmed().isEmpty())
                    text += QLatin1Char('\n') + reason.trimmed();
                setError(text);
            }
        }
        emit ProgressStep();
    }
}

// Makes one group for each script, with every image in a stack of its own. An unreadable script is
// reported and skipped, while a script naming a file that is no picture ends the whole step.
void Cmd::LoadPanotoolsProjects(QList<GroupDef *> &groups)
{
    const CmdDef &r = *request;
    emit ProgressOpen(QStringLiteral("1x"), tr("Loading panotools project"));
    emit ProgressNextStage(0, r.panotoolsFiles.size(), tr("Loading panotools project"));
    PanoToolsReader reader;
    for (const QString &path : r.panotoolsFiles) {
        if (abort)
            return;
        if (!reader.Read(path)) {
            // The reader opens no dialog here: this may be a worker thread.
            const QString reason = reader.lastError();
            setError(reason.isEmpty() ? QStringLiteral("Can't open file: %1").arg(path)
                                      : QStringLiteral("%1: %2").arg(path, reason));
            emit ProgressStep();
            continue;
        }
        QStringList paths;
        for (const PanoToolsImage &image : reader.images)
            paths.append(image.path);
        QList<ImageDef *> pictures;
        if (!findPictures(paths, pictures))
            return; // the scripts after it are not loaded either
        GroupDef *group = CreateGroup();
        group->groupKind = GroupDatas::KindPanotoolsScript;
        for (ImageDef *picture : pictures)
            group->stacks.append(new StackDef(picture));
        // The script's path and the request's option travel with the group, so whoever receives it
        // can go back to the script.
        group->scriptFile = path;
        group->scriptMode = r.panotoolsOption;
        Announce(group, groups);
        emit ProgressStep();
    }
}

// Runs the plug-ins one after another and gathers their results into a single group, announced
// after the last one. Three items that each write one picture give one group of three one-picture
// stacks.
void Cmd::ApplyPlugins(QList<GroupDef *> &groups)
{
    const CmdDef &r = *request;
    emit ProgressOpen(QStringLiteral("1x"), tr("Applying plugins"));
    emit ProgressNextStage(0, r.plugins.size(), tr("Applying plugins"));
    QList<ImageDef *> outputs;
    for (const CmdPluginItem &item : r.plugins) {
        QList<ImageDef *> inputs;
        if (!findPictures(item.files, inputs))
            continue;
        // Without a host, or when no plug-in is found, the guard holds null. Both casts below then
        // give null and the item adds nothing.
        ZIApplication *host = KernelHost::application();
        InstanceGuard guard{host ? host->FindPlugin(item.name) : QPointer<QObject>()};
        QString output;
        if (auto *one = qobject_cast<ZIPluginOne2One *>(guard.instance.data())) {
            if (!inputs.isEmpty()) {
                // Copies of a QDomElement share the same nodes, so the plug-in gets a deep clone
                // and cannot change the settings held by the request. The context returned here
                // must reach both Run and Release.
                const int64_t context = one->Prepare(item.settings.cloneNode(true).toElement());
                // A one-to-one plug-in works on the first file only; further files of the item are
                // not passed to it.
                one->Run(inputs.first()->GetPath(), context, output);
                one->Release(context);
            }
        } else if (auto *many = qobject_cast<ZIPluginN2One *>(guard.instance.data())) {
            QStringList paths;
            for (ImageDef *picture : inputs)
                paths.append(picture->GetPath());
            const int64_t context = many->Prepare(item.settings.cloneNode(true).toElement());
            many->Run(paths, context, output);
            many->Release(context);
        }
        // An empty output path, or one that does not open as a picture, adds nothing to the group.
        if (!output.isEmpty())
            if (ImageDef *made = findPicture(output))
                outputs.append(made);
        emit ProgressStep();
    }
    GroupDef *group = CreateGroup();
    for (ImageDef *picture : outputs)
        group->stacks.append(new StackDef(picture));
    Announce(group, groups);
}
