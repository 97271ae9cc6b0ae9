#include "ZTools/ZMessageInterceptorToFile.h"

#include <QFile>
#include <QFileInfo>

ZMessageInterceptorToFile::ZMessageInterceptorToFile(const QString &path, QObject *parent) : ZMessageInterceptor(parent)
{
    ZOmpMutexLocker lock(m_lock);
    suffix = QFileInfo(path).completeSuffix();
    basePath = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

QString ZMessageInterceptorToFile::fileFor(const QVariant &value) const
{
    QString name = basePath;
    if (value.isValid()) {
        // The value names a file beside the chosen one, never another folder.
        QString text = value.toString();
        text.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
        name += QLatin1Char('-') + text;
    }
    // A chosen path without suffix is used as it is, without a trailing dot.
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

void ZMessageInterceptorToFile::emitLog(QString log, QVariant variant)
{
    ZOmpMutexLocker lock(m_lock);
    const QString name = fileFor(variant);
    if (!usedFiles.contains(name)) {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.close();
        usedFiles.append(name);
    }
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(log.toLocal8Bit());
}
