/*
 * Saves a panorama definition as a project file, either as XML or as tag text. SaveProject settles
 * the target name and folder, writes through a save file that replaces the old project only on
 * commit, and updates the definition's own state last. The XML comes from small writer functions
 * that share one QXmlStreamWriter and run in a fixed order: settings, images, matches, thumbnail.
 * They only read the definition, and they refer to pictures by their index in its image list, so
 * that order must hold across the sections.
 */
#include "VistamerKernel/project/ProjectXml.h"
#include "VistamerKernel/project/ProjectTagText.h"
#include "ZTools/QtContainerCopy.h"
#include "ZTools/ZSave.h"

#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

QString ProjectNumber(double value) { return QString::number(value, 'g', 6); }

VOX_QT_CONTAINER_COPY_BEGIN
QVector<double> ProjectionParameters(const ZProjection *projection)
{
    // A missing projection gives an empty list, so the caller can loop over the result without a
    // null check.
    return projection ? projection->Parameters() : QVector<double>();
}
VOX_QT_CONTAINER_COPY_END

namespace {

// An element's attributes, written in the order they are added.
class Attributes
{
public:
    explicit Attributes(QXmlStreamWriter &xml) : m_xml(xml) {}
    Attributes &text(const char *name, const QString &v)
    {
        m_xml.writeAttribute(QLatin1String(name), v);
        return *this;
    }
    Attributes &integer(const char *name, qint64 v) { return text(name, QString::number(v)); }
    Attributes &flag(const char *name, bool v) { return text(name, v ? QStringLiteral("1") : QStringLiteral("0")); }
    Attributes &real(const char *name, double v) { return text(name, ProjectNumber(v)); }

private:
    QXmlStreamWriter &m_xml;
};

// The element closes itself once something else is written, so it needs no writeEndElement and
// cannot hold children.
Attributes empty(QXmlStreamWriter &xml, const char *name)
{
    xml.writeEmptyElement(QLatin1String(name));
    return Attributes(xml);
}

// The element stays open for children, and the caller must match it with one writeEndElement. A
// forgotten one would nest all later sections inside this element.
Attributes start(QXmlStreamWriter &xml, const char *name)
{
    xml.writeStartElement(QLatin1String(name));
    return Attributes(xml);
}

void writeSettings(QXmlStreamWriter &xml, const PanoDef &d)
{
    empty(xml, "version")
        .text("filemodel", QStringLiteral("2.0"))
        .text("application", kernelApplicationName)
        .integer("id", d.panoID);
    empty(xml, "editorOptions")
        .integer("initialAnchors", d.color_initialAnchors)
        .integer("autoCCUpdate", d.color_autoCCUpdate)
        .integer("autoCCAutoLevel", d.color_autoCCAutoLevel)
        .integer("crossStayActivated", d.color_crossStayActivated)
        .integer("useRelativePath", d.project_UseRelativePath);
    empty(xml, "finalRender")
        .text("basename", d.render_filenameTpl)
        .text("path", d.render_folderTpl)
        .text("fileType", d.render_fileType)
        .integer("fileCompression", d.render_fileCompression)
        .integer("fileDepth", d.render_fileDepth)
        .integer("interpolationMode", d.render_interpolation)
        .integer("blendMode", d.render_blendAlgo)
        .real("outputPercent", d.render_percent)
        .integer("nCols", d.panoWidth)
        .integer("nRows", d.panoHeight)
        .real("dpi", d.render_fileDPI)
        .flag("overwrite", d.render_overwrite)
        .flag("fileEmbedAll", d.render_embedAll)
        .flag("removeAlpha", d.render_removeAlpha)
        .flag("outputPanorama", d.render_outputPanorama)
        .integer("outputLayers", d.render_outputLayers)
        .flag("outputPictures", d.render_outputPictures)
        .integer("multibandLevel", d.render_multiband_level)
        .flag("alphaDiamond", d.render_alpha_diamond)
        .flag("exposureWeights", d.render_exposure_weights)
        .integer("cutting", d.render_cut_mode)
        .integer("graphcutGhostFocal", d.render_graphcut_ghost_focal)
        .flag("bracketedGhost", d.render_bracketed_ghost);

    xml.writeStartElement(QStringLiteral("layers"));
    for (const BlendedLayerDef &layer : d.layers) {
        // The returned chain ends here, but the layer element stays open so that its images nest
        // inside it.
        start(xml, "layer").text("name", layer.name).integer("ouput", layer.output);
        xml.writeStartElement(QStringLiteral("images"));
        for (const BlendedLayerImage &im : layer.images)
            empty(xml, "image").integer("index", im.index).integer("preview", im.preview).integer("output", im.output);
        // Closes images, and the next call closes the layer.
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();

    const ColorHistogram &h = d.colorHisto;
    empty(xml, "colorHisto")
        .real("hmin", h.hmin)
        .real("hmax", h.hmax)
        .real("husermin", h.husermin)
        .real("husermax", h.husermax)
        .real("rusermin", h.rusermin)
        .real("rusermax", h.rusermax)
        .real("gusermin", h.gusermin)
        .real("gusermax", h.gusermax)
        .real("busermin", h.busermin)
        .real("busermax", h.busermax)
        .real("hgamma", h.hgamma)
        .real("rgamma", h.rgamma)
        .real("ggamma", h.ggamma)
        .real("bgamma", h.bgamma);

    start(xml, "optim")
        .real("rms", d.totalRMS)
        .integer("siftQuality", d.optim_sift_quality)
        .integer("siftCpNumber", d.optim_sift_cpnumber)
        .integer("ransacModel", d.ransacModel);
    // The optim element is still open at this point, so whatever the options write lands inside
    // it.
    d.optimOptions.WriteXml(xml);
    xml.writeEndElement();

    empty(xml, "colorCorrection")
        .integer("eqMode", d.colorEqMode)
        .integer("eqPerLayer", d.colorEqPerLayer)
        .real("colorDtScaler", d.colorDtScaler);
    const ExposureWeighting &w = d.exposureWeighting;
    empty(xml, "exposureWeighting")
        .flag("enabled", w.IsEnabled())
        .real("tone", w.Tone())
        .real("dark", w.Dark())
        .real("light", w.Light());

    const ZProjection *projection = d.projectionObject.get();
    // Without a projection object the type is written as 0, and the params element below then
    // carries no attributes.
    start(xml, "projection")
        .integer("fitMode", d.geo_fitMode)
        .integer("type", projection ? projection->Type() : 0)
        .real("xnMin", d.x_nMin)
        .real("xnMax", d.x_nMax)
        .real("ynMin", d.y_nMin)
        .real("ynMax", d.y_nMax);
    // Written only when set, so that a project without an automatic crop
    // reads and writes as before.
    if (d.cropFromAutoCrop)
        xml.writeAttribute(QStringLiteral("autoCrop"), QStringLiteral("1"));
    // Attributes go to the element opened last, so everything that belongs to projection, the
    // optional crop flag included, has to be written before this line.
    xml.writeEmptyElement(QStringLiteral("params"));
    const QVector<double> params = ProjectionParameters(projection);
    // Names follow the position in the list: param0, param1 and so on. The order returned by the
    // projection is therefore part of the file format.
    for (int p = 0; p < params.size(); ++p)
        xml.writeAttribute(QStringLiteral("param%1").arg(p), ProjectNumber(params[p]));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("stacks"));
    for (const QVector<int> &stack : d.stacks) {
        // Every index is followed by a space and the text also starts with one, so a stack of
        // pictures 3 and 4 is written as " 3 4 ". An empty stack still gives an element, holding a
        // single space.
        QString text = QStringLiteral(" ");
        for (int index : stack)
            text += QString::number(index) + QLatin1Char(' ');
        xml.writeTextElement(QStringLiteral("stack"), text);
    }
    xml.writeEndElement();

    // The whole mask element is left out when there are no points, unlike layers and stacks, which
    // are written even when empty.
    if (!d.mask.isEmpty()) {
        xml.writeStartElement(QStringLiteral("mask"));
        for (const MaskData &m : d.mask)
            empty(xml, "point").real("x", m.x).real("y", m.y).integer("image", m.image).integer("type", m.type);
        xml.writeEndElement();
    }
}

void writeCamera(QXmlStreamWriter &xml, const Camera &c)
{
    double yaw = 0.0, pitch = 0.0, roll = 0.0;
    // The file stores the orientation as three angles, while the camera holds it as a rotation, so
    // it is converted here on each save.
    RotationToYawPitchRoll(c.rotation, yaw, pitch, roll);
    start(xml, "camera")
        .integer("model", c.lens)
        .real("yaw", yaw)
        .real("pitch", pitch)
        .real("roll", roll)
        .real("f", c.f)
        .real("k1", c.k1)
        .real("k2", c.k2)
        .real("k3", c.k3)
        .real("offset_x", c.offset_x)
        .real("offset_y", c.offset_y)
        .real("fisheye_radius", c.fisheye_radius)
        .integer("optimizationGroup", c.optimizationGroup);
    // The size is checked along with the flag because the loops below read nine fixed cells
    // through At. A homography of another size is left out and the camera is written without an H
    // element.
    if (c.hasHomography && c.homography.Rows() == 3 && c.homography.Cols() == 3) {
        xml.writeEmptyElement(QStringLiteral("H"));
        // The attribute name gives row, then column, both from zero: h12 is row 1, column 2.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                xml.writeAttribute(QStringLiteral("h%1%2").arg(r).arg(col), ProjectNumber(*c.homography.At(r, col)));
    }
    xml.writeEndElement();
}

void writeImages(QXmlStreamWriter &xml, const QString &projectFolder, const PanoDef &d)
{
    // Base for relative picture paths. It is the folder the project is being saved to, so saving
    // the same definition elsewhere yields other relative paths.
    const QDir folder(projectFolder);
    const ImageDef none; // stands for a picture the definition lost
    xml.writeStartElement(QStringLiteral("images"));
    for (int j = 0; j < d.images.size(); ++j) {
        // A null picture still gets its image element, filled with default values. Skipping it
        // would shift the pictures after it, and the indices in matches, stacks, layers and mask
        // points would then name the wrong ones.
        xml.writeStartElement(QStringLiteral("image"));
        const ImageDef *p = d.images[j].data();
        const ImageDef &pic = p ? *p : none;
        const QString path = d.project_UseRelativePath ? folder.relativeFilePath(pic.path) : pic.path;
        empty(xml, "def")
            .text("filename", path)
            .real("focal35mm", pic.exif.focal35mm)
            .integer("lensModel", pic.lensModel)
            .real("fisheyeRadius", pic.fisheyeRadius)
            .real("fisheyeCoffX", pic.fisheyeCoffX)
            .real("fisheyeCoffY", pic.fisheyeCoffY)
            .real("speed", pic.exif.speed)
            .real("aperture", pic.exif.aperture);
        // The camera and colour lists may be shorter than the image list. Pictures beyond their
        // end get default values instead of an out-of-range read.
        writeCamera(xml, j < d.cameras.size() ? d.cameras[j] : Camera());
        const ColorTrf colour = j < d.colorTrfs.size() ? d.colorTrfs[j] : ColorTrf();
        empty(xml, "color")
            .integer("type", colour.GetType())
            .text("values", colour.ToString())
            .integer("version", colour.version);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void writeMatches(QXmlStreamWriter &xml, const PanoDef &d)
{
    const int n = d.images.size();
    xml.writeStartElement(QStringLiteral("matches"));
    // Visits each unordered pair once, with the lower index first: three pictures give (0,1),
    // (0,2) and (1,2). Fewer than two pictures give an empty matches element.
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // This table alone decides whether a pair is written. Points stored for a pair whose
            // count is 0 do not reach the file.
            const int count = d.nbPoints.Value(i, j);
            if (count == 0)
                continue;
            const CMatch2D &set = d.matches.Value(i, j);
            start(xml, "match")
                .integer("image1", i)
                .integer("image2", j)
                .integer("nbPoints", count)
                .integer("initialNbPoints", set.initialNbPoints)
                .real("rms", set.rms);
            xml.writeStartElement(QStringLiteral("points"));
            // Both point sets are read with the same column index, so the shorter one sets the
            // limit. The number of point elements comes from here and not from the nbPoints
            // attribute.
            const int points = std::min(set.points1.Cols(), set.points2.Cols());
            for (int k = 0; k < points; ++k)
                empty(xml, "point")
                    .real("x1", *set.points1.At(1, k))
                    .real("y1", *set.points1.At(0, k))
                    .real("x2", *set.points2.At(1, k))
                    .real("y2", *set.points2.At(0, k));
            xml.writeEndElement();
            xml.writeEndElement();
        }
    }
    xml.writeEndElement();
}

void writeThumbnail(QXmlStreamWriter &xml, const QImage &thumbnail)
{
    QString data;
    if (!thumbnail.isNull()) {
        // Eight characters are needed per pixel, so reserving them up front avoids repeated growth
        // of the string.
        data.reserve(thumbnail.width() * thumbnail.height() * 8);
        // Pixels go row by row from the top left, each as eight zero-padded hex digits in the
        // order alpha, red, green, blue. Opaque red is ffff0000, and a 2 by 1 image gives 16
        // digits. The padding matters because no separator marks where a pixel ends.
        for (int y = 0; y < thumbnail.height(); ++y)
            for (int x = 0; x < thumbnail.width(); ++x)
                data += QStringLiteral("%1").arg(thumbnail.pixel(x, y), 8, 16, QLatin1Char('0'));
    }
    const bool none = thumbnail.isNull();
    // A null thumbnail is still written, with zero sizes and empty data. The depth is that of the
    // image itself, while the data has eight digits per pixel whatever the depth.
    empty(xml, "thumbnail")
        .integer("width", none ? 0 : thumbnail.width())
        .integer("height", none ? 0 : thumbnail.height())
        .integer("depth", none ? 0 : thumbnail.depth())
        .text("data", data);
}

} // namespace

// Writes only the sections, not the document or its root element. The caller must have an element
// open, as SaveProject does with pano, and must close it afterwards.
void writeProjectXml(QXmlStreamWriter &xml, const QString &projectFolder, const PanoDef &def)
{
    writeSettings(xml, def);
    writeImages(xml, projectFolder, def);
    writeMatches(xml, def);
    writeThumbnail(xml, def.thumbnail);
}

// Free-function form that always picks XML over tag text.
bool SaveProject(PanoDef &def, const QString &path, QString *error) { return def.SaveProject(path, false, error); }

// Returns false with a reason on failure. The definition's path and dirty mark change only after a
// successful commit, so a failed save leaves it marked as it was.
bool PanoDef::SaveProject(const QString &path, bool tagText, QString *error)
{
    // The error pointer is optional. Both failure helpers return false, so a caller can report and
    // leave in one statement.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A panorama never saved has no path: the caller asks for a name first,
    // nothing is written under the bare suffix.
    if (QFileInfo(path).fileName().isEmpty())
        return fail(QCoreApplication::translate("PanoDef", "The project has no file name yet: choose one with Save as."));
    QString target = path;
    // The comparison is case-sensitive: "trip" becomes "trip.pano", "trip.pano" stays as it is,
    // and "trip.PANO" becomes "trip.PANO.pano".
    if (!target.endsWith(QLatin1String(".pano")))
        target += QLatin1String(".pano");
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QCoreApplication::translate("PanoDef", "Could not create the folder %1.").arg(folder));
    const auto notWritten = [&](const QString &reason) {
        return fail(QCoreApplication::translate("PanoDef", "Could not write the file %1: %2").arg(target, reason));
    };
    // QSaveFile writes to a temporary file, and the target is untouched until the commit below.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return notWritten(file.errorString());
    bool written = true;
    if (tagText) {
        const QByteArray text = writeProjectTagText(folder, *this);
        // A short write counts as a failure as well as an outright error, since a truncated
        // project must not be committed.
        written = file.write(text) == text.size();
    } else {
        QXmlStreamWriter xml(&file);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("pano"));
        writeProjectXml(xml, folder, *this);
        xml.writeEndElement();
        xml.writeEndDocument();
        // The stream writer does not report errors call by call. It remembers that a write to the
        // file failed, so one check after the last element covers the whole document.
        written = !xml.hasError();
    }
    // Not committed, the new file is dropped with the save file: the old
    // project stays.
    if (!written)
        return notWritten(tagText ? ZSave::writeFailure(file) : ZSave::xmlWriteFailure(file));
    QString reason;
    if (!ZSave::commit(file, &reason))
        return notWritten(reason);
    // Stores the name with its suffix, which may differ from the path passed in.
    projectFile = target;
    if (defaultPanoDatas)
        defaultPanoDatas->project_lastFolder = folder;
    dirty = false;
    return true;
}
