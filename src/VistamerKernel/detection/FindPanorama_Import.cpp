// The import of a Panorama Tools project as one panorama: the project's
// lenses, crop circles and orientations, with its own control points, newly
// detected ones restricted to the pairs it links, or both.
#include "VistamerKernel/detection/FindPanorama.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/project/PanoToolsReader.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZMath/Rotation.h"

#include <cmath>

namespace {

constexpr double DegreesPerRadian = 57.29577951308232;

// Half the picture's diagonal, in single precision.
float halfDiagonal(const ImageDef &picture)
{
    // Products are taken in single precision. A 4000 x 3000 picture gives 5000 / 2 = 2500, the
    // radius of a circle through its corners.
    const float w = float(picture.GetWidth()), h = float(picture.GetHeight());
    return std::sqrt(w * w + h * h) / 2.0f;
}

void forceFocal(ImageDef &picture, double focal)
{
    ImageExifDatas exif = picture.exif;
    exif.focal35mm = focal;
    picture.SetExifDatas(exif); // marks the focal length as known
}

} // namespace

int FindPanorama::importModeRemainder(int importMode)
{
    // -5 gives -1 and 6 gives 2. RunPanoToolsImport tests for 0 and 1 only, so every other
    // remainder, negative ones included, means newly detected points alone.
    return importMode % 4; // C++ keeps the dividend's sign
}

void FindPanorama::applyProjectLens(ImageDef &picture, const PanoToolsParams &record)
{
    const int w = picture.GetWidth(), h = picture.GetHeight();
    // Lens types other than 2 and 3 leave the picture's lens model and circle as they were.
    if (record.lensType == 2) {
        picture.lensModel = LensModel_fisheye;
        if (record.cropRadius != 0.0f) { // NaN included
            picture.fisheyeRadius = record.cropRadius;
            // The project counts the crop centre from the picture's corner, the picture from its
            // middle: centre 2100 on a width of 4000 gives an offset of 100.
            picture.fisheyeCoffX = record.cropCenterX - float(w) / 2.0f;
            picture.fisheyeCoffY = record.cropCenterY - float(h) / 2.0f;
            picture.fisheyeFactor = 1.0;
        } else {
            // Without a crop circle the image circle is taken through the picture's corners and
            // centred, and a fixed focal length replaces the EXIF one.
            picture.fisheyeRadius = halfDiagonal(picture);
            picture.fisheyeCoffX = picture.fisheyeCoffY = 0.0;
            picture.fisheyeFactor = 1.0;
            forceFocal(picture, 15.0);
        }
    } else if (record.lensType == 3) {
        picture.lensModel = LensModel_fisheye;
        picture.fisheyeRadius = halfDiagonal(picture);
        picture.fisheyeCoffX = picture.fisheyeCoffY = 0.0;
        picture.fisheyeFactor = 1.0;
        forceFocal(picture, 8.0);
    }
}

void FindPanorama::applyProjectCamera(Camera &camera, const PanoToolsParams &record, int width)
{
    camera.rotation = RotationFromYawPitchRoll(record.yaw / DegreesPerRadian, record.pitch / DegreesPerRadian,
                                               record.roll / DegreesPerRadian);
    camera.k1 = double(record.b);
    // For type 0, v is the horizontal field of view in degrees, and 114.59 is twice the degrees
    // per radian, so the quotient is half the angle in radians: v = 90 and width 4000 give f =
    // 2000. Types 2 and 3 store the angle itself in radians and ignore the width. Any other type
    // keeps the f the camera already had.
    if (record.lensType == 0)
        camera.f = width / (2.0 * std::tan(record.v / 114.59155902616465));
    else if (record.lensType == 2 || record.lensType == 3)
        camera.f = record.v / DegreesPerRadian;
}

QList<PanoDef *> FindPanorama::RunPanoToolsImport()
{
    QList<PanoDef *> result;
    // Its destructor frees the working data on every way out, early returns included.
    struct Release
    {
        FindPanorama *self;
        ~Release() { self->ReleaseWorkData(); }
    } release{this};

    emit ProgressOpen(QStringLiteral("100 100 100 100"), tr("PanoTools project import"));
    pictures.clear();
    stackPictureIndices.clear();
    for (StackDef *stack : group->stacks) {
        if (!stack)
            continue;
        QList<int> indices;
        for (const QPointer<ImageDef> &guarded : stack->images) {
            if (!guarded)
                continue;
            // An index is the picture's position in the flattened list, and the same number
            // selects its project image line and its matches. Null stacks and deleted pictures
            // take no index, so the numbering has no gaps.
            indices.append(pictures.size());
            pictures.append(guarded.data());
        }
        if (!indices.isEmpty())
            stackPictureIndices.append(indices);
    }
    const int n = pictures.size();
    abortFlag.store(false);
    const int mode = importModeRemainder(group->importMode());

    // The project must describe every picture of the group; links naming
    // pictures it does not have are left out.
    PanoToolsReader reader;
    if (!reader.Read(group->projectPath())) {
        const QString reason = reader.lastError();
        setError(reason.isEmpty() ? tr("The format of this file is not supported.") : reason);
        emit ProgressClose();
        return result;
    }
    // Extra image lines are tolerated, but fewer than n would make the params[k] reads below run
    // past the end.
    if (reader.params.size() < n || n == 0) {
        setError(tr("The project %1 describes %2 pictures, the group holds %3.")
                     .arg(group->projectPath())
                     .arg(reader.params.size())
                     .arg(n));
        emit ProgressClose();
        return result;
    }
    // The pointers refer into reader.matches, so the reader must outlive them and its matches must
    // stay unchanged.
    std::vector<const LegacyMatchEntry *> links;
    for (const LegacyMatchEntry &link : reader.matches)
        if (link.Image1 >= 0 && link.Image1 < n && link.Image2 >= 0 && link.Image2 < n && link.Image1 != link.Image2)
            links.push_back(&link);

    for (int k = 0; k < n; ++k)
        applyProjectLens(*pictures[k], reader.params[k]);

    if (mode == 0) {
        pairMatchCounts.assign(size_t(n), std::vector<int32_t>(size_t(n), 0));
        for (const LegacyMatchEntry *link : links) {
            const int i = link->Image1, j = link->Image2, c = link->points.Count();
            pairMatchCounts[size_t(i)][size_t(j)] = c;
            pairMatches.Set(i, j, link->points);
            // Each link is stored in both directions with equal counts, the second with its two
            // point lists swapped.
            pairMatchCounts[size_t(j)][size_t(i)] = c;
            CMatch2D mirror = link->points;
            std::swap(mirror.points1, mirror.points2);
            pairMatches.Set(j, i, mirror);
        }
    } else {
        // The group's own links are replaced by the project's pairs. This and the template mode
        // must be set before BuildPictureSets.
        group->autorizedLinks.clear();
        for (const LegacyMatchEntry *link : links) {
            AuthorizedLink l;
            l.mode = 0;
            l.index = {link->Image1, link->Image2};
            group->autorizedLinks.append(l);
        }
        group->detection_templateMode = 3;
        BuildPictureSets();
        SiftDo(); // a picture that failed leaves its pairs without points
        if (abortFlag.load()) {
            emit ProgressClose();
            return result;
        }
        PointValidationDo();
        MergePairMatches(n, pairMatches, pairMatchCounts);
        if (abortFlag.load()) {
            emit ProgressClose();
            return result;
        }
        // The table may not have n rows at this point; the additions below index it directly.
        if (pairMatchCounts.size() != size_t(n))
            pairMatchCounts.assign(size_t(n), std::vector<int32_t>(size_t(n), 0));
        // Project points are added after validation and merging, so they pass through neither.
        // With 12 detected and 5 project points, both directions count 17.
        if (mode == 1) {
            for (const LegacyMatchEntry *link : links) {
                const int i = link->Image1, j = link->Image2, c = link->points.Count();
                pairMatchCounts[size_t(i)][size_t(j)] += c;
                pairMatches.Ref(i, j).Append(link->points, false);
                pairMatchCounts[size_t(j)][size_t(i)] += c;
                pairMatches.Ref(j, i).Append(link->points, true);
            }
        }
    }

    // Every picture goes into the one panorama, even those without any link; no split into
    // components takes place.
    QList<int> all;
    for (int k = 0; k < n; ++k)
        all.append(k);
    independentPanoramas.append(all);
    PanoDef *def = buildPanoDefFromComponent(all);
    def->groupNumber = -2;
    def->InitCameras();
    def->UpdateExifExposures();
    // This follows InitCameras because it overwrites only rotation, k1 and, for known lens types,
    // f; the rest stays as initialised.
    for (int k = 0; k < n && k < def->cameras.size(); ++k)
        applyProjectCamera(def->cameras[k], reader.params[k], pictures[k]->GetWidth());
    result.append(def);
    // Announced only once the cameras are final, since a directly connected receiver runs inside
    // the emit.
    emit PanoramaDetected(def);
    emit ProgressClose();
    return result;
}
