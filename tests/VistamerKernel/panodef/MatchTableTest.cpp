// Control-point records of one picture pair and the pair tables with their
// spin lock.
#include "PanoDefTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace VoxTest;

namespace {

// An empty record has matrices without rows or storage, not 2 x 0 ones, so code that reads points
// must test the count first.
void expectEmpty(const CMatch2D &r)
{
    EXPECT_EQ(r.points1.Rows(), 0);
    EXPECT_EQ(r.points1.Cols(), 0);
    EXPECT_EQ(r.points2.Cols(), 0);
    EXPECT_EQ(r.scores.Rows(), 0);
    EXPECT_EQ(r.allRMS.Rows(), 0);
    EXPECT_EQ(r.points1.Data(), nullptr);
}

// Points are stored by column, two rows per picture. allRMS holds two blocks of n values one after
// the other, so the second block starts at index n.
void expectShape(const CMatch2D &r, int n)
{
    EXPECT_EQ(r.points1.Rows(), 2);
    EXPECT_EQ(r.points1.Cols(), n);
    EXPECT_EQ(r.points2.Rows(), 2);
    EXPECT_EQ(r.points2.Cols(), n);
    EXPECT_EQ(r.scores.Rows(), n);
    EXPECT_EQ(r.scores.Cols(), 1);
    EXPECT_EQ(r.allRMS.Rows(), 2 * n);
    EXPECT_EQ(r.allRMS.Cols(), 1);
}

} // namespace

TEST(CMatch2D, ConstructionAndResize)
{
    // A default record is not marked outdated, whereas a record emptied by Clear is; the last
    // CMatch2D test checks that side.
    const CMatch2D none;
    expectEmpty(none);
    EXPECT_FALSE(none.rmsOutdated);
    EXPECT_FALSE(none.synthetic);
    EXPECT_EQ(none.initialNbPoints, 0);
    EXPECT_EQ(none.rms, 0.0);

    const CMatch2D zero(0);
    expectEmpty(zero);
    EXPECT_FALSE(zero.rmsOutdated);

    // A positive count gives zeroed matrices and marks the error as outdated.
    const CMatch2D three(3);
    expectShape(three, 3);
    EXPECT_TRUE(three.rmsOutdated);
    EXPECT_EQ(three.points2.Get(1, 2), 0.0);

    CMatch2D filled = makePoints(10);
    filled.rms = 2.5;
    filled.synthetic = true;
    // Resizing to 0 does nothing: points, error and flags stay. Clear is the call that empties a
    // record.
    filled.Resize(0);
    expectShape(filled, 10);
    EXPECT_EQ(filled.rms, 2.5);
    EXPECT_TRUE(filled.synthetic);
    EXPECT_EQ(filled.points1.Get(0, 9), 91.0);

    // Resizing to a positive count starts afresh. The first three old points are not kept: entry
    // (0, 0) was 1 and is now 0.
    filled.Resize(3);
    expectShape(filled, 3);
    EXPECT_EQ(filled.initialNbPoints, 0);
    EXPECT_EQ(filled.rms, 0.0);
    EXPECT_TRUE(filled.rmsOutdated);
    EXPECT_FALSE(filled.synthetic);
    EXPECT_EQ(filled.points1.Get(0, 0), 0.0);
}

TEST(CMatch2D, CopiesAreIndependent)
{
    CMatch2D a = makePoints(4);
    a.rms = 1.25;
    a.synthetic = true;
    // Covers both the copy constructor and assignment; the writes below go through raw element
    // pointers, so shared storage would show up in a.
    CMatch2D b(a);
    CMatch2D c;
    c = a;
    *b.points1.At(0, 0) = -1.0;
    *c.scores.Data(0) = -2.0;
    EXPECT_EQ(a.points1.Get(0, 0), 1.0);
    EXPECT_EQ(a.scores.Value(0), 0.5);
    EXPECT_EQ(c.rms, 1.25);
    EXPECT_TRUE(c.synthetic);
    // Self-assignment must not free the storage it is about to read. Row 1 of point 3 is 10 * 3 +
    // 2 = 32.
    c = c;
    EXPECT_EQ(c.points1.Get(1, 3), 32.0);
}

TEST(CMatch2D, RemovePointsKeepsTheOthersInOrder)
{
    struct Case
    {
        std::vector<int> remove;
        std::vector<int> kept;
    };
    // Removal lists may be empty, unsorted, repeated or out of range: {3, 1, 3, 3} removes points
    // 1 and 3 once each, and {-1, 5, 99} removes nothing.
    const Case cases[] = {
        {{}, {0, 1, 2, 3, 4}},     {{-1, 5, 99}, {0, 1, 2, 3, 4}}, {{1, 3}, {0, 2, 4}},
        {{3, 1, 3, 3}, {0, 2, 4}}, {{0, 1, 2, 3, 4}, {}},
    };
    for (const Case &c : cases) {
        CMatch2D r = makePoints(5);
        r.rms = 3.0;
        r.synthetic = true;
        r.initialNbPoints = 17;
        r.RemovePoints(c.remove);
        const int m = static_cast<int>(c.kept.size());
        // Once the last point goes, the matrices drop to no rows at all instead of keeping two.
        if (m == 0)
            expectEmpty(r);
        else
            expectShape(r, m);
        for (int k = 0; k < m; ++k) {
            // makePoints writes the point's index into its values, so old point 2 is recognised at
            // its new place by 21, 22, 23 and 24.
            const int p = c.kept[k];
            EXPECT_EQ(r.points1.Get(0, k), 10 * p + 1);
            EXPECT_EQ(r.points1.Get(1, k), 10 * p + 2);
            EXPECT_EQ(r.points2.Get(0, k), 10 * p + 3);
            EXPECT_EQ(r.points2.Get(1, k), 10 * p + 4);
            EXPECT_EQ(r.scores.Value(k), 0.5 + p);
            EXPECT_EQ(r.allRMS.Value(k), 0.25 * p);
            // The second error block now starts at m instead of 5. Both blocks have to be
            // compacted separately: with points 1 and 3 gone, the first is 0, 0.5, 1 and the
            // second fills indices 3 to 5.
            EXPECT_EQ(r.allRMS.Value(m + k), 0.0);
        }
        EXPECT_TRUE(r.rmsOutdated);
        // The synthetic mark is dropped even when the list removed nothing, while initialNbPoints
        // and rms keep their values.
        EXPECT_FALSE(r.synthetic);
        EXPECT_EQ(r.initialNbPoints, 17);
        EXPECT_EQ(r.rms, 3.0);
    }
}

TEST(CMatch2D, AppendWithAndWithoutSwap)
{
    CMatch2D a = makePoints(2);
    a.initialNbPoints = 5;
    a.rms = 4.0;
    CMatch2D other = makePoints(3);
    // With an initial count of 0, Append adds the number of points instead, giving 5 + 3 below; a
    // nonzero count is added as it is, giving 5 + 9.
    other.initialNbPoints = 0;

    CMatch2D plain(a);
    plain.Append(other, false);
    expectShape(plain, 5);
    EXPECT_EQ(plain.points1.Get(0, 2), 1.0);
    EXPECT_EQ(plain.points2.Get(1, 4), 24.0);
    EXPECT_EQ(plain.scores.Value(4), 2.5);
    EXPECT_EQ(plain.initialNbPoints, 5 + 3);
    EXPECT_EQ(plain.rms, 0.0);
    EXPECT_TRUE(plain.rmsOutdated);

    CMatch2D swapped(a);
    other.initialNbPoints = 9;
    swapped.Append(other, true);
    // A swap exchanges the two sides of the appended points, so their points1 takes the 3 that was
    // in points2. The points already present are untouched.
    EXPECT_EQ(swapped.points1.Get(0, 2), 3.0);
    EXPECT_EQ(swapped.points2.Get(0, 2), 1.0);
    EXPECT_EQ(swapped.points1.Get(1, 1), 12.0);
    // Index 3 is appended point 1, at 2 + 1, still in the first block of five; index 5 opens the
    // second block.
    EXPECT_EQ(swapped.allRMS.Value(3), 0.25);
    EXPECT_EQ(swapped.allRMS.Value(5), 0.0);
    EXPECT_EQ(swapped.initialNbPoints, 5 + 9);

    CMatch2D unchanged(a);
    // Appending an empty record returns early in effect: rms is not reset as it is by the other
    // appends.
    unchanged.Append(CMatch2D(), true);
    EXPECT_EQ(unchanged.rms, 4.0);
    EXPECT_EQ(unchanged.initialNbPoints, 5);
}

TEST(CMatch2D, ClearAndKeepIndices)
{
    CMatch2D r = makePoints(4);
    r.rms = 1.0;
    // The result follows the order of the list, so point 3 comes before point 0, and the unknown
    // index 7 is skipped.
    r.KeepIndices({3, 0, 7});
    expectShape(r, 2);
    EXPECT_EQ(r.points1.Get(0, 0), 31.0);
    EXPECT_EQ(r.points1.Get(0, 1), 1.0);
    EXPECT_EQ(r.rms, 1.0);
    EXPECT_TRUE(r.rmsOutdated);

    r.synthetic = true;
    r.Clear();
    expectEmpty(r);
    EXPECT_EQ(r.initialNbPoints, 0);
    EXPECT_EQ(r.rms, 0.0);
    EXPECT_TRUE(r.rmsOutdated);
    EXPECT_FALSE(r.synthetic);
}

TEST(MatchTable, ReadsOfAbsentPairsInsertNothing)
{
    PairCountTable counts;
    MatchTable<CMatch2D> records;
    EXPECT_EQ(counts.Value(3, 4), 0);
    const CMatch2D &empty = records.Value(3, 4);
    // A missing record is answered with a reference to one shared empty record. Comparing
    // addresses shows that nothing was created in the table.
    EXPECT_EQ(&empty, &CMatch2D::Empty());
    expectEmpty(empty);
    EXPECT_FALSE(empty.rmsOutdated);
    EXPECT_TRUE(counts.IsEmpty());
    EXPECT_TRUE(records.IsEmpty());
    EXPECT_FALSE(records.Contains(3, 4));
}

TEST(MatchTable, InsertSetAndRemoveOfCounts)
{
    PairCountTable t;
    // Insert stores a zero count as a real entry, while Set treats zero as removal. Value cannot
    // tell a stored zero from a missing pair; Contains can.
    t.Insert(1, 2, 0);
    EXPECT_TRUE(t.Contains(1, 2));
    EXPECT_EQ(t.Value(1, 2), 0);
    t.Set(1, 2, 0);
    EXPECT_FALSE(t.Contains(1, 2));
    t.Set(1, 3, 0);
    EXPECT_TRUE(t.IsEmpty());

    t.Set(1, 3, 7);
    t.Set(1, 4, 8);
    t.Remove(1, 3);
    EXPECT_EQ(t.Value(1, 4), 8);
    EXPECT_FALSE(t.Contains(1, 3));
    t.Remove(1, 4);
    EXPECT_TRUE(t.IsEmpty()); // the inner map of 1 went with its last entry
    t.Remove(9, 9);
    EXPECT_TRUE(t.IsEmpty());

    PairCountTable source;
    source.Set(5, 6, 11);
    t.SetFrom(6, 5, source, 5, 6);
    EXPECT_EQ(t.Value(6, 5), 11);
    // The source has no pair (1, 1), so it reads as 0, and setting 0 removes the target entry.
    t.SetFrom(6, 5, source, 1, 1);
    EXPECT_FALSE(t.Contains(6, 5));

    // The cell stands for one pair of the table and assigns with the rules of Set, so writing 0
    // erases the pair. Lookup gives the same behaviour.
    PairTable<int> cell(&t, 2, 9);
    cell = 4;
    EXPECT_EQ(cell.value(), 4);
    cell = 0;
    EXPECT_FALSE(t.Contains(2, 9));
    t.Lookup(3, 8) = 6;
    EXPECT_EQ(PairTable<int>::value(t, 3, 8), 6);
    t.Lookup(3, 8) = 0;
    EXPECT_TRUE(t.IsEmpty());
}

TEST(MatchTable, GetInsertsADefaultRecordThatValueThenReturns)
{
    MatchTable<CMatch2D> t;
    CMatch2D &stored = t.Get(2, 5);
    EXPECT_FALSE(stored.rmsOutdated);
    EXPECT_TRUE(t.Contains(2, 5));
    EXPECT_EQ(&t.Value(2, 5), &stored);
    EXPECT_NE(&t.Value(2, 5), &CMatch2D::Empty());

    // The copy is taken before the stored record is filled, so it must stay at 0 points while the
    // table shows 3 through the reference.
    const CMatch2D copy = t.GetCopy(2, 5);
    stored = makePoints(3);
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(t.Value(2, 5).Count(), 3);
}

TEST(MatchTable, PairsAreListedInIncreasingOrder)
{
    PairCountTable t;
    const std::pair<int, int> inserted[] = {{7, 1}, {0, 9}, {3, 2}, {0, 1}, {3, 0}};
    for (const auto &p : inserted)
        t.Set(p.first, p.second, 1);
    // Order is by first index and then by second, whatever the order of insertion.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 9}, {3, 0}, {3, 2}, {7, 1}};
    EXPECT_EQ(t.Pairs(), expected);
    EXPECT_EQ(t.Size(), 5);
}

TEST(MatchTable, StoredRecordsStayInPlaceWhileOtherPairsComeAndGo)
{
    MatchTable<CMatch2D> t;
    CMatch2D &kept = t.Insert(10, 20, makePoints(6));
    // Callers hold references and data pointers into the table, so neither may move while other
    // pairs are inserted and removed.
    const double *points = kept.points1.Data();
    for (int i = 0; i < 200; ++i)
        t.Get(i, i + 1) = makePoints(1 + i % 3);
    for (int i = 0; i < 200; i += 2)
        t.Remove(i, i + 1);
    // The pair (10, 21) is absent but shares its first index with the kept record, whose inner map
    // must survive. The loops above also added and removed (10, 11) there.
    t.Remove(10, 21);
    EXPECT_EQ(&t.Value(10, 20), &kept);
    EXPECT_EQ(kept.points1.Data(), points);
    EXPECT_EQ(kept.Count(), 6);
    EXPECT_EQ(kept.points2.Get(1, 5), 54.0);
}

TEST(MatchTable, ThreadsInsertingDifferentPairsAllSucceed)
{
    MatchTable<CMatch2D> records;
    PairCountTable counts;
    constexpr int kThreads = 4, kPairs = 300;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Threads wait until the four of them have started, so that their insertions overlap.
            while (ready.load() < kThreads) {
            }
            for (int k = 0; k < kPairs; ++k) {
                // Each thread writes under its own first index, so the pairs are disjoint while
                // the table's structure is shared.
                records.Insert(t, k, makePoints(1 + (k % 4)));
                counts.Set(t, k, 1 + (k % 4));
                // Reads and removals of the thread's own other pairs.
                EXPECT_EQ(counts.Value(t, k), 1 + (k % 4));
                if (k % 5 == 4)
                    records.Remove(t, k - 1);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(counts.Size(), kThreads * kPairs);
    // Each removal takes the pair just before k = 4, 9, 14 and so on, which is 300 / 5 = 60 per
    // thread. That leaves 4 * 240 = 960 records, with the gaps where k % 5 is 3.
    EXPECT_EQ(records.Size(), kThreads * (kPairs - kPairs / 5));
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kPairs; ++k)
            EXPECT_EQ(records.Contains(t, k), k % 5 != 3) << t << " " << k;
    EXPECT_EQ(records.LockWord().load(), 0);
    EXPECT_EQ(counts.LockWord().load(), 0);
}

TEST(MatchTable, LockIsReleasedWhenInsertionThrows)
{
    struct Throwing
    {
        Throwing() = default;
        Throwing(const Throwing &) = default;
        // Throws in copy assignment, as a failed allocation inside a record would. The copy
        // constructor does not throw, so the exception reaches the test through an assignment made
        // by Insert.
        Throwing &operator=(const Throwing &o)
        {
            if (o.fail)
                throw std::bad_alloc();
            fail = o.fail;
            return *this;
        }
        bool fail = false;
    };
    MatchTable<Throwing> t;
    Throwing bad;
    bad.fail = true;
    EXPECT_THROW(t.Insert(1, 1, bad), std::bad_alloc);
    EXPECT_EQ(t.LockWord().load(), 0);
    // A lock left taken would make this insertion spin for ever. Whether the failed pair (1, 1)
    // remains in the table is not laid down here.
    t.Insert(1, 2, Throwing());
    EXPECT_TRUE(t.Contains(1, 2));
}
