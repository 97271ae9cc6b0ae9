/*
 * Edits the control points of a pair by filling a fresh record and then moving it into place, so
 * the old matrices stay readable during the copy. RemovePoints turns its list into the
 * complementary one and leaves the work to KeepIndices. Both KeepIndices and Append rely on Resize
 * having zero-filled the new matrices.
 */
#include "VistamerKernel/panodef/CMatch2D.h"

#include <algorithm>

CMatch2D::CMatch2D(int n)
{
    // Zero must not reach the flag changes in Resize; a negative n is turned away there, so it
    // gives the default state too.
    if (n != 0)
        Resize(n);
}

CMatch2D &CMatch2D::operator=(const CMatch2D &other)
{
    if (this == &other)
        return *this;
    initialNbPoints = other.initialNbPoints;
    scores = other.scores;
    rmsOutdated = other.rmsOutdated;
    synthetic = other.synthetic;
    points1 = other.points1;
    points2 = other.points2;
    allRMS = other.allRMS;
    rms = other.rms;
    return *this;
}

void CMatch2D::Resize(int n)
{
    if (n <= 0)
        return;
    points1.Resize(2, n);
    points2.Resize(2, n);
    scores.Resize(n, 1);
    allRMS.Resize(2 * n, 1);
    initialNbPoints = 0;
    rms = 0.0;
    rmsOutdated = true;
    synthetic = false;
}

void CMatch2D::Clear()
{
    points1 = DenseMatrix();
    points2 = DenseMatrix();
    scores = DenseMatrix();
    allRMS = DenseMatrix();
    initialNbPoints = 0;
    rms = 0.0;
    rmsOutdated = true;
    synthetic = false;
}

// A repeated index is not filtered out: {2, 2} yields the same point twice.
void CMatch2D::KeepIndices(std::vector<int> indices)
{
    const int n = Count();
    std::vector<int> kept;
    kept.reserve(indices.size());
    for (int p : indices)
        if (p >= 0 && p < n)
            kept.push_back(p);
    // Swapping with an empty vector frees the list's memory before the new matrices are allocated.
    std::vector<int>().swap(indices);

    const int m = static_cast<int>(kept.size());
    CMatch2D out(m);
    for (int k = 0; k < m; ++k) {
        const int p = kept[k];
        *out.points1.At(0, k) = points1.Get(0, p);
        *out.points1.At(1, k) = points1.Get(1, p);
        *out.points2.At(0, k) = points2.Get(0, p);
        *out.points2.At(1, k) = points2.Get(1, p);
        // The score matrix may be shorter than the point list; a point without a score keeps the
        // zero from Resize.
        if (scores.Count() > p)
            *out.scores.Data(k) = scores.Value(p);
        if (allRMS.Count() > p)
            *out.allRMS.Data(k) = allRMS.Value(p);
    }
    points1 = std::move(out.points1);
    points2 = std::move(out.points2);
    scores = std::move(out.scores);
    allRMS = std::move(out.allRMS);
    rmsOutdated = true;
    synthetic = false;
}

void CMatch2D::RemovePoints(std::vector<int> indices)
{
    const int n = Count();
    std::vector<int> kept;
    kept.reserve(n);
    // The kept list is ascending, which preserves the point order. With four points, {1, 1, 9}
    // leaves 0, 2 and 3.
    for (int p = 0; p < n; ++p)
        if (std::find(indices.begin(), indices.end(), p) == indices.end())
            kept.push_back(p);
    std::vector<int>().swap(indices);
    KeepIndices(std::move(kept));
}

void CMatch2D::Append(const CMatch2D &other, bool swap)
{
    const int m = other.Count();
    if (m == 0)
        return;
    const int n = Count();
    // Since this record changes only after the last read of the other, a record can also be
    // appended to itself.
    CMatch2D out(n + m);
    for (int k = 0; k < n; ++k) {
        for (int r = 0; r < 2; ++r) {
            *out.points1.At(r, k) = points1.Get(r, k);
            *out.points2.At(r, k) = points2.Get(r, k);
        }
        if (scores.Count() > k)
            *out.scores.Data(k) = scores.Value(k);
        if (allRMS.Count() > k)
            *out.allRMS.Data(k) = allRMS.Value(k);
    }
    const DenseMatrix &from1 = swap ? other.points2 : other.points1;
    const DenseMatrix &from2 = swap ? other.points1 : other.points2;
    for (int k = 0; k < m; ++k) {
        for (int r = 0; r < 2; ++r) {
            *out.points1.At(r, n + k) = from1.Get(r, k);
            *out.points2.At(r, n + k) = from2.Get(r, k);
        }
        if (other.scores.Count() > k)
            *out.scores.Data(n + k) = other.scores.Value(k);
        if (other.allRMS.Count() > k)
            *out.allRMS.Data(n + k) = other.allRMS.Value(k);
    }
    // An other record without an initial count contributes its current size: 10 here plus 3 such
    // points gives 13.
    out.initialNbPoints = initialNbPoints + (other.initialNbPoints != 0 ? other.initialNbPoints : m);
    *this = std::move(out);
    rms = 0.0;
    rmsOutdated = true;
    synthetic = false;
}

const CMatch2D &CMatch2D::Empty()
{
    // Built once, at the first call, so the returned reference stays valid for later callers.
    static const CMatch2D empty;
    return empty;
}
