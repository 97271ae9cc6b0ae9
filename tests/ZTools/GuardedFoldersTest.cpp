// The guard below the program's places: what the trust rule refuses reads as
// absent and is said once; what it passes is read, written and described
// through the descriptor it judged, so a name swapped after the judgement
// (a link flipped, a folder swapped, a folder swapped for a link, by the user
// or by another user) never brings in another file.
#include "ZTools/GuardedFolders.h"

#include "common/SwapLoop.h"
#include "common/WatchedPipe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << qPrintable(path);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

struct Guarded
{
    explicit Guarded(const QStringList &folders) { ZTools::setGuardedFolders(folders); }
    ~Guarded() { ZTools::setGuardedFolders({}); }
};

} // namespace

TEST(GuardedFolders, RefusedEntriesReadAsAbsentAndAreSaidOnce)
{
    QTemporaryDir dir;
    const QString place = dir.filePath(QStringLiteral("place"));
    ASSERT_EQ(::mkdir(QFile::encodeName(place).constData(), 0755), 0);
    writeFile(place + QStringLiteral("/own.qss"), "own");
    writeFile(place + QStringLiteral("/open.qss"), "open", 0646);
    ASSERT_EQ(::mkdir(QFile::encodeName(place + QStringLiteral("/shared")).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(place + QStringLiteral("/shared")).constData(), 0777), 0);
    writeFile(place + QStringLiteral("/shared/x.qss"), "shared");
    // A link out of the place is judged on the way it leads.
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath(QStringLiteral("out"))).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("out"))).constData(), 0777), 0);
    writeFile(dir.filePath(QStringLiteral("out/y.qss")), "out");
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath(QStringLiteral("out/y.qss"))).constData(),
                        QFile::encodeName(place + QStringLiteral("/link.qss")).constData()),
              0);
    VoxTest::WatchedPipe pipe(place + QStringLiteral("/pipe.qss"));
    ASSERT_TRUE(pipe.made);
    writeFile(dir.filePath(QStringLiteral("open.qss")), "outside", 0646);

    Guarded guard({place});
    VoxTest::LoggedMessages logged;
    const struct
    {
        const char *name;
        QByteArray read;   // empty: reads as absent
        const char *said;  // the refusal, said once
    } cases[] = {
        {"place/own.qss", "own", nullptr},
        {"place/open.qss", "", "The file %1/place/open.qss is not used: it is writable by other users."},
        {"place/shared/x.qss", "",
         "The file %1/place/shared/x.qss is not used: its folder %1/place/shared is writable by other users."},
        {"place/link.qss", "", "The file %1/place/link.qss is not used: its folder %1/out is writable by other users."},
        {"place/pipe.qss", "", "The file %1/place/pipe.qss is not a regular file and is not opened."},
        {"open.qss", "outside", nullptr}, // not below a guarded folder
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const QString path = dir.filePath(QString::fromLatin1(c.name));
            EXPECT_EQ(readAll(path), c.read);
            EXPECT_EQ(QFileInfo::exists(path), !c.read.isEmpty());
            if (c.said) {
                EXPECT_EQ(logged.countHolding(QString::fromLatin1(c.said).arg(dir.path())), 1);
            }
        }
    }
    EXPECT_FALSE(pipe.opened());
    // The folder itself is judged as what it holds is.
    EXPECT_TRUE(QFileInfo(place).isDir());
    EXPECT_FALSE(QFileInfo(place + QStringLiteral("/shared")).exists());
}

// What is written, listed and asked of a judged file acts on that file: the
// user's own files below the places keep working as files do.
TEST(GuardedFolders, TheUsersOwnFilesBelowAPlaceWorkAsFiles)
{
    QTemporaryDir dir;
    const QString place = dir.filePath(QStringLiteral("place"));
    ASSERT_EQ(::mkdir(QFile::encodeName(place).constData(), 0755), 0);
    const QString file = place + QStringLiteral("/t.txt");
    writeFile(file, "first line\nsecond\n");
    Guarded guard({place});

    const QFileInfo info(file);
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.size(), 18);
    EXPECT_TRUE(info.isReadable());
    EXPECT_TRUE(info.isWritable());
    EXPECT_EQ(info.ownerId(), ::geteuid());
    EXPECT_EQ(info.canonicalFilePath(), file);
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    EXPECT_TRUE(info.lastModified().isValid());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(f.readLine(), "first line\n");
    EXPECT_TRUE(f.seek(11));
    EXPECT_EQ(f.readAll(), "second\n");
    f.close();
    uchar *mapped = nullptr;
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    mapped = f.map(6, 4);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(mapped), 4), "line");
    EXPECT_TRUE(f.unmap(mapped));
    f.close();

    ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // empties it, as writing alone does
    EXPECT_EQ(f.write("new"), 3);
    f.close();
    EXPECT_EQ(readAll(file), "new");
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("+more");
    f.close();
    EXPECT_EQ(readAll(file), "new+more");
    EXPECT_TRUE(f.resize(3));
    EXPECT_EQ(readAll(file), "new");

    QSaveFile save(file);
    ASSERT_TRUE(save.open(QIODevice::WriteOnly));
    save.write("saved");
    ASSERT_TRUE(save.commit());
    EXPECT_EQ(readAll(file), "saved");

    // A name still to be made is the user's to make.
    QFile made(place + QStringLiteral("/new.txt"));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("made");
    made.close();
    EXPECT_EQ(readAll(place + QStringLiteral("/new.txt")), "made");
    EXPECT_TRUE(QDir(place).entryList(QDir::Files).contains(QStringLiteral("new.txt")));

    EXPECT_TRUE(QFile::rename(file, place + QStringLiteral("/u.txt")));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::copy(place + QStringLiteral("/u.txt"), file));
    EXPECT_EQ(readAll(file), "saved");
    EXPECT_TRUE(QFile::remove(place + QStringLiteral("/u.txt")));
    EXPECT_FALSE(QFile::exists(place + QStringLiteral("/u.txt")));
}

// A relative name whose working folder cannot be named could lie below a
// guarded folder: it is refused, never let through unjudged.
TEST(GuardedFolders, ARelativeNameWithoutAWorkingFolderIsRefused)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    writeFile(dir.filePath(QStringLiteral("f.qss")), "f");
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath(QStringLiteral("gone"))).constData(), 0755), 0);
    Guarded guard({dir.path()});
    ASSERT_EQ(::chdir(QFile::encodeName(dir.path()).constData()), 0);
    EXPECT_EQ(readAll(QStringLiteral("f.qss")), "f");
    ASSERT_EQ(::chdir(QFile::encodeName(dir.filePath(QStringLiteral("gone"))).constData()), 0);
    ASSERT_EQ(::rmdir(QFile::encodeName(dir.filePath(QStringLiteral("gone"))).constData()), 0);
    VoxTest::LoggedMessages logged;
    EXPECT_EQ(readAll(QStringLiteral("../f.qss")), QByteArray());
    EXPECT_EQ(logged.countHolding(QStringLiteral("The file ../f.qss is not used: it cannot be examined.")), 1);
    ASSERT_EQ(::chdir(QFile::encodeName(previous).constData()), 0);
}

// The races: while a loop swaps a name on the reader's way (a link flip, a
// folder swap, a folder swapped for a link), by the user or, where the tests
// run as root, by another user who owns a folder on the way, the reader
// never reads the file that was swapped in.
TEST(GuardedFolders, SwapsOnTheWayNeverBringInTheOtherFile)
{
    VoxTest::forEachRace([](const QString &base, VoxTest::Swap swap, bool otherUser) {
        const VoxTest::RaceLayout race(base, swap, otherUser, QStringLiteral("style.qss"),
                                       [](const QString &path, bool bad) { writeFile(path, bad ? "bad" : "good"); });
        Guarded guard({race.guarded});
        VoxTest::LoggedMessages logged;
        int bad = 0, good = 0;
        {
            VoxTest::SwapLoop loop(race.a, race.b, race.swapper);
            ASSERT_TRUE(loop.started());
            // At least 200 reads, and on until the loop made 400 swaps
            // meanwhile and (on the user's own way) the user's file was
            // read: a loaded machine may run the loop in bursts.
            const long before = loop.swaps();
            const auto more = [&](int read) {
                return read < 200 || loop.swaps() - before < 400 || (!otherUser && good == 0);
            };
            for (int read = 0; more(read) && read < 2000000; ++read) {
                const QByteArray text = readAll(race.file);
                bad += text == "bad";
                good += text == "good";
            }
        }
        EXPECT_EQ(bad, 0);
        // The user's own file is read whenever its own way is in place;
        // through another user's folder, never.
        if (otherUser) {
            EXPECT_EQ(good, 0);
        } else {
            EXPECT_GT(good, 0);
        }
    });
}
