#include "ZTools/StandardPaths.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace StandardPaths {

QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QString defaultFolder()
{
    for (const QString &folder : {desktop(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

QString startPlace(const QStringList &remembered)
{
    for (const QString &place : remembered) {
        const QFileInfo info(place);
        if (place.isEmpty() || info.isRelative())
            continue;
        if (info.exists())
            return info.absoluteFilePath();
        if (QFileInfo(info.absolutePath()).isDir())
            return info.absolutePath();
    }
    return defaultFolder();
}

QString startFolder(const QStringList &remembered)
{
    const QFileInfo place(startPlace(remembered));
    return place.isDir() ? place.absoluteFilePath() : place.absolutePath();
}

QString windowsTemp()
{
    // The long, resolved form (no symbolic links), with the trailing separator.
    QString temp = QDir::tempPath();
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    if (!canonical.isEmpty())
        temp = canonical;
    if (!temp.endsWith(QLatin1Char('/')))
        temp += QLatin1Char('/');
    return QDir::toNativeSeparators(temp);
}

QStringList listSearchPathFiles(const QString &alias, const QStringList &nameFilters, QDir::Filters filters,
                                QDir::SortFlags sort)
{
    // "Templates:" and "Templates" name the same search path.
    const QString prefix = alias.endsWith(QLatin1Char(':')) ? alias.left(alias.size() - 1) : alias;
    QStringList folders = QDir::searchPaths(prefix);
    if (folders.isEmpty())
        folders << alias;
    QStringList result;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo &info : dir.entryInfoList(nameFilters, filters, sort)) {
            // Named afresh, an entry the guard refuses (ZTools::setGuardedFolders) reads as absent.
            if (QFileInfo::exists(info.absoluteFilePath()))
                result << info.absoluteFilePath();
        }
    }
    return result;
}

} // namespace StandardPaths
