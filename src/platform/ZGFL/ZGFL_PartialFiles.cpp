#include "ZGFL/ZGFL_PartialFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// A node name that stands in partial names as it is: short (the name of a
// layered file's spool holds it twice, within the 255 bytes of a name) and
// of the characters host names are made of.
bool plainHostName(const std::string &name)
{
    if (name.empty() || name.size() > 32)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

// One noted partial file. Its path changes only between two steps of
// `version` (odd while it changes), so that a reader that may not wait (a
// signal handler) copies it whole or sees that it changed meanwhile. Every
// access is sequentially consistent: the path is short, and the order of
// the steps is then the order all threads see.
struct Note
{
    std::atomic<bool> taken;
    std::atomic<unsigned> version;
    std::atomic<char> path[PATH_MAX];
};

Note g_notes[kPartialFilesNoted];

void writeNote(Note &note, const char *text, size_t length)
{
    note.version.fetch_add(1);
    for (size_t i = 0; i < length; ++i)
        note.path[i].store(text[i]);
    note.path[length].store('\0');
    note.version.fetch_add(1);
}

} // namespace

const std::string &gflPartialHost()
{
    static const std::string host = [] {
        struct utsname names = {};
        const std::string node = ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
        if (plainHostName(node))
            return node;
        const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(node), QCryptographicHash::Sha1);
        return "h" + digest.toHex().left(16).toStdString();
    }();
    return host;
}

int gflNotePartialFile(const std::string &path)
{
    if (path.empty() || path.size() >= size_t(PATH_MAX))
        return -1;
    for (int i = 0; i < kPartialFilesNoted; ++i) {
        bool free = false;
        if (g_notes[i].taken.compare_exchange_strong(free, true)) {
            writeNote(g_notes[i], path.c_str(), path.size());
            return i;
        }
    }
    return -1;
}

void gflForgetPartialFile(int note)
{
    if (note < 0 || note >= kPartialFilesNoted)
        return;
    writeNote(g_notes[note], "", 0);
    g_notes[note].taken.store(false);
}

int gflRemoveOpenPartialFiles()
{
    int removed = 0;
    for (Note &note : g_notes) {
        const unsigned before = note.version.load();
        if (before & 1u)
            continue;
        char path[PATH_MAX];
        size_t n = 0;
        while (n < sizeof path - 1 && (path[n] = note.path[n].load()) != '\0')
            ++n;
        path[n] = '\0';
        if (n == 0 || note.version.load() != before)
            continue;
        if (::unlink(path) == 0)
            ++removed;
    }
    return removed;
}

std::string gflPartialNameTemplate(const std::string &finalName)
{
    return "." + finalName + ".partial-" + gflPartialHost() + "-" + std::to_string(::getpid()) + "-XXXXXX";
}

int gflRemovePartialFiles(const QString &folder, bool ownToo, int quietSeconds)
{
    // The form of earlier versions first: a host pattern would read its
    // process number and random part as a host name.
    static const QRegularExpression hostless(QStringLiteral("^\\..+\\.partial-(\\d{1,10})-[A-Za-z0-9]{6}$"));
    static const QRegularExpression named(
        QStringLiteral("^\\..+\\.partial-([A-Za-z0-9.-]{1,32})-(\\d{1,10})-[A-Za-z0-9]{6}$"));
    if (folder.isEmpty())
        return 0;
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    const qint64 self = qint64(::getpid());
    const QString host = QString::fromStdString(gflPartialHost());
    // Named first, judged after: the listing is not disturbed by the removals.
    std::vector<std::string> candidates;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        QRegularExpressionMatch m = hostless.match(name);
        qint64 pid = -1;
        if (m.hasMatch()) {
            pid = m.captured(1).toLongLong();
        } else if ((m = named.match(name)).hasMatch()) {
            if (m.captured(1) != host)
                continue; // another machine's: its process numbers say nothing here
            pid = m.captured(2).toLongLong();
        } else {
            continue;
        }
        if ((pid == self && !ownToo) || (pid != self && processRuns(pid)))
            continue;
        candidates.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string &name : candidates) {
        struct stat st = {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        if (quietSeconds > 0 && QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtime) < quietSeconds)
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
