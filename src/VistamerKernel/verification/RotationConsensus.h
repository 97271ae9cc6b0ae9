#pragma once
// Cleaning by a pure rotation when both cameras are known: the matches become
// pairs of unit rays in each camera's own frame, and random pairs of them
// give rotations; only hypotheses close to the cameras' relative rotation
// (the prior) are scored, in parallel.
#include "VistamerKernel/verification/MatchPoints.h"

#include <vector>

class Camera;

struct RayPair
{
    double a[3]; // unit ray in picture 1, picture 1's camera frame
    double b[3]; // unit ray in picture 2, picture 2's camera frame
};

// One pair per distinct score, in increasing score order (of equal scores
// the highest match index stays), with the match index of each in `indices`.
// The cameras are copied and their rotations set to the identity.
void MatchesToRayPairs(std::vector<RayPair> &pairs, std::vector<int> &indices, const MatchPoints &matches, int n,
                       const Camera &camera1, const Camera &camera2);

// The rotation of two ray pairs (nine values column by column into
// `rotation`) and half the sum of the two residual lengths |R a - b|.
float RotationFromTwoRayPairs(const RayPair &pair1, const RayPair &pair2, double rotation[9]);

// The angle of a rotation matrix as its unit quaternion reads it: 2 acos(w),
// in [0, 2 pi] (beyond pi for some rotations above 120 degrees), 0 when the
// vector part is below 1e-12 in length.
double QuaternionReadAngle(const DenseMatrix &rotation);

// Hypotheses may differ from the prior by a tenth of the prior's angle, but
// never by less than this (1 degree), so that a prior of (nearly) no
// rotation still admits hypotheses.
constexpr double kPriorToleranceFloor = 0.017453292519943295;
double PriorTolerance(const DenseMatrix &prior);

// The search runs the spherical filter's budget (SphericalIterations and
// SphericalStopCount of the pair count). `model` holds the prior on entry and the best rotation on return (zeros
// when none gathered a match). The kept match indices in ray-pair order
// (increasing score); empty for fewer than two pairs.
std::vector<int> ZOSAC_Rot3D2(const std::vector<RayPair> &pairs, const std::vector<int> &indices, DenseMatrix &model,
                              int quality);
