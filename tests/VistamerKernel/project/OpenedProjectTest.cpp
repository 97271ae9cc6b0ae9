// A project opened through the factory behaves as the definition that saved
// it: its cameras see what the saved ones saw, and an automatic crop made
// again right after opening (a change of projection, Auto crop) holds only
// covered pixels.
#include "ProjectFixtures.h"

#include "../render/RenderScene.h"
#include "common/ArchesProject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct OpenedProject : ProjectFileTest
{
    VoxTest::ArchesProject arches;

    std::unique_ptr<PanoDef> saved(bool tagText)
    {
        return arches.save(dir.filePath(tagText ? QStringLiteral("arches-tag.pano") : QStringLiteral("arches.pano")),
                           tagText);
    }
    std::unique_ptr<PanoDef> opened() { return arches.open(); }
};

// Its pixels no picture covers in a render 160 pixels wide.
int uncoveredPixels(PanoDef &def) { return VoxTest::transparentPixels(def, 160); }

TEST_F(OpenedProject, TheOpenedCamerasSeeWhatTheSavedOnesSaw)
{
    for (bool tagText : {false, true}) {
        SCOPED_TRACE(tagText ? "tag text" : "XML");
        const std::unique_ptr<PanoDef> before = saved(tagText);
        ASSERT_TRUE(before);
        const std::unique_ptr<PanoDef> after = opened();
        ASSERT_TRUE(after);
        const std::vector<int> expected = VoxTest::seenDirections(*before);
        ASSERT_EQ(expected.size(), 2u);
        EXPECT_GT(expected[0], 1000);
        EXPECT_LT(expected[0], 3000);
        EXPECT_EQ(VoxTest::seenDirections(*after), expected);
    }
}

// Each projection the projection panel offers, changed to at once after
// opening (the XML form keeps the crop automatic), and Auto crop pressed at
// once (both forms).
TEST_F(OpenedProject, AnAutomaticCropMadeAgainRightAfterOpeningHoldsOnlyCoveredPixels)
{
    for (bool tagText : {false, true}) {
        SCOPED_TRACE(tagText ? "tag text" : "XML");
        ASSERT_TRUE(saved(tagText));
        const std::vector<int> targets = tagText ? std::vector<int>{} : std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9};
        for (int projection : targets) {
            SCOPED_TRACE(projection);
            const std::unique_ptr<PanoDef> def = opened();
            ASSERT_TRUE(def);
            ASSERT_TRUE(def->cropFromAutoCrop);
            def->SetProjection(projection);
            EXPECT_EQ(def->GetProjection(), projection);
            EXPECT_LT(def->x_nMin, def->x_nMax);
            EXPECT_LT(def->y_nMin, def->y_nMax);
            EXPECT_EQ(uncoveredPixels(*def), 0);
        }
        const std::unique_ptr<PanoDef> def = opened();
        ASSERT_TRUE(def);
        def->AutoCropToPictures();
        EXPECT_EQ(def->GetProjection(), 1);
        EXPECT_LT(def->x_nMin, def->x_nMax);
        EXPECT_LT(def->y_nMin, def->y_nMax);
        EXPECT_EQ(uncoveredPixels(*def), 0);
    }
}

} // namespace
