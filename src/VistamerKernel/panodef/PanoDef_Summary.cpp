// The definition's three descriptions of itself: the batch window's summary
// with the benchmark report, the one-line image description of rendered
// files and the card's information table.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/panodef/PanoDefTextHelpers.h"

#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/Twist.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZTools.h"

#include <cmath>

using namespace PanoDefText;

namespace {

constexpr double kDegrees = 180.0 / M_PI;

// Names of one code in the three texts: summary, image description, table.
struct Names
{
    // The summary and table names go through tr() when they are used; the description is written
    // as it stands.
    const char *summary;
    const char *description;
    const char *table;
};

// The first picture's lens stands for the whole panorama. An empty list or an empty first entry
// gives 0, which lensNames calls Standard.
int firstLensType(const PanoDef &def)
{
    return def.images.isEmpty() || !def.images.first() ? 0 : def.images.first()->lensModel;
}

// QT_TRANSLATE_NOOP only marks a text for the translation files and leaves it unchanged; the
// lookup follows in the callers' tr(). Code 3 reads Standard in the summary but Flat in the other
// two texts, and codes not listed read Standard in all three.
Names lensNames(int lens)
{
    switch (lens) {
    case 1:
        return {QT_TRANSLATE_NOOP("PanoDef", "Fisheye"), " Lens: Fisheye |", QT_TRANSLATE_NOOP("PanoDef", "Fisheye")};
    case 2:
        return {QT_TRANSLATE_NOOP("PanoDef", "Equirect"), " Lens: Equirectangular |",
                QT_TRANSLATE_NOOP("PanoDef", "Equirectangular")};
    case 3: return {QT_TRANSLATE_NOOP("PanoDef", "Standard"), " Lens: Flat |", QT_TRANSLATE_NOOP("PanoDef", "Flat")};
    default:
        return {QT_TRANSLATE_NOOP("PanoDef", "Standard"), " Lens: Standard |",
                QT_TRANSLATE_NOOP("PanoDef", "Standard")};
    }
}

// A definition without a projection object is described as spherical, as is a type with no case of
// its own. Names without the translation mark also pass through tr(), which returns the source
// text when it finds no translation.
Names projectionNames(const PanoDef &def)
{
    switch (def.projectionObject ? def.projectionObject->Type() : PROJECTION_SPHERICAL) {
    case PROJECTION_CYLINDRICAL: return {"Cylindrical", " Projection: Cylindrical |", "Cylindrical"};
    case PROJECTION_PLANAR: return {"Planar", " Projection: Planar |", "Planar"};
    case PROJECTION_MERCATOR: return {"Mercator", " Projection: Mercator |", "Mercator"};
    case PROJECTION_PANINI: return {"Panini", " Projection: Panini |", "Panini"};
    case PROJECTION_HAMMER: return {"Hammer", " Projection: Hammer |", "Hammer"};
    case PROJECTION_MIRRORBALL: return {"Mirror ball", " Projection: Mirror ball |", "Mirror ball"};
    case PROJECTION_ORTHO:
        return {"Ortho", " Projection: Orthographic |", QT_TRANSLATE_NOOP("PanoDef", "Orthographic")};
    case PROJECTION_STEREO:
        return {"Stereo", " Projection: Stereographic |", QT_TRANSLATE_NOOP("PanoDef", "Stereographic")};
    case PROJECTION_FISHEYE:
        return {QT_TRANSLATE_NOOP("PanoDef", "Fisheye"), " Projection: Fisheye |", QT_TRANSLATE_NOOP("PanoDef", "Fisheye")};
    case PROJECTION_AZIMUTAL:
        return {QT_TRANSLATE_NOOP("PanoDef", "Azimuthal"), " Projection: Azimuthal |",
                QT_TRANSLATE_NOOP("PanoDef", "Azimuthal")};
    case Twist::TYPE:
        return {QT_TRANSLATE_NOOP("PanoDef", "Twist"), " Projection: Twist |", QT_TRANSLATE_NOOP("PanoDef", "Twist")};
    default: return {"Spherical", " Projection: Spherical |", "Spherical"};
    }
}

// Modes other than 1 and 2 read None.
Names colourNames(int mode)
{
    switch (mode) {
    case 1: return {"LDR", " Color: LDR |", "LDR"};
    case 2: return {"HDR", " Color: HDR |", "HDR"};
    default: return {"None", " Color: None |", "None"};
    }
}

// Horizontal, vertical field of view and centre latitude in degrees, or
// nothing when the projection has no angular extent.
struct FieldOfView
{
    // While this is false the three texts are empty, and the callers print NA in their place.
    bool valid = false;
    QString horizontal, vertical, centre;
};

// The angle between the front (the plane's centre) and the direction at
// (xn, yn), negative left of or below the centre; false where the plane has
// no direction.
bool angleFromFront(const ZProjection &p, double xn, double yn, double &angle)
{
    double theta = 0, phi = 0;
    p.XYnToThetaPhi(xn, yn, &theta, &phi);
    // This has to be tested before the angles are used, as the marker is not a longitude.
    if (theta == ZProjection::OUT_ZONE)
        return false;
    // The direction's part across the front axis; the cosine product below is the part along it.
    // Taking atan2 of both covers 0 to 180 degrees, so a fisheye wider than a half sphere is
    // measured correctly. A theta of 90 degrees at phi 0 has parts 1 and 0 and gives 90 degrees.
    const double side = std::hypot(std::sin(theta) * std::cos(phi), std::sin(phi));
    angle = std::atan2(side, std::cos(theta) * std::cos(phi));
    // A distance from the front has no sign, so the side of the plane supplies it; yn grows
    // downward, which makes values above 0.5 the lower half. Callers keep one coordinate at 0.5,
    // so only the other one decides.
    if (xn < 0.5 || yn > 0.5)
        angle = -angle;
    return true;
}

// The fisheye and the azimuthal projection lay the sphere out around the
// front: the crop's field is measured along the plane's centre lines, from
// edge to edge of the crop, and its centre is the latitude of the middle of
// its vertical span.
FieldOfView radialFieldOfView(const PanoDef &def)
{
    FieldOfView f;
    const ZProjection *p = def.projectionObject.get();
    const int type = p ? p->Type() : PROJECTION_SPHERICAL;
    // For other projections the distance from the front is not what the field means, so the result
    // stays invalid.
    if (type != PROJECTION_FISHEYE && type != PROJECTION_AZIMUTAL)
        return f;
    double left = 0, right = 0, top = 0, bottom = 0;
    // One crop edge without a direction is enough to leave the field unknown, since each extent
    // needs both of its ends.
    if (!angleFromFront(*p, def.x_nMin, 0.5, left) || !angleFromFront(*p, def.x_nMax, 0.5, right)
        || !angleFromFront(*p, 0.5, def.y_nMin, top) || !angleFromFront(*p, 0.5, def.y_nMax, bottom))
        return f;
    f.valid = true;
    // The left angle is negative when that edge lies left of the centre, so the difference adds
    // both sides: from -90 to +90 degrees is 180.
    f.horizontal = fixed2((right - left) * kDegrees);
    f.vertical = fixed2((top - bottom) * kDegrees);
    // The factor 90 / pi takes the mean and converts to degrees in one step. A top of 1.0 and a
    // bottom of -0.5 give 0.5 * 90 / pi, about 14.32 degrees.
    f.centre = fixed2((top + bottom) * 90.0 / M_PI);
    return f;
}

// Prefers the crop's longitude and latitude limits, and falls back to the angles around the front
// when the projection has no such crop. Both ways fill the same three texts, so callers need not
// know which one was used.
FieldOfView fieldOfView(const PanoDef &def)
{
    const AngularCrop c = angularCrop(def);
    if (!c.valid)
        return radialFieldOfView(def);
    FieldOfView f;
    f.valid = true;
    f.horizontal = fixed2((c.thetaMax - c.thetaMin) * kDegrees);
    f.vertical = fixed2((c.phiMax - c.phiMin) * kDegrees);
    f.centre = fixed2((c.phiMax + c.phiMin) * 90.0 / M_PI);
    return f;
}

// Brings its own line break, so blocks can be joined without further separators.
const QString kSeparator = QString(69, QLatin1Char('-')) + QLatin1Char('\n');

QString header(const QString &label, int64_t ticks)
{
    return label + QStringLiteral(": ") + Profiler::durationText(ticks) + QLatin1Char('\n');
}

// The leading blank sets a step apart from the stage it belongs to.
QString detail(const char *label, int64_t ticks) { return QLatin1Char(' ') + header(QLatin1String(label), ticks); }

// Builds the report from independent blocks, one for each measured stage. A negative total stands
// for a stage that was not measured, and its block is left out. With none measured the text is
// empty. The description of the computer appears only together with a render measurement.
QString benchmarkReport(const PanoDef &d)
{
    QString out;
    if (d.benchRenderTotal >= 0) {
        int64_t total = 0;
        // The sign test matters for the sum as well: the negative mark of an unmeasured stage
        // would otherwise be taken off the total.
        for (int64_t t : {d.benchDetectionTotal, d.benchOptimizationTotal, d.benchPreviewTotal})
            if (t >= 0)
                total += t;
        out += kSeparator + header(QStringLiteral("Total benchmark time"), total) + kSeparator;
        out += QStringLiteral("Computer description\n");
        out += QStringLiteral(" Operating System  : %1\n").arg(ZSystemInfo::windowsVersionText());
        out += QStringLiteral(" CPU Description   : %1\n").arg(ZSystemInfo::cpuName());
        // Each arg call fills the lowest marker that is left, so the threads in use must come
        // before the total.
        out += QStringLiteral(" CPU cores         : %1 used / %2 total\n")
                   .arg(ZTools::threadCount())
                   .arg(ZSystemInfo::logicalProcessorCount());
        out += QStringLiteral(" Memory total      : %1\n").arg(ZSystemInfo::sizeText(ZSystemInfo::totalMemory()));
        out += QStringLiteral(" Memory used       : %1\n")
                   .arg(ZSystemInfo::sizeText(uint64_t(ZPoolMemManager::instance()->totalBytes())));
    }
    if (d.benchDetectionTotal >= 0) {
        // The number of images is put into the label first; header then adds the colon and the
        // duration.
        out += kSeparator
            + header(QStringLiteral("Detection benchmark ( %1 images )").arg(d.benchDetectionImages),
                     d.benchDetectionTotal);
        out += detail("Sift extraction", d.benchSiftExtraction) + detail("Kdtree matching", d.benchKdtreeMatching)
            + detail("Validation", d.benchValidation);
    }
    if (d.benchOptimizationTotal >= 0) {
        out += kSeparator + header(QStringLiteral("Optimization benchmark"), d.benchOptimizationTotal);
        out += detail("Local approach", d.benchLocalApproach) + detail("First optimization", d.benchFirstOptimization)
            + detail("Final optimization", d.benchFinalOptimization) + detail("LDC/MV", d.benchLdcMv);
    }
    if (d.benchPreviewTotal >= 0) {
        out += kSeparator + header(QStringLiteral("Previewing benchmark"), d.benchPreviewTotal);
        out += detail("ComputePosition", d.benchComputePosition) + detail("RenderPieces", d.benchRenderPieces)
            + detail("ColorEq", d.benchColorEq) + detail("Blending", d.benchPreviewBlending);
    }
    if (d.benchRenderTotal >= 0) {
        out += kSeparator + header(QStringLiteral("Rendering benchmark"), d.benchRenderTotal);
        out += detail("Initialization", d.benchInitialization) + detail("Warping", d.benchWarping)
            + detail("Cutting", d.benchCutting) + detail("Blending", d.benchRenderBlending)
            + detail("Saving", d.benchSaving);
        // A counter below zero is raised to 0 before the conversion, as a negative number would
        // turn into an enormous unsigned size.
        out += QStringLiteral(" Temporary data read/write: ")
            + ZSystemInfo::sizeText(uint64_t(std::max<int64_t>(0, d.benchTempRead))) + QLatin1Char('/')
            + ZSystemInfo::sizeText(uint64_t(std::max<int64_t>(0, d.benchTempWrite))) + QLatin1Char('\n');
    }
    return out;
}

} // namespace

// Joins translated labels and values, one to a line, then the benchmark report. The names are
// looked up with tr() here because the helper functions return only the source texts.
QString PanoDef::GetSummaryText() const
{
    const FieldOfView fov = fieldOfView(*this);
    QString out = QStringLiteral("%1 ").arg(images.size()) + tr("images") + QLatin1Char('\n');
    out += tr("Size") + QStringLiteral(": %1 x %2\n").arg(nCols).arg(nRows);
    // The form of arg with three texts replaces all markers in one pass, so a marker inside a
    // value is not filled by the next one.
    out += tr("FOV")
        + (fov.valid ? QStringLiteral(": %1 x %2 ~ %3\n").arg(fov.horizontal, fov.vertical, fov.centre)
                     : QStringLiteral(": NA\n"));
    out += tr("RMS") + QStringLiteral(": %1\n").arg(fixed2(totalRMS));
    out += tr("Lens") + QStringLiteral(": ") + tr(lensNames(firstLensType(*this)).summary) + QLatin1Char('\n');
    out += tr("Projection") + QStringLiteral(": ") + tr(projectionNames(*this).summary) + QLatin1Char('\n');
    // The report goes into a preformatted element, which keeps its aligned columns and line breaks
    // where the text is shown as HTML. The element is written even when the report is empty.
    out += tr("Color") + QStringLiteral(": ") + tr(colourNames(colorEqMode).summary) + QStringLiteral("\n\n<pre>");
    out += benchmarkReport(*this);
    out += QStringLiteral("</pre>");
    return out;
}

// Uses no tr(), so the line written into rendered files is the same in every interface language.
// Each part starts with a blank and ends with a bar; the description names already carry both,
// which is why they are added unchanged.
QString PanoDef::GetImageDescription() const
{
    const FieldOfView fov = fieldOfView(*this);
    QString out = QStringLiteral("Orvek stitching |");
    out += QStringLiteral(" %1 pictures |").arg(images.size());
    out += QStringLiteral(" Size: %1 x %2 |").arg(nCols).arg(nRows);
    out += QLatin1String(lensNames(firstLensType(*this)).description);
    out += QStringLiteral(" RMS: %1 |").arg(fixed2(totalRMS));
    out += fov.valid ? QStringLiteral(" FOV: %1 x %2 ~ %3 |").arg(fov.horizontal, fov.vertical, fov.centre)
                     : QStringLiteral(" FOV: NA |");
    out += QLatin1String(projectionNames(*this).description);
    out += QLatin1String(colourNames(colorEqMode).description);
    return out;
}

QString PanoDef::GetInfoHtml() const
{
    // The icons and the values below are matched by position only: count, size, field of view,
    // RMS, lens, projection, colour. A new row has to go to the same place in both arrays, and
    // their sizes and the loop's limit must change with it.
    static const char *const icons[7] = {
        "<TD width='40'> <img src='UI:exif_nb_image.png' width='32'/> </TD>",
        "<TD><img src='UI:exif_size.png' title='Panorama size' width='32'/></TD>",
        "<TD><img src='UI:exif_fov.png' title='Field of view' width='32'/></TD>",
        "<TD><img src='UI:exif_rms.png' title='RMS' width='32'/></TD>",
        "<TD><img src='UI:exif_lens.png' title='Lens type' width='32'/></TD>",
        "<TD><img src='UI:exif_projection.png' title='Projection mode' width='32'/></TD>",
        "<TD><img src='UI:exif_color.png' title='Color correction mode' width='32'/></TD>",
    };
    const FieldOfView fov = fieldOfView(*this);
    // The count uses the plural only above 1, so an empty panorama reads 0 with the singular. The
    // field of view is shown without the centre latitude that the other two texts give.
    const QString values[7] = {
        QStringLiteral("%1 %2").arg(images.size()).arg(images.size() > 1 ? tr("images") : tr("image")),
        QStringLiteral("%1 x %2").arg(nCols).arg(nRows),
        fov.valid ? QStringLiteral("%1 x %2").arg(fov.horizontal, fov.vertical) : QStringLiteral("NA"),
        fixed2(totalRMS),
        tr(lensNames(firstLensType(*this)).table),
        tr(projectionNames(*this).table),
        tr(colourNames(colorEqMode).table),
    };
    // The values go in directly rather than through "%N" markers, so a value
    // that holds a marker of its own stays as it is.
    QString out = QStringLiteral("<TABLE width='100%' cellpadding='0' border='0'>");
    for (int row = 0; row < 7; ++row)
        out += QStringLiteral("<TR>") + QLatin1String(icons[row]) + QStringLiteral("<TD valign='middle'>") + values[row]
            + QStringLiteral("</TD></TR>");
    out += QStringLiteral("</TABLE>");
    return out;
}
