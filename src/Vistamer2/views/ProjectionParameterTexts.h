#pragma once
// The projection parameters as the projection panel shows them: the label
// beside each, the unit of its value and how a stored parameter becomes the
// value shown. The panel takes its labels and units from here, and every
// text that names a parameter to the user says it the same way.
#include <QString>
#include <QStringList>
#include <QVector>

struct ProjectionParameterText
{
    enum Kind {
        Value,     // a number: stored × scale, with `decimals` and `unit`
        Switch,    // on while the stored value is below 0.5
        Projection // the type id of a projection, shown by its panel name
    };
    int type;           // projection type id
    int index;          // parameter index
    Kind kind;
    const char *label;  // as the panel shows it (context "UIProjectionSettingsClass")
    const char *widget; // object name of the panel's label, or of the switch itself
    double scale;
    int decimals;
    const char *unit; // appended to the value, as the panel's spin box does
};

// Every entry, in the panel's order.
const QVector<ProjectionParameterText> &projectionParameterTexts();
// The panel's name of a projection type ("Fisheye", "Little planet").
QString projectionPanelName(int type);
// The translated label without the colon the panel puts after some.
QString projectionParameterLabel(const ProjectionParameterText &entry);
// The value of `entry` as the panel shows it, with its unit ("180°").
QString projectionParameterValue(const ProjectionParameterText &entry, double stored);
// The parameters of a projection of `type`, each "label value" ("FOV 180°");
// those of a twist followed by those of its two projections.
QStringList describeProjectionParameters(int type, const QVector<double> &parameters);
