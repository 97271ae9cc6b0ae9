#pragma once
// Where a picture lands on the output projection plane, found by sampling: an
// n x n grid over a rectangle of the plane (normalised coordinates, left, top,
// width, height; all zero for the whole plane), each grid point taken back
// through the output projection to a direction that the picture's camera
// tests. Column i of the mask is the i-th sample across, row j the j-th down;
// 1 where the picture holds the direction, 0 elsewhere.
#include "ZImage/remap/ZRemaper.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Camera;
class ImageDef;
class PanoDef;
class ZProjection;

struct CoverageMask
{
    std::vector<uint8_t> data; // n rows of `step` bytes
    int step = 0;
    int n = 0;

    void Reset(int size); // n x n zeros
    uint8_t &at(int row, int column) { return data[size_t(row) * size_t(step) + size_t(column)]; }
    uint8_t at(int row, int column) const { return data[size_t(row) * size_t(step) + size_t(column)]; }
};

// Running bounds of projected outline points: longitude, latitude and the
// normalised plane position, widened point by point.
struct PlaneBounds
{
    double thetaMin, thetaMax, phiMin, phiMax;
    double xnMin, ynMin, xnMax, ynMax;

    // Angles start empty (pi .. -pi, pi/2 .. -pi/2), the plane box at
    // low .. high in both directions (low above high).
    PlaneBounds(double low, double high);
    void Include(double theta, double phi, double xn, double yn);
    // Camera pixel (u, v) through the camera and the projection's forward mapping.
    void IncludePixel(const Camera &camera, const PanoDef &pano, double u, double v);
};

// The directions of an n x n sampling grid over a rectangle of the plane,
// made once for every picture sampled there through the same output
// projection: each sample's unit point (Camera::DirectionPoint), unless the
// projection gives no direction there.
struct DirectionGrid
{
    RemapRect rect{};
    int n = 0;
    std::vector<double> points; // x, y, z of each sample, in sampling order
    std::vector<uint8_t> valid;  // 0 where the projection has no direction

    void Make(const ZProjection &projection, const RemapRect &area, int size);
    // Whether the grid is the one of `area` and `size`.
    bool Serves(const RemapRect &area, int size) const;
};

// Samples the picture's coverage on an n x n grid over `rect` (an empty rect
// becomes (0, 0, 1, 1)); true when a sample lies inside the picture. When none
// does and `allowRetry` is set, the grid is laid again over the picture's
// outline box, once with n and, when that misses too, with 10 n: `rect`, `n`
// and the mask are then those of the last sampling. A given grid that serves
// a sampling spares it the projection and the directions.
bool SampleCoverage(const Camera &camera, const ImageDef &image, const PanoDef &pano, CoverageMask &mask, int &n,
                    RemapRect &rect, bool allowRetry, const DirectionGrid *grid = nullptr);

// The normalised box and angle range of the picture from eight points of its
// outline (corners and edge midpoints), the box widened outwards to the grid
// of spacing 1 / (n - 1) and kept within 0 .. 1.
void OutlineBox(const Camera &camera, const PanoDef &pano, int n, double &xnMin, double &ynMin, double &xnMax,
                double &ynMax, double &thetaMin, double &thetaMax, double &phiMin, double &phiMax);

// The box of the samples that carry `label` (0: every non-zero sample) in a
// labelled n x n mask, one grid step beyond the outermost ones, placed into
// `rect` (unless it is empty), widened by 1/99 and kept within 0 .. 1.
void LabelBox(const CoverageMask &labels, int label, const RemapRect &rect, double &xnMin, double &ynMin, double &xnMax,
              double &ynMax);

// The longitude and latitude range (radians) of the directions the samples
// that carry `label` (0: every non-zero sample) stand for, in a labelled
// n x n mask over `rect`: the angles a piece holds wherever the corners of
// its box fall, which lie outside the plane's directions when the picture
// is wider than a bounded plane (a narrow fisheye, a mirror ball). Without
// such a sample the range is empty (pi .. -pi, pi/2 .. -pi/2).
void LabelAngles(const CoverageMask &labels, int label, const RemapRect &rect, const ZProjection &projection,
                 double &thetaMin, double &thetaMax, double &phiMin, double &phiMax);
