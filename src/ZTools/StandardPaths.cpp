/*
 * Finds the folders a program starts from, makes missing folders and lists files behind a
 * search-path alias. The dialog functions build on each other: startFolder reduces the result of
 * startPlace to a folder, and startPlace falls back to defaultFolder. They look at the disk on
 * each call, whereas programFolder keeps its first answer for the whole run. makeFolder works from
 * the topmost missing folder downwards.
 */
#include "ZTools/StandardPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandardPaths {

QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QString defaultFolder()
{
    for (const QString &folder : {desktop(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

QString startPlace(const QStringList &remembered)
{
    for (const QString &place : remembered) {
        const QFileInfo info(place);
        if (place.isEmpty() || info.isRelative())
            continue;
        if (info.exists())
            return info.absoluteFilePath();
        // Looks one level up only: for a missing "/a/b/c.png" the folder "/a/b" serves if it
        // exists, otherwise the next remembered place is tried.
        if (QFileInfo(info.absolutePath()).isDir())
            return info.absolutePath();
    }
    return defaultFolder();
}

QString startFolder(const QStringList &remembered)
{
    const QFileInfo place(startPlace(remembered));
    return place.isDir() ? place.absoluteFilePath() : place.absolutePath();
}

QString programFolder()
{
    static const QString folder = [] {
        char link[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link);
        // readlink adds no terminating zero and cuts a long path silently, so a completely filled
        // buffer counts as a failure.
        if (n <= 0 || size_t(n) >= sizeof link || link[0] != '/')
            return QString();
        const QByteArray path(link, int(n));
        const int slash = path.lastIndexOf('/');
        // "/opt/app/prog" gives "/opt/app"; for "/prog" the slash is at 0 and the root itself must
        // be returned instead of an empty text.
        return QFile::decodeName(slash == 0 ? QByteArray("/") : path.left(slash));
    }();
    return folder;
}

bool makeFolder(const QString &folder, mode_t mode)
{
    // Without doubled slashes, "." and "..", the text before the last slash is the parent the
    // recursion needs.
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QByteArray name = QFile::encodeName(clean);
    struct stat st;
    // stat follows links, so a link to a folder counts as an existing folder.
    if (::stat(name.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    // Parents come first, since mkdir makes one level only. A slash at 0 means the parent is the
    // root, which ends the recursion.
    if (slash > 0 && !makeFolder(clean.left(slash), mode))
        return false;
    // EEXIST here means someone else made the entry since the stat above; a folder is accepted
    // with the mode it has.
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    // Made here, so ours: the mode asked for, not the umask's, on the folder made.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Checks and mode change go through one descriptor, so both concern the same folder.
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::fchmod(fd, mode) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

QString windowsTemp()
{
    // The long, resolved form (no symbolic links), with the trailing separator.
    QString temp = QDir::tempPath();
    // Empty when the folder does not exist; the unresolved path is then kept.
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    if (!canonical.isEmpty())
        temp = canonical;
    if (!temp.endsWith(QLatin1Char('/')))
        temp += QLatin1Char('/');
    return QDir::toNativeSeparators(temp);
}

QStringList listSearchPathFiles(const QString &alias, const QStringList &nameFilters, QDir::Filters filters,
                                QDir::SortFlags sort)
{
    // "Templates:" and "Templates" name the same search path.
    const QString prefix = alias.endsWith(QLatin1Char(':')) ? alias.left(alias.size() - 1) : alias;
    QStringList folders = QDir::searchPaths(prefix);
    if (folders.isEmpty())
        folders << alias;
    QStringList result;
    // Files of the same name in two folders are both listed, the earlier folder's first.
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo &info : dir.entryInfoList(nameFilters, filters, sort)) {
            // Named afresh, an entry the guard refuses (ZTools::setGuardedFolders) reads as absent.
            if (QFileInfo::exists(info.absoluteFilePath()))
                result << info.absoluteFilePath();
        }
    }
    return result;
}

} // namespace StandardPaths
