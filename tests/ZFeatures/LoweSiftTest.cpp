#include "ZFeatures/detectors/LoweSift.h"

#include "FeatureTestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using FeatureTest::listOf;
using FeatureTest::Raster;

namespace {

LoweSift &sift(const QSharedPointer<ZFeatureDetector> &d) { return *static_cast<LoweSift *>(d.data()); }

} // namespace

TEST(LoweSift, DirectionsFromTheArctangentTable)
{
    LoweSift s;
    const double pi = 3.1415927, halfPi = 1.57079635;
    const float a0 = s.AtanTable(0), a100 = s.AtanTable(100);
    const struct
    {
        float dx, dy;
        float expected;
    } cases[] = {
        {1, 0, -a0},
        {0, 1, float(halfPi + a0)},
        {-1, 0, float(a0 - pi)},
        {0, -1, float(-halfPi - a0)},
        {1, 1, float(halfPi - a100)},
        {0, 0, 0.0f},
        {2, 1, s.AtanTable(50)},
        {-2, 1, float(pi - s.AtanTable(50))},
        {1, -2, float(s.AtanTable(50) - halfPi)},
        {-2, -1, float(s.AtanTable(50) - pi)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s.Direction(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
    EXPECT_EQ(s.ExpTable(0), float(std::exp(-0.005)));
    EXPECT_EQ(s.ExpTable(999), float(std::exp(-9.995)));
    EXPECT_EQ(a100, float(std::atan(1.005)));
}

TEST(LoweSift, ConstantAndSmallPicturesGiveNoKeypoints)
{
    LoweSift s;
    Raster flat(120, 120, 77.0f);
    EXPECT_EQ(s.DetectRows(flat.image, 5000), nullptr);
    Raster tiny(26, 300);
    FeatureTest::texture(tiny, 3, 20, 0);
    EXPECT_EQ(s.DetectRows(tiny.image, 5000), nullptr);
}

TEST(LoweSift, SixtyTwoLinesAreTheSmallestPictureWithKeypoints)
{
    // 62 -> 41 -> 27 lines: level 1 is searched; 61 -> 40 builds two levels only.
    for (int n : {61, 62}) {
        Raster r(n, n, 50.0f);
        r.fill([](int i, int j) { return FeatureTest::blob(i, j, 30.0, 30.0, 2.5); });
        LoweSift s;
        const size_t found = listOf(s.DetectRows(r.image, 5000)).size();
        if (n == 61)
            EXPECT_EQ(found, 0u);
        else
            EXPECT_GT(found, 0u);
    }
}

TEST(LoweSift, BlobGivesItsMaximumAtItsCentreWithScaleFollowingSigma)
{
    // The bright blob is the one maximum (positive difference) and the
    // strongest response; the dark ring around it may give weaker minima.
    std::vector<double> ratios;
    for (double sigma : {3.0, 4.5, 6.75}) {
        Raster r(240, 240);
        r.fill([&](int i, int j) { return FeatureTest::blob(i, j, 119.0, 121.0, sigma); });
        LoweSift s;
        const auto points = listOf(s.DetectRows(r.image, 5000));
        const FeaturePoint *strongest = nullptr;
        for (const FeaturePoint *p : points) {
            EXPECT_EQ(p->descriptorLength, 36);
            if (!strongest || std::fabs(p->response) > std::fabs(strongest->response))
                strongest = p;
            if (p->response <= 0.0)
                continue;
            EXPECT_NEAR(p->row, 119.0, 0.5) << sigma;
            EXPECT_NEAR(p->column, 121.0, 0.5) << sigma;
        }
        ASSERT_NE(strongest, nullptr) << sigma;
        EXPECT_GT(strongest->response, 0.0);
        for (const FeaturePoint *p : points) {
            if (p->response > 0.0) {
                EXPECT_EQ(p->scale, strongest->scale);
            }
        }
        ratios.push_back(strongest->scale / sigma);
    }
    for (double ratio : ratios)
        EXPECT_NEAR(ratio, ratios[0], 0.05 * ratios[0]);
}

TEST(LoweSift, ShiftByEighteenPixelsGivesIdenticalDescriptors)
{
    // 92 lines build levels of 92, 61 and 40 lines; 18 pixels are 12 and 8 on
    // the coarser levels, so every level sees the same values moved by an even
    // whole number of its pixels.
    auto picture = [](Raster &r, double d) {
        r.fill([&](int i, int j) {
            return FeatureTest::blob(i, j, 27.0 + d, 30.0 + d, 2.0)
                + FeatureTest::blob(i, j, 33.0 + d, 25.0 + d, 1.4, 60.0) - 50.0f;
        });
    };
    Raster a(92, 92), b(92, 92);
    picture(a, 0.0);
    picture(b, 18.0);
    LoweSift s;
    const auto pa = listOf(s.DetectRows(a.image, 5000));
    const auto pb = listOf(s.DetectRows(b.image, 5000));
    ASSERT_FALSE(pa.empty());
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); ++i) {
        EXPECT_NEAR(pb[i]->row, pa[i]->row + 18.0, 1e-4);
        EXPECT_NEAR(pb[i]->column, pa[i]->column + 18.0, 1e-4);
        EXPECT_EQ(pb[i]->orientation, pa[i]->orientation);
        EXPECT_NEAR(pb[i]->scale, pa[i]->scale, 1e-5);
        EXPECT_EQ(std::memcmp(pb[i]->descriptor, pa[i]->descriptor, 36), 0) << i;
    }
}

TEST(LoweSift, QuarterTurnTurnsOrientationsByHalfPi)
{
    const int n = 243;
    Raster a(n, n), b(n, n);
    FeatureTest::texture(a, 11, 60, 25);
    // Counter-clockwise: picture point (row y, column x) goes to (n - 1 - x, y).
    b.fill([&](int i, int j) { return a.at(j, n - 1 - i); });
    LoweSift s;
    const auto pa = listOf(s.DetectRows(a.image, 5000));
    const auto pb = listOf(s.DetectRows(b.image, 5000));
    ASSERT_GT(pa.size(), 20u);
    // Each keypoint of the turned picture at the turned place; among those,
    // one whose orientation is a quarter turn further.
    int matched = 0, turned = 0, reversed = 0;
    for (const FeaturePoint *p : pa) {
        const double row = n - 1 - p->column, column = p->row;
        bool found = false, quarter = false, wrongWay = false;
        for (const FeaturePoint *q : pb) {
            if (std::fabs(q->row - row) > 1.0 || std::fabs(q->column - column) > 1.0
                || std::fabs(q->scale - p->scale) > 0.1 * p->scale)
                continue;
            found = true;
            const double d = q->orientation - p->orientation;
            quarter = quarter || std::fabs(std::remainder(d - M_PI / 2, 2 * M_PI)) < 0.15;
            wrongWay = wrongWay || std::fabs(std::remainder(d + M_PI / 2, 2 * M_PI)) < 0.15;
        }
        matched += found;
        turned += quarter;
        reversed += wrongWay;
    }
    EXPECT_GT(matched, int(pa.size()) * 6 / 10);
    // Measured: 64 of 102 placed keypoints have their quarter-turned twin (the
    // pyramid's sampling is not symmetric under the turn; weak second peaks
    // near the 0.8 ratio come and go).
    EXPECT_GT(turned, matched / 2);
    EXPECT_LT(reversed, matched / 5);
}

TEST(LoweSift, DetectionIsDeterministicAndLeavesItsInputUnchanged)
{
    Raster a(150, 170);
    FeatureTest::texture(a, 5, 40, 10);
    const Raster before(a);
    LoweSift s;
    const auto first = listOf(s.DetectRows(a.image, 5000));
    EXPECT_EQ(a.pixels, before.pixels);
    const auto second = listOf(s.DetectRows(a.image, 1)); // the count is no limit
    LoweSift other;
    const auto third = listOf(other.DetectRows(a.image, 5000));
    ASSERT_GT(first.size(), 10u);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_EQ(first.size(), third.size());
    for (size_t i = 0; i < first.size(); ++i) {
        for (const FeaturePoint *p : {second[i], third[i]}) {
            EXPECT_EQ(p->row, first[i]->row);
            EXPECT_EQ(p->column, first[i]->column);
            EXPECT_EQ(p->scale, first[i]->scale);
            EXPECT_EQ(p->orientation, first[i]->orientation);
            EXPECT_EQ(p->response, first[i]->response);
            EXPECT_EQ(std::memcmp(p->descriptor, first[i]->descriptor, 36), 0);
        }
        // The first list stays readable after the second detection.
        EXPECT_NE(first[i]->descriptor, second[i]->descriptor);
    }
}

TEST(LoweSift, DoubledPictureHalvesTheLevelFactor)
{
    // Mode 0 doubles the picture; positions still come in its own pixels.
    Raster a(100, 100);
    a.fill([](int i, int j) { return FeatureTest::blob(i, j, 50.0, 48.0, 2.0); });
    LoweSift s;
    const auto points = listOf(s.GetKeypoints(a.image, 0, 0));
    EXPECT_EQ(s.LevelMode(), 0);
    ASSERT_FALSE(points.empty());
    int maxima = 0;
    for (const FeaturePoint *p : points) {
        if (p->response <= 0.0)
            continue; // minima of the ring around the blob
        ++maxima;
        EXPECT_NEAR(p->row, 50.0, 1.0);
        EXPECT_NEAR(p->column, 48.0, 1.0);
    }
    EXPECT_GT(maxima, 0);
}

TEST(LoweSift, OrientationWindowPositionsAndScale)
{
    // A level of uniform gradient pointing at 0.3 rad.
    Raster magnitude(60, 60, 1.0f), direction(60, 60, 0.3f);
    LoweSift s;
    FeaturePoint *p = s.AssignOrientations(magnitude.image, direction.image, 1.7f, 1.5f, 20.0f, 30.0f, 0.7f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->next, nullptr); // one sharp peak, one point
    EXPECT_EQ(p->row, 30.25);
    EXPECT_EQ(p->column, 45.25);
    EXPECT_EQ(p->scale, double(1.5f * 1.7f));
    EXPECT_EQ(p->scale, 2.5500001907348633);
    EXPECT_EQ(p->response, double(0.7f));
    EXPECT_NEAR(p->orientation, 0.3, 0.01);
    FeaturePoint *q = s.AssignOrientations(magnitude.image, direction.image, 1.7f, 0.75f, 20.0f, 30.0f, 0.7f, p);
    EXPECT_EQ(q->next, p);
    EXPECT_EQ(q->row, 14.875);
    EXPECT_EQ(q->column, 22.375);
    EXPECT_EQ(q->scale, double(0.75f * 1.7f));

    // No gradient: no point.
    Raster none(60, 60, 0.0f);
    EXPECT_EQ(s.AssignOrientations(none.image, direction.image, 1.7f, 1.5f, 20.0f, 30.0f, 0.7f, p), p);

    // The window radius is 8 level pixels (sigma 1.7): one gradient sample 6
    // or 8 pixels above (21, 21), or 8 to the side, strictly inside the circle or not.
    const struct
    {
        int row, column;
        bool counts;
    } samples[] = {{15, 21, true}, {13, 21, false}, {21, 29, false}, {21, 27, true}, {15, 27, false}, {17, 27, true}};
    for (const auto &c : samples) {
        Raster one(60, 60, 0.0f);
        one.at(c.row, c.column) = 1.0f;
        FeaturePoint *made = s.AssignOrientations(one.image, direction.image, 1.7f, 1.0f, 21.0f, 21.0f, 1.0f, nullptr);
        EXPECT_EQ(made != nullptr, c.counts) << c.row << "," << c.column;
    }
}

TEST(LoweSift, TwoDirectionsOfEqualWeightGiveTwoPoints)
{
    // Left half of the window points one way, right half the opposite way.
    Raster magnitude(60, 60, 1.0f), direction(60, 60);
    direction.fill([](int, int j) { return j < 30 ? 1.0f : 1.0f - 3.14159f; });
    LoweSift s;
    const auto points =
        listOf(s.AssignOrientations(magnitude.image, direction.image, 1.7f, 1.0f, 25.0f, 30.0f, 1.0f, nullptr));
    ASSERT_EQ(points.size(), 2u);
    // Prepended in ascending bin order: the larger angle comes first.
    EXPECT_GT(points[0]->orientation, points[1]->orientation);
    EXPECT_NEAR(points[0]->orientation, 1.0, 0.05);
    EXPECT_NEAR(points[1]->orientation, 1.0 - 3.14159, 0.05);
    EXPECT_EQ(points[0]->row, points[1]->row);
    EXPECT_EQ(points[0]->scale, points[1]->scale);
    // The field looks the same from both directions.
    EXPECT_EQ(std::memcmp(points[0]->descriptor, points[1]->descriptor, 36), 0);
}

TEST(LoweSift, PeakAtTheFirstBinStaysBelowPi)
{
    // Directions just above -pi: the peak sits at bin 0 leaning left.
    Raster magnitude(60, 60, 1.0f), direction(60, 60, -3.1415f + 0.02f);
    direction.fill([](int i, int) { return i % 4 == 1 ? 3.12f : -3.1415f + 0.02f; });
    LoweSift s;
    const auto points =
        listOf(s.AssignOrientations(magnitude.image, direction.image, 1.7f, 1.0f, 25.0f, 30.0f, 1.0f, nullptr));
    ASSERT_FALSE(points.empty());
    for (const FeaturePoint *p : points) {
        EXPECT_GE(p->orientation, -3.1415927);
        EXPECT_LT(p->orientation, 3.1415927 - 0.0001);
    }
}

TEST(LoweSift, DescriptorWindowAndQuantisation)
{
    LoweSift s;
    // Gradients only at the point itself: every sample falls into one cell and
    // one direction bin, which saturates.
    Raster magnitude(80, 80, 0.0f), direction(80, 80, 0.0f);
    magnitude.at(41, 41) = 1.0f;
    FeaturePoint point;
    point.orientation = 0.0;
    std::memset(s.Histogram(), 0, 36 * sizeof(float));
    s.AccumulateDescriptor(point, magnitude.image, direction.image, 1.7f, 41.0f, 41.0f);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(s.Histogram()[i] > 0.0f, i == 12 + 4 + 0) << i;

    // A uniform field around (40, 40): samples count inside the radius 16.82
    // (d^2 = 242 counts, 290 does not) and inside the cell grid (|u|, |v| < 2 cells).
    auto sum = [&](Raster &field) {
        std::memset(s.Histogram(), 0, 36 * sizeof(float));
        s.AccumulateDescriptor(point, field.image, direction.image, 1.7f, 40.0f, 40.0f);
        float total = 0.0f;
        for (int i = 0; i < 36; ++i)
            total += s.Histogram()[i];
        return total;
    };
    Raster ones(80, 80, 1.0f);
    const float total = sum(ones);
    const struct
    {
        int row, column;
        bool counts;
    } samples[] = {{40 + 11, 40 + 11, true}, {40 + 13, 40 + 11, false}, {40 - 11, 40 - 11, true}, {41, 40 + 13, true},
                   {41, 40 + 15, false},     {40 + 13, 41, true},       {40 - 15, 41, false}};
    for (const auto &c : samples) {
        Raster field(80, 80, 1.0f);
        field.at(c.row, c.column) = 0.0f;
        EXPECT_EQ(sum(field) < total, c.counts) << c.row << "," << c.column;
    }

    FeaturePoint *p = s.AssignOrientations(magnitude.image, direction.image, 1.7f, 1.0f, 41.0f, 41.0f, 1.0f, nullptr);
    ASSERT_NE(p, nullptr);
    int saturated = 0, zero = 0;
    for (int i = 0; i < 36; ++i) {
        saturated += p->descriptor[i] == 255;
        zero += p->descriptor[i] == 0;
    }
    EXPECT_EQ(saturated, 1);
    EXPECT_EQ(zero, 35);
}

TEST(LoweSift, FactoryMadeDetectorReadsPictures)
{
    auto detector = ZFeatureDetector::Create(-1);
    ZImage picture(120, 110, ZImage::RGB, 8, true);
    Raster grey(110, 120);
    FeatureTest::texture(grey, 9, 25, 10);
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 120; ++x) {
            uint8_t *px = picture.PixelAddress(x, y);
            px[0] = px[1] = px[2] = uint8_t(grey.at(y, x) + 0.5f);
            grey.at(y, x) = float(px[0]);
        }
    const auto fromPicture = listOf(detector->Detect(picture, 5000));
    LoweSift s;
    const auto fromRows = listOf(s.DetectRows(grey.image, 5000));
    ASSERT_FALSE(fromRows.empty());
    ASSERT_EQ(fromPicture.size(), fromRows.size());
    for (size_t i = 0; i < fromRows.size(); ++i)
        EXPECT_EQ(std::memcmp(fromPicture[i]->descriptor, fromRows[i]->descriptor, 36), 0);
    // The images of a detection go; the keypoints stay.
    EXPECT_EQ(sift(detector).Pool().NewestBlock(1), nullptr);
    EXPECT_NE(sift(detector).Pool().NewestBlock(4), nullptr);
}
