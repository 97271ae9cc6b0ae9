#include "ZTools/GuardedFolders.h"

#include "ZTools/ZInputFile.h"

#include <QtCore/private/qabstractfileengine_p.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace ZTools {

namespace {

// An engine for a name that stands for nothing: no flags, nothing opens.
class AbsentEntry : public QAbstractFileEngine
{
};

} // namespace

void sayNotRegularOnce(const QString &path)
{
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        if (said.contains(path))
            return;
        said.insert(path);
    }
    qWarning("%s", qUtf8Printable(notRegularFileMessage(path)));
}

namespace {

// Asked by Qt for every file name the process uses; it must not use Qt's
// file classes itself (they would ask it again).
class Guard : public QAbstractFileEngineHandler
{
public:
    explicit Guard(QStringList folders) : m_folders(std::move(folders)) {}

    QAbstractFileEngine *create(const QString &fileName) const override
    {
        // Resources, and search-path names ("UI:x"), whose real names are asked next.
        const int colon = fileName.indexOf(QLatin1Char(':'));
        if (fileName.isEmpty() || colon == 0 || (colon > 1 && !fileName.leftRef(colon).contains(QLatin1Char('/'))))
            return nullptr;
        QString path = fileName;
        if (!path.startsWith(QLatin1Char('/'))) {
            char here[4096];
            if (!::getcwd(here, sizeof here))
                return nullptr;
            path = QFile::decodeName(here) + QLatin1Char('/') + path;
        }
        path = QDir::cleanPath(path);
        bool inside = false;
        for (const QString &folder : m_folders)
            inside = inside || path.startsWith(folder);
        if (!inside)
            return nullptr;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
            return nullptr;
        sayNotRegularOnce(path);
        return new AbsentEntry;
    }

private:
    const QStringList m_folders; // absolute, clean, each ending in '/'
};

std::unique_ptr<Guard> g_guard;

} // namespace

void setGuardedFolders(const QStringList &folders)
{
    QStringList absolute;
    for (const QString &f : folders)
        absolute << QDir::cleanPath(QDir::current().absoluteFilePath(f)) + QLatin1Char('/');
    // The new guard is in place before the old one goes.
    std::unique_ptr<Guard> next = absolute.isEmpty() ? nullptr : std::make_unique<Guard>(absolute);
    g_guard = std::move(next);
}

QString searchPathFile(const QString &name)
{
    QStringList candidates;
    const int colon = name.indexOf(QLatin1Char(':'));
    const QStringList folders = colon > 1 ? QDir::searchPaths(name.left(colon)) : QStringList();
    if (folders.isEmpty()) {
        candidates << name;
    } else {
        for (const QString &folder : folders)
            candidates << folder + QLatin1Char('/') + name.mid(colon + 1);
    }
    for (const QString &candidate : qAsConst(candidates)) {
        if (candidate.startsWith(QLatin1Char(':'))) {
            if (QFileInfo(candidate).isFile())
                return QDir::cleanPath(candidate);
            continue;
        }
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(candidate));
        if (isSpecialFile(path))
            sayNotRegularOnce(path);
        else if (isRegularFile(path))
            return path;
    }
    return QString();
}

} // namespace ZTools
