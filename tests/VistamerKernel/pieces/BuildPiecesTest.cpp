// Piece building over synthetic cameras in a 360 x 180 degree equirectangular
// output: coverage sampling, outline boxes, label boxes and the pieces.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/pieces/SampleCoverage.h"
#include "ZMath/projections/ZProjection.h"
#include "common/ImageDefFactory.h"
#include "zipp/ZippMorphology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double Deg = M_PI / 180.0;
constexpr double Margin = 0.010101010101010102;

struct Picture
{
    QSharedPointer<ImageDef> image;
    Camera camera;
};

Picture rectilinear(int width, int height, double hfovDeg, double yawDeg, double pitchDeg = 0, double rollDeg = 0)
{
    VoxTest::ImageDefValues v;
    v.width = width;
    v.height = height;
    return {VoxTest::makeImageDef(v),
            VoxTest::makeCamera(width, height, hfovDeg * Deg, yawDeg * Deg, pitchDeg * Deg, rollDeg * Deg)};
}

int components(const CoverageMask &mask)
{
    CoverageMask closed;
    closed.Reset(mask.n);
    zipp::close3x3(mask.data.data(), mask.step, closed.data.data(), closed.step, mask.n, mask.n);
    return zipp::labelComponents8(closed.data.data(), closed.step, closed.n, closed.n, 20);
}

bool onGrid(double v, int n)
{
    const double k = v * (n - 1);
    return std::fabs(k - std::round(k)) < 1e-9;
}

TEST(BuildPieces, RectilinearPictureIsTheBoxOfItsOutline)
{
    PanoDef pano(0);
    pano.panoWidth = 3600;
    pano.panoHeight = 1800;
    const Picture pic = rectilinear(4000, 3000, 60, 0);
    RenderPieceList list;
    list.anyActive = true;
    list.ComputeRanges(pic.camera, pic.image.data(), pano);
    ASSERT_EQ(list.pieces.size(), 1u);
    EXPECT_TRUE(list.anyActive); // left as it was
    const RenderPiece &p = list.pieces[0];
    // Longitude does not change along a column of a level camera: the left
    // and right columns (0 and W - 1) bound it.
    const double f = 2000.0 / std::tan(30 * Deg);
    double xn0, xn1, yn, unused;
    pano.projectionObject->ThetaPhiToXYn(std::atan(-2000.0 / f), 0, &xn0, &yn);
    pano.projectionObject->ThetaPhiToXYn(std::atan(1999.0 / f), 0, &xn1, &yn);
    EXPECT_NEAR(std::min(xn0, xn1), p.xnMin, 1e-9);
    EXPECT_NEAR(std::max(xn0, xn1), p.xnMax, 1e-9);
    // The top and bottom rows reach furthest at the outline points nearest to
    // the centre column (x = 5 (W - 1) / 10).
    const double dx = 5 * 3999.0 / 10 - 2000.0;
    double top, bottom;
    pano.projectionObject->ThetaPhiToXYn(0, std::atan(1500.0 / std::hypot(f, dx)), &unused, &top);
    pano.projectionObject->ThetaPhiToXYn(0, -std::atan(1499.0 / std::hypot(f, dx)), &unused, &bottom);
    EXPECT_NEAR(std::min(top, bottom), p.ynMin, 1e-6);
    EXPECT_NEAR(std::max(top, bottom), p.ynMax, 1e-6);
    EXPECT_FALSE(onGrid(p.xnMin, 100)); // no grid widening, no margin
    EXPECT_NEAR(p.thetaMax - p.thetaMin, std::atan(1999.0 / f) + std::atan(2000.0 / f), 1e-9);
    EXPECT_EQ(p.xMin, int(p.xnMin * 3599));
    EXPECT_EQ(p.yMax, int(p.ynMax * 1799));
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.id_image, -1);

    // Without its description the picture has no pieces.
    list.ComputeRanges(pic.camera, nullptr, pano);
    EXPECT_TRUE(list.pieces.empty());
}

TEST(BuildPieces, CircularFisheyeIsTheBoxOfItsCircle)
{
    // A 120-degree image circle of radius 900 inside a 2000 x 2000 frame,
    // looking straight ahead: its left and right points lie at longitudes
    // -60 and 60 degrees, its top and bottom at latitudes 60 and -60.
    PanoDef pano(0);
    VoxTest::ImageDefValues v;
    v.width = v.height = 2000;
    v.lensModel = 1;
    v.fisheyeRadius = 900;
    const auto image = VoxTest::makeImageDef(v);
    Camera camera;
    camera.lens = LensModel_fisheye;
    camera.cx = camera.cy = 1000;
    camera.f = 120 * Deg;
    camera.fisheye_radius = 900;
    camera.Update(0);
    RenderPieceList list;
    RemapRect rect;
    list.BuildPieces(camera, image.data(), pano, rect, 100);
    ASSERT_EQ(list.pieces.size(), 1u);
    const RenderPiece &p = list.pieces[0];
    EXPECT_NEAR(p.xnMin, 1.0 / 3, 1e-9);
    EXPECT_NEAR(p.xnMax, 2.0 / 3, 1e-9);
    EXPECT_NEAR(p.ynMin, 1.0 / 6, 1e-9);
    EXPECT_NEAR(p.ynMax, 5.0 / 6, 1e-9);
    EXPECT_NEAR(p.thetaMin, -60 * Deg, 1e-9);
    EXPECT_NEAR(p.phiMax, 60 * Deg, 1e-9);
}

TEST(BuildPieces, PictureAcrossTheSeamIsTwoBorderPieces)
{
    PanoDef pano(0);
    const Picture pic = rectilinear(4000, 3000, 60, 180);
    RenderPieceList list;
    RemapRect rect;
    list.BuildPieces(pic.camera, pic.image.data(), pano, rect, 100);
    ASSERT_EQ(list.pieces.size(), 2u);
    EXPECT_EQ(rect.width, 1.0); // the empty rectangle became the whole plane
    // Longitudes 150..180 and -180..-150: samples up to column 8 on the left,
    // from column 91 on the right, one step and 1/99 beyond them.
    const RenderPiece &left = list.pieces[0], &right = list.pieces[1];
    EXPECT_EQ(left.xnMin, 0.0);
    EXPECT_NEAR(left.xnMax, 9.0 / 99 + Margin, 1e-12);
    EXPECT_NEAR(right.xnMin, 90.0 / 99 - Margin, 1e-12);
    EXPECT_EQ(right.xnMax, 1.0);
    EXPECT_EQ(left.ynMin, right.ynMin);
    EXPECT_TRUE(onGrid(left.ynMin + Margin, 100));
    // The angles are those of the box corners.
    double theta, phi;
    pano.projectionObject->XYnToThetaPhi(left.xnMin, left.ynMin, &theta, &phi);
    EXPECT_EQ(left.thetaMin, theta);
    EXPECT_EQ(left.phiMax, phi);
    pano.projectionObject->XYnToThetaPhi(left.xnMax, left.ynMax, &theta, &phi);
    EXPECT_EQ(left.thetaMax, theta);
    EXPECT_EQ(left.phiMin, phi);
}

TEST(BuildPieces, EquirectangularPictureIsTheWholePlane)
{
    PanoDef pano(0);
    Picture pic = rectilinear(2000, 1000, 60, 40);
    pic.camera.lens = LensModel_equirectangular;
    pic.camera.Update(0);
    RenderPieceList list;
    list.pieces.resize(3);
    RemapRect rect{0.2, 0.2, 0.1, 0.1};
    list.BuildPieces(pic.camera, pic.image.data(), pano, rect, 100);
    ASSERT_EQ(list.pieces.size(), 1u);
    const RenderPiece &p = list.pieces[0];
    EXPECT_EQ(p.xnMin, 0.0);
    EXPECT_EQ(p.xnMax, 1.0);
    EXPECT_EQ(p.ynMin, 0.0);
    EXPECT_EQ(p.ynMax, 1.0);
    EXPECT_EQ(p.thetaMin, -M_PI);
    EXPECT_EQ(p.phiMax, M_PI / 2);
    EXPECT_EQ(rect.x, 0.2); // not sampled
}

TEST(BuildPieces, ScatteredCoverageIsRebuiltOnTheFineGrid)
{
    // A thin strip turned 45 degrees across the seam: the coarse grid hits it
    // in scattered places, the fine grid in one run on each side.
    PanoDef pano(0);
    const Picture pic = rectilinear(6000, 60, 80, 180, 0, 45);
    CoverageMask mask;
    int n = 100;
    RemapRect whole;
    ASSERT_TRUE(SampleCoverage(pic.camera, *pic.image, pano, mask, n, whole, false));
    ASSERT_GE(components(mask), 3);

    RenderPieceList list;
    RemapRect rect;
    list.BuildPieces(pic.camera, pic.image.data(), pano, rect, 100);
    ASSERT_EQ(list.pieces.size(), 2u);
    // The strip's upper end, met first by the scan, lies right of the seam.
    const RenderPiece &right = list.pieces[0], &left = list.pieces[1];
    EXPECT_EQ(right.xnMax, 1.0);
    EXPECT_EQ(left.xnMin, 0.0);
    EXPECT_LT(right.ynMin, left.ynMin);
    // Inner box edges one step of the 1000 grid (and 1/99) beyond its samples.
    for (double edge : {right.xnMin + Margin, left.xnMax - Margin, right.ynMin + Margin, left.ynMax - Margin}) {
        EXPECT_TRUE(onGrid(edge, 1000)) << edge;
        EXPECT_FALSE(onGrid(edge, 100)) << edge;
    }
}

TEST(SampleCoverage, TinyPicturesRetryOverTheirOutlineBox)
{
    // Grid points lie at multiples of 1/99; a level picture looking straight
    // ahead is centred on 0.5, half-way between two of them in each direction.
    PanoDef pano(0);
    struct Case
    {
        double hfovDeg;
        bool allowRetry;
        bool found;
        int n;
    };
    const Case cases[] = {
        {10, true, true, 100},      // hit on the first grid
        {1, false, false, 100},     // between the samples, no retry
        {1, true, true, 100},       // hit on the grid over its box
        {0.002, true, false, 1000}, // missed even there: ten times the grid
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hfovDeg);
        const Picture pic = rectilinear(40, 30, c.hfovDeg, 0);
        CoverageMask mask;
        int n = 100;
        RemapRect rect;
        EXPECT_EQ(SampleCoverage(pic.camera, *pic.image, pano, mask, n, rect, c.allowRetry), c.found);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(mask.n, c.n);
        EXPECT_EQ(std::count(mask.data.begin(), mask.data.end(), 1) > 0, c.found);
        if (c.allowRetry && c.hfovDeg < 5) {
            // The outline box, widened to the grid.
            EXPECT_NEAR(rect.x, 49.0 / 99, 1e-12);
            EXPECT_NEAR(rect.width, 1.0 / 99, 1e-12);
            EXPECT_NEAR(rect.y, 49.0 / 99, 1e-12);
        } else {
            EXPECT_EQ(rect.x, 0.0);
            EXPECT_EQ(rect.width, 1.0);
        }
    }

    // The piece of a tiny picture is its refined outline box, inside the grid cell.
    const Picture tiny = rectilinear(40, 30, 0.002, 0);
    RenderPieceList list;
    list.ComputeRanges(tiny.camera, tiny.image.data(), pano);
    ASSERT_EQ(list.pieces.size(), 1u);
    EXPECT_GT(list.pieces[0].xnMin, 49.0 / 99);
    EXPECT_LT(list.pieces[0].xnMax, 50.0 / 99);
    EXPECT_NEAR(list.pieces[0].xnMax - list.pieces[0].xnMin, 0.002 / 360 * 39 / 40, 1e-9);
}

TEST(SampleCoverage, OutlineAndLabelBoxes)
{
    PanoDef pano(0);
    // In a planar output a picture looking 60 degrees up reaches beyond the
    // top of the plane: its box stops at 0.
    pano.SetProjection(PROJECTION_PLANAR);
    ASSERT_EQ(pano.projectionObject->Type(), PROJECTION_PLANAR);
    const Picture up = rectilinear(4000, 3000, 60, 0, 60);
    double xnMin, ynMin, xnMax, ynMax, t0, t1, p0, p1;
    OutlineBox(up.camera, pano, 100, xnMin, ynMin, xnMax, ynMax, t0, t1, p0, p1);
    EXPECT_EQ(ynMin, 0.0);
    for (double v : {xnMin, xnMax, ynMax})
        EXPECT_TRUE(onGrid(v, 100)) << v;
    EXPECT_LT(xnMin, xnMax);

    // Label boxes: one grid step and 1/99 beyond the labelled samples, placed
    // into the rectangle, clamped to 0..1.
    CoverageMask labels;
    labels.Reset(11);
    labels.at(3, 4) = 1;
    labels.at(5, 6) = 2;
    labels.at(0, 10) = 2;
    LabelBox(labels, 1, RemapRect{}, xnMin, ynMin, xnMax, ynMax);
    EXPECT_NEAR(xnMin, 0.3 - Margin, 1e-12);
    EXPECT_NEAR(xnMax, 0.5 + Margin, 1e-12);
    EXPECT_NEAR(ynMin, 0.2 - Margin, 1e-12);
    EXPECT_NEAR(ynMax, 0.4 + Margin, 1e-12);
    LabelBox(labels, 0, RemapRect{}, xnMin, ynMin, xnMax, ynMax);
    EXPECT_NEAR(xnMin, 0.3 - Margin, 1e-12);
    EXPECT_EQ(xnMax, 1.0);
    EXPECT_EQ(ynMin, 0.0);
    EXPECT_NEAR(ynMax, 0.6 + Margin, 1e-12);
    LabelBox(labels, 1, RemapRect{0.5, 0.0, 0.5, 0.5}, xnMin, ynMin, xnMax, ynMax);
    EXPECT_NEAR(xnMin, 0.5 + 0.15 - Margin, 1e-12);
    EXPECT_NEAR(ynMax, 0.2 + Margin, 1e-12);
}

} // namespace

namespace {

// Pieces sampled through a grid of directions made beforehand are the pieces
// sampled directly: pictures across the seam, at a pole, tiny (the retries
// over the outline box) and scattered (the fine grid); a grid of another
// rectangle is not used.
TEST(BuildPieces, SharedDirectionGridGivesTheSamePieces)
{
    PanoDef pano(0);
    const Picture pictures[] = {rectilinear(400, 300, 60, 0),          rectilinear(400, 300, 60, 175, 10),
                                rectilinear(400, 300, 70, 30, 85),     rectilinear(40, 30, 0.2, 0),
                                rectilinear(6000, 60, 80, 180, 0, 45), rectilinear(3000, 2000, 120, -90, -20, 15)};
    DirectionGrid grid;
    grid.Make(*pano.projectionObject, RemapRect{0.0, 0.0, 1.0, 1.0}, 100);
    DirectionGrid elsewhere;
    elsewhere.Make(*pano.projectionObject, RemapRect{0.0, 0.0, 0.5, 0.5}, 100);
    for (const Picture &pic : pictures)
        for (const DirectionGrid *g : {&grid, &elsewhere}) {
            RenderPieceList direct, shared;
            RemapRect a{}, b{};
            direct.BuildPieces(pic.camera, pic.image.data(), pano, a, 100);
            shared.BuildPieces(pic.camera, pic.image.data(), pano, b, 100, g);
            ASSERT_EQ(shared.pieces.size(), direct.pieces.size());
            for (size_t k = 0; k < direct.pieces.size(); ++k) {
                const RenderPiece &p = direct.pieces[k], &q = shared.pieces[k];
                EXPECT_EQ(q.xnMin, p.xnMin);
                EXPECT_EQ(q.xnMax, p.xnMax);
                EXPECT_EQ(q.ynMin, p.ynMin);
                EXPECT_EQ(q.ynMax, p.ynMax);
                EXPECT_EQ(q.thetaMin, p.thetaMin);
                EXPECT_EQ(q.phiMax, p.phiMax);
            }
            EXPECT_EQ(b.x, a.x);
            EXPECT_EQ(b.width, a.width);
        }
}

} // namespace
