/*
 * Turns the tag-text of a ".pano" project into a LegacyProject without judging what the values
 * mean for a panorama. The text is wrapped and parsed into a DOM document, then readSections hands
 * one element per section to a small reader that fills its own group of members. The readers also
 * run for a section the file lacks: they get a null element, whose tags read as empty text, so the
 * presence of a section has to be looked up in `sections`. Image, camera, colour and match entries
 * are appended to lists, and the position in the first three is what later ties an entry to its
 * picture. The image, match and stack readers stand outside the anonymous namespace because other
 * readers call them too.
 */
#include "VistamerKernel/project/LegacyProject.h"
#include "ZTools/QtContainerCopy.h"

#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZException.h"
#include "ZTools/ZInputFile.h"

#include "VistamerKernel/project/DomElements.h"

#include <QDomDocument>
#include <QIODevice>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

// The defaulted members are defined here and not in the header so that the container copies they
// make are compiled between these two macros. A new struct with Qt container members that gets
// copied belongs here as well.
VOX_QT_CONTAINER_COPY_BEGIN
LegacyColorEntry::LegacyColorEntry() = default;
LegacyColorEntry::LegacyColorEntry(const LegacyColorEntry &other) = default;
LegacyColorEntry &LegacyColorEntry::operator=(const LegacyColorEntry &other) = default;
LegacyColorEntry::~LegacyColorEntry() = default;
// `pairs` fixes the size of the point set up front; readLegacyMatch later takes its column count
// as the limit for filling it.
LegacyMatchEntry::LegacyMatchEntry(int pairs) : points(pairs) {}
LegacyMatchEntry::LegacyMatchEntry(const LegacyMatchEntry &other) = default;
LegacyMatchEntry &LegacyMatchEntry::operator=(const LegacyMatchEntry &other) = default;
LegacyMatchEntry::~LegacyMatchEntry() = default;
LegacyProject::LegacyProject() = default;
LegacyProject::LegacyProject(const LegacyProject &other) = default;
LegacyProject &LegacyProject::operator=(const LegacyProject &other) = default;
LegacyProject::~LegacyProject() = default;
void copyIndexLists(const QVector<QVector<int>> &from, QVector<QVector<int>> &to) { to = from; }
VOX_QT_CONTAINER_COPY_END

namespace {

using ProjectDom::child;
using ProjectDom::forEach;

// Values of a tag: a missing tag reads as an empty text, so 0 or false.
QString text(const QDomElement &parent, const char *name) { return child(parent, name).text().trimmed(); }
// Text that is not a whole number also reads as 0, for instance "2.0" or "abc", so a caller that
// must tell 0 from a missing tag has to test child() for null.
int integer(const QDomElement &parent, const char *name) { return text(parent, name).toInt(); }
float real(const QDomElement &parent, const char *name) { return text(parent, name).toFloat(); }
double real64(const QDomElement &parent, const char *name) { return text(parent, name).toDouble(); }
// Any non-zero number counts as true, -1 included.
bool flag(const QDomElement &parent, const char *name) { return integer(parent, name) != 0; }

// A word that is not a number becomes 0 and keeps its place, so "1 x 3" gives 1, 0, 3 and the
// later values do not shift. Empty text gives an empty list.
QVector<float> floatWords(const QString &value)
{
    QVector<float> out;
    for (const QString &word : value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        out.append(word.toFloat());
    return out;
}

void readVersion(const QDomElement &e, LegacyProject &p)
{
    p.FileModel = text(e, "FileModel");
    p.APPVersion = text(e, "APPVersion");
    p.PanoID = integer(e, "PanoID");
    // Without a FileModel tag the model is taken from the text of the whole section, with the
    // letters removed.
    if (p.FileModel.isEmpty())
        p.FileModel = e.text().trimmed().remove(QRegularExpression(QStringLiteral("[a-zA-Z]")));
    // The fields are later compared one by one as integers, so "1.12" becomes 1 and 12 and ranks
    // after "1.8". A file without any model gives a single empty field, which counts as 0 and so
    // ranks before every 1.x model.
    p.FileModelFields = p.FileModel.split(QRegularExpression(QStringLiteral("\\W+")));
}

// Tags that are missing give 0 here; the translation uses these editor values only for file models
// from 1.8 on.
void readEditorOptions(const QDomElement &e, LegacyProject &p)
{
    p.ExtSavePictureFolderTpl = text(e, "ExtSavePictureFolderTpl");
    p.ExtSaveAction = integer(e, "ExtSaveAction");
    p.EditorInitialAnchors = integer(e, "EditorInitialAnchors");
    p.EditorAutoCCUpdate = integer(e, "EditorAutoCCUpdate");
    p.EditorAutoCCAutoLevel = integer(e, "EditorAutoCCAutoLevel");
    p.EditorCrossStayActivated = integer(e, "EditorCrossStayActivated");
    p.ProjectUseRelativePath = integer(e, "ProjectUseRelativePath");
}

void readFinalRender(const QDomElement &e, LegacyProject &p)
{
    p.RenderBasenameTpl = text(e, "RenderBasenameTpl");
    p.RenderPath = text(e, "RenderPath");
    // Empty text looks the same for an empty and a missing tag, so presence is kept apart: the
    // translation lets a tag that is present replace the new panorama's value even when its text
    // was empty.
    p.HasRenderBasenameTpl = !child(e, "RenderBasenameTpl").isNull();
    p.HasRenderPath = !child(e, "RenderPath").isNull();
    p.FileType = text(e, "FileType");
    p.FileCompression = integer(e, "FileCompression");
    p.FileDepth = integer(e, "FileDepth");
    p.InterpolationMode = integer(e, "InterpolationMode");
    p.BlendMode = integer(e, "BlendMode");
    p.NCols = integer(e, "NCols");
    p.NRows = integer(e, "NRows");
    p.FileOutputLayers = integer(e, "FileOutputLayers");
    p.MultibandLevel = integer(e, "MultibandLevel");
    p.Graphcut = integer(e, "Graphcut");
    p.GraphcutGhostFocal = integer(e, "GraphcutGhostFocal");
    p.OutputPercent = real(e, "OutputPercent");
    p.DPI = real(e, "DPI");
    p.Overwrite = flag(e, "Overwrite");
    p.FileEmbedAll = flag(e, "FileEmbedAll");
    p.RemoveAlpha = flag(e, "RemoveAlpha");
    p.FileOutputPictures = flag(e, "FileOutputPictures");
    p.AlphaDiamond = flag(e, "AlphaDiamond");
    p.ExposureWeights = flag(e, "ExposureWeights");
    p.BracketedGhost = flag(e, "BracketedGhost");
    // Missing means true for this one, whereas flag() alone would turn the panorama output off for
    // files without the tag.
    p.FileOutputPanorama = child(e, "FileOutputPanorama").isNull() || flag(e, "FileOutputPanorama");
    // When present, this tag overrides the FileDepth read above and so must come after it: 1 gives
    // 16, 0 gives 8, and a negative value leaves FileDepth as it was.
    if (!child(e, "FileUse16bits").isNull()) {
        const int use16 = integer(e, "FileUse16bits");
        if (use16 >= 0)
            p.FileDepth = use16 != 0 ? 16 : 8;
    }
    // Filled in only after HasRenderBasenameTpl is set, so that flag still tells what the file
    // holds and not that a default was supplied.
    if (p.RenderBasenameTpl.isEmpty())
        p.RenderBasenameTpl = QStringLiteral("Pano - %i - %s - %p%t%c - %l");
}

// The section is a flat run of tags, not nested layers: a Name opens a layer and the LImage tags
// after it belong to that layer until the next Name. Document order therefore carries the
// grouping, which is why the children are walked in sequence and not looked up by name.
void readBlendedLayers(const QDomElement &e, LegacyProject &p)
{
    BlendedLayerDef current;
    bool named = false;
    bool anyOutput = false;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("Name")) {
            // The first Name has no finished layer before it, so nothing is stored then. With Name
            // A, two LImage tags and Name B, layer A is stored with its two images when B is met.
            if (named) {
                p.layers.append(current);
                current.name.clear();
                current.images.clear();
            }
            named = true;
            current.name = c.text().trimmed();
        } else if (tag == QLatin1String("FileOutput")) {
            current.output = c.text().trimmed().toInt();
        } else if (tag == QLatin1String("LImage")) {
            // The words are picture index, preview and output, in that order; a word that is
            // missing reads as 0.
            const QStringList words = c.text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            BlendedLayerImage entry(0, 1, 1, 1);
            entry.index = words.size() > 0 ? words[0].toInt() : 0;
            entry.preview = words.size() > 1 ? words[1].toInt() : 0;
            entry.output = words.size() > 2 ? words[2].toInt() : 0;
            anyOutput = anyOutput || entry.output != 0;
            current.images.append(entry);
        }
    }
    // No Name follows the last layer, so it is stored here. This also means there is at least one
    // layer, without images, when the section is missing or empty.
    p.layers.append(current);
    // If no image in any layer has an output value other than 0, all of them are switched on. A
    // single image with output 1 is enough to leave the others at 0.
    if (!anyOutput)
        for (BlendedLayerDef &layer : p.layers)
            for (BlendedLayerImage &entry : layer.images)
                entry.output = 1;
}

// A missing gamma tag reads as 0 here and replaces the member's initial 1. That does no harm for a
// section the file lacks, because the translation then skips the whole group.
void readColorHisto(const QDomElement &e, LegacyProject &p)
{
    p.HMin = real(e, "HMin");
    p.HMax = real(e, "HMax");
    p.HUserMin = real(e, "HUserMin");
    p.HUserMax = real(e, "HUserMax");
    p.RUserMin = real(e, "RUserMin");
    p.RUserMax = real(e, "RUserMax");
    p.GUserMin = real(e, "GUserMin");
    p.GUserMax = real(e, "GUserMax");
    p.BUserMin = real(e, "BUserMin");
    p.BUserMax = real(e, "BUserMax");
    p.HGamma = real(e, "HGamma");
    p.RGamma = real(e, "RGamma");
    p.GGamma = real(e, "GGamma");
    p.BGamma = real(e, "BGamma");
    p.HDRIExposure = real(e, "HDRIExposure");
}

void readProjection(const QDomElement &e, LegacyProject &p)
{
    p.ProjectionType = integer(e, "Type");
    // ThetaMin tells the two forms of the crop apart. A missing section has no ThetaMin either and
    // takes this branch, which leaves all four limits at 0.
    if (child(e, "ThetaMin").isNull()) {
        p.XnMin = real(e, "XnMin");
        p.XnMax = real(e, "XnMax");
        p.YnMin = real(e, "YnMin");
        p.YnMax = real(e, "YnMax");
        // Parameters are numbered from Param0 without gaps: the first missing number ends the
        // list, so Param0 and Param2 alone give one value.
        for (int n = 0;; ++n) {
            const QDomElement param = e.firstChildElement(QStringLiteral("Param%1").arg(n));
            if (param.isNull())
                break;
            p.ProjectionParams.append(param.text().trimmed().toFloat());
        }
    } else {
        // Older files store the crop as angles of a default projection.
        const double thetaMin = real(e, "ThetaMin"), thetaMax = real(e, "ThetaMax");
        const double phiMin = real(e, "PhiMin"), phiMax = real(e, "PhiMax");
        const int t = p.ProjectionType;
        ZProjection *projection = nullptr;
        // Only types 1 to 3 are used for the conversion and any other, say 7, is converted as type
        // 0. ProjectionType itself keeps the number from the file.
        ZProjection::SetType(&projection, t >= 1 && t <= 3 ? t : 0);
        // These starting values are the full crop, which stands if no projection object was
        // created.
        double xMin = 0.0, xMax = 1.0, yMin = 0.0, yMax = 1.0, unused = 0.0;
        if (projection) {
            // Each edge is computed with the other angle at 0 and only one of the two results is
            // kept. The largest phi gives the smallest y, since y runs downwards.
            projection->ThetaPhiToXYn(thetaMin, 0.0, &xMin, &unused);
            projection->ThetaPhiToXYn(thetaMax, 0.0, &xMax, &unused);
            projection->ThetaPhiToXYn(0.0, phiMax, &unused, &yMin);
            projection->ThetaPhiToXYn(0.0, phiMin, &unused, &yMax);
            delete projection;
        }
        // Limits within 0.001 of the border, or beyond it, snap to it: a minimum of 0.0004 or -0.2
        // becomes 0, a maximum of 0.9995 or 1.3 becomes 1. This keeps rounding in the angle
        // conversion from leaving a thin crop.
        auto low = [](double v) { return v < 0.001 ? 0.0 : v; };
        auto high = [](double v) { return 1.0 - v < 0.001 ? 1.0 : v; };
        p.XnMin = static_cast<float>(low(xMin));
        p.XnMax = static_cast<float>(high(xMax));
        p.YnMin = static_cast<float>(low(yMin));
        p.YnMax = static_cast<float>(high(yMax));
    }
    p.FitMode = integer(e, "FitMode");
}

// Missing tags overwrite initial values such as the 0.18 of RH02Key with 0; the translation copies
// the group only if the file has the section.
void readFilter(const QDomElement &e, LegacyProject &p)
{
    p.FilterMode = integer(e, "Mode");
    p.RH02ScaleFactor = real(e, "RH02ScaleFactor");
    p.RH02MaxValue = real(e, "RH02MaxValue");
    p.RH02Key = real(e, "RH02Key");
    p.RH02White = real(e, "RH02White");
    p.RH04MinLum = real(e, "RH04MinLum");
    p.RH04MaxLum = real(e, "RH04MaxLum");
    p.RH04WorldLum = real(e, "RH04WorldLum");
    p.RH04MinCol = real(e, "RH04MinCol");
    p.RH04MaxCol = real(e, "RH04MaxCol");
    p.RH04Saturation = real(e, "RH04Saturation");
    p.RH04Brightness = real(e, "RH04Brightness");
}

void readExposureWeighting(const QDomElement &e, ExposureWeighting &w)
{
    // The translation copies this object even when the file lacks the section, so it is disabled
    // explicitly. Returning early keeps Set from receiving three zeros.
    if (e.isNull()) {
        w.SetEnabled(false);
        return;
    }
    w.Set(real(e, "tone"), real(e, "dark"), real(e, "light"));
    w.SetEnabled(flag(e, "enabled"));
}

void readCamera(const QDomElement &e, std::vector<LegacyCameraEntry> &list)
{
    LegacyCameraEntry c;
    c.Model = integer(e, "Model");
    c.Yaw = real64(e, "Yaw");
    c.Pitch = real64(e, "Pitch");
    c.Roll = real64(e, "Roll");
    for (double *angle : {&c.Yaw, &c.Pitch, &c.Roll})
        if (std::isnan(*angle))
            *angle = 0.0;
    c.F = real(e, "F");
    c.K1 = real(e, "K1");
    c.K2 = real(e, "K2");
    c.K3 = real(e, "K3");
    c.OFFSET_X = real(e, "OFFSET_X");
    c.OFFSET_Y = real(e, "OFFSET_Y");
    // H00 stands for the whole matrix: without it H stays the identity. With it all nine tags are
    // read, row digit first, so H12 is row 1, column 2.
    if (!child(e, "H00").isNull()) {
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                const QByteArray tag = QStringLiteral("H%1%2").arg(r).arg(col).toLatin1();
                c.H[r][col] = real(e, tag.constData());
                // A stored identity does not count as a homography. A missing diagonal tag reads
                // as 0, differs from 1 and does count.
                if (c.H[r][col] != (r == col ? 1.0f : 0.0f))
                    c.hasHomography = true;
            }
        }
    }
    c.optimizationGroup = integer(e, "optimizationGroup");
    // An entry is added even if its tags are missing or unreadable, so that later cameras keep the
    // index of their picture.
    list.push_back(c);
}

// The translation takes `Values` for Model 2 only; a list whose tag is missing stays empty.
void readColor(const QDomElement &e, std::vector<LegacyColorEntry> &list)
{
    LegacyColorEntry c;
    c.Model = integer(e, "Model");
    c.Type = integer(e, "Type");
    c.RedCoef = floatWords(child(e, "RedCoef").text());
    c.GreenCoef = floatWords(child(e, "GreenCoef").text());
    c.BlueCoef = floatWords(child(e, "BlueCoef").text());
    c.Values = floatWords(child(e, "Values").text());
    list.push_back(c);
}

void readOptim(const QDomElement &e, LegacyProject &p)
{
    const QDomElement sift = child(e, "SiftQuality");
    // Missing tags give 1 and 50 here instead of the usual 0, and do so for a missing section too.
    // A tag that is present but not a number still gives 0.
    p.SiftQuality = sift.isNull() ? 1 : integer(e, "SiftQuality");
    p.SiftCpNumber = child(e, "SiftCpNumber").isNull() ? 50 : integer(e, "SiftCpNumber");
    p.RansacModel = integer(e, "RansacModel");
    QString options;
    const QDomElement o = child(e, "Options");
    if (!o.isNull()) {
        // The element is written back to text because OptimOptions parses its own form; an indent
        // of -1 adds no white space. Without the element it receives an empty text.
        QTextStream stream(&options);
        o.save(stream, -1);
    }
    p.Options.ReadLegacyText(options);
    p.totalRMS = real(e, "totalRMS");
    // One number per tag. The translation uses the list only when it holds exactly three per
    // picture, so 4 pictures need 12 tags.
    forEach(e, "OptimPos", [&](const QDomElement &v) { p.OptimPos.append(v.text().trimmed().toFloat()); });
    forEach(e, "StackHardLink", [&](const QDomElement &v) { p.StackHardLink.append(IntegersOfText(v.text())); });
    // The first number is the picture and the rest are its links: 2, 5, 7 gives picture 2 with the
    // list 5, 7. An empty tag gives picture 0 with an empty list.
    forEach(e, "MatLGLink", [&](const QDomElement &v) {
        QVector<int> numbers = IntegersOfText(v.text());
        const int picture = numbers.isEmpty() ? 0 : numbers.takeFirst();
        p.MatLGLink.append(qMakePair(picture, numbers));
    });
}

void readMask(const QDomElement &e, QVector<MaskData> &mask)
{
    mask.clear();
    forEach(e, "Point", [&](const QDomElement &pt) {
        // The text starts with a blank, so splitting at single blanks yields an empty part first:
        // " 10 20 0 1" gives five parts, with x in parts[1]. Empty parts count, and a point with
        // any other number of parts is skipped.
        const QStringList parts = pt.text().split(QLatin1Char(' '));
        if (parts.size() != 5)
            return;
        MaskData m;
        m.x = parts[1].toFloat();
        m.y = parts[2].toFloat();
        m.image = parts[3].toInt();
        m.type = static_cast<MaskData::Type>(parts[4].toInt());
        mask.append(m);
    });
}

void readSections(const QDomElement &root, LegacyProject &p)
{
    // Only the single sections are noted, before anything is read, because afterwards a missing
    // section and one full of zeros look alike.
    for (const char *name : {"Version", "EditorOptions", "FinalRender", "BlendedLayers", "ColorHisto", "Projection",
                             "Filter", "ColorCorrection", "ExposureWeighting", "Optim", "Smartblend", "Stacks", "Mask"})
        if (!child(root, name).isNull())
            p.sections.append(QLatin1String(name));
    readVersion(child(root, "Version"), p);
    readEditorOptions(child(root, "EditorOptions"), p);
    readFinalRender(child(root, "FinalRender"), p);
    readBlendedLayers(child(root, "BlendedLayers"), p);
    readColorHisto(child(root, "ColorHisto"), p);
    readProjection(child(root, "Projection"), p);
    readFilter(child(root, "Filter"), p);
    const QDomElement colour = child(root, "ColorCorrection");
    // Read as real numbers first, since integer() would turn a text such as "2.0" into 0.
    p.ColorEqMode = ProjectDom::truncatedInt(real(colour, "ColorEqMode"));
    p.colorEqPerLayer = ProjectDom::truncatedInt(real(colour, "colorEqPerLayer"));
    readExposureWeighting(child(root, "ExposureWeighting"), p.exposureWeighting);
    forEach(root, "Image", [&](const QDomElement &e) { readLegacyImage(e, p.images); });
    forEach(root, "Camera", [&](const QDomElement &e) { readCamera(e, p.cameras); });
    forEach(root, "Color", [&](const QDomElement &e) { readColor(e, p.colors); });
    // A bad match throws out of this function; the sections read below then keep their initial
    // values.
    forEach(root, "Match", [&](const QDomElement &e) { readLegacyMatch(e, p.matches); });
    readOptim(child(root, "Optim"), p);
    const QDomElement smart = child(root, "Smartblend");
    p.MinimalPyramidal = integer(smart, "MinimalPyramidal");
    p.TransitionSmooth = integer(smart, "TransitionSmooth");
    readLegacyStacks(child(root, "Stacks"), p.stacks);
    readMask(child(root, "Mask"), p.mask);
}

} // namespace

void readLegacyImage(const QDomElement &e, std::vector<LegacyImageEntry> &list)
{
    LegacyImageEntry im;
    im.FullFilename = text(e, "FullFilename");
    im.Focal35mm = real64(e, "Focal35mm");
    im.FisheyeRadius = real64(e, "FisheyeRadius");
    im.FisheyeCoffX = real64(e, "FisheyeCoffX");
    im.FisheyeCoffY = real64(e, "FisheyeCoffY");
    im.Speed = real64(e, "Speed");
    im.Aperture = real64(e, "Aperture");
    bool ok = false;
    im.LensModel = text(e, "LensModel").toInt(&ok);
    // A missing or empty LensModel also ends up here and gives 0. The name is compared untrimmed,
    // so the blank on either side is part of it.
    if (!ok) {
        // Older files name the lens.
        const QString raw = child(e, "LensModel").text();
        im.LensModel = raw == QLatin1String(" Fisheye ") ? 1 : 0;
    }
    list.push_back(im);
}

void readLegacyMatch(const QDomElement &e, std::vector<LegacyMatchEntry> &list)
{
    // A missing tag would otherwise read as 0, which is a valid picture index and a valid count.
    // With -1 the check below refuses it together with stored negative numbers, while a count of 0
    // passes.
    auto orMinusOne = [&e](const char *name) { return child(e, name).isNull() ? -1 : integer(e, name); };
    const int image1 = orMinusOne("Image1");
    const int image2 = orMinusOne("Image2");
    const int count = orMinusOne("NbPoints");
    if (image1 < 0 || image2 < 0 || count < 0)
        throw ZException(QStringLiteral("Pano File Format Error : Image1=%1, Image2=%2, NbPoints=%3")
                             .arg(image1)
                             .arg(image2)
                             .arg(count),
                         ZLOC("PanoDefFactoryAppFile", 886));
    // The set holds the points the file has, never more than the count it
    // claims: a count alone must not make a huge allocation.
    int present = 0;
    forEach(e, "Point", [&](const QDomElement &) { ++present; });
    // A claimed count of 100 with 3 Point tags gives room for 3, and a count of 2 with 5 tags
    // gives room for 2.
    LegacyMatchEntry m(std::min(count, present));
    m.Image1 = image1;
    m.Image2 = image2;
    m.InitialNbPoints = integer(e, "InitialNbPoints");
    m.RMS = real64(e, "RMS");
    int k = 0;
    const int pairs = m.points.points1.Cols();
    forEach(e, "Point", [&](const QDomElement &pt) {
        // Point tags beyond the size of the set are ignored; writing them would run past the last
        // column.
        if (k >= pairs)
            return;
        const QStringList words = pt.text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The words are x and y in the first picture, then x and y in the second, but the matrices
        // hold y in row 0 and x in row 1. "10 20 30 40" puts 20 over 10 in points1 and 40 over 30
        // in points2. Missing words read as 0.
        auto word = [&words](int i) { return i < words.size() ? words[i].toFloat() : 0.0f; };
        *m.points.points1.At(1, k) = word(0);
        *m.points.points1.At(0, k) = word(1);
        *m.points.points2.At(1, k) = word(2);
        *m.points.points2.At(0, k) = word(3);
        ++k;
    });
    // The point set carries its own copy of both figures, so it stays complete when used without
    // the entry.
    m.points.initialNbPoints = m.InitialNbPoints;
    m.points.rms = m.RMS;
    list.push_back(m);
}

// Appends to `stacks` without clearing it. If the list stays empty, the translation gives each
// picture a stack of its own.
void readLegacyStacks(const QDomElement &e, QVector<QVector<int>> &stacks)
{
    forEach(e, "Stack", [&](const QDomElement &s) { stacks.append(IntegersOfText(s.text())); });
}

QDomDocument readLegacyDocument(QIODevice &device)
{
    // The file has several top-level sections while XML allows only one root, hence the wrapping
    // element. The added header also makes the parser read the bytes as UTF-8.
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pano>\n";
    text += device.readAll();
    text += "</Pano>\n";
    device.close();
    QDomDocument doc(QStringLiteral("pano"));
    // A text that does not parse reads as a file without sections, not as
    // whatever part of it came before the fault; so does one nested too deep
    // for the parser's stack.
    if (!ZTools::xmlDepthWithin(text) || !doc.setContent(text, false))
        doc = QDomDocument(QStringLiteral("pano"));
    return doc;
}

// `project` should be newly constructed, since the section names, layers and entries are appended
// to what it already holds. It returns true or throws; after a throw the project may be partly
// filled.
bool readLegacyProject(LegacyProject &project, QIODevice &device)
{
    const QDomDocument doc = readLegacyDocument(device);
    try {
        readSections(doc.documentElement(), project);
    } catch (const ZException &) {
        // Passed on first and unchanged, so it keeps its own message and location. The handlers
        // below turn the other expected kinds into ZException, so callers have one type to catch
        // for them.
        throw;
    } catch (const std::exception &e) {
        throw ZException(QString::fromLocal8Bit(e.what()), ZLOC("PanoDefFactoryAppFile", 483));
    } catch (const QString &message) {
        throw ZException(message, ZLOC("PanoDefFactoryAppFile", 483));
    } catch (const char *message) {
        throw ZException(QString::fromUtf8(message), ZLOC("PanoDefFactoryAppFile", 483));
    }
    return true;
}
