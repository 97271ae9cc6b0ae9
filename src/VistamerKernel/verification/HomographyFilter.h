#pragma once
// Cleaning by one plane-to-plane homography between the two pictures, fitted
// to random samples of four matches. A match agrees when its two transfer
// errors, each divided by the radial weight of the point it was transferred
// from, sum to less than 100 squared pixels.
#include "VistamerKernel/verification/MatchPoints.h"
#include "ZMath/Matrix3.h"

#include <vector>

class Camera;

// Samples by detection quality: 1 -> 4000, 2 -> 8000, other -> 1600.
int HomographyIterations(int quality);
// n / 10 from 2000 matches on, else 200.
int HomographyStopCount(int n);

// 1 + |p - c| / R for a point of a width x height picture: c its centre, R
// half its diagonal (single precision); 1 at the centre, 2 at a corner.
double RadialWeight(double x, double y, int width, int height);

// True when the viewing directions of match i through the two cameras
// (Camera::ImageToPoint) lie within 100 of each other (squared distance at
// most 10000).
bool IsMatchConsistentWithCameras(const Camera &camera1, const Camera &camera2, const MatchPoints &matches, int i);

// The two-way test of one match: forward error (through H, measured in
// picture 2) over weight1 plus backward error (through Hinv, in picture 1)
// over weight2 strictly below 100; an error that is not a number fails.
bool IsHomographyInlier(const Matrix3 &H, const Matrix3 &Hinv, double x1, double y1, double x2, double y2,
                        double weight1, double weight2);

// The homography carrying four points of picture 1 exactly onto four points
// of picture 2 (through the unit square); the zero matrix when three of
// either four are collinear or two coincide.
Matrix3 HomographyFromFourPoints(const double x1[4], const double y1[4], const double x2[4], const double y2[4]);

// The least-squares homography (normalised direct linear transform over the
// normal equations) carrying the listed matches of picture 1 onto picture 2.
Matrix3 HomographyLeastSquares(const MatchPoints &matches, const std::vector<int> &indices);

// The matches agreeing with the best sample, in increasing order; empty when
// no sample has an inlier or n < 2. The best sample's homography is then
// refitted to its inliers while that gains inliers, since a four-point fit
// to noisy points misses the far matches that the early stop leaves out. Only the widths and heights of the two
// pictures are read; the cameras only when checkCameras is set.
std::vector<int> HomographyFilter(const MatchPoints &matches, int n, int quality, int width1, int height1, int width2,
                                  int height2, const Camera &camera1, const Camera &camera2, bool checkCameras);
