/*
 * Keeps the undo lines and the pinned states in two vectors whose entries may point to the same
 * PanoDef. Add cuts the redo lines, appends, then trims; Goto moves `current`, adding a line first
 * when a pinned state has none left. Before lines are dropped, release deletes their objects
 * unless they are pinned, since removing an entry frees no object by itself.
 */
#include "VistamerKernel/controller/History.h"

#include "VistamerKernel/panodef/PanoDef.h"

#include <algorithm>

namespace {
// 64 bits wide, so that the product with an int limit is too: 4096 MB gives 4294967296 bytes,
// beyond a 32-bit int.
constexpr int64_t kMegabyte = 1048576;
} // namespace

History::History(int levels, int memoryLimitMB) : QObject(nullptr), levelLimit(levels), memoryLimit(memoryLimitMB * kMegabyte)
{
}

History::~History() { DeleteSnapshots(nullptr); }

bool History::pinned(const PanoDef *snapshot) const
{
    if (!snapshot)
        return false;
    for (const HistoryEntry &s : snapshots)
        if (s.snapshot.data() == snapshot)
            return true;
    return false;
}

void History::release(HistoryEntry &entry)
{
    PanoDef *s = entry.snapshot.data();
    if (s && !pinned(s))
        delete s;
}

// Index -1 gives pinned state 0 and -3 gives pinned state 2. The pointer leads into the vector, so
// it must not be used after that vector changes.
const HistoryEntry *History::entryAt(int index) const
{
    if (index < 0) {
        const int k = -1 - index;
        return k < snapshots.size() ? &snapshots[k] : nullptr;
    }
    return index < entries.size() ? &entries[index] : nullptr;
}

void History::Add(const QString &name, PanoDef *snapshot, int64_t size)
{
    CutRedo();
    HistoryEntry e;
    e.name = name;
    e.snapshot = snapshot;
    e.size = size;
    entries.append(e);
    current = entries.size() - 1;
    Trim();
    emit changed();
}

void History::CutRedo()
{
    if (current < 0) {
        const int k = -1 - current;
        if (k < snapshots.size()) {
            HistoryEntry e = snapshots[k];
            e.name = tr("Snapshot %1").arg(k);
            entries.prepend(e);
        }
        current = 0;
    }
    for (int i = current + 1; i < entries.size(); ++i)
        release(entries[i]);
    if (current + 1 < entries.size())
        entries.resize(current + 1);
}

void History::Trim()
{
    const int n = entries.size();
    if (n == 0)
        return;
    // Walk back from the newest entry while the sum stays below the limit.
    int kept = 1;
    // With a limit of 100 and sizes 50, 30, 40, 20 (oldest first), the sum runs 20, 60, 90, 140:
    // three entries are kept and one dropped. The newest stays even when it alone exceeds the
    // limit.
    int64_t sum = entries[n - 1].size;
    for (int i = n - 2; i >= 0 && sum < memoryLimit; --i) {
        sum += entries[i].size;
        if (sum >= memoryLimit)
            break;
        ++kept;
    }
    const int drop = std::max({n - std::max(levelLimit, 1), n - kept, 0});
    if (drop == 0)
        return;
    for (int i = 0; i < drop; ++i)
        release(entries[i]);
    entries.remove(0, drop);
    current = std::max(current - drop, 0);
}

PanoDef *History::Goto(int index)
{
    const HistoryEntry *e = entryAt(index);
    if (!e)
        return nullptr;
    PanoDef *snapshot = e->snapshot.data();
    if (index < 0)
        return snapshot ? restorePinned(-1 - index) : nullptr;
    if (current != index) {
        current = index;
        emit changed();
    }
    return snapshot;
}

// A pinned state restored is a line of the list, so that undo and redo go
// on from it to its neighbours: the line it was pinned from where the list
// still holds it, otherwise a new line "Snapshot k" after the current one,
// as a change would add it.
PanoDef *History::restorePinned(int k)
{
    const HistoryEntry pinnedEntry = snapshots[k];
    PanoDef *snapshot = pinnedEntry.snapshot.data();
    int line = -1;
    // Several lines can hold the same object: the current one is preferred, then the first. A null
    // snapshot skips the search, as it would match any line whose object is gone.
    for (int i = 0; i < entries.size() && snapshot; ++i)
        if (entries[i].snapshot.data() == snapshot && (line < 0 || i == current))
            line = i;
    if (line < 0) {
        CutRedo();
        HistoryEntry e = pinnedEntry;
        e.name = tr("Snapshot %1").arg(k);
        entries.append(e);
        line = entries.size() - 1;
        // Set before Trim, which shifts `current` along with the lines it removes.
        current = line;
        Trim();
        emit changed();
        return snapshot;
    }
    if (current != line) {
        current = line;
        emit changed();
    }
    return snapshot;
}

PanoDef *History::GetSnapshot(int index) const
{
    const HistoryEntry *e = entryAt(index);
    return e ? e->snapshot.data() : nullptr;
}

void History::TakeSnapshot()
{
    if (entries.isEmpty())
        return;
    const HistoryEntry *e = entryAt(current);
    if (!e)
        return;
    // Pins the same object, not a clone; from here on release leaves it alone.
    snapshots.append(*e);
    emit changed();
}

void History::Flatten()
{
    if (!entries.isEmpty()) {
        const HistoryEntry *currentEntry = entryAt(current);
        // Copied before the lists are cleared, because currentEntry points into one of them.
        HistoryEntry e = currentEntry ? *currentEntry : entries.last();
        // Must come before the clearing, which would lose the last pointers to the other objects.
        DeleteSnapshots(e.snapshot.data());
        entries.clear();
        snapshots.clear();
        e.name = tr("Flattened history");
        entries.append(e);
        current = 0;
        TakeSnapshot();
    }
    emit changed();
}

void History::SetLimits(int levels, int memoryLimitMB)
{
    levelLimit = levels;
    memoryLimit = memoryLimitMB * kMegabyte;
    if (entries.isEmpty())
        return;
    Trim();
    emit changed();
}

QVector<QString> History::GetList() const
{
    QVector<QString> names;
    names.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        names.append(i == current ? QStringLiteral(">>>%1").arg(entries[i].name) : entries[i].name);
    return names;
}

// Position k matches index -1 - k; a deleted object leaves a null in its place, so the positions
// hold.
QVector<PanoDef *> History::GetSnapshots() const
{
    QVector<PanoDef *> out;
    out.reserve(snapshots.size());
    for (const HistoryEntry &s : snapshots)
        out.append(s.snapshot.data());
    return out;
}

void History::DeleteSnapshots(PanoDef *keep)
{
    for (HistoryEntry &e : entries) {
        PanoDef *s = e.snapshot.data();
        // Pinned objects are left to the second loop. An object met twice is deleted once, as its
        // other guarded pointers then read null. The entries themselves stay in both lists.
        if (s && s != keep && !pinned(s))
            delete s;
    }
    for (HistoryEntry &e : snapshots) {
        PanoDef *s = e.snapshot.data();
        if (s && s != keep)
            delete s;
    }
}
