// Mask points of one picture: its centre, its own points, and the stack
// points of the other pictures of its stack carried over through the cameras.
#include "VistamerKernel/panodef/PanoDef.h"
#include "common/ImageDefFactory.h"

#include <gtest/gtest.h>

TEST(PanoDefMaskPoints, CentreOwnPointsAndStackPoints)
{
    PanoDef def(0);
    // Two pictures of one stack with the same camera, a third elsewhere.
    for (int i = 0; i < 3; ++i)
        def.cameras.append(VoxTest::makeCamera(400, 300, 1.0, i == 2 ? 1.5 : 0.0, 0, 0));
    def.stacks = {{0, 1}, {2}};
    def.mask = {MaskData(0, 10, 20, MaskData::Keep),      MaskData(0, 30, 40, MaskData::Remove),
                MaskData(0, 50, 60, MaskData::RemoveStack), MaskData(1, 100, 120, MaskData::KeepStack),
                MaskData(1, 70, 80, MaskData::Remove),    MaskData(2, 5, 5, MaskData::KeepStack)};
    def.render_cut_mode = 2;
    QVector<QPointF> keep{QPointF(1, 1)}, remove;
    def.GetImageMaskPoints(0, keep, remove);
    ASSERT_EQ(keep.size(), 3);
    EXPECT_EQ(keep[0], QPointF(200, 150)); // the centre comes first
    EXPECT_EQ(keep[1], QPointF(10, 20));
    EXPECT_NEAR(keep[2].x(), 100, 1e-6); // picture 1's stack point, same camera
    EXPECT_NEAR(keep[2].y(), 120, 1e-6);
    EXPECT_EQ(remove, (QVector<QPointF>{QPointF(30, 40), QPointF(50, 60)}));

    // Cut mode 3 or the setting off: no centre.
    def.render_cut_mode = 3;
    def.GetImageMaskPoints(0, keep, remove);
    EXPECT_EQ(keep.size(), 2);
    def.render_cut_mode = 2;
    def.render_keepCenters = false;
    def.GetImageMaskPoints(1, keep, remove);
    EXPECT_EQ(keep, (QVector<QPointF>{QPointF(100, 120)}));
    ASSERT_EQ(remove.size(), 2);
    EXPECT_NEAR(remove[1].x(), 50, 1e-6);
    // An index without camera: both lists empty.
    def.GetImageMaskPoints(7, keep, remove);
    EXPECT_TRUE(keep.isEmpty());
    EXPECT_TRUE(remove.isEmpty());
}
