/*
 * Puts a projection's stored numbers into words. A single table ties each projection type and
 * parameter index to a label, a kind, a scale, a precision and a unit, and
 * describeProjectionParameters walks it to build texts such as "FOV 180°". A twist is described in
 * three passes: its own parameters first, then those of the two projections it holds.
 */
#include "Vistamer2/views/ProjectionParameterTexts.h"

#include "ZMath/projections/Twist.h"
#include "ZMath/projections/ZProjection.h"

#include <QCoreApplication>

namespace {

// The literals in the QT_TRANSLATE_NOOP calls below have to repeat this context, or their
// translations are not found.
const char *const kContext = "UIProjectionSettingsClass";
constexpr double kPi = 3.141592653589793;
// A twist holds its two projections' parameters from these indexes on.
constexpr int kTwistFirst = 3, kTwistSecond = 7;

QString translated(const char *text) { return QCoreApplication::translate(kContext, text); }

} // namespace

const QVector<ProjectionParameterText> &projectionParameterTexts()
{
    using P = ProjectionParameterText;
    // Row order is output order, independent of the index: a twist reads "From", "to", "at" from
    // indexes 1, 2 and 0. Labels are kept untranslated and looked up at each use, so the table can
    // be built once. The scale turns the stored number into the shown one: a fisheye's 1.0 is
    // 180°, and 360 / pi turns half an angle in radians into the whole in degrees, so pi / 3 shows
    // as 120°.
    static const QVector<P> table = {
        {PROJECTION_PLANAR, 0, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Horizontal squeeze:"),
         "labelHorizontal", 1.0, 2, ""},
        {PROJECTION_PANINI, 0, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Distance:"), "labelDist", 1.0,
         2, ""},
        {PROJECTION_PANINI, 3, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Maximum H-FOV:"), "label",
         360.0 / kPi, 0, "°"},
        {PROJECTION_PANINI, 1, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Top squeeze:"), "labelTop",
         1.0, 2, ""},
        {PROJECTION_PANINI, 2, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Bottom squeeze:"),
         "labelBottom", 1.0, 2, ""},
        {PROJECTION_STEREO, 0, P::Switch, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Keep horizon"),
         "checkBoxKeepHorizon", 1.0, 0, ""},
        {PROJECTION_STEREO, 1, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Squeeze:"),
         "labelStereoSqueeze", 1.0, 2, ""},
        {PROJECTION_FISHEYE, 0, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "FOV"), "label_4", 180.0, 0,
         "°"},
        // Not in the panel: its one parameter is the field across the plane
        // divided by 360 degrees.
        {PROJECTION_AZIMUTAL, 0, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "FOV"), nullptr, 360.0, 0,
         "°"},
        {Twist::TYPE, 1, P::Projection, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "From"), nullptr, 1.0, 0, ""},
        {Twist::TYPE, 2, P::Projection, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "to"), nullptr, 1.0, 0, ""},
        {Twist::TYPE, 0, P::Value, QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "at"), nullptr, 100.0, 0, "%"},
    };
    return table;
}

QString projectionPanelName(int type)
{
    switch (type) {
    case PROJECTION_SPHERICAL: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Spherical"));
    case PROJECTION_CYLINDRICAL: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Cylindrical"));
    case PROJECTION_PLANAR: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Planar"));
    case PROJECTION_MERCATOR: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Mercator"));
    case PROJECTION_PANINI: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Pannini"));
    case PROJECTION_HAMMER: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Hammer"));
    case PROJECTION_MIRRORBALL: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Mirror ball"));
    case PROJECTION_ORTHO: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Orthographic"));
    case PROJECTION_STEREO: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Little planet"));
    case PROJECTION_FISHEYE: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Fisheye"));
    case PROJECTION_AZIMUTAL: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Azimuthal"));
    case Twist::TYPE: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Twist"));
    // A type without a case of its own is also named spherical, so the result is never empty for
    // want of a match.
    default: return translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "Spherical"));
    }
}

QString projectionParameterLabel(const ProjectionParameterText &entry)
{
    QString label = translated(entry.label);
    // Tested after translation, because the translated text decides whether there is a colon to
    // remove.
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    return label;
}

QString projectionParameterValue(const ProjectionParameterText &entry, double stored)
{
    switch (entry.kind) {
    case ProjectionParameterText::Switch:
        // The switch is stored inverted: 0 means on and 1 means off.
        return stored < 0.5 ? translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "on"))
                            : translated(QT_TRANSLATE_NOOP("UIProjectionSettingsClass", "off"));
    case ProjectionParameterText::Projection: return projectionPanelName(int(stored));
    case ProjectionParameterText::Value: break;
    }
    // A value that rounds to minus zero is shown as zero.
    const double shown = stored * entry.scale + 0.0;
    // QString::number writes a period whatever the locale. The unit is decoded as UTF-8 because
    // the degree sign takes more than one byte there.
    return QString::number(shown, 'f', entry.decimals) + QString::fromUtf8(entry.unit);
}

QStringList describeProjectionParameters(int type, const QVector<double> &parameters)
{
    const auto describe = [&parameters](int of, int first) {
        QStringList out;
        for (const ProjectionParameterText &entry : projectionParameterTexts()) {
            // `first` is where the projection's own parameters begin in the list. Parameters that
            // a short list lacks are left out instead of being read past its end.
            const int at = first + entry.index;
            if (entry.type == of && at < parameters.size())
                out << projectionParameterLabel(entry) + QLatin1Char(' ')
                        + projectionParameterValue(entry, parameters[at]);
        }
        return out;
    };
    QStringList out = describe(type, 0);
    // The two types are read from indexes 1 and 2, so at least three values are needed.
    if (type == Twist::TYPE && parameters.size() > 2) {
        // With 0.25 at index 0, the fisheye type at 1, the Panini type at 2 and 1.0 at 3, the
        // untranslated list starts "From Fisheye", "to Pannini", "at 25%", "FOV 180°". The Panini
        // values follow from index 7, its field of view at 7 + 3 = 10. The first projection has
        // room for four values, 3 to 6, which is as many as the longest projection in the table
        // uses.
        out << describe(int(parameters[1]), kTwistFirst);
        out << describe(int(parameters[2]), kTwistSecond);
    }
    return out;
}
