// The preview and the final render of one synthetic panorama agree: three
// overlapping pictures cut from one smooth scene (each pixel's colour is a
// function of its direction, so every picture agrees with its neighbours),
// a planar output, the linear blend. Both results are scaled to one size
// and compared where both are opaque.
#include "../render/RenderScene.h"

#include "VistamerKernel/preview/RenderPreview.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/QtContainerCopy.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The scene's colour in the direction (x, y, z), any length.
QRgb sceneColour(double x, double y, double z)
{
    const double n = std::sqrt(x * x + y * y + z * z);
    x /= n;
    y /= n;
    z /= n;
    auto level = [](double v) { return int(std::lround(127.5 + 110.0 * v)); };
    return qRgb(level(std::sin(12.0 * x + 1.0)), level(std::sin(12.0 * y)), level(std::cos(8.0 * (x + y + z))));
}

// Rewrites every picture of the scene with its view of the smooth scene.
void paintScene(VoxTest::Scene &s)
{
    for (int i = 0; i < s.def.images.size(); ++i) {
        const ImageDef &picture = *s.def.images[i];
        const Camera &camera = s.def.cameras[i];
        QImage img(picture.width, picture.height, QImage::Format_RGB32);
        for (int v = 0; v < img.height(); ++v)
            for (int u = 0; u < img.width(); ++u) {
                double x = 0, y = 0, z = 0;
                camera.ImageToPoint(u + 0.5, v + 0.5, x, y, z);
                img.setPixel(u, v, sceneColour(x, y, z));
            }
        ASSERT_TRUE(img.save(picture.path));
    }
}

QImage targetImage(ZImageCached &target)
{
    ZImageCachedWholeLock lock(target, false);
    QImage image;
    if (lock.bitmap())
        lock.bitmap()->ToQImage(image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct Difference
{
    int compared = 0;
    double meanAbs = 0;
    double psnr = 0;
};

// Over the pixels opaque in both images (same size), every channel.
Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    double sumAbs = 0, sumSq = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) != 255 || qAlpha(q) != 255)
                continue;
            ++d.compared;
            for (int e : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sumAbs += std::abs(e);
                sumSq += double(e) * e;
            }
        }
    if (d.compared == 0)
        return d;
    d.meanAbs = sumAbs / (3.0 * d.compared);
    const double mse = sumSq / (3.0 * d.compared);
    d.psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    return d;
}

TEST(PreviewFinalRender, PreviewAndFinalRenderAgreeOnASmoothScene)
{
    VoxTest::Scene s(3, 240, 180);
    ASSERT_NO_FATAL_FAILURE(paintScene(s));
    s.def.render_blendAlgo = 1;
    s.def.render_cut_mode = 0;
    RenderFinalZic render(false);
    ZImageCached target;
    ASSERT_EQ(render.Render(&s.def, &target), 0) << render.lastErrorText().toStdString();
    const QImage final = targetImage(target);
    ASSERT_FALSE(final.isNull());
    EXPECT_EQ(final.width(), s.def.nCols);

    // The viewpoint step keeps the planar projection and the crop.
    s.def.projection = 2;
    s.def.fitMode() = 0;
    s.def.layer_groupMode = 0;
    CRenderPreview preview(&s.def);
    PreviewRenderFlags flags;
    flags.RenderPieces = true;
    preview.SetFlags(flags);
    preview.RenderOnThread();
    ASSERT_FALSE(preview.aborted);
    ASSERT_TRUE(preview.lastErrorText().isEmpty()) << preview.lastErrorText().toStdString();
    const QImage shown = preview.previewImage.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.width(), 800);
    // Same aspect within a pixel of the smaller image.
    EXPECT_NEAR(double(shown.height()) / shown.width(), double(final.height()) / final.width(),
                1.0 / final.width() + 1.0 / final.height());

    const int W = 200, H = int(std::lround(200.0 * final.height() / final.width()));
    const QImage a = shown.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = final.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Difference d = compare(a, b);
    // Both cover the whole crop but for the soft borders.
    EXPECT_GT(d.compared, W * H * 9 / 10);
    // Nearest source pixel against the final render's interpolation: about
    // 0.7 levels and 49 dB; the output shifted by two pixels gives about 1.9
    // levels and 40 dB.
    EXPECT_LT(d.meanAbs, 1.2) << "PSNR " << d.psnr;
    EXPECT_GT(d.psnr, 44.0) << "mean " << d.meanAbs;
}

// A new panorama's first preview with the default settings: automatic
// projection, fit to the pictures and layers regrouped by stack. Pictures
// added to a definition stand in a stack of their own and are all shown; a
// picture in no stack belongs to no layer after the regrouping and is not.
VOX_QT_CONTAINER_COPY_BEGIN
TEST(PreviewFinalRender, FirstPreviewWithTheDefaultSettingsShowsThePicturesOfTheStacks)
{
    struct Case
    {
        const char *what;
        QVector<QVector<int>> stacks;
        int layers;
        bool shown;
    };
    const Case cases[] = {
        {"a stack per picture", {{0}, {1}, {2}}, 1, true},
        {"pictures 0 and 1 stacked, 2 alone", {{0, 1}, {2}}, 2, true},
        {"no stacks", {}, 0, false},
    };
    for (const Case &c : cases) {
        VoxTest::Scene s(3, 240, 180);
        const PanoDatas defaults;
        s.def.projection = defaults.projection;
        s.def.fitMode() = defaults.geo_fitMode;
        s.def.layer_groupMode = defaults.layer_groupMode;
        s.def.stacks = c.stacks;
        CRenderPreview preview(&s.def);
        PreviewRenderFlags flags;
        flags.RenderPieces = true;
        preview.SetFlags(flags);
        preview.RenderOnThread();
        ASSERT_FALSE(preview.aborted) << c.what;
        EXPECT_EQ(s.def.projection, 2) << c.what; // narrow and flat: planar
        EXPECT_EQ(s.def.layer_groupMode, 0) << c.what;
        EXPECT_EQ(s.def.layers.size(), c.layers) << c.what;
        EXPECT_EQ(preview.renderedPieces.size(), 3u) << c.what;
        const QImage shown = preview.previewImage.convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(shown.isNull()) << c.what;
        int opaque = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                opaque += qAlpha(shown.pixel(x, y)) == 255 ? 1 : 0;
        // Fitted to the pictures: nearly all of the preview is covered.
        if (c.shown)
            EXPECT_GT(opaque, shown.width() * shown.height() * 9 / 10) << c.what;
        else
            EXPECT_EQ(opaque, 0) << c.what;
    }
}

VOX_QT_CONTAINER_COPY_END

} // namespace
