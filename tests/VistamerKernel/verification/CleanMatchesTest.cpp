/*
 * Checks the cleaning entry for matched points between two pictures, from the choice of a mode by
 * lens and focal length down to the list of kept positions. The first tests take the steps singly:
 * mode choice, camera set-up, fisheye point preparation, the residual filter and the choice among
 * trial rolls. The fixture tests then send synthetic pairs with known inliers through CleanMatches
 * and compare the result with a direct computation, another mode or the shares of inliers and
 * outliers kept. Matches are named by their position in the record, so the order of a returned
 * list is part of what is checked.
 */
#include "FisheyeRig.h"
#include "SyntheticMatches.h"
#include "VistamerKernel/verification/CleanMatches.h"
#include "VistamerKernel/verification/GridSubsample.h"
#include "VistamerKernel/verification/SimilarityFilter.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

using namespace VerificationTest;

namespace {

// Short description of a picture for the case tables. Left at its defaults it is a 1600 x 1200
// picture with lens 0 and no EXIF. The last three values are the fisheye crop radius and the
// offset of its centre from the picture centre, in pixels.
struct Picture
{
    int width = 1600, height = 1200, lens = 0;
    bool exif = false;
    double focal = 0.0;
    double circle = 0.0, offX = 0.0, offY = 0.0;
};

std::unique_ptr<ImageDef> picture(const Picture &p)
{
    auto def = std::make_unique<ImageDef>();
    def->width = p.width;
    def->height = p.height;
    def->lensModel = p.lens;
    def->hasExif = p.exif;
    def->exif.focal35mm = p.focal;
    def->fisheyeRadius = p.circle;
    def->fisheyeCoffX = p.offX;
    def->fisheyeCoffY = p.offY;
    return def;
}

std::vector<int> iota(int n)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// A similarity with scale sqrt(0.95² + 0.1²), about 0.955, and a turn of about 6 degrees. It
// returns false when the image falls outside 1600 x 1200: (0, 0) goes to (120, 60) and is
// accepted, (1600, 0) goes to x2 = 1640 and is refused.
bool similarityMap(double x, double y, double &x2, double &y2)
{
    x2 = 0.95 * x + 0.1 * y + 120.0;
    y2 = -0.1 * x + 0.95 * y + 60.0;
    return x2 >= 0 && x2 < 1600 && y2 >= 0 && y2 < 1200;
}

} // namespace

TEST(ChooseCleaningMode, ByLenses)
{
    struct Case
    {
        Picture a, b;
        bool force;
        int mode;
    };
    // The two focal lengths enclose the limit: 25.0 still counts as wide, 25.5 does not. A focal
    // of 0 with EXIF present is treated as wide, while a picture without EXIF is not.
    const Picture wide25{1600, 1200, 0, true, 25.0}, tele{1600, 1200, 0, true, 25.5}, noExif{},
        zeroFocal{1600, 1200, 0, true, 0.0};
    const Picture fish{2000, 2000, 1, true, 8.0}, equi{4000, 2000, 2, false, 0.0};
    // One wide picture is enough for mode 1, but mode 3 needs a fisheye on both sides: fisheye
    // with tele falls back to 0. The force flag gives 1 in each lens combination listed with it.
    const Case cases[] = {
        {wide25, tele, false, 1}, {tele, noExif, false, 0}, {zeroFocal, noExif, false, 1},
        {fish, fish, false, 3},   {fish, tele, false, 0},   {equi, equi, false, 0},
        {fish, fish, true, 1},    {equi, tele, true, 1},    {tele, tele, true, 1},
    };
    for (const Case &c : cases) {
        const auto a = picture(c.a), b = picture(c.b);
        EXPECT_EQ(ChooseCleaningMode(*a, *b, c.force), c.mode) << c.a.lens << c.b.lens << c.force;
    }
}

TEST(ChooseCleaningMode, ModeNames)
{
    EXPECT_EQ(CleaningModeName(-1), "Automatic");
    EXPECT_EQ(CleaningModeName(0), "Similarity (fast approximation)");
    EXPECT_EQ(CleaningModeName(1), "Homography (complete model in image plane)");
    EXPECT_EQ(CleaningModeName(2), "Rotation");
    EXPECT_EQ(CleaningModeName(3), "Spherical (complete model on the sphere)");
    EXPECT_TRUE(CleaningModeName(4).isEmpty());
}

TEST(MakeCleaningCamera, FocalFromThePicture)
{
    const auto rect = picture({6000, 4000, 0, true, 24.0});
    const Camera c = MakeCleaningCamera(*rect, 0);
    // The expected focal scales with the picture diagonal: d is about 7211.1, and 24 x 7211.1 /
    // 43.2666 gives 4000 pixels.
    const double d = std::sqrt(6000.0 * 6000.0 + 4000.0 * 4000.0);
    EXPECT_NEAR(c.f, 24.0 * d / 43.266615305567875, 1e-9);
    EXPECT_NEAR(c.f, 4000.0, 1.0);
    EXPECT_DOUBLE_EQ(c.radius, 0.5 * d);
    EXPECT_DOUBLE_EQ(c.cx, 3000.0);
    EXPECT_DOUBLE_EQ(c.cy, 2000.0);
    EXPECT_EQ(MakeCleaningCamera(*picture({6000, 4000}), 0).f, 5000.0);

    const auto fish = picture({3000, 2000, 1, true, 10.0, 900.0, 12.0, -8.0});
    const Camera f = MakeCleaningCamera(*fish, 1);
    // For a fisheye, f is an angle in radians and not a length in pixels. Here p is about 83.33
    // pixels per millimetre, so the circle's diameter of 1800 pixels is 21.6 mm, and divided by
    // the focal of 10 it gives 2.16. Without a focal the angle is pi.
    const double p = std::sqrt(3000.0 * 3000.0 + 2000.0 * 2000.0) / 43.266615305567875;
    EXPECT_DOUBLE_EQ(f.cx, 1512.0);
    EXPECT_DOUBLE_EQ(f.cy, 992.0);
    EXPECT_EQ(f.fisheye_radius, 900.0);
    EXPECT_NEAR(f.f, 2.0 * 900.0 / p / 10.0, 1e-12);
    EXPECT_DOUBLE_EQ(MakeCleaningCamera(*picture({3000, 2000, 1, false, 0.0, 900.0}), 1).f, M_PI);
}

TEST(PrepareMatchPoints, LongitudeLatitudeLayout)
{
    // A 2000 x 1000 fisheye with crop radius 400 about (1010, 495): h = 500.
    const auto pic = picture({2000, 1000, 1, false, 0.0, 400.0, 10.0, -5.0});
    struct Case
    {
        float roll;
        double x, y, ex, ey;
    };
    // The inputs lie 200 pixels from the centre, half the crop radius, and move to 125 pixels from
    // it, a quarter of h. The vertical direction flips: a point below the centre ends above it. A
    // roll of pi/2 carries the point on the right to that same place.
    const double cx = 1010.0, cy = 495.0, h4 = 125.0;
    const Case cases[] = {
        {0.0f, cx, cy, cx, cy},
        {0.0f, cx + 200.0, cy, cx + h4, cy},
        {0.0f, cx, cy + 200.0, cx, cy - h4},
        {static_cast<float>(M_PI / 2), cx + 200.0, cy, cx, cy - h4},
    };
    for (const Case &c : cases) {
        // Point matrices keep y in row 0 and x in row 1, with one column per match.
        DenseMatrix p1(2, 1), p2(2, 1);
        *p1.At(0, 0) = c.y;
        *p1.At(1, 0) = c.x;
        p2 = p1;
        PrepareMatchPoints(p1, p2, *pic, *pic, c.roll);
        EXPECT_NEAR(p1.Get(1, 0), c.ex, 1e-3) << c.roll << " " << c.x << "," << c.y;
        EXPECT_NEAR(p1.Get(0, 0), c.ey, 1e-3) << c.roll << " " << c.x << "," << c.y;
        // Both sides start from the same point and picture, so equality in the rolled case shows
        // that the roll is applied to the second picture's points too.
        EXPECT_EQ(p2.Get(1, 0), p1.Get(1, 0));
    }
}

TEST(CameraResidualFilter, KeepsResidualEqualToThreshold)
{
    Camera a;
    a.cx = 800, a.cy = 600, a.f = 1000, a.radius = 1000;
    a.Update(0);
    DenseMatrix p1(2, 3), p2(2, 3), s(3, 1);
    // The offset of 3.0 sits exactly on the first threshold and must be kept, 3.5 must go. With
    // threshold 2.0 only the match without offset remains.
    const double offsets[] = {0.0, 3.0, 3.5};
    for (int i = 0; i < 3; ++i) {
        *p1.At(0, i) = 600.0;
        *p1.At(1, i) = 800.0;
        *p2.At(0, i) = 600.0;
        *p2.At(1, i) = 800.0 + offsets[i];
    }
    const MatchPoints m(p1, p2, s);
    EXPECT_EQ(CameraResidualFilter(m, a, a, 3.0), (std::vector<int>{0, 1}));
    EXPECT_EQ(CameraResidualFilter(m, a, a, 2.0), (std::vector<int>{0}));
}

TEST(CleanMatches, TrialRollChoice)
{
    // Runs of consecutive positions from separate ranges, so the first and last entries tell which
    // trial list was chosen.
    const auto positions = [](int count, int from) {
        std::vector<int> v(count);
        std::iota(v.begin(), v.end(), from);
        return v;
    };
    // 40, 55 and 55 positions: the second wins, in decreasing order.
    std::vector<int> chosen = LongestTrialList({positions(40, 0), positions(55, 100), positions(55, 200)}, 0);
    ASSERT_EQ(chosen.size(), 55u);
    EXPECT_EQ(chosen.front(), 154);
    EXPECT_EQ(chosen.back(), 100);
    // With a minimum of 50 a list of 45 counts as empty; all short: empty.
    chosen = LongestTrialList({positions(45, 0), positions(30, 100), positions(20, 200)}, 50);
    EXPECT_TRUE(chosen.empty());
    chosen = LongestTrialList({positions(45, 0), positions(50, 100), positions(60, 200)}, 50);
    EXPECT_EQ(chosen.size(), 60u);
    // A negative minimum is no minimum.
    EXPECT_EQ(LongestTrialList({positions(3, 0), positions(2, 10), positions(1, 20)}, -1).size(), 3u);
}

TEST(CleanMatches, TakesThePairRecord)
{
    // A pair record goes straight into the filters and the subsampler.
    CMatch2D record(3);
    for (int i = 0; i < 3; ++i) {
        *record.points1.At(0, i) = 100.0 * i;
        *record.points1.At(1, i) = 50.0 * i;
        // After the last pass both sides are equal, so the identity fits every match. Neighbouring
        // points are about 112 pixels apart, too far to count as duplicates, and three are fewer
        // than the target of 10; the subsampler therefore leaves the list in its given order.
        record.points2 = record.points1;
    }
    std::vector<int> list{2, 1, 0};
    GridSubsampleMatches(record, list, 10);
    EXPECT_EQ(list, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(SimilarityFilter(record, 3, 1), (std::vector<int>{0, 1, 2}));
    const auto pic = picture({2000, 1000, 1, false, 0.0, 400.0});
    // PrepareMatchPoints overwrites the points it is given, so it works on a copy and the record
    // stays available for comparison.
    CMatch2D copy = record;
    PrepareMatchPoints(copy, *pic, *pic, 0.0f);
    EXPECT_NE(copy.points1.Get(1, 2), record.points1.Get(1, 2));
}

// GoogleTest builds a new fixture for each test, so a test may replace the pictures or the pair
// without affecting the others.
class CleanMatchesTest : public ::testing::Test
{
protected:
    FindAlgorithms algorithms;
    DenseMatrix model{3, 3};
    std::unique_ptr<ImageDef> pic1 = picture({1600, 1200, 0, true, 50.0});
    std::unique_ptr<ImageDef> pic2 = picture({1600, 1200, 0, true, 50.0});
    SyntheticPair pair = MakePair(200, 0.4, similarityMap, InRectangle(1600, 1200), InRectangle(1600, 1200), 0.5);

    // Uses n both as the length of the default list and as the match count. The lens type is 0,
    // the force flag is off and the residual tolerance is 2 pixels.
    std::vector<int> clean(int mode, int n, const Camera *c1 = nullptr, const Camera *c2 = nullptr, int minCount = 0)
    {
        return algorithms.CleanMatches(mode, iota(n), minCount, pair.View(), n, model, 1, 0, *pic1, *pic2, false, c1,
                                       c2, 2.0f);
    }
};

TEST_F(CleanMatchesTest, DefaultListForNoMatchesOrUnknownModes)
{
    // Neither sorted upwards nor a full range, so getting it back shows that the caller's list was
    // returned and not a computed one.
    const std::vector<int> marker{7, 3, 1};
    for (const int mode : {-1, 0, 1, 3, 7})
        EXPECT_EQ(algorithms.CleanMatches(mode, marker, 0, pair.View(), 0, model, 1, 0, *pic1, *pic2, false, nullptr,
                                          nullptr, 2.0f),
                  marker);
    for (const int mode : {7, 6, -2})
        EXPECT_EQ(clean(mode, 200), iota(200)) << mode;
}

TEST_F(CleanMatchesTest, AutomaticModeCleansOrdinaryPair)
{
    const std::vector<int> kept = clean(-1, 200);
    // Two 50 mm pictures with ordinary lenses lie above the wide-angle limit, so the automatic
    // choice must equal mode 0. Homography can keep the same inliers because a similarity is a
    // special case of it.
    EXPECT_EQ(kept, clean(0, 200));
    const KeptShares shares = Shares(pair, kept);
    EXPECT_GE(shares.inliers, 0.95);
    EXPECT_LE(shares.outliers, 0.02);
    const std::vector<int> homography = clean(1, 200);
    EXPECT_GE(Shares(pair, homography).inliers, 0.95);
    EXPECT_LE(Shares(pair, homography).outliers, 0.02);
}

TEST_F(CleanMatchesTest, KnownCamerasTakeTheResidualPath)
{
    // Identical cameras: a match is kept when its two points are within 2
    // pixels of each other, whatever the mode (the rotation mode aside).
    Camera c;
    c.cx = 800, c.cy = 600, c.f = 1000, c.radius = 1000;
    c.Update(0);
    const MatchPoints view = pair.View();
    std::vector<int> near;
    for (int i = 0; i < 200; ++i)
        if (std::hypot(view.X1(i) - view.X2(i), view.Y1(i) - view.Y2(i)) <= 2.0)
            near.push_back(i);
    // Mode 7 is included on purpose: without cameras it hands back the default list, but with both
    // cameras known the residual decides.
    for (const int mode : {-1, 0, 1, 3, 7})
        EXPECT_EQ(clean(mode, 200, &c, &c), near) << mode;
    // Equal points have residual 0, so all 200 are kept although the default list is empty: the
    // result is built from the matches, not picked out of that list.
    const MatchPoints same(pair.points1, pair.points1, pair.scores);
    EXPECT_EQ(algorithms.CleanMatches(0, {}, 0, same, 200, model, 1, 0, *pic1, *pic2, false, &c, &c, 2.0f), iota(200));
}

TEST_F(CleanMatchesTest, OneCameraRunsTheModeAsWithout)
{
    Camera c;
    c.cx = 800, c.cy = 600, c.f = 1000, c.radius = 1000;
    const std::vector<int> without = clean(0, 200);
    // The residual path needs both cameras; with one alone, on either side, the mode runs on the
    // pictures as usual.
    EXPECT_EQ(clean(0, 200, &c, nullptr), without);
    EXPECT_EQ(clean(0, 200, nullptr, &c), without);
    EXPECT_EQ(clean(1, 200, &c, nullptr), clean(1, 200));
}

TEST_F(CleanMatchesTest, CountBeyondTheRecordReadsOnlyTheRecord)
{
    // A count that does not fit the record is limited to it; positions the
    // record does not hold leave the subsampler's list.
    for (const int mode : {0, 1, 3})
        EXPECT_EQ(clean(mode, 5000), clean(mode, 200)) << mode;
    // The record holds positions 0 to 199, so 250 and -1 drop out, and 3 and 7 keep their order.
    std::vector<int> list{3, 250, -1, 7};
    GridSubsampleMatches(pair.View(), list, 10);
    EXPECT_EQ(list, (std::vector<int>{3, 7}));
}

TEST_F(CleanMatchesTest, FisheyeTrialRollsAndSphericalMode)
{
    // Two 2000 x 2000 fisheye pictures with crop circles of radius 1000 at
    // the centre and the same 35 mm focal: "Automatic" takes the spherical
    // mode, which needs no trial rolls.
    pic1 = picture({2000, 2000, 1, true, 8.0, 1000.0});
    pic2 = picture({2000, 2000, 1, true, 8.0, 1000.0});
    const Camera rig = RigFisheye(170.0);
    const Matrix3 Q = AxisRotation(0.3, 1.0, 0.0, 40.0 / 180.0 * M_PI);
    // The sampling radius of 980 matches the limit in FisheyeMap, which refuses targets at 0.98 of
    // the circle radius of 1000 or beyond.
    pair = MakePair(400, 0.5, FisheyeMap(rig, Q), InCircle(1000, 1000, 980), InCircle(1000, 1000, 980), 0.5);
    const std::vector<int> kept = algorithms.CleanMatches(-1, iota(400), 20, pair.View(), 400, model, 1, 1, *pic1,
                                                          *pic2, false, nullptr, nullptr, 2.0f);
    EXPECT_GE(Shares(pair, kept).inliers, 0.95);
    EXPECT_LE(Shares(pair, kept).outliers, 0.02);
    // The model is a rotation with the row axis first, while Q acts on rays with the column axis
    // first, so Q has its first two axes swapped before the angle between them is measured.
    EXPECT_LT(RotationAngleBetween(Matrix3(model), InCameraFrame(Q)), 2.0); // rotation at a candidate field of view

    // Mode 0 with lens type 1 works on rolled copies: the result is in
    // decreasing order, and a minimum above every trial empties it.
    const std::vector<int> rolled = algorithms.CleanMatches(0, iota(400), 0, pair.View(), 400, model, 1, 1, *pic1,
                                                            *pic2, false, nullptr, nullptr, 2.0f);
    EXPECT_FALSE(rolled.empty());
    // Read from the back, the list must not decrease, which is the decreasing order that
    // LongestTrialList gives.
    EXPECT_TRUE(std::is_sorted(rolled.rbegin(), rolled.rend()));
    EXPECT_TRUE(
        algorithms
            .CleanMatches(0, iota(400), 401, pair.View(), 400, model, 1, 1, *pic1, *pic2, false, nullptr, nullptr, 2.0f)
            .empty());
}
