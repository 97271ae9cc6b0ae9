// The crop coverage (PanoDef::CoverageImage, CropCoverage) and the final
// render agree in every projection a project may hold. The arches pictures
// are settled for a render 64 pixels wide; each crop (the one fitted to the
// pictures, the automatic one, parts of the fitted one) is rendered on the
// coverage's own grid, and every pixel the coverage calls covered is opaque
// in the output. A crop that the coverage the crop tool asks for (200
// samples across) calls fully covered renders without a transparent pixel.
// The picture border the render may skip is left out of the coverage too.
#include "ProjectionSettings.h"
#include "RenderScene.h"

#include "VistamerKernel/preview/SettleGeometry.h"
#include "common/ArchesProject.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A part of the fitted crop, as fractions of its width and height.
struct Part
{
    const char *name;
    double x0, x1, y0, y1;
};
const Part kParts[] = {
    {"fitted", 0.0, 1.0, 0.0, 1.0},
    {"lower right", 0.25, 1.0, 0.5, 1.0},
    {"upper left", 0.0, 0.75, 0.0, 0.5},
};

struct Crop
{
    QString name;
    double xnMin, xnMax, ynMin, ynMax;
};

constexpr int kWidth = 64;

} // namespace

TEST(CropCoverageSweep, WhatTheCoverageCallsCoveredIsRenderedInEveryProjection)
{
    QTemporaryDir dir;
    VoxTest::ArchesProject arches;
    ASSERT_TRUE(arches.save(dir.filePath(QStringLiteral("arches.pano")), false));
    QStringList failures;
    int crops = 0, fullyCovered = 0, partly = 0;
    // Every setting as a new panorama has it, and two with a skipped picture
    // border of 40 pixels.
    std::vector<std::pair<VoxTest::ProjectionSetting, int>> cases;
    for (const VoxTest::ProjectionSetting &s : VoxTest::projectionSettings())
        cases.push_back({s, 0});
    cases.push_back({VoxTest::ProjectionSetting{PROJECTION_SPHERICAL, {}}, 40});
    cases.push_back(
        {VoxTest::ProjectionSetting{65535, {{1, PROJECTION_FISHEYE}, {3, 0.2}, {2, PROJECTION_PLANAR}, {0, 0.5}}}, 40});
    for (const auto &[s, border] : cases) {
        const std::unique_ptr<PanoDef> def = arches.open();
        ASSERT_TRUE(def);
        s.apply(*def);
        def->render_skipCameraBorders = border;
        def->fitMode() = 1;
        def->render_width = kWidth;
        def->nCols = def->nRows = 0;
        SettleGeometryForRender(*def, true);
        ASSERT_GT(def->nCols, 0) << s.describe();

        std::vector<Crop> list;
        const double x0 = def->x_nMin, dx = def->x_nMax - def->x_nMin;
        const double y0 = def->y_nMin, dy = def->y_nMax - def->y_nMin;
        for (const Part &p : kParts)
            list.push_back({QLatin1String(p.name), x0 + p.x0 * dx, x0 + p.x1 * dx, y0 + p.y0 * dy, y0 + p.y1 * dy});
        {
            const std::unique_ptr<PanoDef> automatic(def->Clone());
            automatic->AutoCropToPictures();
            list.push_back({QStringLiteral("automatic"), automatic->x_nMin, automatic->x_nMax, automatic->y_nMin,
                            automatic->y_nMax});
        }

        for (const Crop &c : list) {
            const QString what = QStringLiteral("%1, border %2, %3 crop")
                                     .arg(QString::fromStdString(s.describe()))
                                     .arg(border)
                                     .arg(c.name);
            const ZImage coverage = def->CoverageImage(kWidth, c.xnMin, c.xnMax, c.ynMin, c.ynMax);
            if (coverage.IsEmpty())
                continue;
            int covered = 0;
            for (int y = 0; y < coverage.Height(); ++y)
                for (int x = 0; x < coverage.Width(); ++x)
                    covered += reinterpret_cast<const float *>(coverage.PixelAddress(x, y))[3] != 0.0f;
            // A crop that holds no picture is refused by the render (the
            // projection sweep checks that).
            if (covered == 0)
                continue;
            ++crops;
            const std::unique_ptr<PanoDef> cropped(def->Clone());
            cropped->x_nMin = c.xnMin;
            cropped->x_nMax = c.xnMax;
            cropped->y_nMin = c.ynMin;
            cropped->y_nMax = c.ynMax;
            cropped->nCols = coverage.Width();
            cropped->nRows = coverage.Height();
            const QImage out = VoxTest::renderedImage(*cropped);
            if (out.size() != QSize(coverage.Width(), coverage.Height())) {
                failures << what + QStringLiteral(": no output of the coverage's size");
                continue;
            }
            int missing = 0, transparent = 0;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const bool opaque = qAlpha(out.pixel(x, y)) != 0;
                    transparent += !opaque;
                    missing += !opaque && reinterpret_cast<const float *>(coverage.PixelAddress(x, y))[3] != 0.0f;
                }
            if (missing > 0)
                failures << what
                        + QStringLiteral(": %1 of the %2 pixels the coverage calls covered are transparent (%3 x %4)")
                              .arg(missing)
                              .arg(covered)
                              .arg(out.width())
                              .arg(out.height());
            if (def->CropCoverage(c.xnMin, c.xnMax, c.ynMin, c.ynMax) == 1.0f) {
                ++fullyCovered;
                if (transparent > 0)
                    failures << what
                            + QStringLiteral(": called fully covered, rendered with %1 transparent pixels of %2")
                                  .arg(transparent)
                                  .arg(out.width() * out.height());
            } else {
                ++partly;
            }
        }
    }
    // Both kinds of crop are met.
    EXPECT_GT(crops, 150);
    EXPECT_GT(fullyCovered, 30);
    EXPECT_GT(partly, 30);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " crops disagree:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}
