/*
 * Turns failed image-library calls into exceptions a person can read. CheckGflError prefers the
 * reason the library gave, falls back on GflErrorWords, and adds the file's absolute path.
 * CheckWritableLeavingNothing is run by a writer before that step, to find out whether the path
 * itself is the cause.
 */
#include "ZImage/bitmap/ZImageGflError.h"

#include "ZGFL/ZGFL.h"
#include "ZTools/ZException.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

QString GflErrorWords(int code)
{
    // The macro only marks the literals for translation; the lookup happens at the return, under
    // the same "ZException" context.
    const char *words;
    switch (code) {
    case GFL_ERROR_FILE_OPEN: words = QT_TRANSLATE_NOOP("ZException", "the file cannot be opened"); break;
    case GFL_ERROR_FILE_READ: words = QT_TRANSLATE_NOOP("ZException", "damaged or truncated file"); break;
    case GFL_ERROR_FILE_CREATE: words = QT_TRANSLATE_NOOP("ZException", "the file cannot be created"); break;
    case GFL_ERROR_FILE_WRITE: words = QT_TRANSLATE_NOOP("ZException", "the file cannot be written"); break;
    case GFL_ERROR_NO_MEMORY: words = QT_TRANSLATE_NOOP("ZException", "not enough memory"); break;
    case GFL_ERROR_UNKNOWN_FORMAT: words = QT_TRANSLATE_NOOP("ZException", "not a picture of a known kind"); break;
    case GFL_ERROR_BAD_BITMAP:
        words = QT_TRANSLATE_NOOP("ZException", "picture size or pixel type not supported");
        break;
    case GFL_ERROR_BAD_FORMAT_INDEX:
        words = QT_TRANSLATE_NOOP("ZException", "this file type cannot be used here");
        break;
    case GFL_ERROR_BAD_PARAMETERS: words = QT_TRANSLATE_NOOP("ZException", "invalid settings for this file"); break;
    default: words = QT_TRANSLATE_NOOP("ZException", "unexpected failure of the picture reader or writer"); break;
    }
    return QCoreApplication::translate("ZException", words);
}

void CheckGflError(int code, const QString &path, const QString &location, const QString &reason)
{
    if (code == 0)
        return;
    const QString words = reason.isEmpty() ? GflErrorWords(code) : reason;
    QString message = words;
    if (!path.isEmpty())
        message += QLatin1Char('\n')
            + QCoreApplication::translate("ZException", "File : \"%1\"").arg(QFileInfo(path).absoluteFilePath());
    // The reason is also passed without the path, for callers that show the file name themselves.
    throw ZImageFileError(message, location, words);
}

void CheckWritableLeavingNothing(const QString &path, int64_t needed, const QString &location)
{
    // Must be read before the check, which can create the file; afterwards the two cases look
    // alike.
    const bool existed = QFileInfo::exists(path);
    try {
        ZException::checkWritable(path, needed, location);
    } catch (...) {
        // Only a file that was missing before is removed, so an existing picture survives a failed
        // check. The bare throw keeps the exception's own type.
        if (!existed)
            QFile::remove(path);
        throw;
    }
    if (!existed)
        QFile::remove(path);
}
