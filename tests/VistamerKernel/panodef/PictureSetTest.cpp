// Changes of the picture set: adding, removing, extracting, merging and the
// pictures without links.
#include "EditTestSupport.h"

#include <QPointF>

using namespace VoxTest;

namespace {

// Builds only the picture record, with no camera or colour entry, so that LinkAddPicture or the
// caller has to supply those. The size is fixed at 600 x 400, which the focal length expected
// further down depends on.
QSharedPointer<ImageDef> namedPicture(const QString &path, int lens = 0, double focal = 24.0)
{
    ImageDefValues v;
    v.path = path;
    v.width = 600;
    v.height = 400;
    v.lensModel = lens;
    v.focal35mm = focal;
    return makeImageDef(v);
}

// n pictures in a row of yaws, one layer holding all, one stack each.
void fillRow(PanoDef &pd, int n)
{
    // Each exposure differs (1, 2, 3, ...), so a test can tell from the values which pictures
    // survived an edit. Indices start at 0 even if pd already has pictures, and the layer list is
    // replaced rather than extended.
    BlendedLayerDef layer;
    for (int j = 0; j < n; ++j) {
        addPicture(pd, 600, 400, 60 * kDeg, 0.5 * j);
        pd.stacks.append(QVector<int>{j});
        layer.images.append(BlendedLayerImage(j, 1, 1, 1));
        pd.exifExposures.append(1.0f + j);
    }
    pd.layers = {layer};
}

} // namespace

TEST(PictureSet, AddingToAnEmptyDefinition)
{
    PanoDef pd(0);
    // A value unlike the default makes it visible that the new colour record takes its type from
    // this setting. Both flags start false, so what they hold afterwards is the work of the call.
    pd.color_initialAnchors = 7;
    pd.colorConstraintsDirty = false;
    pd.dirty = false;
    // Layer 3 is asked for while there are no layers at all; the picture must still land in a
    // layer, the newly made layer 0.
    pd.LinkAddPicture(namedPicture(QStringLiteral("/a/first.jpg")), 3);
    ASSERT_EQ(pd.images.size(), 1);
    EXPECT_EQ(pd.stacks, (QVector<QVector<int>>{{0}}));
    // The two link tables differ on purpose: nbPoints has no entry for a picture without links,
    // while matches gets one empty record on the diagonal, (0, 0).
    EXPECT_TRUE(pd.nbPoints.IsEmpty());
    EXPECT_EQ(pd.matches.Size(), 1);
    EXPECT_TRUE(pd.matches.Contains(0, 0));
    EXPECT_TRUE(pd.matches.Value(0, 0).IsEmpty());
    ASSERT_EQ(pd.cameras.size(), 1);
    // The focal length in pixels scales with the picture's diagonal: 721.11 / 43.2666 is 16.667
    // pixels per unit of focal length, and times 24 that gives f = 400.
    EXPECT_NEAR(pd.cameras[0].f, 24 * std::sqrt(600.0 * 600 + 400 * 400) / 43.266615305567875, 1e-9);
    ASSERT_EQ(pd.colorTrfs.size(), 1);
    EXPECT_EQ(pd.colorTrfs[0].GetType(), 7);
    EXPECT_EQ(pd.exifExposures.size(), 1);
    // No layer yet: a first one is made for the entry.
    ASSERT_EQ(pd.layers.size(), 1);
    EXPECT_EQ(pd.layers[0].images, (QVector<BlendedLayerImage>{{0, 1, 1, 1}}));
    EXPECT_TRUE(pd.colorConstraintsDirty);
    // Adding marks the colour constraints for recomputation but leaves the definition's own dirty
    // flag alone, unlike RemovePictures, which sets both.
    EXPECT_FALSE(pd.dirty);

    // A null picture is ignored and no table grows.
    pd.LinkAddPicture(QSharedPointer<ImageDef>(), 0);
    EXPECT_EQ(pd.images.size(), 1);
}

TEST(PictureSet, AddingKeepsLinksGrowsTablesAndChoosesTheLayer)
{
    PanoDef pd(0);
    fillRow(pd, 3);
    pd.layers.append(BlendedLayerDef());
    link(pd, 0, 1, 3);
    pd.matches.Insert(1, 2, makePoints(2)); // points without a count are not carried
    // The full n x n table is optional, so it is created here to check that an existing one is
    // enlarged together with the pictures.
    pd.matchMatrix.reset(new MatchMatrix(3, std::vector<CMatch2D>(3)));
    (*pd.matchMatrix)[2][1] = makePoints(5);

    // Two layers exist, 0 and 1. Picture 3 asks for layer 1 and gets it; pictures 4 and 5 ask for
    // 2 and -1, which do not exist, and fall back to layer 0, taking it from 3 to 5 entries.
    pd.LinkAddPicture(namedPicture(QStringLiteral("/a/x.jpg")), 1);
    pd.LinkAddPicture(namedPicture(QStringLiteral("/a/y.jpg")), 2);
    pd.LinkAddPicture(namedPicture(QStringLiteral("/a/z.jpg")), -1);
    EXPECT_EQ(pd.images.size(), 6);
    EXPECT_EQ(pd.cameras.size(), 6);
    EXPECT_EQ(pd.colorTrfs.size(), 6);
    EXPECT_EQ(pd.layers[1].images, (QVector<BlendedLayerImage>{{3, 1, 1, 1}}));
    EXPECT_EQ(pd.layers[0].images.last(), BlendedLayerImage(5, 1, 1, 1));
    EXPECT_EQ(pd.layers[0].images.size(), 5);
    EXPECT_EQ(pd.nbPoints.Value(1, 0), 3);
    EXPECT_EQ(pd.matches.Value(0, 1).Count(), 3);
    EXPECT_FALSE(pd.matches.Contains(1, 2));
    // One link counts twice, because it is stored under (0, 1) and (1, 0).
    EXPECT_EQ(pd.nbPoints.Size(), 2);
    ASSERT_EQ(pd.matchMatrix->size(), 6u);
    // Growing from 3 to 6 must leave old cells at their row and column and fill the new ones with
    // empty records.
    EXPECT_EQ((*pd.matchMatrix)[2][1].Count(), 5);
    EXPECT_TRUE((*pd.matchMatrix)[5][2].IsEmpty());
}

TEST(PictureSet, FisheyeSettingsComeFromPictureZero)
{
    struct Case
    {
        double state;
        int lens;
        bool hasExif;
        bool inherits;
    };
    // The rows amount to one rule: a picture whose own fisheyeFactor is 1 keeps its settings;
    // otherwise it inherits if its lens is already fisheye or if it has no EXIF data.
    const Case cases[] = {
        {1.0, 0, true, false},                       // set circle, known focal: never changed
        {1.0, 1, true, false}, {0.0, 1, true, true}, // own circle not set
        {0.0, 0, false, true},                       // no focal length known
        {0.0, 0, true, false},
    };
    for (const Case &c : cases) {
        PanoDef pd(0);
        auto first = namedPicture(QStringLiteral("/a/fish.jpg"), 1);
        // These values differ from the 77 and the zeros of the second picture, so each field shows
        // whose setting it holds.
        first->fisheyeRadius = 190;
        first->fisheyeCoffX = 3;
        first->fisheyeCoffY = -2;
        first->fisheyeFactor = 1.0;
        pd.LinkAddPicture(first, 0);
        auto p = namedPicture(QStringLiteral("/a/new.jpg"), c.lens);
        p->fisheyeFactor = c.state;
        p->hasExif = c.hasExif;
        p->fisheyeRadius = 77;
        pd.LinkAddPicture(p, 0);
        // Packs the case into one number for the failure message: state 0, lens 1 with EXIF reads
        // 11, and the same with state 1 reads 111.
        SCOPED_TRACE(int(c.state * 100) + c.lens * 10 + c.hasExif);
        // The inherited settings are written into the picture object that was passed in, so the
        // caller's pointer sees them too.
        EXPECT_EQ(p->lensModel, c.inherits ? 1 : c.lens);
        EXPECT_EQ(p->fisheyeRadius, c.inherits ? 190.0 : 77.0);
        EXPECT_EQ(p->fisheyeCoffX, c.inherits ? 3.0 : 0.0);
        EXPECT_EQ(p->fisheyeFactor, c.inherits ? 1.0 : c.state);
        // The camera has to agree with the lens after inheritance; one built from the lens the
        // picture came with would fail in the fourth case.
        EXPECT_EQ(pd.cameras[1].lens, p->lensModel);
    }
}

TEST(PictureSet, RemovingRenumbersEverything)
{
    PanoDef pd(0);
    fillRow(pd, 5);
    link(pd, 0, 2, 3);
    link(pd, 2, 4, 5);
    link(pd, 1, 3, 2);
    // Picture 3 sits in two stacks. Removing 1 and 3 empties {1, 3}, which disappears, and
    // shortens {2, 3} to {2}, which becomes {1} under the new numbering.
    pd.stacks = {{0}, {1, 3}, {2, 3}, {4}};
    pd.optimOptions.hardlinkGroups = {{1, 2}, {3}};
    pd.optimOptions.matLGLink = {qMakePair(7, QVector<int>{0, 1}), qMakePair(8, QVector<int>{0, 2, 4})};
    // A point of no picture goes instead of stopping the others' renumbering.
    pd.mask = {MaskData(1, 1, 1, MaskData::Keep), MaskData(9, 0, 0, MaskData::Keep),
               MaskData(4, 2, 2, MaskData::Remove)};
    pd.matchMatrix.reset(new MatchMatrix(5, std::vector<CMatch2D>(5)));
    (*pd.matchMatrix)[4][2] = makePoints(6);
    pd.dirty = pd.colorConstraintsDirty = false;

    // Duplicates and indices outside the pictures name nothing more.
    const QVector<int> map = pd.RemovePictures({3, 1, 3, 9, -2});
    // The result maps old index to new, with -1 for a removed picture: 0, 2 and 4 become 0, 1 and
    // 2. Everything that stores picture indices must pass through this map.
    EXPECT_EQ(map, (QVector<int>{0, -1, 1, -1, 2}));
    EXPECT_EQ(pd.images.size(), 3);
    EXPECT_EQ(pd.cameras.size(), 3);
    EXPECT_EQ(pd.colorTrfs.size(), 3);
    EXPECT_EQ(pd.exifExposures, (QVector<float>{1, 3, 5}));
    EXPECT_EQ(pd.images[2]->path, QStringLiteral("/pictures/p4.jpg"));
    EXPECT_EQ(pd.nbPoints.Value(0, 1), 3);
    EXPECT_EQ(pd.nbPoints.Value(2, 1), 5);
    // Two links survive, each stored in both directions; the 1-3 link went with its pictures.
    EXPECT_EQ(pd.nbPoints.Size(), 4);
    EXPECT_EQ(pd.matches.Value(1, 2).Count(), 5);
    EXPECT_EQ(pd.stacks, (QVector<QVector<int>>{{0}, {1}, {2}}));
    // A hard-link group may shrink to one member and stay, and only the emptied {3} goes. The
    // matLGLink entry 7 is treated differently: it loses picture 1 and is dropped although picture
    // 0 remains.
    EXPECT_EQ(pd.optimOptions.hardlinkGroups, (QVector<QVector<int>>{{1}}));
    ASSERT_EQ(pd.optimOptions.matLGLink.size(), 1);
    EXPECT_EQ(pd.optimOptions.matLGLink[0].first, 8);
    EXPECT_EQ(pd.optimOptions.matLGLink[0].second, (QVector<int>{0, 1, 2}));
    EXPECT_EQ(pd.mask, (QVector<MaskData>{MaskData(2, 2, 2, MaskData::Remove)}));
    EXPECT_EQ(pd.layers[0].images, (QVector<BlendedLayerImage>{{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}}));
    ASSERT_EQ(pd.matchMatrix->size(), 3u);
    // The cell moves in both directions, from [4][2] to [2][1].
    EXPECT_EQ((*pd.matchMatrix)[2][1].Count(), 6);
    EXPECT_TRUE(pd.dirty);
    EXPECT_TRUE(pd.colorConstraintsDirty);
}

TEST(PictureSet, RemovingNothingStillDropsPointsWithoutCount)
{
    PanoDef pd(0);
    fillRow(pd, 3);
    link(pd, 0, 1, 2);
    pd.matches.Insert(1, 2, makePoints(4));
    pd.dirty = pd.colorConstraintsDirty = false;
    // An empty list is no early exit: the identity map comes back, but the tables are still
    // filtered and both flags are set.
    EXPECT_EQ(pd.RemovePictures({}), (QVector<int>{0, 1, 2}));
    EXPECT_EQ(pd.images.size(), 3);
    EXPECT_FALSE(pd.matches.Contains(1, 2));
    EXPECT_EQ(pd.matches.Value(1, 0).Count(), 2);
    EXPECT_TRUE(pd.dirty);
    EXPECT_TRUE(pd.colorConstraintsDirty);
}

TEST(PictureSet, ExtractingKeepsTheListedPicturesInACopy)
{
    PanoDef pd(0);
    fillRow(pd, 4);
    link(pd, 1, 3, 2);
    pd.matches.Insert(0, 2, makePoints(4));
    pd.projectFile = QStringLiteral("/p/x.pano");
    // Hides the pictures in the source, so their visibility in the copy must come from the
    // extraction itself.
    for (BlendedLayerImage &e : pd.layers[0].images)
        e.preview = 0;
    pd.dirty = pd.colorConstraintsDirty = false;

    PanoDef *all = nullptr;
    pd.ExtractToNewPanorama({0, 1, 2, 3}, all);
    ASSERT_NE(all, nullptr);
    // The new definition is handed over through the reference argument and belongs to the caller,
    // who has to delete it.
    std::unique_ptr<PanoDef> own(all);
    // The entries are shared pointers compared by address, so the copy refers to the same picture
    // objects as the source.
    EXPECT_EQ(all->images, pd.images);
    EXPECT_TRUE(all->projectFile.isEmpty());
    EXPECT_TRUE(all->optimOptions.cam_positionProvided);
    EXPECT_TRUE(all->dirty);
    EXPECT_TRUE(all->colorConstraintsDirty);
    EXPECT_FALSE(all->matches.Contains(0, 2));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(all->IsImageVisible(i)) << i;
    EXPECT_EQ(pd.projectFile, QStringLiteral("/p/x.pano"));
    EXPECT_FALSE(pd.dirty);
    EXPECT_FALSE(pd.IsImageVisible(0));

    PanoDef *some = nullptr;
    // The order of the list does not count. Pictures keep their source order, so 1 becomes 0 and 3
    // becomes 1, and their link is found under (0, 1).
    pd.ExtractToNewPanorama({3, 1}, some);
    std::unique_ptr<PanoDef> own2(some);
    ASSERT_EQ(some->images.size(), 2);
    EXPECT_EQ(some->images[0], pd.images[1]);
    EXPECT_EQ(some->images[1], pd.images[3]);
    EXPECT_EQ(some->nbPoints.Value(0, 1), 2);
    EXPECT_EQ(some->groupNumber, pd.groupNumber);
}

namespace {

// Pictures with their cameras in one world frame: A holds 0..2, B holds 2
// and 3 seen in a frame turned by `turn`.
void fillAligned(PanoDef &a, PanoDef &b, const DenseMatrix &turn)
{
    const QStringList names = {QStringLiteral("/a/P0.JPG"), QStringLiteral("/a/p1.jpg"), QStringLiteral("/a/p2.jpg"),
                               QStringLiteral("/b/p3.jpg")};
    QVector<DenseMatrix> world;
    for (int j = 0; j < 4; ++j)
        world.append(RotationFromYawPitchRoll(0.6 * j - 0.4, 0.1 * j, 0.05 * j));
    for (int j = 0; j < 3; ++j) {
        a.images.append(namedPicture(names[j]));
        a.cameras.append(makeCamera(600, 400, 60 * kDeg, 0, 0, 0));
        a.cameras[j].rotation = world[j];
        a.colorTrfs.append(ColorTrf());
        a.stacks.append(QVector<int>{j});
    }
    // The same file in another folder counts as the same picture.
    b.images.append(namedPicture(QStringLiteral("/elsewhere/P2.jpg")));
    b.images.append(namedPicture(names[3]));
    for (int j = 0; j < 2; ++j) {
        b.cameras.append(makeCamera(600, 400, 60 * kDeg, 0, 0, 0));
        // Multiplying by the transposed turn on the right moves a camera into B's frame. For the
        // shared picture, transpose(b) * a gives back the turn, and applying that to B's other
        // camera restores its world rotation.
        b.cameras[j].rotation = world[2 + j] * turn.Transposed();
        b.colorTrfs.append(ColorTrf());
        // Types 5 and 6 tell B's two colour records apart after the merge.
        b.colorTrfs[j].SetType(5 + j);
    }
    link(b, 0, 1, 6);
}

} // namespace

TEST(PictureSet, MergingTurnsAddedCamerasIntoThisFrame)
{
    // The pitch-only turn is the simple case; the second mixes all three angles, so a wrong
    // multiplication order or a missing transpose cannot cancel out.
    for (const DenseMatrix &turn :
         {RotationFromYawPitchRoll(0, 30 * kDeg, 0), RotationFromYawPitchRoll(0.4, -0.3, 0.7)}) {
        PanoDef a(0), b(1);
        fillAligned(a, b, turn);
        const DenseMatrix expected3 = RotationFromYawPitchRoll(0.6 * 3 - 0.4, 0.3, 0.15);
        a.dirty = false;
        a.MergePanoramas(&b);
        ASSERT_EQ(a.images.size(), 4);
        ASSERT_EQ(a.cameras.size(), 4);
        EXPECT_TRUE(SameMatrix(a.cameras[3].rotation, expected3, 1e-12));
        EXPECT_TRUE(IsRotation(a.cameras[3].rotation));
        EXPECT_EQ(a.colorTrfs[3].GetType(), 6); // the other's record of that picture
        // B's indices 0 and 1 become 2 and 3 here, and the link follows them.
        EXPECT_EQ(a.nbPoints.Value(2, 3), 6);
        EXPECT_EQ(a.matches.Value(3, 2).Count(), 6);
        // Pairs without a link read as empty without being stored.
        EXPECT_EQ(a.matches.Size(), a.nbPoints.Size());
        EXPECT_TRUE(a.matches.Value(0, 3).IsEmpty());
        // The added picture is a stack of its own, so grouping by stack keeps it.
        EXPECT_EQ(a.stacks.last(), (QVector<int>{3}));
        PanoDef regrouped(0);
        regrouped.CopyFrom(a);
        regrouped.RegroupLayersBy(5);
        ASSERT_EQ(regrouped.layers.size(), 1);
        EXPECT_EQ(regrouped.layers[0].images.size(), 4);
        ASSERT_EQ(a.layers.size(), 1);
        // The layer lists B's pictures in B's order, including the shared one that was not added
        // again.
        EXPECT_EQ(a.layers[0].images, (QVector<BlendedLayerImage>{{2, 1, 1, 1}, {3, 1, 1, 1}}));
        EXPECT_FALSE(a.dirty);
        EXPECT_EQ(a.exifExposures.size(), 4);
    }
}

TEST(PictureSet, MergingWithSharedPicturesOnlyOrNone)
{
    PanoDef a(0), b(1);
    fillAligned(a, b, RotationFromYawPitchRoll(0, 0.5, 0));
    // Folder and letter case are both ignored, so this counts as A's p1.jpg. Now both of B's
    // pictures are shared, none is added, and the link arrives as 2-1.
    b.images[1] = namedPicture(QStringLiteral("/x/p1.JPG"));
    a.MergePanoramas(&b);
    EXPECT_EQ(a.images.size(), 3);
    EXPECT_EQ(a.cameras.size(), 3);
    EXPECT_EQ(a.nbPoints.Value(1, 2), 6);
    EXPECT_EQ(a.layers.last().images, (QVector<BlendedLayerImage>{{2, 1, 1, 1}, {1, 1, 1, 1}}));

    PanoDef c(0), d(1);
    fillAligned(c, d, RotationFromYawPitchRoll(0, 0.5, 0));
    // With no picture in common there is nothing to derive a turn from, so B's rotations are taken
    // over exactly, hence the tolerance of 0.
    d.images[0] = namedPicture(QStringLiteral("/x/other.jpg"));
    const DenseMatrix d0 = d.cameras[0].rotation;
    c.MergePanoramas(&d);
    ASSERT_EQ(c.images.size(), 5);
    EXPECT_TRUE(SameMatrix(c.cameras[3].rotation, d0, 0.0));
    EXPECT_EQ(c.nbPoints.Value(3, 4), 6);

    // Merging a definition into itself changes nothing.
    c.MergePanoramas(&c);
    EXPECT_EQ(c.images.size(), 5);
}

TEST(PictureSet, OrphanPictures)
{
    PanoDef pd(0);
    fillRow(pd, 1);
    EXPECT_EQ(pd.GetOrphanPictures(), (QList<int>{0}));
    // Adds four pictures to the one already there, giving indices 0 to 4.
    fillRow(pd, 4);
    link(pd, 1, 3);
    EXPECT_EQ(pd.GetOrphanPictures(), (QList<int>{0, 2, 4}));
    link(pd, 0, 2);
    link(pd, 4, 0);
    EXPECT_TRUE(pd.GetOrphanPictures().isEmpty());
}

TEST(PictureSet, MergingThroughSeveralSharedPicturesGivesARotation)
{
    PanoDef a(0), b(1);
    const DenseMatrix turn = RotationFromYawPitchRoll(0.2, 0.6, -0.4);
    fillAligned(a, b, turn);
    // A second shared picture whose two cameras disagree slightly.
    b.images.append(namedPicture(QStringLiteral("/b/p1.jpg")));
    b.cameras.append(b.cameras[0]);
    // Without the small middle rotation this camera would imply the same turn as the first shared
    // picture. With it the two estimates differ, and combining them must still yield a true
    // rotation, not merely a matrix close to one.
    b.cameras[2].rotation = a.cameras[1].rotation * RotationFromYawPitchRoll(0.01, -0.02, 0.015) * turn.Transposed();
    b.colorTrfs.append(ColorTrf());
    a.MergePanoramas(&b);
    ASSERT_EQ(a.cameras.size(), 4);
    EXPECT_TRUE(IsRotation(a.cameras[3].rotation));
    // The disturbance is about 0.027 radians in total, so the result may be off by that order but
    // no more than 0.03.
    EXPECT_TRUE(SameMatrix(a.cameras[3].rotation, RotationFromYawPitchRoll(1.4, 0.3, 0.15), 0.03));
}
