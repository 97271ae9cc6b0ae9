// Throughput of the processor warp in output megapixels per second: a
// 2000 x 1500 rectilinear picture (60 degrees across, turned 10 degrees right
// and 5 up) into a 2000 x 1500 rectilinear output of 70 degrees, for the
// interpolations 0, 2, 5 and 6, the pairs 8 -> 8, 16 -> 16 and 8 -> float,
// with and without blending weights (diamond weights into a mask), on 1, 4
// and all threads. Baselines in the same run: cv::remap with maps computed
// beforehand (nearest, bicubic, Lanczos 8 x 8 as the nearest of the long
// kernels), OpenCV's plane warper (maps built from the camera in the call)
// and Hugin's nona with the same cameras, size and kernel (poly3,
// spline36, spline64, nearest), timed as a whole program run: it reads a
// BMP and writes an uncompressed TIFF, which its figure includes.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "common/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#ifdef VOX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/warpers.hpp>
#endif

namespace {

constexpr int SrcW = 2000, SrcH = 1500, OutW = 2000, OutH = 1500;
constexpr double Deg = M_PI / 180.0;
constexpr double SrcFov = 60, OutFov = 70, Yaw = 10, Pitch = 5;

int allThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }
int threadsOf(const benchmark::State &state) { return state.range(0) == 0 ? allThreads() : int(state.range(0)); }

Camera sourceCamera()
{
    Camera c;
    c.lens = LensModel_standard;
    // Centre in the middle of the centre pixel, as the nona script has it.
    c.cx = (SrcW - 1) / 2.0;
    c.cy = (SrcH - 1) / 2.0;
    c.f = (SrcW / 2.0) / std::tan(SrcFov / 2 * Deg);
    c.rotation = RotationFromYawPitchRoll(Yaw * Deg, Pitch * Deg, 0);
    c.Update(0);
    return c;
}

std::unique_ptr<PanoDef> makeDef(int depth)
{
    auto def = std::make_unique<PanoDef>(0);
    def->SetProjection(2);
    def->panoWidth = OutW;
    def->panoHeight = OutH;
    const double dist = (OutW / 2.0) / std::tan(OutFov / 2 * Deg);
    double xn0, xn1, yn0, yn1, unused;
    def->projectionObject->ThetaPhiToXYn(-std::atan((OutW - 1) / 2.0 / dist), 0, &xn0, &unused);
    def->projectionObject->ThetaPhiToXYn(std::atan((OutW - 1) / 2.0 / dist), 0, &xn1, &unused);
    def->projectionObject->ThetaPhiToXYn(0, std::atan((OutH - 1) / 2.0 / dist), &unused, &yn0);
    def->projectionObject->ThetaPhiToXYn(0, -std::atan((OutH - 1) / 2.0 / dist), &unused, &yn1);
    def->x_nMin = xn0;
    def->x_nMax = xn1;
    def->y_nMin = yn0;
    def->y_nMax = yn1;
    def->render_fileDepth = depth;
    def->cameras.append(sourceCamera());
    def->colorTrfs.append(ColorTrf());
    return def;
}

int value(int x, int y, int c) { return (x * 7 + y * 13 + c * 50 + ((x * y) >> 5)) & 255; }

ZImage makeSource(int bits)
{
    ZImage img(SrcW, SrcH, ZImage::RGB, bits, true);
    for (int y = 0; y < SrcH; ++y)
        for (int x = 0; x < SrcW; ++x)
            for (int c = 0; c < 3; ++c) {
                if (bits == 8)
                    img.PixelAddress(x, y)[c] = uint8_t(value(x, y, c));
                else
                    reinterpret_cast<uint16_t *>(img.PixelAddress(x, y))[c] = uint16_t(value(x, y, c) * 257);
            }
    return img;
}

void configure(int threads)
{
    ZPoolMemManager::instance()->configure(512, threads, 0);
    ZTools::setThreadCounts(threads, threads);
}

// Range 0: threads (0 = all); range 1: interpolation id; range 2: weights.
void BM_Warp(benchmark::State &state, int srcBits, int depth)
{
    const int threads = threadsOf(state);
    configure(threads);
    const int id = int(state.range(1));
    const bool weights = state.range(2) != 0;
    auto def = makeDef(depth);
    ZImage src = makeSource(srcBits);
    RenderPiece piece;
    piece.xMax = OutW - 1;
    piece.yMax = OutH - 1;
    piece.id_image = 0;
    RenderPatch patch;
    patch.image = new ZImageCached(OutW, OutH, GFL_RGBA, depth);
    if (weights)
        patch.mask = new ZImageCached(OutW, OutH, GFL_GREY, 8);
    auto once = [&] {
        piece.valid = true;
        return InterpolatorZicDispatch(def.get(), &src, &piece, &patch, QPoint(0, 0), nullptr, false, id, true, false,
                                       weights, false, 0);
    };
    if (!once()) {
        state.SkipWithError("nothing warped");
        return;
    }
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
    patch.Release();
    state.counters["threads"] = threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(double(OutW) * OutH * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

#ifdef VOX_BENCH_OPENCV
// Range 0: threads; range 1: the interpolation id it stands in for.
void BM_OpenCVRemap(benchmark::State &state)
{
    const int threads = threadsOf(state);
    cv::setNumThreads(threads);
    const int id = int(state.range(1));
    const int mode = id == 0 ? cv::INTER_NEAREST : id == 2 ? cv::INTER_CUBIC : cv::INTER_LANCZOS4;
    auto def = makeDef(8);
    const Camera &cam = def->cameras[0];
    cv::Mat src(SrcH, SrcW, CV_8UC3), dst(OutH, OutW, CV_8UC3);
    for (int y = 0; y < SrcH; ++y)
        for (int x = 0; x < SrcW; ++x)
            for (int c = 0; c < 3; ++c)
                src.ptr<uint8_t>(y)[3 * x + c] = uint8_t(value(x, y, c));
    cv::Mat mapX(OutH, OutW, CV_32FC1), mapY(OutH, OutW, CV_32FC1);
    for (int y = 0; y < OutH; ++y)
        for (int x = 0; x < OutW; ++x) {
            double lam, phi, u = -1, v = -1;
            def->ProjectionMap(x, y, lam, phi);
            if (lam <= 10)
                cam.SphereToImageAtLevel(lam, phi, u, v);
            mapX.ptr<float>(y)[x] = float(u);
            mapY.ptr<float>(y)[x] = float(v);
        }
    for (auto _ : state) {
        cv::remap(src, dst, mapX, mapY, mode, cv::BORDER_CONSTANT);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(double(OutW) * OutH * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// OpenCV's plane warper as its stitcher runs it, building its maps from the
// camera and remapping in one call: the same picture, camera and interpolation
// (range 1), onto a plane at the output's focal length. Its output rectangle is
// its own; the rate counts the pixels it produced.
void BM_OpenCVPlaneWarper(benchmark::State &state)
{
    const int threads = threadsOf(state);
    cv::setNumThreads(threads);
    const int id = int(state.range(1));
    const int mode = id == 0 ? cv::INTER_NEAREST : id == 2 ? cv::INTER_CUBIC : cv::INTER_LANCZOS4;
    const Camera cam = sourceCamera();
    cv::Mat src(SrcH, SrcW, CV_8UC3);
    for (int y = 0; y < SrcH; ++y)
        for (int x = 0; x < SrcW; ++x)
            for (int c = 0; c < 3; ++c)
                src.ptr<uint8_t>(y)[3 * x + c] = uint8_t(value(x, y, c));
    cv::Mat K = (cv::Mat_<float>(3, 3) << float(cam.f), 0, float(cam.cx), 0, float(cam.f), float(cam.cy), 0, 0, 1);
    cv::Mat R(3, 3, CV_32F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            R.at<float>(r, c) = float(cam.rotation.Get(c, r)); // camera to world
    cv::detail::PlaneWarper warper(float((OutW / 2.0) / std::tan(OutFov / 2 * Deg)));
    cv::Mat dst;
    for (auto _ : state) {
        warper.warp(src, K, R, mode, cv::BORDER_CONSTANT, dst);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["output Mpixel"] = double(dst.total()) * 1e-6;
    state.counters["Mpix/s"] =
        benchmark::Counter(double(dst.total()) * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
#endif

// Range 0: threads; range 1: the interpolation id (nona's own kernel of that kind).
void BM_Nona(benchmark::State &state)
{
    if (std::system("command -v nona > /dev/null 2>&1") != 0) {
        state.SkipWithError("nona is not installed");
        return;
    }
    const int threads = threadsOf(state);
    const int id = int(state.range(1));
    const int nonaKernel = id == 0 ? 6 : id == 2 ? 0 : id == 5 ? 2 : 4; // nearest, poly3, spline36, spline64
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("source.bmp"));
    QImage q(SrcW, SrcH, QImage::Format_RGB888);
    for (int y = 0; y < SrcH; ++y)
        for (int x = 0; x < SrcW; ++x)
            q.setPixel(x, y, qRgb(value(x, y, 0), value(x, y, 1), value(x, y, 2)));
    q.save(picture, "BMP");
    const QString script = dir.filePath(QStringLiteral("warp.pto"));
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        const QString text = QStringLiteral("p f0 w%1 h%2 v%3 E0 R0 n\"TIFF_m c:NONE\"\n"
                                            "m i%4\n"
                                            "i w%5 h%6 f0 v%7 Eev0 Er1 Eb1 r0 p%8 y%9 n\"%10\"\n")
                                 .arg(OutW)
                                 .arg(OutH)
                                 .arg(OutFov)
                                 .arg(nonaKernel)
                                 .arg(SrcW)
                                 .arg(SrcH)
                                 .arg(SrcFov)
                                 .arg(Pitch)
                                 .arg(Yaw)
                                 .arg(picture);
        f.write(text.toUtf8());
    }
    const QString command = QStringLiteral("OMP_NUM_THREADS=%1 nona -t %1 -m TIFF_m -z NONE -o %2 %3 > /dev/null 2>&1")
                                .arg(threads)
                                .arg(dir.filePath(QStringLiteral("out")))
                                .arg(script);
    if (!VoxBench::timeCommand(state, command, "nona failed"))
        return;
    state.counters["threads"] = threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(double(OutW) * OutH * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void warpArgs(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 4, 0})
        for (int id : {0, 2, 5, 6})
            for (int weights : {0, 1})
                b->Args({threads, id, weights});
}
void baselineArgs(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 4, 0})
        for (int id : {0, 2, 5, 6})
            b->Args({threads, id});
}

BENCHMARK_CAPTURE(BM_Warp, U8toU8, 8, 8)->Apply(warpArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Warp, U16toU16, 16, 16)->Apply(warpArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Warp, U8toFloat, 8, 32)->Apply(warpArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VOX_BENCH_OPENCV
BENCHMARK(BM_OpenCVRemap)->Apply(baselineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVPlaneWarper)->Apply(baselineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_Nona)->Apply(baselineArgs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The definition is a QObject and QImage writes the nona input: a core
    // application is enough.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
