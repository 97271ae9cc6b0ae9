// The processor warp: kernel weights, samplers, stored values, colour,
// alpha, blending and seam weights, the pixel-type dispatch, and whole warps
// against a double-precision reference.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/warp/InterpolationKernels.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "common/ImageDefFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using W88 = InterpolatorZic<uint8_t, uint8_t>;
using W816 = InterpolatorZic<uint8_t, uint16_t>;
using W8F = InterpolatorZic<uint8_t, float>;

// A definition with one picture of the given camera.
struct Scene
{
    // Builds a definition whose single picture, camera 0 with colour transform 0, fills the whole
    // output. The camera is copied into the list here, so tests set its fields before building the
    // scene or change def.cameras[0] afterwards.
    explicit Scene(const Camera &camera, int outW = 64, int outH = 32) : def(0)
    {
        // Checked for every scene: a test that ran before may have ended
        // the block pool.
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(64, 8, 1);
        // The camera and its colour transform are appended together so that index 0 refers to the
        // same picture in both lists and piece.id_image = 0 finds both.
        def.cameras.append(camera);
        def.colorTrfs.append(ColorTrf());
        def.panoWidth = outW;
        def.panoHeight = outH;
        // The bounds are inclusive: an output 64 wide gives columns 0..63, so the width of a piece
        // is xMax - xMin + 1.
        piece.xMin = 0;
        piece.xMax = outW - 1;
        piece.yMin = 0;
        piece.yMax = outH - 1;
        piece.id_image = 0;
        // A warp that reaches no pixel sets this flag to false, so a test that reuses the piece
        // for another warp sets it to true again first.
        piece.valid = true;
    }
    // The output is the tenth of the sphere in front, about the picture.
    void centre()
    {
        // These limits are fractions of the projection's range. Both axes run from 0.45 to 0.55,
        // symmetric about 0.5, so a camera looking straight ahead is met in the middle of the
        // output.
        def.x_nMin = 0.45;
        def.x_nMax = 0.55;
        def.y_nMin = 0.45;
        def.y_nMax = 0.55;
    }
    // The warp constructor and the dispatch get the addresses of def and piece, so the scene is
    // declared before the warp object and outlives it.
    PanoDef def;
    RenderPiece piece;
};

// A level rectilinear camera of focal length w looking straight ahead.
Camera plainCamera(int w, int h) { return VoxTest::makeCamera(w, h, 2 * std::atan(0.5), 0, 0, 0); }

// An 8-bit picture whose pixel (x, y) component c is (x * 7 + y * 13 + c * 50) mod 256.
ZImage patterned(int w, int h, int channels)
{
    // A channel count other than 1 or 3 gives RGBA. The fourth component then follows the pattern
    // too, so alpha varies from pixel to pixel unless the test overwrites it.
    const uint16_t type = channels == 1 ? ZImage::Grey : channels == 3 ? ZImage::RGB : ZImage::RGBA;
    ZImage img(w, h, type, 8, true);
    // Pixel (5, 7) of a colour picture gets 35 + 91 = 126 in red, 176 in green and 226 in blue.
    // Neighbours differ by 7 across and 13 down, so a sample taken one pixel off shows up at once.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                img.PixelAddress(x, y)[c] = uint8_t((x * 7 + y * 13 + c * 50) % 256);
    return img;
}

// Owns the images a warp writes into. The colour image has four components at every depth, which
// at() relies on; the mask and the seam weights are null unless asked for.
struct Patch
{
    // The depth must fit the destination type of the warp: 8 for uint8_t, 16 for uint16_t and 32
    // for float. The mask stays at 8 bits and the seam weights at 16, whatever the depth.
    Patch(int w, int h, int depth, bool mask = false, bool weights = false)
    {
        p.image = new ZImageCached(w, h, GFL_RGBA, depth);
        if (mask)
            p.mask = new ZImageCached(w, h, GFL_GREY, 8);
        if (weights)
            p.weights = new ZImageCached(w, h, GFL_GREY, 16);
    }
    // The images were made with plain new and belong to this patch, so Release ends their life
    // here. Tests pass patches by reference or hold them through unique_ptr, which keeps a single
    // owner.
    ~Patch() { p.Release(); }
    // Reads one stored component, with c from 0 for red to 3 for alpha. T has to match the depth
    // of the patch, because the index 4 * x + c counts elements of T and not bytes.
    template <class T> T at(int x, int y, int c) const
    {
        // The line stays locked just for this read. The value is returned by copy, so nothing
        // points into the line once the lock is gone.
        ZImageCachedLineLock l(*p.image, y);
        return l.as<T>()[4 * x + c];
    }
    RenderPatch p;
};

// Builds a warp object directly, without the dispatch, so that tests can look at the callbacks it
// chose and call them one by one. Colour correction is off. The choices are made in the
// constructor, so a changed setting needs a new object.
template <class W>
std::unique_ptr<W> make(Scene &s, ZImage &src, Patch &patch, int id, bool hardAlpha = true, bool diamond = false,
                        bool exposure = false)
{
    // The scale takes a stored source value to 0..1. The source is 8-bit in the three pairs used
    // here, hence 1 / 255 for all of them.
    const float scale = std::is_same<W, W8F>::value || std::is_same<W, W816>::value || std::is_same<W, W88>::value
        ? 1.0f / 255.0f
        : 1.0f;
    // The factor that takes 0..1 to the full value of the destination before StoreValue: 255,
    // 65535, or 1 for float.
    const float dstMax = std::is_same<W, W816>::value ? 65535.0f : std::is_same<W, W8F>::value ? 1.0f : 255.0f;
    return std::make_unique<W>(&s.def, &src, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, scale, dstMax, id,
                               hardAlpha, false, diamond, exposure, 0);
}

} // namespace

// Checks each kernel at offsets with known weights, in the plain and in the fused form, and that
// unknown ids give no kernel.
TEST(WarpKernels, WeightsAtKnownOffsets)
{
    // The length of w is also the expected tap count: two for id 1, four for ids 2 to 4, six for
    // id 5 and eight for id 6.
    struct Case
    {
        int id;
        float t;
        std::vector<double> w;
    };
    // For id 2 at t = 0.5 the outer taps lie 1.5 away and give -0.5 x (3.375 - 11.25 + 12 - 4) =
    // -0.0625; the inner ones lie 0.5 away and give (0.75 - 2.5) x 0.25 + 1 = 0.5625. The offset
    // -0.5 is what a position of -0.5 has after truncation to column 0; the same polynomials are
    // then evaluated outside their usual range and still sum to 1.
    const Case cases[] = {
        {1, 0.5f, {0.5, 0.5}},
        {2, 0.0f, {0, 1, 0, 0}},
        {2, 0.5f, {-0.0625, 0.5625, 0.5625, -0.0625}},
        {3, 0.5f, {-0.10625, 0.60625, 0.60625, -0.10625}},
        {4, 0.5f, {-0.01875, 0.51875, 0.51875, -0.01875}},
        {2, 0.25f, {-0.0703125, 0.8671875, 0.2265625, -0.0234375}},
        {2, -0.5f, {0.5625, 0.1875, 0.4375, -0.1875}},
        {5, 0.0f, {0, 0, 1, 0, 0, 0}},
        {5, 0.5f, {3.0 / 152, -9.0 / 76, 91.0 / 152, 91.0 / 152, -9.0 / 76, 3.0 / 152}},
        {6, 0.0f, {0, 0, 0, 1, 0, 0, 0, 0}},
        {6, 0.5f, {-3.0 / 568, 9.0 / 284, -9.0 / 71, 341.0 / 568, 341.0 / 568, -9.0 / 71, 9.0 / 284, -3.0 / 568}},
    };
    for (const Case &c : cases) {
        // The fused form needs AVX2 and FMA instructions, which would stop the program on a
        // processor without them, so it is skipped there.
        for (bool fused : {false, true}) {
            if (fused && !WarpKernels::CpuHasAvx2Fma())
                continue;
            int taps = 0;
            InterpolationKernel k = WarpKernels::KernelFor(c.id, fused, taps);
            // This must stop the test when it fails, because the loop below indexes c.w up to
            // taps.
            ASSERT_EQ(size_t(taps), c.w.size());
            // Eight places hold the largest kernel in the table, that of id 6.
            float w[8];
            k(w, c.t);
            double sum = 0;
            // Ids 3 and 4 are allowed ten times the error of the others; their coefficients, -0.85
            // and -0.15, have no exact binary form.
            for (int i = 0; i < taps; ++i) {
                // Exact in the plain form where the values are exact in float.
                EXPECT_NEAR(w[i], c.w[i], c.id == 3 || c.id == 4 ? 2e-6 : 2e-7)
                    << "id " << c.id << " t " << c.t << " tap " << i;
                sum += w[i];
            }
            // Weights that sum to 1 leave an evenly coloured area as it is; a different sum would
            // brighten or darken the whole picture.
            EXPECT_NEAR(sum, 1.0, 4e-6) << "id " << c.id;
        }
    }
    // At offset 0 the bicubic weights must be exactly 0 and 1, not just close. The sampling test
    // depends on it when it expects a position on a pixel to return that pixel unchanged.
    float w[8];
    KernelBicubic(w, 0.0f);
    EXPECT_EQ(w[1], 1.0f);
    EXPECT_EQ(w[0], 0.0f);
    // The preset -1 shows that KernelFor writes the tap count even when it returns null. Id 0 is
    // the nearest pixel, which needs no kernel.
    int taps = -1;
    EXPECT_EQ(WarpKernels::KernelFor(0, false, taps), nullptr);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(WarpKernels::KernelFor(7, false, taps), nullptr);
}

TEST(WarpSetup, BorderFromTheSettingAndTheRenderScale)
{
    struct Case
    {
        int setting;
        float scale;
        int border;
    };
    // The border is the setting times the camera's scale, in whole pixels: 10 x 0.5 = 5, while 3 x
    // 0.25 = 0.75 becomes 1 and is not cut down to 0. A setting of 0 stays 0 even when the picture
    // is enlarged.
    for (const Case c : {Case{3, 0.25f, 1}, Case{0, 0.25f, 0}, Case{10, 0.5f, 5}, Case{0, 4.0f, 0}}) {
        Camera cam = plainCamera(100, 50);
        // Set before the scene is built, since the scene keeps its own copy of the camera.
        cam.scale = c.scale;
        Scene s(cam);
        s.def.render_skipCameraBorders = c.setting;
        ZImage src = patterned(100, 50, 3);
        Patch patch(64, 32, 8);
        EXPECT_EQ(make<W88>(s, src, patch, 2)->m_border, c.border) << c.setting << " x " << c.scale;
    }
}

// Checks which functions the constructor picks for a combination of options, by comparing the
// stored member pointers with the expected functions.
TEST(WarpSetup, CallbacksByOptionsAndUnknownIdAsBicubic)
{
    Camera fish = plainCamera(100, 100);
    // With this lens the diamond options are expected to give the circle forms of the weights,
    // which also take the distance from the image centre into account.
    fish.lens = LensModel_fisheye;
    Scene s(fish);
    ZImage src = patterned(100, 100, 3);
    Patch patch(64, 32, 8, true);
    // Holding the ceiling at Plain makes the expected callbacks the same on every processor. The
    // call returns the previous ceiling, which is put back further down.
    const WarpIsa was = SetWarpIsaCeiling(WarpIsa::Plain);
    EXPECT_EQ(make<W88>(s, src, patch, 2, true, true, false)->m_weightFn, &W88::WeightDiamondCircle);
    EXPECT_EQ(make<W88>(s, src, patch, 2, true, true, true)->m_weightFn, &W88::WeightExposureDiamondCircle);
    EXPECT_EQ(make<W88>(s, src, patch, 2, true, false, true)->m_weightFn, &W88::WeightExposure);
    EXPECT_EQ(make<W88>(s, src, patch, 2, true, false, false)->m_weightFn, &W88::WeightNone);
    // Nearest sampling is recognised by a null kernel and a kernel size of 0.
    auto nn = make<W88>(s, src, patch, 0);
    EXPECT_EQ(nn->m_sampleFn, &W88::SampleNearest);
    EXPECT_EQ(nn->m_kernelFn, nullptr);
    EXPECT_EQ(nn->m_kernelSize, 0);
    // KernelFor returns null for id 7, so it is the constructor that falls back to a four-tap
    // kernel for ids it does not know.
    for (int id : {-1, 7, 99}) {
        auto w = make<W88>(s, src, patch, id);
        EXPECT_EQ(w->m_kernelSize, 4) << id;
        EXPECT_NE(w->m_kernelFn, nullptr);
    }
    // Levels clamp for an integer pair, whatever colour correction says.
    s.def.colorHisto.Table(0)[5] = 1.5f;
    // The object is dropped at once; what counts is that its constructor clamps the levels table
    // inside the definition, here from 1.5 to 1. The change therefore stays visible in s.def.
    make<W88>(s, src, patch, 2);
    EXPECT_EQ(s.def.colorHisto.Table(0)[5], 1.0f);
    // A float destination may hold values above 1, so only negative ones are cut; an integer
    // destination goes through the levels tables.
    EXPECT_EQ(make<W8F>(s, src, patch, 2)->m_colorFn, &W8F::ClampNonNegative);
    EXPECT_EQ(make<W88>(s, src, patch, 2)->m_colorFn, &W88::ApplyLevels);
    // With AVX2 the vectorised forms are chosen.
    SetWarpIsaCeiling(WarpIsa::Avx2Fma);
    // The call above sets only an upper limit. On a processor without AVX2 the plain forms stay in
    // use, so the expectations are checked only if the wide forms are really active.
    if (WarpIsaInUse() == WarpIsa::Avx2Fma) {
        EXPECT_EQ(make<W88>(s, src, patch, 2, true, true, false)->m_weightFn, &W88::WeightDiamondCircleAvx2);
        EXPECT_EQ(make<W88>(s, src, patch, 2, true, true, true)->m_weightFn, &W88::WeightExposureDiamondCircleAvx2);
        EXPECT_EQ(make<W88>(s, src, patch, 2)->m_colorFn, &W88::ApplyLevelsAvx2);
    }
    // The ceiling outlives this test, so it is restored for the tests that run later.
    SetWarpIsaCeiling(was);
    // A picture index without camera is refused.
    s.piece.id_image = 3;
    // The scene has camera 0 only. The exception comes from the constructor, before an object
    // exists.
    EXPECT_THROW(make<W88>(s, src, patch, 2), ZException);
}

// The vectorised callbacks against the plain forms, which stay the
// reference: the weights byte for byte at every pixel, the table lookups
// within the last bit (the fused interpolation), exactly at the ends.
TEST(WarpVectorised, TableAndWeightCallbacksAgainstThePlainForms)
{
    // The wide functions are called by name below, past the usual selection, so the processor has
    // to be asked directly.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "the processor has no AVX2 with FMA";
    // An odd size with the centre at 50 puts the peak of the weights on a pixel, and the radius of
    // 50 reaches from there to the picture's edge.
    Camera cam = plainCamera(101, 101);
    cam.cx = cam.cy = 50;
    cam.fisheye_radius = 50;
    cam.lens = LensModel_fisheye;
    Scene s(cam);
    // Changed values and gammas make the transform differ from the identity; with identity tables
    // an interpolation error could go unnoticed. UpdateTables comes after them so that the tables
    // follow the new values.
    s.def.colorTrfs[0].dT = 1.7f;
    s.def.colorTrfs[0].SetGammas(2.2f, 1.8f);
    s.def.colorTrfs[0].UpdateTables();
    s.def.colorHisto.SetHLevels(0.1f, 0.9f, 1.3f);
    ZImage src = patterned(101, 101, 3);
    Patch patch(64, 32, 8, true);
    for (int border : {0, 10}) {
        s.def.render_skipCameraBorders = border;
        auto w = make<W88>(s, src, patch, 2, true, true, true);
        int differing = 0;
        // The picture covers 0..100 on both axes. The range goes past it on every side, so the
        // edge and the outside of the diamond and the circle are compared as well.
        for (int y = -2; y <= 103; ++y)
            for (int x = -2; x <= 103; ++x) {
                // Each form gets its own copy of the sample, because the exposure weights clamp
                // the sample in place and one form would otherwise see what the other left behind.
                float a[4] = {0.3f, 0.6f, 0.9f, 1.0f}, b[4] = {0.3f, 0.6f, 0.9f, 1.0f};
                // Each comparison adds 1 when the two weights differ, which yields one total per
                // border instead of a failure for every pixel.
                differing += W88::WeightDiamond(w.get(), a, x, y) != W88::WeightDiamondAvx2(w.get(), b, x, y);
                differing +=
                    W88::WeightDiamondCircle(w.get(), a, x, y) != W88::WeightDiamondCircleAvx2(w.get(), b, x, y);
                differing +=
                    W88::WeightExposureDiamond(w.get(), a, x, y) != W88::WeightExposureDiamondAvx2(w.get(), b, x, y);
                differing += W88::WeightExposureDiamondCircle(w.get(), a, x, y)
                    != W88::WeightExposureDiamondCircleAvx2(w.get(), b, x, y);
            }
        EXPECT_EQ(differing, 0) << "border " << border;
    }
    // The colour functions are called by name below, so it does not matter that this object was
    // built with colour correction off.
    auto w = make<W88>(s, src, patch, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Fn = void (*)(const W88 *, float *);
    const std::pair<Fn, Fn> pairs[] = {{&W88::ApplyColorTrfAndLevels, &W88::ApplyColorTrfAndLevelsAvx2},
                                       {&W88::ApplyColorTrf, &W88::ApplyColorTrfAvx2},
                                       {&W88::ApplyLevels, &W88::ApplyLevelsAvx2}};
    for (const auto &[plain, wide] : pairs) {
        // The values run from -0.02 to 1.02 in steps of 0.001, just past both ends of the tables.
        // The step does not match the spacing of the table's 1024 entries, so many different
        // fractions between two entries are met.
        for (int k = -20; k <= 1020; ++k) {
            const float v = float(k) / 1000.0f;
            float a[4] = {v, 1.0f - v, v * v, 0.25f}, b[4] = {v, 1.0f - v, v * v, 0.25f};
            plain(w.get(), a);
            wide(w.get(), b);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(b[c], a[c], 2e-7f * std::max(1.0f, std::fabs(a[c]))) << k << " channel " << c;
            // Alpha sits in the fourth place of the same vector and must come through a colour
            // lookup unchanged.
            EXPECT_EQ(b[3], 0.25f);
        }
        // At the ends and for odd values no rounding difference is allowed. As a NaN does not
        // compare equal to anything, the check also shows that both forms turn a NaN into a
        // number.
        for (float v : {nan, -1.0f, 0.0f, 1.0f, 2.0f, std::numeric_limits<float>::infinity()}) {
            float a[4] = {v, v, v, 0.5f}, b[4] = {v, v, v, 0.5f};
            plain(w.get(), a);
            wide(w.get(), b);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(b[c], a[c]) << v << " channel " << c;
        }
    }
}

// Compares the two samplers at the picture's edges. They turn a position into a pixel differently,
// by truncation and by floor, which matters just left of and above the picture.
TEST(WarpSampling, BorderTestAndKernelAgainstNearest)
{
    Scene s(plainCamera(100, 40));
    ZImage src = patterned(100, 40, 3);
    Patch patch(64, 32, 8);
    auto w = make<W88>(s, src, patch, 2);
    // The last component is the preset alpha. A source without alpha leaves it as it is, so the
    // caller has to set it to 1 before sampling.
    float sample[4] = {0, 0, 0, 1};
    int ix = 0, iy = 0;
    // (-0.5, 10): the kernel truncates to column 0, nearest floors to -1.
    EXPECT_TRUE(W88::SampleKernel(w.get(), sample, -0.5f, 10.0f, ix, iy));
    // Truncation takes -0.5 to 0, inside the picture, while floor takes it to -1, outside. The
    // kernel therefore accepts a strip of less than one pixel more on the left and at the top.
    EXPECT_EQ(ix, 0);
    EXPECT_FALSE(W88::SampleNearest(w.get(), sample, -0.5f, 10.0f, ix, iy));
    EXPECT_EQ(ix, -1);
    // (W - 0.25, 10) passes both; columns beyond W - 1 repeat it.
    EXPECT_TRUE(W88::SampleKernel(w.get(), sample, 99.75f, 10.0f, ix, iy));
    EXPECT_TRUE(W88::SampleNearest(w.get(), sample, 99.75f, 10.0f, ix, iy));
    // Exactly on a pixel: the pixel times the scale.
    EXPECT_TRUE(W88::SampleKernel(w.get(), sample, 5.0f, 7.0f, ix, iy));
    // The expected values are 126, 176 and 226 times the scale. They are written as a product with
    // 1.0f / 255.0f, as a division by 255 could round differently and break the exact comparison.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(sample[c], float(src.PixelAddress(5, 7)[c]) * (1.0f / 255.0f));
    EXPECT_EQ(sample[3], 1.0f); // RGB keeps the preset alpha

    // Border 3 in a 100-wide picture: columns 3..96 pass.
    s.def.render_skipCameraBorders = 3;
    // The border is worked out in the constructor, so the changed setting needs a new object; w
    // keeps its border of 0.
    auto b = make<W88>(s, src, patch, 2);
    // The samplers report the pixel even when the border test refuses it: ix is 2 and 97 for the
    // two positions that fail.
    for (int x : {2, 3, 96, 97}) {
        const bool pass = x >= 3 && x <= 96;
        EXPECT_EQ(W88::SampleKernel(b.get(), sample, float(x), 20.0f, ix, iy), pass) << x;
        EXPECT_EQ(W88::SampleNearest(b.get(), sample, float(x), 20.0f, ix, iy), pass) << x;
        EXPECT_EQ(ix, x);
    }
    // No position: (-1, -1), and not numbers, fail both.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A value such as 1e20 does not fit into an int, and in C++ such a conversion is undefined, so
    // the position has to be refused before a pixel number is formed.
    for (float v : {-1.0f, nan, 1e20f}) {
        EXPECT_FALSE(W88::SampleKernel(w.get(), sample, v, v, ix, iy));
        EXPECT_FALSE(W88::SampleNearest(w.get(), sample, v, v, ix, iy));
    }
}

// A black to white step makes the six-tap kernel overshoot. The sampler must hand on the value
// above 1; limiting it is left to the colour step that follows.
TEST(WarpSampling, Spline36OvershootIsPassedOn)
{
    // All lines are alike, so the vertical weights only sum to 1 and the result shows the
    // horizontal kernel alone.
    ZImage src(20, 10, ZImage::Grey, 8, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            src.PixelAddress(x, y)[0] = x >= 10 ? 255 : 0;
    Scene s(plainCamera(20, 10));
    Patch patch(64, 32, 8);
    auto w = make<W88>(s, src, patch, 5);
    float sample[4] = {0, 0, 0, 1};
    int ix, iy;
    // Columns 8..13 (ix - 2 .. ix + 3) read 0, 0, 255, 255, 255, 255.
    ASSERT_TRUE(W88::SampleKernel(w.get(), sample, 10.25f, 5.0f, ix, iy));
    // The two taps on the black side have a negative sum of about -0.095. The four white ones
    // therefore sum to about 1.095, which is the sample after scaling.
    EXPECT_NEAR(sample[0], 14651.0 / 13376.0, 1e-5);
    // A grey picture fills R, G and B alike.
    EXPECT_EQ(sample[1], sample[0]);
    EXPECT_EQ(sample[2], sample[0]);
}

// The kernel sampler refuses a position whose alpha is too low when hard alpha is on; the nearest
// sampler leaves alpha to the later steps.
TEST(WarpSampling, AlphaThresholdOfTheKernelSampler)
{
    ZImage src(4, 4, ZImage::RGBA, 8, true);
    // Columns 0 and 1 are opaque, 2 and 3 fully transparent. Bilinear sampling at 1.5 takes half
    // of each: 127.5 / 255 = 0.5.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.PixelAddress(x, y)[3] = x <= 1 ? 255 : 0;
    Scene s(plainCamera(4, 4));
    Patch patch(64, 32, 8);
    float sample[4] = {0, 0, 0, 1};
    int ix, iy;
    auto hard = make<W88>(s, src, patch, 1, true);
    auto soft = make<W88>(s, src, patch, 1, false);
    // The alpha is written to the sample even when the answer is false, which the next check
    // reads. The value 0.5 is too low for hard alpha but enough for the soft form.
    EXPECT_FALSE(W88::SampleKernel(hard.get(), sample, 1.5f, 1.0f, ix, iy));
    EXPECT_FLOAT_EQ(sample[3], 0.5f);
    EXPECT_TRUE(W88::SampleKernel(soft.get(), sample, 1.5f, 1.0f, ix, iy));
    EXPECT_TRUE(W88::SampleNearest(hard.get(), sample, 2.0f, 1.0f, ix, iy)); // alpha 0 is still a sample
}

// An integer destination drops the fraction: 254.745 becomes 254 and 32767.5 becomes 32767. NaN
// and values out of range give 0, not the maximum, so an overshoot must be clamped before it is
// stored or a bright pixel would turn black. Float values pass unchanged.
TEST(WarpStore, TruncationNotRounding)
{
    EXPECT_EQ(W88::StoreValue(255.0f * 0.999f), 254);
    EXPECT_EQ(W88::StoreValue(255.0f * 1.0f), 255);
    EXPECT_EQ(W816::StoreValue(65535.0f * 0.5f), 32767);
    EXPECT_EQ(W88::StoreValue(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(W88::StoreValue(1e30f), 0);
    EXPECT_EQ(W8F::StoreValue(7.5f), 7.5f);
}

TEST(WarpColour, AlphaAndClamps)
{
    Scene s(plainCamera(10, 10));
    ZImage src = patterned(10, 10, 4);
    Patch patch(64, 32, 8);
    auto hard = make<W88>(s, src, patch, 2, true);
    auto soft = make<W88>(s, src, patch, 2, false);
    struct Case
    {
        bool hardAlpha;
        float a;
        int stored; // -1: pixel cleared
    };
    // Hard alpha stores 255 above its threshold and clears the pixel otherwise, at 0.99 already.
    // The soft form stores the alpha itself: 0.5 x 255 = 127.5 gives 127, and 1.02 is held at 255.
    // Zero and NaN clear the pixel in the soft form.
    for (const Case c :
         {Case{true, 0.995f, 255}, Case{true, 0.99f, -1}, Case{false, 0.5f, 127}, Case{false, 1.02f, 255},
          Case{false, 0.0f, -1}, Case{false, std::numeric_limits<float>::quiet_NaN(), -1}}) {
        // Values other than zero let the test tell a cleared pixel from one that was left alone.
        uint8_t px[4] = {10, 20, 30, 40};
        const float sample[4] = {0, 0, 0, c.a};
        (c.hardAlpha ? W88::StoreAlphaFull : W88::StoreAlphaScaled)(c.hardAlpha ? hard.get() : soft.get(), px, sample,
                                                                    0, 0);
        if (c.stored < 0) {
            // The components are unsigned, so a sum of 0 means that each of them is 0.
            EXPECT_EQ(px[0] + px[1] + px[2] + px[3], 0) << c.a;
        } else {
            EXPECT_EQ(px[3], c.stored) << c.a;
            EXPECT_EQ(px[0], 10);
        }
    }
    // The two clamps are called with a null object, so they must work from the sample alone. Here
    // the colour 1.03 is kept and the alpha 1.03 is cut to 1, because a float destination may hold
    // bright colours but no alpha above 1.
    float hdr[4] = {1.03f, -0.2f, 7.5f, 1.03f};
    W8F::ClampNonNegative(nullptr, hdr);
    EXPECT_EQ(hdr[0], 1.03f);
    EXPECT_EQ(hdr[1], 0.0f);
    EXPECT_EQ(hdr[2], 7.5f);
    EXPECT_EQ(hdr[3], 1.0f);
    // For integer destinations colours are limited on both sides, and a NaN becomes 0, so that
    // StoreValue gets a value it can represent.
    float ldr[4] = {7.5f, -0.2f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    W88::ClampToUnit(nullptr, ldr);
    EXPECT_EQ(ldr[0], 1.0f);
    EXPECT_EQ(ldr[1], 0.0f);
    EXPECT_EQ(ldr[2], 0.0f);
    // Levels: a value that is not a number takes the first entry.
    float odd[4] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, 1.0f};
    W88::ApplyLevels(hard.get(), odd);
    EXPECT_EQ(odd[0], s.def.colorHisto.Table(0)[0]);
    // A value of exactly 1 must reach the last entry, 1023, and not read past the end of the
    // table.
    EXPECT_EQ(odd[1], s.def.colorHisto.Table(1)[1023]);
}

// Checks the weights by position. They fall from the centre towards the edge, and the plain forms
// give at least 1 where the exposure forms may go down to 0.
TEST(WarpWeights, DiamondCircleAndExposure)
{
    Camera cam = plainCamera(101, 101);
    cam.cx = cam.cy = 50;
    cam.fisheye_radius = 50;
    cam.lens = LensModel_fisheye;
    Scene s(cam);
    ZImage src = patterned(101, 101, 3);
    Patch patch(64, 32, 8, true);
    auto w = make<W88>(s, src, patch, 2, true, true, true);
    float one[4] = {1, 1, 1, 1};
    struct Case
    {
        int x, y, diamond, exposureDiamond;
    };
    // The diamond values fit 1 + 254 x (1 - |dx| / 50) x (1 - |dy| / 50), truncated: (25, 50)
    // gives 128, and (75, 75) gives 64.5 and so 64. With exposure they fit 255 x the same product:
    // 127.5 gives 127, 63.75 gives 63, and the edge gives 0.
    for (const Case c : {Case{50, 50, 255, 255}, Case{25, 50, 128, 127}, Case{75, 75, 64, 63}, Case{0, 50, 1, 0},
                         Case{100, 100, 1, 0}}) {
        EXPECT_EQ(W88::WeightDiamond(w.get(), one, c.x, c.y), c.diamond) << c.x << "," << c.y;
        EXPECT_EQ(W88::WeightExposureDiamond(w.get(), one, c.x, c.y), c.exposureDiamond) << c.x << "," << c.y;
    }
    // The circle values fit 1 + 254 x (1 - r / 50), with r the distance from the centre. (85, 50)
    // has r = 35 and gives 77.2, so 77; (15, 15) has r = 49.5 and gives 3. The corner (0, 0) lies
    // outside the circle and keeps the minimum of 1, or 0 with exposure.
    EXPECT_EQ(W88::WeightDiamondCircle(w.get(), one, 85, 50), 77);
    EXPECT_EQ(W88::WeightDiamondCircle(w.get(), one, 15, 15), 3);
    EXPECT_EQ(W88::WeightDiamondCircle(w.get(), one, 0, 0), 1);
    EXPECT_EQ(W88::WeightExposureDiamondCircle(w.get(), one, 0, 0), 0);
    // The exposure weight clamps all four components in place before it uses them, so the steps
    // after it see the clamped sample.
    float over[4] = {1.7f, -0.2f, 0.5f, 1.2f};
    EXPECT_EQ(W88::WeightExposure(w.get(), over, 0, 0), 255); // disabled curve
    EXPECT_EQ(over[0], 1.0f);
    EXPECT_EQ(over[1], 0.0f);
    EXPECT_EQ(over[3], 1.0f);

    // With a border of 10 the usable columns are 10..90 and the half width shrinks to 40. Column
    // 10 is then the edge with weight 1, and column 30, halfway to the centre, gets 128.
    s.def.render_skipCameraBorders = 10;
    auto b = make<W88>(s, src, patch, 2, true, true, false);
    EXPECT_EQ(W88::WeightDiamond(b.get(), one, 10, 50), 1);
    EXPECT_EQ(W88::WeightDiamond(b.get(), one, 30, 50), 128);

    // 100 x 100: the four centre pixels reach 249.
    Scene e(plainCamera(100, 100));
    ZImage even = patterned(100, 100, 3);
    auto ev = make<W88>(e, even, patch, 2, true, true, false);
    // The centre lies at 49.5 between the pixels, so each offset is 0.5 of 49.5: 1 + 254 x 0.9899
    // x 0.9899 = 249.9, which is stored as 249.
    EXPECT_EQ(W88::WeightDiamond(ev.get(), one, 49, 50), 249);
    // A usable width of one pixel: its column is the centre, not a division by 0.
    Scene thin(plainCamera(1, 30));
    ZImage column = patterned(1, 30, 3);
    auto t = make<W88>(thin, column, patch, 2, true, true, false);
    // The factor is 0 for a width of one pixel, so the horizontal offset has no effect and the
    // line at y = 3 gets the full weight.
    EXPECT_EQ(t->m_diamondNorm, 0.0f);
    EXPECT_EQ(W88::WeightDiamond(t.get(), one, 0, 3), 255);
}

// Checks the 16-bit seam weight, which depends on the position in the picture and on points marked
// to be kept or removed.
TEST(WarpWeights, IsoWeightPlainAndEdge)
{
    Scene s(plainCamera(4000, 3000));
    s.def.render_keepCenters = false;
    ZImage src = patterned(4000, 3000, 1);
    Patch patch(64, 32, 8, false, true);
    auto w = make<W88>(s, src, patch, 2);
    // This is the picture's diagonal: the square root of 4000 x 4000 + 3000 x 3000 is 5000.
    EXPECT_FLOAT_EQ(w->m_isoMax, 5000.0f);
    EXPECT_EQ(w->IsoWeight(1000, 1000), 3120);
    // The pixel lies on the remove point and 40 pixels from the keep point. Its weight is 0, so
    // the keep point does not lift it.
    w->m_removePoints = {QPointF(100, 100)};
    w->m_keepPoints = {QPointF(140, 100)};
    EXPECT_EQ(w->IsoWeight(100, 100), 0);
    // Edge variant: 0 on the left column, 65535 x e inside, e - 1 at a remove point.
    s.def.render_cut_mode = 3;
    auto e = make<W88>(s, src, patch, 2);
    EXPECT_EQ(e->IsoWeight(0, 500), 0);
    // 500 is the distance of pixel (500, 700) to the nearest edge, the left one. The value is 0.95
    // x 500 / 2999.5 = 0.158, about 10378 after scaling. The casts follow the order of the
    // computation, because a different rounding could change the truncated result.
    const float ee = float(0.95 * double(float(500) / 2999.5f));
    EXPECT_EQ(e->IsoWeight(500, 700), uint16_t(65535.0f * ee));
    // Here e - 1 is about -0.84. A negative value must be stored as 0 and not wrap round to a
    // large unsigned number.
    e->m_removePoints = {QPointF(500, 700)};
    EXPECT_EQ(e->IsoWeight(500, 700), 0);
}

namespace {

// Reference warp in double precision: the same mapping, the kernel weights
// from their polynomials, no rounding of the sums.
double refKernel(int id, int k, double t)
{
    // The coefficient of the cubic kernel: -0.5 for id 2, -0.85 for id 3 and -0.15 for the rest,
    // which is id 4 in these tests.
    const double a = id == 2 ? -0.5 : id == 3 ? -0.85 : -0.15;
    // The first polynomial is for taps up to 1 away from the position, the second for those
    // between 1 and 2. Both are written in nested form, highest power first.
    auto in = [&](double d) { return ((a + 2) * d - (a + 3)) * d * d + 1; };
    auto out = [&](double d) { return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a; };
    if (id == 1)
        return k == 0 ? 1 - t : t;
    // Distances of the four taps from the position. For id 2 and t = 0.25 the first tap is 1.25
    // away and weighs -0.0703125, the second 0.25 away and weighs 0.8671875, as in the table of
    // known weights.
    const double d[4] = {1 + t, t, 1 - t, 2 - t};
    return k == 0 || k == 3 ? out(d[k]) : in(d[k]);
}

// Warps `src` into an 8-bit patch with interpolation `id`; returns the patch.
std::unique_ptr<Patch> warp(Scene &s, ZImage &src, int id, int outW, int outH)
{
    // The patch has to be as large as the piece, since the piece is placed at offset (0, 0) and
    // one that does not fit is refused with an exception.
    auto patch = std::make_unique<Patch>(outW, outH, 8);
    // The call sits in EXPECT_TRUE because the ASSERT forms return without a value, which a
    // function with a result does not allow.
    EXPECT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &patch->p, QPoint(0, 0), nullptr, false, id, true,
                                        false, false, false, 0));
    return patch;
}

} // namespace

TEST(WarpWhole, AgainstTheDoublePrecisionReference)
{
    // A rectilinear picture seen by a slightly rotated camera of an
    // equirectangular output around the picture.
    const int W = 80, H = 60;
    Camera cam = VoxTest::makeCamera(W, H, 60 * M_PI / 180, 0.05, -0.03, 0.02);
    // The output limits set below leave a margin around the picture, so some output pixels look
    // past it and must be skipped in the comparison.
    Scene s(cam, 120, 60);
    s.def.x_nMin = 0.4;
    s.def.x_nMax = 0.6;
    s.def.y_nMin = 0.35;
    s.def.y_nMax = 0.65;
    ZImage src = patterned(W, H, 3);
    const int outW = 120, outH = 60;
    for (int id : {0, 1, 2, 4}) {
        // Nearest pixels are compared with the plain levels lookup exactly:
        // the vectorised lookup may differ in the last bit.
        const WarpIsa was = SetWarpIsaCeiling(id == 0 ? WarpIsa::Plain : WarpIsaInUse());
        // For the kernel ids the ceiling was merely set to what is already in use, to get the old
        // value back for the restore.
        auto out = warp(s, src, id, outW, outH);
        SetWarpIsaCeiling(was);
        // Counts the pixels that pass the tests below, so that the loop cannot succeed by skipping
        // nearly everything; the output has 7200 of them.
        int compared = 0;
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) {
                double lam, phi, u, v;
                s.def.ProjectionMap(x, y, lam, phi);
                cam.SphereToImageAtLevel(lam, phi, u, v);
                // The warp picks its pixels from single-precision positions. Rounding here the
                // same way makes the reference start from the same pixel.
                const float fu = float(u), fv = float(v);
                // Skip the picture's outermost two pixels and positions close
                // to a pixel edge, where single and double precision may choose
                // different pixels.
                if (!(fu >= 2 && fv >= 2 && fu < W - 3 && fv < H - 3))
                    continue;
                if (id == 0 && (std::fabs(fu - std::round(fu)) < 1e-3 || std::fabs(fv - std::round(fv)) < 1e-3))
                    continue;
                for (int c = 0; c < 3; ++c) {
                    double ref;
                    if (id == 0) {
                        // The stored chain: scale, the (identity) levels table, x 255 truncated.
                        const float v0 = float(src.PixelAddress(int(std::floor(fu)), int(std::floor(fv)))[c]);
                        // The factor 255 and StoreValue repeat the last steps of the warp, so the
                        // nearest result can be compared for equality.
                        ref = double(W88::StoreValue(255.0f * s.def.colorHisto.Lookup(c, v0 * (1.0f / 255.0f))));
                    } else {
                        // n is half the number of taps. For the cubic kernels and ix = 10 the
                        // columns read below are 9..12, for the bilinear one 10 and 11.
                        const int ix = int(fu), iy = int(fv), n = id == 1 ? 1 : 2;
                        ref = 0;
                        for (int r = 0; r < 2 * n; ++r)
                            for (int j = 0; j < 2 * n; ++j)
                                ref += refKernel(id, j, fu - ix) * refKernel(id, r, fv - iy)
                                    * src.PixelAddress(ix - n + 1 + j, iy - n + 1 + r)[c];
                        // The kernel may overshoot at steep edges, and the warp clamps before it
                        // stores, so the reference does too.
                        ref = std::min(255.0, std::max(0.0, ref));
                    }
                    const int got = out->at<uint8_t>(x, y, c);
                    // The kernel results are truncated when stored, which alone can put them
                    // almost 1 below the reference; hence the tolerance of 1.
                    if (id == 0)
                        ASSERT_EQ(got, int(ref)) << x << "," << y;
                    else
                        ASSERT_NEAR(got, ref, 1.0) << "id " << id << " at " << x << "," << y;
                }
                // The picture has no alpha of its own, so the preset 1 must arrive as full alpha.
                EXPECT_EQ(out->at<uint8_t>(x, y, 3), 255);
                ++compared;
            }
        EXPECT_GT(compared, 2000) << id;
    }
}

// The same warp on one thread and on several must give equal bytes, since each pixel depends on
// its position alone. The wide form may differ from the plain one by a single step.
TEST(WarpWhole, SameOnOneAndAllThreadsAndAcrossVariants)
{
    Camera cam = VoxTest::makeCamera(80, 60, 60 * M_PI / 180, 0.05, -0.03, 0.02);
    Scene s(cam, 120, 60);
    s.def.x_nMin = 0.4;
    s.def.x_nMax = 0.6;
    s.def.y_nMin = 0.35;
    s.def.y_nMax = 0.65;
    // Four channels with an alpha that varies by pixel also bring the refusal of low alpha into
    // the comparison.
    ZImage src = patterned(80, 60, 4);
    for (int id : {2, 5, 6}) {
        const WarpIsa was = SetWarpIsaCeiling(WarpIsa::Plain);
        const int threads = ZTools::threadCount(), cores = ZTools::coreCount();
        ZTools::setThreadCounts(1, 1);
        auto one = warp(s, src, id, 120, 60);
        // At least four threads are asked for, even where fewer were set before, so that the lines
        // really are shared out.
        ZTools::setThreadCounts(std::max(threads, 4), cores);
        auto plain = warp(s, src, id, 120, 60);
        SetWarpIsaCeiling(WarpIsa::Avx2Fma);
        auto wide = warp(s, src, id, 120, 60);
        // Both settings are restored before the comparison, because a failing ASSERT leaves the
        // test at once and later tests would run with the changed ones.
        SetWarpIsaCeiling(was);
        ZTools::setThreadCounts(threads, cores);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(one->at<uint8_t>(x, y, c), plain->at<uint8_t>(x, y, c));
                    ASSERT_NEAR(wide->at<uint8_t>(x, y, c), plain->at<uint8_t>(x, y, c), 1) << id;
                }
    }
}

TEST(WarpDispatch, PixelTypesAndRefusedDepths)
{
    Scene s(plainCamera(40, 30), 40, 30);
    s.centre();
    // 12-bit values: full value 4095 is 1, stored into 16 bits as 65535.
    ZImage twelve(40, 30, ZImage::RGB, 16, true);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                reinterpret_cast<uint16_t *>(twelve.PixelAddress(x, y))[c] = 4095;
    // Only the stated depth changes; the samples stay in 16-bit storage. The warp must take its
    // scale from the stated depth, 1 / 4095, and not from the storage size.
    twelve.bitmap->BitsPerComponent = 12;
    // The depth of the destination type comes from the definition, so it must agree with the depth
    // of the patch made below.
    s.def.render_fileDepth = 32;
    {
        Patch patch(40, 30, 32);
        ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &twelve, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 0, true,
                                            false, false, false, 0));
        // The product of 4095 and the rounded factor may not be exactly 1, so the expectation
        // repeats the product instead of naming 1.
        EXPECT_EQ(patch.at<float>(20, 15, 0), 4095.0f * (1.0f / 4095.0f));
        EXPECT_EQ(patch.at<float>(20, 15, 3), 1.0f);
    }
    // Depths without a pixel type: false and nothing touched.
    for (int bits : {4, 33}) {
        twelve.bitmap->BitsPerComponent = uint16_t(bits);
        Patch patch(40, 30, 32);
        EXPECT_FALSE(InterpolatorZicDispatch(&s.def, &twelve, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 2, true,
                                             false, false, false, 0));
        // Alpha is still 0, as in a fresh patch, so no pixel was written.
        EXPECT_EQ(patch.at<float>(20, 15, 3), 0.0f);
        // A refused depth leaves the piece valid. That sets it apart from a piece that reached no
        // pixel, which also returns false but is made inactive.
        EXPECT_TRUE(s.piece.valid);
    }
    twelve.bitmap->BitsPerComponent = 16;
    // The same rule for the other side: the source depth of 16 is fine here, but there is no
    // destination type for 24.
    s.def.render_fileDepth = 24;
    Patch patch(40, 30, 8);
    EXPECT_FALSE(InterpolatorZicDispatch(&s.def, &twelve, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 2, true,
                                         false, false, false, 0));
    EXPECT_TRUE(s.piece.valid);
}

// A grey source must fill three equal colour components. The second half checks what happens when
// no output pixel sees the picture.
TEST(WarpDispatch, GreyFillsRedGreenBlueAndEmptyPiecesGoInactive)
{
    Scene s(plainCamera(40, 30), 40, 30);
    s.centre();
    s.def.render_fileDepth = 32;
    ZImage grey = patterned(40, 30, 1);
    // The warp below asks for exposure weights, and the mask is where these are stored.
    Patch patch(40, 30, 32, true);
    ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &grey, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 0, true, false,
                                        false, true, 0));
    const float r = patch.at<float>(20, 15, 0);
    EXPECT_GT(r, 0.0f);
    EXPECT_EQ(patch.at<float>(20, 15, 1), r);
    EXPECT_EQ(patch.at<float>(20, 15, 2), r);

    // A piece behind the camera: nothing written, the piece becomes inactive.
    Camera behind = VoxTest::makeCamera(40, 30, 1.0, M_PI, 0, 0);
    Scene b(behind, 40, 30);
    b.centre();
    Patch none(40, 30, 8);
    // The camera is turned by half a circle while the output looks straight ahead, so no direction
    // meets the picture.
    EXPECT_FALSE(InterpolatorZicDispatch(&b.def, &grey, &b.piece, &none.p, QPoint(0, 0), nullptr, false, 2, true, false,
                                         false, false, 0));
    EXPECT_FALSE(b.piece.valid);
    EXPECT_EQ(none.at<uint8_t>(20, 15, 3), 0);
}

TEST(WarpDispatch, ImageWithoutLinesFailsAndCacheRoundTrips)
{
    Scene s(plainCamera(40, 30), 40, 30);
    s.centre();
    ZImage src = patterned(40, 30, 3);
    Patch freed(40, 30, 8, true);
    // The mask object remains but has lost its lines. The warp asks for diamond weights and so
    // needs them; it must report this with an exception instead of writing.
    freed.p.mask->Free();
    try {
        InterpolatorZicDispatch(&s.def, &src, &s.piece, &freed.p, QPoint(0, 0), nullptr, false, 2, true, false, true,
                                false, 0);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }

    // The positions written into a cache give the same warp when read back.
    ZImageCached cache(40, 30, GFL_RGBA, 16);
    // A cache pixel of four 16-bit components has 8 bytes, which hold the two floats of a
    // position. The first warp fills the cache and the second, with the flag set to true, takes
    // its positions from there.
    Patch first(40, 30, 8), second(40, 30, 8);
    ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &first.p, QPoint(0, 0), &cache, false, 2, true, false,
                                        false, false, 0));
    ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &second.p, QPoint(0, 0), &cache, true, 2, true, false,
                                        false, false, 0));
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 4; ++c)
                differing += std::abs(first.at<uint8_t>(x, y, c) - second.at<uint8_t>(x, y, c)) > 1;
    EXPECT_EQ(differing, 0);
}

TEST(WarpWhole, EquirectangularIdentityEqualsTheSource)
{
    // An equirectangular picture warped into an equirectangular output of its
    // own size by an unrotated camera comes back as it was, but at the wrap.
    const int W = 64, H = 32;
    Camera cam;
    cam.lens = LensModel_equirectangular;
    cam.cx = W / 2.0;
    cam.cy = H / 2.0;
    // The full circle in radians, so the picture covers every longitude. Update comes after the
    // fields are set, so that derived values are worked out from them.
    cam.f = 2 * M_PI;
    cam.Update(0);
    Scene s(cam, W, H);
    s.def.render_fileDepth = 32;
    ZImage src = patterned(W, H, 3);
    Patch patch(W, H, 32);
    // Column 62 maps to 62 x 64 / 63 = 62.98 and still takes pixel 62, but column 63 maps to 64,
    // past the last pixel. The float patch allows the scaled source values to be compared exactly.
    ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 0, true, false,
                                        false, false, 0));
    // Output column x maps to x * W / (W - 1): the same pixel up to the last
    // column and line, which land on the wrap.
    for (int y = 0; y < H - 1; ++y)
        for (int x = 0; x < W - 1; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(patch.at<float>(x, y, c), float(src.PixelAddress(x, y)[c]) * (1.0f / 255.0f))
                    << x << "," << y;
}

// Recomputes the brightness correction, which depends on the place in the picture, and compares it
// exactly with the warp. The end checks that a piece too wide for its patch is refused.
TEST(WarpWhole, LightingCorrectionAndPiecePlacement)
{
    Scene s(plainCamera(40, 30), 40, 30);
    s.centre();
    s.def.render_fileDepth = 32;
    // The warp call below has its colour correction flag off, yet the factors are expected in the
    // result, so this correction does not depend on that flag.
    s.def.colorEqMode = 1;
    ColorTrf &trf = s.def.colorTrfs[0];
    trf.SetExtraFlags(8 | 16);
    trf.v2 = -0.5f;
    trf.gx = 0.2f;
    // Makes sure the flags took effect. Without the correction the test would compare plain pixels
    // and show nothing about it.
    ASSERT_GE(trf.GetType(), 8);
    ZImage src = patterned(40, 30, 3);
    Patch patch(40, 30, 32);
    ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 0, true, false,
                                        false, false, 0));
    const Camera &cam = s.def.cameras[0];
    int checked = 0;
    // The steps of 7 lines and 5 columns give 40 test points, spread from edge to edge.
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 5) {
            double lam, phi, u, v;
            s.def.ProjectionMap(x, y, lam, phi);
            cam.SphereToImageAtLevel(lam, phi, u, v);
            const float sx = float(u), sy = float(v);
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            // Positions outside the picture have no source pixel to compare with.
            if (ix < 0 || iy < 0 || ix >= 40 || iy >= 30)
                continue;
            // Offsets from the picture centre (20, 15). The squared distance is divided by the
            // square of 25, the half diagonal, so r2 is 1 in a corner. The mix of double and float
            // repeats the rounding of the warp, which the exact comparison needs.
            const float ex = float(double(sx) - 20.0), ey = float(double(sy) - 15.0);
            const float r2 = float(double(ex * ex + ey * ey) / (25.0 * 25.0));
            float f[3];
            // The position is passed as a fraction of the picture size with 0 at the centre, so it
            // runs from -0.5 to 0.5. Each colour gets its own factor.
            trf.LightningFactors(sx / 40.0f - 0.5f, sy / 30.0f - 0.5f, r2, f[0], f[1], f[2]);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(patch.at<float>(x, y, c),
                          std::max(0.0f, float(src.PixelAddress(ix, iy)[c]) * (1.0f / 255.0f) * f[c]))
                    << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 10);

    // A piece that does not fit at its offset is refused before any pixel.
    Patch small(40, 30, 32);
    // An offset of 5 puts the 40 columns at 5..44, but the patch ends at column 39.
    EXPECT_THROW(InterpolatorZicDispatch(&s.def, &src, &s.piece, &small.p, QPoint(5, 0), nullptr, false, 0, true, false,
                                         false, false, 0),
                 ZException);
}

TEST(WarpDispatch, FloatAndSixteenBitPairs)
{
    Scene s(plainCamera(40, 30), 40, 30);
    s.centre();
    // A float picture of R = 7.5, G = -0.2, B = 0.25: clamped into integers,
    // kept above 1 in a float output.
    ZImage hdr(40, 30, ZImage::RGB, 32, true);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            float *p = reinterpret_cast<float *>(hdr.PixelAddress(x, y));
            p[0] = 7.5f;
            p[1] = -0.2f;
            p[2] = 0.25f;
        }
    struct Case
    {
        int depth;
        double r, g, b, a;
    };
    // An integer destination clamps 7.5 to full value and -0.2 to 0; 0.25 gives 63.75 and
    // 16383.75, truncated to 63 and 16383. In a float destination 7.5 and 0.25 pass unchanged, but
    // the negative value still becomes 0.
    for (const Case c : {Case{8, 255, 0, 63, 255}, Case{16, 65535, 0, 16383, 65535}, Case{32, 7.5, 0, 0.25, 1}}) {
        s.def.render_fileDepth = c.depth;
        Patch patch(40, 30, c.depth);
        ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &hdr, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 0, true,
                                            false, false, false, 0));
        // A double holds each of the three stored types exactly, so a single comparison serves all
        // depths.
        double got[4];
        for (int k = 0; k < 4; ++k)
            got[k] = c.depth == 8 ? patch.at<uint8_t>(20, 15, k)
                : c.depth == 16   ? patch.at<uint16_t>(20, 15, k)
                                  : patch.at<float>(20, 15, k);
        EXPECT_EQ(got[0], c.r) << c.depth;
        EXPECT_EQ(got[1], c.g) << c.depth;
        EXPECT_EQ(got[2], c.b) << c.depth;
        EXPECT_EQ(got[3], c.a) << c.depth;
    }
    // 16-bit into 16-bit through the identity levels: full value stays full.
    ZImage wide(40, 30, ZImage::RGB, 16, true);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                reinterpret_cast<uint16_t *>(wide.PixelAddress(x, y))[c] = c == 0 ? 65535 : 0;
    // The loop above left the depth at 32; it has to agree with the 16-bit patch again.
    s.def.render_fileDepth = 16;
    Patch patch(40, 30, 16);
    ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &wide, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 0, true, false,
                                        false, false, 0));
    // Storing truncates, so a scaled value or table entry just below 1 would come out as 65534.
    // The check shows that full white survives the whole chain.
    EXPECT_EQ(patch.at<uint16_t>(20, 15, 0), 65535);
    EXPECT_EQ(patch.at<uint16_t>(20, 15, 1), 0);
}

// With the graphics card switched on, this warp must still succeed and give the same bytes as the
// processor alone.
TEST(WarpDispatch, GraphicsCardSwitchFallsBackToTheProcessor)
{
    Scene s(plainCamera(40, 30), 40, 30);
    s.centre();
    ZImage src = patterned(40, 30, 3);
    Patch cpu(40, 30, 8), offered(40, 30, 8);
    ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &cpu.p, QPoint(0, 0), nullptr, false, 2, true, false,
                                        false, false, 0));
    gpuWarpEnabled = true;
    const bool warped = InterpolatorZicDispatch(&s.def, &src, &s.piece, &offered.p, QPoint(0, 0), nullptr, false, 2,
                                                true, false, false, false, 0);
    // The switch is global and is turned off before the result is checked, because a failing
    // ASSERT would leave the test with it still on.
    gpuWarpEnabled = false;
    ASSERT_TRUE(warped);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(offered.at<uint8_t>(x, y, c), cpu.at<uint8_t>(x, y, c));
}

TEST(WarpMapping, ColumnTermsGiveThePerPixelPositionsExactly)
{
    // Projections whose longitude comes from the column alone get a column
    // table; every position must be the one the per-pixel chain (projection,
    // then the camera's sphere mapping) gives, bit for bit.
    struct Case
    {
        int projection;
        double squeeze;
        // Whether the constructor is expected to fill m_columns for this projection.
        bool columns;
    };
    const Case cases[] = {{PROJECTION_PLANAR, 0.0, true},
                          {PROJECTION_PLANAR, 0.3, true},
                          {PROJECTION_PLANAR, 1.0, false},
                          {PROJECTION_SPHERICAL, 0.0, true},
                          {PROJECTION_CYLINDRICAL, 0.0, false}};
    Camera cam = VoxTest::makeCamera(80, 60, 60 * M_PI / 180, 0.15, -0.1, 0.05);
    // The comparison below uses SphereToImage, which gives positions in the full picture, so the
    // camera must not be set to a smaller level.
    ASSERT_EQ(cam.level, 0);
    ZImage src = patterned(80, 60, 3);
    for (const Case &c : cases) {
        Scene s(cam, 90, 70);
        // The squeeze parameter belongs to the projection object, so the projection is chosen
        // first and the parameter set on that object.
        s.def.SetProjection(c.projection);
        if (c.squeeze != 0.0)
            s.def.projectionObject->SetParameter(0, c.squeeze);
        s.def.x_nMin = 0.45;
        s.def.x_nMax = 0.55;
        s.def.y_nMin = 0.42;
        s.def.y_nMax = 0.58;
        s.piece.xMin = 7; // a piece that does not start at the panorama's left edge
        // The patch is as wide as the piece, 83 columns, and its column 0 is panorama column 7.
        Patch patch(90 - 7, 70, 8);
        auto w = make<W88>(s, src, patch, 2);
        ASSERT_EQ(!w->m_columns.empty(), c.columns) << c.projection << " " << c.squeeze;
        int mapped = 0;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90 - 7; ++x) {
                double lam, phi, u = -1.0, v = -1.0;
                // ProjectionMap counts from the panorama's left edge, MapToImage from the piece's,
                // hence the 7. A column table built without the piece's start would fail here.
                s.def.ProjectionMap(x + 7, y, lam, phi);
                // Longitudes are radians and stay far below 10; a larger value marks an output
                // pixel without a direction.
                const bool inside = lam <= 10.0;
                if (inside) {
                    // The qualified name calls this very version of the function. Its marker for
                    // an unreachable direction is turned into (-1, -1), which is what the warp
                    // reports.
                    cam.Camera::SphereToImage(lam, phi, u, v, true);
                    if (u == Camera::kUnmappable)
                        u = v = -1.0;
                }
                float sx = 0.0f, sy = 0.0f;
                ASSERT_EQ(W88::MapToImage(w.get(), cam, x, y, nullptr, sx, sy), inside);
                if (!inside)
                    continue;
                ASSERT_EQ(sx, float(u)) << c.projection << " at " << x << "," << y;
                ASSERT_EQ(sy, float(v)) << c.projection << " at " << x << "," << y;
                mapped += u >= 0.0 ? 1 : 0;
            }
        // A full squeeze leaves directions on the centre column only (none
        // falls on a pixel here).
        EXPECT_GT(mapped, c.squeeze == 1.0 ? -1 : 1000) << c.projection;
    }
}

TEST(WarpMapping, LinesMatchTheExactChainAndThePerPixelMap)
{
    // The warp maps a line of a column-split projection at once, latitudes by
    // the projection's own sine and cosine. Every position must stay within
    // 1e-6 px of the chain through the angles (projection, then the camera's
    // sphere mapping, all in double precision), and the line must give
    // exactly what the per-pixel coordinate map gives, also through a whole
    // warp that fills a coordinate cache.
    struct Case
    {
        // The width belongs to the camera's description only. The source picture stays 80 x 60 in
        // all cases, since the test compares positions and not colours.
        const char *name;
        int projection;
        double squeeze;
        int lens;
        int width; // of the picture the camera describes
        double k1;
        int level = 0;       // -1: the camera's scale
        bool distort = true; // the camera's doKX
        int model = 0;       // the camera's distortion model
    };
    // The wide picture is the hard case for the limit of 1e-6 px: at 100000 pixels that asks for a
    // relative precision of about 1e-11, which single precision could not give.
    const Case cases[] = {
        {"plane, rectilinear", PROJECTION_PLANAR, 0.0, LensModel_standard, 80, 0.0},
        {"squeezed plane, distortion", PROJECTION_PLANAR, 0.3, LensModel_standard, 80, -0.08},
        {"plane, 100k px picture", PROJECTION_PLANAR, 0.0, LensModel_standard, 100000, 0.02},
        {"plane, level 2, no distortion", PROJECTION_PLANAR, 0.0, LensModel_standard, 80, 0.3, 2, false},
        {"plane, scaled, strong distortion", PROJECTION_PLANAR, 0.0, LensModel_standard, 80, -0.6, -1},
        {"plane, distortion table", PROJECTION_PLANAR, 0.0, LensModel_standard, 80, -0.08, 0, true, 1},
        {"plane, fisheye", PROJECTION_PLANAR, 0.0, LensModel_fisheye, 80, 0.0},
        {"sphere, rectilinear", PROJECTION_SPHERICAL, 0.0, LensModel_standard, 80, 0.05},
        {"sphere, equirectangular lens", PROJECTION_SPHERICAL, 0.0, LensModel_equirectangular, 80, 0.0},
    };
    const int outW = 90, outH = 70;
    ZImage src = patterned(80, 60, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int h = c.width * 3 / 4;
        Camera base = VoxTest::makeCamera(c.width, h, 60 * M_PI / 180, 0.15, -0.1, 0.05);
        base.lens = c.lens;
        base.k1 = c.k1;
        if (c.lens == LensModel_fisheye) {
            base.f = 100 * M_PI / 180;
            base.fisheye_radius = 0.5 * h;
        } else if (c.lens == LensModel_equirectangular) {
            base.f = 1;
        }
        base.distortionModel = uint8_t(c.model);
        // Called after the lens, the distortion and the focal length are set, so that the camera's
        // derived values follow them.
        base.Update(0);
        Scene s(base, outW, outH);
        // A reference to the scene's own camera. The fields below are changed there, because
        // changes to base would no longer reach the warp.
        Camera &cam = s.def.cameras[0];
        cam.doKX = c.distort;
        cam.level = c.level;
        cam.scale = 0.37f;
        s.def.SetProjection(c.projection);
        if (c.squeeze != 0.0)
            s.def.projectionObject->SetParameter(0, c.squeeze);
        s.def.x_nMin = 0.4;
        s.def.x_nMax = 0.6;
        s.def.y_nMin = 0.38;
        s.def.y_nMax = 0.62;
        Patch patch(outW, outH, 8);
        auto w = make<W88>(s, src, patch, 2);
        ASSERT_FALSE(w->m_columns.empty());
        // One line object serves all lines; MapLine fills it anew for each y.
        W88::Line line;
        double worst = 0.0;
        int mapped = 0;
        for (int y = 0; y < outH; ++y) {
            w->MapLine(cam, y, line);
            for (int x = 0; x < outW; ++x) {
                double lam, phi, u = -1.0, v = -1.0;
                s.def.ProjectionMap(x, y, lam, phi);
                const bool inside = lam <= 10.0;
                if (inside)
                    cam.SphereToImageAtLevel(lam, phi, u, v);
                ASSERT_EQ(line.ok[size_t(x)] != 0, inside) << x << "," << y;
                if (!inside)
                    continue;
                // Unreachable directions give (-1, -1) both ways.
                ASSERT_EQ(u == -1.0, line.u[size_t(x)] == -1.0) << x << "," << y;
                // The largest deviation is collected over the whole output and checked once at the
                // end.
                worst = std::max({worst, std::fabs(line.u[size_t(x)] - u), std::fabs(line.v[size_t(x)] - v)});
                mapped += u >= 0.0 ? 1 : 0;
                // The line (vectorised where the processor allows) and the
                // per-pixel map give the same doubles.
                double pu = 0.0, pv = 0.0;
                // Compared for equality and not within a limit: a pixel must get the same position
                // whether it is mapped alone or as part of a line.
                ASSERT_TRUE(W88::MapPosition(w.get(), cam, x, y, pu, pv));
                ASSERT_EQ(pu, line.u[size_t(x)]) << x << "," << y;
                ASSERT_EQ(pv, line.v[size_t(x)]) << x << "," << y;
            }
        }
        EXPECT_LT(worst, 1e-6);
        EXPECT_GT(mapped, c.level > 0 ? 900 : 1000); // a level's picture is smaller

        // A whole warp (bicubic, and nearest with its own line step) writes
        // the cache from its lines: element for element what the per-pixel
        // map writes.
        for (int id : {2, 0}) {
            ZImageCached cache(outW, outH, GFL_RGBA, 16);
            Patch warped(outW, outH, 8);
            // The warp before may have reached no pixel and made the piece inactive, so it is made
            // valid again. The return value is not checked, as only the cache matters here.
            s.piece.valid = true;
            InterpolatorZicDispatch(&s.def, &src, &s.piece, &warped.p, QPoint(0, 0), &cache, false, id, true, false,
                                    false, false, 0);
            for (int y = 0; y < outH; ++y) {
                ZImageCachedLineLock l(cache, y);
                for (int x = 0; x < outW; ++x) {
                    float element[2] = {0.0f, 0.0f}, sx, sy;
                    // The object built for id 2 serves both warps, because the mapping does not
                    // depend on the interpolation.
                    W88::MapToImageAndCache(w.get(), cam, x, y, element, sx, sy);
                    ASSERT_EQ(l.as<float>()[2 * x], element[0]) << id << " at " << x << "," << y;
                    ASSERT_EQ(l.as<float>()[2 * x + 1], element[1]) << id << " at " << x << "," << y;
                }
            }
        }
    }
}

namespace {

// FNV-1a of the bytes of every line of an image.
uint64_t imageHash(ZImageCached &image)
{
    uint64_t h = 1469598103934665603ull;
    // Only the bytes of the pixels enter the hash, line by line, so padding at the end of a line
    // has no effect. The order of the bytes counts: two swapped pixels give a different value.
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock l(image, y);
        const size_t bytes = size_t(image.width()) * size_t(image.bytesPerPixel());
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ l.data()[i]) * 1099511628211ull;
    }
    return h;
}

// What the warp object's own per-pixel callbacks give for piece pixel (x, y):
// the position, the nearest pixel, its weight, colour and alpha, as the
// destination stores them. False when the pixel receives nothing.
template <class W, class D>
bool nearestByCallbacks(const W &w, const Camera &cam, int x, int y, D *pixel, uint8_t &weight)
{
    // Alpha is preset to 1 for pictures without one, as in the other sampling tests.
    float sample[4] = {0.0f, 0.0f, 0.0f, 1.0f}, sx = 0.0f, sy = 0.0f;
    int ix = 0, iy = 0;
    // The position is only sampled when the mapping succeeded; otherwise sx and sy would say
    // nothing about the picture.
    if (!W::MapToImage(&w, cam, x, y, nullptr, sx, sy) || !W::SampleNearest(&w, sample, sx, sy, ix, iy))
        return false;
    // The weight comes before the colour step, as it is taken from the uncorrected sample, and the
    // exposure forms clamp that sample in place. An alpha at or below the threshold gives weight
    // 0.
    weight = sample[3] > w.m_alphaThreshold ? w.m_weightFn(&w, sample, ix, iy) : uint8_t(0);
    w.m_colorFn(&w, sample);
    for (int j = 0; j < w.m_storeChannels; ++j)
        pixel[j] = W::StoreValue(w.m_dstMax * sample[j]);
    // Alpha goes last because it may clear the whole pixel; colours stored after it would bring a
    // transparent pixel back.
    w.m_alphaFn(&w, pixel, sample, ix, iy);
    return true;
}

// A piece of full-width output lines of the benchmark's geometry: a
// 2000 x 1500 picture of 60 degrees, turned 10 degrees right and 5 up, seen by
// a rectilinear output of 70 degrees, so that both ends of every line fall
// outside the picture.
struct WideScene
{
    static constexpr int W = 2000, H = 1500, Lines = 24, FirstLine = 700;
    // camera() is static because it is called here before any member exists.
    explicit WideScene(int depth) : s(camera(), W, H)
    {
        s.def.SetProjection(PROJECTION_PLANAR);
        // Distance of the image plane in pixels: 1000 / tan(35 degrees) is about 1428.
        const double dist = (W / 2.0) / std::tan(35 * M_PI / 180);
        double xn0, xn1, yn0, yn1, unused;
        // The outermost pixel centres lie (W - 1) / 2 = 999.5 from the middle. Their angles are
        // sent through the projection to get the output limits, so the limits do not depend on how
        // it scales its coordinates.
        s.def.projectionObject->ThetaPhiToXYn(-std::atan((W - 1) / 2.0 / dist), 0, &xn0, &unused);
        s.def.projectionObject->ThetaPhiToXYn(std::atan((W - 1) / 2.0 / dist), 0, &xn1, &unused);
        // The positive latitude gives the lower limit, as output lines are counted from the top.
        s.def.projectionObject->ThetaPhiToXYn(0, std::atan((H - 1) / 2.0 / dist), &unused, &yn0);
        s.def.projectionObject->ThetaPhiToXYn(0, -std::atan((H - 1) / 2.0 / dist), &unused, &yn1);
        s.def.x_nMin = xn0;
        s.def.x_nMax = xn1;
        s.def.y_nMin = yn0;
        s.def.y_nMax = yn1;
        s.def.render_fileDepth = depth;
        // A strip of 24 lines, 700 to 723, near the middle of the 1500. It keeps the full line
        // width, which is what matters here, at a fraction of the cost.
        s.piece.yMin = FirstLine;
        s.piece.yMax = FirstLine + Lines - 1;
    }
    static Camera camera()
    {
        Camera c = VoxTest::makeCamera(W, H, 60 * M_PI / 180, 10 * M_PI / 180, 5 * M_PI / 180, 0);
        // The centre is moved to 999.5, midway between the first and last pixel centre, and Update
        // follows to renew the derived values.
        c.cx = (W - 1) / 2.0;
        c.cy = (H - 1) / 2.0;
        c.Update(0);
        return c;
    }
    Scene s;
};

} // namespace

TEST(WarpNearest, WideLinesGiveThePerPixelChainsPixels)
{
    // Nearest warps of full-width lines: every pixel, weight and alpha is the
    // one the per-pixel callbacks give, for grey, colour and transparent
    // pictures, 8-bit, 16-bit and float destinations, soft and hard alpha,
    // with and without a border, a mask, exposure weights and colour
    // correction, pieces whose width is not a multiple of four, also with
    // the plain forms alone; the bytes of the first cases are pinned.
    struct Case
    {
        int channels, depth;
        bool hardAlpha, mask, colour;
        int border;
        // A pinned value also catches changes that the warp and the per-pixel callbacks make
        // together, which the comparison between them would miss.
        uint64_t hash; // of the image with the vectorised table lookups, 0: not pinned
        bool exposure = false, plain = false;
        // Starting at column 3 or 5 leaves 1997 or 1995 pixels, so 1 or 3 remain after the groups
        // of four.
        int firstColumn = 0; // of the piece
    };
    const Case cases[] = {
        {3, 8, true, false, false, 0, 0x956a253fb1c8befbull}, {3, 8, false, true, true, 3, 0x7c0d0317eba5ae54ull},
        {4, 8, true, true, false, 0, 0x32dc5fcd6fd69cb5ull},  {4, 16, false, false, true, 0, 0x2138af85fd6ffbedull},
        {1, 32, true, true, false, 2, 0xbef4e0d15e6a74b8ull}, {3, 32, false, false, true, 0, 0x69a2aecb2bbc5d34ull},
        {3, 8, true, true, true, 0, 0, true, false, 3},       {4, 8, false, true, true, 2, 0, false, true, 5},
        {1, 16, true, true, false, 0, 0, true, true, 0}};
    // Indexed by the channel count and filled on first use, so cases with the same channels share
    // one picture.
    ZImage pictures[5];
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, depth " << c.depth << ", hard " << c.hardAlpha
                                        << ", mask " << c.mask << ", colour " << c.colour << ", border " << c.border
                                        << ", exposure " << c.exposure << ", plain " << c.plain << ", from column "
                                        << c.firstColumn);
        // Set before the dispatch and before the comparison object is built, so that both choose
        // their functions under the same ceiling.
        const WarpIsa was = SetWarpIsaCeiling(c.plain ? WarpIsa::Plain : WarpIsa::Avx2Fma);
        ZImage &src = pictures[c.channels];
        if (src.IsEmpty()) {
            src = patterned(WideScene::W, WideScene::H, c.channels);
            if (c.channels == 4) // every alpha value, below and above the hard threshold
                for (int y = 0; y < WideScene::H; ++y)
                    for (int x = 0; x < WideScene::W; ++x)
                        src.PixelAddress(x, y)[3] = uint8_t((x + 3 * y) % 256);
        }
        WideScene scene(c.depth);
        Scene &s = scene.s;
        s.def.render_skipCameraBorders = c.border;
        if (c.colour) { // a colour transform that is not the identity
            s.def.colorTrfs[0].dT = 1.7f;
            s.def.colorTrfs[0].SetGammas(2.2f, 1.8f);
            s.def.colorTrfs[0].UpdateTables();
        }
        s.piece.xMin = c.firstColumn;
        const int w = WideScene::W - c.firstColumn, h = WideScene::Lines;
        Patch patch(w, h, c.depth, c.mask);
        s.piece.valid = true;
        ASSERT_TRUE(InterpolatorZicDispatch(&s.def, &src, &s.piece, &patch.p, QPoint(0, 0), nullptr, false, 0,
                                            c.hardAlpha, c.colour, c.mask, c.exposure, 0));
        // The comparison object needs a patch of its own; the one that was warped is only read
        // from here on.
        Patch scratch(w, h, c.depth, c.mask);
        const Camera &cam = s.def.cameras[0];
        int written = 0, outside = 0;
        // One check for the three destination types: the zero passed in tells the lambda which
        // type to read and compare.
        auto check = [&](auto *warp, auto zero) {
            using D = decltype(zero);
            for (int y = 0; y < h; ++y) {
                ZImageCachedLineLock l(*patch.p.image, y);
                // Held through a pointer because the mask line can only be locked in the cases
                // that have a mask.
                std::unique_ptr<ZImageCachedLineLock> m;
                if (c.mask)
                    m = std::make_unique<ZImageCachedLineLock>(*patch.p.mask, y);
                for (int x = 0; x < w; ++x) {
                    // A pixel that receives nothing keeps these zeros, and the warp must have left
                    // zeros there as well.
                    D expected[4] = {zero, zero, zero, zero};
                    uint8_t weight = 0;
                    const bool got = nearestByCallbacks(*warp, cam, x, y, expected, weight);
                    written += got;
                    outside += !got;
                    for (int j = 0; j < 4; ++j)
                        ASSERT_EQ(l.as<D>()[4 * x + j], expected[j]) << x << "," << y << " component " << j;
                    if (c.mask) {
                        ASSERT_EQ(m->data()[x], got ? weight : 0) << x << "," << y;
                    }
                }
            }
        };
        // The temporary object lives until the end of the full statement, so the pointer from
        // get() stays valid while check runs.
        const float scale = 1.0f / 255.0f;
        if (c.depth == 8)
            check(std::make_unique<W88>(&s.def, &src, &s.piece, &scratch.p, QPoint(0, 0), nullptr, false, scale, 255.0f,
                                        0, c.hardAlpha, c.colour, c.mask, c.exposure, 0)
                      .get(),
                  uint8_t(0));
        else if (c.depth == 16)
            check(std::make_unique<W816>(&s.def, &src, &s.piece, &scratch.p, QPoint(0, 0), nullptr, false, scale,
                                         65535.0f, 0, c.hardAlpha, c.colour, c.mask, c.exposure, 0)
                      .get(),
                  uint16_t(0));
        else
            check(std::make_unique<W8F>(&s.def, &src, &s.piece, &scratch.p, QPoint(0, 0), nullptr, false, scale, 1.0f,
                                        0, c.hardAlpha, c.colour, c.mask, c.exposure, 0)
                      .get(),
                  0.0f);
        // Both counts guard the comparison: most of the piece must show the picture, and the
        // skipped line ends must occur too.
        EXPECT_GT(written, w * h / 2);
        EXPECT_GT(outside, 100);
        // The plain table lookups may differ in the last bit.
        if (c.hash != 0 && WarpIsaInUse() == WarpIsa::Avx2Fma) {
            EXPECT_EQ(imageHash(*patch.p.image), c.hash);
        }
        SetWarpIsaCeiling(was);
    }
}

TEST(WarpNearest, LinePixelsAtEdgesTiesAndOddPositions)
{
    // The nearest pixel of a mapped line, four at a time and one by one: the
    // floor of the single-precision position (pixel k covers [k, k + 1)),
    // then the border test; positions without direction, beyond int range or
    // not numbers have none.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Position
    {
        double u, v;
        bool ok;
    };
    // The list sets values just inside and just outside each limit next to each other. With a
    // border of 2, for example, 77.9 falls into column 77 and passes, while 78.0 is the first
    // column refused.
    const Position positions[] = {
        {10.0, 20.0, true},       {9.999999999, 20.5, true}, // rounds up to 10 in single precision
        {10.99999, 19.999, true}, {-0.0, 0.0, true},         {-0.25, 3.0, true},       {0.0, -1e-30, true},
        {79.0, 59.0, true},       {79.99, 59.99, true},      {80.0, 10.0, true},       {10.0, 60.0, true},
        {1.0, 1.0, true},         {2.0, 57.0, true},         {77.9, 2.0, true},        {78.0, 2.0, true},
        {5.0, 5.0, false},        {-1.0, -1.0, true},        {nan, 5.0, true},         {5.0, inf, true},
        {-inf, 5.0, true},        {1e9, 5.0, true},          {999999900.0, 5.0, true}, {3e9, 3e9, true},
        {40.5, 30.5, true},
    };
    // The 23 positions fill five groups of four and leave three over, so both the wide step and
    // the single one are used.
    const int n = int(sizeof positions / sizeof positions[0]);
    for (int border : {0, 2}) {
        for (WarpIsa isa : {WarpIsa::Plain, WarpIsa::Avx2Fma}) {
            SCOPED_TRACE(testing::Message() << "border " << border << ", isa " << int(isa));
            const WarpIsa was = SetWarpIsaCeiling(isa);
            Scene s(plainCamera(80, 60), n, 1);
            s.centre();
            ZImage src = patterned(80, 60, 3);
            Patch patch(n, 1, 8);
            auto w = make<W88>(s, src, patch, 0);
            // The object made its choice when it was built, so the ceiling can be restored before
            // the checks.
            SetWarpIsaCeiling(was);
            ASSERT_FALSE(w->m_columns.empty());
            // Set directly on the object, which avoids the route through the setting and the
            // camera's scale.
            w->m_border = border;
            W88::Line line;
            // The line is filled by hand, without MapLine, because a real mapping would hardly
            // produce these exact values.
            for (const Position &p : positions) {
                line.u.push_back(p.u);
                line.v.push_back(p.v);
                line.ok.push_back(p.ok);
            }
            std::vector<float> cache(size_t(2 * n));
            w->NearestPixels(line, cache.data());
            for (int i = 0; i < n; ++i) {
                const Position &p = positions[i];
                const float sx = p.ok ? float(p.u) : -1.0f, sy = p.ok ? float(p.v) : -1.0f;
                int ex = -1, ey = -1;
                // This comes before the conversion to int, which is undefined for values that do
                // not fit. A NaN fails the comparison too, so it keeps (-1, -1).
                if (std::fabs(sx) < 1e9f && std::fabs(sy) < 1e9f) {
                    const int fx = int(std::floor(sx)), fy = int(std::floor(sy));
                    if (fx >= border && fx < 80 - border && fy >= border && fy < 60 - border) {
                        ex = fx;
                        ey = fy;
                    }
                }
                EXPECT_EQ(line.ix[size_t(i)], ex) << i << ": " << p.u << ", " << p.v;
                EXPECT_EQ(line.iy[size_t(i)], ey) << i << ": " << p.u << ", " << p.v;
                // The cache element as the per-pixel map writes it (bitwise,
                // for the positions that are not numbers).
                const float element[2] = {sx / 80.0f, sy / 60.0f};
                // Comparing the bytes is needed because a NaN is not equal to itself, so an
                // ordinary comparison would fail even for identical elements.
                EXPECT_EQ(std::memcmp(&cache[size_t(2 * i)], element, sizeof element), 0) << i;
            }
            // Pixel 10 of the rounded 9.999999999 and pixel 0 of -0, none for -0.25.
            EXPECT_EQ(line.ix[1], border <= 10 ? 10 : -1);
            EXPECT_EQ(line.ix[3], border == 0 ? 0 : -1);
            EXPECT_EQ(line.ix[4], -1);
        }
    }
}
