// Colour and exposure equalisation: the colour model's two directions, the
// problem's blocks, groups, gauges and bounds, and solves of synthetic
// panoramas made with known exposures, white balance and vignetting.
#include "VistamerKernel/preview/ColorEqualization.h"
#include "VistamerKernel/preview/ColorScene.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZTools/QtContainerCopy.h"
#include "common/TestData.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(ColorCoefficients, RadianceToPixelUndoesPixelToRadiance)
{
    struct Case
    {
        int kind;
        float gamma, dT, oeG, wbR, wbB, oeR, oeB;
    };
    const Case cases[] = {
        {2, 2.2f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {2, 2.2f, 2.0f, 0.3f, 1.2f, 0.8f, 0.05f, -0.05f},
        {2, 1.0f, 0.5f, -0.4f, 0.9f, 1.1f, 0.0f, 0.0f},
        {1, 2.2f, 1.5f, 0.2f, 1.0f, 1.3f, 0.0f, 0.1f},
    };
    for (const Case &c : cases) {
        ColorTrf t;
        t.version = c.kind;
        t.SetGammas(c.gamma, c.gamma);
        t.dT = c.dT;
        t.oeG = c.oeG;
        t.wbR = c.wbR;
        t.wbB = c.wbB;
        t.oeR = c.oeR;
        t.oeB = c.oeB;
        const ColorCoefficients k(t);
        for (float v : {0.02f, 0.2f, 0.45f, 0.7f}) {
            float r = v, g = v * 0.9f, b = v * 0.8f;
            k.PixelToRadiance(r, g, b);
            float tr = v, tg = v * 0.9f, tb = v * 0.8f;
            t.PixelToRadiance(tr, tg, tb); // the record's own tables play no part
            EXPECT_EQ(r, tr);
            EXPECT_EQ(b, tb);
            k.RadianceToPixel(r, g, b);
            EXPECT_NEAR(r, v, 2e-5f) << c.dT << " " << v;
            EXPECT_NEAR(g, v * 0.9f, 2e-5f);
            EXPECT_NEAR(b, v * 0.8f, 2e-5f);
        }
    }
    // Green of 0.5 with the BT.709 curve and gamma 2.2 through exposure 2.
    ColorTrf t;
    t.dT = 2.0f;
    float r = 0.5f, g = 0.5f, b = 0.5f;
    t.PixelToRadiance(r, g, b);
    EXPECT_NEAR(g, std::pow((0.5 + 0.099) / 1.099, 2.2) / 2.0, 1e-6);
}

TEST(ColorTrf, ResetCorrectionReturnsToTheExifExposureAndNeutralValues)
{
    ColorTrf t;
    t.exifExposure = 0.25f;
    t.dT = 3;
    t.oeG = t.oeR = t.oeB = 0.2f;
    t.wbR = t.wbB = 1.5f;
    t.v2 = t.v4 = t.v6 = 0.1f;
    t.gxR = t.gx = t.gxB = t.gyR = t.gy = t.gyB = 0.05f;
    t.exposureScale = 4;
    t.ResetCorrection();
    const float got[] = {t.dT, t.oeG, t.wbR, t.wbB, t.oeR, t.oeB, t.v2,  t.v4,
                         t.v6, t.gxR, t.gx,  t.gxB, t.gyR, t.gy,  t.gyB, t.exposureScale};
    const float want[] = {0.25f, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < sizeof(want) / sizeof(want[0]); ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(ColorTrf::GammaParameterCount(), 1);
}

TEST(ColorProblem, PicturesOfOneCameraShareTheirToneAndVignettingBlocks)
{
    VoxTest::ColorScene scene(4);
    scene.pano.images[2]->exif.model = QStringLiteral("Other");
    scene.pano.cameras[3].lens = LensModel_fisheye;
    scene.pano.colorTrfs[1].SetType(2 + 16); // exposure and gradient, no vignetting
    EXPECT_EQ(ColorCameraKey(scene.pano, 0), QStringLiteral("0-Maker-Model-19200"));
    EXPECT_EQ(ColorCameraKey(scene.pano, 3), QStringLiteral("1-Maker-Model-19200"));

    QVector<ColorConstraint> constraints;
    ColorSolveInput input{4, &scene.pano, &constraints};
    ColorProblem problem(scene.pano, input);
    EXPECT_EQ(problem.cameraGroup, (QVector<int>{0, 0, 1, 2}));
    EXPECT_EQ(problem.gammaCount, (QVector<int>{1, 1, 1}));
    EXPECT_EQ(problem.vignettingCount, (QVector<int>{3, 3, 3}));
    // 3 gamma + 9 vignetting + exposures 3 + 1 + 3 + 3 + one gradient of 6.
    EXPECT_EQ(problem.storage.size(), size_t(3 + 9 + 10 + 6));
    problem.CarveBlocks();
    EXPECT_EQ(problem.blocks[0][ColorProblem::Gamma], problem.blocks[1][ColorProblem::Gamma]);
    EXPECT_NE(problem.blocks[0][ColorProblem::Gamma], problem.blocks[2][ColorProblem::Gamma]);
    EXPECT_EQ(problem.blocks[0][ColorProblem::Vignetting], problem.storage.data() + 3);
    EXPECT_EQ(problem.blocks[1][ColorProblem::Vignetting], nullptr);
    EXPECT_NE(problem.blocks[1][ColorProblem::Gradient], nullptr);

    ColorConstraint same;
    same.imageA = 0;
    same.imageB = 1;
    const ColorProblem::PairParameters p01 = problem.PairParametersOf(same);
    // exposure A, exposure B, the shared gamma once, A's vignetting, B's gradient.
    EXPECT_EQ(p01.sizes, (std::vector<int>{3, 1, 1, 3, 6}));
    EXPECT_EQ(p01.positionsA, (std::array<int, 4>{{0, 2, 3, -1}}));
    EXPECT_EQ(p01.positionsB, (std::array<int, 4>{{1, 2, -1, 4}}));
    ColorConstraint other;
    other.imageA = 0;
    other.imageB = 2;
    const ColorProblem::PairParameters p02 = problem.PairParametersOf(other);
    EXPECT_EQ(p02.sizes, (std::vector<int>{3, 3, 1, 1, 3, 3}));
    EXPECT_EQ(p02.positionsB, (std::array<int, 4>{{1, 3, 5, -1}}));
}

TEST(ColorProblem, BlocksStartFromTheTransformsWithTheirBounds)
{
    VoxTest::ColorScene scene(2);
    scene.pano.colorTrfs[0].dT = 2.0f;
    scene.pano.colorTrfs[0].wbR = 1.25f;
    scene.pano.colorTrfs[1].SetType(2 + 16);
    scene.pano.colorTrfs[1].gy = 0.05f;
    QVector<ColorConstraint> constraints;
    ColorProblem problem(scene.pano, ColorSolveInput{2, &scene.pano, &constraints});
    problem.CarveBlocks();
    const double *e0 = problem.blocks[0][ColorProblem::Exposure];
    EXPECT_DOUBLE_EQ(e0[0], std::log(2.0));
    EXPECT_DOUBLE_EQ(e0[1], 1.25);
    EXPECT_DOUBLE_EQ(e0[2], 1.0);
    EXPECT_DOUBLE_EQ(problem.blocks[1][ColorProblem::Gradient][4], double(0.05f));
    struct Expected
    {
        int size;
        double lower0, upper0, lowerLast, upperLast;
    };
    // gamma, vignetting (no bounds), exposure of 0, exposure of 1, gradient of 1.
    const Expected want[] = {{1, -0.7, 0.7, -0.7, 0.7},
                             {3, 0, 0, 0, 0},
                             {3, std::log(1e-6), -std::log(1e-6), 0.5, 2.0},
                             {1, std::log(1e-6), -std::log(1e-6), std::log(1e-6), -std::log(1e-6)},
                             {6, -0.1, 0.1, -0.1, 0.1}};
    ASSERT_EQ(problem.registered.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const ColorProblem::BlockRecord &r = problem.registered[i];
        EXPECT_EQ(r.size, want[i].size) << i;
        if (!r.lower) {
            EXPECT_EQ(want[i].size, 3) << i;
            continue;
        }
        EXPECT_NEAR(r.lower[0], want[i].lower0, 1e-5) << i;
        EXPECT_NEAR(r.upper[0], want[i].upper0, 1e-5) << i;
        EXPECT_NEAR(r.lower[r.size - 1], want[i].lowerLast, 1e-5) << i;
        EXPECT_NEAR(r.upper[r.size - 1], want[i].upperLast, 1e-5) << i;
    }
    EXPECT_FLOAT_EQ(ColorTrf::GradientLowerBounds()[2], -0.2f);
    // One gauge over both pictures with the product of the start exposures.
    ASSERT_EQ(problem.gauges.size(), 1u);
    EXPECT_EQ(problem.gauges[0].sizes, (std::vector<int>{3, 1}));
    EXPECT_DOUBLE_EQ(problem.gauges[0].product, 2.0);
}

// Three overlapping pictures of one scene made with exposures 1, 2 and 0.5,
// a red factor of 1.25 in the middle one and vignetting shared by all.
struct RecoveryScene : VoxTest::ColorScene
{
    RecoveryScene() : ColorScene(6, 20.0, 2, 22.0) {}
};

void shapeRecovery(VoxTest::ColorScene &scene, const VoxTest::RadianceFunction &radiance)
{
    const float exposures[6] = {1.0f, 2.0f, 0.5f, 1.0f, 2.0f, 0.5f};
    for (int i = 0; i < 6; ++i) {
        scene.truth[i].dT = exposures[i];
        scene.truth[i].v2 = -0.3f;
    }
    scene.truth[1].wbR = 1.25f;
    scene.Render(radiance);
}

void expectRecovery(VoxTest::ColorScene &scene)
{
    PanoDef &pano = scene.pano;
    QVector<ColorConstraint> constraints = ComputeColorConstraints(pano, nullptr);
    ASSERT_GT(constraints.size(), 40);
    // The error before any step (the start values) and after the solve.
    for (ColorTrf &t : pano.colorTrfs)
        t.ResetCorrection();
    ColorSolveInput input{pano.colorTrfs.size(), &pano, &constraints};
    const float before = SolveColorProblem(input, 0, 1, {}, nullptr);
    EXPECT_FLOAT_EQ(pano.colorTrfs[1].dT, 1.0f);
    EqualizeColorTransforms(pano, constraints, nullptr, {}, 1);
    const float after = float(pano.colorRms());
    EXPECT_LT(after, 0.5f * before) << before;
    const QVector<ColorTrf> &t = pano.colorTrfs;
    for (int i = 0; i < 6; ++i) {
        const double ratio = double(t[i].dT / t[0].dT), want = double(scene.truth[i].dT / scene.truth[0].dT);
        EXPECT_NEAR(ratio, want, 0.04 * want) << "picture " << i;
        EXPECT_EQ(t[i].v2, t[0].v2); // one camera, one vignetting block
        EXPECT_EQ(t[i].version, 2);
    }
    EXPECT_NEAR(double(t[1].wbR / t[0].wbR), 1.25, 0.04);
    EXPECT_NEAR(double(t[2].wbR / t[0].wbR), 1.0, 0.04);
    EXPECT_NEAR(double(t[1].wbB / t[0].wbB), 1.0, 0.04);
    EXPECT_FALSE(pano.colorEqualizationDirty);
    // The gauge keeps the product of the exposures at 1.
    double product = 1.0;
    for (const ColorTrf &c : t)
        product *= double(c.dT);
    EXPECT_NEAR(product, 1.0, 1e-3);
}

TEST(ColorEqualization, RecoversExposuresAndWhiteBalanceOfASyntheticScene)
{
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::gradientRadiance);
    expectRecovery(scene);
}

TEST(ColorEqualization, RecoversExposuresAndWhiteBalanceOfAPhotograph)
{
    VOX_SHARED_OR_SKIP(path, "graf-leuven/graf1.png");
    const QImage photo(path);
    ASSERT_FALSE(photo.isNull());
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::photographRadiance(photo));
    expectRecovery(scene);
}

TEST(ColorEqualization, WithoutConstraintsOrWithoutTheFlagNothingChanges)
{
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::gradientRadiance);
    scene.pano.colorTrfs[1].dT = 3.0f;
    scene.pano.colorRms() = 7.0;
    CRenderPreview renderer(&scene.pano);
    QSignalSpy stages(&renderer, SIGNAL(ProgressNextStage(int, int, QString)));
    renderer.flags.ColorEq = true;
    renderer.ColorEqualization(); // no constraints
    renderer.CalculateColorConstraints();
    ASSERT_FALSE(renderer.colorConstraints.isEmpty());
    renderer.flags.ColorEq = false;
    renderer.ColorEqualization();
    EXPECT_EQ(scene.pano.colorTrfs[1].dT, 3.0f);
    EXPECT_EQ(scene.pano.colorRms(), 7.0);
    EXPECT_TRUE(scene.pano.colorEqualizationDirty);
    EXPECT_EQ(stages.count(), 0);

    QSignalSpy steps(&renderer, SIGNAL(ProgressStep()));
    renderer.flags.ColorEq = true;
    renderer.ColorEqualization();
    EXPECT_EQ(stages.count(), 1);
    EXPECT_GT(steps.count(), 0);
    EXPECT_NE(scene.pano.colorRms(), 7.0);
    EXPECT_FALSE(scene.pano.colorEqualizationDirty);
}

TEST(ColorEqualization, AnchorsKeepTheirExposureAndOnlyTheSharedBlocksMove)
{
    // Exposure anchors with vignetting, in HDR mode so that they start (and
    // stay) at the exposures the pictures were made with.
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::gradientRadiance);
    scene.pano.eqMode() = 2;
    scene.pano.exifExposures = {1.0f, 2.0f, 0.5f, 1.0f, 2.0f, 0.5f};
    for (ColorTrf &t : scene.pano.colorTrfs)
        t.SetType(8);
    QVector<ColorConstraint> constraints = ComputeColorConstraints(scene.pano, nullptr);
    EqualizeColorTransforms(scene.pano, constraints, nullptr, {}, 1);
    const QVector<ColorTrf> &t = scene.pano.colorTrfs;
    for (int i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].dT, scene.pano.exifExposures[i]);
        EXPECT_EQ(t[i].wbR, 1.0f);
        EXPECT_EQ(t[i].wbB, 1.0f);
        EXPECT_EQ(t[i].oeG, t[0].oeG);
        EXPECT_EQ(t[i].v2, t[0].v2);
    }
    EXPECT_NE(t[0].oeG, 0.0f);
    EXPECT_NEAR(t[0].oeG, 0.0f, 0.1f);
    EXPECT_NEAR(t[0].v2, -0.3f, 0.05f);
}

VOX_QT_CONTAINER_COPY_BEGIN
TEST(ColorEqualization, OneLayerPerPictureInLayerModeKeepsTheStartValues)
{
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::gradientRadiance);
    QVector<BlendedLayerDef> layers(6);
    for (int i = 0; i < 6; ++i)
        layers[i].images = {BlendedLayerImage(i, 1, 1, 1)};
    scene.pano.layers = layers;
    scene.pano.eqPerLayer() = 1;
    QVector<ColorConstraint> constraints = ComputeColorConstraints(scene.pano, nullptr);
    EqualizeColorTransforms(scene.pano, constraints, nullptr, {}, 1);
    for (const ColorConstraint &c : constraints)
        EXPECT_FALSE(c.enabled);
    for (const ColorTrf &c : scene.pano.colorTrfs) {
        EXPECT_FLOAT_EQ(c.dT, 1.0f);
        EXPECT_FLOAT_EQ(c.wbR, 1.0f);
        EXPECT_FLOAT_EQ(c.oeG, 0.0f);
    }
    EXPECT_EQ(scene.pano.colorRms(), 0.0);

    // Two layers: constraints inside a layer stay, those across are dropped.
    scene.pano.layers = {layers[0], layers[1]};
    scene.pano.layers[0].images.append(BlendedLayerImage(2, 1, 1, 1));
    ColorSolveInput input{6, &scene.pano, &constraints};
    DisableCrossLayerConstraints(input);
    const QVector<int> layerOf = ColorLayerOfPictures(scene.pano);
    EXPECT_EQ(layerOf, (QVector<int>{0, 1, 0, 0, 0, 0}));
    for (const ColorConstraint &c : constraints)
        EXPECT_EQ(c.enabled, (c.imageA == 1) == (c.imageB == 1));
}

VOX_QT_CONTAINER_COPY_END

TEST(ColorEqualization, HdrModeStartsFromTheExifExposuresAndKeepsTheirProduct)
{
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::gradientRadiance);
    scene.pano.eqMode() = 2;
    scene.pano.exifExposures = {1.0f, 2.0f, 0.5f, 1.0f, 2.0f, 2.0f};
    QVector<ColorConstraint> constraints = ComputeColorConstraints(scene.pano, nullptr);
    EqualizeColorTransforms(scene.pano, constraints, nullptr, {}, 1);
    double product = 1.0;
    for (const ColorTrf &c : scene.pano.colorTrfs) {
        product *= double(c.dT);
        EXPECT_EQ(c.exifExposure, scene.pano.exifExposures[int(&c - scene.pano.colorTrfs.constData())]);
    }
    EXPECT_NEAR(product, 4.0, 4e-3);
}

TEST(ColorEqualization, UnusableStartValuesBeginInsideTheBounds)
{
    // HDR mode with EXIF exposures that are missing (0), negative or not a
    // number: those pictures start at 1 instead of a logarithm of nothing.
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::gradientRadiance);
    scene.pano.eqMode() = 2;
    scene.pano.exifExposures = {0.0f, 2.0f, -1.0f, std::nanf(""), 2.0f, 0.5f};
    QVector<ColorConstraint> constraints = ComputeColorConstraints(scene.pano, nullptr);
    EqualizeColorTransforms(scene.pano, constraints, nullptr, {}, 1);
    EXPECT_EQ(scene.pano.colorTrfs[0].exifExposure, 1.0f);
    EXPECT_EQ(scene.pano.colorTrfs[3].exifExposure, 1.0f);
    for (const ColorTrf &c : scene.pano.colorTrfs) {
        EXPECT_TRUE(std::isfinite(c.dT) && c.dT > 0.0f) << c.dT;
        EXPECT_TRUE(std::isfinite(c.wbR));
    }
    EXPECT_TRUE(std::isfinite(scene.pano.colorRms()));
    EXPECT_LT(scene.pano.colorRms(), 5.0);

    // Start values beyond the bounds are moved onto them.
    struct Case
    {
        float dT, wbR;
        double e0, e1;
    };
    const Case cases[] = {{1e-9f, 3.0f, std::log(1e-6), 2.0},
                          {1e9f, 0.1f, -std::log(1e-6), 0.5},
                          {0.0f, 1.0f, std::log(1e-6), 1.0},
                          {2.0f, 1.5f, std::log(2.0), 1.5}};
    for (const Case &c : cases) {
        ColorTrf t;
        t.SetType(6);
        t.dT = c.dT;
        t.wbR = c.wbR;
        double block[3] = {0, 0, 0};
        ColorProblem::InitExposureBlock(t, block);
        EXPECT_NEAR(block[0], c.e0, 1e-5) << c.dT;
        EXPECT_DOUBLE_EQ(block[1], c.e1) << c.wbR;
    }
}

TEST(ColorEqualization, WhiteBalanceStaysWithinItsBounds)
{
    VoxTest::ColorScene scene(3);
    for (int i = 0; i < 3; ++i)
        scene.truth[i].v2 = 0.0f;
    scene.truth[1].wbR = 4.0f; // red four times too strong in the middle picture
    scene.truth[1].wbB = 0.2f;
    scene.Render(VoxTest::gradientRadiance);
    QVector<ColorConstraint> constraints = ComputeColorConstraints(scene.pano, nullptr);
    EqualizeColorTransforms(scene.pano, constraints, nullptr, {}, 1);
    for (const ColorTrf &c : scene.pano.colorTrfs) {
        EXPECT_GE(c.wbR, 0.5f);
        EXPECT_LE(c.wbR, 2.0f);
        EXPECT_GE(c.wbB, 0.5f);
        EXPECT_LE(c.wbB, 2.0f);
        EXPECT_GE(c.dT, 1e-6f);
        EXPECT_LE(c.dT, 1e6f);
    }
    // The middle picture's red factor went as far as it may.
    EXPECT_FLOAT_EQ(scene.pano.colorTrfs[1].wbR, 2.0f);
}

TEST(ColorEqualization, LogsOneLinePerPicture)
{
    QVector<ColorTrf> transforms(2);
    transforms[1].SetType(14);
    transforms[1].dT = 2.5f;
    transforms[1].oeG = -0.25f;
    transforms[1].SetGammas(1.0f, 2.2f);
    QVector<ColorTrf> fine(1);
    fine[0].SetGammas(1.2345678f, 0.45454547f); // gammas in full, as floats
    EXPECT_TRUE(ColorTransformLogLines(fine, {1.0f})[0].endsWith(" | GammaIO 1.2345678 0.45454547\n"));
    const QStringList lines = ColorTransformLogLines(transforms, {1.0f, 0.5f});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              "      0 :  2 | dT exif 1.000 | dT ; 1.000 ; oeG ; 0.00 ; wbR; 1.000 ; wbB; 1.000 ; oeR;  "
              "0.00 ; oeB  0.00 ; v2; 0.000 ; v4; 0.000 ; v6; 0.000 | GammaIO 2.2 2.2\n");
    EXPECT_EQ(lines[1],
              "      1 : 14 | dT exif 0.500 | dT ; 2.500 ; oeG ;-0.25 ; wbR; 1.000 ; wbB; 1.000 ; oeR;  "
              "0.00 ; oeB  0.00 ; v2; 0.000 ; v4; 0.000 ; v6; 0.000 | GammaIO 1 2.2\n");
}

TEST(ColorEqualization, OneCallEqualisesAnOptimisedDefinition)
{
    RecoveryScene scene;
    shapeRecovery(scene, VoxTest::gradientRadiance);
    const float rms = EqualizePanoramaColors(scene.pano);
    EXPECT_GT(rms, 0.0f);
    EXPECT_EQ(double(rms), double(float(scene.pano.colorRms())));
    EXPECT_NEAR(double(scene.pano.colorTrfs[1].dT / scene.pano.colorTrfs[0].dT), 2.0, 0.08);
    EXPECT_FALSE(scene.pano.colorConstraintsDirty);
}

} // namespace
