// The undo history: trimming by count and memory, redo cutting, pinned
// snapshots, flattening, and which snapshot objects survive each step.
#include "VistamerKernel/controller/History.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t MB = 1048576;

QVector<QString> names(const History &h)
{
    QVector<QString> out;
    for (const HistoryEntry &e : h.entries)
        out.append(e.name);
    return out;
}

TEST(History, TrimKeepsTheNewestEntriesBelowTheMemoryLimit)
{
    struct Case
    {
        int limitMB;
        std::vector<int64_t> sizesMB; // oldest first
        std::vector<int64_t> keptMB;
    };
    const Case cases[] = {
        {200, {150, 60}, {60}},          // 60 + 150 reaches the limit
        {200, {250}, {250}},             // the newest always stays
        {200, {10, 250}, {250}},         // the newest alone passes it
        {200, {50, 70, 80}, {70, 80}},   // exactly the limit drops the oldest
        {200, {40, 70, 80}, {40, 70, 80}},
        {4096, {3000, 1000}, {3000, 1000}}, // limits from 2048 MB up do not overflow
    };
    for (const Case &c : cases) {
        History h(100, c.limitMB);
        for (int64_t s : c.sizesMB)
            h.Add(QStringLiteral("x"), nullptr, s * MB);
        std::vector<int64_t> kept;
        for (const HistoryEntry &e : h.entries)
            kept.push_back(e.size / MB);
        EXPECT_EQ(kept, c.keptMB) << c.limitMB << " MB, " << c.sizesMB.size() << " entries";
        EXPECT_EQ(h.current, h.Count() - 1);
    }
}

TEST(History, LevelLimitDropsTheOldestAndDeletesTheirSnapshots)
{
    History h(20, 200);
    QSignalSpy changed(&h, &History::changed);
    std::vector<QPointer<PanoDef>> s;
    for (int i = 0; i < 21; ++i) {
        s.emplace_back(new PanoDef(0));
        h.Add(QStringLiteral("c%1").arg(i), s.back(), 1000);
    }
    EXPECT_EQ(changed.count(), 21);
    ASSERT_EQ(h.Count(), 20);
    EXPECT_EQ(h.entries.first().name, "c1");
    EXPECT_EQ(h.current, 19);
    EXPECT_TRUE(s[0].isNull());
    EXPECT_FALSE(s[1].isNull());
}

TEST(History, SetLimitsTrimsOnceAndKeepsPinnedSnapshots)
{
    History h(20, 200);
    std::vector<QPointer<PanoDef>> s;
    for (int i = 0; i < 12; ++i) {
        s.emplace_back(new PanoDef(0));
        h.Add(QStringLiteral("c%1").arg(i), s.back(), 1000);
        if (i == 0)
            h.TakeSnapshot();
    }
    QSignalSpy changed(&h, &History::changed);
    h.SetLimits(5, 1024);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.Count(), 5);
    EXPECT_EQ(h.current, 4);
    EXPECT_EQ(h.memoryLimit, 1024 * MB);
    EXPECT_FALSE(s[0].isNull()); // pinned
    for (int i = 1; i < 7; ++i)
        EXPECT_TRUE(s[size_t(i)].isNull()) << i;
    EXPECT_EQ(h.GetSnapshots().first(), s[0].data());

    History empty(20, 200);
    QSignalSpy none(&empty, &History::changed);
    empty.SetLimits(3, 10);
    empty.TakeSnapshot();
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(empty.levelLimit, 3);
    EXPECT_EQ(empty.SnapshotCount(), 0);
}

TEST(History, ListMarksTheCurrentEntryAndGotoMovesIt)
{
    History h(20, 200);
    for (const char *n : {"a", "b", "c"})
        h.Add(QString::fromLatin1(n), new PanoDef(0), 10);
    QSignalSpy changed(&h, &History::changed);
    PanoDef *b = h.Goto(1);
    EXPECT_EQ(b, h.GetSnapshot(1));
    EXPECT_EQ(h.GetList(), (QVector<QString>{"a", ">>>b", "c"}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.Goto(1), b); // same entry: no signal
    EXPECT_EQ(changed.count(), 1);
    for (int bad : {3, 17, -1, -5}) {
        EXPECT_EQ(h.Goto(bad), nullptr) << bad;
        EXPECT_EQ(h.GetSnapshot(bad), nullptr) << bad;
    }
    EXPECT_EQ(h.current, 1);
    EXPECT_EQ(changed.count(), 1);
    h.TakeSnapshot();
    h.Goto(2);
    h.Goto(-1);
    EXPECT_EQ(h.GetList(), (QVector<QString>{"a", ">>>b", "c"})); // the line b was pinned from
}

TEST(History, ARecordedChangeCutsTheUndoneEntries)
{
    History h(20, 200);
    std::vector<QPointer<PanoDef>> s;
    for (const char *n : {"a", "b", "c", "d"}) {
        s.emplace_back(new PanoDef(0));
        h.Add(QString::fromLatin1(n), s.back(), 10);
    }
    h.Goto(3);
    h.Goto(1);
    h.Add(QStringLiteral("e"), new PanoDef(0), 10);
    EXPECT_EQ(names(h), (QVector<QString>{"a", "b", "e"}));
    EXPECT_EQ(h.current, 2);
    EXPECT_TRUE(s[2].isNull());
    EXPECT_TRUE(s[3].isNull());
    EXPECT_FALSE(s[1].isNull());
}

// A pinned snapshot restored is a line of the list: the one it was pinned
// from, or, once that line is cut, a new "Snapshot k" after the current one;
// a change then follows that line.
TEST(History, ARestoredSnapshotIsALineOfTheList)
{
    History h(20, 200);
    std::vector<QPointer<PanoDef>> s;
    for (const char *n : {"a", "b", "c"}) {
        s.emplace_back(new PanoDef(0));
        h.Add(QString::fromLatin1(n), s.back(), 10);
        h.TakeSnapshot(); // pins a, b, c
    }
    ASSERT_EQ(h.SnapshotCount(), 3);
    EXPECT_EQ(h.Goto(-2), s[1].data()); // pinned snapshot 1
    EXPECT_EQ(h.GetList(), (QVector<QString>{"a", ">>>b", "c"}));
    h.Add(QStringLiteral("change"), new PanoDef(0), 10);
    EXPECT_EQ(h.GetList(), (QVector<QString>{"a", "b", ">>>change"}));
    EXPECT_EQ(h.SnapshotCount(), 3);
    for (const auto &p : s)
        EXPECT_FALSE(p.isNull()); // all pinned

    // c's line was cut by the change: restored, it comes back after it.
    h.Goto(1);
    QSignalSpy changed(&h, &History::changed);
    EXPECT_EQ(h.Goto(-3), s[2].data());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.GetList(), (QVector<QString>{"a", "b", ">>>Snapshot 2"}));
    EXPECT_EQ(h.entries[2].snapshot.data(), s[2].data());
    EXPECT_EQ(h.Goto(-3), s[2].data()); // its line now: nothing moves
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.current, 2);
}

TEST(History, FlattenKeepsOnlyTheCurrentStatePinned)
{
    History h(20, 200);
    std::vector<QPointer<PanoDef>> s;
    for (const char *n : {"a", "b", "c"}) {
        s.emplace_back(new PanoDef(0));
        h.Add(QString::fromLatin1(n), s.back(), 10);
    }
    h.Goto(0);
    h.TakeSnapshot(); // a pinned twice: deleted once below
    h.TakeSnapshot();
    h.Goto(2);
    h.TakeSnapshot();
    h.Goto(-3); // pinned c is current
    QSignalSpy changed(&h, &History::changed);
    h.Flatten();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(h.GetList(), QVector<QString>{">>>Flattened history"});
    ASSERT_EQ(h.SnapshotCount(), 1);
    EXPECT_EQ(h.GetSnapshots().first(), s[2].data());
    EXPECT_EQ(h.GetSnapshot(0), s[2].data());
    EXPECT_TRUE(s[0].isNull());
    EXPECT_TRUE(s[1].isNull());

    History empty(20, 200);
    QSignalSpy once(&empty, &History::changed);
    empty.Flatten();
    EXPECT_EQ(once.count(), 1);
    EXPECT_EQ(empty.Count(), 0);
}

TEST(History, DestructionDeletesEverySnapshotOnce)
{
    QPointer<PanoDef> a(new PanoDef(0)), b(new PanoDef(0));
    {
        History h(20, 200);
        h.Add(QStringLiteral("a"), a, 10);
        h.TakeSnapshot();
        h.TakeSnapshot();
        h.Add(QStringLiteral("b"), b, 10);
    }
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
}

} // namespace
