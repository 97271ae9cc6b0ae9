#pragma once
// The map projections in which a panorama is laid out on its output plane.
//
// A projection maps a direction on the viewing sphere, longitude theta
// (0 ahead, positive right, -pi..pi) and latitude phi (positive up,
// -pi/2..pi/2), in radians, to normalised plane coordinates: the projection's
// whole plane is the unit square, x_n from 0 (left) to 1 (right), y_n from 0
// (top) to 1 (bottom). PlaneSize gives that square's size in the projection's
// own units. An inverse mapping that finds no direction writes OUT_ZONE into
// both angles; forward mappings never fail.
//
// Projections carry no lock: the mappings only read the object and run on many
// threads at once; SetParameter and SetType must not run meanwhile.
#include <QVector>

#include <cmath>
#include <memory>

// Type ids, stored in project files and handed to the shader twins.
enum ZProjectionType {
    PROJECTION_SPHERICAL = 0,
    PROJECTION_CYLINDRICAL = 1,
    PROJECTION_PLANAR = 2,
    PROJECTION_MERCATOR = 3,
    PROJECTION_PANINI = 4,
    PROJECTION_HAMMER = 5,
    PROJECTION_MIRRORBALL = 6,
    PROJECTION_ORTHO = 7,
    PROJECTION_STEREO = 8,
    PROJECTION_FISHEYE = 9,
    PROJECTION_AZIMUTAL = 10,
};

class ZProjection
{
public:
    // Marker of an inverse mapping without a direction, in both angles.
    static constexpr double OUT_ZONE = 100000.0;
    // A radius or denominator at most this large counts as zero.
    static constexpr double EPSLN = 1e-9;
    // Latitude limit (81 degrees) of the projections that cannot reach the
    // poles, and the values derived from it.
    static constexpr double LIMIT = 1.41371669411540695731;
    static constexpr double TAN_L = 6.31375151467504309898; // tan 81°
    static constexpr double H_TAN = 0.07919222016226814692; // 1 / (2 tan 81°)
    static constexpr double F_MAX = 2.54209043606055667510; // ln tan(45° + 81°/2)
    static constexpr double DENOM = 0.19668851780696019161; // 1 / (2 F_MAX)

    virtual ~ZProjection();

    // Forward mapping: direction to normalised plane point.
    virtual void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const = 0;
    // Inverse mapping: normalised plane point to direction, OUT_ZONE in both
    // outputs when the point has none.
    virtual void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const = 0;
    virtual int Type() const = 0;
    // Sets parameter `index` when it is below the parameter count; otherwise
    // nothing happens.
    virtual void SetParameter(int index, double value);
    // Size of the unit square in the projection's own units.
    virtual void PlaneSize(double *width, double *height) const = 0;
    // The plane's width spans the full 360 degrees of longitude.
    virtual bool IsHorizontallyComplete() const;
    // The plane's height spans the full 180 degrees of latitude.
    virtual bool IsVerticallyComplete() const;
    // A normalised crop rectangle converts to a longitude/latitude rectangle
    // and back, so a crop survives a change of projection as angles. True
    // for Equirect, Cylindrical, Planar, Mercator and Panini.
    virtual bool HasAngularExtent() const;
    // True when the longitude depends on xn alone: XYnToThetaPhi may then be
    // split into ColumnTerms, once per column (the longitude and one term of
    // the column), and PhiFromColumn per point, together giving exactly the
    // values XYnToThetaPhi gives. The defaults are exact for any projection
    // (the term is xn) but save nothing.
    virtual bool SplitsByColumn() const;
    virtual void ColumnTerms(double xn, double *theta, double *term) const;
    virtual double PhiFromColumn(double term, double yn) const;
    // The sine and cosine of PhiFromColumn(term, yn), for a warp that needs
    // only those. The default takes std::sin and std::cos of the latitude;
    // a projection may give them without the angle, equal to within a few
    // units in the last place.
    virtual void SinCosPhiFromColumn(double term, double yn, double *sinPhi, double *cosPhi) const;
    // SinCosPhiFromColumn for the n column terms of one line of the plane.
    virtual void SinCosPhiFromColumns(int n, const double *term, double yn, double *sinPhi, double *cosPhi) const;

    int ParameterCount() const { return m_parameterCount; }
    QVector<double> Parameters() const { return m_parameters; }
    void Limits(double *lonMin, double *lonMax, double *latMin, double *latMax) const;
    // Intersects the given angle range with the projection's limits, in place.
    void ClampToLimits(double &lonMin, double &lonMax, double &latMin, double &latMax) const;

    // The factory: replaces *holder by a default projection of `type` unless it
    // already holds one of that type. Unknown ids give an Equirect; 65535 a
    // Twist.
    static void SetType(ZProjection **holder, int type);
    static void SetType(std::unique_ptr<ZProjection> &holder, int type);
    // A new object of the source's class with its parameters, limits and
    // derived values (a Twist with its sub-projections).
    static ZProjection *Copy(const ZProjection &source);

protected:
    ZProjection(int parameterCount, double latLimit, double lonLimit);
    ZProjection(const ZProjection &) = default;
    ZProjection &operator=(const ZProjection &) = default;

    // A default projection of a plain (non-composite) type; every id other
    // than 1..10 gives an Equirect. Used by the factory and by Twist.
    static ZProjection *CreatePlain(int type);
    // A copy of a plain projection (parameters, limits and derived values),
    // or null for a composite one.
    static ZProjection *ClonePlain(const ZProjection &source);

    double param(int i) const { return m_parameters.at(i); }
    // Brings theta into the longitude limits by at most one turn each way.
    double wrapLongitude(double theta) const
    {
        if (theta < m_lonMin)
            theta += 2.0 * M_PI;
        if (theta > m_lonMax)
            theta -= 2.0 * M_PI;
        return theta;
    }
    double clampLongitude(double theta) const
    {
        return theta < m_lonMin ? m_lonMin : (theta > m_lonMax ? m_lonMax : theta);
    }
    double clampLatitude(double phi) const { return phi < m_latMin ? m_latMin : (phi > m_latMax ? m_latMax : phi); }
    static void setOutZone(double *theta, double *phi)
    {
        *theta = OUT_ZONE;
        *phi = OUT_ZONE;
    }

    int m_parameterCount;
    QVector<double> m_parameters;
    double m_latMin;
    double m_latMax;
    double m_lonMin;
    double m_lonMax;
};

// Turns the sphere by 90 degrees about the horizontal axis: the old front
// becomes the zenith and the old nadir the front.
void PitchRotation90(double theta, double phi, double *thetaOut, double *phiOut);
// The inverse of PitchRotation90.
void PitchRotation90Inverse(double theta, double phi, double *thetaOut, double *phiOut);
