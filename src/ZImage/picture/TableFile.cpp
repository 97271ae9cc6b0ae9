/*
 * Turns semicolon-separated text tables into rows for a callback, with a guard that reads a table
 * only once. ZImageLoadTableOnce calls ZImageReadTableFile, which sets up the search path, opens
 * the file and passes each line through the splitter. A table that cannot be opened gives a logged
 * warning and no rows.
 */
#include "ZImage/picture/TableFile.h"

#include "ZTools/GuardedFolders.h"
#include "ZTools/ZInputFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

void ZImageEnsureDataSearchPath()
{
    if (QDir::searchPaths(QStringLiteral("Data")).isEmpty())
        QDir::addSearchPath(QStringLiteral("Data"), QStringLiteral(":/Data"));
}

QStringList ZImageSplitTableLine(QString line)
{
    // The comment goes first, then the line ending. Blanks and empty parts survive: "a;;b # x"
    // gives "a", "" and "b ".
    const int hash = line.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        line.truncate(hash);
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.isEmpty())
        return {};
    return line.split(QLatin1Char(';'));
}

bool ZImageReadTableFile(const QString &fileName, const std::function<void(const QStringList &)> &row)
{
    ZImageEnsureDataSearchPath();
    // Read under the table's lock: only a regular file (or the built-in
    // table) is opened, and without waiting, so a pipe or a device in the
    // user's folder never holds the lock; the next folder serves instead.
    const QString path = ZTools::searchPathFile(fileName);
    QFile file(path);
    // A path beginning with ':' is a Qt resource inside the program, so it is opened directly.
    const bool opened = path.startsWith(QLatin1Char(':')) ? file.open(QIODevice::ReadOnly)
                                                          : !path.isEmpty() && ZTools::openRegularFile(file);
    if (!opened) {
        qWarning().noquote() << QStringLiteral("Can't open %1").arg(QFileInfo(fileName).fileName());
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        const QStringList parts = ZImageSplitTableLine(QString::fromUtf8(bytes));
        if (!parts.isEmpty())
            row(parts);
    }
    return true;
}

void ZImageLoadTableOnce(std::atomic<bool> &loaded, QMutex &mutex, const QString &fileName,
                         const std::function<void(const QStringList &)> &row)
{
    if (loaded.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&mutex);
    // A thread that waited for the mutex finds the table loaded here and does not append its rows
    // twice.
    if (loaded.load(std::memory_order_relaxed))
        return;
    ZImageReadTableFile(fileName, row);
    // Set after the last row, so a reader that sees true on the lock-free path also sees the
    // complete table.
    loaded.store(true, std::memory_order_release);
}
