#include "ZTools/ZException.h"

#include <exception>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <new>
#include <sys/statvfs.h>

QString ZException::failureText(const std::exception_ptr &failure, const QString &location)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        return e.logText();
    } catch (const std::exception &e) {
        return QStringLiteral("Exception %1 in %2").arg(QString::fromLocal8Bit(e.what()), location);
    } catch (...) {
        return QStringLiteral("Unknown exception in %1").arg(location);
    }
}

namespace {

// A failure's words without the blank lines and the full stop around them.
QString plainWords(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

QString userFailureText(const QString &whatFailed, const std::exception_ptr &failure)
{
    QString words;
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        words = plainWords(e.message());
        if (!e.reason().isEmpty())
            words += QStringLiteral(": ") + plainWords(e.reason());
    } catch (const std::bad_alloc &) {
        words = ZException::tr("there is not enough memory");
    } catch (const std::exception &e) {
        words = plainWords(QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
    if (words.isEmpty())
        words = ZException::tr("an unexpected internal error");
    if (!whatFailed.isEmpty())
        return whatFailed + QStringLiteral(": ") + words + QLatin1Char('.');
    words[0] = words[0].toUpper();
    return words + QLatin1Char('.');
}

int64_t freeDiskSpace(const QString &folder)
{
    struct statvfs st;
    const QByteArray native = QFile::encodeName(folder);
    if (::statvfs(native.constData(), &st) != 0)
        return -1;
    return int64_t(st.f_bfree) * int64_t(st.f_frsize);
}

void ZException::checkWritable(const QString &path, int64_t needed, const QString &location)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const int64_t free = freeDiskSpace(folder);
    if (free != -1 && free < needed) {
        // A file that cannot be written is reported as such, also on a
        // volume short of room; a file the test created is removed again.
        QFile file(info.absoluteFilePath());
        const bool existed = info.exists();
        if (!file.open(QIODevice::ReadWrite))
            throw ZException(tr("Cannot write into file \"%1\"").arg(info.absoluteFilePath()), location)
                .withReason(file.errorString());
        file.close();
        if (!existed)
            file.remove();
        throw ZException(tr("Not enough free space on \"%1\" to finish operation").arg(folder), location);
    }
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadWrite))
        throw ZException(tr("Cannot write into file \"%1\"").arg(info.absoluteFilePath()), location)
            .withReason(file.errorString());
    file.close();
}

void ZException::checkExists(const QString &path, const QString &location)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ZException(QStringLiteral("\n") + tr("File \"%1\" is not found").arg(info.absoluteFilePath()), location);
}

