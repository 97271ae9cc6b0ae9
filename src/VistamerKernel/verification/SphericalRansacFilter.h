#pragma once
// Cleaning on the viewing sphere: random pairs of matches give a rotation of
// the sphere together with the fields of view of both lenses, and a match
// agrees when its ray in the second picture lies inside a small cone around
// its rotated ray of the first. Every match is reduced once to polar angles
// and radial values, and the first picture's rays are tabulated per candidate
// field of view, so one cone test costs a handful of multiply-adds.
#include "VistamerKernel/verification/MatchSampling.h"
#include "ZTools/ZMessageProvider.h"

#include <vector>

class Camera;

// Polar angle and radial value of a match's point in each picture.
struct PolarMatch
{
    double phi1, rho1, phi2, rho2;
};

// The first picture's ray r of a match at one field of view, with the
// products the cone test needs: cos(phi2) r, sin(phi2) r, r.
struct RayProducts
{
    double e[9];
};

// Terms of two positions a and b, with r = 2 rho: r1a, r1b, c1 = cos(phi1a -
// phi1b), (1 + c1) / 2, (1 - c1) / 2, rho1a + rho1b, rho1a - rho1b, then the
// same seven for the second picture.
struct PairAngleTerms
{
    double t[14];
};

struct FovSample
{
    double fov;
    int inliers;
};

// The polar form of pixel (x, y) in the camera's picture. At the optical
// centre the polar angle is 0 (the ray is the axis whatever the angle).
void PolarPoint(const Camera &camera, double x, double y, double &phi, double &rho);

// Candidate fields of view of the first picture (radians, increasing) by its
// lens type, or the one fixed value when fixedFov >= 0; stepDegrees receives
// the spacing of the list in degrees.
std::vector<double> CandidateFovs(int lensType, double fixedFov, double &stepDegrees);

// Whether two fields of view can belong to one pair of lenses: always for
// different lens types or types other than 0 and 1; rectilinear pairs need
// fov2 in [10, 120] degrees, fisheye pairs fov2 in [100, 230] degrees, both
// with fov2 / fov1 in [0.75, 1.3]. Not a number fails.
bool IsPlausibleFovPair(double fov1, int lensType1, double fov2, int lensType2);

// Adds a sample to the bracket of at most three (replacing the one with the
// fewest inliers when it has fewer), sorted by fov; true when it changed.
bool InsertFovSample(std::vector<FovSample> &bracket, double fov, int inliers);

// The cone test of one match: the second picture's ray lies within
// thr f2 (1 + max(rho1, rho2) / 2) / R2 radians of R times the first
// picture's ray (R2 the fisheye radius of a fisheye camera 2, else its
// normalisation radius, f2 its field of view).
bool PassesConeTest(const DenseMatrix &R, const Camera &camera2, double thr, const PolarMatch &match,
                    const RayProducts &products);

class SphericalRansacContext : public ZMessageProvider
{
public:
    SphericalRansacContext(const MatchPoints &matches, int n, const Camera &camera1, const Camera &camera2,
                           const std::vector<ScoreOrderedIndex> &order, const std::vector<double> &fovs);

    const PairAngleTerms &PairTerms(int a, int b);
    // Newton search (central differences) of the second picture's field of
    // view at which both pairs of rays enclose the same angle, from fov2.
    void SolveSecondFov(const PairAngleTerms &terms, double fov1, double &fov2) const;
    // The cosine of the angle between the two rays of picture 1 (second =
    // false) or picture 2 at field of view fov.
    double PairCosine(const PairAngleTerms &terms, bool second, double fov) const;
    void RefreshRayTable(int n, const Camera &camera1, double fov, int block);
    // Block b rewritten for fovs[b], for every b of the list.
    void RefreshRayTables(int n, const Camera &camera1, const std::vector<double> &fovs);
    // Positions passing the cone test of R with block `block`; `kept`, when
    // given, receives their match indices in position order.
    // With stopBelowBest the count also stops, returning at most `best`,
    // once the positions left cannot lift it above `best`.
    int CountInliers(const DenseMatrix &R, const Camera &camera2, double thr, std::vector<int> *kept, int earlyAbandon,
                     const std::vector<ScoreOrderedIndex> &order, int block, int best,
                     bool stopBelowBest = false) const;
    // Tabulates the second picture's terms of the cone test (sin t2, cos t2,
    // cos alpha per position) for camera2 as it is now, so that counts with
    // that field of view and threshold need no trigonometry; slot < fovCount.
    void CacheSecondPicture(int slot, const Camera &camera2, double thr);

    std::vector<PolarMatch> polarMatches;
    PairAngleTerms pairTerms{};
    int matchCount = 0;
    int lensType1 = 0;
    int lensType2 = 0;
    std::vector<double> fovValues;
    int fovCount = 0;
    std::vector<RayProducts> rayTable;

private:
    struct SecondPictureTerms
    {
        double f2 = 0.0, thr = 0.0, R2 = 0.0;
        int lens = -1;
        std::vector<double> terms; // sin t2, cos t2, cos alpha per position
    };
    const SecondPictureTerms *cachedTerms(const Camera &camera2, double thr) const;
    std::vector<SecondPictureTerms> m_second;
};

// What the caller asks of the spherical filter besides the matches.
struct SphericalRansacOptions
{
    int minCount = 0;          // refine only when the best count reaches it (or it is <= 0)
    int *countOut = nullptr;   // receives the final inlier count
    bool keep = true;          // record the kept indices
    int maxSide = 0;           // largest width or height of the two pictures
    bool checkSamples = false; // sampled matches must agree with the cameras
    bool sameFov = false;      // both pictures share one field of view
    int earlyAbandon = 0;      // > 0: hopeless counts of the sampling stage stop early
    double fixedFov = -1.0;    // >= 0: the only candidate field of view of picture 1
    bool finalFit = false;     // refit the rotation to every kept match
};

// Iterations and early-stop count by quality: 1 -> 1500 and 400 (n / 4 from
// 2000 matches), 2 -> 4000 and 400 (n / 5), other -> 800 and 200 (n / 10).
int SphericalIterations(int quality);
int SphericalStopCount(int quality, int n);

// The kept match indices in ascending-score order; `rotation` receives the
// rotation of the best sample with its axes in the cameras' frame (all zeros
// when none was found). Empty for n < 2.
std::vector<int> SphericalRansacFilter(const MatchPoints &matches, int n, DenseMatrix &rotation, int quality,
                                       const Camera &camera1, const Camera &camera2,
                                       const SphericalRansacOptions &options);
