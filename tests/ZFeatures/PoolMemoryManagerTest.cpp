/*
 * Pins down the memory layout of the pool allocator by exact byte offsets. Each index has its own
 * chain of blocks, and a request is rounded up to 8 bytes and cut from the top of the newest block
 * downward. An ordinary block is 2048 bytes with the first 8 reserved, leaving 2040 to hand out.
 * The tests measure against the newest block, so each pointer is checked before a later request
 * opens another block.
 */
#include "ZFeatures/PoolMemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

namespace {

// Meaningful only while p lies in the newest block of that index; once another block opens, the
// two pointers no longer share an allocation.
ptrdiff_t offsetInBlock(const PoolMemoryManager &pool, uint32_t index, const void *p)
{
    return static_cast<const char *>(p) - static_cast<const char *>(pool.NewestBlock(index));
}

} // namespace

TEST(PoolMemoryManager, PlacesAllocationsFromTheBlockEndDownward)
{
    PoolMemoryManager pool(36);
    // Sizes are raised to multiples of 8 (records hold doubles and pointers).
    void *a = pool.MallocPool(112, 4);
    EXPECT_EQ(offsetInBlock(pool, 4, a), 1936);
    EXPECT_EQ(pool.Remaining(4), 1928u);
    void *b = pool.MallocPool(36, 4);
    EXPECT_EQ(offsetInBlock(pool, 4, b), 1896);
    EXPECT_EQ(pool.Remaining(4), 1888u);
    const void *first = pool.NewestBlock(4);
    void *c = pool.MallocPool(2000, 4); // does not fit: a new block
    EXPECT_NE(pool.NewestBlock(4), first);
    // 2048 - 2000 = 48, and the 8 reserved bytes leave 40 remaining.
    EXPECT_EQ(offsetInBlock(pool, 4, c), 48);
    EXPECT_EQ(pool.Remaining(4), 40u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
}

TEST(PoolMemoryManager, SmallExactAndOversizedRequests)
{
    PoolMemoryManager pool(36);
    char *one = static_cast<char *>(pool.MallocPool(1, 0));
    EXPECT_EQ(offsetInBlock(pool, 0, one), 2040); // the last 8 bytes
    char *four = static_cast<char *>(pool.MallocPool(4, 0));
    EXPECT_EQ(one - four, 8);

    void *exact = pool.MallocPool(2040, 1);
    EXPECT_EQ(offsetInBlock(pool, 1, exact), 8);
    EXPECT_EQ(pool.Remaining(1), 0u);

    void *big = pool.MallocPool(2041, 2); // own block of 2048 + 8 bytes
    EXPECT_EQ(offsetInBlock(pool, 2, big), 8);
    EXPECT_EQ(pool.Remaining(2), 0u);

    EXPECT_EQ(pool.MallocPool(0, 3), nullptr); // nothing taken, no block
    EXPECT_EQ(pool.NewestBlock(3), nullptr);
}

TEST(PoolMemoryManager, IndexOutOfRangeIsRefused)
{
    PoolMemoryManager pool(36);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.MallocPool(16, 36), nullptr);
    // The whole captured text is compared, so even an added newline would fail here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PoolMemoryManager::MallocPool: pool index higher than allowed.");
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.MallocPool2D(2, 2, 40), nullptr);
    // The message appears twice because the row table and the data are separate requests, each
    // refused.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PoolMemoryManager::MallocPool: pool index higher than allowed."
              "PoolMemoryManager::MallocPool: pool index higher than allowed.");
    pool.FreePool(36); // ignored
}

TEST(PoolMemoryManager, FreeingOneSubPoolKeepsTheOthers)
{
    PoolMemoryManager pool(36);
    int *kept = static_cast<int *>(pool.MallocPool(sizeof(int), 4));
    *kept = 1234;
    pool.MallocPool(100, 1);
    pool.FreePool(1);
    EXPECT_EQ(pool.NewestBlock(1), nullptr);
    EXPECT_EQ(pool.Remaining(1), 0u);
    // Index 4 has its own block, so freeing index 1 leaves this value readable.
    EXPECT_EQ(*kept, 1234);
    void *again = pool.MallocPool(8, 1);
    EXPECT_EQ(offsetInBlock(pool, 1, again), 2040);
}

TEST(PoolMemoryManager, TwoDimensionalRowsAreContiguous)
{
    PoolMemoryManager pool(36);
    float **rows = pool.MallocPool2D(3, 3, 0);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(rows[1]) - reinterpret_cast<char *>(rows[0]), 12);
    EXPECT_EQ(reinterpret_cast<char *>(rows[2]) - reinterpret_cast<char *>(rows[1]), 12);
    // Table (24 bytes) at the block end, the 36 data bytes (raised to 40) below it.
    EXPECT_EQ(offsetInBlock(pool, 0, rows), 2024);
    // The table starts at 2048 - 24 = 2024, and the data at 2024 - 40 = 1984.
    EXPECT_EQ(offsetInBlock(pool, 0, rows[0]), 1984);
}

TEST(PoolMemoryManager, SizesBeyondThirtyTwoBitsAreComputedWithoutWrapping)
{
    PoolMemoryManager pool(36);
    // 65536 x 65536 floats is 16 GiB: computed in 32 bits it wrapped to 0.
    // It either gets its memory or fails with the standard allocation failure.
    EXPECT_THROW(pool.MallocPool(std::numeric_limits<size_t>::max() - 4, 0), std::bad_alloc);
    // About 2^62 floats need just under 2^64 bytes, which still fits a 64-bit size but cannot be
    // allocated.
    EXPECT_THROW(pool.MallocPool2D(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0),
                 std::bad_alloc);
    EXPECT_THROW(pool.MallocPool2D(-1, 4, 0), std::bad_alloc);
    EXPECT_EQ(pool.NewestBlock(0), nullptr);     // nothing changed
    float **rows = pool.MallocPool2D(2, 600, 0); // 4800 bytes: a block of its own
    ASSERT_NE(rows, nullptr);
    // The difference counts floats, not bytes: one row of 600.
    EXPECT_EQ(rows[1] - rows[0], 600);
}
