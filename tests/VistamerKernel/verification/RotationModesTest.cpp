// The rotation mode: the field-of-view search without cameras and the
// consensus around the known cameras.
#include "FisheyeRig.h"
#include "SyntheticMatches.h"
#include "VistamerKernel/verification/CleanMatches.h"
#include "VistamerKernel/verification/RotationConsensus.h"
#include "VistamerKernel/verification/RotationFovFilter.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

using namespace VerificationTest;

namespace {

constexpr double kDeg = M_PI / 180.0;

std::vector<int> iota(int n)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

std::unique_ptr<ImageDef> fisheyePicture()
{
    auto def = std::make_unique<ImageDef>();
    def->width = def->height = 2000;
    def->lensModel = LensModel_fisheye;
    def->fisheyeRadius = 1000.0;
    return def;
}

// Equal problems in both pictures: G vanishes for every field of view.
CommonFovProblem sameInBoth() { return {{0.4, 1.0, 0.0, 0.7, 0.0, 1.0, 0.4, 1.0, 0.0, 0.7, 0.0, 1.0}}; }

} // namespace

TEST(CommonFovRoots, ScanEndsAndBrackets)
{
    struct Case
    {
        double start, end, lastDegrees;
        size_t roots;
    };
    // The step that should land on the end lands just below it: the fisheye
    // scan examines intervals up to 235 degrees, the other up to 85. With G
    // zero everywhere every bracket keeps its lower half: the last root lies
    // at the start of the last interval (230 or 80 degrees).
    const Case cases[] = {{90.0 * kDeg, 4.014257279586958, 230.0, 29}, {10.0 * kDeg, 1.3962634015954636, 80.0, 15}};
    for (const Case &c : cases) {
        std::vector<double> roots{-1.0};
        FindCommonFovRoots(sameInBoth(), c.start, c.end, 0.08726646259971647, 0.0017453292519943296, roots);
        ASSERT_EQ(roots.size(), c.roots + 1) << c.lastDegrees; // appended to what the list held
        EXPECT_EQ(roots.front(), -1.0);
        EXPECT_NEAR(roots.back() / kDeg, c.lastDegrees, 0.1);
        EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
    }
    std::vector<double> none;
    FindCommonFovRoots(sameInBoth(), 1.0, 1.0, 0.1, 0.001, none);
    EXPECT_TRUE(none.empty());
    // A bracket narrower than the tolerance: its midpoint.
    EXPECT_NEAR(BisectCommonFov(sameInBoth(), 1.0, 0.0, 1.001, 0.01), 1.0005, 1e-15);
}

TEST(RotationFovFilter, IterationsAndInlierCount)
{
    EXPECT_EQ(RotationFovIterations(1, 0), 2000);
    EXPECT_EQ(RotationFovIterations(2, 1), 4000);
    EXPECT_EQ(RotationFovIterations(0, 1), 1000);
    EXPECT_EQ(RotationFovIterations(3, 0), 500);
    DenseMatrix rays1(3, 3), rays2(3, 3), I(3, 3);
    I.SetIdentity();
    const double offsets[] = {0.0, 0.99, 1.0};
    for (int i = 0; i < 3; ++i) {
        *rays1.At(2, i) = 100.0;
        *rays2.At(2, i) = 100.0;
        *rays2.At(0, i) = offsets[i];
    }
    std::vector<int> flags{9};
    EXPECT_EQ(CountRotationInliers(rays1, rays2, 3, I, 1.0f, flags), 2);
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 0}));
}

TEST(RotationFovFilter, RecoversFisheyeRotationAndFieldOfView)
{
    // Two 170-degree fisheyes turned by 40 degrees; half the matches are
    // outliers.
    const Camera rig = RigFisheye(170.0);
    const Matrix3 Q = AxisRotation(0.3, 1.0, 0.0, 40.0 * kDeg);
    const SyntheticPair pair =
        MakePair(300, 0.5, FisheyeMap(rig, Q), InCircle(1000, 1000, 980), InCircle(1000, 1000, 980), 0.5);
    const auto pic = fisheyePicture();
    FindAlgorithms algorithms;
    DenseMatrix model(3, 3);
    const std::vector<int> kept = algorithms.CleanMatches(2, iota(300), 20, pair.View(), 300, model, 1, 1, *pic, *pic,
                                                          false, nullptr, nullptr, 2.0f);
    EXPECT_GE(Shares(pair, kept).inliers, 0.9);
    EXPECT_LE(Shares(pair, kept).outliers, 0.02);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_LT(RotationAngleBetween(Matrix3(model), InCameraFrame(Q)), 1.5);
    // Same input, same output; a minimum above the agreeing count empties it.
    DenseMatrix again(3, 3);
    EXPECT_EQ(algorithms.CleanMatches(2, iota(300), 20, pair.View(), 300, again, 1, 1, *pic, *pic, false, nullptr,
                                      nullptr, 2.0f),
              kept);
    EXPECT_TRUE(
        algorithms
            .CleanMatches(2, iota(300), 299, pair.View(), 300, again, 1, 1, *pic, *pic, false, nullptr, nullptr, 2.0f)
            .empty());

    // The two-match kernel finds the rig's field of view.
    Camera c1 = MakeCleaningCamera(*pic, 1), c2 = c1;
    DenseMatrix R;
    double S = 0.0;
    int a = -1, b = -1;
    for (int i = 0; i < 300 && b < 0; ++i)
        if (pair.inlier[i])
            (a < 0 ? a : b) = i;
    const float e = FieldOfViewRotationFromTwoMatches(pair.View(), a, b, c1, c2, R, 1, S);
    EXPECT_LE(static_cast<double>(e), 20.0 * S * S);
    EXPECT_NEAR(c1.f / kDeg, 170.0, 3.0);
    EXPECT_DOUBLE_EQ(S, 1000.0 * c1.f / 1000.0);
}

TEST(RotationFovFilter, NothingAgreesGivesZeroModel)
{
    // Two matches that do not move: the lone sample names the same match
    // twice or the pair, whose rays stay 0 apart in both pictures.
    DenseMatrix p(2, 1), s(1, 1);
    *p.At(0, 0) = 1000.0, *p.At(1, 0) = 1300.0;
    DenseMatrix model(3, 3);
    *model.At(0, 0) = 5.0;
    const Camera c = MakeCleaningCamera(*fisheyePicture(), 1);
    EXPECT_TRUE(FindRotationAndFieldOfView(MatchPoints(p, p, s), 1, model, 1, 1, c, c).empty());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(model.Value(i), 0.0);
}

TEST(RotationConsensus, PriorTolerances)
{
    struct Case
    {
        double az, degrees, tolerance;
    };
    const Case cases[] = {{1.0, 150.0, 21.0}, {-1.0, 150.0, 15.0}, {1.0, 30.0, 3.0},
                          {-1.0, 30.0, 3.0},  {1.0, 0.0, 1.0},     {1.0, 5.0, 1.0}};
    for (const Case &c : cases) {
        const DenseMatrix P(AxisRotation(0.0, 0.0, c.az, c.degrees * kDeg));
        EXPECT_NEAR(PriorTolerance(P) / kDeg, c.tolerance, 1e-9) << c.az * c.degrees;
    }
    EXPECT_EQ(SphericalIterations(1), 1500);
    EXPECT_EQ(SphericalIterations(7), 800);
    EXPECT_EQ(SphericalStopCount(1, 1000), 400);
    EXPECT_EQ(SphericalStopCount(2, 2500), 500);
    EXPECT_EQ(SphericalStopCount(0, 1999), 200);
    EXPECT_EQ(SphericalStopCount(0, 3000), 300);
}

TEST(RotationConsensus, EqualScoresKeepTheLastMatch)
{
    DenseMatrix p(2, 4), s(4, 1);
    const double scores[] = {0.5, 0.2, 0.5, 0.1};
    for (int i = 0; i < 4; ++i) {
        *p.At(0, i) = 100.0 + i, *p.At(1, i) = 200.0;
        *s.At(i, 0) = scores[i];
    }
    Camera c;
    c.cx = 800, c.cy = 600, c.f = 1000;
    std::vector<RayPair> pairs;
    std::vector<int> indices;
    MatchesToRayPairs(pairs, indices, MatchPoints(p, p, s), 4, c, c);
    EXPECT_EQ(indices, (std::vector<int>{3, 1, 2}));
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_NEAR(std::hypot(std::hypot(pairs[0].a[0], pairs[0].a[1]), pairs[0].a[2]), 1.0, 1e-12);
    DenseMatrix model(3, 3);
    model.SetIdentity();
    EXPECT_TRUE(ZOSAC_Rot3D2({pairs[0]}, {3}, model, 1).empty());
}

namespace {

// Picture 1's pixel through camera 1 to the sphere and camera 2 back to a
// 1600 x 1200 picture 2.
PointMap throughCameras(const Camera &c1, const Camera &c2)
{
    return [c1, c2](double x, double y, double &x2, double &y2) {
        double X, Y, Z;
        c1.ImageToPoint(x, y, X, Y, Z);
        const double n = std::sqrt(X * X + Y * Y + Z * Z);
        c2.PointToImage(X / n, Y / n, Z / n, x2, y2, true);
        return x2 >= 0 && x2 < 1600 && y2 >= 0 && y2 < 1200;
    };
}

struct KnownCameraPair
{
    Camera c1, c2;
    SyntheticPair pair;
};

// Two rectilinear 1600 x 1200 cameras (focal 1200 pixels) whose orientations
// differ by `turn`; the matches map picture 1 through both cameras.
KnownCameraPair knownCameras(const DenseMatrix &R1, const DenseMatrix &R2)
{
    KnownCameraPair k;
    for (Camera *c : {&k.c1, &k.c2}) {
        c->cx = 800, c->cy = 600, c->f = 1200, c->radius = 1000;
    }
    k.c1.rotation = R1;
    k.c2.rotation = R2;
    k.c1.Update(0);
    k.c2.Update(0);
    const Camera c1 = k.c1, c2 = k.c2;
    k.pair = MakePair(400, 0.5, throughCameras(c1, c2), InRectangle(1600, 1200), InRectangle(1600, 1200), 0.3);
    return k;
}

} // namespace

TEST(RotationConsensus, KnownCamerasKeepTheAgreeingMatches)
{
    struct Case
    {
        double yaw2, pitch2;
    };
    // A turn of 12 degrees, and cameras with the same orientation (whose
    // prior of no rotation still admits hypotheses within 1 degree).
    const Case cases[] = {{0.0, 12.0 * kDeg}, {0.0, 0.0}};
    for (const Case &c : cases) {
        const DenseMatrix R1 = RotationFromYawPitchRoll(0.05, 0.1, 0.0);
        const DenseMatrix R2 = RotationFromYawPitchRoll(0.05 + c.yaw2, 0.1 + c.pitch2, 0.0);
        KnownCameraPair k = knownCameras(R1, R2);
        auto pic = std::make_unique<ImageDef>();
        pic->width = 1600, pic->height = 1200;
        FindAlgorithms algorithms;
        DenseMatrix model(3, 3);
        const std::vector<int> kept = algorithms.CleanMatches(2, iota(400), 22, k.pair.View(), 400, model, 1, 0, *pic,
                                                              *pic, false, &k.c1, &k.c2, 2.0f);
        EXPECT_GE(Shares(k.pair, kept).inliers, 0.95) << c.pitch2;
        EXPECT_LE(Shares(k.pair, kept).outliers, 0.02) << c.pitch2;
        EXPECT_LT(RotationAngleBetween(Matrix3(model), Matrix3(R2 * R1.Transposed())), 0.2) << c.pitch2;
    }
}

TEST(RotationFovFilter, RectilinearPairsWithoutCameras)
{
    // Two 1600 x 1200 pinhole pictures (normalisation radius 1000) turned by
    // 25 degrees of pitch with some yaw and roll. The scan reads a point at
    // radius r as leaving the axis by r / 1000 x F / 2, so the pinhole focal
    // with the same angle at the normalisation radius is 1000 / tan(F / 2).
    for (const double focal : {1000.0, 1600.0, 2500.0}) {
        Camera c1;
        c1.cx = 800, c1.cy = 600, c1.f = focal, c1.radius = 1000;
        Camera c2 = c1;
        c2.rotation = RotationFromYawPitchRoll(4.0 * kDeg, 25.0 * kDeg * 1000.0 / focal, 3.0 * kDeg);
        c1.Update(0);
        c2.Update(0);
        const SyntheticPair pair =
            MakePair(300, 0.5, throughCameras(c1, c2), InRectangle(1600, 1200), InRectangle(1600, 1200), 0.3);
        auto pic = std::make_unique<ImageDef>();
        pic->width = 1600, pic->height = 1200;
        FindAlgorithms algorithms;
        DenseMatrix model(3, 3);
        const std::vector<int> kept = algorithms.CleanMatches(2, iota(300), 20, pair.View(), 300, model, 1, 0, *pic,
                                                              *pic, false, nullptr, nullptr, 2.0f);
        EXPECT_GE(Shares(pair, kept).inliers, 0.7) << focal;
        EXPECT_LE(Shares(pair, kept).outliers, 0.02) << focal;
        EXPECT_LT(RotationAngleBetween(Matrix3(model), Matrix3(c2.rotation)), 3.0) << focal;
    }
}
