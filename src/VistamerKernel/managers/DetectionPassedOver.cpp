/*
 * Decides whether a group has too few stacks for a detection and builds the text that names such
 * groups. The entries made by entryOf for single groups are collected by the callers and joined by
 * message into one notice.
 */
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
    // Takes the first picture still alive, in stack order. The pointers are weak, so a picture may
    // have been deleted since.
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

int oneStackPictures(const GroupDef &group)
{
    if (group.stacks.size() != 1 || !group.stacks.first())
        return 0;
    const int pictures = int(group.stacks.first()->images.size());
    // A single stack of one picture gives 0, so entryOf names it plainly; a stack of three gives
    // 3.
    return pictures >= 2 ? pictures : 0;
}

QString entryOf(const GroupDef &group)
{
    const int stacked = oneStackPictures(group);
    return stacked == 0 ? nameOf(group) : tr("%1, whose %2 pictures are one stack").arg(nameOf(group)).arg(stacked);
}

// One entry is put into the sentence itself. Several are counted there and then listed below, one
// on each line.
QString message(const QStringList &entries)
{
    if (entries.isEmpty())
        return QString();
    if (entries.size() == 1)
        return tr("Detection was not started on %1: a panorama needs at least two pictures, not all in one stack.")
            .arg(entries.first());
    return tr("Detection was not started on %1 groups: a panorama needs at least two pictures, not all in one stack.")
               .arg(entries.size())
        + QLatin1Char('\n') + entries.join(QLatin1Char('\n'));
}

} // namespace DetectionPassedOver
