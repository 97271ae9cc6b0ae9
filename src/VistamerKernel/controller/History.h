#pragma once
// History: the undo list of one open panorama. Every recorded change adds an
// entry holding a whole copy (a snapshot) of the definition as it was after
// the change; undo and redo move the current-entry marker and hand back the
// marked snapshot. Pinned snapshots are states kept aside: they survive
// trimming and redo-cutting. The list is bounded by an entry count and by the
// summed memory size of its snapshots.
//
// Indexes: 0.. name entries of the linear list; -1 - k names pinned
// snapshot k.
//
// Ownership: the history owns every snapshot it holds. One object can be
// held by several entries (a pinned snapshot and the entry it was pinned
// from); it is deleted once, and the guarded pointers of every other
// reference read null afterwards.
//
// No lock of its own: every use happens under the owning panorama's
// definition lock. changed() is emitted in the thread that made the change.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <cstdint>

class PanoDef;

struct HistoryEntry
{
    QString name;               // shown in the history panel
    QPointer<PanoDef> snapshot; // null once the object has been deleted
    int64_t size = 0;           // bytes, measured when recorded
};

class History : public QObject
{
    Q_OBJECT
public:
    // Limits: an entry count and a memory size in MB.
    History(int levelLimit, int memoryLimitMB);
    ~History() override;

    // Records a new current entry; the history takes the snapshot.
    void Add(const QString &name, PanoDef *snapshot, int64_t size);
    // Makes entry `index` current and returns its snapshot (null when that
    // object no longer exists); an index that names no entry returns null and
    // changes nothing. A pinned snapshot (index -1 - k) becomes current as a
    // line of the list: the line it was pinned from, or a new one after the
    // current line (restorePinned).
    PanoDef *Goto(int index);
    PanoDef *GetSnapshot(int index) const;
    // Pins the current entry (nothing on an empty history).
    void TakeSnapshot();
    // Keeps only the current state, as one pinned entry "Flattened history".
    void Flatten();
    // Stores both limits; with at least one entry, trims and emits changed().
    void SetLimits(int levelLimit, int memoryLimitMB);
    // Entry names in order, the current one as ">>>name".
    QVector<QString> GetList() const;
    QVector<PanoDef *> GetSnapshots() const;
    int Count() const { return entries.size(); }
    int SnapshotCount() const { return snapshots.size(); }
    // Deletes the snapshots of both lists except `keep` (may be null).
    void DeleteSnapshots(PanoDef *keep);
    // Steps of Add: drops the entries after the current one (a pinned
    // current snapshot first becomes the only entry), and drops the oldest
    // entries beyond the limits.
    void CutRedo();
    void Trim();

    int levelLimit = 20;
    int64_t memoryLimit = 0; // bytes
    int current = 0;
    QVector<HistoryEntry> entries;
    QVector<HistoryEntry> snapshots;

signals:
    void changed();

private:
    bool pinned(const PanoDef *snapshot) const;
    // Deletes the snapshot of `entry` unless a pinned snapshot holds it.
    void release(HistoryEntry &entry);
    const HistoryEntry *entryAt(int index) const;
    PanoDef *restorePinned(int k);
};
