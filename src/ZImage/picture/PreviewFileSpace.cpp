/*
 * Keeps the free extents in two ordered indexes of the same data: by offset, so that Give finds
 * the neighbours to merge, and by length, so that Take finds the best fit. Outside Clear both
 * change together through addFree and removeFree, and no free extent touches m_end.
 */
#include "ZImage/picture/PreviewFileSpace.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

int64_t PreviewFileSpace::Take(int64_t length)
{
    const int64_t need = Rounded(std::max<int64_t>(1, length));
    m_taken += need;
    // Pairs sort by length, then offset, so this is the shortest extent that fits, the lowest in
    // the file among equals. Take(300) needs 512: from 1024 free bytes at 0 it returns 0 and
    // leaves 512 free at 512.
    const auto best = m_sizes.lower_bound({need, INT64_MIN});
    if (best == m_sizes.end()) {
        const int64_t offset = m_end;
        m_end += need;
        return offset;
    }
    const int64_t offset = best->second, have = best->first;
    removeFree(m_free.find(offset));
    if (have > need)
        addFree(offset + need, have - need);
    return offset;
}

void PreviewFileSpace::Give(int64_t offset, int64_t length)
{
    const int64_t given = Rounded(std::max<int64_t>(1, length));
    int64_t start = offset, size = given;
    m_taken -= given;
    // Merged with the free extents just before and just after it.
    auto after = m_free.lower_bound(start);
    if (after != m_free.begin()) {
        const auto before = std::prev(after);
        if (before->first + before->second == start) {
            start = before->first;
            size += before->second;
            removeFree(before);
        }
    }
    if (after != m_free.end() && after->first == offset + given) {
        size += after->second;
        removeFree(after);
    }
    if (start + size == m_end)
        m_end = start; // a free tail: the file ends before it
    else
        addFree(start, size);
}

void PreviewFileSpace::Clear()
{
    m_free.clear();
    m_sizes.clear();
    m_end = 0;
    m_taken = 0;
}

void PreviewFileSpace::addFree(int64_t offset, int64_t length)
{
    m_free.emplace(offset, length);
    m_sizes.emplace(length, offset);
}

void PreviewFileSpace::removeFree(std::map<int64_t, int64_t>::iterator it)
{
    // The set's pair is read through `it`, which the map's erase invalidates.
    m_sizes.erase({it->second, it->first});
    m_free.erase(it);
}
