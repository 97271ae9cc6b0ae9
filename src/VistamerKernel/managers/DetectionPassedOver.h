#pragma once
// Groups on which detection is not started, because a panorama needs at
// least two pictures, not all in one stack: a group of fewer than two
// stacks. Detect all and the automatic detection of an import pass such
// groups over and name them in one notice, as the group card's own Detect
// refuses them; a group whose pictures are one stack is said to be one.
#include <QString>
#include <QStringList>

class GroupDef;

namespace DetectionPassedOver {

// Fewer than two stacks: nothing for a detection to join.
bool tooFewPictures(const GroupDef &group);
// The group as its card names it, with its picture: "Group 3 (alone.jpg)",
// "Group 4 (no picture)".
QString nameOf(const GroupDef &group);
// The number of pictures of a group that is one stack of several, else 0.
int oneStackPictures(const GroupDef &group);
// The group as the notice names it: its name, and for pictures that are one
// stack, that they are: "Group 5 (a.jpg), whose 3 pictures are one stack".
QString entryOf(const GroupDef &group);
// The notice for the groups passed over (their entries), one line each
// after the reason; empty when there are none.
QString message(const QStringList &entries);

} // namespace DetectionPassedOver
