/*
 * Tests the GLOH detector from its parts up to whole detections. The reduction matrices are
 * checked first, both the built-in ones and those read from generated files, then the single
 * steps: cornerness, histogram spreading, directions, orientations and projection. Detections on
 * synthetic blobs tie these together, and the last test recomputes the descriptor bytes from the
 * histograms that the detector hands to an observer. Several tests write straight into the
 * detector's histogram buffer, so they must fill or clear it before each step they measure.
 */
#include "ZFeatures/detectors/Gloh.h"
#include "ZFeatures/detectors/LoweSift.h"

#include "FeatureTestImages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using FeatureTest::listOf;
using FeatureTest::Raster;

namespace {

// Two bright blobs of sigma 3 at (40, 50) and (80, 110) on a 128 x 160 picture
// (levels 1 and 2 are searched; a blob's cornerness peaks where the level's
// smoothing matches its size).
Raster twoBlobs()
{
    Raster r(128, 160);
    r.fill([](int y, int x) {
        // Each blob brings its own background of 50, so one of the two is taken off again: the
        // first centre comes to 200 + 50 - 50 = 200, and the flat parts stay at 50.
        return FeatureTest::blob(y, x, 40.0, 50.0, 3.0) + FeatureTest::blob(y, x, 80.0, 110.0, 3.0) - 50.0f;
    });
    return r;
}

// Gives 1e9 for an empty list, so a test for a small distance fails instead of passing by
// accident.
double nearestDistance(const std::vector<const FeaturePoint *> &points, double row, double column)
{
    double best = 1e9;
    for (const FeaturePoint *p : points)
        best = std::min(best, std::hypot(p->row - row, p->column - column));
    return best;
}

// An OpenCV-storage text for a detector of length `length` in the shipped
// layout: mean 1 x meanCols, eigenvectors vectorRows x vectorCols (length x
// 144 by default), eigenvalues length x 1; element i of a matrix is base +
// 0.001 (i mod 7).
QString pcaText(int length, int meanCols = 144, int vectorRows = -1, int vectorCols = 144)
{
    // A negative row count stands for "as many as the length"; the cases with a wrong shape pass
    // their own.
    if (vectorRows < 0)
        vectorRows = length;
    auto matrix = [](const QString &tag, int rows, int cols, float base) {
        QString data;
        // Every fourth value starts a new line. Nine significant digits are enough to get the same
        // float back, which lets the file test compare the values read with ==.
        for (int i = 0; i < rows * cols; ++i)
            data += (i % 4 == 0 ? QStringLiteral("\r\n    ") : QStringLiteral(" "))
                + QString::number(double(base + 0.001f * float(i % 7)), 'e', 8);
        return QStringLiteral("<%1 type_id=\"opencv-matrix\">\r\n  <rows>%2</rows>\r\n  <cols>%3</cols>\r\n"
                              "  <dt>f</dt>\r\n  <data>%4</data></%1>\r\n")
            .arg(tag)
            .arg(rows)
            .arg(cols)
            .arg(data);
    };
    return QStringLiteral("<?xml version=\"1.0\"?>\r\n<opencv_storage>\r\n")
        + matrix(QStringLiteral("mean"), 1, meanCols, 0.05f)
        + matrix(QStringLiteral("e_vectors"), vectorRows, vectorCols, 0.1f)
        + matrix(QStringLiteral("e_values"), length, 1, 0.01f) + QStringLiteral("</opencv_storage>\r\n");
}

} // namespace

TEST(Gloh, DescriptorLengthFollowsTheRequestAndTheResources)
{
    const struct
    {
        int requested, length;
    } cases[] = {{144, 144}, {100, 144}, {0, 144}, {-32, 144}, {32, 32}, {64, 64}, {72, 72}, {128, 128}};
    // Lengths without a matrix set of their own, here 100, 0 and -32, fall back to the unreduced
    // 144. In that state no eigenvectors are loaded, hence the expected row count of 0.
    for (const auto &c : cases) {
        gloh::Gloh g(c.requested);
        EXPECT_EQ(g.DescriptorLength(), c.length) << c.requested;
        EXPECT_EQ(g.PcaRows(gloh::Gloh::PcaEigenvectors), c.length == 144 ? 0 : c.length) << c.requested;
    }
    gloh::Gloh g(32);
    EXPECT_EQ(g.Name(), QStringLiteral("GLOH"));
    EXPECT_EQ(g.LevelMode(), 2);
    EXPECT_EQ(gloh::Gloh::PcaResource(32), QStringLiteral(":/ZFeatures/GLOH_PCA_144to32.xml"));
    EXPECT_EQ(g.PcaRows(gloh::Gloh::PcaMean), 1);
    EXPECT_EQ(g.PcaColumns(gloh::Gloh::PcaMean), 144);
    EXPECT_EQ(g.PcaColumns(gloh::Gloh::PcaEigenvectors), 144);
    EXPECT_EQ(g.PcaRows(gloh::Gloh::PcaEigenvalues), 32);
    EXPECT_EQ(g.PcaColumns(gloh::Gloh::PcaEigenvalues), 1);
    // Both values fit table entries taken at the middle of steps of 0.01: entry 100 lies at 100.5
    // / 100 = 1.005 and entry 0 at 0.005.
    EXPECT_EQ(g.AtanTable(100), float(std::atan(1.005)));
    EXPECT_EQ(g.ExpTable(0), float(std::exp(-0.005)));
}

TEST(Gloh, MissingResourceFallsBackTo144)
{
    Q_CLEANUP_RESOURCE(ZFeaturesPca);
    // The length is kept in a variable so that the resource is registered again before anything is
    // checked; the tests that follow need it.
    const int length = gloh::Gloh(64).DescriptorLength();
    Q_INIT_RESOURCE(ZFeaturesPca);
    EXPECT_EQ(length, 144);
    EXPECT_EQ(gloh::Gloh(64).DescriptorLength(), 64);
}

TEST(Gloh, BuiltInMatricesAreOneAnalysis)
{
    gloh::Gloh longest(128);
    ASSERT_EQ(longest.DescriptorLength(), 128);
    using M = gloh::Gloh;
    // Unit, mutually orthogonal rows in order of falling eigenvalue.
    for (int i = 0; i < 128; ++i) {
        // Starting at j = i makes sure the unit length of each row is tested; the step of 17 takes
        // only a sample of the other pairs, for row 0 the rows 17, 34 and so on up to 119.
        for (int j = i; j < 128; j += 17) {
            double dot = 0;
            for (int k = 0; k < 144; ++k)
                dot += double(longest.PcaValue(M::PcaEigenvectors, i, k)) * longest.PcaValue(M::PcaEigenvectors, j, k);
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
        }
        if (i > 0) {
            EXPECT_GE(longest.PcaValue(M::PcaEigenvalues, i - 1, 0), longest.PcaValue(M::PcaEigenvalues, i, 0));
        }
        EXPECT_GT(longest.PcaValue(M::PcaEigenvalues, i, 0), 0.0f);
    }
    for (int length : {32, 64, 72}) {
        gloh::Gloh shorter(length);
        ASSERT_EQ(shorter.DescriptorLength(), length);
        // A shorter set must be the first rows of the longest one, bit for bit, with the same
        // mean. Reducing to 32 thus gives the first 32 coefficients of a reduction to 128.
        for (int k = 0; k < 144; ++k)
            ASSERT_EQ(shorter.PcaValue(M::PcaMean, 0, k), longest.PcaValue(M::PcaMean, 0, k)) << length;
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(shorter.PcaValue(M::PcaEigenvalues, i, 0), longest.PcaValue(M::PcaEigenvalues, i, 0));
            for (int k = 0; k < 144; ++k)
                ASSERT_EQ(shorter.PcaValue(M::PcaEigenvectors, i, k), longest.PcaValue(M::PcaEigenvectors, i, k));
        }
    }
    // The shipped text itself: CR LF lines, four numbers each, "%.8e".
    QFile f(gloh::Gloh::PcaResource(32));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\"?>\r\n<opencv_storage>\r\n<mean type_id=\"opencv-matrix\">\r\n"
                                "  <rows>1</rows>\r\n  <cols>144</cols>\r\n  <dt>f</dt>\r\n  <data>\r\n    "));
    // Equal counts mean that no LF stands without its CR.
    EXPECT_EQ(text.count('\n'), text.count("\r\n"));
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray numberLine = lines[7].trimmed();
    EXPECT_EQ(numberLine.split(' ').size(), 4);
    EXPECT_EQ(numberLine.split(' ')[0].size(), 14);
}

TEST(Gloh, PcaFileTolerances)
{
    QTemporaryDir dir;
    const QString good = pcaText(32);
    QString tabs = good;
    tabs.replace(QStringLiteral("\r\n    "), QStringLiteral("\r\n\t"));
    QString bare = good;
    bare.replace(QStringLiteral("\r\n    "), QStringLiteral("\r\n"));
    QString notNumber = good;
    notNumber.replace(QStringLiteral("<data>\r\n    5.00000007e-02"), QStringLiteral("<data>\r\n    abc"));
    QString valuesCase = good;
    valuesCase.replace(QStringLiteral("e_values"), QStringLiteral("E_values"));
    QString meanCase = good;
    // The replacement hits the opening and the closing tag alike, so the text stays well-formed
    // and only the name differs.
    meanCase.replace(QStringLiteral("mean"), QStringLiteral("Mean"));
    QString extras = good;
    extras.replace(QStringLiteral("<opencv_storage>\r\n"),
                   QStringLiteral("<opencv_storage>\r\n<!-- note --><other><rows>3</rows></other>\r\n"));
    QString noRows = good;
    noRows.replace(QStringLiteral("<rows>1</rows>"), QString());
    QString rowsAfterData = good;
    rowsAfterData.replace(QStringLiteral("  <rows>1</rows>\r\n  <cols>144</cols>\r\n"), QString());
    rowsAfterData.replace(QStringLiteral("</data></mean>"),
                          QStringLiteral("</data><rows>1</rows><cols>144</cols></mean>"));
    // The product of -1 and -144 is again 144, the number of values present, so a check of the
    // product alone would accept this file.
    QString negative = good;
    negative.replace(QStringLiteral("<rows>1</rows>\r\n  <cols>144</cols>"),
                     QStringLiteral("<rows>-1</rows>\r\n  <cols>-144</cols>"));
    QString shortData = good;
    shortData.replace(QStringLiteral("<data>\r\n    5.00000007e-02 "), QStringLiteral("<data>\r\n    "));
    // Cuts into the last closing tag, after all three matrices are complete. The read must still
    // fail and leave the old matrices in place, so new values may not be taken over before the end
    // of the document is reached.
    QString broken = good;
    broken.chop(10);

    const struct
    {
        const char *name;
        QString text;
        int result;
    } cases[] = {
        {"good", good, 0},
        {"tab separators", tabs, 0},
        {"line breaks only", bare, 1},
        {"not a number reads 0", notNumber, 0},
        {"e_values in other case ignored", valuesCase, 0},
        {"mean in other case ignored, so no mean", meanCase, 1},
        {"other elements and comments", extras, 0},
        {"rows missing", noRows, 1},
        {"data before rows", rowsAfterData, 1},
        {"negative counts", negative, 1},
        {"one value short", shortData, 1},
        {"not well-formed", broken, 1},
        {"transposed eigenvectors", pcaText(32, 144, 144, 32), 1},
        {"eigenvectors of another length", pcaText(64), 1},
        {"mean of 143", pcaText(32, 143), 1},
    };
    for (const auto &c : cases) {
        // A fresh detector for each case starts from the built-in matrices, so an accepted file
        // cannot influence the next case.
        gloh::Gloh g(32);
        const float before = g.PcaValue(gloh::Gloh::PcaMean, 0, 0);
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text.toUtf8());
        f.close();
        EXPECT_EQ(g.ReadPCAFile(path), c.result) << c.name;
        const float after = g.PcaValue(gloh::Gloh::PcaMean, 0, 0);
        if (c.result == 0) {
            EXPECT_EQ(after, QByteArray(c.name).startsWith("not a number") ? 0.0f : 0.05f) << c.name;
            // The last element shows that the whole matrix was read in row order: its index is 31
            // * 144 + 143 = 4607, which leaves 1 when divided by 7, so the value is 0.1 + 0.001.
            EXPECT_EQ(g.PcaValue(gloh::Gloh::PcaEigenvectors, 31, 143), 0.1f + 0.001f * float((31 * 144 + 143) % 7));
        } else {
            EXPECT_EQ(after, before) << c.name << ": a failed read keeps the matrices";
        }
    }
    gloh::Gloh g(32);
    EXPECT_EQ(g.ReadPCAFile(dir.filePath(QStringLiteral("absent.xml"))), 1);
}

TEST(Gloh, CornernessOfQuadraticPatches)
{
    // Q = a r^2 + b c^2 + e r c has dyy = 2a, dxx = 2b, dxy = e everywhere.
    const struct
    {
        float a, b, e, expected;
    } cases[] = {{1, 2, 1, 7}, {0.5f, 0.5f, 0, 1}, {1, -1, 0, 0}, {0, 0, 2, 0}, {1, 1, 2, 0}};
    // The expected value is dxx * dyy - dxy^2, with negative results set to 0. For a = 1, b = 2, e
    // = 1 that is 4 * 2 - 1 = 7; for a = 1, b = -1 it would be -4 and becomes 0.
    for (const auto &c : cases) {
        Raster q(6, 7), out(6, 7, -9.0f);
        q.fill([&](int r, int col) { return c.a * r * r + c.b * col * col + c.e * r * col; });
        gloh::Gloh::Cornerness(q.image, out.image);
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 7; ++col) {
                // The outermost rows and columns lack a neighbour for the second differences and
                // are not written, so they keep the -9 the output was filled with.
                const bool inside = r >= 1 && r <= 4 && col >= 1 && col <= 5;
                EXPECT_EQ(out.at(r, col), inside ? c.expected : -9.0f) << c.a << " " << r << "," << col;
            }
    }
}

TEST(Gloh, KeypointsOnBlobs)
{
    Raster r = twoBlobs();
    const Raster copy(r);
    auto detector = gloh::Gloh::Create(32, 2);
    const auto points = listOf(detector->DetectRows(r.image, 1));
    ASSERT_FALSE(points.empty());
    // Detection must leave the caller's pixels as they were.
    EXPECT_EQ(r.pixels, copy.pixels);
    EXPECT_LT(nearestDistance(points, 40.0, 50.0), 1.5);
    EXPECT_LT(nearestDistance(points, 80.0, 110.0), 1.5);
    for (const FeaturePoint *p : points) {
        EXPECT_EQ(p->descriptorLength, 32);
        // The range is half open: -pi may occur, +pi may not, so no direction has two
        // representations.
        EXPECT_GE(p->orientation, -3.1415927);
        EXPECT_LT(p->orientation, 3.1415927);
        EXPECT_GT(p->response, 0.02);
        EXPECT_GT(p->scale, 2.0);
    }
    // The count is not a limit, and a second detection gives the same list.
    const auto again = listOf(detector->DetectRows(r.image, 5000));
    // The first list is read again after the second run on the same detector, so its records must
    // still be valid then.
    ASSERT_EQ(again.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(again[i]->row, points[i]->row);
        EXPECT_EQ(std::memcmp(again[i]->descriptor, points[i]->descriptor, 32), 0);
    }
    // Unreduced descriptors come from the same points.
    auto unreduced = gloh::Gloh::Create(144, 2);
    const auto full = listOf(unreduced->DetectRows(r.image, 1));
    // The reduction may change the descriptor only; the number of points and their orientation are
    // settled without it.
    ASSERT_EQ(full.size(), points.size());
    EXPECT_EQ(full[0]->descriptorLength, 144);
    EXPECT_EQ(full[0]->orientation, points[0]->orientation);
}

TEST(Gloh, DoubledPictureAndLevelModes)
{
    Raster r = twoBlobs();
    auto doubled = gloh::Gloh::Create(32, 0);
    const auto points = listOf(doubled->DetectRows(r.image, 0));
    ASSERT_FALSE(points.empty());
    // Positions are reported in coordinates of the picture passed in, not of the doubled one;
    // otherwise the nearest point would be expected around (80, 100).
    EXPECT_LT(nearestDistance(points, 40.0, 50.0), 1.5);
    EXPECT_EQ(doubled.staticCast<gloh::Gloh>()->LevelMode(), 0);
    // Level mode 3 starts the search one level higher than mode 2: no finer points.
    gloh::Gloh coarse(32);
    const auto from2 = listOf(coarse.GetKeypoints(r.image, 3, 0, 2.0f, QString()));
    EXPECT_FALSE(from2.empty());
    // The bound comes to 1.7 * 1.5^0.5, about 2.082, less a small allowance for rounding.
    for (const FeaturePoint *p : from2)
        EXPECT_GT(p->scale, 1.7 * 1.5 * 1.5 * std::pow(1.5, -1.5) - 1e-6);
}

TEST(Gloh, FlatAndSmallPicturesGiveNoKeypoints)
{
    auto detector = gloh::Gloh::Create(32, 2);
    Raster flat(100, 100, 80.0f);
    EXPECT_EQ(detector->DetectRows(flat.image, 5000), nullptr);
    // A blob in a 61-row picture: two levels only, nothing searched; 62 rows
    // give the third level and level 1 is searched.
    for (int rows : {61, 62}) {
        // The blob is the same for both heights, so the extra row alone decides whether it is
        // found.
        Raster r(rows, 120);
        r.fill([](int y, int x) { return FeatureTest::blob(y, x, 30.0, 60.0, 2.0); });
        const auto points = listOf(detector->DetectRows(r.image, 5000));
        if (rows == 61)
            EXPECT_TRUE(points.empty());
        else
            EXPECT_LT(nearestDistance(points, 30.0, 60.0), 2.0);
    }
}

TEST(Gloh, SamplesSpreadOverTheLogPolarLayout)
{
    gloh::Gloh g(144);
    // This is the detector's own buffer, which AddSample adds to; it has to be cleared before each
    // case.
    float *h = g.Histogram();
    struct Share
    {
        int element;
        float value;
    };
    const struct
    {
        float a, q, s;
        std::vector<Share> shares;
    } cases[] = {
        // Centre disc: the inner ring's share adds the sector once (16 + s + o).
        {2.25f, 0.5f, 1.5f, {{2, 0.375f}, {3, 0.125f}, {19, 0.1875f}, {20, 0.0625f}, {20, 0.1875f}, {21, 0.0625f}}},
        // Inner ring, wrapping orientation 15 -> 0 and sector 3 -> 0.
        {15.5f,
         1.25f,
         3.5f,
         {{64 + 15, 0.1875f},
          {64 + 0, 0.1875f},
          {16 + 15, 0.1875f},
          {16, 0.1875f},
          {128 + 15, 0.0625f},
          {128, 0.0625f},
          {80 + 15, 0.0625f},
          {80, 0.0625f}}},
        // Outer ring: the share beyond it is dropped.
        {4.0f, 2.5f, 0.0f, {{80 + 4, 0.5f}}},
    };
    for (const auto &c : cases) {
        std::memset(h, 0, 144 * sizeof(float));
        // The weight 1 is split linearly between two neighbours in orientation, ring and sector.
        // In the second case, ring position 1.25 leaves 0.75 to the inner ring, and the halves of
        // orientation and sector give 0.75 * 0.5 * 0.5 = 0.1875 for each of its four elements. The
        // inner ring starts at 16 and the outer at 80, with 16 orientations for each of four
        // sectors.
        g.AddSample(1.0f, c.a, c.q, c.s);
        std::vector<float> expected(144, 0.0f);
        // Shares for the same element add up: in the first case element 20 is named twice and
        // expects 0.0625 + 0.1875 = 0.25.
        for (const Share &s : c.shares)
            expected[size_t(s.element)] += s.value;
        for (int i = 0; i < 144; ++i)
            EXPECT_FLOAT_EQ(h[i], expected[size_t(i)]) << "q " << c.q << " element " << i;
    }
}

// GLOH's directions use the single-precision pi and pi/2 (3.1415927f,
// 1.5707964f), so some differ from SIFT's in the last bits.
TEST(Gloh, DirectionsUseTheSinglePrecisionConstants)
{
    gloh::Gloh g(144);
    const float pi = 3.1415927f, halfPi = 1.5707964f;
    // The table is entered with the smaller component over the larger, times 100, so (2, 1) and
    // (1, -2) both use entry 50. Entry 0 is not 0, which is why even directions along an axis are
    // off by a0. The zero vector gives 0 and must not reach the division.
    const float a0 = g.AtanTable(0), a50 = g.AtanTable(50), a100 = g.AtanTable(100);
    const struct
    {
        float dx, dy;
        float expected;
    } cases[] = {
        {1, 0, -a0},  {0, 1, halfPi + a0}, {-1, 0, a0 - pi},  {0, -1, -halfPi - a0}, {1, 1, halfPi - a100},
        {0, 0, 0.0f}, {2, 1, a50},         {-2, 1, pi - a50}, {1, -2, a50 - halfPi}, {-2, -1, a50 - pi},
    };
    for (const auto &c : cases)
        EXPECT_EQ(g.Direction(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
    EXPECT_EQ(double(g.Direction(-1, 0)), -3.1365928649902344);
    EXPECT_NE(g.Direction(-1, 0), LoweSift().Direction(-1, 0));
}

TEST(Gloh, OrientationsAndPointFields)
{
    gloh::Gloh g(32);
    Raster magnitude(60, 60, 1.0f), direction(60, 60, 1.0f);
    const auto one =
        listOf(g.AssignOrientations(magnitude.image, direction.image, 1.7f, 1.5f, 20.0f, 22.0f, 0.5f, nullptr));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0]->orientation, 1.0, 0.01);
    // Pixel centres are mapped from the level to the picture: (20 + 0.5) * 1.5 - 0.5 = 30.25, and
    // in the same way 22 becomes 33.25. These values are exact in binary, so == is fine.
    EXPECT_EQ(one[0]->row, 30.25);
    EXPECT_EQ(one[0]->column, 33.25);
    EXPECT_EQ(one[0]->scale, double(1.5f * 1.7f));
    EXPECT_EQ(one[0]->response, 0.5);
    EXPECT_EQ(one[0]->descriptorLength, 32);
    // Two opposite directions of equal weight: two points, the later peak first.
    direction.fill([](int r, int) { return (r / 2) % 2 ? 2.0f : -1.0f; });
    // Rows alternate in pairs, 20 and 21 pointing to -1 and 22 and 23 to 2, so the surroundings of
    // row 21 contain both directions.
    const auto two =
        listOf(g.AssignOrientations(magnitude.image, direction.image, 1.7f, 1.5f, 21.0f, 21.0f, 0.0f, nullptr));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0]->orientation, 2.0, 0.02);
    EXPECT_NEAR(two[1]->orientation, -1.0, 0.02);
    // No gradient at all: no point.
    Raster none(60, 60, 0.0f);
    EXPECT_EQ(g.AssignOrientations(none.image, direction.image, 1.7f, 1.5f, 20.0f, 22.0f, 0.5f, nullptr), nullptr);
}

TEST(Gloh, GradientlessDiscGivesAZeroDescriptor)
{
    // Only the point's own pixel has a gradient: it counts for the orientation
    // but not for the descriptor, whose histogram stays 0.
    for (int length : {144, 32}) {
        gloh::Gloh g(length);
        Raster magnitude(60, 60, 0.0f), direction(60, 60, 0.5f);
        magnitude.at(21, 21) = 10.0f;
        const auto points =
            listOf(g.AssignOrientations(magnitude.image, direction.image, 1.7f, 1.0f, 21.0f, 21.0f, 0.1f, nullptr));
        ASSERT_EQ(points.size(), 1u) << length;
        ASSERT_EQ(points[0]->descriptorLength, length);
        // With length 32 this is a case of its own: in the usual quantisation a coefficient of 0
        // becomes byte 128, so an empty histogram must not go through it.
        for (int i = 0; i < length; ++i)
            EXPECT_EQ(points[0]->descriptor[i], 0) << length << " byte " << i;
    }
}

TEST(Gloh, ProjectionSubtractsTheMean)
{
    gloh::Gloh g(32);
    // Stops here if the detector fell back to 144, because the buffer below has room for 32 values
    // only.
    ASSERT_EQ(g.DescriptorLength(), 32);
    using M = gloh::Gloh;
    float out[32];
    for (int k = 0; k < 144; ++k)
        g.Histogram()[k] = g.PcaValue(M::PcaMean, 0, k);
    g.ProjectPCA(out);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    // The rows are orthogonal and of unit length, so adding half of row 3 to the mean must show up
    // as 0.5 in coefficient 3 and as nothing in the others.
    for (int k = 0; k < 144; ++k)
        g.Histogram()[k] = g.PcaValue(M::PcaMean, 0, k) + 0.5f * g.PcaValue(M::PcaEigenvectors, 3, k);
    g.ProjectPCA(out);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(out[i], i == 3 ? 0.5 : 0.0, 1e-5) << i;
}

TEST(Gloh, ReducedBytesAreTheQuantisedProjection)
{
    // Every described point hands its clipped histogram over before it is
    // projected; its bytes must be trunc(128 + 232.96 v) of the normalised
    // projection v, clamped to 0..255.
    Raster r = twoBlobs();
    gloh::Gloh g(32);
    ASSERT_EQ(g.DescriptorLength(), 32);
    std::vector<std::vector<float>> histograms;
    // Copies the 144 values during the call, so the record does not depend on what the buffer
    // holds afterwards.
    g.SetHistogramObserver([&](const float *h) { histograms.emplace_back(h, h + 144); });
    const auto points = listOf(g.DetectRows(r.image, 0));
    ASSERT_FALSE(points.empty());
    // The pairing below goes by position and works only with exactly one histogram for each point.
    // With three points, points[0] belongs to histograms[2].
    ASSERT_EQ(histograms.size(), points.size());
    using M = gloh::Gloh;
    int saturated = 0;
    for (size_t n = 0; n < points.size(); ++n) {
        const std::vector<float> &h = histograms[points.size() - 1 - n]; // the list runs newest first
        double v[32], sum = 0;
        for (int i = 0; i < 32; ++i) {
            v[i] = 0;
            for (int k = 0; k < 144; ++k)
                v[i] += double(g.PcaValue(M::PcaEigenvectors, i, k)) * (h[size_t(k)] - g.PcaValue(M::PcaMean, 0, k));
            sum += v[i] * v[i];
        }
        for (int i = 0; i < 32; ++i) {
            // Traced for normalised values: 0 gives 128, 0.5 gives 244.48 and so 244, while -0.6
            // gives about -11.8 and is clamped to 0.
            const double q = std::trunc(128.0 + 232.96 * v[i] / std::sqrt(sum));
            const int expected = int(std::min(255.0, std::max(0.0, q)));
            saturated += expected == 0 || expected == 255;
            // A difference of 1 is allowed because this sum is done in double while the projection
            // delivers floats, which can fall on the other side of a whole number.
            EXPECT_NEAR(points[n]->descriptor[i], expected, 1) << n << " byte " << i;
        }
    }
    // Clamped bytes agree even when the projections differ, so fewer than a quarter of them may
    // lie at 0 or 255 for the comparison above to mean something.
    EXPECT_LT(saturated, int(points.size()) * 32 / 4);
}
