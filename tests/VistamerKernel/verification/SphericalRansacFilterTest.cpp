/*
 * Checks a rotation search over matched points in two wide-angle or panoramic pictures, and the
 * helpers under it. The end-to-end tests carry random points of picture 1 through a known rotation
 * into picture 2, mix in random outliers, run the filter and compare the kept indices with the
 * inlier flags of the generated pair. The context tests skip the search: they build ray tables
 * from a score order and a list of candidate fields of view, then test or count matches against a
 * given rotation. The generator seed is fixed, so thresholds are checked on repeatable input.
 */
#include "FisheyeRig.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace VerificationTest;

namespace {

double deg(double d) { return d / 180.0 * M_PI; }

// Starting points and outliers are both drawn within 980 pixels of the centre (1000, 1000), so
// position in the circle does not give outliers away. Inliers get Gaussian noise of 0.5 pixels in
// picture 2.
SyntheticPair rigPair(const Camera &camera, const Matrix3 &Q, int n, double outliers, unsigned seed = 7)
{
    return MakePair(n, outliers, FisheyeMap(camera, Q), InCircle(1000, 1000, 980), InCircle(1000, 1000, 980), 0.5,
                    seed);
}

} // namespace

TEST(SphericalRansacFilter, FisheyeRigKeepsInliersAndFindsRotation)
{
    const Camera camera = RigFisheye(170.0);
    const Matrix3 Q = AxisRotation(0.2, 1.0, 0.1, deg(50.0));
    // Of 600 matches, 0.3 gives 180 outliers and 0.6 gives 360. In the harder case at least 228 of
    // the 240 inliers must stay and at most 7 outliers may.
    for (const double outliers : {0.3, 0.6}) {
        const SyntheticPair pair = rigPair(camera, Q, 600, outliers);
        SphericalRansacOptions options;
        options.maxSide = 2000;
        options.sameFov = true;
        options.finalFit = true;
        // No list can have size -1, so the comparison with kept.size() fails if the filter leaves
        // the count unwritten.
        int count = -1;
        options.countOut = &count;
        DenseMatrix rotation(3, 3);
        const std::vector<int> kept =
            SphericalRansacFilter(pair.View(), pair.Count(), rotation, 1, camera, camera, options);
        const KeptShares shares = Shares(pair, kept);
        EXPECT_GE(shares.inliers, 0.95) << outliers;
        EXPECT_LE(shares.outliers, 0.02) << outliers;
        EXPECT_EQ(count, static_cast<int>(kept.size()));
        // A set drops repeats, so equal sizes mean that no match is reported twice.
        EXPECT_EQ(std::set<int>(kept.begin(), kept.end()).size(), kept.size());
        EXPECT_LT(RotationAngleBetween(Matrix3(rotation), InCameraFrame(Q)), 0.1) << outliers;
    }
}

TEST(SphericalRansacFilter, SecondFieldOfViewFromTheSamples)
{
    // Picture 2 at 150 degrees while picture 1 is at 170: the fields of view
    // are solved per sample; the kept list comes out in ascending-score order.
    const Camera camera1 = RigFisheye(170.0), camera2 = RigFisheye(150.0);
    const Matrix3 Q = AxisRotation(1.0, 0.3, 0.0, deg(30.0));
    // Capturing by reference is enough here: MakePair calls the map only while it runs and does
    // not store it in the pair.
    const PointMap into2 = [&](double x, double y, double &x2, double &y2) {
        double a[3], b[3];
        camera1.ImageToPointUndistorted(x, y, a[0], a[1], a[2]);
        for (int r = 0; r < 3; ++r)
            b[r] = Q.At(r, 0) * a[0] + Q.At(r, 1) * a[1] + Q.At(r, 2) * a[2];
        const double t = std::acos(b[2]);
        // The distance from the centre grows linearly with the angle from the axis, and half the
        // field of view lands at 1000 pixels. At 150 degrees, a ray 60 degrees off the axis lands
        // at 60 / 75 x 1000 = 800 pixels.
        const double rho = t / (camera2.f / 2.0) * 1000.0;
        // Returning false makes MakePair draw another starting point, so picture 2 keeps the same
        // 980-pixel limit as the outlier draw.
        if (rho >= 980.0)
            return false;
        const double s = std::hypot(b[0], b[1]);
        x2 = 1000.0 + rho * b[0] / s;
        y2 = 1000.0 + rho * b[1] / s;
        return true;
    };
    const SyntheticPair pair = MakePair(500, 0.4, into2, InCircle(1000, 1000, 980), InCircle(1000, 1000, 980), 0.5);
    SphericalRansacOptions options;
    options.maxSide = 2000;
    DenseMatrix rotation(3, 3);
    const std::vector<int> kept = SphericalRansacFilter(pair.View(), 500, rotation, 1, camera1, camera2, options);
    const KeptShares shares = Shares(pair, kept);
    EXPECT_GE(shares.inliers, 0.95);
    EXPECT_LE(shares.outliers, 0.02);
    for (size_t i = 1; i < kept.size(); ++i)
        EXPECT_LE(pair.scores.Value(kept[i - 1]), pair.scores.Value(kept[i]));
    // A second run on the same input must give the identical list, order included, so any sampling
    // inside the filter has to be repeatable.
    EXPECT_EQ(kept, SphericalRansacFilter(pair.View(), 500, rotation, 1, camera1, camera2, options));
}

TEST(SphericalRansacFilter, EquirectangularPair)
{
    // Two 4000 x 2000 equirectangular pictures turned against each other:
    // the only candidate is the whole circle, for picture 2 as well.
    Camera equirect;
    equirect.lens = LensModel_equirectangular;
    equirect.cx = 2000.0;
    equirect.cy = 1000.0;
    equirect.radius = 0.5 * std::hypot(4000.0, 2000.0);
    equirect.f = 2.0 * M_PI;
    const Matrix3 Q = AxisRotation(0.1, 0.3, 1.0, deg(25.0));
    const PointMap map = [&](double x, double y, double &x2, double &y2) {
        double a[3], b[3];
        equirect.ImageToPointUndistorted(x, y, a[0], a[1], a[2]);
        for (int r = 0; r < 3; ++r)
            b[r] = Q.At(r, 0) * a[0] + Q.At(r, 1) * a[1] + Q.At(r, 2) * a[2];
        // Rounding can push b[2] slightly past 1 or -1, where acos returns NaN; the clamp keeps
        // poles finite.
        const double colatitude = std::acos(std::max(-1.0, std::min(1.0, b[2])));
        const double longitude = std::atan2(b[1], b[0]);
        x2 = 2000.0 + longitude * 2000.0 / M_PI;
        // Rows grow towards positive z: colatitude 90 degrees gives row 1000, 45 degrees gives row
        // 1500 and 0 gives row 2000.
        y2 = 1000.0 + (M_PI / 2 - colatitude) * 1000.0 / (M_PI / 2);
        // Away from the poles and the seam, where a pixel shift is no angle.
        return std::fabs(longitude) < 0.95 * M_PI && y2 > 100.0 && y2 < 1900.0;
    };
    const SyntheticPair pair = MakePair(400, 0.5, map, InRectangle(4000, 2000, 100), InRectangle(4000, 2000, 100), 0.5);
    SphericalRansacOptions options;
    options.maxSide = 4000;
    DenseMatrix rotation(3, 3);
    const std::vector<int> kept = SphericalRansacFilter(pair.View(), 400, rotation, 1, equirect, equirect, options);
    const KeptShares shares = Shares(pair, kept);
    EXPECT_GE(shares.inliers, 0.95);
    EXPECT_LE(shares.outliers, 0.02);
}

TEST(SphericalRansacFilter, MatchAtTheExactCentreIsKept)
{
    const Camera camera = RigFisheye(170.0);
    const Matrix3 Q = AxisRotation(0.0, 0.0, 1.0, deg(20.0)); // about the axis: the centre stays put
    SyntheticPair pair = rigPair(camera, Q, 300, 0.3);
    int centre = 0;
    while (!pair.inlier[centre])
        ++centre;
    // At the centre the ray lies on the axis and has no direction angle. Both coordinates are
    // 1000, so the row-before-column storage of the points makes no difference here.
    for (int row = 0; row < 2; ++row) {
        *pair.points1.At(row, centre) = 1000.0;
        *pair.points2.At(row, centre) = 1000.0;
    }
    SphericalRansacOptions options;
    options.maxSide = 2000;
    options.sameFov = true;
    DenseMatrix rotation(3, 3);
    const std::vector<int> kept = SphericalRansacFilter(pair.View(), 300, rotation, 1, camera, camera, options);
    EXPECT_NE(std::find(kept.begin(), kept.end(), centre), kept.end());
}

TEST(SphericalRansacFilter, TooFewMatchesAndMinimumCount)
{
    const Camera camera = RigFisheye(170.0);
    DenseMatrix p(2, 1), s(1, 1);
    DenseMatrix rotation(3, 3);
    int count = -1;
    SphericalRansacOptions options;
    options.countOut = &count;
    // A single match yields an empty list, but the outputs still count: the caller's -1 must
    // become 0 and the rotation must read as all zeros.
    EXPECT_TRUE(SphericalRansacFilter(MatchPoints(p, p, s), 1, rotation, 1, camera, camera, options).empty());
    EXPECT_EQ(count, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rotation.Value(i), 0.0);
}

TEST(SphericalRansacFilter, PlausibleFieldsOfView)
{
    struct Case
    {
        double f1, f2;
        int lens1, lens2;
        bool plausible;
    };
    // The order of the two fields matters: for lens 1, 200 with 150 passes but 140 with 190 does
    // not. The lens matters too: 360 with 10 passes for lens 2, while 60 with 9 fails for lens 0.
    const Case cases[] = {
        {120, 95, 1, 1, false}, {200, 231, 1, 1, false}, {140, 190, 1, 1, false}, {200, 150, 1, 1, true},
        {100, 130, 1, 1, true}, {60, 9, 0, 0, false},    {60, 70, 0, 0, true},    {100, 121, 0, 0, false},
        {50, 12, 0, 1, true},   {360, 10, 2, 2, true},   {40, 60, 0, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPlausibleFovPair(deg(c.f1), c.lens1, deg(c.f2), c.lens2), c.plausible) << c.f1 << " " << c.f2;
    // Comparisons with NaN are false, so a check that only rejects values beyond a limit would let
    // this one through.
    EXPECT_FALSE(IsPlausibleFovPair(deg(150), 1, std::nan(""), 1));
}

TEST(SphericalRansacFilter, CandidateFieldsOfView)
{
    double step = 0;
    // The -1 asks for the default list. Fields come back in radians but the step in degrees: four
    // values 20 apart run from 30 to 90.
    std::vector<double> f = CandidateFovs(LensModel_standard, -1.0, step);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_DOUBLE_EQ(f[0], deg(30));
    EXPECT_DOUBLE_EQ(f[3], deg(90));
    EXPECT_EQ(step, 20.0);
    f = CandidateFovs(LensModel_fisheye, -1.0, step);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_DOUBLE_EQ(f[2], deg(200));
    f = CandidateFovs(LensModel_equirectangular, -1.0, step);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_DOUBLE_EQ(f[0], deg(360));
    EXPECT_EQ(step, 1.0);
    // A given field of view comes back alone and unchanged, in radians.
    f = CandidateFovs(LensModel_fisheye, 2.5, step);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], 2.5);
}

TEST(SphericalRansacFilter, FovBracket)
{
    // The list stays sorted by field of view, whatever the insertion order. It goes from 1.5, 2.0,
    // 2.5 with 12, 10, 8 inliers to 1.0, 1.5, 2.0 with 9, 12, 10.
    std::vector<FovSample> bracket{{2.0, 10}};
    EXPECT_TRUE(InsertFovSample(bracket, 1.5, 12));
    EXPECT_TRUE(InsertFovSample(bracket, 2.5, 8));
    ASSERT_EQ(bracket.size(), 3u);
    EXPECT_EQ(bracket[0].fov, 1.5);
    EXPECT_EQ(bracket[2].inliers, 8);
    // Fewer inliers than the weakest: no change.
    EXPECT_FALSE(InsertFovSample(bracket, 3.0, 7));
    // The weakest (8 at 2.5) is replaced.
    EXPECT_TRUE(InsertFovSample(bracket, 1.0, 9));
    EXPECT_EQ(bracket[0].fov, 1.0);
    EXPECT_EQ(bracket[2].fov, 2.0);
}

TEST(SphericalRansacContext, RayTablesAndConeTest)
{
    const Camera camera = RigFisheye(170.0);
    const Matrix3 Q = AxisRotation(0.2, 1.0, 0.1, deg(10.0));
    const SyntheticPair pair = rigPair(camera, Q, 50, 0.0);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(pair.View(), 50);
    double step;
    const std::vector<double> fovs = CandidateFovs(LensModel_fisheye, -1.0, step);
    SphericalRansacContext context(pair.View(), 50, camera, camera, order, fovs);
    // This is a copy, so the refreshes below can be compared with the constructor's values,
    // exactly and without tolerance.
    const std::vector<RayProducts> built = context.rayTable;
    context.RefreshRayTables(50, camera, {});
    for (size_t i = 0; i < built.size(); ++i)
        for (int k = 0; k < 9; ++k)
            ASSERT_EQ(context.rayTable[i].e[k], built[i].e[k]);
    // Overwrites the first table with a field of 1 radian, so the next refresh has to recompute it
    // to match again.
    context.RefreshRayTable(50, camera, 1.0, 0);
    context.RefreshRayTables(50, camera, fovs);
    for (size_t i = 0; i < built.size(); ++i)
        for (int k = 0; k < 9; ++k)
            ASSERT_EQ(context.rayTable[i].e[k], built[i].e[k]);

    // The true rotation passes every match; a match whose rays coincide
    // passes the identity.
    const DenseMatrix R(Q);
    Camera atFov = camera;
    atFov.f = deg(170.0);
    // Tables follow one another with 50 entries each, so 50 + p is match p under the second
    // candidate. The pair has no outliers, hence all must pass.
    for (int p = 0; p < 50; ++p)
        EXPECT_TRUE(PassesConeTest(R, atFov, 4.0, context.polarMatches[p], context.rayTable[50 + p])) << p;
    EXPECT_EQ(context.CountInliers(R, atFov, 4.0, nullptr, 0, order, 1, 0), 50);
    // Tabulated second-picture terms give the same counts, also for a
    // rotation that only some matches pass.
    const DenseMatrix tilted(AxisRotation(0.2, 1.0, 0.1, deg(11.0)));
    // One degree too much about the same axis hardly moves rays near that axis but shifts others
    // by up to a degree, so only part of the matches pass. This count must be taken before the
    // cache is filled, or the later comparison would not set uncached against cached.
    const int plain = context.CountInliers(tilted, atFov, 4.0, nullptr, 0, order, 1, 0);
    EXPECT_GT(plain, 0) << plain;
    EXPECT_LT(plain, 50);
    context.CacheSecondPicture(0, atFov, 4.0);
    EXPECT_EQ(context.CountInliers(tilted, atFov, 4.0, nullptr, 0, order, 1, 0), plain);
    EXPECT_EQ(context.CountInliers(R, atFov, 4.0, nullptr, 0, order, 1, 0), 50);
    // Stopping below the best never reports more than the best.
    EXPECT_LE(context.CountInliers(tilted, atFov, 4.0, nullptr, 0, order, 1, 49, true), 49);
    DenseMatrix I(3, 3);
    I.SetIdentity();
    PolarMatch same{0.3, 0.2, 0.3, 0.2};
    context.polarMatches[0] = same;
    // The table entry still holds products of the replaced match, so it must be rebuilt before the
    // cone test reads it.
    context.RefreshRayTable(1, atFov, deg(170.0), 0);
    EXPECT_TRUE(PassesConeTest(I, atFov, 2.0, context.polarMatches[0], context.rayTable[0]));
}

TEST(SphericalRansacContext, PolarFormOfCentreAndEquirectangularMiddleRow)
{
    const Camera camera = RigFisheye(170.0);
    // Both start at 1 so that the zeros expected at the centre must really be written.
    double phi = 1, rho = 1;
    PolarPoint(camera, 1000.0, 1000.0, phi, rho);
    EXPECT_EQ(phi, 0.0);
    EXPECT_EQ(rho, 0.0);

    // Equirectangular picture 1 at 360 degrees: the middle row lies in z = 0.
    Camera equirect;
    equirect.lens = LensModel_equirectangular;
    equirect.cx = 1000.0;
    equirect.cy = 500.0;
    PolarPoint(equirect, 1300.0, 500.0, phi, rho);
    EXPECT_DOUBLE_EQ(rho, 0.25);
    // Point matrices store the row first, so 500 is y and 1300 is x, the reverse of the argument
    // order of PolarPoint above.
    DenseMatrix p1(2, 1), s(1, 1);
    *p1.At(0, 0) = 500.0;
    *p1.At(1, 0) = 1300.0;
    const MatchPoints one(p1, p1, s);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(one, 1);
    SphericalRansacContext context(one, 1, equirect, equirect, order, {2.0 * M_PI});
    EXPECT_NEAR(context.rayTable[0].e[8], 0.0, 1e-15);
    // With e[8] at zero, e[6] and e[7] alone must make up the unit length.
    const double r = std::hypot(context.rayTable[0].e[6], context.rayTable[0].e[7]);
    EXPECT_NEAR(r, 1.0, 1e-15);
}
