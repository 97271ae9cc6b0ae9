// Saves through QSaveFile on a file system that fills up part-way: the save
// fails with the system's reason, the old file keeps every byte and no
// temporary file is left beside it.
#include "ZTools/ZSave.h"
#include "common/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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
