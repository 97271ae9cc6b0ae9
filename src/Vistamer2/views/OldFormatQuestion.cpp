/*
 * Works out what a panorama would lose in the old project format and asks the user whether to go
 * on. Two checks, one for the projection and one for the numbers, each give a sentence or an empty
 * text, and oldFormatLosses joins what is there. confirmOldFormatSave collects that text under the
 * panorama's lock and opens its box only when the text is not empty.
 */
#include "Vistamer2/views/OldFormatQuestion.h"

#include "Vistamer2/views/ProjectionParameterTexts.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/ProjectTagText.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZMath/projections/ZProjection.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>

namespace {

// Must equal the context written in each QT_TRANSLATE_NOOP below; otherwise the lookup finds
// nothing and the English text is shown.
const char *const kCtx = "OldFormatQuestion";
QString text(const char *t) { return QCoreApplication::translate(kCtx, t); }

QString projectionName(int type)
{
    switch (type) {
    case PROJECTION_FISHEYE: return text(QT_TRANSLATE_NOOP("OldFormatQuestion", "the fisheye projection"));
    case PROJECTION_AZIMUTAL: return text(QT_TRANSLATE_NOOP("OldFormatQuestion", "the azimuthal projection"));
    case 65535: return text(QT_TRANSLATE_NOOP("OldFormatQuestion", "the blend of two projections"));
    default: return text(QT_TRANSLATE_NOOP("OldFormatQuestion", "the projection of type %1")).arg(type);
    }
}

} // namespace

namespace {

QString projectionLoss(const PanoDef &def)
{
    // A negative result means that the projection is kept; otherwise it is the type that would be
    // dropped.
    const int type = tagTextDropsProjection(def);
    if (type < 0)
        return QString();
    // In the projection panel's words and units.
    const QStringList values = describeProjectionParameters(type, ProjectionParameters(def.projectionObject.get()));
    const QString projection = projectionName(type);
    if (values.isEmpty())
        return text(QT_TRANSLATE_NOOP("OldFormatQuestion",
                                      "The old project format cannot hold %1: opened again, the project shows the "
                                      "panorama in the spherical projection."))
            .arg(projection);
    // Both places are filled in a single arg call, so a percent sign within the values, as in "at
    // 50%", cannot be mistaken for a place marker.
    return text(QT_TRANSLATE_NOOP("OldFormatQuestion",
                                  "The old project format cannot hold %1 or its parameters (%2): opened again, the "
                                  "project shows the panorama in the spherical projection, and the parameters are "
                                  "lost."))
        .arg(projection, values.join(QStringLiteral(", ")));
}

QString narrowingLoss(const PanoDef &def)
{
    const QStringList tags = tagTextNarrowedValues(def);
    if (tags.isEmpty())
        return QString();
    return text(QT_TRANSLATE_NOOP("OldFormatQuestion",
                                  "The old project format holds its numbers in single precision: the values of %1 "
                                  "lie beyond it and are written as the nearest it holds."))
        .arg(tags.join(QStringLiteral(", ")));
}

} // namespace

QString oldFormatLosses(const PanoDef &def)
{
    QStringList losses;
    // Skipping empty texts keeps blank lines out and lets an empty result mean that nothing is
    // lost.
    for (const QString &loss : {projectionLoss(def), narrowingLoss(def)})
        if (!loss.isEmpty())
            losses << loss;
    return losses.join(QLatin1Char('\n'));
}

bool confirmOldFormatSave(QWidget *parent, Pano *pano)
{
    // Without a panorama the answer is the same as a cancel, and no box appears.
    if (!pano)
        return false;
    QString losses;
    {
        // The inner block ends the locker and the use of def before the message box opens, since
        // the box waits for the user in its own event loop. Only the finished text leaves the
        // block.
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        losses = oldFormatLosses(*def);
    }
    if (losses.isEmpty())
        return true;
    const QString question = losses + QStringLiteral("\n\n")
        + text(QT_TRANSLATE_NOOP("OldFormatQuestion", "Save in the old format all the same?"));
    // Cancel is the default button, so pressing Enter without reading does not save; closing the
    // box counts as Cancel too.
    return QMessageBox::warning(parent, text(QT_TRANSLATE_NOOP("OldFormatQuestion", "Save in old format")), question,
                                QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Save;
}
