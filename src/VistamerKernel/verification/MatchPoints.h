#pragma once
// MatchPoints: a read-only view of one picture pair's putative matches, laid
// out as the pair's control-point record keeps them: two 2 x n point matrices
// (row 0 the vertical coordinate y, row 1 the horizontal coordinate x, pixels
// of the full-size picture; column i is match i) and n scores (n x 1, read by
// linear index). The view holds references only; the matrices (or the
// record) must outlive it.
#include "VistamerKernel/panodef/CMatch2D.h"
#include "ZMath/DenseMatrix.h"

#include <algorithm>

struct MatchPoints
{
    MatchPoints(const DenseMatrix &first, const DenseMatrix &second, const DenseMatrix &matchScores)
        : points1(first), points2(second), scores(matchScores)
    {
    }
    // The pair's own record: every filter takes a CMatch2D where it takes
    // a view.
    MatchPoints(const CMatch2D &matches) : MatchPoints(matches.points1, matches.points2, matches.scores) {}

    // The number of matches: the columns of the first point matrix.
    int Count() const { return points1.Cols(); }
    // n limited to what all three matrices hold, so that a count that does
    // not fit the record never reads past it.
    int Usable(int n) const
    {
        const int held = std::min({points1.Cols(), points2.Cols(), scores.Count()});
        return std::max(0, std::min(n, held));
    }
    double Y1(int i) const { return points1.Value(2 * i); }
    double X1(int i) const { return points1.Value(2 * i + 1); }
    double Y2(int i) const { return points2.Value(2 * i); }
    double X2(int i) const { return points2.Value(2 * i + 1); }
    double Score(int i) const { return scores.Value(i); }

    const DenseMatrix &points1;
    const DenseMatrix &points2;
    const DenseMatrix &scores;
};
