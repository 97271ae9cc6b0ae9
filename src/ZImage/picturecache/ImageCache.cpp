/*
 * Hands out decoded bitmaps by picture, size and depth, loading them on a miss and freeing them by
 * last use. Get finds or creates the picture's entry under the cache mutex, drops that lock, and
 * lets the entry load under its own. The bitmap comes back with one use counted, which Release
 * gives back before it trims. Entries report each change of their loaded bytes to a running total,
 * which Trim compares with the budget. An evicted bitmap is read again from the picture's own file
 * or, for deep camera RAW, from its scratch copy.
 */
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picturecache/ImageCacheItem.h"
#include "ZImage/picture/ImageDef.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <atomic>
#include <memory>

namespace {

std::atomic<ImageCache *> g_cache{nullptr};

// The depth is part of an item's identity. For a picture of 8 bits both kinds of request give 8
// and so share one item.
int requestBits(const ImageDef *picture, bool fullDepth) { return fullDepth ? picture->GetBitsPerComponent() : 8; }

// An item not (yet) in its entry's list: dropped with its bitmap, since an
// item's destructor leaves the bitmap alone.
struct ItemDropper
{
    void operator()(ImageCacheItem *item) const
    {
        item->FreeImage();
        delete item;
    }
};
using LooseItem = std::unique_ptr<ImageCacheItem, ItemDropper>;

// Decodes the picture's own file at full size into `into`, refusing a file
// that is no longer the one the description was read from.
void readPictureFile(const ImageDef *def, ZImage &into, bool keepDepth)
{
    def->CheckUnchangedOnDisk();
    into.ID_Read(def->GetPath(), keepDepth);
    // The second check follows the decoding, so a file replaced while it was being read is refused
    // too.
    def->CheckUnchangedOnDisk(&into);
}

// Gives back a use taken on an item when an exception leaves before the
// caller receives it.
struct UseGuard
{
    // Set to null once the load has succeeded, which leaves the use with the caller.
    ImageCacheItem *item;
    ~UseGuard()
    {
        if (item && item->useCount > 0)
            --item->useCount;
    }
};

} // namespace

// ---- ImageCache -------------------------------------------------------------

ImageCache *ImageCache::instance()
{
    ImageCache *c = g_cache.load(std::memory_order_acquire);
    if (c)
        return c;
    auto *made = new ImageCache;
    // Two threads may both get here. One exchange succeeds; the loser finds the winner's pointer
    // written into `c`, deletes its own cache and returns that one.
    if (g_cache.compare_exchange_strong(c, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return c;
}

void ImageCache::SetInstance(ImageCache *cache) { g_cache.store(cache, std::memory_order_release); }

bool ImageCache::HasInstance() { return g_cache.load(std::memory_order_acquire) != nullptr; }

ImageCache::~ImageCache()
{
    // Each entry's destructor calls back into leaveTotal, which works because the count mutex and
    // the total outlive this body.
    for (ImageCacheEntry *e : entries)
        delete e;
    entries.clear();
    for (ImageCacheEntry *e : detached)
        delete e;
    detached.clear();
}

void ImageCache::SetBudget(int megabytes)
{
    QMutexLocker lock(&mutex);
    // Once a picture is registered the call changes nothing.
    if (entries.isEmpty())
        budgetMB = megabytes;
}

ImageCacheEntry *ImageCache::LiveEntry(const QString &key) const
{
    // An entry can outlast its picture: the guarded pointer then turns null and the key counts as
    // missing.
    ImageCacheEntry *e = entries.value(key, nullptr);
    return e && e->picture ? e : nullptr;
}

int64_t ImageCache::LoadedBytes()
{
    QMutexLocker lock(&countMutex);
    return loadedBytes;
}

void ImageCache::leaveTotal(ImageCacheEntry *entry)
{
    QMutexLocker lock(&countMutex);
    // The flag makes a second call harmless, for instance when an entry is detached first and
    // destroyed later.
    if (!entry->inTotal)
        return;
    entry->inTotal = false;
    loadedBytes -= entry->counted;
}

void ImageCache::Insert(const QString &key, ImageCacheEntry *entry)
{
    {
        QMutexLocker lock(&countMutex);
        // A new entry starts with the flag set and a count of 0, so this adds bytes only for an
        // entry that had left the total and returns.
        if (!entry->inTotal) {
            entry->inTotal = true;
            loadedBytes += entry->counted;
        }
    }
    auto it = entries.find(key);
    if (it != entries.end()) {
        if (it.value() && it.value() != entry) {
            leaveTotal(it.value());
            // The replaced entry is kept, not deleted, because a caller may still hold one of its
            // bitmaps.
            detached.push_back(it.value());
        }
        it.value() = entry;
    } else {
        entries.insert(key, entry);
    }
}

void ImageCache::Detach(const QString &key)
{
    auto it = entries.find(key);
    while (it != entries.end() && it.key() == key) {
        if (it.value()) {
            leaveTotal(it.value());
            detached.push_back(it.value());
        }
        it = entries.erase(it);
    }
}

ZImage *ImageCache::Get(ImageDef *picture, int32_t width, int32_t height, bool fullDepth, const QString &callerName)
{
    const QString path = picture->GetPath();
    ImageDef::CheckFileFound(path, callerName);
    ImageCacheEntry *entry = nullptr;
    bool created = false;
    const QString key = picture->key.isEmpty() ? ImageDef::Key(path) : picture->key;
    {
        QMutexLocker lock(&mutex);
        // Each request moves the clock on, so items used later carry larger stamps and Trim can
        // rank the pictures by them.
        ++clock;
        entry = LiveEntry(key);
        if (!entry) {
            // Created and stored at once, so two callers that miss the same
            // picture together share one entry and meet the same items.
            entry = new ImageCacheEntry(this, picture);
            Insert(key, entry);
            created = true;
        }
    }
    // A new entry whose first load gave nothing leaves the hash again (kept
    // alive, as another caller may be using it), so that a failed lock does
    // not register the picture.
    auto withdraw = [&] {
        if (!created)
            return;
        QMutexLocker lock(&mutex);
        if (entries.value(key, nullptr) != entry)
            return;
        // Another caller may have loaded an item into the shared entry meanwhile. The entry is
        // then in use and stays registered.
        QMutexLocker entryLock(&entry->mutex);
        if (entry->items.empty())
            Detach(key);
    };
    ZImage *image = nullptr;
    try {
        // No cache lock is held here, so a slow decoding does not block requests for other
        // pictures.
        image = entry->GetImage(width, height, fullDepth);
    } catch (...) {
        withdraw();
        throw;
    }
    if (image && !image->IsEmpty()) {
        ImageDef::EnsurePreview(picture, image, &mutex);
        return image;
    }
    withdraw();
    throw ZException(QCoreApplication::translate("QCoreApplication", "File \"%1\" cannot be loaded")
                         .arg(QFileInfo(path).absoluteFilePath()),
                     QString());
}

void ImageCache::Release(ImageDef *picture, int32_t width, int32_t height, bool fullDepth)
{
    QMutexLocker lock(&mutex);
    ImageCacheEntry *entry = LiveEntry(picture->key.isEmpty() ? ImageDef::Key(picture->GetPath()) : picture->key);
    if (entry) {
        QMutexLocker entryLock(&entry->mutex);
        // The item is found by exact width, height and depth, so the arguments must be those given
        // to Get. A count already at 0 stays there.
        if (ImageCacheItem *item = entry->FindItem(width, height, requestBits(picture, fullDepth))) {
            if (item->useCount > 0)
                --item->useCount;
        }
    }
    Trim();
}

bool ImageCache::IsLoaded(ImageDef *picture, int32_t width, int32_t height, bool fullDepth)
{
    QMutexLocker lock(&mutex);
    // The clock advances but the item's stamp does not change, so asking does not make a picture
    // look recently used.
    ++clock;
    ImageCacheEntry *entry = LiveEntry(picture->key.isEmpty() ? ImageDef::Key(picture->GetPath()) : picture->key);
    if (!entry)
        return false;
    QMutexLocker entryLock(&entry->mutex);
    const ImageCacheItem *item = entry->FindItem(width, height, requestBits(picture, fullDepth));
    return item && item->loaded;
}

void ImageCache::FreeUnused(ImageDef *picture)
{
    QMutexLocker lock(&mutex);
    if (ImageCacheEntry *entry = LiveEntry(picture->key.isEmpty() ? ImageDef::Key(picture->GetPath()) : picture->key))
        entry->FreeUnused();
}

// Picks one victim per round: the entry whose newest loaded item is oldest, provided it has a
// bitmap nobody holds. With the clock at 9 and newest stamps of 4, 7 and 9, the entry at 4 goes
// first and the one at 9 is never chosen, as a stamp must be below the clock. The default budget
// of 256 MB is 268,435,456 bytes.
void ImageCache::Trim()
{
    int64_t total = LoadedBytes();
    const int64_t budget = int64_t(budgetMB) * 1048576;
    while (total > budget) {
        int32_t best = clock;
        ImageCacheEntry *victim = nullptr;
        for (ImageCacheEntry *e : entries) {
            if (!e)
                continue;
            const int32_t m = e->NewestStamp();
            // A stamp of -1 means that nothing is loaded, so such an entry is passed over.
            if (m < best && m >= 0 && e->HasFreeableImage()) {
                victim = e;
                best = m;
            }
        }
        // Loaded bytes may stay above the budget when the bitmaps left are in use or were used at
        // the current clock value.
        if (!victim)
            break;
        const int64_t g = victim->MemorySize();
        victim->FreeUnused();
        total -= g;
    }
}

// ---- ImageCacheEntry -------------------------------------------------------

ImageCacheEntry::ImageCacheEntry(ImageCache *owner, ImageDef *def) : picture(def), cache(owner)
{
    // Only a camera RAW picture deeper or shallower than 8 bits takes the scratch-file way. An
    // 8-bit RAW, a 16-bit picture of another kind and a null description all stay direct.
    direct = !(def && def->GetBitsPerComponent() != 8 && def->IsRaw());
}

ImageCacheEntry::~ImageCacheEntry()
{
    {
        // The lock ends with this block, before the mutex itself is destroyed with the entry.
        QMutexLocker lock(&mutex);
        FreeUnusedLocked();
    }
    // Takes out what is still counted for bitmaps in use; the items deleted next free those
    // bitmaps as well.
    if (cache)
        cache->leaveTotal(this);
    for (ImageCacheItem *item : items)
        delete item;
    items.clear();
    delete picture.data();
}

void ImageCacheEntry::Recount()
{
    int64_t now = 0;
    for (const ImageCacheItem *item : items)
        if (item->loaded)
            now += item->MemorySize();
    if (!cache)
        return;
    QMutexLocker lock(&cache->countMutex);
    // Only the difference is applied: an entry that counted 100 bytes and now has 40 lowers the
    // total by 60. Outside the hash just its own count is updated, ready for a later Insert.
    if (inTotal)
        cache->loadedBytes += now - counted;
    counted = now;
}

ImageDef *ImageCacheEntry::Picture() const { return static_cast<ImageDef *>(picture.data()); }

ImageCacheItem *ImageCacheEntry::FindItem(int32_t w, int32_t h, int bits) const
{
    for (ImageCacheItem *item : items)
        if (item->width == w && item->height == h && item->bits == bits)
            return item;
    return nullptr;
}

ImageCacheItem *ImageCacheEntry::FindLargerItem(int32_t w, int32_t h, int bits) const
{
    // Both sides must be strictly larger, so an 800 x 1200 item does not serve a request for 800 x
    // 600. The first match in creation order is taken, not the closest in size.
    for (ImageCacheItem *item : items)
        if (item->loaded && item->image && item->bits == bits && item->width > w && item->height > h)
            return item;
    return nullptr;
}

int64_t ImageCacheEntry::MemorySize()
{
    QMutexLocker lock(&mutex);
    int64_t total = 0;
    for (const ImageCacheItem *item : items)
        if (item->loaded)
            total += item->MemorySize();
    return total;
}

bool ImageCacheEntry::HasFreeableImage()
{
    QMutexLocker lock(&mutex);
    for (const ImageCacheItem *item : items)
        if (item->loaded && item->useCount == 0)
            return true;
    return false;
}

int32_t ImageCacheEntry::NewestStamp()
{
    QMutexLocker lock(&mutex);
    int32_t m = -1;
    for (const ImageCacheItem *item : items)
        if (item->loaded)
            m = std::max(m, item->stamp);
    // A picture is as recent as its newest loaded size, so one fresh size ranks its older ones
    // with it.
    return m;
}

void ImageCacheEntry::FreeUnusedLocked()
{
    for (ImageCacheItem *item : items) {
        if (item->loaded && item->useCount == 0) {
            // The item stays in the list without its bitmap, so the next request for this size
            // finds it and reloads it.
            item->loaded = false;
            item->FreeImage();
        }
    }
    Recount();
}

void ImageCacheEntry::FreeUnused()
{
    QMutexLocker lock(&mutex);
    FreeUnusedLocked();
}

ZImage *ImageCacheEntry::GetImage(int32_t width, int32_t height, bool fullDepth)
{
    ImageDef *def = Picture();
    if (!def)
        return nullptr;
    const int bits = requestBits(def, fullDepth);
    // Taken before `recounting` is constructed, so on every way out the recount runs first, still
    // under this lock.
    QMutexLocker lock(&mutex);
    // Whatever this lookup loads or drops is counted on the way out.
    struct Recounting
    {
        ImageCacheEntry *entry;
        ~Recounting() { entry->Recount(); }
    } recounting{this};
    const int32_t stamp = cache->clock;
    if (ImageCacheItem *item = FindItem(width, height, bits)) {
        // Counted before the reload; the guard below gives the use back if the reload throws or
        // yields nothing.
        ++item->useCount;
        item->stamp = stamp;
        if (item->loaded && item->image)
            return item->image.get();
        UseGuard guard{item};
        try {
            ReloadItem(item);
        } catch (...) {
            item->FreeImage(); // the empty bitmap of the failed read
            item->loaded = false;
            throw;
        }
        if (!item->image || item->image->IsEmpty()) {
            // Nothing to hand out: the item stays evicted, without a bitmap.
            item->FreeImage();
            item->loaded = false;
            return nullptr;
        }
        item->loaded = true;
        guard.item = nullptr;
        return item->image.get();
    }
    // A new item starts with a use count of 1, which becomes the caller's use. It joins the list
    // only after a successful load, so a failed one leaves no trace of it.
    LooseItem owned(new ImageCacheItem(width, height, bits, stamp));
    ImageCacheItem *item = owned.get();
    if (LoadItem(item)) {
        if (!item->image || item->image->IsEmpty())
            return nullptr; // `owned` drops the new item and its empty bitmap
        owned.release();
        items.push_back(item);
        return item->image.get();
    }
    // The load handed out the decoded full-size item in place of the new one,
    // which `owned` drops; without a bitmap the use it took is given back.
    if (!item->image || item->image->IsEmpty()) {
        if (item->useCount > 0)
            --item->useCount;
        return nullptr;
    }
    return item->image.get();
}

// Fills `item` and returns true, even if its bitmap stays empty, or returns false after pointing
// `item` at the full-size item already in the list. The caller adds a filled item to the list;
// full-size items made here on the way are added here.
bool ImageCacheEntry::LoadItem(ImageCacheItem *&item)
{
    ImageDef *def = Picture();
    const int32_t W = def->GetWidth(), H = def->GetHeight();
    const int B = def->GetBitsPerComponent();
    const int32_t w = item->width, h = item->height;
    const int b = item->bits;
    if (!item->image)
        item->image = std::make_unique<ZImage>();
    if (direct) {
        // Scaling a bitmap already in memory spares a decoding of the file.
        if (ImageCacheItem *larger = FindLargerItem(w, h, b)) {
            larger->image->ResizeTo(*item->image, w, h);
        } else if (w == W && h == H) {
            readPictureFile(def, *item->image, b != 8);
        } else {
            // Read the picture once at full size, keep that item, cut the
            // requested size from it.
            LooseItem full(new ImageCacheItem(W, H, b, item->stamp));
            readPictureFile(def, *full->image, b != 8);
            if (full->image->IsEmpty())
                return true; // the new item stays empty: nothing loaded
            // Nobody asked for this size, so it is freeable at once. While it stays loaded,
            // smaller requests of the same depth can be cut from it.
            full->useCount = 0;
            ImageCacheItem *fullItem = full.release();
            items.push_back(fullItem);
            fullItem->image->ResizeTo(*item->image, w, h);
        }
        return true;
    }
    // Deep camera RAW: one decoding, every size also as a scratch-file copy.
    ImageCacheItem *F = FindItem(W, H, B);
    if (F) {
        // The use keeps the full-size bitmap from being freed while it is the source; it passes to
        // the caller or is given back by a guard.
        ++F->useCount;
        F->stamp = item->stamp;
        if (!F->loaded || !F->image) {
            UseGuard guard{F};
            F->FreeImage();
            F->image = std::make_unique<ZImage>();
            try {
                // An evicted full-size bitmap comes back from its scratch copy, which avoids
                // decoding the camera file again.
                F->image->ID_Read(F->ScratchFile(), true);
            } catch (...) {
                F->FreeImage();
                throw;
            }
            F->loaded = !F->image->IsEmpty();
            guard.item = nullptr;
        }
    } else {
        LooseItem made(new ImageCacheItem(W, H, B, item->stamp));
        readPictureFile(def, *made->image, true);
        // Written straight after decoding, because a later reload of this item reads only this
        // copy.
        made->image->ID_WriteToCache(made->ScratchFile());
        F = made.release();
        items.push_back(F);
    }
    // The depth must match too: a full-size request at 8 bits goes on to the conversion below.
    if (w == W && h == H && b == B) {
        item = F; // the caller drops the new item
        return false;
    }
    UseGuard guard{F};
    if (F->loaded && F->image && !F->image->IsEmpty()) {
        if (F->bits == b) {
            F->image->ResizeTo(*item->image, w, h);
        } else {
            ZImage scaled;
            // Scaled at the picture's own depth first and reduced to 8 bits last: 6000 x 4000 at
            // 16 bits asked for as 1500 x 1000 passes through a 16-bit 1500 x 1000 bitmap.
            F->image->ResizeTo(scaled, w, h);
            scaled.ConvertTo(*item->image, scaled.Type(), 8);
            scaled.Free();
        }
        // Each derived size needs its own copy as well, since ReloadItem reads it back under this
        // item's path.
        item->image->ID_WriteToCache(item->ScratchFile());
    }
    return true;
}

void ImageCacheEntry::ReloadItem(ImageCacheItem *item)
{
    ImageDef *def = Picture();
    item->FreeImage();
    item->image = std::make_unique<ZImage>();
    if (direct) {
        if (item->width == def->GetWidth() && item->height == def->GetHeight()) {
            readPictureFile(def, *item->image, item->bits != 8);
        } else {
            // The full-size bitmap is temporary here and does not become an item, unlike on a
            // first load.
            ZImage full;
            readPictureFile(def, full, item->bits != 8);
            full.ResizeTo(*item->image, item->width, item->height);
        }
    } else {
        // The copy already has the item's size and depth, so it needs neither scaling nor
        // conversion.
        item->image->ID_Read(item->ScratchFile(), true);
    }
}
