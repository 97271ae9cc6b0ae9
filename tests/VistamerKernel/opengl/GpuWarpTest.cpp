// The graphics-card warp of 8-bit pieces against the processor warp, its
// refusals, alpha, uncovered pixels, projection ids and colour tables; the
// GL service object's error check and textures. Needs an OpenGL context
// (xvfb-run with Mesa); skips with the reason when none can be made.
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "VistamerKernel/warp/InterpolatorZicGPU.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/ImageDefFactory.h"
#include "common/ToolRun.h"

#include <QOpenGLContext>
#include <QStringList>
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <memory>
#include <thread>

namespace {

QStringList *g_warnings = nullptr;
void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (g_warnings && type == QtWarningMsg)
        g_warnings->append(text);
}

// Warnings logged during its lifetime.
struct WarningSpy
{
    WarningSpy() : previous(qInstallMessageHandler(collect)) { g_warnings = &texts; }
    ~WarningSpy()
    {
        g_warnings = nullptr;
        qInstallMessageHandler(previous);
    }
    QStringList texts;
    QtMessageHandler previous;
};

// The GL object of the test program, made once and kept to its end.
ZGL *testGL(QString *why)
{
    static QString reason;
    static ZGL *gl = ZGL::Create(&reason);
    *why = reason;
    return gl;
}

struct Scene
{
    Scene(int srcW, int srcH, int outW, int outH) : def(0)
    {
        // Checked for every scene: a test that ran before may have ended
        // the block pool.
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(64, 8, 1);
        def.cameras.append(VoxTest::makeCamera(srcW, srcH, 2 * std::atan(0.5), 0, 0, 0));
        VoxTest::ImageDefValues v;
        v.width = srcW;
        v.height = srcH;
        def.images.append(VoxTest::makeImageDef(v));
        def.colorTrfs.append(ColorTrf());
        def.panoWidth = outW;
        def.panoHeight = outH;
        def.x_nMin = 0.45;
        def.x_nMax = 0.55;
        def.y_nMin = 0.45;
        def.y_nMax = 0.55;
        setPiece(0, outW - 1, 0, outH - 1);
    }
    // The piece of output pixels x0..x1, y0..y1 with the normalised box
    // whose pixel centres are those of the processor warp.
    void setPiece(int x0, int x1, int y0, int y1)
    {
        piece = RenderPiece();
        piece.xMin = x0;
        piece.xMax = x1;
        piece.yMin = y0;
        piece.yMax = y1;
        def.PanoXYToXYn(x0 - 0.5, y0 - 0.5, piece.xnMin, piece.ynMin);
        def.PanoXYToXYn(x1 + 0.5, y1 + 0.5, piece.xnMax, piece.ynMax);
        piece.id_image = 0;
        piece.valid = true;
    }
    PanoDef def;
    RenderPiece piece;
};

// A smooth 8-bit picture: R = 2x + 40, G = 3y + 20, B = 100 + x + y (alpha 200).
ZImage smooth(int w, int h, int channels)
{
    ZImage img(w, h, channels == 1 ? ZImage::Grey : channels == 3 ? ZImage::RGB : ZImage::RGBA, 8, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = img.PixelAddress(x, y);
            const int v[4] = {2 * x + 40, 3 * y + 20, 100 + x + y, 200};
            for (int c = 0; c < channels; ++c)
                p[c] = uint8_t(v[c]);
        }
    return img;
}

ZImage uniform(int w, int h, uint8_t value)
{
    ZImage img(w, h, ZImage::RGB, 8, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.PixelAddress(x, y)[c] = value;
    return img;
}

struct Patch
{
    Patch(int w, int h)
    {
        p.image = new ZImageCached(w, h, GFL_RGBA, 8);
        for (int y = 0; y < h; ++y) {
            ZImageCachedLineLock l(*p.image, y, ZImageCachedLineLock::Overwrite);
            std::fill_n(l.data(), 4 * w, uint8_t(77)); // a mark the warps must overwrite
        }
    }
    ~Patch() { p.Release(); }
    const uint8_t *at(int x, int y) const
    {
        ZImageCachedLineLock l(*p.image, y);
        std::copy_n(l.data() + 4 * x, 4, last);
        return last;
    }
    RenderPatch p;
    mutable uint8_t last[4] = {};
};

} // namespace

class GpuWarp : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (testGL(&why)) {
            record = new InterpolatorZicGPU::Program;
            InterpolatorZicGPU::InitProgram(*record);
        }
    }
    static void TearDownTestSuite()
    {
        // The record holds no GL objects of its own (its program stays with
        // the share group).
        delete record;
        record = nullptr;
    }
    void SetUp() override
    {
        if (!testGL(&why))
            VOX_MISSING_GL(why.toStdString());
        ASSERT_TRUE(record->linked) << "the warp program does not build";
        record->maxTextureSize = savedLimit ? savedLimit : record->maxTextureSize;
        savedLimit = record->maxTextureSize;
    }
    bool gpu(Scene &s, ZImage &src, Patch &patch, bool colour = false, QPoint offset = QPoint())
    {
        InterpolatorZicGPU warp(&s.def, &src, &s.piece, &patch.p.image, offset, colour);
        std::lock_guard<std::mutex> lock(InterpolatorZicGPU::Mutex());
        return warp.Render(*record);
    }
    // The piece on the card and on the processor (bilinear) with `colour`:
    // every pixel covered on the card, and within `levels` of the processor.
    void expectLikeTheProcessor(Scene &s, ZImage &src, bool colour, int levels)
    {
        const int w = s.piece.xMax - s.piece.xMin + 1, h = s.piece.yMax - s.piece.yMin + 1;
        Patch onGpu(w, h), onCpu(w, h);
        ASSERT_TRUE(gpu(s, src, onGpu, colour));
        gpuWarpEnabled.store(false);
        ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &onCpu.p, QPoint(), nullptr, false, 1, true, colour,
                                            false, false, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t g[4];
                std::copy_n(onGpu.at(x, y), 4, g);
                const uint8_t *c = onCpu.at(x, y);
                ASSERT_EQ(int(g[3]), 255) << x << "," << y;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(int(g[k]), int(c[k]), levels) << x << "," << y << " channel " << k;
            }
    }
    static InterpolatorZicGPU::Program *record;
    static QString why;
    static int savedLimit;
};

InterpolatorZicGPU::Program *GpuWarp::record = nullptr;
QString GpuWarp::why;
int GpuWarp::savedLimit = 0;

TEST_F(GpuWarp, MatchesTheProcessorWarpWithColourCorrection)
{
    Scene s(64, 48, 48, 24);
    // A brighter exposure with white balance and darkened levels, both applied.
    ColorTrf &trf = s.def.colorTrfs[0];
    trf.dT = 0.7f;
    trf.wbR = 1.2f;
    trf.UpdateTables();
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < s.def.colorHisto.Size(); ++j)
            s.def.colorHisto.Table(c)[j] = 0.9f * float(j) / float(s.def.colorHisto.Size() - 1);
    ZImage src = smooth(64, 48, 3);
    expectLikeTheProcessor(s, src, true, 3);
}

TEST_F(GpuWarp, FisheyeMatchesTheProcessorWarp)
{
    // A 120-degree circle of radius 30 in a 64 x 64 picture, its focal value
    // the full field of view; distortion on with zero coefficients.
    Scene s(64, 64, 48, 24);
    Camera &c = s.def.cameras[0];
    c.lens = LensModel_fisheye;
    c.cx = c.cy = 32;
    c.fisheye_radius = 30;
    c.f = 120 * M_PI / 180;
    c.Update(0);
    s.def.x_nMin = 0.4;
    s.def.x_nMax = 0.6;
    s.def.y_nMin = 0.4;
    s.def.y_nMax = 0.6;
    s.setPiece(0, 47, 0, 23);
    ZImage src = smooth(64, 64, 3);
    expectLikeTheProcessor(s, src, false, 4);
}

TEST_F(GpuWarp, PiecesAtTheTextureLimitAreRefused)
{
    record->maxTextureSize = 32;
    struct Case
    {
        int w, h;
        bool drawn;
    } cases[] = {{32, 8, false}, {8, 32, false}, {31, 8, true}, {8, 31, true}};
    for (const Case &c : cases) {
        Scene s(16, 12, c.w, c.h);
        ZImage src = smooth(16, 12, 3);
        Patch patch(40, 40);
        EXPECT_EQ(gpu(s, src, patch), c.drawn) << c.w << "x" << c.h;
        // Refused: nothing written.
        EXPECT_EQ(patch.at(0, 0)[3] == 77, !c.drawn);
    }
    // A source beyond the limit is refused too: its texture could not hold it.
    Scene s(40, 30, 8, 8);
    ZImage big = smooth(40, 30, 3);
    Patch patch(8, 8);
    EXPECT_FALSE(gpu(s, big, patch));
    EXPECT_EQ(int(patch.at(3, 3)[0]), 77);
}

TEST_F(GpuWarp, AlphaOfCoveredAndUncoveredPixels)
{
    // The output reaches beyond the picture: every pixel is either covered
    // (alpha 255 for RGB, the source alpha for RGBA) or (0, 0, 0, 0).
    for (int channels : {3, 4}) {
        Scene s(64, 48, 64, 32);
        s.def.x_nMin = 0.3;
        s.def.x_nMax = 0.7;
        s.setPiece(0, 63, 0, 31);
        ZImage src = smooth(64, 48, channels);
        Patch patch(64, 32);
        ASSERT_TRUE(gpu(s, src, patch));
        int covered = 0, outside = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t p[4];
                std::copy_n(patch.at(x, y), 4, p);
                double lon, lat, u, v;
                s.def.ProjectionMap(x, y, lon, lat);
                s.def.cameras[0].SphereToImage(lon, lat, u, v, true);
                const bool inside = u >= 1 && u < 63 && v >= 1 && v < 47;
                const bool out = u < -1 || u > 65 || v < -1 || v > 49;
                if (inside) {
                    EXPECT_EQ(int(p[3]), channels == 3 ? 255 : 200) << x << "," << y;
                    ++covered;
                } else if (out) {
                    EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
                    ++outside;
                }
            }
        EXPECT_GT(covered, 100);
        EXPECT_GT(outside, 100);
    }
}

TEST_F(GpuWarp, UnknownProjectionIdsAreDrawnAsEquirectangular)
{
    Scene s(64, 48, 32, 16);
    ZImage src = smooth(64, 48, 3);
    Patch equirect(32, 16), twist(32, 16);
    ASSERT_TRUE(gpu(s, src, equirect));
    ZProjection::SetType(s.def.projectionObject, 65535);
    ASSERT_EQ(s.def.projectionObject->Type(), 65535);
    ASSERT_TRUE(gpu(s, src, twist));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t a[4];
            std::copy_n(equirect.at(x, y), 4, a);
            const uint8_t *b = twist.at(x, y);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(int(a[k]), int(b[k])) << x << "," << y;
        }
}

TEST_F(GpuWarp, IdentityTablesShiftByHalfAnEntry)
{
    // Without colour correction both identity tables are looked up: n = 256,
    // then n = 1024, each giving (n v - 0.5) / (n - 1) inside their range.
    auto ramp = [](double v, int n) {
        const double lo = 0.5 / n, hi = 1 - 0.5 / n;
        return v <= lo ? 0.0 : v >= hi ? 1.0 : (n * v - 0.5) / (n - 1);
    };
    for (int value : {0, 1, 10, 100, 128, 200, 254, 255}) {
        Scene s(16, 12, 8, 4);
        ZImage src = uniform(16, 12, uint8_t(value));
        Patch patch(8, 4);
        ASSERT_TRUE(gpu(s, src, patch));
        const double expected = 255.0 * ramp(ramp(value / 255.0, 256), 1024);
        const uint8_t *p = patch.at(4, 2);
        EXPECT_NEAR(double(p[0]), expected, 0.51) << value;
        EXPECT_NEAR(double(p[2]), expected, 0.51) << value;
    }
}

TEST_F(GpuWarp, DeclinesWhatItCannotDrawRight)
{
    Scene s(16, 12, 8, 4);
    Patch patch(8, 4);
    ZImage grey = smooth(16, 12, 1);
    EXPECT_FALSE(gpu(s, grey, patch)); // would sample black with the grey in alpha
    ZImage rgb = smooth(16, 12, 3);
    s.def.cameras[0].lens = LensModel_equirectangular;
    EXPECT_FALSE(gpu(s, rgb, patch)); // the camera program knows no such lens
    s.def.cameras[0].lens = LensModel_standard;
    Patch small(4, 4);
    EXPECT_FALSE(gpu(s, rgb, small)); // the piece does not fit the patch
    EXPECT_FALSE(gpu(s, rgb, patch, false, QPoint(1, 0)));
    InterpolatorZicGPU::Program empty; // never built
    InterpolatorZicGPU warp(&s.def, &rgb, &s.piece, &patch.p.image, QPoint(), false);
    EXPECT_FALSE(warp.Render(empty));
    EXPECT_EQ(int(patch.at(2, 2)[0]), 77);
}

TEST_F(GpuWarp, DispatcherOffersEightBitBicubicPiecesToTheCard)
{
    // A piece the picture does not reach: the processor warp answers false
    // and clears the piece; the card draws it (transparent) and answers true.
    Scene s(16, 12, 8, 4);
    s.def.x_nMin = 0.0;
    s.def.x_nMax = 0.05;
    s.setPiece(0, 7, 0, 3);
    s.def.render_fileDepth = 8;
    ZImage src = smooth(16, 12, 3);
    struct Case
    {
        bool enabled;
        int interpolation;
        bool toCard;
    } cases[] = {{true, 2, true}, {true, 3, false}, {false, 2, false}};
    for (const Case &c : cases) {
        Patch patch(8, 4);
        s.piece.valid = true;
        gpuWarpEnabled.store(c.enabled);
        const bool result = InterpolatorZicDispatch(&s.def, &src, &s.piece, &patch.p, QPoint(), nullptr, false,
                                                    c.interpolation, true, false, false, false, 0);
        gpuWarpEnabled.store(false);
        EXPECT_EQ(result, c.toCard) << c.interpolation;
        EXPECT_EQ(s.piece.valid, c.toCard);
        EXPECT_EQ(int(patch.at(0, 0)[3]), c.toCard ? 0 : 77);
    }
}

TEST_F(GpuWarp, CheckErrorLogsTheErrorWithItsPlace)
{
    std::unique_ptr<ZGLContext> context(ZGL::instance()->CreateSharedContext());
    ZGLContextLocker current(context.get());
    ASSERT_TRUE(current.ok());
    WarningSpy spy;
    glEnable(0x7FFF); // not a capability
    ZGL::CheckError("Here", 12, QStringLiteral("glEnable"));
    ZGL::CheckError("Here", 13, QStringLiteral("again")); // the error was read and cleared
    ASSERT_EQ(spy.texts.size(), 1);
    EXPECT_EQ(spy.texts[0], QStringLiteral("ERROR -- ZGL Here(12) INVALID ENUM -- glEnable"));
    EXPECT_EQ(ZGL::ErrorName(GL_INVALID_OPERATION), QStringLiteral("INVALID OPERATION"));
    EXPECT_EQ(ZGL::ErrorName(GL_OUT_OF_MEMORY), QStringLiteral("OUT OF MEMORY"));
}

TEST_F(GpuWarp, TexturesKeepTheirRowsAndRefuseOversizedBitmaps)
{
    std::unique_ptr<ZGLContext> context(ZGL::instance()->CreateSharedContext());
    ZGLContextLocker current(context.get());
    ASSERT_TRUE(current.ok());
    const ZGLFunctions *f = context->functions();
    // An RGB bitmap of 5 pixels per row: rows are padded in memory.
    ZImage src = smooth(5, 3, 3);
    ZGLTexture tex(GL_TEXTURE_2D);
    ASSERT_TRUE(tex.Allocate(src, false));
    EXPECT_EQ(tex.width(), 5);
    EXPECT_EQ(tex.height(), 3);
    EXPECT_EQ(tex.internalFormat(), GL_RGB);
    tex.Bind(0);
    uint8_t back[5 * 3 * 3];
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back);
    tex.Release(0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(back[(y * 5 + x) * 3 + c], src.PixelAddress(x, y)[c]) << x << "," << y;
    // The formats of the other depths and component counts.
    struct Format
    {
        uint16_t type;
        int bits;
        bool compress;
        int internal;
    } formats[] = {
        {ZImage::RGBA, 16, false, GL_RGBA16},
        {ZImage::RGB, 32, false, 0x8815 /* RGB32F */},
        {ZImage::Grey, 8, true, GL_ALPHA}, // never compressed
        {ZImage::RGBA, 8, true, 0x84EE /* compressed RGBA */},
        {ZImage::RGBA, 32, true, 0x8814 /* RGBA32F */},
    };
    for (const Format &fm : formats) {
        ZImage img(4, 2, fm.type, fm.bits, true);
        ZGLTexture t(GL_TEXTURE_2D);
        ASSERT_TRUE(t.Allocate(img, fm.compress)) << fm.bits;
        EXPECT_EQ(t.internalFormat(), fm.internal) << fm.bits;
    }
    ZImage floats(2, 1, ZImage::RGB, 32, true);
    reinterpret_cast<float *>(floats.PixelAddress(1, 0))[2] = 2.5f; // beyond 1 is kept
    ZGLTexture ft(GL_TEXTURE_2D);
    ASSERT_TRUE(ft.Allocate(floats, false));
    ft.Bind(0);
    float fb[6] = {};
    f->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, fb);
    ft.Release(0);
    EXPECT_EQ(fb[5], 2.5f);

    const int limit = ZGL::instance()->maxTextureSize();
    ASSERT_GT(limit, 0);
    uint8_t pixel[4] = {};
    ZGLTexture wide(GL_TEXTURE_2D);
    EXPECT_FALSE(wide.Upload(limit + 1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, pixel, 4 * (limit + 1), 4));
    EXPECT_EQ(wide.id(), 0u);
    // Float RGB planes as one texture.
    const float r[2] = {0.25f, 0.5f}, g[2] = {1, 2}, b[2] = {3, 4};
    ZGLTexture planes(GL_TEXTURE_2D);
    ASSERT_TRUE(planes.UploadRGBFloat(2, 1, r, g, b, 0x8815));
    planes.Bind(0);
    float texels[6];
    f->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, texels);
    planes.Release(0);
    const float expected[6] = {0.25f, 1, 3, 0.5f, 2, 4};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(texels[k], expected[k]);
}

TEST_F(GpuWarp, RendersOfTwoThreadsShareTheProcessRecordOneAtATime)
{
    // Two final renders offer pieces at once, each from its own thread; the
    // process-wide record serves them in turn and both get the whole piece.
    Scene s(64, 48, 48, 24);
    ZImage src = smooth(64, 48, 3);
    Patch reference(48, 24);
    ASSERT_TRUE(OfferPieceToGpu(&s.def, &src, &s.piece, &reference.p.image, QPoint(), false));
    Patch a(48, 24), b(48, 24);
    bool okA = false, okB = false;
    std::thread ta([&] {
        for (int k = 0; k < 3; ++k)
            okA = OfferPieceToGpu(&s.def, &src, &s.piece, &a.p.image, QPoint(), false);
    });
    std::thread tb([&] {
        for (int k = 0; k < 3; ++k)
            okB = OfferPieceToGpu(&s.def, &src, &s.piece, &b.p.image, QPoint(), false);
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x)
            for (const Patch *p : {&a, &b}) {
                uint8_t r[4];
                std::copy_n(reference.at(x, y), 4, r);
                const uint8_t *q = p->at(x, y);
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(int(q[k]), int(r[k])) << x << "," << y;
            }
}
