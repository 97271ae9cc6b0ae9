#pragma once
// PreviewFileSpace: which bytes of the preview store's scratch file are
// taken. Lengths are rounded up to whole units of 256 bytes; a new length
// takes the smallest free extent that holds it (what it leaves stays free),
// else the end of the file. An extent given back merges with the free ones
// beside it, and a free tail shortens the file's end, so the file never
// outgrows what its live previews took at their most.
//
// Not thread-safe: the store calls it under its mutex.
#include <cstdint>
#include <map>
#include <set>
#include <utility>

class PreviewFileSpace
{
public:
    static constexpr int64_t kUnit = 256;

    // The bytes that `length` takes (whole units).
    static int64_t Rounded(int64_t length) { return (length + kUnit - 1) / kUnit * kUnit; }

    // The offset of a new extent of `length` bytes.
    int64_t Take(int64_t length);
    // The extent of `length` bytes at `offset`, as Take gave it, is free.
    void Give(int64_t offset, int64_t length);
    // Everything is free and the end is 0.
    void Clear();

    // The bytes the file needs: the end of the last extent taken.
    int64_t End() const { return m_end; }
    // The bytes of the extents taken.
    int64_t Taken() const { return m_taken; }
    // The free extents before the end, for tests: (offset, length).
    std::map<int64_t, int64_t> FreeExtents() const { return m_free; }

private:
    void addFree(int64_t offset, int64_t length);
    void removeFree(std::map<int64_t, int64_t>::iterator it);

    std::map<int64_t, int64_t> m_free;             // offset -> length
    std::set<std::pair<int64_t, int64_t>> m_sizes; // (length, offset) of the same extents
    int64_t m_end = 0;
    int64_t m_taken = 0;
};
