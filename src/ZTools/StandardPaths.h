#pragma once
// The user's desktop, the system's temporary folder, and the files an alias
// such as "Templates:" or "Translation:" makes visible through its search path
// (user folder first, then the installation, then the built-in resources).
#include <QDir>
#include <QString>
#include <QStringList>

namespace StandardPaths {

QString desktop();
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
