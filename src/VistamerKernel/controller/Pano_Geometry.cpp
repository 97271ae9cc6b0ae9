// Projection, orientation, fit and crop slots of the controller.
#include "VistamerKernel/controller/Pano.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/QtContainerCopy.h"

#include <QMutexLocker>

// Reads and edits the projection, orientation, fit and crop of the panorama. Readers lock the
// definition and delegate to it, for example to map between panorama positions, normalised
// coordinates and angles. A typical edit opens a history step, changes the definition under the
// lock and sends StandardRequest. The automatic horizon and the vertical lines instead put their
// task into the request flags and leave the work to the run.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

constexpr double Pi = 3.141592653589793;

// History names of the projection ids 0..8; other ids name no step.
QString projectionStepName(int id)
{
    switch (id) {
    case 0: return Pano::tr("Spherical projection");
    case 1: return Pano::tr("Cylindrical projection");
    case 2: return Pano::tr("Planar projection");
    case 3: return Pano::tr("Mercator projection");
    case 4: return Pano::tr("Panini projection");
    case 5: return Pano::tr("Hammer projection");
    case 6: return Pano::tr("Mirror Ball projection");
    case 7: return Pano::tr("Orthographic projection");
    case 8: return Pano::tr("Stereographic projection");
    default: return QString();
    }
}

} // namespace

void Pano::SetProjection(int proj)
{
    {
        // Compared under the lock: a copy-back replaces the projection object.
        PanoLocker lock(this);
        // Choosing the current projection again returns before any history step or restart, so it
        // costs no redraw.
        if (proj == definition->GetProjection())
            return;
        const QString name = projectionStepName(proj);
        if (!name.isEmpty())
            BeginEdit(name);
        // Applied even when the id has no step name; the only difference is the missing BeginEdit.
        definition->SetProjection(proj);
        restartRequested = true;
    }
    StandardRequest();
}

int Pano::GetProjection()
{
    PanoLocker lock(this);
    return definition->GetProjection();
}

void Pano::GetMaxSize(int &width, int &height)
{
    PanoLocker lock(this);
    width = definition->maxWidth;
    height = definition->maxHeight;
}

void Pano::GetProjectionExtend(int &x_min, int &x_max, int &y_min, int &y_max)
{
    PanoLocker lock(this);
    definition->GetProjectionExtend(x_min, x_max, y_min, y_max);
}

void Pano::GetProjectionExtendThetaPhi(double &theta_min, double &theta_max, double &phi_min, double &phi_max)
{
    PanoLocker lock(this);
    // A copy-back can swap projectionObject, so the pointer must not be used outside the lock.
    definition->projectionObject->Limits(&theta_min, &theta_max, &phi_min, &phi_max);
}

bool Pano::isThetaPhiRangeValid()
{
    PanoLocker lock(this);
    return definition->projectionObject->HasAngularExtent();
}

void Pano::PanoXYtoThetaPhi(double x, double y, double &theta, double &phi)
{
    PanoLocker lock(this);
    definition->ProjectionMap(x, y, theta, phi);
}

void Pano::PanoThetaPhitoXY(double theta, double phi, double &xp, double &yp)
{
    PanoLocker lock(this);
    definition->PanoThetaPhitoXY(theta, phi, xp, yp);
}

void Pano::PanoXYToXYn(double x_p, double y_p, double &x_n, double &y_n)
{
    PanoLocker lock(this);
    definition->PanoXYToXYn(x_p, y_p, x_n, y_n);
}

void Pano::XYnToPanoXY(double x_n, double y_n, double &x_p, double &y_p)
{
    PanoLocker lock(this);
    definition->XYnToPanoXY(x_n, y_n, x_p, y_p);
}

void Pano::XYnCropToThetaPhiCrop(double x_nMin, double x_nMax, double y_nMin, double y_nMax, double &thetaMin,
                                 double &thetaMax, double &phiMin, double &phiMax)
{
    PanoLocker lock(this);
    definition->XYnCropToThetaPhiCrop(x_nMin, x_nMax, y_nMin, y_nMax, thetaMin, thetaMax, phiMin, phiMax);
}

void Pano::ThetaPhiCropToXYnCrop(double thetaMin, double thetaMax, double phiMin, double phiMax, double &x_nMin,
                                 double &x_nMax, double &y_nMin, double &y_nMax)
{
    PanoLocker lock(this);
    definition->ThetaPhiCropToXYnCrop(thetaMin, thetaMax, phiMin, phiMax, x_nMin, x_nMax, y_nMin, y_nMax);
}

bool Pano::GetThetaLine(double theta, double &X)
{
    PanoLocker lock(this);
    return definition->GetThetaLine(theta, X);
}

bool Pano::GetPhiLine(double phi, double &Y)
{
    PanoLocker lock(this);
    return definition->GetPhiLine(phi, Y);
}

QVector<int> Pano::GetPictureIndexesAtCoordinates(int x, int y)
{
    PanoLocker lock(this);
    return definition->GetPictureIndexesAtCoordinates(x, y);
}

// Writes straight into the projection object without BeginEdit; ProjectionSettingsValidation
// passes the step name to Validate separately.
void Pano::SetProjectionParameter(int idx, double value)
{
    PanoLocker lock(this);
    definition->projectionObject->SetParameter(idx, value);
    StandardRequest();
}

// The position in the list is the parameter index. One request follows the whole loop, so the
// values reach the preview together; an empty list still sends it.
void Pano::SetProjectionParameters(QVector<double> values)
{
    PanoLocker lock(this);
    for (int i = 0; i < values.size(); ++i)
        definition->projectionObject->SetParameter(i, values[i]);
    StandardRequest();
}

QVector<double> Pano::GetProjectionParameters()
{
    PanoLocker lock(this);
    return definition->projectionObject->Parameters();
}

void Pano::ProjectionSettingsValidation() { Validate(tr("Projection settings edition")); }

// A null cameras pointer means the whole panorama. The edit captures its arguments by reference,
// so editWithRedraw has to run it before rotate returns.
void Pano::rotate(float yaw, float pitch, float roll, const QVector<int> *cameras)
{
    editWithRedraw(tr("Rotate %1, %2, %3").arg(double(yaw)).arg(double(pitch)).arg(double(roll)), [&] {
        // Angles arrive in degrees, as the step name shows them, and become radians here: a yaw of
        // 90 turns into 90 * Pi / 180 = 1.5708.
        const DenseMatrix r =
            RotationFromYawPitchRoll(double(yaw) * Pi / 180.0, double(pitch) * Pi / 180.0, double(roll) * Pi / 180.0);
        if (cameras)
            definition->CamerasRotate(r, *cameras);
        else
            definition->ApplyRotation(r);
    });
}

void Pano::PanoramaRotate(float yaw_degre, float pitch_degre, float roll_degre)
{
    rotate(yaw_degre, pitch_degre, roll_degre, nullptr);
}

void Pano::CamerasRotate(float yaw_degre, float pitch_degre, float roll_degre, QVector<int> cameras)
{
    // An empty selection stops here, or a named edit and a redraw would be made for a rotation
    // that turns nothing.
    if (cameras.isEmpty())
        return;
    rotate(yaw_degre, pitch_degre, roll_degre, &cameras);
}

void Pano::PanoramaCenter(float x, float y)
{
    {
        PanoLocker lock(this);
        BeginEdit(tr("Center"));
        definition->PanoramaCenter(double(x), double(y));
    }
    StandardRequest();
}

// The four outputs stay untouched when there is no preview, so the caller has to give them
// starting values.
void Pano::GetAutoCrop(float &xmin, float &xmax, float &ymin, float &ymax)
{
    PanoLocker lock(this);
    if (previewBitmap.IsEmpty())
        return;
    definition->GetAutoCrop(&previewBitmap, gpuPreview == 1, xmin, xmax, ymin, ymax);
}

void Pano::PanoramaAutoCrop()
{
    {
        PanoLocker lock(this);
        // Tested before BeginEdit, so a missing preview leaves no empty history step.
        if (previewBitmap.IsEmpty())
            return;
        BeginEdit(tr("Auto crop"));
        definition->ApplyAutoCrop(&previewBitmap, gpuPreview == 1);
    }
    StandardRequest();
}

bool Pano::CropReachesOutside()
{
    PanoLocker lock(this);
    return definition->CropReachesOutside();
}

// Narrower than CropReachesOutside: a crop not marked as drawn does not count, wherever it
// reaches.
bool Pano::DrawnCropReachesOutside()
{
    PanoLocker lock(this);
    return definition->cropDrawn && definition->CropReachesOutside();
}

float Pano::CropCoverage(double x_nMin, double x_nMax, double y_nMin, double y_nMax)
{
    PanoLocker lock(this);
    return definition->CropCoverage(x_nMin, x_nMax, y_nMin, y_nMax);
}

int Pano::PanoramaFit()
{
    PanoLocker lock(this);
    return definition->fitMode();
}

// Unlike PanoramaFitOn, this sends no StandardRequest of its own; it clears the mode and announces
// the change with Updated.
void Pano::PanoramaFitOff()
{
    {
        PanoLocker lock(this);
        definition->fitMode() = 0;
        Validate(tr("Autofit off"));
    }
    emit Updated();
}

// The definition is not turned here: the AutoLevel flag asks the requested run for it, under the
// step just opened.
void Pano::PanoramaLeveling()
{
    PanoLocker lock(this);
    BeginEdit(tr("Automatic horizon"));
    PreviewRenderFlags f;
    f.AutoLevel = true;
    StandardRequest(f);
}

// The vertexes are copied into the flags, so the request does not depend on the caller's vectors.
void Pano::PanoramaSetVertical(std::vector<float> vertVertexes, std::vector<float> horiVertexes)
{
    PanoLocker lock(this);
    BeginEdit(tr("Vertical lines"));
    PreviewRenderFlags f;
    f.Verticales = true;
    f.vertVertexes = QVector<float>(vertVertexes.begin(), vertVertexes.end());
    f.horiVertexes = QVector<float>(horiVertexes.begin(), horiVertexes.end());
    StandardRequest(f);
}

// The tests are written as !(v > 0) so that a NaN half size is refused along with zero and
// negative ones.
void Pano::PanoramaCrop(float xc, float yc, float vx, float vy, float rotation)
{
    // Half sizes of zero or less select nothing to crop to.
    if (!(vx > 0.0f) || !(vy > 0.0f))
        return;
    {
        PanoLocker lock(this);
        BeginEdit(tr("Crop"));
        definition->PanoramaCropCentered(double(xc), double(yc), double(vx), double(vy), double(rotation));
        definition->cropDrawn = true;
    }
    StandardRequest();
}

// Limits are fractions from 0 to 1 and may overshoot: x from -0.2 to 0.5 is tested as 0 to 0.5 and
// passes, while 1.1 to 1.4 is tested as 1.1 against 1.0 and is refused.
void Pano::PanoramaCrop(double x_nMin, double x_nMax, double y_nMin, double y_nMax)
{
    // A crop left empty by the clamping would be divided by later.
    if (!(std::max(0.0, x_nMin) < std::min(1.0, x_nMax)) || !(std::max(0.0, y_nMin) < std::min(1.0, y_nMax)))
        return;
    {
        PanoLocker lock(this);
        BeginEdit(tr("Crop"));
        // Receives the limits as the caller gave them, since the clamping above serves the test
        // alone.
        definition->PanoramaCrop(x_nMin, x_nMax, y_nMin, y_nMax);
        // Set under the same lock as the crop itself, so DrawnCropReachesOutside cannot see one
        // without the other.
        definition->cropDrawn = true;
    }
    StandardRequest();
}

VOX_QT_CONTAINER_COPY_END
