// Output and project file names from the definition's templates, and the
// help tables of the render placeholders.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/panodef/PanoDefTextHelpers.h"

#include "VistamerKernel/kernel/KernelModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/Twist.h"
#include "ZMath/projections/ZProjection.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace PanoDefText {

// Whether the crop reads as angles is the projection's own answer
// (ZProjection::HasAngularExtent, true for Mercator and Panini as well), so
// the summary's "FOV: ..." text and the "%f" and "%F" name tokens show angles
// for every projection that says so; kept on purpose over lists that leave
// those two projections out.
AngularCrop angularCrop(const PanoDef &def)
{
    // Without a projection, or with one that has no angular extent, the crop is returned unfilled;
    // callers test valid before reading the angles.
    AngularCrop c;
    if (!def.projectionObject || !def.projectionObject->HasAngularExtent())
        return c;
    def.XYnCropToThetaPhiCrop(def.x_nMin, def.x_nMax, def.y_nMin, def.y_nMax, c.thetaMin, c.thetaMax, c.phiMin,
                              c.phiMax);
    c.valid = true;
    return c;
}

// QString::number ignores the user's locale, so names get a decimal point everywhere: 12.5 becomes
// "12.50".
QString fixed2(double value) { return QString::number(value, 'f', 2); }

// Only the last dot counts: "a.b.jpg" becomes "a.b", and a text without a dot comes back whole.
QString baseOf(const QString &text)
{
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

} // namespace PanoDefText

using namespace PanoDefText;

namespace {

constexpr double kDegrees = 180.0 / M_PI;

// Each character of `chars` in `text` becomes a blank.
QString blankOut(QString text, const char *chars)
{
    // One blank per character, so the text keeps its length: "a/b" becomes "a b".
    for (const char *c = chars; *c; ++c)
        text.replace(QLatin1Char(*c), QLatin1Char(' '));
    return text;
}

// The backslash appears in this list but not in kRenderResultUnsafe. A layer name therefore cannot
// open a subfolder, while a backslash typed in the template survives until nameParts splits on it.
const char *const kRenderNameUnsafe = "/\\:?!*<>\"";  // layer names, %I, %J
const char *const kRenderResultUnsafe = "/:?*<>|\"";  // the expanded render name
const char *const kProjectLongUnsafe = "/:?!*<>\"";   // %I, %J of project names
const char *const kProjectResultUnsafe = "/:?*<>|\""; // the expanded project name

// Folder and extension both go: "/p/IMG_1.CR2" gives "IMG_1".
QString pictureBase(const ImageDef &picture) { return baseOf(QFileInfo(picture.path).fileName()); }

// "%i;N" (or "%j;N") becomes the last N characters of `base`: every
// occurrence of the matched text at once, the search going on after the
// inserted text.
void replaceTail(QString &name, const QString &token, const QString &base)
{
    const QRegularExpression re(QStringLiteral("(") + QRegularExpression::escape(token) + QStringLiteral(";)([\\d]+)"));
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch m = re.match(name, from);
        if (!m.hasMatch())
            break;
        bool ok = false;
        // A number too large for qlonglong makes ok false and is treated like one longer than the
        // name: the whole base is used. With "IMG_1234", "%i;4" gives "1234" and "%i;99" gives
        // "IMG_1234".
        const qlonglong wanted = m.captured(2).toLongLong(&ok);
        const int count = (!ok || wanted > base.size()) ? base.size() : int(wanted);
        const QString substitute = base.right(count);
        const int start = int(m.capturedStart());
        name.replace(m.captured(0), substitute);
        from = start + substitute.size();
    }
}

// The first and last picture's names: "%i;N", "%i", then the long form.
void replacePictureTokens(QString &name, const PanoDef &def, const char *longUnsafe)
{
    // first() and last() need a non-empty list. The first and last pictures are dereferenced
    // below, so they must not be null.
    if (def.images.isEmpty())
        return;
    const ImageDef &first = *def.images.first();
    const ImageDef &last = *def.images.last();
    // The ";N" form has to go before the plain "%i", which would otherwise match its beginning and
    // leave ";4" in the name.
    replaceTail(name, QStringLiteral("%i"), pictureBase(first));
    name.replace(QLatin1String("%i"), pictureBase(first));
    name.replace(QLatin1String("%I"), blankOut(baseOf(first.path), longUnsafe));
    replaceTail(name, QStringLiteral("%j"), pictureBase(last));
    name.replace(QLatin1String("%j"), pictureBase(last));
    name.replace(QLatin1String("%J"), blankOut(baseOf(last.path), longUnsafe));
}

// shortName goes into names as it stands, longName passes through tr first. Both point to string
// literals, so a Code can be copied freely.
struct Code
{
    const char *shortName;
    const char *longName;
};

// QT_TRANSLATE_NOOP only marks the text for the translation tools; the translation happens when
// the caller passes longName to tr. A type without a case of its own reads as spherical.
Code projectionCode(int type)
{
    switch (type) {
    case PROJECTION_CYLINDRICAL: return {"C", QT_TRANSLATE_NOOP("PanoDef", "Cylindrical")};
    case PROJECTION_PLANAR: return {"P", QT_TRANSLATE_NOOP("PanoDef", "Planar")};
    case PROJECTION_MERCATOR: return {"M", QT_TRANSLATE_NOOP("PanoDef", "Mercator")};
    case PROJECTION_PANINI: return {"PN", QT_TRANSLATE_NOOP("PanoDef", "Panini")};
    case PROJECTION_HAMMER: return {"H", QT_TRANSLATE_NOOP("PanoDef", "Hammer")};
    case PROJECTION_MIRRORBALL: return {"MB", QT_TRANSLATE_NOOP("PanoDef", "Mirror ball")};
    case PROJECTION_ORTHO: return {"O", QT_TRANSLATE_NOOP("PanoDef", "Ortho")};
    case PROJECTION_STEREO: return {"ST", QT_TRANSLATE_NOOP("PanoDef", "Stereo")};
    case PROJECTION_FISHEYE: return {"FE", QT_TRANSLATE_NOOP("PanoDef", "Fisheye")};
    case PROJECTION_AZIMUTAL: return {"AZ", QT_TRANSLATE_NOOP("PanoDef", "Azimuthal")};
    case Twist::TYPE: return {"TW", QT_TRANSLATE_NOOP("PanoDef", "Twist")};
    default: return {"S", QT_TRANSLATE_NOOP("PanoDef", "Spherical")};
    }
}

// An id outside 1 to 6 reads as nearest neighbour.
Code interpolatorCode(int id)
{
    switch (id) {
    case 1: return {"LI", QT_TRANSLATE_NOOP("PanoDef", "Bilinear")};
    case 2: return {"CU", QT_TRANSLATE_NOOP("PanoDef", "Bicubic")};
    case 3: return {"CA", QT_TRANSLATE_NOOP("PanoDef", "Bicubic sharper")};
    case 4: return {"CO", QT_TRANSLATE_NOOP("PanoDef", "Bicubic smoother")};
    case 5: return {"S3", QT_TRANSLATE_NOOP("PanoDef", "Spline 36")};
    case 6: return {"S6", QT_TRANSLATE_NOOP("PanoDef", "Spline 64")};
    default: return {"NN", QT_TRANSLATE_NOOP("PanoDef", "Nearest neighbour")};
    }
}

// A mode other than 1 and 2 reads as no correction.
Code colourCode(int mode)
{
    switch (mode) {
    case 1: return {"L", QT_TRANSLATE_NOOP("PanoDef", "LDR")};
    case 2: return {"H", QT_TRANSLATE_NOOP("PanoDef", "HDR")};
    default: return {"N", QT_TRANSLATE_NOOP("PanoDef", "None")};
    }
}

// Gives the free functions here the PanoDef translation context, the same one the
// QT_TRANSLATE_NOOP marks use. Inside PanoDef's methods, plain tr finds the class's own function
// instead.
QString tr(const char *text) { return PanoDef::tr(text); }

// The output folder as the folder template gives it. An empty template is
// the project's folder, as the default one is: the platform separator after
// an empty folder would name the file system's root.
QString expandRenderFolder(const PanoDef &def)
{
    QString folder = def.render_folderTpl.isEmpty() ? QStringLiteral("%p") : def.render_folderTpl;
    // Here "%p" is the project's folder, whereas in the file name template it is the projection.
    folder.replace(QLatin1String("%p"), def.GetProjectFolder());
    folder.remove(QLatin1String("%l"));
    if (!def.images.isEmpty())
        folder.replace(QLatin1String("%i"), def.images.first()->GetFolder());
    return folder;
}

// The parts of a name between its "\" subfolder separators, without empty,
// "." and ".." parts.
QStringList nameParts(const QString &name)
{
    QStringList parts;
    // "x\..\y" gives x and y: the ".." is dropped, it does not cancel the part before it.
    for (const QString &part : name.split(QLatin1Char('\\'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        parts.append(part);
    }
    return parts;
}

// Types starting with jpeg or tiff are shortened, and an unknown or empty one falls back to
// ".jpg". The others keep the letter case they came with, so "PNG" gives ".PNG".
QString extensionFor(const QString &type)
{
    if (!PanoDef::IsKnownRenderFileType(type))
        return QStringLiteral(".jpg");
    if (type.startsWith(QLatin1String("jpeg"), Qt::CaseInsensitive))
        return QStringLiteral(".jpg");
    if (type.startsWith(QLatin1String("tiff"), Qt::CaseInsensitive))
        return QStringLiteral(".tif");
    return QLatin1Char('.') + type;
}

} // namespace

QString PanoDef::RenderFileExtension(const QString &type) { return extensionFor(type); }

// The two floating-point formats give 32 whatever depth is asked for; for other types the
// requested depth is passed through unchecked.
int PanoDef::RenderFileDepth(const QString &type, int depth)
{
    const bool floatType = type.compare(QLatin1String("hdr"), Qt::CaseInsensitive) == 0
        || type.compare(QLatin1String("exr"), Qt::CaseInsensitive) == 0;
    return floatType ? 32 : depth;
}

// The whole word is compared without regard to case and without a dot, so "TIFF" is known and
// ".tif" is not.
bool PanoDef::IsKnownRenderFileType(const QString &type)
{
    static const char *const known[] = {"jpg", "jpeg", "tif", "tiff", "png", "psd", "psb", "exr", "hdr", "dpx"};
    for (const char *k : known)
        if (type.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Leading, doubled and trailing separators go too: "\a\\..\b" becomes "a\b", and a template made
// only of separators becomes empty.
QString PanoDef::CleanRenderNameTemplate(const QString &tpl) { return nameParts(tpl).join(QLatin1Char('\\')); }

// Expands the tokens, puts in the label of one picture or layer, blanks forbidden characters, then
// adds folder and extension. Pass -1 for both layer and picture to get the name of the whole
// panorama. overwrite takes precedence over pattern; with neither set, the disk is searched for a
// free number.
QString PanoDef::GetRenderFullFilename(int layer, int picture, bool overwrite, bool pattern, bool fullPath) const
{
    QString name = render_filenameTpl;
    const bool perOutput = render_outputLayers != 0 || render_outputPictures;
    // Separate outputs need distinct names, so a template without the label token gets one: "pano"
    // becomes "pano_A" for a layer named A. In a call without a label the addition is removed
    // again further down.
    if (perOutput && !render_embedAll && !name.contains(QLatin1String("%l"), Qt::CaseInsensitive))
        name += QLatin1String("_%l");

    // The tokens are replaced one after another in the same string, so text put in by one step is
    // seen by the later ones and the order of the steps matters.
    name.replace(QLatin1String("%a"), GetProjectFilename().remove(QLatin1String(".pano")));
    replacePictureTokens(name, *this, kRenderNameUnsafe);
    name.replace(QLatin1String("%n"), QString::number(images.size()));
    name.replace(QLatin1String("%s"), QStringLiteral("%1x%2").arg(nCols).arg(nRows));

    const AngularCrop crop = angularCrop(*this);
    if (crop.valid) {
        // Width x height (vertical centre), in degrees. A theta range of -90 to 90 with a phi
        // range of -30 to 60 gives "180.00x90.00(15.00)"; multiplying the sum by 90 / pi halves it
        // and converts it in one go.
        name.replace(QLatin1String("%f"),
                     QStringLiteral("%1x%2(%3)")
                         .arg(fixed2((crop.thetaMax - crop.thetaMin) * kDegrees),
                              fixed2((crop.phiMax - crop.phiMin) * kDegrees),
                              fixed2((crop.phiMax + crop.phiMin) * 90.0 / M_PI)));
        // The same crop written as its limits: "(-90.00,90.00)x(-30.00,60.00)". The replacement is
        // case-sensitive, which keeps "%f" and "%F" apart.
        name.replace(QLatin1String("%F"),
                     QStringLiteral("(%1,%2)x(%3,%4)")
                         .arg(fixed2(crop.thetaMin * kDegrees), fixed2(crop.thetaMax * kDegrees),
                              fixed2(crop.phiMin * kDegrees), fixed2(crop.phiMax * kDegrees)));
    } else {
        // Without angles the crop's own numbers are printed: y from -0.5 to 1 gives a height of
        // 1.50 and a centre of 0.25.
        name.replace(QLatin1String("%f"),
                     QStringLiteral("%1x%2(%3)")
                         .arg(fixed2(x_nMax - x_nMin), fixed2(y_nMax - y_nMin), fixed2((y_nMax + y_nMin) * 0.5)));
        name.replace(
            QLatin1String("%F"),
            QStringLiteral("(%1,%2)x(%3,%4)").arg(fixed2(x_nMin), fixed2(x_nMax), fixed2(y_nMin), fixed2(y_nMax)));
    }

    // A definition without a projection object is named as spherical.
    const Code proj = projectionCode(projectionObject ? projectionObject->Type() : PROJECTION_SPHERICAL);
    name.replace(QLatin1String("%p"), QLatin1String(proj.shortName));
    name.replace(QLatin1String("%P"), tr(proj.longName));
    const Code interp = interpolatorCode(render_interpolation);
    name.replace(QLatin1String("%t"), QLatin1String(interp.shortName));
    name.replace(QLatin1String("%T"), tr(interp.longName));
    const Code colour = colourCode(colorEqMode);
    name.replace(QLatin1String("%c"), QLatin1String(colour.shortName));
    name.replace(QLatin1String("%C"), tr(colour.longName));
    QString blendShort, blendLong;
    switch (render_blendAlgo) {
    case 1:
        blendShort = QStringLiteral("L");
        blendLong = tr("Linear");
        break;
    case 2:
        // The level is part of the code, so renders at different levels get different names: level
        // -2 gives "M(-2)".
        blendShort = QStringLiteral("M(%1)").arg(render_multiband_level);
        blendLong = tr("Multiband") + QStringLiteral("(%1)").arg(render_multiband_level);
        break;
    case 3:
        blendShort = QStringLiteral("P");
        blendLong = tr("Poisson");
        break;
    default:
        blendShort = QStringLiteral("N");
        blendLong = tr("None");
        break;
    }
    name.replace(QLatin1String("%b"), blendShort);
    name.replace(QLatin1String("%B"), blendLong);
    name.replace(QLatin1String("%g"), QString::number(panoID));
    name.replace(QLatin1String("%v"), kernelApplicationName);

    QString label;
    bool hasLabel = false;
    // A valid picture wins over a layer. An out-of-range picture falls through to the layer, and
    // if neither is valid there is no label.
    if (picture >= 0 && picture < images.size()) {
        label = pictureBase(*images[picture]);
        hasLabel = true;
    } else if (layer >= 0 && layer < layers.size()) {
        label = blankOut(layers[layer].name, kRenderNameUnsafe);
        hasLabel = true;
    }
    if (hasLabel) {
        // With everything embedded in one file the label stands alone, and the text expanded from
        // the template is dropped.
        if (render_embedAll) {
            name = label;
        } else {
            name.replace(QLatin1String("%l"), label);
            name.replace(QLatin1String("%L"), label);
        }
    }
    // The forms with the underscore go first: "pano_%l" has to end as "pano", and removing "%l"
    // first would leave "pano_".
    for (const char *t : {"_%l", "_%L", "%l", "%L"})
        name.remove(QLatin1String(t));
    name = blankOut(name, kRenderResultUnsafe);

    // An embedded layer or picture is named by its label only, without folder or extension, unless
    // the caller asks for a full path.
    if (render_embedAll && (layer >= 0 || picture >= 0) && !fullPath)
        return name;

    // The template's "\" separators make subfolders of the output folder;
    // nothing in the name reaches above it.
    const QString folder = QDir::cleanPath(expandRenderFolder(*this));
    const QString base = folder + QDir::separator() + nameParts(name).join(QDir::separator());
    const QString ext = extensionFor(render_fileType);
    if (overwrite)
        return base + ext;
    // The four # signs stand where the search below puts its four digits.
    if (pattern)
        return base + QStringLiteral("_####") + ext;
    // With pano_0000.jpg and pano_0001.jpg on disk this returns pano_0002.jpg. Four digits is a
    // minimum, so 10000 simply grows longer. Nothing is created here, so the same name comes back
    // until a file is written under it.
    for (int counter = 0;; ++counter) {
        const QString candidate = base + QStringLiteral("_%1").arg(counter, 4, 10, QLatin1Char('0')) + ext;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// An explicitly set file name is returned as it is, without looking at pattern or the overwrite
// setting.
QString PanoDef::GetRenderFilename(bool pattern) const
{
    if (!render_filename.isEmpty())
        return render_filename;
    return GetRenderFullFilename(-1, -1, render_overwrite, pattern, true);
}

// Goes through the full name so that subfolders written in the file name template are included.
// The layer and picture of -1 keep the call away from the early return for embedded labels, which
// carries no folder.
QString PanoDef::GetRenderFolder() const
{
    return QFileInfo(GetRenderFullFilename(-1, -1, false, false, false)).absolutePath();
}

// A project that already has a file keeps that name. Otherwise the templates are expanded, which
// needs a first picture; without one, or without a name template, the result is a plain translated
// name with no folder.
QString PanoDef::GetProjectFullFilename() const
{
    if (!projectFile.isEmpty())
        return projectFile;
    if (project_filenameTpl.isEmpty() || images.isEmpty())
        return tr("Panorama %0.pano").replace(QLatin1String("%0"), QString::number(panoID));

    QString name = project_filenameTpl;
    replacePictureTokens(name, *this, kProjectLongUnsafe);
    name.replace(QLatin1String("%n"), QString::number(images.size()));
    name.replace(QLatin1String("%g"), QString::number(panoID));
    // In project names "%b" is the group number, while in render names it is the blender.
    name.replace(QLatin1String("%b"), QString::number(groupNumber));

    // Splitting on both kinds of slash makes a Windows path work on any platform.
    const QStringList parts = images.first()->path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    // "%R0" is the folder holding the first picture and "%R1" the one above it:
    // "/shoot/day1/a.jpg" splits into "", "shoot", "day1" and "a.jpg", giving day1 and shoot.
    if (parts.size() >= 3) {
        name.replace(QLatin1String("%R0"), parts[parts.size() - 2]);
        name.replace(QLatin1String("%R1"), parts[parts.size() - 3]);
    } else if (parts.size() == 2) {
        name.replace(QLatin1String("%R0"), parts[0]);
    }
    // Tokens the path was too short to fill are taken out: "day1/a.jpg" has a value for "%R0" but
    // none for "%R1".
    name.remove(QLatin1String("%R0"));
    name.remove(QLatin1String("%R1"));
    name = blankOut(name, kProjectResultUnsafe);

    QString folder = project_folderTpl;
    const PanoDatas *defaults = defaultPanoDatas;
    // The last used folder lives in the shared defaults; when there are none the token becomes
    // empty.
    folder.replace(QLatin1String("%l"), defaults ? defaults->project_lastFolder : QString());
    folder.replace(QLatin1String("%i"), images.first()->GetFolder());
    return folder + QDir::separator() + name;
}

QString PanoDef::GetProjectFilename() const
{
    const QString full = GetProjectFullFilename();
    // Both separators are looked for, because a path may mix them; the later one marks the start
    // of the file name.
    const int cut = std::max(full.lastIndexOf(QLatin1Char('/')), full.lastIndexOf(QDir::separator()));
    return cut < 0 ? full : full.mid(cut + 1);
}

// A name without a folder, such as the plain "Panorama" one, resolves against the current working
// directory.
QString PanoDef::GetProjectFolder() const { return QFileInfo(GetProjectFullFilename()).absolutePath(); }

namespace {

// Both texts go into the markup unescaped. The angle note and the nested lists depend on that, so
// a literal < or & in a description has to be written as an entity.
QString helpRow(const QString &codes, const QString &description)
{
    return QStringLiteral("<TR><TD width='64'><FONT size='+1' ><b>") + codes + QStringLiteral("</b></FONT></TD><TD>")
        + description + QStringLiteral("</TD></TR>");
}

// The code of each pair is shown as it is and the description is translated when the list is
// built.
QString helpList(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QString list = QStringLiteral("<ul>");
    for (const auto &e : entries)
        list += QStringLiteral("<li>") + QLatin1String(e.first) + QStringLiteral(" = ") + tr(e.second)
            + QStringLiteral("</li>");
    return list + QStringLiteral("</ul>");
}

QString helpTable(const QString &rows)
{
    return QStringLiteral("<html><body><TABLE width='100%' cellpadding='1' border='1'>") + rows
        + QStringLiteral("</TABLE></html></body>");
}

} // namespace

// Describes the tokens that GetRenderFullFilename replaces. The code lists are written out by
// hand, so a new case in projectionCode, interpolatorCode or colourCode needs its entry here as
// well.
QString PanoDef::GetRenderTemplateHelp()
{
    // Shared by "%f" and "%F", whose numbers are degrees only when the projection has an angular
    // extent.
    const QString angleNote = QStringLiteral("<br>") + tr("in &deg; or % according to projection");
    QString rows;
    rows += helpRow(QStringLiteral("%a"), tr("Name of the project"));
    rows += helpRow(QStringLiteral("%i / %I"), tr("Short/long name of the 1st image of the panorama"));
    rows += helpRow(QStringLiteral("%j / %J"), tr("Short/long name of the last image of the panorama"));
    rows += helpRow(QStringLiteral("%n"), tr("Number of images"));
    rows += helpRow(QStringLiteral("%s"), tr("Render size (Ex: 11254 x 2541)"));
    rows += helpRow(QStringLiteral("%f"), tr("Fov : hFov x vFov (vOffset)") + angleNote);
    rows += helpRow(QStringLiteral("%F"), tr("Fov : (hMin,hMax)x(vMin,vMax)") + angleNote);
    rows += helpRow(QStringLiteral("%p / %P"),
                    tr("Short/long name for projection")
                        + helpList({{"S", "Spherical"},
                                    {"C", "Cylindrical"},
                                    {"P", "Planar"},
                                    {"M", "Mercator"},
                                    {"PN", "Panini"},
                                    {"H", "Hammer"},
                                    {"MB", "Mirror ball"},
                                    {"O", "Ortho"},
                                    {"ST", "Stereo"},
                                    {"FE", "Fisheye"},
                                    {"AZ", "Azimuthal"},
                                    {"TW", "Twist"}}));
    rows += helpRow(QStringLiteral("%t / %T"),
                    tr("Short/long name for interpolator")
                        + helpList({{"NN", "Nearest neighbour"},
                                    {"LI", "Bilinear"},
                                    {"CU", "Bicubic"},
                                    {"CA", "Bicubic sharper"},
                                    {"CO", "Bicubic smoother"},
                                    {"S3", "Spline36"},
                                    {"S6", "Spline64"}}));
    // "M(-2)" is a sample; the number in a real name is the current multiband level.
    rows += helpRow(QStringLiteral("%b / %B"),
                    tr("Short/long name for blender used")
                        + helpList({{"N", "None"}, {"L", "Linear"}, {"M(-2)", "Multiband at level -2"}}));
    rows += helpRow(QStringLiteral("%c / %C"),
                    tr("Short/long name for color correction") + helpList({{"N", "None"}, {"L", "LDR"}, {"H", "HDR"}}));
    rows += helpRow(QStringLiteral("%l / %L"), tr("Layer name as described in Panorama Layers Editor"));
    rows += helpRow(QStringLiteral("%g"), tr("Panorama number"));
    rows += helpRow(QStringLiteral("%v"), tr("Vistamer Tarn version"));
    return helpTable(rows);
}

// The folder template has its own meanings for letters that the file name template also uses: "%p"
// and "%i" stand for folders here, not for the projection and a picture's name.
QString PanoDef::GetRenderFolderTemplateHelp()
{
    return helpTable(helpRow(QStringLiteral("%p"), tr("Use project folder"))
                     + helpRow(QStringLiteral("%l"), tr("Use last rendering folder"))
                     + helpRow(QStringLiteral("%i"), tr("Use image folder")));
}
