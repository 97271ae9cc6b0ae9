// The panorama view drawn on the graphics card, on both paths (inside the
// OpenGL inner widget, and offscreen with read-back), through a real
// controller over a one-picture definition whose picture the test writes:
// composed colour, checkerboard, over-exposure marks, the highlight, a
// picture count that changed before the update, and the two paths against
// each other. Needs an OpenGL context (xvfb-run with Mesa); skips otherwise.
#include "GpuTestSupport.h"
#include "ViewsTestSupport.h"
#include "Vistamer2/views/WLayer.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "common/ImageDefFactory.h"
#include "Zui/ZuiLabelAnimation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr double Deg = M_PI / 180.0;
const QColor Background(100, 100, 100);
const QColor Frame(20, 40, 60);

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor scaled(const QColor &c, double f)
{
    auto s = [f](int v) { return std::min(255, int(std::lround(v * f))); };
    return QColor(s(c.red()), s(c.green()), s(c.blue()));
}

QColor mix(const QColor &a, const QColor &b, double wa)
{
    auto m = [wa](int x, int y) { return int(std::lround(wa * x + (1 - wa) * y)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

QString describe(const QColor &c) { return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

// One 200 x 150 picture of one colour looking straight ahead, 60 degrees
// wide, on an 800 x 400 equirectangular output that is the whole plane.
// Writes a 200 x 150 picture of one colour as `file` and adds it to the
// definition's first layer.
void addPicture(PanoDef *def, const QTemporaryDir &dir, const QString &file, QRgb colour, const Camera &camera)
{
    QImage img(200, 150, QImage::Format_RGB32);
    img.fill(colour);
    const QString path = dir.filePath(file);
    img.save(path);
    VoxTest::ImageDefValues v;
    v.path = path;
    v.width = 200;
    v.height = 150;
    def->layers[0].images.append(BlendedLayerImage(def->images.size(), 1, 1, 0));
    def->images.append(VoxTest::makeImageDef(v));
    def->cameras.append(camera);
    def->colorTrfs.append(ColorTrf());
}

PanoDef *onePicture(const QTemporaryDir &dir, QRgb colour)
{
    auto *def = new PanoDef(0);
    def->layers.resize(1);
    addPicture(def, dir, QStringLiteral("one.png"), colour, VoxTest::makeCamera(200, 150, 60 * Deg, 0, 0, 0));
    def->maxWidth = def->panoWidth = 800;
    def->maxHeight = def->panoHeight = 400;
    def->projection = 0;
    def->fitMode() = 0;
    def->layer_groupMode = 0;
    return def;
}

// Four 200 x 150 pictures of their own colours on the same 800 x 400
// output: three 100 degrees wide side by side with wide overlaps, one
// 130 degrees wide looking up past the pole (its boxes span the plane's
// whole width while it covers a part of them).
struct Shot
{
    QColor colour;
    double hfov, yaw, pitch;
};
const Shot Overlapping[] = {{QColor(220, 40, 40), 100, -70, 0},
                            {QColor(40, 200, 60), 100, 0, 10},
                            {QColor(50, 70, 230), 100, 70, -5},
                            {QColor(230, 210, 40), 130, 30, 75}};

PanoDef *overlapping(const QTemporaryDir &dir)
{
    PanoDef *def = onePicture(dir, Overlapping[0].colour.rgb());
    def->images.clear();
    def->cameras.clear();
    def->colorTrfs.clear();
    def->layers[0].images.clear();
    for (const Shot &s : Overlapping)
        addPicture(def, dir, QStringLiteral("shot%1.png").arg(def->images.size()), s.colour.rgb(),
                   VoxTest::makeCamera(200, 150, s.hfov * Deg, s.yaw * Deg, s.pitch * Deg, 0));
    return def;
}

// The view's colour at a panorama point of `def` worked out on the processor:
// the pictures' colours weighted by the view's border weight (1 at a
// picture's centre, falling linearly to 0 at its edges). False where no
// picture lies or a picture's edge is within 3 pixels (a pixel there may
// fall either way).
bool expectedColour(const PanoDef &def, const QPointF &p, QColor &out)
{
    double theta = 0, phi = 0;
    def.PanoXYtoThetaPhi(p.x(), p.y(), theta, phi);
    double sum[3] = {0, 0, 0}, weights = 0;
    for (int i = 0; i < def.cameras.size(); ++i) {
        double u = 0, v = 0;
        def.cameras[i].SphereToImage(theta, phi, u, v, true);
        const double w = def.images[i]->GetWidth(), h = def.images[i]->GetHeight();
        if (u == Camera::kUnmappable || u < -3 || u > w + 3 || v < -3 || v > h + 3)
            continue;
        if (u < 3 || u > w - 3 || v < 3 || v > h - 3)
            return false;
        const double weight = (1 - std::abs(2 * u / w - 1)) * (1 - std::abs(2 * v / h - 1));
        const QColor c = Overlapping[i].colour;
        sum[0] += weight * c.redF();
        sum[1] += weight * c.greenF();
        sum[2] += weight * c.blueF();
        weights += weight;
    }
    if (weights <= 0)
        return false;
    out = QColor::fromRgbF(sum[0] / weights, sum[1] / weights, sum[2] / weights);
    return true;
}

// A view in one drawing mode over a controller of one picture; the kernel
// parameters, the OpenGL service and the texture manager for its lifetime.
struct GpuView
{
    GpuView(bool fast, QRgb colour, bool enabled = true)
        : GpuView(fast, [colour](const QTemporaryDir &d) { return onePicture(d, colour); }, enabled)
    {
    }
    // Over the definition `make` writes into the view's folder.
    GpuView(bool fast, const std::function<PanoDef *(const QTemporaryDir &)> &make, bool enabled = true)
        : gpu(fast, enabled)
    {
        ViewsTest::useBuiltInPictures();
        pano = std::make_unique<Pano>(make(dir), 0);
        view = std::make_unique<WPano5>(nullptr);
        for (int i = 0; i < 7; ++i) // layer 6 is the colour-anchor layer
            layers.push_back(new WLayer(view.get()));
        QPalette inner = view->ViewWidget()->palette();
        inner.setColor(QPalette::Window, Background);
        view->ViewWidget()->setPalette(inner);
        QPalette own = view->palette();
        own.setColor(QPalette::Window, Frame);
        view->setPalette(own);
        view->resize(700, 460);
        view->SetPano(pano.get());
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->OnPanoUpdated();
        view->SetZoom(1, 1.0f);
        QApplication::processEvents();
    }
    ~GpuView()
    {
        view.reset();
        pano.reset();
    }
    QImage grab() { return view->ViewWidget()->grab().toImage(); }
    QColor at(const QImage &img, const QPointF &picturePoint) const
    {
        return img.pixelColor(view->ImageToWidget(picturePoint).toPoint());
    }
    // Repaints until the picture's texture has arrived and its centre shows `expected`.
    QImage settled(const QColor &expected)
    {
        QImage img;
        QElapsedTimer clock;
        clock.start();
        do {
            view->ViewWidget()->update();
            QTest::qWait(20);
            img = grab();
        } while (!near(at(img, QPointF(400, 200)), expected) && clock.elapsed() < 60000);
        return img;
    }
    ViewsTest::GpuScope gpu;
    QTemporaryDir dir;
    std::unique_ptr<Pano> pano;
    std::unique_ptr<WPano5> view;
    std::vector<WLayer *> layers;
};

} // namespace

TEST(PanoViewGpu, OnePictureCheckerboardAndMarginsOnBothPaths)
{
    VOX_REQUIRE_GL();
    const QColor picture(200, 120, 60);
    for (bool fast : {true, false}) {
        GpuView v(fast, picture.rgb());
        EXPECT_EQ(v.view->Mode(), fast ? WPano5::GpuFast : WPano5::GpuOffscreen);
        EXPECT_EQ(v.view->RenderRect(), QRectF(0, 0, 800, 400));
        EXPECT_EQ(v.view->PictureTableCount(), 1);
        const QImage img = v.settled(picture);
        const QColor centre = v.at(img, QPointF(400, 200));
        EXPECT_TRUE(near(centre, picture)) << fast << " " << describe(centre).toStdString();
        // Where no picture lies: 128-pixel tiles from the plane's top-left corner.
        const QPointF corner = v.view->ImageToWidget(QPointF(0, 0));
        const QPoint light = (corner + QPointF(10.5, 10.5)).toPoint();
        const QPoint dark = (corner + QPointF(74.5, 10.5)).toPoint();
        const QPoint lightAgain = (corner + QPointF(74.5, 74.5)).toPoint();
        EXPECT_TRUE(near(img.pixelColor(light), scaled(Background, 1.1))) << describe(img.pixelColor(light)).toStdString();
        EXPECT_TRUE(near(img.pixelColor(dark), scaled(Background, 0.9))) << describe(img.pixelColor(dark)).toStdString();
        EXPECT_TRUE(near(img.pixelColor(lightAgain), scaled(Background, 1.1)));
        // Outside the projection plane: the view's frame colour.
        const QPoint beyond = (corner - QPointF(20, 20)).toPoint();
        if (beyond.x() >= 0 && beyond.y() >= 0) {
            EXPECT_TRUE(near(img.pixelColor(beyond), Frame)) << describe(img.pixelColor(beyond)).toStdString();
        }
        ViewsTest::screenshot(v.view.get(), fast ? QStringLiteral("PanoViewGpu_fast") : QStringLiteral("PanoViewGpu_offscreen"));
    }
}

TEST(PanoViewGpu, OverExposureShowsOnlyWithTheColourAnchorLayer)
{
    VOX_REQUIRE_GL();
    const QColor white(255, 255, 255);
    for (bool fast : {true, false}) {
        GpuView v(fast, white.rgb());
        {
            PanoLocker lock(v.pano.get());
            v.pano->definition->showOverExposed() = true;
        }
        QImage img = v.settled(white);
        EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), white)) << "layer 6 off";
        v.layers[6]->SetEnabled(true);
        img = v.settled(QColor(255, 0, 0));
        EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), QColor(255, 0, 0))) << fast;
        v.layers[6]->SetEnabled(false);
        img = v.settled(white);
        EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), white));
    }
}

TEST(PanoViewGpu, HighlightVeilOrOpacityOnBothPaths)
{
    VOX_REQUIRE_GL();
    const QColor picture(40, 160, 220);
    for (bool fast : {true, false}) {
        GpuView v(fast, picture.rgb());
        v.settled(picture);
        const QPointF corner = v.view->ImageToWidget(QPointF(0, 0));
        const QPoint empty = (corner + QPointF(10.5, 10.5)).toPoint(); // a light tile
        v.view->SetSelectedPictures({0});
        QImage img = v.settled(picture);
        EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), picture)) << "opaque over the veil";
        EXPECT_TRUE(near(img.pixelColor(empty), mix(QColor(255, 255, 255), scaled(Background, 1.1), 0.5), 4))
            << fast << " " << describe(img.pixelColor(empty)).toStdString();
        ViewsTest::screenshot(v.view.get(),
                              fast ? QStringLiteral("PanoViewGpu_highlight_fast") : QStringLiteral("PanoViewGpu_highlight_offscreen"));

        v.view->SetSelectionOpacity(0.7f);
        v.view->SetSelectedPictures({0});
        QTest::qWait(50);
        img = v.grab();
        // 70 % of the picture over what lies beneath it (the picture itself
        // is left out of the panorama while highlighted), no veil elsewhere.
        const QColor over = v.at(img, QPointF(400, 200));
        EXPECT_TRUE(near(over, mix(picture, scaled(Background, 1.1), 0.7), 4)
                    || near(over, mix(picture, scaled(Background, 0.9), 0.7), 4))
            << describe(over).toStdString();
        EXPECT_TRUE(near(img.pixelColor(empty), scaled(Background, 1.1)));
    }
}

TEST(PanoViewGpu, ChangedPictureCountDrawsNoPanoramaUntilTheUpdate)
{
    VOX_REQUIRE_GL();
    const QColor picture(200, 120, 60);
    for (bool fast : {true, false}) {
        GpuView v(fast, picture.rgb());
        v.settled(picture);
        {
            PanoLocker lock(v.pano.get());
            PanoDef *def = v.pano->definition;
            VoxTest::ImageDefValues values;
            values.path = v.dir.filePath(QStringLiteral("one.png"));
            values.width = 200;
            values.height = 150;
            def->images.append(VoxTest::makeImageDef(values));
            def->cameras.append(VoxTest::makeCamera(200, 150, 60 * Deg, 90 * Deg, 0, 0));
            def->colorTrfs.append(ColorTrf());
        }
        v.view->ViewWidget()->update();
        QTest::qWait(50);
        QImage img = v.grab();
        const QColor centre = v.at(img, QPointF(400, 200));
        EXPECT_FALSE(near(centre, picture)) << fast << " " << describe(centre).toStdString();
        if (fast) {
            EXPECT_TRUE(near(centre, Background)) << "the cleared background only";
        }
        v.view->OnPanoUpdated();
        EXPECT_EQ(v.view->PictureTableCount(), 2);
        img = v.settled(picture);
        EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), picture));
    }
}

TEST(PanoViewGpu, FastAndOffscreenPathsAgree)
{
    VOX_REQUIRE_GL();
    const QColor picture(180, 90, 30);
    QImage images[2];
    QRectF mapped[2];
    for (int k = 0; k < 2; ++k) {
        GpuView v(k == 0, picture.rgb());
        images[k] = v.settled(picture);
        mapped[k] = v.view->ImageToWidget(QRectF(0, 0, 800, 400));
    }
    ASSERT_EQ(images[0].size(), images[1].size());
    ASSERT_EQ(mapped[0], mapped[1]);
    // Every 7th pixel inside the projection plane, away from its edges and
    // the picture's border, within 3 levels.
    int compared = 0, differing = 0;
    const QRect inside = mapped[0].toRect().adjusted(2, 2, -2, -2);
    for (int y = inside.top(); y < inside.bottom(); y += 7)
        for (int x = inside.left(); x < inside.right(); x += 7) {
            ++compared;
            if (!near(images[0].pixelColor(x, y), images[1].pixelColor(x, y)))
                ++differing;
        }
    EXPECT_GT(compared, 100);
    // Only pixels on the picture's own edge may fall differently.
    EXPECT_LT(differing, compared / 50) << differing << " of " << compared;
}

// Overlapping pictures add up in the float accumulation: every pixel of
// the plane is the border-weighted mean of the pictures over it, on both
// paths, however much of each picture's boxes the picture leaves empty;
// with colour correction on too (its coefficients all 0 here).
TEST(PanoViewGpu, OverlappingPicturesGiveTheWeightedMeanOnBothPaths)
{
    VOX_REQUIRE_GL();
    for (int run = 0; run < 3; ++run) {
        const bool fast = run != 1;
        GpuView v(fast, overlapping);
        if (run == 2) {
            PanoLocker lock(v.pano.get());
            v.pano->definition->colorEqMode = 1;
        }
        v.view->OnPanoUpdated();
        // The expected colours from a definition of its own, whose pictures
        // lie in a folder of their own: written again into the view's folder,
        // they would be files changed under the view's texture loads.
        QTemporaryDir expectedDir;
        std::unique_ptr<PanoDef> def(overlapping(expectedDir));
        QColor centre;
        ASSERT_TRUE(expectedColour(*def, QPointF(400, 200), centre));
        QImage img = v.settled(centre);
        const QRect inside = v.view->ImageToWidget(QRectF(0, 0, 800, 400)).toRect().adjusted(2, 2, -2, -2);
        int compared = 0, differing = 0;
        QString first;
        // The pictures' textures arrive one by one: until every one has.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            compared = differing = 0;
            first.clear();
            for (int y = inside.top(); y < inside.bottom(); y += 5)
                for (int x = inside.left(); x < inside.right(); x += 5) {
                    QColor expected;
                    if (!expectedColour(*def, v.view->WidgetToImage(QPointF(x + 0.5, y + 0.5)), expected))
                        continue;
                    ++compared;
                    if (!near(img.pixelColor(x, y), expected, 4)) {
                        if (first.isEmpty())
                            first = QStringLiteral("at %1, %2: %3 for %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(describe(img.pixelColor(x, y)), describe(expected));
                        ++differing;
                    }
                }
            if (differing == 0 || clock.elapsed() > 60000)
                break;
            v.view->ViewWidget()->update();
            QTest::qWait(20);
            img = v.grab();
        }
        EXPECT_GT(compared, 2000) << "run " << run;
        EXPECT_EQ(differing, 0) << "run " << run << ": " << first.toStdString();
    }
}

// The warp program's variants leave out a picture's colour table when it is
// the identity and the lens distortion when its coefficients are all 0; a
// table or a distortion in use still shows, on both paths. The point 25
// degrees right of the 60-degree picture's centre lies 81 pixels from the
// picture's centre, inside it; with k1 = 1 it moves to 114, outside.
TEST(PanoViewGpu, PictureTableAndDistortionShowOnBothPaths)
{
    VOX_REQUIRE_GL();
    const QColor picture(200, 120, 60);
    const QPointF centre(400, 200), nearEdge(400 + 25 / 0.45, 200);
    struct Case
    {
        const char *name;
        float table; // the picture's table: value times this
        double k1;
        QPointF at;
        bool shown; // the picture's colour (after its table) shows there
    } cases[] = {{"identity table", 1.0f, 0.0, centre, true},
                 {"halving table", 0.5f, 0.0, centre, true},
                 {"no distortion", 1.0f, 0.0, nearEdge, true},
                 {"distortion", 1.0f, 1.0, nearEdge, false}};
    for (bool fast : {true, false})
        for (const Case &c : cases) {
            GpuView v(fast, picture.rgb());
            {
                PanoLocker lock(v.pano.get());
                PanoDef *def = v.pano->definition;
                for (int channel = 0; channel < 3; ++channel)
                    for (int j = 0; j < 256; ++j)
                        def->colorTrfs[0].Table(channel)[j] = c.table * float(j) / 255.0f;
                def->cameras[0].k1 = c.k1;
            }
            v.view->OnPanoUpdated();
            const QColor expected = scaled(picture, double(c.table));
            const QImage img = v.settled(expected);
            EXPECT_TRUE(near(v.at(img, centre), expected)) << c.name << " " << fast;
            EXPECT_EQ(near(v.at(img, c.at), expected), c.shown)
                << c.name << " " << fast << " " << describe(v.at(img, c.at)).toStdString();
        }
}

// The panorama's levels table: left out when it is the identity, applied
// otherwise, on both paths.
TEST(PanoViewGpu, PanoramaTableShowsOnBothPaths)
{
    VOX_REQUIRE_GL();
    const QColor picture(200, 120, 60);
    for (bool fast : {true, false})
        for (float factor : {1.0f, 0.5f}) {
            GpuView v(fast, picture.rgb());
            {
                PanoLocker lock(v.pano.get());
                ColorHistogram &levels = v.pano->definition->colorHisto;
                for (int channel = 0; channel < 3; ++channel)
                    for (int j = 0; j < levels.Size(); ++j)
                        levels.Table(channel)[j] = factor * float(j) / float(levels.Size() - 1);
            }
            v.view->OnPanoUpdated();
            const QColor expected = scaled(picture, double(factor));
            const QImage img = v.settled(expected);
            EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), expected))
                << factor << " " << fast << " " << describe(v.at(img, QPointF(400, 200))).toStdString();
        }
}

TEST(PanoViewGpu, LevelsWithAnEmptyRangeGiveTheTablesFirstEntry)
{
    VOX_REQUIRE_GL();
    const QColor picture(200, 120, 60);
    GpuView v(false, picture.rgb());
    v.settled(picture);
    QColor expected;
    {
        PanoLocker lock(v.pano.get());
        ColorHistogram &levels = v.pano->definition->colorHisto;
        // Red's user minimum equals its maximum: an empty range.
        levels.SetRLevels(0.5f, 0.5f, 1.0f);
        levels.UpdateTables();
        ASSERT_EQ(levels.Minimum(0), levels.Maximum(0));
        auto first = [&](int c) { return int(std::lround(std::clamp(levels.Table(c)[0], 0.0f, 1.0f) * 255)); };
        expected = QColor(first(0), picture.green(), picture.blue());
    }
    v.view->OnPanoUpdated();
    const QImage img = v.settled(expected);
    EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), expected)) << describe(v.at(img, QPointF(400, 200))).toStdString();
}

TEST(PanoViewGpu, ScreenshotsOfEachModeWithAHighlightedPicture)
{
    VOX_REQUIRE_GL();
    const QColor picture(90, 170, 110);
    struct Mode
    {
        bool gpu, fast;
        WPano5::DrawMode mode;
        const char *name;
    } modes[] = {{false, false, WPano5::CpuDrawing, "PanoView_cpu_highlight"},
                 {true, false, WPano5::GpuOffscreen, "PanoView_offscreen_highlight"},
                 {true, true, WPano5::GpuFast, "PanoView_fast_highlight"}};
    for (const Mode &m : modes) {
        GpuView v(m.fast, picture.rgb(), m.gpu);
        ASSERT_EQ(v.view->Mode(), m.mode) << m.name;
        if (!m.gpu) {
            // The processor draws the controller's preview image and the pieces.
            {
                PanoLocker lock(v.pano.get());
                v.pano->previewImage = QImage(800, 400, QImage::Format_RGB32);
                v.pano->previewImage.fill(Background);
            }
            QPixmap piece(133, 100);
            piece.fill(picture);
            v.view->AddPreviewPiece(piece, QRectF(333, 150, 133, 100), 0, 0, {QRectF(333, 150, 133, 100)});
            v.view->OnPanoUpdated();
            v.view->SetZoom(1, 1.0f);
        }
        v.view->SetSelectedPictures({0});
        const QImage img = m.gpu ? v.settled(picture) : v.grab();
        EXPECT_TRUE(near(v.at(img, QPointF(400, 200)), picture)) << m.name;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(0x[0-9a-f]{16}\\)WPano5$")).match(v.view->objectName()).hasMatch());
        EXPECT_TRUE(v.view->findChild<QToolButton *>(QStringLiteral("QToolButton_ZoomIn")));
        EXPECT_TRUE(v.view->findChild<ZuiLabelAnimation *>());
        ViewsTest::screenshot(v.view.get(), QString::fromLatin1(m.name));
    }
}
