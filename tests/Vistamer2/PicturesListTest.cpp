// The reading of pictures lists: the bounds on a list (lines and bytes, each
// at its end and one past it, and a sparse file as large as a disk), lists
// that are no regular files, lines too long, and which lists go once read.
#include "Vistamer2/mainwindow/PicturesList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PicturesListTest : ::testing::Test
{
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    PicturesList::Outcome read(const QString &name, bool temporary = false) const
    {
        return PicturesList::read({PicturesList::Request{name, temporary}}, dir.path());
    }
};

// `lines` lines of blanks, `bytes` bytes in all (blank lines are no requests).
QByteArray blankLines(int lines, int64_t bytes)
{
    QByteArray text;
    text.reserve(int(bytes));
    const int64_t each = bytes / lines;
    int64_t longer = bytes - each * lines; // so many lines take one byte more
    for (int i = 0; i < lines; ++i, --longer)
        text += QByteArray(int(each - 1 + (longer > 0 ? 1 : 0)), ' ') + '\n';
    return text;
}

} // namespace

// At its bounds a list is read; one line or one byte more, and the list is
// refused by name, the refusal naming the bound; a sparse list of 20 GB is
// refused by its size, without being read.
TEST_F(PicturesListTest, AListBeyondItsBoundsIsRefusedByNameWithTheBound)
{
    const QString tooManyLines = "the pictures list is not read: it holds more than the 100000 lines a pictures list "
                                 "may hold";
    const auto tooLarge = [](const QString &size) {
        return "the pictures list is not read: it holds " + size + ", more than the 16 MB a pictures list may hold";
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString refusal; // empty: read
    } cases[] = {
        {"lines.txt", QByteArray(100000, '\n'), QString()},
        {"one line more.txt", QByteArray(100001, '\n'), tooManyLines},
        {"a last line without its end.txt", QByteArray(100000, '\n') + "x", tooManyLines},
        {"bytes.txt", blankLines(100000, PicturesList::kMaxBytes), QString()},
        {"one byte more.txt", blankLines(100000, PicturesList::kMaxBytes + 1), tooLarge("16 MB")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(QString::fromUtf8(c.name), c.bytes);
        const PicturesList::Outcome o = read(QString::fromUtf8(c.name));
        EXPECT_TRUE(o.pictures.isEmpty());
        EXPECT_EQ(o.notOpened,
                  c.refusal.isEmpty() ? QStringList() : QStringList{path(QString::fromUtf8(c.name)) + " (" + c.refusal + ")"});
    }
    // As large as a disk, and holding nothing: its size alone refuses it.
    const QString huge = path(QStringLiteral("huge.txt"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(int64_t(20) << 30));
    }
    EXPECT_EQ(read(QStringLiteral("huge.txt")).notOpened, QStringList{huge + " (" + tooLarge("20 GB") + ")"});
}

// Lists that are no regular files are refused as such, a pipe without
// waiting for a writer; a missing one is said missing; a line longer than
// 64 KiB is named by its number, and the other lines still open.
TEST_F(PicturesListTest, ListsThatAreNoFilesAndLinesTooLongAreNamed)
{
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(path(QStringLiteral("a.png"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.txt"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    write(QStringLiteral("long.txt"), QByteArray(PicturesList::kMaxLineBytes + 1, 'n') + "\na.png\n"
                                          + QByteArray(PicturesList::kMaxLineBytes, 'm') + "\n");
    const struct
    {
        const char *list;
        QStringList pictures, notOpened;
    } cases[] = {
        {"pipe.txt", {}, {path(QStringLiteral("pipe.txt")) + " (the pictures list is not a regular file)"}},
        {"folder.txt", {}, {path(QStringLiteral("folder.txt")) + " (the pictures list is not a regular file)"}},
        {"none.txt", {}, {path(QStringLiteral("none.txt")) + " (the pictures list does not exist)"}},
        {"long.txt",
         {path(QStringLiteral("a.png"))},
         {"line 1 of " + path(QStringLiteral("long.txt")) + " (longer than 64 KiB)",
          path(QString(PicturesList::kMaxLineBytes, QLatin1Char('m'))) + " (does not exist)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        const PicturesList::Outcome o = read(QString::fromUtf8(c.list));
        EXPECT_EQ(o.pictures, c.pictures);
        EXPECT_EQ(o.notOpened, c.notOpened);
    }
}

// A list of the user's stays, wherever it is; a temporary list goes once
// read, but not through a link (the file the link names stays too), and
// not when it could not be read.
TEST_F(PicturesListTest, OnlyATemporaryListThatWasReadIsRemoved)
{
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(path(QStringLiteral("a.png"))));
    const struct
    {
        const char *name;
        bool temporary, link, tooLarge, kept;
    } cases[] = {
        {"user's list.txt", false, false, false, true},
        {"temporary list.txt", true, false, false, false},
        {"link to a list.txt", true, true, false, true},
        {"temporary list too large.txt", true, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QString target = c.link ? QStringLiteral("target of ") + name : name;
        write(target, c.tooLarge ? QByteArray(int(PicturesList::kMaxBytes) + 1, ' ') : QByteArray("a.png\n"));
        if (c.link) {
            ASSERT_TRUE(QFile::link(path(target), path(name)));
        }
        const PicturesList::Outcome o = read(name, c.temporary);
        EXPECT_EQ(o.pictures, c.tooLarge ? QStringList() : QStringList{path(QStringLiteral("a.png"))});
        EXPECT_EQ(QFileInfo::exists(path(name)) || QFileInfo(path(name)).isSymLink(), c.kept);
        EXPECT_TRUE(QFileInfo::exists(path(target)) || !c.kept);
    }
}
