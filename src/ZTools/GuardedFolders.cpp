/*
 * Stands between Qt and the file system as a file engine handler: for a name Qt asks about,
 * create() returns null to leave it to Qt's own engine, or an engine for a judged file or an
 * absent one. A name is made absolute as text and compared with the guarded set; if inside,
 * openTrusted judges it and yields an O_PATH descriptor, which is reopened through /proc/self/fd
 * when data is wanted. One process-wide handler holds the folders, files and named descriptors
 * under a mutex. openGuarded and searchPathFile put the same judgement to callers that work with
 * descriptors or search-path names, and refusals are reported through warnOnce.
 */
#include "ZTools/GuardedFolders.h"

#include "ZTools/SystemReason.h"
#include "ZTools/ZInputFile.h"

#include <QtCore/private/qabstractfileengine_p.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZTools {

namespace {

// Warns with `text` the first time only: each refused place is named once.
void warnOnce(const QString &text)
{
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        if (said.contains(text))
            return;
        said.insert(text);
    }
    // Printed after the lock is released: a message handler that ends up here again would
    // otherwise deadlock, as the mutex is not recursive.
    qWarning("%s", qUtf8Printable(text));
}

// An engine for a name that stands for nothing: no flags, nothing opens.
class AbsentEntry : public QAbstractFileEngine
{
};

// Works on the text alone: "/a/b" gives "/a", while "/a" and a name without a slash both give "/".
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Cuts nanoseconds down to whole milliseconds: 1 s and 999999999 ns become 1999 ms.
QDateTime timeOf(const struct timespec &t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

// A regular file below a guarded folder, as the trust rule judged it: every
// read, write and question goes to the judged entry (through its O_PATH
// descriptor), whatever its name leads to afterwards. Only renaming,
// removing and linking act on the name.
class JudgedFile : public QAbstractFileEngine
{
public:
    // Takes over the descriptor `judged`, which the destructor closes.
    JudgedFile(const QString &name, const QString &resolved, int judged, bool nameIsLink)
        : m_name(name), m_resolved(resolved), m_judged(judged), m_nameIsLink(nameIsLink)
    {
    }
    ~JudgedFile() override
    {
        // A mapping stays valid after its descriptor is closed, so close() leaves the maps alone
        // and those not unmapped by then end here.
        for (auto it = m_maps.cbegin(); it != m_maps.cend(); ++it)
            ::munmap(it.value().first, it.value().second);
        close();
        ::close(m_judged);
    }

    bool open(QIODevice::OpenMode mode) override
    {
        // Reopening drops the earlier descriptor first, so a failed open leaves the engine closed.
        close();
        // The judged entry exists by definition, so a request to create a new file must fail as it
        // would with O_EXCL.
        if (mode & QIODevice::NewOnly) {
            setError(QFile::OpenError, ZTools::systemReason(EEXIST));
            return false;
        }
        // ReadWrite is the two bits ReadOnly and WriteOnly together, hence the comparison with the
        // whole mask. WriteOnly gives O_WRONLY with O_TRUNC, WriteOnly with Append gives O_WRONLY
        // with O_APPEND, and ReadWrite gives O_RDWR with the content kept.
        int flags = (mode & QIODevice::ReadWrite) == QIODevice::ReadWrite ? O_RDWR
            : (mode & QIODevice::WriteOnly)                               ? O_WRONLY
                                                                          : O_RDONLY;
        // As for any file: writing alone, neither reading nor appending, starts it empty.
        if ((mode & QIODevice::Truncate) || ((mode & QIODevice::WriteOnly) && !(mode & QIODevice::ReadOnly)
                                             && !(mode & QIODevice::Append)))
            flags |= O_TRUNC;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
        m_fd = reopened(flags);
        // Remembered for mapped(): a shared map may be written through only if the descriptor may
        // be.
        m_writable = (flags & O_ACCMODE) != O_RDONLY;
        if (m_fd < 0) {
            setError(errno == EACCES ? QFile::PermissionsError : QFile::OpenError,
                     ZTools::systemReason(errno));
            return false;
        }
        return true;
    }
    bool close() override
    {
        // Closing a closed engine succeeds, so open() and the destructor can call this
        // unconditionally.
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        // Forgotten even when close reports an error: Linux has released the number by then, and a
        // second close could hit a descriptor opened elsewhere since.
        m_fd = -1;
        return ok;
    }
    // write() hands its data straight to the kernel, so this engine has no buffer to empty.
    bool flush() override { return true; }
    bool syncToDisk() override { return m_fd >= 0 && ::fdatasync(m_fd) == 0; }
    // Taken from the descriptor, so it is known before open() and follows later changes of the
    // file.
    qint64 size() const override { return status().st_size; }
    qint64 pos() const override { return m_fd < 0 ? 0 : qint64(::lseek(m_fd, 0, SEEK_CUR)); }
    bool seek(qint64 pos) override { return m_fd >= 0 && ::lseek(m_fd, off_t(pos), SEEK_SET) == off_t(pos); }
    bool isSequential() const override { return false; }
    // Returns what one successful call gives, which may be less than `maxlen`, and 0 at the end of
    // the file. A call interrupted by a signal is repeated.
    qint64 read(char *data, qint64 maxlen) override
    {
        while (true) {
            const ssize_t n = ::read(m_fd, data, size_t(maxlen));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                setError(QFile::ReadError, ZTools::systemReason(errno));
            return n;
        }
    }
    // Repeats short writes until all is out. If 5 of 10 bytes were written before a failure, the
    // result is 5 with the error set; -1 means that nothing was written.
    qint64 write(const char *data, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::write(m_fd, data + done, size_t(len - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                setError(QFile::WriteError, ZTools::systemReason(errno));
                return done > 0 ? done : -1;
            }
            done += n;
        }
        return done;
    }
    bool setSize(qint64 size) override
    {
        if (m_fd >= 0)
            return ::ftruncate(m_fd, off_t(size)) == 0;
        // ftruncate needs a descriptor open for writing, which an O_PATH one is not, so a closed
        // engine opens one for just this call.
        const int fd = reopened(O_WRONLY);
        const bool ok = fd >= 0 && ::ftruncate(fd, off_t(size)) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    // Builds the mode from nothing, so bits without a flag here, such as set-user-ID, are cleared.
    // Owner and user flags both lead to the owner's bits: read and write for the owner with read
    // for group and others gives 0644.
    bool setPermissions(uint perms) override
    {
        mode_t mode = 0;
        const struct
        {
            uint flag;
            mode_t bit;
        } bits[] = {{ReadOwnerPerm, S_IRUSR}, {WriteOwnerPerm, S_IWUSR}, {ExeOwnerPerm, S_IXUSR},
                    {ReadUserPerm, S_IRUSR},  {WriteUserPerm, S_IWUSR},  {ExeUserPerm, S_IXUSR},
                    {ReadGroupPerm, S_IRGRP}, {WriteGroupPerm, S_IWGRP}, {ExeGroupPerm, S_IXGRP},
                    {ReadOtherPerm, S_IROTH}, {WriteOtherPerm, S_IWOTH}, {ExeOtherPerm, S_IXOTH}};
        for (const auto &b : bits)
            if (perms & b.flag)
                mode |= b.bit;
        // fchmod refuses an O_PATH descriptor, so the change goes through its /proc name, which
        // leads to the same inode.
        return ::chmod(procName().constData(), mode) == 0;
    }
    bool remove() override { return ::unlink(QFile::encodeName(m_name).constData()) == 0; }
    bool rename(const QString &newName) override
    {
        // Never over an existing entry: QFile::rename's promise.
        const QByteArray to = QFile::encodeName(newName);
        // lstat, not stat, so that a link leading nowhere also counts as an existing entry.
        struct stat st;
        if (::lstat(to.constData(), &st) == 0)
            return false;
        return ::rename(QFile::encodeName(m_name).constData(), to.constData()) == 0;
    }
    bool renameOverwrite(const QString &newName) override
    {
        return ::rename(QFile::encodeName(m_name).constData(), QFile::encodeName(newName).constData()) == 0;
    }
    bool link(const QString &newName) override
    {
        return ::symlink(QFile::encodeName(m_name).constData(), QFile::encodeName(newName).constData()) == 0;
    }
    bool caseSensitive() const override { return true; }
    bool isRelativePath() const override { return false; }
    FileFlags fileFlags(FileFlags type) const override
    {
        const struct stat st = status();
        FileFlags flags = FileType | ExistsFlag | LocalDiskFlag;
        // The descriptor stands for the link's target, so its status cannot tell that the name was
        // a link; create() found that out beforehand.
        if (m_nameIsLink)
            flags |= LinkType;
        if (m_name.midRef(m_name.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.')))
            flags |= HiddenFlag;
        const struct
        {
            FileFlag flag;
            mode_t bit;
        } bits[] = {{ReadOwnerPerm, S_IRUSR}, {WriteOwnerPerm, S_IWUSR}, {ExeOwnerPerm, S_IXUSR},
                    {ReadGroupPerm, S_IRGRP}, {WriteGroupPerm, S_IWGRP}, {ExeGroupPerm, S_IXGRP},
                    {ReadOtherPerm, S_IROTH}, {WriteOtherPerm, S_IWOTH}, {ExeOtherPerm, S_IXOTH}};
        for (const auto &b : bits)
            if (st.st_mode & b.bit)
                flags |= b.flag;
        // What this user may do: the owner's bits for the owner (root reads and writes anything).
        const uid_t me = ::geteuid();
        // Picks one group of three bits. With mode 0640, a user who is not the owner but has the
        // file's group gets shift 3 and (0640 >> 3) & 7 = 4: reading, but no writing.
        const int shift = me == st.st_uid ? 6 : (::getegid() == st.st_gid ? 3 : 0);
        const mode_t mine = (st.st_mode >> shift) & 7;
        if (me == 0 || (mine & 4))
            flags |= ReadUserPerm;
        if (me == 0 || (mine & 2))
            flags |= WriteUserPerm;
        // Root may execute a file only if at least one of the three execute bits is set.
        if (mine & 1 || (me == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))))
            flags |= ExeUserPerm;
        return flags & type;
    }
    QString fileName(FileName file) const override
    {
        switch (file) {
        case BaseName:
            return m_name.mid(m_name.lastIndexOf(QLatin1Char('/')) + 1);
        case PathName:
        case AbsolutePathName:
            return folderOf(m_name);
        case CanonicalName:
            // The path found during the judgement, not a fresh lookup of the name, so it keeps
            // matching the descriptor if links change later.
            return m_resolved;
        case CanonicalPathName:
            return folderOf(m_resolved);
        case LinkName:
            // Gives the file at the end of the walk, not the text stored in the link itself.
            return m_nameIsLink ? m_resolved : QString();
        case BundleName:
            return QString();
        default:
            return m_name;
        }
    }
    uint ownerId(FileOwner owner) const override
    {
        const struct stat st = status();
        return owner == OwnerUser ? st.st_uid : st.st_gid;
    }
    QDateTime fileTime(FileTime time) const override
    {
        const struct stat st = status();
        switch (time) {
        case AccessTime:
            return timeOf(st.st_atim);
        case MetadataChangeTime:
            return timeOf(st.st_ctim);
        case ModificationTime:
            return timeOf(st.st_mtim);
        // Other times, such as the birth time, are not in struct stat and come back as an invalid
        // date.
        default:
            return QDateTime();
        }
    }
    int handle() const override { return m_fd; }
    bool supportsExtension(Extension extension) const override
    {
        return extension == MapExtension || extension == UnMapExtension;
    }
    bool extension(Extension extension, const ExtensionOption *option, ExtensionReturn *output) override
    {
        // The extension id decides the real type behind `option` and `output`, so each cast must
        // stay under its own test.
        if (extension == MapExtension) {
            const auto *o = static_cast<const MapExtensionOption *>(option);
            uchar *address = mapped(o->offset, o->size, o->flags & QFileDevice::MapPrivateOption);
            static_cast<MapExtensionReturn *>(output)->address = address;
            return address != nullptr;
        }
        if (extension == UnMapExtension) {
            const auto *o = static_cast<const UnMapExtensionOption *>(option);
            // Looked up first, so that an address this engine did not hand out gives false and
            // never reaches munmap.
            const auto it = m_maps.find(o->address);
            if (it == m_maps.end())
                return false;
            ::munmap(it.value().first, it.value().second);
            m_maps.erase(it);
            return true;
        }
        return false;
    }

private:
    // mmap wants an offset at a page boundary, so the map starts at the page holding `offset` and
    // the returned address is moved forward. With 4096-byte pages, offset 5000 and size 100 give
    // start 4096, length 1004 and an address 904 bytes into the map.
    uchar *mapped(qint64 offset, qint64 size, bool privateCopy)
    {
        // Ranges past the end of the file are refused, because touching a page wholly beyond it
        // raises SIGBUS.
        if (m_fd < 0 || offset < 0 || size <= 0 || offset + size > this->size())
            return nullptr;
        const qint64 page = ::sysconf(_SC_PAGESIZE);
        const qint64 start = offset - offset % page;
        const size_t length = size_t(size + offset - start);
        // A private copy may be written even if the file was opened for reading, since its changes
        // never reach the file.
        const int protection = PROT_READ | (m_writable || privateCopy ? PROT_WRITE : 0);
        void *base = ::mmap(nullptr, length, protection, privateCopy ? MAP_PRIVATE : MAP_SHARED, m_fd, off_t(start));
        if (base == MAP_FAILED)
            return nullptr;
        uchar *address = static_cast<uchar *>(base) + (offset - start);
        // munmap needs the page-aligned base and the full length, neither of which the caller
        // knows, so both are kept under the address handed out.
        m_maps.insert(address, qMakePair(base, length));
        return address;
    }

    // Opening this name leads to the inode the descriptor holds, wherever the original path points
    // by now.
    QByteArray procName() const
    {
        char proc[48];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_judged);
        return QByteArray(proc);
    }
    // The judged entry opened anew with `flags`.
    int reopened(int flags) const
    {
        const int fd = ::open(procName().constData(), flags | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat now, judged;
        // Device and inode together identify a file; the new descriptor is kept only if they equal
        // those of the judged one.
        if (::fstat(fd, &now) != 0 || ::fstat(m_judged, &judged) != 0 || now.st_dev != judged.st_dev
            || now.st_ino != judged.st_ino) {
            ::close(fd);
            // Set after close, which may change errno itself; open() turns it into the error text.
            errno = ESTALE;
            return -1;
        }
        return fd;
    }
    struct stat status() const
    {
        // Zeroed first, so a failing fstat reads as size 0 and no permissions, not as random
        // memory.
        struct stat st = {};
        ::fstat(m_fd >= 0 ? m_fd : m_judged, &st);
        return st;
    }

    const QString m_name;     // absolute and clean, as asked
    const QString m_resolved; // where the walk found it
    const int m_judged;       // O_PATH descriptor of the entry judged
    const bool m_nameIsLink;
    int m_fd = -1;
    bool m_writable = false;
    QHash<uchar *, QPair<void *, size_t>> m_maps; // each map's address as handed out, and as made
};

// `path` made absolute against the working folder, and clean; empty when
// the working folder cannot be named.
QString absoluteName(const QString &path)
{
    // cleanPath works on the text and looks nothing up on disk, so it does not lead back into the
    // handler.
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    char here[PATH_MAX];
    // Linux can report a working folder outside the process's root with a prefix instead of a
    // leading slash; such a result counts as no name.
    if (!::getcwd(here, sizeof here) || here[0] != '/')
        return QString();
    return QDir::cleanPath(QFile::decodeName(here) + QLatin1Char('/') + path);
}

// Asked by Qt for every file name the process uses; it must not use Qt's
// file classes itself (they would ask it again). One for the process's
// life, registered once anything is to be guarded.
class Guard : public QAbstractFileEngineHandler
{
public:
    // `path` absolute and clean.
    bool inside(const QString &path) const
    {
        // Holds its own reference to the list, so the loop runs without the lock even if
        // setFolders swaps the list meanwhile.
        const std::shared_ptr<const QStringList> folders = guarded();
        // The closing slash keeps neighbours apart: "/a/b/" matches "/a/b/c" and, with the slash
        // cut off, "/a/b" itself, but not "/a/bc".
        for (const QString &folder : *folders)
            if (path.startsWith(folder) || path == folder.leftRef(folder.size() - 1))
                return true;
        const std::lock_guard<std::mutex> locked(m_lock);
        return m_files.contains(path);
    }

    void addFile(const QString &path)
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        m_files.insert(path);
        m_anyFile = true;
    }

    void setFolders(QStringList folders)
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        // Replaces the list as a whole and never edits it, since threads in inside() may still be
        // reading the former one.
        m_folders = std::make_shared<const QStringList>(std::move(folders));
    }

    bool active() const
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        return m_anyFile || !m_folders->isEmpty();
    }

    // Takes over `fd` unless fstat fails, which gives an empty name. If descriptor 7 was named
    // first and 9 is the same file, 9 is closed and "/proc/self/fd/7" returned.
    QString name(int fd)
    {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return QString();
        const std::lock_guard<std::mutex> locked(m_lock);
        for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
            struct stat known;
            if (::fstat(it.value(), &known) == 0 && known.st_dev == st.st_dev && known.st_ino == st.st_ino) {
                ::close(fd);
                return it.key();
            }
        }
        const QString name = QStringLiteral("/proc/self/fd/%1").arg(fd);
        // Keeping the descriptor open stops the system from reusing its number, so the name cannot
        // come to mean another file.
        m_names.insert(name, fd);
        return name;
    }

    QAbstractFileEngine *create(const QString &fileName) const override
    {
        // Resources, and search-path names ("UI:x"), whose real names are asked next.
        const int colon = fileName.indexOf(QLatin1Char(':'));
        // "UI:x" is left to Qt, while "dir/a:b" has a slash before the colon and goes on as a file
        // name, as does one with a single character before the colon.
        if (fileName.isEmpty() || colon == 0 || (colon > 1 && !fileName.leftRef(colon).contains(QLatin1Char('/'))))
            return nullptr;
        // Asked before active(), so names from judgedName work even when no folder or file is
        // guarded.
        if (const int named = judgedDescriptor(fileName); named >= 0)
            return new JudgedFile(fileName, fileName, named, false);
        if (!active())
            return nullptr;
        const QString path = absoluteName(fileName);
        if (path.isEmpty()) {
            // Where a relative name leads is unknown: it may lie below a guarded folder.
            sayNotTrustedOnce(fileName, TrustVerdict());
            return new AbsentEntry;
        }
        if (!inside(path))
            return nullptr;
        TrustVerdict verdict;
        struct stat st;
        // O_PATH neither reads the entry nor waits for the other end of a named pipe, so anything
        // can be examined here.
        const int fd = openTrusted(path, O_PATH, &verdict, &st);
        if (fd < 0) {
            if (verdict.why == TrustVerdict::Missing)
                return nullptr; // a name still to be made
            sayNotTrustedOnce(path, verdict);
            // Returning null here would let Qt open the refused name with its own engine.
            return new AbsentEntry;
        }
        if (S_ISREG(st.st_mode)) {
            struct stat own;
            // The name is looked at again merely for the link flag; what is read stays tied to
            // `fd`, which the engine now owns.
            const bool link = ::lstat(QFile::encodeName(path).constData(), &own) == 0 && S_ISLNK(own.st_mode);
            return new JudgedFile(path, verdict.path, fd, link);
        }
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return nullptr;
        sayNotRegularOnce(path);
        return new AbsentEntry;
    }

private:
    std::shared_ptr<const QStringList> guarded() const
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        return m_folders;
    }
    // A descriptor of its own for the judged name, or -1.
    int judgedDescriptor(const QString &fileName) const
    {
        if (!fileName.startsWith(QLatin1String("/proc/self/fd/")))
            return -1;
        const std::lock_guard<std::mutex> locked(m_lock);
        const auto it = m_names.constFind(fileName);
        // A duplicate, because JudgedFile closes its descriptor while the one in the registry must
        // stay open.
        return it == m_names.cend() ? -1 : ::fcntl(it.value(), F_DUPFD_CLOEXEC, 0);
    }

    // Guards all the fields below. It is not recursive, so no method may call another locking one
    // while holding it; create() judges files without it.
    mutable std::mutex m_lock;
    // Absolute, clean, each ending in '/'.
    std::shared_ptr<const QStringList> m_folders = std::make_shared<const QStringList>();
    QHash<QString, int> m_names; // judged descriptors by the name that stands for them
    QSet<QString> m_files;       // absolute and clean
    // True once m_files has an entry; nothing sets it back, as files are never taken out.
    bool m_anyFile = false;
};

// The first call, from whichever function, builds the handler, and its base class registers it
// with Qt.
Guard &guard()
{
    // Never deleted: Qt may ask it for names until the very end of the process.
    static Guard *const g = new Guard;
    return *g;
}

// Gives the form inside() relies on: "/a/b" becomes "/a/b/", and the root, which already ends in a
// slash, stays "/". Folders that cannot be made absolute are left out.
QStringList absoluteFolders(const QStringList &folders)
{
    QStringList absolute;
    for (const QString &f : folders) {
        const QString clean = absoluteName(f);
        if (clean.isEmpty())
            continue;
        absolute << (clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/'));
    }
    return absolute;
}

} // namespace

void sayNotRegularOnce(const QString &path) { warnOnce(notRegularFileMessage(path)); }

void sayNotTrustedOnce(const QString &path, const TrustVerdict &verdict)
{
    warnOnce(notTrustedMessage(path, verdict));
}

void setGuardedFolders(const QStringList &folders) { guard().setFolders(absoluteFolders(folders)); }

void guardFile(const QString &path)
{
    const QString absolute = absoluteName(path);
    if (!absolute.isEmpty())
        guard().addFile(absolute);
}

bool isGuarded(const QString &path) { return guard().inside(path); }

QString judgedName(int fd) { return guard().name(fd); }

int openGuarded(const QString &path, int flags)
{
    const QString absolute = absoluteName(path);
    // With a guard active, a relative name whose working folder is unknown does not take this
    // short way; it goes to openTrusted as given.
    if (!guard().active() || (!absolute.isEmpty() && !isGuarded(absolute)))
        return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    TrustVerdict verdict;
    const int fd = openTrusted(absolute.isEmpty() ? path : absolute, flags, &verdict);
    // A missing file is an ordinary failure and is not reported, nor is an open that failed
    // although the verdict was favourable; both leave errno untouched here.
    if (fd < 0 && !verdict.trusted() && verdict.why != TrustVerdict::Missing) {
        sayNotTrustedOnce(absolute.isEmpty() ? path : absolute, verdict);
        // Set after the warning, whose output may change errno.
        errno = EACCES;
    }
    return fd;
}

QString searchPathFile(const QString &name)
{
    QStringList candidates;
    const int colon = name.indexOf(QLatin1Char(':'));
    // As in create(), a single character before the colon is not taken for a search-path prefix.
    const QStringList folders = colon > 1 ? QDir::searchPaths(name.left(colon)) : QStringList();
    if (folders.isEmpty()) {
        candidates << name;
    } else {
        // With the folders "/a" and ":/ui", "UI:x.png" gives the candidates "/a/x.png" and
        // ":/ui/x.png", tried in that order.
        for (const QString &folder : folders)
            candidates << folder + QLatin1Char('/') + name.mid(colon + 1);
    }
    for (const QString &candidate : qAsConst(candidates)) {
        // Built-in resources have no place on disk to judge, so Qt is asked about them directly.
        if (candidate.startsWith(QLatin1Char(':'))) {
            if (QFileInfo(candidate).isFile())
                return QDir::cleanPath(candidate);
            continue;
        }
        const QString path = absoluteName(candidate);
        if (path.isEmpty()) {
            sayNotTrustedOnce(candidate, TrustVerdict());
            continue;
        }
        // Calls openTrusted itself, as the verdict is needed to tell a missing entry, passed over
        // silently, from a refused one.
        if (isGuarded(path)) {
            TrustVerdict verdict;
            struct stat st;
            const int fd = openTrusted(path, O_PATH, &verdict, &st);
            if (fd < 0) {
                if (verdict.why != TrustVerdict::Missing)
                    sayNotTrustedOnce(path, verdict);
                continue;
            }
            ::close(fd);
            // Returns the path and not the descriptor, so a guarded file is judged again when it
            // is opened.
            if (S_ISREG(st.st_mode))
                return path;
            // A folder of that name is passed over without a message.
            if (!S_ISDIR(st.st_mode))
                sayNotRegularOnce(path);
        } else if (isSpecialFile(path)) {
            sayNotRegularOnce(path);
        } else if (isRegularFile(path)) {
            return path;
        }
    }
    return QString();
}

} // namespace ZTools
