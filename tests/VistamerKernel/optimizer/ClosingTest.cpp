// Linked groups, the mean rotation towards reference cameras and the closing
// adjustments of a run.
#include "RigDefinition.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/Rotation.h"

#include <gtest/gtest.h>

using namespace RigTest;

// Pictures joined by a path of links form one group, whatever the sign or stored order of the
// link. Members come out ascending, groups by falling size, and {0, 1} precedes {7, 8} at equal
// size. Pictures 9 and 10 are in no group, since a picture alone does not make one.
TEST(LinkedGroups, ComponentsLargestFirst)
{
    PairCountTable counts;
    // Components {0, 1}, {2, 3, 4, 5, 6}, {7, 8}; 9 alone; 10 linked only to itself.
    counts.Set(0, 1, 3);
    counts.Set(2, 3, 1);
    counts.Set(4, 3, -2); // a disabled link still joins
    counts.Set(4, 5, 1);
    counts.Set(6, 5, 1); // one order only
    counts.Set(8, 7, 4);
    counts.Set(10, 10, 4);
    QList<QList<int>> groups;
    OptimizePanorama::LinkedGroups(counts, 11, groups);
    EXPECT_EQ(groups, (QList<QList<int>>{{2, 3, 4, 5, 6}, {0, 1}, {7, 8}}));
    // The list still holds the three groups of the previous call, so this also shows that old
    // results are cleared.
    OptimizePanorama::LinkedGroups(counts, 0, groups);
    EXPECT_TRUE(groups.isEmpty());
}

TEST(MeanRotationToReference, IdentityCasesAndACommonTurn)
{
    RigOptions o;
    QVector<Camera> current, reference;
    for (int i = 0; i < 4; ++i) {
        current.append(makeCamera(o, 0.3 * i, 0.1, 0.05 * i, 1000));
        reference.append(current.last());
    }
    // One flag per picture; true leaves that picture out of the mean.
    const std::vector<bool> none(4, false), all(4, true);
    DenseMatrix I(3, 3);
    I.SetIdentity();
    EXPECT_LT(angleBetween(OptimizePanorama::MeanRotationToReference(current, reference, none), I), 1e-4);
    // Everything excluded, or no reference at all: identity, nothing read.
    EXPECT_EQ(angleBetween(OptimizePanorama::MeanRotationToReference(current, reference, all), I), 0.0);
    EXPECT_EQ(angleBetween(OptimizePanorama::MeanRotationToReference(current, {}, none), I), 0.0);
    // The whole panorama turned by one rotation T: the mean brings it back.
    const DenseMatrix T = RotationFromYawPitchRoll(0.2, -0.1, 0.3);
    // Turning by the transpose of T on the right makes T itself the expected mean, because R * T'
    // * T = R.
    for (Camera &c : current)
        c.rotation = c.rotation * T.Transposed();
    const DenseMatrix M = OptimizePanorama::MeanRotationToReference(current, reference, none);
    EXPECT_LT(angleBetween(M, T), 1e-4);
    // A turn of 180 degrees goes through the largest-diagonal branch.
    QVector<Camera> turned = reference;
    // A half turn has trace 1 + 2 cos(180) = -1, so the quaternion's scalar part is zero and
    // cannot be divided by; the largest diagonal element has to be used instead. The half turn is
    // also its own inverse, which is why H is the expected result and not its transpose.
    const DenseMatrix H = RotationFromYawPitchRoll(M_PI, 0, 0);
    for (Camera &c : turned)
        c.rotation = c.rotation * H;
    // The exclusion list has one entry for four cameras, and the mean must still be H.
    EXPECT_LT(angleBetween(OptimizePanorama::MeanRotationToReference(turned, reference, {false}), H), 1e-4);
}

// Four linked pictures plus a fifth without links. GoogleTest creates a new fixture object for
// each test, so what Run writes into def does not reach the next test.
class ClosingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RigOptions o;
        o.pictures = 4;
        rig = buildDefinition(def, o);
        def.images.resize(5);
        // A focal length of 777 is unlike those of the linked pictures, so a value taken over from
        // one of them shows up.
        def.cameras.append(makeCamera(o, 1.5, 0, 0, 777)); // picture 4: no link
    }
    PanoDef def{0};
    Rig rig;
};

TEST_F(ClosingTest, OrphanTakesTheGlobalParametersOfTheLastLinkedPicture)
{
    OptimizePanorama opt(&def);
    OptimOptions o;
    o.optFinal1 = true;
    o.focalScope = 2;
    // The options have to be set before Run, which takes no arguments and works from them.
    opt.SetOptions(o);
    QStringList lines;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    opt.Run();
    EXPECT_TRUE(lines.contains("  Orphans handling (1 orphans found)\n"));
    // Picture 3 is the last one with links; its focal length must have replaced the 777.
    EXPECT_EQ(def.cameras[4].f, def.cameras[3].f);
    EXPECT_FALSE(def.needsOptimization);
}

TEST_F(ClosingTest, HardLinksCopyWholeCamerasAndSkipUnknownPictures)
{
    OptimizePanorama opt(&def);
    OptimOptions o;
    o.optFinal1 = true;
    o.hardlink = true;
    // The first index of a group is the source and the others receive its camera. 99 and -4 are
    // outside the five pictures and are skipped one by one; 42 is an unknown source, so picture 0
    // receives nothing.
    o.hardlinkGroups = {{3, 1, 99, -4, 2}, {42, 0}};
    opt.SetOptions(o);
    QStringList lines;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    opt.Run();
    // Two copies in all, 3 to 1 and 3 to 2. These lines number pictures from 0, unlike the
    // CleanLink lines, which start at 1.
    EXPECT_EQ(lines.filter(" -> ").size(), 2);
    EXPECT_TRUE(lines.contains("      3 -> 1\n"));
    EXPECT_TRUE(lines.contains("      3 -> 2\n"));
    // Exactly zero, because the rotation is copied and not solved for again.
    EXPECT_EQ(angleBetween(def.cameras[1].rotation, def.cameras[3].rotation), 0.0);
    EXPECT_EQ(def.cameras[2].f, def.cameras[3].f);
}

TEST(KnownPositions, LinksContradictingThePositionsGo)
{
    OptimizePanorama opt(nullptr);
    RigOptions o;
    o.pictures = 3;
    // With no error in rotation or focal length, a distance to the known positions can come only
    // from the 40 degrees added below.
    o.rotationError = 0.0;
    o.focalError = 0.0;
    const Rig rig = buildRig(opt, o);
    // Known positions: the true ones, except picture 2 turned by 40 degrees.
    QVector<float> positions;
    for (int i = 0; i < 3; ++i) {
        double y, p, r;
        RotationToYawPitchRoll(rig.truth[i].rotation, y, p, r);
        positions << float(y + (i == 2 ? 40 * M_PI / 180 : 0)) << float(p) << float(r);
    }
    opt.pairPointCounts.Set(0, 1, 4); // too few points, whatever the distance
    QStringList lines;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    opt.CleanLinksWithKnownPositions(positions, {0, 1, 2}, -1.0);
    // One line that belongs to no pair, then one for each removed link.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("    CleanLink ( 1, 2 ) : distance_to_grid="));
    // Both percent signs are literal text, since endsWith does no formatting. The 4 is the count
    // set above, so the number of points is read from pairPointCounts.
    EXPECT_TRUE(lines[1].endsWith("%% fov  nb_ctrl_points=4\n"));
    EXPECT_TRUE(lines[2].startsWith("    CleanLink ( 2, 3 ) : distance_to_grid="));
    EXPECT_FALSE(opt.pairPointCounts.Contains(1, 2));
    EXPECT_FALSE(opt.pairPointCounts.Contains(0, 1));
    // A positions list too short for a picture judges nothing about it.
    lines.clear();
    opt.CleanLinksWithKnownPositions(QVector<float>(3, 0.0f), {0, 1, 2}, -1.0);
    EXPECT_EQ(lines.size(), 1);
    // Positions that agree with the cameras keep a well-linked pair.
    OptimizePanorama agreeing(nullptr);
    buildRig(agreeing, o);
    QObject::connect(&agreeing.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    // Index 6 is the yaw of picture 2 (3 * 2 + 0); taking the 40 degrees off again restores its
    // true position.
    positions[6] -= float(40 * M_PI / 180);
    lines.clear();
    agreeing.CleanLinksWithKnownPositions(positions, {0, 1, 2}, -1.0);
    EXPECT_EQ(lines.filter("    Keep      ( 2, 3 )").size(), 1);
    EXPECT_TRUE(agreeing.pairPointCounts.Contains(1, 2));
}

namespace {
// The log of a run with `o` over a fresh definition of four linked pictures.
QStringList runOnFreshRig(const OptimOptions &o)
{
    // A local definition for each call, since Run writes its results back and a second run would
    // otherwise start from already adjusted cameras.
    PanoDef copy{0};
    RigOptions ro;
    ro.pictures = 4;
    buildDefinition(copy, ro);
    OptimizePanorama opt(&copy);
    opt.SetOptions(o);
    // The connection must be in place before Run, or the lines would be lost.
    QStringList lines;
    QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &t, const QVariant &) { lines.append(t); });
    opt.Run();
    return lines;
}
} // namespace

TEST_F(ClosingTest, AgreeingFocalsMergeTheGroupsOnlyWhenAsked)
{
    for (bool merge : {false, true}) {
        OptimOptions o;
        o.optFinal1 = true;
        o.groupingCriteria = 7; // every picture alone
        o.focalScope = 1;
        o.mergeUnknowns = merge;
        const QStringList lines = runOnFreshRig(o);
        EXPECT_EQ(lines.contains("  Decide to merge unknowns\n"), merge);
        // Merging the groups leads to a second robust final pass over the merged unknowns; without
        // it there is one pass. count compares whole entries, so longer lines that merely contain
        // this text do not add to it.
        EXPECT_EQ(lines.count("  OptimiseFinal - Robust\n"), merge ? 2 : 1);
    }
}

namespace {
// A turn G shared by both on the left cancels, since (G * a)' * (G * b) = a' * b. A shared turn on
// the right does not cancel and still shows in a comparison.
DenseMatrix relative(const DenseMatrix &a, const DenseMatrix &b) { return a.Transposed() * b; }
} // namespace

TEST(Reorientation, TurnsBackOntoTheReferenceCamerasOrLeavesThem)
{
    OptimizePanorama opt(nullptr);
    RigOptions ro;
    QVector<Camera> reference;
    for (int i = 0; i < 4; ++i) {
        reference.append(makeCamera(ro, 0.4 * i, 0.05 * i, 0.0, 1000));
        opt.cameras.append(reference.last());
        // The same extra turn on the right for every camera, so a single mean rotation can undo
        // it.
        opt.cameras.last().rotation = reference.last().rotation * RotationFromYawPitchRoll(0.1, 0.2, -0.1);
    }
    // Taken before the first call, so that cameras which must not move can be compared for an
    // exact match.
    const QVector<Camera> turned = opt.cameras;
    // No reference cameras: nothing moves.
    opt.Reorient(false, {}, {}, std::vector<bool>(4, false), {0, 1, 2, 3});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(angleBetween(opt.cameras[i].rotation, turned[i].rotation), 0.0);
    // Only the moved pictures turn.
    opt.Reorient(false, {}, reference, std::vector<bool>(4, false), {0, 1, 2});
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(angleBetween(opt.cameras[i].rotation, reference[i].rotation), 1e-5) << i;
    EXPECT_EQ(angleBetween(opt.cameras[3].rotation, turned[3].rotation), 0.0);
}

TEST(Reorientation, LinkedGroupsAndOrphansTakeTheirKnownPlaces)
{
    // Pictures 0-3 and 4-7 are linked in chains, 8 has no link; every group
    // is turned away from the known positions by its own rotation.
    OptimizePanorama opt(nullptr);
    RigOptions ro;
    QVector<float> positions;
    // The two chains get different turns, so no single rotation could bring both back; each group
    // needs its own.
    const DenseMatrix H[2] = {RotationFromYawPitchRoll(0.3, 0.1, 0.0), RotationFromYawPitchRoll(-0.2, 0.0, 0.1)};
    const int n = 9;
    for (int i = 0; i < n; ++i) {
        positions << float(0.35 * i - 1.2) << float(0.25 * (i % 3) - 0.2) << float(0.03 * i);
        // Built from the stored floats, as known() below is, so rounding to float does not enter
        // the comparison.
        Camera c =
            makeCamera(ro, double(positions[3 * i]), double(positions[3 * i + 1]), double(positions[3 * i + 2]), 1000);
        // Picture 8 keeps its known rotation; the test also keeps i / 4 within the two entries of
        // H.
        if (i < 8)
            c.rotation = c.rotation * H[i / 4].Transposed();
        opt.cameras.append(c);
    }
    // Leaving out 3 keeps the two chains apart, and leaving out 7 keeps picture 8 without a link.
    for (int i : {0, 1, 2, 4, 5, 6}) {
        opt.pairPointCounts.Set(i, i + 1, 10);
        opt.pairPointCounts.Set(i + 1, i, 10);
    }
    std::vector<bool> orphans(n, false);
    orphans[8] = true;
    // The orphan is flagged but is not among the moved pictures.
    opt.Reorient(true, positions, {}, orphans, {0, 1, 2, 3, 4, 5, 6, 7});
    auto known = [&positions](int i) {
        return RotationFromYawPitchRoll(double(positions[3 * i]), double(positions[3 * i + 1]),
                                        double(positions[3 * i + 2]));
    };
    // All 36 pairs are compared, including those across the two chains and with the orphan, so it
    // is not enough for each group to be right within itself.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            EXPECT_LT(
                angleBetween(relative(opt.cameras[a].rotation, opt.cameras[b].rotation), relative(known(a), known(b))),
                1e-4)
                << a << " " << b;
}

TEST_F(ClosingTest, PositionsResetOnlyForWholeRunsThatPlaceCameras)
{
    enum Case { Plain, Given, Off, Local, LensOnly };
    const struct
    {
        Case c;
        // The log line expected for the case, or null when no reset may happen.
        const char *line;
    } cases[] = {{Plain, "  Reset Positions \n"},
                 {Given, "  Reset Positions Enhanced\n"},
                 {Off, nullptr},
                 {Local, nullptr},
                 {LensOnly, nullptr}};
    for (const auto &tc : cases) {
        OptimOptions o;
        o.optFinal1 = tc.c != LensOnly;
        o.optLens1 = tc.c == LensOnly;
        // Still on for Local and LensOnly, so there it is the limited set of pictures or the
        // missing final step that holds the reset back.
        o.resetPositions = tc.c != Off;
        if (tc.c == Local) {
            o.indexes = {0};
            o.neighbourhood = 1;
        }
        if (tc.c == Given) {
            o.cam_positionProvided = true;
            // Three angles for each of the four pictures, twelve values in all.
            for (int i = 0; i < 4; ++i)
                o.cam_positions << 0.0f << 0.0f << 0.0f;
        }
        const QStringList lines = runOnFreshRig(o);
        // The shared beginning matches both variants, so a reset of the wrong kind, or a second
        // one, is counted too; the exact text is checked after it.
        EXPECT_EQ(lines.filter("  Reset Positions").size(), tc.line ? 1 : 0) << tc.c;
        if (tc.line) {
            EXPECT_TRUE(lines.contains(tc.line)) << tc.c;
        }
    }
}
