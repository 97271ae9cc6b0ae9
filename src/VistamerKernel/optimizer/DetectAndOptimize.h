#pragma once
// The way from photographs to optimised panoramas in one call: the pictures
// become stacks of one picture each in `group`, the group's detection finds
// its panoramas (largest first), and each panorama is optimised once with
// its own options (those the detection gave it from the group's defaults).
// The group's settings steer the detection (quality, verification model)
// and its panorama defaults the optimisation; the kernel's parameters
// (kernelParameters) apply as everywhere.
//
// Every stage runs on the calling thread. The picture cache
// (ImageCache::instance()) must exist and outlive the panoramas: it owns
// the picture descriptions they hold. Log lines and errors of the detection
// and of the optimiser go to `messages` when it is given.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class GroupDef;
class PanoDef;
class ZMessageProvider;

// `paths` in the order given; a path that is not a readable picture is
// reported as an error and left out.
std::vector<std::unique_ptr<PanoDef>> DetectAndOptimize(GroupDef &group, const QStringList &paths,
                                                        ZMessageProvider *messages = nullptr);
// Every readable picture among the files of `folder` (not its sub-folders),
// in name order; other files are skipped.
std::vector<std::unique_ptr<PanoDef>> DetectAndOptimizeFolder(GroupDef &group, const QString &folder,
                                                              ZMessageProvider *messages = nullptr);

// The three steps of those calls, for callers that time or report them apart.
// Adds every picture of `folder` that can be read (name order) to `group` as
// a stack of its own; returns how many were added. The others, including
// those that cannot be opened and those whose names are not text, are
// recorded with their reasons among the image module's read errors.
int AddFolderPictures(GroupDef &group, const QString &folder);
// The group's detection: its panoramas, largest first.
std::vector<std::unique_ptr<PanoDef>> DetectPanoramas(GroupDef &group, ZMessageProvider *messages = nullptr);
// One optimisation of `def` with its own options; the definition's RMS.
double OptimizeDetected(PanoDef &def, ZMessageProvider *messages = nullptr);
