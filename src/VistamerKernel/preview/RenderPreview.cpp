/*
 * Runs preview renders on one shared thread while the calling thread waits. RenderOnThread hands
 * the renderer to that thread, whose run calls Render. Render copies the pending flags, then
 * either takes the OpenGL path or goes through position, pieces, colour equalisation and blending,
 * with a second pass after an automatic crop. Abort merely sets an atomic flag, which the steps
 * poll. The state kept between runs (piece lists, rendered pieces, last output size) lets a later
 * run redo just the pictures its flags name.
 */
#include "VistamerKernel/preview/RenderPreview.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/SampleCoverage.h"
#include "VistamerKernel/preview/PreviewBlend.h"
#include "VistamerKernel/preview/RenderBloc.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// Guards the creation of renderThread, so that two renderers constructed at once still share one
// thread.
QMutex renderThreadGuard;
RenderPreviewThread *renderThread = nullptr;

const char *const kRender = "RenderPreview::Render";
const char *const kComputePosition = "RenderPreview::ComputePosition";
const char *const kRenderPieces = "RenderPreview::RenderPieces";
const char *const kColorEqualization = "RenderPreview::ColorEqualization";
const char *const kBlending = "RenderPreview::Blending";

// Times a scope under a profiler name. Because the destructor ends the section, an early return or
// an exception cannot leave it open.
struct Section
{
    explicit Section(const char *n) : name(QLatin1String(n)) { Profiler::begin(name); }
    ~Section() { Profiler::end(name); }
    QString name;
};

QString duration(const char *name) { return Profiler::durationText(Profiler::totalTicks(QLatin1String(name))); }
int64_t ticks(const char *name) { return Profiler::totalTicks(QLatin1String(name)); }

// Every section a preview's timing report reads, emptied after each report
// and before each render: a render that ended in an exception made no report,
// and its times must not reach the next one's.
void resetTimings()
{
    // A section that buildTimingReport reads must also be listed here, or its time would add up
    // over successive renders.
    static const char *const resetSections[] = {kRender,
                                                kComputePosition,
                                                kRenderPieces,
                                                "R2_Lock",
                                                "R2_RenderBloc",
                                                "R2_Pairs",
                                                kColorEqualization,
                                                kBlending,
                                                "B2_ColorTrf",
                                                "B2_Blend",
                                                "B2_Filter",
                                                "B2_Histo",
                                                "B2_Layers",
                                                "RenderPreview::RTPPrepareVertexArray",
                                                "RenderPreview::RTPInit",
                                                "RenderPreview::RTPOutline",
                                                "RenderPreview::RTPTransfer",
                                                "RenderPreview::RTPInside",
                                                "RenderPreview::RTPClean",
                                                "RenderPreview::RTPTriangle",
                                                "RenderPreview::RTPRenderToLayers",
                                                "RenderPreview::RTPRenderFullToZImage",
                                                "RenderPreview::RTPHisto"};
    for (const char *name : resetSections)
        Profiler::reset(QLatin1String(name));
}

} // namespace

// `gl` counts only in the call that creates the thread; later calls get the existing thread
// whatever they pass. That is why RenderOnThread can call it without an argument.
RenderPreviewThread *PreviewRenderThread(ZGL *gl)
{
    QMutexLocker lock(&renderThreadGuard);
    if (!renderThread)
        renderThread = new RenderPreviewThread(gl);
    return renderThread;
}

// Runs on the creating thread, not on the render thread. A null `context` afterwards is the sign
// that this thread renders without OpenGL, and CRenderPreview's constructor reads it that way.
RenderPreviewThread::RenderPreviewThread(ZGL *gl)
{
    if (!gl)
        return;
    context.reset(gl->CreateSharedContext());
    bool ready = false;
    {
        // The locker's block must close before the context is destroyed or moved below, because
        // until then the context is current on the creating thread.
        ZGLContextLocker current(context.get());
        if (current.ok()) {
            const ZGLTexMgr *textures = ZGLTexMgr::instance();
            // The variant of the layer program has to match the way the texture manager stores its
            // textures.
            const bool compressed = textures && textures->useCompression();
            layerProgram.reset(
                ZGL::GetProgram(compressed ? QStringLiteral("LayerBlend2d") : QStringLiteral("LayerBlend")));
            normalizeProgram.reset(ZGL::GetProgram(QStringLiteral("Normalize")));
            ready = layerProgram->isValid() && normalizeProgram->isValid();
            if (!ready) {
                // Without its programs the thread renders without OpenGL
                // (the programs go while their context is current).
                layerProgram.reset();
                normalizeProgram.reset();
            }
        }
    }
    if (!ready) {
        context.reset();
        return;
    }
    context->MoveToThread(this);
}

RenderPreviewThread::~RenderPreviewThread()
{
    // A QThread must not be destroyed while it is still running, and the run uses the context and
    // programs that are destroyed with this object.
    wait();
    handOver.takeOver();
}

// Publishing comes after render() has returned, so the hand-over covers everything the render
// wrote, including an error stored by the catch block. RenderOnThread takes it over once the
// thread has ended.
void RenderPreviewThread::run()
{
    render();
    handOver.publish();
}

void RenderPreviewThread::render()
{
    CRenderPreview *current = job;
    if (!current)
        return;
    // Errors go to the renderer whose render failed.
    try {
        // The context is locked and current for the whole render.
        std::unique_ptr<ZGLContextLocker> currentContext;
        // Declared inside the try block, so the context is released before the catch block records
        // the error. Without a context the render simply runs on the processor.
        if (context)
            currentContext.reset(new ZGLContextLocker(context.get()));
        current->Render();
    } catch (...) {
        // Whatever a step throws ends the render, never the process.
        current->setError(RenderFailureText(std::current_exception()), currentFailureWords());
    }
}

QString RenderFailureText(const std::exception_ptr &failure)
{
    return ZException::failureText(failure, ZLOC("RenderPreview", 91));
}

CRenderPreview::CRenderPreview(PanoDef *def) : definition(def)
{
    setObjectName(QStringLiteral("(0x%1)CRenderPreview").arg(quintptr(this), 16, 16, QLatin1Char('0')));
    // The real-time path needs the switch, the GL object and a render
    // thread that has a context (the first renderer decided that).
    ZGL *gl = ZGL::instance();
    // The switch is read from a whole copy: the settings may be publishing a
    // new record on another thread.
    const bool wanted = KernelParametersSnapshot().gpuEnabled != 0 && gl;
    RenderPreviewThread *thread = PreviewRenderThread(wanted ? gl : nullptr);
    // Reads as (wanted && context) ? 1 : 0. If the first renderer created the thread without
    // OpenGL, a later renderer that wants it still gets 0 and takes the processor path.
    gpuPreview = wanted && thread->context ? 1 : 0;
    // Borrowed pointers: the thread owns the programs, and both stay null when it has no usable
    // context.
    layerProgram = thread->layerProgram.get();
    normalizeProgram = thread->normalizeProgram.get();
}

CRenderPreview::~CRenderPreview() = default;

// Touches the pending record alone. A running render works on its own copy in `flags`, so this can
// be called at any time and takes effect with the next run.
void CRenderPreview::SetFlags(const PreviewRenderFlags &newFlags)
{
    QMutexLocker lock(&flagsLock);
    pendingFlags = newFlags;
}

PreviewRenderFlags CRenderPreview::PendingFlags() const
{
    QMutexLocker lock(&flagsLock);
    return pendingFlags;
}

void CRenderPreview::ClearPendingVerticales()
{
    QMutexLocker lock(&flagsLock);
    pendingFlags.Verticales = false;
}

// Returns at once without waiting for the render to stop. The run ends at its next check(), and
// the flag stays set afterwards, which tells the caller that the results are incomplete.
void CRenderPreview::Abort() { aborted.store(true); }

// Blocks until the run has ended. It must not be called from the render thread itself: renderLock
// is then held by a caller that is waiting for that very thread, and neither could go on.
void CRenderPreview::RenderOnThread()
{
    RenderPreviewThread *thread = PreviewRenderThread();
    QMutexLocker lock(&thread->renderLock);
    // Clears what an earlier aborted run left behind; otherwise the new run would stop at its
    // first check.
    aborted.store(false);
    // The job must be set before start(), because render() reads it without a lock and returns at
    // once when it is null. It is reset while renderLock is still held, so it cannot wipe out the
    // next caller's job.
    thread->job = this;
    thread->start();
    thread->wait();
    thread->handOver.takeOver();
    thread->job = nullptr;
}

// Leaves previewImage, timingText and pieceLists alone. Since renderedPieces is emptied, the next
// preview needs a run that renders all the pictures again.
void CRenderPreview::FreeBuffers()
{
    displayBitmap.Free();
    floatPreview.Free();
    blendBitmap.Free();
    for (LayerDef &layer : layers) {
        if (layer.bitmap)
            layer.bitmap->Free();
        layer.bitmap.reset();
    }
    layers.clear();
    renderedPieces.clear();
}

void CRenderPreview::ResetPieceLists()
{
    const size_t n = size_t(std::max(0, int(definition->images.size())));
    // With an unchanged count the lists are kept on purpose: a partial run recomputes the ranges
    // of the named pictures and relies on the others still being there.
    if (pieceLists.size() == n)
        return;
    // Clearing first makes every entry new; resize alone would keep the old lists at the front,
    // where they could belong to other pictures.
    pieceLists.clear();
    pieceLists.resize(n);
}

// The pipeline of one run. Skipped, aborted and completed runs on the processor path all leave
// through finish(), which closes the progress display and the timing opened here; the OpenGL path
// is left to renderOnGpu.
void CRenderPreview::Render()
{
    resetTimings();
    Profiler::begin(QLatin1String(kRender));
    {
        QMutexLocker lock(&flagsLock);
        // The copy fixes the request for this run. RenderPieces and the crop pass below change
        // `flags`, and the pending record must not see those changes.
        flags = pendingFlags;
    }
    log(QStringLiteral("PREVIEWING %1\n").arg(flags.ToText()), QVariant());
    ResetPieceLists();
    if (flags.SkipAll) {
        finish();
        return;
    }
    if (gpuPreview) {
        renderOnGpu();
        return;
    }
    const bool cropWanted = (definition->automationFlags() & 1) != 0;
    // Only a definition that asks for it is equalised again: a preview with
    // `ColorEq` alone keeps the user's colour records.
    const bool eqWanted = definition->colorEqualizationDirty;

    // Each number is the weight of one progress stage. A crop repeats the four steps, hence eight
    // numbers instead of four.
    emit ProgressOpen(cropWanted ? QStringLiteral("10 100 100 100 10 100 100 100") : QStringLiteral("10 100 100 100"),
                      tr("Previewing"));
    // One trip through the four steps; false means the run was aborted. The abort flag is looked
    // at after each step, so that a later step never works on the partial result of an interrupted
    // one.
    auto pass = [this](bool equalise) {
        {
            Section s(kComputePosition);
            ComputePosition();
        }
        if (check())
            return false;
        {
            Section s(kRenderPieces);
            RenderPieces();
        }
        if (check())
            return false;
        // Constraints are computed from the rendered pieces, so this comes after RenderPieces,
        // which marks them dirty whenever it renders, and before the equalisation.
        if (flags.ColorEq && definition->colorConstraintsDirty)
            CalculateColorConstraints();
        {
            Section s(kColorEqualization);
            if (equalise)
                ColorEqualization();
        }
        if (check())
            return false;
        {
            Section s(kBlending);
            Blending();
        }
        return !check();
    };
    if (!pass(eqWanted)) {
        finish();
        return;
    }
    if (!flags.RTP && (definition->automationFlags() & 1) != 0) {
        // The second pass starts from a fresh record, so levelling or straightening asked for in
        // the first pass is not applied twice. The empty pictureIndexes makes it render all
        // pictures, and Blend is on by default.
        flags = PreviewRenderFlags();
        flags.RenderPieces = true;
        // The crop is worked out from floatPreview, so it needs the first pass to have completed
        // its blending.
        definition->ApplyAutoCrop(&floatPreview, false);
        if (!pass(true)) {
            finish();
            return;
        }
    }
    // Reached by completed runs alone: an aborted one has returned above and keeps its requests
    // for the next run. A value of 23 (16 + 4 + 2 + 1) becomes 4, so other bits survive.
    definition->automationFlags() &= ~uint32_t(1 | 2 | 16);
    finish();
}

// Order matters here: the total is ended before the report reads it, the tick counts are copied
// into the definition, and the sections are emptied last.
void CRenderPreview::finish()
{
    // Once the editor has closed, nobody will show these buffers, so their memory is released
    // right away.
    if (!editorOpen.load())
        FreeBuffers();
    Profiler::end(QLatin1String(kRender));
    emit ProgressClose();
    const QString report = buildTimingReport();
    definition->benchComputePosition = ticks(kComputePosition);
    definition->benchRenderPieces = ticks(kRenderPieces);
    definition->benchColorEq = ticks(kColorEqualization);
    definition->benchPreviewBlending = ticks(kBlending);
    definition->benchPreviewTotal = ticks(kRender);
    log(report + QLatin1String("\n"), QVariant());
    timingText = report;
    double lonMin = 0, lonMax = 0, latMin = 0, latMax = 0;
    // Without a projection object the limits stay 0 and are printed as 0.00. The limits are in
    // radians and are turned into degrees for the text.
    if (definition->projectionObject)
        definition->projectionObject->Limits(&lonMin, &lonMax, &latMin, &latMax);
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    definition->GetProjectionExtendF(xMin, xMax, yMin, yMax);
    const double deg = 180.0 / M_PI;
    auto f = [](double v) { return QString::number(v, 'f', 2); };
    // These lines are added after the report was logged, so they appear in timingText but not in
    // the log.
    timingText += QLatin1String("\n");
    timingText += QStringLiteral("Projection Theta/Phi : %1 %2 - %3 %4\n")
                      .arg(f(lonMin * deg), f(lonMax * deg), f(latMin * deg), f(latMax * deg));
    timingText += QStringLiteral("Projection X/Y       : %1 %2 - %3 %4\n").arg(f(xMin), f(xMax), f(yMin), f(yMax));
    resetTimings();
}

// Builds the text from the profiler's totals, so it has to run before resetTimings. The "Autres"
// lines are remainders: a section's time minus that of the parts measured inside it.
QString CRenderPreview::buildTimingReport() const
{
    QString t;
    t += QLatin1String("TIMING RenderPreview\n");
    t += QStringLiteral("  TOTAL             : %1\n").arg(duration(kRender));
    t += QStringLiteral("  ComputePosition   : %1\n").arg(duration(kComputePosition));
    int64_t rest = 0;
    if (gpuPreview) {
        const char *prepare = "RenderPreview::RTPPrepareVertexArray";
        t += QStringLiteral("  RTPPrepareVertexArray : %1\n").arg(duration(prepare));
        const char *sub[][2] = {{"RTPInit             ", "RenderPreview::RTPInit"},
                                {"RTPOutline          ", "RenderPreview::RTPOutline"},
                                {"RTPTransfer         ", "RenderPreview::RTPTransfer"},
                                {"RTPInside           ", "RenderPreview::RTPInside"},
                                {"RTPTriangle         ", "RenderPreview::RTPTriangle"},
                                {"RTPClean            ", "RenderPreview::RTPClean"}};
        int64_t subSum = 0;
        for (const auto &line : sub) {
            t += QStringLiteral("    %1: %2\n").arg(QLatin1String(line[0]), duration(line[1]));
            subSum += ticks(line[1]);
        }
        t += QStringLiteral("    R2_Lock         : %1\n").arg(duration("R2_Lock"));
        t += QStringLiteral("    R2_Pairs        : %1\n").arg(duration("R2_Pairs"));
        t += QStringLiteral("    Autres              : %1\n").arg(Profiler::durationText(ticks(prepare) - subSum));
        t += QStringLiteral("  RTPRenderToLayers     : %1\n").arg(duration("RenderPreview::RTPRenderToLayers"));
        t += QStringLiteral("  RTPRenderFullToZImage : %1\n").arg(duration("RenderPreview::RTPRenderFullToZImage"));
        t += QStringLiteral("  RTPHisto              : %1\n").arg(duration("RenderPreview::RTPHisto"));
        rest = ticks(kRender) - ticks(prepare) - ticks("RenderPreview::RTPRenderToLayers")
            - ticks("RenderPreview::RTPRenderFullToZImage") - ticks("RenderPreview::RTPHisto");
        t += QStringLiteral("    Autres              : %1\n").arg(Profiler::durationText(rest));
    } else {
        t += QStringLiteral("  RenderPieces      : %1\n").arg(duration(kRenderPieces));
        t += QStringLiteral("    R2_Lock         : %1\n").arg(duration("R2_Lock"));
        t += QStringLiteral("    R2_RenderBloc   : %1\n").arg(duration("R2_RenderBloc"));
        t += QStringLiteral("    R2_Pairs        : %1\n").arg(duration("R2_Pairs"));
        t += QStringLiteral("    Autres          : %1\n")
                 .arg(Profiler::durationText(ticks(kRenderPieces) - ticks("R2_Lock") - ticks("R2_RenderBloc")
                                             - ticks("R2_Pairs")));
        t += QStringLiteral("  ColorEqualization : %1\n").arg(duration(kColorEqualization));
        t += QStringLiteral("  Blending          : %1\n").arg(duration(kBlending));
        const char *b2[] = {"B2_ColorTrf", "B2_Blend", "B2_Filter", "B2_Histo", "B2_Layers"};
        int64_t b2Sum = 0;
        for (const char *name : b2) {
            t += QStringLiteral("    %1: %2 / %3\n")
                     .arg(QString::fromLatin1(name).leftJustified(16), duration(name))
                     .arg(Profiler::callCount(QLatin1String(name)));
            b2Sum += ticks(name);
        }
        t += QStringLiteral("    Autres          : %1\n").arg(Profiler::durationText(ticks(kBlending) - b2Sum));
        // Time spent outside the four steps, such as logging or the automatic crop. With a total
        // of 100 and steps of 5, 60, 10 and 20, the remainder is 5.
        rest = ticks(kRender) - ticks(kComputePosition) - ticks(kRenderPieces) - ticks(kColorEqualization)
            - ticks(kBlending);
    }
    t += QStringLiteral("  Autres            : %1\n").arg(Profiler::durationText(rest));
    if (aborted.load()) {
        t += QStringLiteral("TIMING RenderPreview : aborted : %1\n").arg(duration(kRender));
        t += QLatin1String("==============================\n");
    }
    return t;
}

void CRenderPreview::LogRenderPiece(const RenderPiece &piece)
{
    log(QStringLiteral("     id_image %1 - valid %2\n").arg(piece.id_image).arg(piece.valid ? 1 : 0), QVariant());
    // The first bracket holds the x range and the second the y range; they are not two corner
    // points.
    log(QStringLiteral("     XY (%1,%2)-(%3,%4)\n")
            .arg(piece.xMin, 2)
            .arg(piece.xMax, 2)
            .arg(piece.yMin, 2)
            .arg(piece.yMax, 2),
        QVariant());
}

// Brings renderedPieces up to date for the pictures the flags name, keeping the others' pieces.
// Ranges are computed for the whole plane, clipped to the output, and each active piece is then
// warped from a reduced picture.
void CRenderPreview::RenderPieces()
{
    PanoDef &def = *definition;
    const int n = def.images.size();
    if (!flags.RenderPieces) {
        // The stage is announced even with nothing to render, so the display stays in step with
        // the weights given to ProgressOpen.
        emit ProgressNextStage(0, 1, QString());
        return;
    }
    // The constraints are gone with the pieces they came from: mark them
    // for recomputing.
    def.colorConstraintsDirty = true;
    colorConstraints.clear();
    log(QStringLiteral("PIECES RENDERING\n"), QVariant());
    const int previewWidth = defaultPanoDatas ? defaultPanoDatas->preview_panoSize : 800;
    def.GetPreviewSize(previewWidth, def.panoWidth, def.panoHeight);
    // The stored size starts at 0 x 0, so the first run counts as changed.
    const bool changed = !(lastOutputWidth != 0 && lastOutputHeight != 0 && lastOutputWidth == def.panoWidth
                           && lastOutputHeight == def.panoHeight);
    lastOutputWidth = def.panoWidth;
    lastOutputHeight = def.panoHeight;
    log(QStringLiteral("  Output size = %1 x %2, changed %3")
            .arg(def.panoWidth)
            .arg(def.panoHeight)
            .arg(changed ? 1 : 0),
        QVariant());
    if (def.panoWidth < 1 || def.panoHeight < 1)
        throw ZException(QStringLiteral("Bad nCols,nRows"), ZLOC("RenderPreview2", 59));
    // Pieces are held in output pixels, so after a size change none of the old ones fits. Emptying
    // the list turns the request into one for all pictures.
    if (changed)
        flags.pictureIndexes.clear();
    ResetPieceLists();

    QVector<int> toUpdate;
    // Empty stands for all pictures. A list with nothing but invalid indexes is different:
    // toUpdate stays empty and the existing pieces are kept.
    if (flags.pictureIndexes.isEmpty()) {
        renderedPieces.clear();
        for (int k = 0; k < n; ++k)
            toUpdate.append(k);
    } else {
        // Indexes outside the picture list or named twice are dropped.
        for (int k : flags.pictureIndexes)
            if (k >= 0 && k < n && !toUpdate.contains(k))
                toUpdate.append(k);
        // Walking backwards keeps the remaining indexes valid while pieces are erased. Without
        // this step a picture rendered again would appear twice in the blend.
        for (int k : toUpdate)
            for (size_t j = renderedPieces.size(); j-- > 0;)
                if (renderedPieces[j].id_image == k)
                    renderedPieces.erase(renderedPieces.begin() + ptrdiff_t(j));
    }
    QString list;
    for (int k : toUpdate)
        list += QString::number(k) + QLatin1Char(' ');
    log(QStringLiteral("  toUpdate : %1\n").arg(list), QVariant());

    for (int k : toUpdate)
        if (k < def.cameras.size())
            pieceLists[size_t(k)].ComputeRanges(def.cameras[k], def.images[k].data(), def);
    log(QStringLiteral("    Ranges\n"), QVariant());
    for (int i = 0; i < n; ++i) {
        log(QStringLiteral("  image %1 - %2 piece\n").arg(i).arg(pieceLists[size_t(i)].pieces.size()), QVariant());
        for (const RenderPiece &p : pieceLists[size_t(i)].pieces)
            LogRenderPiece(p);
    }

    emit ProgressNextStage(0, n, tr("Pixel projection"));
    for (int k : toUpdate) {
        // Clipping yields a separate list; pieceLists keeps the unclipped ranges, which
        // GetAngularExtent reads. The bounds are inclusive, hence the - 1.
        RenderPieceList clipped = pieceLists[size_t(k)].ClipTo(def, 0, def.panoWidth - 1, 0, def.panoHeight - 1);
        log(QStringLiteral("  image %1 - %2 piece\n").arg(k).arg(clipped.pieces.size()), QVariant());
        for (const RenderPiece &p : clipped.pieces)
            LogRenderPiece(p);
        ImageDef *image = def.images[k].data();
        if (clipped.anyActive && image && k < def.cameras.size()) {
            const float scale = k < renderScales.size() ? renderScales[k] : 1.0f;
            const PreviewReduction red = ComputePreviewReduction(def.panoWidth, def.maxWidth, scale);
            // A 6000 x 4000 picture at factor 0.125 is locked at 750 x 500. The same two values
            // must go to each Unlock, including the one on the abort path.
            const int lockW = int(float(image->GetWidth()) * red.factor);
            const int lockH = int(float(image->GetHeight()) * red.factor);
            log(QStringLiteral("    Image %1 - lock: %4x%5\n").arg(k).arg(lockW).arg(lockH), QVariant());
            ZImage *source = nullptr;
            {
                Section s("R2_Lock");
                source = image->Lock(lockW, lockH, true);
            }
            // Must come before RenderBloc: the camera then returns positions in the reduced
            // picture, matching the pixels just locked. The camera stays at this level afterwards.
            def.cameras[k].Update(red.level);
            for (const RenderPiece &piece : clipped.pieces) {
                if (!piece.valid)
                    continue;
                // RenderBloc writes the image and the valid flag into its piece, so it gets a
                // copy. The image index set on it selects the camera and later lets a partial run
                // find and erase the piece.
                RenderPiece copy(piece);
                copy.id_image = k;
                bool reached = false;
                {
                    Section s("R2_RenderBloc");
                    // A failed lock (null source) is treated like a piece that no pixel reached:
                    // it is left out and the run goes on.
                    reached = source && RenderBloc(def, *source, copy, image->GetBitsPerComponent());
                }
                if (reached)
                    renderedPieces.push_back(std::move(copy));
                if (check()) {
                    image->Unlock(lockW, lockH, true);
                    return;
                }
            }
            image->Unlock(lockW, lockH, true);
        }
        emit ProgressStep();
    }
}

void CRenderPreview::ComputeAllRenderRange()
{
    PanoDef &def = *definition;
    const int n = def.images.size();
    // RenderPieces leaves cameras at reduced levels, so they are set back to level 0 before the
    // ranges are computed.
    for (Camera &c : def.cameras)
        c.Update(0);
    ResetPieceLists();
    log(QStringLiteral("   ComputeAllRenderRange\n"), QVariant());
    // Each picture's list depends on that picture alone: the lists are made
    // side by side, then logged in picture order.
    // The pictures share the whole plane's sampling directions.
    BuildPictureLists(def, pieceLists, "CRenderPreview::ComputeAllRenderRange");
    const int count = std::min(n, int(def.cameras.size()));
    for (int i = 0; i < count; ++i) {
        int j = 0;
        for (const RenderPiece &p : pieceLists[size_t(i)].pieces)
            log(QStringLiteral("     Image %1 piece %2 - (%3, %4) x (%5, %6)\n")
                    .arg(i)
                    .arg(j++)
                    .arg(p.xnMin, 0, 'f', 3)
                    .arg(p.xnMax, 0, 'f', 3)
                    .arg(p.ynMin, 0, 'f', 3)
                    .arg(p.ynMax, 0, 'f', 3),
                QVariant());
    }
}

// Starts from an inverted range so that the first piece replaces both ends; without pieces,
// thetaMin > thetaMax tells the caller so. Pieces spanning -0.5..0.2 and 0.1..0.9 give -0.5..0.9.
// Inactive pieces count too, as `valid` is not tested.
void CRenderPreview::GetAngularExtent(double &thetaMin, double &thetaMax, double &phiMin, double &phiMax) const
{
    thetaMin = M_PI;
    thetaMax = -M_PI;
    phiMin = M_PI / 2;
    phiMax = -M_PI / 2;
    // The lists are resized by ResetPieceLists, not when a picture is added or removed, so the
    // smaller of the two counts is used.
    const size_t n = std::min(pieceLists.size(), size_t(std::max(0, int(definition->images.size()))));
    for (size_t i = 0; i < n; ++i)
        for (const RenderPiece &p : pieceLists[i].pieces) {
            thetaMin = std::min(thetaMin, p.thetaMin);
            thetaMax = std::max(thetaMax, p.thetaMax);
            phiMin = std::min(phiMin, p.phiMin);
            phiMax = std::max(phiMax, p.phiMax);
        }
}
