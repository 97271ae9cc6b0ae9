// Matrix local optimisation of pictures shot by a motorised head in a grid.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"

#include <QRectF>
#include <algorithm>
#include <cmath>

namespace {

// Population statistics of a list. Both fields stay 0 for an empty list, so a caller that must
// tell "no values" from "values around 0" has to look at the list itself.
struct Spread
{
    double mean = 0.0;
    double deviation = 0.0;
};

Spread spreadOf(const std::vector<double> &x)
{
    Spread s;
    if (x.empty())
        return s;
    double sum = 0.0, squares = 0.0;
    for (double v : x) {
        sum += v;
        squares += v * v;
    }
    s.mean = sum / double(x.size());
    // The variance is the mean square minus the squared mean. Rounding can make that difference
    // slightly negative for nearly equal values, and the max keeps sqrt from turning it into NaN.
    // For {1, 3}: mean 2, mean square 5, deviation sqrt(5 - 4) = 1.
    s.deviation = std::sqrt(std::max(0.0, squares / double(x.size()) - s.mean * s.mean));
    return s;
}

// The mean of the values within one deviation of the mean (strictly or
// inclusively); `none` when no value lies inside. Equal values are their
// own estimate (the strict interval would be empty).
double robustMean(const std::vector<double> &x, bool strict, double none, double *largest = nullptr)
{
    const Spread s = spreadOf(x);
    double sum = 0.0, big = 0.0;
    int n = 0;
    for (double v : x) {
        // The bounds matter most for short lists. {1, 3} has the interval 1 to 3: strictly,
        // neither value is inside and `none` is returned; inclusively both count and the result is
        // 2.
        const bool inside = strict ? (s.mean - s.deviation < v && v < s.mean + s.deviation)
                                   : (s.mean - s.deviation <= v && v <= s.mean + s.deviation);
        if (!inside)
            continue;
        sum += v;
        ++n;
        // Compared by size but stored with its sign, so of 0.3 and -0.5 the latter is kept. Values
        // outside the interval are not considered, and 0 is reported when none is inside.
        if (std::fabs(v) > std::fabs(big))
            big = v;
    }
    if (largest)
        *largest = big;
    if (n > 0)
        return sum / n;
    if (!x.empty() && s.deviation == 0.0)
        return s.mean;
    return none;
}

} // namespace

// Orders 1 and 2 number the grid row by row, other values column by column; the pictures of one
// stack are consecutive. With 3 rows, 4 columns and a stack of 2, the first picture at row 1,
// column 2 is 2 * (2 + 4 * 1) = 12 in order 1 and 2 * (1 + 3 * 2) = 14 in order 3. The result is
// not checked against the number of pictures.
int OptimizePanorama::GridIndex(int order, int rows, int cols, int r, int c, int stack, int b)
{
    if (order == 1 || order == 2)
        return b + stack * (c + cols * r);
    return b + stack * (r + rows * c);
}

// Inverse of GridIndex. The position inside the stack is dropped first, so the pictures of a stack
// share one place. With 4 columns, a stack of 2 and order 1, picture 13 gives q = 6, hence column
// 2, row 1. `stack` and the side that divides q must not be 0.
void OptimizePanorama::GridPosition(int p, int order, int rows, int cols, int stack, int &r, int &c)
{
    const int q = (p - p % stack) / stack;
    if (order == 1 || order == 2) {
        c = q % cols;
        r = q / cols;
    } else {
        r = q % rows;
        c = q / rows;
    }
}

// Slides a k by k window over the grid, scores how well its pictures are linked and keeps the best
// `maxGroups` windows. Stacks are represented by their first picture (b = 0). `maxGroups` must be
// at least 1, because last() is read as soon as the list counts as full.
QList<OptimizePanorama::ConnectedGroup> OptimizePanorama::FindConnectedGroups(const PairCountTable &table, int order,
                                                                              int rows, int cols, int stack,
                                                                              int maxGroups, int k)
{
    QList<ConnectedGroup> stored;
    auto P = [&](int r, int c) { return GridIndex(order, rows, cols, r, c, stack, 0); };
    // Caps a pair at 1, so that `links` counts linked pairs however many points they have. Zero
    // and negative counts pass unchanged.
    auto f = [](int x) { return x > 1 ? 1 : x; };
    for (int t = 0; t <= rows - k; ++t)
        for (int l = 0; l <= cols - k; ++l) {
            int sum = 0, links = 0;
            for (int h = 0; h < k; ++h)
                for (int j = 0; j < k; ++j) {
                    const int q = P(t + h, l + j);
                    // Each place looks down, right and diagonally down-right, so no pair is
                    // counted twice. Neighbours beyond the window's edge count as 0.
                    const int v = h < k - 1 ? table.Value(q, P(t + h + 1, l + j)) : 0;
                    const int w = j < k - 1 ? table.Value(q, P(t + h, l + j + 1)) : 0;
                    const int d = h < k - 1 && j < k - 1 ? table.Value(q, P(t + h + 1, l + j + 1)) : 0;
                    sum += v + w + d;
                    links += f(v) + f(w) + f(d);
                }
            // A linked pair is worth as much as 100 points, which favours windows linked
            // throughout over windows with a few rich pairs: 12 pairs of 10 points score 120 +
            // 1200 = 1320, 4 pairs of 200 points score 800 + 400 = 1200.
            const int score = sum + 100 * links;
            if (stored.size() < maxGroups || stored.last().score < score) {
                ConnectedGroup g;
                g.score = score;
                // Listed row by row from the top-left place. MatrixLocalOptimize relies on this
                // when it finds the window again from the first picture.
                for (int h = 0; h < k; ++h)
                    for (int j = 0; j < k; ++j)
                        g.pictures.append(P(t + h, l + j));
                if (stored.size() < maxGroups)
                    stored.append(g);
                else
                    stored.last() = g;
                // Sorting starts once the list is full; from then on last() is the weakest window
                // and the one to be replaced. With fewer windows than `maxGroups` the list stays
                // in scan order.
                if (stored.size() == maxGroups)
                    std::stable_sort(
                        stored.begin(), stored.end(),
                        [](const ConnectedGroup &a, const ConnectedGroup &b) { return a.score > b.score; });
            }
        }
    return stored;
}

// Solves one block on its own with throwaway groups. The placement code treats scope 2 as shared
// by all pictures and 1 as shared within a group; here the rotations get 0, so each picture turns
// by itself while focal, distortion, offset and homography are common to the block.
double OptimizePanorama::SolveGroup(const QList<int> &pictures, const QList<int> &fixed,
                                    const OptimOptions &solveOptions, double dampingParameter, double dampingFactor,
                                    bool fovRelative)
{
    OptimizationGroups groups;
    groups.forwardLog(this);
    groups.rotationScope = 0;
    groups.focalScope = 2;
    groups.distortionScope = 2;
    groups.offsetScope = 2;
    groups.homographyScope = 2;
    static const QVector<QSharedPointer<ImageDef>> noPictures;
    static const QVector<QVector<int>> noStacks;
    groups.MakeGroups(pictures, cameras, panoDef ? panoDef->images : noPictures, 0,
                      panoDef ? panoDef->stacks : noStacks);
    groups.ComputeProperties(solveOptions, pictures, cameras, panoDef ? panoDef->images : noPictures);
    LmOptions run;
    run.moved = pictures;
    run.fixed = fixed;
    run.rotationScaling = fovRelative;
    run.dampingParameter = dampingParameter;
    run.dampingFactor = dampingFactor;
    // The threshold comes from the options of the run, not from `solveOptions`, which only feed
    // the group properties.
    run.robustThreshold = runOptions.huberThreshold;
    run.strict = true;
    return double(LM_fisheye_Diff_Sparse(run, groups));
}

// Overwrites rotation and focal of the pictures that have a grid place and leaves their other
// camera values alone. The pictures of a stack get the same rotation.
void OptimizePanorama::PlaceGrid(int order, int cols, int rows, int stack, double yawStep, double pitchStep,
                                 double pitchOffset, double focal)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int b = 0; b < stack; ++b) {
                const int p = GridIndex(order, rows, cols, r, c, stack, b);
                if (p < 0 || p >= cameras.size())
                    continue;
                // The columns are centred on yaw 0: 4 columns get the factors -1.5, -0.5, 0.5 and
                // 1.5. Rows are counted from row 0 instead, so `pitchOffset` decides which row is
                // level; with an offset of 2 * pitchStep it is row 2.
                const double yaw = double(float(c) - float(cols - 1) * 0.5f) * yawStep;
                const double pitch = r * pitchStep - pitchOffset;
                cameras[p].rotation = RotationFromYawPitchRoll(yaw, pitch, 0);
                cameras[p].f = focal;
                cameras[p].Update(0);
            }
}

// Gives listed pairs without points an artificial match that agrees with the cameras as they
// stand, so the grid must be placed before the call. The same point is added `count` times, which
// makes `count` a matter of weight and not of spread.
void OptimizePanorama::AddTemporaryLinks(const QVector<QPair<int, QVector<int>>> &links, int count)
{
    const int n = panoDef ? std::min(panoDef->images.size(), cameras.size()) : 0;
    for (const auto &entry : links) {
        if (entry.first <= 0 || entry.second.size() < 2)
            continue;
        const int a = entry.second[0], b = entry.second[1];
        // The pictures come from the options: pairs outside the panorama are left out.
        if (a < 0 || a >= n || b < 0 || b >= n || pairPointCounts.Value(a, b) != 0)
            continue;
        // If a picture definition is null, both rectangles stay empty and the point used is (0,
        // 0).
        QRectF overlapA, overlapB;
        const ImageDef *da = panoDef->images[a].data(), *db = panoDef->images[b].data();
        if (da && db)
            ComputePairOverlap(*da, cameras[a], *db, cameras[b], overlapA, overlapB);
        const float cx = float(((overlapA.x() + overlapA.width()) + overlapA.x()) * 0.5);
        const float cy = float(((overlapA.y() + overlapA.height()) + overlapA.y()) * 0.5);
        double lon = 0, lat = 0, xb = 0, yb = 0;
        // The middle of the overlap in `a` goes to a direction on the sphere and from there into
        // `b`, so both ends of the match look the same way under the present placement.
        cameras[a].ImageToSphere(cx, cy, lon, lat);
        cameras[b].SphereToImage(lon, lat, xb, yb, true);
        for (int k = 0; k < count; ++k) {
            CMatch2D one(1);
            // Row 0 holds y and row 1 holds x, the layout PlaceFromMeanPoints reads as well.
            one.initialNbPoints = 1;
            *one.points1.At(0, 0) = cy;
            *one.points1.At(1, 0) = cx;
            *one.points2.At(0, 0) = yb;
            *one.points2.At(1, 0) = xb;
            pairMatches.Get(a, b).Append(one, false);
            pairMatches.Get(b, a).Append(one, true);
        }
        const int m = pairMatches.Get(a, b).Count();
        if (m > 0) {
            pairPointCounts.Insert(a, b, m);
            pairPointCounts.Insert(b, a, m);
        } else {
            if (pairPointCounts.Contains(a, b))
                pairPointCounts.Remove(a, b);
            if (pairPointCounts.Contains(b, a))
                pairPointCounts.Remove(b, a);
        }
        // Equality means that the pair holds just the matches added here. If the list already had
        // some, m is larger than `count` and the pair is not marked.
        if (m == count) {
            pairMatches.Get(a, b).synthetic = true;
            pairMatches.Get(b, a).synthetic = true;
        }
    }
}

// Measures the motorised head from its best-linked blocks, then builds the whole grid from the
// result. Pass 1 solves each block for the focal, pass 2 solves again with that focal and collects
// the yaw and pitch steps between neighbours, and a scan finds the pitch of the first row. The
// result lies in `cameras`; the returned list is `pictures` unchanged.
QList<int> OptimizePanorama::MatrixLocalOptimize(int allRectilinear, QList<int> toPlace, QList<int> pictures,
                                                 double dampingParameter, double dampingFactor, int order, int rows,
                                                 int stack, bool full360, QVector<QPair<int, QVector<int>>> links,
                                                 double maxError, bool focalFixed, int temporaryLinksForce)
{
    Q_UNUSED(toPlace);
    if (allRectilinear == 0 || rows <= 0 || stack <= 0)
        return pictures;
    // Integer division: 25 pictures in 3 rows with stacks of 2 give 4 columns, and the last
    // picture has no grid place.
    const int cols = pictures.size() / (rows * stack);
    // Fewer pictures than one full column: no grid to measure.
    if (cols <= 0)
        return pictures;
    // Blocks are 3 by 3, or smaller in a small grid: 2 rows and 8 columns give k = 2. With k = 1 a
    // block has no neighbours to compare, so both measured steps come out as 0.
    const int k = std::min(std::min(rows, 3), cols);
    const QList<ConnectedGroup> blocks = FindConnectedGroups(pairPointCounts, order, rows, cols, stack, 20, k);
    log(QStringLiteral("    found %1 well connected groups of %2 x %3 images\n").arg(blocks.size()).arg(k).arg(k));
    // One step for each block in each pass, and about 90 for the scan in one-degree steps.
    emit ProgressNextStage(0, 2 * blocks.size() + 90, tr("Matrix Local optimizing"));
    std::vector<double> focals, vertical, horizontal;
    double focal = 10000.0;
    OptimOptions passOptions[2];
    for (OptimOptions &po : passOptions) {
        po.Reset();
        po.distoHandling = 0;
        po.offsetsHandling = 0;
        po.multipleVPHandling = 0;
    }
    passOptions[0].focalHandling = 1;
    passOptions[1].focalHandling = -2;
    auto inRange = [this](int p) { return p >= 0 && p < cameras.size(); };
    for (int pass = 1; pass <= 2; ++pass) {
        for (int g = 0; g < blocks.size(); ++g) {
            QList<int> G;
            for (int p : blocks[g].pictures)
                if (inRange(p))
                    G.append(p);
            // Blocks can overlap, so an earlier block may have moved these pictures. Rotation and
            // k1 start from zero again; the focal carries over.
            for (int p : G) {
                cameras[p].rotation = RotationFromYawPitchRoll(0, 0, 0);
                cameras[p].k1 = 0.0;
            }
            // Stays 0 for a block of one picture, which therefore passes the error test below.
            double e = 0.0;
            // Rotations placed one picture at a time, the robust threshold
            // three times the RMS.
            auto place = [&](const QList<int> &moved, const QList<int> &fixed) {
                LmOptions run;
                run.moved = moved;
                run.fixed = fixed;
                run.robustDistance = 3.0f;
                run.relativeDistance = true;
                run.holdFocals = focalFixed;
                return double(LM_Analytic_Sparse(run));
            };
            if (G.size() > 1) {
                // Greedy order: next comes the picture with the most points in common with those
                // already placed. A tie goes to the earlier one, since only a larger weight
                // replaces it.
                QList<int> placed{G.first()}, remaining = G.mid(1);
                while (!remaining.isEmpty()) {
                    int chosen = 0, bestWeight = -1;
                    for (int s = 0; s < remaining.size(); ++s) {
                        int w = 0;
                        for (int q : placed)
                            w += pairPointCounts.Value(remaining[s], q);
                        if (w > bestWeight) {
                            bestWeight = w;
                            chosen = s;
                        }
                    }
                    const int s = remaining.takeAt(chosen);
                    place({s}, placed);
                    placed.append(s);
                    if (!remaining.isEmpty()) {
                        e = place({s}, placed);
                    } else {
                        auto setFocal = [&] {
                            for (int p : G)
                                cameras[p].f = focal;
                        };
                        // Pass 2 measures angles, and these depend on the focal. The common value
                        // is set before the joint solve and again after it, as that solve may have
                        // changed it when focals are not held.
                        if (pass == 2)
                            setFocal();
                        place(placed, {});
                        if (pass == 2)
                            setFocal();
                        for (int p : placed)
                            cameras[p].Update(0);
                        e = SolveGroup(placed, {}, passOptions[pass - 1], dampingParameter, dampingFactor, false);
                        // Pass 1 solves once more with rotationScaling on, and this second RMS is
                        // the one compared with maxError.
                        if (pass == 1)
                            e = SolveGroup(placed, {}, passOptions[0], dampingParameter, dampingFactor, true);
                    }
                }
            }
            log(QStringLiteral("    RMS for connected group #%1 = %2\n").arg(g).arg(e, 0, 'g'));
            // Badly solved blocks add nothing to the estimates. A NaN fails the comparison and is
            // left out too.
            if (maxError > e) {
                if (pass == 1) {
                    for (int p : G)
                        focals.push_back(cameras[p].f);
                } else {
                    int r0 = 0, c0 = 0;
                    GridPosition(G.first(), order, rows, cols, stack, r0, c0);
                    for (int i = 0; i < k; ++i)
                        for (int j = 0; j < k; ++j) {
                            const int A = GridIndex(order, rows, cols, r0 + i, c0 + j, stack, 0);
                            const int B = GridIndex(order, rows, cols, r0 + i, c0 + j + 1, stack, 0);
                            const int C = GridIndex(order, rows, cols, r0 + i + 1, c0 + j, stack, 0);
                            double y, p, r;
                            // The block's last row has no lower neighbour within the block.
                            // Pictures outside were not solved together with it, so their relative
                            // rotation would mean nothing.
                            if (i < k - 1 && inRange(A) && inRange(C) && pairPointCounts.Value(A, C) > 0) {
                                const DenseMatrix R = cameras[A].rotation.Transposed() * cameras[C].rotation;
                                RotationToYawPitchRoll(R, y, p, r);
                                // The angle takes the sign of the pitch, so that steps in opposite
                                // directions cancel in the mean instead of adding up. The yaw does
                                // the same for horizontal steps.
                                vertical.push_back(RotationAngle(R) * (p < 0 ? -1.0 : 1.0));
                            }
                            if (j < k - 1 && inRange(A) && inRange(B) && pairPointCounts.Value(A, B) > 0) {
                                const DenseMatrix R = cameras[A].rotation.Transposed() * cameras[B].rotation;
                                RotationToYawPitchRoll(R, y, p, r);
                                horizontal.push_back(RotationAngle(R) * (y < 0 ? -1.0 : 1.0));
                            }
                        }
                }
            }
            emit ProgressStep();
        }
        // Falls back to 10000 when no block passed or when the strict interval holds no value.
        if (pass == 1)
            focal = robustMean(focals, true, 10000.0);
    }
    // Also reaches pictures without a grid place, which PlaceGrid does not touch.
    for (int p : pictures)
        if (inRange(p)) {
            cameras[p].f = focal;
            cameras[p].Update(0);
        }
    // If no value lies strictly inside, the plain mean is taken: two steps of 0.2 and 0.4 give
    // 0.3.
    const double dPitch = robustMean(vertical, true, spreadOf(vertical).mean);
    double maxYaw = 0.0;
    double dYaw = robustMean(horizontal, false, spreadOf(horizontal).mean, &maxYaw);
    const Spread fs = spreadOf(focals), vs = spreadOf(vertical), hs = spreadOf(horizontal);
    log(QStringLiteral("    focal    = %1,  ( m=%2, s/m=%3 )\n")
            .arg(focal, 0, 'g')
            .arg(fs.mean, 0, 'g')
            .arg(fs.deviation / fs.mean, 0, 'g'));
    log(QStringLiteral("    dYaw     = %1,  ( m=%2, s/m=%3 )\n")
            .arg(dYaw, 0, 'g')
            .arg(hs.mean, 0, 'g')
            .arg(hs.deviation / hs.mean, 0, 'g'));
    log(QStringLiteral("    dPitch   = %1,  ( m=%2, s/m=%3 )\n")
            .arg(dPitch, 0, 'g')
            .arg(vs.mean, 0, 'g')
            .arg(vs.deviation / vs.mean, 0, 'g'));
    log(QStringLiteral("    max(yaw) = %1,                  \n").arg(maxYaw, 0, 'g'));
    // A full turn determines the step without measuring: 12 columns give 30 degrees. The log above
    // still shows the measured value.
    if (full360)
        dYaw = 2.0 * M_PI / cols;
    // First guess with the middle row level: 5 rows give 2 * dPitch.
    const double start = (rows / 2) * dPitch;
    double best = start, bestRms = -1.0;
    log(QStringLiteral("    Finding motorized head pitch...\n"));
    // Tries offsets from 45 degrees below to 45 degrees above the guess. Each try places the whole
    // grid and measures it; of equal results the first is kept.
    for (double offset = start - M_PI / 4; offset <= start + M_PI / 4; offset += M_PI / 180) {
        PlaceGrid(order, cols, rows, stack, dYaw, dPitch, offset, focal);
        QList<int> copy = pictures;
        const double rms = PictureListRms(0, copy, false, 1.0, nullptr);
        log(QStringLiteral("      pitch = %1 -> RMS = %2\n").arg(offset / M_PI * 180, 0, 'g').arg(rms, 0, 'g'));
        if (bestRms < 0 || bestRms > rms) {
            best = offset;
            bestRms = rms;
        }
        emit ProgressStep();
    }
    // The cameras still hold the last offset tried, so the grid is placed again with the best one.
    PlaceGrid(order, cols, rows, stack, dYaw, dPitch, best, focal);
    AddTemporaryLinks(links, temporaryLinksForce);
    return pictures;
}
