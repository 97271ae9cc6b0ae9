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
template <class Worker>
void runTogether(int threads, Worker worker)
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
    struct Case { int totalMB, threads, expected; };
    const Case cases[] = {
        {1200, 8, 8}, {1000, 8, 4}, {4000, 64, 4}, {100, 8, 1}, {7, 8, 1}, {0, 1, 1}, {-5, 1, 1},
        {2400, 16, 8}, {600, 8, 4}, {500, 8, 2}, {300, 100, 1}, {1 << 30, 1, 8},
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
    EXPECT_EQ(pool.blockCount, 250);
    EXPECT_EQ(pool.blockBytes, 4 * 1048576);
    EXPECT_EQ(pool.totalBytes, int64_t(1000) * 1048576);
    pool.configure(1000, 64, 2);
    EXPECT_EQ(pool.blockCount, 500);
    EXPECT_EQ(pool.blockBytes, 2 * 1048576);
    EXPECT_EQ(pool.freeBlockCount(), 500);

    for (int i = 0; i < 3; ++i) {
        ZPoolMemBloc *b = pool.takeFreeBlock();
        ASSERT_EQ(b, &pool.blocks[i]);
        EXPECT_EQ(b->state.load(), -1000);
        EXPECT_NE(b->data, nullptr);
    }
    // A block given back comes out after the ones already queued.
    pool.releaseBlock(&pool.blocks[0]);
    ZPoolMemBloc *last = nullptr;
    while (ZPoolMemBloc *b = pool.takeFreeBlock())
        last = b;
    EXPECT_EQ(last, &pool.blocks[0]);
}

TEST(ZPoolMemManager, TakeOldestClaimsSmallestStampFirstInTableOrder)
{
    ZPoolMemManager pool;
    pool.configure(8, 1, 1);
    ASSERT_EQ(pool.blockCount, 8);
    while (pool.takeFreeBlock()) {
    }
    // Every block free or being claimed: nothing to reclaim.
    EXPECT_EQ(pool.takeOldestBlock(), nullptr);
    const int stamps[] = {7, 3, 3, 9, 1, 5, 2, 4};
    const int states[] = {0, 0, 0, 0, 2, 0, -1000, 0};
    for (int i = 0; i < 8; ++i) {
        pool.blocks[i].stamp = stamps[i];
        pool.blocks[i].state = states[i];
    }
    // Block 4 (stamp 1) is locked and block 6 (stamp 2) being claimed.
    EXPECT_EQ(pool.takeOldestBlock(), &pool.blocks[1]);
    EXPECT_EQ(pool.blocks[1].state.load(), -1000);
    EXPECT_EQ(pool.takeOldestBlock(), &pool.blocks[2]);
    EXPECT_EQ(pool.takeOldestBlock(), &pool.blocks[7]);
    for (int i = 0; i < 8; ++i)
        pool.blocks[i].state = 1;
    EXPECT_EQ(pool.takeOldestBlock(), nullptr);
}

TEST(ZPoolMemManager, ConcurrentTakeLockUnlockAndReturn)
{
    ZPoolMemManager pool;
    pool.configure(64, 8, 1);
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
            b->state.store(1);
            b->data[0] = 1;
            // Unlock as the cache does: the last unlock stamps the block.
            if (b->state.fetch_sub(1) == 1)
                b->stamp = pool.nextStamp();
            if (round % 3 == 0) {
                int32_t expected = 0;
                if (b->state.compare_exchange_strong(expected, -1000))
                    pool.releaseBlock(b);
            }
        }
    };
    runTogether(8, worker);
    EXPECT_EQ(misses.load(), 0);
    // Every block is either queued once or held unlocked; none is lost or doubled.
    const std::set<ZPoolMemBloc *> seen = drainFreeBlocks(pool);
    int held = 0;
    for (int i = 0; i < pool.blockCount; ++i)
        if (!seen.count(&pool.blocks[i])) {
            EXPECT_EQ(pool.blocks[i].state.load(), 0);
            ++held;
        }
    EXPECT_EQ(int(seen.size()) + held, 64);
    EXPECT_EQ(pool.useCounter.load(), 8 * 2000);
}

TEST(ZPoolMemManager, NoBlockIsLostWhenATakerStallsForALap)
{
    // Two blocks and many threads: the free-block ring goes round in a few
    // operations, so a taker that is descheduled between claiming its place
    // and handing the cell back is lapped by the others. The block given
    // back into that cell meanwhile must wait for it, not be dropped.
    ZPoolMemManager pool;
    pool.configure(2, 1, 1);
    ASSERT_EQ(pool.blockCount, 2);
    auto worker = [&] {
        for (int round = 0; round < 50000; ++round)
            if (ZPoolMemBloc *b = pool.takeFreeBlock())
                pool.releaseBlock(b);
    };
    runTogether(3 * int(std::max(2u, std::thread::hardware_concurrency())), worker);
    EXPECT_EQ(pool.freeBlockCount(), 2);
    EXPECT_EQ(drainFreeBlocks(pool).size(), 2u);
}

TEST(ZPoolMemManager, ImpossibleSizesGiveTheAllocationError)
{
    ZPoolMemManager pool;
    try {
        pool.configure(100, 4, 4096); // a 4 GiB block does not fit the 32-bit byte count
        FAIL() << "no throw";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can not allocate pool memory manager:\nmemory to allocate: 100 mo | thread: 4 | bloc: 4096 mo\n"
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
        const bool ok = e.message().contains(QStringLiteral("\nmemory to allocate: 3000 mo | thread: 16 | bloc: 0 mo\n"))
                        && pool.blockCount == 375;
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
    EXPECT_EQ(p->blockCount, 0);
    auto *other = new ZPoolMemManager;
    EXPECT_EQ(ZPoolMemManager::instance(other), other);
    EXPECT_EQ(ZPoolMemManager::instance(), other);
    delete p;
    ZPoolMemManager::release();
}
