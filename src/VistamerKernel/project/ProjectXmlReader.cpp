/*
 * Fills a panorama definition from the parsed document in a fixed order: settings, picture data,
 * matches, and last the cameras and colour records, which are laid over the ones InitCameras has
 * just made from the pictures. The small attribute readers at the top mostly take the field's
 * present value as the default, so what the definition holds before a call shows through wherever
 * the document is silent. The definition must already hold its pictures, because their count
 * bounds the indices that are accepted. The functions outside the anonymous namespace can also be
 * called alone on one element.
 */
#include "VistamerKernel/project/ProjectXml.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"

#include "VistamerKernel/project/DomElements.h"

#include <QDomElement>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

using ProjectDom::child;
using ProjectDom::forEach;

// Attribute readers: the default is the field's current value in its text
// form, so a missing attribute keeps the field; a text that is not a number
// reads as 0.
int readInt(const QDomElement &e, const char *name, int current)
{
    // The whole text has to be an integer: "12" gives 12, but "12.5" gives 0 rather than 12.
    // Fields that may be stored with decimals go through a real reader first.
    return e.attribute(QLatin1String(name), QString::number(current)).toInt();
}
int readInt(const QDomElement &e, const char *name, const char *defaultText)
{
    // This overload falls back on a fixed text instead of the field, so a value left from an
    // earlier state does not survive a missing attribute.
    return e.attribute(QLatin1String(name), QLatin1String(defaultText)).toInt();
}
double readReal(const QDomElement &e, const char *name, double current)
{
    // The default makes the trip through text too, so a missing attribute is not a strict no-op: a
    // field holding 1234.5678 comes back as 1234.57.
    return e.attribute(QLatin1String(name), ProjectNumber(current)).toDouble();
}
double readReal(const QDomElement &e, const char *name, const char *defaultText)
{
    return e.attribute(QLatin1String(name), QLatin1String(defaultText)).toDouble();
}
float readFloat(const QDomElement &e, const char *name, double current)
{
    return e.attribute(QLatin1String(name), ProjectNumber(current)).toFloat();
}
// Any integer other than 0 counts as set. The word "true" is not a number, so it reads as 0 and
// gives false.
bool readFlag(const QDomElement &e, const char *name, bool current) { return readInt(e, name, current ? 1 : 0) != 0; }
QString readText(const QDomElement &e, const char *name, const QString &current)
{
    return e.attribute(QLatin1String(name), current);
}

void readSettings(const QDomElement &root, PanoDef &d)
{
    d.panoID = readInt(child(root, "version"), "id", d.panoID);

    // No null check is needed on the sections: a null element has no attributes, so each reader
    // returns its default.
    const QDomElement editor = child(root, "editorOptions");
    d.color_initialAnchors = readInt(editor, "initialAnchors", d.color_initialAnchors);
    d.color_autoCCUpdate = readInt(editor, "autoCCUpdate", d.color_autoCCUpdate);
    d.color_autoCCAutoLevel = readInt(editor, "autoCCAutoLevel", d.color_autoCCAutoLevel);
    d.color_crossStayActivated = readInt(editor, "crossStayActivated", d.color_crossStayActivated);
    d.project_UseRelativePath = readInt(editor, "useRelativePath", d.project_UseRelativePath);

    const QDomElement r = child(root, "finalRender");
    // The output names come from a file that may have travelled: the name
    // template loses its "." and ".." parts, a folder template that climbs
    // with ".." is not taken, and only the output types a render writes are
    // taken as the extension.
    d.render_filenameTpl = PanoDef::CleanRenderNameTemplate(readText(r, "basename", d.render_filenameTpl));
    const QString folderTpl = readText(r, "path", d.render_folderTpl);
    // Whole parts are compared, split at both slash and backslash: "out/../x" and "out\..\x" are
    // refused, while "my..out" passes. On refusal the earlier template stays.
    if (!folderTpl.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QStringLiteral("..")))
        d.render_folderTpl = folderTpl;
    const QString fileType = readText(r, "fileType", d.render_fileType);
    if (PanoDef::IsKnownRenderFileType(fileType))
        d.render_fileType = fileType;
    d.render_fileCompression = readInt(r, "fileCompression", d.render_fileCompression);
    d.render_fileDepth = readInt(r, "fileDepth", d.render_fileDepth);
    d.render_interpolation = readInt(r, "interpolationMode", d.render_interpolation);
    d.render_blendAlgo = readInt(r, "blendMode", d.render_blendAlgo);
    d.render_percent = readFloat(r, "outputPercent", d.render_percent);
    d.panoWidth = readInt(r, "nCols", d.panoWidth);
    d.panoHeight = readInt(r, "nRows", d.panoHeight);
    d.render_fileDPI = readFloat(r, "dpi", d.render_fileDPI);
    d.render_overwrite = readFlag(r, "overwrite", d.render_overwrite);
    d.render_embedAll = readFlag(r, "fileEmbedAll", d.render_embedAll);
    d.render_removeAlpha = readFlag(r, "removeAlpha", d.render_removeAlpha);
    d.render_outputPanorama = readFlag(r, "outputPanorama", d.render_outputPanorama);
    d.render_outputLayers = readInt(r, "outputLayers", d.render_outputLayers);
    d.render_outputPictures = readFlag(r, "outputPictures", d.render_outputPictures);
    // Read as a real and then cut to an integer, because readInt would turn a text such as "3.0"
    // into 0.
    d.render_multiband_level = ProjectDom::truncatedInt(readFloat(r, "multibandLevel", d.render_multiband_level));
    d.render_alpha_diamond = readFlag(r, "alphaDiamond", d.render_alpha_diamond);
    d.render_exposure_weights = readFlag(r, "exposureWeights", d.render_exposure_weights);
    d.render_cut_mode = readInt(r, "cutting", d.render_cut_mode);
    d.render_graphcut_ghost_focal = readInt(r, "graphcutGhostFocal", d.render_graphcut_ghost_focal);
    d.render_bracketed_ghost = readFlag(r, "bracketedGhost", d.render_bracketed_ghost);

    // Layers; entries naming a picture the definition lacks are dropped
    // with the stacks' and the mask's (DropUnknownPictureIndices).
    d.layers.clear();
    // Each "layer" element adds one layer, in document order, even when it lists no images.
    forEach(child(root, "layers"), "layer", [&](const QDomElement &l) {
        BlendedLayerDef layer;
        layer.name = readText(l, "name", layer.name);
        // The layer's attribute is spelled "ouput", unlike the "output" of its images. Names are
        // matched exactly, so changing the spelling here would make layers stored under it read as
        // 1.
        layer.output = readInt(l, "ouput", "1");
        forEach(child(l, "images"), "image", [&](const QDomElement &im) {
            BlendedLayerImage entry(0, 1, 1, 1);
            // An entry without an index names picture 0, so the check at the end of this function
            // keeps it whenever there is at least one picture.
            entry.index = readInt(im, "index", "0");
            entry.preview = readInt(im, "preview", "1");
            entry.output = readInt(im, "output", "1");
            layer.images.append(entry);
        });
        d.layers.append(layer);
    });
    d.layer_groupMode = 0;

    readColorHistoXml(child(root, "colorHisto"), d.colorHisto);

    const QDomElement optim = child(root, "optim");
    d.totalRMS = readReal(optim, "rms", d.totalRMS);
    d.optim_sift_quality = readInt(optim, "siftQuality", d.optim_sift_quality);
    d.optim_sift_cpnumber = readInt(optim, "siftCpNumber", d.optim_sift_cpnumber);
    d.ransacModel = readInt(optim, "ransacModel", d.ransacModel);
    // Starting from fresh options keeps earlier settings from showing through where the document
    // gives none.
    d.optimOptions = OptimOptions();
    d.optimOptions.ReadXml(optim);
    // These two are set after ReadXml so that they hold whatever the document says.
    d.optimOptions.flagSO = true;
    d.optimOptions.optCam = false;

    const QDomElement colour = child(root, "colorCorrection");
    d.colorEqMode = ProjectDom::truncatedInt(readReal(colour, "eqMode", d.colorEqMode));
    d.colorEqPerLayer = readInt(colour, "eqPerLayer", d.colorEqPerLayer);
    // A missing scaler gives 1, not the value the definition had, unlike the two fields above.
    d.colorDtScaler = colour.attribute(QStringLiteral("colorDtScaler"), QStringLiteral("1")).toFloat();

    const QDomElement weighting = child(root, "exposureWeighting");
    ExposureWeighting &w = d.exposureWeighting;
    // A document without this section turns the weighting off instead of keeping the current
    // state; only a section that is present can enable it.
    if (weighting.isNull()) {
        w.SetEnabled(false);
    } else {
        const float tone = readFloat(weighting, "tone", w.Tone());
        const float dark = readFloat(weighting, "dark", w.Dark());
        const float light = readFloat(weighting, "light", w.Light());
        w.Set(tone, dark, light);
        w.SetEnabled(readFlag(weighting, "enabled", w.IsEnabled()));
    }

    const QDomElement projection = child(root, "projection");
    d.geo_fitMode = readInt(projection, "fitMode", d.geo_fitMode);
    readProjectionXml(projection, d.projectionObject, d.x_nMin, d.x_nMax, d.y_nMin, d.y_nMax);
    d.cropFromAutoCrop = readFlag(projection, "autoCrop", false);
    // The number mirrors the type of the projection object, so it has to be taken after
    // readProjectionXml, which may replace that object.
    d.projection = d.projectionObject ? d.projectionObject->Type() : 0;

    readStacksXml(root, d.stacks);
    readMaskXml(child(root, "mask"), d.mask);
    // Has to follow the reading of layers, stacks and mask, since those readers store indices
    // unchecked.
    DropUnknownPictureIndices(d);
}

void readPictures(const QDomElement &images, PanoDef &d)
{
    // Emptied here so that InitCameras, called later by readProjectXml, starts with no records of
    // an earlier state.
    d.cameras.clear();
    d.colorTrfs.clear();
    int i = 0;
    forEach(images, "image", [&](const QDomElement &image) {
        // The count advances before the skip below, so a picture slot that is null does not shift
        // the elements after it onto the wrong pictures.
        const int index = i++;
        if (index >= d.images.size() || !d.images[index])
            return;
        ImageDef &pic = *d.images[index];
        const QDomElement def = child(image, "def");
        pic.fisheyeRadius = readReal(def, "fisheyeRadius", "");
        pic.fisheyeCoffX = readReal(def, "fisheyeCoffX", "");
        pic.fisheyeCoffY = readReal(def, "fisheyeCoffY", "");
        pic.fisheyeFactor = 1.0;
        pic.exif.speed = readReal(def, "speed", "0");
        pic.exif.aperture = readReal(def, "aperture", "0");
        pic.lensModel = readInt(def, "lensModel", "0");
        // The copy is taken after speed and aperture are stored, so SetExifDatas receives them
        // together with the focal length. Copied earlier, it would bring back the old values.
        ImageExifDatas exif = pic.exif;
        exif.focal35mm = readReal(def, "focal35mm", "");
        pic.SetExifDatas(exif);
    });
}

void readMatches(const QDomElement &matches, PanoDef &d)
{
    const int n = d.images.size();
    forEach(matches, "match", [&](const QDomElement &match) {
        const int i = readInt(match, "image1", "");
        const int j = readInt(match, "image2", "");
        // A pair outside the pictures, or of a picture with itself, is no link.
        if (i < 0 || j < 0 || i >= n || j >= n || i == j)
            return;
        const QDomElement points = child(match, "points");
        // The points are counted in a first pass because the set must have its size before the
        // second pass writes by position.
        int count = 0;
        forEach(points, "point", [&](const QDomElement &) { ++count; });
        CMatch2D &set = d.matches.Get(i, j);
        if (count > 0)
            set.Resize(count);
        set.rms = readReal(match, "rms", "");
        set.initialNbPoints = readInt(match, "initialNbPoints", "");
        int k = 0;
        // First index 1 holds x and 0 holds y: a first point with x1="120" and y1="45" puts 120 in
        // At(1, 0) and 45 in At(0, 0).
        forEach(points, "point", [&](const QDomElement &p) {
            *set.points1.At(1, k) = p.attribute(QStringLiteral("x1")).toFloat();
            *set.points1.At(0, k) = p.attribute(QStringLiteral("y1")).toFloat();
            *set.points2.At(1, k) = p.attribute(QStringLiteral("x2")).toFloat();
            *set.points2.At(0, k) = p.attribute(QStringLiteral("y2")).toFloat();
            ++k;
        });
        if (count > 0)
            d.nbPoints.Set(i, j, count);
        const int stored = d.nbPoints.Value(i, j);
        // Links are kept in both directions. A match of pictures 2 and 5 with 8 points also sets
        // the count for (5, 2) to 8 and inserts a copy with the two point lists exchanged, so that
        // points1 belongs to the first picture of the key. The copy carries rms and
        // initialNbPoints along.
        if (stored != 0) {
            d.nbPoints.Set(j, i, stored);
            CMatch2D mirrored = set;
            std::swap(mirrored.points1, mirrored.points2);
            d.matches.Insert(j, i, std::move(mirrored));
        }
    });
}

} // namespace

void readProjectXml(const QDomElement &root, const QString &projectFolder, PanoDef &def)
{
    // No path is resolved here and no file name is read; the stored names come from
    // readPictureFilesXml.
    Q_UNUSED(projectFolder);
    readSettings(root, def);
    const QDomElement images = child(root, "images");
    readPictures(images, def);
    readMatches(child(root, "matches"), def);

    // Cameras and colour records made from the pictures give the values
    // the document lacks.
    def.InitCameras();
    def.UpdateExifExposures();
    QDomElement image = images.firstChildElement(QStringLiteral("image"));
    // Elements and pictures advance in step, which relies on one camera and one colour record per
    // picture. With three pictures and two "image" elements, the third gets a null element and its
    // camera keeps the initial values, to 6 digits.
    for (int j = 0; j < def.images.size(); ++j) {
        readCameraXml(child(image, "camera"), def.cameras[j]);
        readColorXml(child(image, "color"), def.colorTrfs[j]);
        image = image.nextSiblingElement(QStringLiteral("image"));
    }
}

void DropUnknownPictureIndices(PanoDef &def)
{
    // Only entries go, never the layer or stack that held them, and the rest keep their order and
    // numbers: with 3 pictures, the stack 0 3 1 becomes 0 1. Without pictures every entry is
    // dropped.
    const int n = def.images.size();
    const auto unknown = [n](int index) { return index < 0 || index >= n; };
    for (BlendedLayerDef &layer : def.layers)
        layer.images.erase(std::remove_if(layer.images.begin(), layer.images.end(),
                                          [&](const BlendedLayerImage &entry) { return unknown(entry.index); }),
                           layer.images.end());
    for (QVector<int> &stack : def.stacks)
        stack.erase(std::remove_if(stack.begin(), stack.end(), unknown), stack.end());
    def.mask.erase(
        std::remove_if(def.mask.begin(), def.mask.end(), [&](const MaskData &point) { return unknown(point.image); }),
        def.mask.end());
}

void readCameraXml(const QDomElement &e, Camera &c)
{
    c.lens = readInt(e, "model", c.lens);
    double yaw = 0.0, pitch = 0.0, roll = 0.0;
    // The document stores angles but the camera holds a matrix, so the present rotation is split
    // into angles to supply any that are missing, then rebuilt. Even with no angle given, the
    // matrix passes through 6-digit numbers and may change slightly.
    RotationToYawPitchRoll(c.rotation, yaw, pitch, roll);
    yaw = readReal(e, "yaw", yaw);
    pitch = readReal(e, "pitch", pitch);
    roll = readReal(e, "roll", roll);
    c.rotation = RotationFromYawPitchRoll(yaw, pitch, roll);
    c.f = readReal(e, "f", c.f);
    c.k1 = readReal(e, "k1", c.k1);
    c.k2 = readReal(e, "k2", c.k2);
    c.k3 = readReal(e, "k3", c.k3);
    c.offset_x = readReal(e, "offset_x", c.offset_x);
    c.offset_y = readReal(e, "offset_y", c.offset_y);
    c.fisheye_radius = readReal(e, "fisheye_radius", c.fisheye_radius);
    c.optimizationGroup = readInt(e, "optimizationGroup", c.optimizationGroup);
    const QDomElement h = child(e, "H");
    // The presence of "H" alone decides the flag. Without it the old matrix stays in the camera
    // but is marked as not in use.
    c.hasHomography = !h.isNull();
    if (!c.hasHomography)
        return;
    // Gives the matrix its 3 by 3 size before the loop writes into it, and gives missing entries
    // the values of a rotation by zero angles.
    if (c.homography.Rows() != 3 || c.homography.Cols() != 3)
        c.homography = RotationFromYawPitchRoll(0.0, 0.0, 0.0);
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            // Row first, then column, both from 0: "h12" is row 1, column 2.
            const QString name = QStringLiteral("h%1%2").arg(r).arg(col);
            double &v = *c.homography.At(r, col);
            v = h.attribute(name, ProjectNumber(v)).toDouble();
        }
    }
}

void readColorXml(const QDomElement &e, ColorTrf &trf)
{
    // Numbers up to the first piece that is not one.
    QVector<float> values;
    const QStringList pieces =
        e.attribute(QStringLiteral("values")).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        bool ok = false;
        const float v = piece.toFloat(&ok);
        // "1 0.5 x 2" gives 1 and 0.5; the 2 is not taken, as it would land in the wrong position.
        if (!ok)
            break;
        values.append(v);
    }
    trf.version = readInt(e, "version", "1");
    const int type = readInt(e, "type", trf.GetType());
    // The type decides how the list is understood; when FromValues refuses the pair, the gammas
    // are reset instead of being left half read.
    if (!trf.FromValues(type, values))
        trf.ResetGammas();
}

void readColorHistoXml(const QDomElement &e, ColorHistogram &h)
{
    h.SetRange(readFloat(e, "hmin", h.hmin), readFloat(e, "hmax", h.hmax));
    // The defaults are read from the histogram after SetRange has run, so a missing level takes
    // whatever that call left there. Reordering these calls could change the result.
    h.SetHLevels(readFloat(e, "husermin", h.husermin), readFloat(e, "husermax", h.husermax),
                 readFloat(e, "hgamma", h.hgamma));
    h.SetRLevels(readFloat(e, "rusermin", h.rusermin), readFloat(e, "rusermax", h.rusermax),
                 readFloat(e, "rgamma", h.rgamma));
    h.SetGLevels(readFloat(e, "gusermin", h.gusermin), readFloat(e, "gusermax", h.gusermax),
                 readFloat(e, "ggamma", h.ggamma));
    h.SetBLevels(readFloat(e, "busermin", h.busermin), readFloat(e, "busermax", h.busermax),
                 readFloat(e, "bgamma", h.bgamma));
}

void readProjectionXml(const QDomElement &e, std::unique_ptr<ZProjection> &holder, double &xnMin, double &xnMax,
                       double &ynMin, double &ynMax)
{
    const int current = holder ? holder->Type() : 0;
    ZProjection::SetType(holder, readInt(e, "type", current));
    // There may be no projection after SetType, in which case the parameters are skipped but the
    // bounds below are still read.
    if (holder) {
        const QDomElement params = child(e, "params");
        // Taken after SetType, so the defaults and the number of parameters are those of the new
        // projection. A "param" attribute beyond that number is ignored.
        const QVector<double> values = ProjectionParameters(holder.get());
        for (int p = 0; p < values.size(); ++p) {
            const QString name = QStringLiteral("param%1").arg(p);
            holder->SetParameter(p, params.attribute(name, ProjectNumber(values[p])).toDouble());
        }
    }
    xnMin = readReal(e, "xnMin", xnMin);
    xnMax = readReal(e, "xnMax", xnMax);
    ynMin = readReal(e, "ynMin", ynMin);
    ynMax = readReal(e, "ynMax", ynMax);
}

void readStacksXml(const QDomElement &root, QVector<QVector<int>> &stacks)
{
    stacks.clear();
    // Every "stack" element adds one entry, so a stack's position matches its place in the
    // document.
    forEach(child(root, "stacks"), "stack", [&](const QDomElement &s) { stacks.append(IntegersOfText(s.text())); });
}

void readMaskXml(const QDomElement &e, QVector<MaskData> &points)
{
    points.clear();
    // The picture index is stored as read; a caller other than readSettings has to run
    // DropUnknownPictureIndices itself before using it.
    forEach(e, "point", [&](const QDomElement &p) {
        MaskData m;
        m.x = p.attribute(QStringLiteral("x")).toFloat();
        m.y = p.attribute(QStringLiteral("y")).toFloat();
        m.image = p.attribute(QStringLiteral("image")).toInt();
        m.type = static_cast<MaskData::Type>(p.attribute(QStringLiteral("type")).toInt());
        points.append(m);
    });
}

void readPictureFilesXml(const QDomElement &root, QStringList &files)
{
    // One entry is added per "image" element, even without a file name, so the positions match the
    // picture numbers when the list starts empty.
    forEach(child(root, "images"), "image",
            [&](const QDomElement &image) { files.append(child(image, "def").attribute(QStringLiteral("filename"))); });
}

void readMatchPairsXml(const QDomElement &root, QList<QPair<int, int>> &pairs)
{
    // Needs no definition, so unlike readMatches it does not filter: pairs out of range, of a
    // picture with itself, or repeated are all passed on to the caller.
    forEach(child(root, "matches"), "match", [&](const QDomElement &m) {
        pairs.append(
            qMakePair(m.attribute(QStringLiteral("image1")).toInt(), m.attribute(QStringLiteral("image2")).toInt()));
    });
}
