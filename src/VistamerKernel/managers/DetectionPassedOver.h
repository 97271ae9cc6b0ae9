#pragma once
// Groups on which detection is not started, because a panorama needs at
// least two pictures: a group of fewer than two stacks. Detect all and the
// automatic detection of an import pass such groups over and name them in
// one notice, as the group card's own Detect refuses them.
#include <QString>
#include <QStringList>

class GroupDef;

namespace DetectionPassedOver {

// Fewer than two stacks: nothing for a detection to join.
bool tooFewPictures(const GroupDef &group);
// The group as its card names it, with its picture: "Group 3 (alone.jpg)",
// "Group 4 (no picture)".
QString nameOf(const GroupDef &group);
// The notice for the groups passed over, one line each after the reason;
// empty when there are none.
QString message(const QStringList &names);

} // namespace DetectionPassedOver
