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

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double deg = M_PI / 180.0;

// One projection with some of its parameters set (index, value).
struct Setting
{
    int type;
    std::vector<std::pair<int, double>> parameters;
};

std::string describe(const Setting &s)
{
    std::string text = "type " + std::to_string(s.type);
    for (const auto &p : s.parameters)
        text += ", param" + std::to_string(p.first) + " = " + std::to_string(p.second);
    return text;
}

// The settings swept: each parameter of each type from the low to the high
// end of the range a project may hold (the others at their defaults), and
// the blend of two projections with a fisheye in it.
std::vector<Setting> sweep()
{
    struct Range
    {
        int type, index;
        double low, high;
    };
    const Range ranges[] = {
        {PROJECTION_PLANAR, 0, 0.0, 0.99},
        {PROJECTION_PANINI, 0, 0.0, 2.0},
        {PROJECTION_PANINI, 1, -1.0, 1.0},
        {PROJECTION_PANINI, 2, -1.0, 1.0},
        {PROJECTION_PANINI, 3, 5 * deg, 85 * deg},
        {PROJECTION_STEREO, 0, 0.0, 1.0},
        {PROJECTION_FISHEYE, 0, 0.02, 2.0},
        {PROJECTION_AZIMUTAL, 0, 0.0, 1.0},
        {65535, 0, 0.0, 1.0},
    };
    std::vector<Setting> settings;
    for (int type : {PROJECTION_SPHERICAL, PROJECTION_CYLINDRICAL, PROJECTION_MERCATOR, PROJECTION_HAMMER,
                     PROJECTION_MIRRORBALL, PROJECTION_ORTHO})
        settings.push_back(Setting{type, {}});
    constexpr int steps = 5;
    for (const Range &r : ranges)
        for (int k = 0; k < steps; ++k)
            settings.push_back(Setting{r.type, {{r.index, r.low + (r.high - r.low) * k / (steps - 1)}}});
    // The squeeze of a stereographic projection about the front, from a
    // field of nearly the whole sphere to one of a few degrees; the little
    // planet squeezed as much holds no picture: the pictures lie far above
    // the nadir.
    for (int k = 0; k < steps; ++k)
        settings.push_back(Setting{PROJECTION_STEREO, {{0, 0.0}, {1, 0.01 + 0.98 * k / (steps - 1)}}});
    settings.push_back(Setting{PROJECTION_STEREO, {{0, 1.0}, {1, 0.99}}});
    // A blend from a fisheye of 36 degrees to a planar one.
    for (double t : {0.0, 0.5, 1.0})
        settings.push_back(Setting{65535, {{1, PROJECTION_FISHEYE}, {3, 0.2}, {2, PROJECTION_PLANAR}, {0, t}}});
    return settings;
}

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
    for (const Setting &s : sweep()) {
        SCOPED_TRACE(describe(s));
        const std::unique_ptr<PanoDef> opened = arches.open();
        ASSERT_TRUE(opened);
        PanoDef &def = *opened;
        def.render_fileType = QStringLiteral("png");
        def.render_filenameTpl = QStringLiteral("case%1").arg(index++);
        def.SetProjection(s.type);
        for (const auto &p : s.parameters)
            def.projectionObject->SetParameter(p.first, p.second);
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
