#pragma once
// The entry of match verification: the putative matches of one picture pair
// are tested against the geometric model of a cleaning mode, and the
// positions of the matches to keep go back to the caller.
#include "VistamerKernel/verification/MatchPoints.h"

#include <QString>
#include <vector>

class Camera;
class ImageDef;
class ZIImageDef;

enum CleaningMode {
    CleaningMode_Automatic = -1,
    CleaningMode_Similarity = 0,
    CleaningMode_Homography = 1,
    CleaningMode_Rotation = 2,
    CleaningMode_Spherical = 3,
    CleaningMode_Fundamental = 4, // stored values only; no settings page offers it
    CleaningMode_Essential = 5,   // stored values only
};

// The user-facing name of a mode; empty for modes without one.
QString CleaningModeName(int mode);

// The automatic choice from the two lenses: the homography when forced or
// when a rectilinear pair has a wide lens (EXIF 35 mm focal of at most 25 on
// either picture), the sphere for two fisheye pictures, else the similarity.
int ChooseCleaningMode(const ZIImageDef &picture1, const ZIImageDef &picture2, bool forceHomography);

// Reads both pictures as equidistant fisheyes whose crop circle spans 90
// degrees, rolled by `roll`, and rewrites the first n points of each as a
// longitude/latitude layout of h / pi pixels per radian about the crop
// centre (h half the picture's smaller side), in single precision.
void PrepareMatchPoints(DenseMatrix &points1, DenseMatrix &points2, const ImageDef &picture1, const ImageDef &picture2,
                        float roll);
void PrepareMatchPoints(CMatch2D &matches, const ImageDef &picture1, const ImageDef &picture2, float roll);

// The result of the fisheye trial rolls: each trial's list sorted in
// decreasing order and emptied when shorter than minCount, then the longest
// (the earliest on equal lengths).
std::vector<int> LongestTrialList(std::vector<std::vector<int>> trials, int minCount);
// The same preparation, then the union of the three lists in decreasing
// order, each position once (the fundamental-matrix mode).
std::vector<int> UnionTrialList(std::vector<std::vector<int>> trials, int minCount);

// One ray per column of a 2 x n point matrix through Camera::ImageToPoint,
// scaled to length 100, into `rays` (3 x n, sized by the caller).
void PointsToRays(const DenseMatrix &points, DenseMatrix &rays, const Camera &camera);

// A camera from the picture's size, 35 mm focal length and the lens type
// alone; its derived matrices are not rebuilt (Camera::Update is not run).
Camera MakeCleaningCamera(const ImageDef &picture, int lensType);

// The matches whose squared residual under the two known cameras is at most
// threshold^2, in increasing order.
std::vector<int> CameraResidualFilter(const MatchPoints &matches, const Camera &camera1, const Camera &camera2,
                                      double threshold);

// The mixin base of the panorama detector and the optimiser's pair analysis.
class FindAlgorithms
{
public:
    // The kept positions of the n matches for `mode` (see CleaningMode):
    // defaultList when n is 0 or the mode is unknown; with both cameras
    // given (and a mode other than the rotation) the residual test against
    // them. `model` receives the rotation of the rotation, spherical and
    // essential modes. lensType 1 runs the similarity and homography modes
    // three times on rolled copies of the points and keeps the longest
    // result, the fundamental mode the union of the three (both in
    // decreasing order). The rotation, spherical and essential modes return
    // an empty list when fewer than minCount matches agree.
    std::vector<int> CleanMatches(int mode, std::vector<int> defaultList, int minCount, const MatchPoints &matches,
                                  int n, DenseMatrix &model, int quality, int lensType, const ImageDef &picture1,
                                  const ImageDef &picture2, bool forceHomography, const Camera *camera1,
                                  const Camera *camera2, float residualThreshold);
};
