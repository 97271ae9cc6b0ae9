// Picture placement and whole-panorama rotation: one picture's orientation
// and lens values, mouse moves, rolls and zooms of a selection, rotations of
// cameras or of the whole panorama, centring, real-time drag and roll, and the
// crop from a centre, half sizes and a rotation.
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZMath/Rotation.h"

#include <algorithm>
#include <cmath>

namespace {

// A direction from an inverse projection is valid when its longitude is below 10.
constexpr double kValidTheta = 10.0;

// Multiplying on the right turns the camera in the panorama's frame. The same matrix M given to
// two cameras A and B leaves A x B^T as it was, so pictures turned together stay aligned with each
// other.
void rotateCamera(Camera &camera, const DenseMatrix &rotation)
{
    camera.rotation = camera.rotation * rotation;
    camera.Update(0);
}

// Fisheye: f = fov, else f = cx / tan(fov / 2).
double focalOfFov(const Camera &c, double fov)
{
    // Angles are in radians. A flat lens with cx = 1000 and a fov of pi/2 gives 1000 / tan(pi/4) =
    // 1000.
    return c.lens == LensModel_fisheye ? fov : c.cx / std::tan(fov / 2.0);
}

} // namespace

// The fov is stored without a range check, so it must already suit the lens: for a flat lens, 0
// would divide by tan(0). FocalForFov tests a value first without changing the camera.
void PanoDef::SetImageLocation(int index, double yaw, double pitch, double roll, double fov)
{
    if (index < 0 || index >= images.size() || index >= cameras.size())
        return;
    Camera &c = cameras[index];
    c.rotation = RotationFromYawPitchRoll(yaw, pitch, roll);
    c.f = focalOfFov(c, fov);
    dirty = true;
    colorConstraintsDirty = true;
}

// Returns NaN for a bad index or an unusable fov. The negated comparison also catches a fov that
// is itself NaN.
double PanoDef::FocalForFov(int index, double fov) const
{
    if (index < 0 || index >= cameras.size())
        return std::nan("");
    const Camera &c = cameras[index];
    const bool fisheye = c.lens == LensModel_fisheye;
    // A flat lens sees less than half the sphere; a fisheye at most all of it.
    if (!(fov > 0) || (fisheye ? fov > 2 * M_PI : fov >= M_PI))
        return std::nan("");
    return focalOfFov(c, fov);
}

void PanoDef::SetImageLocationLens(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                                   double k3, double offx, double offy)
{
    // Tested again here because SetImageLocation returns silently on a bad index, and the camera
    // access after it would then run out of range.
    if (index < 0 || index >= images.size() || index >= cameras.size())
        return;
    SetImageLocation(index, yaw, pitch, roll, fov);
    Camera &c = cameras[index];
    c.k1 = k1;
    c.k2 = k2;
    c.k3 = k3;
    c.offset_x = offx;
    c.offset_y = offy;
}

// H must point to nine values even when doH is false, since they are copied either way.
void PanoDef::SetImageLocationFull(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                                   double k3, double offx, double offy, bool doH, const double H[9])
{
    if (index < 0 || index >= images.size() || index >= cameras.size())
        return;
    SetImageLocationLens(index, yaw, pitch, roll, fov, k1, k2, k3, offx, offy);
    Camera &c = cameras[index];
    c.hasHomography = doH;
    // The matrix needs its nine elements before they are written through Data(k).
    if (c.homography.Rows() != 3 || c.homography.Cols() != 3)
        c.homography.Resize(3, 3);
    for (int k = 0; k < 9; ++k)
        *c.homography.Data(k) = H[k];
}

// On a bad index the outputs stay untouched, so the caller has to initialise them.
void PanoDef::GetImageLocation(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov,
                               double &k1, double &k2, double &k3, double &offx, double &offy) const
{
    if (index < 0 || index >= images.size() || index >= cameras.size())
        return;
    const Camera &c = cameras[index];
    RotationToYawPitchRoll(c.rotation, yaw, pitch, roll);
    if (c.lens == LensModel_fisheye) {
        fov = c.f;
        focal = 2.0 * c.fisheye_radius / c.focal35Scale / fov;
    } else {
        // Inverse of focalOfFov: cx = 1000 and f = 1000 give 2 x atan(1) = pi/2.
        fov = 2.0 * std::atan(c.cx / c.f);
        focal = c.f / c.focal35Scale;
    }
    k1 = c.k1;
    k2 = c.k2;
    k3 = c.k3;
    offx = c.offset_x;
    offy = c.offset_y;
}

void PanoDef::GetImageLocationFull(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov,
                                   double &k1, double &k2, double &k3, double &offx, double &offy, bool &doH,
                                   double H[9]) const
{
    if (index < 0 || index >= images.size() || index >= cameras.size())
        return;
    GetImageLocation(index, yaw, pitch, roll, focal, fov, k1, k2, k3, offx, offy);
    const Camera &c = cameras[index];
    doH = c.hasHomography;
    // Elements that the stored matrix does not have are returned as 0.
    for (int k = 0; k < 9; ++k)
        H[k] = k < c.homography.Count() ? c.homography.Value(k) : 0.0;
}

// The first index is the reference picture. Mode 0 moves it to the pointer and keeps its roll,
// mode 1 adds dRoll, and mode 2 sets fields of view. The other pictures follow the reference's
// turn, so the selection moves as one rigid group.
void PanoDef::MouseEdit(int mode, const QVector<int> &indexes, double xc, double yc, double dRoll,
                        const QVector<double> &fov)
{
    const int n = std::min<int>(images.size(), cameras.size());
    if (indexes.isEmpty() || indexes[0] < 0 || indexes[0] >= n)
        return;
    const int ref = indexes[0];

    double theta = 0.0, phi = 0.0;
    if (mode == 0) {
        ProjectionMap(xc, yc, theta, phi);
        // A pointer outside the projection has no direction to move to.
        if (!(theta < kValidTheta))
            return;
    }
    // fov runs parallel to indexes, entry k belonging to picture indexes[k].
    if (mode == 2 && fov.size() != indexes.size())
        return;

    // The transpose is the inverse of the old rotation. It must be taken before the reference
    // camera is overwritten below.
    const DenseMatrix A = cameras[ref].rotation.Transposed();
    double yaw, pitch, roll;
    RotationToYawPitchRoll(cameras[ref].rotation, yaw, pitch, roll);
    if (mode == 0) {
        yaw = theta;
        pitch = phi;
    } else if (mode == 1) {
        roll += dRoll;
    }
    cameras[ref].rotation = RotationFromYawPitchRoll(yaw, pitch, roll);
    // Old reference x D = new reference, so D is the turn the rest of the selection needs. In mode
    // 2 the angles do not change and D is the identity up to rounding.
    const DenseMatrix D = A * cameras[ref].rotation;

    for (int k = 0; k < indexes.size(); ++k) {
        const int b = indexes[k];
        if (b < 0 || b >= n)
            continue;
        // The reference already has its new rotation; D would turn it a second time.
        if (b != ref)
            cameras[b].rotation = cameras[b].rotation * D;
        // A fov of 0 leaves that picture's lens value alone.
        if (mode == 2 && fov[k] != 0.0) {
            double y, p, r;
            // SetImageLocation takes angles, so the present rotation is split up and handed back
            // with the new fov.
            RotationToYawPitchRoll(cameras[b].rotation, y, p, r);
            SetImageLocation(b, y, p, r, fov[k]);
        }
    }
    dirty = true;
    colorConstraintsDirty = true;
}

void PanoDef::SetMouseTranslation(QVector<int> indexes, double xc, double yc)
{
    MouseEdit(0, indexes, xc, yc, 0.0, QVector<double>());
}

void PanoDef::SetMouseRotation(QVector<int> indexes, double dRoll)
{
    MouseEdit(1, indexes, 0.0, 0.0, dRoll, QVector<double>());
}

void PanoDef::SetMouseZoom(QVector<int> indexes, QVector<double> fov) { MouseEdit(2, indexes, 0.0, 0.0, 0.0, fov); }

// An index listed twice is turned twice.
void PanoDef::CamerasRotate(DenseMatrix rotation, QVector<int> cameraIndexes)
{
    for (int index : cameraIndexes)
        if (index >= 0 && index < cameras.size())
            rotateCamera(cameras[index], rotation);
    dirty = true;
}

void PanoDef::ApplyRotation(DenseMatrix rotation)
{
    for (Camera &camera : cameras)
        rotateCamera(camera, rotation);
    dirty = true;
}

void PanoDef::PanoramaCenter(double x, double y)
{
    double theta, phi;
    ProjectionMap(x, y, theta, phi);
    if (!(theta < kValidTheta))
        return;
    // Longitude first, then latitude: a point at (0.5, 0.2) goes to (0, 0.2) and then to (0, 0).
    // Rotations do not commute, so the order matters.
    ApplyRotation(RotationFromYawPitchRoll(-theta, 0.0, 0.0));
    ApplyRotation(RotationFromYawPitchRoll(0.0, -phi, 0.0));
    dirty = true;
}

// The turn is added to the cameras as they stand, so repeating a call with the same points turns
// them again.
void PanoDef::RTPPanoMove(double xs, double ys, double current_x, double current_y)
{
    double ts, ps, tc, pc;
    ProjectionMap(xs, ys, ts, ps);
    if (!(ts < kValidTheta))
        return;
    ProjectionMap(current_x, current_y, tc, pc);
    if (tc == 100000.0 || pc == 100000.0)
        return;
    // Undoes the start direction, then applies the current one. From longitude 0.1 to 0.3 at
    // latitude 0 this is a plain yaw of 0.2.
    const DenseMatrix M = RotationFromYawPitchRoll(ts, ps, 0.0).Transposed() * RotationFromYawPitchRoll(tc, pc, 0.0);
    for (Camera &camera : cameras)
        rotateCamera(camera, M);
    dirty = true;
}

void PanoDef::RTPPanoRotate(double xs, double ys, double dangle)
{
    double theta, phi;
    ProjectionMap(xs, ys, theta, phi);
    if (!(theta < kValidTheta))
        return;
    const DenseMatrix R = RotationFromYawPitchRoll(theta, phi, 0.0);
    // Brings the picked direction to the front, rolls there and goes back, so the picked point
    // stays in place while the panorama turns around it.
    const DenseMatrix M = (R.Transposed() * RotationFromYawPitchRoll(0.0, 0.0, dangle)) * R;
    for (Camera &camera : cameras)
        rotateCamera(camera, M);
    dirty = true;
}

void PanoDef::PanoramaCropCentered(double xc, double yc, double vx, double vy, double rotation)
{
    // The rotation comes before the size test, so it is kept even when no crop follows.
    ApplyRotation(RotationFromYawPitchRoll(0.0, 0.0, -rotation));
    // An output of one pixel or less across has no pixel scale to crop by.
    if (panoWidth < 2 || panoHeight < 2) {
        geo_fitMode = 0;
        dirty = true;
        return;
    }
    const double dx = x_nMax - x_nMin, dy = y_nMax - y_nMin;
    // Pixel 0 lies on the minimum and the last pixel on the maximum, hence size minus one. With a
    // width of 1001 and x from -2 to 2, xc = 500 and vx = 250 crop to -1 and 1.
    const double w1 = panoWidth - 1, h1 = panoHeight - 1;
    // Clamped to the plane, full ranges snapped, the user's crop from now on.
    PanoramaCrop(x_nMin + (xc - vx) * dx / w1, x_nMin + (xc + vx) * dx / w1, y_nMin + (yc - vy) * dy / h1,
                 y_nMin + (yc + vy) * dy / h1);
}
