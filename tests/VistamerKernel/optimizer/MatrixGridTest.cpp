// Motorised-head grids: indexing, block choice and the placement from the
// measured steps.
#include "RigDefinition.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <gtest/gtest.h>

using namespace RigTest;

TEST(MatrixGrid, IndexingByShootingOrder)
{
    struct Case
    {
        int order, r, c, b, index;
    } cases[] = {{1, 1, 2, 0, 1 * 2 * (2 + 4 * 1)},
                 {2, 1, 2, 1, 1 + 2 * (2 + 4 * 1)},
                 {0, 1, 2, 0, 2 * (1 + 3 * 2)},
                 {3, 2, 3, 1, 1 + 2 * (2 + 3 * 3)}};
    for (const Case &c : cases) {
        // 3 rows, 4 columns, 2 brackets.
        EXPECT_EQ(OptimizePanorama::GridIndex(c.order, 3, 4, c.r, c.c, 2, c.b), c.index) << c.order;
        int r = -1, col = -1;
        OptimizePanorama::GridPosition(c.index, c.order, 3, 4, 2, r, col);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(col, c.c);
    }
}

TEST(MatrixGrid, ConnectedGroupsScanOrderThenBest20)
{
    PairCountTable empty;
    // 3 rows x 9 columns: 7 blocks of 3 x 3, in scan order.
    const auto few = OptimizePanorama::FindConnectedGroups(empty, 1, 3, 9, 1, 20, 3);
    ASSERT_EQ(few.size(), 7);
    EXPECT_EQ(few[6].pictures.first(), 6);
    EXPECT_EQ(few[0].score, 0);
    // 5 rows x 12 columns: 30 candidates, the 20 best sorted.
    PairCountTable links;
    for (int c = 0; c + 1 < 12; ++c)
        links.Set(OptimizePanorama::GridIndex(1, 5, 12, 2, c, 1, 0),
                  OptimizePanorama::GridIndex(1, 5, 12, 2, c + 1, 1, 0), c + 2);
    const auto best = OptimizePanorama::FindConnectedGroups(links, 1, 5, 12, 1, 20, 3);
    ASSERT_EQ(best.size(), 20);
    for (int g = 1; g < best.size(); ++g)
        EXPECT_GE(best[g - 1].score, best[g].score);
    // A disabled link in place of a missing one lowers a block's score by 4040.
    PairCountTable disabled;
    disabled.Set(0, 1, -40);
    const auto one = OptimizePanorama::FindConnectedGroups(disabled, 1, 3, 3, 1, 20, 3);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].score, -4040);
}

class MatrixRun : public ::testing::Test
{
protected:
    void build(int rows, int cols)
    {
        RigOptions o;
        o.pictures = rows * cols;
        o.rows = rows;
        o.stepDegrees = 30.0;
        o.rowDegrees = 25.0;
        o.pointsPerPair = 40;
        o.idealGrid = true;
        o.outlierShare = 0.0;
        rig = buildDefinition(def, o);
    }
    PanoDef def{0};
    Rig rig;
};

TEST_F(MatrixRun, GridOfThreeRowsOfTwelvePlacesEveryPicture)
{
    build(3, 12);
    OptimizePanorama opt(&def);
    OptimOptions o;
    o.matrixLG = true;
    o.matLGRow = 3;
    o.matLGStack = 1;
    o.matLG360 = true;
    opt.SetOptions(o);
    QStringList lines;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    opt.Run();
    EXPECT_TRUE(lines.contains("    found 10 well connected groups of 3 x 3 images\n"));
    EXPECT_LT(worstRelativeRotation(def.cameras, rig), 0.5);
    for (int i = 0; i < 36; ++i)
        EXPECT_NEAR(def.cameras[i].f / 1000.0, 1.0, 0.005) << i;
}

TEST_F(MatrixRun, SingleRowTakesTheCommonFocalAndTooFewPicturesChangeNothing)
{
    build(1, 4);
    OptimizePanorama opt(&def);
    OptimizePanorama::CopyCameras(opt.cameras, def.cameras);
    // Every focal length equal: that value is the estimate, not the 10000 px fallback.
    for (Camera &c : opt.cameras)
        c.f = 1234.0;
    opt.MatrixLocalOptimize(1, {}, range(0, 4), 0.01, 10, 1, 1, 1, true, {}, 40, false, 1);
    EXPECT_EQ(opt.cameras[2].f, 1234.0);
    // Fewer pictures than rows: no column, nothing happens.
    const DenseMatrix before = opt.cameras[0].rotation;
    EXPECT_EQ(opt.MatrixLocalOptimize(1, {}, range(0, 4), 0.01, 10, 1, 5, 1, false, {}, 40, false, 1), range(0, 4));
    EXPECT_EQ(angleBetween(opt.cameras[0].rotation, before), 0.0);
    // Links naming pictures outside the panorama add nothing.
    opt.MatrixLocalOptimize(1, {}, range(0, 4), 0.01, 10, 1, 1, 1, true, {{1, {0, 99}}, {1, {-3, 1}}}, 40, false, 1);
    EXPECT_FALSE(opt.pairPointCounts.Contains(0, 99));
}
