#include "ZGFL/ZGFL_PartialFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::mutex &openMutex()
{
    static std::mutex m;
    return m;
}

std::set<std::string> &openFiles()
{
    static std::set<std::string> files;
    return files;
}

} // namespace

void gflNotePartialFile(const std::string &path, bool open)
{
    const std::lock_guard<std::mutex> lock(openMutex());
    if (open)
        openFiles().insert(path);
    else
        openFiles().erase(path);
}

int gflRemoveOpenPartialFiles()
{
    const std::lock_guard<std::mutex> lock(openMutex());
    int removed = 0;
    for (const std::string &path : openFiles())
        if (::unlink(path.c_str()) == 0)
            ++removed;
    openFiles().clear();
    return removed;
}

std::string gflPartialNameTemplate(const std::string &finalName)
{
    return "." + finalName + ".partial-" + std::to_string(::getpid()) + "-XXXXXX";
}

int gflRemovePartialFiles(const QString &folder, bool ownToo, int quietSeconds)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.partial-(\\d{1,10})-[A-Za-z0-9]{6}$"));
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return 0;
    const qint64 self = qint64(::getpid());
    int removed = 0;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        if ((pid == self && !ownToo) || (pid != self && processRuns(pid)))
            continue;
        struct stat st = {};
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (quietSeconds > 0 && QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtime) < quietSeconds)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}
