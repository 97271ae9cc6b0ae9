#pragma once
// PreviewStore: the owner of the pictures' previews. An import of tens of
// thousands of photographs would otherwise hold every preview in memory.
//
// A description's preview is kept here (Keep): the placeholder the reader
// made from the file's thumbnail, or the one built from real pixels
// (ImageDef::BuildPreview). A built preview is counted in memory; while the
// counted previews exceed the budget, the least recently used ones that
// nobody holds are sent away: packed (PreviewCodec: JPEG for 8-bit grey and
// RGB, LZO1X for the others) into one scratch file of the process and
// dropped from memory. A preview that is away is brought back from the file
// when it is held again and counted anew; its copy there stays valid while
// the preview is unchanged, so it is packed once. The space of a copy whose
// preview is replaced or forgotten is taken again by the next ones
// (PreviewFileSpace), and the file is emptied when no copy remains.
//
// Pixels are reached only through a PreviewHold: while a hold lives, its
// preview stays in memory and unchanged (a replaced or forgotten preview
// lives on until its last hold ends).
//
// The scratch file is made exclusively in the run's private scratch folder
// (TempFolders::createFile) and removed from it as soon as it is open, so it
// never outlives the process. When it cannot be made or written the previews
// simply stay in memory.
//
// Threads: every operation may be called from any thread. The store's mutex
// guards its records only: packing, unpacking and the file's reads run
// outside it. Keep never packs (it may be called under the picture cache's
// mutex): the previews picked to leave memory are packed by the threads that
// read pictures, once they hold no lock, and by the store's own thread,
// never by the window's thread (which only unpacks what it shows).
#include "ZImage/picture/PreviewFileSpace.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class ImageDef;
class PreviewHold;
class ZImage;

class PreviewStore
{
public:
    static PreviewStore &instance();

    // Bytes of counted previews kept in memory before the least recently
    // used are sent away (64 MiB unless set); those over it leave at once.
    void SetBudget(int64_t bytes);
    int64_t Budget() const;
    // Bytes of the counted previews now in memory.
    int64_t ResidentBytes() const;
    // True when the picture's preview is in the scratch file only.
    bool IsAway(const ImageDef *def) const;
    // True when the picture's preview is in memory and counted.
    bool IsCounted(const ImageDef *def) const;
    // Bytes the scratch file holds (0 without one).
    int64_t FileBytes() const;

    // `image` becomes the picture's preview, in place of the one it had, and
    // def->previewBuilt says `built`. A built one is counted; a placeholder
    // stays in memory uncounted. Previews that must leave memory now are
    // picked, and sent away by the next SendAway.
    void Keep(ImageDef *def, std::unique_ptr<ZImage> image, bool built);
    // The preview of `from` becomes the preview of `to` (whose own is
    // forgotten), with its state in memory and in the file.
    void Move(ImageDef *from, ImageDef *to);
    // The picture has no preview any more (its description goes or is read
    // again); the space of its copy is free.
    void Forget(ImageDef *def);
    // Packs the previews picked to leave memory into the scratch file, in
    // the calling thread, and drops them from memory; returns once none is
    // left to pack (waiting for those another thread packs). Called with no
    // lock held.
    void SendAway();

    struct Entry;

private:
    friend class ImageDef;
    friend class PreviewHold;
    PreviewStore() = default;

    // The picture's entry, held (made when it has none).
    std::shared_ptr<Entry> hold(ImageDef *def);
    void release(const std::shared_ptr<Entry> &entry);
    // Packs what is picked to leave memory in the calling thread, unless it
    // is the window's (the store's own thread packs then). No lock held.
    void helpSendAway();
    // Packs the first picked preview (outside the mutex, held on entry and
    // on return); false when none is picked.
    bool packOneLocked(std::unique_lock<std::mutex> &lock);
    // The copy `packed` (null: it could not be made) of the entry's preview
    // as it was at `generation` goes to the file, and the preview away.
    void finishPackLocked(Entry &entry, uint64_t generation, const std::vector<uint8_t> *packed);
    void packerLoop();
    // Starts the store's thread on first need and wakes it.
    void wakePackerLocked();
    // The held entry's pixels, brought back into memory when away; null when
    // it has none or its copy cannot be read (a built one then counts as not
    // built: the description builds it again).
    std::shared_ptr<const ZImage> bring(const std::shared_ptr<Entry> &entry);

    // With the mutex held.
    // The picture's entry, made when it has none.
    std::shared_ptr<Entry> &entryLocked(ImageDef *def);
    // The entry holds no preview any more: uncounted, without a copy, and
    // work begun on its former preview is dropped.
    void emptyLocked(Entry &entry);
    void countLocked(Entry &entry);
    void uncountLocked(Entry &entry);
    void dropCopyLocked(Entry &entry);
    void pickLocked();
    void detachLocked(Entry &entry);
    bool openFileLocked(int64_t needed);

    mutable std::mutex m_mutex;
    std::unordered_map<const ImageDef *, std::shared_ptr<Entry>> m_entries;
    std::list<Entry *> m_used;                     // counted previews, most recently used first
    std::deque<std::shared_ptr<Entry>> m_leaving;  // picked to be sent away
    int64_t m_resident = 0;
    int64_t m_budget = int64_t(64) << 20;
    PreviewFileSpace m_space;
    int m_file = -1;
    bool m_fileFailed = false;
    int m_packing = 0;                  // previews being packed outside the mutex
    std::condition_variable m_wake;     // the store's thread: something to pack
    std::condition_variable m_packed;   // nothing left to pack
    std::thread m_packer;               // runs for the process: the store never goes
};

// Keeps a picture's preview in memory, unchanged, while it lives: the only
// road to a preview's pixels.
//
//     PreviewHold hold(def);
//     if (const ZImage *p = hold.image()) ...
class PreviewHold
{
public:
    explicit PreviewHold(ImageDef *def);
    ~PreviewHold();
    PreviewHold(const PreviewHold &) = delete;
    PreviewHold &operator=(const PreviewHold &) = delete;

    // The picture's preview, built from its pixels first when none is built
    // (a lock of the picture at the preview's size, whose exception passes),
    // brought back when it is away; valid until the hold ends. Null without
    // a picture, or when it has no preview.
    const ZImage *image();
    // What the store keeps, without decoding the picture: the built preview
    // (brought back when away) or the placeholder; null when it keeps none.
    const ZImage *keptImage();
    ImageDef *picture() const { return m_def; }

private:
    friend class ImageDef;
    ImageDef *m_def;
    std::shared_ptr<PreviewStore::Entry> m_entry;
    std::shared_ptr<const ZImage> m_image;
};
