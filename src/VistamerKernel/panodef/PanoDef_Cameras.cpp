// Cameras made from the pictures' descriptions, kept up to date when their
// focal length or lens type changes, reset at the start of an optimisation,
// guessed for unlinked pictures; the relative EXIF exposures and the colour
// records' initial anchor types.
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// The diagonal in millimetres of the 36 x 24 mm frame.
constexpr double kFrameDiagonalMm = 43.266615305567875;
constexpr double kPi = 3.141592653589793;

// Focal length of a standard picture that has none of its own, in mm.
double defaultFocal35mm()
{
    // Without import settings the focal length falls back to 50 mm.
    const ImageImportSettings *settings = ZImageSettings();
    return static_cast<double>(settings ? settings->exifDefaultFocal35mm : 50.0f);
}

double diagonal(const ImageDef &p)
{
    const double w = p.GetWidth(), h = p.GetHeight();
    return std::sqrt(w * w + h * h);
}

DenseMatrix identity3()
{
    DenseMatrix m(3, 3);
    m.SetIdentity();
    return m;
}

} // namespace

// Puts the camera back to what the picture's description alone gives: centred, unrotated, with the
// EXIF distortion terms. A null picture leaves the camera as it was. The unit of f depends on the
// lens type: pixels for type 0, a ratio for type 1, and the constants 1 and 0 for types 2 and 3.
// Code that reads or writes f therefore has to look at the lens type first.
void InitCameraFromImage(Camera &camera, const ImageDef *picture)
{
    if (!picture)
        return;
    const ImageDef &p = *picture;
    const int t = p.GetLensModel();
    const double w = p.GetWidth(), h = p.GetHeight();
    const double d = diagonal(p);

    // Pixels per millimetre of the 36 x 24 mm frame, matched on the diagonal. A 6000 x 4000
    // picture has a diagonal of 7211.1 pixels, so the scale is 166.67 and a 50 mm lens gives f =
    // 8333.3 pixels.
    camera.focal35Scale = d / kFrameDiagonalMm;
    camera.cx = 0.5 * w;
    camera.cy = 0.5 * h;
    camera.radius = 0.5 * d;
    camera.lens = t;
    camera.rotation = identity3();
    // Half the diagonal is only the starting value; a fisheye picture with a positive radius of
    // its own replaces it below.
    camera.fisheye_radius = camera.radius;
    camera.offset_x = camera.offset_y = 0.0;
    camera.k1 = p.exif.k1;
    camera.k2 = p.exif.k2;
    camera.k3 = p.exif.k3;
    camera.homography = identity3();

    // A focal length of zero counts as absent, even when the picture has EXIF data.
    const bool hasFocal = p.HasExif() && p.exif.focal35mm != 0.0;
    switch (t) {
    case 0:
        camera.f = defaultFocal35mm() * camera.focal35Scale;
        if (hasFocal)
            camera.f = p.exif.focal35mm * camera.focal35Scale;
        break;
    case 1:
        if (p.fisheyeRadius > 0.0)
            camera.fisheye_radius = p.fisheyeRadius;
        // The picture's offsets are added to the middle set above, so the centre has to be set
        // before this switch.
        camera.cx += p.fisheyeCoffX;
        camera.cy += p.fisheyeCoffY;
        // The circle's diameter in frame millimetres over the focal length. With a radius of 2000
        // pixels and a scale of 166.67 the diameter is 24 mm, so an 8 mm lens gives f = 3.
        if (hasFocal)
            camera.f = 2.0 * camera.fisheye_radius / camera.focal35Scale / static_cast<double>(p.GetFocal35mm());
        else
            camera.f = kPi;
        break;
    case 2: camera.f = 1.0; break;
    // This type takes no distortion, so the terms copied from the EXIF data above are cleared
    // again.
    case 3:
        camera.f = 0.0;
        camera.k1 = camera.k2 = camera.k3 = 0.0;
        break;
    // Any other type keeps the f the camera already had.
    default: break;
    }
}

// Sizes the list only when it is empty, but sets up each camera that has a picture again, which
// drops its orientation and any optimised values. A list that already exists keeps its length, so
// it can be shorter or longer than the pictures and loops over both must stop at the smaller
// count.
void PanoDef::InitCameras()
{
    const int n = images.size();
    if (cameras.isEmpty())
        cameras.resize(n);
    for (int i = 0; i < n && i < cameras.size(); ++i)
        InitCameraFromImage(cameras[i], images[i].data());
}

// Returns how many cameras reported a change.
int PanoDef::UpdateCameras()
{
    int rebuilt = 0;
    for (Camera &camera : cameras)
        rebuilt += camera.UpdateIfChanged() ? 1 : 0;
    return rebuilt;
}

// Carries an edited lens type, fisheye circle or focal length over to the existing cameras without
// touching their rotation, unlike InitCameras. The focal length and distortion are looked at only
// when the caller says the focal length changed or when the picture's lens type differs from the
// camera's.
void PanoDef::ValidateExifChange(bool focalChanged)
{
    const int n = std::min<int>(images.size(), cameras.size());
    for (int i = 0; i < n; ++i) {
        if (!images[i])
            continue;
        const ImageDef &p = *images[i];
        Camera &c = cameras[i];
        const double w = p.GetWidth(), h = p.GetHeight();
        const double d = diagonal(p);
        const int t = p.GetLensModel();
        // Compared before the next line overwrites the camera's type; the rest of the loop relies
        // on this flag.
        const bool typeChanged = t != c.lens;
        c.lens = t;
        if (typeChanged) {
            c.fisheye_radius = p.fisheyeRadius;
            c.cx = 0.5 * w;
            c.cy = 0.5 * h;
            c.radius = 0.5 * d;
        }
        // Runs on each call, also when neither focal length nor type changed, so edits of the
        // circle alone get through. The centre is worked out from the picture's size and not added
        // to the old centre, so repeated calls do not shift it further.
        if (t == 1) {
            c.cx = 0.5 * w + p.fisheyeCoffX;
            c.cy = 0.5 * h + p.fisheyeCoffY;
            if (p.fisheyeRadius > 0.0)
                c.fisheye_radius = p.fisheyeRadius;
        }
        if (!focalChanged && !typeChanged)
            continue;

        const bool hasFocal = p.HasExif() && p.exif.focal35mm != 0.0;
        if (t == 0) {
            // A change to this type starts from the default focal length without distortion. The
            // EXIF focal length comes in through the branch below, when the type was already this
            // one.
            if (typeChanged) {
                c.f = defaultFocal35mm() * c.focal35Scale;
                c.k1 = c.k2 = c.k3 = 0.0;
            } else if (std::fabs(c.f - c.focal35Scale * p.exif.focal35mm) > 1e-4) {
                c.f = (hasFocal ? p.exif.focal35mm : defaultFocal35mm()) * c.focal35Scale;
            }
        } else if (t == 1) {
            // The type change above may have copied a radius of zero from the picture; half the
            // diagonal stands in for it, as in InitCameraFromImage.
            if (c.fisheye_radius == 0.0)
                c.fisheye_radius = 0.5 * d;
            if (typeChanged) {
                c.f = kPi;
                c.k1 = c.k2 = c.k3 = 0.0;
            } else {
                const double e = 2.0 * c.fisheye_radius / c.focal35Scale / static_cast<double>(p.GetFocal35mm());
                // Written as a negated "within tolerance" so that a NaN in e also enters the
                // branch; a plain "greater than" would be false for NaN and keep the old f.
                if (!(std::fabs(c.f - e) <= 1e-4))
                    c.f = hasFocal ? e : kPi;
            }
        } else if (typeChanged) {
            c.k1 = c.k2 = c.k3 = 0.0;
        }
    }
}

// Starts over from the pictures' descriptions, then lays the chosen focal lengths, distortion and
// orientations over them. InitCameras has to come first, since it would overwrite all three.
void PanoDef::ResetPositions(bool setFocals, std::vector<float> focals, bool setDistortion, double k1, double k2,
                             double k3, bool setOrientations, std::vector<float> angles)
{
    InitCameras();
    const int n = std::min<int>(images.size(), cameras.size());
    // The angles are used only when there are exactly three per picture; with any other count the
    // cameras keep the identity rotation.
    const bool orient = setOrientations && angles.size() == size_t(3) * size_t(images.size());
    for (int i = 0; i < n; ++i) {
        Camera &c = cameras[i];
        if (setFocals) {
            const float *v = nullptr;
            // A single focal length serves all pictures. Otherwise each picture takes the one at
            // its own index, and pictures past the end of the list keep the value from
            // InitCameras.
            if (focals.size() == 1)
                v = &focals[0];
            else if (size_t(i) < focals.size())
                v = &focals[size_t(i)];
            if (v) {
                const bool standard = images[i] && images[i]->GetLensModel() == 0;
                // Standard pictures are given in 35 mm equivalents and scaled to pixels; for the
                // other types the number is f itself.
                c.f = standard ? double(*v) * c.focal35Scale : double(*v);
            }
        }
        if (setDistortion) {
            c.k1 = k1;
            c.k2 = k2;
            c.k3 = k3;
        }
        // Yaw, pitch and roll lie side by side, so picture 2 reads entries 6, 7 and 8.
        if (orient)
            c.rotation =
                RotationFromYawPitchRoll(angles[3 * size_t(i)], angles[3 * size_t(i) + 1], angles[3 * size_t(i) + 2]);
    }
    std::vector<float>().swap(focals);
    std::vector<float>().swap(angles);
}

// Gives each run of pictures without control points an orientation by continuing the steps between
// neighbouring cameras. Only rotations change. Later steps build on cameras guessed just before,
// so the order of filling affects the result.
void PanoDef::GuessUnlinkedPictureCamera()
{
    const int n = std::min<int>(images.size(), cameras.size());
    // A count in either order of the pair is enough to make a picture linked.
    auto linked = [&](int p) {
        for (int q = 0; q < images.size(); ++q)
            if (nbPoints.Value(q, p) > 0 || nbPoints.Value(p, q) > 0)
                return true;
        return false;
    };
    // Camera `target` from 2 x ypr(a) - ypr(b), each angle on its own.
    auto extrapolate = [&](int target, int a, int b) {
        double ya, pa, ra, yb, pb, rb;
        RotationToYawPitchRoll(cameras[a].rotation, ya, pa, ra);
        RotationToYawPitchRoll(cameras[b].rotation, yb, pb, rb);
        // Continues the step from b to a once more: yaws of 10 degrees for b and 20 for a give 30
        // for the target.
        cameras[target].rotation = RotationFromYawPitchRoll(2.0 * ya - yb, 2.0 * pa - pb, 2.0 * ra - rb);
    };

    int i = 0;
    while (i < n) {
        const bool isLinked = linked(i);
        std::cout << "linked = " << (isLinked ? 1 : 0) << std::endl;
        if (isLinked) {
            ++i;
            continue;
        }
        // The run of unlinked pictures is i up to, not including, k.
        int k = i + 1;
        while (k < n && !linked(k))
            ++k;
        // No picture is linked at all, so there is no orientation to continue from.
        if (k == n && i == 0)
            return;
        // Kept now because the filling below moves k down. The picture at the original k is linked
        // or past the end, so the scan can go on behind it.
        const int next = k + 1;
        // Filled from both ends towards the middle, a forward step first.
        // Without two cameras on either side (a run starting at picture 0 or
        // 1 that reaches the last picture) the rest keep their orientation.
        while (i < k) {
            bool stepped = false;
            if (i >= 2) {
                extrapolate(i, i - 1, i - 2);
                ++i;
                stepped = true;
                // The forward step may have filled the last gap; a backward step now would
                // overwrite that camera.
                if (i >= k)
                    break;
            }
            // The backward step reads cameras k and k + 1, so both must exist. For a run 3 to 5 of
            // 9 pictures the order is 3 from 2 and 1, 5 from 6 and 7, then 4 from 3 and 2.
            if (k < n - 1) {
                extrapolate(k - 1, k, k + 1);
                --k;
                stepped = true;
            }
            if (!stepped)
                break;
        }
        i = next;
    }
}

// Works out each picture's exposure relative to the others from ISO, shutter time and aperture,
// and hands it to the colour records. Also creates the records when there are none yet.
void PanoDef::UpdateExifExposures()
{
    const int n = images.size();
    if (colorTrfs.isEmpty()) {
        colorTrfs.resize(n);
        for (ColorTrf &trf : colorTrfs)
            trf.SetType(color_initialAnchors);
        // Automatic colour raises mode 0 to 1 only together with the first creation of the
        // records, so a mode of 0 chosen later stays.
        if ((autoFlags & AutoColor) != 0 && colorEqMode == 0)
            colorEqMode = 1;
    }
    exifExposures.clear();
    exifExposuresValid = true;
    float largest = -1e10f, smallest = 1e10f;
    for (int i = 0; i < n; ++i) {
        const ImageDef *p = images[i].data();
        const double N = p ? p->exif.aperture : 0.0;
        const double t = p ? p->exif.speed : 0.0;
        // One picture without aperture or time makes the whole set invalid, since the values mean
        // something only in relation to each other.
        if (N == 0.0 || t == 0.0) {
            exifExposuresValid = false;
            continue;
        }
        const float s = p->exif.iso != 0 ? static_cast<float>(p->exif.iso) / 100.0f : 1.0f;
        const float Nf = static_cast<float>(N);
        // ISO / 100 x time / aperture squared: ISO 200, 0.008 s and f/8 give 2 x 0.008 / 64 =
        // 0.00025. A missing ISO counts as 100.
        const float v = static_cast<float>(double(s) * t) / (Nf * Nf);
        exifExposures.append(v);
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    if (exifExposuresValid) {
        // Dividing by the geometric mean of the extremes centres the range on 1: 0.00025 and 0.001
        // become 0.5 and 2.
        const float scale = 1.0f / std::sqrt(smallest * largest);
        for (float &v : exifExposures)
            v *= scale;
    } else {
        // Pictures without data added nothing to the list, so it is also brought to full length
        // here; the loop below indexes it by picture.
        exifExposures.fill(1.0f, n);
    }
    const int records = std::min<int>(n, colorTrfs.size());
    for (int i = 0; i < records; ++i)
        colorTrfs[i].exifExposure = colorEqMode == 2 ? exifExposures[i] : 1.0f;
}

// The argument is ignored. Records beyond the last picture keep their type.
void PanoDef::ResetColorTransforms(int)
{
    const int n = std::min<int>(images.size(), colorTrfs.size());
    for (int i = 0; i < n; ++i)
        colorTrfs[i].SetType(color_initialAnchors);
}

void PanoDef::ClearQualityReport(QString &first, QString &second) const
{
    first = QString();
    second = QString();
}

// Looks at k1 alone, with both limits allowed, and is true when there are no cameras.
bool PanoDef::IsDistortionInRange() const
{
    constexpr float kLower = -0.1f, kUpper = 0.2f;
    const int n = std::min(images.size(), cameras.size());
    for (int i = 0; i < n; ++i) {
        const double k = cameras[i].k1;
        if (k < static_cast<double>(kLower) || k > static_cast<double>(kUpper))
            return false;
    }
    return true;
}
