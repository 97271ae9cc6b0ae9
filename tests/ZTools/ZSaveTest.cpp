// Saves through QSaveFile on a file system that fills up part-way: the save
// fails with the system's reason, the old file keeps every byte and no
// temporary file is left beside it.
#include "ZTools/ZSave.h"
#include "common/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Written in small pieces, as the stream writers of the program write.
bool streamed(const QString &path, const QByteArray &bytes, QString *reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int at = 0; at < bytes.size(); at += 100)
        file.write(bytes.mid(at, 100));
    return ZSave::commit(file, reason);
}

} // namespace

TEST(ZSave, AFileSystemThatFillsUpKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("project.pano"));
    const QByteArray old(3000, 'o');
    struct Case
    {
        const char *what;
        int limit; // bytes a file may grow to
        int size;  // bytes of the new content
        bool fits; // the save succeeds
    };
    const Case cases[] = {
        // The last bytes wait in Qt's buffer until the commit: the failure
        // Qt's own commit() takes for a success.
        {"buffered tail", 8192, 13127, false},
        {"tail after the first chunk", 20000, 40000, false},
        {"larger than a chunk", 4096, 200000, false},
        {"within the limit", 1 << 20, 13127, true},
    };
    for (const Case &c : cases) {
        for (const bool whole : {true, false}) { // one write, or many small ones
            ASSERT_TRUE(ZSave::writeFile(path, old));
            QByteArray fresh(c.size, 'n');
            QString reason;
            bool ok = false;
            {
                VoxTest::FileSizeLimit limit(rlim_t(c.limit));
                ASSERT_TRUE(limit.ok());
                ok = whole ? ZSave::writeFile(path, fresh, &reason) : streamed(path, fresh, &reason);
            }
            EXPECT_EQ(ok, c.fits) << c.what << (whole ? " whole" : " streamed");
            EXPECT_EQ(readAll(path), c.fits ? fresh : old) << c.what;
            // The system's reason, not Qt's "Unknown error".
            EXPECT_EQ(reason, c.fits ? QString() : QString::fromLocal8Bit(std::strerror(EFBIG))) << c.what;
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("project.pano")})
                << c.what;
        }
    }
}

TEST(ZSave, AFileThatCannotBeCreatedNamesTheReason)
{
    QTemporaryDir dir;
    QString reason;
    EXPECT_FALSE(ZSave::writeFile(dir.filePath(QStringLiteral("missing/x.txt")), "x", &reason));
    EXPECT_FALSE(reason.isEmpty());
    QSaveFile closed(dir.filePath(QStringLiteral("never-opened")));
    EXPECT_FALSE(ZSave::commit(closed, &reason));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never-opened"))));
}

namespace {

// makeFolders(`folder`) run as a user who may not write into root's or the
// user's read-only folders: in a child that takes the user id 65534 when
// this test runs as root (root writes anywhere). Its reason, or "made".
QString madeByAnotherUser(const QString &folder)
{
    int out[2];
    if (::pipe(out) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        QString why;
        const QByteArray said = ZSave::makeFolders(folder, &why) ? QByteArray("made") : why.toUtf8();
        const ssize_t written = ::write(out[1], said.constData(), size_t(said.size()));
        ::_exit(written == ssize_t(said.size()) ? 0 : 3);
    }
    ::close(out[1]);
    QByteArray said;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(said) : QStringLiteral("child failed");
}

} // namespace

// Every folder on the way is made, as "mkdir -p" does; one that cannot be
// made is named with the system's words.
TEST(ZSave, MakeFoldersMakesEveryFolderOnTheWayOrNamesTheOneThatFailed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                      | QFileDevice::ExeGroup));
    {
        QFile file(dir.filePath(QStringLiteral("taken")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const QString longName(300, QLatin1Char('n'));
    const struct
    {
        QString folder;
        bool made;
        QString reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("a/b/c")), true, QString()},
        {dir.filePath(QStringLiteral("a/b")), true, QString()}, // there already
        {dir.filePath(QStringLiteral("taken/out")), false, dir.filePath(QStringLiteral("taken")) + ": Not a directory"},
        {dir.filePath(QStringLiteral("taken")), false, dir.filePath(QStringLiteral("taken")) + ": Not a directory"},
        {dir.filePath(QStringLiteral("d/") + longName + QStringLiteral("/e")), false,
         dir.filePath(QStringLiteral("d/") + longName) + ": File name too long"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        QString reason;
        EXPECT_EQ(ZSave::makeFolders(c.folder, &reason), c.made);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(QFileInfo(c.folder).isDir(), c.made);
    }
    EXPECT_EQ(madeByAnotherUser(dir.filePath(QStringLiteral("locked/x/y"))),
              dir.filePath(QStringLiteral("locked/x")) + ": Permission denied");
}
