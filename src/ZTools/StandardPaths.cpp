#include "ZTools/StandardPaths.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace StandardPaths {

QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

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
        for (const QFileInfo &info : dir.entryInfoList(nameFilters, filters, sort))
            result << info.absoluteFilePath();
    }
    return result;
}

} // namespace StandardPaths
