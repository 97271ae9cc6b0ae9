// The INI reader against QSettings itself: every file here is read by both,
// and the keys and untyped values must be the same (common/IniAgreement.h).
#include "common/IniAgreement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Makes a file's bytes printable for a failure message. A byte outside 0x20 to 0x7E becomes its
// hex value between angle brackets, without a leading zero: a line feed shows as a. Only the first
// 300 bytes are kept, or the 200 KB cases would flood the log.
std::string shown(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes.left(300)) {
        const uchar u = uchar(c);
        out += u >= 0x20 && u < 0x7F ? QByteArray(1, c) : "<" + QByteArray::number(u, 16) + ">";
    }
    return out.toStdString();
}

// The UTF-8 byte order mark, a QByteArray so that it can be joined to a literal with +.
const QByteArray kMark("\xEF\xBB\xBF");
// An array and not a pointer, so sizeof counts the bytes beyond the first zero; the case below
// passes that size less one to leave out the terminator.
const char kNul[] = "a=x\0y\n\0=1\n[\0]\nb=\\0\nx\0y=2\n";

} // namespace

// No expected values are listed: a row is a name and the bytes of a file, and an empty answer from
// iniDisagreement means that the two readers agree.
TEST(ZIniReaderDiff, HandWrittenFilesReadAsQtReadsThem)
{
    // 204800 bytes, used in turn as a value, a key and a section name. Repeated cases reach a like
    // size from small parts: 50 * 1024 times the four bytes of \x41 is 204800 too.
    const QByteArray longText(200 * 1024, 'v');
    const struct
    {
        const char *name;
        // In a C++ literal \x takes in every hex digit that follows, so a new row with a letter
        // from a to f or a digit right after such a byte must split the literal there.
        QByteArray ini;
    } cases[] = {
        {"empty", ""},
        {"sections", "a=1\n[s]\nk=1\n[t]\nk=2\n[s]\nk=3\nj=4\n[s/x]\ny=5\n[s]\nx/y=6\n[b/x]\ny=1\n[b]\nx/y=2\n"},
        {"general",
         "[General]\nx=1\n[%general]\ny=2\n[GENERAL]\nz=3\n[%GeNeral]\nw=4\n[%General/x]\nq=5\n"
         "[ general ]\nr=6\n[%67eneral]\nt=7\n[general\nu=8\nx=9\n"},
        {"section names",
         "[a%2fb]\nk=1\n[a\\b]\nk=2\n[%U0041]\nk=3\n[a]]\nk=4\n[ [x] ]\nk=5\n[]\nk=6\n[\v s\t]\nk=7\n"
         "[a//b]\nk=8\n[/c/]\nk=9\n[u\ns]=3\nk=10\n[q\"\n]\"\nk=11\n[\xe9]\nk=12\n[n];c\nk=13"},
        {"key escapes",
         "k\\ey%41%U263a%4=1\n%zz%U12=2\nx\xe9=3\na%+1b=4\nc%-1d=5\ne% 1f=6\ng%0xh=7\ni%U+123j=8\n"
         "m%U 12 n=9\nq%U0x1Fr=10\ns%00t=11\nw%UD800x=12\n%=13\n%U=14\n%1=15"},
        {"key spellings",
         "=1\n[s]\n=2\n a//b=3\n/c/=4\nk\n\va\v=5\nc \t=6\n d\\ =7\na\\\n=8\nb\\\r\n=9\n"
         "a\\=b=10\na\\\"b=11\n\"a=b\"=12\na\"\nb\"=13\n"},
        {"duplicates", "a=1\na=2\n[s]\nk=1\n[S]\nk=2\n[s]\nk=3\n[General]\na=3\n"},
        {"quotes",
         "a = \"x , y\" , z ,, w \nb=\"a\"b\"c\"\nc=a\"b\nd=,\ne=\" a \", b \nf=\"unterminated\ng=1\n"
         "h=\"\"\ni=\"x\" y  \nj= \"\" , \"\" \nk=\"a;b\"c\nl=\"open"},
        {"escapes",
         "a=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\nb=\\x41\\x263a\\x\\xg\\101\\1017\\8\\q\nc=\\x1234567890\n"
         "d=\\777777\ne=\\0\\00\\x0\nf=\\X41\\u0041\ng=x\\t \nh=\\x20\ni=x \\q \nj=x \\x \nk=x  \\\"\n"
         "l=a \\x41 , b \\q , c \\\n , d\nm=\\\"quoted\\\"\n"},
        {"escape at the end", "a=x \\"},
        {"hex at the end", "a=\\x"},
        {"octal at the end", "a=\\17"},
        {"quote at the end", "a=\""},
        {"continuations",
         "a=x\\\n\nb=1\nc=\"x\\\ny\"\nd=x\\\r\ny\ne=x\\\ry\nf=x\\\n\ry\ng=x\\\n\ny\nh=\\\n  x\n"
         "i=x\\\r\r\nj=x\\\n\\\n\\\ny\nk=\"x\\\r\n\"\nl=x \\\n  \n"},
        {"comments", "a=1;c\nb=\"1;c\"\n;x=2\n  ;y=3\nc=2 ; z\n[s];q\nd=3\n#e=4\n# f = 5\n;;\n;[t]\ng=6;\n"},
        {"line ends", "a=1\rb=2\r\nc=3\n\rd=4\n\r\ne=\"x\ry\"\r\n\r\n\n\rf=5\r\r"},
        {"no equals", "a\nb=1\nc\n[s]\nd\n\"e=\"\nf"},
        {"blank lines", "\n\n  \t\n a = 1 \n\t\t\n"},
        {"utf-8 without mark", "\xc3\xa9=\xc3\xa9\n[\xc3\xa9]\nk=\xe2\x98\xba, \xf0\x9f\x98\x80\n"},
        {"utf-8 with mark", kMark + "\xc3\xa9=\xc3\xa9\n[\xc3\xa9]\nk=\xe2\x98\xba, \xf0\x9f\x98\x80\n"},
        {"broken utf-8 with mark",
         kMark + "\na=\xc3\"\xa9\"\nb=\xe2\x98x\nc=\xed\xa0\x80\nd=\xc0\xaf\ne=\xc3 \nf=\xff"},
        {"mark and section", kMark + "[s]\nk=1\n"},
        {"mark, blanks and section", kMark + " \t[s]\nk=1\n"},
        {"mark and key", kMark + "k=\xc3\xa9\n[s]\nk=2\n"},
        {"mark, blanks and key", kMark + " k=1\n"},
        {"mark and comment", kMark + ";c\nk=1\n"},
        {"mark and line end", kMark + "\nk=1\n"},
        {"two marks", kMark + kMark + "[s]\nk=1\n"},
        {"mark alone", kMark},
        {"mark further on", "a=\xc3\xa9\n" + kMark + "k=\xc3\xa9\n"},
        {"nul bytes", QByteArray(kNul, sizeof kNul - 1)},
        {"long value", "k=" + longText + "\nj=1\n"},
        {"long key", longText + "=1\n"},
        {"long list", "k=" + QByteArray(200 * 1024, ',') + "\n"},
        {"long escapes", "k=" + QByteArray("\\x41").repeated(50 * 1024) + "\n"},
        {"long quoted lines", "k=\"" + QByteArray("a\n").repeated(100 * 1024) + "\"\nj=1\n"},
        {"long continued lines", "k=" + QByteArray("a\\\r\n").repeated(50 * 1024) + "\nj=1\n"},
        {"long section", "[" + longText + "\nk=1\n"},
        {"many sections", QByteArray("[s]\n[").repeated(20 * 1024) + "\nk=1\n"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases)
        EXPECT_EQ(VoxTest::iniDisagreement(c.ini, dir.path()), QString()) << c.name << ": " << shown(c.ini);
}

// Files of bytes drawn from the ones that matter to the format, with words
// and UTF-8 among them, from a fixed seed.
TEST(ZIniReaderDiff, RandomFilesReadAsQtReadsThem)
{
    // Whole sequences stand beside single bytes, so that escapes and line ends turn up often. The
    // lone \xc3 starts a UTF-8 character that no piece completes. No piece may hold a zero byte,
    // as appending a char pointer stops there.
    const char *const pieces[] = {"[",      "]",     "=",     ";",        "#",    "\"",   "\\",      ",",        "%",
                                  "\r",     "\n",    "\t",    " ",        "a",    "b",    "x",       "U",        "0",
                                  "4",      "7",     "f",     "\r\n",     "\n\r", "\\\n", "General", "%general", "%41",
                                  "%U00e9", "\\x41", "\\101", "\xc3\xa9", "\xc3", "\v"};
    const int pieceCount = int(sizeof pieces / sizeof *pieces);
    uint32_t seed = 20261229;
    // One linear congruential step, wrapping at 32 bits, gives a number from 0 to n - 1; n must be
    // above zero. The low eight bits are dropped because in such a generator they repeat after few
    // steps. Each draw moves the shared seed, so adding a piece or a draw changes the files that
    // follow.
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(n));
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int failures = 0;
    for (int file = 0; file < 600 && failures < 5; ++file) {
        QByteArray ini = next(4) == 0 ? kMark : QByteArray();
        // 0 to 59 pieces, so a file may be empty. The longest piece has 8 bytes, so a file can
        // reach 59 * 8 = 472 bytes plus the mark, more than shown prints.
        const int length = next(60);
        for (int k = 0; k < length; ++k)
            ini += pieces[next(pieceCount)];
        const QString differs = VoxTest::iniDisagreement(ini, dir.path());
        EXPECT_EQ(differs, QString()) << "file " << file << ": " << shown(ini);
        failures += !differs.isEmpty();
    }
}
