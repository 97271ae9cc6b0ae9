/*
 * Checks the scale-space detector's smoothing passes, image reduction, scale formulas, extremum
 * search and refinement against values worked out by hand or by a plain filter loop. The smoothing
 * passes work in place, so those tests keep an untouched copy for the reference to read. The
 * search tests plant single samples in three zero or constant levels, hand the table of level
 * pointers to the search and then read what reached a recording sink. Working memory comes from a
 * pool that must outlive the ScaleSpace built on it, so the pool is declared first.
 */
#include "ZFeatures/detectors/ScaleSpace.h"

#include "FeatureTestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using FeatureTest::Raster;

namespace {

// The filter written out from its definition: down the columns (clamped rows)
// or along the rows (clamped columns).
float reference(const Raster &in, int i, int j, int selector, bool downColumns)
{
    // The filter is centred: with 9 taps e is 4, so q = 0..8 reads offsets -4..+4 around the
    // sample.
    const int taps = ScaleSpaceKernels::Taps(selector), e = taps / 2;
    const int n = downColumns ? in.image.height : in.image.width;
    const float *k = ScaleSpaceKernels::Weights(selector);
    float acc = 0.0f;
    for (int q = 0; q < taps; ++q) {
        int t = (downColumns ? i : j) + q - e;
        // A tap beyond either end reads the nearest edge sample. With n = 1 every tap reads the
        // only sample, so images smaller than the filter are covered too.
        t = t < 0 ? 0 : t >= n ? n - 1 : t;
        const float v = downColumns ? in.at(t, j) : in.at(i, t);
        // Products are added in tap order because float sums depend on the order and the tests
        // compare with ASSERT_EQ, without a tolerance.
        acc = q == 0 ? k[q] * v : acc + k[q] * v;
    }
    return acc;
}

struct Call
{
    int level;
    float baseSigma, levelFactor, row, column, response;
};

// Records every hand-over and links one record per extremum.
class RecordingSink : public ExtremumSink
{
public:
    // The returned record becomes the head passed to the next call, so the finished list runs from
    // the last extremum back to the first.
    FeaturePoint *Accept(int level, float baseSigma, float levelFactor, float row, float column, float response,
                         FeaturePoint *head) override
    {
        calls.push_back({level, baseSigma, levelFactor, row, column, response});
        points.emplace_back();
        FeaturePoint &p = points.back();
        p.row = row;
        p.column = column;
        p.next = head;
        return &p;
    }
    std::vector<Call> calls;
    std::vector<FeaturePoint> points;
    // The list links point into the vector's own storage, so it must not reallocate while a list
    // is in use. The reserve keeps addresses fixed for up to 64 extrema.
    RecordingSink() { points.reserve(64); }
};

// Three response levels of 60, 40 and 26 lines, all `value`.
struct Levels
{
    // Each side is two thirds of the finer one, rounded down: 60, then 2*60/3 = 40, then 2*40/3 =
    // 26.
    Raster fine{60, 60}, mid{40, 40}, coarse{26, 26};
    // These point at this object's own rasters, so a Levels must stay where it was built: the
    // pointers in a copy would still refer to the first object.
    RowImage *table[3];
    explicit Levels(float value = 0.0f) : fine(60, 60, value), mid(40, 40, value), coarse(26, 26, value)
    {
        table[0] = &fine.image;
        table[1] = &mid.image;
        table[2] = &coarse.image;
    }
};

} // namespace

TEST(ScaleSpace, ColumnPassMatchesClampedFilterForEveryStripShape)
{
    struct Case
    {
        int rows, columns, selector;
    };
    // The shapes include images with fewer rows than the filter has taps, and widths below, at and
    // just above 8 and 16, so full strips and leftover columns are both exercised.
    const Case cases[] = {{1, 3, 2}, {5, 1, 0}, {5, 8, 1}, {30, 9, 2}, {30, 17, 0}, {13, 23, 1}, {2, 16, 2}};
    for (const Case &c : cases) {
        Raster in(c.rows, c.columns);
        FeatureTest::texture(in, unsigned(c.rows * 31 + c.columns), 6, 0);
        Raster out(in);
        PoolMemoryManager pool(36);
        ScaleSpace space(&pool);
        space.SmoothColumns(out.image, c.selector, ScaleSpaceKernels::Taps(c.selector));
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.columns; ++j)
                ASSERT_EQ(out.at(i, j), reference(in, i, j, c.selector, true))
                    << c.rows << "x" << c.columns << " at " << i << "," << j;
    }
}

TEST(ScaleSpace, RowPassMatchesClampedFilterAlsoOnRowsWiderThanTheOldScratch)
{
    for (int width : {1, 7, 70001}) {
        Raster in(2, width);
        in.fill([](int r, int c) { return float((c * 7 + r * 13) % 251); });
        Raster out(in);
        PoolMemoryManager pool(36);
        ScaleSpace space(&pool);
        space.SmoothRows(out.image, 2);
        // For the widest rows only the last 20 columns are compared, from 69981 on. The narrow
        // rows are compared whole, and the check after the loops covers the start of a row.
        for (int i = 0; i < 2; ++i)
            for (int j = width > 20 ? width - 20 : 0; j < width; ++j)
                ASSERT_EQ(out.at(i, j), reference(in, i, j, 2, false)) << width << " at " << j;
        EXPECT_EQ(out.at(1, 0), reference(in, 1, 0, 2, false));
    }
}

TEST(ScaleSpace, ConstantImagesUnderTheThreeKernels)
{
    // On a constant image the result is 100 times the sum of the weights, so kernel 2 is expected
    // to sum to about 1.0001. The corner sample shows that clamping leaves this sum unchanged.
    const struct
    {
        int selector;
        float expected;
        float tolerance;
    } cases[] = {{0, 100.0f, 1e-4f}, {1, 100.0f, 1e-4f}, {2, 100.01f, 1e-3f}};
    for (const auto &c : cases) {
        Raster r(20, 11, 100.0f);
        PoolMemoryManager pool(36);
        ScaleSpace space(&pool);
        space.SmoothColumns(r.image, c.selector, ScaleSpaceKernels::Taps(c.selector));
        EXPECT_NEAR(r.at(10, 5), c.expected, c.tolerance) << c.selector;
        EXPECT_NEAR(r.at(0, 0), c.expected, c.tolerance) << c.selector;
    }
}

TEST(ScaleSpace, ColumnScratchGrowsGeometrically)
{
    // The expected length is rows + taps, or twice the old length if that is larger. 100 + 9 =
    // 109; 120 + 9 = 129 no longer fits, so 218; 209 + 9 = 218 still fits; 210 + 9 = 219 does not,
    // so 436. An empty image changes nothing.
    PoolMemoryManager pool(36);
    ScaleSpace space(&pool);
    EXPECT_EQ(space.ColumnScratchLength(), 0);
    Raster a(100, 4), b(120, 4), c(209, 4), d(210, 4);
    space.SmoothColumns(a.image, 2, 9);
    EXPECT_EQ(space.ColumnScratchLength(), 109);
    space.SmoothColumns(b.image, 2, 9);
    EXPECT_EQ(space.ColumnScratchLength(), 218);
    space.SmoothColumns(c.image, 2, 9);
    EXPECT_EQ(space.ColumnScratchLength(), 218);
    space.SmoothColumns(d.image, 2, 9);
    EXPECT_EQ(space.ColumnScratchLength(), 436);
    Raster empty(0, 0);
    space.SmoothColumns(empty.image, 0, 5);
    EXPECT_EQ(space.ColumnScratchLength(), 436);
}

TEST(ScaleSpace, LevelFactorsAndScales)
{
    // The factor is 1.5 to the power of the level, 1.5^3 = 3.375, and mode 0 gives half of it,
    // 1.6875.
    EXPECT_EQ(LevelFactor(3, 2), 3.375f);
    EXPECT_EQ(LevelFactor(3, 0), 1.6875f);
    EXPECT_EQ(LevelFactor(0, 2), 1.0f);
    EXPECT_EQ(PowerOfOneAndHalf(-1), 1.0f / 1.5f);
    EXPECT_EQ(BaseSigma(0.0f), 1.7f);
    // Fractional level offsets: the real power, not an integer one.
    EXPECT_FLOAT_EQ(BaseSigma(0.5f), 1.7f * std::sqrt(1.5f));
    EXPECT_FLOAT_EQ(BaseSigma(-1.5f), 1.7f / (1.5f * std::sqrt(1.5f)));
}

TEST(ScaleSpace, ReductionKeepsTwoThirdsWithCentredWeights)
{
    PoolMemoryManager pool(36);
    ScaleSpace space(&pool);
    // The sizes cover all three remainders modulo 3, so the rounding down is tested: 62 gives 41,
    // 27 gives 18 and 61 gives 40.
    for (int n : {62, 41, 27, 61, 40}) {
        Raster in(n, n + 1);
        // The ramp puts the row in the thousands and the column in the units, so one value shows
        // both sampling positions. Output row 1, column 0 must be 1000 * 1.75 + 0.25 = 1750.25.
        in.fill([](int r, int c) { return float(r * 1000 + c); });
        RowImage *out = space.ReduceImage(in.image);
        EXPECT_EQ(out->height, 2 * n / 3);
        EXPECT_EQ(out->width, 2 * (n + 1) / 3);
        // A linear ramp is sampled at 1.5 n + 0.25 along both axes.
        for (int y : {0, 1, out->height - 1})
            for (int x : {0, 1, out->width - 1})
                EXPECT_FLOAT_EQ(out->rows[y][x], 1000.0f * (1.5f * y + 0.25f) + (1.5f * x + 0.25f));
    }
    EXPECT_EQ(space.ReduceImage(*space.ReduceImage(Raster(62, 62).image))->height, 27);
}

TEST(ScaleSpace, SearchNeedsThreeLevels)
{
    PoolMemoryManager pool(36);
    ScaleSpace space(&pool);
    Levels levels;
    levels.mid.at(20, 20) = 1.0f;
    RecordingSink sink;
    // An extremum needs a level on either side. Two levels are too few, and so are three when the
    // search starts at level 1; the planted peak must not be reported.
    EXPECT_EQ(space.FindExtrema(levels.table, 2, 0, sink), nullptr);
    EXPECT_EQ(space.FindExtrema(levels.table, 3, 1, sink), nullptr);
    EXPECT_TRUE(sink.calls.empty());
}

TEST(ScaleSpace, UnrefinedCandidatesThresholdsPlateausAndBorders)
{
    PoolMemoryManager pool(36);
    ScaleSpace space(&pool);
    space.noRefinement = 1;
    // There are two limits: a candidate must exceed 0.8 times the threshold strictly, while the
    // final threshold itself is inclusive. Hence 1.0 is dropped and 1.25 is accepted.
    space.contrastThreshold = 1.25; // candidates need |S| > 1.0
    Levels levels;
    levels.mid.at(20, 14) = 1.0f;  // exactly 0.8 x threshold: not a candidate
    levels.mid.at(14, 20) = 1.25f; // exactly the threshold: accepted
    levels.mid.at(20, 20) = 5.0f;  // a plateau of two maxima
    levels.mid.at(20, 21) = 5.0f;
    levels.mid.at(11, 25) = 9.0f;  // inside the border
    levels.mid.at(25, 27) = -3.0f; // a minimum in the last column searched
    RecordingSink sink;
    FeaturePoint *head = space.FindExtrema(levels.table, 3, 0, sink);
    ASSERT_EQ(sink.calls.size(), 4u);
    // Extrema arrive row by row and, within a row, by column. Both plateau samples appear because
    // equal neighbours do not reject each other.
    const float expected[4][2] = {{14, 20}, {20, 20}, {20, 21}, {25, 27}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sink.calls[i].row, expected[i][0]);
        EXPECT_EQ(sink.calls[i].column, expected[i][1]);
        EXPECT_EQ(sink.calls[i].level, 1);
        EXPECT_EQ(sink.calls[i].baseSigma, 1.7f);
        EXPECT_EQ(sink.calls[i].levelFactor, 1.5f);
        // Without refinement the sink is given a response of zero, whatever the sample's value.
        EXPECT_EQ(sink.calls[i].response, 0.0f);
    }
    // The list runs from the last extremum made to the first.
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->row, 25.0);
    EXPECT_EQ(head->next->next->next->row, 14.0);
    EXPECT_EQ(head->next->next->next->next, nullptr);

    space.levelMode = 0;
    RecordingSink halved;
    space.FindExtrema(levels.table, 3, 0, halved);
    ASSERT_FALSE(halved.calls.empty());
    EXPECT_EQ(halved.calls[0].levelFactor, 0.75f);
}

TEST(ScaleSpace, NeighbouringLevelsAndCurvatureRejectCandidates)
{
    PoolMemoryManager pool(36);
    ScaleSpace space(&pool);
    space.noRefinement = 1;
    Levels levels;
    levels.mid.at(16, 16) = 1.0f;
    // Row and column 16 map to (3*16 + 1)/2 = 24 on the finer level, so the higher value lies one
    // row below the matching sample.
    levels.fine.at((3 * 16 + 1) / 2 + 1, (3 * 16 + 1) / 2) = 2.0f; // finer level is higher
    levels.mid.at(20, 20) = 1.0f;
    // Here 2*20/3 = 13, and the higher value sits at (12, 14), a diagonal neighbour, so the
    // corners of the neighbourhood must be searched as well.
    levels.coarse.at(2 * 20 / 3 - 1, 2 * 20 / 3 + 1) = 1.5f; // coarser level is higher
    // A ridge: strong curvature across, none along.
    for (int c = 0; c < 40; ++c)
        levels.mid.at(24, c) = 1.0f;
    // Two rows below the ridge, so all eight neighbours on this level are zero. The ridge samples
    // tie with each other, which alone would not reject them; the curvature test has to.
    levels.mid.at(26, 16) = 1.0f; // kept
    RecordingSink sink;
    space.FindExtrema(levels.table, 3, 0, sink);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].row, 26.0f);
    EXPECT_EQ(sink.calls[0].column, 16.0f);
}

TEST(ScaleSpace, RefinementOfACentredPeak)
{
    PoolMemoryManager pool(36);
    ScaleSpace space(&pool);
    Levels levels(0.5f);
    levels.mid.at(20, 20) = 1.0f;
    float offsets[3];
    EXPECT_EQ(space.RefineExtremum(offsets, levels.table, 1, 20, 20), 1.0f);
    EXPECT_EQ(offsets[0], 0.0f);
    EXPECT_EQ(offsets[1], 0.0f);
    EXPECT_EQ(offsets[2], 0.0f);

    // A peak leaning towards the next column moves right by dc / -Hcc.
    levels.mid.at(20, 21) = 0.8f;
    // The slope is (0.8 - 0.5)/2 = 0.15 and the curvature 0.5 + 0.8 - 2 = -0.7, so the column
    // offset is about 0.214. The value rises by half of slope times offset, to about 1.016.
    EXPECT_FLOAT_EQ(space.RefineExtremum(offsets, levels.table, 1, 20, 20), 1.0f + 0.5f * 0.15f * (0.15f / 0.7f));
    EXPECT_FLOAT_EQ(offsets[2], 0.15f / 0.7f);
    EXPECT_EQ(offsets[1], 0.0f);

    RecordingSink sink;
    space.FindExtrema(levels.table, 3, 0, sink);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_FLOAT_EQ(sink.calls[0].column, 20.0f + 0.15f / 0.7f);
    EXPECT_EQ(sink.calls[0].baseSigma, 1.7f);
    EXPECT_FLOAT_EQ(sink.calls[0].response, 1.0f + 0.5f * 0.15f * (0.15f / 0.7f));
}

TEST(ScaleSpace, SingularRefinementDropsTheCandidate)
{
    // Neighbouring levels equal to the peak: no curvature across scale, the
    // system is singular and its offsets are not numbers.
    PoolMemoryManager pool(36);
    ScaleSpace space(&pool);
    Levels levels(1.0f);
    // Only the middle level is cleared; the levels around it stay at 1.0. The second difference
    // across scale at the peak is then 1 + 1 - 2*1 = 0.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            levels.mid.at(r, c) = 0.0f;
    levels.mid.at(20, 20) = 1.0f;
    float offsets[3];
    space.RefineExtremum(offsets, levels.table, 1, 20, 20);
    EXPECT_FALSE(std::isfinite(offsets[0]) && std::isfinite(offsets[1]) && std::isfinite(offsets[2]));
    RecordingSink sink;
    EXPECT_EQ(space.FindExtrema(levels.table, 3, 0, sink), nullptr);
    EXPECT_TRUE(sink.calls.empty());
    space.noRefinement = 1; // without refinement the same extremum is taken
    EXPECT_NE(space.FindExtrema(levels.table, 3, 0, sink), nullptr);
}
