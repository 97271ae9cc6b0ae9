#include "ZGFL/ZGFL_PartialFiles.h"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::string gflPartialNameTemplate(const std::string &finalName)
{
    return "." + finalName + ".partial-" + std::to_string(::getpid()) + "-XXXXXX";
}

int gflRemovePartialFiles(const QString &folder, bool ownToo)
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
        if (dir.remove(name))
            ++removed;
    }
    return removed;
}
