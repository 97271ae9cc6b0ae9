/*
 * Tests the scratch file store: which base folder is chosen by free space, how files are numbered
 * into sub-folders named prefix.pid.number, and what is removed at exit or when stale folders are
 * purged. A set gets its prefix, folders and volume query first, then hands out paths or
 * descriptors; a faked query makes the choice independent of the real disk. Further tests plant
 * links, files and other users' folders where the store works, and check that nothing outside its
 * own folders is touched. Some checks need root and are left out or done differently without it.
 */
#include "ZTools/TempFolders.h"
#include "QtPrint.h"
#include "common/PlantedScratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

QString pid() { return QString::number(qint64(::getpid())); }

// Creates the file, or empties one that is there. A failed assertion returns from this helper
// only: the calling test is marked failed but runs on.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Free and total bytes per folder; unknown folders report 0 and 0.
struct FakeVolumes
{
    QMap<QString, QPair<uint64_t, uint64_t>> sizes;
    // The returned function holds a pointer to this object and reads sizes at each call, so the
    // object must outlive every set that uses it; the tests declare it before the set.
    TempFolders::VolumeQuery query()
    {
        return [this](const QString &f, uint64_t &freeBytes, uint64_t &totalBytes) {
            const auto s = sizes.value(f, {0, 0});
            freeBytes = s.first;
            totalBytes = s.second;
        };
    }
};

// The process's umask for one scope.
struct Umask
{
    // The umask belongs to the whole process, so files made by other threads meanwhile would get
    // it too. The member keeps the value the call returned, and the destructor puts it back even
    // when an assertion leaves the test early.
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// Describes a link itself rather than its target, so a link standing in for a folder fails the
// S_ISDIR checks.
struct stat statOf(const QString &path)
{
    struct stat st;
    // Zeroed because the result of lstat is not looked at: for a missing path the mode stays 0,
    // which is neither a folder nor a file.
    std::memset(&st, 0, sizeof st);
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Gives each folder 10 GiB free, so that free space never decides the outcome of a test about
// something else.
void roomy(TempFolders &set)
{
    set.setVolumeQuery([](const QString &, uint64_t &f, uint64_t &t) { f = t = 10 * GiB; });
}

// The text for a file that cannot be opened keeps it apart from an empty one, which gives an empty
// array.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

} // namespace

// A sub-folder takes the file numbers 0 to 1023, then the next one starts again at 0. It is made
// when its first path is handed out; the files themselves are not.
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
    // The call above took number 0, so these 1023 calls end at 1023 and fill the first sub-folder;
    // the next call must open ".1", bringing the count to 1024 + 1 = 1025.
    for (int i = 1; i < 1024; ++i)
        path = set.chooseFolder(1000);
    EXPECT_EQ(path, sub0 + QStringLiteral("/1023"));
    const QString sub1 = dir.path() + QStringLiteral("/P.") + pid() + QStringLiteral(".1");
    EXPECT_EQ(set.chooseFolder(1000), sub1 + QStringLiteral("/0"));
    EXPECT_TRUE(QDir(sub1).exists());
    EXPECT_EQ(set.createdFolders(), QStringList({sub0, sub1}));
    EXPECT_EQ(set.fileCount(), 1025);
}

// The whole list is first tried for a folder with 1 GiB to spare, then again for one with 100 MiB
// beyond the size needed. With 300 MiB needed, 400 MiB is thus the least that serves, and one byte
// less gives no folder. The volume's total size must hold the file as well.
TEST(TempFolders, TwoPassFreeSpaceRule)
{
    struct Case
    {
        const char *name;
        QList<QPair<QString, QPair<uint64_t, uint64_t>>> folders; // name, free, total
        uint64_t needed;
        QString chosen; // empty: none
    };
    // In the order case "a" with 200 MiB would pass the second round, but "b" already passes the
    // first. In the absurd case UINT64_MAX - 10 plus 100 MiB would wrap to 104857589, and the
    // folder would seem to have ample room.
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
        {"a folder where no sub-folder can be made gives way",
         {{"missing", {2 * GiB, 10 * GiB}}, {"b", {2 * GiB, 10 * GiB}}},
         0,
         "b"},
    };
    for (const Case &c : cases) {
        // Each case in base folders of its own ("missing" is not made).
        QTemporaryDir dir;
        FakeVolumes volumes;
        QStringList folders;
        for (const auto &f : c.folders) {
            // An empty entry must reach the set as an empty string, since filePath would turn it
            // into the temporary folder itself. Its sizes are then stored under the empty key.
            const QString path = f.first.isEmpty() ? QString() : dir.filePath(f.first);
            if (!path.isEmpty() && f.first != QLatin1String("missing"))
                QDir().mkpath(path);
            folders << path;
            // "missing" is given room too, so it is passed over only because no sub-folder can be
            // made in it, not for lack of space.
            volumes.sizes[path] = f.second;
        }
        TempFolders set;
        set.setPrefix(QStringLiteral("P"));
        set.setFolders(folders);
        set.setVolumeQuery(volumes.query());
        const QString got = set.chooseFolder(c.needed);
        if (c.chosen.isEmpty()) {
            EXPECT_EQ(got, QString()) << c.name;
            // A choice that fails must not use up a file number.
            EXPECT_EQ(set.fileCount(), 0) << c.name;
        } else {
            EXPECT_EQ(got, dir.filePath(c.chosen) + QStringLiteral("/P.") + pid() + QStringLiteral(".0/0")) << c.name;
        }
    }
}

// Naming the base folder directly skips the free-space choice. File numbers belong to the set and
// run on across bases (0, 1, 2) while the sub-folder number stays 0. Coming back to the first base
// reuses the folder there but lists it a second time.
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
    // The small "p" is deliberate: the files in this folder are expected to go although the prefix
    // set below is "P", so the prefix is matched whatever its case.
    const QString deadNested = QStringLiteral("p.2147483645.1");
    const QString deadUserFile = QStringLiteral("P.2147483644.0");
    const QString alive = QStringLiteral("P.") + pid() + QStringLiteral(".0");
    // Each name misses the pattern prefix.pid.number in one way: no dots, a word or nothing for
    // the pid, a last part that is no number or is absent, or a longer prefix.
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
    // 1024 is one above the highest scratch number and 007 has leading zeros, names the store
    // never gives out, so both must stay although they are all digits.
    touch(base + QLatin1Char('/') + deadUserFile + QStringLiteral("/1024"));
    touch(base + QLatin1Char('/') + deadUserFile + QStringLiteral("/007"));

    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    // The empty and the missing entry come first to show that they are skipped and do not end the
    // purge before it reaches the real folder.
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
    // These names look like scratch files, so a purge that went through the folder link would
    // delete them, and the checks below would notice.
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
    // Drops any shared set that earlier tests left behind, so that instance() makes a new one and
    // the default prefix can be checked.
    TempFolders::removeSessionFolders();
    TempFolders *set = TempFolders::instance();
    EXPECT_EQ(TempFolders::instance(), set);
    EXPECT_EQ(set->prefix(), QStringLiteral("ORVEK"));
    set->setPrefix(QStringLiteral("P"));
    set->setFolders({dir.path()});
    set->setVolumeQuery([](const QString &, uint64_t &f, uint64_t &t) { f = t = 10 * GiB; });
    QString kept;
    // 1025 paths fill ".0" and take number 0 in ".1". The path kept is ".0/3", and the one asked
    // for after the loop is ".1/1", so the two files lie in different sub-folders.
    for (int i = 0; i < 1025; ++i) {
        const QString p = set->chooseFolder(1);
        if (i == 3)
            kept = p;
    }
    const QString last = set->chooseFolder(1);
    touch(kept);
    touch(last);
    // This empties ".1", which the exit step then removes, while ".0" stays because it still holds
    // a file.
    TempFolders::removeFile(last);
    EXPECT_FALSE(QFile::exists(last));
    // Ends the shared set, too: the check below finds the default prefix again, so the pointer
    // taken at the start is not to be used from here on.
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
    // 4000 paths need four sub-folders (3 * 1024 = 3072, then 928 more), so the change to a new
    // sub-folder happens three times while threads compete. The vector has its full size
    // beforehand, so a thread writes only to elements of its own.
    const int n = 4000;
    std::vector<QString> paths(n);
#pragma omp parallel for num_threads(8)
    for (int i = 0; i < n; ++i)
        paths[size_t(i)] = set.chooseFolder(1);
    QSet<QString> unique;
    for (const QString &p : paths) {
        EXPECT_FALSE(p.isEmpty());
        unique.insert(p);
        // A path may be used at once, even by a thread that did not make the folder itself, so the
        // folder must be there for each path.
        EXPECT_TRUE(QDir(QFileInfo(p).path()).exists());
    }
    EXPECT_EQ(unique.size(), n);
}

// A created scratch file is new, read-write, the user's alone (0600) in a
// sub-folder that is the user's alone (0700), whatever the umask; without
// room there is none, and errno says so.
TEST(TempFolders, CreatedFilesAndTheirSubFolderAreTheUsersAloneWhateverTheUmask)
{
    // Masks 0, 002 and 022 would let group or others keep some rights if the modes asked for were
    // wider than 0600 and 0700; 077 is the strict end.
    for (const mode_t mask : {mode_t(002), mode_t(022), mode_t(0), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const Umask scoped(mask);
        QTemporaryDir dir;
        TempFolders set;
        set.setPrefix(QStringLiteral("P"));
        set.setFolders({dir.path()});
        roomy(set);
        const QString sub0 = dir.path() + QStringLiteral("/P.") + pid() + QStringLiteral(".0");
        QString path, second;
        const int fd = set.createFile(5, &path);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const int fd2 = set.createFile(5, &second);
        ASSERT_GE(fd2, 0) << std::strerror(errno);
        EXPECT_EQ(path, sub0 + QStringLiteral("/0"));
        EXPECT_EQ(second, sub0 + QStringLiteral("/1"));
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Masking with 07777 compares the set-id and sticky bits along with the rights, so none of
        // those may be set either.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
        // Close-on-exec keeps a program started later from inheriting the scratch file.
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        ASSERT_EQ(::write(fd, "abc", 3), 3);
        EXPECT_EQ(contentOf(path), QByteArray("abc"));
        const struct stat folder = statOf(sub0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(folder.st_uid, ::geteuid());
        ::close(fd);
        ::close(fd2);
        TempFolders::removeFile(path);
        TempFolders::removeFile(second);
    }
    TempFolders full;
    full.setFolders({QStringLiteral("/nowhere")});
    QString untouched = QStringLiteral("as it was");
    // Cleared so that ENOSPC below can only come from this call. The path argument must keep its
    // old text on failure, which is why it starts with one.
    errno = 0;
    EXPECT_EQ(full.createFile(0, &untouched), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(untouched, QStringLiteral("as it was"));
}

// Whatever stands under the name a sub-folder of the run would take (a
// folder of another user's, or of the user's, open to all with links to the
// user's files; a link to the user's folder; a file) is never entered: the
// run takes other names, in folders of its own, and what it writes there
// reaches none of the user's files.
TEST(TempFolders, TakenSubFolderNamesAreNeverEntered)
{
    const Umask scoped(002);
    QTemporaryDir dir, victims, elsewhere;
    VoxTest::PlantedScratch plants(victims.path());
    const QString stem = QStringLiteral("P.") + pid() + QLatin1Char('.');
    // The first four names the run would take are occupied before the set is asked for anything: 0
    // and 1 by planted folders, 2 by a link and 3 by a plain file.
    ASSERT_TRUE(plants.plant(dir.path(), {stem + QLatin1Char('0'), stem + QLatin1Char('1')}));
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(stem + QLatin1Char('2'))));
    touch(dir.filePath(stem + QLatin1Char('3')));
    touch(elsewhere.filePath(QStringLiteral("0")));

    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    set.setFolders({dir.path()});
    roomy(set);
    QSet<QString> folders;
    // 4 * 1024 + 10 = 4106 paths fill four sub-folders and put ten in a fifth, so the run has to
    // find free names several times over.
    for (int n = 0; n < 4 * 1024 + 10; ++n) {
        const QString path = set.chooseFolder(1);
        ASSERT_FALSE(path.isEmpty()) << n;
        folders.insert(QFileInfo(path).path());
        // Path n lies in the run's sub-folder n / 1024, so writing the first ten of each 1024
        // reaches all five folders with only 50 files.
        if (n % 1024 >= 10)
            continue;
        // Written as the swap writes: through the folder's descriptor.
        const int fd = set.openFile(path, O_WRONLY | O_CREAT);
        ASSERT_GE(fd, 0) << path.toStdString() << ": " << std::strerror(errno);
        EXPECT_EQ(::write(fd, "swap", 4), 4);
        ::close(fd);
    }
    EXPECT_EQ(folders.size(), 5);
    for (const QString &folder : folders) {
        const QString name = QFileInfo(folder).fileName();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^P\\.") + pid() + QStringLiteral("\\.[0-9]+$")).match(name).hasMatch())
            << folder.toStdString();
        const struct stat st = statOf(folder);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder.toStdString();
        EXPECT_EQ(st.st_uid, ::geteuid()) << folder.toStdString();
        for (const QString &planted : plants.planted())
            EXPECT_NE(folder, planted);
        EXPECT_NE(folder, dir.filePath(stem + QLatin1Char('2')));
        EXPECT_NE(folder, dir.filePath(stem + QLatin1Char('3')));
    }
    EXPECT_TRUE(plants.changed().isEmpty()) << plants.changed().join(' ').toStdString();
    EXPECT_TRUE(plants.disturbed().isEmpty()) << plants.disturbed().join(' ').toStdString();
    // The linked folder's file is called "0", the first name the run would write, so entering the
    // link would show as content in it or as additional files.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{QStringLiteral("0")});
    EXPECT_TRUE(contentOf(elsewhere.filePath(QStringLiteral("0"))).isEmpty());
    EXPECT_EQ(statOf(dir.filePath(stem + QLatin1Char('3'))).st_size, 0);
}

// A link in place of a scratch file is neither written through nor read
// through; removing it removes the link alone.
TEST(TempFolders, AScratchFileIsNeverOpenedThroughALink)
{
    QTemporaryDir dir, victims;
    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    set.setFolders({dir.path()});
    roomy(set);
    const QString path = set.chooseFolder(1);
    const QString victim = victims.filePath(QStringLiteral("photo.jpg"));
    touch(victim);
    // Choosing a path reserves the name without creating a file, so the link can be put exactly
    // where the scratch file would go.
    ASSERT_TRUE(QFile::link(victim, path));
    for (const int flags : {O_WRONLY | O_CREAT, O_WRONLY | O_TRUNC, O_RDONLY, O_RDWR | O_CREAT | O_EXCL}) {
        SCOPED_TRACE(flags);
        errno = 0;
        EXPECT_EQ(set.openFile(path, flags), -1);
        // A link refused as the last part of the path gives ELOOP; with O_CREAT and O_EXCL the
        // name counts as taken and gives EEXIST.
        EXPECT_TRUE(errno == ELOOP || errno == EEXIST) << std::strerror(errno);
    }
    TempFolders *before = TempFolders::instance();
    // removeFile is static and works through the shared instance, so the local set is installed
    // for the call. The former one is put back before the checks, as the local set ends with this
    // test.
    TempFolders::instance(&set);
    TempFolders::removeFile(path);
    TempFolders::instance(before);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(QFileInfo(victim).isFile());
}

// The purge removes nothing it did not make: a stale-named folder of another
// user's keeps its files, links in a stale folder of the user's stay (and so
// do the files they lead to), a stale-named file or link is no folder.
TEST(TempFolders, PurgeRemovesNothingItDidNotMake)
{
    QTemporaryDir dir, victims;
    const QString base = dir.path();
    const QString victim = victims.filePath(QStringLiteral("photo.jpg"));
    touch(victim);
    // All four names carry process ids that are not running, so the name alone marks each as
    // stale; owner and file type have to make the difference.
    const QString others = base + QStringLiteral("/P.2147483647.0");
    const QString mine = base + QStringLiteral("/P.2147483646.0");
    const QString file = base + QStringLiteral("/P.2147483645.0");
    const QString link = base + QStringLiteral("/P.2147483644.0");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_TRUE(QFile::link(victim, mine + QStringLiteral("/0")));
    touch(mine + QStringLiteral("/1"));
    touch(file);
    ASSERT_TRUE(QFile::link(victims.path(), link));
    // Giving files to another user needs root's rights. Without them this folder is not made and
    // its check is skipped, while the other three cases still run.
    const bool other = VoxTest::PlantedScratch::asOtherUser();
    if (other) {
        ASSERT_TRUE(QDir().mkpath(others));
        for (const char *name : {"0", "5"}) {
            touch(others + QLatin1Char('/') + QLatin1String(name));
            ASSERT_EQ(::chown(QFile::encodeName(others + QLatin1Char('/') + QLatin1String(name)).constData(),
                              VoxTest::PlantedScratch::Other, VoxTest::PlantedScratch::Other),
                      0);
        }
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), VoxTest::PlantedScratch::Other,
                          VoxTest::PlantedScratch::Other),
                  0);
    }

    TempFolders set;
    set.setPrefix(QStringLiteral("P"));
    set.setFolders({base});
    set.purgeStale();

    if (other) {
        EXPECT_EQ(QDir(others).entryList(QDir::Files, QDir::Name), QStringList({"0", "5"}));
    }
    // The link is called "0" and would match as a scratch file, yet stays; the plain file "1"
    // beside it goes, which shows that the purge did work in this folder.
    EXPECT_TRUE(QFileInfo(mine + QStringLiteral("/0")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/1")));
    EXPECT_TRUE(QFileInfo(victim).isFile());
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// Which base folders the user chose serve: root's and the user's own that no
// one else can write (sticky ones whatever their write bits), not one that
// others may write or that is another user's, nor one the user may not write
// in (root's said as root's); the default and an empty entry always serve.
TEST(TempFolders, ChosenBaseFoldersServeWhenTheyAreTheUsersOwnOrRootsSticky)
{
    QTemporaryDir dir;
    const auto made = [&](const char *name, mode_t mode) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(path));
        // The mode is set separately because the umask would cut bits from the one mkpath gives,
        // and 0777 or 01777 must arrive whole.
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    };
    const bool root = ::geteuid() == 0;
    struct Case
    {
        QString folder;
        QString reason;
    };
    // An empty reason means the folder serves. The first entry is used again for the list check
    // below, so it has to remain a serving folder.
    std::vector<Case> cases = {
        {made("own", 0700), QString()},
        {made("own-sticky", 01777), QString()},
        {QStringLiteral("/var/tmp"), QString()},
        {QString(), QString()},
        {QDir::tempPath(), QString()},
        {made("open", 0777), QStringLiteral("it is writable by other users")},
        {dir.filePath(QStringLiteral("missing")), QStringLiteral("it does not exist")},
    };
    const QString others = made("others", 0755);
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
        cases.push_back({others, QStringLiteral("it belongs to another user")});
    }
    for (const Case &c : cases)
        EXPECT_EQ(TempFolders::refusal(c.folder), c.reason) << c.folder.toStdString();
    // The added ";" ends the list in an empty entry. Of "own;open;/var/tmp;" the open folder and
    // the empty entry drop out, and the other two keep their order.
    const QStringList chosen = {cases[0].folder, dir.filePath(QStringLiteral("open")), QStringLiteral("/var/tmp")};
    EXPECT_EQ(TempFolders::servingFolders(chosen.join(QLatin1Char(';')) + QLatin1Char(';')),
              QStringList({cases[0].folder, QStringLiteral("/var/tmp")}));

    // Root's folder that only root may write, judged for a user who is not
    // root (a child that becomes user 65534 where the tests run as root).
    const QString rootsOnly = QStringLiteral("it belongs to root and is not writable by this user");
    if (!root) {
        EXPECT_EQ(TempFolders::refusal(QStringLiteral("/usr")), rootsOnly);
        return;
    }
    // A process that gives up root cannot take it back, so a child does that and sends the answer
    // through this pipe; the parent compares it, as a failed check in the child would not reach
    // the test's result.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        QByteArray said = "setuid failed";
        // The group changes first: once the user id is no longer root's, the process may not
        // change its group. If either call fails, the preset text is sent instead and the last
        // comparison fails showing it.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            said = TempFolders::refusal(QStringLiteral("/usr")).toUtf8();
        const ssize_t written = ::write(out[1], said.constData(), size_t(said.size()));
        ::_exit(written == ssize_t(said.size()) ? 0 : 1);
    }
    ::close(out[1]);
    QByteArray said;
    char buffer[256];
    // Reads until the end of the stream, which comes only when no write end is open; that is why
    // the parent closed its own above. Reading before waiting also means the child cannot be stuck
    // on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(QString::fromUtf8(said), rootsOnly);
}
