#pragma once
// CMatch2D: the control points of one ordered picture pair (first picture,
// second picture). A value type: copies copy the four matrices deeply.
//
// Points are 2 x n matrices, one column per point, row 0 = y (row) and
// row 1 = x (column), in pixels of the full-size picture. Every operation
// keeps points2 at 2 x n, scores at n x 1 and allRMS at 2n x 1; an empty
// record has four 0 x 0 matrices.
#include "ZMath/DenseMatrix.h"

#include <cstdint>
#include <vector>

class CMatch2D
{
public:
    // Empty: four empty matrices, counts and flags zero.
    CMatch2D() = default;
    // Sized for n point pairs (zero-filled, rmsOutdated set); n = 0 gives the
    // default state.
    explicit CMatch2D(int n);
    CMatch2D(const CMatch2D &other) = default;
    CMatch2D(CMatch2D &&other) noexcept = default;
    CMatch2D &operator=(const CMatch2D &other);
    CMatch2D &operator=(CMatch2D &&other) noexcept = default;
    ~CMatch2D() = default;

    // Number of points: the columns of points1.
    int Count() const { return points1.Cols(); }
    bool IsEmpty() const { return points1.Cols() == 0; }

    // n = 0: no change at all. Otherwise every matrix is resized for n points
    // and zero-filled; initialNbPoints and rms 0, rmsOutdated set, synthetic cleared.
    void Resize(int n);
    // Releases the four matrices; initialNbPoints 0, rms 0, rmsOutdated set,
    // synthetic cleared.
    void Clear();
    // Keeps, in their order, the points whose index is not listed. Indices
    // outside 0..n-1 and duplicates have no effect. initialNbPoints and rms
    // are kept; rmsOutdated set, synthetic cleared.
    void RemovePoints(std::vector<int> indices);
    // Rebuilds the record from the listed points in the listed order; indices
    // outside 0..n-1 are skipped. initialNbPoints and rms are kept;
    // rmsOutdated set, synthetic cleared.
    void KeepIndices(std::vector<int> indices);
    // Appends the other record's points after this record's; with swap the
    // other's points2 become this record's points1 and the reverse. Nothing
    // changes when the other has no points.
    void Append(const CMatch2D &other, bool swap);

    int32_t initialNbPoints = 0; // points the pair had when it was created ("initialNbPoints")
    DenseMatrix scores;          // n x 1: descriptor similarity of each point; 0 for generated points
    bool rmsOutdated = false;    // rms does not describe the current points
    bool synthetic = false;      // points generated from the cameras' geometry, not matched
    DenseMatrix points1;         // 2 x n: the points in the first picture (y, x)
    DenseMatrix points2;         // 2 x n: the same points in the second picture
    DenseMatrix allRMS;          // 2n x 1: per-point errors; entries n..2n-1 carried along
    double rms = 0.0;            // RMS error in pixels from the last optimisation ("rms")

    // Other names of the same fields.
    bool &pointsChanged() { return rmsOutdated; }
    bool pointsChanged() const { return rmsOutdated; }
    bool &temporary() { return synthetic; }
    bool temporary() const { return synthetic; }

    // The process-wide empty record that reads of absent pairs return. Never
    // written.
    static const CMatch2D &Empty();
};
