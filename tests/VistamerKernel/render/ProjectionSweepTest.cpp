// Every projection a project may hold, at parameter values from one end of
// their range to the other, over the arches pictures: settled as a project
// is settled before a render without a window (levelled, centred, the crop
// fitted to the pictures, the size derived) and rendered small to a file.
// Each output holds picture pixels; a render that is refused says why.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZMath/projections/ZProjection.h"
#include "common/ArchesProject.h"
#include "ProjectionSettings.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct ProjectionSweep : ::testing::Test
{
    QTemporaryDir dir;
    VoxTest::ArchesProject arches;
};

} // namespace

// The output pixels whose direction some picture holds, found pixel by
// pixel through the projection and the cameras, not through the render.
int coveredPixels(PanoDef &def)
{
    def.panoWidth = def.nCols;
    def.panoHeight = def.nRows;
    int covered = 0;
    for (int y = 0; y < def.nRows; ++y)
        for (int x = 0; x < def.nCols; ++x) {
            double theta, phi;
            def.ProjectionMap(x, y, theta, phi);
            if (theta > 10.0)
                continue;
            for (int k = 0; k < def.cameras.size(); ++k)
                if (def.cameras[k].ContainsDirection(theta, phi, def.images[k]->GetWidth(),
                                                     def.images[k]->GetHeight())) {
                    ++covered;
                    break;
                }
        }
    return covered;
}

TEST_F(ProjectionSweep, EveryProjectionRendersThePicturesItsFieldHolds)
{
    ASSERT_TRUE(arches.save(dir.filePath(QStringLiteral("arches.pano")), false));
    int index = 0, refused = 0;
    for (const VoxTest::ProjectionSetting &s : VoxTest::projectionSettings()) {
        SCOPED_TRACE(s.describe());
        const std::unique_ptr<PanoDef> opened = arches.open();
        ASSERT_TRUE(opened);
        PanoDef &def = *opened;
        def.render_fileType = QStringLiteral("png");
        def.render_filenameTpl = QStringLiteral("case%1").arg(index++);
        s.apply(def);
        def.fitMode() = 1;
        // A small output: 48 pixels wide (at most twice the full size).
        def.render_width = 48;
        def.nCols = def.nRows = 0;
        SettleGeometryForRender(def, true);
        ASSERT_GT(def.nCols, 0);
        ASSERT_GT(def.nRows, 0);
        ASSERT_LE(int64_t(def.nCols) * def.nRows, 48 * 2000);
        const int covered = coveredPixels(def);

        RenderFinalZic render(false);
        const int result = render.Render(&def, nullptr);
        if (covered == 0) {
            // Only a field that truly holds no picture is refused, and it says so.
            ++refused;
            EXPECT_EQ(result, 2);
            EXPECT_TRUE(render.lastErrorText().contains(
                QStringLiteral("no picture lies in the part of the projection that the crop keeps")))
                << render.lastErrorText().toStdString();
            continue;
        }
        ASSERT_EQ(result, 0) << render.lastErrorText().toStdString() << " (" << covered << " pixels covered)";
        const QImage out(def.GetRenderFilename(false));
        ASSERT_FALSE(out.isNull()) << def.GetRenderFilename(false).toStdString();
        ASSERT_EQ(out.size(), QSize(def.nCols, def.nRows));
        int opaque = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                opaque += qAlpha(out.pixel(x, y)) > 0;
        // The rendered pixels are the covered ones, up to the outline's
        // pixels of either side.
        const int outline = 2 * (out.width() + out.height());
        EXPECT_NEAR(opaque, covered, outline) << out.width() << " x " << out.height();
    }
    // The squeezed little planet alone.
    EXPECT_EQ(refused, 1);
}
