// The diagnostic drawings and dumps of a pair's matches.
#include "FisheyeRig.h"
#include "SyntheticMatches.h"
#include "VistamerKernel/verification/EssentialMatrix.h"
#include "VistamerKernel/verification/MatchDiagnostics.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"
#include "ZMath/Camera.h"
#include "ZTools/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace VerificationTest;

namespace {

// The principal point sits at the middle and the radius is half the diagonal, so 6000 x 4000 gives
// cx 3000, cy 2000 and a radius of about 3606. Update comes last so that it sees the finished
// fields.
Camera sized(double width, double height, int lens = LensModel_standard)
{
    Camera c;
    c.lens = lens;
    c.cx = width / 2, c.cy = height / 2, c.f = 1000.0, c.radius = 0.5 * std::hypot(width, height);
    c.Update(0);
    return c;
}

// A file that cannot be opened reads as a marker text, so a comparison tells a file that was never
// written from one written empty.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// With this E the product r2 . E r1 is y2 x1 - x2 y1, which is zero when both rays lie in one
// plane with the z axis. Only two entries are set, so the others must start at zero.
Matrix3 axisTranslation()
{
    Matrix3 E; // [t]x for t = (0, 0, 1)
    E.At(0, 1) = -1.0, E.At(1, 0) = 1.0;
    return E;
}

} // namespace

TEST(MatchDiagnostics, MatchesDrawingFrameAndColours)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Unequal sizes tell a sum from a maximum: the drawing is 6000 + 4000 = 10000 wide but only
    // max(4000, 3000) = 4000 high.
    const Camera c1 = sized(6000, 4000), c2 = sized(4000, 3000);
    // Row 0 fits E exactly, row 1 sits at the threshold, row 2 is all zeros
    // (an error that is not a number).
    DenseMatrix r1(3, 3), r2(3, 3);
    // Each row holds the ray of picture 1, then that of picture 2. In row 0 both x are 0, so the
    // product with E vanishes; in row 1 it is 0.1 x 0.1 = 0.01.
    const double rows[3][6] = {{0.0, 0.6, 0.8, 0.0, 0.3, 0.95}, {0.1, 0.0, 0.99, 0.0, 0.1, 0.99}, {0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            *r1.At(i, k) = rows[i][k];
            *r2.At(i, k) = rows[i][3 + k];
        }
    const Matrix3 E = axisTranslation();
    // Taken from row 1 by the same function the drawing is judged against, so the tie is exact; a
    // typed constant could fall on either side of it.
    const double threshold = EpipolarError(E, r1, r2, 1);
    const QString path = dir.filePath(QStringLiteral("m.svg"));
    // With both flags off only the frame and the two pictures remain. The first name carries an
    // ampersand and quotes, which would break the XML attribute if they were not escaped.
    WriteMatchesSvg(QStringLiteral("a&b \"1\".jpg"), QStringLiteral("two.jpg"), c1, c2, E, r1, r2, path, false, false,
                    threshold);
    EXPECT_EQ(readAll(path),
              QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n<!-- SVG graphic -->\n"
                             "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                             "width=\"10000px\" height=\"4000px\" preserveAspectRatio=\"xMinYMin meet\" "
                             "viewBox=\"0 0 10000 4000\" version=\"1.1\">\n"
                             "<image x=\"0\" y=\"0\" width=\"6000px\" height=\"4000px\" opacity=\"1\" "
                             "xlink:href=\"a&amp;b &quot;1&quot;.jpg\"/>\n"
                             "<image x=\"6000\" y=\"0\" width=\"4000px\" height=\"3000px\" opacity=\"1\" "
                             "xlink:href=\"two.jpg\"/>\n"
                             "</svg>\n"));
    struct Case
    {
        bool inliers, outliers;
        int green, red;
    };
    // Row 1 counts as an inlier although its error equals the threshold, and the not-a-number row
    // counts as an outlier: 2 green and 1 red.
    for (const Case &c : {Case{true, true, 2, 1}, Case{true, false, 2, 0}, Case{false, true, 0, 1}}) {
        // Every pass writes to the same path, so the counts hold only if the earlier drawing is
        // replaced and not appended to.
        WriteMatchesSvg(QStringLiteral("1.jpg"), QStringLiteral("2.jpg"), c1, c2, E, r1, r2, path, c.inliers,
                        c.outliers, threshold);
        const QString text = readAll(path);
        EXPECT_EQ(text.count(QStringLiteral("stroke=\"#00FF00\"")), c.green);
        EXPECT_EQ(text.count(QStringLiteral("stroke=\"#FF0000\"")), c.red);
        // Row 0 lands at column 3000 + 1000 x 0.6 / 0.8 of picture 1 and at
        // column 2000 + 1000 x 0.3 / 0.95 of picture 2, shifted by 6000.
        EXPECT_EQ(text.contains(QStringLiteral("points=\"3750,2000,8315.79,1500\"")), c.inliers);
    }
}

TEST(MatchDiagnostics, EpipolarCurvesStayInsideThePictures)
{
    QTemporaryDir dir;
    // Twice as wide as high, the shape of a full equirectangular sphere of 360 by 180 degrees.
    const Camera c1 = sized(2000, 1000, LensModel_equirectangular), c2 = sized(2000, 1000, LensModel_equirectangular);
    Matrix3 E = axisTranslation();
    const QString path = dir.filePath(QStringLiteral("e.svg"));
    WriteEpipolarCurvesSvg(QStringLiteral("1.jpg"), QStringLiteral("2.jpg"), c1, c2, E, path);
    const QString text = readAll(path);
    const int lines = text.count(QStringLiteral("<polyline"));
    // The number of segments is only bounded, from 101 to 2400, so the test does not depend on
    // exactly where a curve is cut at a picture border.
    EXPECT_GT(lines, 100);
    EXPECT_LE(lines, 2 * 6 * 200);
    EXPECT_GT(text.count(QStringLiteral("#FFFF00")), 0);
    // Unwritable target: nothing, no failure.
    WriteEpipolarCurvesSvg(QString(), QString(), c1, c2, E, dir.filePath(QStringLiteral("no/such/e.svg")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no/such/e.svg"))));
}

TEST(MatchDiagnostics, RayDistanceMapsGoToTheScratchFolder)
{
    QTemporaryDir dir;
    TempFolders scratch;
    scratch.setFolders({dir.path()});
    // Reports a fixed 2^40 bytes free, so the outcome does not depend on the disk of the machine
    // running the test.
    scratch.setVolumeQuery(
        [](const QString &, uint64_t &freeBytes, uint64_t &totalBytes) { freeBytes = totalBytes = uint64_t(1) << 40; });
    TempFolders *previous = TempFolders::instance();
    TempFolders::instance(&scratch);
    const Camera rig = RigFisheye(170.0);
    // No outliers and no noise: the matches follow a pure turn of 0.5 radians about the y axis.
    const SyntheticPair pair = MakePair(20, 0.0, FisheyeMap(rig, AxisRotation(0.0, 1.0, 0.0, 0.5)),
                                        InCircle(1000, 1000, 900), InCircle(1000, 1000, 900), 0.0);
    const std::vector<ScoreOrderedIndex> order = AscendingScoreOrder(pair.View(), 20);
    SphericalRansacContext geometry(pair.View(), 20, rig, rig, order, {M_PI});
    // Outside the match set: nothing.
    EXPECT_TRUE(DumpRayDistanceMaps(pair.View(), rig, rig, 0, 20, 1, 2, geometry, order).isEmpty());
    // A file already there is never written over.
    const QString folder = QFileInfo(scratch.newFilePath(dir.path())).absolutePath();
    {
        QFile keep(QDir(folder).filePath(QStringLiteral("dist5")));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
    }
    const std::vector<ScoreOrderedIndex> one(order.begin(), order.begin() + 1);
    // The folder is returned even though dist5 was already taken: one occupied name does not stop
    // the other maps from being written.
    EXPECT_EQ(DumpRayDistanceMaps(pair.View(), rig, rig, 0, 1, 0, 1, geometry, one), folder);
    // The instance is a plain pointer to a local object, so the former one must be back before
    // scratch goes out of scope.
    TempFolders::instance(previous);
    EXPECT_EQ(readAll(QDir(folder).filePath(QStringLiteral("dist5"))), QStringLiteral("keep"));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("dist111"))));
    const QStringList last = readAll(QDir(folder).filePath(QStringLiteral("dist110"))).split(QLatin1Char('\n'));
    ASSERT_EQ(last.size(), 563); // 562 lines, each ended
    EXPECT_TRUE(last.back().isEmpty());
    // Each value is followed by a space, so 375 spaces mean 375 values in the line.
    EXPECT_EQ(last.front().count(QLatin1Char(' ')), 375);
    EXPECT_TRUE(last.front().endsWith(QLatin1Char(' ')));
    // Skipping empty parts drops the piece after the trailing space, which would convert to 0 and
    // fail the lower bound.
    for (const QString &value : last[100].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const double v = value.toDouble();
        // The values are cosines. The bound is an angle of 30 x 3.665 / 1000 = 0.11 radians, about
        // 6.3 degrees, whose cosine is 0.994.
        EXPECT_TRUE(v >= std::cos(30.0 * (210.0 / 180.0 * M_PI) / 1000.0) - 1e-5 && v <= 1.0) << v;
    }
}

TEST(MatchDiagnostics, SmallNumericHelpers)
{
    Camera c = sized(2000, 1000);
    // This helper takes f as a view angle, not as the pixel length set by sized. Half the width
    // over tan(f / 2) gives 1000 pixels per unit on both axes.
    c.f = M_PI / 2; // tan(f / 2) = 1
    c.offset_x = 5.0;
    DenseMatrix M(3, 3);
    M.SetIdentity();
    double u, v;
    // The expected pixel is (1105, 300). The third coordinate, 7, leaves no trace in it: there is
    // no division by depth here.
    ProjectThroughRotationRows(0.1, -0.2, 7.0, c, M, u, v);
    EXPECT_NEAR(u, 1000.0 + 5.0 + 1000.0 * 0.1, 1e-9);
    EXPECT_NEAR(v, 500.0 + 1000.0 * -0.2, 1e-9);
    const double a[] = {1, 2, 3, 4}, b[] = {2, 2, 2, 2};
    double m1, m2, v1, v2;
    // The variance divides by the count, not by the count less one: (2.25 + 0.25 + 0.25 + 2.25) /
    // 4 = 1.25.
    MeanAndVariance(a, b, 4, m1, m2, v1, v2);
    EXPECT_DOUBLE_EQ(m1, 2.5);
    EXPECT_DOUBLE_EQ(m2, 2.0);
    EXPECT_DOUBLE_EQ(v1, 1.25);
    EXPECT_DOUBLE_EQ(v2, 0.0);
    // An empty set gives not-a-number results instead of zeros, so callers must check the count
    // themselves.
    MeanAndVariance(a, b, 0, m1, m2, v1, v2);
    EXPECT_TRUE(std::isnan(m1) && std::isnan(v2));
}
