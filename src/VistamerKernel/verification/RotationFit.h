#pragma once
// Least-squares rotations between the viewing rays of two pictures: R with
// R a ~ b for every ray a of the first picture and its partner b of the
// second. Rays are unit vectors in each camera's own frame, as
// Camera::ImageToPointUndistorted gives them.
#include "VistamerKernel/verification/MatchPoints.h"
#include "ZMath/Matrix3.h"

#include <vector>

class Camera;

// The proper rotation (determinant +1) that best carries a_i onto b_i: the
// correlation H = w sum b_i a_i^T, H = U S V^T, R = U diag(1, 1, det(U V^T)) V^T.
// a and b hold n rays of three doubles each, one after the other. The weight
// only scales H and leaves R unchanged.
Matrix3 RotationFromRayPairs(const double *a, const double *b, int n, double w);

// The unit ray of pixel (x, y) in the camera's own frame. Unlike
// Camera::ImageToPointUndistorted it is defined at the exact centre of a
// fisheye picture: there the ray is the optical axis (0, 0, 1).
void UndistortedRay(const Camera &camera, double x, double y, double ray[3]);

// The rotation of two matches (x horizontal, y vertical pixel coordinates in
// each picture) written into `rotation` (3 x 3), and half the sum of the
// squared distances between R a_i and b_i, that is sum (1 - cos t_i).
float RotationFromTwoMatches(const double xA[2], const double yA[2], const double xB[2], const double yB[2],
                             const Camera &cameraA, const Camera &cameraB, DenseMatrix &rotation);

// The rotation over the first `count` matches of `kept` (weight 1 / count),
// written into `rotation` (3 x 3). Nothing is written for a count below 1.
void RotationFromMatches(const MatchPoints &matches, const std::vector<int> &kept, const Camera &camera1,
                         const Camera &camera2, DenseMatrix &rotation, int count);
