/*
 * Tests a section timer: how durations read as text, how the tick rate is calibrated, how calls
 * are counted per thread and how a span converts to units. Sections live in state shared by the
 * whole process and keyed by name, so a test uses names of its own and resets them when done.
 * Ending a section reads the time since its start without clearing that start, which several
 * checks build on.
 */
#include "ZTools/Profiler.h"
#include "QtPrint.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>

TEST(ProfilerLocale, DurationTexts)
{
    struct Case
    {
        double seconds;
        const char *text;
    };
    // A larger unit starts only above its boundary: 1 s still reads "1000 ms" and 3600 s "60 min:0
    // s". Digits are cut, not rounded: 1.2345678 gives "1.234 s", not 1.235.
    const Case cases[] = {
        {0, "0 ns"},         {1, "1000 ms"},     {1.5, "1.5 s"},       {1.2345678, "1.234 s"},
        {60, "60 s"},        {61, "1 min:1 s"},  {3600, "60 min:0 s"}, {3661, "1 h:1 min:1 s"},
        {0.0125, "12.5 ms"}, {2.5e-6, "2.5 us"}, {3.25e-7, "325 ns"},
    };
    const int64_t rate = Profiler::ticksPerSecond();
    for (const Case &c : cases) {
        EXPECT_EQ(Profiler::durationTextSeconds(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
        // Only whole seconds convert to ticks without a fraction, so only they can be held to the
        // same text on both routes.
        if (c.seconds >= 1 && c.seconds == double(int64_t(c.seconds))) {
            EXPECT_EQ(Profiler::durationText(int64_t(c.seconds) * rate), QString::fromLatin1(c.text)) << c.seconds;
        }
    }
    // Values no duration has: a defined text, never an undefined conversion.
    EXPECT_EQ(Profiler::durationTextSeconds(std::nan("")), QStringLiteral("0 ns"));
    EXPECT_EQ(Profiler::durationTextSeconds(1e300), QStringLiteral("2147483647 h:2147483647 min:2147483647 s"));
}

TEST(Profiler, CalibrationRate)
{
    // Close to the nanosecond counter, scaled by the fixed factor.
    EXPECT_GT(Profiler::ticksPerSecond(), 900000000);
    EXPECT_LT(Profiler::ticksPerSecond(), 1100000000);
    const int64_t steady[] = {1000000, 1000000, 1000000};
    // Equal samples all count: 10^12 / 1002284 in whole numbers is 997721, not the fallback 7.
    EXPECT_EQ(Profiler::calibratedRate(steady, 3, 7), int64_t(1000000) * 1000000 / 1002284);
    // Samples outside a factor 2 of their predecessor are dropped; none left: the fallback.
    const int64_t wild[] = {1000, 5000, 100, 0};
    // 5000 is over twice 1000 and 100 under half of 5000; the first sample, having no predecessor,
    // does not count alone either.
    EXPECT_EQ(Profiler::calibratedRate(wild, 4, 7), 7);
    EXPECT_EQ(Profiler::calibratedRate(wild, 0, 7), 7);
    EXPECT_GE(Profiler::overheadTicks(), 0);
    EXPECT_TRUE(Profiler::threadKeys(QStringLiteral("pipo")).isEmpty());
}

TEST(Profiler, SectionsPerThread)
{
    const QString name = QStringLiteral("ProfilerTest::sections");
    Profiler::reset(name);
    // Ending a section never begun returns 0 and must not create an entry for the thread.
    EXPECT_EQ(Profiler::end(name), 0);
    EXPECT_TRUE(Profiler::threadKeys(name).isEmpty());

    Profiler::begin(name);
    const int64_t first = Profiler::end(name);
    const int64_t second = Profiler::end(name); // same start tick, one more call
    EXPECT_GE(second, first);
    EXPECT_EQ(Profiler::callCount(name), 2);
    EXPECT_EQ(Profiler::totalTicks(name), first + second);

    std::thread other([&] {
        Profiler::begin(name);
        Profiler::end(name);
        // Calls are counted when they end, so this begin leaves the other thread's count at 1.
        Profiler::begin(name); // begun, not ended
    });
    other.join();
    const QStringList keys = Profiler::threadKeys(name);
    ASSERT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys[0].startsWith(name + QLatin1Char('@')));
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_EQ(Profiler::callCount(name, 0), 2);
    EXPECT_EQ(Profiler::callCount(name, 1), 1);
    EXPECT_EQ(Profiler::callCount(name, 2), 0);
    EXPECT_EQ(Profiler::callCount(name, -2), 0);
    EXPECT_EQ(Profiler::callCount(name), 3);
    EXPECT_EQ(Profiler::threadCount(name), 2);

    const QString idle = QStringLiteral("ProfilerTest::idle");
    std::thread starter([&] { Profiler::begin(idle); });
    starter.join();
    // The flag restricts the count to threads with an ended call; this one only began.
    EXPECT_EQ(Profiler::threadCount(idle, false), 1);
    EXPECT_EQ(Profiler::threadCount(idle, true), 0);

    Profiler::reset(name);
    Profiler::reset(idle);
    EXPECT_EQ(Profiler::callCount(name), 0);
    EXPECT_EQ(Profiler::threadCount(name), 0);
    EXPECT_TRUE(Profiler::threadKeys(name).isEmpty());
}

TEST(Profiler, EndInUnits)
{
    const QString name = QStringLiteral("ProfilerTest::units");
    // The span endIn reports lies between the tick counts read just before and
    // just after it (the section keeps its start), converted to the unit:
    // seconds for 4 and unknown codes.
    struct Case
    {
        int unit;
        double perSecond;
    };
    const Case cases[] = {{1, 1e9}, {2, 1e6}, {3, 1e3}, {4, 1}, {5, 1.0 / 60}, {6, 1.0 / 3600}, {0, 1}, {9, 1}};
    const double rate = double(Profiler::ticksPerSecond());
    Profiler::begin(name);
    for (const Case &c : cases) {
        const int64_t before = Profiler::end(name);
        const double v = Profiler::endIn(name, c.unit);
        const int64_t after = Profiler::end(name);
        ASSERT_LE(before, after);
        // The factors 1 ∓ 1e-12 absorb floating-point rounding, as the product may be formed in
        // another order.
        EXPECT_GE(v, double(before) / rate * c.perSecond * (1 - 1e-12)) << c.unit;
        EXPECT_LE(v, double(after) / rate * c.perSecond * (1 + 1e-12)) << c.unit;
    }
    Profiler::reset(name);
}
