// Incremental placement: the local/global loop, the local pair search and
// the global relaxation.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "ZMath/Rotation.h"

#include <algorithm>
#include <cmath>

namespace {
QString rmsText(double rms) { return QStringLiteral("%1").arg(rms, 8, 'g'); }

// Rounding can push the cosine of nearly parallel vectors just past 1, where acos would return
// NaN.
double clampedAcos(double c) { return std::acos(std::max(-1.0, std::min(1.0, c))); }
} // namespace

// Flips the sign of both counts, so 12 points become -12. Tests for a positive count then skip the
// pair while the number is kept; tests for a count other than 0 still see it. A second call would
// enable the link again.
void OptimizePanorama::DisableLink(int a, int b)
{
    pairPointCounts.Insert(a, b, -pairPointCounts.Value(a, b));
    pairPointCounts.Insert(b, a, -pairPointCounts.Value(b, a));
}

// Turns `b` so that the mean of its points looks in the direction of the mean of a's points. This
// is a rough start without roll. The angles are added to b's present rotation, so they fit when
// `b` starts with the rotation of `a`, as the placement loops arrange.
void OptimizePanorama::PlaceFromMeanPoints(int a, int b)
{
    if (a < 0 || b < 0 || a >= cameras.size() || b >= cameras.size())
        return;
    cameras[a].Update(0);
    cameras[b].Update(0);
    // The points are read from (b, a) when (a, b) has no positive count.
    const bool forward = pairPointCounts.Value(a, b) > 0;
    const CMatch2D set = forward ? pairMatches.GetCopy(a, b) : pairMatches.GetCopy(b, a);
    // Each mean is taken from the matrix that belongs to the picture it is
    // projected with, whichever order held the points.
    const DenseMatrix &ofA = forward ? set.points1 : set.points2;
    const DenseMatrix &ofB = forward ? set.points2 : set.points1;
    // Without points `b` keeps its rotation, and the means below are not divided by 0.
    const int k = std::min(ofA.Cols(), ofB.Cols());
    if (k == 0)
        return;
    float ax = 0, ay = 0, bx = 0, by = 0;
    for (int c = 0; c < k; ++c) {
        ax += float(ofA.Get(1, c));
        ay += float(ofA.Get(0, c));
        bx += float(ofB.Get(1, c));
        by += float(ofB.Get(0, c));
    }
    ax /= float(k);
    ay /= float(k);
    bx /= float(k);
    by /= float(k);
    double lonA0, latA0, lonA, latA, lonB0, latB0, lonB, latB;
    cameras[a].ImageToSphere(0, 0, lonA0, latA0);
    cameras[a].ImageToSphere(ax, ay, lonA, latA);
    cameras[b].ImageToSphere(0, 0, lonB0, latB0);
    cameras[b].ImageToSphere(bx, by, lonB, latB);
    // Both directions are measured from the image point (0, 0). If a's mean lies 10 degrees to one
    // side and b's mean 10 degrees to the other, yaw = 10 + 10 = 20 degrees, and the two means
    // meet.
    const double yaw = (lonA - lonA0) + (lonB0 - lonB);
    const double pitch = (latA - latA0) + (latB0 - latB);
    cameras[b].rotation = cameras[b].rotation * RotationFromYawPitchRoll(yaw, pitch, 0);
}

// Tries harder and harder to bring a pair under `rmsGoal`: a new solve from the saved cameras
// (LO1), four roll angles from the mean points (LO2), and a solve after cleaning the points (LO3).
// If that fails too, the link is disabled and -1 tells PlaceAgainst that the pair was given up.
// Without `cleanPoints` the search ends after LO2 and the link stays.
double OptimizePanorama::LocalPairSearch(int allRectilinear, int a, int b, OptimizationGroups &groups,
                                         double dampingParameter, double dampingFactor, double rmsGoal,
                                         bool cleanPoints, double huberThreshold)
{
    // The first argument is the destination: the cameras go back to savedCameras, so the solve
    // that missed the goal leaves nothing behind.
    CopyCameras(cameras, savedCameras);
    double rms = OptimizeLocal(allRectilinear, a, b, groups, dampingParameter, dampingFactor, huberThreshold);
    log(QStringLiteral("    LO1 rms=%1").arg(rmsText(rms)));
    if (rmsGoal > rms)
        return rms;
    CopyCameras(cameras, savedCameras);
    PlaceFromMeanPoints(a, b);
    // Kept apart because each turn below restores savedCameras, which would lose the rotation
    // found from the mean points.
    const DenseMatrix r0 = cameras[b].rotation;
    DenseMatrix bestRotation;
    double bestFocalB = 0, bestFocalA = 0, best = 0;
    const bool sameLens = cameras[a].lens == cameras[b].lens;
    // Rolls of 0, 90, 180 and 270 degrees, for a picture taken with the camera turned on its side
    // or upside down. The first roll that meets the goal ends the search.
    for (int t = 0; t < 4; ++t) {
        CopyCameras(cameras, savedCameras);
        cameras[b].rotation = r0 * RotationFromYawPitchRoll(0, 0, t * M_PI / 2);
        // The restored `b` may carry its own focal and k1. Where the scopes make a value common to
        // both pictures, `b` starts from the value of `a`.
        if (sameLens) {
            const bool sameGroup = groups.GroupOf(a) == groups.GroupOf(b);
            if (groups.focalScope == 2 || (groups.focalScope == 1 && sameGroup))
                cameras[b].f = cameras[a].f;
            if (groups.distortionScope == 2 || (groups.distortionScope == 1 && sameGroup))
                cameras[b].k1 = cameras[a].k1;
        }
        rms = OptimizeLocal(allRectilinear, a, b, groups, dampingParameter, dampingFactor, huberThreshold);
        // The first turn is taken unconditionally, so `best` needs no special start value.
        if (t == 0 || best > rms) {
            bestRotation = cameras[b].rotation;
            bestFocalB = cameras[b].f;
            bestFocalA = cameras[a].f;
            best = rms;
        }
        log(QStringLiteral("    LO2 rms=%1").arg(rmsText(rms)));
        if (rmsGoal > rms)
            return rms;
    }
    // No turn met the goal: the cleaning and the last solve go on from the best one.
    cameras[b].rotation = bestRotation;
    cameras[b].f = bestFocalB;
    cameras[a].f = bestFocalA;
    if (!cleanPoints)
        return rms;
    log(QStringLiteral("  CleanKeypoints %1 %2").arg(a).arg(b));
    CleanKeypoints(allRectilinear, a, b, 0, 10.0, 0, huberThreshold);
    rms = OptimizeLocal(allRectilinear, a, b, groups, dampingParameter, dampingFactor, huberThreshold);
    log(QStringLiteral("    LO3 rms=%1").arg(rmsText(rms)));
    if (rmsGoal > rms)
        return rms;
    log(QStringLiteral(" Internal divergence, removing pair\n"));
    DisableLink(a, b);
    return -1.0;
}

// Finds the linked pair with the largest error by measuring each pair on its own. `a` and `b` are
// -1 when there is no pair to blame.
float OptimizePanorama::WorstLinkedPair(int allRectilinear, const QList<int> &pictures, int &a, int &b,
                                        double huberThreshold)
{
    Q_UNUSED(allRectilinear);
    Q_UNUSED(huberThreshold);
    a = -1;
    b = -1;
    float worst = 0.0f;
    int evaluated = 0;
    for (int e : pictures)
        for (int f : pictures) {
            // Points in one direction are enough. Disabled pairs have negative counts and drop
            // out, so GlobalRelaxation meets a different pair in its next cycle.
            if (pairPointCounts.Value(e, f) < 1 && pairPointCounts.Value(f, e) < 1)
                continue;
            const float err = float(LinkedPairErrors({e, f}, false, 0.0, nullptr));
            ++evaluated;
            // Strictly larger: equal errors keep the pair found first, and errors of 0 leave -1.
            if (err > worst) {
                a = e;
                b = f;
                worst = err;
            }
        }
    // The loops meet a pair as (e, f) and as (f, e), so a count of 2 means a single linked pair.
    // That one is not reported, as disabling it would leave nothing to hold the pictures together.
    if (evaluated <= 2) {
        a = -1;
        b = -1;
    }
    return worst;
}

// Squeezes the panorama towards the middle between the views of `a` and `b`, to bring the solver
// out of a poor minimum. Both views land on their bisector, the direction opposite to it stays,
// and pictures in between move in proportion.
void OptimizePanorama::RelaxationShake(const QList<int> &pictures, int a, int b, bool focalFixed)
{
    if (a < 0 || b < 0 || a >= cameras.size() || b >= cameras.size())
        return;
    double dA[3], dB[3], s[3];
    cameras[a].ViewDirection(dA[0], dA[1], dA[2]);
    cameras[b].ViewDirection(dB[0], dB[1], dB[2]);
    for (int i = 0; i < 3; ++i)
        s[i] = dA[i] + dB[i];
    auto dot = [](const double *u, const double *v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    const double ns = std::sqrt(dot(s, s)), nA = std::sqrt(dot(dA, dA)), nB = std::sqrt(dot(dB, dB));
    // Opposite views have no bisector: no shake.
    if (ns == 0.0)
        return;
    const double c = nA * ns != 0.0 ? dot(s, dA) / (nA * ns) : dot(s, dB) / (ns * nB);
    // Half the angle between the two views when their vectors are equally long: views 40 degrees
    // apart give D = 20 and F = 180 / 160 = 1.125.
    const double D = clampedAcos(c);
    const double F = M_PI / (M_PI - D);
    // Angles are stretched by F, so the focals shrink by the same factor: with F = 1.125 a focal
    // of 1125 becomes 1000.
    if (!focalFixed)
        for (int p : pictures)
            if (p >= 0 && p < cameras.size())
                cameras[p].f /= F;
    const double d0 = M_PI * D / (D - M_PI);
    for (int p : pictures) {
        if (p < 0 || p >= cameras.size())
            continue;
        double d[3];
        cameras[p].ViewDirection(d[0], d[1], d[2]);
        const double nd = std::sqrt(dot(d, d));
        if (nd == 0.0)
            continue;
        const double M = clampedAcos(dot(d, s) / (ns * nd));
        const double axis[3] = {d[1] * s[2] - d[2] * s[1], d[2] * s[0] - d[0] * s[2], d[0] * s[1] - d[1] * s[0]};
        const double na = std::sqrt(dot(axis, axis));
        // A view along the bisector or opposite to it has no rotation axis, and dividing by `na`
        // would give NaN.
        if (na == 0.0)
            continue;
        // The change in the angle M from the bisector, where the new angle is F * M + d0. With D =
        // 20, d0 is -22.5: M = 20 gives 22.5 - 22.5 = 0, M = 100 gives 90, and M = 180 stays 180.
        const double theta = F * M + d0 - M;
        cameras[p].rotation = cameras[p].rotation
            * RotationFromRotationVector(axis[0] * theta / na, axis[1] * theta / na, axis[2] * theta / na);
    }
}

// Runs up to eight cycles on the worst pair. A cycle first shakes the cameras and solves with the
// link kept; if the goal is missed, the link is disabled and the solve repeated without it.
// Returns -1 when no pair can be blamed or the cycles run out, and links disabled on the way stay
// disabled.
double OptimizePanorama::GlobalRelaxation(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                                          int newPicture, OptimizationGroups &groups, double dampingParameter,
                                          double dampingFactor, double rmsGoal, double huberThreshold)
{
    Q_UNUSED(newPicture);
    for (int cycle = 0; cycle < 8; ++cycle) {
        CopyCameras(cameras, savedCameras);
        int A = -1, B = -1;
        const float worst = WorstLinkedPair(allRectilinear, moved, A, B, huberThreshold);
        if (A == -1)
            return -1.0;
        RelaxationShake(moved, A, B, groups.globalProperties.focalFixed);
        log(QStringLiteral("    Relaxation shake (%1,%2)\n").arg(A).arg(B));
        double rms = OptimizeGlobal(allRectilinear, moved, fixed, groups, dampingParameter, dampingFactor, false,
                                    huberThreshold);
        log(QStringLiteral("    GO rms=%1\n").arg(rmsText(rms)));
        if (rmsGoal > rms)
            return rms;
        // The solve without the link starts from savedCameras and not from the result that has
        // just missed the goal.
        CopyCameras(cameras, savedCameras);
        DisableLink(A, B);
        log(QStringLiteral("    RBGP %1, %2 (%3)\n").arg(A).arg(B).arg(double(worst), 0, 'g'));
        rms = OptimizeGlobal(allRectilinear, moved, fixed, groups, dampingParameter, dampingFactor, false,
                             huberThreshold);
        log(QStringLiteral("    GO rms=%1").arg(rmsText(rms)));
        if (rmsGoal > rms)
            return rms;
    }
    return -1.0;
}

// Solves `next` against its partner and calls the wider search if the error is too large. False
// means that the search has disabled the link. Without `cleanLinks` the search does not disable
// links, so a picture can be accepted above `maxError`.
bool OptimizePanorama::PlaceAgainst(int allRectilinear, int partner, int next, OptimizationGroups &groups,
                                    double dampingParameter, double dampingFactor, double maxError, bool cleanLinks,
                                    double huberThreshold)
{
    if (abortRequested)
        return true; // no solve: the picture keeps its partner's start
    double rms = OptimizeLocal(allRectilinear, partner, next, groups, dampingParameter, dampingFactor, huberThreshold);
    log(QStringLiteral("    LO rms=%1\n").arg(rmsText(rms)));
    if (rms > maxError)
        rms = LocalPairSearch(allRectilinear, partner, next, groups, dampingParameter, dampingFactor, maxError,
                              cleanLinks, huberThreshold);
    return rms >= 0;
}

// Places pictures one by one, each against a partner already placed, with global solves in between
// to spread the error. This is the loop for panoramas of standard lenses; PositioningLoop serves
// the others.
QList<int> OptimizePanorama::OptimizeLocalGlobal(QList<int> toPlace, QList<int> placedAtStart,
                                                 OptimizationGroups &groups, double dampingParameter,
                                                 double dampingFactor, double maxError, bool cleanLinks,
                                                 double huberThreshold)
{
    const int n = toPlace.size();
    // Up to 50 pictures there is a global solve after each one. Larger sets wait n / 10 pictures,
    // at most 50: 51 pictures give a period of 5, 200 give 20, 800 give 50.
    const int gopPeriod = n <= 50 ? 1 : std::min(n / 10, 50);
    QList<int> result, recent;
    int counter, i;
    // Without a placed picture the reference counts as the first, so `i` starts at 1 and the log
    // goes on with number 2.
    if (placedAtStart.isEmpty()) {
        int a = 0, b = 0;
        ReferencePair(toPlace, a, b);
        result.append(a);
        log(QStringLiteral("  Image %1 - reference image\n").arg(a, 3));
        counter = 2;
        i = 1;
    } else {
        result = placedAtStart;
        counter = 1;
        i = 0;
    }
    QList<int> snapshot = result;
    emit ProgressNextStage(2, n, tr("Local optimizing"));
    log(QStringLiteral("  Optimizing system\n"));
    bool early = false;
    while (i < n) {
        int partner = -1, next = -1;
        NextPictureToPlace(toPlace, partner, next, result);
        if (partner < 0 || next < 0 || next >= cameras.size() || partner >= cameras.size()) {
            early = true;
            break;
        }
        log(QStringLiteral("  Image %1 - linked to %2 (%3/%4) \n").arg(next, 3).arg(partner).arg(counter).arg(n));
        cameras[next].rotation = cameras[partner].rotation;
        cameras[next].f = cameras[partner].f;
        cameras[next].k1 = cameras[partner].k1;
        // After a refusal the link counts have changed, so the next choice is made on new data.
        // `i` does not advance, as no picture was added.
        if (!PlaceAgainst(1, partner, next, groups, dampingParameter, dampingFactor, maxError, cleanLinks,
                          huberThreshold))
            continue; // the link was given up: choose again
        result.append(next);
        recent.append(next);
        // An abort does not leave the loop: the remaining pictures are still listed with their
        // partner's values, but no solve runs.
        if (!abortRequested && runOptions.useGO && i % gopPeriod == 0) {
            // In small sets everything placed moves, apart from the pictures placed at the start.
            // In large ones just the pictures added since the last global solve move against the
            // snapshot, which keeps each solve small.
            const QList<int> &moved = gopPeriod == 1 ? result : recent;
            const QList<int> &fixed = gopPeriod == 1 ? placedAtStart : snapshot;
            const double g =
                OptimizeGlobal(1, moved, fixed, groups, dampingParameter, dampingFactor, true, huberThreshold);
            log(QStringLiteral("    GO rms=%1\n").arg(rmsText(g)));
            if (g > maxError)
                GlobalRelaxation(1, result, placedAtStart, next, groups, dampingParameter, dampingFactor, maxError,
                                 huberThreshold);
            if (gopPeriod > 1) {
                snapshot = result;
                recent.clear();
            }
        }
        ++counter;
        emit ProgressStep();
        ++i;
    }
    // Reached when no further partner was found. The whole list is returned, including pictures
    // that were not placed and keep the camera they had.
    if (early) {
        Dump(1, result, 0, huberThreshold);
        result = toPlace;
    }
    Dump(1, result, 0, huberThreshold);
    PurgeDisabledLinks(1, result, maxError);
    return result;
}

// Placement for panoramas with other lenses than the standard one. It follows OptimizeLocalGlobal,
// but takes one representative of each stack first and copies lens values only between pictures
// that share them.
QList<int> OptimizePanorama::PositioningLoop(QList<int> toPlace, QList<int> placedAtStart, OptimizationGroups &groups,
                                             double dampingParameter, double dampingFactor, double maxError,
                                             bool cleanLinks, double huberThreshold)
{
    const int n = toPlace.size();
    QList<int> representatives;
    StackRepresentatives(representatives, toPlace);
    QList<int> result;
    int i = 0;
    if (placedAtStart.isEmpty()) {
        int a = 0, b = 0;
        ReferencePair(representatives, a, b);
        result.append(a);
        log(QStringLiteral("  Image %1 - reference image\n").arg(a, 3));
        i = 1;
    } else {
        result = placedAtStart;
    }
    emit ProgressNextStage(2, n, tr("Positioning"));
    log(QStringLiteral("  Optimizing system\n"));
    bool early = false;
    while (i < n) {
        int partner = -1, next = -1;
        NextPictureToPlace(representatives, partner, next, result);
        // The other pictures of the stacks get their turn once no representative can be linked.
        if (partner < 0)
            NextPictureToPlace(toPlace, partner, next, result);
        if (partner < 0 || next < 0 || next >= cameras.size() || partner >= cameras.size()) {
            early = true;
            break;
        }
        log(QStringLiteral("  Image %1 - linked to %2 (%3/%4) \n").arg(next, 3).arg(partner).arg(i + 1).arg(n));
        cameras[next].rotation = cameras[partner].rotation;
        // The focal and k1 of another lens would be a misleading start. With equal lenses they are
        // copied if the scope shares them among all pictures (2) or within the group (1).
        if (cameras[next].lens == cameras[partner].lens) {
            const bool sameGroup = groups.GroupOf(next) == groups.GroupOf(partner);
            if (groups.focalScope == 2 || (groups.focalScope == 1 && sameGroup))
                cameras[next].f = cameras[partner].f;
            if (groups.distortionScope == 2 || (groups.distortionScope == 1 && sameGroup))
                cameras[next].k1 = cameras[partner].k1;
        }
        if (!PlaceAgainst(0, partner, next, groups, dampingParameter, dampingFactor, maxError, cleanLinks,
                          huberThreshold))
            continue; // the link was given up: choose again
        result.append(next);
        Dump(0, result, 0, huberThreshold);
        // Global solves begin at i = 5, which is six placed pictures when the loop started from a
        // reference picture. Links are cleaned right after such a solve, when the errors are
        // spread over all pictures.
        if (!abortRequested && runOptions.useGO && i >= 5) {
            const double g =
                OptimizeGlobal(0, result, placedAtStart, groups, dampingParameter, dampingFactor, true, huberThreshold);
            log(QStringLiteral("    GO rms=%1\n").arg(rmsText(g)));
            Dump(0, result, 0, huberThreshold);
            if (cleanLinks)
                CleanLink(0, result, 40.0, huberThreshold);
        }
        ++i;
        emit ProgressStep();
    }
    if (early) {
        Dump(0, result, 0, huberThreshold);
        result = toPlace;
    }
    Dump(0, result, 0, huberThreshold);
    PurgeDisabledLinks(0, result, maxError);
    return result;
}
