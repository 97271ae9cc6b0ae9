#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/AddressLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// Runs `threads` copies of `worker` at once and waits for them.
template <class Worker> void runTogether(int threads, Worker worker)
{
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back(worker);
    for (auto &t : running)
        t.join();
}

// Takes every queued block; each must come out once.
std::set<ZPoolMemBloc *> drainFreeBlocks(ZPoolMemManager &pool)
{
    std::set<ZPoolMemBloc *> seen;
    while (ZPoolMemBloc *b = pool.takeFreeBlock())
        EXPECT_TRUE(seen.insert(b).second);
    return seen;
}

} // namespace

TEST(ZPoolMemManager, AutomaticBlockSize)
{
    struct Case
    {
        int totalMB, threads, expected;
    };
    const Case cases[] = {
        {1200, 8, 8}, {1000, 8, 4},  {4000, 64, 4}, {100, 8, 1}, {7, 8, 1},     {0, 1, 1},
        {-5, 1, 1},   {2400, 16, 8}, {600, 8, 4},   {500, 8, 2}, {300, 100, 1}, {1 << 30, 1, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZPoolMemManager::blockSizeMB(c.totalMB, c.threads), c.expected) << c.totalMB << " MB " << c.threads;
}

TEST(ZPoolMemManager, ConfigureAllocatesBlocksInTableOrder)
{
    ZPoolMemManager pool;
    EXPECT_EQ(pool.takeFreeBlock(), nullptr);
    EXPECT_EQ(pool.takeOldestBlock(), nullptr);

    pool.configure(1000, 8, 0);
    EXPECT_EQ(pool.blockCount(), 250);
    EXPECT_EQ(pool.blockBytes(), 4 * 1048576);
    EXPECT_EQ(pool.totalBytes(), int64_t(1000) * 1048576);
    pool.configure(1000, 64, 2);
    EXPECT_EQ(pool.blockCount(), 500);
    EXPECT_EQ(pool.blockBytes(), 2 * 1048576);
    EXPECT_EQ(pool.freeBlockCount(), 500);

    for (int i = 0; i < 3; ++i) {
        ZPoolMemBloc *b = pool.takeFreeBlock();
        ASSERT_EQ(b, pool.block(i));
        EXPECT_EQ(b->useCount(), -1000);
        EXPECT_NE(b->data(), nullptr);
    }
    // A block given back comes out after the ones already queued.
    pool.releaseBlock(pool.block(0));
    ZPoolMemBloc *last = nullptr;
    while (ZPoolMemBloc *b = pool.takeFreeBlock())
        last = b;
    EXPECT_EQ(last, pool.block(0));
}

// Blocks handed out on demand: a block given back is taken again before any
// block never used, so the blocks ever used (those whose pages may be
// resident) are the most held at once; all queued, the queue order holds.
TEST(ZPoolMemManager, OnDemandReusesGivenBackBlocksBeforeUnusedOnes)
{
    using H = ZPoolMemManager::Handout;
    struct Case
    {
        H handout;
        std::vector<int> afterGivingBackBlock0; // the next three taken
        int usedAfterwards;
    };
    const Case cases[] = {{H::AllQueued, {3, 4, 5}, 8}, {H::OnDemand, {0, 3, 4}, 5}};
    for (const Case &c : cases) {
        ZPoolMemManager pool;
        pool.configure(8, 1, 1, c.handout);
        ASSERT_EQ(pool.blockCount(), 8);
        EXPECT_EQ(pool.freeBlockCount(), 8);
        EXPECT_EQ(pool.usedBlockCount(), c.handout == H::OnDemand ? 0 : 8);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(pool.takeFreeBlock(), pool.block(i));
        pool.releaseBlock(pool.block(0));
        for (int i : c.afterGivingBackBlock0) {
            ZPoolMemBloc *b = pool.takeFreeBlock();
            ASSERT_EQ(b, pool.block(i));
            EXPECT_EQ(b->useCount(), -1000);
            EXPECT_NE(b->data(), nullptr);
        }
        EXPECT_EQ(pool.usedBlockCount(), c.usedAfterwards);
        EXPECT_EQ(pool.freeBlockCount(), 3);
        // The rest, each once, then nothing; reclaiming works as before.
        EXPECT_EQ(drainFreeBlocks(pool).size(), 3u);
        EXPECT_EQ(pool.takeFreeBlock(), nullptr);
        EXPECT_EQ(pool.usedBlockCount(), 8);
        pool.markUnlocked(pool.block(6));
        EXPECT_EQ(pool.takeOldestBlock(), pool.block(6));
    }
}

TEST(ZPoolMemManager, TakeOldestClaimsSmallestStampFirstInTableOrder)
{
    ZPoolMemManager pool;
    pool.configure(8, 1, 1);
    ASSERT_EQ(pool.blockCount(), 8);
    while (pool.takeFreeBlock()) {
    }
    // Every block free or being claimed: nothing to reclaim.
    EXPECT_EQ(pool.takeOldestBlock(), nullptr);
    // Blocks 1 and 2 unlocked and never stamped (equal stamps 0); block 4
    // locked, block 6 being claimed; the others unlocked with stamps 2..5.
    ZPoolMemBloc *b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = pool.block(i);
    pool.markUnlocked(b[1]);
    pool.markUnlocked(b[2]);
    pool.nextStamp();
    for (int i : {4, 7, 5, 0, 3}) {
        b[i]->markLockedOnce();
        pool.unpin(b[i]);
    }
    EXPECT_EQ(b[4]->stamp(), 1);
    EXPECT_EQ(b[3]->stamp(), 5);
    EXPECT_EQ(b[4]->pin(), 0);
    for (int i : {1, 2, 7, 5, 0, 3}) {
        EXPECT_EQ(pool.takeOldestBlock(), b[i]);
        EXPECT_EQ(b[i]->useCount(), -1000);
    }
    EXPECT_EQ(pool.takeOldestBlock(), nullptr);
    for (int i = 0; i < 8; ++i)
        b[i]->markLockedOnce();
    EXPECT_EQ(pool.takeOldestBlock(), nullptr);
}

// A table of several search groups: every claim is the block a full scan of
// the table picks (smallest stamp among the unlocked, first in table order on
// ties), while blocks are locked, unlocked, given back and put back unlocked
// after a failed eviction in between.
TEST(ZPoolMemManager, TakeOldestMatchesAFullScanAcrossGroups)
{
    ZPoolMemManager pool;
    pool.configure(300, 1, 1);
    ASSERT_GT(pool.blockCount(), 4 * ZPoolMemManager::GroupBlocks);
    std::vector<ZPoolMemBloc *> held;
    while (ZPoolMemBloc *b = pool.takeFreeBlock())
        held.push_back(b);
    uint32_t rng = 12345;
    auto next = [&rng](uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) % n;
    };
    // Unlocked in a shuffled order, a few never stamped (ties at stamp 0).
    for (size_t i = 0; i < held.size(); ++i)
        std::swap(held[i], held[i + next(uint32_t(held.size() - i))]);
    for (size_t i = 0; i < held.size(); ++i) {
        if (i % 37 == 0) {
            pool.markUnlocked(held[i]);
        } else {
            held[i]->markLockedOnce();
            pool.unpin(held[i]);
        }
    }
    auto fullScan = [&pool]() -> ZPoolMemBloc * {
        ZPoolMemBloc *best = nullptr;
        for (int i = 0; i < pool.blockCount(); ++i) {
            ZPoolMemBloc *b = pool.block(i);
            if (b->useCount() == 0 && (!best || b->stamp() < best->stamp()))
                best = b;
        }
        return best;
    };
    for (int round = 0; round < 2000; ++round) {
        ZPoolMemBloc *expected = fullScan();
        ZPoolMemBloc *got = pool.takeOldestBlock();
        ASSERT_EQ(got, expected) << "round " << round;
        if (!got)
            break;
        switch (next(4)) {
        case 0: // evicted and reused: locked, then unlocked with a new stamp
            got->markLockedOnce();
            pool.unpin(got);
            break;
        case 1: // the eviction failed: unlocked again with its old stamp
            pool.markUnlocked(got);
            break;
        case 2: // given back; a later take holds it again
            pool.releaseBlock(got);
            if (ZPoolMemBloc *b = pool.takeFreeBlock()) {
                b->markLockedOnce();
                pool.unpin(b);
            }
            break;
        default: // kept by its new owner, locked
            got->markLockedOnce();
            break;
        }
        // Some unlocked block is locked a while and unlocked again.
        ZPoolMemBloc *b = pool.block(int32_t(next(uint32_t(pool.blockCount()))));
        if (b->useCount() == 0 && b->pin() == 0)
            pool.unpin(b);
    }
}

namespace {
void concurrentTakeLockUnlockAndReturn(ZPoolMemManager::Handout handout)
{
    ZPoolMemManager pool;
    pool.configure(64, 8, 1, handout);
    std::atomic<int> misses{0};
    auto worker = [&] {
        for (int round = 0; round < 2000; ++round) {
            ZPoolMemBloc *b = pool.takeFreeBlock();
            if (!b)
                b = pool.takeOldestBlock();
            if (!b) {
                ++misses;
                continue;
            }
            b->markLockedOnce();
            b->data()[0] = 1;
            // Unlock as the cache does: the last unlock stamps the block.
            pool.unpin(b);
            if (round % 3 == 0 && b->claimUnlocked() == 0)
                pool.releaseBlock(b);
        }
    };
    runTogether(8, worker);
    EXPECT_EQ(misses.load(), 0);
    // Every block is either queued once or held unlocked; none is lost or doubled.
    const std::set<ZPoolMemBloc *> seen = drainFreeBlocks(pool);
    int held = 0;
    for (int i = 0; i < pool.blockCount(); ++i)
        if (!seen.count(pool.block(i))) {
            EXPECT_EQ(pool.block(i)->useCount(), 0);
            ++held;
        }
    EXPECT_EQ(int(seen.size()) + held, 64);
    EXPECT_EQ(pool.useCounter(), 8 * 2000);
}
} // namespace

TEST(ZPoolMemManager, ConcurrentTakeLockUnlockAndReturn)
{
    concurrentTakeLockUnlockAndReturn(ZPoolMemManager::Handout::AllQueued);
    concurrentTakeLockUnlockAndReturn(ZPoolMemManager::Handout::OnDemand);
}

namespace {
void noBlockIsLostWhenATakerStallsForALap(ZPoolMemManager::Handout handout)
{
    // Two blocks and many threads: the free-block ring goes round in a few
    // operations, so a taker that is descheduled between claiming its place
    // and handing the cell back is lapped by the others. The block given
    // back into that cell meanwhile must wait for it, not be dropped.
    ZPoolMemManager pool;
    pool.configure(2, 1, 1, handout);
    ASSERT_EQ(pool.blockCount(), 2);
    auto worker = [&] {
        for (int round = 0; round < 50000; ++round)
            if (ZPoolMemBloc *b = pool.takeFreeBlock())
                pool.releaseBlock(b);
    };
    runTogether(3 * int(std::max(2u, std::thread::hardware_concurrency())), worker);
    EXPECT_EQ(pool.freeBlockCount(), 2);
    EXPECT_EQ(drainFreeBlocks(pool).size(), 2u);
}
} // namespace

TEST(ZPoolMemManager, NoBlockIsLostWhenATakerStallsForALap)
{
    noBlockIsLostWhenATakerStallsForALap(ZPoolMemManager::Handout::AllQueued);
    noBlockIsLostWhenATakerStallsForALap(ZPoolMemManager::Handout::OnDemand);
}

TEST(ZPoolMemManager, ImpossibleSizesGiveTheAllocationError)
{
    ZPoolMemManager pool;
    try {
        pool.configure(100, 4, 4096); // a 4 GiB block does not fit the 32-bit byte count
        FAIL() << "no throw";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "Can not allocate pool memory manager:\nmemory to allocate: 100 mo | thread: 4 | bloc: 4096 mo\n"
                      "Try to restart application or contact support if detected memory seems wrong"));
        EXPECT_EQ(e.location(), QStringLiteral("File: \"ZPoolMemManager\" Line: 100"));
    }
    EXPECT_THROW(pool.configure(100, 4, -2), ZException);
}

// Under an address-space limit the allocation fails part way: the error names
// what the caller asked for.
namespace {
[[noreturn]] void configureUnderAddressLimit()
{
    VoxTest::limitAddressSpace(512ull << 20);
    ZPoolMemManager pool;
    try {
        pool.configure(3000, 16, 0);
    } catch (const ZException &e) {
        const bool ok =
            e.message().contains(QStringLiteral("\nmemory to allocate: 3000 mo | thread: 16 | bloc: 0 mo\n"))
            && pool.blockCount() == 375;
        std::_Exit(ok ? 0 : 3);
    }
    std::_Exit(4);
}
} // namespace

// Under an address-space limit the allocation fails part way: the error names
// what the caller asked for.
TEST(ZPoolMemManagerDeathTest, AllocationFailureMessage)
{
    VOX_ADDRESS_LIMIT_OR_SKIP();
    EXPECT_EXIT(configureUnderAddressLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(ZPoolMemManager, ProcessWidePoolAndAdoption)
{
    ZPoolMemManager::release();
    ZPoolMemManager *p = ZPoolMemManager::instance();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZPoolMemManager::instance(nullptr), p);
    EXPECT_EQ(p->blockCount(), 0);
    auto *other = new ZPoolMemManager;
    EXPECT_EQ(ZPoolMemManager::instance(other), other);
    EXPECT_EQ(ZPoolMemManager::instance(), other);
    delete p;
    ZPoolMemManager::release();
}
