#pragma once
// The partial outputs (hidden files a render writes beside its final name
// and renames when complete) that runs no longer alive left behind: the
// folders the renders of this user wrote into are noted in the settings, and
// a start removes there what such runs left.
//
// Conservative on purpose: only the folders noted (at most kMaxFolders, the
// newest first) and the last render folder chosen, not their sub-folders;
// only regular files of the partial form that belong to the user and whose
// process number names no running process of this machine; and none written
// to within kQuietSeconds, so that a run of another machine writing into a
// shared folder is left alone.
#include <QString>
#include <QStringList>

class SettingsManager;

namespace PartialOutputs {

constexpr int kMaxFolders = 10;
constexpr int kQuietSeconds = 600;

// Notes `folder` first in the settings' list of render folders, at once.
void noteFolder(SettingsManager &settings, const QString &folder);
// The folders a start looks into.
QStringList folders(const SettingsManager &settings);
// Removes there the partial outputs of runs no longer alive (see above); the
// number removed.
int removeLeftOvers(const QStringList &folders);

} // namespace PartialOutputs
