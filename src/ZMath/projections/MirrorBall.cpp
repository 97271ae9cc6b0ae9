#include "ZMath/projections/MirrorBall.h"

MirrorBall::MirrorBall() : ZProjection(0, M_PI_2, M_PI) {}

void MirrorBall::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    theta = clampLongitude(theta);
    phi = clampLatitude(phi);
    // After the pitch rotation phi' is the elevation towards the front and
    // theta' the angle around it; the radius is 0.5 sin(gamma / 2) for the
    // angle gamma between the direction and the front.
    double th, ph;
    PitchRotation90(theta, phi, &th, &ph);
    const double r = 0.5 * std::cos(ph / 2.0 + M_PI_4);
    *xn = 0.5 + std::sin(th) * r;
    *yn = 0.5 + std::cos(th) * r;
}

void MirrorBall::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    const double a = 2.0 * (xn - 0.5);
    const double b = 2.0 * (yn - 0.5);
    const double th = std::atan2(a, b);
    const double rho = std::sqrt(a * a + b * b);
    if (!(rho <= 1.0)) {
        setOutZone(theta, phi);
        return;
    }
    const double ph = 2.0 * std::acos(rho) - M_PI_2;
    PitchRotation90Inverse(th, ph, theta, phi);
}

void MirrorBall::PlaneSize(double *width, double *height) const
{
    *width = M_PI;
    *height = M_PI;
}
