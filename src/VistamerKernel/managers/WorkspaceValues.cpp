#include "VistamerKernel/managers/WorkspaceValues.h"

#include <QCoreApplication>
#include <QStringList>
#include <climits>
#include <cmath>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("WorkspaceFile", text); }

enum class Kind {
    Whole,    // a decimal integer of 32 bits
    Real,     // a finite real
    Pictures, // the element's text: picture numbers separated by blanks
};

// One number of the form: where it sits (the element path below "Groups"),
// which attribute holds it (none for a text), and the values it may hold.
struct Number
{
    const char *path;
    const char *attribute;
    Kind kind;
    double low;
    double high;
};

constexpr double kIntMin = INT_MIN, kIntMax = INT_MAX;

// Every number of the workspace. The group settings carry their detection
// codes; the optimiser options the codes and thresholds the optimiser
// understands; the angles of given positions are radians, a few turns at
// most; link texts name pictures. Every value the program itself writes is
// inside (imports from plug-ins included).
const Number kNumbers[] = {
    {"Group", "templateMode", Kind::Whole, 0, 3},
    {"Group", "detectionQuality", Kind::Whole, 0, 3},
    {"Group", "detectionAuto", Kind::Whole, 0, 1},
    {"Group", "RANSAC", Kind::Whole, -1, 3},
    {"Group", "validationKeys", Kind::Whole, 0, 200},
    {"Group", "isolate_allinone", Kind::Whole, 0, 1},
    {"Group", "stackLinkMode", Kind::Whole, 0, 1},
    {"Group", "levelLinkMode", Kind::Whole, 0, 1},
    {"Group", "detectionState", Kind::Whole, -2, kIntMax},
    {"Group/autorizedLinks/link", "mode", Kind::Whole, 0, 4},
    {"Group/autorizedLinks/link/index", "id", Kind::Whole, 0, kIntMax},
    {"Group/Optim/positions/position", "yaw", Kind::Real, -360, 360},
    {"Group/Optim/positions/position", "pitch", Kind::Real, -360, 360},
    {"Group/Optim/positions/position", "roll", Kind::Real, -360, 360},
    {"Group/Optim/hardlink/link", nullptr, Kind::Pictures, 0, kIntMax},
    {"Group/Optim/matLGLink/link", nullptr, Kind::Pictures, 0, kIntMax},
    {"Group/Optim/options", "automaticSteps", Kind::Whole, 0, 1},
    {"Group/Optim/options", "automaticSettings", Kind::Whole, 0, 1},
    {"Group/Optim/options", "focalHandling", Kind::Whole, -2, 1},
    {"Group/Optim/options", "distoHandling", Kind::Whole, -2, 15},
    {"Group/Optim/options", "offsetsHandling", Kind::Whole, -2, 15},
    {"Group/Optim/options", "multipleVPHandling", Kind::Whole, -1, 1},
    {"Group/Optim/options", "yprScope", Kind::Whole, 0, 2},
    {"Group/Optim/options", "focalScope", Kind::Whole, 0, 2},
    {"Group/Optim/options", "distoScope", Kind::Whole, 0, 2},
    {"Group/Optim/options", "offsetScope", Kind::Whole, 0, 2},
    {"Group/Optim/options", "hScope", Kind::Whole, 0, 2},
    {"Group/Optim/options", "optLG", Kind::Whole, 0, 1},
    {"Group/Optim/options", "useGO", Kind::Whole, 0, 1},
    {"Group/Optim/options", "matrixLG", Kind::Whole, 0, 1},
    {"Group/Optim/options", "gridLG", Kind::Whole, 0, 1},
    {"Group/Optim/options", "optFinal1", Kind::Whole, 0, 1},
    {"Group/Optim/options", "optLens1", Kind::Whole, 0, 1},
    {"Group/Optim/options", "optLens2", Kind::Whole, 0, 1},
    {"Group/Optim/options", "stepGeomAnalysis", Kind::Whole, 0, 1},
    {"Group/Optim/options", "cleanPoints", Kind::Whole, 0, 1},
    {"Group/Optim/options", "cleanLinks", Kind::Whole, 0, 1},
    {"Group/Optim/options", "cbpMode", Kind::Whole, 0, 2},
    {"Group/Optim/options", "cbpThreshold", Kind::Real, 0.1, 1000},
    {"Group/Optim/options", "cbpLimit", Kind::Whole, 0, 100000},
    {"Group/Optim/options", "cbpLinkThreshold", Kind::Real, 0.1, 1000},
    {"Group/Optim/options", "matLGMode", Kind::Whole, kIntMin, kIntMax}, // every order not known is column by column
    {"Group/Optim/options", "matLGRow", Kind::Whole, 0, 100000},
    {"Group/Optim/options", "matLGStack", Kind::Whole, 0, 100000},
    {"Group/Optim/options", "matLG360", Kind::Whole, 0, 1},
    {"Group/Optim/options", "matLGOverlapping", Kind::Real, 0, 100},
    {"Group/Optim/options", "gaMode", Kind::Whole, 0, 2},
    {"Group/Optim/options", "calibratedRig", Kind::Whole, 0, 1},
};

QString figure(double v) { return QString::number(v, 'g', 10); }

// What the value should have been, in words.
QString expected(const Number &n)
{
    if (n.kind == Kind::Pictures)
        return tr("a picture number from %1 to %2").arg(figure(n.low), figure(n.high));
    if (n.kind == Kind::Whole && n.low == 0 && n.high == 1)
        return tr("0 or 1");
    if (n.kind == Kind::Whole)
        return tr("a whole number from %1 to %2").arg(figure(n.low), figure(n.high));
    return tr("a number from %1 to %2").arg(figure(n.low), figure(n.high));
}

bool sound(const Number &n, const QString &text)
{
    bool ok = false;
    if (n.kind == Kind::Real) {
        const double v = text.toDouble(&ok);
        return ok && std::isfinite(v) && v >= n.low && v <= n.high;
    }
    const int v = text.toInt(&ok, 10);
    return ok && v >= n.low && v <= n.high;
}

// The value as the message quotes it: a long one is cut.
QString quoted(const QString &text)
{
    constexpr int kShown = 40;
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
}

QString check(const QDomElement &e, const QString &path)
{
    for (const Number &n : kNumbers) {
        if (path != QLatin1String(n.path))
            continue;
        if (n.kind == Kind::Pictures) {
            // Blanks separate the numbers; empty pieces are no numbers.
            for (const QString &piece : e.text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (!sound(n, piece))
                    return tr("The element %1 (line %2) holds %3, which is not %4.")
                        .arg(e.tagName())
                        .arg(e.lineNumber())
                        .arg(quoted(piece), expected(n));
            continue;
        }
        // A missing or empty attribute takes the reader's own value.
        const QString text = e.attribute(QLatin1String(n.attribute));
        if (!text.isEmpty() && !sound(n, text))
            return tr("The attribute %1 of the element %2 (line %3) holds %4, which is not %5.")
                .arg(QLatin1String(n.attribute), e.tagName())
                .arg(e.lineNumber())
                .arg(quoted(text), expected(n));
    }
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString inner = check(c, path + QLatin1Char('/') + c.tagName());
        if (!inner.isEmpty())
            return inner;
    }
    return QString();
}

} // namespace

QString WorkspaceValues::Refusal(const QDomElement &root)
{
    // The readers take the first "Groups" only; each of its groups is read.
    const QDomElement groups = root.firstChildElement(QStringLiteral("Groups"));
    for (QDomElement g = groups.firstChildElement(QStringLiteral("Group")); !g.isNull();
         g = g.nextSiblingElement(QStringLiteral("Group"))) {
        const QString refusal = check(g, QStringLiteral("Group"));
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}
