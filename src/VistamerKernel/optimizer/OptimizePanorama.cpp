/*
 * Holds the working data of an optimisation run and the steps around its solver.
 * CopyFromDefinition loads cameras, point counts and matches from the definition, and
 * CopyToDefinition writes them back and empties the run's tables. In between, the error methods
 * measure angular residuals over the linked pairs, LogFixedMoved turns the scopes into a parameter
 * vector, and ApplyParameters writes such a vector into cameras. Both sides of that vector depend
 * on the order of its entries. Options are exchanged under a lock.
 */
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"
#include "ZTools/Profiler.h"
#include "ZTools/QtContainerCopy.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>

// The run copies camera lists whole.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {
// The default validator: one plain run, with its result dropped.
void runPlain(OptimizePanorama *optimizer) { optimizer->Run(); }
} // namespace

OptimizePanorama::OptimizePanorama(PanoDef *definition) : QObject(nullptr), panoDef(definition)
{
    options.Reset();
    runOptions.Reset();
    validator = &runPlain;
}

OptimizePanorama::~OptimizePanorama() = default;

void OptimizePanorama::CopyCameras(QVector<Camera> &to, const QVector<Camera> &from) { to = from; }

// The lock keeps another thread from copying the options while they are half replaced.
void OptimizePanorama::SetOptions(OptimOptions value)
{
    QMutexLocker lock(&optionsLock);
    options = std::move(value);
}

OptimOptions OptimizePanorama::PendingOptions() const
{
    QMutexLocker lock(&optionsLock);
    return options;
}

void OptimizePanorama::ResetOptions()
{
    QMutexLocker lock(&optionsLock);
    options.Reset();
}

// Only raises a flag and returns at once; it does not wait for a run to end.
void OptimizePanorama::Abort() { abortRequested = true; }

// Emits one signal per percent newly reached. With total 5, step 1 gives 25.5, cut to 25, so 25
// signals follow; step 4 gives 100. Step 0 starts a new count, a smaller step than before emits
// nothing, and after 100 further steps are ignored.
void OptimizePanorama::ProgressPercent(int step, int total)
{
    if (step == 0)
        percentDone = 0;
    else if (percentDone >= 100)
        return;
    const float quotient = float(step) / float(total - 1) * 100.0f + 0.5f;
    // A quotient that is not finite (total 1) or negative asks for nothing.
    const int target = (std::isfinite(quotient) && quotient > 0.0f) ? int(quotient) : 0;
    while (percentDone < target) {
        emit ProgressStep();
        ++percentDone;
    }
}

// The count and match tables are added to, not cleared; CopyToDefinition leaves them empty for the
// next load.
void OptimizePanorama::CopyFromDefinition()
{
    if (!panoDef)
        return;
    const int n = panoDef->images.size();
    CopyCameras(cameras, panoDef->cameras); // implicitly shared until one side writes
    initialPairSets.reset();
    if (panoDef->matchMatrix) {
        // The table is always n x n: rows or cells the source lacks stay empty, and those beyond n
        // are left behind.
        initialPairSets =
            std::make_unique<std::vector<std::vector<CMatch2D>>>(size_t(n), std::vector<CMatch2D>(size_t(n)));
        const auto &source = *panoDef->matchMatrix;
        for (int i = 0; i < n && i < int(source.size()); ++i)
            for (int k = 0; k < n && k < int(source[size_t(i)].size()); ++k)
                (*initialPairSets)[size_t(i)][size_t(k)] = source[size_t(i)][size_t(k)];
    }
    for (const auto &pair : panoDef->nbPoints.Pairs()) {
        if (pair.first < 0 || pair.first >= n || pair.second < 0 || pair.second >= n)
            continue; // a count of a picture the definition does not hold
        const int count = panoDef->nbPoints.Value(pair.first, pair.second);
        if (count == 0)
            continue;
        pairPointCounts.Set(pair.first, pair.second, count);
        pairMatches.Insert(pair.first, pair.second, panoDef->matches.Get(pair.first, pair.second));
    }
}

// Pairs whose count has become 0 during the run are not written, so they vanish from the
// definition. The matrix is moved rather than copied, which is why the run's pointer is reset at
// the end.
void OptimizePanorama::CopyToDefinition()
{
    if (!panoDef)
        return;
    const int n = panoDef->images.size();
    CopyCameras(panoDef->cameras, cameras);
    // Cleared first, because the loop below only sets pairs and would leave dropped ones standing.
    panoDef->nbPoints.Clear();
    panoDef->matches.Clear();
    panoDef->matchMatrix.reset();
    if (initialPairSets) {
        panoDef->matchMatrix = std::make_unique<MatchMatrix>(std::move(*initialPairSets));
        // Brought to the definition's picture count, so it can be indexed by any of its pictures.
        panoDef->matchMatrix->resize(size_t(n));
        for (auto &row : *panoDef->matchMatrix)
            row.resize(size_t(n));
    }
    for (const auto &pair : pairPointCounts.Pairs()) {
        const int count = pairPointCounts.Value(pair.first, pair.second);
        if (count == 0 || pair.first < 0 || pair.first >= n || pair.second < 0 || pair.second >= n)
            continue;
        panoDef->nbPoints.Set(pair.first, pair.second, count);
        panoDef->matches.Insert(pair.first, pair.second, pairMatches.Get(pair.first, pair.second));
    }
    // From here LinkedPairs finds nothing until the next CopyFromDefinition; the run's cameras
    // stay.
    pairPointCounts.Clear();
    pairMatches.Clear();
    initialPairSets.reset();
}

// Keeps, in list order, the pictures that have points in common with a picture of the same list,
// whichever way round the pair is stored. With points between 0 and 1 only, the list 0, 1, 2
// becomes 0, 1. Two separate pairs are both kept: the result need not be connected.
QList<int> OptimizePanorama::KeepLinkedPictures(QList<int> pictures) const
{
    // With a definition its counts decide, so a pair the run has dropped still counts as linked
    // until CopyToDefinition.
    const PairCountTable &counts = panoDef ? panoDef->nbPoints : pairPointCounts;
    QList<int> kept;
    for (int b : pictures)
        for (int c : pictures)
            if (counts.Value(b, c) > 0 || counts.Value(c, b) > 0) {
                kept.append(b);
                break;
            }
    return kept;
}

double OptimizePanorama::PairError(const PairLink &link, bool robust, double threshold, double *perPoint)
{
    if (link.first < 0 || link.first >= cameras.size() || link.second < 0 || link.second >= cameras.size())
        return 0.0; // a pair of pictures the run does not hold
    const QVector<Camera> &cams = cameras; // read only: the pairs of PairErrors share it among threads
    return PairError(cams.at(link.first), cams.at(link.second), pairMatches.Get(link.first, link.second), robust,
                     threshold, perPoint);
}

// Returns the sum of the costs, not a mean, while `perPoint` receives their square roots: costs 4
// and 9 return 13 and store 2 and 3. `perPoint` needs room for as many values as the shorter point
// list has columns.
double OptimizePanorama::PairError(const Camera &a, const Camera &b, const CMatch2D &m, bool robust,
                                   double threshold, double *perPoint)
{
    const int n = std::min(m.points1.Cols(), m.points2.Cols());
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        const double cost = a.AngularResidual(m.points1.Get(1, k), m.points1.Get(0, k), b, m.points2.Get(1, k),
                                              m.points2.Get(0, k), robust, threshold);
        sum += cost;
        if (perPoint)
            perPoint[k] = std::sqrt(cost);
    }
    return sum;
}

// Returns the root of the summed costs over the summed link counts: costs 1, 4 and 4 over three
// points give sqrt(9 / 3), about 1.73. `perPoint`, when given, is filled pair after pair in the
// order of `links`.
double OptimizePanorama::PairErrors(const std::vector<PairLink> &links, bool robust, double threshold, double *perPoint)
{
    // The pairs are shared among the threads (one per 2048 points), each
    // pair's sum in its own slot; the slots are added in pair order, so the
    // result does not depend on the thread count.
    std::vector<long long> offsets(links.size());
    long long total = 0;
    long long offset = 0;
    // Each offset is where a pair's values begin in `perPoint`: counts 3, 0, 5 give offsets 0, 3,
    // 3. Negative counts take no room.
    for (size_t i = 0; i < links.size(); ++i) {
        offsets[i] = offset;
        offset += std::max(0, links[i].count);
        total += links[i].count;
    }
    // The pairs' matches looked up once, outside the threads: the table locks each lookup.
    std::vector<const CMatch2D *> matches(links.size(), nullptr);
    const QVector<Camera> &cams = cameras; // read only: the threads share it
    for (size_t i = 0; i < links.size(); ++i) {
        const PairLink &link = links[i];
        if (link.first >= 0 && link.first < cams.size() && link.second >= 0 && link.second < cams.size())
            matches[i] = &pairMatches.Get(link.first, link.second);
    }
    std::vector<double> sums(links.size(), 0.0);
    // 10000 points ask for 4 threads, and fewer than 4096 stay on the calling thread; the
    // configured thread count is the upper bound.
    const int threads =
        int(std::max<long long>(1, std::min<long long>(std::max(1, ZTools::threadCount()), offset / 2048)));
    const long long count = (long long)links.size();
    // An exception must not leave an OpenMP region, or the process ends; the trap holds it until
    // rethrow after the threads have joined.
    ZOmpExceptionTrap trap("OptimizePanorama::PairErrors");
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // One buffer per thread, reused from pair to pair.
        std::vector<double> buffer;
#pragma omp for schedule(dynamic, 4)
        // Pairs differ in point count, so threads fetch them in small batches instead of taking
        // fixed shares.
        for (long long i = 0; i < count; ++i)
            trap.run([&] {
                const PairLink &link = links[size_t(i)];
                const CMatch2D *m = matches[size_t(i)]; // null: a pair of pictures the run does not hold
                if (!perPoint) {
                    if (m)
                        sums[size_t(i)] = PairError(cams.at(link.first), cams.at(link.second), *m, robust,
                                                    threshold, nullptr);
                    // Leaves the lambda, thus this pair only; the loop goes on.
                    return;
                }
                // The pair's own point count sizes the buffer; the caller's
                // array gets exactly `count` values (zeros for points the
                // pair lacks).
                buffer.assign(size_t(std::max(link.count, m ? std::max(0, m->points1.Cols()) : 0)), 0.0);
                if (m)
                    sums[size_t(i)] = PairError(cams.at(link.first), cams.at(link.second), *m, robust, threshold,
                                                buffer.data());
                // The pairs' ranges do not overlap, so the threads write without a lock.
                for (int k = 0; k < link.count; ++k)
                    perPoint[offsets[size_t(i)] + k] = buffer[size_t(k)];
            });
    }
    trap.rethrow();
    double sum = 0.0;
    for (double pairSum : sums)
        sum += pairSum;
    return total != 0 ? std::sqrt(sum / double(total)) : 0.0;
}

// Looks at both orders of two pictures, so a pair stored as (a, b) and as (b, a) gives two links.
// The order of the list fixes the order of the links and with it the layout of the per-point
// values.
std::vector<PairLink> OptimizePanorama::LinkedPairs(const QList<int> &pictures) const
{
    std::vector<PairLink> links;
    for (int a : pictures)
        for (int b : pictures) {
            const int count = pairPointCounts.Value(a, b);
            if (count > 0)
                links.push_back(PairLink{a, b, count});
        }
    return links;
}

double OptimizePanorama::LinkedPairErrors(const QList<int> &pictures, bool robust, double threshold, double *perPoint)
{
    const std::vector<PairLink> links = LinkedPairs(pictures);
    // Without links `perPoint` is left untouched.
    if (links.empty())
        return 0.0;
    return PairErrors(links, robust, threshold, perPoint);
}

// Uses up the caller's list: it is empty on return. The copy is taken first because the pairs are
// still needed after the clearing.
double OptimizePanorama::PictureListRms(int allRectilinear, QList<int> &pictures, bool robust, double threshold,
                                        double *perPoint)
{
    Q_UNUSED(allRectilinear);
    const QList<int> copy = pictures;
    pictures.clear();
    return LinkedPairErrors(copy, robust, threshold, perPoint);
}

// Builds the vector from the widest scope to the narrowest: entries for the whole set, then for
// each group with a moved picture, then for each moved picture. The logging is optional; `out` is
// rebuilt either way.
void OptimizePanorama::LogFixedMoved(OptimizationGroups &scopes, const QVector<Camera> &cams, const QList<int> &moved,
                                     const QList<int> &fixed, ParameterVector &out, bool rotationScaling, bool logIt)
{
    using namespace SolverParameters;
    if (logIt) {
        scopes.log(QStringLiteral("      IDFixed: "));
        for (int p : fixed)
            scopes.log(QString::number(p) + QLatin1Char(' '));
        scopes.log(QStringLiteral("\n"));
        scopes.log(QStringLiteral("      IDMoved: "));
        for (int p : moved)
            scopes.log(QString::number(p) + QLatin1Char(' '));
        scopes.log(QStringLiteral("\n"));
    }
    out.clear();
    if (moved.isEmpty() || moved.first() < 0 || moved.first() >= cams.size())
        return; // nothing moves: no entry can be read
    // Shared entries start from one camera's values, here the first moved picture's and below the
    // first member's of each group; applying them gives the other pictures the same value.
    AddScopeParameters(scopes, out, 2, cams[moved.first()], scopes.globalProperties, -1, !fixed.isEmpty(),
                       rotationScaling);
    for (int g = 0; g < scopes.groups.size(); ++g) {
        const QList<int> &members = scopes.groups[g];
        if (members.isEmpty() || members.first() < 0 || members.first() >= cams.size())
            continue;
        // A group of fixed pictures only gets no entries. A mixed group does, and the call is told
        // that it holds a fixed picture.
        bool anyMoved = false, anyFixed = false;
        for (int p : members) {
            anyMoved = anyMoved || moved.contains(p);
            anyFixed = anyFixed || fixed.contains(p);
        }
        if (!anyMoved)
            continue;
        const GroupProperties props = g < scopes.groupProperties.size() ? scopes.groupProperties[g] : GroupProperties();
        AddScopeParameters(scopes, out, 1, cams[members.first()], props, g, anyFixed, rotationScaling);
    }
    for (int p : moved) {
        if (p < 0 || p >= cams.size())
            continue;
        // This lookup inserts: a moved picture without a group is entered in group 0, so the
        // scopes may change here.
        const int g = scopes.GroupOf(p);
        const GroupProperties props =
            g >= 0 && g < scopes.groupProperties.size() ? scopes.groupProperties[g] : GroupProperties();
        AddScopeParameters(scopes, out, 0, cams[p], props, p, false, rotationScaling);
    }
    // With no fixed picture the whole set could turn together without changing a residual, so that
    // freedom is taken out of the vector.
    if (fixed.isEmpty())
        FixGaugeRotation(out);
    if (logIt)
        scopes.log(DumpParameters(out));
}

// Walks the vector once, writes each value into the cameras of its scope, then updates the derived
// state of those cameras. In mode 1 the picture and group entries of others are skipped and only
// `picture` is updated; group and whole-set entries still write to all their targets.
void OptimizePanorama::ApplyParameters(OptimizationGroups &scopes, const ParameterVector &parameters,
                                       QVector<Camera> &cams, const QList<int> &moved, bool rotationScaling, int mode,
                                       int picture)
{
    using namespace SolverParameters;
    // Yaw and pitch are held until the roll entry (kind 2) builds the rotation from all three, so
    // they must come before it in the vector.
    double yaw = 0.0, pitch = 0.0;
    const int pictureGroup = mode == 1 ? scopes.GroupOfConst(picture) : 0;
    QList<int> targets;
    for (const SolverParameter &p : parameters) {
        if (mode == 1 && ((p.scope == 0 && p.index != picture) || (p.scope == 1 && p.index != pictureGroup)))
            continue;
        targets.clear();
        if (p.scope == 0)
            targets.append(p.index);
        else if (p.scope == 1 && p.index >= 0 && p.index < scopes.groups.size())
            targets = scopes.groups.at(p.index);
        else if (p.scope == 2)
            targets = moved;
        if (p.kind == 0) {
            yaw = p.value;
            continue;
        }
        if (p.kind == 1) {
            pitch = p.value;
            continue;
        }
        for (int t : targets) {
            if (t < 0 || t >= cams.size())
                continue;
            Camera &c = cams[t];
            if (p.kind == 2) {
                // Scaled yaw and pitch are in units of the camera's field of view: 0.2 at a field
                // of view of 0.5 turns by 0.1. Roll is not scaled.
                const double s = rotationScaling ? FieldOfView(c) : 1.0;
                c.rotation = RotationFromYawPitchRoll(yaw * s, pitch * s, p.value);
            } else if (p.kind == 3) {
                // The vector holds the focal multiplied by a factor per lens type; it is divided
                // out before the limits apply.
                c.f = ClampFocal(p.value / FocalScale(c.lens), c.lens);
            } else if (p.kind >= 4 && p.kind <= 6) {
                const double k = ClampDistortion(p.value / 1.0, c.lens);
                (p.kind == 4 ? c.k1 : p.kind == 5 ? c.k2 : c.k3) = k;
                c.doKX = true;
            } else if (p.kind == 7) {
                c.offset_x = p.value / OffsetScale();
            } else if (p.kind == 8) {
                c.offset_y = p.value / OffsetScale();
            } else if (p.kind >= 9 && p.kind <= 17) {
                // Kinds 9 to 17 run through the 3 x 3 matrix row by row: 13 is the middle element
                // (1, 1) and 14 is (1, 2).
                const int r = (p.kind - 9) / 3, col = (p.kind - 9) % 3;
                // Starting from the identity keeps elements without an entry of their own neutral.
                if (c.homography.Rows() < 3 || c.homography.Cols() < 3) {
                    c.homography.Resize(3, 3);
                    c.homography.SetIdentity();
                }
                *c.homography.At(r, col) =
                    r == col ? ClampHomographyDiagonal(p.value) : ClampHomographyOffDiagonal(p.value);
            }
        }
    }
    // Pictures sharing their lens values share one distortion table: a
    // camera whose own table is out of date takes over a fitting one of a
    // camera already brought up to date before building its own.
    const auto ownTableCurrent = [](Camera &c) { return c.TakeDistortionTable(c); };
    if (mode == 1) {
        if (picture >= 0 && picture < cams.size()) {
            Camera &c = cams[picture];
            // Only standard lenses look for a table to share, and the first camera that fits ends
            // the search.
            if (c.lens == LensModel_standard && !ownTableCurrent(c))
                for (int q : moved)
                    if (q != picture && q >= 0 && q < cams.size() && c.TakeDistortionTable(cams[q]))
                        break;
            c.Update(0);
        }
    } else {
        const Camera *previous = nullptr;
        for (int p : moved)
            if (p >= 0 && p < cams.size()) {
                Camera &c = cams[p];
                // Only the last updated standard camera is tried, which costs one comparison per
                // picture. This has to come before Update, as the table would otherwise be built
                // anew.
                if (previous && c.lens == LensModel_standard && !ownTableCurrent(c))
                    c.TakeDistortionTable(*previous);
                c.Update(0);
                // Set after Update, so the next camera is offered a table that is up to date.
                if (c.lens == LensModel_standard)
                    previous = &c;
            }
    }
}

VOX_QT_CONTAINER_COPY_END
