#pragma once
// Finishing a save made through QSaveFile, so that a failed save is never
// taken for a success and never replaces the old file.
//
// QSaveFile::commit() alone is not enough: in Qt 5.15 it returns true when
// the last write of its buffer fails (a full disk), and it ignores a failed
// sync. ZSave::commit writes the buffer out first, checks every error, syncs
// the bytes to the disk and only then renames the file over the old one.
// When anything fails, the new file is dropped, the old one stays as it was
// and the reason is the system's text.
#include <QIODevice>
#include <QString>

class QByteArray;
class QSaveFile;

namespace ZSave {

// Commits an open `file`: true only when every write, the flush, the sync
// and the rename succeeded. On failure `reason` (when given) receives the
// system's error text and the target file is left untouched.
bool commit(QSaveFile &file, QString *reason = nullptr);

// Why a write to the file failed: the system's text where Qt has none, as
// for a write the disk cut short (no space left, file too large). For a file
// that is given up, not committed: it may add a byte to find out.
QString writeFailure(QSaveFile &file);

// Why an XML writer on `file` failed: when the file reports no error of its
// own, the text held a character that XML cannot store (a control
// character); otherwise as writeFailure.
QString xmlWriteFailure(QSaveFile &file);

// Flushes the descriptor's bytes to the disk through the sync call (EINTR
// retried): 0, or -1 with errno set. A file system that cannot sync
// (EINVAL, EROFS) counts as synced.
int sync(int fd);

// The call that sync makes, ::fsync unless replaced; tests replace it to see
// which files reach the disk or to make a sync fail. Returns the previous one.
using SyncCall = int (*)(int fd);
SyncCall setSyncCall(SyncCall call);

// Replaces the content of `path` by `bytes` through a QSaveFile opened with
// `mode` (WriteOnly is added); false with the reason as commit gives it.
bool writeFile(const QString &path, const QByteArray &bytes, QString *reason = nullptr,
               QIODevice::OpenMode mode = QIODevice::WriteOnly);

// Makes `folder` and every folder missing above it, as "mkdir -p" does,
// with the modes the user's umask gives (a folder the user chose for an
// output, not one of the program's own). True when it is a folder now;
// false with why in `reason`: the folder that could not be made and the
// system's words, "/photos/out: Permission denied" (a file standing where
// a folder is needed: "Not a directory").
bool makeFolders(const QString &folder, QString *reason = nullptr);

} // namespace ZSave
