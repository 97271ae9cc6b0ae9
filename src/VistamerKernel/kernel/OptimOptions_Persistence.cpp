// The stored forms of OptimOptions: XML children, settings keys and the two
// legacy forms of tag-text projects (read only).
#include "VistamerKernel/kernel/OptimOptions.h"

#include "ZTools/SettingsField.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZSettingsManager.h"

#include <QDataStream>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamWriter>

namespace {

using O = OptimOptions;

// One stored option: its settings key and member, and its XML attribute
// name (null when the XML form leaves it out). The two position and focal
// lists are texts of numbers joined by ";".
struct StoredOption
{
    SettingsField<O> field;
    const char *xml = nullptr;
    QVector<float> O::*list = nullptr;
};

// The values of the options that the XML form carries, as its readers (the
// workspace's and the project's) take them; the settings keys are brought
// into them when read.
constexpr SettingsRange kScope{0, 2};
constexpr SettingsRange kThreshold{0.1, 1000};
constexpr SettingsRange kCount{0, 100000};
// The angles of given positions (radians, a few turns at most).
constexpr SettingsRange kAngle{-360, 360};
// A given radial distortion coefficient.
constexpr SettingsRange kDistortion{-10, 10};
// The solver's constants keep it moving: a damping above zero that grows by
// a factor of at least one, and a robust threshold above zero. The matrix
// pass's order ("matLGMode") takes every value: an order it does not know
// runs column by column.

// Every settings key, in reading and writing order. The entries with an XML
// name are the 32 attributes of "options", in their order; the legacy
// element form uses the same 32 options under their key names.
const StoredOption kOptions[] = {
    {{"automaticSteps", &O::automaticSteps}, "automaticSteps"},
    {{"automaticSettings", &O::automaticSettings}, "automaticSettings"},
    {{"groupingCriteria", &O::groupingCriteria, SettingsRange{-1, 8}}, nullptr},
    {{"FocalHandling", &O::focalHandling, SettingsRange{-2, 1}}, "focalHandling"},
    {{"DistoHandling", &O::distoHandling, SettingsRange{-2, 15}}, "distoHandling"},
    {{"OffsetsHandling", &O::offsetsHandling, SettingsRange{-2, 15}}, "offsetsHandling"},
    {{"MultipleVPHandling", &O::multipleVPHandling, SettingsRange{-1, 1}}, "multipleVPHandling"},
    {{"Rscope", &O::yprScope, kScope}, "yprScope"},
    {{"Fscope", &O::focalScope, kScope}, "focalScope"},
    {{"Dscope", &O::distoScope, kScope}, "distoScope"},
    {{"Oscope", &O::offsetScope, kScope}, "offsetScope"},
    {{"Hscope", &O::hScope, kScope}, "hScope"},
    {{"optLG", &O::optLG}, "optLG"},
    {{"useGO", &O::useGO}, "useGO"},
    {{"matrixLG", &O::matrixLG}, "matrixLG"},
    {{"gridLG", &O::gridLG}, "gridLG"},
    {{"optFinal1", &O::optFinal1}, "optFinal1"},
    {{"optLens1", &O::optLens1}, "optLens1"},
    {{"optLens2", &O::optLens2}, "optLens2"},
    {{"stepGeomAnalysis", &O::stepGeomAnalysis}, "stepGeomAnalysis"},
    {{"stepGeomAnalysis_threshold", &O::stepGeomAnalysis_threshold, SettingsRange{0, 1}}, nullptr},
    {{"cleanPoints", &O::cleanPoints}, "cleanPoints"},
    {{"cleanLinks", &O::cleanLinks}, "cleanLinks"},
    {{"cbpMode", &O::cbpMode, SettingsRange{0, 2}}, "cbpMode"},
    {{"cbpThreshold", &O::cbpThreshold, kThreshold}, "cbpThreshold"},
    {{"cbpLimit", &O::cbpLimit, kCount}, "cbpLimit"},
    {{"cbpLinkThreshold", &O::cbpLinkThreshold, kThreshold}, "cbpLinkThreshold"},
    {{"matLGMode", &O::matLGMode}, "matLGMode"},
    {{"matLGRow", &O::matLGRow, kCount}, "matLGRow"},
    {{"matLGStack", &O::matLGStack, kCount}, "matLGStack"},
    {{"matLG360", &O::matLG360}, "matLG360"},
    {{"matLGOverlapping", &O::matLGOverlapping, true, SettingsRange{0, 100}}, "matLGOverlapping"},
    {{"gaMode", &O::gaMode, SettingsRange{0, 2}}, "gaMode"},
    {{"levenbergDampingParameter", &O::levenbergDampingParameter, SettingsRange{1e-9, 1e3}}, nullptr},
    {{"levenbergDampingFactor", &O::levenbergDampingFactor, SettingsRange{1, 1000}}, nullptr},
    {{"huberThreshold", &O::huberThreshold, SettingsRange{0.01, 1000}}, nullptr},
    {{"calibratedRig", &O::calibratedRig}, "calibratedRig"},
    {{"temporaryLinksForce", &O::temporaryLinksForce, kCount}, nullptr},
    {{"cleanTemporaryLinks", &O::cleanTemporaryLinks}, nullptr},
    {{"cam_positionProvided", &O::cam_positionProvided}, nullptr},
    {SettingsField<O>("cam_positions"), nullptr, &O::cam_positions},
    {{"cam_focalProvided", &O::cam_focalProvided}, nullptr},
    {SettingsField<O>("cam_focal"), nullptr, &O::cam_focal},
    {{"cam_distortionProvided", &O::cam_distortionProvided}, nullptr},
    {{"cam_k1", &O::cam_k1, kDistortion}, nullptr},
    {{"cam_k2", &O::cam_k2, kDistortion}, nullptr},
    {{"cam_k3", &O::cam_k3, kDistortion}, nullptr},
};

// The values each number of a list may take.
SettingsRange listRange(const StoredOption &s)
{
    return s.list == &OptimOptions::cam_positions ? kAngle : SettingsRange();
}

QString real(double v) { return QString::number(v, 'g', 6); }

// The member's value as the XML and legacy forms write it.
QString textOf(const OptimOptions &o, const StoredOption &s)
{
    const SettingsField<O> &m = s.field;
    if (m.b)
        return o.*m.b ? QStringLiteral("1") : QStringLiteral("0");
    if (m.i)
        return QString::number(o.*m.i);
    if (m.d)
        return real(o.*m.d);
    return real(o.*m.f);
}

// Stores a text of the XML and legacy forms: integers in decimal (0 when not
// a number), booleans true for any non-zero integer, reals as reals.
void setFromText(OptimOptions &o, const StoredOption &s, const QString &text)
{
    const SettingsField<O> &m = s.field;
    if (m.b)
        o.*m.b = text.toInt() != 0;
    else if (m.i)
        o.*m.i = text.toInt();
    else if (m.d)
        o.*m.d = text.toDouble();
    else
        o.*m.f = static_cast<float>(text.toDouble());
}

// A number of a list (a given position's angle) as the list holds it: inside
// `range` and single precision; one that is not a number is 0, as a piece of
// text that is no number reads.
float listNumber(const SettingsRange &range, double v) { return static_cast<float>(range.single().bring(v, 0.0)); }

// The numbers of a list's text pieces.
QVector<float> numbersOf(const QStringList &pieces, const SettingsRange &range)
{
    QVector<float> v;
    v.reserve(pieces.size());
    for (const QString &p : pieces)
        v.append(listNumber(range, p.toDouble()));
    return v;
}

} // namespace

// ---- XML form ----

void OptimOptions::WriteXml(QXmlStreamWriter &xml) const
{
    if (cam_positionProvided) {
        xml.writeStartElement(QStringLiteral("positions"));
        for (int k = 0; k + 2 < cam_positions.size(); k += 3) {
            xml.writeStartElement(QStringLiteral("position"));
            xml.writeAttribute(QStringLiteral("yaw"), real(cam_positions[k]));
            xml.writeAttribute(QStringLiteral("pitch"), real(cam_positions[k + 1]));
            xml.writeAttribute(QStringLiteral("roll"), real(cam_positions[k + 2]));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    if (hardlink) {
        xml.writeStartElement(QStringLiteral("hardlink"));
        for (const QVector<int> &group : hardlinkGroups) {
            QString text = QStringLiteral(" ");
            for (int n : group)
                text += QStringLiteral("%1 ").arg(n);
            xml.writeTextElement(QStringLiteral("link"), text);
        }
        xml.writeEndElement();
    }
    if (!matLGLink.isEmpty()) {
        xml.writeStartElement(QStringLiteral("matLGLink"));
        for (const QPair<int, QVector<int>> &entry : matLGLink) {
            QString text = QStringLiteral(" %1 ").arg(entry.first);
            for (int n : entry.second)
                text += QStringLiteral("%1 ").arg(n);
            xml.writeTextElement(QStringLiteral("link"), text);
        }
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("options"));
    for (const StoredOption &s : kOptions)
        if (s.xml)
            xml.writeAttribute(QLatin1String(s.xml), textOf(*this, s));
    xml.writeEndElement();
}

bool OptimOptions::ReadXml(const QDomElement &element)
{
    const QString link = QStringLiteral("link");
    cam_positionProvided = false;
    cam_positions.clear();
    const QDomElement positionsElement = element.firstChildElement(QStringLiteral("positions"));
    if (!positionsElement.isNull()) {
        cam_positionProvided = true;
        for (QDomElement p = positionsElement.firstChildElement(QStringLiteral("position")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("position"))) {
            for (const char *angle : {"yaw", "pitch", "roll"})
                cam_positions.append(
                    static_cast<float>(p.attribute(QLatin1String(angle), QStringLiteral("0")).toDouble()));
        }
    }

    hardlink = false;
    hardlinkGroups.clear();
    const QDomElement hardlinkElement = element.firstChildElement(QStringLiteral("hardlink"));
    if (!hardlinkElement.isNull()) {
        hardlink = true;
        for (QDomElement l = hardlinkElement.firstChildElement(link); !l.isNull(); l = l.nextSiblingElement(link))
            hardlinkGroups.append(IntegersOfText(l.text()));
    }

    matLGLink.clear();
    const QDomElement matElement = element.firstChildElement(QStringLiteral("matLGLink"));
    // The first number is the picture, the others the pictures linked to it.
    for (QDomElement l = matElement.firstChildElement(link); !l.isNull(); l = l.nextSiblingElement(link)) {
        QVector<int> numbers = IntegersOfText(l.text());
        const int picture = numbers.isEmpty() ? 0 : numbers.takeFirst();
        matLGLink.append(qMakePair(picture, numbers));
    }

    // A missing "options" element (or attribute) rewrites each member from
    // its own text form.
    const QDomElement options = element.firstChildElement(QStringLiteral("options"));
    for (const StoredOption &s : kOptions)
        if (s.xml)
            setFromText(*this, s, options.attribute(QLatin1String(s.xml), textOf(*this, s)));
    return true;
}

QVector<int> IntegersOfText(const QString &text)
{
    QVector<int> numbers;
    for (const QString &piece : text.split(QLatin1Char(' '))) {
        bool ok = false;
        const int n = piece.toInt(&ok);
        if (ok)
            numbers.append(n);
    }
    return numbers;
}

// ---- Legacy forms of tag-text projects ----

QString WrapXmlDocument(const QString &tag, const QString &text)
{
    const int zero = text.indexOf(QChar(0));
    const QString body = QString::fromUtf8((zero < 0 ? text : text.left(zero)).toUtf8());
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1>%2</%1>").arg(tag, body);
}

bool OptimOptions::ReadLegacyText(const QString &text)
{
    QDomDocument doc;
    // The text comes from a project: nested too deep, it reads as no options.
    const QString wrapped = WrapXmlDocument(QStringLiteral("OptimOptions"), text);
    if (ZTools::xmlDepthWithin(wrapped.toUtf8()))
        doc.setContent(wrapped);
    QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("OptimOptions"))
        root = QDomElement();
    const QDomElement options =
        root.firstChildElement(QStringLiteral("Options")).isNull() ? root : root.firstChildElement();
    if (options.firstChildElement(QStringLiteral("FocalHandling")).isNull()) {
        QString stream = text;
        stream.remove(QStringLiteral("<Options> "));
        stream.remove(QStringLiteral(" </Options>"));
        ReadLegacyBlob(QByteArray::fromBase64(stream.toLocal8Bit()));
        return true;
    }
    for (const StoredOption &s : kOptions) {
        if (!s.xml)
            continue;
        const QDomElement e = options.firstChildElement(QLatin1String(s.field.key));
        if (!e.isNull())
            setFromText(*this, s, e.text());
    }
    return true;
}

void OptimOptions::ReadLegacyBlob(const QByteArray &blob)
{
    // Big-endian, Qt's default stream format; items past the end read as 0.
    QDataStream in(blob);
    qint32 version = 0;
    in >> version;
    auto readInt = [&in]() {
        qint32 v = 0;
        in >> v;
        return static_cast<int>(v);
    };
    auto readBool = [&in]() {
        bool v = false;
        in >> v;
        return v;
    };
    auto readReal = [&in]() {
        double v = 0.0;
        in >> v;
        return static_cast<float>(v);
    };

    if (version == 16 || version == 17) {
        readInt(); // not used
        optFocal = readBool();
        optPos = readBool();
        if (version == 16)
            gridLG = readBool();
        const int focalSwitch = readInt();
        const int distortionSwitch = readInt();
        const int modelBits = readInt();
        multipleVPHandling = readInt();
        optLG = readBool();
        useGO = readBool();
        matrixLG = readBool();
        matLGMode = readInt();
        matLGRow = readInt();
        matLGStack = readInt();
        matLG360 = readBool();
        matLGOverlapping = readReal();
        if (version == 17)
            gridLG = readBool();
        optFinal1 = readBool();
        optLens1 = readBool();
        cleanPoints = readBool();
        cbpMode = readInt();
        cbpThreshold = readReal();
        cbpLimit = readInt();
        cbpLinkThreshold = readReal();
        optFinal2 = readBool();
        optLens2 = readBool();

        focalScope = focalSwitch == 1 ? WholePanorama : PerPicture;
        distoScope = offsetScope = distortionSwitch == 1 ? WholePanorama : PerPicture;
        yprScope = PerPicture;
        hScope = PerPicture;
        focalHandling = Automatic;
        distoHandling = modelBits | 7;
        offsetsHandling = modelBits | 8;
    } else if (version <= 15) {
        ApplyPreset(readInt(), false);
    }
    optFinal2 = false;
}

// ---- Settings keys ----

void OptimOptions::LoadSettings(const KernelSettingsReader &reader, const QString &prefix)
{
    const QString base = prefix + QStringLiteral("/oo_");
    for (const StoredOption &s : kOptions) {
        const QString key = base + QLatin1String(s.field.key);
        if (!s.list) {
            s.field.read(*this, reader, key);
            continue;
        }
        const QString text = reader.value(key, QString());
        if (text.isEmpty())
            continue;
        const QStringList pieces = text.split(QLatin1Char(';'));
        // A single number is no position list, but it is a focal length.
        if (s.list == &OptimOptions::cam_positions && pieces.size() < 2)
            continue;
        this->*s.list = numbersOf(pieces, listRange(s));
    }
}

void OptimOptions::BringIntoRange()
{
    const OptimOptions fallback;
    for (const StoredOption &s : kOptions) {
        if (!s.list) {
            s.field.bring(*this, fallback);
            continue;
        }
        for (float &v : this->*s.list)
            v = listNumber(listRange(s), v);
    }
}

void OptimOptions::LoadSettings(ZSettingsManager *settings, const QString &prefix)
{
    LoadSettings(KSRFromZSettingsManager(settings), prefix);
}

void OptimOptions::SaveSettings(KernelSettingsWriter &writer, const QString &prefix) const
{
    const QString base = prefix + QStringLiteral("/oo_");
    // Every key read, so a value the read brought into range replaces the
    // one the store held.
    for (const StoredOption &s : kOptions) {
        const QString key = base + QLatin1String(s.field.key);
        if (!s.list) {
            s.field.write(*this, writer, key);
            continue;
        }
        QStringList numbers;
        for (float v : this->*s.list)
            numbers << QString::number(double(v), 'g', 9); // every digit of a float
        writer.setValue(key, numbers.join(QLatin1Char(';')));
    }
}
