/*
 * Moves each preview between three states: counted in memory, picked to leave, and only in the
 * file. pickLocked queues entries in m_leaving, packOneLocked packs them with the mutex released,
 * finishPackLocked writes the copy with it held again, and bring takes the way back. As an entry
 * can change while the mutex is free, packing and bring both check its generation and `detached`
 * before they use their result. Functions ending in Locked need m_mutex held; helpSendAway and
 * SendAway take it themselves, so they are called after it is released.
 */
#include "ZImage/picture/PreviewStore.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewCodec.h"
#include "ZTools/TempFolders.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// One picture's preview: its pixels while in memory, its copy in the file.
struct PreviewStore::Entry
{
    // The entry's key in m_entries: release erases by it and pickLocked finds the shared pointer
    // by it.
    ImageDef *def = nullptr;
    std::shared_ptr<ZImage> image; // null while away (or when it has none)
    // Grows with every new preview: work begun on an older one is dropped.
    uint64_t generation = 0;
    // Fixed by countLocked, so that uncounting subtracts from m_resident exactly what was added.
    int64_t bytes = 0;       // pixel bytes while counted
    int64_t copyAt = -1;     // its copy in the file, -1: none
    int64_t copyLength = 0;
    // Live PreviewHolds. While above 0, pickLocked passes the entry over, and Keep and Move leave
    // it in m_entries even without a preview.
    int holds = 0;
    bool built = false;      // made from real pixels (a placeholder is not)
    bool counted = false;    // in memory and in m_used
    bool leaving = false;    // picked to be sent away, not yet packed
    bool detached = false;   // forgotten: only its holds keep it
    // Its place in m_used, valid only while `counted` is true.
    std::list<Entry *>::iterator use;
};

namespace {

int64_t pixelBytes(const ZImage &image) { return int64_t(image.BytesPerLine()) * image.Height(); }

// All n bytes at `at` through pread or pwrite, in as many calls as it takes.
template <typename Byte, typename Call> bool transferAll(Call call, int fd, Byte *data, size_t n, int64_t at)
{
    while (n > 0) {
        const ssize_t done = call(fd, data, n, off_t(at));
        // 0 counts as failure too: pread returns it at the end of the file, and going on would
        // loop forever. After a partial call the rest follows: 10000 bytes at 512 of which 4096
        // are done continue with 5904 at 4608.
        if (done <= 0)
            return false;
        data += done;
        n -= size_t(done);
        at += done;
    }
    return true;
}

} // namespace

PreviewStore &PreviewStore::instance()
{
    // Never destroyed: descriptions may go after static destruction began.
    static PreviewStore *store = new PreviewStore;
    return *store;
}

void PreviewStore::SetBudget(int64_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_budget = std::max<int64_t>(0, bytes);
        pickLocked();
    }
    // Outside the block above, since helpSendAway locks the same non-recursive mutex.
    helpSendAway();
}

int64_t PreviewStore::Budget() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_budget;
}

int64_t PreviewStore::ResidentBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resident;
}

bool PreviewStore::IsAway(const ImageDef *def) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(def);
    return it != m_entries.end() && !it->second->image && it->second->copyAt >= 0;
}

bool PreviewStore::IsCounted(const ImageDef *def) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(def);
    return it != m_entries.end() && it->second->counted;
}

int64_t PreviewStore::FileBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    struct stat st;
    return m_file >= 0 && ::fstat(m_file, &st) == 0 ? int64_t(st.st_size) : 0;
}

void PreviewStore::Keep(ImageDef *def, std::unique_ptr<ZImage> image, bool built)
{
    if (!def)
        return;
    const bool some = image && !image->IsEmpty();
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry &entry = *entryLocked(def);
    emptyLocked(entry);
    entry.image.reset(some ? image.release() : nullptr);
    entry.built = some && built;
    def->previewBuilt = entry.built;
    // Without pixels the entry is only worth keeping for its holds, which will see the next
    // preview kept for this picture.
    if (!some) {
        if (entry.holds == 0)
            m_entries.erase(def);
        return;
    }
    if (entry.built)
        countLocked(entry);
    pickLocked();
}

void PreviewStore::Move(ImageDef *from, ImageDef *to)
{
    if (!to || from == to)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<Entry> old;
    // With a null `from`, or one that has no entry, `to` just loses its preview.
    if (const auto source = from ? m_entries.find(from) : m_entries.end(); source != m_entries.end()) {
        old = source->second;
        m_entries.erase(source);
    }
    // The destination keeps its entry, so that its holds see the new
    // preview; pixels they already have stay theirs.
    Entry &entry = *entryLocked(to);
    emptyLocked(entry);
    if (old) {
        entry.image = old->image;
        entry.built = old->built;
        entry.copyAt = old->copyAt;
        entry.copyLength = old->copyLength;
        // Must come before detachLocked, which would otherwise give the extent back to m_space
        // while the destination still refers to it.
        old->copyAt = -1; // the copy is the destination's now
        detachLocked(*old);
        // A preview that was already picked to leave is counted afresh here, since detaching the
        // old entry cancels its packing; pickLocked below may pick it again under its new owner.
        if (entry.built && entry.image)
            countLocked(entry);
        from->previewBuilt = false;
    }
    to->previewBuilt = entry.built;
    if (!entry.image && entry.copyAt < 0 && entry.holds == 0)
        m_entries.erase(to);
    pickLocked();
}

void PreviewStore::Forget(ImageDef *def)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(def);
    if (it == m_entries.end())
        return;
    detachLocked(*it->second);
    m_entries.erase(it);
    def->previewBuilt = false;
}

void PreviewStore::SendAway()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (packOneLocked(lock)) {
    }
    // What another thread is packing is away once it is written.
    m_packed.wait(lock, [this] { return m_leaving.empty() && m_packing == 0; });
}

void PreviewStore::helpSendAway()
{
    // The window's thread only draws: the store's own thread packs for it.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (packOneLocked(lock)) {
    }
}

bool PreviewStore::packOneLocked(std::unique_lock<std::mutex> &lock)
{
    if (m_leaving.empty())
        return false;
    const std::shared_ptr<Entry> entry = std::move(m_leaving.front());
    m_leaving.pop_front();
    // An entry can be queued twice, when it is picked, replaced and picked again. `leaving` tells
    // whether there is still work to do, so an outdated place in the queue is skipped; true makes
    // the caller go on with the next.
    if (!entry->leaving || entry->detached)
        return true;
    // This share keeps the pixels alive while the mutex is free, even if the preview is replaced
    // or forgotten during packing.
    const std::shared_ptr<const ZImage> image = entry->image;
    const uint64_t generation = entry->generation;
    ++m_packing;
    lock.unlock();
    std::vector<uint8_t> packed;
    const bool ok = image && PreviewCodec::pack(*image, packed);
    lock.lock();
    --m_packing;
    finishPackLocked(*entry, generation, ok ? &packed : nullptr);
    if (m_leaving.empty() && m_packing == 0)
        m_packed.notify_all();
    return true;
}

void PreviewStore::finishPackLocked(Entry &entry, uint64_t generation, const std::vector<uint8_t> *packed)
{
    if (!entry.leaving || entry.detached || entry.generation != generation)
        return; // replaced or forgotten meanwhile
    entry.leaving = false;
    bool written = false;
    if (packed && openFileLocked(int64_t(packed->size()))) {
        const int64_t at = m_space.Take(int64_t(packed->size()));
        written = transferAll(::pwrite, m_file, packed->data(), packed->size(), at);
        if (written) {
            entry.copyAt = at;
            entry.copyLength = int64_t(packed->size());
        } else {
            m_space.Give(at, int64_t(packed->size()));
            m_fileFailed = true; // no room: everything stays in memory
        }
    }
    // pickLocked had taken the preview out of m_resident. As it stays in memory after all, it is
    // counted again, unless bring has done so already.
    if (!written) {
        if (!entry.counted)
            countLocked(entry);
    } else if (!entry.counted && entry.holds == 0) {
        // Only when nobody wanted it since it was picked. Otherwise the pixels stay and the copy
        // is kept as well, so a later pick can drop them without packing again.
        entry.image.reset(); // away
    }
}

void PreviewStore::packerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The predicate is tested before sleeping, so a notification sent before this thread first
        // waits is not lost.
        m_wake.wait(lock, [this] { return !m_leaving.empty(); });
        while (packOneLocked(lock)) {
        }
    }
}

void PreviewStore::wakePackerLocked()
{
    if (m_leaving.empty())
        return;
    // The thread is never joined or detached, so joinable() stays true once it has started and
    // only one is made.
    if (!m_packer.joinable())
        m_packer = std::thread([this] { packerLoop(); });
    m_wake.notify_one();
}

std::shared_ptr<PreviewStore::Entry> PreviewStore::hold(ImageDef *def)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<Entry> &entry = entryLocked(def);
    ++entry->holds;
    return entry;
}

void PreviewStore::release(const std::shared_ptr<Entry> &entry)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A detached entry is no longer in m_entries, where its picture may have a new one by now;
        // the last shared pointer frees it.
        if (--entry->holds > 0 || entry->detached)
            return;
        if (!entry->image && entry->copyAt < 0)
            m_entries.erase(entry->def); // only holds made it
        else
            pickLocked();
    }
    helpSendAway();
}

// The entry must be held by the caller: that keeps pickLocked, called at the end, from sending
// away the very preview just brought back.
std::shared_ptr<const ZImage> PreviewStore::bring(const std::shared_ptr<Entry> &entry)
{
    int64_t at = -1, length = 0;
    uint64_t generation = 0;
    int file = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (entry->image) {
            // splice moves the node itself, so entry->use stays valid.
            if (entry->counted)
                m_used.splice(m_used.begin(), m_used, entry->use);
            else if (entry->built && !entry->detached)
                countLocked(*entry); // picked to leave, and wanted again
            return entry->image;
        }
        if (entry->detached || entry->copyAt < 0)
            return nullptr;
        // Copied under the mutex because the read below runs without it, while the extent may be
        // given back and overwritten. The generation and `detached` checks afterwards reject such
        // bytes.
        at = entry->copyAt;
        length = entry->copyLength;
        generation = entry->generation;
        file = m_file;
    }
    std::vector<uint8_t> packed(size_t(length), 0);
    std::unique_ptr<ZImage> back;
    if (transferAll(::pread, file, packed.data(), packed.size(), at))
        back = PreviewCodec::unpack(packed.data(), packed.size());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (entry->image)
        return entry->image; // another hold brought it meanwhile
    if (entry->detached || entry->generation != generation)
        return nullptr; // its copy may have been given to another meanwhile
    if (!back) {
        // The copy cannot be had: the preview is made again from the file.
        dropCopyLocked(*entry);
        entry->built = false;
        entry->def->previewBuilt = false;
        return nullptr;
    }
    entry->image.reset(back.release());
    countLocked(*entry);
    pickLocked();
    return entry->image;
}

std::shared_ptr<PreviewStore::Entry> &PreviewStore::entryLocked(ImageDef *def)
{
    std::shared_ptr<Entry> &slot = m_entries[def];
    if (!slot) {
        slot = std::make_shared<Entry>();
        slot->def = def;
    }
    return slot;
}

void PreviewStore::emptyLocked(Entry &entry)
{
    uncountLocked(entry);
    dropCopyLocked(entry);
    entry.leaving = false;
    // Makes a pack or read that is under way for the former preview fail its generation check.
    ++entry.generation;
    entry.image.reset();
    entry.built = false;
}

void PreviewStore::countLocked(Entry &entry)
{
    if (entry.counted || !entry.image)
        return;
    entry.bytes = pixelBytes(*entry.image);
    entry.counted = true;
    m_used.push_front(&entry);
    entry.use = m_used.begin();
    m_resident += entry.bytes;
}

void PreviewStore::uncountLocked(Entry &entry)
{
    if (!entry.counted)
        return;
    m_used.erase(entry.use);
    m_resident -= entry.bytes;
    entry.counted = false;
}

void PreviewStore::dropCopyLocked(Entry &entry)
{
    if (entry.copyAt < 0)
        return;
    // Noted before Give, which may lower the end; the file is truncated only when it did.
    const int64_t end = m_space.End();
    m_space.Give(entry.copyAt, entry.copyLength);
    entry.copyAt = -1;
    entry.copyLength = 0;
    if (m_space.Taken() == 0)
        m_space.Clear(); // no copy remains: the file starts again empty
    if (m_space.End() < end && m_file >= 0 && ::ftruncate(m_file, off_t(m_space.End())) != 0)
        m_fileFailed = true;
}

void PreviewStore::detachLocked(Entry &entry)
{
    uncountLocked(entry);
    dropCopyLocked(entry);
    entry.leaving = false;
    entry.detached = true;
}

// Walks from the least recently used end until the total fits. With a budget of 100 and sizes 60,
// 40 and 30, newest first, the 30 leaves and the walk stops at exactly 100. A picked preview is
// uncounted at once, though its pixels stay until its copy is written.
void PreviewStore::pickLocked()
{
    if (m_fileFailed)
        return;
    auto it = m_used.end();
    while (m_resident > m_budget && it != m_used.begin()) {
        --it;
        Entry &entry = **it;
        if (entry.holds > 0)
            continue;
        // erase returns the next older element, so the --it above goes on to the next newer one.
        it = m_used.erase(it);
        entry.counted = false;
        m_resident -= entry.bytes;
        if (entry.copyAt >= 0) {
            entry.image.reset(); // its copy is in the file already
        } else if (!entry.leaving) {
            entry.leaving = true;
            // The queue needs a shared pointer, as m_used holds raw ones. at() finds it because an
            // entry is uncounted before it leaves m_entries.
            m_leaving.push_back(m_entries.at(entry.def));
        }
    }
    wakePackerLocked();
}

bool PreviewStore::openFileLocked(int64_t needed)
{
    if (m_file >= 0)
        return true;
    if (m_fileFailed)
        return false;
    QString path;
    m_file = TempFolders::instance()->createFile(uint64_t(needed), &path);
    // Nobody else needs its name: gone with the process, however it ends.
    if (m_file >= 0)
        TempFolders::removeFile(path);
    // Nothing resets this flag, so after one failure pickLocked picks nothing more for the rest of
    // the process.
    m_fileFailed = m_file < 0;
    return m_file >= 0;
}

// ---- PreviewHold ---------------------------------------------------------------

PreviewHold::PreviewHold(ImageDef *def) : m_def(def)
{
    if (m_def)
        m_entry = PreviewStore::instance().hold(m_def);
}

PreviewHold::~PreviewHold()
{
    if (m_entry)
        PreviewStore::instance().release(m_entry);
}

const ZImage *PreviewHold::image()
{
    // The first result is kept, so later calls return the same pixels even if the picture's
    // preview is replaced; a null result is asked for again.
    if (!m_image && m_def)
        m_image = ImageDef::GetPreview(*this);
    return m_image.get();
}

const ZImage *PreviewHold::keptImage()
{
    if (!m_image && m_def) {
        m_image = PreviewStore::instance().bring(m_entry);
        // Bringing a preview back can push others over the budget; they are packed here, after
        // bring has released the mutex.
        PreviewStore::instance().helpSendAway();
    }
    return m_image.get();
}
