#pragma once
// Cleaning by the essential matrix of a picture pair: every match becomes a
// pair of unit viewing rays, random samples of nine pairs give linear
// estimates, the best one is refined twice by non-linear least squares and
// split into its rotation and translation candidates.
//
// Ray tables are n x 3 DenseMatrix values (row i the ray of match i). E acts
// as y^T E x = 0 for a perfect match, x the ray of the first picture and y
// that of the second.
#include "VistamerKernel/verification/MatchPoints.h"
#include "ZMath/Matrix3.h"

#include <vector>

class Camera;

// The symmetric epipolar error (y . E x)^2 / (|E x|^2 + |E^T y|^2) of one ray
// pair. No guard: a zero denominator gives a value that is not a number,
// which fails every "below the threshold" test.
double EpipolarError(const Matrix3 &E, double x0, double x1, double x2, double y0, double y1, double y2);
// The same for row i of two ray tables.
double EpipolarError(const Matrix3 &E, const DenseMatrix &X, const DenseMatrix &Y, int i);

// The inlier gate of the filter and of its refinement.
constexpr double kEssentialThreshold = 0.0002;

// The linear estimate from m >= 9 ray pairs: the null vector of the m x 9
// system, read row by row. Fewer rows write "Not enough points to compute
// essential matrix" to the standard output and give the zero matrix.
Matrix3 EssentialMatrixFromRays(const DenseMatrix &X, const DenseMatrix &Y);
// The nearest matrix with singular values (s, s, 0), s the mean of the two
// largest.
Matrix3 ProjectToEssential(const Matrix3 &E);
// Rows whose epipolar error is at most the threshold.
int CountEssentialInliers(const DenseMatrix &X, const DenseMatrix &Y, const Matrix3 &E, double threshold);

// The four candidates (R1, t), (R1, -t), (R2, t), (R2, -t) of an essential
// matrix: E = U S V^T with U and V made proper, R1 = U W V^T, R2 = U W^T V^T,
// t the third column of U.
struct EssentialDecomposition
{
    Matrix3 rotations[4];
    double translations[4][3];
};
EssentialDecomposition DecomposeEssential(const Matrix3 &E);

// Least-squares refinement of the nine entries of E over the ray pairs whose
// error under E is strictly below the threshold (the residual is the same
// epipolar error; dense QR, automatic derivatives). E is overwritten with the
// result, which is also returned; without a passing pair it stays unchanged.
Matrix3 RefineEssentialMatrix(Matrix3 &E, DenseMatrix raysA, DenseMatrix raysB, double threshold);

// The unit rays of the first n matches through each picture's camera
// (Camera::ImageToPoint, so the cameras must be up to date).
void MatchesToRayTables(const MatchPoints &matches, int n, const Camera &cameraA, const Camera &cameraB, DenseMatrix &X,
                        DenseMatrix &Y);

// Mode 5. The cameras are brought up to date (level 0) on copies before the
// rays are taken, so the focal lengths count. 2000 samples of nine rows drawn
// with replacement from one deterministic generator per call; the best
// sample's inlier count goes to inlierCount; the refined matrix gives the
// rotation written into `model` (3 x 3). The kept list holds, in increasing
// order, the matches whose error under the refined matrix is finite and at
// most the threshold. Empty for n < 1.
std::vector<int> EssentialMatrixFilter(const MatchPoints &matches, int n, const Camera &cameraA, const Camera &cameraB,
                                       DenseMatrix &model, int &inlierCount);
