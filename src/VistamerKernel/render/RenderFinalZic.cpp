/*
 * Drives a final render from start to end: an optional first pass that only yields seam masks, the
 * main pass, the wait for the writer thread, and the closing of the layered file. Both passes work
 * on the member pano, a copy that can be altered without touching the caller's definition. Render
 * returns 0 on success, 1 when aborted and 2 when a failure was reported, besides what RenderFinal
 * itself returns. Pause and abort requests arrive through a mutex and two atomic flags, and
 * patches and masks are owned here until finishPass or clearFirstPassMasks frees them.
 */
#include "VistamerKernel/render/RenderFinalZic.h"

#include "ZImage/blend/PatchLayerOverlay.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZSystemInfo.h"

#include <QMutexLocker>

#include <exception>

// The names double as profiler keys, so they must match the strings passed to BeginTiming,
// EndTiming and the report. A section missing here would not be reset and would carry its time
// into the next render.
const char *const RenderFinalZic::kTimingSections[10] = {
    "RENDERALL", "RenderFinalInit", "ReadImage",  "RenderPieces", "CreatePreview",
    "RenderCut", "RenderBlend",     "RenderSave", "BlocWrite",    "BlocRead"};

const char *const RenderFinalZic::kPlaceholderPage = "__PLACEHOLDER_FOR_THE_LATEST_LAYER__";

RenderFinalZic::RenderFinalZic(bool profile) : profiling(profile)
{
    // The writer watches this flag through a pointer to a member, so it must not run longer than
    // this object. The destructor waits for it for that reason.
    writer.abort = &writesAborted;
    if (profiling)
        for (const char *section : kTimingSections)
            Profiler::reset(QLatin1String(section));
}

RenderFinalZic::~RenderFinalZic()
{
    clearFirstPassMasks();
    writer.WaitForWriter();
    writer.DropQueued();
    // A render destroyed while paused gives its pause back.
    QMutexLocker lock(&stateMutex);
    if (paused) {
        pauseMutex.unlock();
        paused = false;
    }
}

// ---- Pause and abort --------------------------------------------------------

void RenderFinalZic::Abort()
{
    QMutexLocker lock(&stateMutex);
    // Stops the render but leaves writesAborted alone, so saves already handed to the writer are
    // completed and a layered file is still closed normally.
    abortFlag.store(true);
}

void RenderFinalZic::AbortAll()
{
    QMutexLocker lock(&stateMutex);
    // Set before abortFlag, so that a thread which sees the abort made here also sees that the
    // writes are to be dropped.
    writesAborted.store(true);
    abortFlag.store(true);
}

void RenderFinalZic::Pause(bool enable)
{
    // Held while pauseMutex is taken. CanContinue takes only pauseMutex and lets go at once, so
    // the two cannot deadlock. A mutex must be released by the thread that locked it, so pausing
    // and resuming belong on the same thread.
    QMutexLocker lock(&stateMutex);
    // A second Pause(true) or a Pause(false) without a pause changes nothing:
    // the pause mutex is never locked twice by the pausing thread.
    if (enable && !paused) {
        pauseMutex.lock();
        paused = true;
    } else if (!enable && paused) {
        pauseMutex.unlock();
        paused = false;
    }
}

bool RenderFinalZic::CanContinue()
{
    // Pause holds this mutex for as long as the pause lasts, so locking it blocks the render here.
    // The abort flag is read afterwards, which means an abort made during a pause is noticed once
    // the pause ends.
    pauseMutex.lock();
    pauseMutex.unlock();
    return !abortFlag.load();
}

void RenderFinalZic::BeginTiming(const QString &name)
{
    if (profiling)
        Profiler::begin(name);
}

void RenderFinalZic::EndTiming(const QString &name)
{
    if (profiling)
        Profiler::end(name);
}

// ---- Driver -------------------------------------------------------------------

QString RenderFinalZic::StageWeights(const PanoDef &def, bool twoPass)
{
    // Builds one weight per progress stage, separated by spaces. With cut mode 1, two passes, the
    // panorama as the only output and no ghost handling, the result is "100 100 100 50 100 20 ".
    // Layers that are switched off or hold no images add no stage.
    QString weights = QStringLiteral("100 ");
    if (def.render_cut_mode != 0)
        weights += QStringLiteral("100 ");
    if (def.render_bracketed_ghost)
        weights += QStringLiteral("100 ");
    if (twoPass && def.render_cut_mode == 1)
        weights += QStringLiteral("100 50 ");
    if (def.render_outputPanorama)
        weights += QStringLiteral("100 20 ");
    if (def.render_outputLayers != 0)
        for (const BlendedLayerDef &layer : def.layers)
            if (layer.output != 0 && !layer.images.isEmpty())
                weights += QStringLiteral("100 20 ");
    return weights;
}

// Uses the same definition for both passes, so cut mode 1 runs its first pass on it too.
int RenderFinalZic::Render(PanoDef *def, ZImageCached *target) { return Render(def, def, target); }

int RenderFinalZic::Render(PanoDef *def, PanoDef *second, ZImageCached *target)
{
    log(QStringLiteral("RenderFinalZic start\n"), QVariant());
    int result = 0;
    // Both flags are cleared at the start, so an abort requested before this call has no effect on
    // it.
    abortFlag.store(false);
    writesAborted.store(false);

    def->GetRenderFileType();
    def->render_filename = def->GetRenderFilename(false);
    emit ProgressOpen(StageWeights(*def, second != nullptr), def->render_filename);
    const QString failed = tr("The render of %1 failed").arg(def->render_filename);

    // The first pass also honours the target: it writes nothing either way.
    targetImage = target;
    try {
        // Cut mode 1 without a second definition keeps the masks of an earlier call, and the main
        // pass reuses them. Any other mode drops them, so stale seams cannot reach this render.
        if (def->render_cut_mode == 1) {
            if (second)
                result = runFirstPass(second);
        } else {
            clearFirstPassMasks();
        }
        if (result == 0 && abortFlag.load())
            result = 1;
        if (result == 0) {
            // Copied afresh because the first pass has overwritten pano with its reduced settings.
            pano.CopyFrom(*def);
            pano.panoWidth = def->nCols;
            pano.panoHeight = def->nRows;
            // Seams already found in the first pass take the place of cutting in this one, so it
            // is switched off in the copy. If no masks were kept, cut mode 1 stays on and this
            // pass does the cutting.
            if (pano.render_cut_mode == 1 && !firstPassMasks.isEmpty()) {
                pano.render_cut_mode = 0;
                pano.render_bracketed_ghost = false;
            }
            // With a target image the result goes there, so every file output is switched off. The
            // checks for a render that wrote nothing skip this case as well.
            if (target) {
                pano.render_outputPanorama = false;
                pano.render_outputLayers = 0;
                pano.render_outputPictures = false;
                pano.render_embedAll = false;
            }
            // Reset after the first pass, so that the checks below count only what the main pass
            // did.
            outputsWritten = 0;
            picturesTakingPart = 0;
            patchesKept = 0;
            result = RenderFinal();
            if (writer.IsWriting())
                writer.WaitForWriter();
            // A render that wrote nothing did not do its job, whatever the
            // reason; pictures that take part and yet give no pixel lie
            // outside what the projection shows within the crop.
            if (result == 0 && !target && outputsWritten == 0 && picturesTakingPart > 0 && patchesKept == 0)
                throw ZException(tr("The render wrote no file: no picture lies in the part of the projection that "
                                    "the crop keeps (check the projection, its parameters and the crop).\n"),
                                 ZLOC("RenderFinalZic", 124));
            if (result == 0 && !target && outputsWritten == 0)
                throw ZException(tr("The render wrote no file: no output of the panorama holds a picture (check "
                                    "its layers and its outputs).\n"),
                                 ZLOC("RenderFinalZic", 122));
        }
    } catch (const ZException &e) {
        result = failedUnlessAborted(e.message(), e.location(), userFailureText(failed, std::current_exception()));
    } catch (const std::exception &e) {
        result = failedUnlessAborted(QString::fromLocal8Bit(e.what()), QStringLiteral("RenderFinalZic::Render"),
                                     userFailureText(failed, std::current_exception()));
    } catch (...) {
        result = failedUnlessAborted(QStringLiteral("Unknown exception"), QStringLiteral("RenderFinalZic::Render"),
                                     userFailureText(failed, std::current_exception()));
    }

    // A save that failed on the writer thread fails the render: its file is
    // missing. Taken in every case, so that it never reaches the next render.
    writer.WaitForWriter();
    ZException failure;
    // TakeFailure stands first so that it runs even when result is already 2. The other way round,
    // the short circuit would leave the failure with the writer. A failure already reported keeps
    // its own message.
    if (writer.TakeFailure(failure) && result != 2)
        result = failedUnlessAborted(failure.message(), failure.location(),
                                     userFailureText(failed, std::make_exception_ptr(failure)));
    try {
        // AbortAll once every page was there still drops the layered file.
        if (!finishPass() && result == 0)
            result = 1;
    } catch (const ZException &e) {
        // The layered file could not be completed.
        if (result == 0)
            result = reportFailure(e.message(), e.location(), userFailureText(failed, std::current_exception()));
    }

    EndTiming(QStringLiteral("RENDERALL"));
    if (profiling)
        writeTimingReport(def);
    emit ProgressClose();
    return result;
}

// Renders a reduced copy with outputs and blending options switched off, since only the seam masks
// are wanted. The return value is that of RenderFinal, and anything but 0 makes Render skip the
// main pass.
int RenderFinalZic::runFirstPass(PanoDef *second)
{
    clearFirstPassMasks();
    pano.CopyFrom(*second);
    PrepareReducedPass();
    pano.render_interpolation = 0;
    pano.render_alpha_diamond = false;
    pano.render_exposure_weights = false;
    pano.render_outputPanorama = false;
    pano.render_outputLayers = 0;
    pano.render_outputPictures = false;
    pano.render_embedAll = false;
    pano.render_blendAlgo = -1;
    const int result = RenderFinal();
    // An aborted or failed pass may hold only part of the seams, so its masks are not kept.
    if (result == 0 && !abortFlag.load())
        keepFirstPassMasks();
    // Must follow keepFirstPassMasks, because it releases the patches that hold the masks.
    finishPass();
    return result;
}

void RenderFinalZic::keepFirstPassMasks()
{
    // One list per picture, because a picture can be split into several patches.
    firstPassMasks.resize(pano.images.size());
    for (RenderPatch *p : qAsConst(patches)) {
        ZImageCached *mask = p->mask;
        // Ownership moves to firstPassMasks. Clearing the pointer keeps the later Release of the
        // patch from touching the mask.
        p->mask = nullptr;
        if (!mask)
            continue;
        if (p->picture < 0 || p->picture >= firstPassMasks.size()) {
            // The patch has already given up the mask, so it would leak if it were not deleted
            // here.
            delete mask;
            continue;
        }
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The area is stored in normalised panorama coordinates, because the main pass may have
        // another pixel size. A patch at (100, 50) of 200 by 80 pixels is converted from its
        // corners (100, 50) and (300, 130). Without an image both corners coincide and the
        // rectangle is empty.
        pano.PanoXYToXYn(p->x, p->y, x0, y0);
        const int w = p->image ? p->image->width() : 0;
        const int h = p->image ? p->image->height() : 0;
        pano.PanoXYToXYn(double(p->x) + w, double(p->y) + h, x1, y1);
        firstPassMasks[p->picture].append(StoredSeamMask{mask, QRectF(x0, y0, x1 - x0, y1 - y0)});
    }
}

void RenderFinalZic::releasePatches()
{
    for (RenderPatch *p : qAsConst(patches)) {
        p->Release();
        delete p;
    }
    patches.clear();
    for (RenderPatch *p : qAsConst(patchLayerPatches)) {
        p->Release();
        delete p;
    }
    patchLayerPatches.clear();
    // These lists are emptied without deleting their entries. Only patches and patchLayerPatches
    // free what they point to.
    for (QVector<RenderPatch *> &list : layerPatches)
        list.clear();
    layerPatches.clear();
}

// Ends either pass by waiting for the writer, freeing the patches and completing the layered file
// if there is one. Returns false only when that file was discarded after AbortAll, and lets an
// error from Close through to the caller.
bool RenderFinalZic::finishPass()
{
    // Nothing may reach the layered file after it is closed: the writer is
    // waited for and jobs it was never started for are dropped first.
    writer.WaitForWriter();
    writer.DropQueued();
    releasePatches();
    if (layeredFile) {
        ZImageVirtualLayer *file = layeredFile;
        // Cleared before the file is closed, so that a throw from Close leaves no pointer to a
        // deleted object behind.
        layeredFile = nullptr;
        try {
            // A render whose writes were aborted leaves a file that lacks
            // pages: it does not replace an earlier output.
            if (writesAborted.load()) {
                file->Discard();
                delete file;
                return false;
            }
            file->Close();
        } catch (...) {
            delete file;
            throw;
        }
        delete file;
    }
    return true;
}

// Always returns 2, so callers can assign the result directly. The technical text and the one
// meant for the user are passed on separately.
int RenderFinalZic::reportFailure(const QString &message, const QString &location, const QString &shown)
{
    if (writer.IsWriting())
        writer.WaitForWriter();
    emit ProgressClose();
    emit CanBePausedAborted(false);
    setError(QStringLiteral("What : %1\nEmit   : %2\nCatched :%3")
                 .arg(message, location, QStringLiteral("RenderFinalZic::RenderDoubleWrap")),
             shown);
    return 2;
}

// Looks at writesAborted and not at abortFlag: after a plain Abort an exception is still reported
// as a failure, while after AbortAll it counts as an abort and gives 1.
int RenderFinalZic::failedUnlessAborted(const QString &message, const QString &location, const QString &shown)
{
    // A save that AbortAll stopped at its next line is no failure.
    if (writesAborted.load()) {
        if (writer.IsWriting())
            writer.WaitForWriter();
        return 1;
    }
    return reportFailure(message, location, shown);
}

void RenderFinalZic::clearFirstPassMasks()
{
    // The stored masks are owned by these lists, so they are deleted before the lists go.
    for (QVector<StoredSeamMask> &list : firstPassMasks)
        for (StoredSeamMask &stored : list)
            delete stored.mask;
    firstPassMasks.clear();
}

void RenderFinalZic::writeTimingReport(PanoDef *def)
{
    const auto duration = [](const char *section) {
        return Profiler::durationText(Profiler::totalTicks(QLatin1String(section), -1));
    };
    log(QStringLiteral("  TOTAL             : %1\n").arg(duration("RENDERALL")), QVariant());
    log(QStringLiteral("  RenderFinalInit   : %1\n").arg(duration("RenderFinalInit")), QVariant());
    log(QStringLiteral("  ReadImage         : %1\n").arg(duration("ReadImage")), QVariant());
    log(QStringLiteral("  RenderPieces      : %1\n").arg(duration("RenderPieces")), QVariant());
    log(QStringLiteral("  CreatePreview     : %1\n").arg(duration("CreatePreview")), QVariant());
    log(QStringLiteral("  Ghost\t\t\t   : %1\n").arg(duration("RenderCut")), QVariant());
    log(QStringLiteral("  Blending          : %1\n").arg(duration("RenderBlend")), QVariant());
    log(QStringLiteral("  Save              : %1\n").arg(duration("RenderSave")), QVariant());
    // Each counter is read once, so that the log and the definition get the same figure. They are
    // totals over all cached images, not just those of this render.
    const int64_t written = ZImageCached::BlocWrite.load();
    const int64_t read = ZImageCached::BlocRead.load();
    log(QStringLiteral("  BlocWrite         : %1\n").arg(ZSystemInfo::sizeText(uint64_t(written))), QVariant());
    log(QStringLiteral("  BlocRead          : %1\n").arg(ZSystemInfo::sizeText(uint64_t(read))), QVariant());

    // Stored in the caller's definition and not in pano, which is only the working copy.
    def->benchRenderTotal = Profiler::totalTicks(QStringLiteral("RENDERALL"), -1);
    def->benchInitialization = Profiler::totalTicks(QStringLiteral("RenderFinalInit"), -1);
    def->benchWarping = Profiler::totalTicks(QStringLiteral("RenderPieces"), -1);
    def->benchCutting = Profiler::totalTicks(QStringLiteral("RenderCut"), -1);
    def->benchRenderBlending = Profiler::totalTicks(QStringLiteral("RenderBlend"), -1);
    def->benchSaving = Profiler::totalTicks(QStringLiteral("RenderSave"), -1);
    def->benchTempRead = read;
    def->benchTempWrite = written;

    // Reset only after every figure has been read, so that the next render starts from zero.
    for (const char *section : kTimingSections)
        Profiler::reset(QLatin1String(section));
    ZImageCached::BlocWrite.store(0);
    ZImageCached::BlocRead.store(0);
}

void RenderFinalZic::RenderFinalPatches(ZImageCached *output)
{
    // Needs the patches still in place, so it has to run before finishPass releases them. The
    // abort flag is passed by address, so an abort made during the drawing can be seen.
    PatchLayerOverlay::RenderFinalPatches(patchLayerPatches, output, &abortFlag);
}
