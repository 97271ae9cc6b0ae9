/*
 * Reads facts about the machine from small kernel text files, a few system calls and the CPUID
 * instruction, and writes byte counts as short text. Most static questions go through one
 * process-wide object, which info() creates on demand unless instance() was given one earlier, and
 * that object reads only the paths and callbacks in its sources. The topology is worked out once
 * per object, while memory figures and texts are read afresh. The shared pointer, its flag and the
 * cached topology are plain variables without a lock.
 */
#include "ZTools/ZSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cpuid.h>
#include <omp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace {

ZSystemInfo *g_info = nullptr;
bool g_initialised = false;

ZSystemInfo *info()
{
    // After release() the pointer is null again, so a later question builds a new object with
    // default sources.
    if (!g_info)
        ZSystemInfo::instance();
    return g_info;
}

QSet<int> processAffinity()
{
    QSet<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed call leaves the set empty; topology() then counts 0 processors and the OpenMP
    // fallback answers instead.
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.insert(i);
    return cpus;
}

QString readLine(const QString &path)
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty text, which callers treat as no
    // answer.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

int ompFallback(int count)
{
    if (count > 0)
        return count;
    const int omp = omp_get_max_threads();
    return omp > 0 ? omp : 1;
}

// True when the block device behind `path` says it is removable.
bool onRemovableDrive(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // The device number leads to the drive's sysfs folder: 8:1 may resolve to a path ending in
    // sda/sda1. A file system with no block device behind it has no such link and counts as not
    // removable.
    const QString dev = QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    const QString real = QFileInfo(dev).canonicalFilePath();
    if (real.isEmpty())
        return false;
    // A partition has no flag of its own: its disk is the parent folder.
    for (const QString &dir : {real, QFileInfo(real).path()}) {
        const QString flag = readLine(dir + QStringLiteral("/removable"));
        // The first folder that has a flag decides; the parent is asked only when the device's own
        // folder has none.
        if (!flag.isEmpty())
            return flag == QLatin1String("1");
    }
    return false;
}

} // namespace

ZSystemInfo::ZSystemInfo() : ZSystemInfo(Sources()) {}

ZSystemInfo::ZSystemInfo(const Sources &sources) : m_sources(sources)
{
    // Callbacks left empty get the real ones, so a caller may replace just some sources. Both are
    // later called unchecked, and calling an empty std::function throws.
    if (!m_sources.affinity)
        m_sources.affinity = processAffinity;
    if (!m_sources.hostName)
        m_sources.hostName = [] { return QSysInfo::machineHostName(); };
}

void ZSystemInfo::instance(ZSystemInfo *existing)
{
    if (g_initialised)
        return;
    // Ownership passes here: release() deletes the object even when it was adopted, so `existing`
    // must come from new.
    g_info = existing ? existing : new ZSystemInfo;
    g_initialised = true;
}

ZSystemInfo *ZSystemInfo::current() { return g_info; }

void ZSystemInfo::release()
{
    if (!g_initialised)
        return;
    delete g_info;
    g_info = nullptr;
    g_initialised = false;
}

ZSystemInfo::Topology ZSystemInfo::topology()
{
    if (m_topologyDone)
        return m_topology;
    // Set before the work, so a failed enumeration is remembered too and not tried again.
    m_topologyDone = true;
    const QSet<int> cpus = m_sources.affinity();
    std::set<std::pair<int, int>> cores;
    int logical = 0;
    for (int cpu : cpus) {
        const QString dir = m_sources.cpuSysfs + QStringLiteral("/cpu%1/topology/").arg(cpu);
        bool okPackage = false, okCore = false;
        const int package = readLine(dir + QStringLiteral("physical_package_id")).toInt(&okPackage);
        const int core = readLine(dir + QStringLiteral("core_id")).toInt(&okCore);
        if (!okPackage || !okCore) {
            // One unreadable processor makes the whole enumeration unreliable.
            m_topology = Topology();
            return m_topology;
        }
        ++logical;
        // Core ids can repeat between packages, so a core is the pair of both. Two packages of 4
        // cores with 2 threads each insert 16 times but leave 8 pairs.
        cores.insert({package, core});
    }
    m_topology.logical = logical;
    m_topology.cores = int(cores.size());
    return m_topology;
}

int ZSystemInfo::logicalProcessors() { return ompFallback(topology().logical); }
int ZSystemInfo::cores() { return ompFallback(topology().cores); }

uint64_t ZSystemInfo::meminfoValue(const char *key)
{
    QFile f(m_sources.meminfo);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The colon makes the whole name match, not just the beginning of a longer one.
    const QByteArray wanted = QByteArray(key) + ':';
    // /proc files report no size: read what there is, up to a sane cap.
    const QList<QByteArray> lines = f.read(64 * 1024).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(wanted))
            continue;
        const QList<QByteArray> parts = line.mid(wanted.size()).simplified().split(' ');
        bool ok = false;
        const uint64_t value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return 0;
        // "MemTotal: 16314532 kB" gives 16314532 * 1024 = 16706080768 bytes; a number without the
        // unit is taken as it stands.
        const bool kilo = parts.size() > 1 && parts[1].toLower() == "kb";
        return kilo ? value * 1024 : value;
    }
    return 0;
}

uint64_t ZSystemInfo::installedMemory() { return roundedMemory(meminfoValue("MemTotal")); }
uint64_t ZSystemInfo::memoryAvailable() { return meminfoValue("MemAvailable"); }

uint64_t ZSystemInfo::roundedMemory(uint64_t installed)
{
    // Rounds to the nearest multiple of 2^28 bytes (256 MiB). 16706080768 bytes are 62.2 units,
    // hence 62, or 15.5 GiB. A failed reading of 0 stays 0.
    const float units = std::floor(float(installed) / float(1 << 28) + 0.5f);
    return uint64_t(units) << 28;
}

uint64_t ZSystemInfo::cacheSizeFor(uint64_t available)
{
    const float a = float(available) * (1.0f / 1073741824.0f);
    // The largest of three figures wins: 0.128 GiB, 66% of the available memory, or all but 4 GiB
    // of it. With 8 GiB available that is 5.28 GiB; with 16 GiB it is 12, as 0.66 * 16 is only
    // 10.56. An unknown amount (0) gives the 0.128 GiB floor.
    float gib = std::max(0.128f, 0.66f * a);
    gib = std::max(gib, a - 4.0f);
    return uint64_t(gib * 1073741824.0f);
}

QString ZSystemInfo::systemText()
{
    // The distribution's own name, else the kernel's.
    QString name;
    QFile f(m_sources.osRelease);
    if (f.open(QIODevice::ReadOnly)) {
        for (int i = 0; i < 100 && !f.atEnd(); ++i) {
            const QString line = QString::fromUtf8(f.readLine(1024)).trimmed();
            if (line.startsWith(QLatin1String("PRETTY_NAME="))) {
                // 12 is the length of "PRETTY_NAME=". A value that opens with a quote then loses
                // its first and last characters.
                name = line.mid(12);
                if (name.size() >= 2 && (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char('\''))))
                    name = name.mid(1, name.size() - 2);
                break;
            }
        }
    }
    if (name.isEmpty()) {
        struct utsname u;
        name = ::uname(&u) == 0
            ? QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release))
            : QStringLiteral("Linux");
    }
    QString text = name + QStringLiteral(" 64-bit");
    const QString host = m_sources.hostName();
    text += host.isEmpty() ? QStringLiteral(" noname") : QStringLiteral(" | %1").arg(host);
    return text;
}

int ZSystemInfo::logicalProcessorCount() { return info()->logicalProcessors(); }
int ZSystemInfo::coreCount() { return info()->cores(); }

int ZSystemInfo::threadsPerCore()
{
    // Never 0, as ompFallback() gives at least 1, so the division holds. It rounds down: 12
    // logical processors on 8 cores give 1.
    const int cores = coreCount();
    return std::max(1, logicalProcessorCount() / cores);
}

QString ZSystemInfo::cpuName()
{
    unsigned int regs[12] = {};
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000000 reports the highest extended leaf; the brand string needs those up to
    // 0x80000004.
    if (!__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) || eax < 0x80000004u)
        return QString();
    for (unsigned int leaf = 0; leaf < 3; ++leaf)
        __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2], &regs[leaf * 4 + 3]);
    // Three leaves of four 4-byte registers make 48 bytes; the 49th stays zero and ends the text.
    char brand[49] = {};
    std::memcpy(brand, regs, 48);
    return QString::fromLatin1(brand);
}

uint64_t ZSystemInfo::totalMemory() { return info()->installedMemory(); }
uint64_t ZSystemInfo::availableMemory() { return info()->memoryAvailable(); }
uint64_t ZSystemInfo::defaultCacheSize() { return cacheSizeFor(availableMemory()); }
QString ZSystemInfo::windowsVersionText() { return info()->systemText(); }

void ZSystemInfo::DiskInfo(const QString &path, uint64_t &freeBytes, uint64_t &totalBytes)
{
    QueryDiskInfo(path, freeBytes, totalBytes);
}

bool ZSystemInfo::QueryDiskInfo(const QString &path, uint64_t &freeBytes, uint64_t &totalBytes)
{
    // Cleared first, so that every early return leaves both at 0.
    freeBytes = 0;
    totalBytes = 0;
    if (path.isEmpty() || onRemovableDrive(path))
        return false;
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // f_bavail leaves out blocks reserved for privileged users, and the block counts are in units
    // of f_frsize, not f_bsize.
    freeBytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    totalBytes = uint64_t(st.f_blocks) * uint64_t(st.f_frsize);
    return true;
}

QString ZSystemInfo::sizeText(ByteCount bytes)
{
    const QString units[] = {tr("Bytes"), tr("KB"), tr("MB"), tr("GB"), tr("TB")};
    float v = float(bytes);
    int unit = 0;
    while (v >= 1024.0f && unit < 4) {
        v /= 1024.0f;
        ++unit;
    }
    // Four characters of a number of five digits or more would cut its
    // magnitude, not its digits.
    if (unit == 4 && v >= 10000.0f)
        return QStringLiteral("%1 %2").arg(decimalText(bytes >> 40), units[unit]);
    // 1000000000 bytes are 953.674 MB, cut to "953."; the mark at index 3 is then dropped, giving
    // "953 MB". 1536 bytes give "1.5 KB".
    QString number = QString::number(double(v), 'g', 6).left(4);
    const int mark = std::max({number.lastIndexOf(QLatin1Char('.')), number.lastIndexOf(QLatin1Char(',')),
                               number.lastIndexOf(QLatin1Char(' '))});
    if (mark == 3)
        number.truncate(3);
    return QStringLiteral("%1 %2").arg(number, units[unit]);
}

QString ZSystemInfo::decimalText(ByteCount bytes)
{
    // 2^128 - 1 has 39 digits, so 40 are enough. Digits come out lowest first (305 is stored as 5,
    // 0, 3) and are appended backwards; the do loop makes 0 give "0".
    char digits[40];
    int n = 0;
    do {
        digits[n++] = char('0' + int(bytes % 10));
        bytes /= 10;
    } while (bytes != 0);
    QString text;
    text.reserve(n);
    while (n > 0)
        text.append(QLatin1Char(digits[--n]));
    return text;
}
