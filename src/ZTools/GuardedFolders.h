#pragma once
// Folders whose special entries no part of the program reads: while a folder
// is guarded, an entry in it (or below it) that exists but is neither a
// regular file nor a folder (a named pipe, a device, a socket, or a link to
// one) reads as absent to every QFile, QFileInfo and QDir of the process, so
// opening it never waits for a writer, and a search path ("UI:name") passes
// on to its next folder as it does for a missing file. Each such path is
// said once on the standard error, with notRegularFileMessage.
//
// Threads: the check runs in whichever thread names a file; setting the
// folders is for the GUI thread, while no other thread starts to read.
#include <QStringList>

namespace ZTools {

// Guards exactly `folders` (relative ones against the working folder of the
// call); an empty list lifts the guard.
void setGuardedFolders(const QStringList &folders);

// Says on the standard error, once per process and path, that `path` is not
// a regular file and is not opened: the guard's refusals and those of readers
// that check a file themselves share it, so a path is never said twice.
void sayNotRegularOnce(const QString &path);

// The file a search-path name ("Data:cameras.txt") stands for: the entry of
// the first folder of the prefix's search path that is a regular file or a
// built-in resource, as an absolute path (or ":/..."). Entries that exist
// but are neither regular files nor folders are passed over and said. A name
// without a registered prefix stands for itself, under the same check.
// Empty when no folder holds a readable entry.
QString searchPathFile(const QString &name);

} // namespace ZTools
