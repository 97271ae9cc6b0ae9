// Preview renders of synthetic panoramas: 20, 50 and 100 pictures of
// 600 x 450 pixels (PNG) on rows around the horizon, into an equirectangular
// preview 800, 1600 and 2000 pixels wide (pieces rendered, blended,
// levelled, converted, layers built). The pictures' reduced copies stay in
// the picture cache between iterations, as they do between previews of the
// program. Baseline in the same run: Hugin's nona rendering the same cameras
// into the same equirectangular size (one remapped TIFF per picture, no
// blending), timed as a whole program run that reads every picture.
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "common/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int PicW = 600, PicH = 450;
constexpr double Deg = M_PI / 180.0;

struct Layout
{
    int rows;
    int perRow;
    double hfov;
};

Layout layoutOf(int pictures)
{
    if (pictures <= 20)
        return {2, pictures / 2, 50};
    if (pictures <= 50)
        return {5, pictures / 5, 40};
    return {5, pictures / 5, 30};
}

QString picturePath(int i) { return VoxBench::syntheticPicturePath(QStringLiteral("p"), i); }

void writePictures(int n) { VoxBench::writeSyntheticPictures(QStringLiteral("p"), n, PicW, PicH); }

void angles(int i, int n, double &yaw, double &pitch)
{
    const Layout l = layoutOf(n);
    const int row = i / l.perRow, col = i % l.perRow;
    yaw = -180.0 + (col + 0.5) * 360.0 / l.perRow;
    pitch = (row - (l.rows - 1) / 2.0) * (l.hfov * 0.6);
}

std::unique_ptr<PanoDef> makeDef(int n)
{
    writePictures(n);
    auto def = std::make_unique<PanoDef>(0);
    const Layout l = layoutOf(n);
    for (int i = 0; i < n; ++i) {
        QSharedPointer<ImageDef> img(new ImageDef);
        img->path = picturePath(i);
        img->width = PicW;
        img->height = PicH;
        img->bitsPerComponent = 8;
        img->components = 3;
        def->images.append(img);
        double yaw, pitch;
        angles(i, n, yaw, pitch);
        Camera c;
        c.lens = LensModel_standard;
        c.cx = PicW / 2.0;
        c.cy = PicH / 2.0;
        c.radius = std::hypot(PicW, PicH) / 2.0;
        c.f = (PicW / 2.0) / std::tan(l.hfov / 2 * Deg);
        c.rotation = RotationFromYawPitchRoll(yaw * Deg, pitch * Deg, 0);
        c.Update(0);
        def->cameras.append(c);
        def->colorTrfs.append(ColorTrf());
    }
    def->layers.resize(1);
    for (int i = 0; i < n; ++i)
        def->layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
    def->maxWidth = int(360.0 / l.hfov * PicW);
    def->maxHeight = def->maxWidth / 2;
    return def;
}

// Range 0: pictures; range 1: preview width.
void BM_Preview(benchmark::State &state)
{
    const int n = int(state.range(0));
    static PanoDatas datas;
    defaultPanoDatas = &datas;
    datas.preview_panoSize = int(state.range(1));
    auto def = makeDef(n);
    CRenderPreview renderer(def.get());
    PreviewRenderFlags flags;
    flags.RenderPieces = true;
    renderer.SetFlags(flags);
    renderer.RenderOnThread(); // fills the picture cache; checked before timing
    if (renderer.previewImage.width() != int(state.range(1)) || renderer.renderedPieces.size() < size_t(n)) {
        state.SkipWithError(qPrintable(QStringLiteral("the preview did not render every picture: %1 px, %2 pieces, %3")
                                           .arg(renderer.previewImage.width())
                                           .arg(renderer.renderedPieces.size())
                                           .arg(renderer.lastErrorText())));
        return;
    }
    for (auto _ : state) {
        renderer.SetFlags(flags);
        renderer.RenderOnThread();
    }
    state.counters["pictures"] = n;
}

void BM_Nona(benchmark::State &state)
{
    if (std::system("command -v nona > /dev/null 2>&1") != 0) {
        state.SkipWithError("nona is not installed");
        return;
    }
    const int n = int(state.range(0));
    const int width = int(state.range(1));
    writePictures(n);
    const Layout l = layoutOf(n);
    const QString script = VoxBench::scratchPath(QStringLiteral("preview%1_%2.pto").arg(n).arg(width));
    {
        QString text = QStringLiteral("p f2 w%1 h%2 v360 E0 R0 n\"TIFF_m c:NONE\"\nm i6\n").arg(width).arg(width / 2);
        for (int i = 0; i < n; ++i) {
            double yaw, pitch;
            angles(i, n, yaw, pitch);
            text += QStringLiteral("i w%1 h%2 f0 v%3 Eev0 Er1 Eb1 r0 p%4 y%5 n\"%6\"\n")
                        .arg(PicW)
                        .arg(PicH)
                        .arg(l.hfov)
                        .arg(pitch)
                        .arg(yaw)
                        .arg(picturePath(i));
        }
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    const QString command = QStringLiteral("nona -m TIFF_m -z NONE -o %1 %2 > /dev/null 2>&1")
                                .arg(VoxBench::scratchPath(QStringLiteral("nona%1_%2_").arg(n).arg(width)), script);
    if (!VoxBench::timeCommand(state, command, "nona failed"))
        return;
    state.counters["pictures"] = n;
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (int n : {20, 100})
        for (int w : {800, 1600, 2000})
            b->Args({n, w});
    b->Args({50, 800});
}

} // namespace

BENCHMARK(BM_Preview)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Nona)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    // The renderer is a QObject and the pictures are written through QImage.
    QCoreApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
