/*
 * Maps longitude and latitude linearly to the unit square and back. The inverse is built from
 * ColumnTerms and PhiFromColumn, so point-wise and column-wise use give the same angles.
 */
#include "ZMath/projections/Equirect.h"

#include <algorithm>

Equirect::Equirect() : ZProjection(0, M_PI_2, M_PI) {}

void Equirect::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    theta = wrapLongitude(theta);
    phi = clampLatitude(phi);
    *xn = (theta / M_PI + 1.0) * 0.5;
    *yn = (M_PI_2 - phi) / M_PI;
}

void Equirect::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    double unused = 0.0;
    ColumnTerms(xn, theta, &unused);
    *phi = PhiFromColumn(unused, yn);
}

void Equirect::ColumnTerms(double xn, double *theta, double *term) const
{
    *theta = 2.0 * M_PI * xn - M_PI;
    *term = 0.0;
}

// Row 0 is the north pole at +90 degrees, 0.5 the equator and 1 the south pole.
double Equirect::PhiFromColumn(double, double yn) const { return M_PI_2 - M_PI * yn; }

void Equirect::SinCosPhiFromColumns(int n, const double *, double yn, double *sinPhi, double *cosPhi) const
{
    double s = 0.0, c = 0.0;
    SinCosPhiFromColumn(0.0, yn, &s, &c);
    // A negative n is treated as 0 and writes nothing.
    std::fill(sinPhi, sinPhi + std::max(n, 0), s);
    std::fill(cosPhi, cosPhi + std::max(n, 0), c);
}

void Equirect::PlaneSize(double *width, double *height) const
{
    *width = 2.0 * M_PI;
    *height = M_PI;
}
