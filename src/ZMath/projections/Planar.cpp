#include "ZMath/projections/Planar.h"

#include "ZTools/ZCpu.h"

#include <cmath>
#include <immintrin.h>

Planar::Planar() : ZProjection(1, LIMIT, LIMIT) {}

void Planar::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    const double squeeze = param(0);
    theta = clampLongitude(theta);
    phi = clampLatitude(phi);
    const double x = 0.5 + H_TAN * std::tan(theta);
    *yn = 0.5 - H_TAN * std::tan(phi) / std::cos(theta);
    *xn = 0.5 + (x - 0.5) * (1.0 - squeeze);
}

void Planar::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    const double keep = 1.0 - param(0);
    if (keep == 0.0) {
        // A full squeeze puts every direction on the centre column; only that
        // column has directions (those straight ahead in longitude).
        if (xn != 0.5) {
            setOutZone(theta, phi);
            return;
        }
        *theta = 0.0;
        *phi = std::atan((1.0 - 2.0 * yn) * TAN_L);
        return;
    }
    double c = 0.0;
    ColumnTerms(xn, theta, &c);
    *phi = PhiFromColumn(c, yn);
}

void Planar::ColumnTerms(double xn, double *theta, double *term) const
{
    const double x = 0.5 + (xn - 0.5) / (1.0 - param(0));
    *theta = std::atan((2.0 * x - 1.0) * TAN_L);
    *term = std::cos(*theta);
}

double Planar::PhiFromColumn(double term, double yn) const { return std::atan((1.0 - 2.0 * yn) * TAN_L * term); }

void Planar::SinCosPhiFromColumn(double term, double yn, double *sinPhi, double *cosPhi) const
{
    sinCosPhi(term, yn, sinPhi, cosPhi);
}

namespace {

// sinCosPhi's arithmetic four columns per step, k = (1 - 2 yn) tan(81 deg):
// the same IEEE operations in the same order (no fused multiply-add), so the
// same values. Returns the number of columns done; a step holding a column
// beyond the overflow guard is left, with the rest, to the caller.
__attribute__((target("avx2"))) int sinCosPhiWide(int n, const double *term, double k, double *sinPhi, double *cosPhi)
{
    const __m256d kk = _mm256_set1_pd(k), one = _mm256_set1_pd(1.0), limit = _mm256_set1_pd(1e150);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d t = _mm256_mul_pd(kk, _mm256_loadu_pd(term + i));
        if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(t, magnitude), limit, _CMP_LT_OQ)) != 0xF)
            break;
        const __m256d r = _mm256_div_pd(one, _mm256_sqrt_pd(_mm256_add_pd(one, _mm256_mul_pd(t, t))));
        _mm256_storeu_pd(sinPhi + i, _mm256_mul_pd(t, r));
        _mm256_storeu_pd(cosPhi + i, r);
    }
    return i;
}

} // namespace

void Planar::SinCosPhiFromColumns(int n, const double *term, double yn, double *sinPhi, double *cosPhi) const
{
    int i = ZTools::cpuHasAvx2() ? sinCosPhiWide(n, term, (1.0 - 2.0 * yn) * TAN_L, sinPhi, cosPhi) : 0;
    for (; i < n; ++i)
        sinCosPhi(term[i], yn, sinPhi + i, cosPhi + i);
}

inline void Planar::sinCosPhi(double term, double yn, double *sinPhi, double *cosPhi) const
{
    const double t = (1.0 - 2.0 * yn) * TAN_L * term;
    // Beyond 1e150 the square would overflow; such a latitude is the pole.
    if (!(std::fabs(t) < 1e150)) {
        ZProjection::SinCosPhiFromColumn(term, yn, sinPhi, cosPhi);
        return;
    }
    const double r = 1.0 / std::sqrt(1.0 + t * t);
    *sinPhi = t * r;
    *cosPhi = r;
}

void Planar::PlaneSize(double *width, double *height) const
{
    *width = 2.0 * TAN_L;
    *height = 2.0 * TAN_L;
}
