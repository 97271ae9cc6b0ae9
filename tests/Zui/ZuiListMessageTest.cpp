// Messages that name many files: what a box shows of them.
#include "Zui/ZuiListMessage.h"

#include <QStringList>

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
        {"a long line", QStringLiteral("head\n") + longLine,
         QStringLiteral("head\n") + longLine.left(399) + QChar(0x2026)},
        {"a single line of ordinary length", QString(150, QLatin1Char('m')), QString(150, QLatin1Char('m'))},
        {"15 wide lines", wide.join(QLatin1Char('\n')),
         QStringList(wide.mid(0, 5)).join(QLatin1Char('\n')) + QStringLiteral("\nand 10 more")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZuiListMessage::shortened(c.text), c.shown) << c.what;
        EXPECT_LE(ZuiListMessage::shortened(c.text).count(QLatin1Char('\n')), ZuiListMessage::kMaxLines) << c.what;
    }
}
