// The panorama definition as a whole: initial state, reset, copy, clone,
// memory estimate, render file type and the full-sphere tests.
#include "PanoDefTestSupport.h"

#include "ZMath/projections/ZProjection.h"

#include <gtest/gtest.h>

using namespace VoxTest;

TEST(PanoDef, NewDefinitionHasTheInitialState)
{
    PanoDef pd(7);
    EXPECT_EQ(pd.groupNumber, 7);
    EXPECT_EQ(pd.panoID, 0);
    EXPECT_TRUE(pd.dirty);
    EXPECT_TRUE(pd.needsOptimization);
    EXPECT_TRUE(pd.colorConstraintsDirty);
    EXPECT_TRUE(pd.colorEqualizationDirty);
    EXPECT_EQ(pd.x_nMin, 0.0);
    EXPECT_EQ(pd.x_nMax, 1.0);
    EXPECT_EQ(pd.y_nMin, 0.0);
    EXPECT_EQ(pd.y_nMax, 1.0);
    EXPECT_TRUE(pd.project_filenameTpl.isEmpty());
    EXPECT_TRUE(pd.project_folderTpl.isEmpty());
    EXPECT_TRUE(pd.render_overwrite);
    ASSERT_NE(pd.projectionObject, nullptr);
    EXPECT_EQ(pd.projectionObject->Type(), PROJECTION_SPHERICAL);
    EXPECT_EQ(pd.projection, -1);
    EXPECT_EQ(pd.benchDetectionTotal, -1);
    EXPECT_EQ(pd.benchRenderTotal, -1);
    EXPECT_EQ(pd.benchWarping, 0);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH02Key, 0.18f);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH02White, 1e20f);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH04Saturation, 0.0f);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH04Brightness, 0.1f);
    EXPECT_FALSE(pd.matchMatrix);
}
