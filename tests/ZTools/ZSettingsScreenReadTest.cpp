// The screen names and takes out the lines QSettings would read as damaged
// typed values, and only those: its keys are QSettings' keys.
#include "ZTools/ZSettingsScreen.h"

#include <gtest/gtest.h>

TEST(ZSettingsScreenRead, DamagedLinesAreTheOnesQtReads)
{
    const QByteArray mark("\xEF\xBB\xBF");
    const struct
    {
        const char *name;
        QByteArray ini;
        QStringList damaged;
        QByteArray kept;
    } cases[] = {
        // An escaped blank ends the value: QSettings reads a text there, no size.
        {"escaped blank",
         "[a]\ns=@Size(1 2 3)\\t \nt=@Size(1 2 3)\\x20\n",
         {},
         "[a]\ns=@Size(1 2 3)\\t \nt=@Size(1 2 3)\\x20\n"},
        // QSettings keeps the byte-order mark in a key on the first line; the
        // mark stays in the file.
        {"marked first key", mark + "x=@Size(1 2 3)\nk=1\n", {QString::fromLatin1(mark + "x")}, mark + "\nk=1\n"},
        {"quotes over lines", "[a]\r\nl=\"x\r\n\", @Size(1)\r\nk=1\r\n", {QStringLiteral("a/l")}, "[a]\r\n\r\nk=1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ZSettingsScreen::Screened s = ZSettingsScreen::screen(c.ini);
        EXPECT_EQ(s.damagedKeys, c.damaged);
        EXPECT_EQ(s.kept, c.kept);
    }
}
