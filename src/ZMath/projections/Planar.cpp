#include "ZMath/projections/Planar.h"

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

void Planar::SinCosPhiFromColumns(int n, const double *term, double yn, double *sinPhi, double *cosPhi) const
{
    for (int i = 0; i < n; ++i)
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
