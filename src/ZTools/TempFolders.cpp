#include "ZTools/TempFolders.h"

#include "ZTools/ZSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

TempFolders *g_set = nullptr;

constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr int FilesPerFolder = 1024;

bool allDigits(const QStringRef &s)
{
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
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void removeIfEmpty(const QString &folder)
{
    QDir dir(folder);
    if (dir.exists() && dir.entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        dir.rmdir(folder);
}

// Only the scratch files this program names 0 to 1023, then the folder when
// that left it empty.
void removeScratchFolder(const QString &folder)
{
    QDir sub(folder);
    for (const QString &file : sub.entryList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted)) {
        bool ok = false;
        const int n = file.toInt(&ok);
        if (ok && n >= 0 && n < FilesPerFolder && file == QString::number(n))
            sub.remove(file);
    }
    removeIfEmpty(folder);
}

} // namespace

TempFolders::TempFolders()
    : m_folders(QStandardPaths::standardLocations(QStandardPaths::TempLocation)), m_query(&ZSystemInfo::DiskInfo)
{
}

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
    for (const QString &folder : g_set->createdFolders())
        removeIfEmpty(folder);
    delete g_set;
    g_set = nullptr;
}

void TempFolders::setPrefix(const QString &prefix) { m_prefix = prefix; }
void TempFolders::setFolders(const QStringList &folders) { m_folders = folders; }
void TempFolders::setVolumeQuery(VolumeQuery query)
{
    m_query = query ? std::move(query) : VolumeQuery(&ZSystemInfo::DiskInfo);
}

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
            uint64_t freeBytes = 0, totalBytes = 0;
            m_query(folder, freeBytes, totalBytes);
            if (freeBytes >= wanted && totalBytes >= needed) {
                if (!folder.isEmpty())
                    return newFilePath(folder);
                break; // an empty entry ends the pass
            }
        }
    }
    return QString();
}

QString TempFolders::newFilePath(const QString &base)
{
    const int n = m_fileCounter.fetch_add(1);
    const QString sub = base + QLatin1Char('/') + m_prefix + QLatin1Char('.') + QString::number(qint64(::getpid()))
        + QLatin1Char('.') + QString::number(n / FilesPerFolder);
    {
        std::lock_guard<std::mutex> lock(m_createdLock);
        if (m_created.isEmpty() || m_created.last() != sub) {
            QDir().mkdir(sub);
            m_created.append(sub);
        }
    }
    return QDir::toNativeSeparators(sub + QLatin1Char('/') + QString::number(n % FilesPerFolder));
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
    for (const QString &base : m_folders) {
        if (base.isEmpty())
            continue;
        const QDir dir(base);
        if (!dir.exists())
            continue;
        const QStringList candidates =
            dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
        for (const QString &name : candidates) {
            if (isStaleFolderName(name))
                removeScratchFolder(dir.filePath(name));
        }
    }
}

void TempFolders::removeSessionScratch()
{
    m_closed.store(true);
    for (const QString &folder : createdFolders())
        removeScratchFolder(folder);
}

void TempFolders::removeFile(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}
