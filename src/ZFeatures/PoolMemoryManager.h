#pragma once
// PoolMemoryManager: the region allocator of the feature module. A pool holds a
// fixed number of numbered sub-pools; each hands out memory from blocks of
// 2048 bytes (a larger request gets a block of its own) and is released whole
// with FreePool. Nothing is freed one allocation at a time.
//
// Within a block, allocations are placed from the end towards the start; every
// size is raised to a multiple of 8 so records holding doubles and pointers are
// naturally aligned. Sizes are computed in 64 bits: a request that cannot be
// represented, or whose block the general allocator cannot give, throws
// std::bad_alloc and leaves the sub-pool as it was.
//
// No lock: one sub-pool serves one thread at a time; different threads may use
// different sub-pools of one pool at once.
#include <cstddef>
#include <cstdint>
#include <vector>

class PoolMemoryManager
{
public:
    static constexpr size_t BlockSize = 2048;
    static constexpr size_t LinkSize = sizeof(void *);
    static constexpr size_t Alignment = 8;

    explicit PoolMemoryManager(uint32_t count);
    ~PoolMemoryManager();
    PoolMemoryManager(const PoolMemoryManager &) = delete;
    PoolMemoryManager &operator=(const PoolMemoryManager &) = delete;

    uint32_t PoolCount() const { return poolCount; }

    // `size` bytes (raised to a multiple of 8, not cleared) from sub-pool
    // `index`; null, with a message on the error stream, for an index out of
    // range. A request of 0 bytes takes no memory.
    void *MallocPool(size_t size, uint32_t index);
    // `rows` pointers to rows of `columns` floats lying one after the other in
    // one piece of memory (not cleared); null for an index out of range.
    float **MallocPool2D(int rows, int columns, uint32_t index);
    // Frees every block of sub-pool `index`; an index out of range is ignored.
    void FreePool(uint32_t index);

    // Bytes still free in the newest block of a sub-pool (0 when empty).
    size_t Remaining(uint32_t index) const { return index < poolCount ? remaining[index] : 0; }
    // Newest block of a sub-pool, null when empty; its usable bytes start
    // LinkSize bytes after it.
    const void *NewestBlock(uint32_t index) const { return index < poolCount ? chains[index] : nullptr; }

private:
    uint32_t poolCount;
    std::vector<char *> chains;    // newest block per sub-pool
    std::vector<size_t> remaining; // free bytes between the link and the lowest allocation
};
