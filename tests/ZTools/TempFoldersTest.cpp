#include "ZTools/TempFolders.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

QString pid() { return QString::number(qint64(::getpid())); }

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Free and total bytes per folder; unknown folders report 0 and 0.
struct FakeVolumes
{
    QMap<QString, QPair<uint64_t, uint64_t>> sizes;
    TempFolders::VolumeQuery query()
    {
        return [this](const QString &f, uint64_t &freeBytes, uint64_t &totalBytes) {
            const auto s = sizes.value(f, {0, 0});
            freeBytes = s.first;
            totalBytes = s.second;
        };
    }
};

} // namespace

TEST(TempFolders, PathsFillSubFoldersOf1024)
{
    QTemporaryDir dir;
    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    set.setFolders({dir.path()});
    set.setVolumeQuery([](const QString &, uint64_t &f, uint64_t &t) { f = t = 10 * GiB; });
    const QString sub0 = dir.path() + QStringLiteral("/P.") + pid() + QStringLiteral(".0");
    EXPECT_EQ(set.lastCreatedFolder(), QString());
    EXPECT_EQ(set.chooseFolder(0), sub0 + QStringLiteral("/0"));
    EXPECT_TRUE(QDir(sub0).exists());
    EXPECT_EQ(set.lastCreatedFolder(), sub0);
    QString path;
    for (int i = 1; i < 1024; ++i)
        path = set.chooseFolder(1000);
    EXPECT_EQ(path, sub0 + QStringLiteral("/1023"));
    const QString sub1 = dir.path() + QStringLiteral("/P.") + pid() + QStringLiteral(".1");
    EXPECT_EQ(set.chooseFolder(1000), sub1 + QStringLiteral("/0"));
    EXPECT_TRUE(QDir(sub1).exists());
    EXPECT_EQ(set.createdFolders(), QStringList({sub0, sub1}));
    EXPECT_EQ(set.fileCount(), 1025);
}

TEST(TempFolders, TwoPassFreeSpaceRule)
{
    struct Case
    {
        const char *name;
        QList<QPair<QString, QPair<uint64_t, uint64_t>>> folders; // name, free, total
        uint64_t needed;
        QString chosen; // empty: none
    };
    const Case cases[] = {
        {"1 GiB free suffices for nothing needed", {{"a", {GiB, GiB}}}, 0, "a"},
        {"100 MiB free in the second pass", {{"a", {100 * MiB, GiB}}}, 0, "a"},
        {"just under 100 MiB", {{"a", {100 * MiB - 1, GiB}}}, 0, ""},
        {"500 MiB free, 300 needed: second pass", {{"a", {500 * MiB, 10 * GiB}}}, 300 * MiB, "a"},
        {"400 MiB free, 300 needed", {{"a", {400 * MiB - 1, 10 * GiB}}}, 300 * MiB, ""},
        {"the whole list is tried with 1 GiB first",
         {{"a", {200 * MiB, 10 * GiB}}, {"b", {2 * GiB, 10 * GiB}}},
         0,
         "b"},
        {"volume smaller than the file", {{"a", {2 * GiB, 100 * MiB}}}, 200 * MiB, ""},
        {"an empty entry that qualifies ends the pass", {{"", {2 * GiB, 10 * GiB}}, {"b", {2 * GiB, 10 * GiB}}}, 0, ""},
        {"an empty entry failing the first pass", {{"", {200 * MiB, 10 * GiB}}, {"b", {2 * GiB, 10 * GiB}}}, 0, "b"},
        {"no folders", {}, 0, ""},
        {"absurd size does not wrap", {{"a", {UINT64_MAX - 1, UINT64_MAX}}}, UINT64_MAX - 10, ""},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        FakeVolumes volumes;
        QStringList folders;
        for (const auto &f : c.folders) {
            const QString path = f.first.isEmpty() ? QString() : dir.filePath(f.first);
            folders << path;
            volumes.sizes[path] = f.second;
        }
        TempFolders set;
        set.setPrefix(QStringLiteral("P"));
        set.setFolders(folders);
        set.setVolumeQuery(volumes.query());
        const QString got = set.chooseFolder(c.needed);
        if (c.chosen.isEmpty()) {
            EXPECT_EQ(got, QString()) << c.name;
            EXPECT_EQ(set.fileCount(), 0) << c.name;
        } else {
            EXPECT_EQ(got, dir.filePath(c.chosen) + QStringLiteral("/P.") + pid() + QStringLiteral(".0/0")) << c.name;
        }
    }
}

TEST(TempFolders, SwitchingBaseFoldersCreatesTheSubFolderAgain)
{
    QTemporaryDir a, b;
    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    const QString name = QStringLiteral("/P.") + pid() + QStringLiteral(".0");
    EXPECT_EQ(set.newFilePath(a.path()), a.path() + name + QStringLiteral("/0"));
    EXPECT_EQ(set.newFilePath(b.path()), b.path() + name + QStringLiteral("/1"));
    EXPECT_EQ(set.newFilePath(a.path()), a.path() + name + QStringLiteral("/2"));
    EXPECT_EQ(set.createdFolders(), QStringList({a.path() + name, b.path() + name, a.path() + name}));
}

TEST(TempFolders, PurgeRemovesOnlyStaleScratchFolders)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    // A process id no process has (beyond the kernel's pid_max).
    const QString dead = QStringLiteral("P.2147483647.0");
    const QString deadHidden = QStringLiteral("P.2147483646.3");
    const QString deadNested = QStringLiteral("p.2147483645.1");
    const QString deadUserFile = QStringLiteral("P.2147483644.0");
    const QString alive = QStringLiteral("P.") + pid() + QStringLiteral(".0");
    const QStringList userFolders = {
        QStringLiteral("Photos"), QStringLiteral("P.holiday"),         QStringLiteral("P.12.x"),
        QStringLiteral("P.12"),   QStringLiteral("Pano.2147483647.0"), QStringLiteral("P..0")};
    for (const QString &d : QStringList{dead, deadHidden, deadNested, deadUserFile, alive} + userFolders)
        ASSERT_TRUE(QDir(base).mkdir(d));
    for (const QString &d : QStringList{dead, deadHidden, deadNested, deadUserFile, alive} + userFolders)
        for (const char *f : {"0", "17", "1023"})
            touch(base + QLatin1Char('/') + d + QLatin1Char('/') + QLatin1String(f));
    touch(base + QLatin1Char('/') + deadHidden + QStringLiteral("/.hidden"));
    ASSERT_TRUE(QDir(base + QLatin1Char('/') + deadNested).mkdir(QStringLiteral("inner")));
    touch(base + QLatin1Char('/') + deadUserFile + QStringLiteral("/notes.txt"));
    touch(base + QLatin1Char('/') + deadUserFile + QStringLiteral("/1024"));
    touch(base + QLatin1Char('/') + deadUserFile + QStringLiteral("/007"));

    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    set.setFolders({QString(), base + QStringLiteral("/missing"), base});
    set.purgeStale();

    const QDir root(base);
    EXPECT_FALSE(root.exists(dead));
    // Hidden files and sub-folders keep a folder in place; its scratch files go.
    EXPECT_TRUE(root.exists(deadHidden));
    EXPECT_FALSE(QFile::exists(base + QLatin1Char('/') + deadHidden + QStringLiteral("/0")));
    EXPECT_TRUE(root.exists(deadNested + QStringLiteral("/inner")));
    EXPECT_FALSE(QFile::exists(base + QLatin1Char('/') + deadNested + QStringLiteral("/1023")));
    // Files not named like scratch files are not ours.
    EXPECT_EQ(QDir(base + QLatin1Char('/') + deadUserFile).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("007"), QStringLiteral("1024"), QStringLiteral("notes.txt")}));
    // A running process's folder and the user's folders are untouched.
    for (const QString &d : QStringList{alive} + userFolders)
        EXPECT_EQ(QDir(base + QLatin1Char('/') + d).entryList(QDir::Files).size(), 3) << d.toStdString();
}

// The purge follows no symbolic link: neither a stale-named link to a folder
// nor a scratch-named link to a file leads it to the user's files.
TEST(TempFolders, PurgeFollowsNoSymbolicLink)
{
    QTemporaryDir dir, elsewhere;
    const QString base = dir.path();
    for (const char *f : {"0", "17"})
        touch(elsewhere.filePath(QLatin1String(f)));
    const QString linkedFolder = base + QStringLiteral("/P.2147483647.0");
    ASSERT_TRUE(QFile::link(elsewhere.path(), linkedFolder));
    const QString stale = base + QStringLiteral("/P.2147483646.0");
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("P.2147483646.0")));
    const QString userFile = elsewhere.filePath(QStringLiteral("photo.jpg"));
    touch(userFile);
    ASSERT_TRUE(QFile::link(userFile, stale + QStringLiteral("/5")));
    touch(stale + QStringLiteral("/6"));

    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    set.setFolders({base});
    set.purgeStale();

    EXPECT_TRUE(QFile::exists(elsewhere.filePath(QStringLiteral("0"))));
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(QStringLiteral("17"))));
    EXPECT_TRUE(QFile::exists(userFile));
    EXPECT_FALSE(QFile::exists(stale + QStringLiteral("/6"))); // its own scratch file still goes
}

TEST(TempFolders, ExitRemovesOnlyEmptySessionFolders)
{
    QTemporaryDir dir;
    TempFolders::removeSessionFolders();
    TempFolders *set = TempFolders::instance();
    EXPECT_EQ(TempFolders::instance(), set);
    EXPECT_EQ(set->prefix(), QStringLiteral("ORVEK"));
    set->setPrefix(QStringLiteral("P"));
    set->setFolders({dir.path()});
    set->setVolumeQuery([](const QString &, uint64_t &f, uint64_t &t) { f = t = 10 * GiB; });
    QString kept;
    for (int i = 0; i < 1025; ++i) {
        const QString p = set->chooseFolder(1);
        if (i == 3)
            kept = p;
    }
    const QString last = set->chooseFolder(1);
    touch(kept);
    touch(last);
    TempFolders::removeFile(last);
    EXPECT_FALSE(QFile::exists(last));
    TempFolders::removeSessionFolders();
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QDir(QFileInfo(last).path()).exists());
    // A new set comes with the defaults.
    EXPECT_EQ(TempFolders::instance()->prefix(), QStringLiteral("ORVEK"));
    TempFolders::removeSessionFolders();
}

TEST(TempFolders, ConcurrentPathsAreUnique)
{
    QTemporaryDir dir;
    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    set.setFolders({dir.path()});
    set.setVolumeQuery([](const QString &, uint64_t &f, uint64_t &t) { f = t = 10 * GiB; });
    const int n = 4000;
    std::vector<QString> paths(n);
#pragma omp parallel for num_threads(8)
    for (int i = 0; i < n; ++i)
        paths[size_t(i)] = set.chooseFolder(1);
    QSet<QString> unique;
    for (const QString &p : paths) {
        EXPECT_FALSE(p.isEmpty());
        unique.insert(p);
        EXPECT_TRUE(QDir(QFileInfo(p).path()).exists());
    }
    EXPECT_EQ(unique.size(), n);
}
