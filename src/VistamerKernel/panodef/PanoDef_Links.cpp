// Links and control points of a definition: summaries, replacing and deleting
// points, hard links, and the overlap of two pictures under their cameras.
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZImage/picture/ImageDef.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The limits start inverted so that the first sample sets both sides. While counted is 0 they mean
// nothing, so callers test it first.
struct Bounds
{
    float minU = 1000000.0f, maxU = -1000000.0f, minV = 1000000.0f, maxV = -1000000.0f;
    int counted = 0;
};

// Carries the 32 x 32 cell centres of `from`'s frame through both cameras
// into `to`'s pixels and bounds those that land inside `to`.
Bounds sampleInto(int wFrom, int hFrom, const Camera &camFrom, int wTo, int hTo, const Camera &camTo)
{
    Bounds b;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            // With a width of 3200 the samples sit at x = 50, 150, up to 3150; the frame's borders
            // themselves are not sampled.
            const double x = (i + 0.5) * wFrom / 32.0;
            const double y = (j + 0.5) * hFrom / 32.0;
            double lambda = 0.0, phi = 0.0;
            camFrom.ImageToSphere(x, y, lambda, phi);
            double u = 0.0, v = 0.0;
            camTo.SphereToImage(lambda, phi, u, v, true);
            // Written as a negated "inside" test so that a NaN coordinate is rejected as well.
            if (!(u >= 0.0 && u < wTo && v >= 0.0 && v < hTo))
                continue;
            const float fu = static_cast<float>(u), fv = static_cast<float>(v);
            b.minU = std::min(b.minU, fu);
            b.maxU = std::max(b.maxU, fu);
            b.minV = std::min(b.minV, fv);
            b.maxV = std::max(b.maxV, fv);
            ++b.counted;
        }
    }
    return b;
}

// Snaps the side nearer to the border of a w x h picture onto it and gives
// the rectangle.
QRectF snappedRect(Bounds b, int w, int h)
{
    // Exactly one horizontal side is moved. For w = 1000, a range of 100 to 950 lies 50 from the
    // right border and 100 from the left, so maxU becomes 999; a range of 30 to 600 gets minU = 0.
    // A tie moves the right side.
    if (std::fabs(b.maxU - w) > b.minU)
        b.minU = 0.0f;
    else
        b.maxU = static_cast<float>(w - 1);
    if (std::fabs(b.maxV - h) > b.minV)
        b.minV = 0.0f;
    else
        b.maxV = static_cast<float>(h - 1);
    return QRectF(b.minU, b.minV, double(b.maxU) - b.minU, double(b.maxV) - b.minV);
}

} // namespace

// Samples A's frame into B for overlapB, then B's frame into A for overlapA. A false result may
// come after overlapB has been written, so read the rectangles only on true. The grid is coarse,
// so an overlap that falls between samples goes unnoticed.
bool ComputePairOverlap(const ImageDef &imageA, const Camera &cameraA, const ImageDef &imageB, const Camera &cameraB,
                        QRectF &overlapA, QRectF &overlapB)
{
    const int wA = imageA.GetWidth(), hA = imageA.GetHeight();
    const int wB = imageB.GetWidth(), hB = imageB.GetHeight();

    const Bounds inB = sampleInto(wA, hA, cameraA, wB, hB, cameraB);
    // A single hit, or hits sharing one u, give a rectangle without width and count as no overlap.
    if (inB.counted == 0 || inB.minU == inB.maxU)
        return false;
    overlapB = snappedRect(inB, wB, hB);

    const Bounds inA = sampleInto(wB, hB, cameraB, wA, hA, cameraA);
    if (inA.counted == 0 || inA.minU == inA.maxU)
        return false;
    overlapA = snappedRect(inA, wA, hA);
    return true;
}

// Reports on the pair through its (lower, higher) record, whatever the order of the arguments.
// Without points, RMS and allRMS are left untouched, so check NbPts before using them.
void PanoDef::Link(int im1, int im2, int &NbPts, double &RMS, double &visualSimilarity, std::vector<double> *allRMS)
{
    const int lo = std::min(im1, im2), hi = std::max(im1, im2);
    NbPts = nbPoints.Value(lo, hi);
    visualSimilarity = 0.0;
    if (NbPts == 0)
        return;
    // A copy: the stored record may change once the table's lock is released.
    const CMatch2D record = matches.GetCopy(lo, hi);
    // The sign carries the outdated state: an rms of 2.5 that is outdated is reported as -2.5.
    RMS = record.rmsOutdated ? -record.rms : record.rms;
    if (allRMS)
        allRMS->assign(record.allRMS.Data(), record.allRMS.Data() + record.allRMS.Count());
    const int rows = record.scores.Rows();
    // A linked pair without scores has no similarity to report.
    if (rows > 0 && record.scores.Data())
        visualSimilarity = record.scores.Sum() / rows;
}

// Counts and records are kept under both orders of a pair, so both are dropped together. The
// counts are removed from their table, while the match records are cleared in place.
void PanoDef::LinkRemoveLinks(int im1, int im2)
{
    if (nbPoints.Contains(im1, im2))
        nbPoints.Remove(im1, im2);
    if (nbPoints.Contains(im2, im1))
        nbPoints.Remove(im2, im1);
    matches.Get(im1, im2).Clear();
    matches.Get(im2, im1).Clear();
    needsOptimization = true;
}

// The points come in (lower, higher) order even when the arguments are swapped: for a call with 5
// and 2, points1 belongs to picture 2.
void PanoDef::LinkGetControlPoints(int im1, int im2, CMatch2D &pts)
{
    const int lo = std::min(im1, im2), hi = std::max(im1, im2);
    pts = matches.GetCopy(lo, hi);
}

// Replaces the pair's points in both orders and requests a new optimization. pts must already be
// in (lower, higher) order, because it is stored as given under that key.
void PanoDef::LinkSetControlPoints(int im1, int im2, const CMatch2D &pts)
{
    const int lo = std::min(im1, im2), hi = std::max(im1, im2);
    // pts may be one of the records replaced below.
    const CMatch2D given(pts);
    const int n = given.Count();

    // Read before Insert replaces the record, so that the new points keep the rms the pair had.
    const double previousRms = matches.Get(lo, hi).rms;
    CMatch2D reference(given);
    reference.rms = previousRms;
    matches.Insert(lo, hi, reference);
    nbPoints.Set(lo, hi, n);
    nbPoints.Set(hi, lo, n);

    // A picture paired with itself has a single key, and inserting the mirror would overwrite the
    // record just stored.
    if (lo != hi) {
        CMatch2D mirror;
        mirror.Clear();
        mirror.Append(reference, true);
        matches.Insert(hi, lo, mirror);
    }
    needsOptimization = true;
}

// Takes a flat list of triples: picture, picture, point index. {4,1,7, 1,4,9} removes points 7 and
// 9 of pair (1,4); an incomplete triple at the end is ignored.
void PanoDef::CtrlPointDelete(std::vector<int> cp_2_delete)
{
    // Point indices grouped by unordered pair (lower, higher), in request order.
    std::map<std::pair<int, int>, std::vector<int>> byPair;
    for (size_t t = 0; t + 2 < cp_2_delete.size(); t += 3) {
        const int a = cp_2_delete[t], b = cp_2_delete[t + 1];
        byPair[{std::min(a, b), std::max(a, b)}].push_back(cp_2_delete[t + 2]);
    }
    std::vector<int>().swap(cp_2_delete);

    for (auto &entry : byPair) {
        if (entry.second.empty())
            continue;
        const int lo = entry.first.first, hi = entry.first.second;
        matches.Get(hi, lo).RemovePoints(entry.second);
        // For a self pair both calls would reach the same record, and the second would remove
        // points that had moved into the freed indices.
        if (lo != hi)
            matches.Get(lo, hi).RemovePoints(entry.second);
        // The counts are taken again from the records after the removal, so they do not depend on
        // how many indices were given.
        nbPoints.Set(hi, lo, matches.Value(hi, lo).Count());
        nbPoints.Set(lo, hi, matches.Value(lo, hi).Count());
    }
    needsOptimization = true;
}

// Lists the pictures that overlap id_ref but share no points with it, the same conditions
// CtrlPointLocalHardLinkSet checks before it adds points.
void PanoDef::CtrlPointLocalHardLinkGetList(int id_ref, std::vector<int> &indexes)
{
    indexes.clear();
    const int n = images.size();
    if (id_ref < 0 || id_ref >= n || id_ref >= cameras.size() || !images[id_ref])
        return;
    for (int i = 0; i < n && i < cameras.size(); ++i) {
        if (i == id_ref || !images[i])
            continue;
        QRectF inRef, inOther;
        if (ComputePairOverlap(*images[id_ref], cameras[id_ref], *images[i], cameras[i], inRef, inOther)
            && nbPoints.Value(id_ref, i) == 0)
            indexes.push_back(i);
    }
}

// Ties two overlapping pictures that have no points yet with up to four artificial ones: corners
// placed in d's overlap and carried through both cameras into e. Existing points are never added
// to.
void PanoDef::CtrlPointLocalHardLinkSet(int id_ref, int index)
{
    const int d = id_ref, e = index;
    const int n = std::min<int>(images.size(), cameras.size());
    // A picture is never linked to itself.
    if (d < 0 || d >= n || e < 0 || e >= n || d == e || !images[d] || !images[e])
        return;
    QRectF inD, inE;
    if (!ComputePairOverlap(*images[d], cameras[d], *images[e], cameras[e], inD, inE))
        return;
    if (nbPoints.Value(d, e) != 0)
        return;

    const float x = static_cast<float>(inD.x()), y = static_cast<float>(inD.y());
    const float w = static_cast<float>(inD.width()), h = static_cast<float>(inD.height());
    const float cx = (x + (x + w)) / 2.0f, cy = (y + (y + h)) / 2.0f;
    // The corners span 0.33 of the overlap around its centre: for x = 0 and w = 600, cx is 300 and
    // dx is 99, giving 201 and 399.
    const float dx = 0.33f * w / 2.0f, dy = 0.33f * h / 2.0f;
    const float corners[4][2] = {{cx - dx, cy - dy}, {cx - dx, cy + dy}, {cx + dx, cy + dy}, {cx + dx, cy - dy}};

    // Points that e's camera cannot place are left out instead of being
    // stored at the unmappable marker.
    double mapped[4][4];
    int kept = 0;
    for (const auto &corner : corners) {
        double lambda = 0.0, phi = 0.0, u = 0.0, v = 0.0;
        cameras[d].ImageToSphere(corner[0], corner[1], lambda, phi);
        cameras[e].SphereToImage(lambda, phi, u, v, true);
        if (u == Camera::kUnmappable && v == Camera::kUnmappable)
            continue;
        mapped[kept][0] = corner[0];
        mapped[kept][1] = corner[1];
        mapped[kept][2] = u;
        mapped[kept][3] = v;
        ++kept;
    }
    if (kept == 0)
        return;

    CMatch2D points(kept);
    points.initialNbPoints = kept;
    // Row 0 of the point matrices holds y and row 1 holds x, the reverse of the order in mapped.
    for (int k = 0; k < kept; ++k) {
        *points.points1.At(0, k) = mapped[k][1];
        *points.points1.At(1, k) = mapped[k][0];
        *points.points2.At(0, k) = mapped[k][3];
        *points.points2.At(1, k) = mapped[k][2];
    }
    matches.Get(d, e).Append(points, false);
    matches.Get(e, d).Append(points, true);
    // The count is read back after the append and written under both orders, which Link and the
    // hard link checks rely on.
    const int count = matches.Value(d, e).Count();
    nbPoints.Set(d, e, count);
    nbPoints.Set(e, d, count);
}
