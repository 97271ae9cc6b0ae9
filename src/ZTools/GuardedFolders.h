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

} // namespace ZTools
