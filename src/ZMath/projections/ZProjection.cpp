/*
 * Holds what the projections share: the parameter values, the angular limits, fallback behaviour
 * for the virtual methods, the factories and the quarter-turn pitch rotations. The column methods
 * split the inverse mapping into a part per column and a part per row, and their fallbacks chain
 * down to XYnToThetaPhi, so a projection works without overriding them. Creating and copying pick
 * the concrete class by type id, and the raw pointers they return belong to the caller.
 */
#include "ZMath/projections/ZProjection.h"

#include "ZMath/projections/Azimutal.h"
#include "ZMath/projections/Cylindrical.h"
#include "ZMath/projections/Equirect.h"
#include "ZMath/projections/Fisheye.h"
#include "ZMath/projections/Hammer.h"
#include "ZMath/projections/Mercator.h"
#include "ZMath/projections/MirrorBall.h"
#include "ZMath/projections/Orthographic.h"
#include "ZMath/projections/Panini.h"
#include "ZMath/projections/Planar.h"
#include "ZMath/projections/Stereographic.h"
#include "ZMath/projections/Twist.h"

#include <algorithm>

// The limits are symmetric about zero and the parameters start at 0; a subclass with other
// defaults, such as Panini, writes them in its own constructor.
ZProjection::ZProjection(int parameterCount, double latLimit, double lonLimit)
    : m_parameterCount(parameterCount), m_parameters(parameterCount, 0.0), m_latMin(-latLimit), m_latMax(latLimit),
      m_lonMin(-lonLimit), m_lonMax(lonLimit)
{
}

ZProjection::~ZProjection() = default;

// An index out of range is ignored. Overrides that cache derived values call this first and
// recompute afterwards.
void ZProjection::SetParameter(int index, double value)
{
    if (index >= 0 && index < m_parameterCount)
        m_parameters[index] = value; // detaches a shared vector first
}

bool ZProjection::IsHorizontallyComplete() const { return false; }
bool ZProjection::IsVerticallyComplete() const { return false; }
bool ZProjection::HasAngularExtent() const { return false; }

bool ZProjection::SplitsByColumn() const { return false; }

// Here the term is xn itself, which PhiFromColumn takes back as xn. The two must be overridden
// together, since they share the meaning of the term; Planar uses the cosine of the longitude.
void ZProjection::ColumnTerms(double xn, double *theta, double *term) const
{
    // The longitude is read on the middle row, which stands for the whole column only if longitude
    // does not vary with yn.
    double phi = 0.0;
    XYnToThetaPhi(xn, 0.5, theta, &phi);
    *term = xn;
}

double ZProjection::PhiFromColumn(double term, double yn) const
{
    double theta = 0.0, phi = 0.0;
    XYnToThetaPhi(term, yn, &theta, &phi);
    return phi;
}

// Goes through the virtual PhiFromColumn, so overriding that one is enough. Planar also comes back
// here when its tangent is too large to square.
void ZProjection::SinCosPhiFromColumn(double term, double yn, double *sinPhi, double *cosPhi) const
{
    const double phi = PhiFromColumn(term, yn);
    *sinPhi = std::sin(phi);
    *cosPhi = std::cos(phi);
}

// Handles n columns of one row; each of the three arrays must hold n values.
void ZProjection::SinCosPhiFromColumns(int n, const double *term, double yn, double *sinPhi, double *cosPhi) const
{
    for (int i = 0; i < n; ++i)
        SinCosPhiFromColumn(term[i], yn, sinPhi + i, cosPhi + i);
}

void ZProjection::Limits(double *lonMin, double *lonMax, double *latMin, double *latMax) const
{
    *lonMin = m_lonMin;
    *lonMax = m_lonMax;
    *latMin = m_latMin;
    *latMax = m_latMax;
}

// Can only narrow the caller's range. A range wholly outside the limits comes back inverted:
// longitudes 2 to 3 against a limit of pi/2 become 2 to 1.57.
void ZProjection::ClampToLimits(double &lonMin, double &lonMax, double &latMin, double &latMax) const
{
    lonMin = std::max(lonMin, m_lonMin);
    lonMax = std::min(lonMax, m_lonMax);
    latMin = std::max(latMin, m_latMin);
    latMax = std::min(latMax, m_latMax);
}

// Does not return null: an unlisted id, Twist's included, gives an Equirect, and Twist relies on
// this so as not to nest.
ZProjection *ZProjection::CreatePlain(int type)
{
    switch (type) {
    case PROJECTION_CYLINDRICAL: return new Cylindrical;
    case PROJECTION_PLANAR: return new Planar;
    case PROJECTION_MERCATOR: return new Mercator;
    case PROJECTION_PANINI: return new Panini;
    case PROJECTION_HAMMER: return new Hammer;
    case PROJECTION_MIRRORBALL: return new MirrorBall;
    case PROJECTION_ORTHO: return new Orthographic;
    case PROJECTION_STEREO: return new Stereographic;
    case PROJECTION_FISHEYE: return new Fisheye;
    case PROJECTION_AZIMUTAL: return new Azimutal;
    default: return new Equirect;
    }
}

// The casts are unchecked, so Type() must name the object's real class. Copy construction carries
// over limits and cached values that the parameters alone may not reproduce. A new plain type
// needs a case here as well as in CreatePlain; without one the result is null.
ZProjection *ZProjection::ClonePlain(const ZProjection &source)
{
    switch (source.Type()) {
    case PROJECTION_SPHERICAL: return new Equirect(static_cast<const Equirect &>(source));
    case PROJECTION_CYLINDRICAL: return new Cylindrical(static_cast<const Cylindrical &>(source));
    case PROJECTION_PLANAR: return new Planar(static_cast<const Planar &>(source));
    case PROJECTION_MERCATOR: return new Mercator(static_cast<const Mercator &>(source));
    case PROJECTION_PANINI: return new Panini(static_cast<const Panini &>(source));
    case PROJECTION_HAMMER: return new Hammer(static_cast<const Hammer &>(source));
    case PROJECTION_MIRRORBALL: return new MirrorBall(static_cast<const MirrorBall &>(source));
    case PROJECTION_ORTHO: return new Orthographic(static_cast<const Orthographic &>(source));
    case PROJECTION_STEREO: return new Stereographic(static_cast<const Stereographic &>(source));
    case PROJECTION_FISHEYE: return new Fisheye(static_cast<const Fisheye &>(source));
    case PROJECTION_AZIMUTAL: return new Azimutal(static_cast<const Azimutal &>(source));
    default: return nullptr;
    }
}

ZProjection *ZProjection::Copy(const ZProjection &source)
{
    // Twist owns two sub-projections, which its copy constructor clones; ClonePlain would return
    // null for it.
    if (source.Type() == Twist::TYPE)
        return new Twist(static_cast<const Twist &>(source));
    return ClonePlain(source);
}

void ZProjection::SetType(ZProjection **holder, int type)
{
    if (!holder)
        return;
    // An object of the right type stays, with its current parameters.
    if (*holder && (*holder)->Type() == type)
        return;
    // Built before the old object is deleted, so a throwing constructor leaves the holder
    // unchanged.
    ZProjection *created = type == Twist::TYPE ? new Twist : CreatePlain(type);
    delete *holder;
    *holder = created;
}

void ZProjection::SetType(std::unique_ptr<ZProjection> &holder, int type)
{
    if (holder && holder->Type() == type)
        return;
    // Starting from null, the raw overload only builds; reset then deletes the old object.
    ZProjection *created = nullptr;
    SetType(&created, type);
    holder.reset(created);
}

// Both pitch rotations take the sign of each output angle from fixed tests, so
// that the special points (poles, the front) get fixed answers. The angles
// themselves are the arc cosines of the steps' ratios, evaluated through atan2
// so that they keep full precision where the ratio is close to 1.
namespace {

// acos(rho) for rho = sqrt(1 - z^2), rho in [0, 1].
inline double arcCos(double rho, double z) { return std::atan2(std::fabs(z), rho); }

// acos(u / sqrt(1 + sin^2(theta) / tan^2(phi))) with u = +1 or -1.
inline double arcCosRatio(double u, double sinTheta, double tanPhi)
{
    // Scaling both legs by |tan(phi)| avoids a division. With |sin(theta)| = |tan(phi)| = 1 and u
    // = -1 the result is 135 degrees.
    return std::atan2(std::fabs(sinTheta), u * std::fabs(tanPhi));
}

// The two rotations differ only in which sign of Z gives a positive latitude
// and which sign of sin(phi) a negative ratio: `turn` is +1 for the rotation
// and -1 for its inverse.
inline void pitchRotation(double turn, double theta, double phi, double *thetaOut, double *phiOut)
{
    // Each sine and cosine once: these run per output pixel of the mirror
    // ball and the little planet.
    const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    // (X, Y, Z) points right, up and to the front. The turned vector is (X, turn * Z, -turn * Y):
    // its height gives phiOut, and the other two, divided by cos(phi), give thetaOut.
    const double X = sinTheta * cosPhi;
    const double Y = sinPhi;
    const double Z = cosTheta * cosPhi;
    // Rounding can lift the root slightly above 1, outside the range arcCos expects.
    const double rho = std::min(1.0, std::sqrt(X * X + Y * Y));
    *phiOut = turn * Z > 0 ? arcCos(rho, Z) : -arcCos(rho, Z);
    const double s = X < 0 ? -1.0 : 1.0;
    const double tanPhi = std::tan(phi);
    const double t = tanPhi * tanPhi;
    // For the front, theta = phi = 0, both atan2 arguments would be zero, so the horizon gets a
    // fixed quarter turn instead.
    if (t > 0) {
        const double u = turn * sinPhi > 0 ? -1.0 : 1.0;
        *thetaOut = s * arcCosRatio(u, sinTheta, tanPhi);
    } else {
        *thetaOut = s * M_PI_2;
    }
}

} // namespace

// Takes the front to the upper pole and the nadir to the front: phi = -pi/2 at theta = 0 comes out
// as (0, 0), up to rounding.
void PitchRotation90(double theta, double phi, double *thetaOut, double *phiOut)
{
    pitchRotation(1.0, theta, phi, thetaOut, phiOut);
}

void PitchRotation90Inverse(double theta, double phi, double *thetaOut, double *phiOut)
{
    pitchRotation(-1.0, theta, phi, thetaOut, phiOut);
}
