#include "ZImage/bitmap/ZImageGflError.h"

#include "ZGFL/ZGFL.h"
#include "ZTools/ZException.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

void CheckGflError(int code, const QString &path, const QString &location)
{
    if (code == 0)
        return;
    const char *name = gflGetErrorString(GFL_ERROR(code));
    if (code < 0 || code > 0x7FFF)
        name = "GFL_UNKNOWN_ERROR";
    QString message = QCoreApplication::translate("ZException", "Error GFL : \"%1\"").arg(QLatin1String(name));
    if (!path.isEmpty())
        message += QLatin1Char('\n')
            + QCoreApplication::translate("ZException", "File : \"%1\"").arg(QFileInfo(path).absoluteFilePath());
    throw ZException(message, location);
}

void CheckWritableLeavingNothing(const QString &path, int64_t needed, const QString &location)
{
    const bool existed = QFileInfo::exists(path);
    try {
        ZException::checkWritable(path, needed, location);
    } catch (...) {
        if (!existed)
            QFile::remove(path);
        throw;
    }
    if (!existed)
        QFile::remove(path);
}
