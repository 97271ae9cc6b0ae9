// The card's title, state and summary texts.
#include "Vistamer2/groups/GroupSummary.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {
// Checks the wording of a group card by handing made-up pictures, ranges and times to the summary
// functions and comparing the exact text returned. The functions take all they need as arguments,
// so there is no fixture and the tests can run in any order. State, range and time texts are
// tested alone first, then again as cells of the HTML table that combines them.
SummaryPicture picture(double focal, double speed, double aperture, int64_t time = 0, int lens = 0)
{
    SummaryPicture p;
    p.focalKnown = true;
    p.focal35mm = focal;
    p.speed = speed;
    p.aperture = aperture;
    p.dateTime = time;
    p.lensType = lens;
    return p;
}

// Feeds the values in the order given, so a test decides where an unknown 0 falls among them.
SummaryRange range(std::initializer_list<double> values)
{
    SummaryRange r;
    for (double v : values)
        r.take(v);
    return r;
}

// Goes through local time, so the calendar days in the expected texts hold in whatever time zone
// the test runs.
int64_t localSeconds(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
}
} // namespace

TEST(GroupSummary, StateAndTitleTexts)
{
    // Negative states are phases of the detection; from 0 up the state is the number of panoramas,
    // with a singular for 1.
    const struct
    {
        int state;
        const char *text;
    } cases[] = {{-2, "Detection not launched yet"},
                 {-1, "Detection in progress"},
                 {0, "No panorama found in this group"},
                 {1, "1 panorama found"},
                 {2, "2 panoramas found"},
                 {7, "7 panoramas found"}};
    for (const auto &c : cases)
        EXPECT_EQ(groupStateText(c.state), QString::fromLatin1(c.text)) << c.state;
    EXPECT_EQ(groupTitleText(3, 1), QStringLiteral("Group 3 - 1 panorama found"));
}

TEST(GroupSummary, RangeTexts)
{
    EXPECT_EQ(focalRangeText(range({24, 70}), false), QStringLiteral("24mm-70mm"));
    // The low end decides the decimals for both ends: 24 is whole, so 70.5 loses its fraction,
    // while 24.5 in the next case gives 70 two decimals as well.
    EXPECT_EQ(focalRangeText(range({24, 70.5}), false), QStringLiteral("24mm-70mm"));
    EXPECT_EQ(focalRangeText(range({24.5, 70}), false), QStringLiteral("24.50mm-70.00mm"));
    EXPECT_EQ(focalRangeText(range({50}), false), QStringLiteral("50mm"));
    EXPECT_EQ(focalRangeText(range({10.5}), true), QStringLiteral("10.50mm Fisheye"));
    EXPECT_EQ(apertureRangeText(range({5.6, 8})), QStringLiteral("F5.6-F8.0"));
    EXPECT_EQ(apertureRangeText(range({11})), QStringLiteral("F11.0"));
    EXPECT_EQ(speedRangeText(range({1.0 / 250, 1.0 / 60})), QStringLiteral("1/250-1/60"));
    // From a second up the speed is a plain number, not a fraction.
    EXPECT_EQ(speedRangeText(range({2})), QStringLiteral("2"));
    // An unknown value (0) is skipped rather than restarting the range.
    EXPECT_EQ(apertureRangeText(range({5.6, 0, 8})), QStringLiteral("F5.6-F8.0"));
    // With falling values the low end comes after the unknown one; a range restarted at 0 would
    // read F5.6 alone.
    EXPECT_EQ(apertureRangeText(range({8, 0, 5.6})), QStringLiteral("F5.6-F8.0"));
}

TEST(GroupSummary, TimeLapseTexts)
{
    const int64_t t0 = localSeconds(2024, 5, 3, 10, 0, 0);
    // Under a day the text gives hours and minutes, with a remainder below one minute as an
    // escaped "<" because it goes into HTML. Across dates it counts calendar days: 23:00 to 1:00
    // is two hours but reads "1 Day 2 Hours ". Minutes are then dropped, so 2 days, 3 hours and 30
    // minutes ends at the hours, and a trailing space stays.
    const struct
    {
        int64_t earliest, latest;
        const char *text;
    } cases[] = {
        {t0, t0 + 20, "&lt; 1 Min"},
        {t0, t0 + 60, "1 Min"},
        {t0, t0 + 90 * 60, "1 Hour 30 Mins"},
        {t0, t0 + 2 * 3600, "2 Hours &lt; 1 Min"},
        {t0, localSeconds(2024, 5, 15, 9, 0, 0), "12 Days "},
        {localSeconds(2024, 5, 3, 23, 0, 0), localSeconds(2024, 5, 4, 1, 0, 0), "1 Day 2 Hours "},
        {t0, localSeconds(2024, 5, 6, 10, 0, 0), "3 Days "},
        {t0, localSeconds(2024, 5, 4, 11, 0, 0), "1 Day 1 Hour "},
        {t0, localSeconds(2024, 5, 5, 13, 30, 0), "2 Days 3 Hours "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(timeLapseText(c.earliest, c.latest), QString::fromLatin1(c.text)) << c.text;
}

TEST(GroupSummary, SummaryHtml)
{
    // A fixed locale keeps the date format independent of the machine.
    const QLocale c = QLocale::c();
    // No picture: the count row alone.
    const QString empty = groupSummaryHtml({}, c, 1.0);
    EXPECT_TRUE(empty.contains(QStringLiteral("<TD valign='middle'>0 image</TD>")));
    EXPECT_FALSE(empty.contains(QStringLiteral("exif_focal")));
    EXPECT_TRUE(empty.startsWith(QStringLiteral("<TABLE width='100%' cellpadding='0' border='0'><TR>")));
    EXPECT_TRUE(empty.endsWith(QStringLiteral("</TABLE>")));

    const int64_t t0 = localSeconds(2024, 5, 3, 10, 0, 0);
    const QVector<SummaryPicture> two{picture(24, 1.0 / 250, 5.6, t0), picture(70, 1.0 / 60, 8, t0 + 90 * 60)};
    const QString html = groupSummaryHtml(two, c, 1.0);
    // The whole cell is matched, so extra text beside a value would fail.
    for (const char *cell : {"<TD valign='middle'>2 images</TD>", "<TD valign='middle'>24mm-70mm</TD>",
                             "<TD valign='middle'>1/250-1/60</TD>", "<TD valign='middle'>F5.6-F8.0</TD>",
                             "<TD valign='middle'>1 Hour 30 Mins</TD>", "title='Time Laps'"})
        EXPECT_TRUE(html.contains(QString::fromLatin1(cell))) << cell;
    // The date shown is the earliest capture, in the locale's short date and time formats.
    const QString date = c.toString(QDateTime::fromSecsSinceEpoch(t0, Qt::LocalTime),
                                    c.dateFormat(QLocale::ShortFormat) + ' ' + c.timeFormat(QLocale::ShortFormat));
    EXPECT_TRUE(html.contains(QStringLiteral("<TD valign='middle'>%1</TD>").arg(date))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("@2x")));

    // Double-resolution icons at ratio 2 exactly.
    EXPECT_EQ(groupSummaryHtml(two, c, 2.0).count(QStringLiteral("@2x.png")), 6);
    EXPECT_EQ(groupSummaryHtml(two, c, 3.0).count(QStringLiteral("@2x.png")), 0);

    // One picture without known focal: "No exif information" replaces the rows.
    QVector<SummaryPicture> unknown = two;
    // A default picture has no known focal; one among three is enough to drop the exif rows for
    // the group.
    unknown << SummaryPicture{};
    const QString noExif = groupSummaryHtml(unknown, c, 1.0);
    EXPECT_TRUE(noExif.contains(QStringLiteral("<TD colspan='2' valign='middle'>No exif information</TD>")));
    EXPECT_FALSE(noExif.contains(QStringLiteral("exif_focal")));

    // Pictures without capture time do not date the group.
    const QString undated = groupSummaryHtml({picture(50, 0.01, 4)}, c, 1.0);
    // A time of 0 means unknown. Taken as a real time it would print a date at the start of the
    // Unix epoch.
    EXPECT_FALSE(undated.contains(QStringLiteral("1970")));
    EXPECT_TRUE(undated.contains(QStringLiteral("<TD valign='middle'></TD>")));
    const QString mixed = groupSummaryHtml({picture(50, 0.01, 4), picture(50, 0.01, 4, t0 + 20), picture(50, 0.01, 4, t0)}, c, 1.0);
    // The undated picture comes first and the dated ones run backwards, yet the span is the 20
    // seconds between the two dated ones. Counting the 0 would stretch it over decades.
    EXPECT_TRUE(mixed.contains(QStringLiteral("<TD valign='middle'>&lt; 1 Min</TD>")));
    EXPECT_TRUE(mixed.contains(QStringLiteral("<TD valign='middle'>50mm</TD>")));
}
