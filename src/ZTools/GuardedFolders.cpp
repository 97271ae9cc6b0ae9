#include "ZTools/GuardedFolders.h"

#include "ZTools/ZInputFile.h"

#include <QtCore/private/qabstractfileengine_p.h>

#include <QCoreApplication>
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
    qWarning("%s", qUtf8Printable(text));
}

} // namespace

void sayNotRegularOnce(const QString &path) { warnOnce(notRegularFileMessage(path)); }

namespace {

// One entry's own judgement, from its status.
Distrust::Why judge(const struct stat &st)
{
    const uid_t me = ::getuid();
    if (st.st_uid != me && st.st_uid != 0)
        return Distrust::OtherOwner;
    const bool othersWrite = st.st_mode & (S_IWGRP | S_IWOTH);
    if (othersWrite && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return Distrust::OthersWrite;
    return Distrust::None;
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

Distrust distrust(const QString &path, const QString &top)
{
    Distrust d;
    QString entry = QDir::cleanPath(path);
    const QString last = QDir::cleanPath(top);
    bool isFolder = false;
    while (true) {
        struct stat st;
        d.why = ::stat(QFile::encodeName(entry).constData(), &st) != 0 ? Distrust::Unexamined : judge(st);
        if (!isFolder)
            d.entryIsFolder = d.why != Distrust::Unexamined && S_ISDIR(st.st_mode);
        if (d.why != Distrust::None) {
            d.path = entry;
            d.isFolder = isFolder;
            return d;
        }
        if (entry == last || entry == QLatin1String("/") || !entry.startsWith(last))
            return d;
        entry = parentOf(entry);
        isFolder = true;
    }
}

QString distrustReason(const Distrust &d, const QString &path)
{
    const QString subject = d.isFolder && d.path != path
        ? QCoreApplication::translate("GuardedFolders", "its folder %1").arg(d.path)
        : QCoreApplication::translate("GuardedFolders", "it");
    switch (d.why) {
    case Distrust::OtherOwner:
        return QCoreApplication::translate("GuardedFolders", "%1 belongs to another user").arg(subject);
    case Distrust::OthersWrite:
        return QCoreApplication::translate("GuardedFolders", "%1 is writable by other users").arg(subject);
    case Distrust::Unexamined:
        return QCoreApplication::translate("GuardedFolders", "%1 cannot be examined").arg(subject);
    case Distrust::None:
        break;
    }
    return QString();
}

QString notTrustedMessage(const QString &path, const Distrust &d)
{
    return (d.entryIsFolder ? QCoreApplication::translate("GuardedFolders", "The folder %1 is not used: %2.")
                            : QCoreApplication::translate("GuardedFolders", "The file %1 is not used: %2."))
        .arg(path, distrustReason(d, path));
}

void sayNotTrustedOnce(const QString &path, const Distrust &d) { warnOnce(notTrustedMessage(path, d)); }

namespace {

// Asked by Qt for every file name the process uses; it must not use Qt's
// file classes itself (they would ask it again).
class Guard : public QAbstractFileEngineHandler
{
public:
    Guard(QStringList folders, QStringList places) : m_folders(std::move(folders)), m_places(std::move(places)) {}

    // `path` absolute and clean.
    Distrust judge(const QString &path) const
    {
        for (const QString &place : m_places) {
            if (!path.startsWith(place))
                continue;
            struct stat st;
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                return Distrust(); // a name still to be made
            // Up to the folder holding the place: who may replace the place itself counts too.
            return distrust(path, parentOf(place.left(place.size() - 1)));
        }
        return Distrust();
    }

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
        struct stat st;
        if (inside && ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)
            && !S_ISDIR(st.st_mode)) {
            sayNotRegularOnce(path);
            return new AbsentEntry;
        }
        const Distrust d = judge(path);
        if (!d)
            return nullptr;
        sayNotTrustedOnce(path, d);
        return new AbsentEntry;
    }

private:
    const QStringList m_folders; // absolute, clean, each ending in '/'
    const QStringList m_places;  // the same
};

std::unique_ptr<Guard> g_guard;

} // namespace

namespace {

QStringList absoluteFolders(const QStringList &folders)
{
    QStringList absolute;
    for (const QString &f : folders) {
        const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(f));
        absolute << (clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/'));
    }
    return absolute;
}

} // namespace

void setGuardedFolders(const QStringList &folders, const QStringList &trustedPlaces)
{
    const QStringList absolute = absoluteFolders(folders);
    const QStringList places = absoluteFolders(trustedPlaces);
    // The new guard is in place before the old one goes.
    std::unique_ptr<Guard> next =
        absolute.isEmpty() && places.isEmpty() ? nullptr : std::make_unique<Guard>(absolute, places);
    g_guard = std::move(next);
}

Distrust guardedDistrust(const QString &path)
{
    return g_guard ? g_guard->judge(path) : Distrust();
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
        if (isSpecialFile(path)) {
            sayNotRegularOnce(path);
        } else if (isRegularFile(path)) {
            const Distrust d = guardedDistrust(path);
            if (!d)
                return path;
            sayNotTrustedOnce(path, d);
        }
    }
    return QString();
}

} // namespace ZTools
