#pragma once
// Partial output files: a picture is written under a hidden name beside its
// final one and renamed onto it when complete. The name carries the machine
// and the process that write it:
//
//     .<final name>.partial-<host>-<pid>-<random>
//
// (a layered PSD's spool is named the same way after the partial file), so
// that what an interrupted run left behind can be told from what a running
// one is writing, also in a folder that several machines share. <host> is
// this machine's node name when it is 1 to 32 letters, digits, dots and
// hyphens, else "h" and 16 hex digits of a digest of it.
//
// Earlier versions named no host (".<final>.partial-<pid>-<random>"); such
// a file is judged by its process number alone.
#include <QString>

#include <string>

// The hidden partial name pattern for `finalName` (a file name, no folder),
// ending in the six X of mkstemp.
std::string gflPartialNameTemplate(const std::string &finalName);
// This machine as partial names give it.
const std::string &gflPartialHost();

// Removes in `folder` (not its sub-folders) the partial files that this
// machine's processes that no longer run left, and those of this process
// too when `ownToo`; returns how many were removed. Files another machine
// writes are left alone. Only regular files of this form that belong to the
// user are touched, judged through the folder's descriptor without
// following a link, and none written to within the last `quietSeconds`.
int gflRemovePartialFiles(const QString &folder, bool ownToo, int quietSeconds = 0);

// The partial files this process has open now (made and neither committed
// nor removed yet), for an end that cannot wait for their writers. At most
// kPartialFilesNoted at a time are noted (a render writes two or three at
// once); a path of PATH_MAX bytes or more is not. Noting returns the note's
// number (-1 when not noted), which its forgetting takes.
constexpr int kPartialFilesNoted = 64;
int gflNotePartialFile(const std::string &path);
void gflForgetPartialFile(int note);
// Removes the files noted now; the number removed. Async-signal-safe: a
// signal handler and a thread may call it while writers note and forget.
int gflRemoveOpenPartialFiles();
