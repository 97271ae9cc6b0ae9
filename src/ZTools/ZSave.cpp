#include "ZTools/ZSave.h"

#include "ZTools/SystemReason.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ZSave {

namespace {

std::atomic<SyncCall> syncCall{&::fsync};

QString orGeneric(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("write error") : text;
}

} // namespace

// Qt gives no reason for a write the disk cut short: one more byte past the
// end of the new file, which is dropped anyway, tells the system's.
QString writeFailure(QSaveFile &file)
{
    const int fd = file.handle();
    if (fd >= 0 && !file.directWriteFallback()) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end >= 0 && ::pwrite(fd, "", 1, end) < 0)
            return ZTools::systemReason(errno);
    }
    return file.errorString();
}

QString xmlWriteFailure(QSaveFile &file)
{
    if (file.error() == QFileDevice::NoError)
        return QCoreApplication::translate("ZSave",
                                           "a name or a value holds a character that an XML file cannot "
                                           "store (a control character such as U+0001)");
    return writeFailure(file);
}

SyncCall setSyncCall(SyncCall call) { return syncCall.exchange(call ? call : &::fsync); }

int sync(int fd)
{
    int rc;
    do
        rc = syncCall.load()(fd);
    while (rc != 0 && errno == EINTR);
    return rc != 0 && (errno == EINVAL || errno == EROFS) ? 0 : rc;
}

bool commit(QSaveFile &file, QString *reason)
{
    const auto failed = [&](const QString &why) {
        if (reason)
            *reason = orGeneric(why);
        // Marks the file failed, so commit() removes the new file now and
        // leaves the target alone.
        file.cancelWriting();
        file.commit();
        return false;
    };
    if (!file.isOpen()) {
        if (reason)
            *reason = orGeneric(file.errorString());
        return false;
    }
    // The buffer's last bytes reach the file here, where their failure is seen.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return failed(writeFailure(file));
    // The bytes reach the disk before the name does: a power cut cannot
    // leave an empty file under the final name.
    if (file.handle() >= 0 && sync(file.handle()) != 0)
        return failed(ZTools::systemReason(errno));
    if (!file.commit() || file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = orGeneric(file.errorString());
        return false;
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *reason, QIODevice::OpenMode mode)
{
    QSaveFile file(path);
    if (!file.open(mode | QIODevice::WriteOnly)) {
        if (reason)
            *reason = orGeneric(file.errorString());
        return false;
    }
    // A write the disk cuts short sets no error: the count tells.
    if (file.write(bytes) != bytes.size()) {
        if (reason)
            *reason = orGeneric(writeFailure(file));
        return false; // not committed: dropped with the save file
    }
    return commit(file, reason);
}

bool makeFolders(const QString &folder, QString *reason)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    // Each folder on the way, from the top: one that is there is passed, the
    // first that cannot be made is the one named.
    for (int end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path.at(end) != '/')
            continue;
        const QByteArray step = path.left(end);
        if (::mkdir(step.constData(), 0777) == 0)
            continue;
        int error = errno;
        struct stat st;
        if (error == EEXIST) {
            if (::stat(step.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            error = ENOTDIR;
        }
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(QFile::decodeName(step), ZTools::systemReason(error));
        return false;
    }
    return true;
}

} // namespace ZSave
