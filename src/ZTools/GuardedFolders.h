#pragma once
// Folders whose special entries no part of the program reads: while a folder
// is guarded, an entry in it (or below it) that exists but is neither a
// regular file nor a folder (a named pipe, a device, a socket, or a link to
// one) reads as absent to every QFile, QFileInfo and QDir of the process, so
// opening it never waits for a writer, and a search path ("UI:name") passes
// on to its next folder as it does for a missing file. Each such path is
// said once on the standard error, with notRegularFileMessage.
//
//
// The same guard keeps out what another user could have planted or changed:
// below a trusted place (the program's resources and plug-ins, the user's
// own folder in the data folder), an entry that exists and is not trusted
// (see distrust, up to the folder holding the place) reads as absent too,
// and is said once with notTrustedMessage. Readers that look at files
// themselves (the plug-in loader, the crash hook, searchPathFile) ask the
// same check, so nothing of another user's is loaded, run, applied, or
// copied into the user's folders.
//
// Trusted is an entry of this user or of root that neither its group nor
// others may write, in folders of the same kind up to the place that holds
// it. A folder others may write passes only when it is sticky and this
// user's or root's (as /tmp): no one else may then move or replace what it
// holds of ours. A link is judged by what it leads to; its folders by the
// path as given.
//
// Threads: the check runs in whichever thread names a file; setting the
// folders is for the GUI thread, while no other thread starts to read.
#include <QStringList>

namespace ZTools {

// Guards exactly `folders` (relative ones against the working folder of the
// call), and everything below `trustedPlaces` ("Resources" in the program's
// folder, "User" in the user's data folder) against what another user may
// have changed; empty lists lift the guard.
void setGuardedFolders(const QStringList &folders, const QStringList &trustedPlaces = {});

// Why an entry may have been changed by another user.
struct Distrust
{
    enum Why { None, Unexamined, OtherOwner, OthersWrite };
    Why why = None;
    QString path; // the file itself or the folder that is not trusted
    bool isFolder = false;      // `path` is a folder holding the entry checked
    bool entryIsFolder = false; // the entry checked is itself a folder
    explicit operator bool() const { return why != None; }
};

// Checks `path` and each folder from the one holding it up to `top`
// (included; `top` a folder holding `path`, or `path` itself). A path that
// does not exist is Unexamined.
Distrust distrust(const QString &path, const QString &top);

// "it belongs to another user", "its folder /x is writable by other users",
// "it cannot be examined": the reason, for `path`, the entry that was checked.
QString distrustReason(const Distrust &d, const QString &path);
// "The file %1 is not used: %2." ("The folder" for a folder).
QString notTrustedMessage(const QString &path, const Distrust &d);
// Says notTrustedMessage on the standard error, once per process and path.
void sayNotTrustedOnce(const QString &path, const Distrust &d);
// The guard's judgement of an absolute, clean path below a trusted place:
// not trusted when it exists, lies below a place and distrust says so.
Distrust guardedDistrust(const QString &path);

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
