#pragma once
// Diagnostic output of match verification, for looking at one pair by eye:
// SVG drawings of the matches under an essential matrix and of its epipolar
// curves, text grids of where the rays of the matches land in picture 2, and
// two small numeric helpers. Nothing in the cleaning road calls them.
#include "VistamerKernel/verification/MatchSampling.h"
#include "ZMath/Matrix3.h"

#include <QString>
#include <vector>

class Camera;
class SphericalRansacContext;

// The record whose polar matches, pair terms and lens types the ray-distance
// dump reads (the spherical filter's work object).
using PolarPairGeometry = SphericalRansacContext;

// The two pictures side by side (picture 1's size from camera 1's half sizes,
// picture 2's from camera 2's) with one line per row of the ray tables (n x 3),
// green ("#00FF00") when the epipolar error under E is at most the threshold
// and drawInliers is set, red ("#FF0000") otherwise when drawOutliers is set.
// Written through a save file at `path`; the picture references are escaped
// as XML attribute values. Nothing is written when the file cannot be made.
void WriteMatchesSvg(QString href1, QString href2, const Camera &camera1, const Camera &camera2, const Matrix3 &E,
                     const DenseMatrix &rays1, const DenseMatrix &rays2, QString path, bool drawInliers,
                     bool drawOutliers, double threshold);

// The same frame with six pairs of corresponding epipolar curves of E.
void WriteEpipolarCurvesSvg(QString href1, QString href2, const Camera &camera1, const Camera &camera2,
                            const Matrix3 &E, QString path);

// For picture 1's field of view from 100 to 210 degrees in steps of 1: picture
// 2's field of view from the pair terms of positions c and d, the rotation of
// matches a and b, and a grid over 5616 x 3744 pixel positions of picture 2
// (every tenth row and column) holding the largest cosine between a cell's
// ray and the rotated rays of the first 2000 matches of `list` (at least
// cos(30 pixels)). The 111 grids go to files "dist0" .. "dist110", created
// new in this process's scratch folder (never over an existing file). Returns
// that folder, or empty text when nothing was written (indices outside the
// match set or the geometry, or no scratch folder).
QString DumpRayDistanceMaps(const MatchPoints &matches, Camera camera1, Camera camera2, int a, int b, int c, int d,
                            PolarPairGeometry &geometry, const std::vector<ScoreOrderedIndex> &list);

// u, v of direction (X, Y, Z) through the first two rows of M, scaled by the
// half width over tan(field of view / 2) about the shifted centre; no
// division by depth.
void ProjectThroughRotationRows(double X, double Y, double Z, const Camera &camera, const DenseMatrix &M, double &u,
                                double &v);

// Means and population variances of two arrays of n values, in one pass.
void MeanAndVariance(const double *values1, const double *values2, int n, double &mean1, double &mean2,
                     double &variance1, double &variance2);
