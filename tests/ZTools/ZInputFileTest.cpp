// Outside files: only regular files are opened (a pipe never blocks the
// open), and XML nested beyond the limit is refused before any parser
// recurses into it.
#include "ZTools/ZInputFile.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nested(int depth, const QByteArray &inner = QByteArray())
{
    QByteArray xml;
    xml.reserve(depth * 7 + inner.size());
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    xml += inner;
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

} // namespace

TEST(ZInputFile, OnlyRegularFilesAreOpened)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath("regular.pano");
    {
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<pano/>");
    }
    const QString pipe = dir.filePath("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString link = dir.filePath("link.pano");
    ASSERT_TRUE(QFile::link(regular, link));
    const struct
    {
        QString path;
        bool opened, special;
        QString why; // empty: not checked
    } cases[] = {
        {regular, true, false, QString()},
        {link, true, false, QString()}, // a link to a regular file reads that file
        {pipe, false, true, "The file " + pipe + " is not a regular file and is not opened."},
        {dir.path(), false, false, "The file " + dir.path() + " is not a regular file and is not opened."},
        {QStringLiteral("/dev/zero"), false, true, "The file /dev/zero is not a regular file and is not opened."},
        {dir.filePath("missing"), false, false,
         "The file " + dir.filePath("missing") + " cannot be opened: No such file or directory."},
        {QString(), false, false, QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZTools::isRegularFile(c.path), c.opened) << c.path.toStdString();
        EXPECT_EQ(ZTools::isSpecialFile(c.path), c.special) << c.path.toStdString();
        QFile file(c.path);
        QString why;
        EXPECT_EQ(ZTools::openRegularFile(file, &why), c.opened) << c.path.toStdString();
        EXPECT_EQ(file.isOpen(), c.opened);
        if (!c.why.isEmpty()) {
            EXPECT_EQ(why, c.why);
        }
        if (c.opened) {
            EXPECT_EQ(file.readAll(), QByteArray("<pano/>"));
        }
    }
}

TEST(ZInputFile, XmlNestedBeyondTheLimitIsRefused)
{
    const struct
    {
        QByteArray xml;
        bool within;
    } cases[] = {
        {nested(ZTools::kMaxXmlDepth), true},
        {nested(ZTools::kMaxXmlDepth + 1), false},
        {nested(200000), false}, // once a stack overflow in the document parser
        {"<r>" + QByteArray("<b/>").repeated(300) + "</r>", true}, // wide, not deep
        {"<a><b>unclosed", true}, // malformed but shallow: the parser reports it
        {QByteArray(), true},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_EQ(ZTools::xmlDepthWithin(c.xml, ZTools::kMaxXmlDepth, &why), c.within) << c.xml.left(40).constData();
        EXPECT_EQ(why.isEmpty(), c.within);
        // From a device: the position comes back for the reader that follows.
        QBuffer device;
        device.setData("  " + c.xml);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        device.seek(2);
        EXPECT_EQ(ZTools::xmlDepthWithin(device), c.within);
        EXPECT_EQ(device.pos(), 2);
    }
    QString why;
    ZTools::xmlDepthWithin(nested(300), ZTools::kMaxXmlDepth, &why);
    EXPECT_EQ(why, QStringLiteral("The XML nests elements deeper than 256 levels (line 1)."));
}

// Names that are not UTF-8 text: Qt's listings pass over them, so they are
// found byte by byte and shown with their stray bytes as %XX.
TEST(ZInputFile, NamesThatAreNotTextAreFoundAndShown)
{
    const struct
    {
        QByteArray name;
        const char *shown;
    } cases[] = {
        {QByteArray("a\xFF\xFE.jpg"), "a%FF%FE.jpg"},
        {QByteArray("\xC3\xA9t\xE9.png"), "\xC3\xA9t%E9.png"}, // valid é, then a Latin-1 é
        {QByteArray("cut\xE2\x82.tif"), "cut%E2%82.tif"},       // a sequence cut short
        {QByteArray("\xC0\xAF.jpg"), "%C0%AF.jpg"},             // an overlong '/'
        {QByteArray("plain.jpg"), "plain.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZTools::shownName(c.name), QString::fromUtf8(c.shown)) << c.shown;

    QTemporaryDir dir;
    const QByteArray where = QFile::encodeName(dir.path());
    for (const QByteArray &name : {QByteArray("a\xFF\xFE.jpg"), QByteArray("good.jpg"), QByteArray("z\xE9.txt")}) {
        const int fd = ::open((where + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkdir((where + "/d\xFF.jpg").constData(), 0755), 0);
    EXPECT_EQ(ZTools::undecodableNames(dir.path()), QStringList({"a%FF%FE.jpg", "z%E9.txt"}));
    EXPECT_EQ(ZTools::undecodableNames(dir.path(), false), QStringList({"a%FF%FE.jpg", "d%FF.jpg", "z%E9.txt"}));
    EXPECT_EQ(ZTools::undecodableEntries(dir.path()).size(), 2);
    EXPECT_TRUE(ZTools::undecodableNames(dir.filePath("none")).isEmpty());
    EXPECT_EQ(ZTools::undecodableNameReason(),
              QStringLiteral("its name is not valid UTF-8 text; rename the file to open it"));
}

// What an XML 1.0 file cannot hold, not even as a character reference.
TEST(XmlUnstorableCharacter, ControlCharactersNonCharactersAndLoneSurrogates)
{
    const struct
    {
        QString text, first;
    } cases[] = {
        {QStringLiteral("plain \t\n\r text"), QString()},
        {QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\xB7"), QString()}, // a pair of surrogates is one character
        {QStringLiteral("a\u0001b"), QStringLiteral("U+0001")},
        {QStringLiteral("a\u001fb\u0001"), QStringLiteral("U+001F")},
        {QString(QChar(0xFFFE)), QStringLiteral("U+FFFE")},
        {QStringLiteral("x") + QChar(0xD83D), QStringLiteral("U+D83D")},
        {QString(QChar(0xDCF7)) + QStringLiteral("x"), QStringLiteral("U+DCF7")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZTools::xmlUnstorableCharacter(c.text), c.first) << c.text.toStdString();
}
