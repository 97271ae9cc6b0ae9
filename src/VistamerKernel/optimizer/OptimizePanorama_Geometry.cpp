// Geometry analysis: matching again inside the overlap of known cameras.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/verification/GridSubsample.h"
#include "VistamerKernel/verification/MatchPoints.h"
#include "ZImage/picture/ImageDef.h"

#include <QRectF>
#include <algorithm>
#include <vector>

namespace {
// Position and size each lose their fraction separately, so x 10.7 with width 100.9 becomes 10 and
// 100, and the right edge moves from 111.6 to 110.
QRect truncated(const QRectF &r) { return QRect(int(r.x()), int(r.y()), int(r.width()), int(r.height())); }

// Uses the injected factory when one is set and the built-in analysis otherwise. The caller owns
// the result, and its log and error output goes to the optimizer passed in.
std::unique_ptr<PairAnalysis> makeRelation(OptimizePanorama &opt)
{
    std::unique_ptr<PairAnalysis> relation =
        opt.pairAnalysisFactory ? opt.pairAnalysisFactory() : std::make_unique<FindRelationAnalysis>();
    relation->forwardLog(&opt);
    relation->forwardError(&opt);
    return relation;
}
} // namespace

// Matches two picture zones and stores the result in both orders, then brings both counts in line.
// It does no checking of its own: panoDef must be set and both indices must be valid for the
// images and the cameras, which the callers test first.
void OptimizePanorama::AnalysePair(PairAnalysis &relation, int i, const QRect &zoneI, int j, const QRect &zoneJ,
                                   bool replace)
{
    CMatch2D found;
    relation.Analyse(panoDef->images[i].data(), zoneI, panoDef->images[j].data(), zoneJ, panoDef->siftCpNumber(),
                     panoDef->siftQuality(), panoDef->ransacModel, found, cameras[i], cameras[j],
                     panoDef->checkWithCameras, runOptions.cbpThreshold);
    // Without this clearing the new points join the existing ones, because Append adds to a set.
    if (replace) {
        pairMatches.Get(i, j).Clear();
        pairMatches.Get(j, i).Clear();
    }
    pairMatches.Get(i, j).Append(found, false);
    pairMatches.Get(j, i).Append(found, true);
    // Taken after the append, so it covers old and new points together. The same number is written
    // for both orders, and a count of zero is removed rather than stored.
    const int c = pairMatches.Get(i, j).Count();
    for (const auto &pr : {std::make_pair(i, j), std::make_pair(j, i)}) {
        if (c > 0)
            pairPointCounts.Insert(pr.first, pr.second, c);
        else if (pairPointCounts.Contains(pr.first, pr.second))
            pairPointCounts.Remove(pr.first, pr.second);
    }
}

// Measures the pair again and stores the errors in both match sets. The buffer is sized from
// pairPointCounts, so the counts must already match the current points, as they do after
// AnalysePair.
void OptimizePanorama::RefreshPairRms(int a, int b, double huberThreshold, bool markChanged)
{
    const int forward = std::max(0, pairPointCounts.Value(a, b));
    const int backward = std::max(0, pairPointCounts.Value(b, a));
    std::vector<double> errors(size_t(forward + backward));
    QList<int> pair{a, b};
    const double e = PictureListRms(1, pair, true, huberThreshold, errors.data());
    CMatch2D &ab = pairMatches.Get(a, b);
    CMatch2D &ba = pairMatches.Get(b, a);
    ab.allRMS.Resize(int(errors.size()), 1);
    for (size_t k = 0; k < errors.size(); ++k)
        *ab.allRMS.At(int(k), 0) = errors[k];
    ab.rms = e;
    ba.rms = e;
    // Both orders carry the same list in the same sequence, covering the points of the two
    // directions.
    ba.allRMS = ab.allRMS;
    if (markChanged) {
        ab.rmsOutdated = true;
        ba.rmsOutdated = true;
    }
}

// Goes through all pairs and matches again where the cameras say the pictures overlap. Mode 0
// leaves pairs alone that already have a nonzero count, mode 2 replaces the existing points, and
// other modes from 1 up add to them. A negative mode only logs the overlaps.
void OptimizePanorama::GeometryAnalysis(int mode)
{
    if (!panoDef)
        return;
    std::unique_ptr<PairAnalysis> relation = makeRelation(*this);
    const int n = std::min(panoDef->images.size(), cameras.size());
    // The inner loop stops below i, so there are n(n-1)/2 steps: 5 pictures make 10.
    emit ProgressNextStage(1, n * (n - 1) / 2, tr("Geometry analysis"));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            QRectF zoneI, zoneJ;
            const ImageDef *di = panoDef->images[i].data(), *dj = panoDef->images[j].data();
            if (di && dj && ComputePairOverlap(*di, cameras[i], *dj, cameras[j], zoneI, zoneJ)) {
                const int count = pairPointCounts.Value(i, j);
                log(QStringLiteral("  pair (%1, %2) : Overlapping, NbP=%3 ").arg(i + 1, 3).arg(j + 1, 3).arg(count));
                if ((mode == 0 && count != 0) || mode < 0) {
                    log(QStringLiteral(" skipped\n"));
                } else {
                    AnalysePair(*relation, i, truncated(zoneI), j, truncated(zoneJ), mode == 2);
                    log(QStringLiteral(", new NbP=%1\n").arg(pairMatches.Get(i, j).Count()));
                }
            }
            // Sent for pairs without overlap too, which keeps the number of steps equal to the
            // announced total.
            emit ProgressStep();
            // Checked after a pair is finished, so an abort keeps the results so far and leaves no
            // pair half updated.
            if (abortRequested)
                return;
        }
}

// Same modes as GeometryAnalysis, but limited to pairs between the two lists, and it also
// refreshes the stored errors of the pairs it matches. An empty second list stands for all
// pictures.
void OptimizePanorama::LocalGeometryAnalysis(QList<int> first, QList<int> second, int mode, double huberThreshold)
{
    if (!panoDef)
        return;
    std::unique_ptr<PairAnalysis> relation = makeRelation(*this);
    const int n = std::min(panoDef->images.size(), cameras.size());
    if (second.isEmpty())
        for (int p = 0; p < n; ++p)
            second.append(p);
    emit ProgressNextStage(1, first.size() * second.size(), tr("Local geometry analysis"));
    for (int a : first)
        for (int b : second) {
            if (a == b)
                continue;
            // Seeds come from the options: pictures outside the panorama are skipped.
            if (a >= 0 && a < n && b >= 0 && b < n) {
                QRectF zoneA, zoneB;
                const ImageDef *da = panoDef->images[a].data(), *db = panoDef->images[b].data();
                if (da && db && ComputePairOverlap(*da, cameras[a], *db, cameras[b], zoneA, zoneB)) {
                    // In mode 0 a pair listed in both orders is matched once if the first visit
                    // found points, since AnalysePair sets the count of both orders.
                    const int count = pairPointCounts.Value(a, b);
                    log(QStringLiteral("  pair (%1, %2) : Overlapping, NbP=%3 ").arg(a, 3).arg(b, 3).arg(count));
                    if ((mode == 0 && count != 0) || mode < 0) {
                        log(QStringLiteral(" skipped\n"));
                    } else {
                        AnalysePair(*relation, a, truncated(zoneA), b, truncated(zoneB), mode == 2);
                        // Has to follow AnalysePair, which updates the counts that size the error
                        // buffer.
                        RefreshPairRms(a, b, huberThreshold, true);
                        log(QStringLiteral(", new NbP=%1\n").arg(pairMatches.Get(a, b).Count()));
                    }
                }
            }
            emit ProgressStep();
            if (abortRequested)
                return;
        }
}

// Matches one pair inside zones given by the caller instead of a computed overlap. New points are
// added to the existing ones. Indices outside the images or cameras end the call without any
// change.
void OptimizePanorama::DetectPairInZones(int a, const QRectF &zoneA, int b, const QRectF &zoneB)
{
    if (!panoDef)
        return;
    const int n = std::min(panoDef->images.size(), cameras.size());
    if (a < 0 || a >= n || b < 0 || b >= n)
        return;
    std::unique_ptr<PairAnalysis> relation = makeRelation(*this);
    // The two loops above report their own progress per pair; here there is a single pair, so the
    // progress of the analysis itself is passed on for the length of the call.
    const QList<QMetaObject::Connection> links = {
        connect(relation.get(), &PairAnalysis::ProgressOpen, this,
                QOverload<QString, QString>::of(&OptimizePanorama::ProgressOpen)),
        connect(relation.get(), &PairAnalysis::ProgressNextStage, this,
                QOverload<int, int, QString>::of(&OptimizePanorama::ProgressNextStage)),
        connect(relation.get(), &PairAnalysis::ProgressStep, this, &OptimizePanorama::ProgressStep),
        connect(relation.get(), &PairAnalysis::ProgressClose, this, &OptimizePanorama::ProgressClose)};
    const ImageDef *da = panoDef->images[a].data(), *db = panoDef->images[b].data();
    // Zones are clipped to the picture area, so a zone reaching past the border is cut off there.
    // A null picture counts as 0 by 0.
    const QRectF pictureA(0, 0, da ? da->GetWidth() : 0, da ? da->GetHeight() : 0);
    const QRectF pictureB(0, 0, db ? db->GetWidth() : 0, db ? db->GetHeight() : 0);
    AnalysePair(*relation, a, truncated(pictureA.intersected(zoneA)), b, truncated(pictureB.intersected(zoneB)), false);
    for (const QMetaObject::Connection &c : links)
        disconnect(c);
}

// Filters the initial matches with the current cameras, makes the survivors the matches of their
// pairs and optimises again. The sets are used up on the way: each is cleared once stored, or all
// are released when the step does not apply.
void OptimizePanorama::FilterInitialMatches(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                                            OptimizationGroups &groups)
{
    if (!initialPairSets || !panoDef)
        return;
    const OptimOptions &o = runOptions;
    const int n = std::min(int(initialPairSets->size()), cameras.size());
    if (n > 10000 || (!o.automaticSteps && !o.stepGeomAnalysis) || !o.HasCameraStep()) {
        initialPairSets.reset();
        return;
    }
    const int goal = 2 * panoDef->siftCpNumber();
    const double dp = o.levenbergDampingParameter, df = o.levenbergDampingFactor, ht = o.huberThreshold;
    log(QStringLiteral("  Geom analysis\n"));
    // The filter below measures against the cameras, so they are optimised first unless one of
    // these three options is set.
    if (!o.optFinal1 && !o.optLens1 && !o.calibratedRig)
        OptimizeFinal(allRectilinear, moved, fixed, groups, dp, df, true, ht, false);
    bool anyKept = false;
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const Camera &a = cameras[i], &b = cameras[j];
            // The option is a fraction of the smallest centre coordinate of the two cameras. A
            // value of 0.05 with a smallest coordinate of 1500 gives 75 pixels.
            const double t = double(o.stepGeomAnalysis_threshold) * std::min({a.cx, a.cy, b.cx, b.cy});
            CMatch2D &S = (*initialPairSets)[size_t(i)][size_t(j)];
            const int count = S.Count();
            log(QStringLiteral("    Images (%1, %2) matches=%3 initialMatches=%4 threshold=%5px")
                    .arg(i)
                    .arg(j)
                    .arg(pairPointCounts.Value(i, j))
                    .arg(count)
                    .arg(t, 0, 'g'));
            // A pair without initial matches keeps the points and count it already has.
            if (count == 0) {
                log(QStringLiteral("\n"));
                continue;
            }
            std::vector<int> kept;
            // The residual is compared with the squared threshold, which avoids a root per point.
            // The smaller of the two lengths bounds the loop in case the point lists differ.
            for (int k = 0; k < std::min(count, S.points2.Cols()); ++k)
                if (a.AngularResidual(S.points1.Get(1, k), S.points1.Get(0, k), b, S.points2.Get(1, k),
                                      S.points2.Get(0, k), false, 1.0)
                    < t * t)
                    kept.push_back(k);
            anyKept = anyKept || !kept.empty();
            // Thinning towards the goal comes after the residual test, so rejected points take no
            // places in the grid.
            GridSubsampleMatches(MatchPoints(S), kept, goal);
            S.KeepIndices(kept);
            // This replaces the former matches of the pair even when no point survived; the count
            // then becomes 0.
            pairMatches.Insert(i, j, S);
            pairPointCounts.Insert(i, j, S.Count());
            CMatch2D &reverse = pairMatches.Get(j, i);
            // Append adds to what is there, so the old reverse points must go first.
            reverse.Clear();
            reverse.Append(S, true);
            pairPointCounts.Insert(j, i, S.Count());
            log(QStringLiteral(" goal=%1 => %2 matches\n").arg(goal).arg(pairPointCounts.Value(i, j)));
            // Must come last, since the forward set, the reverse set and both counts are taken
            // from S.
            S.Clear();
        }
    // If no initial match passed in any pair, a new optimisation has nothing to gain from this
    // step and is left out.
    if (anyKept) {
        if (o.optLens1)
            OptimizeLensDistortion(allRectilinear, moved, fixed, groups, dp, df, true, ht);
        else
            OptimizeFinal(allRectilinear, moved, fixed, groups, dp, df, true, ht, false);
    }
}
