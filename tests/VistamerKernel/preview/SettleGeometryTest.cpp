// The preview's viewpoint step: levelling residuals and solves, horizontal
// centring, straightening from drawn lines, the automatic projection, crop
// fit, output size and render scales, on small synthetic rigs.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/preview/Autoleveling.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "VistamerKernel/preview/Straighten.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/QtContainerCopy.h"
#include "common/ImageDefFactory.h"
#include "ZTools/ZNumber.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Rotations, fields of view and sphere coordinates are in radians throughout; the tables below
// write degrees and multiply by this factor, so a bare number such as 0.3 is radians.
constexpr double Deg = M_PI / 180.0;

// The three wrappers below read one angle each through this call, so the output order yaw, pitch,
// roll must match theirs; swapping two arguments would still compile.
void angles(const DenseMatrix &r, double &yaw, double &pitch, double &roll)
{
    RotationToYawPitchRoll(r, yaw, pitch, roll);
}

double rollOf(const DenseMatrix &r)
{
    double y, p, q;
    angles(r, y, p, q);
    return q;
}

double pitchOf(const DenseMatrix &r)
{
    double y, p, q;
    angles(r, y, p, q);
    return p;
}

double yawOf(const DenseMatrix &r)
{
    double y, p, q;
    angles(r, y, p, q);
    return y;
}

// Comparing the nine entries avoids the ambiguity of angles, where one rotation can have several
// yaw, pitch and roll readings, for example near a pitch of 90 degrees.
double maxDifference(const DenseMatrix &a, const DenseMatrix &b)
{
    double d = 0;
    for (int i = 0; i < 9; ++i)
        d = std::max(d, std::fabs(a.Value(i) - b.Value(i)));
    return d;
}

// A definition of 400 x 300 pictures, each given its camera rotation, with an
// equirectangular 721 x 361 preview raster.
struct Rig
{
    // The raster spans 360 degrees in 720 steps, so one pixel is half a degree; the straightening
    // tests rely on this when they turn pixel offsets into angles. Fit mode 0 leaves the crop
    // alone and group mode 0 leaves the layers alone, so a test sees those steps act after it
    // enables them.
    PanoDef pano{0};
    Rig()
    {
        pano.projection = 0;
        pano.layer_groupMode = 0;
        pano.fitMode() = 0;
        pano.panoWidth = 721;
        pano.panoHeight = 361;
    }
    // Image, camera and colour transform are appended together so that one index addresses the
    // same picture in all three lists. The camera is built looking straight ahead and its rotation
    // is then replaced, which is why Update follows the assignment. The default 60 degree field at
    // 4:3 is about 47 degrees high: 2 * atan(0.75 * tan(30)).
    void add(const DenseMatrix &rotation, double hfov = 60 * Deg)
    {
        VoxTest::ImageDefValues v;
        v.width = 400;
        v.height = 300;
        pano.images.append(VoxTest::makeImageDef(v));
        Camera c = VoxTest::makeCamera(400, 300, hfov, 0, 0, 0);
        c.rotation = rotation;
        c.Update(0);
        pano.cameras.append(c);
        pano.colorTrfs.append(ColorTrf());
    }
    // Turns the panorama as a whole, so the pictures keep their positions relative to one another.
    void turn(const DenseMatrix &r) { pano.ApplyRotation(r); }
};

struct LogCapture
{
    // Create it after the preview and before the call under test, or early lines are missed. The
    // connected lambda holds this object's address, so the capture must stay in place while the
    // preview still logs.
    QStringList lines;
    explicit LogCapture(CRenderPreview &r)
    {
        QObject::connect(&r.connector, &ZMessageConnector::logMessage,
                         [this](const QString &text, const QVariant &) { lines.append(text); });
    }
    // Returns the first match in logging order. A missing line gives a null string, which compares
    // equal to QString(), and the tests use that to assert that a step did not run.
    QString find(const QString &prefix) const
    {
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                return l;
        return QString();
    }
};

// ---- Residuals ----

TEST(LevelingResiduals, FoldedRollIsMeasuredFromTheNearestQuarterTurn)
{
    struct Case
    {
        double roll, expected;
    };
    // The result is the signed distance to a nearby quarter turn: pi/3 is 30 degrees short of pi/2
    // and gives -pi/6, and -2.0 gives -2.0 + pi/2 = -0.4292. The values pi/4 and 3*pi/4 lie
    // halfway between two quarter turns, so these rows pin which side the folding picks.
    const Case cases[] =
        {
            {M_PI / 2, 0.0},
            {-M_PI / 2, 0.0},
            {M_PI / 4, M_PI / 4}, // the single-precision -pi/4 is not below pi/4
            {3 * M_PI / 4, -M_PI / 4},
            {0.0, 0.0},
            {M_PI / 3, -M_PI / 6},
            {M_PI, 0.0},
            {-2.0, -2.0 + M_PI - M_PI / 2},
        };
    for (const Case &c : cases) {
        EXPECT_NEAR(FoldedRollError(c.roll), c.expected, 1e-6) << c.roll;
        // The functor reads the same from the rotation's roll.
        LevelingData data;
        data.count = 1;
        data.rotations.push_back(RotationFromYawPitchRoll(0.3, 0.0, c.roll));
        // With a zero correction the functor must return the folded roll of the picture itself.
        // The yaw of 0.3 shows that heading does not enter, and the residual starts at 1e9 so that
        // an output left unwritten fails.
        const double params[2] = {0, 0};
        const double *blocks[1] = {params};
        double residual = 1e9;
        ASSERT_TRUE(DifLevelVerticalError(&data)(blocks, &residual));
        EXPECT_NEAR(residual, c.expected, 1e-6) << c.roll;
    }
}

TEST(LevelingResiduals, TrialTargetsAreZeroAndBothQuarterTurns)
{
    LevelingData data;
    data.count = 2;
    data.rotations = {RotationFromYawPitchRoll(0.0, 0.0, 0.25), RotationFromYawPitchRoll(0.0, 0.0, -1.0)};
    // The roll correction adds to each picture's own roll: 0.25 + 0.5 = 0.75 and -1.0 + 0.5 =
    // -0.5. The 90 degree trial adds pi/2 to that, so its residual vanishes at a roll of -pi/2;
    // the 270 degree trial subtracts pi/2 and vanishes at +pi/2.
    const double params[2] = {0.0, 0.5}; // pitch, roll of the correction
    const double *blocks[1] = {params};
    double r0[2], r90[2], r270[2];
    ASSERT_TRUE(DifLevelFloatError(&data)(blocks, r0));
    ASSERT_TRUE(DifLevelFloat90Error(&data)(blocks, r90));
    ASSERT_TRUE(DifLevelFloat270Error(&data)(blocks, r270));
    EXPECT_NEAR(r0[0], 0.75, 1e-12);
    EXPECT_NEAR(r0[1], -0.5, 1e-12);
    EXPECT_NEAR(r90[0], 0.75 + M_PI / 2, 1e-12);
    EXPECT_NEAR(r270[1], -0.5 - M_PI / 2, 1e-12);
    EXPECT_NEAR(CorrectedRoll(data.rotations[0], 0.0, 0.5), 0.75, 1e-12);
}

TEST(LevelingResiduals, RmsIsTheRootCostOverTheCount)
{
    // The root covers the cost alone and the count divides afterwards: sqrt(16) / 8 = 0.5, whereas
    // sqrt(16 / 8) would be 1.41. A count of zero must return 0 instead of dividing.
    EXPECT_FLOAT_EQ(LevelingRms(16.0, 8), 0.5f);
    EXPECT_EQ(LevelingRms(1.0, 0), 0.0f);
}

// ---- The rotation onto a fitted normal ----

TEST(RotationOntoNormal, ParallelNormalsGiveAValidTurn)
{
    struct Case
    {
        double nx, ny, nz;
    };
    // All five normals have unit length, as 0.36 + 0.64 = 1 and 0.0784 + 0.9216 = 1 show. The
    // first two are parallel to the z axis, where a cross product with that axis is zero and gives
    // no turning axis, so they need their own branch.
    const Case cases[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.6, 0, 0.8}, {0, -0.28, -0.96}};
    for (const Case &c : cases) {
        const DenseMatrix r = RotationOntoNormal(c.nx, c.ny, c.nz);
        ASSERT_TRUE(r.IsFinite()) << c.nx << " " << c.ny << " " << c.nz;
        // Column 2 is the image of (0, 0, 1).
        EXPECT_NEAR(r.Get(0, 2), c.nx, 1e-12);
        EXPECT_NEAR(r.Get(1, 2), c.ny, 1e-12);
        EXPECT_NEAR(r.Get(2, 2), c.nz, 1e-12);
    }
    // A parallel normal has endless valid turns, so the chosen one is pinned: identity for +z and
    // a half turn of yaw for -z. A normal of NaN must still yield finite entries, because the
    // result is multiplied into every camera.
    EXPECT_LT(maxDifference(RotationOntoNormal(0, 0, 1), RotationFromYawPitchRoll(0, 0, 0)), 1e-15);
    EXPECT_LT(maxDifference(RotationOntoNormal(0, 0, -1), RotationFromYawPitchRoll(M_PI, 0, 0)), 1e-15);
    EXPECT_TRUE(RotationOntoNormal(NAN, NAN, NAN).IsFinite());
}

// ---- Automatic projection ----

TEST(AutomaticProjection, WidthAndHeightAreStrictAndPolesForbidTheFlatForms)
{
    struct Case
    {
        double thetaMin, thetaMax, phiMin, phiMax;
        int expected;
    };
    const double w120 = 2.0943951023931953;
    // The width is compared with 120 degrees and the height with 90. In the two rows near a pole
    // the range is only about 0.3 rad high, so the pole rule alone makes them spherical. In the
    // last row the width is -2 pi and the height -pi, both under their limits, which is how a
    // panorama without pictures ends up planar.
    const Case cases[] = {
        {-0.5, 0.5, -0.3, 0.3, PROJECTION_PLANAR},
        {-w120 / 2, w120 / 2, -0.3, 0.3, PROJECTION_CYLINDRICAL}, // exactly 120 degrees: not narrow
        {0.0, w120 - 1e-9, -0.3, 0.3, PROJECTION_PLANAR},
        {-0.5, 0.5, -M_PI / 4, M_PI / 4, PROJECTION_SPHERICAL}, // exactly 90 degrees high: not flat
        {-0.5, 0.5, -M_PI / 4, M_PI / 4 - 1e-9, PROJECTION_PLANAR},
        {-3.0, 3.0, -0.5, 0.5, PROJECTION_CYLINDRICAL},
        {-0.2, 0.2, 1.2, M_PI / 2 - 0.05, PROJECTION_SPHERICAL}, // within 0.1 rad of the zenith
        {-0.2, 0.2, -M_PI / 2 + 0.09, -1.2, PROJECTION_SPHERICAL},
        {-0.2, 0.2, 1.0, M_PI / 2 - 0.11, PROJECTION_PLANAR},
        {M_PI, -M_PI, M_PI / 2, -M_PI / 2, PROJECTION_PLANAR}, // no pieces: the inverted range
    };
    for (const Case &c : cases)
        EXPECT_EQ(AutomaticProjectionFor(c.thetaMin, c.thetaMax, c.phiMin, c.phiMax), c.expected)
            << c.thetaMin << ".." << c.thetaMax << " x " << c.phiMin << ".." << c.phiMax;
}

// ---- Horizontal centring ----

std::vector<RenderPieceList> lists(const std::vector<std::pair<double, double>> &ranges)
{
    // Builds one picture per range with a single piece in it, so list i belongs to range i. Only
    // the theta bounds are filled in, since the centring reads nothing else here.
    std::vector<RenderPieceList> out(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        RenderPiece p;
        p.thetaMin = ranges[i].first;
        p.thetaMax = ranges[i].second;
        out[i].pieces.push_back(p);
    }
    return out;
}

TEST(Centring, GapAcrossTheSeamIsTurnedOntoItAndClosedCoverageIsNot)
{
    struct Case
    {
        // The overlap bounds are compared only for rows with seam set, and the middle only for
        // rows with turn set; the zeros elsewhere are placeholders, not expected results.
        std::vector<std::pair<double, double>> ranges;
        bool seam, turn;
        double maxOverlap, minOverlap, middle;
    };
    // In the first row the chain from -pi runs through -2.0 to -1.5, and the one from +pi reaches
    // down to 1.0. Turning by -0.25 + pi moves the gap's middle from -0.25 to -pi, onto the seam.
    // In the closed row both chains run the whole way round and end at opposite limits. The last
    // row is plain averaging: (0.5 + 2.5) / 2 = 1.5.
    const Case cases[] = {
        // Chains -pi..-1.5 and 1..pi: the gap -1.5..1 has its middle at -0.25.
        {{{-M_PI, -2.0}, {-2.2, -1.5}, {1.0, M_PI}}, true, true, -1.5, 1.0, -0.25 + M_PI},
        // Closed all round: nothing turned.
        {{{-M_PI, 0.0}, {-0.5, M_PI}}, true, false, M_PI, -M_PI, 0.0},
        // Not touching -pi: the middle of the range.
        {{{0.5, 1.0}, {0.9, 2.5}}, false, true, 0.0, 0.0, 1.5},
    };
    for (const Case &c : cases) {
        const CentringTurn t = FindCentringTurn(lists(c.ranges), int(c.ranges.size()));
        EXPECT_EQ(t.seam, c.seam);
        EXPECT_EQ(t.turn, c.turn);
        if (c.seam) {
            EXPECT_DOUBLE_EQ(t.maxOverlap, c.maxOverlap);
            EXPECT_DOUBLE_EQ(t.minOverlap, c.minOverlap);
        }
        if (c.turn) {
            EXPECT_DOUBLE_EQ(t.middle, c.middle);
        }
    }
    // At theta 1.0 both ranges count, so the result is their union 0..2. With no range at 1.5 the
    // function returns false and leaves the inverted pair pi, -pi, which any later minimum or
    // maximum would replace.
    double lo, hi;
    EXPECT_TRUE(ThetaCoverageOf(lists({{0.0, 1.0}, {1.0, 2.0}}), 1.0, lo, hi)); // both bounds included
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 2.0);
    EXPECT_FALSE(ThetaCoverageOf(lists({{0.0, 1.0}}), 1.5, lo, hi));
    EXPECT_EQ(lo, M_PI);
    EXPECT_EQ(hi, -M_PI);
}

TEST(Centring, PanoramaOffTheSeamComesToLongitudeZero)
{
    // The pictures look at 60, 100 and 140 degrees and reach 30 degrees further on both sides,
    // covering 30 to 170. That stays clear of the seam at 180, so the plain middle applies: 100
    // degrees, or 1.745 rad, which is the logged value and the turn that brings camera 1 to yaw 0.
    Rig rig;
    for (int k = 0; k < 3; ++k)
        rig.add(RotationFromYawPitchRoll((60 + 40 * k) * Deg, 0, 0));
    CRenderPreview r(&rig.pano);
    LogCapture logs(r);
    r.flags.AutoTheta = true;
    r.ComputePosition();
    EXPECT_NEAR(yawOf(rig.pano.cameras[1].rotation), 0.0, 0.5 * Deg);
    EXPECT_EQ(logs.find(QStringLiteral("  unsplit")), QString());
    // The prefix, with its two leading spaces and one trailing space, is 14 characters long, hence
    // mid(14) below. Changing the log text means changing that number too.
    const QString line = logs.find(QStringLiteral("  thetaMiddle "));
    EXPECT_TRUE(line.startsWith(QStringLiteral("  thetaMiddle 1.74"))) << line.toStdString();
    // Written in full: more than six digits, and the shortest text of its value.
    const QString number = line.mid(14).trimmed();
    EXPECT_GT(number.size(), 8) << line.toStdString();
    EXPECT_EQ(ZNumber::fromDouble(number.toDouble()), number);
}

// ---- Output size ----

TEST(OutputSize, RequestsPercentagesAndTheFullSphereRule)
{
    struct Case
    {
        const char *name;
        int projection;
        // Width and height are requests, with 0 meaning none. nCols and nRows are the size already
        // on the panorama, Mw and Mh the maximum now, and lastW and lastH the maximum at the
        // previous sizing.
        int width, height;
        float percent;
        int nCols, nRows;
        int Mw, Mh, lastW, lastH;
        int expectCols, expectRows, expectWidth;
        float expectPercent;
    };
    // A request becomes a percentage of the maximum: 5000 is cut to 2 * 2000 = 4000, or 200
    // percent, and a height of 500 out of 1000 gives 50. On the full sphere 3001 columns are kept
    // exactly, with 3001 / 2 = 1500 rows. A changed maximum reapplies the percentage, 2400 * 50 /
    // 100 = 1200, and an unchanged one leaves the size alone.
    const Case cases[] = {
        {"width clamped to twice the maximum", 2, 5000, 0, 100, 0, 0, 2000, 1000, 0, 0, 4000, 2000, 4000, 200},
        {"height request", 2, 0, 500, 100, 0, 0, 2000, 1000, 0, 0, 1000, 500, 0, 50},
        {"percentage 0 becomes 10", 2, 0, 0, 0, 0, 0, 2000, 1000, 0, 0, 200, 100, 0, 10},
        {"full sphere keeps the requested width", 0, 3001, 0, 100, 0, 0, 4000, 2000, 0, 0, 3001, 1500, 3001, 75.025f},
        {"size kept while the maximum stays", 2, 0, 0, 50, 900, 450, 2000, 1000, 2000, 1000, 900, 450, 0, 50},
        {"requests dropped once a size exists", 2, 3000, 0, 50, 900, 450, 2000, 1000, 2000, 1000, 900, 450, 0, 50},
        {"size recomputed when the maximum changed", 2, 0, 0, 50, 900, 450, 2400, 1000, 2000, 1000, 1200, 500, 0, 50},
        {"no maximum keeps the request", 2, 800, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 800, 100},
    };
    for (const Case &c : cases) {
        PanoDef pano(0);
        pano.SetProjection(c.projection);
        // The whole crop, together with projection 0, is what makes the fourth row a full sphere;
        // the other rows use projection 2 and stay outside that rule.
        pano.x_nMin = pano.y_nMin = 0.0;
        pano.x_nMax = pano.y_nMax = 1.0;
        pano.render_width = c.width;
        pano.render_height = c.height;
        pano.render_percent = c.percent;
        pano.nCols = c.nCols;
        pano.nRows = c.nRows;
        DeriveOutputSize(pano, c.Mw, c.Mh, c.lastW, c.lastH);
        EXPECT_EQ(pano.nCols, c.expectCols) << c.name;
        EXPECT_EQ(pano.nRows, c.expectRows) << c.name;
        EXPECT_EQ(pano.render_width, c.expectWidth) << c.name;
        EXPECT_FLOAT_EQ(pano.render_percent, c.expectPercent) << c.name;
    }
}

// ---- The whole step on rigs ----

TEST(ComputePosition, FitModesSetTheCropAndDropTheExposureTag)
{
    struct Case
    {
        int fitMode;
        double x0, x1, y0, y1;
        const char *tpl;
    };
    // Every row starts from the crop 0.2..0.7 by 0.1..0.9, so mode 2 must widen it, mode 0 must
    // keep it and mode 1 must recompute it. Mode 1 also removes both %e tags from the file name
    // but not the characters around them, leaving "%a_-". A bound of -1 marks a crop that is
    // checked by tolerance.
    const Case cases[] = {
        {2, 0, 1, 0, 1, "%a_%e-%e"},
        {0, 0.2, 0.7, 0.1, 0.9, "%a_%e-%e"},
        {1, -1, -1, -1, -1, "%a_-"},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.add(RotationFromYawPitchRoll(-20 * Deg, 0, 0));
        rig.add(RotationFromYawPitchRoll(20 * Deg, 0, 0));
        rig.pano.fitMode() = c.fitMode;
        rig.pano.render_filenameTpl = QStringLiteral("%a_%e-%e");
        rig.pano.x_nMin = 0.2;
        rig.pano.x_nMax = 0.7;
        rig.pano.y_nMin = 0.1;
        rig.pano.y_nMax = 0.9;
        CRenderPreview r(&rig.pano);
        r.ComputePosition();
        EXPECT_EQ(rig.pano.render_filenameTpl, QString::fromLatin1(c.tpl)) << c.fitMode;
        // Modes 0 and 2 assign exact values and can be compared exactly. The fitted crop comes
        // from projected picture borders: centres at -20 and 20 degrees plus half of 60 give
        // -50..50, so x runs from about 0.361 to 0.639 of the 360 degrees.
        if (c.x0 >= 0) {
            EXPECT_EQ(rig.pano.x_nMin, c.x0) << c.fitMode;
            EXPECT_EQ(rig.pano.x_nMax, c.x1);
            EXPECT_EQ(rig.pano.y_nMin, c.y0);
            EXPECT_EQ(rig.pano.y_nMax, c.y1);
        } else {
            // Fitted to the two pictures: about 100 by 45 degrees round the centre.
            EXPECT_NEAR(rig.pano.x_nMin, 0.5 - 50.0 / 360, 0.02);
            EXPECT_NEAR(rig.pano.x_nMax, 0.5 + 50.0 / 360, 0.02);
            EXPECT_NEAR(rig.pano.y_nMin, 0.5 - 23.0 / 180, 0.03);
            EXPECT_NEAR(rig.pano.y_nMax, 0.5 + 23.0 / 180, 0.03);
        }
    }
}

// Without pictures there is nothing to fit: the crop stays a crop, the
// automatic projection takes the planar form and the preview can still be
// sized.
TEST(ComputePosition, NoPictureKeepsTheCrop)
{
    for (int projection : {-1, 0}) {
        Rig rig;
        rig.pano.projection = projection;
        rig.pano.fitMode() = 1;
        // Only the x crop is set; y is left at its starting values, and the test expects 0..1
        // there afterwards.
        rig.pano.x_nMin = 0.1;
        rig.pano.x_nMax = 0.9;
        CRenderPreview r(&rig.pano);
        // Both steps are switched on so that levelling and centring also have to cope with an
        // empty picture list.
        r.flags.AutoLevel = r.flags.AutoTheta = true;
        r.ComputePosition();
        EXPECT_EQ(rig.pano.projection, projection == -1 ? PROJECTION_PLANAR : 0);
        EXPECT_EQ(rig.pano.x_nMin, 0.1);
        EXPECT_EQ(rig.pano.x_nMax, 0.9);
        EXPECT_EQ(rig.pano.y_nMin, 0.0);
        EXPECT_EQ(rig.pano.y_nMax, 1.0);
        int w = 0, h = 0;
        rig.pano.GetPreviewSize(800, w, h);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
    }
}

TEST(ComputePosition, AutomaticProjectionIsChosenAndKept)
{
    struct Case
    {
        std::vector<double> yaws;
        int expected;
    };
    // With 30 degrees on either side of the outer centres the rows cover 100, 180 and 360 degrees.
    // Only the first is under the 120 degree limit, and at about 47 degrees high none reaches the
    // 90 degree limit.
    const Case cases[] = {
        {{-20, 20}, PROJECTION_PLANAR},
        {{-60, -20, 20, 60}, PROJECTION_CYLINDRICAL},
        {{0, 45, 90, 135, 180, 225, 270, 315}, PROJECTION_CYLINDRICAL},
    };
    for (const Case &c : cases) {
        Rig rig;
        for (double yaw : c.yaws)
            rig.add(RotationFromYawPitchRoll(yaw * Deg, 0, 0));
        rig.pano.projection = -1;
        rig.pano.fitMode() = 1;
        CRenderPreview r(&rig.pano);
        LogCapture logs(r);
        r.ComputePosition();
        EXPECT_EQ(rig.pano.projection, c.expected);
        EXPECT_EQ(rig.pano.projectionObject->Type(), c.expected);
        // The log shows the setting as it was before the choice, -1 for automatic. The choice then
        // overwrites it, so the second run below finds a concrete projection and must leave it
        // alone.
        EXPECT_EQ(logs.find(QStringLiteral("  projection")), QStringLiteral("  projection -1\n"));
        EXPECT_EQ(logs.find(QStringLiteral("  fitMode")), QStringLiteral("  fitMode 1\n"));
        r.ComputePosition();
        EXPECT_EQ(rig.pano.projection, c.expected);
    }
    // A picture looking at the zenith keeps the equirectangular setting.
    Rig up;
    // The second picture reaches 80 + 23 = 103 degrees up and so covers the zenith, which rules
    // out both the planar and the cylindrical form.
    up.add(RotationFromYawPitchRoll(0, 0, 0));
    up.add(RotationFromYawPitchRoll(0, 80 * Deg, 0));
    up.pano.projection = -1;
    CRenderPreview r(&up.pano);
    r.ComputePosition();
    EXPECT_EQ(up.pano.projection, 0);
}

TEST(ComputePosition, OutputSizeRenderScalesAndPendingGrouping)
{
    Rig rig;
    rig.add(RotationFromYawPitchRoll(-20 * Deg, 0, 0));
    rig.add(RotationFromYawPitchRoll(20 * Deg, 0, 0));
    // Regrouping works on existing layers, so the pictures are put into one layer before a group
    // mode is requested.
    rig.pano.layers.resize(1);
    rig.pano.layers[0].images.append(BlendedLayerImage(0, 1, 1, 0));
    rig.pano.layers[0].images.append(BlendedLayerImage(1, 1, 1, 0));
    rig.pano.layer_groupMode = 1;
    rig.pano.render_percent = 50;
    CRenderPreview r(&rig.pano);
    r.ComputePosition();
    // The maximum is asked for after the run because it has to match the geometry the run settled
    // on, not the one the rig started with.
    int Mw = 0, Mh = 0;
    rig.pano.GetMaxSize(Mw, Mh);
    EXPECT_GT(Mw, 0);
    EXPECT_EQ(rig.pano.maxWidth, Mw);
    EXPECT_EQ(rig.pano.maxHeight, Mh);
    // The expectation repeats the arithmetic of the sizing, a float product and then truncation;
    // rounding instead could differ by one column when the maximum is odd, as 2001 * 50 / 100 =
    // 1000.5 becomes 1000.
    EXPECT_EQ(rig.pano.nCols, int(double(float(Mw) * 50.0f) / 100.0));
    EXPECT_EQ(r.lastMaxWidth, Mw);
    ASSERT_EQ(r.renderScales.size(), 2);
    QVector<int> histogram;
    QVector<double> values;
    // The values are computed again from the settled panorama and narrowed to float, so exact
    // equality holds. The camera and the preview each keep a copy of the scale, and the two must
    // agree.
    rig.pano.ComputePictureValues(histogram, values);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.pano.cameras[i].scale, float(values[i]));
        EXPECT_EQ(r.renderScales[i], float(values[i]));
    }
    // Regrouped by focal length once.
    EXPECT_EQ(rig.pano.layer_groupMode, 0);
    ASSERT_EQ(rig.pano.layers.size(), 1);
    EXPECT_TRUE(rig.pano.layers[0].name.endsWith(QStringLiteral("mm"))) << rig.pano.layers[0].name.toStdString();
}

TEST(ComputePosition, SinglePictureIsTurnedUprightAndToYawZero)
{
    Rig rig;
    // The roll is 0.02 short of a half turn, so the picture is almost upside down; turning it by
    // pi leaves 0.02 of roll. The three levelling rules are enabled together to show that they do
    // not disturb this result.
    rig.add(RotationFromYawPitchRoll(40 * Deg, 5 * Deg, M_PI - 0.02));
    rig.pano.forceHorizontal() = 1;
    rig.pano.fitHorizontalPlan() = 1;
    rig.pano.pitch90() = 1;
    CRenderPreview r(&rig.pano);
    LogCapture logs(r);
    r.flags.AutoLevel = true;
    r.ComputePosition();
    const DenseMatrix &c = rig.pano.cameras[0].rotation;
    EXPECT_NEAR(std::fabs(rollOf(c)), 0.02, 1e-6); // the half turn of the upside-down test
    EXPECT_NEAR(yawOf(c), 0.0, 1e-9);              // the last picture's yaw removed
    EXPECT_EQ(logs.find(QStringLiteral("  forceHorizontal")), QStringLiteral("  forceHorizontal\n"));
    EXPECT_EQ(logs.find(QStringLiteral("  Autoleveling")), QString()); // nothing solved for one picture
}

// Picture centres in the plane z = 0 (looking left, right and up): the
// fitted normal is the z axis itself, and the plane rule still turns the
// cameras by a valid rotation.
TEST(ComputePosition, HorizontalPlanRuleWithANormalAlongZ)
{
    Rig rig;
    rig.add(RotationFromYawPitchRoll(M_PI / 2, 0, 0));
    rig.add(RotationFromYawPitchRoll(-M_PI / 2, 0, 0));
    rig.add(RotationFromYawPitchRoll(0, M_PI / 2, 0));
    rig.pano.fitHorizontalPlan() = 1;
    CRenderPreview r(&rig.pano);
    r.flags.AutoLevel = true;
    r.ComputePosition();
    for (const Camera &c : rig.pano.cameras) {
        EXPECT_TRUE(c.rotation.IsFinite());
        // In a rotation matrix each entry equals its own cofactor, so r22 = r00 * r11 - r01 * r10.
        // The absolute values leave the sign out, and a matrix that had been scaled or sheared
        // would break the equality.
        EXPECT_NEAR(
            std::fabs(c.rotation.Get(0, 0) * c.rotation.Get(1, 1) - c.rotation.Get(0, 1) * c.rotation.Get(1, 0)),
            std::fabs(c.rotation.Get(2, 2)), 1e-9); // still a rotation
    }
    EXPECT_GT(rig.pano.nCols, 0);
}

// A full ring: every step's line in order, the progress of three stages,
// and a closed coverage that is not turned.
TEST(ComputePosition, FullRingLogsItsStepsInOrder)
{
    // Eight pictures 45 degrees apart and 60 wide overlap their neighbours by 15 degrees, so the
    // coverage has no gap to turn onto the seam.
    Rig rig;
    for (int k = 0; k < 8; ++k)
        rig.add(RotationFromYawPitchRoll(45 * k * Deg, 0, 0));
    rig.pano.forceHorizontal() = 1;
    rig.pano.projection = -1;
    rig.pano.fitMode() = 1;
    CRenderPreview r(&rig.pano);
    LogCapture logs(r);
    int steps = 0;
    QStringList stages;
    QObject::connect(&r, &CRenderPreview::ProgressStep, [&steps] { ++steps; });
    // The signal has several overloads, so its address is ambiguous until QOverload names the one
    // with two integers and a text.
    QObject::connect(
        &r, QOverload<int, int, QString>::of(&CRenderPreview::ProgressNextStage),
        [&stages](int a, int b, const QString &text) { stages << QStringLiteral("%1 %2 %3").arg(a).arg(b).arg(text); });
    r.flags.AutoLevel = true;
    r.flags.AutoTheta = true;
    r.ComputePosition();
    // Keeps the heading and the lines indented by exactly two spaces; deeper lines are details.
    // The levelling line is cut to 25 characters, the length of its text up to "init", because the
    // rms figures after it depend on the solver.
    QStringList stepLines;
    for (const QString &l : logs.lines)
        if (l.startsWith(QStringLiteral("POSITION"))
            || (l.startsWith(QStringLiteral("  ")) && l[2] != QLatin1Char(' ')))
            stepLines << (l.startsWith(QStringLiteral("  Autoleveling")) ? l.left(25) : l);
    // The order is part of the check: levelling comes before centring, and centring before the
    // projection and the crop, since each later step reads the cameras as the earlier ones left
    // them. The bounds pi and -pi mark closed coverage, so no thetaMiddle line follows.
    const QStringList expected = {QStringLiteral("POSITION CALCULUS\n"),
                                  QStringLiteral("  Autoleveling : rms init"),
                                  QStringLiteral("  forceHorizontal\n"),
                                  QStringLiteral("  Auto Theta\n"),
                                  QStringLiteral("  unsplit panorama\n"),
                                  QStringLiteral("  thetaMaxOverlap 3.141592653589793\n"),
                                  QStringLiteral("  thetaMinOverlap -3.141592653589793\n"),
                                  QStringLiteral("  projection -1\n"),
                                  QStringLiteral("  fitMode 1\n")};
    EXPECT_EQ(stepLines, expected) << stepLines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(stages, QStringList{QStringLiteral("0 3 Viewpoint adjustment")});
    EXPECT_EQ(steps, 3);
    // Levelled on picture 0 and not turned about the vertical afterwards.
    EXPECT_NEAR(yawOf(rig.pano.cameras[0].rotation), 0.0, 1e-6);
    EXPECT_EQ(rig.pano.projection, PROJECTION_CYLINDRICAL);
}

// ---- Levelling ----

// Eight pictures in a ring, all looking 10 degrees up; turned by a known
// pitch and roll.
void tiltedRing(Rig &rig, double pitch, double roll, double ringPitch = 10 * Deg)
{
    // The yaws are -160, -115, -70 and so on to 155. For a rotation the transpose is the inverse,
    // so levelling has to find the given pitch and roll again to undo the turn.
    for (int k = 0; k < 8; ++k)
        rig.add(RotationFromYawPitchRoll((-160 + 45 * k) * Deg, ringPitch, 0));
    rig.turn(RotationFromYawPitchRoll(0, pitch, roll).Transposed());
}

TEST(Autoleveling, TiltedRigsComeBackUpright)
{
    struct Case
    {
        double pitch, roll;
        bool autoTheta;
    };
    const Case cases[] = {{12 * Deg, -7 * Deg, true},
                          {-5 * Deg, 15 * Deg, true},
                          {12 * Deg, -7 * Deg, false},
                          {3 * Deg, 20 * Deg, false}};
    for (const Case &c : cases) {
        Rig rig;
        tiltedRing(rig, c.pitch, c.roll);
        // Confirms that the rig really starts tilted, so the checks after levelling cannot pass on
        // a rig that was upright already. Picture 2 looks at -70 degrees, where a pitch of the
        // whole panorama shows up largely as roll.
        EXPECT_GT(std::fabs(rollOf(rig.pano.cameras[2].rotation)), 3 * Deg);
        CRenderPreview r(&rig.pano);
        LogCapture logs(r);
        r.Autoleveling(c.autoTheta);
        for (const Camera &cam : rig.pano.cameras) {
            EXPECT_NEAR(rollOf(cam.rotation), 0.0, 0.1 * Deg) << c.pitch << " " << c.roll << " " << c.autoTheta;
            // The common 10 degrees must survive: a ring looking up all the way round cannot be
            // flattened by one rotation of the panorama, so levelling restores the pitch and does
            // not remove it.
            EXPECT_NEAR(pitchOf(cam.rotation), 10 * Deg, 0.1 * Deg);
        }
        // The logged angle tells which trial won. 0 stands for the upright one, and -1 appears
        // when the call is made with autoTheta false.
        const QString line = logs.find(QStringLiteral("  Autoleveling : rms init "));
        EXPECT_TRUE(line.endsWith(c.autoTheta ? QStringLiteral(", angle 0\n") : QStringLiteral(", angle -1\n")))
            << line.toStdString();
    }
}

TEST(Autoleveling, UprightRigKeepsItsPlaceAndLogsAngleZero)
{
    Rig rig;
    // No tilt and no ring pitch, so every picture starts with zero roll and pitch. Picture 0 was
    // at yaw -160 and ends at the identity: the heading changes, while the levelling itself finds
    // an error of 0.
    tiltedRing(rig, 0, 0, 0);
    CRenderPreview r(&rig.pano);
    LogCapture logs(r);
    r.Autoleveling(true);
    // Picture 0 is the reference: identity.
    EXPECT_LT(maxDifference(rig.pano.cameras[0].rotation, RotationFromYawPitchRoll(0, 0, 0)), 1e-6);
    for (const Camera &cam : rig.pano.cameras) {
        EXPECT_NEAR(rollOf(cam.rotation), 0.0, 1e-6);
        EXPECT_NEAR(pitchOf(cam.rotation), 0.0, 1e-6);
    }
    const QString line = logs.find(QStringLiteral("  Autoleveling"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("  Autoleveling : rms init 0, rms optim 0, angle 0\n")))
        << line.toStdString();
}

// Portrait pictures of a horizontal ring, every picture rolled a quarter
// turn one way or the other: the quarter-turn trials win, and the 270-degree
// one only after the 90-degree one was taken and beaten.
TEST(Autoleveling, QuarterTurnedRingsTakeAQuarterTurnTrial)
{
    struct Case
    {
        double roll;
        const char *angle;
        double finalRoll;
    };
    // The final roll has the opposite sign to the starting one because the 90 degree trial is zero
    // at -pi/2 and the 270 degree trial at +pi/2. The pictures therefore end up a half turn from
    // where they began, still in portrait.
    const Case cases[] = {{M_PI / 2, ", angle 90\n", -M_PI / 2}, {-M_PI / 2, ", angle 270\n", M_PI / 2}};
    for (const Case &c : cases) {
        Rig rig;
        for (int k = 0; k < 8; ++k)
            rig.add(RotationFromYawPitchRoll(45 * k * Deg, 0, c.roll), 45 * Deg);
        CRenderPreview r(&rig.pano);
        LogCapture logs(r);
        r.Autoleveling(true);
        for (const Camera &cam : rig.pano.cameras)
            EXPECT_NEAR(rollOf(cam.rotation), c.finalRoll, 0.5 * Deg) << c.roll;
        const QString line = logs.find(QStringLiteral("  Autoleveling"));
        EXPECT_TRUE(line.endsWith(QString::fromLatin1(c.angle))) << line.toStdString();
    }
}

// Pictures rolled every way: the quarter-turn trial towards 270 degrees
// fits far better than the upright one, but the 90-degree trial did not win,
// so it is never considered.
TEST(Autoleveling, TwoSeventyIsNeverTakenWithoutNinety)
{
    Rig rig;
    // Each row holds yaw, pitch and roll in degrees. The trials are compared in sequence: 0.0595
    // for 90 degrees does not beat the upright 0.0453, so the 0.0305 of the 270 degree trial is
    // not looked at.
    const double rolls[4][3] = {
        {-2.180, 8.046, 89.432}, {39.773, 9.327, -95.803}, {84.090, -2.361, 11.075}, {122.445, -8.590, 14.006}};
    for (const auto &a : rolls)
        rig.add(RotationFromYawPitchRoll(a[0] * Deg, a[1] * Deg, a[2] * Deg), 45 * Deg);
    CRenderPreview r(&rig.pano);
    LogCapture logs(r);
    r.Autoleveling(true);
    // Upright trial 0.0453, 90 degrees 0.0595, 270 degrees 0.0305.
    const QString line = logs.find(QStringLiteral("  Autoleveling"));
    EXPECT_TRUE(line.contains(QStringLiteral(", rms optim 0.045"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(", angle 0\n"))) << line.toStdString();
}

// Three pictures side by side, each rolled 30 degrees on its own: the
// correction towards the rolls would tilt the strip across the sphere.
TEST(Autoleveling, CorrectionGrowingTheAreaIsRefused)
{
    Rig rig;
    for (int k = -1; k <= 1; ++k)
        rig.add(RotationFromYawPitchRoll(k * 40 * Deg, 0, 30 * Deg) * RotationFromYawPitchRoll(0, 0, 0));
    // Multiplying on the left turns each camera in its own frame, unlike Rig::turn, which moves
    // the panorama as a whole. Update is repeated because the rotation was assigned directly.
    for (Camera &c : rig.pano.cameras) {
        c.rotation = RotationFromYawPitchRoll(0, 0, 30 * Deg) * c.rotation;
        c.Update(0);
    }
    // The copies are compared within 1e-9 after the call, so a refused correction must leave every
    // camera as it was, with no partial turn remaining.
    std::vector<DenseMatrix> before;
    for (const Camera &c : rig.pano.cameras)
        before.push_back(c.rotation);
    CRenderPreview r(&rig.pano);
    LogCapture logs(r);
    r.Autoleveling(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(maxDifference(rig.pano.cameras[i].rotation, before[size_t(i)]), 1e-9) << i;
    EXPECT_TRUE(logs.find(QStringLiteral("  Autoleveling")).endsWith(QStringLiteral(", angle -1\n")));
}

// ---- Straightening ----

// The pano direction of preview pixel (x, y) after the panorama was turned
// by A (camera rotation := rotation x A moves directions d to A^T d).
void directionAfter(const PanoDef &pano, const DenseMatrix &A, double x, double y, double &theta, double &phi)
{
    // theta and phi are outputs of the mapping first and are overwritten with the turned direction
    // at the end. In this convention theta = phi = 0 is the vector (0, 0, 1), and looking up makes
    // the first component negative, hence the minus sign in both conversions.
    pano.ProjectionMap(x, y, theta, phi);
    DenseMatrix d(3, 1);
    *d.At(0, 0) = -std::sin(phi);
    *d.At(1, 0) = std::sin(theta) * std::cos(phi);
    *d.At(2, 0) = std::cos(theta) * std::cos(phi);
    const DenseMatrix e = A.Transposed() * d;
    phi = std::asin(-e.Value(0));
    theta = std::atan2(e.Value(1), e.Value(2));
}

// Since after = before * A, multiplying by the transpose of before on the left isolates A, the
// turn given to the panorama, whatever the camera's starting rotation was.
DenseMatrix turnOf(const DenseMatrix &before, const DenseMatrix &after) { return before.Transposed() * after; }

VOX_QT_CONTAINER_COPY_BEGIN
TEST(StraightenVerticals, OneEquirectLineIsStraightenedDirectly)
{
    Rig rig;
    rig.add(RotationFromYawPitchRoll(0, 0, 0));
    const DenseMatrix before = rig.pano.cameras[0].rotation;
    // A line is four floats: x1, y1, x2, y2. This one moves 11 pixels sideways over 60 down, which
    // is 5.5 degrees of longitude over 30 of latitude.
    const QVector<float> line = {355, 150, 366, 210};
    CRenderPreview r(&rig.pano);
    r.StraightenVerticals(line);
    const DenseMatrix A = turnOf(before, rig.pano.cameras[0].rotation);
    // Passing (y, -x) turns the drawing by a quarter turn, so the line's direction (11, 60)
    // becomes (60, -11) and the angle measured is its small deviation from the vertical.
    const double g = rig.pano.GetLineAngle(150, -355, 210, -366);
    EXPECT_LT(maxDifference(A, RotationFromYawPitchRoll(0, 0, double(float(g)))), 1e-7);
    double t1, p1, t2, p2;
    directionAfter(rig.pano, A, 355, 150, t1, p1);
    directionAfter(rig.pano, A, 366, 210, t2, p2);
    EXPECT_NEAR(t1, t2, 0.2 * Deg); // the line is now a meridian (it was 5.5 degrees off)

    // Drawn the other way: the correction is a half turn away.
    Rig other;
    other.add(RotationFromYawPitchRoll(0, 0, 0));
    CRenderPreview r2(&other.pano);
    r2.StraightenVerticals({366, 210, 355, 150});
    const DenseMatrix B = turnOf(before, other.pano.cameras[0].rotation);
    EXPECT_LT(maxDifference(B, A * RotationFromYawPitchRoll(0, 0, M_PI)), 1e-6);
}

TEST(StraightenVerticals, SeveralLinesIgnoreTheirDirectionAndNoLineTurnsNothing)
{
    // Both lines lean 10 pixels over 120. The second set swaps the ends of the first line only, so
    // the two lines run opposite ways; a solve that used direction would be pulled half a turn
    // apart.
    const QVector<float> lines = {300, 120, 310, 240, 420, 120, 430, 240};
    const QVector<float> reversed = {310, 240, 300, 120, 420, 120, 430, 240};
    DenseMatrix turns[2];
    for (int k = 0; k < 2; ++k) {
        Rig rig;
        rig.add(RotationFromYawPitchRoll(0, 0, 0));
        CRenderPreview r(&rig.pano);
        r.StraightenVerticals(k == 0 ? lines : reversed);
        turns[k] = rig.pano.cameras[0].rotation;
    }
    EXPECT_LT(maxDifference(turns[0], turns[1]), 1e-6);
    // Without this lower bound the comparison above would also pass if neither set of lines had
    // turned anything.
    EXPECT_GT(std::fabs(rollOf(turns[0])), 1 * Deg);

    // No vertical line, or horizontal lines outside the planar projection:
    // the identity.
    Rig rig;
    rig.add(RotationFromYawPitchRoll(0.3, 0.1, 0.2));
    const DenseMatrix before = rig.pano.cameras[0].rotation;
    CRenderPreview r(&rig.pano);
    r.ApplyVerticalLines({}, {300, 120, 420, 130});
    r.ApplyVerticalLines({1, 2, 3}, {}); // fewer than four floats: no line
    EXPECT_LT(maxDifference(rig.pano.cameras[0].rotation, before), 1e-12);
    // Projections other than the equirectangular one give no line angle: a
    // single line changes nothing there.
    rig.pano.SetProjection(PROJECTION_CYLINDRICAL);
    r.ApplyVerticalLines({300, 120, 340, 240}, {});
    EXPECT_LT(maxDifference(rig.pano.cameras[0].rotation, before), 1e-12);
}

TEST(StraightenPlanarLines, LinesAreRepeatedUntilThreeResidualsExist)
{
    struct Case
    {
        int vertical, horizontal;
        int expectVertical, expectHorizontal;
    };
    // The solve has three unknowns and so needs at least three residuals. The whole set is
    // repeated until it has them: one line three times, two lines twice, and a mixed pair becomes
    // two of each. Three lines are used as they are, and an empty set stays empty.
    const Case cases[] = {{1, 0, 3, 0}, {0, 1, 0, 3}, {2, 0, 4, 0}, {1, 1, 2, 2}, {2, 1, 2, 1}, {0, 0, 0, 0}};
    Rig rig;
    rig.add(RotationFromYawPitchRoll(0, 0, 0));
    rig.pano.SetProjection(PROJECTION_PLANAR);
    for (const Case &c : cases) {
        QVector<float> v, h;
        for (int k = 0; k < c.vertical; ++k)
            v << 300.0f + 10 * k << 100 << 310.0f + 10 * k << 250;
        for (int k = 0; k < c.horizontal; ++k)
            h << 200 << 150.0f + 10 * k << 500 << 160.0f + 10 * k;
        // The stray value is appended in every case, so a row without horizontal lines still
        // passes a list of one float and must count zero lines.
        h << 7; // a trailing float is ignored
        const LineData data = MakeLineData(rig.pano, v, h);
        EXPECT_EQ(data.verticalCount, c.expectVertical) << c.vertical << "/" << c.horizontal;
        EXPECT_EQ(data.horizontalCount, c.expectHorizontal) << c.vertical << "/" << c.horizontal;
    }
    // One line gives three identical residuals.
    const LineData one = MakeLineData(rig.pano, {300, 100, 330, 250}, {});
    const double params[3] = {0.01, 0.02, 0.03};
    const double *blocks[1] = {params};
    // The slots start with different negative values, so neither the equality nor the positive
    // sign can hold unless all three were written.
    double res[3] = {-1, -2, -3};
    ASSERT_TRUE(DifLevelHorizontalError(&one)(blocks, res));
    EXPECT_GT(res[0], 0.0);
    EXPECT_EQ(res[0], res[1]);
    EXPECT_EQ(res[0], res[2]);
}
VOX_QT_CONTAINER_COPY_END

TEST(StraightenPlanarLines, TiltedViewComesBackWithVerticalLines)
{
    // A planar view rolled by 8 degrees: the images of two vertical edges.
    Rig rig;
    rig.add(RotationFromYawPitchRoll(0, 0, 0), 90 * Deg);
    rig.pano.SetProjection(PROJECTION_PLANAR);
    rig.pano.x_nMin = rig.pano.y_nMin = 0.25;
    rig.pano.x_nMax = rig.pano.y_nMax = 0.75;
    const DenseMatrix tilt = RotationFromYawPitchRoll(0, 0, 8 * Deg);
    // Pixels of world directions on two verticals, seen after the tilt.
    auto pixel = [&](double theta, double phi, float &x, float &y) {
        DenseMatrix d(3, 1);
        *d.At(0, 0) = -std::sin(phi);
        *d.At(1, 0) = std::sin(theta) * std::cos(phi);
        *d.At(2, 0) = std::cos(theta) * std::cos(phi);
        // This is the reverse of directionAfter: a world direction is turned by the transposed
        // tilt and projected to the pixel where the tilted view shows it. The pixel is narrowed to
        // float because lines are passed as floats.
        const DenseMatrix e = tilt.Transposed() * d;
        double X, Y;
        rig.pano.PanoThetaPhitoXY(std::atan2(e.Value(1), e.Value(2)), std::asin(-e.Value(0)), X, Y);
        x = float(X);
        y = float(Y);
    };
    QVector<float> lines;
    // Each vertical runs from 20 degrees above the horizon to 20 below. The two sit at unequal
    // longitudes, -20 and 25, so the solution does not lean on left-right symmetry.
    for (double theta : {-20 * Deg, 25 * Deg}) {
        float x1, y1, x2, y2;
        pixel(theta, 20 * Deg, x1, y1);
        pixel(theta, -20 * Deg, x2, y2);
        lines << x1 << y1 << x2 << y2;
    }
    CRenderPreview r(&rig.pano);
    r.flags.Verticales = true;
    r.ApplyVerticalLines(lines, {});
    // The lines' endpoints now share their yaw: vertical again.
    const DenseMatrix A = rig.pano.cameras[0].rotation;
    for (int k = 0; k < 2; ++k) {
        double t1, p1, t2, p2;
        directionAfter(rig.pano, A, lines[4 * k], lines[4 * k + 1], t1, p1);
        directionAfter(rig.pano, A, lines[4 * k + 2], lines[4 * k + 3], t2, p2);
        // In a planar view the column is proportional to tan(theta), so equal tangents mean that
        // both ends lie in the same column, which is what makes the line vertical on screen.
        EXPECT_NEAR(std::tan(t1) - std::tan(t2), 0.0, 2e-3) << k;
    }
}

TEST(ComputePosition, VerticalLinesAreAppliedOnce)
{
    Rig rig;
    rig.add(RotationFromYawPitchRoll(0, 0, 0));
    CRenderPreview r(&rig.pano);
    PreviewRenderFlags f;
    f.Verticales = true;
    f.vertVertexes = {350, 120, 380, 240};
    // SetFlags stores the request as pending, and the run works on the copy in flags. The order
    // matters: the copy has to be taken after the request is stored, or the run would see no
    // lines.
    r.SetFlags(f);
    r.flags = r.PendingFlags();
    r.ComputePosition();
    EXPECT_FALSE(r.PendingFlags().Verticales);
    const DenseMatrix once = rig.pano.cameras[0].rotation;
    EXPECT_GT(std::fabs(rollOf(once)), 5 * Deg);
    r.flags = r.PendingFlags();
    // The lines refer to pixels of the view before the turn, so applying them again would roll the
    // cameras a second time. The cleared pending flag prevents that, and the tiny tolerance shows
    // that nothing moved.
    r.ComputePosition();
    EXPECT_LT(maxDifference(rig.pano.cameras[0].rotation, once), 1e-12);

    // Lines of an edit made while the run applied the first ones stay pending.
    PreviewRenderFlags g = f;
    g.vertVertexes = {340, 120, 350, 240};
    // Simulates an edit during a run: the run holds the lines of f while g is already pending.
    // Finishing may clear the request only if it still carries the lines that were applied,
    // otherwise the user's newer lines would be lost.
    r.flags = f;
    r.SetFlags(g);
    r.ComputePosition();
    EXPECT_TRUE(r.PendingFlags().Verticales);
    EXPECT_EQ(r.PendingFlags().vertVertexes, g.vertVertexes);
}

TEST(SettleGeometryForRender, LevelsCentresAndSizesATiltedRig)
{
    Rig rig;
    // The call takes just the panorama and needs no preview object or flags, yet it must level,
    // choose the projection and set the size. The ring covers 360 degrees in width but less than
    // 90 in height, so the automatic choice is cylindrical.
    tiltedRing(rig, 8 * Deg, -6 * Deg);
    rig.pano.projection = -1;
    rig.pano.fitMode() = 1;
    SettleGeometryForRender(rig.pano);
    for (const Camera &cam : rig.pano.cameras)
        EXPECT_NEAR(rollOf(cam.rotation), 0.0, 0.2 * Deg);
    EXPECT_EQ(rig.pano.projection, PROJECTION_CYLINDRICAL);
    EXPECT_GT(rig.pano.nCols, 0);
    EXPECT_GT(rig.pano.nRows, 0);
}

} // namespace
