#pragma once
// Facts about the machine: memory, default cache size, disk space, the
// operating-system text, the processor's name and its core and logical
// processor counts, and byte counts written for people.
//
// On Linux the processor topology comes from sysfs (package and core id of
// every processor the process may run on, per sched_getaffinity), memory from
// /proc/meminfo, disk space from statvfs, the system name from os-release and
// uname, the processor name from the CPUID brand string. Each source can be
// replaced (Sources) so the answers can be checked on a made-up machine.
// Nothing here reports an error: a failed source gives 0, and every processor
// count falls back to the OpenMP maximum, then to 1.
#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>

class ZSystemInfo
{
    Q_DECLARE_TR_FUNCTIONS(ZSystemInfo)
public:
    struct Sources
    {
        QString cpuSysfs = QStringLiteral("/sys/devices/system/cpu");
        QString meminfo = QStringLiteral("/proc/meminfo");
        QString osRelease = QStringLiteral("/etc/os-release");
        // Processors the process may run on; empty when unknown.
        std::function<QSet<int>()> affinity;
        std::function<QString()> hostName;
    };

    // Processor counts from the topology, computed once (0 when it failed).
    struct Topology
    {
        int logical = 0;
        int cores = 0;
    };

    ZSystemInfo();
    explicit ZSystemInfo(const Sources &sources);

    // Adopts `existing`, or creates the singleton; does nothing once initialised.
    static void instance(ZSystemInfo *existing = nullptr);
    static ZSystemInfo *current();
    static void release();

    // The answers of the process-wide object (created on first use).
    static int logicalProcessorCount();
    static int coreCount();
    static int threadsPerCore();
    static QString cpuName();
    static uint64_t totalMemory();
    static uint64_t totalMemoryGB() { return totalMemory(); } // other name; bytes
    static uint64_t availableMemory();
    static uint64_t defaultCacheSize();
    static QString windowsVersionText();
    static QString platformName() { return QStringLiteral("x64"); }

    // Free bytes available to the caller and total bytes of the volume holding
    // `path`; both 0 when the query fails or the volume is a removable drive.
    static void DiskInfo(const QString &path, uint64_t &freeBytes, uint64_t &totalBytes);
    // The same, telling whether the volume answered at all: false (both 0)
    // when the query failed or the volume is a removable drive, so that an
    // unknown free space is not taken for a full volume.
    static bool QueryDiskInfo(const QString &path, uint64_t &freeBytes, uint64_t &totalBytes);
    // A byte count wider than 64 bits: the estimate of an output of the
    // largest size with many layers passes 2^64 bytes.
    using ByteCount = unsigned __int128;
    // "1.5 KB", "953 MB": at most four characters of the number, cut not
    // rounded; from 10000 TB on the whole number of TB, so that the figure
    // always agrees with the count it stands for.
    static QString sizeText(ByteCount bytes);
    // The count as a plain decimal number.
    static QString decimalText(ByteCount bytes);

    // The same answers of this object, from its own sources.
    Topology topology();
    int logicalProcessors();
    int cores();
    uint64_t installedMemory();
    uint64_t memoryAvailable();
    QString systemText();

    // The pure rules behind the answers above.
    static uint64_t roundedMemory(uint64_t installed);
    static uint64_t cacheSizeFor(uint64_t available);

private:
    uint64_t meminfoValue(const char *key);

    Sources m_sources;
    bool m_topologyDone = false;
    Topology m_topology;
};
