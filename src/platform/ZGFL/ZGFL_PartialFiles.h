#pragma once
// Partial output files: a picture is written under a hidden name beside its
// final one and renamed onto it when complete. The name carries the writing
// process:  .<final name>.partial-<pid>-<random>  (a layered PSD's spool is
// named the same way after the partial file), so that what an interrupted
// run left behind can be told from what a running one is writing.
#include <QString>

#include <string>

// The hidden partial name pattern for `finalName` (a file name, no folder),
// ending in the six X of mkstemp.
std::string gflPartialNameTemplate(const std::string &finalName);

// Removes in `folder` (not its sub-folders) the partial files of processes
// that no longer run, and those of this process too when `ownToo`; returns
// how many were removed. Only regular files of this form that belong to the
// user are touched, never through a link, and none written to within the
// last `quietSeconds`: the number is a process of this machine, and a run on
// another machine writing into a shared folder still writes.
int gflRemovePartialFiles(const QString &folder, bool ownToo, int quietSeconds = 0);

// The partial files this process has open now (made and neither committed
// nor removed yet), and their removal, for an end that cannot wait for their
// writers; both may be called from any thread.
void gflNotePartialFile(const std::string &path, bool open);
int gflRemoveOpenPartialFiles();
