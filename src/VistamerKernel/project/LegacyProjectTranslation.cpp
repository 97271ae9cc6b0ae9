#include "VistamerKernel/project/LegacyProject.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZTools/QtContainerCopy.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"

#include <QRegularExpression>
#include <memory>

namespace {

// File models compare field by field as integers; a missing field of the
// literal counts as 0.
int compareModel(const QStringList &fields, int major, int minor)
{
    const int literal[2] = {major, minor};
    for (int i = 0; i < fields.size(); ++i) {
        const int mine = fields[i].toInt();
        const int theirs = i < 2 ? literal[i] : 0;
        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }
    return 0;
}

// Halvings of a pyramid size down to 1: 4 gives 2, 6 gives 2, 1 gives 0.
// Sizes below 1 give 0 rather than halving forever.
int halvings(int size)
{
    int count = 0;
    while (size > 1) {
        size /= 2;
        ++count;
    }
    return count;
}

// What the section copies need to know of the file: its model, and whether
// one of the two application versions that counted blend modes from 0 wrote it.
struct SectionFiles
{
    const QStringList &model;
    bool appFlag;
    bool olderThan(int major, int minor) const { return compareModel(model, major, minor) < 0; }
};

bool knownProjectionType(int t) { return (t >= 1 && t <= 9) || t == 65535; }

void copyEditorOptions(const LegacyProject &p, const SectionFiles &file, PanoDef &d)
{
    if (file.olderThan(1, 8))
        return;
    d.color_initialAnchors = p.EditorInitialAnchors;
    d.color_autoCCUpdate = p.EditorAutoCCUpdate;
    d.color_autoCCAutoLevel = p.EditorAutoCCAutoLevel;
    d.color_crossStayActivated = p.EditorCrossStayActivated;
    d.project_UseRelativePath = p.ProjectUseRelativePath;
}

void copyFinalRender(const LegacyProject &p, const SectionFiles &file, PanoDef &d)
{
    // The output name and folder are the file's where it holds them (a new
    // panorama's where it does not, unless those are empty). They come from
    // a file that may have travelled: they pass the cleaning of the XML form.
    if (p.HasRenderBasenameTpl || d.render_filenameTpl.isEmpty())
        d.render_filenameTpl = PanoDef::CleanRenderNameTemplate(p.RenderBasenameTpl);
    if ((p.HasRenderPath || d.render_folderTpl.isEmpty())
        && !p.RenderPath.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QStringLiteral("..")))
        d.render_folderTpl = p.RenderPath;
    QString fileType = p.FileType;
    if (fileType == QLatin1String("bmp") || fileType == QLatin1String("swf"))
        fileType = QStringLiteral("jpg");
    const int blendMode = file.appFlag ? p.BlendMode + 1 : p.BlendMode;
    if (PanoDef::IsKnownRenderFileType(fileType))
        d.render_fileType = fileType;
    d.render_fileCompression = p.FileCompression;
    d.render_fileDepth = p.FileDepth;
    d.render_interpolation = p.InterpolationMode;
    d.render_blendAlgo = blendMode;
    d.render_percent = p.OutputPercent;
    d.render_fileDPI = p.DPI;
    d.render_overwrite = p.Overwrite;
    d.panoWidth = p.NCols;
    d.panoHeight = p.NRows;
    d.render_embedAll = p.FileEmbedAll;
    d.render_removeAlpha = p.RemoveAlpha;
    d.render_outputPanorama = p.FileOutputPanorama;
    d.render_outputLayers = p.FileOutputLayers;
    d.render_outputPictures = p.FileOutputPictures;
    d.render_multiband_level = p.MultibandLevel;
    d.render_alpha_diamond = p.AlphaDiamond;
    d.render_exposure_weights = p.ExposureWeights;
    d.render_cut_mode = p.Graphcut;
    d.render_graphcut_ghost_focal = p.GraphcutGhostFocal;
    d.render_bracketed_ghost = p.BracketedGhost;

    // Older files kept the render options in another layout.
    if (!file.olderThan(1, 12) || file.appFlag)
        return;
    d.render_exposure_weights = false;
    d.render_bracketed_ghost = false;
    d.render_removeAlpha = false;
    d.render_outputPanorama = true;
    d.render_embedAll = p.FileOutputLayers == 1;
    d.render_outputPictures = p.FileOutputLayers == 2;
    if (blendMode == 0 || blendMode == 1) {
        d.render_alpha_diamond = blendMode == 1;
        d.render_multiband_level = 0;
        d.render_cut_mode = 0;
    } else {
        d.render_blendAlgo = 2;
        d.render_alpha_diamond = false;
        d.render_multiband_level = -4;
        if (!file.olderThan(1, 10))
            d.render_multiband_level = -halvings(p.MinimalPyramidal);
        d.render_cut_mode = 1;
    }
}

void copyColorHisto(const LegacyProject &p, const SectionFiles &file, PanoDef &d)
{
    if (compareModel(file.model, 1, 3) > 0)
        d.colorHisto.SetRange(p.HMin, p.HMax);
    d.colorHisto.SetHLevels(p.HUserMin, p.HUserMax, p.HGamma);
    d.colorHisto.SetRLevels(p.RUserMin, p.RUserMax, p.RGamma);
    d.colorHisto.SetGLevels(p.GUserMin, p.GUserMax, p.GGamma);
    d.colorHisto.SetBLevels(p.BUserMin, p.BUserMax, p.BGamma);
}

// The projection of the file, its parameters, its crop, and the crop's fit
// mode the file holds (without one, the crop is the user's).
void copyProjection(const LegacyProject &p, const SectionFiles &, PanoDef &d)
{
    d.projection = p.ProjectionType;
    ZProjection *created = nullptr;
    ZProjection::SetType(&created, knownProjectionType(d.projection) ? d.projection : 0);
    d.SetProjectionObject(std::unique_ptr<ZProjection>(created));
    if (d.projectionObject)
        for (int k = 0; k < p.ProjectionParams.size(); ++k)
            d.projectionObject->SetParameter(k, p.ProjectionParams[k]);
    d.x_nMin = p.XnMin;
    d.x_nMax = p.XnMax;
    d.y_nMin = p.YnMin;
    d.y_nMax = p.YnMax;
    d.geo_fitMode = p.FitMode;
}

void copyFilter(const LegacyProject &p, const SectionFiles &, PanoDef &d)
{
    d.filters = static_cast<uint32_t>(p.FilterMode);
    FilterDatas &tm = d.toneMapping;
    tm.RH02ScaleFactor = p.RH02ScaleFactor;
    tm.RH02MaxValue = p.RH02MaxValue;
    tm.RH02Key = p.RH02Key;
    tm.RH02White = p.RH02White;
    tm.RH04MinLum = p.RH04MinLum;
    tm.RH04MaxLum = p.RH04MaxLum;
    tm.RH04WorldLum = p.RH04WorldLum;
    tm.RH04MinCol = p.RH04MinCol;
    tm.RH04MaxCol = p.RH04MaxCol;
    tm.RH04Saturation = p.RH04Saturation;
    tm.RH04Brightness = p.RH04Brightness;
}

void copyColorCorrection(const LegacyProject &p, const SectionFiles &, PanoDef &d)
{
    d.colorEqMode = p.ColorEqMode;
    d.colorEqPerLayer = p.colorEqPerLayer;
}

// The single sections whose fields a new panorama also has, each with the
// copy of its members into the definition. A section the file lacks is not
// copied, so its fields keep the values every new panorama starts with (the
// panorama defaults of the settings); the ones below are the only place
// where the reader's members meet the definition's fields.
struct SectionTranslation
{
    const char *name;
    void (*copy)(const LegacyProject &, const SectionFiles &, PanoDef &);
};
const SectionTranslation kSectionTranslations[] = {
    {"EditorOptions", copyEditorOptions}, {"FinalRender", copyFinalRender},
    {"ColorHisto", copyColorHisto},       {"Projection", copyProjection},
    {"Filter", copyFilter},               {"ColorCorrection", copyColorCorrection},
};

} // namespace

// The members of the file are copied into the definition.
VOX_QT_CONTAINER_COPY_BEGIN
bool PanoDefFactory::CreateLegacyPanoDef(FactoryFromAppFile &source, const LegacyProject &p, PanoDef *&def)
{
    def = nullptr;
    const QStringList &model = p.FileModelFields;
    auto olderThan = [&model](int a, int b) { return compareModel(model, a, b) < 0; };
    auto atMost = [&model](int a, int b) { return compareModel(model, a, b) <= 0; };
    auto atLeast = [&](int a, int b) { return !olderThan(a, b); };
    const bool appFlag = p.APPVersion == QLatin1String("2.5.0.201") || p.APPVersion == QLatin1String("2.5.0.202");
    const int n = source.picturePaths.size();
    const QString &path = source.projectPath;

    auto d = std::make_unique<PanoDef>(-1);
    // Opened, the project is what its file holds: modified only when its
    // pictures were found elsewhere. Save never rewrites the old form in
    // the current one without asking for a name.
    d->dirty = source.picturesChanged;
    d->colorEqualizationDirty = false;
    d->colorConstraintsDirty = true;
    d->autoFlags = 0;
    d->panoID = p.PanoID;
    d->projectFile = path;
    d->layer_groupMode = 0;
    emit ProgressNextStage(0, n, path);

    d->layers = p.layers;
    // A section the file lacks leaves its fields as a new panorama has them.
    const SectionFiles files{model, appFlag};
    for (const SectionTranslation &section : kSectionTranslations)
        if (p.has(section.name))
            section.copy(p, files, *d);
    d->exposureWeighting = p.exposureWeighting;

    // Pass 1: the pictures.
    bool fisheye = false;
    for (int k = 0; k < n; ++k) {
        if (m_abort)
            return false;
        emit ProgressStep();
        ImageDef *picture = nullptr;
        if (!ImageDef::Get(source.picturePaths.at(k), picture, true) || !picture) {
            m_abort = true;
            const QString picturePath = source.picturePaths.at(k);
            setError(tr("The picture %1 of the project %2 cannot be read: %3.")
                         .arg(picturePath, path, PictureRefusalReason(picturePath)));
            return false;
        }
        d->images.append(QSharedPointer<ImageDef>(picture, [](ImageDef *) {}));
        if (k >= int(p.images.size()))
            continue;
        const LegacyImageEntry &e = p.images[size_t(k)];
        picture->fisheyeRadius = e.FisheyeRadius;
        picture->fisheyeCoffX = e.FisheyeCoffX;
        picture->fisheyeCoffY = e.FisheyeCoffY;
        picture->fisheyeFactor = 1.0;
        if (e.Speed != 0.0)
            picture->exif.speed = e.Speed;
        if (e.Aperture != 0.0)
            picture->exif.aperture = e.Aperture;
        if (atLeast(1, 6)) {
            ImageExifDatas exif = picture->exif;
            exif.focal35mm = e.Focal35mm;
            picture->SetExifDatas(exif);
        }
        if (atLeast(1, 7)) {
            picture->lensModel = e.LensModel == 1 || e.LensModel == 2 ? e.LensModel : 0;
            fisheye = fisheye || e.LensModel == 1;
        }
    }

    d->totalRMS = p.totalRMS;
    if (atLeast(1, 11)) {
        if (p.has("Optim")) {
            d->optim_sift_quality = p.SiftQuality;
            d->optim_sift_cpnumber = p.SiftCpNumber;
            d->ransacModel = p.RansacModel;
            d->optimOptions = p.Options;
        }
        d->optimOptions.optCam = false;
        d->optimOptions.flagSO = true;
        if (!p.OptimPos.isEmpty() && p.OptimPos.size() == 3 * n) {
            d->optimOptions.cam_positionProvided = true;
            d->optimOptions.cam_positions = p.OptimPos;
        }
        if (!p.StackHardLink.isEmpty()) {
            d->optimOptions.hardlink = true;
            copyIndexLists(p.StackHardLink, d->optimOptions.hardlinkGroups);
        }
        if (!p.MatLGLink.isEmpty())
            d->optimOptions.matLGLink = p.MatLGLink;
    } else {
        d->optimOptions.ApplyPreset(1, false);
        d->optimOptions.optCam = false;
        d->optimOptions.flagSO = true;
    }

    // Both orders of every pair are stored; pairs naming a picture the
    // project lacks, or a picture with itself, are no links.
    for (const LegacyMatchEntry &m : p.matches) {
        const int count = m.points.Count();
        if (count < 1 || m.Image1 < 0 || m.Image2 < 0 || m.Image1 >= n || m.Image2 >= n || m.Image1 == m.Image2)
            continue;
        d->nbPoints.Set(m.Image1, m.Image2, count);
        CMatch2D set = m.points;
        set.rms = m.RMS;
        set.initialNbPoints = m.InitialNbPoints;
        d->matches.Insert(m.Image1, m.Image2, std::move(set));
    }

    d->InitCameras();
    d->UpdateExifExposures();

    // Pass 2: cameras and colour records; a damaged file with fewer entries
    // than pictures keeps the cameras and records made from the pictures.
    for (int i = 0; i < n; ++i) {
        if (m_abort)
            return false;
        if (i < int(p.cameras.size()) && i < d->cameras.size()) {
            const LegacyCameraEntry &c = p.cameras[size_t(i)];
            Camera &cam = d->cameras[i];
            cam.rotation = RotationFromYawPitchRoll(c.Yaw, c.Pitch, c.Roll);
            cam.lens = c.Model;
            if (d->images[i])
                d->images[i]->lensModel = c.Model;
            cam.f = c.F;
            cam.k1 = c.K1;
            cam.k2 = c.K2;
            cam.k3 = c.K3;
            cam.offset_x = c.OFFSET_X;
            cam.offset_y = c.OFFSET_Y;
            cam.hasHomography = c.hasHomography;
            if (c.hasHomography) {
                cam.homography = DenseMatrix(3, 3);
                for (int r = 0; r < 3; ++r)
                    for (int col = 0; col < 3; ++col)
                        *cam.homography.At(r, col) = c.H[r][col];
            }
        }
        if (i < int(p.colors.size()) && i < d->colorTrfs.size()) {
            const LegacyColorEntry &l = p.colors[size_t(i)];
            ColorTrf trf;
            if (l.Model == 2) {
                if (!trf.FromValues(l.Type, l.Values))
                    trf.ResetGammas();
            } else {
                trf.SetType(l.Type >= 1 && l.Type <= 6 ? 2 : l.Type);
            }
            d->colorTrfs[i] = trf;
        }
    }

    d->UpdateColorTransforms();

    if (olderThan(1, 13) && fisheye) {
        for (Camera &cam : d->cameras) {
            cam.k1 = cam.k2;
            cam.k2 = 0.0;
        }
        d->optimOptions.flagSO = false;
    }

    if (!p.stacks.isEmpty()) {
        copyIndexLists(p.stacks, d->stacks);
    } else {
        d->stacks.clear();
        for (int i = 0; i < n; ++i)
            d->stacks.append(QVector<int>{i});
    }
    d->mask = p.mask;
    // Entries naming a picture the project lacks are dropped, as the XML
    // form drops them.
    DropUnknownPictureIndices(*d);
    d->autoFlags = static_cast<uint32_t>(source.automationFlags);
    if (atMost(1, 5))
        d->ApplyExifOrientation();
    if (m_abort)
        return false;
    def = d.release();
    return true;
}
VOX_QT_CONTAINER_COPY_END

void PanoDef::ApplyExifOrientation()
{
    const int n = images.size();
    QVector<int> o(n, 0);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const ImageDef *p = images[i].data();
        if (p && p->HasExif() && (p->exif.orientation == 6 || p->exif.orientation == 8)) {
            o[i] = p->exif.orientation;
            any = true;
        }
    }
    if (!any)
        return;
    dirty = true;
    constexpr double halfPi = 1.5707963267948966;
    for (int i = 0; i < n && i < cameras.size(); ++i) {
        if (o[i] == 0)
            continue;
        const DenseMatrix r = RotationFromYawPitchRoll(0.0, 0.0, o[i] == 6 ? -halfPi : halfPi);
        cameras[i].rotation = r * cameras[i].rotation;
    }
    auto turn = [](DenseMatrix &points, int k, int code, const ImageDef *p) {
        double &y = *points.At(0, k);
        double &x = *points.At(1, k);
        const double oldX = x, oldY = y;
        if (code == 6) {
            x = p->GetWidth() - oldY;
            y = oldX;
        } else if (code == 8) {
            x = oldY;
            y = p->GetHeight() - oldX;
        }
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (nbPoints.Value(i, j) <= 0 || (o[i] == 0 && o[j] == 0))
                continue;
            CMatch2D &set = matches.Get(i, j);
            for (int k = 0; k < set.points1.Cols(); ++k)
                turn(set.points1, k, o[i], images[i].data());
            for (int k = 0; k < set.points2.Cols(); ++k)
                turn(set.points2, k, o[j], images[j].data());
        }
    }
}
