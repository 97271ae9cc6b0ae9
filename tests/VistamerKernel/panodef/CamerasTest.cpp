// Cameras from the pictures, EXIF changes, start positions, the guessed
// orientation of unlinked pictures and the relative EXIF exposures.
#include "EditTestSupport.h"

#include "ZImage/bitmap/ZImageImportSettings.h"

using namespace VoxTest;

namespace {

// A radius of 0 stands for no lens circle given; the cameras then take half the picture's
// diagonal, 3605.55 pixels. The offsets move the centre away from (3000, 2000).
QSharedPointer<ImageDef> picture(int lens, double focal35, double radius = 0.0, double offX = 0.0, double offY = 0.0)
{
    ImageDefValues v;
    v.width = 6000;
    v.height = 4000;
    v.lensModel = lens;
    v.focal35mm = focal35;
    v.fisheyeRadius = radius;
    auto p = makeImageDef(v);
    p->fisheyeCoffX = offX;
    p->fisheyeCoffY = offY;
    return p;
}

// The image module's import settings with a chosen default focal length for
// one scope.
class DefaultFocal
{
public:
    // The settings in force are read in the initialiser, before the body replaces them. The
    // destructor puts them back even when a failed ASSERT leaves the test early, so the default
    // focal length does not leak into later tests.
    explicit DefaultFocal(float mm) : m_saved(ZImageSettings())
    {
        m_settings.exifDefaultFocal35mm = mm;
        ZImageSetSettings(&m_settings);
    }
    ~DefaultFocal() { ZImageSetSettings(m_saved); }

private:
    ImageImportSettings m_settings;
    ImageImportSettings *m_saved;
};

// 7211.10 pixels over the 43.27 mm diagonal of a 36 x 24 frame is 166.67 pixels per mm, so a 24 mm
// lens gives f = 4000.
constexpr double kPpm = 7211.102550927978 / 43.266615305567875; // 6000 x 4000 diagonal per frame mm

} // namespace

TEST(Cameras, CameraFromPictureByLensType)
{
    const DefaultFocal focal(50.0f);
    struct Case
    {
        int lens;
        double focal, radius, offX, offY;
        double f, fisheyeRadius, cx, cy;
    };
    // For type 0, f is the focal length times kPpm, with the default of 50 mm when EXIF gives
    // none. For type 1, f is 2 x radius / kPpm / focal, so 2 x 1900 / 166.67 / 15 = 1.52, or pi
    // without a focal length. Types 2 and 3 get the fixed values 1 and 0 whatever the focal
    // length.
    const Case cases[] = {
        {0, 24, 0, 0, 0, 4000.0, 3605.551275463989, 3000, 2000},
        {0, 0, 0, 0, 0, 50 * kPpm, 3605.551275463989, 3000, 2000},
        {1, 15, 1900, 10, -5, 1.52, 1900, 3010, 1995},
        {1, 0, 1900, 10, -5, M_PI, 1900, 3010, 1995},
        {1, 15, 0, 0, 0, 2 * 3605.551275463989 / kPpm / 15, 3605.551275463989, 3000, 2000},
        {2, 24, 0, 0, 0, 1.0, 3605.551275463989, 3000, 2000},
        {3, 24, 0, 0, 0, 0.0, 3605.551275463989, 3000, 2000},
    };
    for (const Case &c : cases) {
        auto p = picture(c.lens, c.focal, c.radius, c.offX, c.offY);
        p->exif.k1 = 0.01;
        Camera cam;
        // The group and the rotation are set beforehand to show what initialising keeps and what
        // it resets: the group must survive, the rotation must return to the identity.
        cam.optimizationGroup = 4;
        cam.rotation = RotationFromYawPitchRoll(1, 2, 3);
        InitCameraFromImage(cam, p.data());
        SCOPED_TRACE(c.lens);
        EXPECT_NEAR(cam.focal35Scale, kPpm, 1e-9);
        EXPECT_NEAR(cam.f, c.f, 1e-9);
        EXPECT_NEAR(cam.radius, 3605.551275463989, 1e-9);
        EXPECT_NEAR(cam.fisheye_radius, c.fisheyeRadius, 1e-9);
        EXPECT_EQ(cam.cx, c.cx);
        EXPECT_EQ(cam.cy, c.cy);
        EXPECT_EQ(cam.lens, c.lens);
        EXPECT_EQ(cam.k1, c.lens == 3 ? 0.0 : 0.01);
        EXPECT_EQ(cam.optimizationGroup, 4);
        EXPECT_TRUE(IsRotation(cam.rotation, 0.0));
        // The trace of a rotation is 1 + 2 cos(angle), so exactly 3 means no turn at all.
        EXPECT_EQ(cam.rotation.Get(0, 0) + cam.rotation.Get(1, 1) + cam.rotation.Get(2, 2), 3.0);
    }
}

TEST(Cameras, InitCamerasSizesAnEmptyListAndKeepsOtherMembers)
{
    PanoDef pd(0);
    pd.images = {picture(0, 24), picture(2, 0)};
    pd.InitCameras();
    ASSERT_EQ(pd.cameras.size(), 2);
    EXPECT_NEAR(pd.cameras[0].f, 4000.0, 1e-9);
    EXPECT_EQ(pd.cameras[1].f, 1.0);

    // On a list that already has the right size, a second call recomputes f from the picture but
    // leaves the optimisation group alone.
    pd.cameras[1].optimizationGroup = 3;
    pd.cameras[1].f = 9;
    pd.InitCameras();
    EXPECT_EQ(pd.cameras[1].optimizationGroup, 3);
    EXPECT_EQ(pd.cameras[1].f, 1.0);
}

TEST(Cameras, ExifChangeFollowsTheLensTypeAndTheFocalLength)
{
    const DefaultFocal focal(35.0f);
    PanoDef pd(0);
    pd.images = {picture(1, 15, 1900, 10, -5), picture(0, 24), picture(1, 15, 1900)};
    pd.InitCameras();

    // Fisheye to standard: the default focal length whatever the EXIF says.
    pd.images[0]->lensModel = 0;
    pd.cameras[0].k1 = 0.2;
    // An optimised standard camera within 1e-4 of its EXIF value is left alone.
    pd.cameras[1].k1 = 0.05;
    pd.cameras[1].f += 0.00005;
    // A moved lens circle is read again even without a focal change.
    pd.images[2]->fisheyeRadius = 1800;
    pd.images[2]->fisheyeCoffX = 7;
    // This is 1.52, from the old radius of 1900. The first validation takes over the new circle
    // and centre but must keep this f.
    const double f2 = pd.cameras[2].f;

    pd.ValidateExifChange(false);
    EXPECT_NEAR(pd.cameras[0].f, 35 * kPpm, 1e-9);
    EXPECT_EQ(pd.cameras[0].k1, 0.0);
    EXPECT_EQ(pd.cameras[0].cx, 3000.0);
    EXPECT_EQ(pd.cameras[2].fisheye_radius, 1800.0);
    EXPECT_EQ(pd.cameras[2].cx, 3007.0);
    EXPECT_EQ(pd.cameras[2].f, f2);

    const double f1 = pd.cameras[1].f;
    // With true, f of the fisheye is recomputed from the new radius: 2 x 1800 / 166.67 / 15 =
    // 1.44. The standard camera is only 0.00005 away from its EXIF value of 4000, so its f and k1
    // stay.
    pd.ValidateExifChange(true);
    EXPECT_EQ(pd.cameras[1].f, f1);
    EXPECT_EQ(pd.cameras[1].k1, 0.05);
    EXPECT_NEAR(pd.cameras[2].f, 2 * 1800 / kPpm / 15, 1e-9);

    // A real change of focal length, 24 to 35 mm, replaces f. The lens type is the same, so the
    // optimised k1 is kept, unlike in a change of type.
    pd.images[1]->exif.focal35mm = 35;
    pd.ValidateExifChange(true);
    EXPECT_NEAR(pd.cameras[1].f, 35 * kPpm, 1e-9);
    EXPECT_EQ(pd.cameras[1].k1, 0.05);
}

TEST(Cameras, ResetPositionsImposesFocalsDistortionAndAngles)
{
    PanoDef pd(0);
    pd.images = {picture(0, 24), picture(1, 15, 1900), picture(0, 24)};
    // A single focal length serves all pictures. It is in mm for a standard lens and scaled by
    // kPpm, but a fisheye takes the number as its f directly, hence 35.0. Two angles are too few
    // for three pictures, so the rotations become the identity.
    pd.ResetPositions(true, {35.0f}, true, 0.1, 0.2, 0.3, true, {1, 2});
    EXPECT_NEAR(pd.cameras[0].f, 35 * kPpm, 1e-9);
    EXPECT_EQ(pd.cameras[1].f, 35.0);
    EXPECT_NEAR(pd.cameras[2].f, 35 * kPpm, 1e-9);
    EXPECT_EQ(pd.cameras[2].k3, 0.3);
    for (const Camera &c : pd.cameras)
        EXPECT_EQ(c.rotation.Get(0, 0) + c.rotation.Get(1, 1) + c.rotation.Get(2, 2), 3.0);

    // Two focal lengths for three pictures: the third falls back to its EXIF value of 24 mm. The
    // nine angles are read as yaw, pitch and roll for each picture in turn.
    pd.ResetPositions(true, {20.0f, 2.0f}, false, 0, 0, 0, true, {0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0, 0.5f});
    EXPECT_NEAR(pd.cameras[0].f, 20 * kPpm, 1e-9);
    EXPECT_EQ(pd.cameras[1].f, 2.0);
    EXPECT_NEAR(pd.cameras[2].f, 4000.0, 1e-9);
    EXPECT_EQ(pd.cameras[2].k1, 0.0);
    // The tolerance is zero, so the expected angles must be floats too: 0.1f widened to double
    // differs from 0.1.
    EXPECT_TRUE(SameMatrix(pd.cameras[0].rotation, RotationFromYawPitchRoll(0.1f, 0.2f, 0.3f), 0.0));
    EXPECT_TRUE(SameMatrix(pd.cameras[2].rotation, RotationFromYawPitchRoll(0, 0, 0.5f), 0.0));
}

namespace {

// n pictures with distinct orientations; the listed pairs linked.
void fillRow(PanoDef &pd, int n, std::initializer_list<std::pair<int, int>> links)
{
    for (int j = 0; j < n; ++j) {
        addPicture(pd, 400, 300, 60 * kDeg, 0.0);
        // Yaw and roll grow evenly but pitch grows with the square of j, so a guessed camera
        // differs from the one it replaces. For picture 3 guessed from 2 and 1, the pitch is 2 x
        // 0.2 - 0.05 = 0.35 instead of 0.45.
        pd.cameras[j].rotation = RotationFromYawPitchRoll(0.4 * j + 0.1, 0.05 * j * j, 0.02 * j - 0.03);
    }
    for (const auto &l : links)
        link(pd, l.first, l.second);
}

// Continues the step from b to a by the same amount beyond a, angle by angle and not by composing
// rotations: yaws of 0.9 for a and 0.5 for b give 1.3.
DenseMatrix extrapolated(const DenseMatrix &a, const DenseMatrix &b)
{
    double ya, pa, ra, yb, pb, rb;
    RotationToYawPitchRoll(a, ya, pa, ra);
    RotationToYawPitchRoll(b, yb, pb, rb);
    return RotationFromYawPitchRoll(2 * ya - yb, 2 * pa - pb, 2 * ra - rb);
}

} // namespace

TEST(Cameras, GuessUnlinkedFillsRunsFromTheirNeighbours)
{
    struct Step
    {
        int target, a, b; // camera target from 2 x ypr(a) - ypr(b), in this order
    };
    struct Case
    {
        int n;
        std::vector<std::pair<int, int>> links;
        std::vector<Step> steps;
        int traceLines;
    };
    // A run at either end is filled outwards from the linked pictures. A run between two linked
    // groups is filled from both sides inwards: with 2, 3 and 4 missing, 2 comes from the left, 4
    // from the right, then 3 from 2 and 1.
    const Case cases[] = {
        {5, {{0, 1}, {1, 2}}, {{3, 2, 1}, {4, 3, 2}}, 4},
        {6, {{2, 3}, {4, 5}}, {{1, 2, 3}, {0, 1, 2}}, 4},
        {7, {{0, 1}, {5, 6}}, {{2, 1, 0}, {4, 5, 6}, {3, 2, 1}}, 4},
        // Pictures 0 and 1 with no two cameras on either side: left as they are.
        {3, {{2, 2}}, {}, 1},
        // No picture linked: one trace line, nothing changes.
        {4, {}, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        PanoDef pd(0);
        // The links are added separately because a vector does not convert to the initializer_list
        // that fillRow takes.
        fillRow(pd, c.n, {});
        for (const auto &l : c.links)
            link(pd, l.first, l.second);
        QVector<DenseMatrix> expected;
        for (const Camera &cam : pd.cameras)
            expected.append(cam.rotation);
        // The steps change expected in place, so a later step builds on cameras already guessed:
        // picture 4 uses the new picture 3. Reordering the steps would change the result.
        for (const Step &s : c.steps)
            expected[s.target] = extrapolated(expected[s.a], expected[s.b]);

        // The trace goes to standard output, so it is captured around the call; the capture must
        // be ended before another one can start.
        testing::internal::CaptureStdout();
        pd.GuessUnlinkedPictureCamera();
        const std::string trace = testing::internal::GetCapturedStdout();
        int lines = 0;
        for (size_t at = trace.find("linked = "); at != std::string::npos; at = trace.find("linked = ", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.traceLines) << trace;
        for (int j = 0; j < c.n; ++j)
            EXPECT_TRUE(SameMatrix(pd.cameras[j].rotation, expected[j], 1e-12)) << j;
    }
}

// The expected values are the shutter times divided by sqrt(1/250 x 1/15) = 0.01633, the geometric
// mean of the shortest and the longest: 1/250 gives 0.24495 and 1/60 gives 1.02062. The ISO is the
// same for all three pictures and cancels out, even when it is 0.
TEST(Cameras, RelativeExifExposures)
{
    struct Case
    {
        int iso;
        double aperture0;
        bool valid;
        float e0, e1, e2;
    };
    const Case cases[] = {
        {100, 8, true, 0.24495f, 1.02062f, 4.08248f},
        {0, 8, true, 0.24495f, 1.02062f, 4.08248f},
        {400, 8, true, 0.24495f, 1.02062f, 4.08248f},
        {100, 0, false, 1.0f, 1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        for (int mode : {0, 2}) {
            SCOPED_TRACE(c.iso * 10 + mode);
            PanoDef pd(0);
            const double speeds[3] = {1.0 / 250, 1.0 / 60, 1.0 / 15};
            for (int j = 0; j < 3; ++j) {
                ImageDefValues v;
                v.speed = speeds[j];
                // One picture without an aperture is enough to make the whole set invalid, and all
                // three exposures then become 1.
                v.aperture = j == 0 ? c.aperture0 : 8.0;
                pd.images.append(makeImageDef(v));
                pd.images[j]->exif.iso = c.iso;
                pd.colorTrfs.append(ColorTrf());
            }
            pd.colorEqMode = mode;
            pd.UpdateExifExposures();
            EXPECT_EQ(pd.exifExposuresValid, c.valid);
            ASSERT_EQ(pd.exifExposures.size(), 3);
            EXPECT_NEAR(pd.exifExposures[0], c.e0, 1e-5);
            EXPECT_NEAR(pd.exifExposures[1], c.e1, 1e-5);
            EXPECT_NEAR(pd.exifExposures[2], c.e2, 1e-5);
            // The exposures are computed in both modes but reach the colour records only in mode
            // 2; in mode 0 the records stay at 1.
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(pd.colorTrfs[j].exifExposure, mode == 2 ? pd.exifExposures[j] : 1.0f);
        }
    }
}

TEST(Cameras, ExposuresCreateMissingColourRecords)
{
    PanoDef pd(0);
    pd.images = {picture(0, 24), picture(0, 24)};
    pd.color_initialAnchors = 7;
    // With this flag set, updating the exposures also moves colorEqMode from 0 to 1. The missing
    // colour records are created on the way, with the type taken from color_initialAnchors.
    pd.autoFlags = PanoDatas::AutoColor;
    pd.colorEqMode = 0;
    pd.UpdateExifExposures();
    ASSERT_EQ(pd.colorTrfs.size(), 2);
    EXPECT_EQ(pd.colorTrfs[1].GetType(), 7);
    EXPECT_EQ(pd.colorEqMode, 1);

    pd.color_initialAnchors = 11;
    pd.ResetColorTransforms(0);
    EXPECT_EQ(pd.colorTrfs[0].GetType(), 11);

    // Filled beforehand, so that finding them empty proves they were cleared.
    QString a = QStringLiteral("x"), b = QStringLiteral("y");
    pd.ClearQualityReport(a, b);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(b.isEmpty());
}

TEST(Cameras, ExifChangeOfLensTypeResetsTheLens)
{
    struct Case
    {
        int from, to;
        double radius;
        double f, fisheyeRadius, cx;
    };
    // A change to type 1 sets f to pi without using the EXIF focal length, and a radius of 0
    // becomes half the diagonal. A change to type 2 or 3 keeps the f of the old lens, 4000 or
    // 1.52, and sets the circle radius to 0.
    const Case cases[] = {
        {0, 1, 0, M_PI, 3605.551275463989, 3000},
        {0, 1, 1700, M_PI, 1700, 3000},
        {0, 2, 0, 4000.0, 0, 3000}, // other types keep f
        {1, 3, 0, 1.52, 0, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from * 10 + c.to);
        PanoDef pd(0);
        pd.images = {picture(c.from, c.from == 0 ? 24 : 15, 1900)};
        pd.InitCameras();
        // A coefficient fitted for the old lens means nothing for the new one, so each change of
        // type must bring it back to 0.
        pd.cameras[0].k1 = 0.3;
        pd.images[0]->lensModel = c.to;
        pd.images[0]->fisheyeRadius = c.radius;
        pd.ValidateExifChange(false);
        const Camera &cam = pd.cameras[0];
        EXPECT_EQ(cam.lens, c.to);
        EXPECT_NEAR(cam.f, c.f, 1e-9);
        EXPECT_NEAR(cam.fisheye_radius, c.fisheyeRadius, 1e-9);
        EXPECT_EQ(cam.cx, c.cx);
        EXPECT_EQ(cam.k1, 0.0);
    }
}

TEST(Cameras, DistortionRangeOfTheFirstCoefficient)
{
    PanoDef empty(0);
    EXPECT_TRUE(empty.IsDistortionInRange());
    struct Case
    {
        double k1;
        bool inRange;
    };
    // Both ends, -0.1 and 0.2, belong to the range. The last value is 0.2f widened to double,
    // slightly above 0.2, and must still pass while 0.2000001 must not. NaN counts as in range.
    const Case cases[] = {{0.2, true}, {-0.1, true}, {0.2000001, false},         {-0.1000001, false},
                          {0.0, true}, {NAN, true},  {0.20000000298023224, true}};
    for (const Case &c : cases) {
        PanoDef pd(0);
        pd.images = {picture(0, 24), picture(0, 24), picture(0, 24)};
        pd.InitCameras();
        // Only the middle camera is changed, so a check that looked at the first or the last one
        // alone would fail here.
        pd.cameras[1].k1 = c.k1;
        EXPECT_EQ(pd.IsDistortionInRange(), c.inRange) << c.k1;
    }
}
