/*
 * Carves memory from blocks, keeping two values per sub-pool: the newest block and its free byte
 * count. The first bytes of a block hold the pointer to the one before it, so MallocPool pushes
 * onto a linked list that FreePool walks. MallocPool2D draws both its row table and its floats
 * through MallocPool.
 */
#include "ZFeatures/PoolMemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Largest request we accept: a block of it plus its link must stay
// representable, with room to spare for the rounding.
constexpr size_t MaxRequest = std::numeric_limits<size_t>::max() / 2;

size_t raised(size_t size)
{
    if (size > MaxRequest)
        throw std::bad_alloc();
    // Adds 7 and clears the low three bits: 13 becomes 20, then 16, while 16 stays 16.
    return (size + (PoolMemoryManager::Alignment - 1)) & ~(PoolMemoryManager::Alignment - 1);
}

bool checkIndex(uint32_t index, uint32_t count)
{
    if (index < count)
        return true;
    std::fputs("PoolMemoryManager::MallocPool: pool index higher than allowed.", stderr);
    return false;
}

} // namespace

PoolMemoryManager::PoolMemoryManager(uint32_t count) : poolCount(count), chains(count, nullptr), remaining(count, 0) {}

PoolMemoryManager::~PoolMemoryManager()
{
    for (uint32_t i = 0; i < poolCount; ++i)
        FreePool(i);
}

void *PoolMemoryManager::MallocPool(size_t size, uint32_t index)
{
    if (!checkIndex(index, poolCount))
        return nullptr;
    const size_t need = raised(size);
    if (need > remaining[index]) {
        // With 8-byte pointers, a first request of 100 bytes needs 104, opens a 2048-byte block
        // with 2040 free, leaves 1936 and returns block + 1944, ending exactly at the block's end.
        // Space left in the former block is no longer handed out.
        const size_t blockSize = need + LinkSize > BlockSize ? need + LinkSize : BlockSize;
        char *block = static_cast<char *>(std::malloc(blockSize));
        if (!block) {
            std::fputs("MemPool - Failed to allocate memory\n", stderr);
            throw std::bad_alloc();
        }
        std::memcpy(block, &chains[index], sizeof(char *));
        chains[index] = block;
        remaining[index] = blockSize - LinkSize;
    }
    if (!chains[index])
        return nullptr; // 0 bytes from an empty sub-pool: nothing to point into
    remaining[index] -= need;
    return chains[index] + LinkSize + remaining[index];
}

float **PoolMemoryManager::MallocPool2D(int rows, int columns, uint32_t index)
{
    const bool valid = checkIndex(index, poolCount);
    if (!valid) {
        checkIndex(index, poolCount); // one report per request, as for two MallocPool calls
        return nullptr;
    }
    if (rows < 0 || columns < 0)
        throw std::bad_alloc();
    const size_t r = size_t(rows), c = size_t(columns);
    // Dividing the limit avoids a product that could wrap; c is tested first because it is a
    // divisor.
    if (c != 0 && r > MaxRequest / sizeof(float) / c)
        throw std::bad_alloc();
    float **table = static_cast<float **>(MallocPool(r * sizeof(float *), index));
    float *data = static_cast<float *>(MallocPool(r * c * sizeof(float), index));
    for (size_t i = 0; i < r; ++i)
        table[i] = data + i * c;
    return table;
}

void PoolMemoryManager::FreePool(uint32_t index)
{
    if (index >= poolCount)
        return;
    char *block = chains[index];
    while (block) {
        char *previous;
        // The link lies inside the block, so it must be copied out before the free.
        std::memcpy(&previous, block, sizeof(char *));
        std::free(block);
        block = previous;
    }
    chains[index] = nullptr;
    remaining[index] = 0;
}
