// Messages that name many files: what a box shows of them.
#include "Zui/ZuiListMessage.h"
#include "ZTools/ZSettingsManager.h"
#include "ZuiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString numberedLines(int first, int count)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("p%1.jpg: not a picture.").arg(i);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(ZuiListMessage, ABoxShowsTheFirstLinesAndHowManyMore)
{
    const QString longLine = QString(500, QLatin1Char('x'));
    QStringList wide;
    for (int i = 0; i < 15; ++i)
        wide << QString(300, QLatin1Char('a' + i));
    const struct
    {
        const char *what;
        QString text, shown;
    } cases[] = {
        {"short", QStringLiteral("Can't open file: \n/p.pano"), QStringLiteral("Can't open file: \n/p.pano")},
        {"a final line end", numberedLines(0, 15) + QLatin1Char('\n'), numberedLines(0, 15) + QLatin1Char('\n')},
        {"one line too many", numberedLines(0, 16), numberedLines(0, 14) + QStringLiteral("\nand 2 more")},
        {"2000 and a head", QStringLiteral("2000 pictures left out:\n") + numberedLines(0, 2000),
         QStringLiteral("2000 pictures left out:\n") + numberedLines(0, 13) + QStringLiteral("\nand 1987 more")},
        {"a long line, cut in the middle", QStringLiteral("head\n") + longLine + QStringLiteral("END"),
         QStringLiteral("head\n") + longLine.left(200) + QChar(0x2026) + longLine.left(196) + QStringLiteral("END")},
        {"a single line of ordinary length", QString(150, QLatin1Char('m')), QString(150, QLatin1Char('m'))},
        {"15 wide lines", wide.join(QLatin1Char('\n')),
         QStringList(wide.mid(0, 5)).join(QLatin1Char('\n')) + QStringLiteral("\nand 10 more")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZuiListMessage::shortened(c.text), c.shown) << c.what;
        EXPECT_LE(ZuiListMessage::shortened(c.text).count(QLatin1Char('\n')), ZuiListMessage::kMaxLines) << c.what;
    }
}

// 5 000 damaged settings once gave a box of eight keys cut off mid-word,
// without their count or where the file was kept, and a path broken across
// lines: the box names five keys and how many more, ends with the copy's
// name, and each path has a line of its own, as wide as the box lets it be.
TEST(ZuiListMessage, ManyDamagedSettingsShowTheirCountAndWholePaths)
{
    // A folder of a short, known path, which the box has room to show whole
    // on every screen the tests use (the build folder's own temporary folder
    // is as deep as the build folder); removed when the test ends.
    QTemporaryDir dir(QStringLiteral("/tmp/vox-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Orvek/VistamerOxel.ini"));
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[application]\n");
        for (int k = 0; k < 5000; ++k)
            f.write("key" + QByteArray::number(k) + "=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\n");
    }
    const QString text = ZSettingsManager(path).setAside();
    const QString expected = QStringLiteral("The settings file\n%1\nheld values that cannot be read: application/key0, "
                                            "application/key1, application/key2, application/key3, application/key4 "
                                            "and 4995 more.\nThese settings were reset to their defaults; the file "
                                            "as it was is kept as\n%1.damaged")
                                 .arg(path);
    EXPECT_EQ(text, expected);
    QString shown;
    bool pathsFit = false;
    QSize size;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text().remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
        size = box->frameGeometry().size();
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const QFontMetrics metrics(label->font());
        pathsFit = metrics.horizontalAdvance(ZuiListMessage::unbrokenPaths(path + QStringLiteral(".damaged")))
            <= label->contentsRect().width();
        ZuiTest::screenshot(box, QStringLiteral("settings_set_aside_5000"));
        box->button(QMessageBox::Ok)->click();
    });
    // As the program shows the settings' messages.
    ZuiListMessage::show(nullptr, QMessageBox::Warning, QStringLiteral("Warning"), ZuiListMessage::unbrokenPaths(text));
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(pathsFit);
    EXPECT_LE(size.width(), 1280);
    EXPECT_LE(size.height(), 800);
}

// A missing path of 64 KiB once made a box as wide as its one line, far past
// the screen: the path is cut in the middle, so that the box keeps the start
// of the path and the end of the sentence and fits the screen.
TEST(ZuiListMessage, ABoxNamingAVeryLongPathFitsTheScreen)
{
    const QString path = QStringLiteral("/home/me/Pictures/") + QString(64 * 1024, QLatin1Char('n')) + QStringLiteral("/last.jpg");
    const QString text = QStringLiteral("The file %1 does not exist and is not opened.").arg(path);
    QString shown;
    QRect frame, screen;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text().remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
        frame = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        ZuiTest::screenshot(box, QStringLiteral("message_box_64k_path"));
        box->button(QMessageBox::Ok)->click();
    });
    ZuiListMessage::show(nullptr, QMessageBox::Critical, QStringLiteral("Critical Error"),
                         ZuiListMessage::unbrokenPaths(text));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The file /home/me/Pictures/nnn"))) << qPrintable(shown.left(80));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("n/last.jpg does not exist and is not opened.")))
        << qPrintable(shown.right(80));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(frame.width(), std::min(1280, screen.width()));
    EXPECT_LE(frame.height(), std::min(800, screen.height()));
}
