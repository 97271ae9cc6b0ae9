// The real-time preview on the graphics card: raster sizes, weighted
// accumulation and normalisation, uncovered pixels, missing textures,
// pictures without colour records, and agreement with the pieces preview.
// Needs an OpenGL context (xvfb-run with Mesa); skips with the reason when
// none can be made.
#include "../kernel/KernelDefaults.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "VistamerKernel/opengl/TexMgrMode.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZTools/QtContainerCopy.h"
#include "common/ImageDefFactory.h"
#include "common/ToolRun.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr double Deg = M_PI / 180.0;

const float *at(const ZImage &image, int x, int y) { return reinterpret_cast<const float *>(image.PixelAddress(x, y)); }

// Pictures written to a scratch folder, in an equirectangular panorama of
// maxWidth x maxHeight.
struct Scene
{
    QTemporaryDir dir;
    PanoDef pano{0};
    Scene(int maxWidth, int maxHeight)
    {
        pano.maxWidth = maxWidth;
        pano.maxHeight = maxHeight;
        pano.panoWidth = maxWidth;
        pano.panoHeight = maxHeight;
        // The viewpoint step keeps the whole equirectangular plane.
        pano.projection = 0;
        pano.fitMode() = 0;
        pano.layer_groupMode = 0;
    }
    // A 400 x 300 picture looking at `yaw`; `paint` gives each pixel's colour.
    template <class Paint> void add(double yaw, Paint paint, bool withFile = true, bool alpha = false)
    {
        QImage img(400, 300, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                img.setPixel(x, y, paint(x, y));
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(pano.images.size()));
        if (withFile)
            img.save(path);
        VoxTest::ImageDefValues v;
        v.path = path;
        v.width = 400;
        v.height = 300;
        v.components = alpha ? 4 : 3;
        pano.images.append(VoxTest::makeImageDef(v));
        pano.cameras.append(VoxTest::makeCamera(400, 300, 60 * Deg, yaw, 0, 0));
        pano.colorTrfs.append(ColorTrf());
        // All pictures in the one blended layer of the preview.
        pano.layers.resize(1);
        pano.layers[0].images.append(BlendedLayerImage(pano.images.size() - 1, 1, 1, 0));
    }
    void addPlain(double yaw, QRgb colour, bool withFile = true, bool alpha = false)
    {
        add(
            yaw, [colour](int, int) { return colour; }, withFile, alpha);
    }
};

// A manager that counts the textures given back.
class CountingTexMgr : public ZGLTexMgr
{
public:
    CountingTexMgr() : ZGLTexMgr(false, false) {}
    void ReleaseTex2(const QString &path, ZGLTexture *texture) override
    {
        ++returned;
        ZGLTexMgr::ReleaseTex2(path, texture);
    }
    int returned = 0;
};

ZGL *testGL(QString *why)
{
    static QString reason;
    static ZGL *gl = ZGL::Create(&reason);
    *why = reason;
    return gl;
}

} // namespace

TEST(GpuPreviewRaster, LongerSideIsTheSizeAndTheZoomFollows)
{
    struct Case
    {
        int ow, oh, size;
        bool ok;
        int W, H;
        float zoom;
    } cases[] = {
        {8000, 2000, 800, true, 800, 200, 0.1f}, {3000, 4000, 800, true, 600, 800, 0.2f},
        {1000, 1000, 800, true, 800, 800, 0.8f}, {0, 2000, 800, false, 0, 0, 0.0f}, // an empty raster has no zoom
        {2000, 0, 800, false, 0, 0, 0.0f},
    };
    for (const Case &c : cases) {
        int W = -1, H = -1;
        float zoom = -1;
        EXPECT_EQ(CRenderPreview::PreviewRasterSize(c.ow, c.oh, c.size, W, H, zoom), c.ok) << c.ow << "x" << c.oh;
        EXPECT_EQ(W, c.W);
        EXPECT_EQ(H, c.H);
        EXPECT_FLOAT_EQ(zoom, c.zoom);
    }
}

VOX_QT_CONTAINER_COPY_BEGIN
TEST(GpuPreviewLayers, FastLayersCoverTheWholePlane)
{
    Scene s(720, 360);
    QVector<LayerDef> layers(7);
    CRenderPreview::RTPSetViewport(s.pano, layers, 800, 0, 719, 0, 359);
    EXPECT_TRUE(layers.isEmpty()); // no pictures: no layers
    s.addPlain(0, qRgb(1, 2, 3), false);
    s.addPlain(50 * Deg, qRgb(1, 2, 3), false);
    CRenderPreview::RTPSetViewport(s.pano, layers, 800, 0, 719, 0, 359);
    ASSERT_EQ(layers.size(), 2);
    for (const LayerDef &l : layers) {
        ASSERT_EQ(l.rects.size(), 1);
        EXPECT_EQ(l.rects[0].x0, 0.0f);
        EXPECT_EQ(l.rects[0].x1, 719.0f);
        EXPECT_EQ(l.width, 720);
        EXPECT_EQ(l.height, 360);
    }
    // The centres at longitudes 0 and 50 degrees.
    EXPECT_NEAR(layers[0].centreX, 359, 1);
    EXPECT_NEAR(layers[1].centreX, 359 + 100, 1);
}
VOX_QT_CONTAINER_COPY_END

// The texture quality setting ("kernel/gpuMaxTextureScaling" of the live
// kernel parameters) is the smallest reduction of every visible layer on both
// paths, read again at each call.
using GpuPreviewLayersQuality = KernelDefaults;

TEST_F(GpuPreviewLayersQuality, TextureQualitySettingReachesEveryLayerOnBothPaths)
{
    Scene s(720, 360);
    s.addPlain(0, qRgb(1, 2, 3), false);
    s.addPlain(50 * Deg, qRgb(1, 2, 3), false);
    const auto scales = [](const QVector<LayerDef> &layers) {
        std::vector<float> out;
        for (const LayerDef &l : layers)
            out.push_back(l.textureScale);
        return out;
    };
    for (int setting : {1, 4, 2}) {
        SCOPED_TRACE(testing::Message() << "setting " << setting);
        parameters.gpuMaxTextureScaling = setting;
        const std::vector<float> expected(2, float(setting));
        QVector<LayerDef> layers;
        // 800 screen pixels over 720 columns: full detail but for the setting.
        CRenderPreview::RTPSetViewport(s.pano, layers, 800, 0, 719, 0, 359);
        EXPECT_EQ(scales(layers), expected);
        CRenderPreview::RTPPrepareVertexArray(s.pano, layers, 800, 0, 719, 0, 359, true);
        EXPECT_EQ(scales(layers), expected);
    }
}

class GpuPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        if (!testGL(&why))
            VOX_MISSING_GL(why.toStdString());
        context.reset(ZGL::instance()->CreateSharedContext());
        current.reset(new ZGLContextLocker(context.get()));
        ASSERT_TRUE(current->ok());
        layer.reset(ZGL::GetProgram(QStringLiteral("LayerBlend")));
        normalize.reset(ZGL::GetProgram(QStringLiteral("Normalize")));
        ASSERT_TRUE(layer->isValid()) << "the layer program does not build";
        ASSERT_TRUE(normalize->isValid()) << "the normalisation program does not build";
    }
    void TearDown() override
    {
        ZGLTexMgr::SetInstance(nullptr);
        layer.reset();
        normalize.reset();
        current.reset();
        context.reset();
    }
    std::unique_ptr<CRenderPreview> renderer(PanoDef &pano)
    {
        std::unique_ptr<CRenderPreview> r(new CRenderPreview(&pano));
        r->layerProgram = layer.get();
        r->normalizeProgram = normalize.get();
        return r;
    }
    // Layers from the pictures' pieces at full resolution, then the drawing.
    void draw(CRenderPreview &r, Scene &s, ZImage &image, int size)
    {
        CRenderPreview::RTPPrepareVertexArray(s.pano, r.layers, 800, 0, float(s.pano.maxWidth - 1), 0,
                                              float(s.pano.maxHeight - 1), true);
        r.RTPRenderFullToZImage(image, size);
    }
    std::unique_ptr<ZGLContext> context;
    std::unique_ptr<ZGLContextLocker> current;
    std::unique_ptr<ZGLProgram20> layer, normalize;
};

TEST_F(GpuPreview, WeightedMeanOfOverlappingPicturesAndEmptyElsewhere)
{
    // Two opaque colours through alphas 64 and 191 (weights 0.25 and 0.75)
    // at the same place.
    Scene s(720, 360);
    s.addPlain(0, qRgba(255, 0, 0, 64), true, true);
    s.addPlain(0, qRgba(0, 0, 255, 191), true, true);
    auto r = renderer(s.pano);
    ZImage image;
    draw(*r, s, image, 360);
    ASSERT_EQ(image.Width(), 360);
    ASSERT_EQ(image.Height(), 180);
    const float *c = at(image, 180, 90);
    EXPECT_NEAR(c[0], 64.0 / 255, 0.01);
    EXPECT_NEAR(c[1], 0.0, 0.01);
    EXPECT_NEAR(c[2], 191.0 / 255, 0.01);
    EXPECT_NEAR(c[3], 1.0, 1e-5);
    for (int x : {0, 40, 359}) {
        const float *e = at(image, x, 5); // far from the picture
        EXPECT_EQ(e[0], 0.0f);
        EXPECT_EQ(e[1], 0.0f);
        EXPECT_EQ(e[2], 0.0f);
        EXPECT_EQ(e[3], 0.0f);
    }
}

TEST_F(GpuPreview, MissingTextureIsReportedAndTheOthersGivenBack)
{
    Scene s(720, 360);
    s.addPlain(-50 * Deg, qRgb(200, 0, 0));
    s.addPlain(0, qRgb(0, 200, 0));
    s.addPlain(50 * Deg, qRgb(0, 0, 200), false); // no file
    TexMgrMode fast(true);
    auto *manager = new CountingTexMgr;
    ZGLTexMgr::SetInstance(manager);
    auto r = renderer(s.pano);
    ZImage image(4, 4, ZImage::RGBA, 32, true);
    reinterpret_cast<float *>(image.PixelAddress(1, 1))[0] = 0.5f;
    draw(*r, s, image, 360);
    EXPECT_EQ(r->lastErrorText(), QStringLiteral("Image %1 is missing").arg(s.pano.images[2]->GetPath()));
    EXPECT_EQ(manager->returned, 2);
    ASSERT_EQ(image.Width(), 4);
    EXPECT_EQ(at(image, 1, 1)[0], 0.5f);
    // With the file there, the three are drawn and given back.
    manager->returned = 0;
    QImage(400, 300, QImage::Format_RGB32).save(s.pano.images[2]->GetPath());
    r->setError(QString());
    draw(*r, s, image, 360);
    EXPECT_EQ(manager->returned, 3);
    EXPECT_EQ(image.Width(), 360);
    // Nothing was loaded for views: the pictures' previews were drawn.
    EXPECT_EQ(manager->cachedCount(), 0);
}

TEST_F(GpuPreview, OnlyPicturesWithAColourRecordAreDrawn)
{
    Scene s(720, 360);
    for (int i = 0; i < 5; ++i)
        s.addPlain((i - 2) * 60 * Deg, qRgb(250, 250, 250));
    s.pano.colorTrfs.resize(3);
    auto r = renderer(s.pano);
    ZImage image;
    draw(*r, s, image, 720);
    ASSERT_EQ(image.Width(), 720);
    for (int i = 0; i < 5; ++i) {
        const int x = 359 + (i - 2) * 120; // picture centres
        EXPECT_EQ(at(image, x, 180)[3], i < 3 ? 1.0f : 0.0f) << i;
        if (i < 3) {
            EXPECT_NEAR(at(image, x, 180)[0], 250.0 / 255, 0.01) << i;
        }
    }
}

TEST_F(GpuPreview, AgreesWithThePiecesPreview)
{
    // Three overlapping textured pictures; both paths go through the same
    // levels step, so their float previews compare directly.
    auto paint = [](int i) {
        return [i](int x, int y) { return qRgb(40 + x / 2 + 10 * i, 30 + y / 2, 200 - x / 4 - y / 4); };
    };
    Scene pieces(3200, 1600), gpu(3200, 1600);
    for (int i = 0; i < 3; ++i) {
        pieces.add((i - 1) * 40 * Deg, paint(i));
        gpu.add((i - 1) * 40 * Deg, paint(i));
    }
    CRenderPreview onCpu(&pieces.pano);
    PreviewRenderFlags f;
    f.RenderPieces = true;
    onCpu.SetFlags(f);
    onCpu.RenderOnThread();
    ASSERT_FALSE(onCpu.floatPreview.IsEmpty());

    auto onGpu = renderer(gpu.pano);
    onGpu->gpuPreview = 1;
    onGpu->SetFlags(f);
    onGpu->Render(); // with this thread's context current
    ASSERT_FALSE(onGpu->floatPreview.IsEmpty()) << onGpu->lastErrorText().toStdString();
    ASSERT_EQ(onGpu->floatPreview.Width(), onCpu.floatPreview.Width());
    ASSERT_EQ(onGpu->floatPreview.Height(), onCpu.floatPreview.Height());
    EXPECT_FALSE(onGpu->previewImage.isNull());
    // The report names the real-time steps, not the pieces ones.
    EXPECT_TRUE(onGpu->timingText.startsWith("TIMING RenderPreview\n  TOTAL             : "));
    EXPECT_TRUE(onGpu->timingText.contains("\n  RTPPrepareVertexArray : "));
    EXPECT_TRUE(onGpu->timingText.contains("\n    RTPClean            : "));
    EXPECT_TRUE(onGpu->timingText.contains("\n  RTPRenderFullToZImage : "));
    EXPECT_FALSE(onGpu->timingText.contains("RenderPieces"));

    double squared = 0;
    long count = 0;
    for (int y = 0; y < onCpu.floatPreview.Height(); ++y)
        for (int x = 0; x < onCpu.floatPreview.Width(); ++x) {
            const float *a = at(onCpu.floatPreview, x, y);
            const float *b = at(onGpu->floatPreview, x, y);
            if (a[3] <= 0.0f || b[3] <= 0.0f)
                continue;
            for (int k = 0; k < 3; ++k)
                squared += double(a[k] - b[k]) * double(a[k] - b[k]);
            count += 3;
        }
    ASSERT_GT(count, 3 * 10000);
    const double psnr = 10 * std::log10(1.0 / (squared / double(count)));
    EXPECT_GT(psnr, 30.0);
}

TEST_F(GpuPreview, RealTimePathOnlyWhenTheRenderThreadHasAContext)
{
    KernelParameters local;
    KernelParameters *saved = kernelParameters;
    if (!kernelParameters)
        kernelParameters = &local;
    const int savedSwitch = kernelParameters->gpuEnabled;
    Scene s(720, 360);
    s.addPlain(0, qRgb(0, 200, 0));
    kernelParameters->gpuEnabled = 0;
    CRenderPreview off(&s.pano);
    EXPECT_EQ(off.gpuPreview, 0);
    kernelParameters->gpuEnabled = 1;
    CRenderPreview on(&s.pano);
    // The first renderer of the process decided whether the thread has a
    // context; without one the renderer keeps to the pieces path.
    RenderPreviewThread *thread = PreviewRenderThread();
    EXPECT_EQ(on.gpuPreview, thread->context ? 1 : 0);
    EXPECT_EQ(on.layerProgram, thread->layerProgram.get());
    kernelParameters->gpuEnabled = savedSwitch;
    kernelParameters = saved;
    if (on.gpuPreview) {
        PreviewRenderFlags f;
        f.RenderPieces = true;
        on.SetFlags(f);
        on.RenderOnThread(); // drawn on the render thread with its own context
        ASSERT_FALSE(on.floatPreview.IsEmpty());
        EXPECT_EQ(on.floatPreview.Width(), 800);
        EXPECT_NEAR(at(on.floatPreview, 400, 200)[1], 200.0 / 255, 0.01);
    }
}

TEST_F(GpuPreview, TextureManagerHandsOutPreviewsUntilViewsLoadedMore)
{
    Scene s(720, 360);
    s.addPlain(0, qRgb(10, 20, 30));
    const QString path = s.pano.images[0]->GetPath();
    const int live = ZGLTexture::liveCount();
    {
        // Direct mode: a texture made for the call from the picture's
        // preview (nothing of 1 / 16 is decoded), deleted when given back.
        TexMgrMode direct(false);
        ZGLTexMgr plain(false, false);
        ZGLTexture *own = plain.GetTex2(path, 4);
        ASSERT_TRUE(own);
        PreviewHold hold(s.pano.images[0].data());
        const ZImage *preview = hold.image();
        ASSERT_TRUE(preview);
        EXPECT_EQ(own->width(), preview->Width());
        EXPECT_EQ(own->height(), preview->Height());
        EXPECT_EQ(ZGLTexture::liveCount(), live + 1);
        plain.ReleaseTex2(path, own);
        EXPECT_EQ(ZGLTexture::liveCount(), live);
        EXPECT_EQ(plain.GetTex2(s.dir.filePath(QStringLiteral("none.png")), 4), nullptr);
    }
    {
        // Fast mode: the file's one preview texture, kept by the manager.
        TexMgrMode fast(true);
        ZGLTexMgr shared(false, false);
        ZGLTexture *a = shared.GetTex2(path, 4);
        ZGLTexture *b = shared.GetTex2(path, 4);
        ASSERT_TRUE(a);
        EXPECT_EQ(a, b);
        shared.ReleaseTex2(path, a);
        shared.ReleaseTex2(path, b);
        EXPECT_EQ(ZGLTexture::liveCount(), live + 1);
        // A reload makes the preview texture anew.
        shared.Reload(path);
        ZGLTexture *c = shared.GetTex2(path, 4);
        ASSERT_TRUE(c);
        PreviewHold hold(s.pano.images[0].data());
        ASSERT_TRUE(hold.image());
        EXPECT_EQ(c->width(), hold.image()->Width());
        EXPECT_EQ(ZGLTexture::liveCount(), live + 1);
    }
    EXPECT_EQ(ZGLTexture::liveCount(), live);
}

TEST_F(GpuPreview, PlainTextureLayerProgramDrawsTheSame)
{
    // Compressed picture textures are plain 2-D ones, drawn by the second
    // layer program with normalised coordinates.
    std::unique_ptr<ZGLProgram20> plain(ZGL::GetProgram(QStringLiteral("LayerBlend2d")));
    ASSERT_TRUE(plain->isValid()) << "the plain-texture layer program does not build";
    Scene s(720, 360);
    s.addPlain(0, qRgb(30, 160, 90));
    TexMgrMode direct(false);
    ZGLTexMgr::SetInstance(new ZGLTexMgr(true, false));
    auto r = renderer(s.pano);
    r->layerProgram = plain.get();
    ZImage image;
    draw(*r, s, image, 360);
    ASSERT_EQ(image.Width(), 360);
    const float *c = at(image, 180, 90);
    // Compressed: the colours of 5-6-5 blocks, within 8 levels.
    EXPECT_NEAR(c[0], 30.0 / 255, 0.032);
    EXPECT_NEAR(c[1], 160.0 / 255, 0.032);
    EXPECT_NEAR(c[2], 90.0 / 255, 0.032);
    EXPECT_EQ(c[3], 1.0f);
    EXPECT_EQ(at(image, 5, 5)[3], 0.0f);
}

TEST_F(GpuPreview, AutomaticCropPassStartsFromAFreshRecord)
{
    // The crop pass redraws from a record with only RenderPieces set, so
    // nothing the first pass applied (drawn lines, colour steps) is applied
    // twice; the crop request is cleared.
    Scene s(720, 360);
    s.pano.SetProjection(1); // cylindrical: not complete vertically
    s.addPlain(0, qRgb(90, 90, 90));
    s.pano.automationFlags() |= 1;
    auto r = renderer(s.pano);
    r->gpuPreview = 1;
    PreviewRenderFlags f;
    f.RenderPieces = true;
    f.Verticales = true;
    f.ColorEq = true;
    r->SetFlags(f);
    r->Render();
    EXPECT_TRUE(r->flags.RenderPieces);
    EXPECT_FALSE(r->flags.Verticales);
    EXPECT_FALSE(r->flags.ColorEq);
    EXPECT_EQ(s.pano.automationFlags() & 1, 0u);
    // Cropped to the picture: the plane's top and bottom are gone.
    EXPECT_GT(s.pano.y_nMin, 0.2);
    EXPECT_LT(s.pano.y_nMax, 0.8);
    ASSERT_FALSE(r->floatPreview.IsEmpty());
}
