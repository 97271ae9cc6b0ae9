#include "VistamerKernel/controller/Pano.h"

#include "VistamerKernel/kernel/ProgressForward.h"
#include "VistamerKernel/controller/ProjectImport.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/ProjectTagText.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZException.h"
#include "ZTools/QtContainerCopy.h"
#include "ZTools/ZLocation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <exception>
#include <memory>
#include <type_traits>

// Results and layer lists are copied whole.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

int historyLevels() { return KernelParametersSnapshot().preview_historyLevelLimit; }
int historyMegabytes() { return KernelParametersSnapshot().preview_historyMemoryLimit; }

// Levels mode and clip fractions of automatic levels from the panorama defaults.
void setLevelDefaults(PreviewRenderFlags &f)
{
    PanoDatas defaults;
    if (defaultPanoDatas)
        defaults = *defaultPanoDatas;
    f.levelsType = defaults.ColorAutoMode;
    f.clipW = float(defaults.ColorClipW);
    f.clipB = float(defaults.ColorClipB);
}

// Runs `step`; a ZException (message, location) or a standard exception
// (its text) becomes, for the log, `head` followed by those texts, each after
// a newline, and for the user `head` with the failure's own words. Other
// exceptions pass.
template <typename Step> bool guarded(Step &&step, const QString &head, QString &error, QString &shown)
{
    try {
        step();
        return true;
    } catch (const ZException &e) {
        error = head + QStringLiteral("\n%1\n%2").arg(e.message(), e.location());
        shown = userFailureText(head, std::current_exception());
    } catch (const std::exception &e) {
        error = head + QStringLiteral("\n%1").arg(QString::fromLocal8Bit(e.what()));
        shown = userFailureText(head, std::current_exception());
    }
    return false;
}

// The preview changes the cameras of the working copy in place on its own
// thread while the editor changes the definition's: each copy between the two
// takes its own camera array under the lock, so the two threads never write
// into an array that the other still shares.
void ownCameras(PanoDef &copy)
{
    copy.cameras.detach();
}

// The project path a grid of pictures gives the panorama it builds.
const QLatin1String kGeneratedPath("Generated");
// sniffProjectFormat's answer for the old tag-text form.
constexpr int kTagTextForm = 1;

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo x(a), y(b);
    const QString cx = x.canonicalFilePath(), cy = y.canonicalFilePath();
    return !cx.isEmpty() && !cy.isEmpty() ? cx == cy : x.absoluteFilePath() == y.absoluteFilePath();
}

} // namespace

Pano::Pano(PanoDef *def, int index) : QThread(nullptr), history(historyLevels(), historyMegabytes())
{
    layers.resize(def->images.size());
    definition = def;
    workingCopy = def->Clone();
    panoIndex = index;
    renderer = new CRenderPreview(workingCopy);
    optimizer = new OptimizePanorama(workingCopy);
    auto forward = [this](auto *source) {
        forwardProgress(source, this);
        source->forwardError(this);
        connect(&source->connector, &ZMessageConnector::logMessage, this, qOverload<QString, QVariant>(&Pano::_Log));
    };
    forward(renderer);
    forward(optimizer);

    PanoLocker lock(this);
    // A panorama just detected, or generated from a grid of pictures, is
    // optimised by its first run as its options say. A project read from its
    // file is shown as it was saved: optimising it again would move its
    // pictures and change its RMS while it counts as unchanged.
    const bool generated = definition->projectFile == kGeneratedPath;
    if (definition->projectFile.isEmpty() || generated)
        optimizer->SetOptions(definition->optimOptions);
    PreviewRenderFlags f = StandardFlags();
    if (definition->projectFile.isEmpty()) {
        pendingHistoryName = tr("Detected");
        f.AutoTheta = !definition->optimOptions.cam_positionProvided;
        f.AutoLevel = f.AutoTheta || definition->geo_pitch90 != 0 || definition->geo_fitHorizontalPlan != 0;
        f.ColorEq = (definition->autoFlags & PanoDatas::AutoColor) != 0;
        f.LevelsAuto = (definition->autoFlags & PanoDatas::AutoLevel) != 0;
    } else {
        pendingHistoryName = generated ? tr("Generated") : tr("Loaded");
        definition->needsOptimization = false;
    }
    // The path "Generated" names no file: a generated panorama is in none
    // yet, and is saved under a name the user gives.
    if (generated) {
        definition->projectFile.clear();
        definition->dirty = true;
    }
    setLevelDefaults(f);
    renderer->SetFlags(f);
}

Pano::~Pano()
{
    // A calculation that is aborted only starts over: the loop is asked to
    // end first (by the owner, who waits for it, or here), then joined.
    EndCalculation();
    wait();
    handOver.takeOver();
    delete renderer;
    delete optimizer;
    delete definition;
    delete workingCopy;
}

void Pano::Lock(PanoDef **def, QVector<LayerDef> **layerList)
{
    definition->mutex.lock();
    if (lockDepth++ == 0)
        lockOwner.store(QThread::currentThreadId());
    if (def)
        *def = definition;
    if (layerList)
        *layerList = &layers;
}

void Pano::Unlock()
{
    int requests = 0;
    if (--lockDepth == 0) {
        lockOwner.store(nullptr);
        requests = deferredRequests;
        deferredRequests = 0;
    }
    definition->mutex.unlock();
    for (; requests > 0; --requests)
        emit NeedRenderingPreview(this);
}

void Pano::requestPreview()
{
    if (lockOwner.load() == QThread::currentThreadId()) {
        ++deferredRequests;
        return;
    }
    emit NeedRenderingPreview(this);
}

PanoLocker::PanoLocker(Pano *p, PanoDef **def, QVector<LayerDef> **layerList) : pano(p) { pano->Lock(def, layerList); }

PanoLocker::~PanoLocker() { pano->Unlock(); }

PreviewRenderFlags Pano::StandardFlags()
{
    PreviewRenderFlags f;
    f.RenderPieces = true;
    f.Blend = true;
    return f;
}

void Pano::StandardRequest(PreviewRenderFlags flags)
{
    flags.RenderPieces = true;
    flags.Blend = true;
    Request(flags);
}

void Pano::Request(const PreviewRenderFlags &flags)
{
    restartRequested = true;
    renderer->SetFlags(flags);
    requestPreview();
}

void Pano::BeginEdit(const QString &name)
{
    PanoLocker lock(this);
    pendingHistoryName = name;
    restartRequested = true;
}

void Pano::Validate(const QString &name)
{
    PanoLocker lock(this);
    pendingHistoryName = name;
    definition->dirty = true;
    PushHistory(true);
}

void Pano::StartCalculation()
{
    if (!isRunning()) {
        stopRequested = false; // an ended calculation may be asked for again
        start(QThread::LowPriority);
        return;
    }
    restartRequested = true;
    if (!keepsInteractivePass())
        renderer->Abort();
}

void Pano::Abort()
{
    restartRequested = true;
    if (keepsInteractivePass())
        return; // a drag: the running pass ends and shows, the loop copies again
    optimizer->Abort();
    renderer->Abort();
}

bool Pano::keepsInteractivePass() const
{
    return !stopRequested && interactivePass && renderer->PendingFlags().RTP;
}

void Pano::showInteractivePass()
{
    {
        PanoLocker lock(this);
        gpuPreview = renderer->gpuPreview;
        layers = renderer->layers;
        previewImage = renderer->previewImage;
        previewBitmap.Copy(renderer->floatPreview);
    }
    emit Updated();
}

void Pano::EndCalculation()
{
    stopRequested = true;
    Abort();
}

void Pano::PreRun() { emit PreviewRenderStart(); }

void Pano::PostRun() { emit PreviewRenderDone(); }

void Pano::_Log(QString text, QVariant) { log(text, QVariant(panoIndex + 1000)); }

void Pano::_Log(QString text) { _Log(text, QVariant()); }

void Pano::run()
{
    QMutexLocker guard(&runGuard);
    runPass();
    // What the pass wrote is handed to whoever waits for this thread.
    handOver.publish();
}

void Pano::runPass()
{
    try {
        const QString rule(102, QLatin1Char('='));
        QString name;
        {
            PanoLocker lock(this);
            name = pendingHistoryName;
        }
        _Log(rule + QLatin1String("\n"));
        _Log(QStringLiteral("======== %1 \n").arg(name));
        _Log(rule + QLatin1String("\n"));
        emit PreviewRenderStart();
        if (calculate())
            emit Updated();
    } catch (const std::exception &) {
        setCaughtError(ZLOC("Pano", 1));
    } catch (...) {
        // A ZException names its own location.
        setCaughtError(ZLOC("Pano", 2));
    }
    interactivePass = false;
    emit PreviewRenderDone();
}

bool Pano::calculate()
{
    for (;;) {
        if (stopRequested)
            return false;
        OptimizePanorama::RunAndValidateOptimizerFct validate = nullptr;
        {
            PanoLocker lock(this);
            restartRequested = false;
            workingCopy->CopyFrom(*definition);
            ownCameras(*workingCopy);
            // Interactive requests are made under this lock, after their change.
            interactivePass = renderer->PendingFlags().RTP;
            if (constraintsStale.exchange(false))
                renderer->colorConstraints.clear(); // their picture indexes no longer hold
            validate = optimizer->validator;
        }
        QString error, shown;
        if (!guarded([&] { validate(optimizer); }, tr("Optimizer error"), error, shown)) {
            // The pending options stay: the requested optimisation runs
            // again with the next completed pass.
            setError(error, shown);
            return false;
        }
        if (stopRequested)
            return false;
        if (optimizer->abortRequested)
            continue;
        if (!guarded([this] { renderer->RenderOnThread(); }, tr("Preview error"), error, shown)) {
            setError(error, shown);
            return false;
        }
        if (stopRequested)
            return false;
        if (renderer->aborted)
            continue;
        if (restartRequested) {
            // Moves came during an interactive pass: show it, then render
            // the newest state; a pointer faster than a pass still redraws.
            if (keepsInteractivePass())
                showInteractivePass();
            continue;
        }
        // The advisor report of what is about to be copied back, made before
        // the lock is taken: it walks every picture pair.
        QString general, quality;
        workingCopy->GetQualityReport(general, quality);

        // Released before a kept pass is shown: showing takes the lock itself.
        auto lock = std::make_unique<PanoLocker>(this);
        if (restartRequested) {
            lock.reset();
            if (keepsInteractivePass())
                showInteractivePass();
            continue; // a change arrived after the render: copy it in first
        }
        optimizer->ResetOptions();
        // A save during the pass named the file: the copy, made before it,
        // still holds the earlier name.
        const QString file = definition->projectFile;
        definition->CopyFrom(*workingCopy);
        definition->projectFile = file;
        ownCameras(*definition);
        generalText = general;
        qualityText = quality;
        timingText = optimizer->timingReport + QLatin1String("\n") + renderer->timingText;
        gpuPreview = renderer->gpuPreview;
        layers = renderer->layers;
        previewImage = renderer->previewImage;
        previewBitmap.Copy(renderer->floatPreview);
        PushHistory(false);
        return true;
    }
}

void Pano::PushHistory(bool emitUpdated)
{
    PanoLocker lock(this);
    if (pendingHistoryName.isEmpty())
        return;
    QString error, shown;
    const bool done = guarded(
        [this] {
            std::unique_ptr<PanoDef> snapshot(definition->Clone());
            const int64_t size = snapshot->MemorySize();
            if (pendingHistoryName == tr("Loaded"))
                savedState = snapshot.get();
            else
                definition->dirty = true;
            history.Add(pendingHistoryName, snapshot.release(), size);
            if (history.SnapshotCount() == 0)
                history.TakeSnapshot();
            pendingHistoryName.clear();
        },
        tr("History error"), error, shown);
    if (!done) {
        setError(error, shown);
        return;
    }
    if (emitUpdated)
        emit Updated();
}

QVector<QString> Pano::GetHistoryList()
{
    PanoLocker lock(this);
    return history.GetList();
}

void Pano::HistoryUndo(int index)
{
    {
        PanoLocker lock(this);
        pendingHistoryName.clear();
        PanoDef *snapshot = history.Goto(index);
        if (!snapshot)
            return;
        // The project file is no part of the history: the state restored
        // keeps the file last saved or opened, and counts as saved only when
        // it is the state that file holds.
        const QString file = definition->projectFile;
        definition->CopyFrom(*snapshot);
        definition->projectFile = file;
        definition->dirty = snapshot != savedState.data();
        restartRequested = true;
    }
    StandardRequest();
}

bool Pano::HistoryCanUndo()
{
    PanoLocker lock(this);
    return history.current > 0;
}

void Pano::HistoryUndo()
{
    int index = 0;
    {
        PanoLocker lock(this);
        index = history.current - 1;
    }
    HistoryUndo(index);
}

bool Pano::HistoryCanRedo()
{
    PanoLocker lock(this);
    return history.current < history.Count() - 1;
}

void Pano::HistoryRedo()
{
    int index = 0;
    {
        PanoLocker lock(this);
        index = history.current + 1;
    }
    HistoryUndo(index);
}

void Pano::SetEditorOpen(bool state)
{
    PanoLocker lock(this);
    renderer->editorOpen = state;
    if (isRunning())
        return;
    if (state) {
        StandardRequest();
    } else {
        renderer->FreeBuffers();
        history.Flatten();
    }
}

bool Pano::IsEditorOpen() { return renderer->editorOpen; }

void Pano::SetDirty(bool dirty)
{
    {
        PanoLocker lock(this);
        definition->dirty = dirty;
        // The definition was changed in place (the render settings, for
        // one): a run in progress works on a copy made before, which must
        // not be copied back over the change. It starts again from it.
        if (dirty && isRunning())
            restartRequested = true;
    }
    if (!isRunning())
        emit Updated();
}

void Pano::SetDirty() { SetDirty(true); }

void Pano::RecordInPlaceChange(const QString &name)
{
    {
        PanoLocker lock(this);
        definition->dirty = true;
        if (pendingHistoryName.isEmpty()) {
            pendingHistoryName = name;
            PushHistory(false);
        } else if (pendingHistoryName == tr("Loaded")) {
            // The first run's record holds the change: not the saved state.
            pendingHistoryName = name;
        }
        // A run in progress works on a copy made before the change: it
        // starts again from the changed definition.
        if (isRunning())
            restartRequested = true;
    }
    if (!isRunning())
        emit Updated();
}

void Pano::RefreshAdvisor()
{
    PanoLocker lock(this);
    definition->GetQualityReport(generalText, qualityText);
}

bool Pano::CanSaveInPlace()
{
    QString path;
    {
        PanoLocker lock(this);
        path = definition->projectFile;
    }
    return inPlaceRefusal(path).isEmpty();
}

Pano::SaveOutcome Pano::SaveInPlaceOrAs(const std::function<QString()> &askName)
{
    if (CanSaveInPlace())
        return Save() ? SaveOutcome::Saved : SaveOutcome::Failed;
    const QString path = askName ? askName() : QString();
    if (path.isEmpty())
        return SaveOutcome::NoName;
    return SaveAs(path, false) ? SaveOutcome::Saved : SaveOutcome::Failed;
}

QString Pano::inPlaceRefusal(const QString &path)
{
    if (QFileInfo(path).fileName().isEmpty() || path == kGeneratedPath)
        return QCoreApplication::translate("PanoDef", "The project has no file name yet: choose one with Save as.");
    // A file the user chose that is gone meanwhile is written anew; one that
    // cannot be read is left to the save to name.
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return QString();
    try {
        if (sniffProjectFormat(file) == kTagTextForm)
            return tr("The project file %1 is in the old format: choose a name with Save as, so that it is not "
                      "replaced by the current format without asking.")
                .arg(path);
    } catch (const ZException &) {
    }
    return QString();
}

bool Pano::Save()
{
    PanoLocker lock(this);
    const QString refusal = inPlaceRefusal(definition->projectFile);
    if (!refusal.isEmpty()) {
        setError(refusal);
        return false;
    }
    return SaveAs(definition->projectFile, false);
}

bool Pano::SaveAs(const QString &path, bool legacyFormat)
{
    PanoLocker lock(this);
    const QString previousPath = definition->projectFile;
    const bool previouslyModified = definition->dirty;
    const bool narrowed = legacyFormat
        && (tagTextDropsProjection(*definition) >= 0 || !tagTextNarrowedValues(*definition).isEmpty());
    QString error;
    if (!definition->SaveProject(path, legacyFormat, &error)) {
        setError(error);
        return false;
    }
    if (legacyFormat) {
        // An export: the panorama keeps its own file. It holds the state
        // only when the export rewrote it and lost nothing.
        const QString written = definition->projectFile;
        definition->projectFile = previousPath;
        const bool ownFile = !previousPath.isEmpty() && sameFile(written, previousPath);
        if (!ownFile || narrowed) {
            definition->dirty = ownFile || previouslyModified;
            if (ownFile)
                savedState = nullptr;
            if (!isRunning())
                emit Updated();
            return true;
        }
    }
    saved(previousPath);
    return true;
}

void Pano::saved(const QString &previousPath)
{
    // The save set the project path to the written file.
    if (definition->projectFile != previousPath)
        emit NameChanged(definition->projectFile);
    if (!isRunning())
        emit Updated();
    // A change not recorded yet went into the file: no recorded state
    // matches it.
    savedState = pendingHistoryName.isEmpty() ? history.GetSnapshot(history.current) : nullptr;
}

bool Pano::exportWith(bool (PanoDef::*writer)(const QString &, QString *) const, const QString &path)
{
    PanoLocker lock(this);
    QString error;
    if ((definition->*writer)(path, &error))
        return true;
    setError(error);
    return false;
}

bool Pano::ExportPanoTools(const QString &path) { return exportWith(&PanoDef::ExportPanoToolsByEnding, path); }

bool Pano::ExportPapywizard(const QString &path) { return exportWith(&PanoDef::ExportPapywizard, path); }

void Pano::editWithRedraw(const QString &name, const std::function<void()> &change)
{
    bool gpu = false;
    {
        PanoLocker lock(this);
        BeginEdit(name);
        change();
        // The GPU preview's views draw from the definition: they redraw now.
        gpu = gpuPreview == 1;
        if (gpu)
            definition->dirty = true;
    }
    if (gpu)
        emit Updated();
    StandardRequest();
}

bool Pano::Reload()
{
    CmdDef request;
    {
        PanoLocker lock(this);
        request.AddProjectFile(definition->GetProjectFullFilename());
    }
    QList<GroupDef *> groups;
    QList<PanoDef *> panoramas;
    ExecuteImport(request, groups, panoramas, this);
    // Everything the import returned is ours, used or not.
    struct Owned
    {
        QList<GroupDef *> &g;
        QList<PanoDef *> &p;
        ~Owned()
        {
            qDeleteAll(g);
            qDeleteAll(p);
        }
    } owned{groups, panoramas};
    if (panoramas.size() != 1)
        return false;
    PanoDef *fresh = panoramas.first();
    {
        PanoLocker lock(this);
        const uint32_t automation = PanoDatas::AutoCrop | PanoDatas::AutoColor | PanoDatas::AutoRender
            | PanoDatas::AutoSave | PanoDatas::AutoLevel | PanoDatas::AutoClose;
        fresh->autoFlags = (fresh->autoFlags & ~automation) | (definition->autoFlags & automation);
        definition->CopyFrom(*fresh);
        const bool gpu = KernelParametersSnapshot().gpuEnabled != 0;
        for (const QSharedPointer<ImageDef> &picture : definition->images) {
            ImageDef::Reload(picture.data());
            if (gpu && ZGLTexMgr::instance())
                ZGLTexMgr::instance()->Reload(picture->path);
        }
        definition->colorConstraintsDirty = true;
        restartRequested = true;
    }
    StandardRequest();
    return true;
}

void Pano::OptimizationSetValidator(OptimizePanorama::RunAndValidateOptimizerFct fct)
{
    PanoLocker lock(this);
    optimizer->validator = fct;
}

VOX_QT_CONTAINER_COPY_END
