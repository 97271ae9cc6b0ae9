/*
 * Computes the weights of neighbouring samples for a fractional position t from 0 to 1, by linear,
 * cubic convolution or spline formulas. The cubic and spline kernels exist in a plain form and in
 * one using fused multiply-adds, both fed from the same coefficient tables. KernelFor picks a
 * function by number and reports how many weights it writes; CpuHasAvx2Fma tells whether the fused
 * form may run.
 */
#include "VistamerKernel/warp/InterpolationKernels.h"
#include "ZTools/ZCpu.h"

namespace {

// Keys cubic convolution, the coefficients as single-precision constants.
struct Keys
{
    // In terms of a: a + 2, a + 3, -5a, 8a and -4a. Changing a means changing all of them; a =
    // -0.5 gives 1.5, 2.5, 2.5, -4 and 2.
    float a, a2, a3, m5a, e8a, m4a;
};
constexpr Keys kBicubic{-0.5f, 1.5f, 2.5f, 2.5f, -4.0f, 2.0f};
constexpr Keys kSharper{-0.85f, 1.15f, 2.15f, 4.25f, -6.8f, 3.4f};
constexpr Keys kSmoother{-0.15f, 1.85f, 2.85f, 0.75f, -1.2f, 0.6f};

// For distances 0 to 1; it is 1 at 0 and 0 at 1.
inline float inner(const Keys &k, float s) { return (k.a2 * s - k.a3) * s * s + 1.0f; }
// For distances 1 to 2; it is 0 at both ends, so the pieces join.
inline float outer(const Keys &k, float s) { return ((k.a * s + k.m5a) * s + k.e8a) * s + k.m4a; }

inline void keys(const Keys &k, float *w, float t)
{
    // The samples lie at -1, 0, 1 and 2, hence these distances. For kBicubic, t = 0.5 gives
    // -0.0625, 0.5625, 0.5625, -0.0625, which add up to 1.
    w[0] = outer(k, 1.0f + t);
    w[1] = inner(k, t);
    w[2] = inner(k, 1.0f - t);
    w[3] = outer(k, 2.0f - t);
}

// Each fused step rounds once instead of twice, so the last bits can differ from inner.
__attribute__((target("avx2,fma"))) inline float innerF(const Keys &k, float s)
{
    return __builtin_fmaf(__builtin_fmaf(k.a2, s, -k.a3) * s, s, 1.0f);
}
__attribute__((target("avx2,fma"))) inline float outerF(const Keys &k, float s)
{
    return __builtin_fmaf(__builtin_fmaf(__builtin_fmaf(k.a, s, k.m5a), s, k.e8a), s, k.m4a);
}
__attribute__((target("avx2,fma"))) inline void keysF(const Keys &k, float *w, float t)
{
    w[0] = outerF(k, 1.0f + t);
    w[1] = innerF(k, t);
    w[2] = innerF(k, 1.0f - t);
    w[3] = outerF(k, 2.0f - t);
}

// Cubic c3 t^3 + c2 t^2 + c1 t + c0 in the nested form, double precision.
struct Cubic
{
    double c3, c2, c1, c0;
};
// Row k belongs to sample k - 2. The c3, c2 and c1 columns each add up to 0 and c0 to 1, so the
// weights sum to 1 for any t, up to rounding. At t = 0 only row 2 remains.
constexpr Cubic kS36[6] = {
    {1.0 / 11, -45.0 / 209, 26.0 / 209, 0},   {-6.0 / 11, 270.0 / 209, -156.0 / 209, 0},
    {13.0 / 11, -453.0 / 209, -3.0 / 209, 1}, {-13.0 / 11, 288.0 / 209, 168.0 / 209, 0},
    {6.0 / 11, -72.0 / 209, -42.0 / 209, 0},  {-1.0 / 11, 12.0 / 209, 7.0 / 209, 0},
};
// Same scheme with sample k - 3; at t = 0 only row 3 remains.
constexpr Cubic kS64[8] = {
    {-1.0 / 41, 168.0 / 2911, -97.0 / 2911, 0},     {6.0 / 41, -1008.0 / 2911, 582.0 / 2911, 0},
    {-24.0 / 41, 4032.0 / 2911, -2328.0 / 2911, 0}, {49.0 / 41, -6387.0 / 2911, -3.0 / 2911, 1},
    {-49.0 / 41, 4050.0 / 2911, 2340.0 / 2911, 0},  {24.0 / 41, -1080.0 / 2911, -624.0 / 2911, 0},
    {-6.0 / 41, 270.0 / 2911, 156.0 / 2911, 0},     {1.0 / 41, -45.0 / 2911, -26.0 / 2911, 0},
};

template <int N> inline void spline(const Cubic (&c)[N], float *w, float tf)
{
    const double t = tf;
    // Writes N floats, so w must have room for the whole table; rounding to single precision comes
    // last.
    for (int k = 0; k < N; ++k)
        w[k] = float(((c[k].c3 * t + c[k].c2) * t + c[k].c1) * t + c[k].c0);
}
template <int N> __attribute__((target("avx2,fma"))) inline void splineF(const Cubic (&c)[N], float *w, float tf)
{
    const double t = tf;
    for (int k = 0; k < N; ++k)
        w[k] = float(__builtin_fma(__builtin_fma(__builtin_fma(c[k].c3, t, c[k].c2), t, c[k].c1), t, c[k].c0));
}

} // namespace

void KernelBilinear(float *w, float t)
{
    w[0] = 1.0f - t;
    w[1] = t;
}
void KernelBicubic(float *w, float t) { keys(kBicubic, w, t); }
void KernelBicubicSharper(float *w, float t) { keys(kSharper, w, t); }
void KernelBicubicSmoother(float *w, float t) { keys(kSmoother, w, t); }
void KernelSpline36(float *w, float t) { spline(kS36, w, t); }
void KernelSpline64(float *w, float t) { spline(kS64, w, t); }

__attribute__((target("avx2,fma"))) void KernelBicubicFma(float *w, float t) { keysF(kBicubic, w, t); }
__attribute__((target("avx2,fma"))) void KernelBicubicSharperFma(float *w, float t) { keysF(kSharper, w, t); }
__attribute__((target("avx2,fma"))) void KernelBicubicSmootherFma(float *w, float t) { keysF(kSmoother, w, t); }
__attribute__((target("avx2,fma"))) void KernelSpline36Fma(float *w, float t) { splineF(kS36, w, t); }
__attribute__((target("avx2,fma"))) void KernelSpline64Fma(float *w, float t) { splineF(kS64, w, t); }

// Pass fused = true only on a processor with both AVX2 and FMA. An unknown id gives a null pointer
// and 0 taps, to be checked before calling; id 1 has a single form and ignores the flag.
InterpolationKernel WarpKernels::KernelFor(int id, bool fused, int &taps)
{
    switch (id) {
    case 1: taps = 2; return KernelBilinear;
    case 2: taps = 4; return fused ? KernelBicubicFma : KernelBicubic;
    case 3: taps = 4; return fused ? KernelBicubicSharperFma : KernelBicubicSharper;
    case 4: taps = 4; return fused ? KernelBicubicSmootherFma : KernelBicubicSmoother;
    case 5: taps = 6; return fused ? KernelSpline36Fma : KernelSpline36;
    case 6: taps = 8; return fused ? KernelSpline64Fma : KernelSpline64;
    default: taps = 0; return nullptr;
    }
}

bool WarpKernels::CpuHasAvx2Fma() { return ZTools::cpuHasAvx2() && ZTools::cpuHasFma(); }
bool WarpKernels::CpuHasAvx() { return ZTools::cpuHasAvx(); }
