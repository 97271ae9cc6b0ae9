#pragma once
// Folders whose entries every QFile, QFileInfo and QDir of the process reads
// only as the trust rule (ZTools/TrustRule.h) allows: the program's
// resources and plug-ins, the user's own folder in the data folder and the
// folders of the resource search paths. Below a guarded folder:
// - an entry the rule refuses (another user's, one others may write, one
//   in such a folder or reached through such a link, one that cannot be
//   examined) reads as absent, and is said once with notTrustedMessage;
// - an entry that is neither a regular file nor a folder (a named pipe, a
//   device, a socket, or a link to one) reads as absent, and is said once
//   with notRegularFileMessage, so opening it never waits for a writer and
//   a search path ("UI:name") passes on to its next folder as it does for a
//   missing file;
// - a regular file is read, written and described through the descriptor
//   that was judged: a link flipped, a folder swapped, or a folder swapped
//   for a link after the judgement brings in nothing else;
// - a folder is judged, then listed by name (each file listed is judged in
//   turn as it is opened), and a name still to be made is left to Qt.
// A relative name is judged against the working folder; when that folder
// cannot be named, the name is refused.
//
// Readers that look at files themselves (the plug-in loader, the crash
// hook, searchPathFile, openRegularFile) judge with the same rule, so
// nothing of another user's is loaded, run, applied, or copied into the
// user's folders.
//
// Threads: the judgement runs in whichever thread names a file; setting the
// folders is for the GUI thread, while no other thread starts to read.
#include "ZTools/TrustRule.h"

#include <QStringList>

namespace ZTools {

// Guards everything below `folders` (relative ones against the working
// folder of the call; the folders themselves too); an empty list lifts the
// guard.
void setGuardedFolders(const QStringList &folders);

// Guards the one file `path` as well, for the process's life (a file read
// beside the guarded folders, such as the system's settings).
void guardFile(const QString &path);

// Whether the absolute, clean `path` lies below (or is) a guarded folder, or
// is a guarded file.
bool isGuarded(const QString &path);

// A name for `fd`, a descriptor openTrusted handed out, that every QFile and
// QFileInfo of the process reads as that descriptor and the dynamic loader
// opens as it: "/proc/self/fd/<n>", its own canonical name. The registry
// keeps the descriptor for the process's life (a library loaded by the name
// may stay loaded), and a file already named gives the name it has (the new
// descriptor is then closed).
QString judgedName(int fd);

// Says notTrustedMessage on the standard error, once per process and path.
void sayNotTrustedOnce(const QString &path, const TrustVerdict &verdict);

// Says on the standard error, once per process and path, that `path` is not
// a regular file and is not opened: the guard's refusals and those of readers
// that check a file themselves share it, so a path is never said twice.
void sayNotRegularOnce(const QString &path);

// Opens `path` with `flags` as the guard would read it: below a guarded
// folder through openTrusted (a refusal said once, -1 with errno EACCES),
// elsewhere by name. -1 with errno set when it does not open.
int openGuarded(const QString &path, int flags);

// The file a search-path name ("Data:cameras.txt") stands for: the entry of
// the first folder of the prefix's search path that is a regular file or a
// built-in resource, as an absolute path (or ":/..."). Entries that exist
// but are neither regular files nor folders are passed over and said, and
// so are those of guarded folders that the trust rule refuses. A name
// without a registered prefix stands for itself, under the same check.
// Empty when no folder holds a readable entry.
QString searchPathFile(const QString &name);

} // namespace ZTools
