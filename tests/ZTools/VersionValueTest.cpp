/*
 * Runs tables of version strings through VersionValue::parse, checking first the text derived from
 * a value and then how two values order. Both tests lean on the same split into fields, where the
 * last field is the build number that decides the stage. The version built into the program serves
 * as a fixed reference in both, so its expectations change with a release.
 */
#include "ZTools/VersionValue.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

TEST(VersionValue, DisplayTextAndStage)
{
    struct Case
    {
        const char *text, *display, *majorMinor;
        bool release;
    };
    // The last field's hundreds pick the stage and the rest is its number: 203 gives Beta 3, 301
    // gives RC 1, 7 gives Internal 7. 401 shows no suffix yet is not a release. With three fields,
    // "4.4.1" takes 1 as the build, hence "4.4 Internal 1".
    const Case cases[] = {
        {"4.4.1.400", "4.4.1", "4.4", true},           {"4.4.1.401", "4.4.1", "4.4", false},
        {"4.4.2.203", "4.4.2 Beta 3", "4.4", false},   {"4.5.0.301", "4.5.0 RC 1", "4.5", false},
        {"4.5.0.7", "4.5.0 Internal 7", "4.5", false}, {"4.5.0.100", "4.5.0 Alpha 0", "4.5", false},
        {"4.4.1", "4.4 Internal 1", "4.4", false},     {"", " Internal 0", ".", false},
    };
    for (const Case &c : cases) {
        const VersionValue v = VersionValue::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(v.displayText(), QString::fromLatin1(c.display)) << c.text;
        EXPECT_EQ(v.majorMinor(), QString::fromLatin1(c.majorMinor)) << c.text;
        EXPECT_EQ(v.isRelease(), c.release) << c.text;
        EXPECT_EQ(v.text(), QString::fromLatin1(c.text));
    }
    // Parsing a null string still yields one empty field, unlike a default-constructed value,
    // which has none.
    EXPECT_EQ(VersionValue::parse(QString()).fieldCount(), 1);
    EXPECT_EQ(VersionValue().fieldCount(), 0);
    EXPECT_EQ(VersionValue::current().displayText(), QStringLiteral("4.4.1"));
    EXPECT_EQ(VersionValue::current().majorMinor(), QStringLiteral("4.4"));
}

TEST(VersionValue, FieldByFieldOrder)
{
    struct Case
    {
        const char *a, *b;
        bool less, lessEqual;
    };
    // Fields compare as numbers, so 4.10 is above 4.9. A field that is no number counts as 0: "x"
    // equals 0, and "4_4" is 0, leaving 400 < 401 to decide. A dash separates fields, an
    // underscore does not.
    const Case cases[] = {
        {"4.4.1.400", "4.4.1.400", false, true},    {"4.4.1.400", "4.4.2.100", true, true},
        {"4.4.1.300", "4.4.1.400", true, true},     {"4.9.0.400", "4.10.0.400", true, true},
        {"4.10.0.400", "4.9.0.400", false, false},  {"4.4.x.400", "4.4.0.400", false, true},
        {"5-0-0-400", "4.99.99.400", false, false}, {"4_4.1.400", "0.1.401.0", true, true},
    };
    for (const Case &c : cases) {
        const VersionValue a = VersionValue::parse(QString::fromLatin1(c.a));
        const VersionValue b = VersionValue::parse(QString::fromLatin1(c.b));
        EXPECT_EQ(a < b, c.less) << c.a << " < " << c.b;
        EXPECT_EQ(a <= b, c.lessEqual) << c.a << " <= " << c.b;
        EXPECT_EQ(a < QString::fromLatin1(c.b), c.less);
        EXPECT_EQ(a >= QString::fromLatin1(c.b), !c.less);
        // Newer is strict: equal versions, as in the first row, must give false.
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.b), a), !(b <= a));
    }
    EXPECT_FALSE(isNewerVersion(QStringLiteral("4.4.1.400"), VersionValue::current()));
    EXPECT_TRUE(isNewerVersion(QStringLiteral("4.4.10.400"), VersionValue::current()));
    EXPECT_TRUE(VersionValue::parse(QStringLiteral("4.4.1.400")).isWellFormed());
    EXPECT_FALSE(VersionValue::parse(QStringLiteral("CHECK")).isWellFormed());
    EXPECT_FALSE(VersionValue::parse(QStringLiteral("4.4.1")).isWellFormed());
}
