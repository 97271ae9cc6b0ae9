// Control point, optimisation request, viewpoint and re-stitch slots of the
// controller. Each optimisation request hands the optimiser one option set;
// the loop resets it after the run, so each request optimises once.
#include "VistamerKernel/controller/Pano.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZTools/QtContainerCopy.h"

#include <QMutexLocker>

#include <functional>

// Turns control point, viewpoint and fit commands into optimiser options and preview requests. The
// optimising slots start from the stored options or from freshOptions, adjust them under the lock
// and pass them to optimisationRequest. Control point edits take another path: controlPointEdit
// changes the definition, pushes history and emits UpdatedCtrlPoints. StitchAs chains several of
// these slots and runs a pass after each request, so that one request is worked off before the
// next is made.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

// Of the four final steps only the latest enabled one stays; none: the first.
void reduceFinalSteps(OptimOptions &o)
{
    // Precedence runs optLens2, optFinal2, optLens1, optFinal1: with optFinal1 and optLens1 both
    // set, the third branch keeps optLens1 alone.
    if (o.optLens2) {
        o.optLens1 = o.optFinal2 = o.optFinal1 = false;
    } else if (o.optFinal2) {
        o.optLens1 = o.optFinal1 = false;
    } else if (o.optLens1) {
        o.optFinal1 = false;
    } else {
        o.optFinal1 = true;
    }
}

} // namespace

// Reads the definition, so the caller must hold its lock. Automatic settings, handling choices and
// scopes are carried over; picture indexes and thresholds stay as Reset leaves them, so an
// analysis does not inherit them from the stored options.
OptimOptions Pano::freshOptions() const
{
    const OptimOptions &d = definition->optimOptions;
    OptimOptions o;
    o.Reset();
    o.automaticSettings = d.automaticSettings;
    o.automaticSteps = d.automaticSteps;
    o.groupingCriteria = d.groupingCriteria;
    o.focalHandling = d.focalHandling;
    o.distoHandling = d.distoHandling;
    o.offsetsHandling = d.offsetsHandling;
    o.multipleVPHandling = d.multipleVPHandling;
    o.yprScope = d.yprScope;
    o.focalScope = d.focalScope;
    o.distoScope = d.distoScope;
    o.offsetScope = d.offsetScope;
    o.hScope = d.hScope;
    return o;
}

void Pano::optimisationRequest(const QString &name, const OptimOptions &options, bool analysis)
{
    // The caller holds the definition lock.
    BeginEdit(name);
    // Must come before the request, so that the run it leads to finds these options.
    optimizer->SetOptions(options);
    if (!analysis) {
        StandardRequest();
        return;
    }
    PreviewRenderFlags f;
    f.Blend = true;
    // For an analysis, SkipAll stays off only when gpuPreview is 1.
    f.SkipAll = gpuPreview != 1;
    Request(f);
}

void Pano::CtrlPointOptimize()
{
    PanoLocker lock(this);
    // Written to the stored options and not to a copy, so later requests built from them see it
    // too.
    definition->optimOptions.keepPositions = false; // a full optimisation from now on
    optimisationRequest(tr("Optimize control points"), definition->optimOptions, false);
}

// Works on a copy, so the steps switched off here stay as they were in the stored options.
void Pano::CtrlPointQuickOptimize()
{
    PanoLocker lock(this);
    OptimOptions o = definition->optimOptions;
    o.resetPositions = o.keepPositions = o.matrixLG = o.gridLG = o.optLG = o.cleanPoints = o.stepGeomAnalysis =
        false;
    reduceFinalSteps(o);
    optimisationRequest(tr("Quick optimize control points"), o, false);
}

void Pano::CtrlPointLocalOptimize(QVector<int> indexes, int neightboorhood)
{
    PanoLocker lock(this);
    OptimOptions o = definition->optimOptions;
    o.optLG = o.gridLG = o.matrixLG = o.cleanPoints = false;
    reduceFinalSteps(o);
    o.indexes = indexes;
    o.neighbourhood = neightboorhood;
    // Overrides the stored criterion for this request alone, since o is a copy.
    o.groupingCriteria = 6;
    optimisationRequest(tr("Local optimize control points"), o, false);
}

void Pano::CtrlPointLocalGeometryAnalysis(QVector<int> indexes, QVector<int> indexesToCompare)
{
    PanoLocker lock(this);
    OptimOptions o = freshOptions();
    o.indexes = indexes;
    o.indexesToCompare = indexesToCompare;
    o.neighbourhood = 0;
    o.geometryAnalysis() = true;
    // freshOptions does not carry gaMode over, so it is fetched from the stored options.
    o.gaMode = definition->optimOptions.gaMode;
    optimisationRequest(tr("Local geometry analysis"), o, true);
}

void Pano::CtrlPointLocalGeometryAnalysis(QVector<int> indexes) { CtrlPointLocalGeometryAnalysis(indexes, {}); }

void Pano::CtrlPointGeometryAnalysis(int gaMode, float Threshold)
{
    PanoLocker lock(this);
    OptimOptions o = freshOptions();
    o.geometryAnalysis() = true;
    o.gaMode = gaMode;
    o.cbpThreshold = Threshold;
    optimisationRequest(tr("Geometry analysis"), o, true);
}

void Pano::CtrlPointCleanBadPoint(int mode, float Threshold, int Limit, float LinkThreshold)
{
    PanoLocker lock(this);
    OptimOptions o = freshOptions();
    // Mode 2 cleans links, any other mode cleans points. The common thresholds and the limit are
    // filled in for both, and in mode 2 LinkThreshold goes into two fields.
    if (mode == 2) {
        o.cleanLinks = true;
        // The bad-link step reads its own threshold: the user's value.
        o.cleanLinksThreshold() = LinkThreshold;
    } else {
        o.cleanPoints = true;
    }
    o.cbpMode = mode;
    o.cbpThreshold = Threshold;
    o.cbpLimit = Limit;
    o.cbpLinkThreshold = LinkThreshold;
    optimisationRequest(tr("Clean bad control points"), o, true);
}

void Pano::CtrlPointCreate(int pictA, QRectF rectA, int pictB, QRectF rectB)
{
    PanoLocker lock(this);
    // An index of -1 means no picture; leaving before optimisationRequest avoids an empty history
    // step.
    if (pictA == -1 || pictB == -1)
        return;
    OptimOptions o = freshOptions();
    o.indexes = {pictA, pictB};
    o.neighbourhood = 0;
    o.detectPairPoints() = true;
    o.rectA = rectA;
    o.rectB = rectB;
    optimisationRequest(tr("Create control points"), o, true);
}

template <typename Edit> void Pano::controlPointEdit(const QString &name, bool refreshAdvisor, Edit &&edit)
{
    {
        PanoLocker lock(this);
        // PushHistory comes last under the lock, once the name, the edit and the dirty mark are in
        // place. The advisor refresh and the signal follow after the unlock.
        pendingHistoryName = name;
        edit(*definition);
        definition->dirty = true;
        PushHistory(true);
    }
    if (refreshAdvisor)
        RefreshAdvisor();
    emit UpdatedCtrlPoints();
}

void Pano::LinkRemoveLinks(QList<LinkAB> links)
{
    controlPointEdit(tr("Remove links"), true, [&links](PanoDef &def) {
        for (const LinkAB &l : links)
            def.LinkRemoveLinks(l.first, l.second);
    });
}

void Pano::CtrlPointDelete(std::vector<int> cp_2_delete)
{
    controlPointEdit(tr("Delete control points"), true, [&cp_2_delete](PanoDef &def) { def.CtrlPointDelete(cp_2_delete); });
}

void Pano::CtrlPointLocalHardLinkGetList(int id_ref, std::vector<int> &indexes)
{
    PanoLocker lock(this);
    definition->CtrlPointLocalHardLinkGetList(id_ref, indexes);
}

void Pano::CtrlPointLocalHardLinkSet(int id_ref, int index)
{
    controlPointEdit(tr("Create hard link"), false,
                     [id_ref, index](PanoDef &def) { def.CtrlPointLocalHardLinkSet(id_ref, index); });
}

void Pano::ValidateExifChange(bool focaleChanged, bool lensmodelChanged)
{
    PanoLocker lock(this);
    definition->ValidateExifChange(focaleChanged);
    // Either change makes the colour constraints stale, but only the focal flag is handed to the
    // definition. The request goes out even when both are false.
    if (focaleChanged || lensmodelChanged)
        definition->colorConstraintsDirty = true;
    StandardRequest();
}

void Pano::OptimizeViewpointPictures(QList<int> indexes, bool optimize)
{
    PanoLocker lock(this);
    bool differed = false;
    for (int i : indexes) {
        if (i < 0 || i >= definition->cameras.size())
            continue;
        // Compared before the write below, which would hide the difference. Repeating the same
        // choice therefore does not mark the definition for a new optimisation.
        differed = differed || definition->cameras[i].hasHomography != optimize;
        definition->cameras[i].hasHomography = optimize;
    }
    if (differed)
        definition->needsOptimization = true;
    emit Updated();
}

void Pano::OptimizeViewpointAll(bool optimize)
{
    PanoLocker lock(this);
    bool differed = false;
    for (Camera &c : definition->cameras) {
        differed = differed || c.hasHomography != optimize;
        c.hasHomography = optimize;
    }
    // An empty camera list has no element 0 to write to.
    if (!definition->cameras.isEmpty())
        definition->cameras[0].hasHomography = false; // the first picture keeps its viewpoint
    if (differed)
        definition->needsOptimization = true;
    emit Updated();
}

bool Pano::GetOptimizeViewpointPictures(QList<int> pictures)
{
    PanoLocker lock(this);
    for (int i : pictures)
        if (i >= 0 && i < definition->cameras.size() && definition->cameras[i].hasHomography)
            return true;
    return false;
}

double Pano::RMS()
{
    PanoLocker lock(this);
    return definition->totalRMS;
}

void Pano::PanoramaFitOn()
{
    PanoLocker lock(this);
    BeginEdit(tr("Autofit on"));
    definition->fitMode() = 1;
    definition->dirty = true;
    StandardRequest();
}

void Pano::StitchAs()
{
    QList<int> all;
    QList<LinkAB> pairs;
    {
        PanoLocker lock(this);
        const int n = definition->images.size();
        for (int i = 0; i < n; ++i)
            all.append(i);
        // Lists each unordered pair once: three pictures give (1,0), (2,0), (2,1). With fewer than
        // two pictures the list stays empty.
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                pairs.append(LinkAB{i, j});
    }
    // Old links go first, so the analysis below starts without them. The lock scope above has
    // ended, and LinkRemoveLinks takes the lock for its own edit.
    LinkRemoveLinks(pairs);
    // The order matters: the analysis comes first, the optimisation works on what it leaves, and
    // the fit is switched on last.
    const std::function<void()> steps[] = {
        [&] { CtrlPointLocalGeometryAnalysis(QVector<int>(all.begin(), all.end())); },
        [this] { CtrlPointOptimize(); },
        [this] { PanoramaFitOn(); },
    };
    for (const auto &step : steps) {
        // Held across the request and the pass: a calculation the request
        // starts on the controller thread waits for this pass to end.
        QMutexLocker guard(&runGuard);
        step();
        runPass();
    }
}

VOX_QT_CONTAINER_COPY_END
