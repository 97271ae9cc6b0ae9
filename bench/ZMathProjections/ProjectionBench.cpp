// Points per second through every map projection (forward and inverse) and
// every lens type (pixel to longitude/latitude and back), on one thread and on
// all threads. The mappings run once per output pixel in the render, so these
// figures bound the warp's speed.
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

namespace {

// Times two kinds of coordinate mapping, projections and camera lenses, with one pattern. The
// registrations at the bottom pick the variant, the direction and the thread count, and each
// benchmark prepares its object and input grid before the timed loop starts. An iteration then
// maps the whole batch in an OpenMP loop, where the threads share one mapping object and write
// separate output elements. Counting batch times iterations as items makes the report a rate in
// points.
constexpr int kBatch = 1 << 20; // large enough that a team's start and end do not dominate

// 0 stands for the whole team, so the registrations need not know the machine's core count.
int threadsFor(int arg) { return arg == 0 ? omp_get_max_threads() : arg; }

// Directions spread over the front of the sphere, and plane points over the
// unit square, on a fixed grid.
void fillInputs(std::vector<double> &a, std::vector<double> &b, double aMin, double aMax, double bMin, double bMax)
{
    a.resize(kBatch);
    b.resize(kBatch);
    // The batch is 1024 x 1024, so i % 1024 is the column and i / 1024 the row. Dividing by 1023
    // reaches both limits: i = 1023 gives (aMax, bMin) and i = 1024 starts the next row at aMin. A
    // larger kBatch without a new row length would push b past bMax.
    for (int i = 0; i < kBatch; ++i) {
        a[size_t(i)] = aMin + (aMax - aMin) * double(i % 1024) / 1023.0;
        b[size_t(i)] = bMin + (bMax - bMin) * double(i / 1024) / 1023.0;
    }
}

void BM_Projection(benchmark::State &state)
{
    const int type = int(state.range(0));
    const bool inverse = state.range(1) != 0;
    const int threads = threadsFor(int(state.range(2)));
    ZProjection *p = nullptr;
    ZProjection::SetType(&p, type);
    std::vector<double> in0, in1, out0(kBatch), out1(kBatch);
    // The inverse reads plane points, the forward mapping angles in radians that stop short of
    // pi/2 (about 1.57).
    if (inverse)
        fillInputs(in0, in1, 0.0, 1.0, 0.0, 1.0);
    else
        fillInputs(in0, in1, -1.4, 1.4, -1.2, 1.2);
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int i = 0; i < kBatch; ++i) {
            if (inverse)
                p->XYnToThetaPhi(in0[size_t(i)], in1[size_t(i)], &out0[size_t(i)], &out1[size_t(i)]);
            else
                p->ThetaPhiToXYn(in0[size_t(i)], in1[size_t(i)], &out0[size_t(i)], &out1[size_t(i)]);
        }
        // Exposing the output pointer and then clobbering memory keeps the compiler from dropping
        // the stores as unused.
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
    }
    // The product needs 64 bits: 2048 iterations of 2^20 points already exceed an int.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    delete p;
}

Camera makeCamera(int lens, bool distorted)
{
    Camera c;
    c.lens = lens;
    c.cx = 3000;
    c.cy = 2000;
    c.rotation = RotationFromYawPitchRoll(0.3, -0.2, 0.1);
    // f differs in scale with the lens, 3500 here against 3.0 and 1 below, so a value cannot be
    // carried from one branch to another.
    if (lens == LensModel_standard) {
        c.f = 3500;
        c.radius = std::hypot(3000.0, 2000.0);
    } else if (lens == LensModel_fisheye) {
        c.f = 3.0;
        c.fisheye_radius = 1900;
    } else {
        c.f = 1;
    }
    c.doKX = distorted;
    if (distorted) {
        c.k1 = 0.05;
        c.k2 = -0.01;
        c.k3 = lens == LensModel_fisheye ? 0.002 : 0.0;
    }
    // Comes last, once the lens, rotation and distortion fields hold their final values.
    c.Update(0);
    return c;
}

void BM_Camera(benchmark::State &state)
{
    const int lens = int(state.range(0));
    const bool toImage = state.range(1) != 0;
    const int threads = threadsFor(int(state.range(2)));
    const bool distorted = state.range(3) != 0;
    const Camera c = makeCamera(lens, distorted);
    std::vector<double> in0, in1, out0(kBatch), out1(kBatch);
    if (toImage)
        fillInputs(in0, in1, -0.5, 0.9, -0.6, 0.3); // around the view direction
    else
        fillInputs(in0, in1, 1500.0, 4500.0, 800.0, 3200.0);
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int i = 0; i < kBatch; ++i) {
            if (toImage)
                c.SphereToImage(in0[size_t(i)], in1[size_t(i)], out0[size_t(i)], out1[size_t(i)], true);
            else
                c.ImageToSphere(in0[size_t(i)], in1[size_t(i)], out0[size_t(i)], out1[size_t(i)]);
        }
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void projectionArgs(benchmark::internal::Benchmark *b)
{
    // Names go by position and must follow the order in which BM_Projection reads state.range().
    // The loops give 12 x 2 x 2 = 48 runs.
    b->ArgNames({"type", "inverse", "threads"});
    for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 65535})
        for (int inverse : {0, 1})
            for (int threads : {1, 0})
                b->Args({type, inverse, threads});
}

void cameraArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"lens", "toImage", "threads", "distorted"});
    for (int lens : {0, 1, 2})
        for (int toImage : {0, 1})
            for (int threads : {1, 0})
                for (int distorted : {0, 1}) {
                    if (lens == LensModel_equirectangular && distorted)
                        continue;
                    b->Args({lens, toImage, threads, distorted});
                }
}

} // namespace

// Wall time is needed for the rate, as the default CPU time covers the calling thread and not the
// rest of the team.
BENCHMARK(BM_Projection)->Apply(projectionArgs)->UseRealTime();
BENCHMARK(BM_Camera)->Apply(cameraArgs)->UseRealTime();

VOX_BENCHMARK_MAIN()
