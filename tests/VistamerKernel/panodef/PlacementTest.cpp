// Picture placement and whole-panorama rotation: one picture's values,
// mouse moves, rolls and zooms of a selection, rotations, centring,
// real-time drag and roll, and the crop from a centre.
#include "EditTestSupport.h"

#include "ZMath/projections/ZProjection.h"

using namespace VoxTest;

namespace {

// Three rectilinear pictures on a 1001 x 501 equirectangular output, the
// reference looking up and rolled so that every angle of the edits matters.
void fillThree(PanoDef &pd)
{
    // An odd size puts the middle on a whole pixel, (500, 250). There are 1000 steps across the
    // full turn and 500 across the half turn, and the pixel arithmetic in the tests builds on
    // that.
    setOutput(pd, 1001, 501);
    addPicture(pd, 4000, 3000, 60 * kDeg, 0.3, 0.2);
    addPicture(pd, 4000, 3000, 60 * kDeg, 0.9, -0.1);
    addPicture(pd, 4000, 3000, 60 * kDeg, -0.7, 0.4);
    pd.cameras[0].rotation = RotationFromYawPitchRoll(0.3, 0.2, 0.1);
    // Cleared last, so that a flag found set later was set by the edit under test and not by this
    // setup.
    pd.dirty = false;
    pd.colorConstraintsDirty = false;
}

// Where the optical axis of a camera points.
void axis(const Camera &c, double &theta, double &phi)
{
    // Yaw and pitch of the rotation are the longitude and latitude of the axis; the roll turns
    // about that axis and is dropped.
    double yaw, pitch, roll;
    RotationToYawPitchRoll(c.rotation, yaw, pitch, roll);
    theta = yaw;
    phi = pitch;
}

// The relative orientation of b with respect to a.
DenseMatrix relative(const PanoDef &pd, int a, int b)
{
    // Turning the whole panorama multiplies each camera on the right by the same matrix, which
    // cancels in this product. An unchanged value therefore means that the two pictures moved
    // together.
    return pd.cameras[b].rotation * pd.cameras[a].rotation.Transposed();
}

} // namespace

TEST(Placement, SetterRefusesIndicesOutsideThePictures)
{
    PanoDef pd(0);
    fillThree(pd);
    const DenseMatrix before = pd.cameras[0].rotation;
    const double H[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    // The two indices just outside the valid range 0 to 2.
    for (int index : {-1, 3}) {
        pd.SetImageLocation(index, 1, 1, 1, 1);
        pd.SetImageLocationFull(index, 1, 1, 1, 1, 0.1, 0.1, 0.1, 5, 5, true, H);
        // The getter leaves its outputs untouched for a bad index, so ten sevens still add up to
        // 70. A caller must set them beforehand or check the index.
        double y = 7, p = 7, r = 7, focal = 7, fov = 7, k1 = 7, k2 = 7, k3 = 7, ox = 7, oy = 7;
        pd.GetImageLocation(index, y, p, r, focal, fov, k1, k2, k3, ox, oy);
        EXPECT_EQ(y + p + r + focal + fov + k1 + k2 + k3 + ox + oy, 70.0);
    }
    EXPECT_FALSE(pd.dirty);
    EXPECT_FALSE(pd.colorConstraintsDirty);
    EXPECT_TRUE(SameMatrix(pd.cameras[0].rotation, before, 0.0));
}

TEST(Placement, FieldOfViewAndFocalLengthPerLensType)
{
    PanoDef pd(0);
    fillThree(pd);
    Camera &standard = pd.cameras[0];
    standard.cx = 2000;
    standard.focal35Scale = 166.66666666666666;
    // For a standard lens f = cx / tan(fov / 2): 2000 / tan(45 degrees) = 2000. The focal length
    // read back is f / focal35Scale = 2000 / 166.67 = 12.
    pd.SetImageLocation(0, 0.1, 0.2, 0.3, M_PI / 2);
    EXPECT_NEAR(standard.f, 2000.0, 1e-9);
    EXPECT_TRUE(pd.dirty);
    EXPECT_TRUE(pd.colorConstraintsDirty);

    double y, p, r, focal, fov, k1, k2, k3, ox, oy;
    pd.GetImageLocation(0, y, p, r, focal, fov, k1, k2, k3, ox, oy);
    EXPECT_NEAR(fov, M_PI / 2, 1e-12);
    EXPECT_NEAR(focal, 12.0, 1e-9);
    EXPECT_NEAR(y, 0.1, 1e-12);
    EXPECT_NEAR(p, 0.2, 1e-12);
    EXPECT_NEAR(r, 0.3, 1e-12);

    Camera &fisheye = pd.cameras[1];
    fisheye.lens = LensModel_fisheye;
    fisheye.fisheye_radius = 1900;
    fisheye.focal35Scale = 166.66666666666666;
    pd.SetImageLocation(1, 0, 0, 0, 1.52);
    // For a fisheye lens f stores the field of view itself, in radians, and not a length in
    // pixels; code that uses f has to look at the lens type first.
    EXPECT_EQ(fisheye.f, 1.52);
    pd.GetImageLocation(1, y, p, r, focal, fov, k1, k2, k3, ox, oy);
    EXPECT_EQ(fov, 1.52);
    // The focal length comes from the circle instead: 1900 / (1.52 / 2) = 2500 pixels per radian,
    // and 2500 / 166.67 = 15.
    EXPECT_NEAR(focal, 15.0, 1e-9);
}

TEST(Placement, FullVariantsCarryLensShiftAndHomographyInStorageOrder)
{
    PanoDef pd(0);
    fillThree(pd);
    double y, p, r, focal, fov, k1, k2, k3, ox, oy, H[9];
    // Starts as true, so that the false below must come from the getter.
    bool doH = true;
    pd.GetImageLocationFull(2, y, p, r, focal, fov, k1, k2, k3, ox, oy, doH, H);
    EXPECT_FALSE(doH);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(H[k], identity[k]) << k;

    const double given[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    pd.SetImageLocationFull(2, 0.1, 0, 0, 1.0, 0.01, 0.02, 0.03, 4.5, -3.5, true, given);
    // Nine distinct values expose a transposition. The round trip below could not do so alone,
    // since a setter and getter that both swapped rows and columns would still agree.
    EXPECT_EQ(pd.cameras[2].homography.Get(1, 0), 2.0); // column by column
    EXPECT_EQ(pd.cameras[2].homography.Get(0, 1), 4.0);
    pd.GetImageLocationFull(2, y, p, r, focal, fov, k1, k2, k3, ox, oy, doH, H);
    EXPECT_TRUE(doH);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(H[k], given[k]) << k;
    EXPECT_EQ(k1, 0.01);
    EXPECT_EQ(k2, 0.02);
    EXPECT_EQ(k3, 0.03);
    EXPECT_EQ(ox, 4.5);
    EXPECT_EQ(oy, -3.5);
}

TEST(Placement, MouseTranslationMovesTheReferenceAndCarriesTheSelection)
{
    PanoDef pd(0);
    fillThree(pd);
    // The first index of a selection is the reference: it goes to the pixel, and the others follow
    // with their orientation relative to it unchanged. Index 7 names no picture and is skipped.
    const DenseMatrix rel01 = relative(pd, 0, 1);
    const DenseMatrix untouched = pd.cameras[2].rotation;

    // Output pixel (750, 100): longitude pi / 2, latitude 0.3 pi.
    pd.SetMouseTranslation({0, 7, 1}, 750, 100);
    double theta, phi;
    axis(pd.cameras[0], theta, phi);
    // (750 - 500) / 1000 of a full turn is pi / 2, and (250 - 100) / 500 of a half turn is 0.3 pi;
    // rows count downwards while latitude counts upwards.
    EXPECT_NEAR(theta, M_PI / 2, 1e-12);
    EXPECT_NEAR(phi, 0.3 * M_PI, 1e-12);
    double y, p, r;
    RotationToYawPitchRoll(pd.cameras[0].rotation, y, p, r);
    // The move sets yaw and pitch only; the reference keeps its roll of 0.1.
    EXPECT_NEAR(r, 0.1, 1e-12);
    EXPECT_TRUE(SameMatrix(relative(pd, 0, 1), rel01, 1e-12));
    EXPECT_TRUE(SameMatrix(pd.cameras[2].rotation, untouched, 0.0));
    EXPECT_TRUE(pd.dirty);
    EXPECT_TRUE(pd.colorConstraintsDirty);
}

TEST(Placement, MouseEditsThatChangeNothing)
{
    PanoDef pd(0);
    fillThree(pd);
    // Pixel (0, 0) of a Hammer plane lies outside the projection.
    pd.SetProjection(PROJECTION_HAMMER);
    pd.dirty = false;
    double t, f;
    pd.ProjectionMap(0, 0, t, f);
    // A pixel outside the projection is reported through an angle of 10 or more, which no real
    // direction has. The check makes sure that the first edit below really meets this case.
    ASSERT_GE(t, 10.0);
    QVector<DenseMatrix> before;
    for (const Camera &c : pd.cameras)
        before.append(c.rotation);

    pd.SetMouseTranslation({0, 1}, 0, 0);
    pd.SetMouseTranslation({}, 500, 250);
    // A bad index in first place cancels the whole edit, because there is no reference to turn
    // about. Further back in the list it would only be skipped.
    pd.SetMouseTranslation({3, 0, 1}, 500, 250);
    pd.SetMouseRotation({-1, 0}, 0.5);
    // Three pictures with two values: lists of unequal length are refused as a whole rather than
    // applied to the first two.
    pd.SetMouseZoom({0, 1, 2}, {1.0, 1.0});
    EXPECT_FALSE(pd.dirty);
    EXPECT_FALSE(pd.colorConstraintsDirty);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameMatrix(pd.cameras[i].rotation, before[i], 0.0)) << i;
}

TEST(Placement, MouseRollAndZoomTurnAboutTheReference)
{
    PanoDef pd(0);
    fillThree(pd);
    QVector<DenseMatrix> before;
    for (const Camera &c : pd.cameras)
        before.append(c.rotation);

    // A roll of 0 and a zoom rebuild the reference from its own angles: no
    // picture turns.
    pd.SetMouseRotation({0, 1, 2}, 0.0);
    EXPECT_TRUE(pd.dirty);
    EXPECT_TRUE(pd.colorConstraintsDirty);
    const double f2 = pd.cameras[2].f;
    // The values are new fields of view in radians, not factors. With a half width of 2000, 1.0
    // gives f = 2000 / tan(0.5), about 3661, and 0.5 gives about 7833; 0 leaves that picture's
    // focal length as it is.
    pd.SetMouseZoom({0, 1, 2}, {1.0, 0.5, 0.0});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameMatrix(pd.cameras[i].rotation, before[i], 1e-12)) << i;
    EXPECT_NEAR(pd.cameras[0].f, 2000.0 / std::tan(0.5), 1e-9);
    EXPECT_NEAR(pd.cameras[1].f, 2000.0 / std::tan(0.25), 1e-9);
    EXPECT_EQ(pd.cameras[2].f, f2);

    const DenseMatrix rel01 = relative(pd, 0, 1);
    pd.SetMouseRotation({0, 1}, 0.25);
    double y, p, r;
    RotationToYawPitchRoll(pd.cameras[0].rotation, y, p, r);
    EXPECT_NEAR(y, 0.3, 1e-12);
    EXPECT_NEAR(p, 0.2, 1e-12);
    // The angle is added to the reference's roll, 0.1 + 0.25 = 0.35, while its yaw and pitch stay.
    EXPECT_NEAR(r, 0.35, 1e-12);
    EXPECT_TRUE(SameMatrix(relative(pd, 0, 1), rel01, 1e-12));
}

TEST(Placement, CamerasRotateTurnsListedCamerasOncePerMention)
{
    PanoDef pd(0);
    fillThree(pd);
    const DenseMatrix M = RotationFromYawPitchRoll(0.1, 0.2, 0.3);
    const DenseMatrix c0 = pd.cameras[0].rotation, c1 = pd.cameras[1].rotation, c2 = pd.cameras[2].rotation;
    // Picture 1 is listed twice and so turns twice; 9 and -1 are skipped.
    pd.CamerasRotate(M, {1, 1, 2, 9, -1});
    EXPECT_TRUE(SameMatrix(pd.cameras[0].rotation, c0, 0.0));
    EXPECT_TRUE(SameMatrix(pd.cameras[1].rotation, c1 * M * M, 1e-12));
    EXPECT_TRUE(SameMatrix(pd.cameras[2].rotation, c2 * M, 1e-12));
    EXPECT_TRUE(pd.dirty);
    // Unlike the mouse edits, this call leaves the colour constraints flag alone.
    EXPECT_FALSE(pd.colorConstraintsDirty);

    // ApplyRotation takes no list and also reaches camera 0, which the call above left out.
    pd.ApplyRotation(M);
    EXPECT_TRUE(SameMatrix(pd.cameras[0].rotation, c0 * M, 1e-12));
}

TEST(Placement, CentringBringsTheDirectionUnderThePixelToTheMiddle)
{
    PanoDef pd(0);
    fillThree(pd);
    // Without roll, centring this picture must end in the identity; any roll would remain in the
    // result.
    pd.cameras[0].rotation = RotationFromYawPitchRoll(0.8, 0.4, 0.0);
    double X, Y;
    pd.PanoThetaPhitoXY(0.8, 0.4, X, Y);
    pd.PanoramaCenter(X, Y);
    DenseMatrix I(3, 3);
    I.SetIdentity();
    EXPECT_TRUE(SameMatrix(pd.cameras[0].rotation, I, 1e-12));
    EXPECT_TRUE(pd.dirty);

    const DenseMatrix c1 = pd.cameras[1].rotation;
    pd.PanoramaCenter(500, 250); // longitude 0, latitude 0
    EXPECT_TRUE(SameMatrix(pd.cameras[1].rotation, c1, 1e-12));

    pd.SetProjection(PROJECTION_HAMMER);
    pd.dirty = false;
    // The corner lies outside the Hammer projection, so there is no direction to centre and the
    // call changes nothing.
    pd.PanoramaCenter(0, 0);
    EXPECT_FALSE(pd.dirty);
    EXPECT_TRUE(SameMatrix(pd.cameras[1].rotation, c1, 1e-12));
}

TEST(Placement, RealTimeDragAndRoll)
{
    PanoDef pd(0);
    fillThree(pd);
    const DenseMatrix c1 = pd.cameras[1].rotation;
    pd.RTPPanoMove(600, 200, 600, 200);
    EXPECT_TRUE(SameMatrix(pd.cameras[1].rotation, c1, 1e-12));

    // A picture centred under the start pixel ends centred under the pointer.
    double t0, p0, t1, p1;
    // By the output's scale, (600, 200) is longitude 0.2 pi and latitude 0.1 pi, and (300, 320) is
    // -0.4 pi and -0.14 pi.
    pd.ProjectionMap(600, 200, t0, p0);
    pd.ProjectionMap(300, 320, t1, p1);
    pd.cameras[2].rotation = RotationFromYawPitchRoll(t0, p0, 0.0);
    pd.RTPPanoMove(600, 200, 300, 320);
    // The roll stays 0 as well: the drag takes the upright view at the start pixel to the upright
    // view at the end pixel.
    EXPECT_TRUE(SameMatrix(pd.cameras[2].rotation, RotationFromYawPitchRoll(t1, p1, 0.0), 1e-12));

    // Rolling about the pixel under a centred picture rolls that picture.
    pd.RTPPanoRotate(300, 320, 0.2);
    EXPECT_TRUE(SameMatrix(pd.cameras[2].rotation, RotationFromYawPitchRoll(t1, p1, 0.2), 1e-12));
}

TEST(Placement, CropFromCentreHalfSizesAndRotation)
{
    struct Case
    {
        double xc, yc, vx, vy;
        double xMin, xMax, yMin, yMax;
    };
    // Limits are fractions of the output: (500 - 250) / 1000 = 0.25 and (250 + 125) / 500 = 0.75.
    // In the second row the left edge would be -0.1 and is cut to 0, while the right edge is 0.3.
    const Case cases[] = {
        {500, 250, 250, 125, 0.25, 0.75, 0.25, 0.75},
        {100, 50, 200, 100, 0.0, 0.3, 0.0, 0.3},
        // Beyond both edges: the full turn and the full height.
        {500, 250, 600, 300, 0.0, 1.0, 0.0, 1.0},
    };
    for (const Case &c : cases) {
        PanoDef pd(0);
        fillThree(pd);
        const DenseMatrix c1 = pd.cameras[1].rotation;
        pd.PanoramaCropCentered(c.xc, c.yc, c.vx, c.vy, 0.0);
        EXPECT_NEAR(pd.x_nMin, c.xMin, 1e-12);
        EXPECT_NEAR(pd.x_nMax, c.xMax, 1e-12);
        EXPECT_NEAR(pd.y_nMin, c.yMin, 1e-12);
        EXPECT_NEAR(pd.y_nMax, c.yMax, 1e-12);
        EXPECT_EQ(pd.geo_fitMode, 0);
        EXPECT_TRUE(pd.dirty);
        EXPECT_TRUE(SameMatrix(pd.cameras[1].rotation, c1, 1e-15));
    }

    PanoDef pd(0);
    fillThree(pd);
    const DenseMatrix c1 = pd.cameras[1].rotation;
    pd.PanoramaCropCentered(500, 250, 250, 125, 0.3);
    // The cameras roll by the opposite of the given angle.
    EXPECT_TRUE(SameMatrix(pd.cameras[1].rotation, c1 * RotationFromYawPitchRoll(0, 0, -0.3), 1e-12));

    // An output one pixel high has no scale: the crop stays.
    PanoDef flat(0);
    fillThree(flat);
    // The vertical fraction divides by the height less one, which is 0 here. The horizontal limits
    // stay too, although the width is still usable.
    flat.panoHeight = 1;
    flat.PanoramaCropCentered(500, 0, 250, 10, 0.0);
    EXPECT_EQ(flat.y_nMin, 0.0);
    EXPECT_EQ(flat.y_nMax, 1.0);
    EXPECT_EQ(flat.x_nMin, 0.0);
}

TEST(Placement, EveryEditLeavesRotations)
{
    PanoDef pd(0);
    fillThree(pd);
    for (int round = 0; round < 50; ++round) {
        // The reference changes from round to round, and the pixel stays inside the output,
        // reaching (933, 403) in the last round, so the move is never skipped as out of range.
        pd.SetMouseTranslation({round % 3, (round + 1) % 3}, 100 + 17 * round, 60 + 7 * round);
        pd.SetMouseRotation({(round + 2) % 3, round % 3}, 0.37);
        pd.SetMouseZoom({0, 1}, {1.1, 0.0});
        pd.CamerasRotate(RotationFromYawPitchRoll(0.3, -0.2, 0.7), {0, 2});
        pd.ApplyRotation(RotationFromYawPitchRoll(-0.1, 0.25, 0.05));
        pd.PanoramaCenter(420 + round, 230);
        pd.RTPPanoMove(500, 250, 520 + round, 240);
        pd.RTPPanoRotate(480, 260, 0.11);
        pd.PanoramaCropCentered(500, 250, 500, 250, 0.02);
    }
    // Rounding errors add up over 50 rounds of chained products, so the check allows 1e-10; a step
    // that slowly lost orthogonality would show here.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(IsRotation(pd.cameras[i].rotation, 1e-10)) << i;
}
