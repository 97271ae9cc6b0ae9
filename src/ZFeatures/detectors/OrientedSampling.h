#pragma once
// What the two describing detectors (SIFT and GLOH) share around a keypoint:
// the Gaussian and arctangent look-up tables, the gradient images at odd rows
// and columns, the visit of the odd samples of a circular window, and the
// 36-bin orientation histogram with its peaks.
#include "ZFeatures/detectors/ScaleSpace.h"
#include "ZImage/bitmap/ZImage.h"

#include <cmath>
#include <cstring>

struct DetectorTables
{
    // expTable[i] = exp(-(i + 0.5) / 100): the Gaussian weight of a squared
    // distance d2 at deviation s is expTable[trunc(100 d2 / (2 s^2))].
    float expTable[1000];
    // atanTable[i] = atan((i + 0.5) / 100), i = 0..100: the arctangent of a
    // ratio r in [0, 1] is atanTable[trunc(100 r)].
    float atanTable[101];

    // The values that stand for pi and pi/2 in the directions: SIFT uses the
    // doubles 3.1415927 and 1.57079635, GLOH the floats 3.1415927f and
    // 1.5707964f (its directions differ from SIFT's in the last bits).
    double pi, halfPi;

    explicit DetectorTables(double piValue = 3.1415927, double halfPiValue = 1.57079635);

    // Angle of (dx, dy) in radians from the arctangent table and the
    // constants above, in [-pi, pi] (0 for dx = dy = 0).
    float Direction(float dx, float dy) const;

    // Magnitude and direction of the central differences of `smoothed` at its
    // odd rows and columns; other entries are not written.
    void Gradients(const RowImage &smoothed, RowImage &magnitude, RowImage &direction) const;
};

namespace OrientedSampling {

// First odd value at or after v.
inline int FirstOdd(int v) { return (v % 2 == 0) ? v + 1 : v; }

// The odd columns from `first` to `last` that can lie within `radius2` of
// (r, c) on a row at vertical distance dr: the window narrowed to the circle
// with a margin of two pixels, so that every sample the exact test would take
// is still visited.
inline void CircleColumns(float radius2, float dr, float c, int &first, int &last)
{
    const float room = radius2 - dr * dr;
    if (room <= 0.0f) {
        last = first - 2;
        return;
    }
    const float half = std::sqrt(room) + 2.0f;
    const int lo = int(std::floor(c - half)), hi = int(std::ceil(c + half));
    if (lo > first)
        first += 2 * ((lo - first) / 2);
    if (hi < last)
        last = hi;
}

// Visits the odd rows and columns of the square window of half side `half`
// around (trunc(r + 0.5), trunc(c + 0.5)) that lie inside the image margins
// (0 < i < R - 2, 0 < j < C - 2) and strictly inside `radius2`:
// visit(i, j, dr, dc) with dr = i - r, dc = j - c.
template <class Visit>
void ForEachSample(const RowImage &image, float r, float c, int half, float radius2, Visit &&visit)
{
    const int R = image.height, C = image.width;
    const int rc = int(double(r) + 0.5), cc = int(double(c) + 0.5);
    for (int i = FirstOdd(rc - half); i <= rc + half; i += 2) {
        if (i <= 0 || i >= R - 2)
            continue;
        const float dr = float(i) - r;
        int jFirst = FirstOdd(cc - half), jLast = cc + half;
        CircleColumns(radius2, dr, c, jFirst, jLast);
        for (int j = jFirst; j <= jLast; j += 2) {
            if (j <= 0 || j >= C - 2)
                continue;
            const float dc = float(j) - c;
            if (!(radius2 > dr * dr + dc * dc))
                continue;
            visit(i, j, dr, dc);
        }
    }
}

// The 36-bin orientation histogram of the window of deviation sigmaO around
// (r, c) (radius trunc(2.5 sigmaO)), smoothed six times with [1 2 1] / 4.
// `binPosition(theta)` gives a sample direction's real bin position in
// [0, 36].
template <class BinPosition>
void OrientationHistogram(const DetectorTables &tables, const RowImage &magnitude, const RowImage &direction,
                          float sigmaO, float r, float c, BinPosition &&binPosition, float bins[36])
{
    const int radius = int(2.5 * double(sigmaO));
    const float weightScale = 2.0f * sigmaO * sigmaO;
    for (int j = 0; j < 36; ++j)
        bins[j] = 0.0f;
    ForEachSample(magnitude, r, c, radius, float(radius * radius), [&](int i, int j, float dr, float dc) {
        const float d2 = dr * dr + dc * dc;
        const float w = tables.expTable[int(100.0f * d2 / weightScale)] * magnitude.rows[i][j];
        const float t = binPosition(direction.rows[i][j]);
        int k = int(t);
        const float phi = t - float(k);
        int next;
        if (k >= 36) {
            k = 0;
            next = 1;
        } else {
            next = k == 35 ? 0 : k + 1;
        }
        bins[k] += (1.0f - phi) * w;
        bins[next] += phi * w;
    });
    for (int pass = 0; pass < 6; ++pass) {
        float smoothed[36];
        for (int j = 0; j < 36; ++j)
            smoothed[j] = (bins[(j + 35) % 36] + 2.0f * bins[j] + bins[(j + 1) % 36]) / 4.0f;
        std::memcpy(bins, smoothed, sizeof(smoothed));
    }
}

// Calls peak(j, delta) in ascending bin order for every bin that is strictly
// above its left neighbour, not below its right one and at least `ratio` of
// the highest bin (never less than 0), with delta the offset of the parabola
// through the three bins.
template <class Peak> void ForEachPeak(const float bins[36], double ratio, Peak &&peak)
{
    float highest = 0.0f;
    for (int j = 0; j < 36; ++j)
        if (bins[j] > highest)
            highest = bins[j];
    const double floor = ratio * double(highest);
    for (int j = 0; j < 36; ++j) {
        const float left = bins[(j + 35) % 36], right = bins[(j + 1) % 36], h = bins[j];
        if (!(h > left && h >= right && double(h) >= floor))
            continue;
        peak(j, 0.5f * (left - right) / (left - 2.0f * h + right));
    }
}

// Sum of squares of n values, summed in order in single precision.
inline float SumOfSquares(const float *values, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += values[i] * values[i];
    return sum;
}

// Scales n values of sum of squares `sum` (not 0) to unit length and clips
// every element above `clip` (compared in double precision) to it.
inline void NormaliseAndClip(float *values, int n, float sum, double clip)
{
    const float scale = 1.0f / std::sqrt(sum);
    for (int i = 0; i < n; ++i) {
        values[i] *= scale;
        if (double(values[i]) > clip)
            values[i] = float(clip);
    }
}

// The orientation histogram of the window and its peaks in one call:
// peak(j, delta) for every dominant direction, in ascending bin order.
template <class BinPosition, class Peak>
void ForEachDominantDirection(const DetectorTables &tables, const RowImage &magnitude, const RowImage &direction,
                              float sigmaO, float r, float c, BinPosition &&binPosition, double ratio, Peak &&peak)
{
    float bins[36];
    OrientationHistogram(tables, magnitude, direction, sigmaO, r, c, binPosition, bins);
    ForEachPeak(bins, ratio, peak);
}

} // namespace OrientedSampling

// The gradient images of one detection's levels, and the search's hand-over
// of every accepted extremum, with its level's images, to the detector's
// AssignOrientations.
template <class Detector> class OrientingSink : public ExtremumSink
{
public:
    explicit OrientingSink(Detector &owner) : detector(owner) {}

    // Magnitude and direction images of `level` from its smoothed image.
    void Compute(ScaleSpace &space, const DetectorTables &tables, int level, const RowImage &smoothed)
    {
        magnitude[level] = space.NewImage(smoothed.height, smoothed.width);
        direction[level] = space.NewImage(smoothed.height, smoothed.width);
        tables.Gradients(smoothed, *magnitude[level], *direction[level]);
    }

    FeaturePoint *Accept(int level, float baseSigma, float levelFactor, float row, float column, float response,
                         FeaturePoint *head) override
    {
        return detector.AssignOrientations(*magnitude[level], *direction[level], baseSigma, levelFactor, row, column,
                                           response, head);
    }

private:
    Detector &detector;
    RowImage *magnitude[ScaleSpace::MaxLevels] = {};
    RowImage *direction[ScaleSpace::MaxLevels] = {};
};
