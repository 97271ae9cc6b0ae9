// The viewpoint step on real photographs: the shared handheld series are
// detected, optimised and settled for the final render.
#include "../detection/DetectionFixture.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"
#include "common/SignalWait.h"
#include "common/TestData.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

struct SettleRealRun : DetectionFixture
{
};

TEST_F(SettleRealRun, ArchesStandUprightInAPlanarView)
{
    VOX_SHARED_OR_SKIP(a, "arches/JDW_0302.jpg");
    VOX_SHARED_OR_SKIP(b, "arches/JDW_0303.jpg");
    VOX_SHARED_OR_SKIP(c, "arches/JDW_0304.jpg");
    std::unique_ptr<PanoDef> def = detectAndOptimise({a, b, c});
    ASSERT_TRUE(def);
    ASSERT_EQ(def->cameras.size(), 3);
    // None of the checks below accepts -1, so the planar type expected there has to come from
    // SettleGeometryForRender and cannot be a value left over from the optimisation.
    def->projection = -1;
    def->fitMode() = 1;
    SettleGeometryForRender(*def);
    std::cout << "    rms " << def->totalRMS << ", projection " << def->projection << ", output " << def->nCols << " x "
              << def->nRows << "\n";
    for (int i = 0; i < 3; ++i) {
        double yaw, pitch, roll;
        // The angles come back in radians. Roll alone is bounded, at 3 degrees or about 0.052,
        // because it is the angle that tells leaning arches from upright ones; yaw and pitch are
        // just printed.
        RotationToYawPitchRoll(def->cameras[i].rotation, yaw, pitch, roll);
        std::cout << "    picture " << i << ": yaw " << yaw * 180 / M_PI << ", pitch " << pitch * 180 / M_PI
                  << ", roll " << roll * 180 / M_PI << " degrees\n";
        EXPECT_LT(std::fabs(roll), 3 * M_PI / 180) << i;
    }
    // Three portrait pictures about 50 degrees wide in all: a planar view.
    EXPECT_EQ(def->projection, 2);
    // The type number and the projection object hold the same choice separately, so both have to
    // say planar.
    EXPECT_EQ(def->projectionObject->Type(), 2);
    // Portrait pictures placed side by side still have to give an output wider than it is high.
    EXPECT_GT(def->nCols, def->nRows);
}

} // namespace
