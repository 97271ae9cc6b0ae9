// Projection, crop and output coordinates of a definition.
#include "PanoDefTestSupport.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZMath/projections/ZProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VoxTest;

namespace {

// Multiplying degrees by this gives the radians the definition works in: 70 * kDeg is about
// 1.2217.
constexpr double kDeg = M_PI / 180.0;

// One blended layer that shows every picture.
void showAll(PanoDef &pd)
{
    // Builds one entry per picture in picture order, so it must run after the pictures are added.
    // Entry k then belongs to picture k, which the tests that hide layers[0].images[1] rely on.
    BlendedLayerDef layer;
    for (int i = 0; i < pd.images.size(); ++i)
        layer.images.append(BlendedLayerImage(i, 1, 1, 1));
    pd.layers = {layer};
}

// Writes the four fields directly, so nothing is clamped, snapped or refitted and the dirty flag
// keeps its value. Degenerate crops reach the code under test unchanged.
void setCrop(PanoDef &pd, double x0, double x1, double y0, double y1)
{
    pd.x_nMin = x0;
    pd.x_nMax = x1;
    pd.y_nMin = y0;
    pd.y_nMax = y1;
}

} // namespace

TEST(ProjectionCrop, ExtentAndPixelMaps)
{
    PanoDef pd(0);
    pd.panoWidth = 1000;
    pd.panoHeight = 500;
    setCrop(pd, 0.25, 0.75, 0.0, 1.0);
    int x0, x1, y0, y1;
    // The output shows half of the plane in 999 pixel steps, so the whole plane is 999 / 0.5 =
    // 1998 steps wide. Its left edge lies at -0.25 * 1998 = -499.5 and its right edge at 0.75 *
    // 1998 = 1498.5. The integer version truncates toward zero, giving -499 and not -500.
    pd.GetProjectionExtend(x0, x1, y0, y1);
    EXPECT_EQ(x0, -499);
    EXPECT_EQ(x1, 1498);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 499);
    double fx0, fx1, fy0, fy1;
    pd.GetProjectionExtendF(fx0, fx1, fy0, fy1);
    EXPECT_DOUBLE_EQ(fx0, -499.5);
    EXPECT_DOUBLE_EQ(fx1, 1498.5);

    setCrop(pd, 0.25, 0.75, 0.125, 0.625);
    double xn, yn;
    // The last pixel, not the one after it, maps to the crop's far edge, so the scale is size - 1:
    // 0.25 + 999 / 999 * 0.5 = 0.75.
    pd.PanoXYToXYn(999, 499, xn, yn);
    EXPECT_EQ(xn, 0.75);
    EXPECT_EQ(yn, 0.625);
    pd.PanoXYToXYn(0, 0, xn, yn);
    EXPECT_EQ(xn, 0.25);
    EXPECT_EQ(yn, 0.125);
    double xp, yp;
    // The inverse map: (0.5 - 0.25) / 0.5 * 999 = 499.5 and (0.375 - 0.125) / 0.5 * 499 = 249.5.
    // Results stay fractional, they are not rounded to a pixel.
    pd.XYnToPanoXY(0.5, 0.375, xp, yp);
    EXPECT_DOUBLE_EQ(xp, 499.5);
    EXPECT_DOUBLE_EQ(yp, 249.5);

    // Equirect: the centre of the plane is longitude 0, latitude 0.
    setCrop(pd, 0.0, 1.0, 0.0, 1.0);
    double theta, phi;
    pd.ProjectionMap(499.5, 249.5, theta, phi);
    EXPECT_NEAR(theta, 0.0, 1e-12);
    EXPECT_NEAR(phi, 0.0, 1e-12);
    // A longitude of 90 degrees is three quarters across the plane, 0.75 * 999 = 749.25. Latitude
    // grows upward while y grows downward, so 45 degrees up is a quarter from the top, 0.25 * 499
    // = 124.75.
    pd.PanoThetaPhitoXY(M_PI / 2, M_PI / 4, xp, yp);
    EXPECT_NEAR(xp, 749.25, 1e-9);
    EXPECT_NEAR(yp, 124.75, 1e-9);
    double X, Y;
    // The line functions return whether the projection can place the line and hand back its
    // position: 0.25 * 999 = 249.75 for longitude -90, 0.75 * 499 = 374.25 for latitude -45.
    EXPECT_TRUE(pd.GetThetaLine(-M_PI / 2, X));
    EXPECT_NEAR(X, 249.75, 1e-9);
    EXPECT_TRUE(pd.GetPhiLine(-M_PI / 4, Y));
    EXPECT_NEAR(Y, 374.25, 1e-9);
}

TEST(ProjectionCrop, CropConversionsThroughAngles)
{
    PanoDef pd(0);
    double t0, t1, p0, p1;
    // The vertical pair changes order on the way: the lower latitude p0 comes from the larger y,
    // 0.75, and p1 from 0.25. The way back has to swap them again, or the crop would come out
    // upside down.
    pd.XYnCropToThetaPhiCrop(0.25, 0.75, 0.25, 0.75, t0, t1, p0, p1);
    EXPECT_NEAR(t0, -M_PI / 2, 1e-12);
    EXPECT_NEAR(t1, M_PI / 2, 1e-12);
    EXPECT_NEAR(p0, -M_PI / 4, 1e-12);
    EXPECT_NEAR(p1, M_PI / 4, 1e-12);
    double a, b, c, d;
    pd.ThetaPhiCropToXYnCrop(t0, t1, p0, p1, a, b, c, d);
    EXPECT_NEAR(a, 0.25, 1e-12);
    EXPECT_NEAR(b, 0.75, 1e-12);
    EXPECT_NEAR(c, 0.25, 1e-12);
    EXPECT_NEAR(d, 0.75, 1e-12);
}

TEST(ProjectionCrop, SetProjectionSnapsIgnoresAndReplaces)
{
    PanoDef pd(0);
    // Every edge lies at most 0.0005 from the plane's border, so it is snapped onto it. This
    // happens even though the type asked for is already set, and it does not mark the definition
    // dirty.
    setCrop(pd, 0.0005, 0.9995, 0.0002, 0.9999);
    pd.dirty = false;
    pd.SetProjection(0);
    EXPECT_EQ(pd.x_nMin, 0.0);
    EXPECT_EQ(pd.x_nMax, 1.0);
    EXPECT_EQ(pd.y_nMin, 0.0);
    EXPECT_EQ(pd.y_nMax, 1.0);
    EXPECT_FALSE(pd.dirty);

    // The address shows whether the projection object was replaced. Comparing the type alone would
    // miss a rebuild with the same type.
    const ZProjection *before = pd.projectionObject.get();
    for (int ignored : {-1, 70000}) {
        pd.SetProjection(ignored);
        EXPECT_EQ(pd.projectionObject.get(), before);
        // The projection field still has its initial -1: neither the call with the current type
        // nor an ignored code writes it.
        EXPECT_EQ(pd.projection, -1);
        EXPECT_FALSE(pd.dirty);
    }

    // A real change stores the code, marks the definition dirty and leaves a full crop full.
    pd.SetProjection(1);
    EXPECT_EQ(pd.GetProjection(), 1);
    EXPECT_EQ(pd.projection, 1);
    EXPECT_TRUE(pd.dirty);
    EXPECT_EQ(pd.x_nMin, 0.0);
    EXPECT_EQ(pd.y_nMax, 1.0);

    // The projection field keeps the requested code 10 while the object built for it reports type
    // 0, so the two can differ. Code that needs the projection in effect has to ask
    // GetProjection().
    pd.SetProjection(10);
    EXPECT_EQ(pd.GetProjection(), 0);
    EXPECT_EQ(pd.projection, 10);
    pd.dirty = false;
    pd.SetProjection(10); // the object's type is 0, so it is built again
    EXPECT_EQ(pd.GetProjection(), 0);
    EXPECT_TRUE(pd.dirty);
}

TEST(ProjectionCrop, ChangingProjectionKeepsTheCropAsAnglesOrRefits)
{
    PanoDef pd(0);
    addPicture(pd, 800, 600, 70 * kDeg, 0.0);
    pd.geo_fitMode = 0;

    // Strictly inside the cylinder's limits: the angles stay.
    setCrop(pd, 0.3, 0.7, 0.3, 0.7);
    double t0, t1, p0, p1;
    // The angles are taken while the projection is still equirectangular. The crop 0.3 to 0.7
    // spans longitudes -72 to 72 and latitudes -36 to 36 degrees, and the cylinder's new crop must
    // convert back to the same values.
    pd.XYnCropToThetaPhiCrop(0.3, 0.7, 0.3, 0.7, t0, t1, p0, p1);
    pd.SetProjection(1);
    double a0, a1, b0, b1;
    pd.XYnCropToThetaPhiCrop(pd.x_nMin, pd.x_nMax, pd.y_nMin, pd.y_nMax, a0, a1, b0, b1);
    EXPECT_NEAR(a0, t0, 1e-9);
    EXPECT_NEAR(a1, t1, 1e-9);
    EXPECT_NEAR(b0, p0, 1e-9);
    EXPECT_NEAR(b1, p1, 1e-9);

    // A top edge above 81 degrees: refitted to the picture.
    pd.SetProjection(0);
    // The top edge 0.02 stands for latitude (0.5 - 0.02) * 180 = 86.4 degrees. The crop is set
    // after the return to equirectangular, because that change may itself alter it.
    setCrop(pd, 0.3, 0.7, 0.02, 0.7);
    pd.SetProjection(1);
    EXPECT_GT(pd.y_nMin, 0.2);
    EXPECT_LT(pd.y_nMax, 0.8);
    // The picture reaches 35 degrees to either side, about 0.403 to 0.597 of the width. Bounds
    // inside 0.3 to 0.7 therefore show that the old crop was dropped.
    EXPECT_GT(pd.x_nMin, 0.3);
    EXPECT_LT(pd.x_nMax, 0.7);
    // The fitted box spans the picture's 70 degrees with one grid step around.
    const double s = 1.0 / 99.0;
    EXPECT_GT(pd.x_nMax - pd.x_nMin, 2 * s);
}

TEST(ProjectionCrop, FitFallsBackOnPictureFramesBetweenSamples)
{
    // A picture of one degree at the centre lies inside one cell of the
    // 100 x 100 sample grid of the Hammer plane (about 2.3 degrees), between
    // the samples 49 and 50 on both axes: no sample hits it, so its frame
    // points decide, snapped outward to the grid.
    PanoDef pd(0);
    addPicture(pd, 40, 30, 1.0 * kDeg, 0.0, 0.0);
    pd.geo_fitMode = 0;
    // This crop differs from both expected results, so a crop left untouched would fail the
    // checks.
    setCrop(pd, 0.2, 0.8, 0.2, 0.8);
    pd.SetProjection(5); // no angular extent: the crop is refitted
    const double s = 1.0 / 99.0;
    // The centre 0.5 is 49.5 grid steps from the border, so snapping outward gives samples 49 and
    // 50, about 0.4949 and 0.5051.
    EXPECT_EQ(pd.x_nMin, 49 * s);
    EXPECT_EQ(pd.x_nMax, 50 * s);
    EXPECT_EQ(pd.y_nMin, 49 * s);
    EXPECT_EQ(pd.y_nMax, 50 * s);

    // A picture that samples reach: the box of the hits, one step wider.
    PanoDef hit(0);
    addPicture(hit, 400, 300, 30 * kDeg, 0.0, 0.0);
    hit.geo_fitMode = 0;
    setCrop(hit, 0.2, 0.8, 0.2, 0.8);
    hit.SetProjection(5);
    EXPECT_LT(hit.x_nMin, 0.5 - 2 * s);
    EXPECT_GT(hit.x_nMax, 0.5 + 2 * s);
    // The picture looks straight ahead and the grid is symmetric about 0.5, so widening must add
    // the same amount on both sides.
    EXPECT_NEAR(hit.x_nMin + hit.x_nMax, 1.0, 1e-12);
}

TEST(ProjectionCrop, PicturesUnderAPixelAndOverlapRatio)
{
    PanoDef pd(0);
    // With 60 degrees each, the pictures cover longitudes -50 to 10 and -10 to 50. Longitude 0
    // lies in both, -40 in the first alone and 150 in neither.
    addPicture(pd, 640, 480, 60 * kDeg, -20 * kDeg);
    addPicture(pd, 640, 480, 60 * kDeg, 20 * kDeg);
    showAll(pd);
    pd.panoWidth = 1000;
    pd.panoHeight = 500;
    double x, y;
    pd.PanoThetaPhitoXY(0.0, 0.0, x, y);
    EXPECT_EQ(pd.GetPictureIndexesAtCoordinates(int(x), int(y)), (QVector<int>{0, 1}));
    pd.PanoThetaPhitoXY(-40 * kDeg, 0.0, x, y);
    EXPECT_EQ(pd.GetPictureIndexesAtCoordinates(int(x), int(y)), (QVector<int>{0}));
    pd.PanoThetaPhitoXY(150 * kDeg, 0.0, x, y);
    EXPECT_TRUE(pd.GetPictureIndexesAtCoordinates(int(x), int(y)).isEmpty());

    // Row and column 0 count as outside, even where a picture covers them.
    PanoDef wide(0);
    addPicture(wide, 640, 480, 60 * kDeg, 0.0);
    showAll(wide);
    wide.panoWidth = 100;
    wide.panoHeight = 100;
    // The crop shows longitudes -18 to 18 and latitudes -9 to 9, well inside the picture. An empty
    // list can then come from the pixel position alone; column 100 is one past the last.
    setCrop(wide, 0.45, 0.55, 0.45, 0.55);
    EXPECT_EQ(wide.GetPictureIndexesAtCoordinates(50, 50), (QVector<int>{0}));
    EXPECT_TRUE(wide.GetPictureIndexesAtCoordinates(0, 50).isEmpty());
    EXPECT_TRUE(wide.GetPictureIndexesAtCoordinates(50, 0).isEmpty());
    EXPECT_TRUE(wide.GetPictureIndexesAtCoordinates(100, 50).isEmpty());

    // A hidden picture is never listed.
    pd.layers[0].images[1].preview = 0;
    pd.PanoThetaPhitoXY(0.0, 0.0, x, y);
    EXPECT_EQ(pd.GetPictureIndexesAtCoordinates(int(x), int(y)), (QVector<int>{0}));
    // Made visible again because the overlap of these two pictures is measured further down; with
    // one hidden it would be 0, as the next case shows.
    pd.layers[0].images[1].preview = 1;

    // Two pictures on one another overlap everywhere; one alone nowhere.
    PanoDef twin(0);
    addPicture(twin, 640, 480, 60 * kDeg, 0.0);
    addPicture(twin, 640, 480, 60 * kDeg, 0.0);
    showAll(twin);
    twin.panoWidth = 1000;
    twin.panoHeight = 500;
    // The ratio is a percentage of the covered part of the output, not of the whole: these
    // pictures leave most of the sphere empty and still give 100.
    EXPECT_EQ(twin.ComputeOverlapRatio(), 100.0f);
    twin.layers[0].images[1].preview = 0;
    EXPECT_EQ(twin.ComputeOverlapRatio(), 0.0f);

    // Along the horizon 20 of the 100 covered degrees are shared, so a value near 20 is expected;
    // the wide bounds leave room for the sampling.
    const float ratio = pd.ComputeOverlapRatio();
    EXPECT_GT(ratio, 10.0f);
    EXPECT_LT(ratio, 90.0f);
    // An output 99 pixels wide gives 0 although the pictures still overlap, and so does an output
    // without any width.
    pd.panoWidth = 99;
    EXPECT_EQ(pd.ComputeOverlapRatio(), 0.0f);
    pd.panoWidth = 0;
    EXPECT_EQ(pd.ComputeOverlapRatio(), 0.0f);
}

TEST(ProjectionCrop, LineAngleByProjection)
{
    PanoDef pd(0);
    // 1000 steps span 360 degrees and 500 steps span 180, so a step is the same angle both ways.
    // The line goes 100 steps right and 100 up, y growing downward, and its angle is positive.
    pd.panoWidth = 1001;
    pd.panoHeight = 501;
    // Equirect: latitude over longitude difference.
    EXPECT_NEAR(pd.GetLineAngle(400, 300, 500, 200), std::atan2(100 * M_PI / 500, 100 * 2 * M_PI / 1000), 1e-12);
    pd.SetProjection(2);
    // The planar angle comes straight from the pixel differences: 100 across and 100 up are 45
    // degrees.
    EXPECT_NEAR(pd.GetLineAngle(400, 300, 500, 200), M_PI / 4, 1e-12);
    for (int other : {1, 3, 5, 8}) {
        pd.SetProjection(other);
        EXPECT_EQ(pd.GetLineAngle(400, 300, 500, 200), 0.0) << other;
    }
}

TEST(ProjectionCrop, FullSphereSizesAreTwoToOne)
{
    const struct
    {
        // An odd width cannot be halved, so the height decides: 8001 x 4100 becomes 8200 x 4100.
        // An even width is kept and the height follows: 8000 x 4100 becomes 8000 x 4000.
        int w, h, ew, eh;
    } cases[] = {{8001, 4100, 8200, 4100}, {8000, 4100, 8000, 4000}, {3, 1, 2, 1}, {10, 7, 10, 5}};
    for (const auto &c : cases) {
        int w = c.w, h = c.h;
        PanoDef::ForceFullSphereAspect(w, h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

TEST(ProjectionCrop, MaxSize)
{
    PanoDef pd(0);
    // Without pictures there is no resolution to derive a size from, so the arguments must keep
    // whatever the caller put in.
    int w = 17, h = 23;
    pd.GetMaxSize(w, h);
    EXPECT_EQ(w, 17);
    EXPECT_EQ(h, 23);

    addPicture(pd, 1000, 800, 90 * kDeg, 0.0);
    pd.GetMaxSize(w, h);
    EXPECT_EQ(w, 2 * h);
    // The focal length is 500 px: 1/500 radian per pixel at the centre
    // (2 pi x 500 = 3141 across), somewhat less away from it.
    EXPECT_GT(w, 3142);
    EXPECT_LT(w, 4000);

    setCrop(pd, 0.25, 0.75, 0.0, 0.5);
    // Separate variables keep the full-plane size for comparison. The crop halves both directions;
    // the tolerance of 1 allows for rounding.
    int cw, ch;
    pd.GetMaxSize(cw, ch);
    EXPECT_NEAR(cw, w / 2, 1);
    EXPECT_NEAR(ch, h / 2, 1);
}

TEST(ProjectionCrop, PictureValuesAtTheMaximumSize)
{
    PanoDef pd(0);
    addPicture(pd, 1000, 800, 90 * kDeg, 0.0);
    // The maximum size has to be filled in first, since the values are computed for that size and
    // not for the 300 x 150 output. The output size must read the same afterwards.
    pd.GetMaxSize(pd.maxWidth, pd.maxHeight);
    pd.panoWidth = 300;
    pd.panoHeight = 150;
    QVector<int> histogram;
    QVector<double> values;
    pd.ComputePictureValues(histogram, values);
    EXPECT_EQ(pd.panoWidth, 300);
    EXPECT_EQ(pd.panoHeight, 150);
    ASSERT_EQ(histogram.size(), 101);
    ASSERT_EQ(values.size(), 1);
    int counted = 0;
    for (int v : histogram)
        counted += v;
    EXPECT_GT(counted, 10);
    EXPECT_LE(counted, 36);
    // At the maximum size a picture is shown at about its own resolution, so its value lies near
    // 1.
    EXPECT_GT(values[0], 0.5);
    EXPECT_LT(values[0], 1.5);

    // A picture beside the plane's covered part gives 1.
    PanoDef none(0);
    addPicture(none, 1000, 800, 90 * kDeg, 0.0);
    // A maximum size of 0 x 0 leaves nothing to measure and the value falls back to 1. The vectors
    // are reused from above, so a single entry also shows that old results are replaced, not
    // appended to.
    none.maxWidth = 0;
    none.maxHeight = 0;
    none.ComputePictureValues(histogram, values);
    EXPECT_EQ(values, QVector<double>{1.0});
}

TEST(ProjectionCrop, PreviewSize)
{
    const struct
    {
        double x0, x1, y0, y1;
        // The requested width is an upper limit. Half the width of a 2:1 plane at full height is
        // square, and for 800 it comes out as 600 x 600 rather than 800 x 800.
        int width, w, h;
    } cases[] = {
        {0.25, 0.75, 0.0, 1.0, 800, 600, 600},
        {0.0, 1.0, 0.0, 1.0, 800, 800, 400},
        {0.0, 1.0, 0.25, 0.75, 1000, 1000, 249}, // 249.99999999999997 truncated
    };
    for (const auto &c : cases) {
        PanoDef pd(0);
        setCrop(pd, c.x0, c.x1, c.y0, c.y1);
        int w = 0, h = 0;
        pd.GetPreviewSize(c.width, w, h);
        EXPECT_EQ(w, c.w) << c.x0;
        EXPECT_EQ(h, c.h) << c.x0;
    }
}

TEST(ProjectionCrop, PanoramaCropClampsAndWidensFullRanges)
{
    const struct
    {
        int projection;
        double in[4];
        // Edges outside 0 to 1 are clamped. A range that comes within 0.01 of both borders becomes
        // the full range, but not in the planar projection (2), and a reversed range passes
        // through unchanged.
        double out[4];
    } cases[] = {
        {0, {-0.2, 0.5, 0.1, 1.3}, {0, 0.5, 0.1, 1}},
        {0, {0.005, 0.995, 0.1, 0.9}, {0, 1, 0.1, 0.9}},
        {0, {0.2, 0.6, 0.009, 0.991}, {0.2, 0.6, 0, 1}},
        {2, {0.005, 0.995, 0.005, 0.995}, {0.005, 0.995, 0.005, 0.995}},
        {0, {0.7, 0.3, 0.2, 0.4}, {0.7, 0.3, 0.2, 0.4}},
    };
    for (const auto &c : cases) {
        PanoDef pd(0);
        pd.SetProjection(c.projection);
        // Cleared after SetProjection, which may set it, so that the flag checked below comes from
        // PanoramaCrop. The fit mode starts at 2 to show that a crop set by hand resets it to 0.
        pd.dirty = false;
        pd.geo_fitMode = 2;
        pd.PanoramaCrop(c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(pd.x_nMin, c.out[0]);
        EXPECT_EQ(pd.x_nMax, c.out[1]);
        EXPECT_EQ(pd.y_nMin, c.out[2]);
        EXPECT_EQ(pd.y_nMax, c.out[3]);
        EXPECT_EQ(pd.geo_fitMode, 0);
        EXPECT_TRUE(pd.dirty);
    }
}

TEST(ProjectionCrop, AutoCropFromThePreview)
{
    PanoDef pd(0);
    pd.panoWidth = 400;
    pd.panoHeight = 200;
    pd.maxWidth = 800;
    setCrop(pd, 0.1, 0.9, 0.1, 0.9);
    // Four distinct marks show that a null preview leaves the results as they were.
    float x0 = -1, x1 = -2, y0 = -3, y1 = -4;
    pd.GetAutoCrop(nullptr, true, x0, x1, y0, y1);
    EXPECT_EQ(x0, -1.0f);
    EXPECT_EQ(y1, -4.0f);

    // Opaque from (20, 10) to (179, 89) in a 200 x 100 float preview.
    ZImage preview(200, 100, ZImage::RGBA, 32, true);
    for (int y = 10; y < 90; ++y)
        for (int x = 20; x < 180; ++x) {
            float *p = reinterpret_cast<float *>(preview.PixelAddress(x, y));
            p[0] = p[1] = p[2] = 0.5f;
            p[3] = 1.0f;
        }
    float r0, r1, s0, s1;
    // The expected values build on the bounds this function finds, so the test checks the scaling
    // and margin and not the search itself.
    ZImage::ComputeAutoCrop(preview, r0, r1, s0, s1);
    ASSERT_LT(r0, r1);

    // Scaled by 400 / 200, then a margin of trunc(10 x 400 / 800 + 1) = 6.
    pd.GetAutoCrop(&preview, true, x0, x1, y0, y1);
    EXPECT_EQ(x0, r0 * 2.0f + 6);
    EXPECT_EQ(x1, r1 * 2.0f - 6);
    EXPECT_EQ(y0, s0 * 2.0f + 6);
    EXPECT_EQ(y1, s1 * 2.0f - 6);

    // Without the flag the bounds stay in preview pixels, yet the margin is still 6.
    pd.GetAutoCrop(&preview, false, x0, x1, y0, y1);
    EXPECT_EQ(x0, r0 + 6);

    // Full ranges take the whole output; before the maximum size is known
    // the margin is that of a full-size output (11).
    setCrop(pd, 0.0, 1.0, 0.1, 0.9);
    pd.maxWidth = 0;
    pd.GetAutoCrop(&preview, false, x0, x1, y0, y1);
    EXPECT_EQ(x0, 0.0f);
    EXPECT_EQ(x1, 400.0f);
    EXPECT_EQ(y0, s0 + 11);
    EXPECT_EQ(y1, s1 - 11);
}

TEST(ProjectionCrop, DegenerateCropsGiveSaturatedSizes)
{
    PanoDef pd(0);
    pd.panoWidth = 1000;
    pd.panoHeight = 500;
    // Both ranges are empty, so the plane's scale divides by zero. Converting an infinity to int
    // is undefined in C++, so the code has to saturate explicitly: -0.5 * 999 / 0 becomes the
    // smallest int, and a NaN becomes 0.
    setCrop(pd, 0.5, 0.5, 0.0, 0.0);
    int x0, x1, y0, y1;
    pd.GetProjectionExtend(x0, x1, y0, y1);
    EXPECT_EQ(x0, std::numeric_limits<int>::min());
    EXPECT_EQ(x1, std::numeric_limits<int>::max());
    EXPECT_EQ(y0, 0); // 0 / 0
    EXPECT_EQ(y1, std::numeric_limits<int>::max());
    int w = -1, h = -1;
    // The aspect is 0 / 0 here; the requested width survives and the height ends as 0.
    pd.GetPreviewSize(800, w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 0);
}
