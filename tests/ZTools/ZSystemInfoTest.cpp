/*
 * Checks memory, processor, disk and system-name queries against faked inputs, and a few of them
 * against the real machine. The fakes go in through a Sources record: paths to files written in a
 * temporary folder, and functions for affinity and host name. A query object is built from the
 * record after it is filled, so each change of a source is followed by a new object. The shared
 * instance is process-wide, so the singleton test releases it before and after use.
 */
#include "ZTools/ZSystemInfo.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>

namespace {
void write(const QString &path, const QByteArray &text)
{
    // QFile creates the file but not its folders, and the topology paths are several levels deep.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed assertion leaves this helper only; the calling test runs on without the file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;
} // namespace

TEST(ZSystemInfoLocale, SizeText)
{
    struct Case
    {
        uint64_t bytes;
        const char *text;
    };
    // Below 1000 the figure is cut to three digits, not rounded: 1000000000 / 1048576 = 953.67
    // gives 953. From 1000 on it is a whole number in the same unit: 1048575 / 1024 = 1023.999
    // gives "1024 KB", not "1 MB".
    const Case cases[] = {
        {0, "0 Bytes"},
        {999, "999 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},
        {uint64_t(123.456 * MiB), "123 MB"},
        {uint64_t(1.99999 * GiB), "1.99 GB"},
        {1000000000, "953 MB"},
        {3072 * 1024 * GiB, "3072 TB"},
        {uint64_t(10.5 * GiB), "10.5 GB"},
        // From five digits of TB on, the whole number of TB.
        {9999 * 1024 * GiB, "9999 TB"},
        {10000 * 1024 * GiB, "10000 TB"},
        {uint64_t(1) << 60, "1048576 TB"},
        {~uint64_t(0), "16777215 TB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZSystemInfo::sizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    // Counts past 64 bits, and their plain decimal form.
    const ZSystemInfo::ByteCount wide = ZSystemInfo::ByteCount(~uint64_t(0)) * 330;
    // 330 * (2^64 - 1) lies just under 330 * 2^24 = 5536481280 TB, so cutting gives a last digit
    // of 79 instead of 80.
    EXPECT_EQ(ZSystemInfo::decimalText(wide), QStringLiteral("6087425544324152032950"));
    EXPECT_EQ(ZSystemInfo::sizeText(wide), QStringLiteral("5536481279 TB"));
    EXPECT_EQ(ZSystemInfo::decimalText(0), QStringLiteral("0"));
    EXPECT_EQ(ZSystemInfo::decimalText(~uint64_t(0)), QStringLiteral("18446744073709551615"));
}

TEST(ZSystemInfo, MemoryRules)
{
    // Rounds to the nearest 256 MiB: a gap of 100 MiB is under half a step and closes, one of 200
    // MiB is nearer to a whole step below.
    EXPECT_EQ(ZSystemInfo::roundedMemory(16 * GiB - 100 * MiB), 16 * GiB);
    EXPECT_EQ(ZSystemInfo::roundedMemory(16 * GiB - 200 * MiB), 16 * GiB - 256 * MiB);
    // 12 and 16 GiB leave 4 GiB to the rest of the system, 8 GiB gives 66 percent (5.28), and a
    // tenth of a GiB is lifted to 0.128 GiB.
    EXPECT_EQ(ZSystemInfo::cacheSizeFor(12 * GiB), 8 * GiB);
    EXPECT_EQ(ZSystemInfo::cacheSizeFor(16 * GiB), 12 * GiB);
    EXPECT_NEAR(double(ZSystemInfo::cacheSizeFor(8 * GiB)) / double(GiB), 5.28, 1e-5);
    EXPECT_NEAR(double(ZSystemInfo::cacheSizeFor(GiB / 10)) / double(GiB), 0.128, 1e-6);

    QTemporaryDir dir;
    ZSystemInfo::Sources s;
    s.meminfo = dir.filePath(QStringLiteral("meminfo"));
    // 16674816 kB is 16 GiB less 100 MiB, so the installed size has to be rounded up; 12582912 kB
    // is 12 GiB exactly.
    write(s.meminfo, "MemTotal:       16674816 kB\nMemFree:  100 kB\nMemAvailable:   12582912 kB\n");
    ZSystemInfo info(s);
    EXPECT_EQ(info.installedMemory(), 16 * GiB);
    EXPECT_EQ(info.memoryAvailable(), 12 * GiB);
    // An unreadable file reports 0, not an error.
    s.meminfo = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(ZSystemInfo(s).installedMemory(), 0u);
    // The real machine answers something sensible.
    EXPECT_GT(ZSystemInfo::totalMemory(), 0u);
    EXPECT_GE(ZSystemInfo::defaultCacheSize(), uint64_t(0.128 * GiB) - 1);
}

TEST(ZSystemInfo, TopologyAndFallbacks)
{
    QTemporaryDir dir;
    ZSystemInfo::Sources s;
    s.cpuSysfs = dir.path();
    // Two packages with two cores each (same core ids in both), two threads per core.
    QSet<int> cpus;
    // Numbering runs over cores first, then threads: processors 0 and 2 are the two threads of
    // core 0 in package 0, and 4 to 7 belong to package 1.
    int cpu = 0;
    for (int p = 0; p < 2; ++p)
        for (int t = 0; t < 2; ++t)
            for (int c = 0; c < 2; ++c, ++cpu) {
                write(dir.filePath(QStringLiteral("cpu%1/topology/physical_package_id").arg(cpu)),
                      QByteArray::number(p));
                write(dir.filePath(QStringLiteral("cpu%1/topology/core_id").arg(cpu)), QByteArray::number(c));
                cpus.insert(cpu);
            }
    s.affinity = [cpus] { return cpus; };
    ZSystemInfo info(s);
    EXPECT_EQ(info.logicalProcessors(), 8);
    // Core ids repeat between packages, so a core is counted by package and id together; ids alone
    // would give 2.
    EXPECT_EQ(info.cores(), 4);
    // Only the processors the process may use count.
    s.affinity = [] { return QSet<int>({0, 2}); };
    EXPECT_EQ(ZSystemInfo(s).logicalProcessors(), 2);
    EXPECT_EQ(ZSystemInfo(s).cores(), 1);
    // A failed enumeration: both counts are the OpenMP maximum.
    s.affinity = [] { return QSet<int>({0, 99}); };
    ZSystemInfo broken(s);
    EXPECT_EQ(broken.topology().logical, 0);
    EXPECT_EQ(broken.logicalProcessors(), omp_get_max_threads());
    EXPECT_EQ(broken.cores(), omp_get_max_threads());
}

TEST(ZSystemInfo, SingletonDiskAndTexts)
{
    ZSystemInfo::release();
    auto *mine = new ZSystemInfo;
    ZSystemInfo::instance(mine);
    ZSystemInfo other;
    // The object on the stack must not replace the first one.
    ZSystemInfo::instance(&other); // ignored once initialised
    EXPECT_EQ(ZSystemInfo::current(), mine);
    EXPECT_GE(ZSystemInfo::logicalProcessorCount(), ZSystemInfo::coreCount());
    EXPECT_GE(ZSystemInfo::threadsPerCore(), 1);
    EXPECT_EQ(ZSystemInfo::platformName(), QStringLiteral("x64"));
    ZSystemInfo::release();
    EXPECT_EQ(ZSystemInfo::current(), nullptr);

    QTemporaryDir dir;
    // Starting from 1 shows that the zeros expected below for a missing path were really written.
    uint64_t freeBytes = 1, total = 1;
    ZSystemInfo::DiskInfo(dir.path(), freeBytes, total);
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, total);
    ZSystemInfo::DiskInfo(dir.filePath(QStringLiteral("none/such")), freeBytes, total);
    EXPECT_EQ(freeBytes, 0u);
    EXPECT_EQ(total, 0u);
    ZSystemInfo::DiskInfo(QString(), freeBytes, total);
    EXPECT_EQ(total, 0u);
    // The answering form tells an unknown volume from a full one.
    EXPECT_TRUE(ZSystemInfo::QueryDiskInfo(dir.path(), freeBytes, total));
    EXPECT_GT(total, 0u);
    EXPECT_FALSE(ZSystemInfo::QueryDiskInfo(dir.filePath(QStringLiteral("none/such")), freeBytes, total));
    EXPECT_EQ(total, 0u);

    ZSystemInfo::Sources s;
    s.osRelease = dir.filePath(QStringLiteral("os-release"));
    // PRETTY_NAME has to win over the NAME line before it.
    write(s.osRelease, "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    s.hostName = [] { return QStringLiteral("studio"); };
    EXPECT_EQ(ZSystemInfo(s).systemText(), QStringLiteral("Debian GNU/Linux 12 (bookworm) 64-bit | studio"));
    s.hostName = [] { return QString(); };
    EXPECT_TRUE(ZSystemInfo(s).systemText().endsWith(QStringLiteral(" 64-bit noname")));
}
