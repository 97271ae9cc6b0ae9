/*
 * Hands out numbered scratch file paths in private sub-folders of the temporary folders and clears
 * them away again. chooseFolder looks for a base folder with enough room, newFilePath takes the
 * next number there, and takeSubFolder supplies one sub-folder per base and block of 1024 numbers.
 * Sub-folders are held by open descriptors, through which their files are opened and deleted, so a
 * renamed path does not lead elsewhere. m_createdLock guards the list of sub-folders.
 * removeSessionScratch ends the handing out before it deletes; purgeStale clears what ended
 * processes left behind.
 */
#include "ZTools/TempFolders.h"

#include "ZTools/StandardPaths.h"
#include "ZTools/TrustRule.h"
#include "ZTools/ZSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Null until instance() makes or adopts a set, and again after removeSessionFolders(). The static
// file functions then work on the plain path.
TempFolders *g_set = nullptr;

constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr int FilesPerFolder = 1024;
// Names tried for one sub-folder before its base folder is given up.
constexpr int NameAttempts = 64;

bool allDigits(const QStringRef &s)
{
    // Ten digits hold every 32-bit number and cannot overflow the 64-bit conversion that follows
    // in isStaleFolderName.
    if (s.isEmpty() || s.size() > 10)
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    if (pid == qint64(::getpid()))
        return true;
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does but
    // belongs to another user. Numbers of 0 and below were refused above because kill would take
    // them for process groups.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// A number no one can foresee, for a sub-folder whose first name was taken.
uint32_t unforeseeable()
{
    uint32_t value = 0;
    // GRND_NONBLOCK returns at once when the system's random source is not ready yet; the clock
    // then supplies the value.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value)) {
        struct timespec t;
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        value = uint32_t(t.tv_nsec) * 2654435761u ^ uint32_t(t.tv_sec);
    }
    // Without the top bit the number is at most 2147483647, ten digits, so allDigits still
    // recognises the folder name later.
    return value & 0x7fffffffu;
}

// Device and inode together identify an entry, whatever name it is reached by.
bool sameEntry(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Makes `name` in the folder `baseFd` as a new folder of the user's that no
// one else may enter, and returns its descriptor; -1 when the name is taken
// (by anything, of anyone) or what stands under it once made is not that.
int makePrivateFolder(int baseFd, const QByteArray &name)
{
    // mkdirat fails on any existing entry, a link included, so success means the folder was made
    // by this call.
    if (::mkdirat(baseFd, name.constData(), 0700) != 0)
        return -1;
    const int fd = ::openat(baseFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The mode is set whatever the umask took from it, then judged.
    struct stat st;
    // Type and owner are checked before the mode is changed, and the second fstat confirms that
    // the mode took effect. The mask 07777 also covers the set-id and sticky bits.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || ::fchmod(fd, 0700) != 0
        || ::fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0700) {
        // Saved because close may change errno. When the calls succeeded but the folder was not as
        // expected, errno may be 0, and EEXIST is reported in its place.
        const int error = errno;
        ::close(fd);
        errno = error ? error : EEXIST;
        return -1;
    }
    return fd;
}

// The names of the entries of the folder `dirFd` (its descriptor stays open).
std::vector<QByteArray> entryNames(int dirFd)
{
    std::vector<QByteArray> names;
    // closedir also closes the descriptor given to fdopendir, so a copy is handed over. The copy
    // shares its read position with dirFd, hence the rewind before reading.
    const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    // The names are gathered completely first, so callers can delete entries without disturbing
    // the reading.
    while (const struct dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// In the folder `dirFd`: deletes the user's regular files named as scratch
// files (0 to 1023); links, folders and what is another user's stay.
void removeScratchEntries(int dirFd)
{
    const uid_t me = ::geteuid();
    for (const QByteArray &name : entryNames(dirFd)) {
        bool ok = false;
        const int n = name.toInt(&ok);
        // Comparing with the number written back accepts only the spelling newFilePath uses: "7"
        // passes, while "007", "+7" and "1024" do not.
        if (!ok || n < 0 || n >= FilesPerFolder || name != QByteArray::number(n))
            continue;
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == me)
            ::unlinkat(dirFd, name.constData(), 0);
    }
}

// Removes the folder `name` of `baseFd` when it is still the folder `held`
// (the same entry) and empty.
void removeFolderIfEmpty(int baseFd, const QByteArray &name, const struct stat &held)
{
    struct stat there;
    // AT_REMOVEDIR fails on a folder that still has entries, which is what makes this remove empty
    // folders only.
    if (::fstatat(baseFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)
        && sameEntry(there, held))
        ::unlinkat(baseFd, name.constData(), AT_REMOVEDIR);
}

} // namespace

TempFolders::TempFolders()
    : m_folders(QStandardPaths::standardLocations(QStandardPaths::TempLocation)), m_query(&ZSystemInfo::DiskInfo)
{
}

TempFolders::~TempFolders()
{
    // The set owns both descriptors of each entry; a negative number marks one that is not open.
    for (const SubFolder &f : m_subFolders) {
        if (f.fd >= 0)
            ::close(f.fd);
        if (f.baseFd >= 0)
            ::close(f.baseFd);
    }
}

// An adopted set must have been made with new and belongs to this module from then on, since
// removeSessionFolders deletes it.
TempFolders *TempFolders::instance(TempFolders *adopt)
{
    if (adopt)
        g_set = adopt;
    else if (!g_set)
        g_set = new TempFolders;
    return g_set;
}

void TempFolders::removeSessionFolders()
{
    if (!g_set)
        return;
    {
        // The lock has a scope of its own because the mutex lies inside the set: it must be
        // released before the delete below.
        std::lock_guard<std::mutex> lock(g_set->m_createdLock);
        for (const SubFolder &f : g_set->m_subFolders)
            removeIfEmpty(f);
    }
    delete g_set;
    g_set = nullptr;
}

void TempFolders::setPrefix(const QString &prefix) { m_prefix = prefix; }
void TempFolders::setFolders(const QStringList &folders) { m_folders = folders; }
void TempFolders::setVolumeQuery(VolumeQuery query)
{
    // An empty query brings back the real disk query, so m_query can be called without a check.
    m_query = query ? std::move(query) : VolumeQuery(&ZSystemInfo::DiskInfo);
}

// For 500 MiB the first pass asks for 1524 MiB free and the second for 600 MiB. The path returned
// has already used up a file number, and its sub-folder exists. An empty result means that no
// folder served or that the set is closed.
QString TempFolders::chooseFolder(uint64_t needed)
{
    if (m_closed.load())
        return QString();
    // The first pass looks for a comfortable margin over the whole list before
    // the second accepts a thin one.
    for (const uint64_t margin : {GiB, 100 * MiB}) {
        // Saturate rather than wrap for absurd sizes.
        const uint64_t wanted = needed > UINT64_MAX - margin ? UINT64_MAX : needed + margin;
        for (const QString &folder : m_folders) {
            // A query that fills in nothing leaves 0 free bytes, and the folder is passed over
            // because wanted is at least 100 MiB.
            uint64_t freeBytes = 0, totalBytes = 0;
            m_query(folder, freeBytes, totalBytes);
            if (freeBytes >= wanted && totalBytes >= needed) {
                if (folder.isEmpty())
                    break; // an empty entry ends the pass
                // A folder where no private sub-folder can be made does not serve.
                const QString path = newFilePath(folder);
                if (!path.isEmpty())
                    return path;
            }
        }
    }
    return QString();
}

// Finds or makes the sub-folder of `base` for one block of numbers. The caller must hold
// m_createdLock. The result is a position in the list because a later push_back may move the
// entries; the entry's fd is negative when no folder could be made.
size_t TempFolders::takeSubFolder(const QString &base, int index)
{
    for (size_t i = 0; i < m_subFolders.size(); ++i)
        if (m_subFolders[i].index == index && m_subFolders[i].base == base)
            return i;
    SubFolder made;
    made.base = base;
    made.index = index;
    made.baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QString stem = m_prefix + QLatin1Char('.') + QString::number(qint64(::getpid())) + QLatin1Char('.');
    for (int attempt = 0; made.baseFd >= 0 && attempt < NameAttempts; ++attempt) {
        // With prefix "p", process 4321 and index 2 the first name tried is "p.4321.2". If it is
        // taken, random numbers replace the index. isStaleFolderName relies on this three-part
        // form.
        const QString name = stem + QString::number(attempt == 0 ? uint32_t(index) : unforeseeable());
        const QByteArray encoded = QFile::encodeName(name);
        const int fd = makePrivateFolder(made.baseFd, encoded);
        if (fd >= 0) {
            made.fd = fd;
            made.name = encoded;
            made.path = base + QLatin1Char('/') + name;
            break;
        }
    }
    // A base folder that gave no sub-folder is remembered as such: later
    // paths of the same 1024 do not try again.
    m_subFolders.push_back(std::move(made));
    return m_subFolders.size() - 1;
}

// One counter serves all base folders: number 2050 belongs to block 2050 / 1024 = 2 and gets the
// file name 2050 % 1024 = 2. Changing the base does not restart it, so no number is given out
// twice.
QString TempFolders::newFilePath(const QString &base)
{
    if (m_closed.load())
        return QString();
    // The number is taken under the lock, and only for a path handed out.
    std::lock_guard<std::mutex> lock(m_createdLock);
    const int n = m_fileCounter.load();
    const int index = n / FilesPerFolder;
    const bool same =
        m_last >= 0 && m_subFolders[size_t(m_last)].index == index && m_subFolders[size_t(m_last)].base == base;
    if (!same) {
        const size_t taken = takeSubFolder(base, index);
        // Returning before the counter and m_last change means a failed base folder uses up no
        // number.
        if (m_subFolders[taken].fd < 0)
            return QString();
        m_last = int(taken);
        // Going back to an earlier base appends its path again, so the last element names the
        // sub-folder in use.
        m_created.append(m_subFolders[taken].path);
    }
    m_fileCounter.store(n + 1);
    return QDir::toNativeSeparators(m_subFolders[size_t(m_last)].path + QLatin1Char('/')
                                    + QString::number(n % FilesPerFolder));
}

// Gives the descriptor of the sub-folder holding `path`, or -1 for a file elsewhere; `name` is set
// only on success. The folder part is compared as text, so the path must be spelled as newFilePath
// returned it. The descriptor stays the set's and must not be closed by the caller.
int TempFolders::folderOf(const QString &path, QByteArray *name) const
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return -1;
    const QString leaf = path.mid(slash + 1);
    if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String(".."))
        return -1;
    const QStringRef folder = path.leftRef(slash);
    std::lock_guard<std::mutex> lock(m_createdLock);
    for (auto f = m_subFolders.rbegin(); f != m_subFolders.rend(); ++f)
        if (f->fd >= 0 && f->path == folder) {
            *name = QFile::encodeName(leaf);
            return f->fd;
        }
    return -1;
}

int TempFolders::openFile(const QString &path, int flags) const
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. The mode 0600
    // passed below matters only when a file is created.
    flags |= O_NOFOLLOW | O_CLOEXEC;
    QByteArray name;
    const int folder = folderOf(path, &name);
    if (folder >= 0)
        return ::openat(folder, name.constData(), flags, 0600);
    return ::open(QFile::encodeName(path).constData(), flags, 0600);
}

int TempFolders::openScratch(const QString &path, int flags)
{
    if (g_set)
        return g_set->openFile(path, flags);
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int TempFolders::createFile(uint64_t needed, QString *path)
{
    // A name of this run's private folder is never taken by anyone else; the
    // exclusive creation still refuses whatever stands there.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString candidate = chooseFolder(needed);
        if (candidate.isEmpty()) {
            // ENOSPC stands for every case in which chooseFolder returned nothing, a closed set
            // included.
            errno = ENOSPC;
            return -1;
        }
        // O_EXCL turns an existing entry into EEXIST, the one error worth another attempt: the
        // next candidate carries a new number. Other errors go straight to the caller in errno.
        const int fd = openFile(candidate, O_RDWR | O_CREAT | O_EXCL);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            if (path)
                *path = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

QString TempFolders::lastCreatedFolder() const
{
    std::lock_guard<std::mutex> lock(m_createdLock);
    return m_created.isEmpty() ? QString() : m_created.last();
}

QStringList TempFolders::createdFolders() const
{
    std::lock_guard<std::mutex> lock(m_createdLock);
    return m_created;
}

// "p.4321.2" is stale when the prefix is "p" and no process 4321 runs. The name "p.4321.2.x" is
// refused because "2.x" is not all digits. This process counts as alive, so its own folders are
// never stale, and an empty prefix matches nothing.
bool TempFolders::isStaleFolderName(const QString &name) const
{
    if (m_prefix.isEmpty() || !name.startsWith(m_prefix + QLatin1Char('.'), Qt::CaseInsensitive))
        return false;
    const QStringRef rest = name.midRef(m_prefix.size() + 1);
    const int dot = rest.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringRef pid = rest.left(dot);
    const QStringRef number = rest.mid(dot + 1);
    if (!allDigits(pid) || !allDigits(number))
        return false;
    return !processAlive(pid.toLongLong());
}

void TempFolders::purgeStale()
{
    const uid_t me = ::geteuid();
    for (const QString &base : qAsConst(m_folders)) {
        if (base.isEmpty())
            continue;
        const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (baseFd < 0)
            continue;
        for (const QByteArray &name : entryNames(baseFd)) {
            if (!isStaleFolderName(QFile::decodeName(name)))
                continue;
            // Only a folder of the user's, judged where it stands and again
            // once opened (never through a link).
            struct stat there, opened;
            if (::fstatat(baseFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(there.st_mode)
                || there.st_uid != me)
                continue;
            const int fd = ::openat(baseFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            // The name may have come to mean another entry between the look and the open; the
            // folder is touched only if both saw the same one.
            if (::fstat(fd, &opened) == 0 && sameEntry(opened, there) && opened.st_uid == me) {
                // Files go first, since only an empty folder can be removed. Anything that is not
                // a scratch file keeps the folder in place.
                removeScratchEntries(fd);
                removeFolderIfEmpty(baseFd, name, opened);
            }
            ::close(fd);
        }
        ::close(baseFd);
    }
}

void TempFolders::removeIfEmpty(const SubFolder &folder)
{
    struct stat held;
    // The descriptor tells which folder was made here, so another folder now standing under the
    // name is left alone.
    if (folder.fd >= 0 && folder.baseFd >= 0 && ::fstat(folder.fd, &held) == 0)
        removeFolderIfEmpty(folder.baseFd, folder.name, held);
}

void TempFolders::removeSessionScratch()
{
    // Set before waiting for the lock, so that calls of newFilePath starting from now on return an
    // empty path. The descriptors stay open until the set is deleted.
    m_closed.store(true);
    std::lock_guard<std::mutex> lock(m_createdLock);
    for (const SubFolder &f : m_subFolders) {
        if (f.fd < 0)
            continue;
        removeScratchEntries(f.fd);
        removeIfEmpty(f);
    }
}

void TempFolders::removeFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QByteArray name;
    const int folder = g_set ? g_set->folderOf(path, &name) : -1;
    if (folder >= 0)
        ::unlinkat(folder, name.constData(), 0);
    else
        ::unlink(QFile::encodeName(path).constData());
}

// An empty result means the folder serves; otherwise it is the reason for the user. An empty name
// and the system's temporary folder are accepted without being judged.
QString TempFolders::refusal(const QString &folder)
{
    if (folder.isEmpty() || QDir(folder) == QDir(StandardPaths::windowsTemp()))
        return QString();
    const QString path = QDir(folder).absolutePath();
    const ZTools::TrustVerdict verdict = ZTools::judgeTrust(path);
    if (!verdict.trusted())
        return verdict.reason();
    const QByteArray name = QFile::encodeName(path);
    // Making entries in a folder takes both the right to write and the right to enter it.
    if (::access(name.constData(), W_OK | X_OK) == 0)
        return QString();
    struct stat st;
    // Only chooses the wording; the folder is refused either way.
    if (::stat(name.constData(), &st) == 0 && st.st_uid == 0)
        return QCoreApplication::translate("TempFolders", "it belongs to root and is not writable by this user");
    return QCoreApplication::translate("TempFolders", "it is not writable by this user");
}

QStringList TempFolders::servingFolders(const QString &folders)
{
    QStringList serving;
    // Empty parts are skipped and the order is kept: "/a;;/b" gives "/a" and "/b" when both serve.
    for (const QString &folder : folders.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (refusal(folder).isEmpty())
            serving << folder;
    return serving;
}
