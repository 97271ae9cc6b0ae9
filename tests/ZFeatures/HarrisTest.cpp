/*
 * Checks the Harris corner detector from the bottom up: first the response on rasters small enough
 * to work out by hand, then whole detections on textured and flat pictures. The detection tests
 * map each keypoint back to its pyramid level through LevelFactor, so the level sizes, factors and
 * the 12 pixel margin must agree with each other. The remaining tests cover the smallest usable
 * picture, the conversion to picture coordinates and the number of timed responses.
 */
#include "ZFeatures/detectors/Gloh.h"
#include "ZFeatures/detectors/HarrisImpl.h"
#include "ZTools/Profiler.h"

#include "FeatureTestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using FeatureTest::listOf;
using FeatureTest::Raster;

TEST(Harris, ResponseOnAStepEdgeAndARamp)
{
    // A vertical step from 0 to 100 between columns 4 and 5: only column 4 has
    // a forward difference, Ix = 100, so its response is -0.05 * 100^4.
    Raster step(6, 9), out(6, 9, 7.0f);
    step.fill([](int, int c) { return c < 5 ? 0.0f : 100.0f; });
    HarrisImpl::CornerHarris(step.image, out.image, 0.05f);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 9; ++c) {
            // The outermost rows and columns are not written, so they must still hold the fill
            // value 7.
            const bool inside = r >= 1 && r <= 4 && c >= 1 && c <= 7;
            const float expected = !inside ? 7.0f : c == 4 ? -5.0e6f : 0.0f;
            EXPECT_EQ(out.at(r, c), expected) << r << "," << c;
        }
    // A ramp 2 c + 3 r: A B - P^2 = 36 - 36 = 0, so the response is
    // -(0.05 * 13) * 13; small and megapixel levels (rows split over threads)
    // alike, every interior row written.
    for (int side : {5, 1030}) {
        Raster ramp(side, side), rampOut(side, side, 1.0f);
        ramp.fill([](int r, int c) { return 2.0f * c + 3.0f * r; });
        HarrisImpl::CornerHarris(ramp.image, rampOut.image, 0.05f);
        int wrong = 0;
        for (int r = 1; r < side - 1; ++r)
            for (int c = 1; c < side - 1; ++c)
                wrong += rampOut.at(r, c) != -((0.05f * 13.0f) * 13.0f);
        EXPECT_EQ(wrong, 0) << side;
        EXPECT_EQ(rampOut.at(0, 1), 1.0f);
        EXPECT_EQ(rampOut.at(side - 1, 1), 1.0f);
    }
}

TEST(Harris, KeypointsCarryPositionAndScaleOnly)
{
    Raster r(120, 140);
    FeatureTest::texture(r, 7, 30, 10);
    const Raster copy(r);
    auto detector = ZFeatureDetector::Create(ZFeatureDetector::HarrisType);
    const auto points = listOf(detector->DetectRows(r.image, 1));
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(r.pixels, copy.pixels);
    // Indexed by level, each size being the previous one divided by 1.5 and rounded down: 120, 80,
    // 53, 35.
    const int heights[] = {120, 80, 53, 35};
    const int widths[] = {140, 93, 62, 41};
    for (const FeaturePoint *p : points) {
        EXPECT_EQ(p->descriptor, nullptr);
        EXPECT_EQ(p->descriptorLength, 0);
        EXPECT_EQ(p->orientation, 0.0);
        EXPECT_EQ(p->response, 0.0);
        // Whole level pixels of level 1 or 2, at least 12 from every edge.
        const int level = p->scale < 3.0 ? 1 : 2;
        // Level 1 has factor 1.5 and thus scale 2.55, which is why 3.0 separates the two levels.
        const float f = LevelFactor(level, 2);
        ASSERT_EQ(p->scale, double(1.7f * f));
        // Inverts the pixel centre mapping row = (m + 0.5) * f - 0.5; with f = 1.5, row 30.25
        // gives back level row 20.
        const double m = (p->row + 0.5) / f - 0.5, c = (p->column + 0.5) / f - 0.5;
        EXPECT_NEAR(m, std::round(m), 1e-9);
        EXPECT_NEAR(c, std::round(c), 1e-9);
        EXPECT_GE(m, 12.0 - 1e-9);
        // The last index is height - 1, so a margin of 12 ends at height - 13: 67 for the 80 rows
        // of level 1.
        EXPECT_LE(m, heights[level] - 13 + 1e-9);
        EXPECT_GE(c, 12.0 - 1e-9);
        EXPECT_LE(c, widths[level] - 13 + 1e-9);
    }
    // The second argument does not change how many keypoints are found.
    EXPECT_EQ(listOf(detector->DetectRows(r.image, 5000)).size(), points.size());
}

TEST(Harris, FlatAndSmallPicturesGiveNoKeypoints)
{
    auto detector = ZFeatureDetector::Create(ZFeatureDetector::HarrisType);
    Raster flat(90, 90, 40.0f);
    EXPECT_EQ(detector->DetectRows(flat.image, 5000), nullptr);
    // The width stays at 100, so the height alone decides: 62 rows are just enough, 61 are not.
    for (int rows : {61, 62}) {
        Raster r(rows, 100);
        FeatureTest::texture(r, 11, 25, 5);
        const auto points = listOf(detector->DetectRows(r.image, 5000));
        EXPECT_EQ(points.empty(), rows == 61) << rows;
    }
}

TEST(Harris, PointPositionsPerLevelMode)
{
    PoolMemoryManager pool(36);
    const struct
    {
        int mode;
        // Scales are float products widened to double, hence 1.2750000953674316 rather than 1.275.
        double row, column, scale;
    } cases[] = {{0, 14.875, 22.375, 1.2750000953674316}, {2, 30.25, 45.25, 2.5500001907348633}};
    for (const auto &c : cases) {
        const FeaturePoint *p = NewKeypoint(pool, 20.0f, 30.0f, LevelFactor(1, c.mode), 1.7f, 0.0f, 0.0f, nullptr);
        EXPECT_EQ(p->row, c.row) << c.mode;
        EXPECT_EQ(p->column, c.column) << c.mode;
        EXPECT_EQ(p->scale, c.scale) << c.mode;
    }
    // The doubled picture gives points in the picture's own pixels.
    Raster r(70, 80);
    FeatureTest::texture(r, 5, 12, 8);
    HarrisImpl h(0.05f);
    for (const FeaturePoint *p : listOf(h.GetKeypoints(r.image, 0, 0))) {
        // Coordinates left in doubled pixels could reach 139 and 159.
        EXPECT_LT(p->row, 70.0);
        EXPECT_LT(p->column, 80.0);
    }
    EXPECT_EQ(h.LevelMode(), 0);
}

TEST(Harris, ResponsesAreTimedPerLevel)
{
    // 62 x 62 builds the levels 62, 41 and 27: three timed responses each.
    Raster r(62, 62);
    FeatureTest::texture(r, 3, 10, 5);
    const QString section = QStringLiteral("cornerness");
    for (int type : {ZFeatureDetector::GlohType, ZFeatureDetector::HarrisType}) {
        // The profiler's count keeps growing across detections, so only the difference counts.
        const int64_t before = Profiler::callCount(section);
        ZFeatureDetector::Create(type)->DetectRows(r.image, 0);
        EXPECT_EQ(Profiler::callCount(section) - before, 3) << type;
    }
}
