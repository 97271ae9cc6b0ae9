/*
 * Turns a panorama definition into the tag-text project, section by section, in a fixed order:
 * settings, pictures, matches, thumbnail. The section writers send their text through one shared
 * Lines object, which gathers the UTF-8 bytes and also notes which reals had to be narrowed.
 * Saving takes the bytes from that object; asking for the narrowed tags repeats the same pass over
 * the numbers and keeps only the notes. The order and the blank line after each section matter
 * beyond looks, since the cut-file test in ProjectValueChecks relies on both.
 */
#include "VistamerKernel/project/ProjectTagText.h"

#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The tag-text lines, assembled in memory and written in one piece.
class Lines
{
public:
    // Room for 2 MiB at once, so that appending many short lines seldom reallocates; a longer
    // project still grows the buffer.
    Lines() { m_out.reserve(2 * 1024 * 1024); }

    void open(const char *section) { line(QStringLiteral("<%1>").arg(QLatin1String(section))); }
    void close(const char *section)
    {
        line(QStringLiteral("</%1>").arg(QLatin1String(section)));
        // The blank line belongs to the form: endsWhereACutCan compares what follows the last tag
        // with exactly this line end and blank line.
        line(QString());
    }
    // `v` goes in as it stands, so a caller with free text passes it through PanoDef::EscapeXml
    // first.
    void value(const char *tag, const QString &v)
    {
        const QLatin1String t(tag);
        // Both texts are put in by one arg call. Chained calls would take a "%1" inside a file
        // name for a place marker.
        line(QStringLiteral("\t<%1> %2 </%1>").arg(t, v));
    }
    void integer(const char *tag, qint64 v) { value(tag, QString::number(v)); }
    // The form's readers hold most reals in single precision: a finite value
    // beyond its range is written as the largest single-precision value of
    // its sign, one nearer 0 than its smallest normal value (0 aside) as that
    // smallest value, so that the file opens again with the value's sign and
    // whether it is 0 kept. The tags so narrowed are noted.
    void real(const char *tag, double v)
    {
        const double size = std::fabs(v);
        // NaN and the infinities skip the narrowing and are written as they are. With finite
        // values, 1e-50 becomes FLT_MIN (about 1.17549e-38), -1e300 becomes -FLT_MAX (about
        // -3.40282e38), and 0 stays 0.
        if (std::isfinite(v) && (size > FLT_MAX || (v != 0.0 && size < FLT_MIN))) {
            v = std::copysign(size > FLT_MAX ? double(FLT_MAX) : double(FLT_MIN), v);
            // A tag such as K1 comes back for each picture; it is listed once, at the place of its
            // first narrowing.
            if (!m_narrowed.contains(QLatin1String(tag)))
                m_narrowed << QLatin1String(tag);
        }
        value(tag, ProjectNumber(v));
    }
    // A real the form's readers take in double precision.
    void real64(const char *tag, double v) { value(tag, ProjectNumber(v)); }
    void line(const QString &text)
    {
        m_out += text.toUtf8();
        m_out += "\r\n";
    }
    // Moves the buffer out, so it must be the last use of the text; the narrowed tags stay
    // readable.
    QByteArray take() { return std::move(m_out); }
    const QStringList &narrowed() const { return m_narrowed; }

private:
    QByteArray m_out;
    QStringList m_narrowed;
};

// Every number followed by one space.
QString spaced(const QVector<int> &numbers)
{
    // {0, 2} gives "0 2 " and an empty list gives an empty text. Callers count on the trailing
    // space and add none before the closing tag.
    QString text;
    for (int v : numbers)
        text += QString::number(v) + QLatin1Char(' ');
    return text;
}

} // namespace

int tagTextDropsProjection(const PanoDef &def)
{
    // A definition without a projection counts as type 0, which the form holds, so it gives -1.
    // Type 8 also gives -1, type 9 gives 9.
    const int type = def.projectionObject ? def.projectionObject->Type() : 0;
    return type >= 0 && type <= 8 ? -1 : type;
}

namespace {

// The sections must keep the order of kWrittenSections (places 0 to 10 there), and each is written
// even when it has nothing to hold: tagTextIsCut takes a missing one after the last section found
// as a sign of a cut file.
void writeSettings(Lines &o, const PanoDef &d)
{
    o.open("Version");
    o.value("FileModel", QStringLiteral("1.31"));
    // The loading checks recognise this program's files by the presence of this tag, and judge
    // missing sections and crop bounds more strictly when it is there.
    o.value("ApplicationName", kernelApplicationName);
    o.integer("PanoID", d.panoID);
    o.close("Version");

    o.open("EditorOptions");
    o.integer("EditorInitialAnchors", d.color_initialAnchors);
    o.integer("EditorAutoCCUpdate", d.color_autoCCUpdate);
    o.integer("EditorAutoCCAutoLevel", d.color_autoCCAutoLevel);
    o.integer("EditorCrossStayActivated", d.color_crossStayActivated);
    o.integer("ProjectUseRelativePath", d.project_UseRelativePath);
    o.close("EditorOptions");

    o.open("FinalRender");
    o.value("RenderBasenameTpl", PanoDef::EscapeXml(d.render_filenameTpl));
    o.value("RenderPath", PanoDef::EscapeXml(d.render_folderTpl));
    o.value("FileType", d.render_fileType);
    o.integer("FileCompression", d.render_fileCompression);
    o.integer("FileDepth", d.render_fileDepth);
    o.integer("InterpolationMode", d.render_interpolation);
    o.integer("BlendMode", d.render_blendAlgo);
    o.real("OutputPercent", d.render_percent);
    o.integer("NCols", d.panoWidth);
    o.integer("NRows", d.panoHeight);
    o.real("DPI", d.render_fileDPI);
    o.integer("Overwrite", d.render_overwrite ? 1 : 0);
    o.integer("FileEmbedAll", d.render_embedAll ? 1 : 0);
    o.integer("RemoveAlpha", d.render_removeAlpha ? 1 : 0);
    o.integer("FileOutputPanorama", d.render_outputPanorama ? 1 : 0);
    o.integer("FileOutputLayers", d.render_outputLayers);
    o.integer("FileOutputPictures", d.render_outputPictures ? 1 : 0);
    o.integer("MultibandLevel", d.render_multiband_level);
    o.integer("AlphaDiamond", d.render_alpha_diamond ? 1 : 0);
    o.integer("ExposureWeights", d.render_exposure_weights ? 1 : 0);
    // The older form knows only "no cut" and "graph cut".
    o.integer("Graphcut", std::min<int>(d.render_cut_mode, 1));
    o.integer("GraphcutGhostFocal", d.render_graphcut_ghost_focal);
    o.integer("BracketedGhost", d.render_bracketed_ghost ? 1 : 0);
    o.close("FinalRender");

    o.open("BlendedLayers");
    // A layer has no element of its own: its Name, FileOutput and LImage lines simply follow each
    // other, so only their order ties an image entry to its layer.
    for (const BlendedLayerDef &layer : d.layers) {
        o.value("Name", PanoDef::EscapeXml(layer.name));
        o.integer("FileOutput", layer.output);
        for (const BlendedLayerImage &im : layer.images)
            o.value("LImage", QStringLiteral("%1 %2 %3").arg(im.index).arg(im.preview).arg(im.output));
    }
    o.close("BlendedLayers");

    const ColorHistogram &h = d.colorHisto;
    o.open("ColorHisto");
    o.real("HMin", h.hmin);
    o.real("HMax", h.hmax);
    o.real("HUserMin", h.husermin);
    o.real("HUserMax", h.husermax);
    o.real("RUserMin", h.rusermin);
    o.real("RUserMax", h.rusermax);
    o.real("GUserMin", h.gusermin);
    o.real("GUserMax", h.gusermax);
    o.real("BUserMin", h.busermin);
    o.real("BUserMax", h.busermax);
    o.real("HGamma", h.hgamma);
    o.real("RGamma", h.rgamma);
    o.real("GGamma", h.ggamma);
    o.real("BGamma", h.bgamma);
    o.close("ColorHisto");

    const OptimOptions &oo = d.optimOptions;
    o.open("Optim");
    o.real("totalRMS", d.totalRMS);
    if (oo.cam_positionProvided)
        for (float v : oo.cam_positions)
            o.real("OptimPos", v);
    if (oo.hardlink)
        for (const QVector<int> &group : oo.hardlinkGroups)
            o.value("StackHardLink", spaced(group));
    // The link's first number leads its list: (3, {4, 5}) is written as "3 4 5 ".
    for (const QPair<int, QVector<int>> &link : oo.matLGLink)
        o.value("MatLGLink", QString::number(link.first) + QLatin1Char(' ') + spaced(link.second));
    o.integer("SiftQuality", d.optim_sift_quality);
    o.integer("SiftCpNumber", d.optim_sift_cpnumber);
    // Filtering models beyond 1 are unknown to the older form.
    o.integer("RansacModel", d.ransacModel > 1 ? 0 : d.ransacModel);
    o.close("Optim");

    o.open("ColorCorrection");
    o.integer("ColorEqMode", d.colorEqMode);
    o.integer("colorEqPerLayer", d.colorEqPerLayer);
    o.close("ColorCorrection");

    const ExposureWeighting &w = d.exposureWeighting;
    o.open("ExposureWeighting");
    o.integer("enabled", w.IsEnabled() ? 1 : 0);
    o.real("tone", w.Tone());
    o.real("dark", w.Dark());
    o.real("light", w.Light());
    o.close("ExposureWeighting");

    const ZProjection *projection = d.projectionObject.get();
    o.open("Projection");
    // The null test is needed as well, because tagTextDropsProjection answers -1 for a missing
    // projection too.
    if (projection && tagTextDropsProjection(d) < 0) {
        o.integer("Type", projection->Type());
        const QVector<double> params = ProjectionParameters(projection);
        // These lines bypass real(), so parameters are neither narrowed nor noted. The space
        // before the closing bracket of the end tag is legal XML.
        for (int p = 0; p < params.size(); ++p)
            o.line(QStringLiteral("\t<Param%1> %2 </Param%1 >").arg(p).arg(ProjectNumber(params[p])));
    } else {
        o.integer("Type", 0);
    }
    o.real("XnMin", d.x_nMin);
    o.real("XnMax", d.x_nMax);
    o.real("YnMin", d.y_nMin);
    o.real("YnMax", d.y_nMax);
    o.integer("FitMode", d.geo_fitMode);
    o.close("Projection");

    o.open("Stacks");
    for (const QVector<int> &stack : d.stacks)
        o.line(QStringLiteral("\t<Stack> %1</Stack>").arg(spaced(stack)));
    o.close("Stacks");

    o.open("Mask");
    // The leading space and the missing trailing one both count. The checks split the text at
    // single spaces and want five parts, the first empty: " 10 20 0 1" gives "", 10, 20, 0, 1. One
    // more space would make six.
    for (const MaskData &m : d.mask)
        o.line(QStringLiteral("\t<Point> %1 %2 %3 %4</Point>")
                   .arg(ProjectNumber(m.x), ProjectNumber(m.y))
                   .arg(m.image)
                   .arg(static_cast<int>(m.type)));
    o.close("Mask");
}

void writePictures(Lines &o, const QString &projectFolder, const PanoDef &d)
{
    const QDir folder(projectFolder);
    const ImageDef none; // stands for a picture the definition lost
    for (int i = 0; i < d.images.size(); ++i) {
        // A lost picture still gets its three sections, filled with defaults; leaving it out would
        // shift the numbers by which stacks, mask points, layers and matches name the later
        // pictures.
        const ImageDef *p = d.images[i].data();
        const ImageDef &pic = p ? *p : none;
        const QString path = d.project_UseRelativePath ? folder.relativeFilePath(pic.path) : pic.path;
        o.open("Image");
        o.value("FullFilename", PanoDef::EscapeXml(path));
        o.real64("Focal35mm", pic.exif.focal35mm);
        o.integer("LensModel", pic.lensModel);
        o.real64("FisheyeRadius", pic.fisheyeRadius);
        o.real64("FisheyeCoffX", pic.fisheyeCoffX);
        o.real64("FisheyeCoffY", pic.fisheyeCoffY);
        o.real64("Speed", pic.exif.speed);
        o.real64("Aperture", pic.exif.aperture);
        o.close("Image");

        // With fewer cameras than pictures, the rest get a default one, since a picture without a
        // Camera section can make the file look cut.
        const Camera c = i < d.cameras.size() ? d.cameras[i] : Camera();
        double yaw = 0.0, pitch = 0.0, roll = 0.0;
        RotationToYawPitchRoll(c.rotation, yaw, pitch, roll);
        o.open("Camera");
        o.integer("Model", c.lens);
        o.real64("Yaw", yaw);
        o.real64("Pitch", pitch);
        o.real64("Roll", roll);
        o.real("F", c.f);
        o.real("K1", c.k1);
        o.real("K2", c.k2);
        o.real("K3", c.k3);
        o.real("OFFSET_X", c.offset_x);
        o.real("OFFSET_Y", c.offset_y);
        // The size is tested before At is dereferenced for the nine cells; any other size leaves
        // out the H tags altogether.
        if (c.hasHomography && c.homography.Rows() == 3 && c.homography.Cols() == 3) {
            static const char *const tags[3][3] = {{"H00", "H01", "H02"}, {"H10", "H11", "H12"}, {"H20", "H21", "H22"}};
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col)
                    o.real(tags[r][col], *c.homography.At(r, col));
        }
        o.close("Camera");

        const ColorTrf colour = i < d.colorTrfs.size() ? d.colorTrfs[i] : ColorTrf();
        o.open("Color");
        o.integer("Model", 2);
        o.integer("Type", colour.GetType());
        o.value("Values", colour.ToString());
        o.close("Color");
    }
}

void writeMatches(Lines &o, const PanoDef &d)
{
    const int n = d.images.size();
    for (int i = 0; i < n; ++i) {
        // The whole square of pairs is walked, so (i, j) and (j, i) are separate cells, each
        // written when its own count is not 0.
        for (int j = 0; j < n; ++j) {
            const int count = d.nbPoints.Value(i, j);
            if (count == 0)
                continue;
            const CMatch2D &set = d.matches.Value(i, j);
            o.open("Match");
            o.integer("Image1", i);
            o.integer("Image2", j);
            o.integer("NbPoints", count);
            o.integer("InitialNbPoints", set.initialNbPoints);
            o.real64("RMS", set.rms);
            // NbPoints comes from the count table, while the Point lines follow the stored
            // columns; the smaller column count keeps the loop inside both matrices.
            const int points = std::min(set.points1.Cols(), set.points2.Cols());
            // Row 1 is written before row 0 for both pictures: a point holding 5 in row 0 and 7 in
            // row 1 appears as "7 5".
            for (int k = 0; k < points; ++k)
                o.line(QStringLiteral("\t\t<Point> %1 %2 %3 %4 </Point>")
                           .arg(ProjectNumber(*set.points1.At(1, k)), ProjectNumber(*set.points1.At(0, k)),
                                ProjectNumber(*set.points2.At(1, k)), ProjectNumber(*set.points2.At(0, k))));
            o.close("Match");
        }
    }
}

void writeThumbnail(Lines &o, const QImage &thumbnail)
{
    // A null image still yields the section, with zero sizes and an empty Data element, because
    // the section is expected in every file.
    const bool none = thumbnail.isNull();
    o.open("Thumbnail");
    o.integer("Width", none ? 0 : thumbnail.width());
    o.integer("Height", none ? 0 : thumbnail.height());
    o.integer("Depth", none ? 0 : thumbnail.depth());
    o.line(QStringLiteral("\t<Data>"));
    for (int y = 0; !none && y < thumbnail.height(); ++y) {
        QString row = QStringLiteral("\t\t\t");
        // Three tabs plus eight hex digits per pixel without separators: a row two pixels wide
        // takes 19 characters. The digits are alpha, red, green, blue, whatever Depth says.
        row.reserve(3 + thumbnail.width() * 8);
        for (int x = 0; x < thumbnail.width(); ++x)
            row += QStringLiteral("%1").arg(thumbnail.pixel(x, y), 8, 16, QLatin1Char('0'));
        o.line(row);
    }
    o.line(QStringLiteral("\t</Data>"));
    o.close("Thumbnail");
}

} // namespace

QString PanoDef::EscapeXml(const QString &text)
{
    QString out = text;
    // The ampersand has to go first; replaced later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

namespace {

// Every section but the thumbnail, which holds no real number.
void writeNumbers(Lines &o, const QString &projectFolder, const PanoDef &def)
{
    writeSettings(o, def);
    writePictures(o, projectFolder, def);
    writeMatches(o, def);
}

} // namespace

QByteArray writeProjectTagText(const QString &projectFolder, const PanoDef &def)
{
    Lines o;
    writeNumbers(o, projectFolder, def);
    writeThumbnail(o, def.thumbnail);
    return o.take();
}

QStringList tagTextNarrowedValues(const PanoDef &def)
{
    Lines o;
    // Running the writer's own pass keeps the list in step with the file. The empty folder can
    // only alter picture paths, which are not reals.
    writeNumbers(o, QString(), def);
    return o.narrowed();
}
