/*
 * Matches one zone of a picture against one zone of another and hands back the pairs that survive
 * verification. Analyse runs the steps in a fixed order: read both zones at reduced size, detect
 * and filter keypoints, join the two lists under one matcher, match, then clean. The parallel
 * matching loop writes its neighbours into the keypoints themselves, and a serial pass turns them
 * into match sets indexed by source and target picture. Leaving early at a failed step keeps both
 * outputs as the caller passed them.
 */
#include "VistamerKernel/detection/FindRelation.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/verification/GridSubsample.h"
#include "VistamerKernel/verification/MatchPoints.h"
#include "ZFeatures/detectors/ZFeatureDetector.h"
#include "ZFeatures/kdtree/ZSiftMatcher_Impl.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <omp.h>
#include <vector>

namespace {

// Pixels taken from the picture registry, given back on every way out.
class LockedPixels
{
public:
    // Lock and Unlock get the same size and depth, which is why these values are kept for the
    // destructor. Copying is ruled out because a copy would unlock a second time.
    LockedPixels(ImageDef &picture, int width, int height, bool fullDepth)
        : m_picture(picture), m_width(width), m_height(height), m_fullDepth(fullDepth),
          m_pixels(picture.Lock(width, height, fullDepth))
    {
    }
    ~LockedPixels() { m_picture.Unlock(m_width, m_height, m_fullDepth); }
    LockedPixels(const LockedPixels &) = delete;
    LockedPixels &operator=(const LockedPixels &) = delete;
    ZImage *pixels() const { return m_pixels; }

private:
    ImageDef &m_picture;
    int m_width, m_height;
    bool m_fullDepth;
    ZImage *m_pixels;
};

bool zoneValid(const ImageDef &picture, int x, int y, int width, int height)
{
    return width >= 1 && height >= 1 && x >= 0 && x < picture.GetWidth() && y >= 0 && y < picture.GetHeight();
}

// The zone (x, y, width, height) of the picture at 1/d of its size, 8 bits
// per component, into `zone`. A zone reaching past the reduced picture's
// right or bottom edge is refused by the rectangle copy ("Invalid
// Parameter"): the optimiser's zones lie inside their pictures, so such a
// zone is the caller's fault. A zone that is less than one pixel wide or
// high at that size stays empty.
void readZone(ImageDef &picture, int x, int y, int width, int height, int d, ZImage &zone)
{
    const bool fullDepth = picture.GetBitsPerComponent() == 32;
    const LockedPixels locked(picture, picture.GetWidth() / d, picture.GetHeight() / d, fullDepth);
    const ZImage *pixels = locked.pixels();
    if (!pixels || pixels->IsEmpty())
        return;
    ZImage converted;
    if (fullDepth) {
        // NormalizeFloat works in place, so it gets a copy and the locked picture keeps its
        // values. `converted` is declared outside this block because `pixels` points to it until
        // the rectangle is copied.
        ZImage copy(*pixels);
        copy.NormalizeFloat(2);
        copy.ConvertTo(converted, copy.Type(), 8);
        pixels = &converted;
    }
    // Position and size round down separately. With d = 4, a zone at x = 1000 that is 63 wide
    // gives rx = 250 and rw = 15, which Analyse then turns away as smaller than MinimumZoneSize.
    const int rx = x / d, ry = y / d, rw = width / d, rh = height / d;
    if (rw < 1 || rh < 1)
        return;
    zone.Create(rw, rh, pixels->Type(), 8, true);
    pixels->CopyRectTo(rx, ry, rw, rh, zone, 0, 0);
}

int zoneWidth(const ZImage &zone) { return zone.IsEmpty() ? 0 : zone.Width(); }
int zoneHeight(const ZImage &zone) { return zone.IsEmpty() ? 0 : zone.Height(); }

} // namespace

FindRelation::FindRelation() : QObject(nullptr) {}

FindRelation::~FindRelation() = default;

int FindRelation::ScaleDivisor(int quality) { return quality == 1 ? 2 : quality == 2 ? 1 : 4; }

FeaturePoint *FindRelation::FilterZoneKeypoints(FeaturePoint *list, const ImageDef &picture, int zoneX, int zoneY,
                                                int d, const ZImage &zone)
{
    const bool fisheye = picture.GetLensModel() == LensModel_fisheye;
    const bool alpha = picture.GetComponents() == 4 && !zone.IsEmpty() && zone.ComponentsPerPixel() == 4;
    const float r = float(picture.fisheyeRadius);
    const float cx = float(picture.fisheyeCoffX), cy = float(picture.fisheyeCoffY);
    // These offsets turn a zone position into a distance from the picture's centre in
    // full-resolution pixels. For a picture 4000 wide, zoneX = 1000 and d = 4, offX is -1000, so
    // column 100 lies at 400 - 1000 = -600 before cx is taken off.
    const float offX = float(zoneX) - float(picture.GetWidth() / 2.0f);
    const float offY = float(zoneY) - float(picture.GetHeight() / 2.0f);
    FeaturePoint *head = nullptr, *tail = nullptr;
    int total = 0, kept = 0;
    for (FeaturePoint *p = list; p;) {
        FeaturePoint *next = p->next;
        ++total;
        bool keep = true;
        if (fisheye) {
            const float dx = float(p->column) * float(d) + offX - cx;
            const float dy = float(p->row) * float(d) + offY - cy;
            keep = r > std::sqrt(dx * dx + dy * dy);
        }
        if (keep && alpha) {
            // Rounds to the nearest pixel, so column 10.6 reads pixel 11. A position that rounds
            // to outside the zone image has no alpha to read and is kept.
            const int column = int(p->column + 0.5), row = int(p->row + 0.5);
            if (column >= 0 && column < zone.Width() && row >= 0 && row < zone.Height())
                keep = zone.PixelAddress(column, row)[3] != 0;
        }
        if (keep) {
            ++kept;
            if (tail)
                tail->next = p;
            else
                head = p;
            tail = p;
        }
        p = next;
    }
    // The last kept keypoint may still point to a rejected one, so the chain is cut behind it. If
    // nothing was kept, head is null and the result is an empty list.
    if (tail)
        tail->next = nullptr;
    log(QStringLiteral("   Zone 0 stats : valid( %1 ) / total( %2 )\n").arg(kept).arg(total));
    return head;
}

int FindRelation::BuildMatcher(ZFeatureMatcher &matcher, FeaturePoint *listA, FeaturePoint *listB, int threads)
{
    int count = 0;
    FeaturePoint *last = nullptr;
    for (FeaturePoint *p = listA; p; p = p->next) {
        p->picture = 0;
        last = p;
        ++count;
    }
    for (FeaturePoint *p = listB; p; p = p->next) {
        p->picture = 1;
        ++count;
    }
    FeaturePoint *first = listA;
    // Linking changes listA itself: a walk from its head now runs on through B, which Analyse
    // relies on to collect all N keypoints. If A is empty, B is the whole chain.
    if (last)
        last->next = listB;
    else
        first = listB;
    matcher.Build(first);
    matcher.SetThreadCount(threads);
    return count;
}

void FindRelation::Analyse(ImageDef *pictureA, int ax, int ay, int aw, int ah, ImageDef *pictureB, int bx, int by,
                           int bw, int bh, int goal, int quality, int cleaningMode, int &pointCount, CMatch2D &matches,
                           Camera cameraA, Camera cameraB, bool cameraCheck, float cameraThreshold)
{
    emit ProgressOpen(QStringLiteral("5x"), tr("Pictures analysis"));
    if (!pictureA || !pictureB || !zoneValid(*pictureA, ax, ay, aw, ah) || !zoneValid(*pictureB, bx, by, bw, bh))
        return;
    log(QStringLiteral("  Pictures analysis : %1, %2, quality=%3, goal=%4\n")
            .arg(pictureA->GetFileName(), pictureB->GetFileName())
            .arg(quality)
            .arg(goal));
    log(QStringLiteral("   Zone 0 : %1, %2, %3, %4\n").arg(ax).arg(ay).arg(aw).arg(ah));
    log(QStringLiteral("   Zone 1 : %1, %2, %3, %4\n").arg(bx).arg(by).arg(bw).arg(bh));

    // Reading.
    emit ProgressNextStage(0, 2, tr("Pictures analysis - reading"));
    const int d = ScaleDivisor(quality);
    ZImage zoneA, zoneB;
    readZone(*pictureA, ax, ay, aw, ah, d, zoneA);
    emit ProgressStep();
    readZone(*pictureB, bx, by, bw, bh, d, zoneB);
    emit ProgressStep();
    log(QStringLiteral("   Zone 0 cropped : %1, %2\n").arg(zoneWidth(zoneA)).arg(zoneHeight(zoneA)));
    log(QStringLiteral("   Zone 1 cropped : %1, %2\n").arg(zoneWidth(zoneB)).arg(zoneHeight(zoneB)));
    if (std::min({zoneWidth(zoneA), zoneHeight(zoneA), zoneWidth(zoneB), zoneHeight(zoneB)}) < MinimumZoneSize)
        return;

    // Keypoints.
    const QSharedPointer<ZFeatureDetector> detector = ZFeatureDetector::Create(ZFeatureDetector::DefaultType);
    // Kept within 1 to 32. The matcher's work areas, the parallel loop and the pool numbers 4 + t
    // all depend on this one value and must stay in step.
    const int threads = std::max(1, std::min(ZTools::threadCount(), 32));
    detector->SetParameter(threads);
    emit ProgressNextStage(0, 2, tr("Pictures analysis - sift extraction"));
    FeaturePoint *listA = nullptr, *listB = nullptr;
    {
        ZImage grey;
        zoneA.ConvertTo(grey, ZImage::Grey, 8);
        listA = detector->Detect(grey, 8000);
        zoneB.ConvertTo(grey, ZImage::Grey, 8);
        listB = detector->Detect(grey, 8000);
    }
    emit ProgressStep();
    listA = FilterZoneKeypoints(listA, *pictureA, ax, ay, d, zoneA);
    listB = FilterZoneKeypoints(listB, *pictureB, bx, by, d, zoneB);
    emit ProgressStep();

    // Matching: every keypoint of both zones against one tree.
    emit ProgressNextStage(0, 1, tr("Pictures analysis - matching"));
    // Filtering can empty a list, and the descriptor length below is read through listA.
    if (!listA || !listB)
        return;
    const QSharedPointer<ZFeatureMatcher> matcher =
        ZSiftMatcher_Impl::Create(uint32_t(listA->descriptorLength), 512.0f);
    const int N = BuildMatcher(*matcher, listA, listB, threads);
    const QSharedPointer<PoolMemoryManager> pool = matcher->PoolManager();
    // The array gives the parallel loop access by index, which a linked list cannot. It comes from
    // pool 4, which thread 0 also uses, so it is released together with the neighbour arrays.
    auto **chain = static_cast<FeaturePoint **>(pool->MallocPool(sizeof(FeaturePoint *) * size_t(N), 4));
    {
        int at = 0;
        for (FeaturePoint *p = listA; p && at < N; p = p->next)
            chain[at++] = p;
    }

    const KernelParameters params = KernelParametersSnapshot();
    const double maxScaleDiff = params.kdtree_max_scale_diff;
    const double maxOriDiff = params.kdtree_max_ori_diff;
    constexpr int k = 4;
    int counts[2][2] = {{0, 0}, {0, 0}};
    // An exception must not leave an OpenMP region. The trap holds it inside the loop, and rethrow
    // passes it to the caller once the threads have joined.
    ZOmpExceptionTrap trap("FindRelation::Analyse");
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int q = 0; q < N; ++q) {
        trap.run([&] {
            FeaturePoint *p = chain[q];
            const int t = omp_get_thread_num();
            const uint32_t own = uint32_t(4 + t);
            auto **neighbours = static_cast<FeaturePoint **>(pool->MallocPool(sizeof(FeaturePoint *) * k, own));
            auto *distances = static_cast<double *>(pool->MallocPool(sizeof(double) * k, own));
            std::fill(distances, distances + k, 0.0);
            p->neighbours = neighbours;
            p->neighbourDistances = distances;
            // Set before the search, so that a keypoint left early below counts as having no
            // neighbours in the collecting pass.
            p->neighbourCount = 0;
            p->neighbourRatios = nullptr;
            matcher->Neighbours(neighbours, k, p, t);
            // The ratio test needs the fourth neighbour. The return ends the work on this keypoint
            // only, not the loop.
            if (matcher->FoundCount(t) < k)
                return;
            // The fourth distance is the yardstick, and a neighbour is a candidate only while
            // clearly nearer. Distances 10, 20, 85 and 100 give a limit of about 80, so 2
            // candidates, with scores 0.1 and 0.2 if both are kept. A fourth distance of 0 makes
            // the limit 0 and lets no candidate through, so the division by `outlier` below is not
            // reached with 0.
            const double outlier = distances[k - 1];
            const double limit = double(float(outlier)) * double(0.8f);
            int candidates = 0;
            while (candidates < k && distances[candidates] < limit)
                ++candidates;
            int kept = 0;
            for (int c = 0; c < candidates; ++c) {
                const FeaturePoint *other = neighbours[c];
                // Neighbours too different in scale or orientation fall out and the rest move up
                // in place. `kept` never passes c, so no entry is overwritten before it is read.
                if (std::fabs(other->scale - p->scale) > maxScaleDiff
                    || std::fabs(other->orientation - p->orientation) > maxOriDiff)
                    continue;
                neighbours[kept] = neighbours[c];
                distances[kept] = distances[c];
                ++kept;
            }
            auto *scores = static_cast<double *>(pool->MallocPool(sizeof(double) * size_t(std::max(kept, 1)), own));
            for (int l = 0; l < kept; ++l)
                scores[l] = distances[l] / outlier;
            p->neighbourRatios = scores;
            p->neighbourCount = kept;
            for (int l = 0; l < kept; ++l) {
                // Counted by source and target picture, so that the sets can be given their exact
                // size before they are filled. Several threads may hit the same cell, hence the
                // atomic add.
                int &cell = counts[p->picture & 1][neighbours[l]->picture & 1];
#pragma omp atomic
                cell += 1;
            }
        });
    }
    trap.rethrow();

    CMatch2D sets[2][2];
    int cursors[2][2] = {{0, 0}, {0, 0}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            sets[i][j].Resize(counts[i][j]);
    const int zoneX[2] = {ax, bx}, zoneY[2] = {ay, by};
    // Scales zone positions back to full resolution: column 50 with d = 4 in a zone at x = 1000
    // becomes 50 * 4 + 1000 = 1200. Index 0 of a point is its vertical value, index 1 its
    // horizontal one.
    const float fd = float(d);
    for (int q = 0; q < N; ++q) {
        const FeaturePoint *p = chain[q];
        const int a = p->picture & 1;
        for (int l = 0; l < p->neighbourCount; ++l) {
            const FeaturePoint *other = p->neighbours[l];
            const int b = other->picture & 1;
            CMatch2D &set = sets[a][b];
            const int c = cursors[a][b]++;
            if (c >= set.Count())
                continue;
            *set.points1.At(0, c) = double(float(p->row) * fd + float(zoneY[a]));
            *set.points1.At(1, c) = double(float(p->column) * fd + float(zoneX[a]));
            *set.points2.At(0, c) = double(float(other->row) * fd + float(zoneY[b]));
            *set.points2.At(1, c) = double(float(other->column) * fd + float(zoneX[b]));
            *set.scores.At(c, 0) = p->neighbourRatios[l];
        }
    }
    // The chain, neighbours and scores all live in these pools, so the sets must be filled before
    // this and p->neighbours not followed after it.
    for (int t = 0; t < threads; ++t)
        pool->FreePool(uint32_t(4 + t));
    emit ProgressStep();
    log(QStringLiteral("  nMatches(0,1) = %1\n").arg(counts[0][1]));

    // Cleaning: both directions joined from A to B, verified and thinned.
    emit ProgressNextStage(0, 2, tr("Pictures analysis - cleaning"));
    // Matches within one picture stay out of this sum. 15 from A to B and 10 from B to A make 25,
    // enough for MinimumMatches although neither direction is on its own.
    const int n = counts[0][1] + counts[1][0];
    const auto dropPair = [&]() {
        counts[0][1] = counts[1][0] = 0;
        sets[0][1].Clear();
        sets[1][0].Clear();
    };
    if (n > 0) {
        sets[0][1].Append(sets[1][0], true);
        if (n < MinimumMatches) {
            dropPair();
        } else {
            // The candidates are positions 0 to n - 1 in the joined set and `kept` is a choice of
            // them, so the set must not be reordered or cut before KeepIndices has used them.
            std::vector<int> candidates(static_cast<size_t>(n));
            std::iota(candidates.begin(), candidates.end(), 0);
            DenseMatrix model(3, 3);
            std::vector<int> kept =
                CleanMatches(cleaningMode, candidates, MinimumMatches, MatchPoints(sets[0][1]), n, model, quality,
                             pictureA->GetLensModel(), *pictureA, *pictureB, false, cameraCheck ? &cameraA : nullptr,
                             cameraCheck ? &cameraB : nullptr, cameraCheck ? cameraThreshold : 0.0f);
            const int m = int(kept.size());
            // Records the number of verified matches before thinning, which the set's own count no
            // longer tells after KeepIndices.
            sets[0][1].initialNbPoints = sets[1][0].initialNbPoints = m;
            if (m < MinimumMatches) {
                dropPair();
            } else {
                GridSubsampleMatches(MatchPoints(sets[0][1]), kept, goal);
                sets[0][1].KeepIndices(kept);
                counts[0][1] = sets[0][1].Count();
            }
        }
    }
    emit ProgressStep();
    counts[1][0] = 0;
    sets[1][0].Clear();
    emit ProgressStep();

    pointCount = counts[0][1];
    matches = sets[0][1];
}
