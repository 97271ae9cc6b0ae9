// The run sequence of the optimiser, its RMS step and its timing report.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "VistamerKernel/optimizer/ProfilerSection.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"

#include <QThread>
#include <algorithm>
#include <cmath>

namespace {

// The order is a contract: kLabels runs parallel to this table, and FinishRun addresses entries by
// number. A new section has to be added to both tables, and the numbers in FinishRun must follow.
const char *const kSections[] = {"OptimizePanorama::ALL",
                                 "OptimizePanorama::Prepare",
                                 "OptimizePanorama::LG",
                                 "OptimizePanorama::optFinal1",
                                 "OptimizePanorama::optLens1",
                                 "OptimizePanorama::geoAnalyse",
                                 "OptimizePanorama::geoDetectPair",
                                 "OptimizePanorama::CleanBadPoint",
                                 "OptimizePanorama::optFinal2",
                                 "OptimizePanorama::optLens2",
                                 "OptimizePanorama::hardLinking",
                                 "OptimizePanorama::RMS",
                                 "OptimizePanorama::LM_Analytic_Dense",
                                 "OptimizePanorama::LM_Analytic_Sparse",
                                 "OptimizePanorama::LM_Diff_Sparse"};
constexpr int kSectionCount = int(sizeof(kSections) / sizeof(kSections[0]));

// One label for each entry of kSections, in the same order. The last three also take a call count,
// which FinishRun fills in from index 12 on.
const char *const kLabels[] = {"  TOTAL               : %1\n",
                               "  Prepare             : %1\n",
                               "  LG                  : %1\n",
                               "  Final1              : %1\n",
                               "  Lens1               : %1\n",
                               "  geoAnalyse          : %1\n",
                               "  geoDetectPair       : %1\n",
                               "  CleanBadPoint       : %1\n",
                               "  Final2              : %1\n",
                               "  Lens2               : %1\n",
                               "  hardLinking         : %1\n",
                               "  RMS                 : %1\n",
                               "  LM_Analytic_Dense   : %1 ( %2 calls )\n",
                               "  LM_Analytic_Sparse  : %1 ( %2 calls )\n",
                               "  LM_Diff_Sparse      : %1 ( %2 calls )\n"};

// Ticks and calls of a section on the calling thread.
std::pair<int64_t, int64_t> ownTotals(const char *section)
{
    const QString name = QString::fromLatin1(section);
    // The profiler keeps totals per thread, under the section name followed by the thread's
    // address. Other threads running the optimiser are therefore not counted.
    const QString key =
        name + QLatin1Char('@') + QString::number(qint64(reinterpret_cast<quintptr>(QThread::currentThread())));
    const int index = Profiler::threadKeys(name).indexOf(key);
    // The section has not run on this thread yet, which counts as no time and no calls.
    if (index < 0)
        return {0, 0};
    return {Profiler::totalTicks(name, index), Profiler::callCount(name, index)};
}

QString pictureList(const QList<int> &pictures)
{
    QString text;
    // Picture indexes start at 0 inside the program and at 1 in the log.
    for (int p : pictures)
        text += QStringLiteral("%1 ").arg(p + 1);
    return text;
}

// The first camera holding a value that is not a finite number, or -1.
int firstUnsoundCamera(const QVector<Camera> &cameras)
{
    for (int p = 0; p < cameras.size(); ++p) {
        const Camera &c = cameras[p];
        const double values[] = {c.f, c.radius, c.cx, c.cy, c.k1, c.k2, c.k3, c.offset_x, c.offset_y,
                                 c.fisheye_radius};
        // A homography is tested only while the camera uses it; an unused one may hold anything.
        bool sound = c.rotation.IsFinite() && (!c.hasHomography || c.homography.IsFinite());
        for (double v : values)
            sound = sound && std::isfinite(v);
        if (!sound)
            return p;
    }
    return -1;
}

} // namespace

// Common exit for input that cannot be solved: reports the text in the log and as the error,
// closes the timing and returns the -1 that Run passes on. It does not touch the cameras or the
// stored RMS.
double OptimizePanorama::StopUnsound(const QString &text)
{
    log(QStringLiteral("  %1\n").arg(text));
    setError(text);
    FinishRun();
    return -1.0;
}

// Carries out the enabled steps in a fixed order: choosing pictures, placement, full and lens
// solves with cleaning between them, orphans, hard links, RMS. The work is done on `cameras`,
// filled by CopyFromDefinition; ComputeRms writes them back. Each return passes through FinishRun,
// which closes the profiler section opened here. The result is the total RMS, or -1 if there is
// none.
double OptimizePanorama::Run()
{
    runOptions = PendingOptions();
    abortRequested = false;
    // Profiler totals grow from run to run, so the values at the start are noted and FinishRun
    // subtracts them.
    sectionStart.clear();
    for (const char *s : kSections)
        sectionStart.push_back(ownTotals(s));
    OptimizationGroups groups;
    groups.forwardLog(this);
    Profiler::begin(QString::fromLatin1(kSections[0]));
    if (runOptions.EnabledStepCount() == 0 || !panoDef) {
        FinishRun();
        return panoDef ? panoDef->totalRMS : -1.0;
    }
    const OptimOptions &o = runOptions;
    const int n = panoDef->images.size();
    QList<int> allPictures;
    for (int i = 0; i < n; ++i)
        allPictures.append(i);
    QList<int> movable, fixed;
    {
        ProfilerSection prepare("OptimizePanorama::Prepare");
        if (o.indexes.isEmpty()) {
            movable = KeepLinkedPictures(allPictures);
        } else {
            // Seeds outside the panorama are left out.
            for (int p : o.indexes)
                if (p >= 0 && p < n && !movable.contains(p))
                    movable.append(p);
            // Each round makes the last ring of neighbours movable and collects the next ring as
            // fixed. In a chain 0-1-2-3-4 with seed 2, one round leaves 2 movable and 1, 3 fixed;
            // a second leaves 2, 1, 3 movable and 0, 4 fixed. With no round, nothing is fixed.
            for (int round = 0; round < o.neighborhood(); ++round) {
                movable += fixed;
                fixed.clear();
                for (int p = 0; p < n; ++p) {
                    if (movable.contains(p))
                        continue;
                    for (int m : movable)
                        if (panoDef->nbPoints.Value(p, m) > 0 || panoDef->nbPoints.Value(m, p) > 0) {
                            fixed.append(p);
                            break;
                        }
                }
            }
        }
        // In a grid the place of a picture follows from its number, so a selection cannot be
        // placed by itself.
        if (o.matrixLG || o.gridLG)
            movable = allPictures;
    }
    // Geometry analysis may still find links, so it goes on even when no picture is linked yet.
    if (movable.isEmpty() && !o.geometryAnalysis()) {
        panoDef->totalRMS = -1.0;
        FinishRun();
        return -1.0;
    }
    Profiler::begin(QStringLiteral("OptimizePanorama::Prepare"));
    const QList<int> runPictures = movable + fixed;
    const int movableCount = movable.size();
    // Stays 1 only while each camera has the standard lens; a single other lens sets it to 0. It
    // selects the placement loop, allows the matrix placement and is handed to the solvers.
    int allRectilinear = 1;
    bool mixedLensTypes = false;
    for (int p = 0; p < n && p < panoDef->cameras.size(); ++p) {
        if (panoDef->cameras[p].lens != LensModel_standard)
            allRectilinear = 0;
        if (panoDef->cameras[p].lens != panoDef->cameras[0].lens)
            mixedLensTypes = true;
    }
    // Taken before any reset of the positions, because Reorient later turns the result back to
    // this orientation.
    QVector<Camera> referenceCameras;
    if (o.keepOrientation())
        CopyCameras(referenceCameras, panoDef->cameras);
    // Positions or cameras that are not numbers give costs no step can
    // lower: the run would only grow its damping.
    if (o.cam_positionProvided)
        for (int k = 0; k < o.cam_positions.size(); ++k)
            if (!std::isfinite(o.cam_positions[k]))
                return StopUnsound(
                    tr("The optimization did not start: the given position of picture %1 is not a number.")
                        .arg(k / 3 + 1));
    QString resetText;
    // Changes the definition and not `cameras`, so CopyFromDefinition has to follow before the new
    // positions count. The grid branch below uses it in the same way.
    auto resetPositions = [this, &o]() {
        panoDef->ResetPositions(o.cam_focalProvided, std::vector<float>(o.cam_focal.begin(), o.cam_focal.end()),
                                o.cam_distortionProvided, double(o.cam_k1), double(o.cam_k2), double(o.cam_k3), true,
                                std::vector<float>(o.cam_positions.begin(), o.cam_positions.end()));
    };
    // Positions are reset only if no picture is fixed: fixed neighbours are the frame the movable
    // ones are fitted to, and a reset would destroy it.
    if (fixed.isEmpty() && !o.rmsOnly() && (o.matrixLG || o.optLG || o.optFinal1 || o.gridLG) && o.resetPositions
        && !o.keepPositions) {
        if (o.cam_positionProvided) {
            resetText = QStringLiteral("  Reset Positions Enhanced");
            resetPositions();
        } else {
            resetText = QStringLiteral("  Reset Positions ");
            panoDef->InitCameras();
        }
    }
    CopyFromDefinition();
    const int unsoundAtStart = firstUnsoundCamera(cameras);
    if (unsoundAtStart >= 0)
        return StopUnsound(
            tr("The optimization did not start: the camera of picture %1 is not a number.").arg(unsoundAtStart + 1));
    // Way back if the solves end in values that are not numbers. A reset of the positions has
    // already been made at this point and is part of this state.
    const QVector<Camera> startCameras = cameras;
    float area = 0.0f;
    for (int p = 0; p < n; ++p) {
        const ImageDef *d = panoDef->images[p].data();
        if (d)
            area = std::fma(float(d->GetWidth()), float(d->GetHeight()), area);
    }
    // The accepted error grows with the mean picture area: pictures of 24 million pixels give 24 /
    // 6 * 10 = 40.
    double maxError = double(area / float(n) / 6000000.0f) * 10.0;
    if (allRectilinear == 0)
        maxError *= 2.0;
    // The floor of 4 is for small pictures: 2 million pixels give 3.3, raised to 4 and then to 16.
    // For 24 million pixels the limit is 160 with standard lenses. Mixed lenses double the 40
    // first and take the factor 3, which gives 240.
    maxError = std::max(maxError, 4.0) * (mixedLensTypes ? 3.0 : 4.0);
    gridMode = o.gridLG;
    log(QStringLiteral("OPTIMIZATION %1 - optimizer used %2 \n").arg(movable.size()).arg(allRectilinear));
    log(QStringLiteral("  ALLPictures: %1\n").arg(pictureList(runPictures)));
    log(QStringLiteral("  ID_movable : %1\n").arg(pictureList(movable)));
    log(QStringLiteral("  ID_fixed   : %1\n").arg(pictureList(fixed)));
    log(QStringLiteral("  Algo       : %1\n").arg(o.ParametersText()));
    log(QStringLiteral("  MaxError   : %1\n").arg(maxError, 0, 'g', 3));
    if (!resetText.isEmpty())
        log(resetText + QStringLiteral("\n"));
    // Measuring alone needs no groups and no progress display, so it leaves before both.
    if (o.rmsOnly()) {
        Profiler::end(QStringLiteral("OptimizePanorama::Prepare"));
        ComputeRms(allPictures, o.huberThreshold);
        FinishRun();
        return panoDef->totalRMS;
    }
    // ProgressClose is emitted under the same condition at both later exits, so the two must be
    // changed together.
    if (!o.keepPositions)
        emit ProgressOpen(QStringLiteral("%1x").arg(o.EnabledStepCount()), tr("Panorama optimization"));
    int homographyScope = o.hScope;
    if (o.HasCameraStep()) {
        if (o.multipleVPHandling == 1) {
            for (int p : movable)
                if (p >= 0 && p < cameras.size())
                    cameras[p].hasHomography = true;
            // With fixed pictures no exception is needed, since their homography flags are left
            // alone.
            if (fixed.isEmpty() && !movable.isEmpty() && movable.first() >= 0 && movable.first() < cameras.size())
                cameras[movable.first()].hasHomography = false; // keeps the reference viewpoint
        } else if (o.multipleVPHandling == 0) {
            for (int p : movable)
                if (p >= 0 && p < cameras.size())
                    cameras[p].hasHomography = false;
        } else if (o.multipleVPHandling == -1) {
            // The cameras keep their flags, and homographies are shared neither among all pictures
            // nor within a group.
            homographyScope = 0;
        }
    }
    // The scopes are set before MakeGroups is called. The groups cover all pictures, not just the
    // movable ones, because orphans look up their group at the end.
    if (o.HasCameraStep() && !o.keepPositions) {
        groups.rotationScope = o.yprScope;
        groups.focalScope = o.focalScope;
        groups.distortionScope = o.distoScope;
        groups.offsetScope = o.offsetScope;
        groups.homographyScope = homographyScope;
        groups.MakeGroups(allPictures, cameras, panoDef->images, o.groupingCriteria, panoDef->stacks);
        groups.StoreInCameras(allPictures, cameras);
        groups.ComputeProperties(o, allPictures, cameras, panoDef->images);
        log(groups.Describe());
    }
    Profiler::end(QStringLiteral("OptimizePanorama::Prepare"));

    const double dp = o.levenbergDampingParameter, df = o.levenbergDampingFactor, ht = o.huberThreshold;
    {
        ProfilerSection lg("OptimizePanorama::LG");
        // One branch is taken, and each of them sets movedPictures, the list the later solves work
        // on. Kept positions come before any placement, and the matrix comes before the other
        // methods.
        if (o.keepPositions) {
            movedPictures = movable;
        } else if (o.matrixLG && movable.size() > 1 && o.matLGRow > 0 && o.matLGStack > 0) {
            // The returned list is not needed, since the placement is left in `cameras`. The grid
            // covers all pictures, so none stays fixed afterwards.
            MatrixLocalOptimize(allRectilinear, movable, allPictures, dp, df, o.matLGMode, o.matLGRow, o.matLGStack,
                                o.matLG360, o.matLGLink, maxError, groups.globalProperties.focalFixed,
                                o.temporaryLinksForce);
            movedPictures = allPictures;
            fixed.clear();
        } else if (o.optLG && movable.size() > 1 && allRectilinear == 1) {
            movedPictures = OptimizeLocalGlobal(movable, fixed, groups, dp, df, maxError, o.cleanLinks, ht);
            groups.ShareFocal(movable, cameras);
        } else if (o.optLG && movable.size() > 1) {
            movedPictures = PositioningLoop(movable, fixed, groups, dp, df, maxError, o.cleanLinks, ht);
        } else if (o.gridLG && movable.size() > 1) {
            if (o.resetPositions) {
                // The grid starts again from the pictures; the groups stay.
                std::vector<std::pair<int32_t, int32_t>> membership;
                // CopyFromDefinition replaces the cameras, and with them the group numbers that
                // StoreInCameras has written. They are noted here and put back after the copy.
                for (const Camera &c : cameras)
                    membership.emplace_back(c.optimizationGroup, c.optimizationGroupIndex);
                resetPositions();
                CopyFromDefinition();
                for (int p = 0; p < cameras.size() && p < int(membership.size()); ++p) {
                    cameras[p].optimizationGroup = membership[size_t(p)].first;
                    cameras[p].optimizationGroupIndex = membership[size_t(p)].second;
                }
            }
            fixed.clear();
            movable = allPictures;
            movedPictures = allPictures;
        } else {
            movedPictures = movable;
        }
    }
    if (o.lgOnly()) {
        // Placement only: the cameras as placed are measured and written back.
        if (!o.keepPositions)
            emit ProgressClose();
        ComputeRms(allPictures, o.huberThreshold);
        FinishRun();
        return panoDef->totalRMS;
    }
    // Runs one optional solve with its timing, progress title and log line, and does nothing after
    // an abort. Its captures are references, so each call sees movedPictures, `fixed` and `groups`
    // as they are at that moment. `homography` has an effect only when `lens` is false.
    auto pass = [&](const char *section, bool enabled, const QString &title, const char *line, bool lens,
                    bool homography) {
        if (!enabled || abortRequested)
            return;
        ProfilerSection s(section);
        emit ProgressNextStage(0, 100, title);
        log(QString::fromLatin1(line));
        if (lens) {
            OptimizeLensDistortion(allRectilinear, movedPictures, fixed, groups, dp, df, true, ht);
            Dump(allRectilinear, runPictures, groups.globalProperties.parameterMask, ht);
        } else {
            OptimizeFinal(allRectilinear, movedPictures, fixed, groups, dp, df, true, ht, homography);
            Dump(allRectilinear, movedPictures, 0, ht);
        }
    };
    // The bit selects only the title shown during the lens passes; the solves do not depend on
    // this choice.
    const QString lensTitle = (groups.globalProperties.parameterMask & 256) ? tr("Calculating multiple viewpoint")
                                                                            : tr("Correcting lens distortion");
    pass("OptimizePanorama::optFinal1", o.optFinal1, tr("Full optimize stage 1"), "  OptimiseFinal - Robust\n", false,
         false);
    if (o.optFinal1 && o.matrixLG && !abortRequested) {
        // The weakly attached pictures move against the well-linked core.
        PairCountTable strong;
        // Only pairs with more than 3 points count as strong: 3 points do not join two pictures
        // here, 4 do.
        for (const auto &pr : pairPointCounts.Pairs())
            if (pr.first >= 0 && pr.first < n && pr.second >= 0 && pr.second < n
                && pairPointCounts.Value(pr.first, pr.second) > 3)
                strong.Set(pr.first, pr.second, pairPointCounts.Value(pr.first, pr.second));
        QList<QList<int>> linkedGroups;
        LinkedGroups(strong, n, linkedGroups);
        // A core of at most 3 pictures is too small to hold the others, and one containing all
        // pictures leaves nothing weak to move.
        if (!linkedGroups.isEmpty() && linkedGroups.first().size() > 3 && linkedGroups.first().size() < n) {
            ProfilerSection weak("OptimizePanorama::optFinal1");
            emit ProgressNextStage(0, 100, tr("Full optimize stage 1 (weak links)"));
            log(QStringLiteral("  OptimiseFinal - Robust\n"));
            OptimizeFinal(allRectilinear, movedPictures, linkedGroups.first(), groups, dp, df, true, ht, false);
            Dump(allRectilinear, movedPictures, 0, ht);
        }
    }
    if (o.cleanLinks && !abortRequested) {
        // This section is not listed in kSections, so its time shows up in the remainder line of
        // the report.
        ProfilerSection clean("OptimizePanorama::CleanBadLinks");
        log(QStringLiteral("  CleanLinks\n"));
        CleanLink(allRectilinear, movedPictures, double(o.cblThreshold), ht);
        // Removing links changes what the cameras were fitted to. The mark stays until a run with
        // a camera step ends without an abort, and until then ComputeRms leaves the pair errors
        // flagged as outdated.
        panoDef->needsOptimization = true;
        Dump(allRectilinear, movedPictures, 0, ht);
        emit ProgressStep();
    }
    pass("OptimizePanorama::optLens1", o.optLens1, lensTitle, "  OptimiseLensDistortion\n", true, true);
    if (o.geometryAnalysis() && !abortRequested) {
        ProfilerSection geo("OptimizePanorama::geoAnalyse");
        // With chosen pictures the analysis is limited to them and to the pictures they should be
        // compared with.
        if (o.indexes.isEmpty())
            GeometryAnalysis(o.gaMode);
        else
            LocalGeometryAnalysis(movable, QList<int>(o.indexesToCompare.begin(), o.indexesToCompare.end()), o.gaMode,
                                  ht);
        panoDef->needsOptimization = true;
        abortRequested = false; // an abort ends only the analysis
    }
    if (o.detectPairPoints() && !abortRequested) {
        ProfilerSection detect("OptimizePanorama::geoDetectPair");
        // The pair is given by the first two movable pictures, in the order of the selection, and
        // each has its own zone.
        if (movable.size() >= 2) {
            const int a = movable[0], b = movable[1];
            DetectPairInZones(a, o.rectA, b, o.rectB);
            if (pairPointCounts.Value(a, b) != 0) {
                RefreshPairRms(a, b, ht, true);
                panoDef->needsOptimization = true;
            }
        }
    }
    // Not tied to an option or to the abort flag: each run that gets this far passes through it
    // before the points are cleaned.
    FilterInitialMatches(allRectilinear, movedPictures, fixed, groups);
    // Mode 2 of the point cleaning takes effect only together with link cleaning.
    if (o.cleanPoints && (o.cbpMode != 2 || o.cleanLinks) && !abortRequested) {
        ProfilerSection clean("OptimizePanorama::CleanBadPoint");
        log(QStringLiteral("  PostCleanPairsAndPoints\n"));
        CleanPoints(allRectilinear, movedPictures, o);
        // The positions hold three values for each picture; a shorter list cannot be used for the
        // whole panorama.
        if (o.cam_positionProvided && o.cam_positions.size() >= 3 * cameras.size()) {
            // -1 stands for an unknown field of view. Otherwise it is twice the arc tangent of cx
            // over the focal in pixels, so cx equal to the focal gives 90 degrees. The first
            // picture speaks for all of them.
            double fov = -1.0;
            const ImageDef *first = n > 0 ? panoDef->images[0].data() : nullptr;
            if (first && first->HasExif() && !cameras.isEmpty() && cameras[0].lens == LensModel_standard)
                fov = 2.0 * std::atan(cameras[0].cx / (double(first->GetFocal35mm()) * cameras[0].focal35Scale));
            CleanLinksWithKnownPositions(o.cam_positions, allPictures, fov);
        }
        panoDef->needsOptimization = true;
        Dump(allRectilinear, movedPictures, 0, ht);
        emit ProgressStep();
    }
    pass("OptimizePanorama::optFinal2", o.optFinal2, tr("Full optimize stage 2"), "  OptimiseFinal - Robust\n", false,
         true);
    pass("OptimizePanorama::optLens2", o.optLens2, lensTitle, "  OptimiseLensDistortion\n", true, true);

    // Closing adjustments.
    if (o.HasCameraStep() && o.mergeUnknowns && fixed.isEmpty() && groups.groups.size() > 1
        && (o.focalScope == 1 || o.distoScope == 1 || o.offsetScope == 1) && !cameras.isEmpty()) {
        // Merging makes sense only when values were estimated separately for several groups and no
        // picture is held fixed. The spread of the focals decides whether the groups really
        // differ.
        double lo = cameras[0].f, hi = cameras[0].f;
        for (const Camera &c : cameras) {
            lo = std::min(lo, c.f);
            hi = std::max(hi, c.f);
        }
        // The spread is taken relative to the middle of the range. Focals of 1000 and 1100 give
        // 100 / 1050 = 0.095 and are merged; 1000 and 1200 give 200 / 1100 = 0.18 and stay apart.
        // Without a solve in this run there is nothing to repeat.
        if ((hi - lo) / ((lo + hi) * 0.5) < 0.15 && (o.optLens1 || o.optLens2 || o.optFinal1 || o.optFinal2)) {
            // The focals agree: one group, estimated once more.
            groups.MakeGroups(allPictures, cameras, panoDef->images, 0, panoDef->stacks);
            groups.StoreInCameras(allPictures, cameras);
            groups.ComputeProperties(o, allPictures, cameras, panoDef->images);
            log(QStringLiteral("  Decide to merge unknowns\n"));
            log(groups.Describe());
            // The repeated solve is the lens solve if one was enabled, so the lens values are
            // estimated again for the merged group as well.
            if (o.optLens1 || o.optLens2) {
                emit ProgressNextStage(0, 100, tr("Correcting lens distortion"));
                log(QStringLiteral("  OptimiseLensDistortion\n"));
                OptimizeLensDistortion(allRectilinear, movedPictures, fixed, groups, dp, df, true, ht);
            } else {
                emit ProgressNextStage(0, 100, tr("Full optimize stage 2"));
                log(QStringLiteral("  OptimiseFinal - Robust\n"));
                OptimizeFinal(allRectilinear, movedPictures, fixed, groups, dp, df, true, ht, true);
            }
            Dump(allRectilinear, runPictures, groups.globalProperties.parameterMask, ht);
        }
    }
    // The artificial matches have served their purpose once the last solve is over.
    if (!abortRequested && o.matrixLG && o.cleanTemporaryLinks)
        DropTemporaryLinks(allRectilinear, movedPictures);
    if (!abortRequested && o.HasCameraStep()) {
        // After an abort the mark is left as it was, so an unfinished result is not recorded as
        // optimised.
        panoDef->needsOptimization = false;
        panoDef->colorConstraintsDirty = true;
    }
    if (o.HasCameraStep()) {
        const bool positionsComplete = o.cam_positionProvided && o.cam_positions.size() >= 3 * cameras.size();
        // A picture is an orphan until a count other than 0 is found. Disabled links are negative
        // and therefore still count as links here.
        std::vector<bool> orphans(size_t(n), true);
        int lastLinked = 0, orphanCount = 0;
        for (int i = 0; i < cameras.size() && i < n; ++i) {
            for (int j = 0; j < n; ++j)
                if (pairPointCounts.Value(i, j) != 0) {
                    orphans[size_t(i)] = false;
                    // Ends as the highest linked picture, which serves as the donor for values
                    // shared by the whole panorama. It stays 0 if nothing is linked.
                    lastLinked = i;
                    break;
                }
            orphanCount += orphans[size_t(i)] ? 1 : 0;
        }
        // Has to come before orphans inherit, so that they receive rotations that are already
        // turned. With fixed pictures the panorama is not turned, as the moved ones would lose
        // their fit to them.
        if ((positionsComplete || o.keepOrientation()) && fixed.isEmpty())
            Reorient(positionsComplete && o.resetPositions, o.cam_positions, referenceCameras, orphans,
                     movedPictures.mid(0, movableCount));
        log(QStringLiteral("  Orphans handling (%1 orphans found)\n").arg(orphanCount));
        // Copies just the kinds of values whose scope equals `scope`. With complete known
        // positions the rotation is not inherited.
        auto inherit = [&](Camera &to, const Camera &from, int scope) {
            if (!positionsComplete && o.yprScope == scope)
                to.rotation = from.rotation;
            if (o.focalScope == scope)
                to.f = from.f;
            if (o.distoScope == scope) {
                to.k1 = from.k1;
                to.k2 = from.k2;
                to.k3 = from.k3;
            }
            if (o.offsetScope == scope) {
                to.offset_x = from.offset_x;
                to.offset_y = from.offset_y;
            }
            if (o.hScope == scope)
                to.homography = from.homography;
        };
        const bool groupScope = (!positionsComplete && o.yprScope == 1) || o.focalScope == 1 || o.distoScope == 1
            || o.offsetScope == 1 || o.hScope == 1;
        for (int i = 0; orphanCount > 0 && i < cameras.size() && i < n; ++i) {
            if (!orphans[size_t(i)])
                continue;
            // Values shared by the whole panorama come from the last linked picture. Those shared
            // within a group follow below from a linked member of the orphan's own group; if there
            // is none, the orphan keeps what it has.
            inherit(cameras[i], cameras[lastLinked], 2);
            if (!groupScope)
                continue;
            const int g = groups.GroupOf(i);
            if (g < 0 || g >= groups.groups.size())
                continue;
            for (int member : groups.groups[g])
                if (member >= 0 && member < n && !orphans[size_t(member)]) {
                    inherit(cameras[i], cameras[member], 1);
                    break;
                }
        }
    }
    // Comes after the solves and the orphans, so that the linked pictures receive final values.
    if (!abortRequested && o.hardlink) {
        ProfilerSection hard("OptimizePanorama::hardLinking");
        log(QStringLiteral("  Hard link handling\n"));
        log(QStringLiteral("    transfer of cameras\n"));
        // Groups come from the project file: indices outside the panorama are left out.
        for (const QVector<int> &group : o.hardlinkGroups) {
            if (group.isEmpty() || group.first() < 0 || group.first() >= cameras.size())
                continue;
            const int ref = group.first();
            for (int k = 1; k < group.size(); ++k) {
                const int t = group[k];
                if (t < 0 || t >= cameras.size())
                    continue;
                // The complete camera is taken over, so whatever was estimated for the target
                // itself is lost.
                cameras[t] = cameras[ref];
                log(QStringLiteral("      %1 -> %2\n").arg(ref).arg(t));
            }
        }
    }
    if (!o.keepPositions)
        emit ProgressClose();
    const int unsoundAtEnd = firstUnsoundCamera(cameras);
    if (unsoundAtEnd >= 0) {
        // One camera that is not a number makes the whole solve doubtful, so all cameras go back
        // together. The run still ends normally: the RMS is measured and the restored cameras are
        // written back.
        CopyCameras(cameras, startCameras);
        const QString text = tr("The optimization stopped: the camera of picture %1 came out not a number; the "
                                "cameras are kept as they were.")
                                 .arg(unsoundAtEnd + 1);
        log(QStringLiteral("  %1\n").arg(text));
        setError(text);
    }
    ComputeRms(allPictures, ht);
    FinishRun();
    return panoDef->totalRMS;
}

// Refreshes the error of each pair with a positive count, combines them into the total and writes
// the cameras back to the definition. Run therefore also calls it where nothing was solved.
void OptimizePanorama::ComputeRms(const QList<int> &allPictures, double huberThreshold)
{
    {
        ProfilerSection s("OptimizePanorama::RMS");
        double sum = 0.0;
        long long count = 0;
        for (int p = 0; p < allPictures.size(); ++p)
            for (int q = p + 1; q < allPictures.size(); ++q) {
                const int a = allPictures[p], b = allPictures[q];
                if (pairPointCounts.Value(a, b) <= 0)
                    continue;
                RefreshPairRms(a, b, huberThreshold, false);
                const double e = pairMatches.Get(a, b).rms;
                CMatch2D &ab = pairMatches.Get(a, b);
                CMatch2D &ba = pairMatches.Get(b, a);
                const int w = pairPointCounts.Value(b, a);
                // Pairs are weighted by their points, so the total is the root of the mean square
                // over all points. An error of 2 on 30 points and 4 on 10 points give (120 + 160)
                // / 40 = 7, and a total of 2.65.
                sum = std::fma(e, e * w, sum);
                count += w;
                // The errors count as current only if the cameras have been fitted to the present
                // points.
                if (panoDef && !panoDef->needsOptimization) {
                    ab.rmsOutdated = false;
                    ba.rmsOutdated = false;
                }
            }
        const double r = std::sqrt(sum / double(count));
        // No counted pair: the panorama has no RMS yet (not 0/0).
        if (panoDef) {
            if (count == 0 || !std::isfinite(r))
                panoDef->totalRMS = -1.0;
            else if (r != 0.0)
                panoDef->totalRMS = r;
        }
    }
    // Outside the timed block, so writing back does not count as RMS time.
    CopyToDefinition();
    log(QStringLiteral("  RMS Total : %1\n").arg(panoDef ? panoDef->totalRMS : -1.0, 0, 'g'));
}

// Closes the section opened at the start of Run and builds the timing report, so it belongs to
// each exit exactly once. Times are also stored in the definition, if there is one.
void OptimizePanorama::FinishRun()
{
    Profiler::end(QString::fromLatin1(kSections[0]));
    std::pair<int64_t, int64_t> own[kSectionCount];
    for (int i = 0; i < kSectionCount; ++i) {
        const auto now = ownTotals(kSections[i]);
        const auto start =
            i < int(sectionStart.size()) ? sectionStart[size_t(i)] : std::make_pair(int64_t(0), int64_t(0));
        // Only what was added since the start of this run: a section at 500 ticks now and 420 then
        // took 80.
        own[i] = {now.first - start.first, now.second - start.second};
    }
    QString text = QStringLiteral("TIMING OptimizePanorama\n");
    int64_t measured = 0;
    for (int i = 0; i < kSectionCount; ++i) {
        // Each arg() fills the lowest marker left, so the duration goes into %1 and the second
        // call can fill %2.
        QString line = QString::fromLatin1(kLabels[i]).arg(Profiler::durationText(own[i].first));
        if (i >= 12)
            line = line.arg(own[i].second);
        text += line;
        // The steps are entries 1 to 11. The solver entries from 12 on are left out of the sum
        // because solves run inside the steps and would be counted twice. What the steps do not
        // explain goes to the last line: a total of 100 with 90 measured leaves 10.
        if (i >= 1 && i <= 11)
            measured += own[i].first;
    }
    text += QStringLiteral("    Autres          : %1\n").arg(Profiler::durationText(own[0].first - measured));
    timingReport = text;
    if (panoDef) {
        // The numbers are places in kSections: 2 is the placement, 3 and 4 the first full and lens
        // solve, 8 and 9 the second ones, and 0 the total.
        panoDef->benchLocalApproach = own[2].first;
        panoDef->benchFirstOptimization = own[3].first;
        panoDef->benchLdcMv = own[4].first;
        panoDef->benchFinalOptimization = own[8].first;
        panoDef->benchComputePosition = own[9].first;
        panoDef->benchOptimizationTotal = own[0].first;
    }
    log(text + QStringLiteral("\n"));
}

// Turns the finished panorama as a whole, either to known positions or back to its earlier
// orientation. Each rotation is multiplied on the right by a common M; in R1 * transposed(R2) this
// M cancels, so pictures turned by the same M keep their fit to each other.
void OptimizePanorama::Reorient(bool toKnownPositions, const QVector<float> &positions,
                                const QVector<Camera> &referenceCameras, const std::vector<bool> &orphans,
                                const QList<int> &moved)
{
    const int n = cameras.size();
    if (toKnownPositions) {
        // Nothing ties groups without a common link to one another, so each of them gets its own
        // rotation to the known positions.
        QList<QList<int>> linked;
        LinkedGroups(pairPointCounts, n, linked);
        DenseMatrix global;
        QList<DenseMatrix> perGroup;
        double scales[2];
        FitGroupRotations(cameras, positions, linked, global, perGroup, scales);
        for (int g = 0; g < linked.size() && g < perGroup.size(); ++g)
            for (int i : linked[g])
                cameras[i].rotation = cameras[i].rotation * perGroup[g];
        // Pictures without a link take their known place in the fitted frame.
        for (int i = 0; i < n && i < int(orphans.size()); ++i) {
            // Three values for each picture: picture 2 reads entries 6, 7 and 8. Linked pictures
            // were already turned with their group.
            if (!orphans[size_t(i)] || 3 * i + 2 >= positions.size())
                continue;
            double y, p, r;
            // Converting to a rotation and back removes whole turns from the given angles before
            // they are scaled; a yaw of 2 pi + 0.1 would otherwise be scaled with its full turn.
            // Yaw and pitch have their own scale, the roll is taken as it is.
            RotationToYawPitchRoll(RotationFromYawPitchRoll(double(positions[3 * i]), double(positions[3 * i + 1]),
                                                            double(positions[3 * i + 2])),
                                   y, p, r);
            cameras[i].rotation = global * RotationFromYawPitchRoll(y * scales[0], p * scales[1], r);
        }
        return;
    }
    // Without reference cameras there is nothing to turn back to.
    if (referenceCameras.size() < n)
        return;
    // One rotation for the whole panorama. The orphans are passed along because their cameras were
    // not estimated and say nothing about how it has turned.
    const DenseMatrix M = MeanRotationToReference(cameras, referenceCameras, orphans);
    for (int p : moved)
        if (p >= 0 && p < n)
            cameras[p].rotation = cameras[p].rotation * M;
}
