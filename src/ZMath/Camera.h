#pragma once
// Camera: the per-picture camera and lens model, and every mapping between the
// picture's pixels, 3D world directions and longitude/latitude.
//
// Frames: world directions (x, y, z) have x down, y right, z ahead; longitude
// lambda and latitude phi give (-sin phi, sin lambda cos phi, cos lambda cos
// phi). The camera frame is (c0, c1, c2) = cP * world: c0 grows with the
// picture row, c1 with the column, c2 along the optical axis. Pixels (u, v)
// are column and row of the full-size picture.
//
// Markers instead of errors: a forward mapping that cannot place a direction
// writes (-10000, -10000), or (-1, -1) at a reduced picture level; degenerate
// geometry gives values that are not numbers. Nothing here throws except
// std::bad_alloc from the matrices.
//
// A camera carries no lock: the mappings only read it and may run on many
// threads at once; Update and the field setters must not run meanwhile. Every
// change of a field is followed by Update before the next mapping.
#include "ZMath/DenseMatrix.h"
#include "ZMath/Quaternion.h"

#include <cmath>
#include <cstdint>

enum LensModel {
    LensModel_standard = 0,        // rectilinear
    LensModel_fisheye = 1,         // equidistant fisheye
    LensModel_equirectangular = 2, // full 360 x 180 degree picture
};

class Camera
{
public:
    static constexpr int kTableSize = 1001;
    // Pixel position written for a direction that cannot be placed.
    static constexpr double kUnmappable = -10000.0;

    Camera();
    // A copy is at level 0 with its derived state rebuilt.
    Camera(const Camera &other);
    Camera &operator=(const Camera &other);
    virtual ~Camera();

    // Pixel of the unit world direction, or the unmappable marker; with
    // checkFront, directions outside the visible cone give the marker too.
    virtual void PointToImage(double x, double y, double z, double &u, double &v, bool checkFront) const;
    virtual void SphereToImage(double lambda, double phi, double &u, double &v, bool checkFront) const;
    // World direction of the pixel, not normalised.
    virtual void ImageToPoint(double u, double v, double &x, double &y, double &z) const;
    virtual void ImageToSphere(double u, double v, double &lambda, double &phi) const;
    // Keeps the virtual table's sixth slot; does nothing.
    virtual void Reserved();

    // Rebuilds cP, cPInverse, the view direction and maxcos for the picture
    // at pyramid level `level` (>= 0); rectilinear cameras also refresh the
    // distortion table.
    void Update(int level);
    // The same rebuild with level -1: pixel positions are then scaled by `scale`.
    void UpdateMatrices();
    // Whether the derived state (cP, cPInverse, the view direction, maxcos)
    // was rebuilt from the fields as they are now: false after a field
    // changed without Update, and for a camera never updated.
    bool IsUpdated() const;
    // Rebuilds the derived state when it no longer follows the fields,
    // keeping the level (or the scale at level -1); true when it rebuilt.
    bool UpdateIfChanged();
    // Rebuilds the inverse-distortion table when the model or a coefficient
    // changed since it was built.
    void UpdateDistortionTable();
    // Takes over `other`'s table when it was built for exactly this camera's
    // model and coefficients (cameras sharing their lens need only one
    // build); false, and nothing changed, otherwise.
    bool TakeDistortionTable(const Camera &other);
    // Interpolated inverse distortion at rho >= 0 (continued linearly beyond 1).
    double LookupDistortionTable(double rho) const;
    // Memory estimate of one camera in bytes, whatever its state.
    static int MemoryUsage() { return 8564; }

    // Moves every point of a 2 x N list (row 0 the row, row 1 the column)
    // radially about the shifted centre by the inverse of the rectilinear
    // distortion, or by the distortion itself.
    void UndistortPoints(DenseMatrix &points);
    void DistortPoints(DenseMatrix &points);

    // Per-lens branches of the mappings, without the visibility test.
    void RectilinearPointToImage(double x, double y, double z, double &u, double &v) const;
    void FisheyePointToImage(double x, double y, double z, double &u, double &v) const;
    void EquirectPointToImage(double x, double y, double z, double &u, double &v) const;
    void EquirectImageToPoint(double u, double v, double &x, double &y, double &z) const;
    // theta (angle from the optical axis) and e (pixel distance from the
    // shifted circle centre) are written when given.
    void FisheyeImageToPoint(double u, double v, double &x, double &y, double &z, double *theta = nullptr,
                             double *e = nullptr) const;

    // Pixel in the picture at the camera's level or scale, or (-1, -1).
    void SphereToImageAtLevel(double lambda, double phi, double &u, double &v) const;
    // The same with the sine and cosine of lambda given (a warp computes them
    // once per output column); the same values when they are std::sin and
    // std::cos of lambda.
    void SphereToImageAtLevel(double sinLambda, double cosLambda, double phi, double &u, double &v) const;
    // The same with the sine and cosine of phi given as well.
    void SphereToImageAtLevel(double sinLambda, double cosLambda, double sinPhi, double cosPhi, double &u,
                              double &v) const;
    // The same for n directions at once (a line of a warp), each giving what
    // the one-direction form gives; a lens it does not map gives -1 for every
    // position.
    void SphereToImageAtLevel(int n, const double *sinLambda, const double *cosLambda, const double *sinPhi,
                              const double *cosPhi, double *u, double *v) const;
    // Unit ray of the pixel in a lens-centred frame, reading `f` as the field
    // of view in radians for every lens type; no rotation or distortion.
    void ImageToPointUndistorted(double u, double v, double &p, double &q, double &r) const;
    bool ContainsDirection(double lambda, double phi, int width, int height) const;
    // The same test for the unit point of a direction (DirectionPoint): a
    // caller testing one direction against many cameras makes it once.
    bool ContainsPoint(double x, double y, double z, int width, int height) const;
    // The unit point SphereToImage maps for longitude lambda and latitude
    // phi: (-sin phi, sin lambda cos phi, cos lambda cos phi).
    static void DirectionPoint(double lambda, double phi, double &x, double &y, double &z)
    {
        const double cphi = std::cos(phi);
        x = -std::sin(phi);
        y = std::sin(lambda) * cphi;
        z = std::cos(lambda) * cphi;
    }
    void PolesInImage(bool &north, bool &south, int width, int height) const;
    // Optical axis in world coordinates from the orientation alone.
    void ViewDirection(double &x, double &y, double &z) const;
    void CenterToSphere(double &lambda, double &phi, bool withShift) const;
    // Residual in squared pixels between (uA, vA) in this picture and (uB, vB)
    // in the other; Huber's robust form with threshold T when robust is set.
    // A result that is not a number is returned as 1e6.
    double AngularResidual(double uA, double vA, const Camera &other, double uB, double vB, bool robust,
                           double T) const;
    // AngularResidual in two halves: what the point (uA, vA) of this picture
    // brings (its direction; for two fisheye pictures also its angle and
    // radius), then its residual against (uB, vB) in the other picture. A
    // start kept while only the other picture moves gives the same residual
    // as AngularResidual.
    struct ResidualStart
    {
        double x = 0.0, y = 0.0, z = 0.0, theta = 0.0, e = 0.0;
        bool angular = false; // both pictures fisheye: the angle between the rays
    };
    ResidualStart StartResidual(double uA, double vA, const Camera &other) const;
    double FinishResidual(const ResidualStart &start, double uB, double vB, bool robust, double T) const;
    // Subtracts (adds back) the centre (cx, cy) from a 2 x N point list.
    void ToCentered(DenseMatrix &points) const;
    void FromCentered(DenseMatrix &points) const;

    // Fields, with their defaults.
    int32_t lens = LensModel_standard;
    DenseMatrix rotation; // world-to-camera rotation (identity)
    double f = 0.0;       // rectilinear: focal length in pixels; fisheye: field of view in radians
    double radius = 1.0;  // normalising radius of the rectilinear distortion, pixels
    double cx = 0.0;      // half the picture width; fisheye: column of the circle centre
    double cy = 0.0;      // half the picture height; fisheye: row of the circle centre
    bool doKX = true;     // distortion is applied
    double k1 = 0.0, k2 = 0.0, k3 = 0.0;
    double offset_x = 0.0;          // optical centre shift, pixels (column)
    double offset_y = 0.0;          // optical centre shift, pixels (row)
    uint8_t distortionModel = 0;    // rectilinear distortion model; 0 radial, else the polynomial model
    double fisheye_radius = 1000.0; // image circle radius in pixels (half field of view)
    bool hasHomography = false;
    DenseMatrix homography; // extra matrix between rotation and lens (identity)
    int32_t optimizationGroup = 0;
    int32_t optimizationGroupIndex = 0;
    // Rolling-shutter correction of fisheye pictures: carried and copied; the
    // mappings do not apply it.
    int32_t rollingShutterCorrectionLevel = 0;
    Quaternion rollingShutterCorrectionQuaternion = Quaternion::IDENTITY;
    int32_t rollingShutterLines = 0;
    DenseMatrix cP;                      // derived world-to-camera matrix with focal length and homography
    DenseMatrix cPInverse;               // derived camera-to-world matrix
    float scale = 1.0f;                  // picture scale used at level -1
    int32_t level = 0;                   // pyramid level in use, or -1 for `scale`
    double vx = 0.0, vy = 0.0, vz = 1.0; // derived unit direction of pixel (cx, cy)
    double maxcos = -1.0;                // derived cosine limit of the visible cone
    double focal35Scale = 0.0;           // pixels per mm of 35 mm-equivalent focal length
    double distortionTableSum = 1.0;     // k1 + k2 + k3 when the table was last built
    double distortionTable[kTableSize];

    // Other names of the same members.
    double &pixelsPerMm() { return focal35Scale; }
    double pixelsPerMm() const { return focal35Scale; }
    int32_t &model() { return lens; }
    int32_t model() const { return lens; }

private:
    void copyFrom(const Camera &other);
    void rebuild(int newLevel);
    void buildDistortionTable();
    // The radial factor (rho > 0) that moves an ideal point at rho to the
    // picture, and the one that moves a picture point at rho back.
    double distortionFactor(double rho) const
    {
        if (distortionModel != 0)
            return LookupDistortionTable(rho) / rho;
        const double r2 = rho * rho;
        return 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
    }
    double undistortionFactor(double rho) const;
    double polynomialInverseFactor(double rho) const;
    void movePointsRadially(DenseMatrix &points, bool distort);
    // Bodies of PointToImage, RectilinearPointToImage and the direction forms
    // of SphereToImageAtLevel, shared with the line form.
    inline void pointToImage(double x, double y, double z, double &u, double &v, bool checkFront) const;
    inline void rectilinearPointToImage(double x, double y, double z, double &u, double &v) const;
    inline void sphereToImageAtLevel(double sinLambda, double cosLambda, double sinPhi, double cosPhi, double &u,
                                     double &v) const;
    // The branches of the rectilinear mapping after its arithmetic part, and
    // a picture position taken to the camera's level ((-1, -1) unmappable)
    // with the level's divisor 2^level (unused at level -1, which scales).
    inline void rectilinearFinish(double up, double vp, double rho, double &u, double &v) const;
    inline double levelDivisor() const;
    inline void toLevel(double &u, double &v, double divisor) const;

    // The fields the derived state was last rebuilt from, in a fixed order.
    static constexpr int kInputCount = 32;
    void inputs(double out[kInputCount]) const;
    double m_builtFrom[kInputCount] = {};
    bool m_built = false;

    // Model and coefficients the table was built for.
    bool m_tableBuilt = false;
    uint8_t m_tableModel = 0;
    double m_tableK1 = 0.0, m_tableK2 = 0.0, m_tableK3 = 0.0;
};

// The pixel transform from a picture reduced 2^level times to the full-size
// picture, centre of pixel to centre of pixel.
DenseMatrix LevelScaleMatrix(int level);
