#pragma once
// ImageCache: the process picture cache of decoded bitmaps, which is also the
// registry of picture descriptions. One hash from picture key to one
// ImageCacheEntry per picture (a guarded pointer to its ImageDef and its
// cached bitmaps, one ImageCacheItem per size and depth), use counts, last-use
// stamps and a budget in MB; the least recently used pictures lose the
// bitmaps nobody holds when the loaded ones exceed the budget.
//
// Locks: the cache mutex guards the hash and the clock; an entry's mutex its
// items. Order: cache mutex, then one entry mutex. Get never holds both: the
// file is read under the entry mutex only, so different pictures load in
// parallel. A bitmap handed out stays valid while its use count is above 0.
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

class ImageCache;
class ImageCacheItem;
class ImageDef;
class ZImage;

class ImageCacheEntry
{
public:
    ImageCacheEntry(ImageCache *cache, ImageDef *picture);
    // Frees the unused bitmaps, deletes the items and the picture when it
    // still exists.
    ~ImageCacheEntry();
    ImageCacheEntry(const ImageCacheEntry &) = delete;
    ImageCacheEntry &operator=(const ImageCacheEntry &) = delete;

    // The item lookup and load under the entry mutex; null when the picture
    // is gone or the load gave no bitmap.
    ZImage *GetImage(int32_t width, int32_t height, bool fullDepth);
    ImageCacheItem *FindItem(int32_t width, int32_t height, int bits) const;
    ImageCacheItem *FindLargerItem(int32_t width, int32_t height, int bits) const;
    int64_t MemorySize();
    bool HasFreeableImage();
    void FreeUnused();
    // Largest stamp of the loaded items, -1 when none (under the entry mutex).
    int32_t NewestStamp();
    ImageDef *Picture() const;
    // Brings the cache's total of loaded bytes up to date with this entry's
    // items (under the entry mutex, after they changed).
    void Recount();

    QPointer<QObject> picture;
    std::vector<ImageCacheItem *> items; // creation order; removed only at destruction
    QMutex mutex;
    bool direct = true; // false: deep camera RAW, every size kept as a scratch-file copy

private:
    bool LoadItem(ImageCacheItem *&item);
    void ReloadItem(ImageCacheItem *item);
    void FreeUnusedLocked();
    ImageCache *cache;
    // What this entry last added to the cache's total, and whether it still
    // counts there (an entry taken out of the hash does not); under the
    // cache's count mutex.
    int64_t counted = 0;
    bool inTotal = true;
    friend class ImageCache;
};

class ImageCache
{
public:
    ImageCache() = default;
    ~ImageCache();
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

    // The process picture cache, created empty (budget 256 MB) on first use.
    static ImageCache *instance();
    // The module start-up hands its cache over (null at shut-down).
    static void SetInstance(ImageCache *cache);
    static bool HasInstance();

    // Only while the hash is empty.
    void SetBudget(int megabytes);
    // The picture at width x height, 8 bits or (fullDepth) its own depth, with
    // one more use; throws "File \"%1\" is not found" (location callerName) or
    // "File \"%1\" cannot be loaded".
    ZImage *Get(ImageDef *picture, int32_t width, int32_t height, bool fullDepth, const QString &callerName);
    // One use less, then Trim.
    void Release(ImageDef *picture, int32_t width, int32_t height, bool fullDepth);
    bool IsLoaded(ImageDef *picture, int32_t width, int32_t height, bool fullDepth);
    void FreeUnused(ImageDef *picture);
    // Frees unused bitmaps of the least recently used pictures until the
    // loaded ones fit the budget. The caller holds `mutex`.
    void Trim();

    // ---- Registry (ImageDef) ----
    // The live entry of a key (null when none or its picture is gone); the
    // caller holds `mutex`.
    ImageCacheEntry *LiveEntry(const QString &key) const;
    // Stores `entry` under `key`, replacing a dead one; the caller holds `mutex`.
    void Insert(const QString &key, ImageCacheEntry *entry);
    // Takes every node of `key` out of the hash; the entries stay alive until
    // the cache is destroyed so bitmaps still held remain valid.
    void Detach(const QString &key);
    // The entry of `key`, live or not (caller holds `mutex`).
    ImageCacheEntry *EntryOf(const QString &key) const { return entries.value(key, nullptr); }

    QHash<QString, ImageCacheEntry *> entries;
    QMutex mutex;
    // Advanced under `mutex`; items copy it into their stamp under their own mutex.
    std::atomic<int32_t> clock{0};
    int32_t budgetMB = 256;

    // The loaded bytes of the entries in the hash, kept up to date as items
    // load and free, so that a trim under budget costs nothing per picture.
    int64_t LoadedBytes();

private:
    friend class ImageCacheEntry;
    // Takes `entry`'s bytes out of the total (it left the hash).
    void leaveTotal(ImageCacheEntry *entry);
    // Guards `loadedBytes` and the entries' counts; taken last, held briefly.
    QMutex countMutex;
    int64_t loadedBytes = 0;
    std::vector<ImageCacheEntry *> detached;
};
