#include "VistamerKernel/project/ProjectValueChecks.h"

#include "VistamerKernel/project/DomElements.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZMath/projections/ZProjection.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ProjectValueChecks {
namespace {

using ProjectDom::child;

constexpr double kIntLow = double(std::numeric_limits<int32_t>::min());
constexpr double kIntHigh = double(std::numeric_limits<int32_t>::max());
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr int kTwist = 65535; // the blend of two projections

enum class Kind {
    Real,           // a finite number from low to high
    Whole,          // a whole number from low to high
    Picture,        // a whole number naming a picture of the project
    Reals,          // words, each a finite number from low to high
    Pictures,       // words, each naming a picture
    Projection,     // a projection type id
    Crop,           // a finite number inside the plane (0 to 1)
    LayerEntry,     // tag-text "index preview output"
    MaskPoint,      // tag-text " x y image type"
    AngleOrUnknown, // a finite angle; "nan" reads as 0 (older files)
};

// One row of a form's table: the element (a path of tags from the root; every
// element of the path is visited), the attribute or tag ("*" every one of the
// element, "#text" the members listed in the element's own text, named "member" in
// a refusal) and its rule.
struct Rule
{
    const char *element;
    const char *name;
    Kind kind;
    double low = kIntLow;
    double high = kIntHigh;
};

// The XML form ("pano").
const Rule kXmlRules[] = {
    {"version", "id", Kind::Whole},
    {"editorOptions", "*", Kind::Whole},
    {"finalRender", "fileCompression", Kind::Whole},
    {"finalRender", "fileDepth", Kind::Whole},
    {"finalRender", "interpolationMode", Kind::Whole},
    {"finalRender", "blendMode", Kind::Whole},
    {"finalRender", "outputPercent", Kind::Real, 0.0, 200.0},
    {"finalRender", "nCols", Kind::Whole, 0.0, kMaxOutputSide},
    {"finalRender", "nRows", Kind::Whole, 0.0, kMaxOutputSide},
    {"finalRender", "dpi", Kind::Real, 0.0, 100000.0},
    {"finalRender", "overwrite", Kind::Whole},
    {"finalRender", "fileEmbedAll", Kind::Whole},
    {"finalRender", "removeAlpha", Kind::Whole},
    {"finalRender", "outputPanorama", Kind::Whole},
    {"finalRender", "outputLayers", Kind::Whole},
    {"finalRender", "outputPictures", Kind::Whole},
    {"finalRender", "multibandLevel", Kind::Real},
    {"finalRender", "alphaDiamond", Kind::Whole},
    {"finalRender", "exposureWeights", Kind::Whole},
    {"finalRender", "cutting", Kind::Whole},
    {"finalRender", "graphcutGhostFocal", Kind::Whole},
    {"finalRender", "bracketedGhost", Kind::Whole},
    {"layers/layer", "ouput", Kind::Whole},
    {"layers/layer/images/image", "index", Kind::Picture},
    {"layers/layer/images/image", "preview", Kind::Whole},
    {"layers/layer/images/image", "output", Kind::Whole},
    {"colorHisto", "*", Kind::Real, -kHuge, kHuge},
    {"optim", "rms", Kind::Real, -kHuge, kHuge},
    {"optim", "siftQuality", Kind::Whole},
    {"optim", "siftCpNumber", Kind::Whole},
    {"optim", "ransacModel", Kind::Whole},
    {"optim/options", "*", Kind::Real},
    {"colorCorrection", "eqMode", Kind::Real},
    {"colorCorrection", "eqPerLayer", Kind::Whole},
    {"colorCorrection", "colorDtScaler", Kind::Real, -kHuge, kHuge},
    {"exposureWeighting", "enabled", Kind::Whole},
    {"exposureWeighting", "tone", Kind::Real, -kHuge, kHuge},
    {"exposureWeighting", "dark", Kind::Real, -kHuge, kHuge},
    {"exposureWeighting", "light", Kind::Real, -kHuge, kHuge},
    {"projection", "fitMode", Kind::Whole},
    {"projection", "type", Kind::Projection},
    {"projection", "xnMin", Kind::Crop},
    {"projection", "xnMax", Kind::Crop},
    {"projection", "ynMin", Kind::Crop},
    {"projection", "ynMax", Kind::Crop},
    {"stacks/stack", "#text", Kind::Pictures},
    {"mask/point", "x", Kind::Real, -kHuge, kHuge},
    {"mask/point", "y", Kind::Real, -kHuge, kHuge},
    {"mask/point", "image", Kind::Picture},
    {"mask/point", "type", Kind::Whole},
    {"images/image/def", "focal35mm", Kind::Real, -kHuge, kHuge},
    {"images/image/def", "lensModel", Kind::Whole},
    {"images/image/def", "fisheyeRadius", Kind::Real, -kHuge, kHuge},
    {"images/image/def", "fisheyeCoffX", Kind::Real, -kHuge, kHuge},
    {"images/image/def", "fisheyeCoffY", Kind::Real, -kHuge, kHuge},
    {"images/image/def", "speed", Kind::Real, -kHuge, kHuge},
    {"images/image/def", "aperture", Kind::Real, -kHuge, kHuge},
    {"images/image/camera", "model", Kind::Whole},
    {"images/image/camera", "optimizationGroup", Kind::Whole},
    {"images/image/color", "type", Kind::Whole},
    {"images/image/color", "version", Kind::Whole},
    {"images/image/color", "values", Kind::Reals, -kHuge, kHuge},
    {"matches/match", "image1", Kind::Picture},
    {"matches/match", "image2", Kind::Picture},
    {"matches/match", "nbPoints", Kind::Whole, 0.0, kIntHigh},
    {"matches/match", "initialNbPoints", Kind::Whole},
    {"matches/match", "rms", Kind::Real, -kHuge, kHuge},
    {"matches/match/points/point", "*", Kind::Real, -kHuge, kHuge},
};

// The tag-text form: sections below the root, their tags.
const Rule kTagTextRules[] = {
    {"Version", "PanoID", Kind::Whole},
    {"EditorOptions", "ExtSaveAction", Kind::Whole},
    {"EditorOptions", "EditorInitialAnchors", Kind::Whole},
    {"EditorOptions", "EditorAutoCCUpdate", Kind::Whole},
    {"EditorOptions", "EditorAutoCCAutoLevel", Kind::Whole},
    {"EditorOptions", "EditorCrossStayActivated", Kind::Whole},
    {"EditorOptions", "ProjectUseRelativePath", Kind::Whole},
    {"FinalRender", "FileCompression", Kind::Whole},
    {"FinalRender", "FileDepth", Kind::Whole},
    {"FinalRender", "InterpolationMode", Kind::Whole},
    {"FinalRender", "BlendMode", Kind::Whole},
    {"FinalRender", "NCols", Kind::Whole, 0.0, kMaxOutputSide},
    {"FinalRender", "NRows", Kind::Whole, 0.0, kMaxOutputSide},
    {"FinalRender", "FileOutputLayers", Kind::Whole},
    {"FinalRender", "MultibandLevel", Kind::Whole},
    {"FinalRender", "Graphcut", Kind::Whole},
    {"FinalRender", "GraphcutGhostFocal", Kind::Whole},
    {"FinalRender", "OutputPercent", Kind::Real, 0.0, 200.0},
    {"FinalRender", "DPI", Kind::Real, 0.0, 100000.0},
    {"FinalRender", "Overwrite", Kind::Whole},
    {"FinalRender", "FileEmbedAll", Kind::Whole},
    {"FinalRender", "RemoveAlpha", Kind::Whole},
    {"FinalRender", "FileOutputPictures", Kind::Whole},
    {"FinalRender", "AlphaDiamond", Kind::Whole},
    {"FinalRender", "ExposureWeights", Kind::Whole},
    {"FinalRender", "BracketedGhost", Kind::Whole},
    {"FinalRender", "FileOutputPanorama", Kind::Whole},
    {"FinalRender", "FileUse16bits", Kind::Whole},
    {"BlendedLayers", "FileOutput", Kind::Whole},
    {"BlendedLayers", "LImage", Kind::LayerEntry},
    {"ColorHisto", "*", Kind::Real, -kHuge, kHuge},
    {"Projection", "Type", Kind::Projection},
    {"Projection", "XnMin", Kind::Crop},
    {"Projection", "XnMax", Kind::Crop},
    {"Projection", "YnMin", Kind::Crop},
    {"Projection", "YnMax", Kind::Crop},
    {"Projection", "ThetaMin", Kind::Real, -kHuge, kHuge},
    {"Projection", "ThetaMax", Kind::Real, -kHuge, kHuge},
    {"Projection", "PhiMin", Kind::Real, -kHuge, kHuge},
    {"Projection", "PhiMax", Kind::Real, -kHuge, kHuge},
    {"Projection", "FitMode", Kind::Whole},
    {"Filter", "Mode", Kind::Whole},
    {"Filter", "*", Kind::Real, -kHuge, kHuge},
    {"ColorCorrection", "ColorEqMode", Kind::Real},
    {"ColorCorrection", "colorEqPerLayer", Kind::Real},
    {"ExposureWeighting", "enabled", Kind::Whole},
    {"ExposureWeighting", "tone", Kind::Real, -kHuge, kHuge},
    {"ExposureWeighting", "dark", Kind::Real, -kHuge, kHuge},
    {"ExposureWeighting", "light", Kind::Real, -kHuge, kHuge},
    {"Image", "Focal35mm", Kind::Real, -kHuge, kHuge},
    {"Image", "LensModel", Kind::Whole},
    {"Image", "FisheyeRadius", Kind::Real, -kHuge, kHuge},
    {"Image", "FisheyeCoffX", Kind::Real, -kHuge, kHuge},
    {"Image", "FisheyeCoffY", Kind::Real, -kHuge, kHuge},
    {"Image", "Speed", Kind::Real, -kHuge, kHuge},
    {"Image", "Aperture", Kind::Real, -kHuge, kHuge},
    {"Camera", "Model", Kind::Whole},
    {"Camera", "Yaw", Kind::AngleOrUnknown, -kHuge, kHuge},
    {"Camera", "Pitch", Kind::AngleOrUnknown, -kHuge, kHuge},
    {"Camera", "Roll", Kind::AngleOrUnknown, -kHuge, kHuge},
    {"Camera", "optimizationGroup", Kind::Whole},
    {"Color", "Model", Kind::Whole},
    {"Color", "Type", Kind::Whole},
    {"Color", "RedCoef", Kind::Reals, -kHuge, kHuge},
    {"Color", "GreenCoef", Kind::Reals, -kHuge, kHuge},
    {"Color", "BlueCoef", Kind::Reals, -kHuge, kHuge},
    {"Color", "Values", Kind::Reals, -kHuge, kHuge},
    {"Match", "Image1", Kind::Picture},
    {"Match", "Image2", Kind::Picture},
    {"Match", "NbPoints", Kind::Whole},
    {"Match", "InitialNbPoints", Kind::Whole},
    {"Match", "RMS", Kind::Real, -kHuge, kHuge},
    {"Match", "Point", Kind::Reals, -kHuge, kHuge},
    {"Optim", "totalRMS", Kind::Real, -kHuge, kHuge},
    {"Optim", "OptimPos", Kind::Real, -kHuge, kHuge},
    {"Optim", "SiftQuality", Kind::Whole},
    {"Optim", "SiftCpNumber", Kind::Whole},
    {"Optim", "RansacModel", Kind::Whole},
    {"Smartblend", "MinimalPyramidal", Kind::Whole},
    {"Smartblend", "TransitionSmooth", Kind::Whole},
    {"Stacks", "Stack", Kind::Pictures},
    {"Mask", "Point", Kind::MaskPoint},
};

// The parameters of each projection: type, index, range. A parameter without
// a row must be finite. A blend of two projections keeps the rows of each in
// its own slots (see parameterRange).
struct ParameterRule
{
    int type;
    int index;
    double low, high;
};
const ParameterRule kParameterRules[] = {
    {PROJECTION_PLANAR, 0, 0.0, 0.99},                 // squeeze
    {PROJECTION_PANINI, 0, 0.0, 2.0},                  // distance behind the centre
    {PROJECTION_PANINI, 1, -1.0, 1.0},                 // squeeze of the upper half
    {PROJECTION_PANINI, 2, -1.0, 1.0},                 // squeeze of the lower half
    {PROJECTION_PANINI, 3, 5 * kDegree, 85 * kDegree}, // half the field of view
    {PROJECTION_STEREO, 0, 0.0, 1.0},                  // little-planet switch
    {PROJECTION_STEREO, 1, 0.01, 0.99},                // squeeze
    {PROJECTION_FISHEYE, 0, 0.02, 2.0},                // field of view / 180 degrees
    {PROJECTION_AZIMUTAL, 0, 0.0, 1.0},                // field of view / 360 degrees
    {kTwist, 0, 0.0, 1.0},                             // blend factor
};

// The projection type ids a project may hold.
bool knownProjection(double type) { return (type >= 0 && type <= PROJECTION_AZIMUTAL) || type == kTwist; }

// The parameter count of each projection.
int parameterCount(int type)
{
    switch (type) {
    case PROJECTION_PLANAR:
    case PROJECTION_FISHEYE:
    case PROJECTION_AZIMUTAL: return 1;
    case PROJECTION_PANINI: return 4;
    case PROJECTION_STEREO: return 2;
    case kTwist: return 11;
    default: return 0;
    }
}

bool ownRange(int type, int index, double &low, double &high)
{
    for (const ParameterRule &r : kParameterRules) {
        if (r.type == type && r.index == index) {
            low = r.low;
            high = r.high;
            return true;
        }
    }
    return false;
}

// The range of parameter `index` of a projection of `type`; `blended` gives
// the types of the two projections a blend holds (its parameters 1 and 2),
// whose own parameters follow from index 3 and from index 7. A whole number
// is asked for the two type slots.
void parameterRange(int type, int index, const int blended[2], double &low, double &high, bool &whole)
{
    whole = false;
    low = -kHuge;
    high = kHuge;
    if (type == kTwist && index >= 1) {
        if (index <= 2) {
            whole = true;
            low = 0;
            high = PROJECTION_AZIMUTAL;
            return;
        }
        const int part = index < 7 ? 0 : 1;
        const int sub = index - (part == 0 ? 3 : 7);
        if (blended[part] >= 0 && sub < parameterCount(blended[part]))
            ownRange(blended[part], sub, low, high);
        return;
    }
    ownRange(type, index, low, high);
}

QString number(double v) { return QString::number(v, 'g', 12); }

bool parse(const QString &text, double &v)
{
    bool ok = false;
    v = text.trimmed().toDouble(&ok);
    return ok;
}

// A bound as the project writers put a number down (six significant digits,
// through the writers' own formatting) and read back, which may lie a little
// outside the bound itself: 85 degrees in radians, 1.4835298642, is written
// 1.48353. An infinite bound stays as it is.
double asWritten(double bound) { return std::isfinite(bound) ? ProjectNumber(bound).toDouble() : bound; }

// Whether v is a finite number from low to high, a bound taken also as the
// writers write it, so that a value in range saved by this program opens.
bool inRange(double v, double low, double high)
{
    return std::isfinite(v) && v >= std::min(low, asWritten(low)) && v <= std::max(high, asWritten(high));
}

bool isWhole(double v, double low, double high)
{
    return std::isfinite(v) && v == std::trunc(v) && v >= low && v <= high;
}

QString tr(const char *text) { return QCoreApplication::translate("PanoDefFactory", text); }

// "the element E has N = V, which ..."
QString fault(const QString &element, const QString &name, const QString &value, const QString &why)
{
    return tr("the element %1 has %2 = %3, which %4").arg(element, name, value.trimmed(), why);
}

QString realWhy(double low, double high)
{
    if (low == -kHuge && high == kHuge)
        return tr("is not a finite number");
    return tr("is not a number from %1 to %2").arg(number(low), number(high));
}
QString wholeWhy(double low, double high)
{
    return tr("is not a whole number from %1 to %2").arg(number(low), number(high));
}
QString pictureWhy(int pictures)
{
    return tr("names no picture of the project (it holds %1, numbered from 0)").arg(pictures);
}

// The checker of one document: the rule of each value, in table order.
class Checker
{
public:
    Checker(bool tagText, int pictures) : m_tagText(tagText), m_pictures(pictures) {}

    // The first fault of the value `text` under `rule`, empty when sound.
    QString check(const Rule &rule, const QString &element, const QString &name, const QString &text) const
    {
        double v = 0.0;
        switch (rule.kind) {
        case Kind::Real:
        case Kind::Crop:
        case Kind::AngleOrUnknown: {
            if (!parse(text, v))
                return QString();
            if (rule.kind == Kind::AngleOrUnknown && std::isnan(v))
                return QString();
            const double low = rule.kind == Kind::Crop ? 0.0 : rule.low;
            const double high = rule.kind == Kind::Crop ? 1.0 : rule.high;
            if (inRange(v, low, high))
                return QString();
            return fault(element, name, text, realWhy(low, high));
        }
        case Kind::Whole:
            if (!parse(text, v) || isWhole(v, rule.low, rule.high))
                return QString();
            return fault(element, name, text, wholeWhy(rule.low, rule.high));
        case Kind::Picture:
            if (!parse(text, v) || isWhole(v, 0, m_pictures - 1))
                return QString();
            return fault(element, name, text, pictureWhy(m_pictures));
        case Kind::Projection:
            if (!parse(text, v) || (isWhole(v, kIntLow, kIntHigh) && knownProjection(v)))
                return QString();
            return fault(element, name, text, tr("is no projection type"));
        case Kind::Reals:
        case Kind::Pictures:
        case Kind::LayerEntry:
        case Kind::MaskPoint: {
            const QStringList words = rule.kind == Kind::MaskPoint
                ? text.split(QLatin1Char(' '))
                : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            // A mask point is read only in its five-part form.
            if (rule.kind == Kind::MaskPoint && words.size() != 5)
                return QString();
            for (int k = 0; k < words.size(); ++k) {
                if (!parse(words[k], v))
                    continue;
                Kind each = Kind::Real;
                if (rule.kind == Kind::Pictures || (rule.kind == Kind::LayerEntry && k == 0)
                    || (rule.kind == Kind::MaskPoint && k == 3))
                    each = Kind::Picture;
                else if (rule.kind == Kind::LayerEntry || (rule.kind == Kind::MaskPoint && k == 4))
                    each = Kind::Whole;
                else if (rule.kind == Kind::MaskPoint && k == 0)
                    continue;
                const Rule one{rule.element, rule.name, each,
                               rule.kind == Kind::Reals ? rule.low
                                   : each == Kind::Real ? -kHuge
                                                        : kIntLow,
                               rule.kind == Kind::Reals ? rule.high
                                   : each == Kind::Real ? kHuge
                                                        : kIntHigh};
                const QString found = check(one, element, name, words[k]);
                if (!found.isEmpty())
                    return found;
            }
            return QString();
        }
        }
        return QString();
    }

    // Every element of `path` below `parent`, with its label: the tags from
    // the root, a repeated element numbered from 1 ("images/image[2]/camera").
    // Stops (false) at the first element for which `f` answers false.
    template <typename F>
    bool visit(const QDomElement &parent, const QStringList &path, int step, const QString &label, F &&f) const
    {
        const QString &tag = path[step];
        int count = 0;
        for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
            ++count;
        int ordinal = 0;
        for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag)) {
            ++ordinal;
            QString here = label.isEmpty() ? tag : label + QLatin1Char('/') + tag;
            if (count > 1)
                here += QStringLiteral("[%1]").arg(ordinal);
            if (step + 1 == path.size() ? !f(e, here) : !visit(e, path, step + 1, here, f))
                return false;
        }
        return true;
    }

    // The first fault of the table's rows over the document.
    template <size_t N> QString run(const QDomElement &root, const Rule (&rules)[N]) const
    {
        for (const Rule &rule : rules) {
            const QString name = QLatin1String(rule.name);
            QString found;
            visit(root, QString::fromLatin1(rule.element).split(QLatin1Char('/')), 0, QString(),
                  [&](const QDomElement &e, const QString &label) {
                      found = checkElement(rule, e, label, name);
                      return found.isEmpty();
                  });
            if (!found.isEmpty())
                return found;
        }
        return QString();
    }

private:
    QString checkElement(const Rule &rule, const QDomElement &e, const QString &label, const QString &name) const
    {
        if (name == QLatin1String("#text"))
            return check(rule, label, QStringLiteral("member"), e.text());
        if (!m_tagText) {
            if (name != QLatin1String("*"))
                return e.hasAttribute(name) ? check(rule, label, name, e.attribute(name)) : QString();
            const QDomNamedNodeMap all = e.attributes();
            for (int k = 0; k < all.count(); ++k) {
                const QDomAttr a = all.item(k).toAttr();
                const QString found = check(rule, label, a.name(), a.value());
                if (!found.isEmpty())
                    return found;
            }
            return QString();
        }
        // Tag-text: a single value is read from the first tag of its name;
        // a list ("*", and the repeated tags) from every one.
        const bool every = name == QLatin1String("*") || rule.kind == Kind::LayerEntry || rule.kind == Kind::MaskPoint
            || rule.kind == Kind::Pictures || name == QLatin1String("Point") || name == QLatin1String("OptimPos");
        for (QDomElement c = name == QLatin1String("*") ? e.firstChildElement() : e.firstChildElement(name);
             !c.isNull(); c = name == QLatin1String("*") ? c.nextSiblingElement() : c.nextSiblingElement(name)) {
            // "*" rows leave the tags with rows of their own to those rows.
            if (name == QLatin1String("*") && hasOwnRow(rule.element, c.tagName()))
                continue;
            const QString found = check(rule, label, c.tagName(), c.text());
            if (!found.isEmpty() || !every)
                return found;
        }
        return QString();
    }

    bool hasOwnRow(const char *element, const QString &tag) const
    {
        for (const Rule &r : kTagTextRules)
            if (qstrcmp(r.element, element) == 0 && tag == QLatin1String(r.name))
                return true;
        return false;
    }

    bool m_tagText;
    int m_pictures;
};

// The projection's parameters against the ranges of its type, and the crop's
// minimum below its maximum. `read` gives the text of a value (null when
// missing).
template <typename Read>
QString projectionFault(const QString &element, const QString &paramElement, int type, bool tagText, Read &&read)
{
    const int count = parameterCount(type);
    int blended[2] = {-1, -1};
    if (type == kTwist) {
        for (int part = 0; part < 2; ++part) {
            double v = part; // the defaults: the first layout 0, the second 1
            const QString text =
                read(paramElement, QStringLiteral("%1%2").arg(tagText ? "Param" : "param").arg(part + 1));
            if (!text.isNull())
                parse(text, v);
            blended[part] = isWhole(v, 0, PROJECTION_AZIMUTAL) ? int(v) : -1;
        }
    }
    for (int p = 0; p < count; ++p) {
        const QString name = QStringLiteral("%1%2").arg(tagText ? "Param" : "param").arg(p);
        const QString text = read(paramElement, name);
        double v = 0.0;
        if (text.isNull() || !parse(text, v))
            continue;
        double low = 0.0, high = 0.0;
        bool whole = false;
        parameterRange(type, p, blended, low, high, whole);
        if (whole ? isWhole(v, low, high) : inRange(v, low, high))
            continue;
        return fault(paramElement, name, text, whole ? wholeWhy(low, high) : realWhy(low, high));
    }
    const char *const names[2][2] = {{"xnMin", "xnMax"}, {"ynMin", "ynMax"}};
    const char *const tagNames[2][2] = {{"XnMin", "XnMax"}, {"YnMin", "YnMax"}};
    for (int axis = 0; axis < 2; ++axis) {
        const QString lowName = QLatin1String(tagText ? tagNames[axis][0] : names[axis][0]);
        const QString highName = QLatin1String(tagText ? tagNames[axis][1] : names[axis][1]);
        const QString lowText = read(element, lowName), highText = read(element, highName);
        double low = 0.0, high = 1.0;
        if (!lowText.isNull())
            parse(lowText, low);
        if (!highText.isNull())
            parse(highText, high);
        if (low < high)
            continue;
        return tr("the element %1 has %2 = %3 and %4 = %5, a crop whose minimum does not lie below its maximum")
            .arg(element, lowName, number(low), highName, number(high));
    }
    return QString();
}

int countChildren(const QDomElement &parent, const char *tag)
{
    int n = 0;
    ProjectDom::forEach(parent, tag, [&](const QDomElement &) { ++n; });
    return n;
}

} // namespace

QString xmlFault(const QDomElement &root)
{
    const QDomElement images = child(root, "images");
    const int pictures = countChildren(images, "image");
    const Checker checker(false, pictures);
    QString found = checker.run(root, kXmlRules);
    if (!found.isEmpty())
        return found;
    const QDomElement projection = child(root, "projection");
    double type = 0.0;
    if (projection.hasAttribute(QStringLiteral("type")))
        parse(projection.attribute(QStringLiteral("type")), type);
    found = projectionFault(QStringLiteral("projection"), QStringLiteral("projection/params"), int(type), false,
                            [&](const QString &element, const QString &name) {
                                const QDomElement e = element == QLatin1String("projection")
                                    ? projection
                                    : projection.firstChildElement(QStringLiteral("params"));
                                return e.hasAttribute(name) ? e.attribute(name) : QString();
                            });
    if (!found.isEmpty())
        return found;
    // A link joins two different pictures.
    int ordinal = 0;
    const int links = countChildren(child(root, "matches"), "match");
    ProjectDom::forEach(child(root, "matches"), "match", [&](const QDomElement &m) {
        ++ordinal;
        const QString a = m.attribute(QStringLiteral("image1")), b = m.attribute(QStringLiteral("image2"));
        if (found.isEmpty() && !a.isEmpty() && a.trimmed() == b.trimmed()) {
            const QString label =
                links > 1 ? QStringLiteral("matches/match[%1]").arg(ordinal) : QStringLiteral("matches/match");
            found = fault(label, QStringLiteral("image2"), b, tr("is also its image1: a link joins two pictures"));
        }
    });
    return found;
}

QString tagTextFault(const QDomElement &root)
{
    const int pictures = countChildren(root, "Image");
    const Checker checker(true, pictures);
    QString found = checker.run(root, kTagTextRules);
    if (!found.isEmpty())
        return found;
    const QDomElement projection = child(root, "Projection");
    double type = 0.0;
    parse(child(projection, "Type").text(), type);
    // The tag-text form reads a type it does not know as the first one.
    const int t = int(type);
    const int read = (t >= 1 && t <= 9) || t == kTwist ? t : 0;
    // The crop of the oldest files is made from angles.
    const bool angles = !child(projection, "ThetaMin").isNull();
    // The reader reads a crop bound missing from the section as 0; in a file
    // this program's writer wrote (it names its application) the bounds are
    // always there, so a missing one is checked as the 0 it reads as.
    const bool written = !child(child(root, "Version"), "ApplicationName").isNull();
    found = projectionFault(QStringLiteral("Projection"), QStringLiteral("Projection"), read, true,
                            [&](const QString &, const QString &name) {
                                const bool param = name.startsWith(QLatin1String("Param"));
                                if (angles && !param)
                                    return QString();
                                const QDomElement e = projection.firstChildElement(name);
                                if (e.isNull() && written && !param && !projection.isNull())
                                    return QStringLiteral("0");
                                return e.isNull() ? QString() : e.text();
                            });
    return found;
}

namespace {

// The sections of this program's writer, in the order it writes them: the
// settings, the three sections of each picture, the matches, the thumbnail.
// Each is followed by one blank line.
struct WrittenSection
{
    const char *name;
    int place;
    bool always; // written in every file
};
const WrittenSection kWrittenSections[] = {
    {"Version", 0, true},        {"EditorOptions", 1, true},     {"FinalRender", 2, true},
    {"BlendedLayers", 3, true},  {"ColorHisto", 4, true},        {"Optim", 5, true},
    {"ColorCorrection", 6, true}, {"ExposureWeighting", 7, true}, {"Projection", 8, true},
    {"Stacks", 9, true},         {"Mask", 10, true},             {"Image", 11, false},
    {"Camera", 11, false},       {"Color", 11, false},           {"Match", 12, false},
    {"Thumbnail", 13, true},
};

// Whether the text after the file's last tag is what a cut can leave there:
// nothing, or part or all of the line end and the blank line the writer puts
// after a section. More (a second blank line, blanks, other line ends) was
// not written there by the writer, so the file did not end there by being
// cut. An unknown text counts as one that may be cut.
bool endsWhereACutCan(const QByteArray &text)
{
    if (text.isEmpty())
        return true;
    return QByteArrayLiteral("\r\n\r\n").startsWith(text.mid(text.lastIndexOf('>') + 1));
}

bool writtenByThisProgram(const QDomElement &root)
{
    return !child(child(root, "Version"), "ApplicationName").isNull();
}

bool isPictureSection(const QString &tag)
{
    return tag == QLatin1String("Image") || tag == QLatin1String("Camera") || tag == QLatin1String("Color");
}

} // namespace

bool tagTextIsCut(const QDomElement &root, bool byNames, const QByteArray &text)
{
    // A file that goes on after its last section was not cut there, whatever
    // it lacks: what is missing is named by the section checks.
    if (!endsWhereACutCan(text))
        return false;
    const int pictures = countChildren(root, "Image");
    const QDomElement last = root.lastChildElement();
    // Stopped among the pictures: the last picture lacks the sections that
    // follow its own (its camera, and in this program's files its colour
    // record), and nothing of the file's later part is there.
    if (pictures > 0 && isPictureSection(last.tagName())) {
        const QDomElement lastImage = root.lastChildElement(QStringLiteral("Image"));
        const bool camera = !lastImage.nextSiblingElement(QStringLiteral("Camera")).isNull();
        const bool colour = !lastImage.nextSiblingElement(QStringLiteral("Color")).isNull();
        if (countChildren(root, "Camera") < pictures && !camera)
            return true;
        if (writtenByThisProgram(root) && countChildren(root, "Color") < pictures && !colour)
            return true;
    }
    // The writer of this program names itself and always writes its
    // sections. One missing before the last section the file holds was
    // taken out of a whole file, and reads as missing; one missing after it
    // is where the file stopped.
    if (writtenByThisProgram(root)) {
        int reached = -1;
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            for (const WrittenSection &w : kWrittenSections)
                if (e.tagName() == QLatin1String(w.name))
                    reached = std::max(reached, w.place);
        for (const WrittenSection &w : kWrittenSections)
            if (w.always && w.place > reached && child(root, w.name).isNull())
                return true;
    }
    if (!byNames)
        return false;
    // A picture named, before the pictures, beyond the last one the file
    // holds: the file stopped before that picture. (The matches come after
    // the pictures, so one naming a picture the file lacks is a bad value.)
    const auto beyond = [pictures](const QString &word) {
        bool ok = false;
        const int index = word.trimmed().toInt(&ok);
        return ok && index >= pictures;
    };
    const QRegularExpression space(QStringLiteral("\\s+"));
    bool cut = false;
    ProjectDom::forEach(child(root, "BlendedLayers"), "LImage", [&](const QDomElement &e) {
        const QStringList words = e.text().split(space, Qt::SkipEmptyParts);
        cut = cut || (!words.isEmpty() && beyond(words[0]));
    });
    ProjectDom::forEach(child(root, "Stacks"), "Stack", [&](const QDomElement &e) {
        for (const QString &word : e.text().split(space, Qt::SkipEmptyParts))
            cut = cut || beyond(word);
    });
    ProjectDom::forEach(child(root, "Mask"), "Point", [&](const QDomElement &e) {
        const QStringList parts = e.text().split(QLatin1Char(' '));
        cut = cut || (parts.size() == 5 && beyond(parts[3]));
    });
    return cut;
}

int tagTextPictureWithoutCamera(const QDomElement &root)
{
    const int cameras = countChildren(root, "Camera");
    if (cameras >= countChildren(root, "Image"))
        return -1;
    // Cameras go with the pictures in the order the file holds them. In a
    // file that puts each camera after its picture, the picture without one
    // is the first that no camera follows before the next picture; otherwise
    // it is the first one left over.
    const QDomElement lastImage = root.lastChildElement(QStringLiteral("Image"));
    if (lastImage.previousSiblingElement(QStringLiteral("Camera")).isNull())
        return cameras;
    int k = 0;
    bool followed = true;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Image")) {
            if (!followed)
                return k - 1;
            followed = false;
            ++k;
        } else if (e.tagName() == QLatin1String("Camera")) {
            followed = true;
        }
    }
    return followed ? cameras : k - 1;
}

} // namespace ProjectValueChecks
