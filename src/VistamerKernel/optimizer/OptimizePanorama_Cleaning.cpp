// Cleaning of control points and links, and the placement-order queries.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/Rotation.h"

#include <algorithm>
#include <vector>

// Thins out the control points and links between pictures, and answers which pictures are linked
// and in what order to place them. A link lives in two tables, pairPointCounts and pairMatches,
// both keyed by ordered pair, so a change to one order has to be made to the other as well.
// CleanPoints hands single pairs to CleanKeypoints or the whole list to CleanLink, depending on
// the mode. A pair counts as linked when either order has a count above zero, so a negative count
// is no link. The placement queries rank pairs by their initial point numbers, not by what
// cleaning left.
bool OptimizePanorama::Linked(int i, int j) const
{
    return pairPointCounts.Value(i, j) > 0 || pairPointCounts.Value(j, i) > 0;
}

// Removes the counts of both orders and empties both match sets, so that Linked and the match
// table agree afterwards. Calling it again on the same pair finds nothing left to remove.
void OptimizePanorama::Unlink(int i, int j)
{
    if (pairPointCounts.Contains(i, j))
        pairPointCounts.Remove(i, j);
    if (pairPointCounts.Contains(j, i))
        pairPointCounts.Remove(j, i);
    pairMatches.Get(i, j).Clear();
    pairMatches.Get(j, i).Clear();
}

// Modes 0 and 1 work on the points of one pair at a time, mode 2 judges whole links. Another mode
// value writes the tolerance line to the log and cleans nothing.
void OptimizePanorama::CleanPoints(int allRectilinear, QList<int> pictures, const OptimOptions &opts)
{
    const int mode = opts.cbpMode;
    if (mode == 1)
        log(QStringLiteral("    Mode %1, Goal %2\n").arg(mode).arg(opts.cbpLimit));
    else if (mode == 2)
        log(QStringLiteral("    Mode %1, Link Tolerance %2\n").arg(mode).arg(double(opts.cbpLinkThreshold), 0, 'g'));
    else
        log(QStringLiteral("    Mode %1, Tolerance %2\n").arg(mode).arg(double(opts.cbpThreshold), 0, 'g'));
    if (mode == 0 || mode == 1) {
        // Starting q after p visits each pair of list positions once, which is enough because
        // CleanKeypoints rewrites both orders.
        for (int p = 0; p < pictures.size(); ++p)
            for (int q = p + 1; q < pictures.size(); ++q) {
                const int i = pictures[p], j = pictures[q];
                if (pairPointCounts.Value(i, j) >= 1 || pairPointCounts.Value(j, i) >= 1)
                    CleanKeypoints(allRectilinear, i, j, mode, double(opts.cbpThreshold), opts.cbpLimit,
                                   opts.huberThreshold);
            }
    } else if (mode == 2) {
        CleanLink(allRectilinear, pictures, double(opts.cbpLinkThreshold), opts.huberThreshold);
    }
}

// Measures the error of each point of the pair, keeps those below a threshold and rebuilds both
// orders from the survivors. Mode 1 derives the threshold from the errors so that about limit
// points remain; otherwise the given tolerance is the threshold.
void OptimizePanorama::CleanKeypoints(int allRectilinear, int i, int j, int mode, double tolerance, int limit,
                                      double huberThreshold)
{
    Q_UNUSED(allRectilinear);
    const int count = pairPointCounts.Value(i, j);
    if (count < 1 || (mode == 1 && count < limit))
        return;
    // A goal of no point at all asks for no cleaning.
    if (mode == 1 && limit <= 0)
        return;
    // From here on the pair is handled as lower index to higher index, whatever order the caller
    // used.
    const int lo = std::min(i, j), hi = std::max(i, j);
    // Counts can be negative, as PurgeDisabledLinks shows, and a negative sum would become a huge
    // size in the vector below.
    const int forward = std::max(0, pairPointCounts.Value(lo, hi));
    const int backward = std::max(0, pairPointCounts.Value(hi, lo));
    std::vector<double> errors(size_t(forward + backward), 0.0);
    LinkedPairErrors({lo, hi}, true, huberThreshold, errors.data());
    double threshold = tolerance;
    if (mode == 1) {
        // Only errors of the lo to hi order are ranked, since that is the set filtered below.
        std::vector<double> sorted(errors.begin(), errors.begin() + std::min(count, forward));
        std::sort(sorted.begin(), sorted.end());
        if (sorted.size() < size_t(limit))
            return; // the counts of the two orders disagree: nothing to rank
        // The test below is strict, so the small margin is what lets the point at rank limit
        // itself pass. With limit 3 and sorted errors 0.2, 0.5, 0.9, 1.4 the threshold is 0.9001
        // and three points stay. Points tied with the last rank stay too, so the result can exceed
        // the limit.
        threshold = sorted[size_t(limit - 1)] + double(0.0001f);
    }
    const CMatch2D old = pairMatches.GetCopy(lo, hi);
    std::vector<int> kept;
    for (int k = 0; k < old.Count(); ++k) {
        // The match set may hold more points than the count says. Those have no measured error and
        // get 0, which passes a positive threshold.
        const double e = k < forward ? errors[size_t(k)] : 0.0;
        // A synthetic set is kept whole, whatever its errors.
        if (threshold > e || old.synthetic)
            kept.push_back(k);
    }
    const int n = int(kept.size());
    CMatch2D fresh(n);
    for (int c = 0; c < n; ++c) {
        const int k = kept[size_t(c)];
        for (int r = 0; r < 2; ++r) {
            *fresh.points1.At(r, c) = old.points1.Get(r, k);
            *fresh.points2.At(r, c) = old.points2.Get(r, k);
        }
        // Points are stored one per column but scores one per row, and the score list may be
        // shorter than the point list.
        if (old.scores.Count() > k)
            *fresh.scores.At(c, 0) = old.scores.Get(k, 0);
    }
    fresh.synthetic = n >= 1 && old.synthetic;
    // PairStrength reads this number, so cleaning must carry it over or the placement order would
    // shift.
    fresh.initialNbPoints = old.initialNbPoints;
    fresh.rmsOutdated = n != count;
    // A pair left without points loses its count entries instead of keeping a zero.
    if (n >= 1) {
        pairPointCounts.Insert(lo, hi, n);
        pairPointCounts.Insert(hi, lo, n);
    } else {
        if (pairPointCounts.Contains(lo, hi))
            pairPointCounts.Remove(lo, hi);
        if (pairPointCounts.Contains(hi, lo))
            pairPointCounts.Remove(hi, lo);
    }
    CMatch2D reverse;
    // The reverse set is built from the filtered one, so both orders describe the same points.
    // This has to happen before fresh is moved into the table.
    reverse.Append(fresh, true);
    reverse.rmsOutdated = n != count;
    reverse.synthetic = false;
    pairMatches.Insert(lo, hi, std::move(fresh));
    pairMatches.Insert(hi, lo, std::move(reverse));
}

// Judges a link by one error for the whole pair and cuts it entirely when that exceeds the
// tolerance; single points are not sorted out here.
void OptimizePanorama::CleanLink(int allRectilinear, QList<int> pictures, double tolerance, double huberThreshold)
{
    Q_UNUSED(allRectilinear);
    for (int i : pictures)
        for (int j : pictures) {
            // The loops meet a pair in both orders. Once (2, 5) has been cut, Linked also fails
            // for (5, 2), so the pair is neither measured nor logged again.
            if (!Linked(i, j))
                continue;
            const double err = LinkedPairErrors({i, j}, true, huberThreshold, nullptr);
            if (err > tolerance) {
                log(QStringLiteral("    CleanLink ( %1, %2 ) = %3\n").arg(i + 1).arg(j + 1).arg(err, 0, 'g'));
                Unlink(i, j);
            }
        }
}

// Removes links whose match set is flagged synthetic, with their counts, whatever their error.
void OptimizePanorama::DropTemporaryLinks(int allRectilinear, QList<int> pictures)
{
    Q_UNUSED(allRectilinear);
    for (int p = 0; p < pictures.size(); ++p)
        for (int q = p + 1; q < pictures.size(); ++q)
            if (pairMatches.Get(pictures[p], pictures[q]).synthetic)
                Unlink(pictures[p], pictures[q]);
}

void OptimizePanorama::PurgeDisabledLinks(int allRectilinear, QList<int> pictures, double maxError)
{
    Q_UNUSED(allRectilinear);
    Q_UNUSED(maxError);
    CopyCameras(savedCameras, cameras);
    // A count below zero marks the links to remove here. A pair with count -12 in one order loses
    // both orders, while zero and positive counts are left alone.
    for (int i : pictures)
        for (int j : pictures)
            if (pairPointCounts.Value(i, j) < 0)
                Unlink(i, j);
}

// Appends the pictures outside the set that share points with at least one picture inside it, in
// ascending index. It reads the counts of the given definition, not pairPointCounts, and does not
// clear result first.
QList<int> &OptimizePanorama::LinkedNeighbours(QList<int> &result, const PanoDef &definition,
                                               const QList<int> &pictures) const
{
    const int n = definition.images.size();
    std::vector<char> inSet(size_t(std::max(0, n)), 0);
    for (int p : pictures)
        if (p >= 0 && p < n)
            inSet[size_t(p)] = 1;
    for (int i = 0; i < n; ++i) {
        if (inSet[size_t(i)])
            continue;
        for (int h : pictures)
            if (definition.nbPoints.Value(h, i) > 0 || definition.nbPoints.Value(i, h) > 0) {
                result.append(i);
                // One link is enough; going on would append the same picture again for each
                // further link.
                break;
            }
    }
    return result;
}

// Appends, for each stack, its first member found in pictures. The order within the stack decides,
// not the order of the list: stack {4, 5, 6} with pictures {6, 5} yields 5. A stack with no listed
// member adds nothing.
QList<int> &OptimizePanorama::StackRepresentatives(QList<int> &result, const QList<int> &pictures) const
{
    if (!panoDef)
        return result;
    for (const QVector<int> &stack : panoDef->stacks)
        for (int member : stack)
            if (pictures.contains(member)) {
                result.append(member);
                break;
            }
    return result;
}

int OptimizePanorama::PairStrength(int i, int j)
{
    return pairMatches.Get(i, j).initialNbPoints + pairMatches.Get(j, i).initialNbPoints;
}

// Finds the linked pair with the greatest strength as a starting point. On a tie the pair met
// first wins. Without a linked pair of positive strength a and b both stay 0, so equal values mean
// that none was found.
void OptimizePanorama::ReferencePair(const QList<int> &pictures, int &a, int &b)
{
    a = 0;
    b = 0;
    int best = 0;
    for (int p = 0; p < pictures.size(); ++p)
        for (int q = 0; q < p; ++q) {
            const int i = pictures[p], j = pictures[q];
            if (pairPointCounts.Value(i, j) < 1 && pairPointCounts.Value(j, i) < 1)
                continue;
            const int score = PairStrength(i, j);
            if (score > best) {
                a = i;
                b = j;
                best = score;
            }
        }
}

// Picks the unplaced picture best tied to the placed ones, then the placed picture it is tied to
// most strongly. Both results are -1 when no open picture is linked to a placed one.
void OptimizePanorama::NextPictureToPlace(const QList<int> &pictures, int &partner, int &next, const QList<int> &placed)
{
    QList<int> done, open;
    for (int p : pictures)
        (placed.contains(p) ? done : open).append(p);
    // Each link to a placed picture is worth a million plus its strength, so the number of links
    // decides first and strength breaks ties. Two links of strength 30 and 50 give 2000080 and
    // beat one link of strength 900 with 1000900. This holds while the summed strengths stay below
    // a million.
    std::vector<long long> score(size_t(open.size()), 0);
    for (int g : done)
        for (int u = 0; u < open.size(); ++u)
            if (Linked(g, open[u]))
                score[size_t(u)] = (long long)(double(score[size_t(u)]) + 1000000.0 + PairStrength(g, open[u]));
    partner = -1;
    next = -1;
    long long best = 0;
    for (int u = 0; u < open.size(); ++u)
        if (score[size_t(u)] > best) {
            best = score[size_t(u)];
            next = open[u];
        }
    if (next < 0)
        return;
    // A link of strength 0 does not pass the test below, so partner can remain -1 even though next
    // was found.
    int bestStrength = 0;
    for (int t : done)
        if (Linked(t, next)) {
            const int s = PairStrength(t, next);
            if (s > bestStrength) {
                bestStrength = s;
                partner = t;
            }
        }
}

// Logs one error per counted order, so a pair counted both ways appears twice. Picture numbers in
// the log start at 1.
void OptimizePanorama::DumpRMS(int allRectilinear, QList<int> pictures, double huberThreshold)
{
    Q_UNUSED(allRectilinear);
    for (int i : pictures)
        for (int j : pictures)
            if (pairPointCounts.Value(i, j) > 0)
                log(QStringLiteral("      DumpRMS ( %1, %2 ) = %3\n")
                        .arg(i + 1, 3)
                        .arg(j + 1, 3)
                        .arg(LinkedPairErrors({i, j}, true, huberThreshold, nullptr), 0, 'g'));
}

void OptimizePanorama::DumpCameras(QList<int> pictures, int level)
{
    Q_UNUSED(level);
    for (int a : pictures) {
        if (a < 0 || a >= cameras.size())
            continue;
        const Camera &c = cameras[a];
        double y, p, r;
        RotationToYawPitchRoll(c.rotation, y, p, r);
        QString line = QStringLiteral("      Image %1 - Y=%2 P=%3 R=%4 F=%5 K1=%6 K2=%7 K3=%8 OFFX=%9 ")
                           .arg(a + 1, 3)
                           .arg(y, 8, 'f', 4)
                           .arg(p, 8, 'f', 4)
                           .arg(r, 8, 'f', 4)
                           .arg(c.f, 10, 'f', 5)
                           .arg(c.k1, 12, 'e', 5)
                           .arg(c.k2, 12, 'e', 5)
                           .arg(c.k3, 12, 'e', 5)
                           .arg(c.offset_x, 12, 'e', 5);
        line += QStringLiteral("OFFY=%1 H=").arg(c.offset_y, 12, 'e', 5);
        for (int k = 0; k < 9; ++k) {
            // A homography smaller than 3 by 3 is printed as nine zeros, which keeps the number of
            // columns in the log fixed.
            const double h =
                c.homography.Rows() >= 3 && c.homography.Cols() >= 3 ? c.homography.Get(k / 3, k % 3) : 0.0;
            line += QStringLiteral("%1").arg(h, 12, 'e', 5) + (k < 8 ? QStringLiteral(" ") : QStringLiteral("\n"));
        }
        log(line);
    }
}

void OptimizePanorama::Dump(int allRectilinear, const QList<int> &pictures, int level, double huberThreshold)
{
    DumpCameras(pictures, level);
    DumpRMS(allRectilinear, pictures, huberThreshold);
}
