/*
 * Tests the matches of a picture pair against a geometric model and returns the positions of those
 * that agree. Two known cameras lead straight to a residual test unless the rotation mode is asked
 * for; otherwise an automatic mode is resolved first and the filter of the mode runs. For a
 * fisheye lensType the similarity, homography and fundamental filters run on three rolled copies
 * of the points, and LongestTrialList or UnionTrialList reduces the three lists to one. Rolling
 * moves points but keeps their columns, so positions from different trials can be compared and
 * merged.
 */
#include "VistamerKernel/verification/CleanMatches.h"
#include "VistamerKernel/verification/EssentialMatrix.h"
#include "VistamerKernel/verification/FundamentalFilters.h"
#include "VistamerKernel/verification/RotationConsensus.h"
#include "VistamerKernel/verification/RotationFovFilter.h"
#include "VistamerKernel/verification/HomographyFilter.h"
#include "VistamerKernel/verification/SimilarityFilter.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <functional>

// The texts are also the lookup keys of the translations in the context "FindAlgorithms", so a
// changed word loses its translation until the catalogues follow. The fundamental and essential
// modes end at the empty default.
QString CleaningModeName(int mode)
{
    switch (mode) {
    case CleaningMode_Automatic: return QCoreApplication::translate("FindAlgorithms", "Automatic");
    case CleaningMode_Similarity:
        return QCoreApplication::translate("FindAlgorithms", "Similarity (fast approximation)");
    case CleaningMode_Homography:
        return QCoreApplication::translate("FindAlgorithms", "Homography (complete model in image plane)");
    case CleaningMode_Rotation: return QCoreApplication::translate("FindAlgorithms", "Rotation");
    case CleaningMode_Spherical:
        return QCoreApplication::translate("FindAlgorithms", "Spherical (complete model on the sphere)");
    default: return QString();
    }
}

// The focal length counts only with EXIF data and when both lenses are standard: 24 mm beside 50
// mm gives the homography. forceHomography wins over a fisheye pair too, and a fisheye beside a
// standard lens ends at the similarity unless forced.
int ChooseCleaningMode(const ZIImageDef &picture1, const ZIImageDef &picture2, bool forceHomography)
{
    bool wide = false;
    if (picture1.GetLensModel() == LensModel_standard && picture2.GetLensModel() == LensModel_standard)
        wide = (picture1.HasExif() && picture1.GetFocal35mm() <= 25.0f)
            || (picture2.HasExif() && picture2.GetFocal35mm() <= 25.0f);
    if (forceHomography || wide)
        return CleaningMode_Homography;
    if (picture1.GetLensModel() == LensModel_fisheye && picture2.GetLensModel() == LensModel_fisheye)
        return CleaningMode_Spherical;
    return CleaningMode_Similarity;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// A distance r from the crop centre stands for the angle r * k off the axis, 90 degrees at
// fisheyeRadius. In a 2000 x 2000 picture with radius 1000, no offset and no roll, the point x =
// 1500, y = 1000 has r = 500 and an angle of 45 degrees, so lon = pi / 4 and x becomes 1000 + 1000
// / 4 = 1250. Without roll a point below the centre lands above it, as y subtracts the signed
// latitude.
void rollPoints(DenseMatrix &points, const ImageDef &picture, float s, float c)
{
    const int W = picture.GetWidth(), H = picture.GetHeight();
    const float cx = static_cast<float>(0.5 * W + picture.fisheyeCoffX);
    const float cy = static_cast<float>(0.5 * H + picture.fisheyeCoffY);
    const float h = 0.5f * static_cast<float>(std::min(W, H));
    const float k = static_cast<float>(kPi) / (2.0f * static_cast<float>(picture.fisheyeRadius));
    for (int i = 0; i < points.Cols(); ++i) {
        double &y = *points.At(0, i);
        double &x = *points.At(1, i);
        const float u = static_cast<float>(x - cx), v = static_cast<float>(y - cy);
        const float ur = u * c - v * s, vr = v * c + u * s;
        const float r = std::sqrt(ur * ur + vr * vr);
        // At the centre r / tan(r * k) would be 0 / 0 and make the point NaN, so the centre maps
        // to itself.
        if (r == 0.0f) {
            x = cx;
            y = cy;
            continue;
        }
        // The depth at which (ur, vr, z) makes the angle r * k with the axis. Just beyond
        // fisheyeRadius the tangent is negative, so z is too and lon exceeds 90 degrees.
        const float z = r / std::tan(r * k);
        const float m = std::sqrt(ur * ur + vr * vr + z * z);
        const float a = ur / m, b = vr / m, e = z / m;
        // lon = acos(e / q) and lat = acos(q) with q = sqrt(e^2 + a^2), in
        // the arc-tangent form that stays accurate near the axes.
        const float q = std::sqrt(e * e + a * a);
        const float lon = std::atan2(std::fabs(a), e), lat = std::atan2(std::fabs(b), q);
        const float signA = a < 0.0f ? -1.0f : 1.0f, signB = b < 0.0f ? -1.0f : 1.0f;
        x = static_cast<double>(cx) + static_cast<double>(lon * h * signA) / kPi;
        y = static_cast<double>(cy) - static_cast<double>(lat * h * signB) / kPi;
    }
}

// A negative minimum asks for no minimum (read as an unsigned count it
// would empty every list).
bool shorterThanMinimum(const std::vector<int> &list, int minCount)
{
    return minCount > 0 && list.size() < static_cast<size_t>(minCount);
}

} // namespace

// Both pictures take the same roll, each about its own centre. The points are overwritten, so
// another roll must start from a fresh copy.
void PrepareMatchPoints(DenseMatrix &points1, DenseMatrix &points2, const ImageDef &picture1, const ImageDef &picture2,
                        float roll)
{
    const float s = std::sin(roll), c = std::cos(roll);
    rollPoints(points1, picture1, s, c);
    rollPoints(points2, picture2, s, c);
}

void PrepareMatchPoints(CMatch2D &matches, const ImageDef &picture1, const ImageDef &picture2, float roll)
{
    PrepareMatchPoints(matches.points1, matches.points2, picture1, picture2, roll);
}

namespace {

void prepareTrial(std::vector<int> &trial, int minCount)
{
    std::sort(trial.begin(), trial.end(), std::greater<int>());
    if (shorterThanMinimum(trial, minCount))
        trial.clear();
}

} // namespace

// The minimum applies to each trial before the union, so short trials cannot make up for each
// other: with minCount 2, {1, 5, 3}, {3, 7} and {9} give {7, 5, 3, 1}. The second sort is needed
// because std::unique removes only neighbouring duplicates.
std::vector<int> UnionTrialList(std::vector<std::vector<int>> trials, int minCount)
{
    std::vector<int> result;
    for (std::vector<int> &trial : trials) {
        prepareTrial(trial, minCount);
        result.insert(result.end(), trial.begin(), trial.end());
    }
    std::sort(result.begin(), result.end(), std::greater<int>());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::vector<int> LongestTrialList(std::vector<std::vector<int>> trials, int minCount)
{
    std::vector<int> result;
    bool first = true;
    for (std::vector<int> &trial : trials) {
        prepareTrial(trial, minCount);
        // The strict comparison keeps the earlier trial on equal lengths.
        if (first || trial.size() > result.size())
            result.swap(trial);
        first = false;
    }
    return result;
}

// A direction (3, 0, 4) has length 5, so scale is 0.05 and the ray becomes (60, 0, 80).
void PointsToRays(const DenseMatrix &points, DenseMatrix &rays, const Camera &camera)
{
    for (int i = 0; i < points.Cols(); ++i) {
        const float x = static_cast<float>(points.Get(1, i)), y = static_cast<float>(points.Get(0, i));
        double X, Y, Z;
        camera.ImageToPoint(x, y, X, Y, Z);
        const double scale = std::sqrt(X * X + Y * Y + Z * Z) / 100.0;
        *rays.At(0, i) = X / scale;
        *rays.At(1, i) = Y / scale;
        *rays.At(2, i) = Z / scale;
    }
}

// p converts a 35 mm focal length to pixels: 4000 x 3000 gives d = 5000 and p = 115.56, so 50 mm
// becomes f = 5778. For a fisheye f is no pixel length but the angle in radians across the crop
// circle of an equidistant lens: radius 1500 and 8 mm give 3000 / 115.56 / 8 = 3.25. A focal
// length of 0 means unknown and selects the fallbacks, pi (180 degrees) or 5000 pixels.
Camera MakeCleaningCamera(const ImageDef &picture, int lensType)
{
    Camera camera;
    const double W = picture.GetWidth(), H = picture.GetHeight();
    camera.lens = lensType;
    camera.cx = 0.5 * W;
    camera.cy = 0.5 * H;
    camera.doKX = true;
    const double d = std::sqrt(W * W + H * H);
    const double p = d / 43.266615305567875;
    camera.focal35Scale = p;
    const double f = picture.GetFocal35mm();
    if (lensType == LensModel_fisheye) {
        camera.cx += picture.fisheyeCoffX;
        camera.cy += picture.fisheyeCoffY;
        camera.fisheye_radius = picture.fisheyeRadius;
        camera.f = f != 0.0 ? 2.0 * picture.fisheyeRadius / p / f : kPi;
    } else {
        camera.radius = 0.5 * d;
        camera.f = f != 0.0 ? f * p : 5000.0;
    }
    return camera;
}

// Goes through all columns the two matrices share, not a count from the caller. The residual is
// compared with the squared threshold: 3 admits values up to and including 9.
std::vector<int> CameraResidualFilter(const MatchPoints &matches, const Camera &camera1, const Camera &camera2,
                                      double threshold)
{
    const double t2 = threshold * threshold;
    std::vector<int> kept;
    const int n = std::min(matches.points1.Cols(), matches.points2.Cols());
    for (int i = 0; i < n; ++i)
        if (camera1.AngularResidual(matches.X1(i), matches.Y1(i), camera2, matches.X2(i), matches.Y2(i), false, 1.0)
            <= t2)
            kept.push_back(i);
    return kept;
}

std::vector<int> FindAlgorithms::CleanMatches(int mode, std::vector<int> defaultList, int minCount,
                                              const MatchPoints &matches, int n, DenseMatrix &model, int quality,
                                              int lensType, const ImageDef &picture1, const ImageDef &picture2,
                                              bool forceHomography, const Camera *camera1, const Camera *camera2,
                                              float residualThreshold)
{
    // n is reduced before the filters below capture it by reference. With nothing usable,
    // defaultList goes back without the minCount test.
    n = matches.Usable(n);
    if (n == 0)
        return defaultList;
    const auto workingCamera = [](const Camera *given, const ImageDef &picture) {
        if (!given)
            return MakeCleaningCamera(picture, picture.GetLensModel());
        Camera copy(*given);
        copy.Update(0);
        return copy;
    };
    const Camera work1 = workingCamera(camera1, picture1);
    const Camera work2 = workingCamera(camera2, picture2);
    // Checked before the automatic mode is resolved, so Automatic with both cameras also ends in
    // the residual test, whose result is not held to minCount. A single given camera does not
    // count as known, yet still serves as work1 or work2.
    const bool knownCameras = camera1 && camera2;
    if (knownCameras && mode != CleaningMode_Rotation)
        return CameraResidualFilter(matches, *camera1, *camera2, static_cast<double>(residualThreshold));
    if (mode == CleaningMode_Automatic)
        mode = ChooseCleaningMode(picture1, picture2, forceHomography);
    const auto tooShort = [minCount](const std::vector<int> &list) { return shorterThanMinimum(list, minCount); };

    using Filter = std::function<std::vector<int>(const MatchPoints &)>;
    const Filter similarity = [&](const MatchPoints &m) { return SimilarityFilter(m, n, quality); };
    const Filter homography = [&](const MatchPoints &m) {
        return HomographyFilter(m, n, quality, picture1.GetWidth(), picture1.GetHeight(), picture2.GetWidth(),
                                picture2.GetHeight(), work1, work2, false);
    };
    const Filter fundamental = [&](const MatchPoints &m) { return ProgressiveFundamentalFilter(m, n, quality); };
    // Fisheye pairs: three trials on rolled copies; the longest list wins
    // (the earlier roll on equal lengths), or for the fundamental matrix the
    // union of the three.
    const auto trialRolls = [&](const Filter &filter, bool unite) {
        std::vector<std::vector<int>> trials;
        for (const float roll : {0.0f, static_cast<float>(kPi / 2.0), static_cast<float>(kPi / 4.0)}) {
            DenseMatrix p1(matches.points1), p2(matches.points2);
            PrepareMatchPoints(p1, p2, picture1, picture2, roll);
            trials.push_back(filter(MatchPoints(p1, p2, matches.scores)));
        }
        return unite ? UnionTrialList(std::move(trials), minCount) : LongestTrialList(std::move(trials), minCount);
    };
    const auto unlessShort = [&](std::vector<int> kept) {
        if (tooShort(kept))
            kept.clear();
        return kept;
    };

    // minCount is applied by trialRolls and unlessShort, not to the similarity, homography and
    // fundamental filters when they run once on the unrolled points. lensType decides on the
    // rolls, whatever the pictures' own lens models say.
    switch (mode) {
    case CleaningMode_Similarity:
        return lensType == LensModel_fisheye ? trialRolls(similarity, false) : similarity(matches);
    case CleaningMode_Homography:
        return lensType == LensModel_fisheye ? trialRolls(homography, false) : homography(matches);
    case CleaningMode_Spherical: {
        SphericalRansacOptions options;
        options.minCount = minCount;
        options.keep = true;
        options.maxSide =
            std::max({picture1.GetWidth(), picture1.GetHeight(), picture2.GetWidth(), picture2.GetHeight()});
        // EXIF data is required on both sides, so that two unknown focal lengths are not taken as
        // equal.
        options.sameFov =
            picture1.HasExif() && picture2.HasExif() && picture1.GetFocal35mm() == picture2.GetFocal35mm();
        return unlessShort(SphericalRansacFilter(matches, n, model, quality, work1, work2, options));
    }
    case CleaningMode_Rotation: {
        // Here both cameras are built with lensType instead of each picture's own lens model, and
        // a single given camera is not used.
        if (!knownCameras)
            return unlessShort(FindRotationAndFieldOfView(matches, n, model, quality, lensType,
                                                          MakeCleaningCamera(picture1, lensType),
                                                          MakeCleaningCamera(picture2, lensType)));
        std::vector<RayPair> pairs;
        std::vector<int> indices;
        MatchesToRayPairs(pairs, indices, matches, n, work1, work2);
        // Takes directions of picture 1 into picture 2: the transposed rotation leads back to the
        // world, the other into the second picture.
        model = work2.rotation * work1.rotation.Transposed();
        return unlessShort(ZOSAC_Rot3D2(pairs, indices, model, quality));
    }
    case CleaningMode_Fundamental:
        return lensType == LensModel_fisheye ? trialRolls(fundamental, true) : fundamental(matches);
    case CleaningMode_Essential: {
        int inliers = 0;
        // Both cameras come from the pictures alone, so a single given one has no effect here.
        return unlessShort(EssentialMatrixFilter(matches, n, MakeCleaningCamera(picture1, picture1.GetLensModel()),
                                                 MakeCleaningCamera(picture2, picture2.GetLensModel()), model,
                                                 inliers));
    }
    default: return defaultList;
    }
}
