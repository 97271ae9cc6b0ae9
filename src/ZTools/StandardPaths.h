#pragma once
// The user's desktop, the system's temporary folder, and the files an alias
// such as "Templates:" or "Translation:" makes visible through its search path
// (user folder first, then the installation, then the built-in resources).
#include <QDir>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace StandardPaths {

QString desktop();
// The folder a program's dialogs offer while none is remembered: the desktop
// when it exists, else the user's pictures folder when it exists, else the
// home folder. Never a folder that is not there.
QString defaultFolder();
// Where a file or folder dialog starts for the places remembered for it, the
// first that serves: an existing folder or file as it is, a missing file or
// folder as the existing folder it would lie in; relative and empty places
// never serve (they would name the working folder). When none serves,
// defaultFolder().
QString startPlace(const QStringList &remembered);
// The same, always a folder (an existing file gives its folder).
QString startFolder(const QStringList &remembered);
// The folder holding the running program, as /proc/self/exe names it, read
// once: every reader of the program's own files (its resources, plug-ins,
// Qt's plug-ins and the crash reporter) takes the folder from here. Empty
// when it cannot be read.
QString programFolder();
// Makes `folder` and any missing folder above it with exactly `mode` (0700
// for the program's private folders, 0755 for the others), whatever the
// umask; folders that exist are left as they are. True when `folder` is a
// folder at the end.
bool makeFolder(const QString &folder, mode_t mode);
// The temporary folder with a trailing separator.
QString windowsTemp();
// Absolute paths of the matching entries of every folder of the alias's search
// path, folder by folder; sub-folders are not entered. An alias without a
// registered search path lists the folder the alias itself names.
QStringList listSearchPathFiles(const QString &alias, const QStringList &nameFilters, QDir::Filters filters,
                                QDir::SortFlags sort = QDir::NoSort);
inline QStringList listFilesRecursive(const QString &alias, const QStringList &nameFilters, QDir::Filters filters,
                                      QDir::SortFlags sort = QDir::NoSort)
{
    return listSearchPathFiles(alias, nameFilters, filters, sort);
}

} // namespace StandardPaths
