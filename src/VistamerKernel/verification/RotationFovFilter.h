#pragma once
// Cleaning by a pure rotation when the lenses' common field of view is not
// known: every sample of two matches gives the fields of view at which both
// pictures see the two matches equally far apart, a rotation for each, and
// the best of them is scored against all matches.
#include "VistamerKernel/verification/MatchPoints.h"

#include <vector>

class Camera;

// Two points seen in two pictures: per point (alpha, ux, uy), alpha the
// radial factor (the ray leaves the axis by alpha x / 2 at field of view x)
// and (ux, uy) the unit direction from the picture's centre; points a and b
// of picture 1, then a and b of picture 2.
struct CommonFovProblem
{
    double v[12];

    // The cosine of the angle between the rays of a and b in picture 1 minus
    // the same in picture 2, at field of view x.
    double Difference(double x) const;
};

// The midpoint of the final bracket of [lo, hi] (gLo = G(lo)) once it is no
// wider than tol.
double BisectCommonFov(const CommonFovProblem &problem, double lo, double gLo, double hi, double tol);
// Walks from start in steps of `step` while below end (the last step may pass
// end), bisecting every bracket with a change of sign or a zero at either
// end; appends the roots in increasing order.
void FindCommonFovRoots(const CommonFovProblem &problem, double start, double end, double step, double tol,
                        std::vector<double> &roots);

// Samples by quality and lens type: 1 -> 2000, 2 -> 4000, other -> 1000 for
// fisheye lenses and 500 for the others.
int RotationFovIterations(int quality, int lensType);

// The candidate fields of view of two matches j1, j2 (fisheye: 90 to 235
// degrees, others: 10 to 85, steps of 5, bisection to 0.1 degree), the
// rotation fitted to the sample at each and the best one (smallest mean
// squared residual of the length-100 rays) in `rotation`. Fisheye cameras
// take the field of view itself, the others the focal radius / tan(F / 2)
// (their normalisation radius seen at F / 2 off the axis). The cameras
// (copies of the caller's) are left at the best field of view; S is the
// inlier distance on the length-100 ray sphere (20 pixels for fisheye
// lenses, 10 otherwise), 0 without a root, when the largest float is returned.
float FieldOfViewRotationFromTwoMatches(const MatchPoints &matches, int j1, int j2, Camera &camera1, Camera &camera2,
                                        DenseMatrix &rotation, int lensType, double &S);

// Flags (resized to n) the columns i with |rays2_i - rotation rays1_i|^2
// strictly below t^2 (t^2 in single precision); returns their number.
int CountRotationInliers(const DenseMatrix &rays1, const DenseMatrix &rays2, int n, const DenseMatrix &rotation,
                         float t, std::vector<int> &flags);

// Mode 2 without known cameras. `model` (3 x 3) receives the best rotation,
// or zeros when no hypothesis gathered a match. Kept positions increasing;
// empty for n < 2.
std::vector<int> FindRotationAndFieldOfView(const MatchPoints &matches, int n, DenseMatrix &model, int quality,
                                            int lensType, const Camera &camera1, const Camera &camera2);
