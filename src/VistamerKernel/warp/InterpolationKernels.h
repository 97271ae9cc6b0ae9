#pragma once
// Separable interpolation kernels of the warp. Each fills the weights of one
// axis for the fractional offset t (normally in [0, 1); any t is evaluated as
// the same polynomial): weight k belongs to pixel i - N/2 + 1 + k. No tables,
// no state: any number of threads may call them.
//
//   id 0 nearest (no kernel), 1 bilinear (N 2), 2 bicubic a = -0.5 (N 4),
//   3 bicubic sharper a = -0.85, 4 bicubic smoother a = -0.15,
//   5 Spline36 (N 6), 6 Spline64 (N 8).
//
// The cubic kernels work in single precision, the splines in double with the
// weights stored as float. The *Fma forms use fused multiply-adds and run
// only on processors with AVX2 and FMA; they differ from the plain forms by
// rounding alone.

using InterpolationKernel = void (*)(float *weights, float t);

void KernelBilinear(float *w, float t);
void KernelBicubic(float *w, float t);
void KernelBicubicSharper(float *w, float t);
void KernelBicubicSmoother(float *w, float t);
void KernelSpline36(float *w, float t);
void KernelSpline64(float *w, float t);

void KernelBicubicFma(float *w, float t);
void KernelBicubicSharperFma(float *w, float t);
void KernelBicubicSmootherFma(float *w, float t);
void KernelSpline36Fma(float *w, float t);
void KernelSpline64Fma(float *w, float t);

namespace WarpKernels {
// Lowest id with a kernel, highest id; ids outside 0..6 are not methods.
constexpr int kNearest = 0;
constexpr int kBicubic = 2;
constexpr int kLastId = 6;

// The kernel of id 1..6 and its taps per axis (plain or fused form);
// null and 0 for any other id.
InterpolationKernel KernelFor(int id, bool fused, int &taps);
// Whether this processor runs the fused forms (AVX2 and FMA).
bool CpuHasAvx2Fma();
bool CpuHasAvx();
} // namespace WarpKernels
