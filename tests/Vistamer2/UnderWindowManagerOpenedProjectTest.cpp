// A project opened in the editor under a window manager, before any preview
// has run: the projections chosen with the mouse on the projection panel
// each get an automatic crop that holds only covered pixels, as in the
// session that saved the project.
#include "EditorFixture.h"
#include "common/ArchesProject.h"
#include "common/EventuallyTrue.h"
#include "common/WindowManager.h"
#include "Vistamer2/editor/UIProjectionSettings.h"
#include "Zui/ZuiTestSupport.h"

#include <QLabel>
#include <QToolButton>

#include <memory>

namespace {

struct UnderWindowManagerOpenedProject : VoxTest::ToolkitEditorTest
{
};

QString screenName(const QWidget *w)
{
    const QRect a = VoxWm::availableArea(w);
    return QStringLiteral("%1x%2").arg(a.width()).arg(a.height());
}

} // namespace

TEST_F(UnderWindowManagerOpenedProject, ProjectionsChosenRightAfterOpeningCropToCoveredPixels)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    VoxTest::ArchesProject arches;
    const std::unique_ptr<PanoDef> saved = arches.save(dir.filePath(QStringLiteral("arches.pano")), false);
    ASSERT_TRUE(saved);
    std::unique_ptr<PanoDef> opened = arches.open();
    ASSERT_TRUE(opened);
    // No request starts a preview by itself: the one pass started below is
    // held before it copies anything back.
    pano = std::make_unique<Pano>(opened.release(), 3);
    pano->OptimizationSetValidator(&VoxTest::stubValidator);
    open();
    editor->show();
    ASSERT_TRUE(VoxWm::waitFramed(editor));
    VOX_TRY_VERIFY(editor->isMaximized(), 5000);
    auto *panel = editor->findChild<UIProjectionSettings *>();
    ASSERT_NE(panel, nullptr);
    panel->toolAction()->trigger();
    VOX_TRY_VERIFY(panel->isVisible(), 3000);
    ASSERT_TRUE(VoxWm::settled(editor)); // the docks settle
    ZuiTest::screenshot(editor, QStringLiteral("wm_opened_project_panel_%1").arg(screenName(editor)));
    // The first pass has taken its copy of the cameras and holds there.
    VoxTest::stubMode = VoxTest::StubMode::Hold;
    VoxTest::SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    pano->StartCalculation();
    ASSERT_TRUE(VoxTest::waitForCalls(1));
    // Meanwhile the window's definition answers as the saved one: the
    // picture under the pointer, the coverage of a crop.
    {
        PanoLocker lock(pano.get());
        EXPECT_EQ(VoxTest::seenDirections(*pano->definition), VoxTest::seenDirections(*saved));
    }
    const struct
    {
        const char *button;
        int projection;
    } choices[] = {{"toolButtonProjectionStereographic", 8},
                   {"toolButtonProjectionPanini", 4},
                   {"toolButtonProjectionHammer", 5},
                   {"toolButtonProjectionSpherical", 0},
                   {"toolButtonProjectionPlanar", 2}};
    for (const auto &c : choices) {
        SCOPED_TRACE(c.button);
        auto *button = panel->findChild<QToolButton *>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr);
        VOX_TRY_VERIFY(button->isVisible(), 3000);
        ASSERT_TRUE(VoxWm::click(button, button->rect().center()));
        VOX_TRY_VERIFY(pano->GetProjection() == c.projection, 5000);
        // Measured on a copy, whose cameras are built afresh from their values.
        std::unique_ptr<PanoDef> copy;
        {
            PanoLocker lock(pano.get());
            EXPECT_TRUE(pano->definition->cropFromAutoCrop);
            copy.reset(pano->definition->Clone());
        }
        copy->UpdateCameras();
        EXPECT_LT(copy->x_nMin, copy->x_nMax);
        EXPECT_LT(copy->y_nMin, copy->y_nMax);
        EXPECT_FALSE(copy->CropReachesOutside(160));
        // The panel does not say the crop reaches past the pictures.
        const QLabel *outside = panel->findChild<QLabel *>(QStringLiteral("labelCropOutside"));
        ASSERT_NE(outside, nullptr);
        EXPECT_FALSE(outside->isVisible());
    }
    // The pass goes on and the preview shows the last choice: the crop
    // over the pictures.
    VoxTest::stubMode = VoxTest::StubMode::Pass;
    VoxTest::stubRelease = true;
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    pano->wait();
    ASSERT_TRUE(VoxWm::settled(editor));
    ZuiTest::screenshot(editor, QStringLiteral("wm_opened_project_planar_preview_%1").arg(screenName(editor)));
}
