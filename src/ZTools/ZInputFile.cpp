#include "ZTools/ZInputFile.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZTools {

bool isRegularFile(const QString &path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSpecialFile(const QString &path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

QString notRegularFileMessage(const QString &path)
{
    return QCoreApplication::translate("ZInputFile", "The file %1 is not a regular file and is not opened.").arg(path);
}

bool openRegularFile(QFile &file, QString *why)
{
    const QString path = file.fileName();
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: a pipe with no writer would hold open() for ever.
    const int fd = name.isEmpty() ? -1 : ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = QCoreApplication::translate("ZInputFile", "The file %1 cannot be opened: %2.")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (why)
            *why = notRegularFileMessage(path);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = QCoreApplication::translate("ZInputFile", "The file %1 cannot be opened: %2.")
                       .arg(path, file.errorString());
        return false;
    }
    return true;
}

namespace {

bool depthWithin(QXmlStreamReader &reader, int maxDepth, QString *why)
{
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > maxDepth) {
                if (why)
                    *why = QCoreApplication::translate("ZInputFile",
                                                       "The XML nests elements deeper than %1 levels (line %2).")
                               .arg(maxDepth)
                               .arg(reader.lineNumber());
                return false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return true;
}

} // namespace

bool xmlDepthWithin(QIODevice &device, int maxDepth, QString *why)
{
    const qint64 start = device.pos();
    bool within = true;
    {
        QXmlStreamReader reader(&device);
        within = depthWithin(reader, maxDepth, why);
    }
    device.seek(start);
    return within;
}

bool xmlDepthWithin(const QByteArray &xml, int maxDepth, QString *why)
{
    QXmlStreamReader reader(xml);
    return depthWithin(reader, maxDepth, why);
}

} // namespace ZTools
