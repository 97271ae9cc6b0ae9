#include "VistamerKernel/managers/DetectionPassedOver.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("DetectionPassedOver", text); }
} // namespace

namespace DetectionPassedOver {

bool tooFewPictures(const GroupDef &group) { return group.stacks.size() < 2; }

QString nameOf(const GroupDef &group)
{
    QString picture;
    for (const StackDef *stack : group.stacks) {
        for (const QPointer<ImageDef> &p : stack->images)
            if (const ImageDef *def = p.data()) {
                picture = QFileInfo(def->GetPath()).fileName();
                break;
            }
        if (!picture.isEmpty())
            break;
    }
    if (picture.isEmpty())
        picture = tr("no picture");
    return tr("Group %1 (%2)").arg(group.number).arg(picture);
}

QString message(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    if (names.size() == 1)
        return tr("Detection was not started on %1: a panorama needs at least two pictures.").arg(names.first());
    return tr("Detection was not started on %1 groups: a panorama needs at least two pictures.").arg(names.size())
        + QLatin1Char('\n') + names.join(QLatin1Char('\n'));
}

} // namespace DetectionPassedOver
