// Mask points: kept in their picture's pixels, shown in output pixels,
// expanded over stacks for the render, removed, moved, picked and renumbered.
#include "EditTestSupport.h"

using namespace VoxTest;

namespace {

// Five 600 x 400 pictures of 60 degrees on a 1001 x 501 equirectangular
// output: 0 at yaw 0, 1 at 0.3, 2 looking back, 3 at -0.3, 4 at 0.6 in no
// stack; stacks {0, 1} and {3, 2}.
void fillFive(PanoDef &pd)
{
    // An odd width and height put yaw 0, pitch 0 exactly on pixel (500, 250), and the full turn
    // spans 1000 pixel steps. A yaw of 0.3 is therefore about 0.3 / 6.283 * 1000 = 48 pixels.
    setOutput(pd, 1001, 501);
    for (double yaw : {0.0, 0.3, M_PI, -0.3, 0.6})
        addPicture(pd, 600, 400, 60 * kDeg, yaw);
    pd.stacks = {{0, 1}, {3, 2}};
}

// Goes from picture pixels through the sphere to output pixels with the camera and projection
// directly, so moved and picked points are checked without going through the mask methods under
// test.
QPointF outputOf(const PanoDef &pd, int picture, double u, double v)
{
    double theta, phi, X, Y;
    pd.cameras[picture].ImageToSphere(u, v, theta, phi);
    pd.PanoThetaPhitoXY(theta, phi, X, Y);
    return QPointF(X, Y);
}

// The default tolerance is in output pixels and absorbs the rounding of a trip through camera and
// projection and back.
void expectNear(const QPointF &a, const QPointF &b, double tolerance = 1e-4)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
}

} // namespace

TEST(MaskPoints, AddedInPicturePixelsShownInOutputPixels)
{
    PanoDef pd(0);
    fillFive(pd);
    // A new definition starts dirty, so the flag is cleared here to show that adding points leaves
    // it alone.
    pd.dirty = false;
    pd.AddMaskPoint(QPointF(500, 250), 0, MaskData::Keep);
    pd.AddMaskPoint(QPointF(600, 250), 1, MaskData::RemoveStack);
    pd.AddMaskPoint(QPointF(480, 240), 0, MaskData::KeepStack);
    // Valid indices are 0 to 4; the values just outside on both sides must add nothing, which
    // leaves the three points above.
    for (int bad : {-1, 5})
        pd.AddMaskPoint(QPointF(500, 250), bad, MaskData::Keep);
    ASSERT_EQ(pd.mask.size(), 3);
    EXPECT_FALSE(pd.dirty);
    // Output pixel (500, 250) looks along yaw 0, the axis of picture 0, so the stored point is the
    // centre of a 600 x 400 picture.
    EXPECT_NEAR(pd.mask[0].x, 300.0, 1e-9);
    EXPECT_NEAR(pd.mask[0].y, 200.0, 1e-9);
    EXPECT_EQ(pd.mask[1].image, 1);

    const QVector<MaskData> shown = pd.GetMaskPoints();
    ASSERT_EQ(shown.size(), 3);
    expectNear(QPointF(shown[0].x, shown[0].y), QPointF(500, 250));
    expectNear(QPointF(shown[1].x, shown[1].y), QPointF(600, 250));
    expectNear(QPointF(shown[2].x, shown[2].y), QPointF(480, 240));
    EXPECT_EQ(shown[1].type, MaskData::RemoveStack);
    EXPECT_EQ(shown[2].type, MaskData::KeepStack);

    // A new crop moves the shown points without any edit of the points.
    pd.PanoramaCrop(0.25, 0.75, 0.0, 1.0);
    // The crop keeps the middle half of the width, spread over the same output width. Pixel 600 is
    // at 0.6, and (0.6 - 0.25) / 0.5 = 0.7 gives pixel 700; the height is uncropped, so y stays.
    const QVector<MaskData> cropped = pd.GetMaskPoints();
    expectNear(QPointF(cropped[1].x, cropped[1].y), QPointF(700, 250));
}

TEST(MaskPoints, RemovingAndMoving)
{
    PanoDef pd(0);
    fillFive(pd);
    // Points a and c belong to picture 0, the others to picture 1. Picture 0 has no point of a
    // remove type, which the last case below relies on.
    const MaskData a(0, 1, 1, MaskData::Keep), b(1, 2, 2, MaskData::Remove), c(0, 3, 3, MaskData::KeepStack),
        d(1, 4, 4, MaskData::RemoveStack), e(1, 5, 5, MaskData::KeepStack);
    struct Case
    {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(PanoDef &);
        QVector<MaskData> left;
    };
    // An argument of -1 means every picture. The keep filter takes Keep and KeepStack alike, and
    // the remove filter takes Remove and RemoveStack, so "keep" leaves just b and d.
    const Case cases[] = {
        {"one", [](PanoDef &p) { p.RemoveMaskPoint(0); }, {b, c, d, e}},
        {"outside",
         [](PanoDef &p) {
             p.RemoveMaskPoint(-1);
             p.RemoveMaskPoint(5);
         },
         {a, b, c, d, e}},
        {"all", [](PanoDef &p) { p.RemoveAllMaskPoints(-1); }, {}},
        {"picture", [](PanoDef &p) { p.RemoveAllMaskPoints(0); }, {b, d, e}},
        {"keep", [](PanoDef &p) { p.RemoveAllKeepMaskPoints(-1); }, {b, d}},
        {"keep of 1", [](PanoDef &p) { p.RemoveAllKeepMaskPoints(1); }, {a, b, c, d}},
        {"remove", [](PanoDef &p) { p.RemoveAllRemoveMaskPoints(-1); }, {a, c, e}},
        {"remove of 0", [](PanoDef &p) { p.RemoveAllRemoveMaskPoints(0); }, {a, b, c, d, e}},
    };
    for (const Case &k : cases) {
        // The edits work in place, so the list is refilled before each case.
        pd.mask = {a, b, c, d, e};
        k.edit(pd);
        EXPECT_EQ(pd.mask, k.left) << k.name;
    }

    pd.mask = {a, b, c};
    pd.MoveMaskPoint(1, QPointF(600, 250));
    pd.MoveMaskPoint(-1, QPointF(1, 1));
    pd.MoveMaskPoint(3, QPointF(1, 1));
    EXPECT_EQ(pd.mask[0], a);
    EXPECT_EQ(pd.mask[2], c);
    EXPECT_EQ(pd.mask[1].image, 1);
    EXPECT_EQ(pd.mask[1].type, MaskData::Remove);
    // A move is given in output pixels but stored in the pixels of the point's own picture, so the
    // stored value is projected back before comparing.
    expectNear(outputOf(pd, 1, pd.mask[1].x, pd.mask[1].y), QPointF(600, 250));
}

TEST(MaskPoints, StackPointsPerPictureInOutput)
{
    PanoDef pd(0);
    fillFive(pd);
    // A stack point becomes one plain point per picture of its stack, at the same output position:
    // this one yields Keep for 0 and for 1.
    pd.AddMaskPoint(QPointF(520, 250), 1, MaskData::KeepStack);
    pd.AddMaskPoint(QPointF(400, 260), 3, MaskData::Remove);
    // Expands in the order of the stack {3, 2}, so picture 3 comes before 2 in the result.
    pd.AddMaskPoint(QPointF(980, 250), 2, MaskData::RemoveStack);
    pd.AddMaskPoint(QPointF(560, 250), 4, MaskData::KeepStack); // picture in no stack
    const QVector<MaskData> out = pd.GetMaskPointsInOutput();
    // Two from the first point, one from the plain Remove, two from the RemoveStack and none from
    // picture 4, which has no stack.
    ASSERT_EQ(out.size(), 5);
    const int images[5] = {0, 1, 3, 3, 2};
    const MaskData::Type types[5] = {MaskData::Keep, MaskData::Keep, MaskData::Remove, MaskData::Remove,
                                     MaskData::Remove};
    const QPointF at[5] = {{520, 250}, {520, 250}, {400, 260}, {980, 250}, {980, 250}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(out[k].image, images[k]) << k;
        EXPECT_EQ(out[k].type, types[k]) << k;
        expectNear(QPointF(out[k].x, out[k].y), at[k]);
    }
}

TEST(MaskPoints, OnePicturesPointsForTheWarper)
{
    PanoDef pd(0);
    fillFive(pd);
    pd.AddMaskPoint(QPointF(500, 250), 1, MaskData::KeepStack); // 0's centre seen from 1
    pd.AddMaskPoint(QPointF(510, 255), 0, MaskData::Remove);
    pd.AddMaskPoint(QPointF(470, 250), 1, MaskData::RemoveStack);
    pd.AddMaskPoint(QPointF(400, 250), 3, MaskData::KeepStack); // 2 looks the other way
    pd.AddMaskPoint(QPointF(560, 250), 4, MaskData::KeepStack);

    std::vector<QPointF> keep, remove;
    // With this cut mode and render_keepCenters set, the picture's centre is put in front of the
    // keep points.
    pd.render_cut_mode = 1;
    pd.render_keepCenters = true;
    pd.GetImageMaskPoints(0, keep, remove);
    ASSERT_EQ(keep.size(), 2u);
    EXPECT_EQ(keep[0], QPointF(300, 200));
    expectNear(keep[1], QPointF(300, 200));
    ASSERT_EQ(remove.size(), 2u);
    // The picture's own point is passed on without conversion, hence the exact comparison.
    EXPECT_EQ(remove[0], QPointF(pd.mask[1].x, pd.mask[1].y));
    double theta, phi, u, v;
    // The RemoveStack point of picture 1 reaches its stack mate 0 through the sphere. Repeating
    // the same steps here allows a tolerance of 1e-9.
    pd.cameras[1].ImageToSphere(pd.mask[2].x, pd.mask[2].y, theta, phi);
    pd.cameras[0].SphereToImage(theta, phi, u, v, true);
    expectNear(remove[1], QPointF(u, v), 1e-9);

    // The stack mate's keep point lies outside the view of picture 2, so just the centre remains.
    // The vectors still hold the results for picture 0, so the call has to replace them, not
    // append.
    pd.GetImageMaskPoints(2, keep, remove);
    EXPECT_EQ(keep, (std::vector<QPointF>{QPointF(300, 200)}));
    EXPECT_TRUE(remove.empty());

    // A stack point still counts for its own picture when that picture is in no stack, unlike in
    // GetMaskPointsInOutput, which drops it.
    pd.GetImageMaskPoints(4, keep, remove);
    ASSERT_EQ(keep.size(), 2u);
    EXPECT_EQ(keep[1], QPointF(pd.mask[4].x, pd.mask[4].y));

    pd.render_cut_mode = 3;
    pd.GetImageMaskPoints(2, keep, remove);
    EXPECT_TRUE(keep.empty());
    pd.render_cut_mode = 1;
    pd.render_keepCenters = false;
    pd.GetImageMaskPoints(0, keep, remove);
    EXPECT_EQ(keep.size(), 1u);
    // An unknown picture must also clear the vectors; keep still holds one point from the call
    // before.
    pd.GetImageMaskPoints(7, keep, remove);
    EXPECT_TRUE(keep.empty() && remove.empty());
}

TEST(MaskPoints, NearestPointOfOnePicture)
{
    PanoDef pd(0);
    fillFive(pd);
    // The first point sits exactly on the searched spot but belongs to picture 1, so it must be
    // passed over. The next two are both 10 pixels away.
    pd.mask = {MaskData(1, 300, 200, MaskData::Keep), MaskData(0, 310, 200, MaskData::Keep),
               MaskData(0, 290, 200, MaskData::Remove), MaskData(0, 400, 100, MaskData::Keep)};
    // Position is both input and result: it goes in as the searched output pixel and comes back as
    // the output position of the point found.
    QPointF position(500, 250); // picture 0's centre (300, 200)
    int point = -7, layer = 0;
    ASSERT_TRUE(pd.FoundClosestMaskPoint(position, point, layer));
    EXPECT_EQ(point, 1); // of two equally near points, the first
    EXPECT_EQ(layer, 0);
    expectNear(position, outputOf(pd, 0, 310, 200));

    // Picture 2 has no points, and -1 and 5 are no pictures. On failure the three arguments must
    // keep their values, which the odd start value -7 makes visible.
    for (int other : {2, -1, 5}) {
        QPointF p(500, 250);
        int index = -7, l = other;
        EXPECT_FALSE(pd.FoundClosestMaskPoint(p, index, l));
        EXPECT_EQ(p, QPointF(500, 250));
        EXPECT_EQ(index, -7);
        EXPECT_EQ(l, other);
    }
}

TEST(MaskPoints, RenumberingByAnIndexMap)
{
    PanoDef pd(0);
    fillFive(pd);
    const MaskData a(0, 1, 1, MaskData::Keep), b(1, 2, 2, MaskData::Remove), c(2, 3, 3, MaskData::KeepStack),
        d(0, 4, 4, MaskData::Keep);
    pd.mask = {a, b, c, d};
    // The map is indexed by old picture number and holds the new one, with -1 for a removed
    // picture. Points a and d go with picture 0, b moves from 1 to 0 and c from 2 to 1.
    pd.RemapMaskPoints({-1, 0, 1});
    EXPECT_EQ(pd.mask,
              (QVector<MaskData>{MaskData(0, 2, 2, MaskData::Remove), MaskData(1, 3, 3, MaskData::KeepStack)}));

    // A map without an entry for some point's picture is refused whole.
    pd.mask = {a, b, c, d};
    // Point c is on picture 2, beyond the two entries. Even the removal of a, which the map does
    // cover, must not happen.
    pd.RemapMaskPoints({-1, 0});
    EXPECT_EQ(pd.mask, (QVector<MaskData>{a, b, c, d}));
    // A point with picture -1 has no entry either and must not be used as an index into the map.
    // The map is the identity, so b reads the same afterwards.
    pd.mask = {MaskData(-1, 0, 0, MaskData::Keep), b};
    pd.RemapMaskPoints({0, 1, 2});
    EXPECT_EQ(pd.mask.size(), 2);
    EXPECT_EQ(pd.mask[1], b);
}
