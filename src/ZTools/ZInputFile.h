#pragma once
// Checks for files that arrive from outside (a user's file name, an entry of a
// workspace, a batch list or a recent-files menu): only regular files are
// opened, so a named pipe, a device or a socket never blocks a thread in
// open() or read() for ever; and XML is refused before parsing when its
// elements nest deeper than a reader can follow without running out of stack.
#include <QByteArray>
#include <QList>
#include <QFile>
#include <QString>
#include <QStringList>

class QIODevice;

namespace ZTools {

// Deepest element nesting an XML reader of outside files accepts.
constexpr int kMaxXmlDepth = 256;

// True when `path` names a regular file (a link is followed).
bool isRegularFile(const QString &path);
// True when `path` names something that exists but is neither a regular
// file nor a folder (a pipe, a device, a socket): refused by name, with
// notRegularFileMessage, wherever a file is expected.
bool isSpecialFile(const QString &path);

// "The file %1 is not a regular file and is not opened." with the path.
QString notRegularFileMessage(const QString &path);

// Opens `file` for reading when it names a regular file: the open never
// waits on a pipe's writer, and the file opened is the one checked. False
// with the reason in `why` otherwise (not regular, missing, unreadable).
bool openRegularFile(QFile &file, QString *why = nullptr);

// True when no element of the XML read from `device` (from its current
// position, which is restored) nests deeper than `maxDepth`; false with the
// reason in `why` otherwise. Malformed XML within the depth passes: the
// parser reports it.
bool xmlDepthWithin(QIODevice &device, int maxDepth = kMaxXmlDepth, QString *why = nullptr);
bool xmlDepthWithin(const QByteArray &xml, int maxDepth = kMaxXmlDepth, QString *why = nullptr);

// The first character of `text` that an XML 1.0 file cannot hold, not even
// as a character reference (control characters other than tab, line feed
// and carriage return; U+FFFE, U+FFFF; a lone surrogate), written as
// "U+0001"; empty when the text can be stored.
QString xmlUnstorableCharacter(const QString &text);

// Names of the folder's entries that are not text in the system's encoding
// (UTF-8): Qt cannot name them, so its listings pass over them and no path
// given as text reaches them. Each is shown as well as it can be: its valid
// characters as they are, every byte that is not one as "%XX" (upper-case
// hexadecimal), so that a file "a\xFF\xFE.jpg" reads "a%FF%FE.jpg" and the user
// can find it to rename it. `regularOnly`: regular files only. Sorted.
QStringList undecodableNames(const QString &folder, bool regularOnly = true);
// The same entries as their bytes, in the folder's order.
QList<QByteArray> undecodableEntries(const QString &folder, bool regularOnly = true);
// The byte string `name` shown as undecodableNames shows it.
QString shownName(const QByteArray &name);
// "its name is not valid UTF-8 text; rename the file to open it"
QString undecodableNameReason();

} // namespace ZTools
