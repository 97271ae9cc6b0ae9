#pragma once
// MatchTable<T>: values keyed by an ordered pair (i, j) of picture indices,
// guarded by a spin lock of its own. A definition holds two: its control-point
// records (MatchTable<CMatch2D>, `matches`) and its point counts
// (MatchTable<int>, `nbPoints`, also called PairCountTable).
//
// - An entry exists for (i, j) exactly when the inner map of i exists and
//   holds j; removing the last entry of i removes i's inner map.
// - Absent pairs read as the shared empty record (CMatch2D::Empty) or 0, and
//   reading allocates nothing.
// - The maps are node based and ordered: references to a stored value stay
//   valid while other pairs are inserted or removed (they end when their own
//   pair is removed or the table is cleared or destroyed), and Pairs() lists
//   the stored pairs in increasing (i, j) order, so walks over all pairs visit
//   what is stored instead of probing every index pair.
//
// Every operation holds the lock for its duration and releases it before
// returning; none calls another operation of the same table while holding it.
// The lock guards the maps only: references handed out are used after it is
// released, so callers make sure nobody removes that pair meanwhile (whole
// edits of a definition run under the definition's mutex).
#include "VistamerKernel/panodef/CMatch2D.h"

#include <atomic>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

// Scoped holder of a table's lock word (0 free, 1 held): test and
// test-and-set on construction, released on destruction, so an exception
// thrown while the lock is held (an allocation failure) still frees it.
class SpinLockGuard
{
public:
    explicit SpinLockGuard(std::atomic<int> &word) : m_word(word)
    {
        for (;;) {
            int expected = 0;
            if (m_word.compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
                return;
            while (m_word.load(std::memory_order_relaxed) != 0) {
            }
        }
    }
    ~SpinLockGuard() { m_word.store(0, std::memory_order_release); }
    SpinLockGuard(const SpinLockGuard &) = delete;
    SpinLockGuard &operator=(const SpinLockGuard &) = delete;

private:
    std::atomic<int> &m_word;
};

namespace panodef_detail {
template <typename T> const T &emptyValue()
{
    static const T value{};
    return value;
}
template <> inline const CMatch2D &emptyValue<CMatch2D>() { return CMatch2D::Empty(); }
} // namespace panodef_detail

template <typename T> class PairTable;

template <typename T> class MatchTable
{
public:
    // Counts are returned by value, records by read-only reference.
    using ValueResult = std::conditional_t<std::is_arithmetic<T>::value, T, const T &>;
    using Pair = std::pair<int, int>;

    MatchTable() = default;
    // A deep copy taken under the source's lock.
    MatchTable(const MatchTable &other)
    {
        SpinLockGuard guard(other.m_lock);
        m_map = other.m_map;
    }
    MatchTable &operator=(const MatchTable &other)
    {
        if (this == &other)
            return *this;
        Map copy;
        {
            SpinLockGuard guard(other.m_lock);
            copy = other.m_map;
        }
        Map old;
        {
            SpinLockGuard guard(m_lock);
            old.swap(m_map);
            m_map.swap(copy);
        }
        return *this;
    }
    ~MatchTable() = default;

    // Stores the value for (i, j), creating the entry when absent; a count of
    // 0 is stored like any value.
    T &Insert(int i, int j, const T &value)
    {
        SpinLockGuard guard(m_lock);
        T &slot = m_map[i][j];
        slot = value;
        return slot;
    }

    // The same, taking the value over instead of copying it.
    T &Insert(int i, int j, T &&value)
    {
        T old{};
        SpinLockGuard guard(m_lock);
        T &slot = m_map[i][j];
        // The replaced value is released after the lock.
        std::swap(slot, value);
        std::swap(old, value);
        return slot;
    }

    // The stored value, or the empty record / 0 when absent; never inserts.
    ValueResult Value(int i, int j) const
    {
        SpinLockGuard guard(m_lock);
        const T *found = find(i, j);
        return found ? *found : panodef_detail::emptyValue<T>();
    }

    // A copy of the stored value (or of the empty one) taken under the lock.
    T GetCopy(int i, int j) const
    {
        SpinLockGuard guard(m_lock);
        const T *found = find(i, j);
        return found ? T(*found) : T(panodef_detail::emptyValue<T>());
    }

    bool Contains(int i, int j) const
    {
        SpinLockGuard guard(m_lock);
        return find(i, j) != nullptr;
    }

    // Removes (i, j) when present, then i's inner map when it became empty.
    void Remove(int i, int j)
    {
        // The removed value is released after the lock.
        typename std::map<int, T>::node_type removed;
        SpinLockGuard guard(m_lock);
        auto row = m_map.find(i);
        if (row == m_map.end())
            return;
        auto cell = row->second.find(j);
        if (cell != row->second.end())
            removed = row->second.extract(cell);
        if (row->second.empty())
            m_map.erase(row);
    }

    // The stored value of (i, j), a default-constructed one inserted first
    // when absent.
    T &Get(int i, int j)
    {
        SpinLockGuard guard(m_lock);
        return m_map[i][j];
    }
    T &Ref(int i, int j) { return Get(i, j); }
    // A view of the cell (i, j), through which a count is read or assigned
    // (assigning 0 removes the entry).
    PairTable<T> Lookup(int i, int j);

    // Records: stores a copy like Insert. Counts: non-zero stores it; 0
    // removes the entry when present.
    void Set(int i, int j, const T &value)
    {
        if constexpr (std::is_arithmetic<T>::value) {
            if (value == T(0)) {
                if (Contains(i, j))
                    Remove(i, j);
                return;
            }
        }
        Insert(i, j, value);
    }

    // Sets (i, j) from the value of (k, l) in the source table (absent reads
    // as empty / 0), with Set's rules.
    void SetFrom(int i, int j, const MatchTable &source, int k, int l) { Set(i, j, source.GetCopy(k, l)); }

    // Empties the table; the old entries are released after the lock.
    void Clear()
    {
        Map old;
        SpinLockGuard guard(m_lock);
        old.swap(m_map);
    }

    // The stored pairs in increasing (i, j) order.
    std::vector<Pair> Pairs() const
    {
        SpinLockGuard guard(m_lock);
        std::vector<Pair> out;
        for (const auto &row : m_map)
            for (const auto &cell : row.second)
                out.emplace_back(row.first, cell.first);
        return out;
    }

    // Number of stored entries.
    int Size() const
    {
        SpinLockGuard guard(m_lock);
        size_t n = 0;
        for (const auto &row : m_map)
            n += row.second.size();
        return static_cast<int>(n);
    }
    bool IsEmpty() const
    {
        SpinLockGuard guard(m_lock);
        return m_map.empty();
    }

    // The lock word, for tests and for callers that must wait on it.
    const std::atomic<int> &LockWord() const { return m_lock; }

private:
    using Map = std::map<int, std::map<int, T>>;

    const T *find(int i, int j) const
    {
        auto row = m_map.find(i);
        if (row == m_map.end())
            return nullptr;
        auto cell = row->second.find(j);
        return cell == row->second.end() ? nullptr : &cell->second;
    }

    mutable std::atomic<int> m_lock{0};
    Map m_map;
};

// The point-count table of a definition.
using PairCountTable = MatchTable<int>;

// A view of one cell (i, j) of a table, built on the stack by a caller that
// reads or assigns the cell.
template <typename T> class PairTable
{
public:
    PairTable(MatchTable<T> *table, int i, int j) : m_table(table), m_i(i), m_j(j) {}

    typename MatchTable<T>::ValueResult value() const { return m_table->Value(m_i, m_j); }
    // The value of (i, j) in a table, without building a view.
    static typename MatchTable<T>::ValueResult value(const MatchTable<T> &table, int i, int j)
    {
        return table.Value(i, j);
    }
    T &Get() const { return m_table->Get(m_i, m_j); }
    void Set(const T &v) const { m_table->Set(m_i, m_j, v); }
    // Assignment stores through Set: for counts, 0 removes the entry.
    const PairTable &operator=(const T &v) const
    {
        m_table->Set(m_i, m_j, v);
        return *this;
    }
    void SetFrom(const MatchTable<T> &source, int k, int l) const { m_table->SetFrom(m_i, m_j, source, k, l); }

private:
    MatchTable<T> *m_table;
    int m_i;
    int m_j;
};

template <typename T> PairTable<T> MatchTable<T>::Lookup(int i, int j) { return PairTable<T>(this, i, j); }
